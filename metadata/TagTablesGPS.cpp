// Dictionary rows of the GPS tags, in look-up order: the first match of a number or a name wins.
// clang-format off

#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"

namespace trovisk {
namespace {

// Describes the GPS tags 0 to 30 without a gap, each by a name and, where the raw value needs it,
// a code list or a formatter function. Many values come in pairs, with the Ref row one number
// before its value: tag 1 holds N or S for the latitude in tag 2. A code has meaning only within
// its own row, since N is North in tag 1, knots in tag 12 and Nautic Miles in tag 25. Codes can be
// letters or digits, as tag 5 uses 0 and 1.
constexpr TTagEntry kGPSTagTableRows[] = {
    {.TagNumber = 0, .Name = "GPSVersionID", .Formatter = FormatGPSVersion},
    {.TagNumber = 1, .Name = "GPSLatitudeRef", .CodeList = "N:North,S:South"},
    {.TagNumber = 2, .Name = "GPSLatitude", .Formatter = FormatGPSCoordinate},
    {.TagNumber = 3, .Name = "GPSLongitudeRef", .CodeList = "E:East,W:West"},
    {.TagNumber = 4, .Name = "GPSLongitude", .Formatter = FormatGPSCoordinate},
    {.TagNumber = 5, .Name = "GPSAltitudeRef", .CodeList = "0:Above Sea Level,1:Below Sea Level"},
    {.TagNumber = 6, .Name = "GPSAltitude"},
    {.TagNumber = 7, .Name = "GPSTimeStamp", .Formatter = FormatGPSTime},
    {.TagNumber = 8, .Name = "GPSSatellites"},
    {.TagNumber = 9, .Name = "GPSStatus", .CodeList = "A:Measurement In Progress,V:Measurement Interoperability"},
    {.TagNumber = 10, .Name = "GPSMeasureMode", .CodeList = "2:2 Dimensional,3:3 Dimensional"},
    {.TagNumber = 11, .Name = "GPSDOP"},
    {.TagNumber = 12, .Name = "GPSSpeedRef", .CodeList = "K:km/h,M:mph,N:knots"},
    {.TagNumber = 13, .Name = "GPSSpeed"},
    {.TagNumber = 14, .Name = "GPSTrackRef", .CodeList = "M:Magnetic North,T:True North"},
    {.TagNumber = 15, .Name = "GPSTrack"},
    {.TagNumber = 16, .Name = "GPSImageDirectionRef", .CodeList = "M:Magnetic North,T:True North"},
    {.TagNumber = 17, .Name = "GPSImageDirection"},
    {.TagNumber = 18, .Name = "GPSMapDatum"},
    {.TagNumber = 19, .Name = "GPSDestLatitudeRef", .CodeList = "N:North,S:South"},
    {.TagNumber = 20, .Name = "GPSDestLatitude", .Formatter = FormatGPSCoordinate},
    {.TagNumber = 21, .Name = "GPSDestLongitudeRef", .CodeList = "E:East,W:West"},
    {.TagNumber = 22, .Name = "GPSDestLongitude", .Formatter = FormatGPSCoordinate},
    {.TagNumber = 23, .Name = "GPSDestBearingRef", .CodeList = "M:Magnetic North,T:True North"},
    {.TagNumber = 24, .Name = "GPSDestBearing"},
    {.TagNumber = 25, .Name = "GPSDestDistanceRef", .CodeList = "K:Kilometers,M:Miles,N:Nautic Miles"},
    {.TagNumber = 26, .Name = "GPSDestDistance"},
    {.TagNumber = 27, .Name = "GPSProcessingMode"},
    {.TagNumber = 28, .Name = "GPSAreaInformation"},
    {.TagNumber = 29, .Name = "GPSDateStamp"},
    {.TagNumber = 30, .Name = "GPSDifferential", .CodeList = "0:No Correction,1:Differential Corrected"},
};

}  // namespace

// Tag numbers restart in each dictionary, so the right span must be chosen before a number is
// looked up: 1 is GPSLatitudeRef here but RecordingMode in the Casio table.
constinit const std::span<const TTagEntry> GPSTagTable{kGPSTagTableRows};

}  // namespace trovisk
