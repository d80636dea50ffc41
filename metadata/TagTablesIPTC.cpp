// Dictionary rows of the IPTC datasets, in look-up order: the first match of a number or a name wins.
// clang-format off

#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"

namespace trovisk {
namespace {

// Describes IPTC datasets by record number and dataset number together, with a short name, a
// readable description and a size limit for each. The pair is the key, because dataset numbers
// repeat between records: 2:10 is Urgency while 8:10 is Subfile. A search by TagNumber 10 alone
// would stop at Urgency and never reach Subfile. Rows run by record and then by number, and each
// one sets the same five fields. MaxSize belongs to the single dataset and ranges from 1 for
// Urgency to 2000 for ImageCaption.
constexpr TTagEntry kIPTCTagTableRows[] = {
    {.RecordNumber = 2, .TagNumber = 0, .Name = "SKIP", .Description = "Record Version", .MaxSize = 64},
    {.RecordNumber = 2, .TagNumber = 5, .Name = "ObjectName", .Description = "Object Name", .MaxSize = 64},
    {.RecordNumber = 2, .TagNumber = 10, .Name = "Urgency", .Description = "Rating/Urgency", .MaxSize = 1},
    {.RecordNumber = 2, .TagNumber = 12, .Name = "SubRef", .Description = "Sub Reference", .MaxSize = 1024},
    {.RecordNumber = 2, .TagNumber = 15, .Name = "Category", .Description = "Category", .MaxSize = 3},
    {.RecordNumber = 2, .TagNumber = 20, .Name = "SuppCategory", .Description = "Supplemental Category", .MaxSize = 1024},
    {.RecordNumber = 2, .TagNumber = 22, .Name = "FixtureID", .Description = "Fixture ID", .MaxSize = 32},
    {.RecordNumber = 2, .TagNumber = 25, .Name = "Keywords", .Description = "Keywords", .MaxSize = 1024},
    {.RecordNumber = 2, .TagNumber = 40, .Name = "SpecialInstru", .Description = "Special Instructions", .MaxSize = 256},
    {.RecordNumber = 2, .TagNumber = 55, .Name = "DateCreated", .Description = "Date Created", .MaxSize = 8},
    {.RecordNumber = 2, .TagNumber = 60, .Name = "TimeCreated", .Description = "Time Created", .MaxSize = 11},
    {.RecordNumber = 2, .TagNumber = 65, .Name = "OriginatingProgram", .Description = "Originating Program", .MaxSize = 32},
    {.RecordNumber = 2, .TagNumber = 70, .Name = "ProgramVersion", .Description = "Program Version", .MaxSize = 10},
    {.RecordNumber = 2, .TagNumber = 80, .Name = "ByLine", .Description = "Artist/ByLine", .MaxSize = 32},
    {.RecordNumber = 2, .TagNumber = 85, .Name = "ByLineTitle", .Description = "ByLine Title", .MaxSize = 32},
    {.RecordNumber = 2, .TagNumber = 90, .Name = "City", .Description = "City", .MaxSize = 32},
    {.RecordNumber = 2, .TagNumber = 92, .Name = "SubLocation", .Description = "Sublocation", .MaxSize = 32},
    {.RecordNumber = 2, .TagNumber = 95, .Name = "State", .Description = "Province/State", .MaxSize = 32},
    {.RecordNumber = 2, .TagNumber = 100, .Name = "LocationCode", .Description = "Country/Primary Location Code", .MaxSize = 3},
    {.RecordNumber = 2, .TagNumber = 101, .Name = "LocationName", .Description = "Country/Primary Location Name", .MaxSize = 64},
    {.RecordNumber = 2, .TagNumber = 103, .Name = "TransmissionRef", .Description = "Original Transmission Reference", .MaxSize = 32},
    {.RecordNumber = 2, .TagNumber = 105, .Name = "ImageHeadline", .Description = "Image headline", .MaxSize = 256},
    {.RecordNumber = 2, .TagNumber = 110, .Name = "ImageCredit", .Description = "Image Credit", .MaxSize = 32},
    {.RecordNumber = 2, .TagNumber = 115, .Name = "Source", .Description = "Source", .MaxSize = 32},
    {.RecordNumber = 2, .TagNumber = 116, .Name = "Copyright", .Description = "Copyright Notice", .MaxSize = 128},
    {.RecordNumber = 2, .TagNumber = 118, .Name = "Contacts", .Description = "Contacts", .MaxSize = 128},
    {.RecordNumber = 2, .TagNumber = 120, .Name = "ImageCaption", .Description = "Image Caption", .MaxSize = 2000},
    {.RecordNumber = 2, .TagNumber = 122, .Name = "ImageCaptionWriter", .Description = "Image caption writer", .MaxSize = 32},
    {.RecordNumber = 2, .TagNumber = 130, .Name = "ImageType", .Description = "Image Type", .MaxSize = 2},
    {.RecordNumber = 2, .TagNumber = 131, .Name = "Orientation", .Description = "Image Orientation", .MaxSize = 1},
    {.RecordNumber = 2, .TagNumber = 135, .Name = "LangID", .Description = "Language ID", .MaxSize = 2},
    {.RecordNumber = 8, .TagNumber = 10, .Name = "Subfile", .Description = "Subfile", .MaxSize = 2},
};

}  // namespace

// Names in this table are unique, so a look-up by name can reach each row; a new row that reuses a
// name would be hidden behind the earlier one. Name and Description differ on purpose of use:
// ByLine has no space or slash, while its description reads Artist/ByLine, so a changed Name
// alters what a name look-up finds. The first row is spelt SKIP, where the maker-note tables
// mostly write Skip, and a case-sensitive comparison tells the two apart.
constinit const std::span<const TTagEntry> IPTCTagTable{kIPTCTagTableRows};

}  // namespace trovisk
