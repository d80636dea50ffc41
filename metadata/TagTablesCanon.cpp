// Dictionary rows of the Canon maker-note tags and their array items, in look-up order: the first match of a number or a name wins.
// clang-format off

#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"

namespace trovisk {
namespace {

// Numbered by maker-note tag. The initialisers must follow the field order of TTagEntry, and a
// field left out keeps its default, so a row without a Formatter holds a null pointer to test
// before calling. "Skip" rows are found by number like the others, but they share one name, so a
// search for that name ends at tag 0. The scan needs no sorted numbers, so 147 can stand before
// 16; a second row with a number already listed would never be reached by number.
constexpr TTagEntry kCanonTagTableRows[] = {
    {.TagNumber = 0, .Name = "Skip"},
    {.TagNumber = 1, .Name = "Settings", .Description = "Camera Settings", .Formatter = FormatCanonSettings},
    {.TagNumber = 2, .Name = "FocalLength", .Description = "Canon Focal Length", .Formatter = FormatCanonFocal},
    {.TagNumber = 3, .Name = "Skip"},
    {.TagNumber = 4, .Name = "ShotInfo", .Description = "Camera Shot Info", .Formatter = FormatCanonShotInfo},
    {.TagNumber = 5, .Name = "Panorama", .Description = "Panorama Info", .Formatter = FormatCanonPanorama},
    {.TagNumber = 6, .Name = "ImageType", .Description = "Image Type"},
    {.TagNumber = 7, .Name = "FirmwareVersion", .Description = "Firmware Version"},
    {.TagNumber = 8, .Name = "ImageNumber", .Description = "Image Number"},
    {.TagNumber = 9, .Name = "OwnerName", .Description = "Owner Name"},
    {.TagNumber = 10, .Name = "Color Info", .Formatter = FormatCanonColorInfo},
    {.TagNumber = 11, .Name = "Skip"},
    {.TagNumber = 12, .Name = "CameraSerialNumber", .Description = "Camera Serial Number"},
    {.TagNumber = 13, .Name = "CanonLensInfo1D", .Description = "Lens Info 1D", .Formatter = FormatCanonLensInfo1D},
    {.TagNumber = 14, .Name = "Skip"},
    {.TagNumber = 15, .Name = "CustomFunctions", .Description = "Custom Functions"},
    {.TagNumber = 147, .Name = "FileInfo", .Description = "File Info", .Formatter = FormatCanonFileInfo},
    {.TagNumber = 16, .Name = "Skip"},
};

// Numbered by item index: in the list "2,50,100,200" item 0 reads as Zoom and item 1 is the focal
// length 50. The name FocalLength also stands in the tag table, for the whole of tag 2. The two do
// not clash, because a look-up searches just the table it is given.
constexpr TTagEntry kCanonFocalTableRows[] = {
    {.TagNumber = 0, .Name = "FocalType", .Description = "Focal Type", .CodeList = "0:Normal,1:Fixed,2:Zoom"},
    {.TagNumber = 1, .Name = "FocalLength", .Description = "Focal Length"},
    {.TagNumber = 2, .Name = "FocalPlaneXSize", .Description = "Focal Plane X Size"},
    {.TagNumber = 3, .Name = "FocalPlaneYSize", .Description = "Focal Plane Y Size"},
};

// Indexes without a row, such as 0, 6 and 21, make FindTagEntry return false, so a caller has to
// expect gaps. Commas separate the pairs of a code list, so a text must not contain one; where one
// lens code covers two lenses, a slash joins them. Texts need not be unique: FocusMode gives
// Manual Focus for both 3 and 6, so a text cannot always be turned back into one code. Rows
// without a Description, such as Contrast, show their name. The pattern "%0.0f" prints no
// decimals, so 17.0 becomes "17".
constexpr TTagEntry kCanonSettingsTableRows[] = {
    {.TagNumber = 1, .Name = "MacroMode", .Description = "Macro Mode", .CodeList = "0:None,1:Macro,2:Normal"},
    {.TagNumber = 2, .Name = "SelfTimer", .Description = "Self Timer"},
    {.TagNumber = 3, .Name = "Quality", .Description = "Original Quality", .CodeList = "2:Normal,3:Fine,4:RAW,5:Super Fine"},
    {.TagNumber = 4, .Name = "CanonFlashMode", .Description = "Flash Mode", .CodeList = "0:Off,1:Auto,2:On,3:Red-Eye Reduction,4:Slow-Sync,5:Red-Eye Reduction (Auto),6:Red-Eye Reduction (On),16:External Flash"},
    {.TagNumber = 5, .Name = "ContinuousDrive", .Description = "Continuous Drive", .CodeList = "0:Single,1:Continuous"},
    {.TagNumber = 7, .Name = "FocusMode", .Description = "Focus Mode", .CodeList = "0:One-shot AF,1:AI Servo AF,2:AI Focus AF,3:Manual Focus,4:Single,5:Continuous,6:Manual Focus"},
    {.TagNumber = 10, .Name = "CanonImageSize", .Description = "Internal Image Size", .CodeList = "0:Large,1:Medium,2:Small,4:5MPixel,5:2 MPixel,6:1.5 MPixel"},
    {.TagNumber = 11, .Name = "EasyMode", .Description = "Program Mode", .CodeList = "0:Full Auto,1:Manual,2:Landscape,3:Fast Shutter,4:Slow Shutter,5:Night Shot,6:Black & White,7:Sepia,8:Portrait,9:Sports,10:Macro,11:Pan Focus"},
    {.TagNumber = 12, .Name = "DigitalZoom", .Description = "Digital Zoom", .CodeList = "0:None,1:x2,2:x4,3:Other"},
    {.TagNumber = 13, .Name = "Contrast"},
    {.TagNumber = 14, .Name = "Saturation"},
    {.TagNumber = 15, .Name = "Sharpness"},
    {.TagNumber = 16, .Name = "CanonISO", .Description = "ISO Setting", .CodeList = "0:Not used,15:auto,16:50,17:100,18:200,19:400,20:800;21:1600"},
    {.TagNumber = 17, .Name = "MeteringMode", .Description = "Canon Metering Mode", .CodeList = "0:Default,1:Spot,3:Evaluative,4:Partial,5:Center-Weighted Average"},
    {.TagNumber = 18, .Name = "FocusType", .Description = "Focus Type", .CodeList = "0:Manual,1:Auto (1),2:Auto (2),3:Macro Mode,7:Infinity Mode,8:Locked (Pan Mode)"},
    {.TagNumber = 19, .Name = "AFPoint", .Description = "AF-Point", .CodeList = "8197:Manual AF point selection,12288:None (MF),12289:Auto-selected,12290:Right,12291:Center,12292:Left,16385:Auto AF point selection"},
    {.TagNumber = 20, .Name = "CanonExposureMode", .Description = "Exposure Mode", .CodeList = "0:Easy,1:Program AE,2:Shutter Speed Priority AE,3:Aperture-Priority AE,4:Manual,5:Depth-Of-Field AE"},
    {.TagNumber = 22, .Name = "LensType", .Description = "Lens Type", .CodeList = "1:Canon EF 50mm f/1.8,2:Canon EF 28mm f/2.8,4:Sigma UC Zoom 35-135mm f/4-5.6,6:Tokina AF193-2 19-35mm f/3.5-4.5,10:Sigma 50mm f/2.8 EX / 28mm f/1.8,21:Canon EF 80-200mm f/2.8L,26:Cosina 100mm f/3.5 Macro AF,28:Tamron AF Aspherical 28-200mm f/3.8-5.6,29:Canon EF 50mm f/1.8 MkII,39:Canon EF 75-300mm f/4-5.6,40:Canon EF 28-80mm f/3.5-5.6,125:Canon TS-E 24mm f/3.5L,131:Sigma 17-35mm f2.8-4 EX Aspherical HSM,135:Canon EF 200mm f/1.8L,136:Canon EF 300mm f/2.8L,139:Canon EF 400mm f/2.8L,141:Canon EF 500mm f/4.5L,150:Sigma 20mm EX f/1.8,151:Canon EF 200mm f/2.8L USM,155:Canon EF 85mm f/1.8 USM,156:Canon EF 28-105mm f/3.5-4.5 USM,160:Canon EF 20-35mm f/3.5-4.5 USM,161:Canon EF 28-70mm f/2.8mm L USM / Sigma 24-70mm EX f/2.8,165:Canon EF 70-200mm f/2.8 L,166:Canon EF 70-200mm f/2.8 L + x1.4,167:Canon EF 70-200mm f/2.8 L + x2,169:Sigma 15-30mm f/3.5-4.5 EX DG Aspherical,173:Sigma 180mm EX HSM Macro f/3.5,176:Canon EF 24-85mm f/3.5-4.5 USM,178:Canon EF 28-135mm f/3.5-5.6 IS,182:Canon EF 100-400mm f/4.5-5.6 L IS + x2,183:Canon EF 100-400mm f/4.5-5.6 L IS,190:Canon EF 100mm f/2.8 Macro,197:Canon EF 75-300mm f/4-5.6 IS,202:Canon EF 28-80 f/3.5-5.6 USM IV,213:Canon EF 90-300mm f/4.5-5.6,231:Canon EF 17-40mm f/4L,65535:Unknown"},
    {.TagNumber = 24, .Name = "LensShortFocal", .Description = "Lens Focal Min", .FormatPattern = "%0.0f"},
    {.TagNumber = 23, .Name = "LensLongFocal", .Description = "Lens Focal Max", .FormatPattern = "%0.0f"},
    {.TagNumber = 25, .Name = "LensFocalUnits", .Description = "Lens Focal Units"},
    {.TagNumber = 28, .Name = "FlashActivity", .Description = "Flash Activity"},
    {.TagNumber = 29, .Name = "FlashBits", .Description = "Flash Bits"},
    {.TagNumber = 32, .Name = "FocusContinuous", .Description = "Focus Continuous", .CodeList = "0:Single,1:Continuous"},
    {.TagNumber = 36, .Name = "ZoomResolution", .Description = "Zoom Resolution"},
    {.TagNumber = 37, .Name = "ZoomResolutionBase", .Description = "Zoom Resolution Offset"},
    {.TagNumber = 42, .Name = "ColorTone", .Description = "Color Tone"},
};

// Several code lists follow a scale that helps when checking or adding a pair. ISO doubles every
// 32 steps: 160 is 100 and 192 is 200. FNumber doubles every 64 steps: 64 is F2.0, 128 is F4.0 and
// 192 is F8.0. FlashExposureComp counts 32 steps to one EV and writes negative values as unsigned
// 16-bit numbers: 65504 is 65536 - 32, hence -1 EV. In IxusAFPoint the amounts above 12288 add up:
// 1 is right, 2 center and 4 left, so 12293 is Left+Right.
constexpr TTagEntry kCanonShotInfoTableRows[] = {
    {.TagNumber = 2, .Name = "ISO", .CodeList = "128:50,160:100,192:200,224:400,256:800,288:1600"},
    {.TagNumber = 6, .Name = "ExposureCompensation", .Description = "Exposure Compensation"},
    {.TagNumber = 7, .Name = "WhiteBalance", .Description = "White Balance", .CodeList = "0:Auto,1:Daylight,2:Cloudy,3:Tungsten,4:Fluorescent,5:Flash,6:Custom,7:Black & White,8:Shade,9:Manual temperature,14:Daylight Fluorescent,17:Underwater"},
    {.TagNumber = 9, .Name = "SequenceNumber", .Description = "Sequence Number"},
    {.TagNumber = 14, .Name = "IxusAFPoint", .Description = "Ixus AF-Point", .CodeList = "0:n.a.,12288:None (MF),12289:Right,12290:Center,12291:Center+Right,12292:Left,12293:Left+Right,12294:Left+Center,12295:All"},
    {.TagNumber = 15, .Name = "FlashExposureComp", .Description = "Flash Compensation", .CodeList = "65472:-2 EV,65484:-1.67 EV,65488:-1.50 EV,65492:-1.33 EV,65504:-1 EV,65516:-0.67 EV,65520:-0.50 EV,65524:-0.33 EV,0:0 EV,12:0.33 EV,16:0.50 EV,20:0.67 EV,32:1 EV,44:1.33 EV,48:1.50 EV,52:1.67 EV,64:2 EV"},
    {.TagNumber = 16, .Name = "AutoExposureBracketing", .Description = "Auto Expos. Bracketing", .CodeList = "-1:On,0:Off"},
    {.TagNumber = 17, .Name = "AEBBracketValue", .Description = "AEB-Bracketing Value"},
    {.TagNumber = 19, .Name = "FocusDistanceUpper", .Description = "Upper Focus Distance"},
    {.TagNumber = 20, .Name = "FocusDistanceLower", .Description = "Lower Focus Distance"},
    {.TagNumber = 21, .Name = "FNumber", .Description = "F-Number", .CodeList = "0:F1.0,16:F1.2,32:F1.4,48:F1.7,64:F2.0,80:F2.4,96:F2.8,112:F3.5,128:F4.0,144:F4.5,160:F5.6,176:F6.7,192:F8.0,208:F9.5,224:F11.0,240:F13.0,256:F16.0,272:F19.0,288:F22.0,304:F27.0,320:F32.0"},
    {.TagNumber = 22, .Name = "ExposureTime", .Description = "Exposure Time"},
    {.TagNumber = 24, .Name = "BulbDuration", .Description = "Bulb Duration"},
    {.TagNumber = 27, .Name = "AutoRotate", .Description = "Auto Rotate", .CodeList = "-1:Rotated by Software,0:None,1:Rotate 90,2:Rotate 180,3:Rotate 270"},
    {.TagNumber = 29, .Name = "SelfTimer2", .Description = "Self Timer [2]"},
};

// Items are counted from 0, so in "0,0,7,0,0,1" the frame is 7 (item 2) and the direction is Right
// to Left (item 5 holds 1).
constexpr TTagEntry kCanonPanoramaTableRows[] = {
    {.TagNumber = 2, .Name = "PanoramaFrame", .Description = "Panorama Frame"},
    {.TagNumber = 5, .Name = "PanoramaDirection", .Description = "Panorama Direction", .CodeList = "0:Left to Right,1:Right to Left,2:Bottom to Top,3:Top to Bottom,4:2x2 Clockwise Matrix"},
};

// The LensType codes are a separate copy of the list in the settings table, so a lens added to one
// is unknown to the other until it is added there too. FocalType uses other codes than the focal
// table: 0 is Fixed here but Normal there, so the two lists cannot be exchanged. Its index 45
// exists only in a list of at least 46 items.
constexpr TTagEntry kCanonLensInfo1DTableRows[] = {
    {.TagNumber = 4, .Name = "ExposureTime", .Description = "Exposure Time"},
    {.TagNumber = 10, .Name = "FocalLength", .Description = "Focal Length"},
    {.TagNumber = 13, .Name = "LensType", .Description = "Exposure Time", .CodeList = "1:Canon EF 50mm f/1.8,2:Canon EF 28mm f/2.8,4:Sigma UC Zoom 35-135mm f/4-5.6,6:Tokina AF193-2 19-35mm f/3.5-4.5,10:Sigma 50mm f/2.8 EX / 28mm f/1.8,21:Canon EF 80-200mm f/2.8L,26:Cosina 100mm f/3.5 Macro AF,28:Tamron AF Aspherical 28-200mm f/3.8-5.6,29:Canon EF 50mm f/1.8 MkII,39:Canon EF 75-300mm f/4-5.6,40:Canon EF 28-80mm f/3.5-5.6,125:Canon TS-E 24mm f/3.5L,131:Sigma 17-35mm f2.8-4 EX Aspherical HSM,135:Canon EF 200mm f/1.8L,136:Canon EF 300mm f/2.8L,139:Canon EF 400mm f/2.8L,141:Canon EF 500mm f/4.5L,150:Sigma 20mm EX f/1.8,151:Canon EF 200mm f/2.8L USM,155:Canon EF 85mm f/1.8 USM,156:Canon EF 28-105mm f/3.5-4.5 USM,160:Canon EF 20-35mm f/3.5-4.5 USM,161:Canon EF 28-70mm f/2.8mm L USM / Sigma 24-70mm EX f/2.8,165:Canon EF 70-200mm f/2.8 L,166:Canon EF 70-200mm f/2.8 L + x1.4,167:Canon EF 70-200mm f/2.8 L + x2,169:Sigma 15-30mm f/3.5-4.5 EX DG Aspherical,173:Sigma 180mm EX HSM Macro f/3.5,176:Canon EF 24-85mm f/3.5-4.5 USM,178:Canon EF 28-135mm f/3.5-5.6 IS,182:Canon EF 100-400mm f/4.5-5.6 L IS + x2,183:Canon EF 100-400mm f/4.5-5.6 L IS,190:Canon EF 100mm f/2.8 Macro,197:Canon EF 75-300mm f/4-5.6 IS,202:Canon EF 28-80 f/3.5-5.6 USM IV,213:Canon EF 90-300mm f/4.5-5.6,231:Canon EF 17-40mm f/4L,65535:Unknown"},
    {.TagNumber = 18, .Name = "ShortFocal", .Description = "Short Focal Length"},
    {.TagNumber = 20, .Name = "LongFocal", .Description = "Long Focal Length"},
    {.TagNumber = 45, .Name = "FocalType", .Description = "Focal Type", .CodeList = "0:Fixed,2:Zoom"},
};

// Describes the tenth item of the list. "%d" takes an integer, so a value of 5200 gives "5200K"; a
// floating-point argument would not fit this pattern.
constexpr TTagEntry kCanonColorInfoTableRows[] = {
    {.TagNumber = 9, .Name = "ColorTemperature", .Description = "Color Temperature", .FormatPattern = "%dK"},
};

// These rows supply just a name and a label, with no code list, pattern or routine. Item 0 has no
// row, so looking it up fails.
constexpr TTagEntry kCanonFileInfoTableRows[] = {
    {.TagNumber = 1, .Name = "FileNumber", .Description = "File Number"},
    {.TagNumber = 2, .Name = "ShutterCount", .Description = "Shutter Count"},
};

}  // namespace

// The spans are set at compile time, so static objects elsewhere can search them during start-up.
// Each takes its length from its array, so a new row needs no count changed. The extern
// declarations in TagTables.h give these constants external linkage; without that include they
// would be private to this unit and other units would fail to link.
constinit const std::span<const TTagEntry> CanonTagTable{kCanonTagTableRows};
// From here on the numbers are item indexes, so the choice of table decides the meaning: number 1
// is Settings in CanonTagTable, FocalLength in this one and MacroMode in CanonSettingsTable.
constinit const std::span<const TTagEntry> CanonFocalTable{kCanonFocalTableRows};
constinit const std::span<const TTagEntry> CanonSettingsTable{kCanonSettingsTableRows};
constinit const std::span<const TTagEntry> CanonShotInfoTable{kCanonShotInfoTableRows};
constinit const std::span<const TTagEntry> CanonPanoramaTable{kCanonPanoramaTableRows};
// Shares the names ExposureTime and LensType with other array tables under different indexes:
// ExposureTime is item 4 here and item 22 in CanonShotInfoTable.
constinit const std::span<const TTagEntry> CanonLensInfo1DTable{kCanonLensInfo1DTableRows};
constinit const std::span<const TTagEntry> CanonColorInfoTable{kCanonColorInfoTableRows};
constinit const std::span<const TTagEntry> CanonFileInfoTable{kCanonFileInfoTableRows};

}  // namespace trovisk
