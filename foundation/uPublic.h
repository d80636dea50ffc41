#pragma once
// Application globals fixed once at start-up: the program's settings store,
// the language, the data and catalog folders, the graphic extensions, the
// version text and the time-zone offset. Also the services the image model and
// the windows call: the volume cache, the file finder, the folder selection and
// the questions the user can silence with "do not show this again".

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/omPublicDates.h"
#include "foundation/omPublicText.h"
#include "platform/Dialogs.h"
#include "platform/Volumes.h"

class QImage;

namespace trovisk {

// Held while the unit starts and ends; other units take it around their own start-up and shut-down.
std::recursive_mutex& ApplicationLock();
// Guards the volume cache.
std::recursive_mutex& VolumeCacheLock();

extern std::string DataPath;  // the user's data folder, always ending in "/"
extern std::string CatalogPath;
extern int CatalogThumbStorageLevel;
extern std::vector<std::string> GraphicExtensions;  // ".JPG" ..., each once, in order of first appearance
extern std::string VersionText;
extern int TimeZoneOffset;  // whole hours
extern bool UseVolumeCache;

// Screen cursor numbers and the cursor resources they stand for.
constexpr int crNoCursor = 30;
constexpr int crFootprint = 31;
std::map<int, std::string>& ScreenCursorResources();

void InitPublicUnit();
void DonePublicUnit();
// Rebuilds GraphicExtensions from the file masks of the registered graphic
// classes: those the mask source gives first, then the plain bitmap's (the
// formats Qt reads).
void UpdateGraphicExtensions();
// The masks ("*.jpg;*.tif") of the graphic classes registered above the
// foundation; the image core installs its format registry's at start-up.
void SetGraphicFileMaskSource(std::function<std::string()> Source);
void GetVersionText(std::string& Text);
int GetTimeZoneOffset();
// Resources are the files <program folder>/resources/<ResourceType>/<Name>.
// Writes the resource's bytes to Stream and rewinds it; nothing when it is missing.
void LoadResourceToStream(const std::string& Name, const std::string& ResourceType, std::iostream* Stream);
// Loads the sample picture (resource "SAMPLEIMAGE" of type "BINARY", a JPEG) into Bitmap.
void LoadSampleImage(QImage* Bitmap);

// ---- Volumes ----
// A drive here is a mount point ("/media/anna/CARD"); PathDrive (platform/Volumes.h) gives the one of a path.
struct TMediaCache {
  std::string Drive;
  bool Removable = false;
  TVolumeInformation Info;
  bool Valid = false;
};
constexpr int MaxCachedVolumes = 15;

// The drive type of the mount holding Path.
uint32_t GetPathDriveType(const std::string& Path);
// True for a drive of unknown type and for removable, network, CD and RAM-disk drives.
bool IsRemovableDrive(const std::string& Path);
// The volume information of the mount holding Drive; false (Info cleared) when none holds it.
bool ReadVolumeInformation(const std::string& Drive, TVolumeInformation& Info);
// The cached facts of Drive (compared exactly: mount points are case-sensitive).
bool FindCachedVolume(const std::string& Drive, bool& Removable, TVolumeInformation& Info);
// Stores Drive's facts, the most recent first, at most 15 drives. A drive
// already present is updated in place and its index returned; a new one goes
// first and gives -1, as does a blank drive or serial number 0 (nothing stored).
int CacheVolume(const std::string& Drive, bool Removable, const TVolumeInformation& Info);
void ClearVolumeCache();

// ---- Finding files ----
// Called for every file added to List; setting Cancel ends the search.
using TFindFilesCallback = std::function<void(TStringList& List, const std::string& FileName, bool& Cancel)>;
// Adds to List the regular files of Folder matching Masks (a comma text:
// "jpg, .tif"; a mask starting with "." gets "*" in front; matched ignoring
// case), entries in name order, each path once, skipping files last written
// before ModifiedAfter when it is above 0; with Recurse the sub folders
// follow, a linked folder only when it was not entered already in this search.
// The progress window, when given, shows ProgressFormat (HTML) with "%s"
// replaced by the entry's path from the folder holding Folder; its Cancel
// ends the search. False when cancelled; true when done or when List holds
// MaxCount entries (-1: no limit). The current folder is never changed.
bool FindFiles(const std::string& Folder, const std::string& Masks, TStringList& List,
               const std::string& ProgressFormat, TProgress* ProgressDialog, const TFindFilesCallback& Callback,
               int MaxCount, bool Recurse, TDateTime ModifiedAfter);

// ---- Folder selection and ask-once notices ----
// The folder picker, starting in Folder or, when that is no folder, in the one
// chosen last time ("SelectFolderDir", else the pictures folder); Root, when it
// is no folder, becomes "rfDesktop" (the whole file system). True, with
// Folder the chosen one (remembered), on OK.
bool SelectFolder(const std::string& Caption, const std::string& Question, const std::string& Root,
                  bool AllowCreate, std::string& Folder);
// Asks Text with OK and Cancel (when Buttons is exactly those) or Yes and No.
// Once the user ticked "do not show this again" for Key, nothing is shown: the
// answer is Default, or the answer given then when Default is 0.
int AskOnce(const std::string& Key, const std::string& Text, TMsgDlgButtons Buttons, int Default);
// Shows Text with OK; true when it was shown.
bool InformOnce(const std::string& Key, const std::string& Text);
// The state of "do not show this again" for Key (section "AskOnce", value "ID" + Key).
bool ReadAskOnceSuppressed(const std::string& Key);
void WriteAskOnceSuppressed(const std::string& Key, bool Suppressed);

// Unit start (ApplicationLock held around InitPublicUnit) and end.
void StartPublicUnit();
void EndPublicUnit();

}  // namespace trovisk
