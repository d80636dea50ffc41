/*
 * Runs the New, Open and Save sequences around one model and keeps the document's file name in
 * step with what the model holds. The dialog operations only obtain a name and then go through
 * LoadFromFile or SaveToFile, and a load first goes through NewFile, so its cancel question and
 * events apply to opening as well. A model passed to an operation stays the engine's Model
 * afterwards. While a model is being emptied or filled its notifications are off, and the closing
 * events run after they have been restored.
 */
#include "objectmodel/ModelEngine.h"

#include <sys/stat.h>

#include "platform/Dialogs.h"

namespace trovisk {

TROVISK_PUBLISHED(TDialogSettings,
  Published("DefaultExt", &TDialogSettings::DefaultExt),
  Published("Filter", &TDialogSettings::Filter),
  Published("FilterIndex", &TDialogSettings::FilterIndex).WithDefault(1),
  Published("InitialDir", &TDialogSettings::InitialDir),
  Published("Title", &TDialogSettings::Title))

void TDialogSettings::Assign(const TPersistent& Source) {
  auto* s = dynamic_cast<const TDialogSettings*>(&Source);
  if (!s) {
    TPersistent::Assign(Source);
    return;
  }
  DefaultExt = s->DefaultExt;
  Filter = s->Filter;
  FilterIndex = s->FilterIndex;
  InitialDir = s->InitialDir;
  Title = s->Title;
}

void TDialogSettings::CopyTo(TFileDialogRequest& Request) const {
  Request.DefaultExt = DefaultExt;
  Request.Filter = Filter;
  Request.FilterIndex = FilterIndex;
  Request.InitialDir = InitialDir.empty() ? "." : InitialDir;
  Request.Title = Title;
}

TROVISK_PUBLISHED(TModelEngine,
  Published("Model", &TModelEngine::Model),
  Published("OpenDialogSettings", &TModelEngine::OpenDialogSettings),
  Published("SaveDialogSettings", &TModelEngine::SaveDialogSettings),
  Published("PreLoadedMenu", &TModelEngine::GetPreLoadedMenu, &TModelEngine::SetPreLoadedMenu),
  Published("UseCompression", &TModelEngine::UseCompression))

namespace {

void Call(const TCallBack& Event) {
  if (Event) Event();
}

// False for an empty name and for a directory, so LoadFromFile treats both like a file that is not
// there.
bool FileExists(const std::string& Name) {
  struct stat st;
  return !Name.empty() && ::stat(Name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Switches a model's notifications off (and optionally its collections'
// referential checks) until the scope ends, also on error.
class TQuietModel {
public:
  TQuietModel(TXOMModel* Model, bool Clearing) : model_(Model), clearing_(Clearing) {
    if (!model_) return;
    // The previous state is remembered instead of assuming true, so a model that was already quiet
    // stays quiet after the scope.
    notify_ = model_->NotifyEnabled;
    model_->NotifyEnabled = false;
    if (clearing_) model_->ModelClasses()->SetClearing(true);
  }
  ~TQuietModel() {
    if (!model_) return;
    // Clearing ends before notifications return, so listeners do not run while the referential
    // checks are still off. Unlike NotifyEnabled it is set to false outright, not restored to an
    // earlier value.
    if (clearing_) model_->ModelClasses()->SetClearing(false);
    model_->NotifyEnabled = notify_;
  }
  TQuietModel(const TQuietModel&) = delete;
  TQuietModel& operator=(const TQuietModel&) = delete;

private:
  TXOMModel* model_;
  bool clearing_;
  bool notify_ = true;
};

}  // namespace

TModelEngine::TModelEngine(TComponent* Owner) : TComponent(Owner) {}

// Detaching here matters because the list's click handler captures this engine and would otherwise
// call into a destroyed object.
TModelEngine::~TModelEngine() { SetPreLoadedMenu(nullptr); }

TXOMModel* TModelEngine::Use(TXOMModel* Given) {
  if (Given) Model = Given;
  return Model;
}

void TModelEngine::SetFileName(const std::string& Name) {
  fileName_ = Name;
  Call(OnNewFileName);
}

void TModelEngine::SetPreLoadedMenu(TPreLoadedMenu* Menu) {
  // Engine and list may go in either order: each forgets the other.
  if (PreLoadedMenu_ && PreLoadedMenu_ != Menu) {
    PreLoadedMenu_->ClickHandler = nullptr;
    PreLoadedMenu_->RemoveFreeNotification(this);
  }
  PreLoadedMenu_ = Menu;
  if (!Menu) return;
  Menu->ClickHandler = [this](const std::string& Name) { OpenFile(Name); };
  // The list is going away when this runs, so the pointer is only dropped; going through
  // SetPreLoadedMenu would touch the list again.
  Menu->AddFreeNotification(this, [this] { PreLoadedMenu_ = nullptr; });
}

void TModelEngine::SaveToFile(TXOMModel* Model_, const std::string& Name) {
  TXOMModel* m = Use(Model_);
  if (!m || Name.empty()) return;
  Call(OnBeforeSave);
  try {
    m->SaveToFile(Name, UseCompression);
  } catch (...) {
    Call(OnAfterSave);
    throw;
  }
  SetFileName(Name);
  Call(OnAfterSave);
}

void TModelEngine::OpenFile(const std::string& Name) {
  if (Model) LoadFromFile(Name, Model);
}

bool TModelEngine::NewFile(TXOMModel* Model_) {
  TXOMModel* m = Use(Model_);
  if (OnBeforeNew) {
    bool cancel = false;
    OnBeforeNew(cancel);
    if (cancel) return false;
  }
  // The name goes before the model is emptied, so even a failing NewModel leaves no old file name
  // attached to a half-emptied document.
  SetFileName("");
  try {
    if (m) {
      // The inner block ends the quiet scope before OnAfterNew, whose handlers therefore see a
      // model with its notifications restored.
      TQuietModel quiet(m, false);
      m->NewModel();
    }
  } catch (...) {
    Call(OnAfterNew);
    throw;
  }
  Call(OnAfterNew);
  return true;
}

void TModelEngine::OpenWithDialog(TXOMModel* Model_) {
  TXOMModel* m = Use(Model_);
  if (!m) return;
  TFileDialogRequest request;
  OpenDialogSettings->CopyTo(request);
  if (Dialogs().OpenFileDialog(request)) LoadFromFile(request.FileName, m);
}

void TModelEngine::LoadFromFile(const std::string& Name, TXOMModel* Model_) {
  TXOMModel* m = Use(Model_);
  // Checked before NewFile, so a wrong name leaves the current document untouched and runs no
  // events.
  if (!FileExists(Name)) return;
  try {
    // When OnBeforeNew cancels, the load is skipped but OnAfterLoad below still runs, without an
    // OnBeforeLoad before it. Handlers must not rely on the two coming in pairs.
    if (NewFile(m)) {
      Call(OnBeforeLoad);
      SetFileName(Name);
      if (m) {
        try {
          TQuietModel quiet(m, true);
          m->LoadFromFile(Name, UseCompression);
        } catch (...) {
          // The model is a new document now, not the file: a later Save must ask for a name.
          SetFileName("");
          throw;
        }
      }
      // Reached only when the load did not throw, so a file that could not be read does not enter
      // the recent-files list.
      if (PreLoadedMenu_) PreLoadedMenu_->AddFile(Name);
    }
  } catch (...) {
    Call(OnAfterLoad);
    throw;
  }
  Call(OnAfterLoad);
}

void TModelEngine::Save(const std::string& Name, TXOMModel* Model_) {
  TXOMModel* m = Use(Model_);
  if (!m) return;
  if (!Name.empty())
    SaveToFile(m, Name);
  else
    SaveAs(m);
}

void TModelEngine::SaveAs(TXOMModel* Model_) {
  TXOMModel* m = Use(Model_);
  if (!m) return;
  TFileDialogRequest request;
  SaveDialogSettings->CopyTo(request);
  // The overwrite question is not part of the stored dialog settings, so it is set for each
  // request after CopyTo.
  request.OverwritePrompt = true;
  if (Dialogs().SaveFileDialog(request)) SaveToFile(m, request.FileName);
}

void TModelEngine::Loaded() {
  TComponent::Loaded();
  if (PreLoadedMenu_) PreLoadedMenu_->UpdateEntries();
}

}  // namespace trovisk
