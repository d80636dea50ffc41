// The metadata document as persistent objects: the published property tables,
// a document streamed into a model file and read back, the cache answering
// from a streamed copy, the collection of documents, and honest writing of
// tags whose value was never loaded.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "metadata/uztTif.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// Inherited properties are skipped by count, which works because a class lists those of its base
// first. If Base has 2 properties and Class 9, the names at index 2 to 8 are returned.
std::vector<std::string> OwnPropertyNames(const TClassInfo& Class, const TClassInfo& Base) {
  std::vector<std::string> names;
  const size_t skip = Base.Properties().size();
  const auto& all = Class.Properties();
  for (size_t i = skip; i < all.size(); ++i) names.push_back(all[i]->Name);
  return names;
}

// Order matters here as well as content: the name lists are compared element by element, so moving
// a published property fails the test just as removing one does.
TEST(TifPublished, TablesInOrderWithTheirKinds) {
  EXPECT_EQ(OwnPropertyNames(TTifTag::ClassInfo(), TXOMObject::ClassInfo()),
            (std::vector<std::string>{"TagNumber", "DataFormat", "Components", "TagName", "TagDescription", "TagValue",
                                      "RawTagValue"}));
  EXPECT_EQ(OwnPropertyNames(TTifIFD::ClassInfo(), TXOMObject::ClassInfo()),
            (std::vector<std::string>{"Tags", "IFDType", "CameraMake", "CharacterSet", "SubIFDs", "ImageDataType"}));
  EXPECT_EQ(OwnPropertyNames(TTif::ClassInfo(), TXOMObject::ClassInfo()),
            (std::vector<std::string>{"FileName", "ByteOrder", "IFDs", "ExifIFD", "ExifInterIFD", "ExifMarkerNotesIFD",
                                      "GPSIFD", "IPTCIFD", "IPTCResources", "XMPData", "ImgDimensions", "FullDng",
                                      "Exif", "IPTC", "MakerNotes", "GPS"}));
  EXPECT_EQ(OwnPropertyNames(TIPTCResource::ClassInfo(), TXOMObject::ClassInfo()),
            (std::vector<std::string>{"Code", "ResourceName"}));
  EXPECT_EQ(OwnPropertyNames(TTifModel::ClassInfo(), TXOMModel::ClassInfo()), (std::vector<std::string>{"Tifs"}));

  struct Row {
    const TClassInfo& cls;
    const char* name;
    uint8_t kind;
    bool writable;
    // Null for kinds other than tkClass; otherwise the address of the class information, so the
    // comparison below is by identity and not by name.
    const TClassInfo* propClass;
  };
  const Row rows[] = {
      {TTifTag::ClassInfo(), "TagNumber", tkInteger, true, nullptr},
      {TTifTag::ClassInfo(), "DataFormat", tkEnumeration, true, nullptr},
      {TTifTag::ClassInfo(), "TagName", tkLString, false, nullptr},
      {TTifTag::ClassInfo(), "RawTagValue", tkLString, false, nullptr},
      {TTifIFD::ClassInfo(), "Tags", tkClass, true, &TTifTags::ClassInfo()},
      {TTifIFD::ClassInfo(), "SubIFDs", tkClass, true, &TTifIFDs::ClassInfo()},
      {TTifIFD::ClassInfo(), "ImageDataType", tkEnumeration, true, nullptr},
      {TTif::ClassInfo(), "ByteOrder", tkEnumeration, true, nullptr},
      {TTif::ClassInfo(), "IFDs", tkClass, true, &TTifIFDs::ClassInfo()},
      {TTif::ClassInfo(), "GPSIFD", tkClass, true, &TTifIFD::ClassInfo()},
      {TTif::ClassInfo(), "IPTCResources", tkClass, true, &TIPTCResources::ClassInfo()},
      {TTif::ClassInfo(), "XMPData", tkClass, true, &TStrings::ClassInfo()},
      {TTif::ClassInfo(), "Exif", tkClass, false, &TTifIFD::ClassInfo()},
      {TTif::ClassInfo(), "GPS", tkClass, false, &TTifIFD::ClassInfo()},
      {TTifModel::ClassInfo(), "Tifs", tkClass, true, &TTifs::ClassInfo()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TPropInfo* p = row.cls.FindProperty(row.name);
    // Stops the test on an unknown name, since the lines below dereference the result.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Kind, row.kind);
    EXPECT_EQ(p->HasSetter(), row.writable);
    EXPECT_EQ(p->PropClass(), row.propClass);
  }

  // Enumerations travel by their names; the aliases name the same objects.
  TTif tif;
  tif.ByteOrder = tboMotorola;
  EXPECT_EQ(GetPropValue(tif, "ByteOrder").AsString(), "tboMotorola");
  EXPECT_EQ(GetPropValue(tif, "Exif").AsObject(), tif.ExifIFD.get());
  EXPECT_EQ(GetPropValue(tif, "MakerNotes").AsObject(), tif.ExifMarkerNotesIFD.get());
  TTifTag* tag = tif.ExifIFD->Tags.Add();
  tag->TagNumber = 33434;
  tag->DataFormat = tdfUnsignedRational;
  // The text is given after DataFormat is set to a rational, and RawTagValue must give back the
  // same "1/250" below.
  tag->SetValue(Variant("1/250"));
  EXPECT_EQ(GetPropValue(*tag, "DataFormat").AsString(), "tdfUnsignedRational");
  EXPECT_EQ(GetPropValue(*tag, "TagName").AsString(), "ExposureTime");
  EXPECT_EQ(GetPropValue(*tag, "RawTagValue").AsString(), "1/250");
  // Two links lead from a tag to its directory: Owner gives the list, and the list's OwnerIFD
  // gives the directory. The scope look-up of tag names is tested further down on tags reached the
  // same way.
  EXPECT_EQ(tag->Owner(), &tif.ExifIFD->Tags);
  EXPECT_EQ(tif.ExifIFD->Tags.OwnerIFD, tif.ExifIFD.get());
  EXPECT_EQ(tif.ExifIFD->Name, "Exif");
  EXPECT_FALSE(tag->GUID.empty());
}

// Every part of two documents, tag by tag and byte by byte.
void ExpectSameDirectory(const TTifIFD& a, const TTifIFD& b, bool SameIdentity) {
  SCOPED_TRACE("directory " + a.Name);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.IFDType, b.IFDType);
  EXPECT_EQ(a.CameraMake, b.CameraMake);
  EXPECT_EQ(a.ImageDataType, b.ImageDataType);
  EXPECT_EQ(a.Thumbnail.Bytes(), b.Thumbnail.Bytes());
  // Identity is compared only where one document was copied or streamed from the other. Two
  // separate parses of a file agree in content but not in GUID, so those callers pass false.
  if (SameIdentity) {
    EXPECT_EQ(a.GUID, b.GUID);
  }
  // The counts must agree before the loop indexes both lists. A failed ASSERT leaves only this
  // function, so the caller goes on to compare the remaining directories.
  ASSERT_EQ(a.Tags.Count(), b.Tags.Count());
  for (int i = 0; i < a.Tags.Count(); ++i) {
    const TTifTag& x = *a.Tags[i];
    const TTifTag& y = *b.Tags[i];
    SCOPED_TRACE("tag " + std::to_string(x.TagNumber));
    EXPECT_EQ(x.TagNumber, y.TagNumber);
    EXPECT_EQ(x.DataFormat, y.DataFormat);
    EXPECT_EQ(x.Components, y.Components);
    EXPECT_EQ(x.Data.Bytes(), y.Data.Bytes());
    // The next three fields describe a value left in its file. If they were lost in a copy, the
    // tag would look empty instead of not loaded.
    EXPECT_EQ(x.ValueOffset, y.ValueOffset);
    EXPECT_EQ(x.DataFileName, y.DataFileName);
    EXPECT_EQ(x.DataNotLoaded, y.DataNotLoaded);
    // The copied tag has to belong to the copy's own list; an owner taken over from the source
    // would tie the two documents together.
    EXPECT_EQ(y.Owner(), &b.Tags);
    if (SameIdentity) {
      EXPECT_EQ(x.GUID, y.GUID);
    }
  }
  // Sub-directories are compared recursively to whatever depth they nest, with the trace above
  // naming the directory at each level.
  ASSERT_EQ(a.SubIFDs->Count(), b.SubIFDs->Count());
  for (int i = 0; i < a.SubIFDs->Count(); ++i)
    ExpectSameDirectory(*a.SubIFDs->GetItem(i), *b.SubIFDs->GetItem(i), SameIdentity);
}

