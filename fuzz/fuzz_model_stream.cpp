// Model files arrive from outside (shared frame designs, upload records read
// back from a server): the reader, the text conversion both ways and the
// inflater must refuse any input with an error, never crash.

#include <cstdint>
#include <string>
#include <string_view>

#include "objectmodel/ModelFile.h"
#include "objectmodel/uEditRefs.h"

using namespace trovisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  try {
    auto m = Make<TEditReferenceModel>();
    TModelStream s;
    s.Data.assign(in);
    m->LoadFromStream(s, size > 0 && data[0] == 0x78);
    (void)WriteComponentStream(*m);
  } catch (const std::exception&) {
  }
  try {
    std::string text = ObjectBinaryToText(in);
    (void)ObjectTextToBinary(text);
  } catch (const std::exception&) {
  }
  try {
    (void)ObjectTextToBinary(in);
  } catch (const std::exception&) {
  }
  try {
    (void)DecompressModelStream(in, 1 << 20);
  } catch (const std::exception&) {
  }
  return 0;
}
