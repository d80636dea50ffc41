// The image-item macros: names, sizes, dates, fields and file-name parts of
// one item, its conditional blocks, and the values of the tag dictionary's
// families, all read through one cached metadata document.
#include <sys/stat.h>

#include <cctype>

#include "foundation/FormatSettings.h"
#include "foundation/omPublicText.h"
#include "macro/uMacroParser.h"
#include "metadata/TagTables.h"
#include "metadata/uztTif.h"
#include "objectmodel/DBXOM.h"
#include "platform/SiblingFile.h"

namespace trovisk {

namespace {

// IMacroImageItem does not derive from TObject, so the interface is found by a cast across the
// item's class at run time; an object that does not implement it gives null.
IMacroImageItem* ImageOf(const Variant& Value) {
  return Value.IsObject() ? dynamic_cast<IMacroImageItem*>(Value.AsObject()) : nullptr;
}

// The result has no trailing slash: "/a/b.jpg" gives "/a". Both "/b.jpg" and a bare "b.jpg" give
// the empty text.
std::string FolderOf(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  return slash == std::string::npos ? std::string() : FileName.substr(0, slash);
}

std::string NameOnly(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

// The file name without folder, split at its last ".".
void SplitName(const std::string& FileName, std::string& Base, std::string& Extension) {
  // "/p/a.b.jpg" gives "a.b" and "jpg", the dot belonging to neither. A name that starts with its
  // only dot, such as ".x", gives an empty base and "x".
  Base = NameOnly(FileName);
  Extension.clear();
  const size_t dot = Base.rfind('.');
  if (dot == std::string::npos) return;
  Extension = Base.substr(dot + 1);
  Base.erase(dot);
}

// A picture loaded gives its own size; otherwise the stored text.
std::string DimensionsText(IMacroImageItem& Image) {
  // The loaded picture comes first, so "%ImageWidth" can differ from the stored size that
  // "%OriginalImageDimension" reads.
  int width = 0, height = 0;
  if (Image.MacroPictureSize(width, height)) return std::to_string(width) + "x" + std::to_string(height);
  return Image.MacroDimensionsText();
}

// Splits at the first lower-case "x" and keeps blanks: "40 x 30" gives "40 " and " 30", which
// DimensionNumbers trims. Without an "x" both parts are empty.
void DimensionParts(const std::string& Dimensions, std::string& Width, std::string& Height) {
  const size_t x = Dimensions.find('x');
  if (x == std::string::npos) {
    Width.clear();
    Height.clear();
    return;
  }
  Width = Dimensions.substr(0, x);
  Height = Dimensions.substr(x + 1);
}

// Both parts as numbers; false when either is no integer (a damaged file).
bool DimensionNumbers(const std::string& Dimensions, long long& Width, long long& Height) {
  std::string w, h;
  DimensionParts(Dimensions, w, h);
  auto number = [](const std::string& s, long long& n) {
    const std::string t = Trim(s);
    // At most 18 characters are taken, so the number stays below the limit of long long (19
    // digits) and std::stoll below cannot raise for its range.
    if (t.empty() || t.size() > 18) return false;
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    // A sign with no digit after it is no number.
    if (i == t.size()) return false;
    for (size_t k = i; k < t.size(); ++k)
      if (!std::isdigit(static_cast<unsigned char>(t[k]))) return false;
    n = std::stoll(t);
    return true;
  };
  // When the width is no number the height is not tried and keeps the caller's value, so the
  // results count only when this returns true.
  return number(w, Width) && number(h, Height);
}

// Gives "-1" for an object that is no TXOMObject. Value must hold an object; the macros that call
// this have passed the ImageOf test first.
std::string ViewIndexText(const Variant& Value) {
  auto* object = dynamic_cast<TXOMObject*>(Value.AsObject());
  return std::to_string(object ? GetViewIndex(object) : -1);
}

// The kind of metadata a conditional pair or a tag family depends on; Holds turns it into a
// question to the document.
enum class TNeed { Exif, IPTC, XMP, GPS };

bool Holds(const TTif& Tif, TNeed Need) {
  switch (Need) {
    case TNeed::Exif: return Tif.HasExif();
    case TNeed::IPTC: return Tif.HasIPTC();
    case TNeed::XMP: return Tif.HasXMP();
    case TNeed::GPS: return Tif.HasGPS();
  }
  return false;
}

// A local static is built at its first use, so another unit may install its operations during
// start-up in any order. Until then the functions in it are empty, and calling an empty
// std::function raises, hence the tests before each use.
TMacroXMPOperations& XMPOperations() {
  static TMacroXMPOperations operations;
  return operations;
}

TMacroCatalogOperations& CatalogOperations() {
  static TMacroCatalogOperations operations;
  return operations;
}

}  // namespace

// Setting a default-constructed structure removes the operations again.
void SetMacroXMPOperations(TMacroXMPOperations Operations) { XMPOperations() = std::move(Operations); }
void SetMacroCatalogOperations(TMacroCatalogOperations Operations) { CatalogOperations() = std::move(Operations); }

TImageItemMacroHandler::~TImageItemMacroHandler() {
  // An exception that left a destructor would end the program, so the cached objects are released
  // here, inside a try, and not left to the members' own destruction.
  try {
    CachedTif.reset();
    CachedXMP.reset();
  } catch (...) {
  }
}

void TImageItemMacroHandler::LoadTif(TObject* Item) {
  // Made before any test, so that an offline item or a foreign object still leaves a document,
  // only an unread one.
  CachedTif.reset(Create<TTif>());
  IMacroImageItem* image = dynamic_cast<IMacroImageItem*>(Item);
  if (!image || !image->MacroIsOnline()) return;
  // The name goes in before the read because TifFor compares it: an item whose metadata cannot be
  // read is then not read again for each of its macros.
  CachedTif->FileName = image->MacroMetadataFileName();
  if (image->MacroIsDNG()) CachedTif->FullDng = false;
  try {
    CachedTif->LoadMetadata(true, false);
  } catch (const std::exception&) {
  }
}

TImageItemMacroHandler::TFileStamp TImageItemMacroHandler::StampOf(const std::string& FileName) {
  TFileStamp stamp;
  struct stat st{};
  // A missing file and an empty name give the default stamp. Two such stamps are equal, so an item
  // without an XMP file does not look changed.
  if (FileName.empty() || ::stat(FileName.c_str(), &st) != 0) return stamp;
  stamp.Exists = true;
  stamp.Size = st.st_size;
  // The seconds are widened to 64 bits before the multiplication, so that the product in
  // nanoseconds fits whatever the width of the system's time type.
  stamp.ModifiedNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

void TImageItemMacroHandler::LoadXMP(TObject* Item) {
  // Packet and stamp are cleared together, so an early return cannot pair a new packet with the
  // stamp of the item before it.
  CachedXMP.reset();
  CachedXMPStamp = {};
  const TMacroXMPOperations& ops = XMPOperations();
  if (!ops.Create) return;
  CachedXMP = ops.Create();
  IMacroImageItem* image = dynamic_cast<IMacroImageItem*>(Item);
  // An object that is no image item keeps the new, empty packet.
  if (!CachedXMP || !image) return;
  const TMacroCatalogOperations& catalog = CatalogOperations();
  // Both a context and options are needed for the catalog's way; with either missing the packet
  // comes from the file. The catalog's way takes no stamp.
  if (CatalogContext && Options && catalog.LoadImageXMP) {
    try {
      catalog.LoadImageXMP(*CatalogContext, *Item, *CachedXMP, Options);
    } catch (const std::exception&) {
      // The failed load may have filled part of the packet, so a new one takes its place.
      CachedXMP = ops.Create();
    }
    return;
  }
  // An offline item keeps the empty packet, and its file is not touched.
  if (!image->MacroIsOnline() || !ops.Open) return;
  const std::string xmpFile = image->MacroXMPFileName();
  // Taken before the read: a file changed while it is read is read again.
  CachedXMPStamp = StampOf(xmpFile);
  try {
    ops.Open(*CachedXMP, xmpFile, image->MacroMetadataFileName(), image->MacroCanWriteMetadata());
  } catch (const std::exception&) {
    CachedXMP = ops.Create();
  }
}

std::string TImageItemMacroHandler::XMPValueText(TObject* Item, IMacroImageItem& Image, const std::string& Prefix,
                                                 const std::string& Name) {
  const TMacroXMPOperations& ops = XMPOperations();
  // Open is not asked for here, as LoadXMP tests it itself and leaves the packet empty without it.
  if (!ops.Create || !ops.FileName || !ops.Model || !ops.HasProperties) return {};
  const std::string xmpFile = Image.MacroXMPFileName();
  // The order matters: the first test keeps FileName from being called on no packet. The others
  // find a packet opened from another file, and one whose file has changed since.
  if (!CachedXMP || ops.FileName(*CachedXMP) != xmpFile || StampOf(xmpFile) != CachedXMPStamp) LoadXMP(Item);
  // Tested again because LoadXMP can end with no packet.
  if (!CachedXMP || !ops.HasProperties(*CachedXMP)) return {};
  const TMacroParamModel* model = ops.Model(*CachedXMP);
  if (!model) return {};
  // The full name is tried first. In the second search the substr keeps the colon: with Prefix
  // "xap", Name "xap:Rating" and a packet group "xmp", ":Rating" is put after the group's own
  // prefix and "xmp:Rating" is looked up.
  const TMacroParam* property = model->FindParam(Prefix, Name, true);
  // A file may name a namespace by another prefix ("xmp:" for xap, as
  // Photoshop writes it): the packet's group of the namespace the
  // definitions give the prefix, under its own prefix.
  if (!property && XMPDefinitionModel)
    if (const TMacroParam* defined = XMPDefinitionModel->Params->FindById(Prefix, false))
      if (const TMacroParam* group = model->Params->FindByContent(defined->ParamContent, false);
          group && !SameText(group->Id, Prefix))
        property = group->SubParams->FindByCommand(group->Id + Name.substr(Prefix.size()), true);
  std::string text;
  // A property the packet lacks ends here, so nothing is stored in the catalog for it.
  if (!property) return text;
  property->GetValueText(text);
  // The value read from the file goes into the catalog's index.
  const TMacroCatalogOperations& catalog = CatalogOperations();
  // Expanding a macro can therefore write to the catalog. The text is already taken, so a store
  // that fails does not cost the macro its value.
  if (CatalogContext && catalog.StoreImageXMPValue) try {
      catalog.StoreImageXMPValue(*CatalogContext, *Item, *property);
    } catch (const std::exception&) {
    }
  return text;
}

TTif& TImageItemMacroHandler::TifFor(TObject* Item, IMacroImageItem& Image) {
  // The file name alone decides here, without a stamp as for the XMP packet: the macros of one
  // item share one read, and a macro for another file replaces the document. A reference returned
  // earlier must not be used after that.
  if (!CachedTif || CachedTif->FileName != Image.MacroMetadataFileName()) {
    CachedTif.reset();
    LoadTif(Item);
  }
  // LoadTif is virtual, and an override may leave no document.
  if (!CachedTif) CachedTif.reset(Create<TTif>());
  return *CachedTif;
}

void TImageItemMacroHandler::RegisterMacros(TMacroValues& Values) {
  TMacroHandler::RegisterMacros(Values);
  using TRead = std::function<std::string(IMacroImageItem& Image, const Variant& Value)>;
  // Wraps a reader so that it runs only for a value that is an image item; any other value gives
  // the empty text. The entry is returned so that a caller can set its flags.
  auto add = [&](const char* Name, const std::string& Label, TRead Read) {
    return Values.AddMacro(Name, Label, -1, [Read = std::move(Read)](const Variant& Value, const std::string&) {
      IMacroImageItem* image = ImageOf(Value);
      return image ? Read(*image, Value) : std::string();
    });
  };

  add("%ImageName", "Name", [](IMacroImageItem& I, const Variant&) { return I.MacroImageName(); });
  add("%ImageDescription", "Description", [](IMacroImageItem& I, const Variant&) {
    std::string text;
    for (const std::string& line : I.MacroImageDescription()) text += line + "\r\n";
    return text;
  });
  add("%ImageHintText", "Hint Text", [](IMacroImageItem& I, const Variant&) { return I.MacroInfoText(); });
  // The number given for the pass wins; without one the item's index in its view is used.
  add("%ImageNumber", "Sequence Number", [this](IMacroImageItem&, const Variant& V) {
    return NumberText.empty() ? ViewIndexText(V) : NumberText;
  });
  add("%ImageWidth", "Width", [](IMacroImageItem& I, const Variant&) {
    std::string w, h;
    DimensionParts(DimensionsText(I), w, h);
    return w;
  });
  add("%ImageHeight", "Height", [](IMacroImageItem& I, const Variant&) {
    std::string w, h;
    DimensionParts(DimensionsText(I), w, h);
    return h;
  });
  add("%ImageDimension", "Dimensions", [](IMacroImageItem& I, const Variant&) { return DimensionsText(I); });
  add("%ImageDimensions", "Dimensions", [](IMacroImageItem& I, const Variant&) { return DimensionsText(I); });
  // A size that cannot be told gives "0", so one unreadable file does not stop the whole
  // expansion.
  add("%ImageFileSize", "File Size", [](IMacroImageItem& I, const Variant&) {
    try {
      return std::to_string(I.MacroFileSize());
    } catch (const std::exception&) {
      return std::string("0");
    }
  });
  add("%ImageFileSizeShort", "File Size Short", [](IMacroImageItem& I, const Variant&) {
    try {
      std::string text;
      FormatByteSize(0, true, text, I.MacroFileSize());
      return text;
    } catch (const std::exception&) {
      return std::string("0");
    }
  });
  add("%ImageFileStamp", "File Date stamp", [](IMacroImageItem& I, const Variant&) {
    return DateTimeToStr(I.MacroFileStamp());
  });
  add("%ImagePhotoDate", "Photo Date", [](IMacroImageItem& I, const Variant&) { return DateTimeToStr(I.GetPhotoDate()); });
  add("%ImageCopyright", "Copyright", [](IMacroImageItem& I, const Variant&) { return I.MacroUDF(1); });
  add("%ImageArtist", "Artist", [](IMacroImageItem& I, const Variant&) { return I.MacroUDF(2); });
  add("%ImageExif", "Short Exif Line", [this](IMacroImageItem& I, const Variant& V) {
    TTif& tif = TifFor(V.AsObject(), I);
    std::string text;
    if (tif.HasExif()) tif.GetSummary(" ", false, text);
    return text;
  });
  static const char* const kUDF[] = {"%ImageUDF1", "%ImageUDF2", "%ImageUDF3", "%ImageUDF4", "%ImageUDF5"};
  // The counter is captured by value because the handler runs long after the loop; i runs from 0
  // to 4 and the fields from 1 to 5.
  for (int i = 0; i < 5; ++i)
    add(kUDF[i], kUDF[i], [i](IMacroImageItem& I, const Variant&) { return I.MacroUDF(i + 1); });
  // The flag set here keeps the slashes in file-name mode, where a folder "/a/b" would otherwise
  // become "_a_b".
  add("%FilePath", "File Path", [](IMacroImageItem& I, const Variant&) { return FolderOf(I.MacroFileName()); })
      ->KeepsPath = true;
  add("%FileName", "File Name", [](IMacroImageItem& I, const Variant&) {
    std::string base, extension;
    SplitName(I.MacroFileName(), base, extension);
    return base;
  });
  add("%FileExtension", "File Extension", [](IMacroImageItem& I, const Variant&) {
    std::string base, extension;
    SplitName(I.MacroFileName(), base, extension);
    return extension;
  });
  // Joins every digit of the base name and keeps leading zeros: "IMG_0012-2.jpg" gives "00122".
  // Digits of the extension do not count.
  add("%FileNumber", "Numeric Part of File Name", [](IMacroImageItem& I, const Variant&) {
    std::string base, extension, digits;
    SplitName(I.MacroFileName(), base, extension);
    for (char c : base)
      if (c >= '0' && c <= '9') digits += c;
    return digits;
  });
  add("%OriginalImageDimension", "Original Dimensions",
      [](IMacroImageItem& I, const Variant&) { return I.MacroDimensionsText(); });
  add("%OriginalFileSize", "Original File Size", [](IMacroImageItem& I, const Variant&) { return I.MacroFileSizeText(); });
  // The voice note as it lies beside the picture, in whatever letter case.
  add("%AudioFileName", "Audio File Name", [](IMacroImageItem& I, const Variant&) {
    return I.MacroHasWavFile() ? FindSiblingIgnoringCase(I.MacroFileName(), ".WAV") : std::string();
  });

  // Conditional pairs: both macros yield nothing while the condition holds.
  using TCondition = std::function<bool(IMacroImageItem& Image, const Variant& Value, bool& Known)>;
  // For a picture without Exif, "%ExifExists" and "%/ExifExists" become "<_delete>" and
  // "</_delete>", and RemoveDeleteBlocks then takes out what lies between; with Exif both become
  // empty and the text stays. Inside this lambda the parameter Holds hides the function of that
  // name.
  auto pair = [&](const char* Name, const char* Subject, TCondition Holds) {
    const std::string open = std::string("%") + Name, close = std::string("%/") + Name;
    // The markers they give are markup, not values.
    for (bool closing : {false, true})
      Values
          .AddMacro(closing ? close : open, std::string(closing ? "End " : "Begin ") + Subject, -1,
                    [Holds, closing](const Variant& Value, const std::string&) {
                      IMacroImageItem* image = ImageOf(Value);
                      if (!image) return std::string();
                      bool known = true;
                      // The condition must run before known is read, as it may clear it. Each
                      // marker of a pair asks on its own, so a condition has to give the same
                      // answer both times or a block is left half marked.
                      if (Holds(*image, Value, known) || !known) return std::string();
                      return std::string(closing ? "</_delete>" : "<_delete>");
                    })
          ->Expands = true;
  };
  // Builds the conditions for both senses: a picture without IPTC makes "NotIPTCExists" hold,
  // because false == false.
  auto metadata = [this](TNeed Need, bool Present) {
    return [this, Need, Present](IMacroImageItem& I, const Variant& V, bool&) {
      return Holds(TifFor(V.AsObject(), I), Need) == Present;
    };
  };
  pair("ExifExists", "Exif Exists", metadata(TNeed::Exif, true));
  pair("NotExifExists", "Exif Does Not Exist", metadata(TNeed::Exif, false));
  pair("IPTCExists", "IPTC Exists", metadata(TNeed::IPTC, true));
  pair("NotIPTCExists", "IPTC Does Not Exist", metadata(TNeed::IPTC, false));
  pair("XMPExists", "XMP Exists", metadata(TNeed::XMP, true));
  pair("NotXMPExists", "XMP Does Not Exist", metadata(TNeed::XMP, false));
  pair("GPSExists", "GPS Exists", metadata(TNeed::GPS, true));
  pair("NotGPSExists", "GPS Does Not Exist", metadata(TNeed::GPS, false));
  pair("AudioExists", "Audio Exists", [](IMacroImageItem& I, const Variant&, bool&) { return I.MacroHasWavFile(); });
  pair("NotAudioExists", "Audio Does Not Exist",
       [](IMacroImageItem& I, const Variant&, bool&) { return !I.MacroHasWavFile(); });
  // An empty or damaged dimensions text keeps the block.
  auto orientation = [](bool Portrait) {
    // A square picture counts as portrait: 1000x1000 satisfies height >= width. For 4000x3000 the
    // comparison is false, which equals Portrait only for "IsLandscape", so that pair keeps its
    // block.
    return [Portrait](IMacroImageItem& I, const Variant&, bool& Known) {
      long long width = 0, height = 0;
      Known = DimensionNumbers(DimensionsText(I), width, height);
      return (height >= width) == Portrait;
    };
  };
  pair("IsPortrait", "Is Portrait Image", orientation(true));
  pair("IsLandscape", "Is Landscape Image", orientation(false));

  add("%FirstOnPage", "First Image On Page", [](IMacroImageItem&, const Variant& V) { return ViewIndexText(V); });

  // The tag dictionary's families; the tag name is the text after the
  // first ":" as the writer wrote it.
  auto family = [&](const std::string& Prefix, TTifScope Scope, TNeed Need, bool OnlineOnly,
                    std::initializer_list<const TTagTable*> Tables) {
    // One handler serves all names of a family, because the tag is read from the macro's own text
    // and not from the entry.
    TMacroValueMethod handler = [this, Scope, Need, OnlineOnly](const Variant& Value, const std::string& Command) {
      IMacroImageItem* image = ImageOf(Value);
      if (!image) return std::string();
      if (OnlineOnly && !image->MacroIsOnline()) return std::string();
      TTif& tif = TifFor(Value.AsObject(), *image);
      if (!Holds(tif, Need)) return std::string();
      const size_t colon = Command.find(':');
      std::string text;
      try {
        // "%exif:Model" asks for "Model". Scope limits the search to the family's own tags, so
        // that equal names in different families stay apart.
        tif.GetTagTextByName(Command.substr(colon + 1), Scope, text);
      } catch (const std::exception&) {
        text.clear();
      }
      return text;
    };
    for (const TTagTable* table : Tables)
      for (const TTagEntry& entry : *table) {
        // A nameless entry would register the bare prefix as a macro. Names that occur in several
        // tables are added each time, but they share the handler and give the same text.
        const std::string name(entry.Name);
        if (!name.empty()) Values.AddMacro(Prefix + name, name, -1, handler);
      }
  };
  // This family does not ask whether the item is online, but LoadTif still does before it reads a
  // file.
  family("%exif:", tsBase | tsExif | tsInterExif, TNeed::Exif, false, {&ExifTagTable});
  // Maker notes are part of the Exif data, hence the same need as for "%exif:".
  family("%exifmakernote:", tsMakerNotes, TNeed::Exif, true,
         {&NikonTagTable, &CanonTagTable, &CanonSettingsTable, &CanonShotInfoTable, &CanonFocalTable,
          &CanonPanoramaTable, &CanonLensInfo1DTable, &CanonFileInfoTable, &CanonColorInfoTable});
  family("%iptc:", tsIPTC, TNeed::IPTC, true, {&IPTCTagTable});
  family("%gps:", tsGps, TNeed::GPS, true, {&GPSTagTable});

  // The XMP properties, once their definitions exist; the property name is
  // the text after the first ":" ("dc:title"), looked up in the item's packet.
  if (XMPDefinitionModel) {
    TMacroValueMethod xmp = [this](const Variant& Value, const std::string& Command) {
      // "%xmp:dc:title" gives the name "dc:title" and the prefix "dc"; without the second colon
      // there is no namespace to look in and the text is empty.
      const size_t colon = Command.find(':');
      if (colon == std::string::npos) return std::string();
      const std::string name = Command.substr(colon + 1);
      const size_t prefixEnd = name.find(':');
      if (prefixEnd == std::string::npos) return std::string();
      // Kept in the member, so that LoadXMP and the store in XMPValueText work with the same
      // context as the lookup below.
      if (!CatalogContext) CatalogContext = ActiveCatalogContext();
      IMacroImageItem* image = ImageOf(Value);
      if (!image) return std::string();
      const TMacroCatalogOperations& catalog = CatalogOperations();
      // The catalog's stored value saves reading the packet. When it has none, or the lookup
      // raises, the packet is asked instead.
      if (CatalogContext && catalog.GetImageXMPValue) try {
          std::string stored;
          if (catalog.GetImageXMPValue(*CatalogContext, *Value.AsObject(), name, stored)) return stored;
        } catch (const std::exception&) {
        }
      return XMPValueText(Value.AsObject(), *image, name.substr(0, prefixEnd), name);
    };
    // A lambda cannot call itself by name, hence the std::function. Capturing by reference works
    // because the walk ends before this method returns, while each entry keeps its own copy of the
    // handler.
    std::function<void(TMacroParams&)> walk = [&](TMacroParams& Params) {
      for (int i = 0; i < Params.Count(); ++i) {
        TMacroParam* param = Params.GetItem(i);
        // A group is no macro itself, but its properties are; a property that has parts is added
        // along with them.
        if (param->ParamType != ptGroup) Values.AddMacro("%xmp:" + param->ParamCommand, param->ParamName, -1, xmp);
        if (param->SubParams) walk(*param->SubParams);
      }
    };
    walk(*XMPDefinitionModel->Params);
    XMPMacrosRegistered = true;
  }
}

}  // namespace trovisk
