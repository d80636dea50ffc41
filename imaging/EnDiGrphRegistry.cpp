/*
 * Keeps two lists of graphic formats and answers from them which class reads a file and what a
 * file dialog offers. Both sit in one registry, filled with the defaults on first use and guarded
 * by one lock. The extension list serves lookups by file name, where the first match wins; the
 * picture list feeds the masks and the dialog filter. Loading and saving by name pass through a
 * memory stream when a remote-file client is set; a local save goes through a temporary file and a
 * rename.
 */
#include "imaging/EnDiGrphRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <random>
#include <utility>

#include "foundation/uPublic.h"
#include "imaging/EnJpgGr.h"
#include "imaging/GifPicture.h"
#include "imaging/ImageLibraryGraphics.h"
#include "imaging/jpegex.h"

namespace trovisk {

namespace {

std::string Upper(std::string s) {
  // The cast is needed because toupper is undefined for negative values, which a char above 127
  // may be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The extension of FileName with its dot ("" when it has none). A dot in a
// folder name is not an extension.
std::string ExtractFileExt(const std::string& FileName) {
  size_t dot = FileName.rfind('.');
  size_t slash = FileName.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return FileName.substr(dot);
}

// Both lists are guarded by lock. It is recursive because NewGraphicForFile holds it while
// GetGraphicClassForFile takes it again.
struct Registry {
  std::recursive_mutex lock;
  std::vector<std::pair<std::string, TDibGraphicClass>> extensions;  // upper case, in registration order
  std::vector<TPictureFileFormat> picture;                          // the picture container's formats
};

void RegisterDefaultFormats(Registry& r);

Registry& TheRegistry() {
  // Made on first use; the format classes register while it is made, in the
  // order their units start.
  static Registry* registry = [] {
    // Never deleted, so calls made while other statics are being destroyed still find it.
    // RegisterDefaultFormats gets the object passed in, since calling TheRegistry from here would
    // re-enter the static's initialisation.
    auto* r = new Registry;
    RegisterDefaultFormats(*r);
    return r;
  }();
  return *registry;
}

// Takes no lock, so the caller must hold it or still be making the registry. Duplicates are not
// looked for: an extension added twice is in both lists twice.
void Append(Registry& r, const std::string& Extension, const std::string& Description, TDibGraphicClass GraphicClass) {
  r.picture.push_back({Lower(Extension), Description, GraphicClass});
  r.extensions.emplace_back(Upper(Extension), GraphicClass);
}

void RegisterDefaultFormats(Registry& r) {
  struct Entry {
    const char* extension;
    const char* description;
    TDibGraphicClass graphicClass;
  };
  const Entry entries[] = {
      {"JPG", "JPEG", GraphicClassOf<TJpegGraphic>()},
      {"JPEG", "JPEG", GraphicClassOf<TJpegGraphic>()},
      {"TIF", "TIFF file", GraphicClassOf<TTiffGraphic>()},
      {"TIFF", "TIFF file", GraphicClassOf<TTiffGraphic>()},
      {"PCX", "ZSoft PC Paintbrush", GraphicClassOf<TPcxGraphic>()},
      {"PCC", "ZSoft PC Paintbrush", GraphicClassOf<TPcxGraphic>()},
      {"DCX", "DCX file", GraphicClassOf<TDcxGraphic>()},
      {"PNG", "Portable Network Graphic", GraphicClassOf<TPngGraphic>()},
      {"PPM", "Portable Pixelmap", GraphicClassOf<TPpmGraphic>()},
      {"PGM", "Portable Greymap", GraphicClassOf<TPpmGraphic>()},
      {"PBM", "Portable Bitmap", GraphicClassOf<TPpmGraphic>()},
      {"EPS", "Encapsulated postscript", GraphicClassOf<TEPSGraphic>()},
      {"TGA", "Truevision Targa", GraphicClassOf<TTgaGraphic>()},
      {"VST", "Truevision Vista", GraphicClassOf<TTgaGraphic>()},
      {"AFI", "Truevision Targa", GraphicClassOf<TTgaGraphic>()},
  };
  for (const Entry& e : entries) Append(r, e.extension, e.description, e.graphicClass);
  // The compressed-picture class registers with the picture container only.
  for (const char* extension : {"jpeg", "jpg"})
    r.picture.push_back({extension, "JPEG Image File", nullptr, [] () -> TGraphic* { return new TJPEGImage; }});
  // So does the GIF picture: the image item reads GIF files on its own.
  r.picture.push_back({"gif", "GIF Image", nullptr, []() -> TGraphic* { return new TGIFImage; }});
}

}  // namespace

// A failed save never leaves a user's picture cut short.
void ReplaceFileSafely(const std::string& FileName, const std::string& Bytes) {
  namespace fs = std::filesystem;
  const fs::path target(FileName);
  // The temporary file goes into the target's own folder because rename cannot cross file systems;
  // a bare "a.jpg" has no parent path and uses ".".
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device random;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", random());
    temporary = (folder / ("." + target.filename().string() + "." + suffix + ".tmp")).string();
    // O_EXCL makes open fail on a name that exists instead of reusing that file. Just this failure
    // earns another random suffix, up to 100 tries; a different error ends the loop at once.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw std::runtime_error("Cannot create file \"" + FileName + "\"");
  struct stat existing {};
  // The rename puts a different file under the name, so the permission bits of the old one are
  // carried over first.
  if (::stat(FileName.c_str(), &existing) == 0) ::fchmod(fd, existing.st_mode & 07777);
  size_t written = 0;
  bool ok = true;
  while (ok && written < Bytes.size()) {
    // A write may take fewer bytes than offered: if 4096 of 10000 go through, the next pass offers
    // the other 5904. An interrupted call is repeated; a return of 0 counts as failure, so the
    // loop cannot spin.
    ssize_t n = ::write(fd, Bytes.data() + written, Bytes.size() - written);
    if (n > 0) written += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else ok = false;
  }
  // The data is forced to disk before the rename, or a crash could leave the name on an incomplete
  // file. In the next statement close comes first, so the descriptor is released even after a
  // failure.
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temporary.c_str(), FileName.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw std::runtime_error("Cannot write file \"" + FileName + "\"");
  }
}

std::unique_ptr<TGraphic> TPictureFileFormat::Create() const {
  if (GraphicClass) return std::unique_ptr<TGraphic>(GraphicClass->Create());
  return std::unique_ptr<TGraphic>(NewGraphic ? NewGraphic() : nullptr);
}

void RegisterPictureFormat(const std::string& Extension, const std::string& Description, TNewGraphicFunction NewGraphic) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.picture.push_back({Lower(Extension), Description, nullptr, NewGraphic});
}

