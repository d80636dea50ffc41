#include "foundation/omPublicFiles.h"

#include <QImage>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "foundation/Round.h"
#include "foundation/UtilityLock.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicText.h"
#include "platform/AppPaths.h"
#include "platform/FileTypes.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

std::string Slashes(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// Days since 1899-12-30 of a civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;  // 1970-01-01 is day 25569
}

double LocalDateTime(time_t t, long nanoseconds) {
  tm lt{};
  if (!localtime_r(&t, &lt)) return 0;
  double days = static_cast<double>(DaysFromCivil(lt.tm_year + 1900, static_cast<unsigned>(lt.tm_mon + 1),
                                                  static_cast<unsigned>(lt.tm_mday)));
  double seconds = lt.tm_hour * 3600.0 + lt.tm_min * 60.0 + lt.tm_sec + nanoseconds / 1e9;
  return days + seconds / 86400.0;
}

// Local date-time to calendar fields; false for dates outside the usual range.
bool ToLocalTm(double date, tm& out) {
  if (!std::isfinite(date) || date < -657434 || date > 2958466) return false;
  int64_t days = static_cast<int64_t>(std::floor(date));
  int64_t secs = static_cast<int64_t>(std::floor((date - static_cast<double>(days)) * 86400.0 + 1e-6));
  if (secs >= 86400) {
    secs -= 86400;
    ++days;
  }
  // Civil from days (counted from 1970-01-01).
  int64_t z = days - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  out = tm{};
  out.tm_year = static_cast<int>(y + (m <= 2) - 1900);
  out.tm_mon = static_cast<int>(m) - 1;
  out.tm_mday = static_cast<int>(d);
  out.tm_hour = static_cast<int>(secs / 3600);
  out.tm_min = static_cast<int>(secs / 60 % 60);
  out.tm_sec = static_cast<int>(secs % 60);
  out.tm_isdst = -1;
  return true;
}

// The first entry matching a name whose last part may hold wildcards.
bool FirstMatch(const std::string& name, struct stat& st) {
  std::string p = Slashes(name);
  if (p.empty()) return false;
  size_t slash = p.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  std::string pattern = slash == std::string::npos ? p : p.substr(slash + 1);
  if (pattern.find_first_of("*?") == std::string::npos) return lstat(p.c_str(), &st) == 0 || stat(p.c_str(), &st) == 0;
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && fnmatch(pattern.c_str(), n.c_str(), FNM_PERIOD) == 0) names.push_back(n);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  for (auto& n : names)
    if (stat((folder + "/" + n).c_str(), &st) == 0) return true;
  return false;
}

// A whole number between the marks; one too large for 64 bits counts as none.
bool IsPlainNumber(const std::string& text, int64_t& value) {
  if (!IsNumericText(text, false) || text.find_first_of(".,") != std::string::npos) return false;
  size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  auto [ptr, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && ptr == last;
}

bool Refused(const std::string& path) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.size() >= 8 && lower.compare(lower.size() - 8, 8, ".desktop") == 0) return true;
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // Programs and scripts by their first bytes.
  char head[4] = {};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n = read(fd, head, sizeof head);
    close(fd);
    if (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return true;
    if (n >= 2 && head[0] == '#' && head[1] == '!') return true;
  }
  std::string type = MimeTypeByContent(path);
  for (const char* bad : {"application/x-executable", "application/x-sharedlib", "application/x-shellscript",
                          "application/x-desktop", "application/x-ms-dos-executable", "application/x-msdownload",
                          "application/vnd.appimage", "application/x-pie-executable"})
    if (!type.empty() && MimeTypeInherits(type, bad)) return true;
  // An executable file is opened only when it plainly is a picture, film, sound or PDF
  // (files on FAT media carry the executable bit).
  if (st.st_mode & 0111) {
    bool media = type.rfind("image/", 0) == 0 || type.rfind("video/", 0) == 0 || type.rfind("audio/", 0) == 0 ||
                 type == "application/pdf";
    if (!media) return true;
  }
  return false;
}

// Starts the opener detached, with the target as its only argument.
int Spawn(const std::string& target) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return SE_ERR_NOASSOC;
  pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return SE_ERR_NOASSOC;
  }
  if (child == 0) {
    // The grandchild runs the opener; the child exits at once so nothing is left to reap.
    setsid();
    pid_t grandchild = fork();
    if (grandchild == 0) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
      }
      const char* argv[] = {"xdg-open", target.c_str(), nullptr};
      execvp(argv[0], const_cast<char* const*>(argv));
      int err = errno;
      ssize_t ignored = write(report[1], &err, sizeof err);
      (void)ignored;
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  int err = 0;
  ssize_t n;
  while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {}
  close(report[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || n > 0) return SE_ERR_NOASSOC;
  return SHELL_OPEN_OK;
}