// FileName and the GUID of the document itself are not compared here, even with SameIdentity set;
// callers that care about them check them on their own.
void ExpectSameDocument(const TTif& a, const TTif& b, bool SameIdentity) {
  EXPECT_EQ(a.ByteOrder, b.ByteOrder);
  EXPECT_EQ(a.ImgDimensions, b.ImgDimensions);
  EXPECT_EQ(a.FullDng, b.FullDng);
  EXPECT_EQ(a.XMPData, b.XMPData);
  EXPECT_EQ(a.Comment.Bytes(), b.Comment.Bytes());
  EXPECT_EQ(a.JpegMalformed, b.JpegMalformed);
  ASSERT_EQ(a.IFDs->Count(), b.IFDs->Count());
  for (int i = 0; i < a.IFDs->Count(); ++i) ExpectSameDirectory(*a.IFDs->GetItem(i), *b.IFDs->GetItem(i), SameIdentity);
  ExpectSameDirectory(*a.ExifIFD, *b.ExifIFD, SameIdentity);
  ExpectSameDirectory(*a.ExifInterIFD, *b.ExifInterIFD, SameIdentity);
  ExpectSameDirectory(*a.ExifMarkerNotesIFD, *b.ExifMarkerNotesIFD, SameIdentity);
  ExpectSameDirectory(*a.GPSIFD, *b.GPSIFD, SameIdentity);
  ExpectSameDirectory(*a.IPTCIFD, *b.IPTCIFD, SameIdentity);
  ASSERT_EQ(a.IPTCResources->Count(), b.IPTCResources->Count());
  for (int i = 0; i < a.IPTCResources->Count(); ++i) {
    EXPECT_EQ(a.IPTCResources->GetItem(i)->Code, b.IPTCResources->GetItem(i)->Code);
    EXPECT_EQ(a.IPTCResources->GetItem(i)->ResourceName, b.IPTCResources->GetItem(i)->ResourceName);
    EXPECT_EQ(a.IPTCResources->GetItem(i)->Data.Bytes(), b.IPTCResources->GetItem(i)->Data.Bytes());
  }
}