void UnregisterPictureFormat(TNewGraphicFunction NewGraphic) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  // Without the test on GraphicClass, a null argument would also remove the bitmap entries, whose
  // NewGraphic Append leaves null.
  std::erase_if(r.picture, [&](const TPictureFileFormat& f) { return !f.GraphicClass && f.NewGraphic == NewGraphic; });
}

std::string TDibGraphicClassInfo::ClassName() const {
  // ClassName is virtual, so an instance must be made to ask it; the text is copied before the
  // probe is destroyed.
  std::unique_ptr<TDibGraphic> probe(Create());
  return probe->ClassName();
}

void RegisterGraphicFormat(const std::string& Extension, const std::string& Description, TDibGraphicClass GraphicClass) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  Append(r, Extension, Description, GraphicClass);
}

void UnregisterGraphicFormat(const std::string& Extension) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  const std::string key = Upper(Extension);
  auto found = std::find_if(r.extensions.begin(), r.extensions.end(), [&](const auto& e) { return e.first == key; });
  if (found == r.extensions.end()) return;
  TDibGraphicClass graphicClass = found->second;
  // With the defaults, unregistering "jpg" drops both jpg and jpeg of TJpegGraphic here, while
  // below just the JPG entry goes, so "a.jpeg" still finds the class. The TJPEGImage entries have
  // no GraphicClass and stay.
  std::erase_if(r.picture, [&](const TPictureFileFormat& f) { return f.GraphicClass && f.GraphicClass == graphicClass; });
  r.extensions.erase(found);
}

