/*
 * Moves, copies, deletes and renames single files, asking the user and reporting errors as far as
 * the flags allow. The Shell functions turn their arguments into flags and an operation code, and
 * ShellFileOperation runs one short-lived TFileOperation for them. Its steps first check source
 * and target, then ask, then touch the disk, so a refusal leaves the files as they were. Copied
 * data goes to a temporary file that is renamed into place when complete; a move falls back on
 * this copy when a plain rename cannot cross file systems.
 */
#include "foundation/uFileOperation.h"

#include <QString>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/FreedesktopTrash.h"
#include "foundation/TempFile.h"
#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "platform/Dialogs.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

// One MiB per read; the progress and the cancel button are looked at once after each such chunk.
constexpr size_t kCopyChunk = 1 << 20;
// A progress window only comes up for work that lasts longer than this.
constexpr auto kShowProgressAfter = std::chrono::milliseconds(500);

// Device and inode together identify a file, so two paths, or two hard links, to the same file
// compare equal.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A bare name such as "a.txt" has no parent path and gives ".", the current folder, so the result
// can be opened or joined like any other.
std::string FolderOf(const std::string& path) {
  std::string folder = fs::path(path).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

const char* TitleOf(int Operation) {
  switch (Operation) {
    case FO_MOVE: return "Moving...";
    case FO_COPY: return "Copying...";
    case FO_DELETE: return "Deleting...";
    default: return "Renaming...";
  }
}

// Declined means the user said no or cancelled, and no error is shown for it; Failed means the
// error has been reported through Fail. Run turns both into false.
enum class TStep { Done, Declined, Failed };

// Carries out one operation. The flags decide which questions, messages and progress windows
// appear, and the progress state belongs to a single run, so an object is made for each operation.
class TFileOperation {
public:
  TFileOperation(int Operation, uint16_t Flags) : operation_(Operation), flags_(Flags) {}

  bool Run(const std::string& From, const std::string& To) {
    if (From.empty()) return Fail("There is no file to work on.", "");
    switch (operation_) {
      case FO_MOVE:
      case FO_COPY: return MoveOrCopy(From, To) == TStep::Done;
      case FO_DELETE: return Delete(From) == TStep::Done;
      case FO_RENAME: return Rename(From, To) == TStep::Done;
      default: return false;
    }
  }

private:
  bool Has(uint16_t flag) const { return (flags_ & flag) != 0; }

  // Shows the translated Text with Name in place of "%s", and Detail after it.
  bool Fail(const std::string& Text, const std::string& Name, const std::string& Detail = {}) {
    if (!Has(FOF_NOERRORUI)) {
      // The text is translated with "%s" still in it, because the name would make it a different
      // text to look up.
      std::string message = ReplaceAllText(TranslateText(Text), "%s", Name);
      if (!Detail.empty()) message += "\n" + Detail;
      ShowMessageBox(Variant(message), {mbOK}, mtError);
    }
    return false;
  }
  // Err is an errno value whose system text is added to the message; 0 adds nothing, for cases the
  // message already explains.
  TStep Failed(const std::string& Text, const std::string& Name, int Err) {
    Fail(Text, Name, Err ? std::strerror(Err) : std::string());
    return TStep::Failed;
  }

  // True when the flags or the user say yes.
  bool Confirm(const std::string& Text, const std::string& Name) {
    if (Has(FOF_NOCONFIRMATION)) return true;
    return AskMessageBox(Variant(ReplaceAllText(TranslateText(Text), "%s", Name)), {mbYes, mbNo}, mtConfirmation) ==
           mrYes;
  }

  // Only prepares the window; Cancelled shows it once the work has lasted long enough. The name is
  // escaped so that "&" or "<" in it is not read as markup.
  void StartProgress(const std::string& Name, bool CanCancel) {
    if (Has(FOF_SILENT) || progress_) return;
    progress_ = Dialogs().CreateProgress();
    progress_->SetCaption(TranslateText(TitleOf(operation_)));
    progress_->SetCancelVisible(CanCancel);
    progress_->SetProgressText(QString::fromStdString(Name).toHtmlEscaped().toStdString());
    started_ = std::chrono::steady_clock::now();
  }

  // Between two chunks of a copy: progress, and whether the user cancelled.
  bool Cancelled(uint64_t Done, uint64_t Total) {
    // Without a progress window, as with FOF_SILENT, there is nothing to cancel with.
    if (!progress_) return false;
    if (!shown_ && std::chrono::steady_clock::now() - started_ > kShowProgressAfter) {
      progress_->Show();
      shown_ = true;
    }
    // 3 MiB done of 4 MiB gives 75. An empty total counts as 100 to avoid dividing by zero, and
    // the cap covers a file that grows while it is being read.
    progress_->SetPos(Total == 0 ? 100 : static_cast<int>(std::min<uint64_t>(100, Done * 100 / Total)));
    return progress_->Cancel();
  }

  // Where a move or copy puts the file: into To when it is a folder.
  static std::string TargetOf(const std::string& From, const std::string& To) {
    struct stat st {};
    // To must not be empty, which MoveOrCopy checks first. A trailing slash means a folder even
    // when none exists yet: "/a/x.txt" to "/b/" gives "/b/x.txt", and MakeFolder then makes "/b".
    const bool folder = To.back() == '/' || (::stat(To.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    if (!folder) return To;
    return (fs::path(To) / fs::path(From).filename()).string();
  }

  // An existing folder is Done without a question. Otherwise the user is asked unless
  // FOF_NOCONFIRMMKDIR is set, and missing parent folders are made as well.
  TStep MakeFolder(const std::string& Folder) {
    struct stat st {};
    if (::stat(Folder.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return TStep::Done;
      return Failed("Cannot make the folder %s: a file has that name.", Folder, 0);
    }
    if (!Has(FOF_NOCONFIRMMKDIR) &&
        AskMessageBox(Variant(ReplaceAllText(TranslateText("The folder %s does not exist. Do you want to create it?"),
                                             "%s", Folder)),
                      {mbYes, mbNo}, mtConfirmation) != mrYes)
      return TStep::Declined;
    std::error_code ec;
    fs::create_directories(Folder, ec);
    if (ec) return Failed("Cannot make the folder %s.", Folder, ec.value());
    return TStep::Done;
  }

  // Copies Source into a temporary file beside Target and renames it into
  // place (over Target only when Replace). Writable adds the owner's write bit.
  TStep CopyIntoPlace(const std::string& Source, const struct stat& SourceStat, const std::string& Target, bool Replace,
                      bool Writable) {
    const char* cannot = operation_ == FO_MOVE ? "Cannot move %s." : "Cannot copy %s.";
    int in = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Failed(cannot, Source, errno);
    struct stat st {};
    // The path may have come to name another file since it was checked. Comparing the opened
    // descriptor with SourceStat catches that, and the copy ends with ESTALE.
    if (::fstat(in, &st) != 0 || !SameFile(st, SourceStat) || !S_ISREG(st.st_mode)) {
      ::close(in);
      return Failed(cannot, Source, ESTALE);
    }
    std::string temp;
    // The temporary file lies in the target's folder because a rename works only within one file
    // system.
    int out = CreateTempFileIn(FolderOf(Target), fs::path(Target).filename().string(), temp);
    if (out < 0) {
      // Saved at once, since the close that follows may change errno.
      int err = errno;
      ::close(in);
      return Failed(cannot, Source, err);
    }
    // Ends a copy that cannot be completed: both descriptors are closed and the temporary file is
    // removed, so the target stays untouched. Err is passed by value, so closing cannot alter it.
    // A cancel gives Declined and shows no message.
    auto abandon = [&](int Err, bool Cancel) {
      ::close(in);
      ::close(out);
      ::unlink(temp.c_str());
      return Cancel ? TStep::Declined : Failed(cannot, Source, Err);
    };

    if (progress_) progress_->ShowProgressBar();
    std::vector<char> buffer(kCopyChunk);
    const uint64_t total = static_cast<uint64_t>(st.st_size);
    uint64_t done = 0;
    for (;;) {
      ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return abandon(errno, false);
      }
      if (n == 0) break;
      // A write may take fewer bytes than offered: if 1000000 of 1048576 are written, the next
      // round offers the remaining 48576.
      for (ssize_t written = 0; written < n;) {
        ssize_t w = ::write(out, buffer.data() + written, static_cast<size_t>(n - written));
        if (w < 0) {
          if (errno == EINTR) continue;
          return abandon(errno, false);
        }
        written += w;
      }
      done += static_cast<uint64_t>(n);
      if (Cancelled(done, total)) return abandon(0, true);
    }
    // Only the permission bits are carried over, not set-user-ID, set-group-ID or sticky. With
    // Writable a read-only 0444 becomes 0644.
    const mode_t mode = (st.st_mode & 0777) | (Writable ? S_IWUSR : 0);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // The times are set after the last write, which would change them again. The data is synced
    // before the rename, so that the final name does not come to stand for contents not yet on
    // disk.
    if (::fchmod(out, mode) != 0 || ::futimens(out, times) != 0 || ::fsync(out) != 0) return abandon(errno, false);
    ::close(in);
    // A close can still report a write error, so the temporary file is not renamed until it has
    // succeeded.
    if (::close(out) != 0) {
      int err = errno;
      ::unlink(temp.c_str());
      return Failed(cannot, Source, err);
    }
    // Without Replace, a target that has appeared since the check is kept and gives EEXIST.
    const int err = Replace ? (::rename(temp.c_str(), Target.c_str()) == 0 ? 0 : errno) : RenameNoReplace(temp, Target);
    if (err != 0) {
      ::unlink(temp.c_str());
      if (err == EEXIST) return Failed("%s already exists.", Target, 0);
      return Failed(cannot, Source, err);
    }
    SyncFolder(FolderOf(Target));
    return TStep::Done;
  }

  // Checks the source, works out the target, settles replacing or making the folder, and only then
  // starts. Copying uses CopyIntoPlace directly; moving tries a rename first, which takes no data
  // along.
  TStep MoveOrCopy(const std::string& From, const std::string& To) {
    const bool move = operation_ == FO_MOVE;
    struct stat source {};
    // A copy reads through a link; a move takes the entry itself.
    if ((move ? ::lstat(From.c_str(), &source) : ::stat(From.c_str(), &source)) != 0)
      return errno == ENOENT ? Failed("Cannot find %s.", From, 0) : Failed("Cannot read %s.", From, errno);
    if (S_ISDIR(source.st_mode)) return Failed("%s is a folder, not a file.", From, 0);
    if (!move && !S_ISREG(source.st_mode)) return Failed("%s is not a file.", From, 0);
    if (To.empty()) return Failed("There is no target for %s.", From, 0);

    const std::string target = TargetOf(From, To);
    bool replace = false;
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
      // Links are followed on both sides here, so a link and the file it points to count as the
      // same file. Otherwise a copy could replace a link with a second copy of its own source, or
      // a move could lose the file.
      struct stat followed {}, sourceFollowed {};
      if (::stat(target.c_str(), &followed) == 0 && ::stat(From.c_str(), &sourceFollowed) == 0 &&
          SameFile(followed, sourceFollowed))
        return Failed(move ? "Cannot move %s onto itself." : "Cannot copy %s onto itself.", From, 0);
      // TargetOf has already gone into a folder given as To, so this is a folder inside it that
      // bears the file's name.
      if (S_ISDIR(existing.st_mode)) return Failed("%s is a folder and cannot be replaced.", target, 0);
      if (!Confirm("%s already exists. Do you want to replace it?", target)) return TStep::Declined;
      replace = true;
    } else if (errno != ENOENT) {
      return Failed("Cannot read %s.", target, errno);
    } else {
      TStep folder = MakeFolder(FolderOf(target));
      if (folder != TStep::Done) return folder;
    }

    StartProgress(From, true);
    // The copy is made writable for its owner even when the source is read-only; a move across
    // file systems passes false and keeps the permissions.
    if (!move) return CopyIntoPlace(From, source, target, replace, true);

    const int err = replace ? (::rename(From.c_str(), target.c_str()) == 0 ? 0 : errno) : RenameNoReplace(From, target);
    if (err == 0) {
      SyncFolder(FolderOf(target));
      return TStep::Done;
    }
    if (err == EEXIST) return Failed("%s already exists.", target, 0);
    // EXDEV says that source and target lie on different file systems; other errors end the move.
    if (err != EXDEV) return Failed("Cannot move %s.", From, err);
    // Another file system: copy, and remove the source only once the copy is in place.
    if (!S_ISREG(source.st_mode)) return Failed("%s is not a file and cannot be moved to another drive.", From, 0);
    TStep copied = CopyIntoPlace(From, source, target, replace, false);
    if (copied != TStep::Done) return copied;
    // The finished copy stays when the source cannot be removed, so both files exist and the
    // result is Failed.
    if (::unlink(From.c_str()) != 0) return Failed("%s was copied but could not be removed.", From, errno);
    SyncFolder(FolderOf(From));
    return TStep::Done;
  }

  // Because lstat does not follow links, deleting a link removes the link and not the file it
  // points to.
  TStep Delete(const std::string& From) {
    struct stat st {};
    if (::lstat(From.c_str(), &st) != 0)
      return errno == ENOENT ? Failed("Cannot find %s.", From, 0) : Failed("Cannot read %s.", From, errno);
    if (S_ISDIR(st.st_mode)) return Failed("%s is a folder, not a file.", From, 0);
    const bool trash = Has(FOF_ALLOWUNDO);
    if (!Confirm(trash ? "Are you sure you want to move %s to the trash?"
                       : "Are you sure you want to delete %s for good?",
                 From))
      return TStep::Declined;
    StartProgress(From, false);
    if (trash) {
      std::string why;
      // A failure here ends the operation; the file is not deleted for good instead, since the
      // user agreed only to the trash.
      if (!MoveToTrash(From, &why)) {
        Fail("Cannot move %s to the trash.", From, why);
        return TStep::Failed;
      }
      return TStep::Done;
    }
    if (::unlink(From.c_str()) != 0) return Failed("Cannot delete %s.", From, errno);
    SyncFolder(FolderOf(From));
    return TStep::Done;
  }

  // To is the complete new path: unlike in MoveOrCopy, an existing folder there is not entered but
  // refused as a name already taken.
  TStep Rename(const std::string& From, const std::string& To) {
    struct stat source {};
    if (::lstat(From.c_str(), &source) != 0)
      return errno == ENOENT ? Failed("Cannot find %s.", From, 0) : Failed("Cannot read %s.", From, errno);
    if (S_ISDIR(source.st_mode)) return Failed("%s is a folder, not a file.", From, 0);
    if (To.empty()) return Failed("There is no new name for %s.", From, 0);
    if (From == To) return TStep::Done;
    struct stat existing {};
    bool caseOnly = false;
    if (::lstat(To.c_str(), &existing) == 0) {
      // On a file system that ignores case the new spelling finds the file
      // itself; a second hard link of it is another name and stays.
      caseOnly = SameFile(existing, source) && source.st_nlink == 1;
      if (!caseOnly) return Failed("Cannot rename %s: a file with that name already exists.", To, 0);
    }
    StartProgress(From, false);
    // A change of case needs the plain rename, because the new name already seems to exist and
    // RenameNoReplace could refuse it.
    const int err = caseOnly ? (::rename(From.c_str(), To.c_str()) == 0 ? 0 : errno) : RenameNoReplace(From, To);
    if (err == EEXIST) return Failed("Cannot rename %s: a file with that name already exists.", To, 0);
    if (err != 0) return Failed("Cannot rename %s.", From, err);
    SyncFolder(FolderOf(To));
    return TStep::Done;
  }

  int operation_;
  uint16_t flags_;
  // Null until StartProgress, and throughout a run with FOF_SILENT; users of it test for that.
  std::unique_ptr<TProgress> progress_;
  std::chrono::steady_clock::time_point started_;
  bool shown_ = false;
};

}  // namespace

// An operation code out of range gives false without a message.
bool ShellFileOperation(const std::string& From, const std::string& To, int Operation, uint16_t Flags) {
  if (Operation < FO_MOVE || Operation > FO_RENAME) return false;
  return TFileOperation(Operation, Flags).Run(From, To);
}

// Errors are still shown when Confirm is false, since only the question is switched off.
bool ShellDeleteFile(const std::string& FileName, bool Confirm, bool ToRecycleBin) {
  uint16_t flags = 0;
  if (ToRecycleBin) flags |= FOF_ALLOWUNDO;
  if (!Confirm) flags |= FOF_NOCONFIRMATION;
  return ShellFileOperation(FileName, {}, FO_DELETE, flags);
}

// Equal names succeed without looking at the disk. A missing source or a folder gives false
// without a message, even when Silent is false. The check follows links, so a link whose target is
// gone is refused too.
bool ShellRenameFile(const std::string& OldName, const std::string& NewName, bool Silent) {
  if (OldName == NewName) return true;
  struct stat st {};
  if (::stat(OldName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ShellFileOperation(OldName, NewName, FO_RENAME, Silent ? FOF_NOERRORUI | FOF_NOCONFIRMATION | FOF_SILENT : 0);
}

// Silent also answers yes to the questions: an existing Dest is replaced and missing folders are
// made, and only the result tells of a failure.
bool ShellCopyFile(const std::string& Source, const std::string& Dest, bool Silent) {
  return ShellFileOperation(Source, Dest, FO_COPY,
                            Silent ? FOF_NOERRORUI | FOF_NOCONFIRMMKDIR | FOF_NOCONFIRMATION | FOF_SILENT : 0);
}

void NotifyShellCreate(const std::string&) {}
void NotifyShellUpdate(const std::string&) {}

}  // namespace trovisk