// Counts the directory's own tags and those of its sub-directories at every depth.
int CountTags(const TTifIFD& ifd) {
  int n = ifd.Tags.Count();
  for (int i = 0; i < ifd.SubIFDs->Count(); ++i) n += CountTags(*ifd.SubIFDs->GetItem(i));
  return n;
}

// Adds the numbered directories and the five fixed ones, so a file whose tags sit only in the Exif
// or IPTC part still counts as filled.
int CountTags(const TTif& tif) {
  int n = 0;
  for (int i = 0; i < tif.IFDs->Count(); ++i) n += CountTags(*tif.IFDs->GetItem(i));
  for (const TTifIFD* ifd : {tif.ExifIFD.get(), tif.ExifInterIFD.get(), tif.ExifMarkerNotesIFD.get(), tif.GPSIFD.get(),
                             tif.IPTCIFD.get()})
    n += CountTags(*ifd);
  return n;
}

class TifModelFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(TifModelFiles, ModelFileRoundTripEqualsTheDocument) {
  TempDir dir;
  TTif source;
  source.FileName = TestData(GetParam()).string();
  // Without the cache the source comes from a real parse, independent of what earlier tests may
  // have stored.
  source.UseCache = false;
  ASSERT_TRUE(source.LoadMetadata());
  // Two empty documents would compare equal, so the round trip only proves something if the parse
  // found a fair number of tags.
  ASSERT_GT(CountTags(source), 10);

  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    const std::string file = (dir / (compressed ? "doc.z" : "doc.model")).string();
    {
      // The writing model lives in its own block and is gone before the file is read, so the
      // comparison can only see what went through the file.
      TOwned<TTifModel> model = Make<TTifModel>();
      TTif* doc = model->Tifs->Add();
      // The copy takes the GUIDs over as well. They therefore pass through two steps, this
      // assignment and the model file, before they are compared with the source.
      doc->AssignObject(source);
      model->SaveToFile(file, compressed);
    }
    TOwned<TTifModel> back = Make<TTifModel>();
    back->LoadFromFile(file, compressed);
    ASSERT_EQ(back->Tifs->Count(), 1);
    const TTif& doc = *back->Tifs->GetItem(0);
    EXPECT_EQ(doc.FileName, source.FileName);
    EXPECT_EQ(doc.GUID, source.GUID);
    ExpectSameDocument(source, doc, true);
  }
}