std::string& PrivateTemp() {
  static std::string folder;
  return folder;
}

// A value of ~/.config/user-dirs.dirs ("XDG_PICTURES_DIR="$HOME/Pictures"").
std::string UserDir(const char* key, const char* fallback) {
  if (const char* env = std::getenv(key); env && env[0] == '/') return env;
  std::ifstream in(XdgConfigHome() + "/user-dirs.dirs");
  std::string line, prefix = std::string(key) + "=\"";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.rfind("$HOME", 0) == 0) value = HomeFolder() + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  std::string home = HomeFolder() + "/" + fallback;
  struct stat st{};
  return stat(home.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? home : std::string();
}

}  // namespace

int ShellOpenFile(void* Owner, const std::string& FileName) {
  (void)Owner;
  if (FileName.empty()) return SE_ERR_FNF;
  std::string target = FileName;
  bool url = false;
  for (const char* scheme : {"http://", "https://", "ftp://", "mailto:"}) {
    if (target.size() > std::strlen(scheme) && strncasecmp(target.c_str(), scheme, std::strlen(scheme)) == 0) url = true;
  }
  if (!url) {
    if (strncasecmp(target.c_str(), "file://", 7) == 0) target = target.substr(7);
    target = Slashes(target);
    if (target.find("://") != std::string::npos) return SE_ERR_ACCESSDENIED;  // other schemes could start programs
    struct stat st{};
    if (stat(target.c_str(), &st) != 0) return SE_ERR_FNF;
    if (Refused(target)) return SE_ERR_ACCESSDENIED;
    // A name beginning with "-" must not read as an option of the opener.
    if (target[0] != '/') {
      std::error_code ec;
      target = fs::absolute(target, ec).string();
      if (ec) return SE_ERR_FNF;
    }
  }
  return Spawn(target);
}

void DrawFileIcon(QImage& Bitmap, const std::string& FileName, bool Small) {
  Bitmap = FileTypeIcon(Slashes(FileName), Small);
}

std::string GetMimeType(const std::string& FileName) {
  std::string name = Slashes(FileName);
  std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot + 1 >= base.size()) return "application/octet-stream";
  std::string type = MimeTypeByExtension(base);
  return type.empty() ? "application/octet-stream" : type;
}

uint32_t GetFileSizeByName(const std::string& FileName) {
  Guard guard(UtilityLock());
  struct stat st{};
  if (!FirstMatch(FileName, st) || S_ISDIR(st.st_mode)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
}

bool SetFileModifiedDate(const std::string& FileName, double Date) {
  tm t{};
  if (!ToLocalTm(Date, t)) return false;
  // The stored form has a two-second step and covers 1980 to 2107.
  if (t.tm_year < 80 || t.tm_year > 207) return false;
  t.tm_sec -= t.tm_sec % 2;
  time_t when = mktime(&t);
  if (when == static_cast<time_t>(-1)) return false;
  int fd = open(Slashes(FileName).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  bool ok = futimens(fd, times) == 0;
  close(fd);
  return ok;
}

double GetFileAge(const std::string& Name) {
  Guard guard(UtilityLock());
  struct stat st{};
  if (Name.empty() || stat(Slashes(Name).c_str(), &st) != 0) return 0;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return 0;
  time_t t = st.st_mtim.tv_sec;
  tm lt{};
  if (!localtime_r(&t, &lt)) return 0;
  t -= lt.tm_sec % 2;
  return LocalDateTime(t, 0);
}

double GetFileWriteTime(const std::string& Name) {
  Guard guard(UtilityLock());
  struct stat st{};
  if (Name.empty() || !FirstMatch(Name, st)) return 0;
  try {
    return FileTimeToLocalDateTime(
        UnixTimeToFileTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)));
  } catch (...) {
    return 0;  // a date outside what the stored form can hold
  }
}

std::string UNCToDrivePath(const std::string& Path) {
  // Only a share name is looked up: a local path never reads the table.
  if (Path.size() < 3 || Path[0] != '\\' || Path[1] != '\\') return Path;
  std::ifstream in("/proc/self/mounts");
  std::stringstream table;
  table << in.rdbuf();
  return UNCToDrivePath(Path, table.str());
}

