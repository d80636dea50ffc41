// A catalog item's cache files (thumbnail, Small, Medium and Large
// previews) and the thumbnail memory cache shared by the main and the
// reader threads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "catalog/uCatalog.h"
#include "foundation/uCache.h"
#include "foundation/uPublic.h"
#include "objectmodel/uEventScripts.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

bool IsRegularFile(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::is_regular_file(Name, ec);
}

uint64_t SizeOfFile(const std::string& Name) {
  std::error_code ec;
  const uint64_t size = fs::file_size(Name, ec);
  return ec ? 0 : size;
}

// The whole file; false when it cannot be read (it went meanwhile).
bool ReadWholeFile(const std::string& Name, std::string& Bytes) {
  std::ifstream in(Name, std::ios::binary);
  if (!in) return false;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  Bytes = std::move(data);
  return true;
}

// The folder lies in the catalog folder (itself or below), both taken with
// their links resolved, so no name and no link inside makes folders or
// files elsewhere.
bool InCatalogFolder(const fs::path& Folder) {
  if (CatalogPath.empty()) return false;
  // The catalog folder's canonical form, found again only when the setting
  // changed (each thread keeps its own).
  thread_local std::string rootOf;
  thread_local fs::path root;
  std::error_code ec;
  if (rootOf != CatalogPath || root.empty()) {
    root = fs::weakly_canonical(fs::path(CatalogPath), ec);
    if (ec) {
      root.clear();
      return false;
    }
    rootOf = CatalogPath;
  }
  const fs::path folder = fs::weakly_canonical(Folder, ec);
  if (ec) return false;
  const fs::path relative = folder.lexically_relative(root);
  if (relative.empty()) return false;
  const std::string first = relative.begin()->string();
  return first != ".." && !relative.is_absolute();
}

[[noreturn]] void RaiseFileError(const char* Format, const std::string& Name, int Error) {
  throw std::runtime_error(std::string(Format) + "\"" + Name + "\". " + std::strerror(Error));
}

// Writes Bytes to a new temporary file beside Name and renames it over
// Name: a reader sees the old file or the new one, never a part.
void WriteByRename(const std::string& Name, const std::string& Bytes) {
  const fs::path target(Name);
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) RaiseFileError("Cannot create file ", Name, errno);
  size_t done = 0;
  while (done < Bytes.size()) {
    const ssize_t n = ::write(fd, Bytes.data() + done, Bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temp.c_str());
      RaiseFileError("Error writing file ", Name, error);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    RaiseFileError("Error writing file ", Name, error);
  }
  if (::rename(temp.c_str(), Name.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    RaiseFileError("Cannot create file ", Name, error);
  }
}

// The memory cache's lock held around a look-up and what follows it; no
// lock when the unit has not started (there is no cache then).
std::unique_lock<std::recursive_mutex> LockCache(TCache* Cache) {
  return Cache ? std::unique_lock<std::recursive_mutex>(Cache->CollectionLock())
               : std::unique_lock<std::recursive_mutex>();
}

}  // namespace

std::string TCatalogItem::ThumbCacheKey() const {
  // Names are case-sensitive here but the cache folds case, and a name
  // ending in digits followed by a serial could read as another pair: the
  // name goes in as hexadecimal digits, then "|" and the serial.
  static const char hex[] = "0123456789abcdef";
  std::string key;
  key.reserve(FileName.size() * 2 + 12);
  for (unsigned char c : FileName) {
    key += hex[c >> 4];
    key += hex[c & 15];
  }
  return key + "|" + std::to_string(MediumSerial);
}

std::string TCatalogItem::GetThumbFileName() const { return CatalogCacheFile("Thumbs", GUID); }
std::string TCatalogItem::GetSmallFileName() const { return CatalogCacheFile("Small", GUID); }
std::string TCatalogItem::GetMediumFileName() const { return CatalogCacheFile("Medium", GUID); }
std::string TCatalogItem::GetLargeFileName() const { return CatalogCacheFile("Large", GUID); }
bool TCatalogItem::HasThumbnailFile() const { return IsRegularFile(GetThumbFileName()); }
bool TCatalogItem::HasSmallFile() const { return IsRegularFile(GetSmallFileName()); }
bool TCatalogItem::HasMediumFile() const { return IsRegularFile(GetMediumFileName()); }
bool TCatalogItem::HasLargeFile() const { return IsRegularFile(GetLargeFileName()); }

void TCatalogItem::LoadThumbnail(std::string* Stream) {
  std::string& stream = Stream ? *Stream : ThumbStream_;
  TCache* cache = CatalogThumbCache();
  const std::string key = ThumbCacheKey();
  auto lock = LockCache(cache);
  if (cache && cache->Get(key, stream)) return;
  const std::string name = GetThumbFileName();
  if (!IsRegularFile(name) || !ReadWholeFile(name, stream)) return;
  if (cache) {
    cache->Put(key, stream);
    cache->Trim(10);
  }
}

void TCatalogItem::LoadMediumPreview(std::string* Stream) {
  std::string& stream = Stream ? *Stream : ThumbStream_;
  const std::string name = GetMediumFileName();
  if (IsRegularFile(name)) ReadWholeFile(name, stream);
}

bool TCatalogItem::SaveCached(const std::string* Stream, const std::string& Name, const char* Event, bool Memory) {
  const std::string& stream = Stream ? *Stream : ThumbStream_;
  if (stream.empty()) return false;
  bool written = false;
  {
    TCache* cache = Memory ? CatalogThumbCache() : nullptr;
    auto lock = LockCache(cache);
    written = SaveCacheFile(&stream, Name);
    if (cache) {
      cache->Put(ThumbCacheKey(), stream);
      cache->Trim(10);
    }
  }
  // Outside the lock: an event may wait for the main thread.
  if (written) FireItemEvent(Event);
  return written;
}

bool TCatalogItem::SaveThumbnail(const std::string* Stream) {
  return SaveCached(Stream, GetThumbFileName(), OnItemNewThumb, true);
}

bool TCatalogItem::SaveMediumPreview(const std::string* Stream) {
  return SaveCached(Stream, GetMediumFileName(), OnItemNewMediumPreview, false);
}

bool TCatalogItem::DeleteCached(const std::string& Name, const char* Event) {
  if (!IsRegularFile(Name)) return false;
  std::error_code ec;
  if (!fs::remove(Name, ec) || ec) return false;
  FireItemEvent(Event);
  return true;
}

bool TCatalogItem::DeleteThumbnail() { return DeleteCached(GetThumbFileName(), OnItemThumbDeleted); }
bool TCatalogItem::DeleteMediumPreview() { return DeleteCached(GetMediumFileName(), OnItemPreviewDeleted); }

bool TCatalogItem::SaveCacheFile(const std::string* Stream, const std::string& Name) {
  if (!Stream || Stream->empty() || Name.empty()) return false;
  if (Stream->size() == SizeOfFile(Name)) return false;
  const fs::path folder = fs::path(Name).parent_path();
  if (folder.empty() || !InCatalogFolder(folder)) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return false;
  WriteByRename(Name, *Stream);
  return true;
}

void TCatalogItem::FireItemEvent(const char* Event) {
  if (TZTIScriptEvents* events = GlobalScriptEvents()) events->FireEvent(Event, nullptr, this, "Item");
}

}  // namespace trovisk
