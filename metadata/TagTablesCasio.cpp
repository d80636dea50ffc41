// Dictionary rows of the Casio maker-note tags, in look-up order: the first match of a number or a name wins.
// clang-format off

#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"

namespace trovisk {
namespace {

// Maps the tag numbers of a Casio maker note to a name and, where the value is a code, to the text
// for each code. The rows stay private to this file, and the span below them is the way in from
// outside. A CodeList holds code:text pairs parted by commas, so value 129 in tag 7 reads Manual.
// Codes may be sparse, as 11, 13 and 15 in tag 5.
constexpr TTagEntry kCasioTagTableRows[] = {
    {.TagNumber = 1, .Name = "RecordingMode", .CodeList = "1:Single Shutter,2:Panorama,3:Night Scene,4:Portrait,5:Landscape"},
    {.TagNumber = 2, .Name = "Quality", .CodeList = "1:Economy,2:Normal,3:Fine"},
    {.TagNumber = 3, .Name = "FocusingMode", .CodeList = "2:Macro,3:Auto Focus,4:Manual Focus,5:Infinity"},
    {.TagNumber = 4, .Name = "FlashMode", .CodeList = "1:Auto,2:On,3:Off,4:Red Eye Reduction"},
    {.TagNumber = 5, .Name = "FlashIntensity", .CodeList = "11:Weak,13:Normal,15:Strong"},
    {.TagNumber = 6, .Name = "ObjectDistance"},
    {.TagNumber = 7, .Name = "WhiteBalance", .CodeList = "1:Auto,2:Tungsten,3:Daylight,4:Fluorescent,5:Shade,129:Manual"},
    {.TagNumber = 8, .Name = "Skip"},
    {.TagNumber = 9, .Name = "Skip"},
    {.TagNumber = 10, .Name = "DigitalZoom", .CodeList = "65536:Off,65537:2X Digital Zoom"},
    {.TagNumber = 11, .Name = "Sharpness", .CodeList = "0:Normal,1:Soft,2:Hard"},
    {.TagNumber = 12, .Name = "Contrast", .CodeList = "0:Normal,1:Low,2:High"},
    {.TagNumber = 13, .Name = "Saturation", .CodeList = "0:Normal,1:Low,2:High"},
    {.TagNumber = 14, .Name = "Skip"},
    {.TagNumber = 15, .Name = "Skip"},
    {.TagNumber = 16, .Name = "Skip"},
    {.TagNumber = 17, .Name = "Skip"},
    {.TagNumber = 18, .Name = "Skip"},
    {.TagNumber = 19, .Name = "Skip"},
    {.TagNumber = 20, .Name = "CCDSensitivity", .CodeList = "64:Normal,125:+1.0,250:+2.0,244:+3.0,80:Normal,100:High"},
    {.TagNumber = 21, .Name = "Skip"},
    {.TagNumber = 22, .Name = "Skip"},
    {.TagNumber = 23, .Name = "Skip"},
    {.TagNumber = 24, .Name = "Skip"},
    {.TagNumber = 25, .Name = "Skip"},
    {.TagNumber = 26, .Name = "Skip"},
};

}  // namespace

// The span owns nothing: it points at the static array and takes its length from it, so a new row
// needs no count changed. constinit makes the compiler reject any start-up code here, so static
// initializers elsewhere can already read the table.
constinit const std::span<const TTagEntry> CasioTagTable{kCasioTagTableRows};

}  // namespace trovisk
