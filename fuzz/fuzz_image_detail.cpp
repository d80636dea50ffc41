// The packet of an image detail travels in recipes and batch files as the
// binary form of its parameter model: any bytes there must be refused with
// the detail's error or give a packet whose macros expand for a picture,
// which merges into a picture's packet and writes as one the reader takes
// back; never a crash or a hang.


#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzModelUnit.h"
#include "FuzzTry.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"
#include "model/uWallSchedImageDetail.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"
#include "platform/Dialogs.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

using namespace trovisk;

// The built definitions, the macros and a home of the run's own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char name[] = "fuzz_image_detail";
  fuzz::StartDetailUnits("trovisk-fuzz-detail-XXXXXX", name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (256u << 10)) return 0;
  fuzz::CancelEveryDialog();
  // Clean errors (the detail's, a name XML cannot hold ...) end the input.
  fuzz::Try([&] {
    TOwned<TImageDetail> detail = Make<TImageDetail>();
    detail->XMPStream.Data.assign(reinterpret_cast<const char*>(data), size);
    // A picture that is not there: its name alone feeds the macros.
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetFileName("/nonexistent/O'Brien 1\"2.jpg");
    TXMP packet(true);
    ApplyDetailToXMP(detail.get(), &packet, item.get(), nullptr, nullptr, nullptr, nullptr);
    packet.RemoveTechnicalGroups();
    TXMP target(false);
    target.MergeFrom(&packet, true, true);
    TStringList written;
    target.SaveToStrings(written);
    TXMP reread(false);
    reread.LoadFromStrings(written, "");
    if (!written.empty() && reread.ReadFailed()) std::abort();
  });
  return 0;
}
