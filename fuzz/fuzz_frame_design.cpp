// Frame-design files come from elsewhere (shared designs): the bytes read as
// a design file, compressed and plain, must load or be refused with an
// error, and every design a file yields must frame a small picture or fail
// with an error, never crash, hang or make a picture past the bitmap limit.


#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzModelUnit.h"
#include "FuzzTry.h"
#include "foundation/uPublic.h"
#include "imaging/EnDiGrph.h"
#include "imaging/Graphic.h"
#include "imaging/RasterImage.h"
#include "model/uWallSchedFrameDesign.h"
#include "model/uWallSchedUnit.h"
#include "objectmodel/ModelFile.h"

using namespace trovisk;

namespace {

void FrameEvery(TFrameDesignModel& Model) {
  for (int i = 0; i < Model.FrameDesigns->Count(); ++i) {
    fuzz::Try([&] {
      TDibGraphic source;
      source.NewImage(64, 48, ifTrueColor, nullptr, 96, 96);
      TBitmap framed;
      Model.FrameDesigns->GetItem(i)->ApplyToImage(&source, framed, nullptr, nullptr);
      if (static_cast<int64_t>(framed.Width()) * framed.Height() > RasterImage::kMaxPixels) __builtin_trap();
    });
  }
}

}  // namespace

// Captions draw text (an offscreen application) and watermarks decode by
// the model unit's picture types; the settings and data folders of the run
// are a temporary home of its own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char name[] = "fuzz_frame_design";
  fuzz::StartModelUnit("trovisk-fuzz-frame-XXXXXX", name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (bool compressed : {true, false}) {
    fuzz::Try([&] {
      TOwned<TFrameDesignModel> model = Make<TFrameDesignModel>();
      TModelStream stream;
      stream.Data.assign(in);
      model->LoadFromStream(stream, compressed);
      model->UpgradeLoaded();
      FrameEvery(*model);
    });
  }
  return 0;
}
