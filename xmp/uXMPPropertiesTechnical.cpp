// The tables of the technical namespaces: tiff, exif (the camera and picture
// properties, then the GPS ones) and aux. Tags are the TIFF and Exif tag
// numbers the properties mirror; the GPS properties mirror none, since their
// numbers belong to another directory.
#include "xmp/uXMPProperties.h"

#include <array>

#include "xmp/uXMPDefinitions.h"

namespace trovisk {
namespace {

// ---- tiff vocabularies --------------------------------------------------------------

constexpr TXMPNumberEntry kCompression[] = {{1, "Uncompressed"}, {6, "JPEG Compressed"}};
// Value 6 is also in the compression list, with another meaning. Both lists have the same type, so
// the compiler would accept one in place of the other in a row; the name given to XMPNumbers is
// what keeps them apart.
constexpr TXMPNumberEntry kPhotometric[] = {{2, "RGB"}, {6, "YCbCr"}};
constexpr TXMPNumberEntry kOrientation[] = {
    {1, "Normal"},
    {3, "Rotated 180\u00B0"},
    {6, "Counter Clockwise 90\u00B0"},
    {8, "Clockwise 90\u00B0"},
    {2, "Normal Flipped"},
    {4, "Rotated 180\u00B0 Flipped"},
    {5, "Counter Clockwise 90\u00B0 Flipped"},
    {7, "Clockwise 90\u00B0 Flipped"},
};
// The row starts with 2, so a new definition stands on "planar". A default has to be one of the
// values listed here if it is to have a text to show.
constexpr TXMPNumberEntry kPlanar[] = {{1, "chunky"}, {2, "planar"}};
// The numbers are the same as in the planar list, but 1 is the default here, so a new definition
// stands on "centered".
constexpr TXMPNumberEntry kPositioning[] = {{1, "centered"}, {2, "co-sited"}};
// The choice applies to both tiff:XResolution and tiff:YResolution, which hold bare ratios: 300/1
// with value 2 is 300 pixels per inch, with value 3 it is 300 per centimetre. The default is 2.
constexpr TXMPNumberEntry kResolutionUnit[] = {{1, "unspecified"}, {2, "inches"}, {3, "centimeters"}};

// The sub-sampling is a sequence of two numbers, by default 2, 2.
void SubSamplingItems(TMacroParam* Property) { AddIntegerItems(Property, std::array<int32_t, 2>{2, 2}); }
// Runs as the After step, when SubSamplingItems has already given the property its own two items
// as the Before step. The order matters, because an entry added first would belong to a property
// that has no default items yet. Each entry carries a number as its content and the pair of
// factors as its items.
void SubSamplingEntries(TMacroParam* Property) {
  // The array is a temporary that lives to the end of this statement and is passed as a span,
  // which does not own its numbers; AddSequenceEntry therefore has to take what it needs during
  // the call.
  AddSequenceEntry(Property, "YCbCr4:2:2", Variant(int32_t{1}), std::array<int32_t, 2>{2, 1});
  // This entry is the default in two ways: its content 2 equals the row's XMPInteger(2), and its
  // items 2, 2 equal those made by SubSamplingItems. Whoever changes the default has to change
  // both places together.
  AddSequenceEntry(Property, "YCbCr4:2:0", Variant(int32_t{2}), std::array<int32_t, 2>{2, 2});
}

// ---- exif vocabularies --------------------------------------------------------------

constexpr TXMPTextEntry kExifVersions[] = {{"0210", "0210"}, {"0220", "0220"}, {"0221", "0221"}};
// The version is text because its zeros count: as an integer, "0100" would lose the first one and
// no longer match. The only entry is also the default of the row.
constexpr TXMPTextEntry kFlashpixVersions[] = {{"0100", "0100"}};
// The value 65535 needs more than a signed 16-bit number, which the int32_t of the entry provides.
// The last entry takes its number from the header constant, so the vocabulary follows if that
// constant changes. As it stands, a stored 0 is shown as "Uncalibrated", and a new definition
// starts at 1, "sRGB".
constexpr TXMPNumberEntry kColorSpaces[] = {
    {1, "sRGB"}, {65535, "AdobeRGB"}, {XMPColorSpaceUncalibrated, "Uncalibrated"}};

// The components: by default 4, 5, 6, 0.
void ComponentItems(TMacroParam* Property) { AddIntegerItems(Property, std::array<int32_t, 4>{4, 5, 6, 0}); }
// Both entries have Null as their content, as has the row's default, so the content cannot tell
// them apart; only the items and the shown text differ. Code that looks for the entry that fits a
// property has to compare the sequences.
void ComponentEntries(TMacroParam* Property) {
  // The items repeat those of ComponentItems, so a new property agrees with this entry. The two
  // arrays are written out separately and have to be kept equal by hand.
  AddSequenceEntry(Property, "RGB Compressed", Variant::Null(), std::array<int32_t, 4>{4, 5, 6, 0});
  // Differs from the entry above in the first three numbers; the fourth component is 0 in both.
  // The order of the items is part of the value, since the property is a sequence.
  AddSequenceEntry(Property, "Other Compressed", Variant::Null(), std::array<int32_t, 4>{1, 2, 3, 0});
}

// The values run from 0 to 8 without a gap, so value and position agree here. That does not hold
// for the lists of metering modes and light sources, so no code should use the position as the
// value.
constexpr TXMPNumberEntry kExposurePrograms[] = {
    {0, "not defined"},      {1, "Manual"},           {2, "Normal program"},
    {3, "Aperture program"}, {4, "Shutter priority"}, {5, "Creative program"},
    {6, "Action Program"},   {7, "Portrait mode"},    {8, "Landscape mode"},
};
// After 6 the values jump to 255. The eighth entry therefore stores 255, not 7, and a value
// between them, such as 7, has no text in this list. The default 0 is shown as "Unknown".
constexpr TXMPNumberEntry kMeteringModes[] = {
    {0, "Unknown"}, {1, "Average"}, {2, "Center Weighted Average"}, {3, "Spot"},
    {4, "Multi Spot"}, {5, "Pattern"}, {6, "Partial"}, {255, "Other"},
};
// The values have gaps: nothing is listed for 5 to 8, for 16 or for 25 to 254. A file may hold
// such a number, and a lookup by value then finds no entry. The four D entries follow the numbers,
// not the temperatures: D50 is 23 and comes after D75 with 22. The row starts at 0,
// "Unidentified".
constexpr TXMPNumberEntry kLightSources[] = {
    {0, "Unidentified"},
    {1, "Daylight"},
    {2, "Fluorescent"},
    {3, "Tungsten"},
    {4, "Flash"},
    {9, "Fine Weather"},
    {10, "Cloudy"},
    {11, "Shade"},
    {12, "Daylight Fluorescent"},
    {13, "Day White Fluorescent"},
    {14, "Cool White Fluorescent"},
    {15, "White Fluorescent"},
    {17, "Standard light A"},
    {18, "Standard light B"},
    {19, "Standard light C"},
    {20, "D55"},
    {21, "D65"},
    {22, "D75"},
    {23, "D50"},
    {24, "ISO Studio Tungsten"},
    {255, "Other"},
};
// The entries equal those of kResolutionUnit, but the list belongs to
// exif:FocalPlaneResolutionUnit alone, so an edit here leaves the TIFF unit as it is. Both rows
// start at 2, "inches".
constexpr TXMPNumberEntry kFocalPlaneUnits[] = {{1, "unspecified"}, {2, "inches"}, {3, "centimeters"}};
// The list starts at 1, so there is no entry for 0, and the row's default is 1, "Not defined". A
// default of 0, as many other rows have, would match nothing here.
constexpr TXMPNumberEntry kSensingMethods[] = {
    {1, "Not defined"},
    {2, "One-chip color area sensor"},
    {3, "Two-chip color area sensor"},
    {4, "Three-chip color area sensor"},
    {5, "Color sequential area sensor"},
    {6, "Monoschrome linear area sensor"},
    {7, "Trilinear sensor"},
    {8, "Color sequential linear sensor"},
};
// There is no entry for 2. The row starts at 3, so a new definition says "digital still camera"
// rather than "unknown".
constexpr TXMPNumberEntry kFileSources[] = {{1, "unknown"}, {3, "digital still camera"}};
// Like the file source, the default is not the unknown value: the row starts at 1, "directly
// photographed".
constexpr TXMPNumberEntry kSceneTypes[] = {{0, "unknown"}, {1, "directly photographed"}};
// The row starts at 0, so a new definition states the normal process.
constexpr TXMPNumberEntry kCustomRendered[] = {{0, "Normal process"}, {1, "Custom process"}};
// Three values, where the white balance list next to it has two; a value of 2 has a text for the
// exposure mode only.
constexpr TXMPNumberEntry kExposureModes[] = {{0, "Auto exposure"}, {1, "Manual exposure"}, {2, "Auto bracket"}};
// 0 stands for automatic and 1 for manual, the same way round as in the exposure modes, and the
// row starts at 0.
constexpr TXMPNumberEntry kWhiteBalances[] = {{0, "Auto white balance"}, {1, "Manual white balance"}};
// These numbers are not those of the exposure programs, though some names are alike: portrait is 2
// here and 7 there, landscape 1 here and 8 there. A value cannot be copied from one property to
// the other.
constexpr TXMPNumberEntry kSceneCaptureTypes[] = {
    {0, "Standard"}, {1, "Landscape"}, {2, "Portrait"}, {3, "Night scene"}};
// The number is a code and not an amount of gain. It runs through the two steps up and then the
// two steps down, so 3 is a low gain down and not more than 2, a high gain up.
constexpr TXMPNumberEntry kGainControls[] = {
    {0, "None"}, {1, "Low gain up"}, {2, "High gain up"}, {3, "Low gain down"}, {4, "High gain down"},
};
// Contrast and sharpness have lists of their own with the same entries.
constexpr TXMPNumberEntry kContrasts[] = {{0, "Normal"}, {1, "Soft"}, {2, "Hard"}};
// Being an array of its own, it gives XMPNumbers a separate instance, and an entry added for
// sharpness does not appear under contrast.
constexpr TXMPNumberEntry kSharpnesses[] = {{0, "Normal"}, {1, "Soft"}, {2, "Hard"}};
// Goes by the same numbers as contrast and sharpness but with texts of its own: 1 is low and 2 is
// high, and 0 is the normal state the row starts from.
constexpr TXMPNumberEntry kSaturations[] = {{0, "Normal"}, {1, "Low saturation"}, {2, "High saturation"}};
// The numbers are classes that rise with the distance, from 1 for macro to 3 for a distant view; 0
// is the unknown distance and the default. The distance itself, in metres, is the separate
// property exif:SubjectDistance.
constexpr TXMPNumberEntry kDistanceRanges[] = {{0, "Unknown"}, {1, "Macro"}, {2, "Close view"}, {3, "Distant view"}};

// ---- GPS vocabularies ---------------------------------------------------------------

constexpr TXMPNumberEntry kAltitudeRefs[] = {{0, "Above sea level"}, {1, "Below sea level"}};
// From here on, some GPS lists store letters instead of numbers, so their rows have the data type
// dtString and are filled through XMPTexts. The row's default is the letter "A", not the text
// shown for it.
constexpr TXMPTextEntry kGPSStatus[] = {{"A", "measurement in progress"}, {"V", "measurement in interoperability"}};
// The value is the number of dimensions, so the list starts at 2 and has nothing for 0 or 1. The
// row starts at 3.
constexpr TXMPNumberEntry kMeasureModes[] = {{2, "two-dimensional measurement"}, {3, "three-dimensional measurement"}};
// The letter is what is stored, and it has a meaning only together with its property: "M" is miles
// per hour here, magnetic direction in the next list and miles in the one after. The default "M"
// gives no speed by itself; that is the ratio in exif:GPSSpeed.
constexpr TXMPTextEntry kSpeedUnits[] = {{"K", "kilometers per hour"}, {"M", "miles per hour"}, {"N", "knots"}};
// Shared by three rows: the track, the image direction and the bearing to the destination. A
// change here shows in all three, and each of them starts at "T".
constexpr TXMPTextEntry kDirectionRefs[] = {{"T", "true direction"}, {"M", "magnetic direction"}};
// Has the same letters as the speed units but other texts, which is why the two lists are not one.
// The row exif:GPSDestDistanceRef starts at "M", and the distance it applies to is in
// exif:GPSDestDistance.
constexpr TXMPTextEntry kDistanceUnits[] = {{"K", "kilometers"}, {"M", "miles"}, {"N", "knots"}};
// Two states stored as the integers 0 and 1, not as a boolean, in line with the row's dtInteger.
// The row starts at 0, "without correction".
constexpr TXMPNumberEntry kDifferentials[] = {{0, "without correction"}, {1, "correction applied"}};

// ---- tables ---------------------------------------------------------------------------

constexpr TXMPPropertyRow kTIFF[] = {
    {"tiff:ImageWidth", "Image Width", ptVariable, dtInteger, etDefault, XMPInteger(0), 256,
     "The number of pixels in each row of the picture"},
    {"tiff:ImageLength", "Image Length", ptVariable, dtInteger, etDefault, XMPInteger(0), 257,
     "The number of rows of pixels of the picture"},
    {"tiff:BitsPerSample", "Bits per Sample", ptSequence, dtInteger, etDefault, XMPInteger(0), 258,
     "The number of bits of each component of a pixel, one value per component"},
    {"tiff:Compression", "Compression", ptVariable, dtInteger, etComboBox, XMPInteger(6), 259,
     "The compression scheme of the picture data", ptVariable, nullptr, nullptr, XMPNumbers<kCompression>},
    {"tiff:PhotometricInterpretation", "Photometric Interpretation", ptVariable, dtInteger, etComboBox,
     XMPInteger(2), 262, "The colour model of the components of a pixel", ptVariable, nullptr, nullptr,
     XMPNumbers<kPhotometric>},
    {"tiff:Orientation", "Orientation", ptVariable, dtInteger, etComboBox, XMPInteger(1), 274,
     "How the rows and columns of the picture lie against the scene", ptVariable, nullptr, nullptr,
     XMPNumbers<kOrientation>},
    {"tiff:SamplesPerPixel", "Samples per Pixel", ptVariable, dtInteger, etDefault, XMPInteger(0), 277,
     "The number of components of each pixel"},
    {"tiff:PlanarConfiguration", "Planar Configuration", ptVariable, dtInteger, etComboBox, XMPInteger(2), 284,
     "Whether the components of each pixel are stored together or in planes of their own", ptVariable, nullptr,
     nullptr, XMPNumbers<kPlanar>},
    {"tiff:YCbCrSubSampling", "YCbCr Sub Sampling", ptSequence, dtInteger, etComboBox, XMPInteger(2), 530,
     "The sampling ratio of the chrominance components to the luminance", ptSequence, nullptr, SubSamplingItems,
     SubSamplingEntries},
    {"tiff:YCbCrPositioning", "YCbCr Positioning", ptVariable, dtInteger, etComboBox, XMPInteger(1), 531,
     "Where the chrominance samples lie against the luminance samples", ptVariable, nullptr, nullptr,
     XMPNumbers<kPositioning>},
    {"tiff:XResolution", "X-Resolution", ptVariable, dtString, etRational, XMPRational, 282,
     "The number of pixels per resolution unit across the picture"},
    {"tiff:YResolution", "Y-Resolution", ptVariable, dtString, etRational, XMPRational, 283,
     "The number of pixels per resolution unit down the picture"},
    {"tiff:ResolutionUnit", "Resolution Unit", ptVariable, dtInteger, etComboBox, XMPInteger(2), 296,
     "The unit of the X and Y resolutions", ptVariable, nullptr, nullptr, XMPNumbers<kResolutionUnit>},
    {"tiff:TransferFunction", "Transfer Function", ptSequence, dtInteger, etDefault, XMPInteger(0), 301,
     "Transfer function for image described in tabular style with 2*256 entries"},
    {"tiff:WhitePoint", "White Point", ptSequence, dtString, etRational, XMPRational, 318,
     "The chromaticity of the white point of the picture"},
    {"tiff:PrimaryChromaticities", "Primary Chromaticities", ptSequence, dtString, etRational, XMPRational, 319,
     "The chromaticities of the three primary colours of the picture"},
    {"tiff:YCbCrCoefficients", "YCbCr Coefficients", ptSequence, dtString, etRational, XMPRational, 529,
     "The coefficients of the conversion from RGB to YCbCr"},
    {"tiff:ReferenceBlackWhite", "Reference Black and White", ptSequence, dtString, etRational, XMPRational, 532,
     "The reference black and white values of each component"},
    {"tiff:DateTime", "Date Time", ptVariable, dtDateTime, etDefault, XMPNow, 306,
     "The date and time the file was last changed"},
    {"tiff:ImageDescription", "Image Description", ptAlternative, dtString, etMemo, XMPEmpty, 270,
     "The title of the picture, in one or more languages", ptVariable, nullptr, AddLanguage},
    {"tiff:Make", "Make (manufacturer)", ptVariable, dtString, etDefault, XMPEmpty, 271,
     "The manufacturer of the camera or scanner"},
    {"tiff:Model", "Model (manufacturer model)", ptVariable, dtString, etDefault, XMPEmpty, 272,
     "The model name or number of the camera or scanner"},
    {"tiff:Software", "Software", ptVariable, dtString, etDefault, XMPEmpty, 305,
     "The name and version of the software that made or processed the picture"},
    {"tiff:Artist", "Artist", ptVariable, dtString, etDefault, XMPEmpty, 315,
     "The photographer or other creator of the picture"},
    {"tiff:Copyright", "Copyright", ptAlternative, dtString, etDefault, XMPEmpty, 33432,
     "The copyright notice of the picture, in one or more languages", ptVariable, nullptr, AddLanguage},
};

// The order of the rows is the order of building, and the vocabularies have to stand above the
// table because the rows name them. Ratios are texts that start as "0/0", so code that computes
// with one has to check the denominator before it divides. XMPNow is only a marker in this
// constant table; the time is filled in when the definition is built. The four coordinates take
// MarkAsLabel as their Before step, and two structures, the OECF and the spatial frequency
// response, get their fields from the same DefineOECF.
constexpr TXMPPropertyRow kExif[] = {
    // Camera and picture.
    {"exif:ExifVersion", "EXIF Version", ptVariable, dtString, etComboBoxText, XMPText("0210"), 36864,
     "The version of the Exif standard the picture follows", ptVariable, nullptr, nullptr, XMPTexts<kExifVersions>},
    {"exif:FlashpixVersion", "Flashpix Version", ptVariable, dtString, etComboBox, XMPText("0100"), 40960,
     "The version of the Flashpix format the picture supports", ptVariable, nullptr, nullptr,
     XMPTexts<kFlashpixVersions>},
    {"exif:ColorSpace", "Color Space", ptVariable, dtInteger, etComboBox, XMPInteger(1), 40961,
     "The colour space of the picture", ptVariable, nullptr, nullptr, XMPNumbers<kColorSpaces>},
    {"exif:ComponentsConfiguration", "Components Configuration", ptSequence, dtInteger, etComboBox, XMPNull, 37121,
     "The meaning of each component of the compressed data, in order", ptVariable, nullptr, ComponentItems,
     ComponentEntries},
    {"exif:CompressedBitsPerPixel", "CompressedBitsPerPixel", ptVariable, dtString, etRational, XMPRational, 37122,
     "The compression of the picture, in bits per pixel"},
    {"exif:PixelXDimension", "Pixel X-Dimension", ptVariable, dtInteger, etDefault, XMPInteger(0), 40962,
     "The width of the meaningful part of the picture, in pixels"},
    {"exif:PixelYDimension", "Pixel Y-Dimension", ptVariable, dtInteger, etDefault, XMPInteger(0), 40963,
     "The height of the meaningful part of the picture, in pixels"},
    {"exif:MakerNote", "Maker Notes", ptVariable, dtString, etMemo, XMPEmpty, 0,
     "Information the camera's manufacturer records in a format of its own"},
    {"exif:UserComment", "User Comments", ptAlternative, dtString, etMemo, XMPEmpty, 37510,
     "The user's comments on the picture, in one or more languages", ptVariable, nullptr, AddLanguage},
    {"exif:RelatedSoundFile", "Related Sound File", ptVariable, dtString, etDefault, XMPEmpty, 40964,
     "The name of a sound file recorded with the picture"},
    {"exif:DateTimeOriginal", "Date Time Original", ptVariable, dtDateTime, etDefault, XMPNow, 36867,
     "The date and time the picture was taken"},
    {"exif:DateTimeDigitized", "Date Time Digitized", ptVariable, dtDateTime, etDefault, XMPNow, 36868,
     "The date and time the picture was stored as digital data"},
    {"exif:ExposureTime", "Exposure Time", ptVariable, dtString, etRational, XMPRational, 33434,
     "The exposure time, in seconds"},
    {"exif:FNumber", "F-Number", ptVariable, dtString, etRational, XMPRational, 33437, "The F number of the lens"},
    {"exif:ExposureProgram", "Exposure Program", ptVariable, dtInteger, etComboBox, XMPInteger(0), 34850,
     "The program the camera used to set the exposure", ptVariable, nullptr, nullptr, XMPNumbers<kExposurePrograms>},
    {"exif:SpectralSensitivity", "Spectral Sensitivity", ptVariable, dtString, etDefault, XMPEmpty, 34852,
     "The spectral sensitivity of each channel of the camera"},
    {"exif:ISOSpeedRatings", "ISO Speed Ratings", ptSequence, dtInteger, etDefault, XMPInteger(100), 34855,
     "The ISO speed and latitude of the camera or scanner"},
    {"exif:OECF", "OECF", ptStructure, dtUnknown, etDefault, XMPEmpty, 34856,
     "The opto-electronic conversion function: how the values of the picture follow the light that reached the "
     "sensor",
     ptVariable, nullptr, nullptr, DefineOECF},
    {"exif:ShutterSpeedValue", "Shutter Speed Value", ptVariable, dtString, etRational, XMPRational, 37377,
     "The shutter speed, in APEX units"},
    {"exif:ApertureValue", "Aperture Value", ptVariable, dtString, etRational, XMPRational, 37378,
     "The aperture of the lens, in APEX units"},
    {"exif:BrightnessValue", "Brightness Value", ptVariable, dtString, etRational, XMPRational, 37379,
     "The brightness of the subject, in APEX units"},
    {"exif:ExposureBiasValue", "Exposure Bias Value", ptVariable, dtString, etRational, XMPRational, 37380,
     "The exposure bias, in APEX units"},
    {"exif:MaxApertureValue", "Max Aperture Value", ptVariable, dtString, etRational, XMPRational, 37381,
     "The smallest F number of the lens, in APEX units"},
    {"exif:SubjectDistance", "Subject Distance", ptVariable, dtString, etRational, XMPRational, 37382,
     "The distance to the subject, in metres"},
    {"exif:MeteringMode", "Metering Mode", ptVariable, dtInteger, etComboBox, XMPInteger(0), 37383,
     "The metering mode of the exposure", ptVariable, nullptr, nullptr, XMPNumbers<kMeteringModes>},
    {"exif:LightSource", "Light Source", ptVariable, dtInteger, etComboBox, XMPInteger(0), 37384,
     "The kind of light the picture was taken in", ptVariable, nullptr, nullptr, XMPNumbers<kLightSources>},
    {"exif:Flash", "Flash Information", ptStructure, dtUnknown, etDefault, XMPEmpty, 37385,
     "The state of the flash when the picture was taken", ptVariable, nullptr, nullptr, DefineFlash},
    {"exif:FocalLength", "Focal Length", ptVariable, dtString, etRational, XMPRational, 37386,
     "The focal length of the lens, in millimetres"},
    {"exif:SubjectArea", "Subject Area", ptSequence, dtInteger, etDefault, XMPInteger(0), 37396,
     "The location and area of the main subject in the scene"},
    {"exif:FlashEnergy", "Flash Energy", ptVariable, dtString, etRational, XMPRational, 41483,
     "The energy of the flash when the picture was taken, in beam candle power seconds"},
    {"exif:SpatialFrequencyResponse", "Spatial Frequency Response", ptStructure, dtUnknown, etDefault, XMPEmpty,
     41484, "The spatial frequency table and the response values across, down and diagonally", ptVariable, nullptr,
     nullptr, DefineOECF},
    {"exif:FocalPlaneXResolution", "Focal Plane X-Resolution", ptVariable, dtString, etRational, XMPRational, 41486,
     "The number of pixels across the picture per focal plane resolution unit"},
    {"exif:FocalPlaneYResolution", "Focal Plane Y-Resolution", ptVariable, dtString, etRational, XMPRational, 41487,
     "The number of pixels down the picture per focal plane resolution unit"},
    {"exif:FocalPlaneResolutionUnit", "Focal Plane Resolution Unit", ptVariable, dtInteger, etComboBox,
     XMPInteger(2), 41488, "The unit of the focal plane resolutions", ptVariable, nullptr, nullptr,
     XMPNumbers<kFocalPlaneUnits>},
    {"exif:SubjectLocation", "Subject Location", ptSequence, dtInteger, etDefault, XMPInteger(0), 41492,
     "The column and row of the main subject in the scene"},
    {"exif:ExposureIndex", "Exposure Index", ptVariable, dtString, etRational, XMPRational, 41493,
     "The exposure index chosen on the camera"},
    {"exif:SensingMethod", "Sensing Method", ptVariable, dtInteger, etComboBox, XMPInteger(1), 41495,
     "The kind of image sensor of the camera", ptVariable, nullptr, nullptr, XMPNumbers<kSensingMethods>},
    {"exif:FileSource", "File Source", ptVariable, dtInteger, etComboBox, XMPInteger(3), 41728,
     "The kind of device that made the picture", ptVariable, nullptr, nullptr, XMPNumbers<kFileSources>},
    {"exif:SceneType", "Scene Type", ptVariable, dtInteger, etComboBox, XMPInteger(1), 41729,
     "The kind of scene", ptVariable, nullptr, nullptr, XMPNumbers<kSceneTypes>},
    {"exif:CFAPattern", "CFA Pattern", ptStructure, dtUnknown, etDefault, XMPEmpty, 0,
     "The pattern of the colour filter array of the image sensor", ptVariable, nullptr, nullptr, DefineCFAPattern},
    {"exif:CustomRendered", "Custom Rendered", ptVariable, dtInteger, etComboBox, XMPInteger(0), 41985,
     "Whether the picture data had special processing", ptVariable, nullptr, nullptr, XMPNumbers<kCustomRendered>},
    {"exif:ExposureMode", "Exposure Mode", ptVariable, dtInteger, etComboBox, XMPInteger(0), 41986,
     "The exposure mode set when the picture was taken", ptVariable, nullptr, nullptr, XMPNumbers<kExposureModes>},
    {"exif:WhiteBalance", "White Balance", ptVariable, dtInteger, etComboBox, XMPInteger(0), 41987,
     "The white balance mode set when the picture was taken", ptVariable, nullptr, nullptr,
     XMPNumbers<kWhiteBalances>},
    {"exif:DigitalZoomRatio", "Digital Zoom Ratio", ptVariable, dtString, etRational, XMPRational, 41988,
     "The digital zoom ratio when the picture was taken"},
    {"exif:FocalLengthIn35mmFilm", "Focal Length in 35mm Film", ptVariable, dtInteger, etDefault, XMPInteger(0),
     41989, "The focal length that gives the same view on 35 mm film, in millimetres"},
    {"exif:SceneCaptureType", "Scene Capture Type", ptVariable, dtInteger, etComboBox, XMPInteger(0), 41990,
     "The kind of scene that was shot", ptVariable, nullptr, nullptr, XMPNumbers<kSceneCaptureTypes>},
    {"exif:GainControl", "Gain Control", ptVariable, dtInteger, etComboBox, XMPInteger(0), 41991,
     "The degree of the overall gain adjustment of the picture", ptVariable, nullptr, nullptr,
     XMPNumbers<kGainControls>},
    {"exif:Contrast", "Contrast", ptVariable, dtInteger, etComboBox, XMPInteger(0), 41992,
     "The direction of the contrast processing the camera applied", ptVariable, nullptr, nullptr,
     XMPNumbers<kContrasts>},
    {"exif:Saturation", "Saturation", ptVariable, dtInteger, etComboBox, XMPInteger(0), 41993,
     "The direction of the saturation processing the camera applied", ptVariable, nullptr, nullptr,
     XMPNumbers<kSaturations>},
    {"exif:Sharpness", "Sharpness", ptVariable, dtInteger, etComboBox, XMPInteger(0), 41994,
     "The direction of the sharpness processing the camera applied", ptVariable, nullptr, nullptr,
     XMPNumbers<kSharpnesses>},
    {"exif:DeviceSettingDescription", "Device Setting Description", ptStructure, dtUnknown, etDefault, XMPEmpty,
     41995, "The conditions of taking the picture on a particular camera model", ptVariable, nullptr, nullptr,
     DefineDeviceSettings},
    {"exif:SubjectDistanceRange", "Subject Distance Range", ptVariable, dtInteger, etComboBox, XMPInteger(0), 41996,
     "The range of the distance to the subject", ptVariable, nullptr, nullptr, XMPNumbers<kDistanceRanges>},
    {"exif:ImageUniqueID", "Image Unique ID", ptVariable, dtString, etDefault, XMPEmpty, 42016,
     "An identifier given to this picture only"},
    // GPS.
    {"exif:GPSVersionID", "GPS Version ID", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "A decimal encoding of each of the four EXIF bytes with period separators"},
    {"exif:GPSLatitude", "GPS Latitude", ptVariable, dtString, etLabel, XMPEmpty, 0,
     "The latitude of the place where the picture was taken", ptVariable, nullptr, MarkAsLabel},
    {"exif:GPSLongitude", "GPS Longitude", ptVariable, dtString, etLabel, XMPEmpty, 0,
     "The longitude of the place where the picture was taken", ptVariable, nullptr, MarkAsLabel},
    {"exif:GPSAltitudeRef", "GPS Altitude Reference", ptVariable, dtInteger, etComboBox, XMPInteger(0), 0,
     "Whether the altitude lies above or below sea level", ptVariable, nullptr, nullptr, XMPNumbers<kAltitudeRefs>},
    {"exif:GPSAltitude", "GPS Altitude", ptVariable, dtString, etRational, XMPRational, 0,
     "The altitude of the place where the picture was taken, in metres"},
    {"exif:GPSTimeStamp", "GPS Time Stamp", ptVariable, dtDateTime, etDefault, XMPInteger(0), 0,
     "The date and time of the GPS fix, in universal time"},
    {"exif:GPSSatellites", "GPS Satellites", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "Satelite information, format is unspecified"},
    {"exif:GPSStatus", "GPS Status", ptVariable, dtString, etComboBox, XMPText("A"), 0,
     "The state of the GPS receiver when the picture was taken", ptVariable, nullptr, nullptr, XMPTexts<kGPSStatus>},
    {"exif:GPSMeasureMode", "GPS Measure Mode", ptVariable, dtInteger, etComboBox, XMPInteger(3), 0,
     "The measurement mode of the GPS receiver", ptVariable, nullptr, nullptr, XMPNumbers<kMeasureModes>},
    {"exif:GPSDOP", "GPS D.O.P.", ptVariable, dtString, etRational, XMPRational, 0,
     "The dilution of precision of the GPS measurement"},
    {"exif:GPSSpeedRef", "GPS Speed Unit", ptVariable, dtString, etComboBox, XMPText("M"), 0,
     "The unit of the speed of the GPS receiver", ptVariable, nullptr, nullptr, XMPTexts<kSpeedUnits>},
    {"exif:GPSSpeed", "GPS Speed", ptVariable, dtString, etRational, XMPRational, 0,
     "The speed of the GPS receiver"},
    {"exif:GPSTrackRef", "GPS Track Reference", ptVariable, dtString, etComboBox, XMPText("T"), 0,
     "The reference of the direction of movement", ptVariable, nullptr, nullptr, XMPTexts<kDirectionRefs>},
    {"exif:GPSTrack", "GPS Track", ptVariable, dtString, etRational, XMPRational, 0,
     "The direction of movement of the GPS receiver, in degrees"},
    {"exif:GPSImgDirectionRef", "GPS Image Direction Reference", ptVariable, dtString, etComboBox, XMPText("T"), 0,
     "The reference of the direction the camera pointed", ptVariable, nullptr, nullptr, XMPTexts<kDirectionRefs>},
    {"exif:GPSImgDirection", "GPS Image Direction", ptVariable, dtString, etRational, XMPRational, 0,
     "The direction the camera pointed when the picture was taken, in degrees"},
    {"exif:GPSMapDatum", "GPS Map Datum", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "The geodetic survey data the GPS receiver used"},
    {"exif:GPSDestLatitude", "GPS Destination Latitude", ptVariable, dtString, etLabel, XMPEmpty, 0,
     "The latitude of the destination point", ptVariable, nullptr, MarkAsLabel},
    {"exif:GPSDestLongitude", "GPS Destination Longitude", ptVariable, dtString, etLabel, XMPEmpty, 0,
     "The longitude of the destination point", ptVariable, nullptr, MarkAsLabel},
    {"exif:GPSDestBearingRef", "GPS Dest Bearing Reference", ptVariable, dtString, etComboBox, XMPText("T"), 0,
     "The reference of the bearing to the destination point", ptVariable, nullptr, nullptr,
     XMPTexts<kDirectionRefs>},
    {"exif:GPSDestBearing", "GPS Destination Bearing", ptVariable, dtString, etRational, XMPRational, 0,
     "The bearing to the destination point, in degrees"},
    {"exif:GPSDestDistanceRef", "GPS Dest. Distance Ref.", ptVariable, dtString, etComboBox, XMPText("M"), 0,
     "The unit of the distance to the destination point", ptVariable, nullptr, nullptr, XMPTexts<kDistanceUnits>},
    {"exif:GPSDestDistance", "GPS Destination Distance", ptVariable, dtString, etRational, XMPRational, 0,
     "The distance to the destination point"},
    {"exif:GPSProcessingMethod", "GPS Processing Method", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "The name of the method by which the location was found"},
    {"exif:GPSAreaInformation", "GPS Area Information", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "The name of the GPS area"},
    {"exif:GPSDifferential", "GPS Differencial", ptVariable, dtInteger, etDefault, XMPInteger(0), 0,
     "Whether the position was found with differential correction", ptVariable, nullptr, nullptr,
     XMPNumbers<kDifferentials>},
};

// Both rows are free texts that end at the hint: no vocabulary, no step, and items and Id left at
// the defaults of the row type. Tag 0 says that no TIFF or Exif tag is mirrored, so these two
// values exist in the XMP data alone.
constexpr TXMPPropertyRow kAux[] = {
    {"aux:Lens", "Lens Information", ptVariable, dtString, etDefault, XMPEmpty, 0, "A description of the lens"},
    {"aux:SerialNumber", "Serial Number", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "The serial number of the camera body"},
};

}  // namespace

// The array turns into a span that carries its length, so a row added to the table is picked up
// without a count to adjust.
void AddTIFFProperties(TMacroParam& Group) { AddPropertyRows(Group, kTIFF); }
// Adds the camera rows and the GPS rows in one call to the same group; the heading between them in
// the table is a comment and makes no subgroup.
void AddExifProperties(TMacroParam& Group) { AddPropertyRows(Group, kExif); }
// Works like the two above: the table is only read, and what changes is the group passed in, which
// has to exist before the call.
void AddAuxProperties(TMacroParam& Group) { AddPropertyRows(Group, kAux); }

}  // namespace trovisk
