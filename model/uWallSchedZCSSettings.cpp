/*
 * Publishes the conversion settings under their property names and starts each new settings object
 * on one shared default profile path.
 */
#include "model/uWallSchedZCSSettings.h"

namespace trovisk {

// The string is created at the first call, so static initialisers may already use it.
std::string& SRGBProfilePath() {
  static std::string path;
  return path;
}

TROVISK_PUBLISHED(TZCSSettings,
  Published("SourceZCSFile", &TZCSSettings::SourceZCSFile),
  Published("TargetZCSFile", &TZCSSettings::TargetZCSFile),
  Published("ProofZCSFile", &TZCSSettings::ProofZCSFile),
  Published("Intent", &TZCSSettings::Intent),
  Published("ProofIntent", &TZCSSettings::ProofIntent),
  Published("WBCompensation", &TZCSSettings::WBCompensation),
  Published("NoTransForm", &TZCSSettings::NoTransForm),
  Published("Precalculation", &TZCSSettings::Precalculation),
  Published("InputFormat", &TZCSSettings::InputFormat),
  Published("OutputFormat", &TZCSSettings::OutputFormat),
  Published("AutoInputProfile", &TZCSSettings::AutoInputProfile),
  Published("SoftProofing", &TZCSSettings::SoftProofing))

void TZCSSettings::AfterConstruction() {
  TZTIObject::AfterConstruction();
  // Copies the path as it stands now; a later change does not reach existing objects.
  SourceZCSFile = TargetZCSFile = ProofZCSFile = SRGBProfilePath();
}

}  // namespace trovisk
