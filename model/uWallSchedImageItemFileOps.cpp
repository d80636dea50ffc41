// Renaming, copying and deleting an image item's file with its companion
// files. Each operation first makes its whole plan (every file it will touch,
// companions of companions too), checks every name of it, and only then
// touches files; what it did is undone when a later step fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/ConfinedPath.h"
#include "foundation/FreedesktopTrash.h"
#include "foundation/TempFile.h"
#include "foundation/omPublicText.h"
#include "foundation/uFileOperation.h"
#include "foundation/uMyGnuGetText.h"
#include "metadata/uztTif.h"
#include "model/uWallSchedCompanions.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"
#include "platform/SiblingFile.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

TFileStepFault& StepFault() {
  static TFileStepFault fault;
  return fault;
}

// errno of the step about to write Target: the test seam's, else 0.
int FaultAt(const std::string& Target) { return StepFault() ? StepFault()(Target) : 0; }

// A refusal or failure of a plan, with its message.
class EFileStep : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

std::string Say(const char* Text, const std::string& Name) {
  return ReplaceAllText(TranslateText(Text), "%s", Name);
}
std::string Say(const char* Text, const std::string& Name, int Err) {
  std::string message = Say(Text, Name);
  if (Err) message += " (" + std::string(std::strerror(Err)) + ")";
  return message;
}

bool Identity(const std::string& Name, struct stat& St) { return !Name.empty() && ::stat(Name.c_str(), &St) == 0; }

bool Present(const std::string& Name) {
  struct stat st {};
  return !Name.empty() && ::lstat(Name.c_str(), &st) == 0;
}

bool IsRegular(const std::string& Name) {
  struct stat st {};
  return Identity(Name, st) && S_ISREG(st.st_mode);
}

