// Dictionary rows of the Sanyo maker-note tags, in look-up order: the first match of a number or a name wins.
// clang-format off

#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"

namespace trovisk {
namespace {

constexpr TTagEntry kSanyoTagTableRows[] = {
    {.TagNumber = 512, .Name = "Special Mode"},
    {.TagNumber = 513, .Name = "JpegQuality"},
    {.TagNumber = 514, .Name = "Macro"},
    {.TagNumber = 515, .Name = "Skip"},
    {.TagNumber = 516, .Name = "DigiZoom"},
    {.TagNumber = 3840, .Name = "DataDump"},
};

}  // namespace

constinit const std::span<const TTagEntry> SanyoTagTable{kSanyoTagTableRows};

}  // namespace trovisk
