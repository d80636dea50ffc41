// The main window's batch: the list of pictures (dropped, added through the
// open dialog, sorted, removed) and the run that loads, resizes, frames and
// saves each of them into the output folder under the name prefix, with a
// progress window that can be cancelled and the upload of the saved files at
// the end.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedUnit.h"
#include "platform/Dialogs.h"
#include "platform/ScreenCursor.h"
#include "ui/uTrovisk.h"
#include "ui/ztOpenPictureDialog.h"

namespace trovisk {

namespace {

std::string NameWithoutFolder(const std::string& FileName) {
  return std::filesystem::path(FileName).filename().string();
}

// Folds byte by byte. The unsigned char parameter matters because tolower is undefined for
// negative values, which bytes above 127 would be where char is signed.
std::string Lowered(const std::string& Text) {
  std::string lower = Text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Two names of one file: the same device and inode when both exist, else the same text.
bool SameFile(const std::string& A, const std::string& B) {
  // Equal text is settled first, so two identical names match even when no such file exists.
  if (A == B) return true;
  std::error_code ec;
  // The error_code overload keeps a missing file from throwing. A failed comparison counts as two
  // different files.
  const bool same = std::filesystem::equivalent(A, B, ec);
  return !ec && same;
}

void ShowBatchFailure(const std::string& FileName, const std::string& Error) {
  ShowMessageBox(Variant(FileName + "\r\n\r\n" + Error), {mbOK}, mtInformation);
}

// The window's state a run changes, back as it was however the run ends.
class TBatchRun {
public:
  // The initialiser list reads UndoEnabled before the body switches it off, so the destructor can
  // give back the earlier value rather than assume it was true.
  explicit TBatchRun(TfrmTrovisk& Window)
      : window_(Window), undoWas_(Window.EffectProcessor->UndoEnabled) {
    window_.EffectProcessor->UndoEnabled = false;
    window_.BatchRunning = true;
  }
  ~TBatchRun() {
    window_.BatchRunning = false;
    window_.EffectProcessor->UndoEnabled = undoWas_;
  }
  // A copy would restore the window's state a second time, possibly while the run is still going.
  TBatchRun(const TBatchRun&) = delete;
  TBatchRun& operator=(const TBatchRun&) = delete;

private:
  TfrmTrovisk& window_;
  bool undoWas_;
};

}  // namespace

// Compares FileName with the entries one after another, asking the file system wherever the texts
// differ. A new name goes to the end, unsorted, and the list view and its caption are left to the
// caller.
bool TfrmTrovisk::AddBatchFile(const std::string& FileName) {
  for (const std::string& entry : BatchFiles)
    if (SameFile(entry, FileName)) return false;
  BatchFiles.push_back(FileName);
  return true;
}

void TfrmTrovisk::RefreshBatchList() {
  // Sorts by the whole path although the rows show only the name, so "/a/z.jpg" comes before
  // "/b/a.jpg". Paths that differ only in case keep their earlier order.
  std::stable_sort(BatchFiles.begin(), BatchFiles.end(),
                   [](const std::string& A, const std::string& B) { return Lowered(A) < Lowered(B); });
  lblBatchCaption->setText(QString::asprintf("Apply in Batch (%d files)", static_cast<int>(BatchFiles.size())));
  lvBatchFiles->setUpdatesEnabled(false);
  lvBatchFiles->clear();
  // Row i must show BatchFiles[i]: deleting and double-clicking turn a row's index straight into
  // an index of the vector.
  for (const std::string& file : BatchFiles)
    lvBatchFiles->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromStdString(NameWithoutFolder(file))}));
  lvBatchFiles->setUpdatesEnabled(true);
}

void TfrmTrovisk::DropFileTarget2Drop(const std::vector<std::string>& Files) {
  for (const std::string& file : Files)
    if (IsSupportedImageFile(file)) AddBatchFile(file);
  RefreshBatchList();
}

void TfrmTrovisk::lvBatchFilesKeyUp(int Key) {
  switch (Key) {
    case Qt::Key_Delete: {
      QTreeWidgetItem* row = lvBatchFiles->currentItem();
      // A row can be the current one without being selected; Delete then leaves the list alone.
      if (!row || !row->isSelected()) return;
      const int index = lvBatchFiles->indexOfTopLevelItem(row);
      if (index < 0 || index >= static_cast<int>(BatchFiles.size())) return;
      // Entry and row go at the same index, so the rows below still match their entries without
      // rebuilding the view.
      BatchFiles.erase(BatchFiles.begin() + index);
      // takeTopLevelItem hands the row's ownership to the caller, so it has to be deleted here.
      delete lvBatchFiles->takeTopLevelItem(index);
      lblBatchCaption->setText(QString::asprintf("Apply in Batch (%d files)", static_cast<int>(BatchFiles.size())));
      break;
    }
    case Qt::Key_Insert: {
      TFileDialogRequest request;
      request.Filter = BuildPictureFilter();
      request.MultiSelect = true;
      if (CurrentItem && !CurrentItem->GetFileName().empty())
        request.InitialDir = std::filesystem::path(CurrentItem->GetFileName()).parent_path().string();
      {
        TCursorScope choosing(crDefault);
        if (!Dialogs().OpenPictureDialog(request)) return;
      }
      // A row is appended only when AddBatchFile took the name, at the end of both lists, which
      // keeps their indexes equal. A duplicate adds neither.
      for (const std::string& file : request.FileNames)
        if (AddBatchFile(file))
          lvBatchFiles->addTopLevelItem(
              new QTreeWidgetItem(QStringList{QString::fromStdString(NameWithoutFolder(file))}));
      lblBatchCaption->setText(QString::asprintf("Apply in Batch (%d files)", static_cast<int>(BatchFiles.size())));
      break;
    }
    case Qt::Key_F5:
      RefreshBatchList();
      break;
    default:
      break;
  }
}

