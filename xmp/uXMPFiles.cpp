// The packet of a picture read from and written to its file or its ".xmp"
// sidecar: the packet lines of the picture's metadata document (the JPEG's
// XMP segment, tag 700 of a TIFF-based file, resource 1060 of a Photoshop
// file), the sidecar beside it, the fix-ups before every save and the
// completion of a packet from the picture's own metadata.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/omPublicDates.h"
#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "foundation/uPublic.h"
#include "metadata/SafeRewrite.h"
#include "metadata/uztTif.h"
#include "platform/FileAccess.h"
#include "platform/SiblingFile.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {

namespace {

namespace fs = std::filesystem;

constexpr char kProgramName[] = "Zelto V3 - Personal Image Manager";

bool IsSidecarName(const std::string& Name) { return LowerFileExtension(Name) == ".xmp"; }

// The existing sidecar whatever the case of its name; the name as given
// when there is none.
std::string ExistingSidecar(const std::string& Name) {
  const std::string found = FindFileIgnoringCase(Name);
  return found.empty() ? Name : found;
}

bool HasValue(const TMacroParam* Property) {
  if (!Property) return false;
  const Variant& v = Property->ParamContent;
  if (v.IsEmptyOrNull()) return false;
  if (v.IsNumeric() || v.IsDate()) return v.AsDouble() != 0;
  if (v.IsString()) return !v.AsString().empty();
  return true;
}

// A whole number 1 to 8 stored in the property; 0 for anything else (no
// value, an empty text, 9, a word).
int OrientationOf(const TMacroParam* Property) {
  if (!Property) return 0;
  const Variant& v = Property->ParamContent;
  double number = 0;
  if (v.IsNumeric()) {
    number = v.AsDouble();
  } else if (v.IsString()) {
    const std::string text = Trim(v.AsString());
    if (text.size() != 1 || text[0] < '1' || text[0] > '8') return 0;
    number = text[0] - '0';
  } else {
    return 0;
  }
  if (number < 1 || number > 8 || number != static_cast<int>(number)) return 0;
  return static_cast<int>(number);
}

void FreeAll(TMacroParamModel& Model, const std::string& Id, const std::string& Command, bool Recursive) {
  while (TMacroParam* p = Model.FindParam(Id, Command, Recursive)) p->Free();
}

TStringList SplitLines(const std::string& Text) {
  TStrings lines;
  lines.SetText(Text);
  return lines.Lines;
}

}  // namespace

void TXMP::PrepareForSave() {
  static const char* const kDropped[][2] = {{"exif", "exif:ComponentsConfiguration"},
                                            {"exif", "exif:NativeDigest"},
                                            {"tiff", "tiff:NativeDigest"},
                                            {"exif", "exif:SpatialFrequencyResponse"},
                                            {"exif", "exif:CFAPattern"}};
  for (const auto& name : kDropped) FreeAll(*Model, name[0], name[1], true);

  TMacroParam* rating = Model->FindParam("xap", "xap:Rating", true);
  TMacroParam* urgency = Model->FindParam("photoshop", "photoshop:Urgency", true);
  if (rating && urgency) {
    std::string text = rating->ParamContent.IsEmptyOrNull() ? std::string() : ValueToXMPText(rating);
    if (text.empty()) text = "0";
    ValueFromXMPText(urgency, text);
  }

  TMacroParam* tool = FindProperty(XMPNamespaceXap, "xap:CreatorTool");
  if (!tool) {
    TMacroParam* definition = FindDefinition(XMPNamespaceXap, "xap:CreatorTool");
    if (!definition) return;
    tool = AddProperty(definition, true);
    if (!tool) return;
  }
  if (!HasValue(tool)) {
    std::string version;
    GetVersionText(version);
    const std::string text = std::string(kProgramName) + " (" + version + ")";
    tool->ParamContent = Variant(text);
    tool->ParamValue = Variant::Null();
  }
}

bool TXMP::HasTechnicalGroups() const {
  for (const char* prefix : {"tiff", "exif", "aux"})
    if (Model->Params->FindByCommand(prefix, false)) return true;
  return false;
}

void TXMP::RemoveTechnicalGroups() {
  for (const char* prefix : {"tiff", "exif", "aux", "zcs"})
    while (TMacroParam* group = Model->Params->FindByCommand(prefix, false)) group->Free();
  while (TMacroParam* date = Model->FindByCommand("photoshop:DateCreated", true)) date->Free();
}