bool SameFile(const std::string& A, const std::string& B) {
  struct stat a {}, b {};
  return Identity(A, a) && Identity(B, b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string FolderOf(const std::string& FileName) {
  const std::string folder = fs::path(FileName).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

bool SameExtension(const std::string& A, const std::string& B) {
  return SameText(fs::path(A).extension().string(), fs::path(B).extension().string());
}

// One companion of a picture: where it lies, and (for a rename or copy)
// where it goes.
struct TCompanion {
  std::string Old, New;
};

// The companions of Picture that the rules take along for one operation
// (Operates picks the rule's switch), found in any letter case. With
// NewPicture, each also gets its name beside the new picture; a rule that
// names its companion by a plain extension keeps the letter case the
// companion's extension has. Every name lies in its picture's folder or
// below, else EFileStep.
std::vector<TCompanion> CompanionsOf(const std::string& Picture, const std::string& NewPicture,
                                     bool TCustomPhantomExtention::*Operates) {
  std::vector<TCompanion> companions;
  TCustomPhantomExtentions* rules = CompanionRules();
  if (!rules) return companions;
  for (int i = 0; i < rules->Count(); ++i) {
    const TCustomPhantomExtention* rule = rules->GetItem(i);
    if (!(rule->*Operates) || !rule->AppliesTo(Picture)) continue;
    std::string named;
    try {
      named = rule->GetCompanionFileName(Picture, nullptr, ActiveCatalogContext());
    } catch (const std::exception& e) {
      throw EFileStep(Say("The companion of %s cannot be named: ", Picture) + e.what());
    }
    const TConfinedPath old = ConfinePath(FolderOf(Picture), named, TConfinement::FolderOrBelow);
    if (!old.Ok()) throw EFileStep(Say("A companion of %s cannot be used: ", Picture) + old.Error);
    const std::string found = FindFileIgnoringCase(old.Path);
    if (found.empty() || SameFile(found, Picture)) continue;
    // The spelling found on the disk must pass as well (it may be a link).
    const TConfinedPath real = ConfinePath(FolderOf(Picture), found, TConfinement::FolderOrBelow);
    if (!real.Ok()) throw EFileStep(Say("A companion of %s cannot be used: ", Picture) + real.Error);
    TCompanion companion{real.Path, {}};
    if (!NewPicture.empty()) {
      std::string next;
      try {
        next = rule->GetCompanionFileName(NewPicture, nullptr, ActiveCatalogContext());
      } catch (const std::exception& e) {
        throw EFileStep(Say("The companion of %s cannot be named: ", NewPicture) + e.what());
      }
      const size_t tail = rule->PhantomExtension.size();
      if (rule->PhantomExtension.find('%') == std::string::npos && found.size() == old.Path.size() &&
          next.size() >= tail && found.size() >= tail)
        next = next.substr(0, next.size() - tail) + found.substr(found.size() - tail);
      const TConfinedPath to = ConfinePath(FolderOf(NewPicture), next, TConfinement::FolderOrBelow);
      if (!to.Ok()) throw EFileStep(Say("A companion of %s cannot be used: ", NewPicture) + to.Error);
      companion.New = to.Path;
    }
    bool twice = false;
    for (const TCompanion& c : companions) twice = twice || SameFile(c.Old, companion.Old);
    if (!twice) companions.push_back(std::move(companion));
  }
  return companions;
}

// One file of a plan: From goes to To (To empty for a delete).
struct TStep {
  std::string From, To;
};

// The files an operation on Picture takes along, depth first: the picture,
// then each companion not yet in Planned, a companion that is a picture with
// its own companions.
void PlanFiles(const std::string& Picture, const std::string& NewPicture, bool TCustomPhantomExtention::*Operates,
               TDoneFiles& Planned, std::vector<TStep>& Plan) {
  Planned.Add(Picture);
  Plan.push_back({Picture, NewPicture});
  for (TCompanion& c : CompanionsOf(Picture, NewPicture, Operates)) {
    if (Planned.Contains(c.Old)) continue;
    if (IsSupportedImageFile(c.Old)) {
      PlanFiles(c.Old, c.New, Operates, Planned, Plan);
    } else {
      Planned.Add(c.Old);
      Plan.push_back({c.Old, c.New});
    }
  }
}

// Two steps of a plan that would write the same name.
void CheckDistinctTargets(const std::vector<TStep>& Plan) {
  for (size_t i = 0; i < Plan.size(); ++i)
    for (size_t j = i + 1; j < Plan.size(); ++j)
      if (Plan[i].To == Plan[j].To) throw EFileStep(Say("Two files would both become %s.", Plan[i].To));
}

// A name beside Target that no file has, for a temporary file or a kept copy.
std::string UnusedNameBeside(const std::string& Target, const std::string& Suffix) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (;;) {
    std::string tag;
    for (int i = 0; i < 8; ++i) tag += kDigits[random() % 36];
    const std::string name = FolderOf(Target) + "/." + fs::path(Target).filename().string() + "." + tag + Suffix;
    if (!Present(name)) return name;
  }
}

// Renames done so far, undone from the last in reverse. Undo gives false when
// a file could not be put back; Where then says where each file lies.
class TJournal {
public:
  void Moved(const std::string& From, const std::string& To) { moves_.push_back({From, To}); }
  bool Undo(std::string& Where) {
    bool all = true;
    std::vector<std::string> lost;
    for (auto it = moves_.rbegin(); it != moves_.rend(); ++it) {
      int err = FaultAt(it->From);
      if (err == 0) err = RenameNoReplace(it->To, it->From);
      if (err != 0) {
        all = false;
        lost.push_back(Say("%s lies at ", it->From) + it->To + " (" + std::strerror(err) + ")");
      } else {
        SyncFolder(FolderOf(it->From));
      }
    }
    moves_.clear();
    for (const std::string& line : lost) Where += "\n" + line;
    return all;
  }

private:
  std::vector<TStep> moves_;
};

// Renames From to To without replacing a file; a name that differs only in
// case on a file system that ignores case is the file itself.
int MoveFile(const std::string& From, const std::string& To) {
  if (int fault = FaultAt(To)) return fault;
  int err = 0;
  if (Present(To) && SameFile(From, To))
    err = ::rename(From.c_str(), To.c_str()) == 0 ? 0 : errno;
  else
    err = RenameNoReplace(From, To);
  if (err == 0) SyncFolder(FolderOf(To));
  return err;
}

constexpr uint16_t kQuiet = FOF_SILENT | FOF_NOERRORUI | FOF_NOCONFIRMATION;

// Keeps the file at Target under another name (a second link, else a copy),
// so that it can come back when a copy over it must be undone. Empty when
// nothing is there.
std::string KeepAside(const std::string& Target) {
  if (!Present(Target)) return {};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string kept = UnusedNameBeside(Target, ".kept");
    if (::link(Target.c_str(), kept.c_str()) == 0) return kept;
    if (errno == EEXIST) continue;
    // No second links here: a copy of it instead.
    if (ShellFileOperation(Target, kept, FO_COPY, kQuiet)) return kept;
    break;
  }
  throw EFileStep(Say("%s would be replaced, but no copy of it can be kept.", Target));
}

}  // namespace

