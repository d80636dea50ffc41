// The recursive file finder of the application unit.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "foundation/uPublic.h"

namespace trovisk {

namespace {

// "*.*" takes every name, dotted or not, as a folder search does.
bool NameMatches(const std::string& mask, const std::string& name) {
  return mask == "*.*" || MatchesMask(name, mask);
}

// The local date-time of a file's last write. Times the file-time conversion
// refuses (before 1980, after 2107) are taken from the calendar directly, so
// an odd date on one file never ends a search.
TDateTime LastWriteTime(const struct stat& st) {
  try {
    return FileTimeToLocalDateTime(
        UnixTimeToFileTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)));
  } catch (const std::exception&) {
  }
  time_t t = st.st_mtim.tv_sec;
  struct tm local{};
  // When even the calendar call fails, the sign of the time picks the limit: seconds before 1970
  // give the earliest date, later ones the latest.
  if (!localtime_r(&t, &local)) return t < 0 ? -693593.0 : 2958465.0;
  TDateTime date;
  if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date))
    return local.tm_year + 1900 < 1 ? -693593.0 : 2958465.0;  // 0001-01-01 and 9999-12-31
  // The time of day is a fraction of 86400 seconds: 18:00:00 is 64800 / 86400 = 0.75.
  return ComposeDateTime(date, (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0);
}

// Stat describes the target of a link that resolves and the entry itself otherwise; Regular and
// Folder are read from it, so a link to a folder counts as a folder with Linked set.
struct Entry {
  std::string Name;
  bool Regular = false, Folder = false, Linked = false;
  struct stat Stat{};
};

// The entries of a folder in name order, links followed (a broken link is neither file nor folder).
std::vector<Entry> ListFolder(const std::string& folder) {
  std::vector<Entry> entries;
  // A folder that cannot be opened yields no entries, just as an empty one does, and the search
  // goes on.
  DIR* dir = opendir(folder.c_str());
  if (!dir) return entries;
  while (dirent* d = readdir(dir)) {
    Entry e;
    e.Name = d->d_name;
    // These two would lead the recursion back into the folder itself and up to its parent.
    if (e.Name == "." || e.Name == "..") continue;
    const std::string path = folder + "/" + e.Name;
    struct stat own{};
    if (lstat(path.c_str(), &own) != 0) continue;
    e.Linked = S_ISLNK(own.st_mode);
    if (e.Linked) {
      if (stat(path.c_str(), &e.Stat) != 0) e.Stat = own;
    } else {
      e.Stat = own;
    }
    e.Regular = S_ISREG(e.Stat.st_mode);
    e.Folder = S_ISDIR(e.Stat.st_mode);
    entries.push_back(std::move(e));
  }
  closedir(dir);
  // readdir promises no order, so sorting keeps results repeatable. Names compare by byte: "B"
  // comes before "a".
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.Name < b.Name; });
  return entries;
}

// The state shared by every level of one recursive search. It holds references to the caller's
// list and callback, so it must not outlive the FindFiles call, which fills the members in the
// order declared here.
struct Search {
  std::vector<std::string> Masks;
  TStringList& List;
  std::unordered_set<std::string> Listed;
  std::string ProgressFormat;
  TProgress* Progress;
  const TFindFilesCallback& Callback;
  int MaxCount;
  bool Recurse;
  TDateTime ModifiedAfter;
  // Device and inode identify a folder whatever path or link led to it.
  std::set<std::pair<dev_t, ino_t>> Entered;

  // -1 means no limit. The whole list counts, including what the caller had in it: with 3 paths
  // present and MaxCount 5, two more fit.
  bool Full() const { return MaxCount != -1 && static_cast<long long>(List.size()) >= MaxCount; }

  // Shows the entry's path from the folder holding Folder and takes the window's Cancel.
  void Report(const std::string& folderPart, const std::string& path, bool& cancel) {
    // A cancel already set by the callback must return here, since the last line would overwrite
    // it.
    if (!Progress || cancel) return;
    if (!ProgressFormat.empty()) {
      // For the folder "/a/b" the folder part is "/a/", so "/a/b/c.txt" is shown as "b/c.txt".
      std::string relative = path.compare(0, folderPart.size(), folderPart) == 0 ? path.substr(folderPart.size()) : path;
      Progress->SetProgressText(ReplaceAllText(ProgressFormat, "%s", HtmlEscaped(relative)));
    }
    Dialogs().ProcessMessages();
    cancel = Progress->Cancel();
  }

  // Lists the folder's own files first, then descends. False means cancelled; true means finished
  // or full, which is why callers ask Full separately.
  bool Find(const std::string& folder) {
    bool cancel = false;
    // Paths are joined with one slash. "/" becomes an empty base, which is listed as "/" and gives
    // the prefix "/".
    const std::string base = !folder.empty() && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    const std::string folderPart = folder.substr(0, folder.rfind('/') + 1);
    struct stat self{};
    if (stat(folder.c_str(), &self) == 0) Entered.insert({self.st_dev, self.st_ino});
    const std::vector<Entry> entries = ListFolder(base.empty() ? std::string("/") : base);
    const std::string prefix = base + "/";

    // Masks form the outer loop, so within a folder all matches of the first mask precede those of
    // the second.
    for (const std::string& mask : Masks) {
      for (const Entry& e : entries) {
        if (!e.Regular || !NameMatches(mask, e.Name)) continue;
        if (ModifiedAfter > 0 && LastWriteTime(e.Stat) < ModifiedAfter) continue;
        const std::string path = prefix + e.Name;
        // Skips a path that an earlier mask matched or that the caller's list already held.
        if (!Listed.insert(path).second) continue;
        List.push_back(path);
        if (Callback) Callback(List, path, cancel);
        Report(folderPart, path, cancel);
        if (cancel) return false;
        if (Full()) return true;
      }
    }

    if (!Recurse) return true;
    std::vector<const Entry*> folders;
    // Every entry is reported, matching or not, so Cancel is also noticed in folders without a
    // match.
    for (const Entry& e : entries) {
      if (e.Folder) folders.push_back(&e);
      Report(folderPart, prefix + e.Name, cancel);
      if (cancel) return false;
    }
    for (const Entry* e : folders) {
      // A link back to a folder already searched would never end.
      if (e->Linked && Entered.count({e->Stat.st_dev, e->Stat.st_ino})) continue;
      bool result = Find(prefix + e->Name);
      if (Full()) return result;
      if (!result) return false;
    }
    return true;
  }
};

}  // namespace

bool FindFiles(const std::string& Folder, const std::string& Masks, TStringList& List,
               const std::string& ProgressFormat, TProgress* ProgressDialog, const TFindFilesCallback& Callback,
               int MaxCount, bool Recurse, TDateTime ModifiedAfter) {
  Search search{{}, List, {}, ProgressFormat, ProgressDialog, Callback, MaxCount, Recurse, ModifiedAfter, {}};
  for (std::string mask : SplitCommaText(Masks)) {
    // A bare extension becomes a mask: ".txt" turns into "*.txt".
    if (!mask.empty() && mask[0] == '.') mask.insert(0, "*");
    search.Masks.push_back(mask);
  }
  search.Listed.insert(List.begin(), List.end());
  return search.Find(Folder);
}

}  // namespace trovisk
