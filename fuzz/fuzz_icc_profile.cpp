// Colour profiles come embedded in photographs of unknown origin: any bytes
// as a source, target or proof profile must leave the picture converted or
// untouched, never crash; the profile extraction must take any file.

#include <lcms2.h>

#include <cstdint>
#include <exception>
#include <string>

#include "FuzzInputFile.h"
#include "imaging/XqvEnTransf.h"
#include "imaging/meta/EmbeddedProfile.h"

using namespace trovisk;

namespace {

// A known good profile beside the input, written once.
const std::string& SrgbProfile() {
  static const std::string file = [] {
    const uint8_t none = 0;
    std::string name = fuzz::WriteInputFile(&none, 0, ".srgb.icc");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const bool saved = srgb && cmsSaveProfileToFile(srgb, name.c_str());
    if (srgb) cmsCloseProfile(srgb);
    return saved ? name : std::string();
  }();
  return file;
}

void Convert(const std::string& Source, const std::string& Target, const std::string& Proof, TZCSIntent Intent,
             bool Bpc) {
  TDibGraphic g;
  g.NewImage(17, 3, ifTrueColor, nullptr, 72, 72);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 17; ++x) g.SetPixel(x, y, static_cast<uint32_t>(x * 0x0F0F0F + y * 0x400000));
  TZCSTransform t;
  t.SourceProfile = Source;
  t.TargetProfile = Target;
  t.ProofProfile = Proof;
  t.Intent = Intent;
  t.WBCompensation = Bpc;
  if (!Proof.empty()) t.SoftProofing = {spSoftProofing, spGamutWarning};
  t.Apply(&g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& srgb = SrgbProfile();
  const std::string profile = fuzz::WriteInputFile(data, size, ".icc");
  if (srgb.empty() || profile.empty()) return 0;
  const TZCSIntent intent = static_cast<TZCSIntent>(size > 64 ? data[64] & 3 : 0);
  const bool bpc = size > 65 && (data[65] & 1);
  // Byte 66 picks one use of the bytes: a source, a target or a proof
  // profile, or a file to extract a profile from (each transform costs most
  // of a run).
  switch (size > 66 ? data[66] & 3 : size & 3) {
    case 0: Convert(profile, srgb, "", intent, bpc); break;
    case 1: Convert(srgb, profile, "", intent, bpc); break;
    case 2: Convert(srgb, srgb, profile, intent, bpc); break;
    default:
      try {
        const std::string extracted = profile + ".out";
        if (ExtractEmbeddedProfile(profile, extracted)) Convert(extracted, srgb, "", intent, bpc);
      } catch (const std::exception&) {
      }
  }
  return 0;
}
