// The 185 property definitions of the built model against a table of their
// own entered here (name, caption, kind, data type, editor, Tag, default and
// its Variant type, in order per namespace), the vocabularies entry by
// entry, the extra parts of the rows that have them, and the edge cases of
// the namespaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "foundation/omPublicDates.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/uXMPProperties.h"

namespace trovisk {
namespace {

using test::ScopedDefinitionModel;

// A default: "now" the time of the build, "null", "false", "#N" the integer
// N, anything else a text.
struct Row {
  // Full name with its prefix, such as "dc:creator". It is compared with ParamCommand, serves as
  // the key into the extra tables below, and Find splits it at the first colon to get the group to
  // search.
  const char* name;
  // Expected ParamName, compared exactly as spelled here, with its letter case and punctuation.
  const char* caption;
  // Expected ParamType. Array kinds (ptBag, ptSequence, ptAlternative) say nothing about their
  // items here. What the items are is checked through kItemKinds, with ptVariable assumed for a
  // name that is missing there.
  TMacroParamType kind;
  // Expected DataType. It does not fix the Variant type of the default: exif:GPSTimeStamp is
  // dtDateTime but defaults to an integer, and xap:Rating is dtInteger but defaults to null. That
  // is why def spells out its own type.
  TMacroParamDataType type;
  // Editor of the property as a whole. The editor for a single array item is a separate member of
  // the model, and it differs from etDefault for dc:subject alone.
  TMacroParamEditType editor;
  // Expected Tag, with 0 for a property that has none. For the exif group TechnicalEdgeCases
  // checks again, by name, which properties may be 0, so a row changed here may need a change
  // there too.
  int32_t tag;
  // Default in the notation ExpectValue decodes. "#6" must be the integer 6, while "0/0" and
  // "0210" stay texts. For some structures and arrays of structures it is a namespace address
  // ending in '#', which is still read as text because just the first character is looked at.
  const char* def;
};

// One namespace of the model. The position of a group and of its rows is part of the expectation:
// EveryRowInItsGroupAndPlace compares by index, so rows inserted in the middle must stand where
// the model has them.
struct Group {
  // Compared with the group's ParamCommand. It is also the Id expected of the group's properties
  // unless kIds names another one, and the Id of their language qualifiers.
  const char* prefix;
  // Rows in model order. Their number is checked against a second count inside the test, so adding
  // a row means raising that count and the total of 185 as well.
  std::vector<Row> rows;
};

// Gives the table the tests walk. Group order matters beyond the first test: others fetch "dc" as
// item 0 and "exif" as item 9 of the model directly, so a group added before either of them shifts
// those indexes.
const std::vector<Group>& Expected() {
  // A function-local static is built on first use and then shared by the tests, so the references
  // handed out stay valid for the whole run. The texts are literals, which is why plain pointers
  // are enough in Row.
  static const std::vector<Group> groups = {
      {"dc",
       {{"dc:contributor", "Contributors", ptBag, dtString, etDefault, 0, ""},
        {"dc:coverage", "Coverage", ptVariable, dtString, etDefault, 0, ""},
        {"dc:creator", "Creators", ptSequence, dtString, etDefault, 80, ""},
        {"dc:date", "Dates", ptSequence, dtDateTime, etDefault, 0, "now"},
        {"dc:description", "Descriptions", ptAlternative, dtString, etMemo, 120, ""},
        {"dc:format", "Format", ptVariable, dtString, etComboBoxText, 0, ""},
        {"dc:identifier", "Identifier", ptVariable, dtString, etDefault, 0, ""},
        {"dc:language", "Used Languages", ptBag, dtString, etDefault, 0, ""},
        {"dc:publisher", "Publishers", ptBag, dtString, etDefault, 0, ""},
        {"dc:relation", "Relationships", ptBag, dtString, etDefault, 0, ""},
        {"dc:rights", "Rights Statements", ptAlternative, dtString, etMemo, 116, ""},
        {"dc:source", "Source", ptVariable, dtString, etDefault, 0, ""},
        {"dc:subject", "Subjects/Keywords", ptBag, dtString, etLineSeparatedText, 25, ""},
        {"dc:title", "Titles", ptAlternative, dtString, etDefault, 5, ""},
        {"dc:type", "Document Types", ptBag, dtString, etDefault, 0, ""}}},
      {"photoshop",
       {{"photoshop:AuthorsPosition", "Authors Position", ptVariable, dtString, etDefault, 85, ""},
        {"photoshop:CaptionWriter", "Caption Writer", ptVariable, dtString, etDefault, 122, ""},
        {"photoshop:Category", "Category", ptVariable, dtString, etDefault, 15, ""},
        {"photoshop:City", "City", ptVariable, dtString, etDefault, 90, ""},
        {"photoshop:Country", "Country", ptVariable, dtString, etDefault, 101, ""},
        {"photoshop:Credit", "Credit", ptVariable, dtString, etDefault, 110, ""},
        {"photoshop:DateCreated", "Date Created", ptVariable, dtDateTime, etDefault, 55, "now"},
        {"photoshop:Headline", "Headline", ptVariable, dtString, etDefault, 105, ""},
        {"photoshop:Instructions", "Instructions", ptVariable, dtString, etMemo, 40, ""},
        {"photoshop:Source", "Source", ptVariable, dtString, etDefault, 115, ""},
        {"photoshop:State", "State", ptVariable, dtString, etDefault, 95, ""},
        {"photoshop:SupplementalCategories", "Supplemental Categories", ptBag, dtString, etDefault, 20, ""},
        {"photoshop:TransmissionReference", "Transmission Reference", ptVariable, dtString, etDefault, 103, ""},
        {"photoshop:Urgency", "Urgency", ptVariable, dtInteger, etDefault, 10, "#1"}}},
      {"xap",
       {{"xap:Advisory", "Advisories", ptBag, dtString, etURL, 0, "http://"},
        {"xap:BaseURL", "Base URL", ptVariable, dtString, etURL, 0, "http://"},
        {"xap:CreateDate", "Create Date", ptVariable, dtDateTime, etDefault, 0, "now"},
        {"xap:CreatorTool", "Creator Tool", ptVariable, dtString, etDefault, 0, ""},
        {"xap:Identifier", "Identifiers", ptBag, dtString, etDefault, 0, ""},
        {"xap:Label", "Label", ptVariable, dtString, etComboBoxText, 0, ""},
        {"xap:MetadataDate", "Metadata Date", ptVariable, dtDateTime, etDefault, 0, "now"},
        {"xap:ModifyDate", "Modify Date", ptVariable, dtDateTime, etDefault, 0, "now"},
        {"xap:Nickname", "Nickname", ptVariable, dtString, etDefault, 0, ""},
        {"xap:Rating", "Rating", ptVariable, dtInteger, etComboBox, 0, "null"},
        {"xap:Thumbnails", "Thumbnails", ptAlternative, dtUnknown, etDefault, 0,
         "http://ns.adobe.com/xap/1.0/g/img/"}}},
      {"xapRights",
       {{"xapRights:Certificate", "Certificate", ptVariable, dtString, etURL, 0, "http://"},
        {"xapRights:Marked", "Rights-managed resource?", ptVariable, dtBoolean, etDefault, 0, "false"},
        {"xapRights:Owner", "Owners", ptBag, dtString, etDefault, 0, ""},
        {"xapRights:UsageTerms", "Usage Terms", ptAlternative, dtString, etMemo, 0, ""},
        {"xapRights:WebStatement", "Web Statement", ptVariable, dtString, etURL, 0, ""}}},
      {"xapMM",
       {{"xapMM:DerivedFrom", "Original Document Reference", ptStructure, dtUnknown, etDefault, 0,
         "http://ns.adobe.com/xap/1.0/sType/ResourceRef#"},
        {"xapMM:DocumentID", "Document ID", ptVariable, dtString, etURI, 0, "uuid:"},
        {"xapMM:InstanceID", "Instance ID", ptVariable, dtString, etURI, 0, "uuid:"},
        {"xapMM:History", "History", ptSequence, dtUnknown, etDefault, 0,
         "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"},
        {"xapMM:ManagedFrom", "Managed From", ptStructure, dtUnknown, etDefault, 0,
         "http://ns.adobe.com/xap/1.0/sType/ResourceRef#"},
        {"xapMM:Manager", "Manager", ptVariable, dtString, etDefault, 0, ""},
        {"xapMM:ManageTo", "Manage To", ptVariable, dtString, etURI, 0, "uuid:"},
        {"xapMM:ManageUI", "Manage UI", ptVariable, dtString, etURI, 0, "uuid:"},
        {"xapMM:ManagerVariant", "Manager Variant", ptVariable, dtString, etDefault, 0, ""},
        {"xapMM:RenditionClass", "Rendition Class", ptVariable, dtString, etComboBoxText, 0, "default"},
        {"xapMM:RenditionParams", "Rendition Parameters", ptVariable, dtString, etDefault, 0, ""},
        {"xapMM:VersionID", "Version ID", ptVariable, dtString, etDefault, 0, ""},
        {"xapMM:Versions", "Versions", ptSequence, dtUnknown, etDefault, 0,
         "http://ns.adobe.com/xap/1.0/sType/Version#"},
        {"xapMM:PreservedFileName", "Preserved File Name", ptVariable, dtString, etDefault, 0, ""}}},
      {"xapBJ",
       {{"xapBJ:JobRef", "Job References", ptStructure, dtUnknown, etDefault, 0,
         "http://ns.adobe.com/xap/1.0/sType/Job#"}}},
      {"xapTPg",
       {{"xapTPg:MaxPageSize", "Largest Document Page", ptStructure, dtUnknown, etDefault, 0,
         "http://ns.adobe.com/xap/1.0/sType/Dimensions#"},
        {"xapTPg:NPages", "Page Count", ptVariable, dtInteger, etDefault, 0, "#0"}}},
      {"pdf",
       {{"pdf:Keywords", "Keywords", ptVariable, dtString, etCommaText, 0, ""},
        {"pdf:PDFVersion", "PDF Version", ptVariable, dtString, etDefault, 0, ""},
        {"pdf:Producer", "Producer", ptVariable, dtString, etDefault, 0, ""}}},
      {"tiff",
       {{"tiff:ImageWidth", "Image Width", ptVariable, dtInteger, etDefault, 256, "#0"},
        {"tiff:ImageLength", "Image Length", ptVariable, dtInteger, etDefault, 257, "#0"},
        {"tiff:BitsPerSample", "Bits per Sample", ptSequence, dtInteger, etDefault, 258, "#0"},
        {"tiff:Compression", "Compression", ptVariable, dtInteger, etComboBox, 259, "#6"},
        {"tiff:PhotometricInterpretation", "Photometric Interpretation", ptVariable, dtInteger, etComboBox, 262, "#2"},
        {"tiff:Orientation", "Orientation", ptVariable, dtInteger, etComboBox, 274, "#1"},
        {"tiff:SamplesPerPixel", "Samples per Pixel", ptVariable, dtInteger, etDefault, 277, "#0"},
        {"tiff:PlanarConfiguration", "Planar Configuration", ptVariable, dtInteger, etComboBox, 284, "#2"},
        {"tiff:YCbCrSubSampling", "YCbCr Sub Sampling", ptSequence, dtInteger, etComboBox, 530, "#2"},
        {"tiff:YCbCrPositioning", "YCbCr Positioning", ptVariable, dtInteger, etComboBox, 531, "#1"},
        {"tiff:XResolution", "X-Resolution", ptVariable, dtString, etRational, 282, "0/0"},
        {"tiff:YResolution", "Y-Resolution", ptVariable, dtString, etRational, 283, "0/0"},
        {"tiff:ResolutionUnit", "Resolution Unit", ptVariable, dtInteger, etComboBox, 296, "#2"},
        {"tiff:TransferFunction", "Transfer Function", ptSequence, dtInteger, etDefault, 301, "#0"},
        {"tiff:WhitePoint", "White Point", ptSequence, dtString, etRational, 318, "0/0"},
        {"tiff:PrimaryChromaticities", "Primary Chromaticities", ptSequence, dtString, etRational, 319, "0/0"},
        {"tiff:YCbCrCoefficients", "YCbCr Coefficients", ptSequence, dtString, etRational, 529, "0/0"},
        {"tiff:ReferenceBlackWhite", "Reference Black and White", ptSequence, dtString, etRational, 532, "0/0"},
        {"tiff:DateTime", "Date Time", ptVariable, dtDateTime, etDefault, 306, "now"},
        {"tiff:ImageDescription", "Image Description", ptAlternative, dtString, etMemo, 270, ""},
        {"tiff:Make", "Make (manufacturer)", ptVariable, dtString, etDefault, 271, ""},
        {"tiff:Model", "Model (manufacturer model)", ptVariable, dtString, etDefault, 272, ""},
        {"tiff:Software", "Software", ptVariable, dtString, etDefault, 305, ""},
        {"tiff:Artist", "Artist", ptVariable, dtString, etDefault, 315, ""},
        {"tiff:Copyright", "Copyright", ptAlternative, dtString, etDefault, 33432, ""}}},
      {"exif",
       {{"exif:ExifVersion", "EXIF Version", ptVariable, dtString, etComboBoxText, 36864, "0210"},
        {"exif:FlashpixVersion", "Flashpix Version", ptVariable, dtString, etComboBox, 40960, "0100"},
        {"exif:ColorSpace", "Color Space", ptVariable, dtInteger, etComboBox, 40961, "#1"},
        {"exif:ComponentsConfiguration", "Components Configuration", ptSequence, dtInteger, etComboBox, 37121, "null"},
        {"exif:CompressedBitsPerPixel", "CompressedBitsPerPixel", ptVariable, dtString, etRational, 37122, "0/0"},
        {"exif:PixelXDimension", "Pixel X-Dimension", ptVariable, dtInteger, etDefault, 40962, "#0"},
        {"exif:PixelYDimension", "Pixel Y-Dimension", ptVariable, dtInteger, etDefault, 40963, "#0"},
        {"exif:MakerNote", "Maker Notes", ptVariable, dtString, etMemo, 0, ""},
        {"exif:UserComment", "User Comments", ptAlternative, dtString, etMemo, 37510, ""},
        {"exif:RelatedSoundFile", "Related Sound File", ptVariable, dtString, etDefault, 40964, ""},
        {"exif:DateTimeOriginal", "Date Time Original", ptVariable, dtDateTime, etDefault, 36867, "now"},
        {"exif:DateTimeDigitized", "Date Time Digitized", ptVariable, dtDateTime, etDefault, 36868, "now"},
        {"exif:ExposureTime", "Exposure Time", ptVariable, dtString, etRational, 33434, "0/0"},
        {"exif:FNumber", "F-Number", ptVariable, dtString, etRational, 33437, "0/0"},
        {"exif:ExposureProgram", "Exposure Program", ptVariable, dtInteger, etComboBox, 34850, "#0"},
        {"exif:SpectralSensitivity", "Spectral Sensitivity", ptVariable, dtString, etDefault, 34852, ""},
        {"exif:ISOSpeedRatings", "ISO Speed Ratings", ptSequence, dtInteger, etDefault, 34855, "#100"},
        {"exif:OECF", "OECF", ptStructure, dtUnknown, etDefault, 34856, ""},
        {"exif:ShutterSpeedValue", "Shutter Speed Value", ptVariable, dtString, etRational, 37377, "0/0"},
        {"exif:ApertureValue", "Aperture Value", ptVariable, dtString, etRational, 37378, "0/0"},
        {"exif:BrightnessValue", "Brightness Value", ptVariable, dtString, etRational, 37379, "0/0"},
        {"exif:ExposureBiasValue", "Exposure Bias Value", ptVariable, dtString, etRational, 37380, "0/0"},
        {"exif:MaxApertureValue", "Max Aperture Value", ptVariable, dtString, etRational, 37381, "0/0"},
        {"exif:SubjectDistance", "Subject Distance", ptVariable, dtString, etRational, 37382, "0/0"},
        {"exif:MeteringMode", "Metering Mode", ptVariable, dtInteger, etComboBox, 37383, "#0"},
        {"exif:LightSource", "Light Source", ptVariable, dtInteger, etComboBox, 37384, "#0"},
        {"exif:Flash", "Flash Information", ptStructure, dtUnknown, etDefault, 37385, ""},
        {"exif:FocalLength", "Focal Length", ptVariable, dtString, etRational, 37386, "0/0"},
        {"exif:SubjectArea", "Subject Area", ptSequence, dtInteger, etDefault, 37396, "#0"},
        {"exif:FlashEnergy", "Flash Energy", ptVariable, dtString, etRational, 41483, "0/0"},
        {"exif:SpatialFrequencyResponse", "Spatial Frequency Response", ptStructure, dtUnknown, etDefault, 41484, ""},
        {"exif:FocalPlaneXResolution", "Focal Plane X-Resolution", ptVariable, dtString, etRational, 41486, "0/0"},
        {"exif:FocalPlaneYResolution", "Focal Plane Y-Resolution", ptVariable, dtString, etRational, 41487, "0/0"},
        {"exif:FocalPlaneResolutionUnit", "Focal Plane Resolution Unit", ptVariable, dtInteger, etComboBox, 41488,
         "#2"},
        {"exif:SubjectLocation", "Subject Location", ptSequence, dtInteger, etDefault, 41492, "#0"},
        {"exif:ExposureIndex", "Exposure Index", ptVariable, dtString, etRational, 41493, "0/0"},
        {"exif:SensingMethod", "Sensing Method", ptVariable, dtInteger, etComboBox, 41495, "#1"},
        {"exif:FileSource", "File Source", ptVariable, dtInteger, etComboBox, 41728, "#3"},
        {"exif:SceneType", "Scene Type", ptVariable, dtInteger, etComboBox, 41729, "#1"},
        {"exif:CFAPattern", "CFA Pattern", ptStructure, dtUnknown, etDefault, 0, ""},
        {"exif:CustomRendered", "Custom Rendered", ptVariable, dtInteger, etComboBox, 41985, "#0"},
        {"exif:ExposureMode", "Exposure Mode", ptVariable, dtInteger, etComboBox, 41986, "#0"},
        {"exif:WhiteBalance", "White Balance", ptVariable, dtInteger, etComboBox, 41987, "#0"},
        {"exif:DigitalZoomRatio", "Digital Zoom Ratio", ptVariable, dtString, etRational, 41988, "0/0"},
        {"exif:FocalLengthIn35mmFilm", "Focal Length in 35mm Film", ptVariable, dtInteger, etDefault, 41989, "#0"},
        {"exif:SceneCaptureType", "Scene Capture Type", ptVariable, dtInteger, etComboBox, 41990, "#0"},
        {"exif:GainControl", "Gain Control", ptVariable, dtInteger, etComboBox, 41991, "#0"},
        {"exif:Contrast", "Contrast", ptVariable, dtInteger, etComboBox, 41992, "#0"},
        {"exif:Saturation", "Saturation", ptVariable, dtInteger, etComboBox, 41993, "#0"},
        {"exif:Sharpness", "Sharpness", ptVariable, dtInteger, etComboBox, 41994, "#0"},
        {"exif:DeviceSettingDescription", "Device Setting Description", ptStructure, dtUnknown, etDefault, 41995, ""},
        {"exif:SubjectDistanceRange", "Subject Distance Range", ptVariable, dtInteger, etComboBox, 41996, "#0"},
        {"exif:ImageUniqueID", "Image Unique ID", ptVariable, dtString, etDefault, 42016, ""},
        {"exif:GPSVersionID", "GPS Version ID", ptVariable, dtString, etDefault, 0, ""},
        {"exif:GPSLatitude", "GPS Latitude", ptVariable, dtString, etLabel, 0, ""},
        {"exif:GPSLongitude", "GPS Longitude", ptVariable, dtString, etLabel, 0, ""},
        {"exif:GPSAltitudeRef", "GPS Altitude Reference", ptVariable, dtInteger, etComboBox, 0, "#0"},
        {"exif:GPSAltitude", "GPS Altitude", ptVariable, dtString, etRational, 0, "0/0"},
        {"exif:GPSTimeStamp", "GPS Time Stamp", ptVariable, dtDateTime, etDefault, 0, "#0"},
        {"exif:GPSSatellites", "GPS Satellites", ptVariable, dtString, etDefault, 0, ""},
        {"exif:GPSStatus", "GPS Status", ptVariable, dtString, etComboBox, 0, "A"},
        {"exif:GPSMeasureMode", "GPS Measure Mode", ptVariable, dtInteger, etComboBox, 0, "#3"},
        {"exif:GPSDOP", "GPS D.O.P.", ptVariable, dtString, etRational, 0, "0/0"},
        {"exif:GPSSpeedRef", "GPS Speed Unit", ptVariable, dtString, etComboBox, 0, "M"},
        {"exif:GPSSpeed", "GPS Speed", ptVariable, dtString, etRational, 0, "0/0"},
        {"exif:GPSTrackRef", "GPS Track Reference", ptVariable, dtString, etComboBox, 0, "T"},
        {"exif:GPSTrack", "GPS Track", ptVariable, dtString, etRational, 0, "0/0"},
        {"exif:GPSImgDirectionRef", "GPS Image Direction Reference", ptVariable, dtString, etComboBox, 0, "T"},
        {"exif:GPSImgDirection", "GPS Image Direction", ptVariable, dtString, etRational, 0, "0/0"},
        {"exif:GPSMapDatum", "GPS Map Datum", ptVariable, dtString, etDefault, 0, ""},
        {"exif:GPSDestLatitude", "GPS Destination Latitude", ptVariable, dtString, etLabel, 0, ""},
        {"exif:GPSDestLongitude", "GPS Destination Longitude", ptVariable, dtString, etLabel, 0, ""},
        {"exif:GPSDestBearingRef", "GPS Dest Bearing Reference", ptVariable, dtString, etComboBox, 0, "T"},
        {"exif:GPSDestBearing", "GPS Destination Bearing", ptVariable, dtString, etRational, 0, "0/0"},
        {"exif:GPSDestDistanceRef", "GPS Dest. Distance Ref.", ptVariable, dtString, etComboBox, 0, "M"},
        {"exif:GPSDestDistance", "GPS Destination Distance", ptVariable, dtString, etRational, 0, "0/0"},
        {"exif:GPSProcessingMethod", "GPS Processing Method", ptVariable, dtString, etDefault, 0, ""},
        {"exif:GPSAreaInformation", "GPS Area Information", ptVariable, dtString, etDefault, 0, ""},
        {"exif:GPSDifferential", "GPS Differencial", ptVariable, dtInteger, etDefault, 0, "#0"}}},
      {"aux",
       {{"aux:Lens", "Lens Information", ptVariable, dtString, etDefault, 0, ""},
        {"aux:SerialNumber", "Serial Number", ptVariable, dtString, etDefault, 0, ""}}},
      {"Iptc4xmpCore",
       {{"Iptc4xmpCore:CountryCode", "Country Code", ptVariable, dtString, etComboBoxText, 100, ""},
        {"Iptc4xmpCore:CreatorContactInfo", "Creator Contact Info", ptStructure, dtUnknown, etDefault, 0, ""},
        {"Iptc4xmpCore:IntellectualGenre", "Intellectual Genre", ptVariable, dtString, etMemo, 4, ""},
        {"Iptc4xmpCore:Location", "Location", ptVariable, dtString, etDefault, 92, ""},
        {"Iptc4xmpCore:Scene", "IPTC Scene(s)", ptBag, dtString, etComboBox, 0, "011900"},
        {"Iptc4xmpCore:SubjectCode", "IPTC Subject Code(s)", ptBag, dtString, etComboBoxText, 12, ""}}},
      {"zcs",
       {{"zcs:TagStructure", "Tag Structure", ptBag, dtUnknown, etDefault, 0, ""},
        {"zcs:ImageRef", "Image Reference", ptVariable, dtString, etDefault, 0, ""},
        {"zcs:TagString", "Tag String", ptVariable, dtString, etDefault, 0, ""},
        {"zcs:SubVersions", "Sub Versions", ptBag, dtString, etDefault, 0, ""},
        {"zcs:MainVersionFile", "Main Version", ptStructure, dtString, etDefault, 0, ""},
        {"zcs:VersionPlaceHolders", "Version Place Holders", ptBag, dtString, etComboBoxText, 0, ""}}},
      {"mediapro",
       {{"mediapro:People", "People", ptBag, dtString, etDefault, 118, ""},
        {"mediapro:Status", "Status", ptVariable, dtString, etDefault, 0, ""}}},
  };
  return groups;
}

// Extra parts: the item kind and Id where they differ from ptVariable and the
// group's prefix, the qualifiers, the default items, the structure fields.
const std::map<std::string, TMacroParamType> kItemKinds = {
    {"xap:Thumbnails", ptStructure},     {"xapMM:History", ptStructure},    {"xapMM:Versions", ptStructure},
    {"tiff:YCbCrSubSampling", ptSequence}, {"zcs:TagStructure", ptStructure}, {"zcs:SubVersions", ptStructure},
};
// Properties whose Id is the prefix of their structure's fields instead of the group's.
// xapMM:History gets "stEvt", matching its first field "stEvt:action". Structures whose fields
// stay in the group's own namespace, such as exif:Flash with "exif:Fired", are left out and keep
// the group's prefix.
const std::map<std::string, std::string> kIds = {
    {"xap:Thumbnails", "xapGImg"}, {"xapMM:DerivedFrom", "stRef"}, {"xapMM:History", "stEvt"},
    {"xapMM:ManagedFrom", "stRef"}, {"xapMM:Versions", "stVer"},    {"xapBJ:JobRef", "stJob"},
    {"xapTPg:MaxPageSize", "stDim"},
};
// Alternatives that carry an xml:lang qualifier. xap:Thumbnails is an alternative too but is
// absent on purpose of the table: its items are structures, not texts in several languages, and
// the test then expects it to have no qualifier.
const std::set<std::string> kLanguageAlternatives = {
    "dc:description", "dc:rights",        "dc:title",        "xapRights:UsageTerms",
    "tiff:ImageDescription", "tiff:Copyright", "exif:UserComment"};
// Items a property holds by default, besides its own content. The sub-sampling has the content 2
// and the items 2, 2; the components have null content and the items 4, 5, 6, 0. Both sets equal
// the items of one entry in that property's vocabulary.
const std::map<std::string, std::vector<int>> kDefaultItems = {
    {"tiff:YCbCrSubSampling", {2, 2}}, {"exif:ComponentsConfiguration", {4, 5, 6, 0}}};
// Structure fields: the first field and the count.
const std::map<std::string, std::pair<const char*, int>> kFields = {
    {"xap:Thumbnails", {"xapGImg:height", 4}},
    {"xapMM:DerivedFrom", {"stRef:instanceID", 9}},
    {"xapMM:History", {"stEvt:action", 5}},
    {"xapMM:ManagedFrom", {"stRef:instanceID", 9}},
    {"xapMM:Versions", {"stVer:comments", 5}},
    {"xapBJ:JobRef", {"stJob:name", 3}},
    {"xapTPg:MaxPageSize", {"stDim:w", 3}},
    {"exif:OECF", {"exif:Columns", 4}},
    {"exif:Flash", {"exif:Fired", 5}},
    {"exif:SpatialFrequencyResponse", {"exif:Columns", 4}},
    {"exif:CFAPattern", {"exif:Columns", 3}},
    {"exif:DeviceSettingDescription", {"exif:Columns", 3}},
    {"Iptc4xmpCore:CreatorContactInfo", {"Iptc4xmpCore:CiAdrCity", 8}},
    {"zcs:TagStructure", {"zcs:ParentReference", 4}},
    {"zcs:SubVersions", {"zcs:VersRef", 2}},
    {"zcs:MainVersionFile", {"zcs:MainRef", 2}},
};

// A vocabulary entry: display text, command, stored value (as a default
// above) and, for a sequence-valued entry, its items.
struct Entry {
  // Display text, compared with the entry's ParamName. Degree signs are written as UTF-8 bytes.
  std::string text;
  // Compared with the entry's ParamCommand. It is empty in the lists made by Numbers and in the
  // hand-written ones; Words fills it with the text itself.
  std::string command;
  // Same notation as Row::def, so "#2" is the integer 2, "null" a null Variant and "K" a text. An
  // empty string means an empty text, which is different from null.
  std::string value;
  // Decides the expected kind of the entry as well: without items it must be a ptConstant, with
  // items a ptSequence. The empty default lets the usual entries be written with three values.
  std::vector<int> items = {};
};

// Builds entries whose text, command and stored value are one and the same word: "draft" becomes
// {"draft", "draft", "draft"}. A word beginning with '#', or one of the words "now", "null" and
// "false", would be decoded by ExpectValue instead of being compared as text.
std::vector<Entry> Words(std::initializer_list<const char*> words) {
  std::vector<Entry> r;
  for (const char* w : words) r.push_back({w, w, w});
  return r;
}

// Builds integer entries without a command. The pairs put the number first for easy reading and
// are turned round here: {6, "YCbCr"} becomes {"YCbCr", "", "#6"}, which ExpectValue reads back as
// the integer 6.
std::vector<Entry> Numbers(std::initializer_list<std::pair<int, const char*>> entries) {
  std::vector<Entry> r;
  for (const auto& [n, t] : entries) r.push_back({t, "", "#" + std::to_string(n)});
  return r;
}

// Maps a property name to its list of valid values in model order. A property with no list must be
// left out instead of being given an empty one: the vocabulary test compares these keys with the
// names of the properties that have at least one entry, so an empty list here would fail it.
const std::map<std::string, std::vector<Entry>>& Vocabularies() {
  // The map is filled by a lambda that runs once, on the first call. This allows ordinary
  // statements and shared helpers while the finished map stays const.
  static const std::map<std::string, std::vector<Entry>> lists = [] {
    std::map<std::string, std::vector<Entry>> m;
    // The first entry stores an empty text, not null, so choosing "No Label" is a value of its
    // own. RatingHasNoDefaultUrgencyOne checks that distinction again.
    m["xap:Label"] = {{"No Label", "", ""}, {"Red", "", "Red"},   {"Yellow", "", "Yellow"},
                      {"Green", "", "Green"}, {"Blue", "", "Blue"}, {"Purple", "", "Purple"}};
    // The list starts at 0, "no star", while the property itself defaults to null. A rating that
    // was not given therefore stays distinct from one given as zero.
    m["xap:Rating"] = Numbers({{0, "no star"}, {1, "1 star"}, {2, "2 stars"}, {3, "3 stars"}, {4, "4 stars"},
                               {5, "5 stars"}});
    m["xapMM:RenditionClass"] = Words({"default", "thumbnail", "screen", "proof", "draft", "low-res"});
    m["tiff:Compression"] = Numbers({{1, "Uncompressed"}, {6, "JPEG Compressed"}});
    m["tiff:PhotometricInterpretation"] = Numbers({{2, "RGB"}, {6, "YCbCr"}});
    // Listed in the order of the model, not by number: the four unflipped positions 1, 3, 6, 8
    // come first, then the flipped ones 2, 4, 5, 7. Sorting them would break the comparison by
    // index. In the texts, the space after the degree sign also ends the hex escape, so the F of
    // "Flipped" is not taken as another hex digit.
    m["tiff:Orientation"] = Numbers({{1, "Normal"},
                                     {3, "Rotated 180\xC2\xB0"},
                                     {6, "Counter Clockwise 90\xC2\xB0"},
                                     {8, "Clockwise 90\xC2\xB0"},
                                     {2, "Normal Flipped"},
                                     {4, "Rotated 180\xC2\xB0 Flipped"},
                                     {5, "Counter Clockwise 90\xC2\xB0 Flipped"},
                                     {7, "Clockwise 90\xC2\xB0 Flipped"}});
    m["tiff:PlanarConfiguration"] = Numbers({{1, "chunky"}, {2, "planar"}});
    // These entries have both a number and a pair of items. "YCbCr4:2:0" is the integer 2 with the
    // items 2, 2, which is exactly the property's default; "YCbCr4:2:2" is the integer 1 with the
    // items 2, 1.
    m["tiff:YCbCrSubSampling"] = {{"YCbCr4:2:2", "", "#1", {2, 1}}, {"YCbCr4:2:0", "", "#2", {2, 2}}};
    m["tiff:YCbCrPositioning"] = Numbers({{1, "centered"}, {2, "co-sited"}});
    m["tiff:ResolutionUnit"] = Numbers({{1, "unspecified"}, {2, "inches"}, {3, "centimeters"}});
    // Versions are texts because of their leading zero: as an integer "0210" would become 210. The
    // property's default is the first of the three.
    m["exif:ExifVersion"] = {{"0210", "", "0210"}, {"0220", "", "0220"}, {"0221", "", "0221"}};
    m["exif:FlashpixVersion"] = {{"0100", "", "0100"}};
    // The last number comes from a named constant, so this entry follows the constant when its
    // value changes, while the other two are fixed here.
    m["exif:ColorSpace"] = Numbers({{1, "sRGB"}, {65535, "AdobeRGB"}, {XMPColorSpaceUncalibrated, "Uncalibrated"}});
    // Both entries have null content and differ in their text and items alone, so the item
    // comparison is what tells 4, 5, 6, 0 from 1, 2, 3, 0 as stored values.
    m["exif:ComponentsConfiguration"] = {{"RGB Compressed", "", "null", {4, 5, 6, 0}},
                                         {"Other Compressed", "", "null", {1, 2, 3, 0}}};
    m["exif:ExposureProgram"] = Numbers({{0, "not defined"}, {1, "Manual"}, {2, "Normal program"},
                                         {3, "Aperture program"}, {4, "Shutter priority"}, {5, "Creative program"},
                                         {6, "Action Program"}, {7, "Portrait mode"}, {8, "Landscape mode"}});
    m["exif:MeteringMode"] = Numbers({{0, "Unknown"}, {1, "Average"}, {2, "Center Weighted Average"}, {3, "Spot"},
                                      {4, "Multi Spot"}, {5, "Pattern"}, {6, "Partial"}, {255, "Other"}});
    // The numbers have gaps, so a position in the list is not the stored value: the entry at index
    // 5 is "Fine Weather" with the value 9. Code that needs an entry for a value has to search by
    // content instead of indexing.
    m["exif:LightSource"] = Numbers({{0, "Unidentified"}, {1, "Daylight"}, {2, "Fluorescent"}, {3, "Tungsten"},
                                     {4, "Flash"}, {9, "Fine Weather"}, {10, "Cloudy"}, {11, "Shade"},
                                     {12, "Daylight Fluorescent"}, {13, "Day White Fluorescent"},
                                     {14, "Cool White Fluorescent"}, {15, "White Fluorescent"},
                                     {17, "Standard light A"}, {18, "Standard light B"}, {19, "Standard light C"},
                                     {20, "D55"}, {21, "D65"}, {22, "D75"}, {23, "D50"}, {24, "ISO Studio Tungsten"},
                                     {255, "Other"}});
    m["exif:FocalPlaneResolutionUnit"] = Numbers({{1, "unspecified"}, {2, "inches"}, {3, "centimeters"}});
    m["exif:SensingMethod"] = Numbers({{1, "Not defined"}, {2, "One-chip color area sensor"},
                                       {3, "Two-chip color area sensor"}, {4, "Three-chip color area sensor"},
                                       {5, "Color sequential area sensor"}, {6, "Monoschrome linear area sensor"},
                                       {7, "Trilinear sensor"}, {8, "Color sequential linear sensor"}});
    m["exif:FileSource"] = Numbers({{1, "unknown"}, {3, "digital still camera"}});
    m["exif:SceneType"] = Numbers({{0, "unknown"}, {1, "directly photographed"}});
    m["exif:CustomRendered"] = Numbers({{0, "Normal process"}, {1, "Custom process"}});
    m["exif:ExposureMode"] = Numbers({{0, "Auto exposure"}, {1, "Manual exposure"}, {2, "Auto bracket"}});
    m["exif:WhiteBalance"] = Numbers({{0, "Auto white balance"}, {1, "Manual white balance"}});
    m["exif:SceneCaptureType"] = Numbers({{0, "Standard"}, {1, "Landscape"}, {2, "Portrait"}, {3, "Night scene"}});
    m["exif:GainControl"] = Numbers({{0, "None"}, {1, "Low gain up"}, {2, "High gain up"}, {3, "Low gain down"},
                                     {4, "High gain down"}});
    m["exif:Contrast"] = Numbers({{0, "Normal"}, {1, "Soft"}, {2, "Hard"}});
    m["exif:Saturation"] = Numbers({{0, "Normal"}, {1, "Low saturation"}, {2, "High saturation"}});
    m["exif:Sharpness"] = Numbers({{0, "Normal"}, {1, "Soft"}, {2, "Hard"}});
    m["exif:SubjectDistanceRange"] = Numbers({{0, "Unknown"}, {1, "Macro"}, {2, "Close view"}, {3, "Distant view"}});
    m["exif:GPSAltitudeRef"] = Numbers({{0, "Above sea level"}, {1, "Below sea level"}});
    // The texts describe the state while single letters are stored. The property's default "A" is
    // the stored letter of the first entry, not its display text.
    m["exif:GPSStatus"] = {{"measurement in progress", "", "A"}, {"measurement in interoperability", "", "V"}};
    m["exif:GPSMeasureMode"] = Numbers({{2, "two-dimensional measurement"}, {3, "three-dimensional measurement"}});
    m["exif:GPSSpeedRef"] = {{"kilometers per hour", "", "K"}, {"miles per hour", "", "M"}, {"knots", "", "N"}};
    // One list used for three properties. Each assignment below copies the vector, so the three
    // expectations are equal but independent, just as the model is expected to give each property
    // entries with that property's own Id and editor.
    const std::vector<Entry> directions = {{"true direction", "", "T"}, {"magnetic direction", "", "M"}};
    m["exif:GPSTrackRef"] = directions;
    m["exif:GPSImgDirectionRef"] = directions;
    m["exif:GPSDestBearingRef"] = directions;
    m["exif:GPSDestDistanceRef"] = {{"kilometers", "", "K"}, {"miles", "", "M"}, {"knots", "", "N"}};
    m["exif:GPSDifferential"] = Numbers({{0, "without correction"}, {1, "correction applied"}});
    std::vector<Entry> scenes;
    const char* names[] = {"headshot",      "half-length",   "full-length", "profile",     "rear view",
                           "single",        "couple",        "two",         "group",       "general view",
                           "panoramic view", "aerial view",  "under-water", "night scene", "satellite",
                           "exterior view", "interior view", "close-up",    "action",      "performing",
                           "posing",        "symbolic",      "off-beat",    "movie scene"};
    const char* codes[] = {"010100", "010200", "010300", "010400", "010500", "010600", "010700", "010800",
                           "010900", "011000", "011100", "011200", "011300", "011400", "011500", "011600",
                           "011700", "011800", "011900", "012000", "012100", "012200", "012300", "012400"};
    // Pairs the two arrays by position, so a name inserted in one needs its code at the same index
    // in the other, and the 24 here raised with them. Index 18 gives "action" and "011900", the
    // default of Iptc4xmpCore:Scene. The codes stay texts to keep the leading zero.
    for (int i = 0; i < 24; ++i) scenes.push_back({names[i], "", codes[i]});
    m["Iptc4xmpCore:Scene"] = scenes;
    m["zcs:VersionPlaceHolders"] = Words({"none", "album display", "web display", "slide shows", "e-mailing",
                                          "printing", "custom 1", "custom 2", "custom 3", "custom 4", "custom 5"});
    return m;
  }();
  return lists;
}

// The value a default or an entry stands for; before/after bound "now".
void ExpectValue(const Variant& v, const std::string& want, double before, double after) {
  // The content is a moment taken while the model was built, so no fixed value can be expected,
  // just a span. Both bounds are inclusive because the clock may give the same reading before,
  // during and after a quick build. A failed ASSERT leaves this helper but not the calling test,
  // which goes on with its next check.
  if (want == "now") {
    ASSERT_EQ(v.Type(), VarType::Date);
    EXPECT_GE(v.AsDouble(), before);
    EXPECT_LE(v.AsDouble(), after);
  } else if (want == "null") {
    // The type is the whole expectation here. An empty text or the integer 0 in place of null
    // fails, which is what keeps "no default" apart from an empty one.
    EXPECT_EQ(v.Type(), VarType::Null);
  } else if (want == "false") {
    ASSERT_EQ(v.Type(), VarType::Boolean);
    EXPECT_FALSE(v.AsBoolean());
  } else if (!want.empty() && want[0] == '#') {
    // The type is asserted before the value is read, so a text "1" does not pass for the integer
    // 1. The number is what follows the sign: "#100" gives 100.
    ASSERT_EQ(v.Type(), VarType::Integer) << want;
    EXPECT_EQ(v.AsInteger(), std::stoi(want.substr(1)));
  } else {
    // Also reached for an empty expectation, which then demands a String Variant with no
    // characters, not a null one.
    ASSERT_EQ(v.Type(), VarType::String) << want;
    EXPECT_EQ(v.StringRef(), want);
  }
}

// Compares the items in order. The count is asserted first because the loop then reads by index
// from the expected list. Items must be plain integer variables, so {2, 1} and {2, 2} differ in
// the second item alone.
void ExpectItems(const TMacroParam* array, const std::vector<int>& items) {
  ASSERT_EQ(array->ArrayContent->Count(), static_cast<int>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    const TMacroParam* item = array->ArrayContent->GetItem(static_cast<int>(i));
    EXPECT_EQ(item->ParamType, ptVariable);
    ASSERT_EQ(item->ParamContent.Type(), VarType::Integer);
    EXPECT_EQ(item->ParamContent.AsInteger(), items[i]);
  }
}

// Gives every test a freshly built definition model. Tests may therefore rename or delete parts of
// it, as two of them do, without the next test seeing the change.
class XMPProperties : public ::testing::Test {
protected:
  // The two clock readings must enclose the build directly: dates defaulting to "now" are checked
  // against this span, and a reading taken later or earlier on the wrong side would make correct
  // dates fail. The argument false asks for a fresh build; the last test passes true after saving
  // a model file.
  void SetUp() override {
    before_ = NowLocalDateTime();
    BuildXmpDefinitionModel(false);
    after_ = NowLocalDateTime();
  }
  // Takes the group from the name itself: "exif:Flash" is looked up as "exif:Flash" in the group
  // "exif". A missing property is recorded as a failure and null is returned, since gtest's ASSERT
  // macros cannot be used in a function that returns a value. Callers that want to stop at that
  // point assert on the result.
  TMacroParam* Find(const char* name) {
    const std::string n = name;
    TMacroParam* p = defs_.model().FindParam(n.substr(0, n.find(':')), n, false);
    EXPECT_NE(p, nullptr) << name;
    return p;
  }
  // Constructed before SetUp runs and destroyed after the test body. The build function takes no
  // model argument, so this object has to be in place before it is called; pointers returned by
  // Find point into its model.
  ScopedDefinitionModel defs_;
  // Local times as doubles, set in SetUp and passed on as the bounds for "now".
  double before_ = 0, after_ = 0;
};

// Walks table and model side by side, by group index and row index, so a property that is missing,
// moved or added fails. For each row it checks the basic columns, then looks the name up in the
// extra tables; a name not found there is checked against the plain default, which means an
// unexpected extra part is caught too.
TEST_F(XMPProperties, EveryRowInItsGroupAndPlace) {
  const TMacroParams* groups = defs_.model().Params.get();
  ASSERT_EQ(groups->Count(), static_cast<int>(Expected().size()));
  // A second statement of the row numbers, independent of the table. If a row is dropped from both
  // the table and the model, the two would still agree with each other but not with these counts,
  // which add up to 185.
  const std::map<std::string, int> counts = {{"dc", 15},   {"photoshop", 14}, {"xap", 11},  {"xapRights", 5},
                                             {"xapMM", 14}, {"xapBJ", 1},      {"xapTPg", 2}, {"pdf", 3},
                                             {"tiff", 25}, {"exif", 79},      {"aux", 2},   {"Iptc4xmpCore", 6},
                                             {"zcs", 6},   {"mediapro", 2}};
  int total = 0;
  // Collects the distinct names. Together with the total this shows that no name occurs twice: 185
  // properties were counted and 185 different names remain.
  std::set<std::string> seen;
  for (size_t g = 0; g < Expected().size(); ++g) {
    const Group& want = Expected()[g];
    const TMacroParam* group = groups->GetItem(static_cast<int>(g));
    SCOPED_TRACE(want.prefix);
    ASSERT_EQ(group->ParamCommand, want.prefix);
    // Checks the table before the model, so a slip made while editing the rows is reported as the
    // table's own and not as a fault of the model.
    EXPECT_EQ(static_cast<int>(want.rows.size()), counts.at(want.prefix)) << "the test's own table";
    ASSERT_EQ(group->SubParams->Count(), counts.at(want.prefix));
    total += group->SubParams->Count();
    for (size_t i = 0; i < want.rows.size(); ++i) {
      const Row& r = want.rows[i];
      const TMacroParam* p = group->SubParams->GetItem(static_cast<int>(i));
      SCOPED_TRACE(r.name);
      seen.insert(r.name);
      EXPECT_EQ(p->ParamCommand, r.name);
      EXPECT_EQ(p->ParamName, r.caption);
      EXPECT_EQ(p->ParamType, r.kind);
      EXPECT_EQ(p->DataType, r.type);
      EXPECT_EQ(p->EditType, r.editor);
      EXPECT_EQ(p->Tag, r.tag);
      // The one place where the bounds of the build time matter for rows, for example for dc:date
      // or tiff:DateTime. For the other notations they are ignored.
      ExpectValue(p->ParamContent, r.def, before_, after_);
      EXPECT_FALSE(p->Description.empty()) << "every property has a hint";
      // In a definition the default stands in ParamContent, and ParamValue has to stay null. A
      // default put in the wrong member would fail here even if the text were right.
      EXPECT_EQ(p->ParamValue.Type(), VarType::Null);
      // SubParams holds the properties of a group. The fields of a structure are in CustomParams,
      // so even exif:Flash with its five fields has no SubParams.
      EXPECT_EQ(p->SubParams->Count(), 0);

      const std::string name = r.name;
      // xapMM:DerivedFrom must give "stRef", while its neighbour xapMM:DocumentID, which is not in
      // kIds, must give the group's own "xapMM".
      EXPECT_EQ(p->Id, kIds.count(name) ? kIds.at(name) : std::string(want.prefix));
      // Checked for properties that are no arrays as well: they are expected to keep ptVariable,
      // so a stray item kind on a simple value fails.
      EXPECT_EQ(p->ArrayElementParamType, kItemKinds.count(name) ? kItemKinds.at(name) : ptVariable);
      EXPECT_EQ(p->ArrayElementEditType, name == "dc:subject" ? etEdit : etDefault);
      // No property is recursive at its top level. The flag is expected deeper, on the inner
      // zcs:SubLabels, which CatalogLabelTreeAndVersions checks.
      EXPECT_FALSE(p->ArrayRecursive);

      // Three cases: a language alternative has exactly the xml:lang qualifier, xap:Identifier has
      // exactly its scheme, and everything else must have none.
      if (kLanguageAlternatives.count(name)) {
        ASSERT_EQ(p->Qualifiers->Count(), 1);
        const TMacroParam* q = p->Qualifiers->GetItem(0);
        EXPECT_EQ(q->ParamName, "Language");
        EXPECT_EQ(q->ParamCommand, "xml:lang");
        EXPECT_TRUE(q->ParamContent == Variant("x-default"));
        // The qualifier takes the Id of the group, not of the xml prefix in its own name: for
        // dc:title it is "dc".
        EXPECT_EQ(q->Id, want.prefix);
      } else if (name == "xap:Identifier") {
        ASSERT_EQ(p->Qualifiers->Count(), 1);
        const TMacroParam* q = p->Qualifiers->GetItem(0);
        EXPECT_EQ(q->ParamName, "Scheme");
        EXPECT_EQ(q->ParamCommand, "xmpidq:Scheme");
        EXPECT_EQ(q->ParamType, ptVariable);
        EXPECT_EQ(q->DataType, dtString);
        EXPECT_EQ(q->EditType, etDefault);
        // The scheme defaults to an empty text. The zero bounds are placeholders, since they are
        // read for "now" alone.
        ExpectValue(q->ParamContent, "", 0, 0);
      } else {
        EXPECT_EQ(p->Qualifiers->Count(), 0);
      }
      if (kDefaultItems.count(name)) {
        // ParamContent was already checked above; this compares the items kept beside it.
        // Properties without an entry in kDefaultItems must start with an empty array, even when
        // their kind is an array.
        ExpectItems(p, kDefaultItems.at(name));
      } else {
        EXPECT_EQ(p->ArrayContent->Count(), 0);
      }
      if (kFields.count(name)) {
        // Compares the number of fields and the name of the first one, enough to tell that the
        // right structure is attached. The fields of the zcs structures are checked more closely
        // in later tests.
        ASSERT_EQ(p->CustomParams->Count(), kFields.at(name).second);
        EXPECT_EQ(p->CustomParams->GetItem(0)->ParamCommand, kFields.at(name).first);
      } else {
        EXPECT_EQ(p->CustomParams->Count(), 0);
      }
    }
  }
  EXPECT_EQ(total, 185);
  EXPECT_EQ(seen.size(), 185u);
  // The extra tables are looked up by name, so a misspelled key would go unnoticed there and its
  // property would be checked as if it had no extra part. These loops make such a key fail by its
  // own name.
  for (const auto& [name, kind] : kItemKinds) EXPECT_TRUE(seen.count(name)) << name;
  for (const auto& [name, id] : kIds) EXPECT_TRUE(seen.count(name)) << name;
  for (const std::string& name : kLanguageAlternatives) EXPECT_TRUE(seen.count(name)) << name;
  for (const auto& [name, items] : kDefaultItems) EXPECT_TRUE(seen.count(name)) << name;
  for (const auto& [name, field] : kFields) EXPECT_TRUE(seen.count(name)) << name;
}

// Compares each known list entry by entry and, at the end, the set of properties that have lists
// at all. The walk goes over the property table instead of the vocabularies, so that a list on a
// property nobody expected is found too.
TEST_F(XMPProperties, VocabulariesEntryByEntry) {
  std::set<std::string> withLists;
  for (const Group& g : Expected())
    for (const Row& r : g.rows) {
      const TMacroParam* p = Find(r.name);
      ASSERT_NE(p, nullptr);
      // Must come before the lookup below, which skips names without a vocabulary. Recorded after
      // it, an unexpected list would be passed over silently.
      if (p->ValidValues->Count() > 0) withLists.insert(r.name);
      const auto it = Vocabularies().find(r.name);
      if (it == Vocabularies().end()) continue;
      SCOPED_TRACE(r.name);
      const std::vector<Entry>& want = it->second;
      ASSERT_EQ(p->ValidValues->Count(), static_cast<int>(want.size()));
      for (size_t i = 0; i < want.size(); ++i) {
        const TMacroParam* e = p->ValidValues->GetItem(static_cast<int>(i));
        SCOPED_TRACE(want[i].text);
        EXPECT_EQ(e->ParamName, want[i].text);
        EXPECT_EQ(e->ParamCommand, want[i].command);
        // No vocabulary value is "now", so the time bounds are not used and zeros will do.
        ExpectValue(e->ParamContent, want[i].value, 0, 0);
        // An entry takes its owner's editor, data type and Id.
        EXPECT_EQ(e->EditType, p->EditType);
        EXPECT_EQ(e->DataType, p->DataType);
        EXPECT_EQ(e->Id, p->Id);
        if (want[i].items.empty()) {
          // A plain entry is a constant without items. This holds for integers and texts alike,
          // whatever kind its owner has.
          EXPECT_EQ(e->ParamType, ptConstant);
          EXPECT_EQ(e->ArrayContent->Count(), 0);
        } else {
          // A sequence entry carries its items in ArrayContent, and these must be plain variables.
          // Its owner can have another item kind: tiff:YCbCrSubSampling expects ptSequence for its
          // items, because an item there is one of these entries.
          EXPECT_EQ(e->ParamType, ptSequence);
          EXPECT_EQ(e->ArrayElementParamType, ptVariable);
          ExpectItems(e, want[i].items);
        }
      }
    }
  std::set<std::string> expected;
  for (const auto& [name, list] : Vocabularies()) expected.insert(name);
  // Equality works in both directions: it fails for a list the table does not know, and for a
  // vocabulary whose property has no entries or is not among the expected rows.
  EXPECT_EQ(withLists, expected) << "no property has a list the table does not know";
}

// The row test just demands that a hint is not empty. Here the exact wording is compared for
// selected properties, and then for the fields of the zcs structures, which are not rows of their
// own and so have no hint check there.
TEST_F(XMPProperties, HintsTheNamespacesQuote) {
  const std::pair<const char*, const char*> quoted[] = {
      {"photoshop:Category", "Category. Limited to 3 7-bit ASCII characters"},
      {"photoshop:Urgency", "Urgency. Valid range is 1-8"},
      {"pdf:Keywords", "Comma separated list of keywords"},
      {"tiff:TransferFunction", "Transfer function for image described in tabular style with 2*256 entries"},
      {"exif:GPSVersionID", "A decimal encoding of each of the four EXIF bytes with period separators"},
      {"exif:GPSSatellites", "Satelite information, format is unspecified"},
      {"Iptc4xmpCore:Scene",
       "Describes the scene of a photo content and specifies one or more terms from the IPTC Scene-NewsCodes"},
      {"zcs:TagStructure", "Unsorted array of catalog tags"},
      {"zcs:ImageRef", "Unique ZCS reference to the image"},
      {"zcs:TagString", "A flattened string of assigned catalog label"},
      {"zcs:SubVersions", "Unsorted array of sub versions for this document"},
      {"zcs:MainVersionFile", "The physical file name of the main document that this document is assigned to"},
      {"zcs:VersionPlaceHolders", "Unsorted array of version place holders"},
      {"mediapro:People", "The people category from iView"},
      {"mediapro:Status", "The iView image status"},
  };
  // Find has already recorded a missing property, so the condition merely avoids reading through
  // null and lets the remaining hints be checked.
  for (const auto& [name, hint] : quoted)
    if (const TMacroParam* p = Find(name)) {
      EXPECT_EQ(p->Description, hint) << name;
    }

  const TMacroParam* labels = Find("zcs:TagStructure");
  ASSERT_NE(labels, nullptr);
  const std::pair<const char*, const char*> fieldHints[] = {
      {"zcs:ParentReference",
       "The unique reference to the parent catalog label; if no parent label, enter the category reference or keep "
       "empty"},
      {"zcs:Reference", "The unique reference for the catalog label; optionally keep empty"},
      {"zcs:LabelName", "The name of the catalog label"},
      {"zcs:SubLabels", "Unsorted array of sub labels"},
  };
  // Name and hint are checked together, by index, so a hint attached to the neighbouring field
  // fails even if all four texts are present.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(labels->CustomParams->GetItem(i)->ParamCommand, fieldHints[i].first);
    EXPECT_EQ(labels->CustomParams->GetItem(i)->Description, fieldHints[i].second);
  }
  // Goes one level down: field 3 of the tag structure is zcs:SubLabels, and field 2 of that is the
  // nested zcs:SubLabels. The index differs because the inner level has no parent reference in
  // front. Both levels must show the same hint.
  const TMacroParam* sub = labels->CustomParams->GetItem(3);
  EXPECT_EQ(sub->CustomParams->GetItem(2)->Description, "Unsorted array of sub labels");
  const std::pair<const char*, std::vector<const char*>> versionHints[] = {
      {"zcs:SubVersions", {"Unique ZCS reference to the sub-version", "ZCS filename to the sub-version"}},
      {"zcs:MainVersionFile", {"Unique ZCS reference to the main version", "ZCS filename to the main version"}},
  };
  // In both structures the reference is field 0 and the file name field 1. The hints differ by
  // owner, so sharing one pair of fields between the two properties would fail here.
  for (const auto& [name, hints] : versionHints) {
    const TMacroParam* p = Find(name);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(p->CustomParams->GetItem(i)->Description, hints[i]) << name;
  }
}

// ---- the edge cases -------------------------------------------------------------------

TEST_F(XMPProperties, DublinCoreIsAlphabeticalAndDatedOnlyByItsDate) {
  // Taken by position: "dc" is the first group, as the row test establishes.
  const TMacroParam* dc = defs_.model().Params->GetItem(0);
  std::vector<std::string> locals;
  for (int i = 0; i < dc->SubParams->Count(); ++i) {
    const TMacroParam* p = dc->SubParams->GetItem(i);
    // Drops the three characters of "dc:", leaving the local name that is compared for order
    // below.
    locals.push_back(p->ParamCommand.substr(3));
    // Comparing two truth values checks both directions at once: dc:date must hold a date, and any
    // other property of the group must not.
    EXPECT_EQ(p->ParamContent.IsDate(), p->ParamCommand == "dc:date") << p->ParamCommand;
  }
  // The comparison goes by character code, which equals alphabetical order here because these
  // names are written in lower case throughout. The two ends are then pinned by name.
  EXPECT_TRUE(std::is_sorted(locals.begin(), locals.end()));
  EXPECT_EQ(locals.front(), "contributor");
  EXPECT_EQ(locals.back(), "type");
}

TEST_F(XMPProperties, RatingHasNoDefaultUrgencyOne) {
  // Null is the point: a default of 0 would be the entry "no star" and could not be told from a
  // rating someone chose.
  EXPECT_TRUE(Find("xap:Rating")->ParamContent.IsNull());
  const Variant& urgency = Find("photoshop:Urgency")->ParamContent;
  ASSERT_EQ(urgency.Type(), VarType::Integer);
  EXPECT_EQ(urgency.AsInteger(), 1);
  const TMacroParam* noLabel = Find("xap:Label")->ValidValues->GetItem(0);
  EXPECT_EQ(noLabel->ParamName, "No Label");
  ASSERT_TRUE(noLabel->ParamContent.IsString());
  EXPECT_EQ(noLabel->ParamContent.StringRef(), "");
  // A single job structure; the country code a free text with an empty list.
  EXPECT_EQ(Find("xapBJ:JobRef")->ParamType, ptStructure);
  // The editor is a combo box that accepts free text, so a country code can be typed although no
  // entries are offered.
  EXPECT_EQ(Find("Iptc4xmpCore:CountryCode")->ValidValues->Count(), 0);
  // The scene's default is the code of "action".
  const TMacroParam* scene = Find("Iptc4xmpCore:Scene");
  // Searches the list by stored value, the way a display text is found for a code: the default
  // "011900" leads to the entry named "action".
  const TMacroParam* action = scene->ValidValues->FindByContent(scene->ParamContent, false);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->ParamName, "action");
}

