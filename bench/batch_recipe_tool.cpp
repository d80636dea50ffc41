// trovisk_batch_recipe OUTDIR KB FILE...
// The batch effect processor as one command: the FILEs as the images of its
// collection, the recipe resize to 1600 pixels with Lanczos3, sharpen 30 and
// a save as JPEG files of at most KB kilobytes keeping their Exif, run into
// OUTDIR. The run stays on one thread; the resize, the filters and the size
// search split their rows over the cores, and the next picture is decoded
// meanwhile. Standard error gets the run's time, the files written, the
// read-aheads used and any error line.
//   TROVISK_THREADS=n: the routines on n threads (1 for one process per core)
//   TROVISK_READ_AHEAD=0: every picture decoded in its turn

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "foundation/uPublic.h"
#include "imaging/EnTransf.h"
#include "imaging/ParallelRows.h"
#include "macro/uMacroParser.h"
#include "metadata/TargetSizeSave.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedUnit.h"
#include "objectmodel/DBXOM.h"
#include "xmp/uXMPDefinitions.h"

using namespace trovisk;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUTDIR KB FILE...\n", argv[0]);
    return 2;
  }
  try {
    StartPublicUnit();
    InitModelUnit();
    InitMacroRegistries();
    static TOwned<TMacroParamModel> definitions = Make<TMacroParamModel>();
    XMPDefinitionModel = definitions.get();
    BuildXmpDefinitionModel(false);
    if (const char* threads = std::getenv("TROVISK_THREADS")) {
      SetTargetSizeThreadCount(std::atoi(threads));
      SetResampleThreadCount(std::atoi(threads));
      SetTransformThreadCount(std::atoi(threads));
    }
    TOwned<TBatchEffectProcessor> batch = Make<TBatchEffectProcessor>();
    if (const char* ahead = std::getenv("TROVISK_READ_AHEAD")) batch->ReadAhead = std::string(ahead) != "0";
    batch->OutputFolder = std::filesystem::absolute(argv[1]).string();
    for (int i = 3; i < argc; ++i)
      batch->Collection->Items->Add()->SetFileName(std::filesystem::absolute(argv[i]).string());
    TEffectObject* resize = batch->Effects->Add();
    resize->SetEffect(efResize);
    resize->ResizeSettings->Width = resize->ResizeSettings->Height = 1600;
    resize->ResizeSettings->Interpolated = true;
    resize->ResizeSettings->Filter = ifLanczos3;
    TEffectObject* sharpen = batch->Effects->Add();
    sharpen->SetEffect(efSharpen);
    sharpen->EffectValue = 30;
    TEffectObject* save = batch->Effects->Add();
    save->SetEffect(efConvertFile);
    save->SaveSettings->JPGFileSized = true;
    save->SaveSettings->JPGMaxFileSize = static_cast<uint32_t>(std::atoi(argv[2])) * 1024;
    save->SaveSettings->JPGKeepExif = true;

    TStringList written;
    const auto t0 = std::chrono::steady_clock::now();
    batch->Process(&written, true);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    for (const std::string& line : batch->Errors) std::fprintf(stderr, "%s\n", line.c_str());
    std::fprintf(stderr, "run %.1f ms; %zu files written; %d read-aheads used\n", ms, written.size(),
                 batch->ReadAheadsUsed);
    return batch->Errors.empty() && written.size() == static_cast<size_t>(argc - 3) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
