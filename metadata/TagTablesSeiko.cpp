// Dictionary rows of the Seiko maker-note tags, in look-up order: the first match of a number or a name wins.
// clang-format off

#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"

namespace trovisk {
namespace {

constexpr TTagEntry kSeikoTagTableRows[] = {
    {.TagNumber = 512, .Name = "Special Mode"},
    {.TagNumber = 513, .Name = "JpegQuality"},
    {.TagNumber = 514, .Name = "Macro"},
    {.TagNumber = 515, .Name = "Skip"},
    {.TagNumber = 516, .Name = "DigiZoom"},
    {.TagNumber = 521, .Name = "CameraID"},
    {.TagNumber = 522, .Name = "Comments"},
    {.TagNumber = 523, .Name = "Width"},
    {.TagNumber = 524, .Name = "Height"},
    {.TagNumber = 525, .Name = "SoftRelease"},
    {.TagNumber = 768, .Name = "??"},
    {.TagNumber = 3840, .Name = "skip"},
};

}  // namespace

constinit const std::span<const TTagEntry> SeikoTagTable{kSeikoTagTableRows};

}  // namespace trovisk
