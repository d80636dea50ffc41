#pragma once
// The folder picker: a tree of folders below a root, with an optional panel
// for creating a sub folder of the selected one.

#include <QDialog>
#include <string>

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QWidget;

namespace trovisk {

class TdlgSelectFolder : public QDialog {
public:
  explicit TdlgSelectFolder(QWidget* Parent = nullptr);

  // The selected folder; "" when none is.
  std::string GetFolder() const;
  // Selects Path when it is an existing folder.
  void SetFolder(const std::string& Path);
  void SetQuestion(const std::string& Text);
  // "rfDesktop" stands for the whole file system ("/").
  void SetRoot(const std::string& Root);
  void SetAllowCreate(bool Visible);
  // The create button: makes the typed sub folder (one level) of the selected
  // folder and selects it; tells the user and returns false when it cannot.
  bool CreateSubFolder();

protected:
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void FolderChanged();
  void OkClicked();
  QLabel* question_;
  QFileSystemModel* model_;
  QTreeView* tree_;
  QWidget* createPanel_;
  QLabel* createLabel_;
  QLineEdit* name_;
  QPushButton* create_;
  QPushButton* ok_;
};

}  // namespace trovisk
