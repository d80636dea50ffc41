/*
 * Sets up the application's shared values at start-up and provides the volume cache, resource
 * loading and questions that can be silenced. InitPublicUnit names the settings store first,
 * because the language, thumbnail level and catalog folder are read from it, and sets the data
 * folder before the catalog path that falls back to it. The volume functions share one list
 * guarded by VolumeCacheLock. The ask-once functions keep their state in the settings store, so a
 * silenced question stays silent in later runs.
 */
#include "foundation/uPublic.h"

#include <QImage>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "foundation/FileVersionUtils.h"
#include "foundation/omPublic.h"
#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicFiles.h"
#include "foundation/uMyGnuGetText.h"
#include "platform/AppPaths.h"
#include "platform/FileTypes.h"

namespace trovisk {

std::string DataPath;
std::string CatalogPath;
int CatalogThumbStorageLevel = 3;
std::vector<std::string> GraphicExtensions;
std::string VersionText;
int TimeZoneOffset = 0;
bool UseVolumeCache = false;

namespace {

bool IsFolder(const std::string& path) {
  struct stat st{};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates each missing level in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the
// leading slash, which would otherwise give an empty part. Levels that exist are accepted, and the
// final check turns down a path whose last part is a file. New folders are open to their owner
// only.
bool MakeFolders(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      std::string part = path.substr(0, pos);
      if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return IsFolder(path);
}

std::string Slashes(std::string p) {
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

int AsIntegerOr(const Variant& v, int fallback) {
  try {
    return v.AsInteger();
  } catch (...) {
    return fallback;  // a hand-edited text that is no number
  }
}

// Keeps a resource name to a single path component, so the joined path stays inside its resource
// type's folder.
bool SafeResourceName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

}  // namespace

// Allocated once and never freed, so the lock still works while static objects are destroyed at
// exit.
std::recursive_mutex& ApplicationLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// Recursive, so a caller may hold it across FindCachedVolume, ReadVolumeInformation and
// CacheVolume, which each take it again.
std::recursive_mutex& VolumeCacheLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

std::map<int, std::string>& ScreenCursorResources() {
  static std::map<int, std::string> cursors;
  return cursors;
}

void InitPublicUnit() {
  VolumeCacheLock();
  SetStoreApplication("Dravel");
  SetStoreName("QEB");
  ClearVolumeCache();
  InitLanguage();

  // The program's folder may be read-only here, so the data folder is the
  // per-user one below the application-data folder whatever "LocalUserDataPath" says.
  DataPath = GetAppDataFolder() + "/Zelto/";
  MakeFolders(DataPath.substr(0, DataPath.size() - 1));

  CatalogThumbStorageLevel =
      AsIntegerOr(ReadStoreValue("Catalog", "CatalogThumbStorageLevel", Variant(int32_t{3})), 3);
  GraphicExtensions.clear();
  UpdateGraphicExtensions();
  GetVersionText(VersionText);
  ScreenCursorResources()[crFootprint] = "FOOTPRINT";
  ScreenCursorResources()[crNoCursor] = "NOCURSOR";
  // A stored path may be spelt with backslashes, which are turned into "/" before the folder test.
  // When the folder does not exist, the default below DataPath is used; it is not created here.
  CatalogPath = Slashes(VarToStr(ReadStoreValue("", "CatalogDir", Variant(DataPath + "Catalog"))));
  if (!IsFolder(CatalogPath)) CatalogPath = DataPath + "Catalog";
  GetTimeZoneOffset();
}

void DonePublicUnit() { UseVolumeCache = false; }

namespace {

std::function<std::string()>& GraphicFileMaskSource() {
  static auto* source = new std::function<std::string()>;
  return *source;
}

}  // namespace

// The new source takes effect at the next UpdateGraphicExtensions; the current list is left as it
// is.
void SetGraphicFileMaskSource(std::function<std::string()> Source) {
  std::lock_guard guard(UtilityLock());
  GraphicFileMaskSource() = std::move(Source);
}

void UpdateGraphicExtensions() {
  GraphicExtensions.clear();
  std::function<std::string()> source;
  {
    // The source is copied under the lock and called after its release, so its code does not run
    // with UtilityLock held.
    std::lock_guard guard(UtilityLock());
    source = GraphicFileMaskSource();
  }
  std::string masks = source ? source() : std::string();
  masks += (masks.empty() ? "" : ";") + QtGraphicFileMask();
  std::replace(masks.begin(), masks.end(), ';', ',');
  std::istringstream in(masks);
  std::string mask;
  while (std::getline(in, mask, ',')) {
    // The text from the last dot on is kept in upper case: "*.jpg" gives ".JPG" and "*.tar.gz"
    // gives ".GZ". Masks without a dot or with nothing after it, such as "*" or "*.", are skipped.
    size_t dot = mask.rfind('.');
    if (dot == std::string::npos || dot + 1 >= mask.size()) continue;
    std::string ext = mask.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::find(GraphicExtensions.begin(), GraphicExtensions.end(), ext) == GraphicExtensions.end())
      GraphicExtensions.push_back(ext);
  }
}

void GetVersionText(std::string& Text) {
  Text.clear();
  TFileVersionNumber v;
  GetFileVersion("/proc/self/exe", v);
  if (v.Major == 0 && v.Minor == 0 && v.Release == 0 && v.Build == 0) return;
  Text = std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Release);
  if (v.Build != 0) Text += "." + std::to_string(v.Build);
}

int GetTimeZoneOffset() {
  tzset();
  // timezone: seconds west of UTC in standard time, daylight saving left out.
  long bias = timezone / 60;
  // The sign is turned so that east is positive: one hour east is timezone -3600, bias -60, result
  // 1. The division drops part hours, so 5 h 30 min east (bias -330) gives 5.
  TimeZoneOffset = static_cast<int>(-bias / 60);
  return TimeZoneOffset;
}

void LoadResourceToStream(const std::string& Name, const std::string& ResourceType, std::iostream* Stream) {
  if (!Stream || !SafeResourceName(Name) || !SafeResourceName(ResourceType)) return;
  std::ifstream in(GetProgramFolder() + "/resources/" + ResourceType + "/" + Name, std::ios::binary);
  if (!in) return;
  *Stream << in.rdbuf();
  // Copying an empty file sets the stream's fail bit, which would make the rewinding below fail.
  Stream->clear();
  Stream->seekg(0);
  Stream->seekp(0);
}

// Bitmap is replaced only after the JPEG has been decoded; a missing or unreadable resource leaves
// it unchanged.
void LoadSampleImage(QImage* Bitmap) {
  if (!Bitmap) return;
  std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
  LoadResourceToStream("SAMPLEIMAGE", "BINARY", &stream);
  std::string bytes = stream.str();
  QImage image;
  if (!bytes.empty() &&
      image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "JPEG"))
    *Bitmap = image;
}