std::string UNCToDrivePath(const std::string& Path, const std::string& MountTable) {
  if (Path.size() < 3 || Path[0] != '\\' || Path[1] != '\\') return Path;
  auto unescape = [](const std::string& s) {  // the mount table writes blanks as \040
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      auto octal = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '7'; };
      if (s[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
        out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  std::string unc = Slashes(Path);  // //server/share/rest
  std::istringstream lines(MountTable);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string source, target, type;
    if (!(fields >> source >> target >> type)) continue;
    if (type != "cifs" && type != "smb3" && type != "smbfs") continue;
    source = Slashes(unescape(source));
    target = unescape(target);
    while (source.size() > 2 && source.back() == '/') source.pop_back();
    if (unc.size() < source.size() || strncasecmp(unc.c_str(), source.c_str(), source.size()) != 0) continue;
    if (unc.size() > source.size() && unc[source.size()] != '/') continue;
    std::string rest = unc.substr(source.size());
    if (target.size() > 1 && target.back() == '/') target.pop_back();
    return target == "/" && !rest.empty() ? rest : target + rest;
  }
  return Path;
}

std::string GetExactPathName(const std::string& FileName) {
  Guard guard(UtilityLock());
  if (FileName.find("\\\\") != std::string::npos || FileName.rfind("//", 0) == 0) return FileName;
  std::string p = Slashes(FileName);
  struct stat st{};
  if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FileName;
  std::error_code ec;
  fs::path full = fs::absolute(p, ec).lexically_normal();
  if (ec) return FileName;
  fs::path result = full.root_path();
  for (const fs::path& part : full.relative_path()) {
    std::string want = part.string();
    std::string found = want;
    struct stat exact{};
    if (lstat((result / want).c_str(), &exact) != 0) {
      if (DIR* dir = opendir(result.empty() ? "." : result.c_str())) {
        while (dirent* e = readdir(dir)) {
          if (strcasecmp(e->d_name, want.c_str()) == 0) {
            found = e->d_name;
            break;
          }
        }
        closedir(dir);
      }
    }
    result /= found;
  }
  return result.string();
}

void GetUniqueFileName(const std::string& FileName, int MinDigits, const std::string& OpenMark,
                       std::string& Result, const std::string& CloseMark) {
  Guard guard(UtilityLock());
  // Taking a name means creating it: a name checked but not taken could be
  // taken by someone else before the caller writes it.
  auto take = [](const std::string& name) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    close(fd);
    return true;
  };
  std::string name = Slashes(FileName);
  Result = name;
  if (take(name)) return;
  size_t slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string base = name.substr(folder.size());
  size_t dot = base.rfind('.');
  std::string ext;
  if (dot != std::string::npos && dot > 0) {
    ext = base.substr(dot);
    base = base.substr(0, dot);
  }
  int64_t number = 0;
  if (!CloseMark.empty() && !OpenMark.empty() && base.size() >= CloseMark.size() &&
      base.compare(base.size() - CloseMark.size(), CloseMark.size(), CloseMark) == 0) {
    std::string inner = base.substr(0, base.size() - CloseMark.size());
    size_t open = inner.rfind(OpenMark);
    if (open != std::string::npos) {
      std::string digits = inner.substr(open + OpenMark.size());
      int64_t n;
      if (IsPlainNumber(digits, n)) {
        number = n;
        base = inner.substr(0, open);
      }
    }
  }
  while (number >= -9999 && number < 9999) {
    ++number;
    std::string digits = std::to_string(number);
    if (MinDigits >= 2 && digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    std::string candidate = folder + base + OpenMark + digits + CloseMark + ext;
    if (take(candidate)) {
      Result = candidate;
      return;
    }
    if (errno != EEXIST) break;  // the folder cannot take any name
  }
  Result.clear();
}

std::string GetUniqueFileName(const std::string& FileName, int MinDigits, const std::string& OpenMark,
                              const std::string& CloseMark) {
  std::string result;
  GetUniqueFileName(FileName, MinDigits, OpenMark, result, CloseMark);
  return result;
}

uint32_t GetTotalPhysicalMemory() {
  struct sysinfo info{};
  if (sysinfo(&info) != 0) return 0;
  uint64_t bytes = static_cast<uint64_t>(info.totalram) * info.mem_unit;
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

std::string GetTempDir() {
  Guard guard(UtilityLock());
  std::string& folder = PrivateTemp();
  struct stat st{};
  if (folder.empty() || stat(folder.c_str(), &st) != 0) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && base[0] == '/' ? base : "/tmp") + "/trovisk-XXXXXX";
    if (!mkdtemp(tmpl.data())) return {};
    folder = tmpl;
  }
  return folder + "/";
}

void RemovePrivateTempDir() {
  Guard guard(UtilityLock());
  std::string& folder = PrivateTemp();
  if (folder.empty()) return;
  std::error_code ec;
  fs::remove_all(folder, ec);
  folder.clear();
}

std::string GetWindowsDir() { return {}; }
std::string GetSystemDir() { return {}; }

std::string GetMyPicturesFolder() {
  Guard guard(UtilityLock());
  return UserDir("XDG_PICTURES_DIR", "Pictures");
}