INSTANTIATE_TEST_SUITE_P(Camera, TifModelFiles,
                         ::testing::Values("exiftool/Nikon.nef", "exiftool/CanonRaw.cr2", "exiftool/ExifTool.tif",
                                           "exiftool/IPTC.jpg", "exiftool/ExifTool.jpg"));

TEST(TifModelCache, SecondLoadIsAStreamedCopy) {
  // The cache is shared by all documents in the process, so it is emptied first; otherwise entries
  // of other tests would upset the count below. The test empties it again at its end.
  ClearMetadataCache();
  const std::string file = TestData("exiftool/Nikon.nef").string();
  // The reference for all comparisons below. It is parsed with the cache off, so a fault in
  // storing or streaming cannot appear on both sides of a comparison.
  TTif parsed;
  parsed.FileName = file;
  parsed.UseCache = false;
  ASSERT_TRUE(parsed.LoadMetadata());

  TTif first, second;
  first.FileName = second.FileName = file;
  ASSERT_TRUE(first.LoadMetadata());  // parsed and stored
  EXPECT_EQ(MetadataCacheCount(), 1);
  ASSERT_TRUE(second.LoadMetadata());  // answered by the cache
  // The identities differ here because parsed and first were made by separate parses.
  ExpectSameDocument(parsed, second, false);
  // The identities are streamed with the document, not made anew.
  ExpectSameDocument(first, second, true);
  EXPECT_EQ(second.GUID, first.GUID);
  // Origin is a pointer into the document itself. It must name the new document after loading, not
  // the one that was stored.
  EXPECT_EQ(second.Origin, &second);

  // The copy is independent of the document that was stored and of the entry.
  first.ExifIFD->Tags.Clear();
  TTif third;
  third.FileName = file;
  ASSERT_TRUE(third.LoadMetadata());
  ExpectSameDocument(parsed, third, false);
  // Now a document answered by the cache is changed. The fourth load shows that such an answer
  // shares nothing with the entry either.
  second.ExifIFD->Tags.GetItem(0)->SetValue(Variant(int64_t{7}));
  TTif fourth;
  fourth.FileName = file;
  ASSERT_TRUE(fourth.LoadMetadata());
  ExpectSameDocument(parsed, fourth, false);
  ClearMetadataCache();
}

TEST(TifModelCache, NamesDifferingInAnyCaseKeepTheirOwnEntries) {
  ClearMetadataCache();
  TempDir dir;
  // UTF-8 names that differ in case alone: the first two in the leading accented letter (C3 89
  // against C3 A9), the last two in the plain letter t. Folding either kind of letter would merge
  // entries.
  const std::vector<std::string> names{"\xC3\x89t\xC3\xA9.tif", "\xC3\xA9t\xC3\xA9.tif", "\xC3\xA9T\xC3\xA9.tif"};
  for (const std::string& name : names) fs::copy_file(TestData("exiftool/ExifTool.tif"), dir / name);
  // The first pass parses and stores, the second has to find each entry again. The count of 3
  // afterwards shows that neither pass merged names or added duplicates.
  for (int pass = 0; pass < 2; ++pass)
    for (const std::string& name : names) {
      TTif tif;
      tif.FileName = (dir / name).string();
      ASSERT_TRUE(tif.LoadMetadata());
      // An entry found under the wrong name would bring that other file's name with it.
      EXPECT_EQ(tif.FileName, (dir / name).string());
    }
  EXPECT_EQ(MetadataCacheCount(), 3);
  // Given a full path, removal takes just that entry, leaving 3 - 1 = 2.
  RemoveMetadataFromCache((dir / names[0]).string());
  EXPECT_EQ(MetadataCacheCount(), 2);
  // The argument is a prefix of the third name only. A comparison that ignored case would match
  // the second name too and leave 0 entries instead of 1.
  RemoveMetadataFromCache((dir / "\xC3\xA9T").string());  // the beginning of one name, case-sensitive
  EXPECT_EQ(MetadataCacheCount(), 1);
  ClearMetadataCache();
}