void StartPublicUnit() {
  std::lock_guard<std::recursive_mutex> guard(ApplicationLock());
  InitPublicUnit();
}

void EndPublicUnit() {
  {
    std::lock_guard<std::recursive_mutex> guard(ApplicationLock());
    DonePublicUnit();
  }
  DataPath.clear();
  CatalogPath.clear();
  VersionText.clear();
  GraphicExtensions.clear();
  ClearVolumeCache();
}

// ---- Volumes ----

namespace {

// Callers must hold VolumeCacheLock while they use the returned list.
std::vector<TMediaCache>& VolumeCache() {
  static std::vector<TMediaCache> cache;
  return cache;
}

bool IsBlankText(const std::string& text) {
  // True for empty text too. The cast keeps the bytes of non-ASCII letters, which are negative
  // where char is signed, from counting as blanks.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

uint32_t GetPathDriveType(const std::string& Path) { return VolumeDriveType(Path); }

bool IsRemovableDrive(const std::string& Path) {
  std::lock_guard<std::recursive_mutex> guard(VolumeCacheLock());
  switch (VolumeDriveType(Path)) {
    case DRIVE_UNKNOWN:
    case DRIVE_REMOVABLE:
    case DRIVE_REMOTE:
    case DRIVE_CDROM:
    case DRIVE_RAMDISK: return true;
    default: return false;
  }
}

bool ReadVolumeInformation(const std::string& Drive, TVolumeInformation& Info) {
  std::lock_guard<std::recursive_mutex> guard(VolumeCacheLock());
  return ReadVolumeFacts(Drive, Info);
}

// Removable and Info are left untouched when the drive is not found.
bool FindCachedVolume(const std::string& Drive, bool& Removable, TVolumeInformation& Info) {
  std::lock_guard<std::recursive_mutex> guard(VolumeCacheLock());
  for (const TMediaCache& entry : VolumeCache()) {
    if (entry.Valid && entry.Drive == Drive) {
      Removable = entry.Removable;
      Info = entry.Info;
      return true;
    }
  }
  return false;
}

int CacheVolume(const std::string& Drive, bool Removable, const TVolumeInformation& Info) {
  std::lock_guard<std::recursive_mutex> guard(VolumeCacheLock());
  if (IsBlankText(Drive) || Info.SerialNumber == 0) return -1;
  std::vector<TMediaCache>& cache = VolumeCache();
  for (size_t i = 0; i < cache.size(); ++i) {
    if (cache[i].Drive == Drive) {
      cache[i].Removable = Removable;
      cache[i].Info = Info;
      cache[i].Valid = true;
      return static_cast<int>(i);
    }
  }
  // Entries stand in order of insertion, and an update does not move one forward. With 15 drives
  // stored, a sixteenth therefore pushes out the one added longest ago, even if it was updated
  // recently.
  if (cache.size() >= static_cast<size_t>(MaxCachedVolumes)) cache.pop_back();
  cache.insert(cache.begin(), TMediaCache{Drive, Removable, Info, true});
  return -1;
}

void ClearVolumeCache() {
  std::lock_guard<std::recursive_mutex> guard(VolumeCacheLock());
  VolumeCache().clear();
}

// ---- Folder selection and ask-once notices ----

namespace {

const char* const kAskOnceSection = "AskOnce";
const char* const kRootDesktop = "rfDesktop";

// Default serves both for a value that is not stored and for one that is no number.
int StoredInteger(const std::string& Section, const std::string& Name, int Default) {
  return AsIntegerOr(ReadStoreValue(Section, Name, Variant(int32_t{Default})), Default);
}

}  // namespace

bool ReadAskOnceSuppressed(const std::string& Key) { return StoredInteger(kAskOnceSection, "ID" + Key, 0) != 0; }

void WriteAskOnceSuppressed(const std::string& Key, bool Suppressed) {
  WriteStoreValue(kAskOnceSection, "ID" + Key, Variant(Suppressed));
}

bool SelectFolder(const std::string& Caption, const std::string& Question, const std::string& Root,
                  bool AllowCreate, std::string& Folder) {
  // This replaces Folder before the picker opens, so the caller sees the remembered folder even
  // after Cancel.
  if (!IsFolder(Folder)) Folder = VarToStr(ReadStoreValue("", "SelectFolderDir", Variant(GetMyPicturesFolder())));
  std::string root = IsFolder(Root) ? Root : std::string(kRootDesktop);
  // The picker works on a copy, so its own changes reach Folder only on OK.
  std::string chosen = IsFolder(Folder) ? Folder : std::string();
  if (!Dialogs().SelectFolderDialog(Caption, Question, root, AllowCreate, chosen)) return false;
  Folder = chosen;
  WriteStoreValue("", "SelectFolderDir", Variant(Folder));
  return true;
}

// Uses two stored values per key: for "Del", "IDDel" tells whether the question is silenced and
// "ID_Res_Del" holds the last answer.
int AskOnce(const std::string& Key, const std::string& Text, TMsgDlgButtons Buttons, int Default) {
  const bool okCancel = Buttons == TMsgDlgButtons{mbOK, mbCancel};
  const TMsgDlgButtons shown = okCancel ? TMsgDlgButtons{mbOK, mbCancel} : TMsgDlgButtons{mbYes, mbNo};
  bool suppressed = ReadAskOnceSuppressed(Key);
  int result;
  if (!suppressed) {
    result = Dialogs().AskOnceDialog("\n" + Text, shown, suppressed);
    // Stored every time the question is shown, so the answer is there once a later call finds the
    // question silenced.
    WriteStoreValue(kAskOnceSection, "ID_Res_" + Key, Variant(int32_t{result}));
  } else if (Default == 0) {
    // With no stored answer, a silenced question counts as agreed: OK or Yes, depending on the
    // buttons.
    result = StoredInteger(kAskOnceSection, "ID_Res_" + Key, okCancel ? mrOk : mrYes);
  } else {
    result = Default;
  }
  WriteAskOnceSuppressed(Key, suppressed);
  Dialogs().ProcessMessages();
  return result;
}

// Shares the "ID" values with AskOnce, so a key used by both is silenced for both. No answer is
// stored, as OK is the only button.
bool InformOnce(const std::string& Key, const std::string& Text) {
  bool suppressed = ReadAskOnceSuppressed(Key);
  bool shown = false;
  if (!suppressed) {
    Dialogs().AskOnceDialog("\n" + Text, {mbOK}, suppressed);
    shown = true;
  }
  WriteAskOnceSuppressed(Key, suppressed);
  Dialogs().ProcessMessages();
  return shown;
}

}  // namespace trovisk