std::string GetPersonalFolder() {
  Guard guard(UtilityLock());
  return UserDir("XDG_DOCUMENTS_DIR", "Documents");
}

std::string GetAppDataFolder() {
  Guard guard(UtilityLock());
  return XdgDataHome();
}

bool SearchStream(std::istream& Stream, const std::string& Text, int64_t& FoundPos, int64_t Limit,
                  int Occurrence, bool Backwards, int64_t StartPos) {
  Guard guard(UtilityLock());
  constexpr int64_t kWindow = 10240;
  FoundPos = StartPos;
  const int64_t len = static_cast<int64_t>(Text.size());
  if (len == 0 || StartPos < 0) return false;
  std::vector<char> buf(static_cast<size_t>(kWindow));
  int64_t start = Backwards ? std::max<int64_t>(0, StartPos - kWindow) : StartPos;
  bool first = true;
  for (;;) {
    Stream.clear();
    Stream.seekg(start);
    if (Stream.fail()) return false;
    Stream.read(buf.data(), kWindow);
    if (Stream.bad()) return false;
    const int64_t n = Stream.gcount();
    if (!first) {
      if (n < len) return false;
      if (Limit >= 1 && start + n > Limit) return false;
    }
    first = false;
    auto end = buf.begin() + n;
    auto hit = std::search(buf.begin(), end, Text.begin(), Text.end());
    if (hit != end) {
      FoundPos = start + (hit - buf.begin());
      break;
    }
    if (!Backwards) {
      if (n < len) return false;
      start += n - (len - 1);
    } else {
      if (start == 0) return false;
      start = std::max<int64_t>(0, start - (kWindow - (len - 1)));
    }
  }
  Stream.clear();
  if (Occurrence > 1)
    return SearchStream(Stream, Text, FoundPos, Limit, Occurrence - 1, Backwards,
                        Backwards ? FoundPos - 1 : FoundPos + 1);
  return true;
}

namespace {
int64_t AllocatedBytes() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}
}  // namespace

void THeapStatus::mark() { marked_ = AllocatedBytes(); }
int64_t THeapStatus::getB() const { return AllocatedBytes() - marked_; }
int64_t THeapStatus::getKb() const { return Round(static_cast<double>(getB()) / 1024.0); }
int64_t THeapStatus::getMb() const { return Round(static_cast<double>(getB()) / 1048576.0); }

THeapStatus& HeapStatus() {
  static THeapStatus meter;
  return meter;
}

}  // namespace trovisk

namespace trovisk {

namespace {

std::u32string FoldedCodePoints(const std::string& Text) {
  return QString::fromStdString(Text).toCaseFolded().toStdU32String();
}

// The set at mask[m] ("[" ... "]"): whether c belongs to it, with m moved past
// it. False, m unchanged, when the "[" has no "]" (it is then a plain bracket).
bool ReadSet(const std::u32string& mask, size_t& m, char32_t c, bool& inSet) {
  size_t p = m + 1;
  const bool negated = p < mask.size() && mask[p] == U'!';
  if (negated) ++p;
  bool found = false;
  bool first = true;
  while (p < mask.size() && (mask[p] != U']' || first)) {
    first = false;
    char32_t low = mask[p], high = low;
    if (p + 2 < mask.size() && mask[p + 1] == U'-' && mask[p + 2] != U']') {
      high = mask[p + 2];
      p += 3;
    } else {
      ++p;
    }
    if (c >= low && c <= high) found = true;
  }
  if (p >= mask.size()) return false;
  m = p + 1;
  inSet = found != negated;
  return true;
}

}  // namespace

bool MatchesMask(const std::string& FileName, const std::string& Mask) {
  const std::u32string name = FoldedCodePoints(FileName), mask = FoldedCodePoints(Mask);
  // Backtracking to the last "*" is enough: a later "*" covers whatever an
  // earlier one could have taken.
  size_t m = 0, n = 0, starM = std::u32string::npos, starN = 0;
  while (n < name.size()) {
    bool step = false;
    size_t next = m;
    if (m < mask.size()) {
      if (mask[m] == U'?') {
        step = true;
        next = m + 1;
      } else if (mask[m] == U'[') {
        bool inSet = false;
        if (ReadSet(mask, next, name[n], inSet)) {
          step = inSet;
        } else {
          step = name[n] == U'[';
          next = m + 1;
        }
      } else if (mask[m] != U'*') {
        step = mask[m] == name[n];
        next = m + 1;
      }
    }
    if (step) {
      m = next;
      ++n;
    } else if (m < mask.size() && mask[m] == U'*') {
      starM = m++;
      starN = n;
    } else if (starM != std::u32string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == U'*') ++m;
  return m == mask.size();
}

}  // namespace trovisk