TEST(TifModelCache, SettingsThatLeaveTagsOutAreKeptThroughTheCache) {
  ClearMetadataCache();
  const std::string file = TestData("exiftool/CanonRaw.cr2").string();
  // The documents keep a pointer to this list, so it is declared outside the loop and outlives
  // them.
  TTifTags filter;
  filter.Add()->TagNumber = 271;
  filter.Add()->TagNumber = 272;
  // Pass 0 parses the file and pass 1 is answered by the cache; the same expectations hold for
  // both, so the marks for missing values must survive streaming.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    TTif tif;
    tif.FileName = file;
    tif.MaxTagDataSize = 16;
    ASSERT_TRUE(tif.LoadMetadata());
    EXPECT_TRUE(tif.LoadedPartly);
    int left = 0;
    for (int i = 0; i < tif.ExifIFD->Tags.Count(); ++i) {
      const TTifTag* tag = tif.ExifIFD->Tags[i];
      // Size still reports the full length of the value although Data is empty. File name and
      // offset are what is needed to fetch the bytes later.
      if (tag->Size() > 16) {
        EXPECT_EQ(tag->DataFileName, file);
        EXPECT_GT(tag->ValueOffset, 0);
        EXPECT_EQ(tag->Data.Size(), 0);
        ++left;
      }
    }
    // Without a value above 16 bytes the loop would have checked nothing.
    EXPECT_GT(left, 0);

    TTif filtered;
    filtered.FileName = file;
    filtered.TagFilter = &filter;
    ASSERT_TRUE(filtered.LoadMetadata());
    EXPECT_TRUE(filtered.LoadedPartly);
    // The filter names only 271 and 272. Tag 274 therefore keeps its entry but has no value, while
    // 272 below is loaded in full.
    const TTifTag* orientation = filtered.IFDs->GetItem(0)->FindTag(274);
    ASSERT_NE(orientation, nullptr);
    EXPECT_TRUE(orientation->DataNotLoaded);
    EXPECT_EQ(orientation->Data.Size(), 0);
    EXPECT_EQ(filtered.IFDs->GetItem(0)->FindTag(272)->GetValue().AsString(), "Canon EOS 350D DIGITAL");
  }
  // One file, two entries: the settings are part of what tells entries apart. If they were not,
  // the filtered load would get the document made with the size limit.
  EXPECT_EQ(MetadataCacheCount(), 2);
  ClearMetadataCache();
}

TEST(TifModelCache, FullLoadIsNotPartly) {
  TTif tif;
  tif.FileName = TestData("exiftool/ExifTool.tif").string();
  tif.UseCache = false;
  ASSERT_TRUE(tif.LoadMetadata());
  EXPECT_FALSE(tif.LoadedPartly);
  // The same document is loaded again with other arguments. LoadedPartly follows the latest load
  // and does not stay at the false of the first one.
  ASSERT_TRUE(tif.LoadMetadata(true, true));
  EXPECT_TRUE(tif.LoadedPartly);
}