TEST_F(XMPProperties, TechnicalEdgeCases) {
  // The data type says date and time, but the content is the integer 0. A change that gave every
  // dtDateTime property the build time would break this one, so the Variant type is asserted
  // before the value.
  const TMacroParam* stamp = Find("exif:GPSTimeStamp");
  EXPECT_EQ(stamp->DataType, dtDateTime);
  ASSERT_EQ(stamp->ParamContent.Type(), VarType::Integer) << "the integer 0, not now";
  EXPECT_EQ(stamp->ParamContent.AsInteger(), 0);
  // Only MakerNote and CFAPattern of the camera properties carry no Tag; no GPS property does.
  const TMacroParam* exif = defs_.model().Params->GetItem(9);
  // Walks the whole group so that a property added later is covered as well, without being named
  // here.
  for (int i = 0; i < exif->SubParams->Count(); ++i) {
    const TMacroParam* p = exif->SubParams->GetItem(i);
    // With a start position of 0, rfind can match at the beginning alone, so it serves as a prefix
    // test: "exif:GPSAltitude" passes, a name with "GPS" further on does not.
    const bool none = p->ParamCommand.rfind("exif:GPS", 0) == 0 || p->ParamCommand == "exif:MakerNote" ||
                      p->ParamCommand == "exif:CFAPattern";
    // Checked in both directions: the named properties must have Tag 0, and the others must not
    // have it.
    EXPECT_EQ(p->Tag == 0, none) << p->ParamCommand;
  }
  // The coordinates are shown, not edited.
  for (const char* name : {"exif:GPSLatitude", "exif:GPSLongitude", "exif:GPSDestLatitude", "exif:GPSDestLongitude"})
    EXPECT_EQ(Find(name)->EditType, etLabel) << name;
  // The sub-sampling's default and its entry "YCbCr4:2:0" hold the same items.
  const TMacroParam* sampling = Find("tiff:YCbCrSubSampling");
  // Index 1 is the second of the two entries. Its name is checked before its items are used, so a
  // reordered list is reported as such.
  const TMacroParam* entry = sampling->ValidValues->GetItem(1);
  EXPECT_EQ(entry->ParamName, "YCbCr4:2:0");
  ASSERT_EQ(entry->ArrayContent->Count(), sampling->ArrayContent->Count());
  for (int i = 0; i < entry->ArrayContent->Count(); ++i)
    EXPECT_TRUE(entry->ArrayContent->GetItem(i)->ParamContent == sampling->ArrayContent->GetItem(i)->ParamContent);

  // Contrast and sharpness: equal lists, separately owned.
  TMacroParam* contrast = Find("exif:Contrast");
  TMacroParam* sharpness = Find("exif:Sharpness");
  ASSERT_EQ(contrast->ValidValues->Count(), sharpness->ValidValues->Count());
  // Names must agree while the pointers differ. Equal lists that shared their entries would look
  // correct until one was edited, which the steps below then try out.
  for (int i = 0; i < contrast->ValidValues->Count(); ++i) {
    EXPECT_NE(contrast->ValidValues->GetItem(i), sharpness->ValidValues->GetItem(i));
    EXPECT_EQ(contrast->ValidValues->GetItem(i)->ParamName, sharpness->ValidValues->GetItem(i)->ParamName);
  }
  // Changes one list by renaming an entry and deleting another, then looks at the other list:
  // sharpness must keep its three entries and its "Soft" at index 1. The deletion takes the last
  // entry, so the index of the renamed one does not move.
  contrast->ValidValues->GetItem(1)->ParamName = "changed";
  contrast->ValidValues->Delete(2);
  EXPECT_EQ(sharpness->ValidValues->Count(), 3);
  EXPECT_EQ(sharpness->ValidValues->GetItem(1)->ParamName, "Soft");
}

