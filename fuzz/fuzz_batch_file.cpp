// Batch files come from elsewhere (a recipe mailed along, a shared folder):
// the bytes read as one, compressed, plain or as text, must load or be
// refused with an error. A file that does not store images leaves the
// current ones; none reaches the image model through its paths; whatever
// loads writes again as a file that reads back; every sub-folder gives one
// valid folder name and every result stays in the output folder. Never a
// crash, a hang or a leak.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "FuzzModelUnit.h"
#include "FuzzTry.h"
#include "foundation/omPublicText.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSched.h"
#include "model/uWallSchedImageModel.h"
#include "objectmodel/ModelFile.h"

using namespace trovisk;

namespace {

namespace fs = std::filesystem;

constexpr const char* kCurrent = "/nonexistent/current.jpg";
constexpr int kThumbSize = 123;

std::string& Folder() {
  static std::string folder;
  return folder;
}

void Fail() { __builtin_trap(); }

void WriteFile(const std::string& Name, std::string_view Bytes) {
  std::ofstream out(Name, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!out) Fail();
}

// Each sub-folder's name is one valid folder name; every image's result
// lies in the output folder (or the name is refused). At most Budget images.
void CheckLevel(TBatchEffectProcessor& Batch, TImageCollection& C, const std::string& SubFolder, int& Budget) {
  const std::string out = Batch.OutputFolder + "/";
  for (int i = 0; i < C.Items->Count() && Budget > 0; ++i, --Budget) {
    fuzz::Try([&] {
      const std::string target = Batch.GetTargetName(C.Items->GetItem(i), SubFolder);
      if (target.compare(0, out.size(), out) != 0 || target.find("/../") != std::string::npos) Fail();
    });
  }
  for (int i = 0; i < C.SubFolders->Count() && Budget > 0; ++i) {
    TImageCollection* sub = C.SubFolders->GetItem(i);
    const std::string name = TBatchEffectProcessor::SubFolderName(*sub, i + 1);
    if (!IsValidFileName(name) || name == "." || name == ".." || name.find('/') != std::string::npos) Fail();
    --Budget;
    CheckLevel(Batch, *sub, SubFolder + name + "/", Budget);
  }
}

// What loaded: the model untouched, the current image kept (from a file)
// unless it stores images, and a file written from it reads back.
void CheckLoaded(TBatchEffectProcessor& Batch, TImageModel& Model, bool FromFile) {
  if (Batch.GetModel() != &Model || Model.Options->ThumbSize != kThumbSize) Fail();
  if (FromFile && !Batch.SaveImages &&
      (Batch.Collection->Items->Count() != 1 || Batch.Collection->Items->GetItem(0)->GetFileName() != kCurrent))
    Fail();
  const std::string again = Folder() + "/again.batch";
  {
    TPhotoDateSuspension suspended;
    Batch.SaveToFile(again, true);
  }
  TOwned<TBatchEffectProcessor> reread = Make<TBatchEffectProcessor>();
  try {
    reread->LoadFromFile(again, true);
  } catch (const std::exception&) {
    Fail();
  }
  if (reread->Effects->Count() != Batch.Effects->Count()) Fail();
  // As a run does, the output folder is made first.
  Batch.OutputFolder = Folder() + "/out";
  std::error_code ec;
  fs::create_directories(Batch.OutputFolder, ec);
  int budget = 64;
  CheckLevel(Batch, *Batch.Collection, "", budget);
  fs::remove_all(Batch.OutputFolder, ec);
}

}  // namespace

// The models of a recipe, the built definitions and the macros of its
// details, and a home of the run's own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char name[] = "fuzz_batch_file";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  Folder() = fuzz::StartDetailUnits("trovisk-fuzz-batch-XXXXXX", name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (256u << 10)) return 0;
  fuzz::CancelEveryDialog();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string file = Folder() + "/input.batch";
  // The form the bytes are in (a zlib stream, the text form, else the
  // binary one), so a run loads once; a mutated first byte tries the others.
  const int first = in.empty() ? 0 : static_cast<unsigned char>(in[0]);
  const int sniffed = first == 0x78 ? 0 : first == 'o' || first == ' ' || first == '\t' || first == '\n' ? 2 : 1;
  for (const int form : {sniffed}) {
    TOwned<TImageModel> model = Make<TImageModel>();
    model->Options->ThumbSize = kThumbSize;
    TOwned<TBatchEffectProcessor> batch = Make<TBatchEffectProcessor>();
    batch->SetModel(model.get());
    batch->Collection->Items->Add()->SetFileName(kCurrent);
    batch->NewModel();
    bool loaded = false;
    fuzz::Try([&] {
      if (form == 2) {
        // The text form is read as a stream: the current images stay parked.
        batch->LoadFromText(std::string(in));
      } else {
        WriteFile(file, in);
        batch->LoadFromFile(file, form == 0);
      }
      loaded = true;
    });
    if (!loaded) {
      // A file that cannot be read leaves the images where they were.
      if (form != 2 && (batch->Collection->Items->Count() != 1 ||
                        batch->Collection->Items->GetItem(0)->GetFileName() != kCurrent))
        Fail();
      if (batch->GetModel() != model.get() || model->Options->ThumbSize != kThumbSize) Fail();
      continue;
    }
    fuzz::Try([&] { CheckLoaded(*batch, *model, form != 2); });
  }
  return 0;
}