void TfrmTrovisk::lvBatchFilesDblClick() {
  QTreeWidgetItem* row = lvBatchFiles->currentItem();
  if (!row) return;
  const int index = lvBatchFiles->indexOfTopLevelItem(row);
  // indexOfTopLevelItem gives -1 for a row that is not top level, hence the lower bound.
  if (index >= 0 && index < static_cast<int>(BatchFiles.size())) LoadImageFile(BatchFiles[static_cast<size_t>(index)]);
}

// The menu commands go through the key handler, so menu and keyboard follow the same rules.
void TfrmTrovisk::Add1Click() { lvBatchFilesKeyUp(Qt::Key_Insert); }

void TfrmTrovisk::Delete1Click() { lvBatchFilesKeyUp(Qt::Key_Delete); }

void TfrmTrovisk::Refresh1Click() { lvBatchFilesKeyUp(Qt::Key_F5); }

void TfrmTrovisk::Clear1Click() {
  BatchFiles.clear();
  RefreshBatchList();
}

void TfrmTrovisk::pbSelectFolderClick() {
  std::string folder = dfOutputFolder->text().toStdString();
  if (SelectFolder(TranslateText("Select output folder..."),
                   TranslateText("Select the output folder where the results should be stored in."), "", true, folder))
    dfOutputFolder->setText(QString::fromStdString(folder));
}

std::string TfrmTrovisk::BatchTargetName(const std::string& FileName) const {
  const std::filesystem::path source(FileName);
  // Only the last extension is dropped. With prefix " web_ " and output folder "/out",
  // "/in/Sea.old.png" gives "/out/web_Sea.old.jpg"; WrittenName then keeps the ".jpg".
  const std::string name = Trim(dfPrefix->text().toStdString()) + source.stem().string() + ".jpg";
  return WrittenName((std::filesystem::path(dfOutputFolder->text().toStdString()) / name).string());
}

void TfrmTrovisk::ShowBatchPicture(const TPublishResult& Result) {
  // The picture stays in the view as the last step left it; the one it
  // started from is read again when a step needs it.
  EffectProcessor->ClearUndo();
  CurrentItem->UnloadImage();
  CurrentItem->SetFileName(Result.Source);
  auto picture = std::make_unique<TDibGraphic>();
  // Without a result picture the view gets an empty graphic instead of a null one.
  if (Result.Picture) picture->ShareImage(*Result.Picture);
  CurrentItem->SetPicture(std::move(picture));
  // The backup is emptied together with setting backupPending_, the flag that says the loaded
  // picture must be read again before a step starts from it.
  BackupItem->SetPicture(std::make_unique<TDibGraphic>());
  backupPending_ = true;
  turnedUpright_ = Result.Upright;
  Resized = cbDoResize->isChecked();
  Framed = true;
  ShowImage();
  // The title gives the size as loaded, not the size after resizing and framing.
  setWindowTitle(QString::fromStdString("Trovisk " + VersionText + " - " + Result.Source + " ") +
                 QString::asprintf("(%dx%d)", Result.LoadedWidth, Result.LoadedHeight));
  alOperationsUpdate();
}

