/*
 * Keeps a tree of typed settings in text files, addressed by backslash-separated keys. Locate maps
 * a key to an application folder, a .conf file in it and a section of that file. Opening a key
 * loads the file into the object, and the read methods answer from that copy. Writes go through
 * ModifyStore, which locks, reads the file afresh, applies one change, replaces the file and hands
 * the new contents back to the object. Names compare without regard to ASCII case throughout, and
 * a damaged file leads to a warning rather than an exception.
 */
#include "platform/Registry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AppPaths.h"

namespace trovisk {

namespace {

// Larger files are not settings written by this program.
constexpr size_t kMaxFileSize = 64u << 20;

// Guards both the handler and the set of files already reported.
std::mutex& WarningLock() {
  static std::mutex lock;
  return lock;
}

std::function<void(const std::string&)>& WarningHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

// Files already reported as damaged, so a damaged file warns once, not at every read.
std::set<std::string>& WarnedFiles() {
  static std::set<std::string> files;
  return files;
}

void Warn(const std::string& message) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard<std::mutex> guard(WarningLock());
    handler = WarningHandler();
  }
  // Called on a copy after the lock is released, so a handler that sets another handler or causes
  // a further warning does not deadlock on WarningLock.
  if (handler) handler(message);
  else std::fprintf(stderr, "trovisk: warning: %s\n", message.c_str());
}

void WarnOnce(const std::string& file, const std::string& message) {
  {
    std::lock_guard<std::mutex> guard(WarningLock());
    // insert reports false in second when the file was already in the set, that is, when it has
    // been reported before.
    if (!WarnedFiles().insert(file).second) return;
  }
  Warn(message);
}

void ForgetWarning(const std::string& file) {
  std::lock_guard<std::mutex> guard(WarningLock());
  WarnedFiles().erase(file);
}

// Serialises the read-modify-write of settings files inside this process; the
// folder lock (flock) does the same between processes.
std::mutex& WriteLock() {
  static std::mutex lock;
  return lock;
}

// Folds A to Z only and ignores the locale, so bytes of UTF-8 letters outside ASCII must match
// exactly.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

std::vector<std::string> SplitKey(const std::string& key) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : key) {
    if (c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Joins the parts from index from onwards; the result is empty when there are none, which stands
// for the store key itself.
std::string JoinKey(const std::vector<std::string>& parts, size_t from) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (!out.empty()) out += '\\';
    out += parts[i];
  }
  return out;
}

std::string NormaliseSection(const std::string& path) { return JoinKey(SplitKey(path), 0); }

// True when section lies at or below key (both relative to the store key).
bool AtOrBelow(const std::string& section, const std::string& key) {
  if (key.empty()) return true;
  if (section.size() < key.size()) return false;
  if (!SameName(section.substr(0, key.size()), key)) return false;
  // The character after the prefix must be a separator. With key Main, the section Main\Grid has a
  // backslash at index 4 and counts as below it, while Mainframe has an f there and does not.
  return section.size() == key.size() || section[key.size()] == '\\';
}