// Follows the catalog labels down two levels. A tag has four fields, the last being a bag of
// sub-labels; a sub-label has the same fields without the parent reference; and its own bag is
// marked recursive instead of being spelled out again, which keeps the definition finite for a
// tree of any depth.
TEST_F(XMPProperties, CatalogLabelTreeAndVersions) {
  TMacroParam* tags = Find("zcs:TagStructure");
  ASSERT_EQ(tags->CustomParams->Count(), 4);
  const char* top[] = {"zcs:ParentReference", "zcs:Reference", "zcs:LabelName", "zcs:SubLabels"};
  const TMacroParamEditType topEditors[] = {etURI, etURI, etDefault, etDefault};
  for (int i = 0; i < 4; ++i) {
    const TMacroParam* f = tags->CustomParams->GetItem(i);
    EXPECT_EQ(f->ParamCommand, top[i]);
    EXPECT_EQ(f->EditType, topEditors[i]);
    EXPECT_EQ(f->Id, "zcs");
    ExpectValue(f->ParamContent, "", 0, 0);
  }
  // Not const, because its fields are renamed further down to show that the levels do not share
  // them.
  TMacroParam* first = tags->CustomParams->GetItem(3);
  EXPECT_EQ(first->ParamType, ptBag);
  EXPECT_EQ(first->DataType, dtUnknown);
  EXPECT_EQ(first->ArrayElementParamType, ptStructure);
  // The first bag lists its fields itself, so it is not marked recursive. The flag appears one
  // level deeper, on the bag that has no fields of its own.
  EXPECT_FALSE(first->ArrayRecursive);
  ASSERT_EQ(first->CustomParams->Count(), 3);
  const char* level[] = {"zcs:Reference", "zcs:LabelName", "zcs:SubLabels"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first->CustomParams->GetItem(i)->ParamCommand, level[i]);
  EXPECT_EQ(first->CustomParams->GetItem(0)->EditType, etURI);
  const TMacroParam* inner = first->CustomParams->GetItem(2);
  EXPECT_EQ(inner->ParamType, ptBag);
  EXPECT_EQ(inner->ArrayElementParamType, ptStructure);
  // The flag and the empty field list belong together: fields listed here as well would describe
  // the same level twice.
  EXPECT_TRUE(inner->ArrayRecursive);
  EXPECT_EQ(inner->CustomParams->Count(), 0);
  // The two levels' definitions are separate.
  EXPECT_NE(tags->CustomParams->GetItem(1), first->CustomParams->GetItem(0));
  // Renames the reference and label name of the inner level, then reads the outer ones. The
  // indexes are shifted by one, since the outer level starts with the parent reference: inner 0
  // and 1 correspond to outer 1 and 2.
  first->CustomParams->GetItem(0)->ParamName = "changed";
  first->CustomParams->GetItem(1)->ParamName = "changed";
  EXPECT_EQ(tags->CustomParams->GetItem(1)->ParamName, "Reference");
  EXPECT_EQ(tags->CustomParams->GetItem(2)->ParamName, "Label Name");

  // The main version's fields default to the integer 0, the sub-versions' to the empty text.
  const TMacroParam* main = Find("zcs:MainVersionFile");
  const TMacroParam* subs = Find("zcs:SubVersions");
  // Both owners have two text fields with the same captions, but different defaults. "#0" requires
  // an integer although the data type is dtString, and "" requires an empty text, so code that
  // treats both owners alike has to allow for either Variant type.
  const std::pair<const TMacroParam*, std::vector<std::pair<const char*, const char*>>> versions[] = {
      {main, {{"zcs:MainRef", "#0"}, {"zcs:FileName", "#0"}}},
      {subs, {{"zcs:VersRef", ""}, {"zcs:FileName", ""}}},
  };
  for (const auto& [owner, fields] : versions) {
    ASSERT_EQ(owner->CustomParams->Count(), 2);
    for (int i = 0; i < 2; ++i) {
      const TMacroParam* f = owner->CustomParams->GetItem(i);
      SCOPED_TRACE(fields[i].first);
      EXPECT_EQ(f->ParamCommand, fields[i].first);
      // The caption follows the position: "Reference" for the first field and "FileName" for the
      // second, whether the command is zcs:MainRef or zcs:VersRef.
      EXPECT_EQ(f->ParamName, i == 0 ? "Reference" : "FileName");
      EXPECT_EQ(f->DataType, dtString);
      EXPECT_EQ(f->ParamType, ptVariable);
      ExpectValue(f->ParamContent, fields[i].second, 0, 0);
    }
  }
}