TDibGraphicClass GetGraphicClassForFile(const std::string& FileName) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  std::string ext = ExtractFileExt(FileName);
  const std::string key = Upper(ext.empty() ? FileName : ext.substr(1));
  for (const auto& [extension, graphicClass] : r.extensions)
    if (extension == key) return graphicClass;
  return nullptr;
}

std::unique_ptr<TDibGraphic> NewGraphicForFile(const std::string& FileName) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  // Takes the lock a second time; the outer hold keeps the class from being unregistered between
  // the lookup and Create.
  TDibGraphicClass graphicClass = GetGraphicClassForFile(FileName);
  if (!graphicClass)
    throw ERiduruzoError("Graphic files of " + ExtractFileExt(FileName) + " format are not supported or not registered");
  return std::unique_ptr<TDibGraphic>(graphicClass->Create());
}

std::vector<TPictureFileFormat> PictureFileFormats() {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  // Returns a copy, so callers can walk the formats without holding the lock.
  return r.picture;
}

namespace {

// The foundation's list of graphic extensions follows this registry.
const bool kMaskSourceInstalled = [] {
  // The list is read anew on each call, so formats registered later are included. The defaults
  // begin "*.jpg;*.jpeg;*.tif".
  SetGraphicFileMaskSource([] {
    std::string masks;
    for (const TPictureFileFormat& f : PictureFileFormats()) masks += (masks.empty() ? "*." : ";*.") + f.Extension;
    return masks;
  });
  return true;
}();

}  // namespace

std::string PictureFileFilter() {
  std::vector<TPictureFileFormat> formats = PictureFileFormats();
  std::string all, each;
  // One filter entry per class, its extensions together, in registration order.
  std::vector<std::pair<std::string, std::string>> groups;  // description, masks
  std::vector<const TPictureFileFormat*> classes;
  for (const TPictureFileFormat& f : formats) {
    const std::string mask = "*." + f.Extension;
    all += (all.empty() ? "" : " ") + mask;
    // The search stops at the first entry of the class, whose description must match as well. In
    // the defaults tga opens "Truevision Targa", vst has the same class but another description
    // and opens "Truevision Vista", and afi joins the first, giving "Truevision Targa (*.tga
    // *.afi)".
    auto it = std::find_if(classes.begin(), classes.end(), [&](const TPictureFileFormat* c) { return c->SameClass(f); });
    if (it != classes.end() && groups[it - classes.begin()].first == f.Description) {
      groups[it - classes.begin()].second += " " + mask;
    } else {
      classes.push_back(&f);
      groups.emplace_back(f.Description, mask);
    }
  }
  std::string filter = "All pictures (" + all + ")";
  for (const auto& [description, masks] : groups) filter += ";;" + description + " (" + masks + ")";
  return filter;
}

void DibLoadFromFile(TDibGraphic& Graphic, const std::string& FileName) {
  if (!RemoteFileClient) {
    // The qualified call skips virtual dispatch: TDibGraphic::LoadFromFile calls this function, so
    // a virtual call could come back here without end.
    Graphic.TGraphic::LoadFromFile(FileName);
    return;
  }
  std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
  if (!RemoteLoadFileStream(RemoteFileClient, FileName, stream)) return;
  stream.clear();
  stream.seekg(0);
  Graphic.LoadFromStream(stream);
}

void DibSaveToFileEx(TDibGraphic& Graphic, const std::string& FileName) {
  std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
  // The whole picture is encoded in memory first, so an exception from the encoder leaves the
  // existing file untouched.
  Graphic.SaveToStream(stream);
  if (!RemoteFileClient) {
    ReplaceFileSafely(FileName, stream.str());
    return;
  }
  RemoteSaveFileStream(RemoteFileClient, FileName, stream);  // its answer is not looked at
}

}  // namespace trovisk
