#pragma once
// The dictionary tables, one source file per family (TagTables<Family>.cpp).
// Rows are in look-up order: the first match of a number or a name wins.
// In the array tables the tag number is the 0-based index of the item of a
// comma list that the row describes.

#include "metadata/TagDictionary.h"

namespace trovisk {

extern const TTagTable ExifTagTable;
extern const TTagTable GPSTagTable;
extern const TTagTable IPTCTagTable;

extern const TTagTable NikonType1TagTable;
extern const TTagTable NikonTagTable;
extern const TTagTable OlympusTagTable;
extern const TTagTable MinoltaTagTable;
extern const TTagTable CasioTagTable;
extern const TTagTable FujiTagTable;
extern const TTagTable CanonTagTable;
extern const TTagTable SeikoTagTable;
extern const TTagTable SanyoTagTable;

extern const TTagTable CanonFocalTable;
extern const TTagTable CanonSettingsTable;
extern const TTagTable CanonShotInfoTable;
extern const TTagTable CanonPanoramaTable;
extern const TTagTable CanonLensInfo1DTable;
extern const TTagTable CanonColorInfoTable;
extern const TTagTable CanonFileInfoTable;
extern const TTagTable MinoltaSettingsTable;

}  // namespace trovisk