bool TXMP::Open(const std::string& MetaFileName, const std::string& ImageFileName, bool CanEmbed) {
  IsNew = false;
  FileName = MetaFileName;
  bool result = false;
  if (!IsSidecarName(MetaFileName)) {
    result = ReadFromImageFile(MetaFileName, CanEmbed);
  } else if (const std::string sidecar = FindFileIgnoringCase(MetaFileName); !sidecar.empty()) {
    result = LoadSidecar(sidecar);
  } else {
    Model->ClearClasses();
    ReadError.clear();
    ImportBasicAndExifFromFile(ImageFileName);
    ImportIPTCFromFile(ImageFileName);
    IsNew = true;
  }
  CompleteFromImageFile(ImageFileName);
  return result;
}

bool TXMP::Save(const std::string& MetaFileName, const std::string& ImageFileName, bool CanEmbed) {
  bool result = false;
  if (IsSidecarName(MetaFileName)) {
    const std::string sidecar = ExistingSidecar(MetaFileName);
    // What the sidecar held, so that a picture that cannot be written leaves
    // both files as they were.
    bool existed = IsRegularFile(sidecar);
    std::string before;
    if (existed) {
      std::ifstream in(sidecar, std::ios::binary);
      before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      existed = static_cast<bool>(in) || in.eof();
    }
    result = SaveSidecar(sidecar);
    if (result && IsRegularFile(ImageFileName) && !IsReadOnlyForUser(ImageFileName)) {
      if (CanEmbed) {
        try {
          SyncImageFile(ImageFileName);
        } catch (...) {
          if (existed)
            SafeRewriteFile(sidecar, std::span(reinterpret_cast<const uint8_t*>(before.data()), before.size()));
          else
            ::unlink(sidecar.c_str());
          throw;
        }
      } else {
        // The picture keeps its date; the sidecar gets the time of the save.
        std::error_code error;
        const fs::file_time_type age = fs::last_write_time(ImageFileName, error);
        if (!error) fs::last_write_time(ImageFileName, age, error);
        fs::last_write_time(sidecar, fs::file_time_type::clock::now(), error);
      }
    }
    FileName = sidecar;
  } else {
    result = WriteToImageFile(MetaFileName, CanEmbed);
  }
  IsNew = false;
  return result;
}

bool TXMP::ReadFromImageFile(const std::string& FileName_, bool ReadAllTags) {
  Model->ClearClasses();
  ReadError.clear();
  if (!IsRegularFile(FileName_)) return false;
  FileName = FileName_;
  TTif tif;
  tif.FileName = FileName_;
  tif.UseCache = false;
  // The IPTC values a packet is compared with are read only in full.
  TTifTags filter;
  if (!ReadAllTags && !CompareIPTC) {
    filter.Add()->TagNumber = 700;
    tif.TagFilter = &filter;
    if (LowerFileExtension(FileName_) == ".jpg") tif.MaxTagDataSize = 512;
  }
  tif.LoadMetadata(true);
  if (tif.XMPData.empty()) {
    ImportBasicAndExif(tif);
    IsNew = true;
    ImportIPTC(tif);
    return false;
  }
  TStringList lines = tif.XMPData;
  ParseXMP(lines, "");
  if (ReadFailed()) return false;
  if (CompareIPTC) {
    TXMP fromIPTC(UseDefinitions);
    fromIPTC.ImportFromTif(tif, false, false, true);
    if (!fromIPTC.Model->HasSameValues(Model.get())) ImportIPTC(tif);
  }
  return true;
}

TStringList TXMP::EmbeddedLines(const std::string& FileName_) {
  SetPropertyValue(XMPNamespaceDC, "dc:format", Variant(GetMimeType(FileName_)));
  if (TMacroParam* date = FindProperty(XMPNamespacePhotoshop, "photoshop:DateCreated"); date && !HasValue(date))
    SetPropertyValue(XMPNamespacePhotoshop, "photoshop:DateCreated", Variant::FromDate(NowLocalDateTime()));
  PrepareForSave();
  BuildDocument();
  TStringList lines = SplitLines(Document->SaveEmbeddedToString());
  AddPacketWrapper(lines);
  return lines;
}

