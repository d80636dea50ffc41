// Dictionary rows of the Olympus maker-note tags, in look-up order: the first match of a number or a name wins.
// clang-format off

#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"

namespace trovisk {
namespace {

// Names the tags of an Olympus maker note and supplies descriptions, code lists or a formatter
// where a bare number would say little. Some data can sit under either of two numbers, so those
// rows are twins: 1 and 3 are both CameraSettings with the same formatter, and 258 and 259 are
// both ImageQuality with the same codes. A change to one twin has to be made in the other, or the
// same setting would read differently by tag. Looking up the shared name returns the lower number.
constexpr TTagEntry kOlympusTagTableRows[] = {
    {.TagNumber = 0, .Name = "MakernoteVersion", .Description = "Maker Note Version"},
    {.TagNumber = 1, .Name = "CameraSettings", .Description = "Camera Settings", .Formatter = FormatMinoltaSettings},
    {.TagNumber = 3, .Name = "CameraSettings", .Description = "Camera Settings", .Formatter = FormatMinoltaSettings},
    {.TagNumber = 257, .Name = "ColorMode", .Description = "Color Mode", .CodeList = "0:Natural Color,1:Black and White,2:Vivid Color,3:Solarization,4:AdobeRGB"},
    {.TagNumber = 258, .Name = "ImageQuality", .Description = "Image Quality", .CodeList = "0:RAW,1:Super Fine,2:Fine,3:Standard,4:Extra Fine"},
    {.TagNumber = 259, .Name = "ImageQuality", .Description = "Image Quality", .CodeList = "0:RAW,1:Super Fine,2:Fine,3:Standard,4:Extra Fine"},
    {.TagNumber = 512, .Name = "SpecialMode", .Description = "Special Mode"},
    {.TagNumber = 513, .Name = "JpegQual", .Description = "Jpeg Quality", .CodeList = "1:SQ,2:HQ,3:SHQ,4:Raw"},
    {.TagNumber = 514, .Name = "Macro", .CodeList = "0=Normal,1:Macro;"},
    {.TagNumber = 515, .Name = "Skip"},
    {.TagNumber = 516, .Name = "DigiZoom", .Description = "Digital Zoom Ratio"},
    {.TagNumber = 517, .Name = "Skip"},
    {.TagNumber = 518, .Name = "Skip"},
    {.TagNumber = 519, .Name = "Firmware"},
    {.TagNumber = 520, .Name = "PictInfo", .Description = "Picture Info"},
    {.TagNumber = 521, .Name = "CameraID", .Description = "Camera ID"},
    {.TagNumber = 3840, .Name = "Skip"},
    {.TagNumber = 4100, .Name = "FlashMode", .Description = "Flash Mode"},
    {.TagNumber = 4102, .Name = "Bracket"},
    {.TagNumber = 4107, .Name = "FocusMode", .Description = "Focus Mode"},
    {.TagNumber = 4108, .Name = "FocusDistance", .Description = "Focus Distance"},
    {.TagNumber = 4109, .Name = "Zoom"},
    {.TagNumber = 4110, .Name = "MacroFocus", .Description = "Macro Focus"},
    {.TagNumber = 4111, .Name = "Sharpness"},
    {.TagNumber = 4113, .Name = "ColorMatrix", .Description = "Color Matrix"},
    {.TagNumber = 4114, .Name = "BlackLevel", .Description = "Black Level"},
    {.TagNumber = 4117, .Name = "WhiteBalance", .Description = "White Balance"},
    {.TagNumber = 4119, .Name = "RedBias", .Description = "Red Bias"},
    {.TagNumber = 4120, .Name = "BlueBias", .Description = "Blue Bias"},
    {.TagNumber = 4122, .Name = "SerialNumber"},
    {.TagNumber = 4131, .Name = "FlashBias", .Description = "Flash Bias"},
    {.TagNumber = 4137, .Name = "Contrast"},
    {.TagNumber = 4138, .Name = "SharpnessFactor", .Description = "Sharpness Factor"},
    {.TagNumber = 4139, .Name = "ColorControl", .Description = "Color Control"},
    {.TagNumber = 4140, .Name = "ValidBits", .Description = "Valid Bits"},
    {.TagNumber = 4141, .Name = "Coring", .Description = "Coring Filter"},
    {.TagNumber = 4142, .Name = "FinalWidth", .Description = "Final Width"},
    {.TagNumber = 4143, .Name = "FinalHeight", .Description = "Final Height"},
    {.TagNumber = 4148, .Name = "CompressionRatio", .Description = "Compression Ratio"},
};

}  // namespace

// Equal texts don't imply equal codes between rows: raw is code 0 in ImageQuality but code 4 in
// JpegQual, so a code must be read with the list of its own tag. Numbers overlap with the Sanyo
// and Seiko tables as well, and not always with the same meaning: 3840 is Skip here and DataDump
// for Sanyo. A row copied from one of them therefore needs its name checked against this table.
constinit const std::span<const TTagEntry> OlympusTagTable{kOlympusTagTableRows};

}  // namespace trovisk