// Key parts become names of folders and files, so anything that would lead to another folder or
// end the C string early is refused.
bool ValidFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The entry of folder spelled like name without regard to case; name itself when none.
std::string FindEntryIgnoringCase(const std::string& folder, const std::string& name) {
  struct stat st{};
  // An exact match wins over one that differs in case, and saves reading the folder. When nothing
  // matches, name is returned as given, so a new entry gets the caller's spelling.
  if (lstat((folder + "/" + name).c_str(), &st) == 0) return name;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return name;
  std::string found = name;
  while (dirent* e = readdir(dir)) {
    if (SameName(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Creates the folders from the top down: for /a/b it tries /a, then /a/b. The empty piece before a
// leading slash is skipped.
bool MakeFolders(const std::string& path) {
  std::string cur;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    cur = path.substr(0, next);
    if (!cur.empty()) {
      if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    pos = next + 1;
  }
  // EEXIST is also what mkdir reports when a plain file has the name, so the last step checks that
  // the path really is a folder.
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- the text form ----------------------------------------------------------

const char* kTypeNames[] = {"unknown", "sz", "expand", "dword", "hex", "multi"};

// Line breaks must be escaped, because ParseRegistryText cuts the text into lines before it looks
// at quotes. Other control characters become two hex digits, so byte 0x1b is written as \x1b;
// bytes from 0x80 up pass unchanged, which keeps UTF-8 readable.
void AppendQuoted(std::string& out, const std::string& text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void AppendValue(std::string& out, const std::string& name, const TRegValue& v) {
  static const char* hex = "0123456789abcdef";
  AppendQuoted(out, name);
  out += '=';
  // The enum value is the index into kTypeNames, so the table must keep the order of TRegDataType.
  // The words must also match those ParseRegistryText compares with.
  out += kTypeNames[static_cast<int>(v.Type)];
  out += ':';
  switch (v.Type) {
    case TRegDataType::rdString:
    case TRegDataType::rdExpandString:
      AppendQuoted(out, v.Text);
      break;
    case TRegDataType::rdInteger:
      out += std::to_string(v.Integer);
      break;
    case TRegDataType::rdBinary:
      for (size_t i = 0; i < v.Bytes.size(); ++i) {
        if (i) out += ',';
        out += hex[v.Bytes[i] >> 4];
        out += hex[v.Bytes[i] & 15];
      }
      break;
    case TRegDataType::rdMultiString:
      for (size_t i = 0; i < v.Strings.size(); ++i) {
        if (i) out += ',';
        AppendQuoted(out, v.Strings[i]);
      }
      break;
    case TRegDataType::rdUnknown:
      break;
  }
  out += '\n';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over one line. It keeps a reference, so the line must outlive the parser. A method that
// fails may leave the cursor part of the way through an item; the caller then gives up the whole
// text.
class LineParser {
public:
  explicit LineParser(const std::string& line) : s_(line) {}
  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[i_]; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++i_;
    return true;
  }
  // Reads back what AppendQuoted writes and leaves the cursor after the closing quote. An unknown
  // escape or a bare control character other than tab is an error.
  bool Quoted(std::string& out) {
    if (!Take('"')) return false;
    out.clear();
    while (!AtEnd()) {
      unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c == '\\') {
        if (AtEnd()) return false;
        char e = s_[i_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'x': {
            // Both digits must be there before either is read; the cursor moves past them only
            // once they are known to be hex.
            if (i_ + 2 > s_.size()) return false;
            int hi = HexDigit(s_[i_]), lo = HexDigit(s_[i_ + 1]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i_ += 2;
            break;
          }
          default: return false;
        }
      } else if (c < 0x20 && c != '\t') {
        return false;
      } else {
        out += static_cast<char>(c);
      }
    }
    return false;  // no closing quote
  }
  std::string Word() {
    size_t b = i_;
    while (!AtEnd() && ((s_[i_] >= 'a' && s_[i_] <= 'z'))) ++i_;
    return s_.substr(b, i_ - b);
  }
  bool Unsigned32(uint32_t& out) {
    uint64_t v = 0;
    size_t b = i_;
    while (!AtEnd() && s_[i_] >= '0' && s_[i_] <= '9') {
      v = v * 10 + static_cast<uint64_t>(s_[i_] - '0');
      // Checked after each digit, so v stays below 2^32 and the next v * 10 cannot overflow 64
      // bits. 4294967295 is accepted, 4294967296 is not.
      if (v > 0xFFFFFFFFull) return false;
      ++i_;
    }
    out = static_cast<uint32_t>(v);
    // Needs at least one digit and allows no more than 10, so a long run of leading zeros is
    // refused too.
    return i_ > b && i_ - b <= 10;
  }
  bool HexByte(uint8_t& out) {
    if (i_ + 2 > s_.size()) return false;
    int hi = HexDigit(s_[i_]), lo = HexDigit(s_[i_ + 1]);
    if (hi < 0 || lo < 0) return false;
    out = static_cast<uint8_t>(hi * 16 + lo);
    i_ += 2;
    return true;
  }

private:
  const std::string& s_;
  size_t i_ = 0;
};

// Taking off the carriage return lets files with CRLF line ends parse. Blanks inside a value are
// not touched, since the text form keeps them between quotes.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

TRegSection* FindSection(std::vector<TRegSection>& doc, const std::string& path) {
  for (auto& s : doc)
    if (SameName(s.Path, path)) return &s;
  return nullptr;
}

const TRegSection* FindSection(const std::vector<TRegSection>& doc, const std::string& path) {
  for (auto& s : doc)
    if (SameName(s.Path, path)) return &s;
  return nullptr;
}

// Adding a section may move the others in memory, so pointers and references to sections obtained
// earlier must not be used after this call.
TRegSection& SectionFor(std::vector<TRegSection>& doc, const std::string& path) {
  if (TRegSection* s = FindSection(doc, path)) return *s;
  doc.push_back(TRegSection{path, {}});
  return doc.back();
}

void SetValue(TRegSection& section, const std::string& name, const TRegValue& value) {
  // An existing value keeps its place and the spelling of its name; only the data is replaced. A
  // new one goes to the end.
  for (auto& [n, v] : section.Values) {
    if (SameName(n, name)) {
      v = value;
      return;
    }
  }
  section.Values.emplace_back(name, value);
}

// ---- files ------------------------------------------------------------------

enum class LoadState { Missing, Ok, Damaged };

// Missing and Damaged are kept apart because a missing file is an ordinary empty store, while a
// damaged one must be reported and not overwritten. why is filled only for Damaged, and doc is
// empty unless the result is Ok.
LoadState LoadFile(const std::string& file, std::vector<TRegSection>& doc, std::string& why) {
  doc.clear();
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR means that something above the file is not a folder, so the file cannot exist
    // either.
    if (errno == ENOENT || errno == ENOTDIR) return LoadState::Missing;
    why = std::strerror(errno);
    return LoadState::Damaged;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    why = "not a regular file";
    return LoadState::Damaged;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
    close(fd);
    why = "file too large";
    return LoadState::Damaged;
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
      // Checked again while reading, since the file may have grown after fstat.
      if (text.size() > kMaxFileSize) {
        close(fd);
        why = "file too large";
        return LoadState::Damaged;
      }
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      why = std::strerror(errno);
      close(fd);
      return LoadState::Damaged;
    }
  }
  close(fd);
  if (!ParseRegistryText(text, doc, why)) {
    doc.clear();
    return LoadState::Damaged;
  }
  return LoadState::Ok;
}

// Moves a damaged file out of the way without replacing an earlier one.
bool KeepAside(const std::string& file, std::string& aside) {
  // Tries file.damaged, then file.damaged-1 and so on up to -999. Only a name already taken moves
  // on to the next; any other error gives up and leaves the file where it is.
  for (int n = 0; n < 1000; ++n) {
    aside = file + ".damaged" + (n ? "-" + std::to_string(n) : std::string());
    if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // File systems without the no-replace rename: a hard link cannot replace either.
      if (link(file.c_str(), aside.c_str()) == 0) {
        unlink(file.c_str());
        return true;
      }
      if (errno == EEXIST) continue;
    }
    return false;
  }
  return false;
}

// write may take only part of the data, so the loop goes on from where the last call stopped.
bool WriteWhole(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SaveFile(const std::string& file, const std::vector<TRegSection>& doc, std::string& why) {
  // The temporary file lies in the same folder as the target, because rename works only within one
  // file system. mkostemp replaces the X characters in tmpl itself.
  std::string tmpl = file + ".tmp-XXXXXX";
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  // The data is flushed before the rename, so the real name is not given to a file whose contents
  // have not reached the disk. A reader sees either the old file or the new one, not a
  // half-written one.
  bool ok = fchmod(fd, 0600) == 0 && WriteWhole(fd, FormatRegistryText(doc)) && fsync(fd) == 0;
  if (!ok) why = std::strerror(errno);
  // The descriptor is closed in every case, but its error counts only when nothing failed earlier,
  // so that why keeps the first reason.
  if (close(fd) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok && rename(tmpl.c_str(), file.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (!ok) unlink(tmpl.c_str());
  return ok;
}

// Where a key lives: nothing (root or "Software"), an application folder, or a
// section of a store file.
struct Location {
  enum Kind { Invalid, Root, Application, Store } kind = Invalid;
  std::string folder;   // application folder
  std::string file;     // store file
  std::string section;  // path below the store key
};

// Software\App\Store\Main\Grid gives the folder App under the configuration folder, the file
// Store.conf in it and the section Main\Grid. Paths that do not start with Software, or whose
// second or third part is no valid file name, stay Invalid.
Location Locate(const std::vector<std::string>& parts) {
  Location loc;
  if (parts.empty()) {
    loc.kind = Location::Root;
    return loc;
  }
  if (!SameName(parts[0], "Software")) return loc;
  if (parts.size() == 1) {
    loc.kind = Location::Root;
    return loc;
  }
  if (!ValidFileName(parts[1])) return loc;
  std::string base = XdgConfigHome();
  loc.folder = base + "/" + FindEntryIgnoringCase(base, parts[1]);
  if (parts.size() == 2) {
    loc.kind = Location::Application;
    return loc;
  }
  if (!ValidFileName(parts[2])) return loc;
  // The lookup includes the ending, so a file Store.CONF is found for the key part store as well.
  loc.file = loc.folder + "/" + FindEntryIgnoringCase(loc.folder, parts[2] + ".conf");
  loc.section = JoinKey(parts, 3);
  loc.kind = Location::Store;
  return loc;
}

// Loads a store file for reading; a damaged one reads as absent, with a warning.
LoadState LoadForReading(const std::string& file, std::vector<TRegSection>& doc) {
  std::string why;
  // A file that loads or is missing clears its mark, so if it is damaged again later, a new
  // warning appears.
  LoadState state = LoadFile(file, doc, why);
  if (state == LoadState::Damaged)
    WarnOnce(file, "the settings file " + file + " cannot be read (" + why + "); defaults are used");
  else
    ForgetWarning(file);
  return state;
}

// A key also exists when only something below it has a section: Main\Grid makes Main exist. The
// store key, with its empty path, exists in any document.
bool SectionExists(const std::vector<TRegSection>& doc, const std::string& key) {
  if (key.empty()) return true;
  for (auto& s : doc)
    if (AtOrBelow(s.Path, key)) return true;
  return false;
}

// Read-modify-write of one store file under the process and folder locks.
bool ModifyStore(const Location& loc, const std::function<bool(std::vector<TRegSection>&)>& change,
                 std::vector<TRegSection>* result) {
  // The process lock is taken first and held to the end, so threads queue here before they compete
  // for the folder lock.
  std::lock_guard<std::mutex> guard(WriteLock());
  if (!MakeFolders(loc.folder)) {
    Warn("cannot create the settings folder " + loc.folder + ": " + std::strerror(errno));
    return false;
  }
  // The folder is locked rather than the file, because SaveFile replaces the file by a rename. A
  // lock on the file would stay with the replaced one, and the next writer would lock a different
  // file.
  int dirfd = open(loc.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) {
    Warn("cannot open the settings folder " + loc.folder + ": " + std::strerror(errno));
    return false;
  }
  while (flock(dirfd, LOCK_EX) != 0 && errno == EINTR) {}
  std::vector<TRegSection> doc;
  std::string why;
  bool ok = true;
  // Read again under the lock instead of using the caller's copy, so that changes saved by other
  // processes since then are kept.
  LoadState state = LoadFile(loc.file, doc, why);
  if (state == LoadState::Damaged) {
    std::string aside;
    if (KeepAside(loc.file, aside)) {
      Warn("the settings file " + loc.file + " cannot be read (" + why + "); it is kept as " + aside +
           " and a new one is started");
      ForgetWarning(loc.file);
      doc.clear();
    } else {
      Warn("the settings file " + loc.file + " cannot be read (" + why +
           ") nor be kept aside; the setting is not saved");
      ok = false;
    }
  }
  // change returns false when there is nothing to write. The file is then left alone, but the call
  // still succeeds and result receives the contents.
  if (ok && change(doc)) {
    if (!SaveFile(loc.file, doc, why)) {
      Warn("cannot write the settings file " + loc.file + ": " + why);
      ok = false;
    }
  }
  flock(dirfd, LOCK_UN);
  close(dirfd);
  if (ok && result) *result = std::move(doc);
  return ok;
}

}  // namespace

// ---- text form ----------------------------------------------------------------

std::string FormatRegistryText(const std::vector<TRegSection>& sections) {
  std::string out = "; Trovisk settings. Values are typed: sz, expand, dword, hex (binary), multi.\n";
  // The values of the store key come first, because the text form gives them no header: after a
  // section header they would be read back as part of that section.
  for (auto& s : sections)
    if (s.Path.empty())
      for (auto& [name, value] : s.Values) AppendValue(out, name, value);
  for (auto& s : sections) {
    if (s.Path.empty()) continue;
    // The path is quoted like any text, so Main\Grid appears as ["Main\\Grid"].
    out += "\n[";
    AppendQuoted(out, s.Path);
    out += "]\n";
    for (auto& [name, value] : s.Values) AppendValue(out, name, value);
  }
  return out;
}

bool ParseRegistryText(const std::string& text, std::vector<TRegSection>& sections, std::string& error) {
  sections.clear();
  // Section 0 is the store key and takes the values that stand before the first header.
  sections.push_back(TRegSection{});
  size_t current = 0;
  size_t lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    // Comments are not kept in the sections, so the next save drops those added by hand.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    LineParser p(line);
    // Any error rejects the whole text: the sections are cleared so that no caller works with half
    // a file.
    auto fail = [&](const char* what) {
      error = "line " + std::to_string(lineNo) + ": " + what;
      sections.clear();
      return false;
    };
    if (p.Take('[')) {
      std::string path;
      if (!p.Quoted(path) || !p.Take(']') || !p.AtEnd()) return fail("bad section header");
      path = NormaliseSection(path);
      // Kept as an index, since adding a section may move the vector's storage. A header that
      // repeats an earlier path, in any case, goes on filling that section.
      current = static_cast<size_t>(&SectionFor(sections, path) - sections.data());
      continue;
    }
    std::string name;
    if (!p.Quoted(name) || !p.Take('=')) return fail("bad value name");
    std::string type = p.Word();
    if (!p.Take(':')) return fail("bad value type");
    TRegValue v;
    if (type == "sz" || type == "expand") {
      v.Type = type == "sz" ? TRegDataType::rdString : TRegDataType::rdExpandString;
      if (!p.Quoted(v.Text)) return fail("bad text");
    } else if (type == "dword") {
      v.Type = TRegDataType::rdInteger;
      if (!p.Unsigned32(v.Integer)) return fail("bad integer");
    } else if (type == "hex") {
      v.Type = TRegDataType::rdBinary;
      while (!p.AtEnd()) {
        uint8_t b;
        // A comma is required before every byte but the first, so 1f,02 is read as two bytes,
        // while 1f02 and a trailing comma are errors. No bytes at all is a valid empty value.
        if (!v.Bytes.empty() && !p.Take(',')) return fail("bad binary");
        if (!p.HexByte(b)) return fail("bad binary");
        v.Bytes.push_back(b);
      }
    } else if (type == "multi") {
      v.Type = TRegDataType::rdMultiString;
      while (!p.AtEnd()) {
        std::string s;
        if (!v.Strings.empty() && !p.Take(',')) return fail("bad multi-string");
        if (!p.Quoted(s)) return fail("bad multi-string");
        v.Strings.push_back(std::move(s));
      }
    } else {
      return fail("unknown value type");
    }
    if (!p.AtEnd()) return fail("text after the value");
    // When a name occurs twice in a section, the later value wins.
    SetValue(sections[current], name, v);
  }
  return true;
}

// Uses both names exactly as given, without the search for another spelling that Locate makes.
std::string RegistryFileName(const std::string& application, const std::string& store) {
  return XdgConfigHome() + "/" + application + "/" + store + ".conf";
}

// With an empty handler, warnings go to standard error.
void SetRegistryWarningHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard<std::mutex> guard(WarningLock());
  WarningHandler() = std::move(handler);
}

// ---- TRegistry ------------------------------------------------------------------

struct TRegistry::Impl {
  bool open = false;
  std::vector<std::string> parts;  // absolute path of the open key
  Location loc;
  std::vector<TRegSection> doc;  // the store file as read when the key opened or last written

  const TRegSection* Section() const {
    // Root and application keys hold no values, so there is no section for them. Null is also
    // returned for a store key that exists only through the sections below it.
    if (!open || loc.kind != Location::Store) return nullptr;
    return FindSection(doc, loc.section);
  }
  // The result points into doc and is valid only until the document is replaced by a write, by
  // opening another key or by closing.
  const TRegValue* Find(const std::string& name) const {
    const TRegSection* s = Section();
    if (!s) return nullptr;
    for (auto& [n, v] : s->Values)
      if (SameName(n, name)) return &v;
    return nullptr;
  }
  // A leading backslash makes the key absolute; otherwise it continues from the open key. With
  // Software\App open, Store gives Software\App\Store, while \Store gives just Store.
  std::vector<std::string> Resolve(const std::string& key) const {
    std::vector<std::string> rel = SplitKey(key);
    if (!key.empty() && key[0] == '\\') return rel;
    std::vector<std::string> abs = open ? parts : std::vector<std::string>{};
    abs.insert(abs.end(), rel.begin(), rel.end());
    return abs;
  }
};

TRegistry::TRegistry() : impl_(std::make_unique<Impl>()) {}
TRegistry::~TRegistry() = default;

bool TRegistry::KeyExists(const std::string& key) {
  Location loc = Locate(impl_->Resolve(key));
  struct stat st{};
  switch (loc.kind) {
    case Location::Invalid: return false;
    case Location::Root: return true;
    case Location::Application: return stat(loc.folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    case Location::Store: {
      std::vector<TRegSection> doc;
      // In a missing or damaged file not even the store key exists, although SectionExists would
      // accept its empty path.
      if (LoadForReading(loc.file, doc) != LoadState::Ok) return false;
      return SectionExists(doc, loc.section);
    }
  }
  return false;
}

// All work is done on local variables, and the object changes only at the end. A failed call
// therefore leaves the key that was open before still open.
bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  std::vector<std::string> parts = impl_->Resolve(key);
  Location loc = Locate(parts);
  if (loc.kind == Location::Invalid) return false;
  bool mayWrite = Access != TRegAccess::KEY_READ;
  std::vector<TRegSection> doc;
  if (loc.kind == Location::Application) {
    struct stat st{};
    bool exists = stat(loc.folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!exists && !(canCreate && mayWrite && MakeFolders(loc.folder))) return false;
  } else if (loc.kind == Location::Store) {
    LoadState state = LoadForReading(loc.file, doc);
    bool exists = state == LoadState::Ok && SectionExists(doc, loc.section);
    if (!exists) {
      if (!canCreate || !mayWrite) return false;
      std::string section = loc.section;
      bool created = ModifyStore(
          loc,
          [&](std::vector<TRegSection>& d) {
            // Looked up again under the locks, because another process may have created the key
            // since the first read. Returning false then saves a needless rewrite, and doc still
            // receives the current contents.
            if (SectionExists(d, section)) return false;
            SectionFor(d, section);
            return true;
          },
          &doc);
      if (!created) return false;
    }
  }
  // parts was resolved against the old key at the start, so that key can be given up now.
  CloseKey();
  impl_->open = true;
  impl_->parts = std::move(parts);
  impl_->loc = std::move(loc);
  impl_->doc = std::move(doc);
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  TRegAccess saved = Access;
  // After success Access stays at KEY_READ, so writes and deletions are refused until the caller
  // sets it again. Only a failure restores the earlier value.
  Access = TRegAccess::KEY_READ;
  bool ok = OpenKey(key, false);
  if (!ok) Access = saved;
  return ok;
}

void TRegistry::CloseKey() {
  impl_->open = false;
  impl_->parts.clear();
  impl_->loc = Location{};
  impl_->doc.clear();
}

bool TRegistry::HasCurrentKey() const { return impl_->open; }

// Starts with a backslash, so the result can be passed back to OpenKey as an absolute path
// whatever key is open.
std::string TRegistry::CurrentPath() const { return impl_->open ? "\\" + JoinKey(impl_->parts, 0) : std::string(); }

bool TRegistry::ValueExists(const std::string& name) const { return impl_->Find(name) != nullptr; }

TRegDataType TRegistry::GetDataType(const std::string& name) const {
  const TRegValue* v = impl_->Find(name);
  return v ? v->Type : TRegDataType::rdUnknown;
}

// Sizes count the terminating zeros that the stored text does not hold. The strings ab and c give
// 3 + 2 + 1 = 6, where the last 1 ends the list. A missing value gives -1, which differs from the
// 0 of empty binary data.
int TRegistry::GetDataSize(const std::string& name) const {
  const TRegValue* v = impl_->Find(name);
  if (!v) return -1;
  switch (v->Type) {
    case TRegDataType::rdString:
    case TRegDataType::rdExpandString: return static_cast<int>(v->Text.size() + 1);
    case TRegDataType::rdInteger: return 4;
    case TRegDataType::rdBinary: return static_cast<int>(v->Bytes.size());
    case TRegDataType::rdMultiString: {
      size_t n = 1;
      for (auto& s : v->Strings) n += s.size() + 1;
      return static_cast<int>(n);
    }
    case TRegDataType::rdUnknown: return 0;
  }
  return 0;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (const TRegSection* s = impl_->Section())
    for (auto& [n, v] : s->Values) names.push_back(n);
  return names;
}

// Lists only the direct children. What they are depends on the level: Software at the very top,
// then folders, then .conf files without their ending, then parts of section paths.
std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  if (!impl_->open) return names;
  // Several sections can share a first part: Main\Grid and Main\Font seen from the store key both
  // give Main, which is listed once.
  auto add = [&](const std::string& n) {
    for (auto& have : names)
      if (SameName(have, n)) return;
    names.push_back(n);
  };
  const Location& loc = impl_->loc;
  if (loc.kind == Location::Store) {
    for (auto& s : impl_->doc) {
      if (s.Path.empty() || !AtOrBelow(s.Path, loc.section) || SameName(s.Path, loc.section)) continue;
      // The 1 skips the separator after the open key's path; what follows is cut at the next
      // backslash, leaving one level.
      std::string rest = loc.section.empty() ? s.Path : s.Path.substr(loc.section.size() + 1);
      add(rest.substr(0, rest.find('\\')));
    }
  } else if (loc.kind == Location::Application || (loc.kind == Location::Root && !impl_->parts.empty())) {
    std::string folder = loc.kind == Location::Application ? loc.folder : XdgConfigHome();
    if (DIR* dir = opendir(folder.c_str())) {
      while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (loc.kind == Location::Application) {
          // The size must exceed 5, so a file called just .conf does not give an empty key name.
          if (n.size() > 5 && n.compare(n.size() - 5, 5, ".conf") == 0) add(n.substr(0, n.size() - 5));
        } else if (e->d_type == DT_DIR) {
          add(n);
        }
      }
      closedir(dir);
    }
  } else if (loc.kind == Location::Root) {
    add("Software");
  }
  return names;
}

// When there is no such value, value is left untouched.
bool TRegistry::ReadValue(const std::string& name, TRegValue& value) const {
  const TRegValue* v = impl_->Find(name);
  if (!v) return false;
  value = *v;
  return true;
}

namespace {
[[noreturn]] void BadData(const std::string& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}
}  // namespace

std::string TRegistry::ReadString(const std::string& name) const {
  const TRegValue* v = impl_->Find(name);
  // A missing string reads as empty, whereas the other typed readers throw for a missing value as
  // they do for one of the wrong type.
  if (!v) return {};
  if (v->Type != TRegDataType::rdString && v->Type != TRegDataType::rdExpandString) BadData(name);
  return v->Text;
}

int32_t TRegistry::ReadInteger(const std::string& name) const {
  const TRegValue* v = impl_->Find(name);
  if (!v || v->Type != TRegDataType::rdInteger) BadData(name);
  // Undoes the cast in WriteInteger: -1 is stored as 4294967295 and comes back as -1.
  return static_cast<int32_t>(v->Integer);
}

std::vector<uint8_t> TRegistry::ReadBinaryData(const std::string& name) const {
  const TRegValue* v = impl_->Find(name);
  if (!v || v->Type != TRegDataType::rdBinary) BadData(name);
  return v->Bytes;
}

double TRegistry::ReadFloat(const std::string& name) const {
  const TRegValue* v = impl_->Find(name);
  // A float has no type of its own: it is binary data of exactly the size of a double, in the byte
  // order of the machine that wrote it.
  if (!v || v->Type != TRegDataType::rdBinary || v->Bytes.size() != sizeof(double)) BadData(name);
  double d;
  std::memcpy(&d, v->Bytes.data(), sizeof d);
  return d;
}

std::vector<std::string> TRegistry::ReadMultiString(const std::string& name) const {
  const TRegValue* v = impl_->Find(name);
  if (!v || v->Type != TRegDataType::rdMultiString) BadData(name);
  return v->Strings;
}

// Needs an open store key and write access. After success the object's copy is the document just
// saved, so a read that follows sees the new value along with changes made by others.
bool TRegistry::WriteValue(const std::string& name, const TRegValue& value) {
  if (!impl_->open || impl_->loc.kind != Location::Store || Access == TRegAccess::KEY_READ) return false;
  // ParseRegistryText does not accept the type word unknown, so one such value would make the
  // whole file count as damaged.
  if (value.Type == TRegDataType::rdUnknown) return false;
  std::string section = impl_->loc.section;
  return ModifyStore(
      impl_->loc,
      [&](std::vector<TRegSection>& d) {
        // Creates the section when it is not there, for instance because the key had only subkeys
        // or was deleted by another process after it was opened.
        SetValue(SectionFor(d, section), name, value);
        return true;
      },
      &impl_->doc);
}

bool TRegistry::WriteString(const std::string& name, const std::string& text) {
  TRegValue v;
  v.Type = TRegDataType::rdString;
  v.Text = text;
  return WriteValue(name, v);
}

bool TRegistry::WriteExpandString(const std::string& name, const std::string& text) {
  TRegValue v;
  v.Type = TRegDataType::rdExpandString;
  v.Text = text;
  return WriteValue(name, v);
}

bool TRegistry::WriteInteger(const std::string& name, int32_t value) {
  TRegValue v;
  v.Type = TRegDataType::rdInteger;
  // Stored unsigned, since the text form has digits only and no minus sign.
  v.Integer = static_cast<uint32_t>(value);
  return WriteValue(name, v);
}

bool TRegistry::WriteBinaryData(const std::string& name, const void* data, size_t size) {
  TRegValue v;
  v.Type = TRegDataType::rdBinary;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  v.Bytes.assign(p, p + size);
  return WriteValue(name, v);
}

bool TRegistry::WriteFloat(const std::string& name, double value) { return WriteBinaryData(name, &value, sizeof value); }

// The number is stored as its raw bytes without any scaling here, so a reader must know the scale
// and take it from ReadBinaryData.
bool TRegistry::WriteCurrency(const std::string& name, int64_t scaled) {
  return WriteBinaryData(name, &scaled, sizeof scaled);
}

bool TRegistry::WriteMultiString(const std::string& name, const std::vector<std::string>& strings) {
  TRegValue v;
  v.Type = TRegDataType::rdMultiString;
  v.Strings = strings;
  return WriteValue(name, v);
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (!impl_->open || impl_->loc.kind != Location::Store || Access == TRegAccess::KEY_READ) return false;
  std::string section = impl_->loc.section;
  bool found = false;
  bool ok = ModifyStore(
      impl_->loc,
      [&](std::vector<TRegSection>& d) {
        // Looked up in the freshly read document, so a value that another process has already
        // removed counts as not found.
        TRegSection* s = FindSection(d, section);
        if (!s) return false;
        for (auto it = s->Values.begin(); it != s->Values.end(); ++it) {
          if (SameName(it->first, name)) {
            s->Values.erase(it);
            found = true;
            // Leaves at once, because erase has made the iterator invalid.
            return true;
          }
        }
        return false;
      },
      &impl_->doc);
  // ModifyStore also succeeds when there was nothing to change, so found is needed to tell a real
  // deletion from a missing value.
  return ok && found;
}

// Deletes a store or a section of one; the root and application folders are refused. An empty key
// name means the open key itself.
bool TRegistry::DeleteKey(const std::string& key) {
  if (Access == TRegAccess::KEY_READ) return false;
  Location loc = Locate(impl_->Resolve(key));
  if (loc.kind != Location::Store) return false;
  // The store key is the whole file, so the file is removed instead of being written back empty.
  // If it does not exist, the result is false.
  if (loc.section.empty()) {
    std::lock_guard<std::mutex> guard(WriteLock());
    return unlink(loc.file.c_str()) == 0;
  }
  bool found = false;
  bool ok = ModifyStore(
      loc,
      [&](std::vector<TRegSection>& d) {
        size_t before = d.size();
        // Takes the key together with everything below it. The unnamed section stays, because its
        // empty path is shorter than any key that gets here.
        std::erase_if(d, [&](const TRegSection& s) { return AtOrBelow(s.Path, loc.section); });
        found = d.size() != before;
        return found;
      },
      nullptr);
  return ok && found;
}

}  // namespace trovisk