TEST(TifCollections, DocumentsAndDirectoriesAreMadeInsideTheirCollections) {
  TTifs tifs;
  TTif* doc = tifs.Add();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->Collection(), &tifs);
  EXPECT_EQ(doc->ExifIFD->Name, "Exif");
  EXPECT_EQ(doc->GPSIFD->Name, "Gps");
  // The scope depends on the directory: the maker-note directory has its own, while one added to
  // IFDs has tsAll.
  EXPECT_EQ(doc->ExifMarkerNotesIFD->Scope(), tsMakerNotes);
  TTifIFD* ifd0 = doc->IFDs->Add();
  EXPECT_EQ(ifd0->Owner(), doc->IFDs.get());
  EXPECT_EQ(ifd0->Index(), 0);
  EXPECT_EQ(ifd0->Scope(), tsAll);
  TTifTag* make = ifd0->Tags.Add();
  make->TagNumber = 271;
  make->DataFormat = tdfAsciiString;
  make->SetValue(Variant("Maker"));
  // The length counts the bytes FF D8 and five letters, 2 + 5 = 7, without the closing zero of the
  // literal.
  ifd0->Thumbnail.Write("\xFF\xD8thumb", 7);
  TTifIFD* sub = ifd0->SubIFDs->Add();
  sub->Tags.Add()->TagNumber = 254;
  doc->XMPData.push_back("<x/>");
  doc->Comment.Write("note", 4);

  TTifs copy;
  copy.Assign(tifs);
  ASSERT_EQ(copy.Count(), 1);
  const TTif& c = *copy[0];
  ExpectSameDocument(*doc, c, true);
  EXPECT_NE(c.IFDs->GetItem(0), ifd0);  // a deep copy
  // Follows the links of the copied tag back up: its list and its directory must both be those of
  // the copy.
  EXPECT_EQ(c.IFDs->GetItem(0)->Tags[0]->Owner()->OwnerIFD, c.IFDs->GetItem(0));

  // A copied tag is an equal value with the same identity, in its new list.
  TTifTag* again = ifd0->Tags.Add();
  // Assign carries the GUID over, so until the removal below two tags in this list share one
  // identity.
  again->Assign(*make);
  EXPECT_EQ(again->GetValue().AsString(), "Maker");
  EXPECT_EQ(again->GUID, make->GUID);
  ifd0->Tags.Remove(again);
  EXPECT_EQ(ifd0->Tags.Count(), 1);
  // Comes last because doc, ifd0, make and sub all point into the document being deleted.
  tifs.Delete(0);
  EXPECT_EQ(tifs.Count(), 0);
}

TEST(TifCollections, SetObjectPropertyHandsTheObjectOver) {
  TTif tif;
  TTifIFD* gps = Create<TTifIFD>("Gps");
  gps->Tags.Add()->TagNumber = 1;
  // The setter takes the object itself and not a copy, as the pointer comparison shows. The test
  // does not free gps afterwards, since it now belongs to the document.
  tif.SetObjectProperty("GPSIFD", Variant(static_cast<TObject*>(gps)));
  EXPECT_EQ(tif.GPSIFD.get(), gps);
  EXPECT_EQ(tif.GPS(), gps);

  auto* lines = Create<TStrings>();
  lines->Lines = {"a", "b"};
  // The property is found although its name is written in lower case. XMPData is a plain list of
  // strings, so here the lines are taken over and not the object.
  tif.SetObjectProperty("xmpdata", Variant(static_cast<TObject*>(lines)));
  EXPECT_EQ(tif.XMPData, (std::vector<std::string>{"a", "b"}));

  // Read-only aliases and plain values are not set this way.
  TTifIFD* other = Create<TTifIFD>("Exif");
  // The call is ignored without an error and the object stays with the caller, which is why it is
  // freed by hand below.
  tif.SetObjectProperty("Exif", Variant(static_cast<TObject*>(other)));
  EXPECT_NE(tif.ExifIFD.get(), other);
  other->Free();
  tif.SetObjectProperty("FileName", Variant("x"));
  EXPECT_TRUE(tif.FileName.empty());
}

