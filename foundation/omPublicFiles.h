#pragma once
// File, folder and system helpers of the utility unit. Helpers report failure
// by their result (false, 0, an empty text) and never raise. Stored paths may
// spell folders with "\": they are read as "/".

#include <cstdint>
#include <istream>
#include <string>

class QImage;

namespace trovisk {

// Results of ShellOpenFile: above 32 is success, as the shell's codes go.
constexpr int SE_ERR_FNF = 2;            // no such file
constexpr int SE_ERR_ACCESSDENIED = 5;   // refused: a program or launcher file
constexpr int SE_ERR_NOASSOC = 31;       // nothing could open it
constexpr int SHELL_OPEN_OK = 42;

// Opens a document, folder or web address with the desktop's opener. The name
// is passed as one argument (never through a shell); programs, scripts and
// .desktop launchers are refused.
int ShellOpenFile(void* Owner, const std::string& FileName);
// Sizes Bitmap to the icon of FileName's file type (by name only) and draws it.
void DrawFileIcon(QImage& Bitmap, const std::string& FileName, bool Small);
// Whether FileName matches a file mask, ignoring case: "*" any run, "?" one
// character, "[abc]", "[a-z]" and "[!a-z]" one character of (or not of) a set;
// a "[" without its "]" stands for itself.
bool MatchesMask(const std::string& FileName, const std::string& Mask);
// The MIME type by extension; "application/octet-stream" when unknown or none.
std::string GetMimeType(const std::string& FileName);
// The size (low 32 bits) of the first entry matching FileName (wildcards * and ?
// in the last part); 0 when none matches.
uint32_t GetFileSizeByName(const std::string& FileName);
// Sets the modification date-time (local, truncated to even seconds).
bool SetFileModifiedDate(const std::string& FileName, double Date);
// The modification date-time of a file or folder (local, even seconds); 0 when missing.
double GetFileAge(const std::string& Name);
// The last-write date-time (local, even seconds) of the first matching entry; 0 when none
// or when its year lies outside 1980 to 2107.
double GetFileWriteTime(const std::string& Name);
// A UNC path (\\server\share\rest) whose share is mounted here becomes the path
// below its mount point; anything else is returned unchanged.
std::string UNCToDrivePath(const std::string& Path);
// The same against a mount table in the form of /proc/self/mounts.
std::string UNCToDrivePath(const std::string& Path, const std::string& MountTable);
// An existing file's full path spelled as the folder listings spell it.
std::string GetExactPathName(const std::string& FileName);
// A free name made from FileName by a number between the marks before the
// extension ("photo.jpg" -> "photo(1).jpg", "photo(3).jpg" -> "photo(4).jpg").
// The file is created (empty, exclusively) so no one else takes the name;
// Result is empty when no free name was found up to 9999.
void GetUniqueFileName(const std::string& FileName, int MinDigits, const std::string& OpenMark,
                       std::string& Result, const std::string& CloseMark);
std::string GetUniqueFileName(const std::string& FileName, int MinDigits, const std::string& OpenMark,
                              const std::string& CloseMark);
// Physical memory in bytes, capped at 4 GiB - 1.
uint32_t GetTotalPhysicalMemory();
// The program's private temporary folder (0700, made on first use), with a trailing "/".
std::string GetTempDir();
// There are no Windows folders here: both are empty.
std::string GetWindowsDir();
std::string GetSystemDir();
// The user's pictures and documents folders (xdg user dirs, else ~/Pictures or
// ~/Documents when they exist, else empty) and the application-data folder ($XDG_DATA_HOME).
std::string GetMyPicturesFolder();
std::string GetPersonalFolder();
std::string GetAppDataFolder();
// Searches the bytes of Text in Stream from StartPos through 10,240-byte windows
// that overlap by Length(Text) - 1; see the source for the exact rules.
bool SearchStream(std::istream& Stream, const std::string& Text, int64_t& FoundPos, int64_t Limit,
                  int Occurrence, bool Backwards, int64_t StartPos);

// A heap meter: bytes allocated since the last mark.
class THeapStatus {
public:
  void mark();
  int64_t getB() const;
  int64_t getKb() const;
  int64_t getMb() const;

private:
  int64_t marked_ = 0;
};

// The unit's heap meter.
THeapStatus& HeapStatus();

// Removes the private temporary folder (unit end).
void RemovePrivateTempDir();

}  // namespace trovisk
