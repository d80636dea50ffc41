#pragma once
// Application globals fixed once at start-up: the program's settings store,
// the language, the data and catalog folders, the graphic extensions, the
// version text and the time-zone offset.

#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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

// Unit start (ApplicationLock held around InitPublicUnit) and end.
void StartPublicUnit();
void EndPublicUnit();

}  // namespace trovisk