TEST(TifHonestWriting, TagsWhoseValueWasNeverLoadedAnnounceNoBytes) {
  // A filtered load keeps the entries without their values; writing such a
  // directory must not invent values (zeros) for them.
  TTifTags filter;
  // Only 272 is loaded with its value; the other tags of the directory, such as 256, stay as bare
  // entries.
  filter.Add()->TagNumber = 272;
  TTif tif;
  tif.FileName = TestData("exiftool/ExifTool.tif").string();
  tif.UseCache = false;
  tif.TagFilter = &filter;
  ASSERT_TRUE(tif.LoadMetadata());
  TTifIFD& ifd0 = *tif.IFDs->GetItem(0);
  const TTifTag* width = ifd0.FindTag(256);
  ASSERT_NE(width, nullptr);
  ASSERT_TRUE(width->DataNotLoaded);

  for (TTifByteOrder order : {tboIntel, tboMotorola}) {
    TTifMemoryStream out;
    // Eight zero bytes stand in for the TIFF header, so the directory begins at 8, the value given
    // as start and the position sought before reading back.
    out.Write("\0\0\0\0\0\0\0\0", 8);
    int64_t next = 0, start = 8;
    ifd0.WriteToStream(nullptr, &out, false, 0, nullptr, order, next, start);
    // Read the written directory back without a filter.
    TTifIFD back;
    out.Seek(8);
    // The order is passed in because the zero bytes in front hold no byte-order mark to read it
    // from.
    back.ReadFromStream("", out, nullptr, -1, false, nullptr, true, 0, order);
    // Tags without a value are still written as entries; leaving them out would fail here.
    ASSERT_EQ(back.Tags.Count(), ifd0.Tags.Count());
    for (int i = 0; i < back.Tags.Count(); ++i) {
      const TTifTag* tag = back.Tags[i];
      SCOPED_TRACE(tag->TagNumber);
      if (tag->TagNumber == 272) {
        EXPECT_GT(tag->Components, 0);
        EXPECT_FALSE(tag->DataNotLoaded);
      } else {
        // A count of 0 says plainly that there is no value. Keeping the old count would make a
        // reader take whatever bytes stand there for the value.
        EXPECT_EQ(tag->Components, 0);
        EXPECT_EQ(tag->Data.Size(), 0);
      }
    }
  }

  // Values left in the file are copied from their real place, the base of
  // the structure included (a Minolta file's TIFF structure starts inside
  // the file); where the place is not known (a JPEG's Exif segment is read
  // from memory) nothing is invented.
  struct Case {
    const char* file;
    // True where the left-out values can be fetched from the file, false where the tag has a file
    // name but its place in that file is not known.
    bool copied;
  };
  for (const Case& c : {Case{"exiftool/Minolta.mrw", true}, Case{"exiftool/CanonRaw.cr2", true},
                        Case{"exiftool/Canon.jpg", false}}) {
    SCOPED_TRACE(c.file);
    // The same file loaded twice: full supplies the expected bytes, limited leaves values above 16
    // bytes in the file.
    TTif full, limited;
    full.FileName = limited.FileName = TestData(c.file).string();
    full.UseCache = limited.UseCache = false;
    limited.MaxTagDataSize = 16;
    ASSERT_TRUE(full.LoadMetadata());
    ASSERT_TRUE(limited.LoadMetadata());
    int checked = 0;
    for (const auto& [a, b] : {std::pair{full.IFDs->GetItem(0), limited.IFDs->GetItem(0)},
                               std::pair{full.ExifIFD.get(), limited.ExifIFD.get()}}) {
      // Tags are paired by index below, which relies on the size limit dropping values but never
      // entries.
      ASSERT_EQ(a->Tags.Count(), b->Tags.Count());
      for (int i = 0; i < b->Tags.Count(); ++i) {
        // WriteData may set Components to 0, so it works on a copy and the loaded document stays
        // as it was.
        TTifTag copy;
        copy.Assign(*b->Tags[i]);
        // An empty file name means the value was loaded, so there is nothing to fetch.
        if (copy.DataFileName.empty()) continue;
        SCOPED_TRACE(copy.TagNumber);
        TTifMemoryStream out;
        copy.WriteData(&out, full.ByteOrder);
        if (c.copied) {
          std::vector<uint8_t> expected = a->Tags[i]->Data.Bytes();
          // The loaded value has to be brought into the file's byte order first, because that is
          // the form WriteData puts out.
          ConvertTifData(expected, copy.TagNumber, copy.DataFormat, full.ByteOrder);
          EXPECT_EQ(out.Bytes(), expected);
          EXPECT_EQ(copy.Components, a->Tags[i]->Components);
        } else {
          EXPECT_EQ(out.Size(), 0);
          EXPECT_EQ(copy.Components, 0);
        }
        ++checked;
      }
    }
    // Guards against a file in which every tag was skipped.
    EXPECT_GT(checked, 0);
  }

  // A tag built by code without data keeps its count (callers fill it later).
  TTifTag built;
  built.TagNumber = 34665;
  built.DataFormat = tdfUnsignedLong;
  built.Components = 1;
  TTifMemoryStream entry;
  // An entry is 12 bytes: 2 for the tag, 2 for the format, 4 for the count and 4 for the value or
  // its offset. Writing it must leave the count at 1.
  built.WriteEntry(&entry, tboIntel);
  EXPECT_EQ(entry.Size(), 12);
  EXPECT_EQ(built.Components, 1);
}

}  // namespace

