#pragma once
// The colour-profile conversion a save or a RAW development may apply: the
// three profile files, the intents and the transform's options.

#include <string>

#include "imaging/XqvEnTransf.h"
#include "model/uWallSched.h"

namespace trovisk {

// The full name of the sRGB profile the model unit found at start-up, or
// empty: the default profile of every new TZCSSettings.
std::string& SRGBProfilePath();

class TZCSSettings : public TZTIObject {
  TROVISK_CLASS(TZCSSettings, TZTIObject)
public:
  void AfterConstruction() override;

  std::string SourceZCSFile;
  std::string TargetZCSFile;
  std::string ProofZCSFile;
  TZCSIntent Intent = iiPerceptual;
  TZCSIntent ProofIntent = iiAbsolute;
  bool WBCompensation = true;
  bool NoTransForm = false;
  TZCSPrecalculation Precalculation = pcNormal;
  TZCSFormat InputFormat = ifBGR8;
  TZCSFormat OutputFormat = ifBGR8;
  bool AutoInputProfile = true;  // a profile embedded in the picture is its source
  TZCSSoftProofings SoftProofing;
};

}  // namespace trovisk