// Saves the model, empties it and fills it again from the file, once plain and once compressed.
// The text form is the measure: it must come back identical both times.
TEST_F(XMPProperties, TheWholeModelThroughAModelFileUnchanged) {
  TMacroParamModel& model = defs_.model();
  // Taken once, before the loop. The compressed pass starts from the model the plain pass has
  // loaded, and comparing both with this first text keeps a small loss in one pass from becoming
  // the yardstick of the next.
  const std::string built = model.SaveToText();
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    model.SaveToFile(XMPDefinitionFileName, compressed);
    // Has to come between saving and loading: without it the old definitions would still be in the
    // model, and the comparison could succeed without anything having been read.
    model.ClearClasses();
    BuildXmpDefinitionModel(true);
    // Compares the complete text, so definitions in all groups are covered, including those the
    // checks below do not name.
    EXPECT_EQ(model.SaveToText(), built);
    const TMacroParam* date = model.FindParam("dc", "dc:date", false);
    ASSERT_NE(date, nullptr);
    // Equal text does not by itself prove equal Variant types, so one property is looked up for
    // each type that could easily turn into another on the way: a date, a null, a Boolean and the
    // integer of a date-typed property.
    EXPECT_EQ(date->ParamContent.Type(), VarType::Date);
    EXPECT_EQ(model.FindParam("xap", "xap:Rating", false)->ParamContent.Type(), VarType::Null);
    EXPECT_EQ(model.FindParam("xapRights", "xapRights:Marked", false)->ParamContent.Type(), VarType::Boolean);
    EXPECT_EQ(model.FindParam("exif", "exif:GPSTimeStamp", false)->ParamContent.Type(), VarType::Integer);
  }
}

}  // namespace
}  // namespace trovisk
