/*
 * Fills a picture from a camera raw file, trying the cheap sources first. LoadFromFile looks for
 * an embedded preview through TQuickLoader, a scan for JPEG data or the TIFF tags, and falls back
 * on DevelopFile, which has RunConverter write a temporary PPM file through a dynamically loaded
 * library and decodes that. The converter path and the development factory are process-wide and
 * guarded by one mutex, while a second, recursive one lets only one thread convert at a time. A
 * factory has to be registered before the load that should use it.
 */
#include "imaging/meta/EnRawGr.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "imaging/ImageLibraryGraphics.h"
#include "imaging/ImageModelServices.h"
#include "imaging/PnmCodec.h"
#include "imaging/meta/uRAWQuickLoad.h"
#include "metadata/uztTif.h"
#include "platform/AppPaths.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

// The smallest pixel count of a scanned preview.
constexpr int64_t kMinScannedPixels = 172800;
// Files this small that have no usable preview are not developed.
constexpr int64_t kMinDevelopedFileSize = 1048576;

using TReadRaw = int (*)(const char*, const char*, int, int, int, int, int, float, float, float, float, float);

// Not recursive, so code holding it must not call RawConverterPath or the other functions that
// take it. RunConverter takes it while holding RawConverterLock; taking the two in the opposite
// order could deadlock.
std::mutex& StateLock() {
  static std::mutex lock;
  return lock;
}

// lookedUp tells "not searched yet" from "searched and found nothing", so a failed search is
// remembered too and not repeated.
struct TRawUnitState {
  bool lookedUp = false;
  std::string path;
  TRawDevelopmentFactory factory;
};

TRawUnitState& State() {
  static TRawUnitState state;
  return state;
}

bool IsFile(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::is_regular_file(Name, ec);
}

// The result is made absolute because RunConverter ignores any path that does not start with a
// slash.
std::string LookUpConverter() {
  for (const std::string& candidate :
       {GetProgramLibraryFolder() + "/Tools/raw/dcraw.so", GetExecutableFolder() + "/dcraw.so"}) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(candidate, ec);
    if (!ec && IsFile(absolute.string())) return absolute.lexically_normal().string();
  }
  return {};
}

bool OneOf(const std::string& Ext, std::initializer_list<const char*> List) {
  return std::any_of(List.begin(), List.end(), [&](const char* e) { return Ext == e; });
}