void SetFileStepFault(TFileStepFault Fault) { StepFault() = std::move(Fault); }

bool TDoneFiles::Contains(const std::string& FileName) const {
  struct stat st {};
  return Identity(FileName, st) && Files_.count({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
}

bool TDoneFiles::Add(const std::string& FileName) {
  struct stat st {};
  if (!Identity(FileName, st)) return false;
  Files_.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
  return true;
}

// ---- rename ----

bool TImageItem::RenameFile(const std::string& NewName, TDoneFiles& Done) {
  LastFileError.clear();
  if (!IsOnline()) {
    LastFileError = Say("The medium of %s is not present.", FileName_);
    return false;
  }
  if (NewName == FileName_) return true;
  if (!IsSupportedImageFile(NewName))
    throw ERenameError(TranslateText("The requested rename operation would result in the creation of a "
                                     "non-supported file type. File has not been renamed."));
  if (!IsRegular(FileName_) || Done.Contains(FileName_)) return false;
  const bool convert = !SameExtension(NewName, FileName_);
  if (convert && !IsWritableImageFile(NewName))
    throw ERenameError(TranslateText("The requested rename operation would result in the creation of a "
                                     "non-saveable file type. File has not been renamed."));

  TDoneFiles planned = Done;
  std::vector<TStep> plan;
  try {
    const TConfinedPath target = ConfinePath(FolderOf(FileName_), NewName, TConfinement::SameFolder);
    if (!target.Ok()) throw EFileStep(target.Error);
    PlanFiles(FileName_, target.Path, &TCustomPhantomExtention::OperateRename, planned, plan);
    CheckDistinctTargets(plan);
    // Nothing is ever replaced: every target is free (or the file itself
    // under another spelling of its name).
    for (const TStep& step : plan)
      if (Present(step.To) && !SameFile(step.From, step.To))
        throw EFileStep(Say("%s already exists; nothing was renamed.", step.To));
  } catch (const EFileStep& e) {
    LastFileError = e.what();
    return false;
  }

  const std::string newPicture = plan.front().To;
  if (convert) {
    // The new file is written beside the old one under a name nobody uses,
    // read back, and only then given its name (never over a file).
    const std::string work = UnusedNameBeside(newPicture, fs::path(newPicture).extension().string());
    auto dropWork = [&] { ::unlink(work.c_str()); };
    try {
      TImageItem source;
      source.SetFileName(FileName_);
      source.LoadImage(false, false, false, -1);
      if (source.PictureIsStandIn() || !source.GetPicture() || source.GetPicture()->IsEmpty())
        throw EFileStep(Say("%s cannot be decoded; it was not renamed.", FileName_));
      if (int fault = FaultAt(work)) throw EFileStep(Say("%s cannot be written.", newPicture, fault));
      TImageItem written;
      written.SetFileName(work);
      written.SaveGraphicToFile(*source.GetPicture(), FileName_, work, true, true, 97, 0, 3, false, tcLZW);
      TImageItem probe;
      probe.SetFileName(work);
      probe.LoadImage(false, false, false, -1);
      if (probe.PictureIsStandIn() || !probe.GetPicture() || probe.GetPicture()->IsEmpty())
        throw EFileStep(Say("The new file %s cannot be read back; nothing was renamed.", newPicture));
      const int err = RenameNoReplace(work, newPicture);
      if (err != 0) throw EFileStep(Say("%s cannot be written.", newPicture, err));
      SyncFolder(FolderOf(newPicture));
    } catch (const EFileStep& e) {
      dropWork();
      LastFileError = e.what();
      return false;
    } catch (const std::exception& e) {
      dropWork();
      LastFileError = Say("%s cannot be written: ", newPicture) + e.what();
      return false;
    }
  }

  TJournal journal;
  auto undo = [&](const std::string& Why) {
    std::string where;
    const bool back = journal.Undo(where);
    if (convert) ::unlink(newPicture.c_str());
    LastFileError = Why + (back ? " " + TranslateText("Every file is where it was.")
                                : " " + TranslateText("Not every file could be put back:") + where);
    return false;
  };
  for (size_t i = convert ? 1 : 0; i < plan.size(); ++i) {
    const TStep& step = plan[i];
    const int err = MoveFile(step.From, step.To);
    if (err != 0) return undo(Say("%s cannot be renamed.", step.From, err));
    journal.Moved(step.From, step.To);
  }
  if (convert) {
    int err = FaultAt(FileName_);
    if (err == 0 && ::unlink(FileName_.c_str()) != 0) err = errno;
    if (err != 0) return undo(Say("%s cannot be removed after its conversion.", FileName_, err));
    SyncFolder(FolderOf(FileName_));
  }
  // The planned identities stay those of the files now under their new names.
  Done = planned;
  RemoveMetadataFromCache(FileName_);
  FireImageEvent(OnImageRenamed);
  return true;
}

bool TImageItem::RenameFileTo(const std::string& NewName) {
  TDoneFiles done;
  return RenameFile(NewName, done);
}

// ---- copy ----

bool TImageItem::CopyFile(const std::string& NewName, bool Silent, bool UseShell, TDoneFiles& Done) {
  LastFileError.clear();
  if (!IsOnline() || !IsRegular(FileName_)) return false;
  if (Done.Contains(FileName_)) return false;
  if (NewName.empty() || SameFile(NewName, FileName_)) {
    LastFileError = Say("%s cannot be copied onto itself.", FileName_);
    return false;
  }
  TDoneFiles planned = Done;
  std::vector<TStep> plan;
  try {
    PlanFiles(FileName_, fs::absolute(NewName).lexically_normal().string(), &TCustomPhantomExtention::OperateCopy,
              planned, plan);
    CheckDistinctTargets(plan);
    for (const TStep& step : plan)
      if (SameFile(step.From, step.To)) throw EFileStep(Say("%s cannot be copied onto itself.", step.From));
  } catch (const EFileStep& e) {
    LastFileError = e.what();
    return false;
  }

  // What this call wrote, and the files it replaced (kept aside until the end).
  std::vector<std::string> made;
  std::vector<std::pair<std::string, std::string>> kept;  // target, kept copy
  std::vector<std::string> madeFolders;
  auto rollBack = [&](const std::string& Why) {
    std::vector<std::string> left;
    for (const std::string& file : made)
      if (::unlink(file.c_str()) != 0 && errno != ENOENT) left.push_back(file);
    for (const auto& [target, copy] : kept)
      if (::rename(copy.c_str(), target.c_str()) != 0) left.push_back(Say("%s lies at ", target) + copy);
    for (const std::string& folder : madeFolders) ::rmdir(folder.c_str());
    LastFileError = Why;
    for (const std::string& line : left) LastFileError += "\n" + line;
    return false;
  };
  try {
    for (size_t i = 0; i < plan.size(); ++i) {
      const TStep& step = plan[i];
      const std::string aside = KeepAside(step.To);
      if (!aside.empty()) kept.push_back({step.To, aside});
      if (int fault = FaultAt(step.To)) return rollBack(Say("%s cannot be copied.", step.From, fault));
      bool copied = false;
      if (i == 0 && UseShell) {
        copied = ShellCopyFile(step.From, step.To, Silent);
      } else if (i == 0) {
        // The system's copy: into an existing folder, replacing a file there.
        copied = fs::is_directory(FolderOf(step.To)) &&
                 ShellFileOperation(step.From, step.To, FO_COPY, kQuiet | FOF_NOCONFIRMMKDIR);
      } else {
        // Folders made here go again when the copy is undone (deepest first).
        for (fs::path missing = FolderOf(step.To); !missing.empty() && !Present(missing.string());
             missing = missing.parent_path())
          madeFolders.push_back(missing.string());
        std::error_code ec;
        fs::create_directories(FolderOf(step.To), ec);
        copied = !ec && ShellFileOperation(step.From, step.To, FO_COPY, kQuiet | FOF_NOCONFIRMMKDIR);
      }
      if (!copied) {
        if (i == 0) {
          // Declined or failed before anything else was written.
          for (const auto& [target, copy] : kept) ::unlink(copy.c_str());
          LastFileError = Say("%s was not copied.", step.From);
          return false;
        }
        return rollBack(Say("The companion %s cannot be copied; nothing was copied.", step.From));
      }
      if (aside.empty()) made.push_back(step.To);
    }
  } catch (const EFileStep& e) {
    return rollBack(e.what());
  }
  for (const auto& [target, copy] : kept) ::unlink(copy.c_str());
  Done = planned;
  return true;
}

bool TImageItem::CopyFileTo(const std::string& NewName, bool Silent, bool UseShell) {
  TDoneFiles done;
  return CopyFile(NewName, Silent, UseShell, done);
}

void TImageItem::CopyFileTo(const std::string& NewName) {
  if (NewName.empty() || !IsRegular(FileName_)) return;
  TDoneFiles done;
  CopyFile(NewName, false, true, done);
}

// ---- delete ----

bool TImageItem::DeleteFiles(bool Confirm, bool Recycle, TDoneFiles& Done) {
  LastFileError.clear();
  if (!IsOnline()) return false;
  Remark = "InDel";
  struct TClearRemark {
    std::string& remark;
    ~TClearRemark() { remark.clear(); }
  } clearRemark{Remark};
  if (!IsRegular(FileName_) || Done.Contains(FileName_)) return false;

  TDoneFiles planned = Done;
  std::vector<TStep> plan;
  try {
    PlanFiles(FileName_, {}, &TCustomPhantomExtention::OperateDelete, planned, plan);
    // Every file can go before the first one goes.
    for (const TStep& step : plan) {
      const std::string folder = FolderOf(step.From);
      if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw EFileStep(Say("%s cannot be deleted: its folder cannot be written.", step.From, errno));
      if (Recycle) {
        const TTrashPlace trash = TrashPlaceFor(step.From, true);
        if (trash.Folder.empty())
          throw EFileStep(Say("%s cannot be moved to the trash: ", step.From) + trash.Error);
      }
    }
  } catch (const EFileStep& e) {
    LastFileError = e.what();
    return false;
  }

  const uint16_t how = FOF_SILENT | FOF_NOERRORUI | (Recycle ? FOF_ALLOWUNDO : 0);
  auto remove = [&](const std::string& File, bool Ask) {
    if (FaultAt(File) != 0) return false;
    return ShellFileOperation(File, {}, FO_DELETE, static_cast<uint16_t>(how | (Ask ? 0 : FOF_NOCONFIRMATION)));
  };
  if (!remove(FileName_, Confirm)) {
    LastFileError = Say("%s was not deleted.", FileName_);
    return false;
  }
  RemoveMetadataFromCache(FileName_);
  std::vector<std::string> left;
  for (size_t i = 1; i < plan.size(); ++i)
    if (!remove(plan[i].From, false)) left.push_back(plan[i].From);
  if (!left.empty()) {
    LastFileError = TranslateText("These companion files could not be deleted:");
    for (const std::string& file : left) LastFileError += "\n" + file;
  }
  Done = planned;
  return true;
}

bool TImageItem::DeleteFilesNow(bool Confirm, bool Recycle) {
  TDoneFiles done;
  return DeleteFiles(Confirm, Recycle, done);
}

void TImageItem::DeleteFile(bool Recycle) {
  if (IsOnline() && IsRegular(FileName_)) DeleteFilesNow(false, Recycle);
}

}  // namespace trovisk
