// Dictionary rows of the Fuji maker-note tags, in look-up order: the first match of a number or a name wins.
// clang-format off

#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"

namespace trovisk {
namespace {

// Gives names and code texts to the tags of a Fuji maker note, as constant rows published through
// one span. Numbers are decimal here, so 4098 is tag 0x1002, and its value 768 (0x300) reads
// DaylightColor-fluorescence. Several codes may share a text: in tag 4097 both 1 and 2 read Soft,
// so a text can't be turned back into one code.
constexpr TTagEntry kFujiTagTableRows[] = {
    {.TagNumber = 0, .Name = "Version"},
    {.TagNumber = 4096, .Name = "Quality"},
    {.TagNumber = 4097, .Name = "Sharpness", .CodeList = "1:Soft,2:Soft,3:Normal,4:Hard,5:Hard"},
    {.TagNumber = 4098, .Name = "WhiteBalance", .CodeList = "0:Auto,256:Daylight,512:Cloudy,768:DaylightColor-fluorescence,769:DaywhiteColor-fluorescence,770:White-fluorescence,1024:Incandenscense,3840:Custom white balance."},
    {.TagNumber = 4099, .Name = "Color", .CodeList = "0:Normal,256:High,512:Low"},
    {.TagNumber = 4100, .Name = "Tone", .CodeList = "0:Normal,256:High,512:Low"},
    {.TagNumber = 4112, .Name = "FlashMode", .CodeList = "0:Auto,1:On,2:Off,3:Red-eye reduction"},
    {.TagNumber = 4113, .Name = "FlashStrength"},
    {.TagNumber = 4128, .Name = "Macro", .CodeList = "0:Off,1:On"},
    {.TagNumber = 4129, .Name = "Focusmode", .CodeList = "0:Auto Focus,1:Manual Focus"},
    {.TagNumber = 4144, .Name = "SlowSync", .CodeList = "0:Off,1:On"},
    {.TagNumber = 4145, .Name = "PictureMode", .CodeList = "0:Auto,1:Portrait scene,2:Landscape scene,4:Sports scene,5:Night scene,6:Program AE,256:Aperture prior AE,512:Shutter prior AE,768:Manual exposure"},
    {.TagNumber = 4146, .Name = "Skip"},
    {.TagNumber = 4352, .Name = "ContTake/Bracket", .CodeList = "0:Off,1:On"},
    {.TagNumber = 4608, .Name = "Skip"},
    {.TagNumber = 4864, .Name = "BlurWarning", .CodeList = "0:No blur warning,1:Blur warning"},
    {.TagNumber = 4865, .Name = "FocusWarning", .CodeList = "0:Auto Focus good,1:Out of focus"},
    {.TagNumber = 4866, .Name = "AEWarning", .CodeList = "0:AE good,1:Over exposure"},
};

}  // namespace

// A const at namespace scope is private to its file unless an earlier declaration makes it extern,
// so keep the include that precedes it. Tags between the listed numbers, such as 4101, have no row
// to be found.
constinit const std::span<const TTagEntry> FujiTagTable{kFujiTagTableRows};

}  // namespace trovisk