// The -1 for an unreadable size fails LoadFromFile's minimum test, so such a file is not
// developed.
int64_t FileSize(const std::string& FileName) {
  std::error_code ec;
  const auto size = fs::file_size(FileName, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

// Stands in when no factory is registered or the factory returns null: default converter settings,
// and the decoded pixels stay as they are.
class TDefaultDevelopment : public TRawDevelopment {
public:
  TRawConverterSettings& Converter() override { return settings_; }
  void Develop(TDibGraphic&, const std::string&) override {}

private:
  TRawConverterSettings settings_;
};

// Removes a file when it goes out of scope, on every path.
struct TRemoveOnExit {
  std::string name;
  ~TRemoveOnExit() {
    std::error_code ec;
    fs::remove(name, ec);
  }
};

struct TLibrary {
  void* handle;
  ~TLibrary() {
    if (handle) dlclose(handle);
  }
};

}  // namespace

void RegisterRawDevelopment(TRawDevelopmentFactory Factory) {
  std::lock_guard guard(StateLock());
  State().factory = std::move(Factory);
}

std::string RawConverterPath() {
  std::lock_guard guard(StateLock());
  TRawUnitState& state = State();
  if (!state.lookedUp) {
    state.path = LookUpConverter();
    state.lookedUp = true;
  }
  return state.path;
}

bool IsRawConverterAvailable() { return !RawConverterPath().empty(); }

// Setting lookedUp keeps a later search from overwriting this path. An empty path therefore makes
// the converter count as unavailable, and LoadFromFile then throws.
void SetRawConverterPath(const std::string& Path) {
  std::lock_guard guard(StateLock());
  State().path = Path;
  State().lookedUp = true;
}

std::recursive_mutex& RawConverterLock() {
  static std::recursive_mutex lock;
  return lock;
}

// The loader keeps its own default minimum here; LoadFromFile compares the result with
// MinPreviewSize at its end.
bool TRawGraphic::TiffFallback(const std::string& FileName) {
  TQuickLoader loader;
  return loader.LoadTiffPreview(FileName, this, nullptr) && !IsEmpty();
}

bool TRawGraphic::Scan(const std::string& FileName, char Kind) {
  const TImageModelServices routines = ImageModelServices();
  if (!routines.FindEmbeddedJpeg) return false;
  // The rows below are filled by position, in this field order, which differs from the argument
  // order of FindEmbeddedJpeg.
  struct TScan {
    std::string marker;
    int64_t limit, minLength, maxLength, minPixels, maxPixels;
  };
  const std::string soi("\xFF\xD8\xFF", 3);
  TScan scan;
  switch (Kind) {
    case 'A':
      scan = {soi + "\xE0", 512000, 20480, 10485760, 786432, 0};
      break;
    case 'B':
      scan = {soi, 0, -1, 8388608, 716800, 0};
      break;
    case 'C':
      scan = {soi, 0, -1, 4194304, 307200, 3871488};
      break;
    default:
      scan = {soi, 0, -1, 8388608, kMinScannedPixels, 0};
      break;
  }
  std::ifstream file(FileName, std::ios::binary);
  if (!file) return false;
  // Decoded into a separate picture so that a scan without a result leaves this one untouched.
  TJpegGraphic found;
  int64_t start = 0, end = 0;
  if (!routines.FindEmbeddedJpeg(file, start, end, &found, scan.minPixels, scan.maxPixels, false, scan.minLength,
                                 scan.maxLength, scan.limit, scan.marker))
    return false;
  if (found.IsEmpty()) return false;
  Assign(&found);
  return true;
}

// The converter must be available even when a preview would suffice. A missing file returns
// quietly with the picture unchanged. Through the stages below, failed stays true until one of
// them delivers an image.
void TRawGraphic::LoadFromFile(const std::string& FileName) {
  if (!IsRawConverterAvailable())
    throw ERiduruzoError("Can not locate the DCRAW converter. Please re-install this software.");
  if (!IsFile(FileName)) return;
  developed_ = false;
  const std::string ext = UpperFileExtension(FileName);
  bool failed = true;

  // This writes the member, so the minimum of 320 is still set after the call.
  if (MinPreviewSize == -1 && !ThumbnailMode && UseEmbeddedPreview && ext != ".DNG") MinPreviewSize = 320;

  if (UseEmbeddedPreview) {
    TQuickLoader loader;
    if (MinPreviewSize > 0) loader.MinSize = MinPreviewSize;
    // With a minimum of 160, a .NEF thumbnail takes this branch, and if it fails LoadPreview is
    // not tried; with a minimum of 320 the same file goes to LoadPreview.
    if (MinPreviewSize >= 1 && MinPreviewSize <= 256 && ThumbnailMode && (ext == ".NEF" || ext == ".TIF")) {
      if (loader.LoadTiffPreview(FileName, this, nullptr)) return;
    } else if (loader.LoadPreview(FileName, this, nullptr)) {
      return;
    }
  }

  if (UseEmbeddedPreview) {
    if ((ext == ".NEF" && ThumbnailMode) || ext == ".TIF") {
      // A preview too small for the minimum was loaded above: it is what a thumbnail wants.
      if (!IsEmpty()) return;
      failed = !TiffFallback(FileName);
    } else if (ext == ".DNG") {
      if (ThumbnailMode && MinPreviewSize <= 256) failed = !TiffFallback(FileName);
      else failed = !(Scan(FileName, 'A') || TiffFallback(FileName));
    } else if (ext != ".X3F" && ext != ".RAW") {
      bool found = false;
      try {
        if (ext == ".NEF") {
          found = Scan(FileName, 'B');
        } else if (ext == ".CRW") {
          TTif tif;
          tif.FileName = FileName;
          tif.MaxTagDataSize = 1024;
          tif.UseCache = false;
          tif.LoadMetadata(true, false);
          std::string model;
          tif.GetModel(model);
          // That camera's embedded JPEG is unusable: develop instead.
          if (FoldCase(Trim(model)) == "canon powershot g3") ThumbnailMode = false;
          else found = Scan(FileName, 'C');
        }
        // Kind D accepts smaller images than B: a 640 x 480 JPEG has 307200 pixels, below B's
        // 716800 but above D's 172800.
        if (!found && ext != ".CRW" && ext != ".ERF") found = Scan(FileName, 'D');
      } catch (const std::exception&) {
        found = false;
      }
      if (found) failed = false;
    }
  }

  // Also reached when UseEmbeddedPreview is off, since thumbnails may use embedded images
  // regardless.
  if (failed && ThumbnailMode) {
    if (OneOf(ext, {".NEF", ".DNG", ".ERF", ".TIF"})) {
      failed = !TiffFallback(FileName);
    } else if (OneOf(ext, {".CR2", ".RAF", ".ORF", ".ORD", ".PEF", ".SRF"})) {
      try {
        TTif tif;
        tif.FileName = FileName;
        tif.UseCache = false;
        tif.LoadMetadata(true, false);
        if (tif.HasThumbnail()) {
          const std::vector<uint8_t>& bytes = tif.GetThumbnailStream()->Bytes();
          std::istringstream in(std::string(bytes.begin(), bytes.end()));
          TJpegGraphic thumb;
          thumb.LoadFromStream(in);
          if (!thumb.IsEmpty()) {
            Assign(&thumb);
            failed = false;
          }
        }
      } catch (const std::exception&) {
      }
    }
  }

  // The longer side decides: with a minimum of 320, a 300 x 200 preview is rejected here, then
  // replaced by development or, if the file is 1048576 bytes or less, freed.
  if (!failed && MinPreviewSize > 0 && std::max(Width(), Height()) < MinPreviewSize) failed = true;
  if (!failed) return;
  if (FileSize(FileName) > kMinDevelopedFileSize) {
    DevelopFile(FileName, ext);
  } else {
    FreeImage();
  }
}

void TRawGraphic::DevelopFile(const std::string& FileName, const std::string& Extension) {
  std::unique_ptr<TRawDevelopment> development;
  {
    TRawDevelopmentFactory factory;
    {
      std::lock_guard guard(StateLock());
      // Copied under the lock but called after its release, so a factory may itself use the
      // functions that take StateLock.
      factory = State().factory;
    }
    if (factory) development = factory(FileName);
  }
  if (!development) development = std::make_unique<TDefaultDevelopment>();

  const std::string folder = GetTempDir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The unique name keeps simultaneous loads apart. Created before the converter runs, the guard
  // also removes a partial file when conversion or decoding throws.
  const TRemoveOnExit output{(fs::path(folder) / (CreateGUIDText() + ".ppm")).string()};
  TRawConverterSettings& settings = development->Converter();
  if (ThumbnailMode || UseEmbeddedPreview) settings.HalfSize = true;
  RunConverter(FileName, output.name, settings);
  // RunConverter returns without an error when the library cannot be opened; the missing output is
  // noticed here, and the picture stays as it was.
  if (!IsFile(output.name)) return;
  // Decoded straight into this picture: a developed file is large, and
  // every copy of it counts.
  {
    std::string bytes;
    {
      std::ifstream in(output.name, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    RasterImage image;
    try {
      image = DecodePnm(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    } catch (const std::exception& e) {
      throw ERiduruzoError(e.what());
    }
    // Swapping with an empty string releases the memory, which clear() need not do, before
    // RasterToDib allocates the picture.
    std::string().swap(bytes);
    RasterToDib(image, *this);
  }
  development->Develop(*this, FileName);
  // Set last, so an exception on the way leaves the false that LoadFromFile stored.
  developed_ = !IsEmpty();
}

void TRawGraphic::RunConverter(const std::string& InputFile, const std::string& OutputFile,
                               TRawConverterSettings& Settings) {
  std::lock_guard guard(RawConverterLock());
  if (ForceHalfSize) Settings.HalfSize = true;
  const std::string path = RawConverterPath();
  // Only ever an absolute path: never a library the loader would search for.
  if (path.empty() || path.front() != '/') return;
  // RTLD_NOW makes a library with unresolved symbols fail here and not in the middle of a
  // conversion. Declared after guard, the library is closed before the lock is released.
  const TLibrary library{dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)};
  if (!library.handle) return;
  const auto readRaw = reinterpret_cast<TReadRaw>(dlsym(library.handle, "read_raw"));
  if (!readRaw) throw ERiduruzoError("An error occurred");
  // Quick interpolation wins over AHD: with both set, the third argument is 0 and the seventh is
  // 1. The cast from dlsym is unchecked, so TReadRaw must match the library's function exactly.
  const int result =
      readRaw(InputFile.c_str(), OutputFile.c_str(), Settings.AhdInterpolation && !Settings.QuickInterpolation ? 1 : 0,
              Settings.HalfSize ? 1 : 0, Settings.AutoWB ? 1 : 0, Settings.CustomWB ? 1 : 0,
              Settings.QuickInterpolation ? 1 : 0, Settings.Gamma, Settings.Brightness, Settings.RedScale,
              Settings.GreenScale, Settings.BlueScale);
  if (result != 0) throw ERiduruzoError("Error while converting RAW file. (" + std::to_string(result) + ")");
}

}  // namespace trovisk