bool TXMP::WriteToImageFile(const std::string& FileName_, bool SyncExifIPTC) {
  if (!IsRegularFile(FileName_) || IsReadOnlyForUser(FileName_)) return false;
  if (ReadFailed())
    throw EXMPError("The XMP packet of \"" + FileName_ + "\" could not be read (" + ReadError +
                    "); it is not written back, so that the file keeps the packet it has.");

  TTif tif;
  tif.FileName = FileName_;
  tif.UseCache = false;
  tif.RemoveFromCache();
  tif.LoadMetadata(true);
  if (NoNewExif) {
    // The file's Exif directory holds only what reading gives every one (a
    // user comment): no value of the picture, so it is written empty.
    tif.Exif()->Tags.Clear();
    tif.ExifRemoved = true;
  } else if (tif.UserCommentSupplied) {
    // Nor does a packet bring the empty user comment reading supplies into
    // a file that holds none.
    if (TTifTag* comment = tif.Exif()->FindTag(37510); comment && IsSuppliedUserComment(*comment))
      tif.Exif()->Tags.Remove(comment);
  }

  const TStringList lines = EmbeddedLines(FileName_);

  // Only a real orientation turns the picture: an empty value (a display
  // profile adds one) or a text is no orientation.
  if (const int orientation = OrientationOf(FindProperty(XMPNamespaceTIFF, "tiff:Orientation"))) {
    TTifTag* tag = tif.FindTag(274, tsAll);
    if (!tag) {
      if (!tif.HasExif()) tif.EnsureExifPointer();
      if (tif.IFDs->Count() > 0) {
        tag = tif.IFDs->GetItem(0)->Tags.Add();
        tag->TagNumber = 274;
        tag->DataFormat = tdfUnsignedShort;
        tag->Components = 1;
      }
    }
    if (tag) tag->SetValue(Variant(orientation));
  }

  tif.XMPData = lines;

  if (SyncExifIPTC) ExportToTif(tif);
  const bool written = tif.SaveMetadata();
  RemoveMetadataFromCache(FileName_);
  return written;
}

bool TXMP::LoadSidecar(const std::string& FileName_) {
  FileName = FileName_;
  Model->ClearClasses();
  ReadError.clear();
  if (!IsRegularFile(FileName_)) return false;
  LoadFromFile(FileName_);
  FileName = FileName_;
  return !ReadFailed();
}

bool TXMP::SaveSidecar(const std::string& FileName_) {
  std::error_code error;
  const fs::path folder = fs::path(FileName_).parent_path();
  if (!fs::is_directory(folder.empty() ? fs::path(".") : folder, error)) return false;
  if (ReadFailed())
    throw EXMPError("The XMP file \"" + FileName_ + "\" could not be read (" + ReadError +
                    "); it is not written over, so that it keeps what it holds.");

  PrepareForSave();
  BuildDocument();
  std::vector<std::string> lines = SplitLines(Document->SaveToString("  "));
  // The declaration goes: readers look for the wrapper in the first line.
  if (!lines.empty() && SameText(lines.front().substr(0, 5), "<?xml")) lines.erase(lines.begin());
  AddPacketWrapper(lines);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  const SafeRewriteResult written =
      SafeRewriteFile(FileName_, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!written) throw EXMPError(written.error);
  return true;
}

bool TXMP::SyncImageFile(const std::string& FileName_) {
  if (!IsRegularFile(FileName_) || IsReadOnlyForUser(FileName_)) return false;
  TTif tif;
  tif.FileName = FileName_;
  tif.UseCache = false;
  tif.RemoveFromCache();
  tif.LoadMetadata(true);
  ExportToTif(tif);
  const bool written = tif.SaveMetadata();
  RemoveMetadataFromCache(FileName_);
  return written;
}

void TXMP::CompleteFromImageFile(const std::string& ImageFileName) {
  const bool technical = HasTechnicalGroups();
  const bool dated = HasValue(Model->FindParam("photoshop", "photoshop:DateCreated", false));
  if (technical && dated) return;
  if (!IsRegularFile(ImageFileName)) return;
  TTif tif;
  tif.FileName = ImageFileName;
  tif.UseCache = false;
  if (technical) tif.MaxTagDataSize = 50;
  tif.LoadMetadata(true, true);
  if (!technical) {
    // Only what the packet lacks: its own values stay.
    TXMP fromFile(UseDefinitions);
    fromFile.ImportFromTif(tif, true, true, true);
    const TMacroParams& groups = *fromFile.Model->Params;
    for (int i = 0; i < groups.Count(); ++i) {
      const TMacroParam* group = groups.GetItem(i);
      const std::string uri = group->ParamContent.AsString();
      for (int k = 0; k < group->SubParams->Count(); ++k) {
        TMacroParam* property = group->SubParams->GetItem(k);
        if (!FindProperty(uri, property->ParamCommand)) AddProperty(property, true);
      }
    }
  }
  // A date the packet had, or has just been given, stays when the picture
  // names no date taken.
  if (const double taken = tif.GetDateTaken(); !dated && taken != 0)
    SetPropertyValue(XMPNamespacePhotoshop, "photoshop:DateCreated", Variant::FromDate(taken));
}

}  // namespace trovisk
