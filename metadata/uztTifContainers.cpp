// Reading the containers that carry a TIFF structure, a JPEG or Photoshop
// resources somewhere inside: PSD, PaintShop Pro and Sigma X3F files, and
// taking Photoshop resources into the document.

#include <strings.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "foundation/omPublicText.h"
#include "metadata/ContainerScan.h"
#include "metadata/TifStreamSource.h"
#include "metadata/ValueFormatters.h"
#include "metadata/uztTif.h"

namespace trovisk {

namespace {

// Creates the directory when the chain is empty, so callers can add tags without testing for null.
TTifIFD* FirstDirectory(TTif& Tif) { return Tif.IFDs->Count() > 0 ? Tif.IFDs->GetItem(0) : Tif.IFDs->Add(); }

// The tag in any part of the document, or a new one where the table says.
TTifTag* EnsureTag(TTif& Tif, TTifIFD* Where, int32_t TagNumber, TTifTagDataFormat Format) {
  // The main chain is searched first, then the parts in list order, and the first hit wins. A tag
  // that already exists is returned where it stands with the format it has; Where and Format
  // matter only for a new one.
  TTifTag* tag = Tif.IFDs->FindTag(TagNumber);
  for (TTifIFD* ifd : {Tif.ExifIFD.get(), Tif.ExifInterIFD.get(), Tif.ExifMarkerNotesIFD.get(), Tif.IPTCIFD.get(),
                       Tif.GPSIFD.get()})
    if (!tag) tag = ifd->FindTag(TagNumber);
  if (tag) return tag;
  tag = Where->Tags.Add();
  tag->TagNumber = TagNumber;
  tag->DataFormat = Format;
  return tag;
}

// The whole text has to be a number: "50" passes, while "50mm", an empty text, "inf" and "nan" do
// not. Value may have been overwritten even when the result is false.
bool IsNumber(const std::string& Text, double& Value) {
  if (Text.empty()) return false;
  char* end = nullptr;
  Value = std::strtod(Text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(Value);
}

// A number written with "." whatever the locale; anything else is refused
// as a conversion error.
double ToNumber(const std::string& Text, const char* Name) {
  double v = 0;
  if (!IsNumber(Text, v)) TifFail("'" + Text + "' is not a valid floating point value for " + Name + ".");
  return v;
}

}  // namespace

// Runs after IPTCResources has been filled, by ReadPSD here or by ReadPhotoshopSegment for a JPEG,
// and copies the resources it knows into the directories and XMPData.
void TTif::ApplyResources() {
  // A JPEG has its Exif block in a segment of its own, so resource 1058 is parsed only for these
  // two extensions.
  const std::string ext = LowerFileExtension(FileName);
  if (ext == ".psd" || ext == ".pspimage")
    if (TIPTCResource* exif = IPTCResources->FindResource(1058)) {
      // The resource starts directly with the TIFF structure, hence base 0; the JPEG segment needs
      // 6 for its "Exif" prefix.
      TTifMemoryStream data(exif->Data.Bytes());
      ReadTif(data, 0, false, true);
      ExifIFD->Thumbnail.Clear();
      for (int i = 0; i < IFDs->Count(); ++i) IFDs->GetItem(i)->Thumbnail.Clear();
    }
  if (TIPTCResource* iptc = IPTCResources->FindResource(1028)) {
    // Whatever an earlier read left in the IPTC directory is dropped, so that its datasets do not
    // mix with those of the resource.
    IPTCIFD->Clear();
    iptc->ParseIntoIFD(IPTCIFD.get(), tboMotorola);
  }
  if (TIPTCResource* xmp = IPTCResources->FindResource(1060)) {
    // A packet that cannot be split into lines does not stop the load. XMPData is left empty,
    // which also lets ReadJpeg fall back to the XMP segment.
    try {
      XMPData = XMPTextLines(std::string(xmp->Data.Bytes().begin(), xmp->Data.Bytes().end()));
    } catch (const std::exception&) {
      XMPData.clear();
    }
  }
  if (TIPTCResource* icc = IPTCResources->FindResource(1039)) {
    TTifTag* tag = IFDs->FindTag(34675);
    if (!tag) tag = ExifIFD->FindTag(34675);
    if (!tag) {
      tag = FirstDirectory(*this)->Tags.Add();
      tag->TagNumber = 34675;
      tag->DataFormat = tdfUndefined;
    }
    tag->Data.Bytes() = icc->Data.Bytes();
    tag->Data.Seek(0);
    // One component per byte of the profile.
    tag->Components = static_cast<int32_t>(tag->Data.Size());
  }
}

void TTif::ReadPSD(TTifStream& Stream) {
  ByteOrder = tboMotorola;
  TTifStreamByteSource source(Stream);
  const TPsdLayout layout = ReadPsdLayout(source);
  if (!layout.Valid) return;
  // The resource section alone: no block can reach past it.
  std::vector<uint8_t> section;
  Stream.ReadRange(layout.ResourcesOffset, layout.ResourcesEnd - layout.ResourcesOffset, section);
  TTifMemoryStream data(std::move(section));
  IPTCResources->ReadFromStream(data, tboMotorola);
  ApplyResources();
}

void TTif::ReadPSP(TTifStream& Stream) {
  TTifStreamByteSource source(Stream);
  const TPspExifLayout layout = FindPspExif(source);
  if (!layout.Found) return;
  std::vector<uint8_t> window;
  Stream.ReadRange(layout.ValueWindowStart, layout.ValueWindowSize, window);
  TTifMemoryStream values(std::move(window));
  // ReadTif gets the stream placed at the TIFF header and, beside it, the window of values copied
  // into memory above.
  Stream.Seek(layout.TiffOffset);
  ReadTif(Stream, layout.TiffOffset, false, true, &values);
  // The block often holds IFD0 alone (the copyright, the resolution); with
  // an Exif pointer the document counts as holding Exif, so its values are
  // listed and reach the "%exif:" macros, as an X3F file's do.
  if (IFDs->Count() > 0) EnsureExifPointer();
}

void TTif::ReadX3F(TTifStream& Stream) {
  ByteOrder = tboIntel;
  // Done before parsing, so even a file that turns out invalid leaves a document with an IFD0 and
  // an Exif pointer.
  EnsureExifPointer();
  TTifStreamByteSource source(Stream);
  // The qualifier is needed: inside this method the plain name would find the member, not the
  // parser in the namespace.
  const TX3FInfo info = trovisk::ReadX3F(source);
  if (!info.Valid) return;
  TTifIFD* ifd0 = FirstDirectory(*this);
  if (info.HasSize) {
    // Tags 256 and 257 are the width and height; existing ones are overwritten but keep their
    // format.
    for (auto [number, value] : {std::pair{256, info.Width}, std::pair{257, info.Height}}) {
      TTifTag* tag = ifd0->FindTag(number);
      if (!tag) {
        tag = ifd0->Tags.Add();
        tag->TagNumber = number;
        tag->DataFormat = tdfUnsignedShort;
      }
      tag->SetValue(Variant(static_cast<int64_t>(value)));
    }
  }
  if (info.HasRotation) {
    TTifTag* orientation = ifd0->FindTag(274);
    if (!orientation) {
      orientation = ifd0->Tags.Add();
      orientation->TagNumber = 274;
      orientation->DataFormat = tdfUnsignedShort;
      orientation->SetValue(Variant(int64_t{1}));
    }
    // Degrees to the Exif orientation: 90 gives 6. An angle not listed, such as 45, leaves the
    // existing value, or the 1 set above for a new tag.
    const int rotated[4][2] = {{0, 1}, {90, 6}, {180, 3}, {270, 8}};
    for (const auto& r : rotated)
      if (info.Rotation == static_cast<uint32_t>(r[0])) orientation->SetValue(Variant(int64_t{r[1]}));
  }
  // The properties are one list for the whole file, so they are applied once however many PROP
  // sections there are, and without such a section the caption stays untouched.
  for (const TX3FSection& section : info.Sections)
    if (section.Type == "PROP") {
      ApplyX3FProperties(info.Properties);
      break;
    }
  for (const TX3FPreview& preview : info.Previews) {
    std::vector<uint8_t> jpeg;
    Stream.ReadRange(preview.Offset, preview.Size, jpeg);
    // Kept as the camera wrote it: decoding and encoding again would only lose.
    if (jpeg.size() >= 2 && jpeg[0] == 0xFF && jpeg[1] == 0xD8) {
      // Each JPEG preview replaces the one before, so the last in the list becomes the thumbnail.
      ExifIFD->Thumbnail.Clear();
      ExifIFD->Thumbnail.Write(jpeg.data(), static_cast<int64_t>(jpeg.size()));
      ExifIFD->Thumbnail.Seek(0);
    }
  }
}

void TTif::ApplyX3FProperties(const std::vector<std::pair<std::string, std::string>>& Properties) {
  TTifIFD* ifd0 = FirstDirectory(*this);
  TTifIFD* exif = ExifIFD.get();
  auto set = [&](TTifIFD* where, int32_t number, TTifTagDataFormat format, const Variant& value) {
    EnsureTag(*this, where, number, format)->SetValue(value);
  };
  std::string caption;
  for (const auto& [name, value] : Properties) {
    // Every property goes into the caption, including those no branch below handles.
    caption += name + "=" + value + "\r\n";
    const char* n = name.c_str();
    double number = 0;
    // Names match in any case. FLENGTH, FLEQ35MM and ISO are skipped when not numeric and lose
    // their fraction ("50.7" is stored as 50), whereas a bad APERTURE or TIME fails through
    // ToNumber.
    if (!strcasecmp(n, "CAMMANUF")) {
      set(ifd0, 271, tdfAsciiString, Variant(value));
    } else if (!strcasecmp(n, "CAMMODEL")) {
      set(ifd0, 272, tdfAsciiString, Variant(value));
    } else if (!strcasecmp(n, "FLENGTH") && IsNumber(value, number)) {
      set(exif, 37386, tdfUnsignedRational, Variant(static_cast<int64_t>(number)));
    } else if (!strcasecmp(n, "FLEQ35MM") && IsNumber(value, number)) {
      set(exif, 41989, tdfUnsignedRational, Variant(static_cast<int64_t>(number)));
    } else if (!strcasecmp(n, "APERTURE")) {
      set(exif, 33437, tdfUnsignedRational, Variant(ToNumber(value, "APERTURE")));
    } else if (!strcasecmp(n, "AEMODE")) {
      // Exif metering modes: 5 is pattern, 2 centre-weighted, 1 average and 0 unknown. The values,
      // unlike the names, are compared with case.
      const int64_t mode = value == "8" ? 5 : value == "C" ? 2 : value == "A" ? 1 : 0;
      set(exif, 37383, tdfUnsignedShort, Variant(mode));
    } else if (!strcasecmp(n, "TIME")) {
      const double seconds = ToNumber(value, "TIME");
      // Unix seconds become a day count in which 25569 is 1 January 1970: 86400 gives 25570, the
      // day after.
      const std::string text = DateTimeToExifText(25569.0 + std::trunc(seconds) / 86400.0);
      set(ifd0, 306, tdfAsciiString, Variant(text));
      set(exif, 36867, tdfAsciiString, Variant(text));
      set(exif, 36868, tdfAsciiString, Variant(text));
    } else if (!strcasecmp(n, "FLASH")) {
      // Exif flash bits: 69 is 64 (red-eye reduction) + 4 (no return light detected) + 1 (fired).
      const int64_t flash = value == "REDEYE" ? 69 : value == "ON" ? 1 : 0;
      set(exif, 37385, tdfUnsignedShort, Variant(flash));
    } else if (!strcasecmp(n, "ISO") && IsNumber(value, number)) {
      set(exif, 34855, tdfUnsignedShort, Variant(static_cast<int64_t>(number)));
    }
  }
  // Tag 120 is the IPTC caption; one that is already there is overwritten with the collected list.
  TTifTag* tag = IPTCIFD->FindTag(120);
  if (!tag) {
    tag = IPTCIFD->Tags.Add();
    tag->TagNumber = 120;
    tag->DataFormat = tdfAsciiString;
  }
  tag->SetValue(Variant(caption));
}

}  // namespace trovisk
