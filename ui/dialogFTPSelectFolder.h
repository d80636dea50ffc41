#pragma once
// Picking a folder on an FTP server from a tree that is filled lazily: each
// folder is listed from the server when it is expanded. The upload dialog
// opens it with its connected client and the server's current folder.
//
// Only real folders and links become folder nodes: listed names ".", ".."
// and names holding "/", "\" or a control character name no folder here, so
// a chosen path stays inside the folder it was listed in.

#include <QDialog>

#include <string>

#include "objectmodel/XOM.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace trovisk {

class TFtpClient;

class TdlgFTPSelectFolder : public QDialog {
public:
  explicit TdlgFTPSelectFolder(QWidget* Owner = nullptr);
  ~TdlgFTPSelectFolder() override;

  // Image indexes of the nodes (of ilFTPFolders).
  static constexpr int kFolderImage = 0, kFolderSelectedImage = 1, kLinkImage = 2, kLinkSelectedImage = 3;
  // The item data roles of a node: its folder object, its image, its selected image.
  static constexpr int kObjectRole = Qt::UserRole, kImageRole = Qt::UserRole + 1, kSelectedImageRole = Qt::UserRole + 2;

  // Lists one remote folder into child nodes of ParentNode (every error is
  // swallowed: a failing item is skipped, a failing listing keeps what came).
  void ListFolders(TFtpClient* AClient, QTreeWidget* Tree, bool Recursive, bool IncludeFiles,
                   QTreeWidgetItem* ParentNode, std::string Path);
  // Replaces Node's children by a one-level listing of Path.
  void ReadFolder(QTreeWidgetItem* Node, const std::string& Path);
  // Restarts the tree at StartFolder; raises when the client is not connected.
  void ReadRootFolder();
  void GetNodePath(QTreeWidgetItem* Node, std::string& Path) const;
  void GetSelectedFolder(std::string& Path) const;
  // The folder object of a node (none for file nodes).
  TXOMObject* NodeObject(QTreeWidgetItem* Node) const;

  // ---- handlers ----
  void FormShow();
  void tvFTPFoldersExpanding(QTreeWidgetItem* Node);
  void tvFTPFoldersExpanded(QTreeWidgetItem* Node);
  void tvFTPFoldersChange(QTreeWidgetItem* Node);
  void tvFTPFoldersChanging();
  void OKBtnClick();

  TFtpClient* Client = nullptr;  // the caller's; none: nothing is listed
  std::string StartFolder = "/";
  TOwned<TXOMClassOf<TXOMObject>> FolderObjects;

  QTreeWidget* tvFTPFolders = nullptr;
  QLabel* lblInfo = nullptr;
  QPushButton *OKBtn = nullptr, *CancelBtn = nullptr;

protected:
  void showEvent(QShowEvent* Event) override;
  void reject() override;

private:
  void ListLevel(TFtpClient* AClient, QTreeWidget* Tree, bool Recursive, bool IncludeFiles,
                 QTreeWidgetItem* ParentNode, std::string Path, int Depth);
  void ShowImage(QTreeWidgetItem* Node, bool Selected);
  bool reading_ = false;
  bool shown_ = false;
};

}  // namespace trovisk
