// Dictionary rows of the Nikon maker-note tags, in look-up order: the first match of a number or a name wins.
// clang-format off

#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"

namespace trovisk {
namespace {

// Holds two separate dictionaries for Nikon maker notes, each published through its own span. They
// can't be merged, because the same low numbers mean different things: 3 is Quality and 4 is
// ColorMode in the first, and the second has them the other way round. The first leans on code
// lists, while the second mostly gives names and descriptions and hands a few values to formatter
// functions. Code that holds a tag number must therefore know which layout it came from before it
// searches.
constexpr TTagEntry kNikonType1TagTableRows[] = {
    {.TagNumber = 2, .Name = "FamilyID", .Description = "File System Version"},
    {.TagNumber = 3, .Name = "Quality", .CodeList = "1:Vga Basic,2:Vga Normal,3:Vga Fine,4:SXGA Basic,5:SXGA Normal,6:SXGA Fine,10:2 Mpixel Basic,11:2 Mpixel Normal,12:2 Mpixel Fine"},
    {.TagNumber = 4, .Name = "ColorMode", .CodeList = "1:Color,2:Monochrome"},
    {.TagNumber = 5, .Name = "ImageAdjustment", .CodeList = "0:Normal,1:Bright+,2:Bright-,3:Contrast+,4:Contrast-"},
    {.TagNumber = 6, .Name = "ISOSpeed", .CodeList = "0:ISO80,2:ISO160,4:ISO320,5:ISO100"},
    {.TagNumber = 7, .Name = "WhiteBalance", .CodeList = "0:Auto,1:Preset,2:Daylight,3:Incandescense,4:Fluorescence,5:Cloudy,6:SpeedLight"},
    {.TagNumber = 8, .Name = "Focus"},
    {.TagNumber = 9, .Name = "Skip"},
    {.TagNumber = 10, .Name = "DigitalZoom"},
    {.TagNumber = 11, .Name = "Converter", .CodeList = "0:Not used,1:Used"},
    {.TagNumber = 3840, .Name = "Skip"},
};

// Two names occur at two numbers with real data: SerialNumber at 29 and 160, and Saturation at 148
// and 170. A look-up by name yields 29 and 148, so the later rows are reached by number.
// Descriptions repeat too: 12 and 151 both read Color Balance, but their names ColorBalance1 and
// ColorBalance keep them apart. Fields left out of a row take their defaults, and those given must
// follow the member order of TTagEntry, with Description before CodeList or Formatter, or the row
// does not compile.
constexpr TTagEntry kNikonTagTableRows[] = {
    {.TagNumber = 1, .Name = "FileSystemVersion", .Description = "Firmware Version"},
    {.TagNumber = 2, .Name = "ISOSpeed", .Description = "ISO Speed"},
    {.TagNumber = 3, .Name = "ColorMode", .Description = "Color Mode"},
    {.TagNumber = 4, .Name = "Quality"},
    {.TagNumber = 5, .Name = "WhiteBalance", .Description = "White Balance"},
    {.TagNumber = 6, .Name = "ImageSharpening", .Description = "Image Sharpening"},
    {.TagNumber = 7, .Name = "FocusMode", .Description = "Focus Mode"},
    {.TagNumber = 8, .Name = "FlashSetting", .Description = "Flash Setting"},
    {.TagNumber = 9, .Name = "AutoFlashMode", .Description = "Auto Flash Mode"},
    {.TagNumber = 10, .Name = "Skip"},
    {.TagNumber = 11, .Name = "WhiteBiasValue", .Description = "White Bias Value"},
    {.TagNumber = 12, .Name = "ColorBalance1", .Description = "Color Balance"},
    {.TagNumber = 14, .Name = "ExposureDifference", .Description = "Exposure Difference"},
    {.TagNumber = 15, .Name = "ISOSelection", .Description = "ISO Selection"},
    {.TagNumber = 16, .Name = "Skip"},
    {.TagNumber = 17, .Name = "NikonPreview", .Description = "Nikon Preview"},
    {.TagNumber = 18, .Name = "FlashExposureComp", .Description = "Flash Exposure Compensation"},
    {.TagNumber = 19, .Name = "ISOSetting", .Description = "ISO Setting"},
    {.TagNumber = 22, .Name = "ImageBoundry", .Description = "Image Boundry"},
    {.TagNumber = 24, .Name = "FlashExposureBracketValue", .Description = "Flash Exposure Bracket Value"},
    {.TagNumber = 25, .Name = "ExposureBracketValue", .Description = "Exposure Bracket Value"},
    {.TagNumber = 29, .Name = "SerialNumber", .Description = "Serial Number"},
    {.TagNumber = 128, .Name = "ImageAdjustment", .Description = "Image Adjustment"},
    {.TagNumber = 129, .Name = "Tone Composition"},
    {.TagNumber = 130, .Name = "AuxiliaryLens", .Description = "Auxiliary Lens/Adapter"},
    {.TagNumber = 131, .Name = "LensType", .Description = "Lens Type"},
    {.TagNumber = 132, .Name = "LensInformation", .Description = "Lens Information", .Formatter = FormatLensRange},
    {.TagNumber = 133, .Name = "ManualFocusDistance", .Description = "Manual Focus Distance"},
    {.TagNumber = 134, .Name = "DigitalZoom", .Description = "Digital Zoom"},
    {.TagNumber = 135, .Name = "FlashMode", .Description = "Flash Mode", .CodeList = "0:Did Not Fire,8:Fired-Commander Mode,9:Fired-TTL Mode"},
    {.TagNumber = 136, .Name = "FocusArea", .Description = "Focus Area"},
    {.TagNumber = 137, .Name = "Mode", .Description = "Shooting Mode"},
    {.TagNumber = 139, .Name = "LensFStops", .Description = "Lens F-Stops"},
    {.TagNumber = 140, .Name = "NEFCurve1", .Description = "NEF Curve 1"},
    {.TagNumber = 141, .Name = "ColorHue", .Description = "Color Hue", .Formatter = FormatNikonColorMode},
    {.TagNumber = 143, .Name = "SceneMode", .Description = "Scene Mode"},
    {.TagNumber = 144, .Name = "LightSource", .Description = "Light Source"},
    {.TagNumber = 146, .Name = "HueAdjustment", .Description = "Hue Adjustment"},
    {.TagNumber = 148, .Name = "Saturation"},
    {.TagNumber = 149, .Name = "NoiseReduction", .Description = "Noise Reduction"},
    {.TagNumber = 150, .Name = "NEFCurve2", .Description = "NEF Curve 2"},
    {.TagNumber = 151, .Name = "ColorBalance", .Description = "Color Balance"},
    {.TagNumber = 152, .Name = "LensData", .Description = "Lens Data", .Formatter = FormatNothing},
    {.TagNumber = 153, .Name = "NEFThumbnailSize", .Description = "NEF Thumbnail Size"},
    {.TagNumber = 154, .Name = "SensorPixelSize", .Description = "Sensor Pixel Size"},
    {.TagNumber = 160, .Name = "SerialNumber", .Description = "Serial Number"},
    {.TagNumber = 162, .Name = "ImageDataSize", .Description = "Image Data Size"},
    {.TagNumber = 167, .Name = "ShutterCount", .Description = "Shutter Count"},
    {.TagNumber = 169, .Name = "ImageOptimization", .Description = "Image Optimization"},
    {.TagNumber = 170, .Name = "Saturation"},
    {.TagNumber = 171, .Name = "VariProgram", .Description = "Variable Program"},
    {.TagNumber = 3584, .Name = "PrintIM", .Description = "Print IM"},
    {.TagNumber = 3585, .Name = "NikonCaptureData", .Description = "Nikon Capture Data"},
    {.TagNumber = 3593, .Name = "NikonCaptureVersion", .Description = "Nikon Capture Version"},
    {.TagNumber = 3598, .Name = "NikonCaptureOffsets", .Description = "Nikon Capture Offsets"},
    {.TagNumber = 3840, .Name = "Skip"},
};

}  // namespace

// Codes in this layout don't follow the size of what they stand for: in tag 6 code 4 reads ISO320
// but code 5 reads ISO100. Treat them as keys to look up, not as a scale to compare or
// interpolate.
constinit const std::span<const TTagEntry> NikonType1TagTable{kNikonType1TagTableRows};
// Numbers 2 to 11 have a row in both tables and a different name in each, so a search in the wrong
// span still succeeds and returns a wrong name instead of failing. For example, 6 gives
// ImageSharpening here and ISOSpeed in the other.
constinit const std::span<const TTagEntry> NikonTagTable{kNikonTagTableRows};

}  // namespace trovisk
