#pragma once
// The settings vocabulary of the colour-profile transform: rendering intents,
// precalculation modes, pixel layouts and soft-proofing options, with the
// names model files store them by.

#include <cstdint>

#include "objectmodel/Persistent.h"

namespace trovisk {

enum TZCSIntent : uint8_t { iiPerceptual, iiRelative, iiSaturation, iiAbsolute };
TROVISK_ENUM(TZCSIntent, "iiPerceptual", "iiRelative", "iiSaturation", "iiAbsolute")

enum TZCSPrecalculation : uint8_t { pcNone, pcNormal, pcHighRes, pcLowRes };
TROVISK_ENUM(TZCSPrecalculation, "pcNone", "pcNormal", "pcHighRes", "pcLowRes")

enum TZCSFormat : uint8_t { ifBGR8, ifRGB8, ifGRAY8, ifCMY8, ifCMYK8, ifKYMC8 };
TROVISK_ENUM(TZCSFormat, "ifBGR8", "ifRGB8", "ifGRAY8", "ifCMY8", "ifCMYK8", "ifKYMC8")

enum TZCSSoftProofing : uint8_t { spSoftProofing, spGamutWarning };
TROVISK_ENUM(TZCSSoftProofing, "spSoftProofing", "spGamutWarning")
using TZCSSoftProofings = TSet<TZCSSoftProofing>;

}  // namespace trovisk