namespace {

TEST(TifMakerNoteNames, TagsOfTheMakerNoteAreNamedThroughTheirScope) {
  struct Case {
    const char* file;
    int32_t number;
    const char* name;
    // Empty where the exact text is not fixed by the test; it is then only required not to be
    // empty.
    const char* description;
  };
  // Lens 0x0084 of the Nikon file reads "18-70mm f/3.5-4.5" with exiftool.
  const Case cases[] = {
      {"exiftool/Nikon.nef", 132, "LensInformation", "Lens Information"},
      {"exiftool/CanonRaw.cr2", 147, "FileInfo", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TTif tif;
    tif.FileName = TestData(c.file).string();
    tif.UseCache = false;
    ASSERT_TRUE(tif.LoadMetadata());
    const TTifIFD& notes = *tif.ExifMarkerNotesIFD;
    ASSERT_GT(notes.Tags.Count(), 10);
    const TTifTag* tag = notes.FindTag(c.number);
    ASSERT_NE(tag, nullptr);
    // The tag takes its scope from the directory it stands in, and that scope decides which table
    // its number is looked up in.
    EXPECT_EQ(tag->Scope(), tsMakerNotes);
    EXPECT_EQ(tag->TagName(), c.name);
    if (*c.description) {
      EXPECT_EQ(tag->TagDescription(), c.description);
    }
    EXPECT_FALSE(tag->TagDescription().empty());
    // Every maker-note tag the scope look-up knows gets its name, its text
    // and its value through that row.
    int named = 0;
    for (int i = 0; i < notes.Tags.Count(); ++i) {
      const TTifTag* t = notes.Tags[i];
      TTagEntry entry;
      // A number this scope does not list must stay nameless. Falling back to another table would
      // give it the name of an unrelated tag with the same number.
      if (!FindTagEntryInScope(t->TagNumber, entry, tsMakerNotes)) {
        EXPECT_EQ(t->TagName(), "");
        continue;
      }
      ++named;
      EXPECT_EQ(t->TagName(), entry.Name);
      std::string text;
      // The value text is built here from the table row directly and must equal what the tag finds
      // through its own scope.
      FormatTagValue(*t, entry, text);
      EXPECT_EQ(t->TagValue(), text);
      EXPECT_EQ(GetPropValue(*t, "TagName").AsString(), entry.Name);
    }
    // Ensures that the loop compared named tags and did not just pass over unknown ones.
    EXPECT_GT(named, 5);
  }
  TTif nikon;
  nikon.FileName = TestData("exiftool/Nikon.nef").string();
  nikon.UseCache = false;
  ASSERT_TRUE(nikon.LoadMetadata());
  // The text is in the library's own format, with two spaces before the F, and so differs from the
  // exiftool spelling quoted above.
  EXPECT_EQ(nikon.ExifMarkerNotesIFD->FindTag(132)->TagValue(), "18-70 mm  F3.5-F4.5");
}

}  // namespace
