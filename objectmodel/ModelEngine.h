#pragma once
// The document engine of a window: New, Open, Save and Save As for one model
// document, with the open and save dialogs of the dialogs interface, the
// model file format with a compression setting, events around each step and
// an optional recent-files list. It holds no window itself.

#include <functional>
#include <string>

#include "objectmodel/PreLoadedMenu.h"
#include "objectmodel/XOM.h"

namespace trovisk {

struct TFileDialogRequest;

// What a file dialog is shown with.
class TDialogSettings : public TPersistent {
  TROVISK_CLASS(TDialogSettings, TPersistent)
public:
  void Assign(const TPersistent& Source) override;
  // The dialog request of these settings; an empty initial folder is ".".
  void CopyTo(TFileDialogRequest& Request) const;

  std::string DefaultExt;
  std::string Filter;
  int32_t FilterIndex = 1;
  std::string InitialDir;
  std::string Title;
};

using TCallBack = std::function<void()>;
using TBeforeCallBack = std::function<void(bool& Cancel)>;

class TModelEngine : public TComponent {
  TROVISK_CLASS(TModelEngine, TComponent)
public:
  explicit TModelEngine(TComponent* Owner = nullptr);
  ~TModelEngine() override;

  // Every operation that takes a model works on the engine's Model when none
  // is given, and makes a given one the engine's Model.
  virtual void SetFileName(const std::string& Name);
  // The list's clicks then open their file through OpenFile.
  virtual void SetPreLoadedMenu(TPreLoadedMenu* Menu);
  // OnBeforeSave, the save, FileName, OnAfterSave. A failed save keeps
  // FileName, runs OnAfterSave and passes its error on.
  virtual void SaveToFile(TXOMModel* Model, const std::string& Name);
  virtual void OpenFile(const std::string& Name);
  // False when OnBeforeNew cancelled.
  virtual bool NewFile(TXOMModel* Model = nullptr);
  virtual void OpenWithDialog(TXOMModel* Model = nullptr);
  // A missing file does nothing. After a load error FileName is empty again
  // (so a Save cannot write the emptied model over the file it could not
  // read), OnAfterLoad runs, and the error passes on.
  virtual void LoadFromFile(const std::string& Name, TXOMModel* Model = nullptr);
  // Saves under Name, or asks for a name when it is empty.
  virtual void Save(const std::string& Name, TXOMModel* Model = nullptr);
  virtual void SaveAs(TXOMModel* Model = nullptr);
  // The form has been set up: the recent-files list shows its entries.
  void Loaded() override;

  const std::string& FileName() const { return fileName_; }
  TPreLoadedMenu* GetPreLoadedMenu() const { return PreLoadedMenu_; }

  TXOMModel* Model = nullptr;  // not owned
  TOwned<TDialogSettings> OpenDialogSettings = Make<TDialogSettings>();
  TOwned<TDialogSettings> SaveDialogSettings = Make<TDialogSettings>();
  bool UseCompression = false;

  TCallBack OnBeforeLoad, OnAfterLoad, OnBeforeSave, OnAfterSave, OnAfterNew, OnNewFileName;
  TBeforeCallBack OnBeforeNew;

private:
  TXOMModel* Use(TXOMModel* Given);
  std::string fileName_;
  TPreLoadedMenu* PreLoadedMenu_ = nullptr;  // not owned
};

}  // namespace trovisk
