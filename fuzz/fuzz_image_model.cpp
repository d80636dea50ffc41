// Image model files come from elsewhere (a copied profile folder, a shared
// album): the bytes read as a model file, compressed or plain, must load or
// be refused with an error, and what loads must come up to date (older
// collections, template pictures and layers, resource pictures), never
// crash, hang or leak.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzModelUnit.h"
#include "FuzzTry.h"
#include "model/uWallSchedImageModel.h"
#include "objectmodel/ModelFile.h"

using namespace trovisk;

// Pictures of resources and frame layers decode by the model unit's picture
// types; the settings, secrets and data folders of the run are a temporary
// home of its own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char name[] = "fuzz_image_model";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  fuzz::StartModelUnit("trovisk-fuzz-model-XXXXXX", name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Compressed when the bytes begin as a zlib stream does, so a run loads once.
  const bool zlib = size > 0 && data[0] == 0x78;
  for (bool compressed : {zlib}) {
    fuzz::Try([&] {
      TOwned<TImageModel> model = Make<TImageModel>();
      TModelStream stream;
      stream.Data.assign(in);
      model->LoadFromStream(stream, compressed);
      model->UpgradeLoaded();
      // Every item finds its model, however deep its collection lies.
      for (int g = 0; g < model->Galleries->Count(); ++g) {
        TImageCollections* list = model->Galleries->GetItem(g)->Collections.get();
        for (int c = 0; c < list->Count(); ++c)
          for (int i = 0; i < list->GetItem(c)->Items->Count(); ++i)
            if (GetImageModel(*list->GetItem(c)->Items->GetItem(i)) != model.get()) __builtin_trap();
      }
    });
  }
  return 0;
}