// Checks the list and the output folder, fixes the jobs, then takes the results in list order:
// show, commit, report. Cancelling returns from inside the loop, so neither the upload nor the
// closing message follows.
void TfrmTrovisk::pbApplyBatchClick() {
  if (BatchRunning) return;
  if (BatchFiles.empty()) {
    ShowMessageBox(Variant(TranslateText("No files selected to process in batch. Please add one or more files to the "
                                         "batch selection.")),
                   {mbOK}, mtInformation);
    // Queued, so the open dialog comes up only after this click handler has returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // The call runs later from the event loop, outside this function, so it handles its own
          // exceptions. ShowException needs the exception still being handled and must stay inside
          // the catch.
          try {
            lvBatchFilesKeyUp(Qt::Key_Insert);
          } catch (...) {
            ShowException();
          }
        },
        Qt::QueuedConnection);
    return;
  }
  const std::string folder = dfOutputFolder->text().toStdString();
  {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The result of create_directories is not consulted, since this test decides: the folder must
    // have a name and exist as a directory by now.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
      ShowMessageBox(Variant(TranslateText("Can not create the output folder") + " " + folder), {mbOK}, mtInformation);
      return;
    }
  }
  std::string completion;
  std::vector<std::string> savedFiles;
  // The list may change while a box is up; the run works on the list as started.
  const std::vector<std::string> files = BatchFiles;
  // Declared before the progress window and the batch, so it is destroyed last: BatchRunning stays
  // true until both are gone, on every return and on an exception.
  TBatchRun run(*this);
  EffectProcessor->ClearUndo();
  // With nothing chosen the second design in the list is selected. This has to come before
  // ReadRecipe, which reads the controls.
  if (cmbFrameModel->currentIndex() < 0) cmbFrameModel->setCurrentIndex(1);
  std::vector<TPublishJob> jobs;
  jobs.reserve(files.size());
  // Targets are worked out before the first picture, so a prefix or folder edited during the run
  // does not change them. jobs[i] belongs to files[i].
  for (const std::string& file : files) jobs.push_back({file, BatchTargetName(file)});
  std::unique_ptr<TProgress> progress = Dialogs().CreateProgress();
  progress->SetAnimationVisible(false);
  progress->ShowProgressBar();
  progress->SetMax(static_cast<int>(files.size()));
  progress->Show();
  // The pictures run on every core; what each one tells is told here, in
  // list order, as one after the other would tell it.
  TPublishingBatch batch(ReadRecipe(), jobs, BatchThreads, BatchSaveFault);
  using TOutcome = TPublishResult::TOutcome;
  using TStep = TPublishResult::TStep;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    const std::string name = NameWithoutFolder(file);
    const std::string shown = HtmlEscaped(name);
    progress->SetPos(static_cast<int>(i + 1));
    progress->SetProgressText(TranslateText("Loading file") + " " + shown);
    // Waits in slices of 20 ms so that Cancel is still noticed while one picture takes long.
    while (!batch.WaitFor(i, std::chrono::milliseconds(20)))
      if (progress->Cancel()) return;
    TPublishResult result = batch.Take(i);
    const auto failedAt = [&](TStep Step) { return result.Outcome == TOutcome::Failed && result.FailedStep == Step; };
    if (progress->Cancel()) return;
    if (result.Outcome == TOutcome::Unreadable) {
      ShowBatchFailure(file, TranslateText("The picture could not be read."));
      continue;
    }
    if (failedAt(TStep::Load)) {
      ShowBatchFailure(file, result.Error);
      if (progress->Cancel()) return;
      continue;
    }
    // Shown before the resize and frame failures are sorted out, so a picture that failed there
    // still appears in the view.
    ShowBatchPicture(result);
    progress->SetProgressText(TranslateText("Resizing file") + " " + shown);
    if (!failedAt(TStep::Resize)) {
      if (progress->Cancel()) return;
      progress->SetProgressText(TranslateText("Framing file") + " " + shown);
    }
    if (failedAt(TStep::Resize) || failedAt(TStep::Frame)) {
      ShowBatchFailure(file, result.Error);
      if (progress->Cancel()) return;
      continue;
    }
    if (progress->Cancel()) return;
    const std::string& target = jobs[i].Target;
    // The last cancel check stands just before this call: cancelling there leaves this picture
    // uncommitted, and the loop does not take back those committed earlier. Skipped and save
    // failures are looked at only afterwards.
    batch.Commit(result);
    if (result.Outcome == TOutcome::Skipped) {
      InformOnce("OverwriteBatchFile", TranslateText("Skipped file") + " " + name + " " + TranslateText("to file") +
                                           " " + target + " " +
                                           TranslateText("because the target file already exists."));
    } else {
      progress->SetProgressText(TranslateText("Saving file") + " " + shown + " " + TranslateText("to") + " <br>" +
                                HtmlEscaped(target));
      // A failed save is told and the loop goes on. A file that does not fit the size limit leaves
      // an empty entry, which the upload list below drops.
      if (result.Outcome == TOutcome::Failed) ShowBatchFailure(file, result.Error);
      else savedFiles.push_back(result.Save.Fits ? target : std::string());
    }
    if (progress->Cancel()) return;
  }
  // Takes the progress window away before the upload dialog and the closing message appear.
  progress.reset();
  std::vector<std::string> upload;
  for (const std::string& saved : savedFiles)
    if (!saved.empty()) upload.push_back(saved);
  // UploadFiles is reached only with the box ticked and at least one file to send. When it gives
  // true the message reads "Finished processing and uploading the batch.", otherwise "Finished
  // processing the batch."
  if (cbFTPAfter->isChecked() && !upload.empty() && UploadFiles(upload)) completion = TranslateText("and uploading") + " ";
  AskMessageBox(Variant(TranslateText("Finished processing") + " " + completion + TranslateText("the batch.")),
                {mbOK, mbCancel}, mtConfirmation);
}

}  // namespace trovisk
