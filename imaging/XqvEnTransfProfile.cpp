// The colour-profile transform of the effect transforms, on Little CMS 2.

#include <lcms2.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "imaging/ParallelRows.h"
#include "imaging/TrueColorRows.h"
#include "imaging/XqvEnTransf.h"

namespace trovisk {

// The flag word is handed to the engine as it stands: its values are the
// engine's own.
static_assert(cmsFLAGS_BLACKPOINTCOMPENSATION == 0x2000 && cmsFLAGS_NULLTRANSFORM == 0x0200 &&
              cmsFLAGS_NOOPTIMIZE == 0x0100 && cmsFLAGS_HIGHRESPRECALC == 0x0400 &&
              cmsFLAGS_LOWRESPRECALC == 0x0800 && cmsFLAGS_SOFTPROOFING == 0x4000 &&
              cmsFLAGS_GAMUTCHECK == 0x1000);
static_assert(INTENT_PERCEPTUAL == iiPerceptual && INTENT_RELATIVE_COLORIMETRIC == iiRelative &&
              INTENT_SATURATION == iiSaturation && INTENT_ABSOLUTE_COLORIMETRIC == iiAbsolute);

namespace {

cmsUInt32Number EngineFormat(TZCSFormat Format) {
  switch (Format) {
    case ifBGR8: return TYPE_BGR_8;
    case ifRGB8: return TYPE_RGB_8;
    case ifGRAY8: return TYPE_GRAY_8;
    case ifCMY8: return TYPE_CMY_8;
    case ifCMYK8: return TYPE_CMYK_8;
    case ifKYMC8: return TYPE_KYMC_8;
  }
  return 0;
}

// Rows are three bytes a pixel: other layouts would read or write past them.
bool ThreeBytes(TZCSFormat Format) { return Format == ifBGR8 || Format == ifRGB8 || Format == ifCMY8; }

// Names count as the same profile when they lead to the same file on disk
// (names differing in letter case are two files here).
bool SameFile(const std::string& A, const std::string& B) {
  std::error_code error;
  return std::filesystem::equivalent(A, B, error) && !error;
}

bool IsFile(const std::string& Name) {
  std::error_code error;
  return std::filesystem::is_regular_file(Name, error);
}

struct ContextDeleter {
  void operator()(cmsContext c) const { cmsDeleteContext(c); }
};
struct ProfileDeleter {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Context = std::unique_ptr<_cmsContext_struct, ContextDeleter>;
using Profile = std::unique_ptr<void, ProfileDeleter>;
using Transform = std::unique_ptr<void, TransformDeleter>;

}  // namespace

uint16_t TZCSTransform::GetTransformFlags() const {
  uint16_t flags = 0;
  if (WBCompensation) flags += 0x2000;
  if (NoTransForm) flags += 0x0200;
  switch (Precalculation) {
    case pcNone: flags += 0x0100; break;
    case pcNormal: break;
    case pcHighRes: flags += 0x0400; break;
    case pcLowRes: flags += 0x0800; break;
  }
  if (SoftProofing.Has(spSoftProofing)) flags += 0x4000;
  if (SoftProofing.Has(spGamutWarning)) flags += 0x1000;
  return flags;
}

void TZCSTransform::Apply(TDibGraphic* Graphic) {
  if (SourceProfile.empty() || TargetProfile.empty() || Graphic->Empty()) return;
  const bool proof = !ProofProfile.empty();
  if (!proof && SameFile(SourceProfile, TargetProfile)) return;
  if (proof && SameFile(SourceProfile, TargetProfile) && SameFile(SourceProfile, ProofProfile)) return;
  if (!IsFile(SourceProfile) || !IsFile(TargetProfile) || (proof && !IsFile(ProofProfile))) return;
  if (!ThreeBytes(InputFormat) || !ThreeBytes(OutputFormat)) return;
  TKeepResolution keep(*Graphic);
  try {
    // A context of our own: no engine state is shared with other callers,
    // and its errors (a corrupt profile, a layout the profile cannot take)
    // show only as a missing profile or transform.
    Context context(cmsCreateContext(nullptr, nullptr));
    if (!context) return;
    cmsSetLogErrorHandlerTHR(context.get(), nullptr);
    Profile source(cmsOpenProfileFromFileTHR(context.get(), SourceProfile.c_str(), "r"));
    Profile target(cmsOpenProfileFromFileTHR(context.get(), TargetProfile.c_str(), "r"));
    Profile proofing(proof ? cmsOpenProfileFromFileTHR(context.get(), ProofProfile.c_str(), "r") : nullptr);
    if (!source || !target || (proof && !proofing)) return;
    const int w = Graphic->Width(), h = Graphic->Height();
    const int threads = TransformWorkers(static_cast<int64_t>(w) * h, h);
    cmsUInt32Number flags = GetTransformFlags();
    // One transform serves every thread when it keeps no one-pixel cache;
    // the cache only ever repeats a value the engine computed, so the bytes
    // are the same.
    if (threads > 1) flags |= cmsFLAGS_NOCACHE;
    Transform transform(proof ? cmsCreateProofingTransformTHR(context.get(), source.get(), EngineFormat(InputFormat),
                                                              target.get(), EngineFormat(OutputFormat),
                                                              proofing.get(), Intent, ProofIntent, flags)
                              : cmsCreateTransformTHR(context.get(), source.get(), EngineFormat(InputFormat),
                                                      target.get(), EngineFormat(OutputFormat), Intent, flags));
    if (!transform) return;
    MakeTrueColor(*Graphic);
    // Each row is converted into a buffer of its own, then copied back.
    const size_t rowBytes = static_cast<size_t>(3) * w;
    ParallelFor(
        h, threads,
        [&](int64_t y) {
          uint8_t* row = Graphic->GetScanline(static_cast<int>(y));
          std::vector<uint8_t> converted(rowBytes);
          cmsDoTransform(transform.get(), row, converted.data(), static_cast<cmsUInt32Number>(w));
          std::memcpy(row, converted.data(), rowBytes);
        },
        nullptr);
    Graphic->ClearFrames();
    FinishProgress();
  } catch (...) {
    // the picture stays as the last completed step left it
  }
}

void TZCSTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  Dest->Assign(Source);
  Apply(Dest);
}

}  // namespace trovisk
