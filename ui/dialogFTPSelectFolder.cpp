/*
 * Shows a server's folders in a tree and hands back the path of the one picked. The first show
 * runs FormShow and ReadRootFolder; each later expansion passes through tvFTPFoldersExpanding,
 * ReadFolder and ListFolders to ListLevel, which enters the folder on the server and adds its
 * children. A folder node carries the address of an object in FolderObjects, and that object holds
 * the full path. Client and StartFolder have to be set before the dialog is shown;
 * GetSelectedFolder gives the result afterwards. While reading_ is set, a second read and a close
 * are both turned away.
 */
#include "ui/dialogFTPSelectFolder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/ui/TranslateForm.h"
#include "platform/FtpClient.h"

namespace trovisk {

namespace {

// Folders below folders (and links to them) are listed this deep at most.
constexpr int kMaxListDepth = 16;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// A listed name that may stand for a folder: never ".", ".." or a name
// holding a separator or a control character.
bool IsFolderName(const std::string& Name) {
  if (Name.empty() || Name == "." || Name == "..") return false;
  // Bytes are read unsigned so that those from 0x80 up, as in UTF-8 names, pass; as negative chars
  // they would compare below 0x20 and be refused.
  for (unsigned char c : Name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}

QIcon ImageOf(const QStyle* Style, int Index) {
  switch (Index) {
    case TdlgFTPSelectFolder::kFolderSelectedImage: return Style->standardIcon(QStyle::SP_DirOpenIcon);
    case TdlgFTPSelectFolder::kLinkImage: return Style->standardIcon(QStyle::SP_DirLinkIcon);
    case TdlgFTPSelectFolder::kLinkSelectedImage: return Style->standardIcon(QStyle::SP_DirLinkOpenIcon);
    default: return Style->standardIcon(QStyle::SP_DirClosedIcon);
  }
}

}  // namespace

TdlgFTPSelectFolder::TdlgFTPSelectFolder(QWidget* Owner)
    : QDialog(Owner), FolderObjects(Make<TXOMClassOf<TXOMObject>>("FolderObjects")) {
  setObjectName("dlgFTPSelectFolder");
  setWindowTitle("Select FTP Folder");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  tvFTPFolders = new QTreeWidget(this);
  tvFTPFolders->setObjectName("tvFTPFolders");
  tvFTPFolders->setHeaderHidden(true);
  tvFTPFolders->setIndentation(19);
  layout->addWidget(tvFTPFolders, 1);
  auto* bottom = new QWidget(this);
  bottom->setObjectName("pnlBottom");
  auto* row = new QHBoxLayout(bottom);
  lblInfo = new QLabel(bottom);
  lblInfo->setObjectName("lblInfo");
  lblInfo->setWordWrap(true);
  row->addWidget(lblInfo, 1);
  OKBtn = new QPushButton("OK", bottom);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("Cancel", bottom);
  CancelBtn->setObjectName("CancelBtn");
  row->addWidget(OKBtn);
  row->addWidget(CancelBtn);
  layout->addWidget(bottom);
  resize(420, 460);

  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
  // The order matters: the first call lists the folder and leaves lblInfo empty on success, and
  // the second writes the path only into an empty label.
  connect(tvFTPFolders, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Node) {
    tvFTPFoldersExpanding(Node);
    tvFTPFoldersExpanded(Node);
  });
  connect(tvFTPFolders, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* Current, QTreeWidgetItem* Previous) {
            // The old text goes first, because tvFTPFoldersChange writes nothing when no node is
            // current.
            tvFTPFoldersChanging();
            if (Previous) ShowImage(Previous, false);
            if (Current) ShowImage(Current, true);
            tvFTPFoldersChange(Current);
          });
  TranslateForm(this);
}

TdlgFTPSelectFolder::~TdlgFTPSelectFolder() {
  // The nodes hold bare addresses of the objects in FolderObjects, so they go before the list
  // does.
  tvFTPFolders->clear();
  FolderObjects.reset();
}

// The stored address is compared with the list's entries before anything reads through it, so an
// address no longer in the list gives null.
TXOMObject* TdlgFTPSelectFolder::NodeObject(QTreeWidgetItem* Node) const {
  if (!Node) return nullptr;
  const QVariant v = Node->data(0, kObjectRole);
  if (!v.isValid()) return nullptr;
  auto* object = reinterpret_cast<TXOMObject*>(v.value<quintptr>());
  // Only objects of this dialog's list count.
  return FolderObjects->IndexOf(object) >= 0 ? object : nullptr;
}

void TdlgFTPSelectFolder::ShowImage(QTreeWidgetItem* Node, bool Selected) {
  const QVariant image = Node->data(0, Selected ? kSelectedImageRole : kImageRole);
  if (image.isValid()) Node->setIcon(0, ImageOf(style(), image.toInt()));
}

void TdlgFTPSelectFolder::ListFolders(TFtpClient* AClient, QTreeWidget* Tree, bool Recursive, bool IncludeFiles,
                                      QTreeWidgetItem* ParentNode, std::string Path) {
  if (!AClient || !Tree || !ParentNode) return;
  // ReadFolder has already switched updates off when it calls this, so the earlier state is
  // restored; plain "true" would let the tree repaint in the middle of its work.
  const bool updates = Tree->updatesEnabled();
  Tree->setUpdatesEnabled(false);
  ListLevel(AClient, Tree, Recursive, IncludeFiles, ParentNode, std::move(Path), 0);
  Tree->setUpdatesEnabled(updates);
}

void TdlgFTPSelectFolder::ListLevel(TFtpClient* AClient, QTreeWidget* Tree, bool Recursive, bool IncludeFiles,
                                    QTreeWidgetItem* ParentNode, std::string Path, int Depth) {
  // Kept for the descent below: sorting this list sets the order in which subfolders are read,
  // while the nodes stay in the order the server listed them.
  std::vector<std::pair<std::string, QTreeWidgetItem*>> folders;
  try {
    if (!Path.empty()) {
      AClient->ChangeDir(Path);
      // The server's own answer replaces the path asked for, so children get paths built on the
      // folder really entered. "/pub" becomes "/pub/", and the root's "//" is cut back to "/".
      Path = AClient->RetrieveCurrentDir() + "/";
      if (Path.size() >= 2 && Path.compare(Path.size() - 2, 2, "//") == 0) Path.pop_back();
    }
    AClient->SetTransferType(fttASCII);
    AClient->List(true);
  } catch (const std::exception&) {
    // A folder that cannot be entered or listed ends only its own level; in a recursive run the
    // siblings are still read.
    ParentNode->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    return;
  }
  // Subfolders are read only after this loop, because each List on the same client refills
  // DirectoryListing.
  for (const TFtpListItem& item : AClient->DirectoryListing) {
    try {
      // Shown trimmed; the path keeps the name as listed, which is the folder's.
      const std::string name = Trim(item.Name);
      const bool link = item.Kind == fikLink;
      if ((item.Kind == fikFolder || link) && IsFolderName(item.Name) && !name.empty()) {
        auto* node = new QTreeWidgetItem(ParentNode, QStringList{Q(name + "/")});
        TXOMObject* object = FolderObjects->Add();
        object->Name = Path + item.Name + "/";
        object->Marked = link;
        node->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
        node->setData(0, kImageRole, link ? kLinkImage : kFolderImage);
        node->setData(0, kSelectedImageRole, link ? kLinkSelectedImage : kFolderSelectedImage);
        ShowImage(node, false);
        // A new folder node has no children yet; without a forced indicator it could not be
        // expanded, and expanding is what gets it listed.
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        folders.emplace_back(name, node);
      } else if (IncludeFiles) {
        new QTreeWidgetItem(ParentNode, QStringList{Q(item.Name)});
      }
    } catch (const std::exception&) {
    }
  }
  std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The first call has depth 0, so the last one made has depth 16. The limit also ends a descent
  // through a link that leads back up.
  if (Recursive && Depth < kMaxListDepth)
    for (const auto& [name, node] : folders)
      if (TXOMObject* object = NodeObject(node))
        ListLevel(AClient, Tree, true, IncludeFiles, node, object->Name, Depth + 1);
  ParentNode->setChildIndicatorPolicy(folders.empty() ? QTreeWidgetItem::DontShowIndicator
                                                      : QTreeWidgetItem::ShowIndicator);
}

void TdlgFTPSelectFolder::ReadFolder(QTreeWidgetItem* Node, const std::string& Path) {
  // A read started from within a running one would delete nodes that the outer call is still
  // filling.
  if (!Node || reading_) return;
  reading_ = true;
  // No clicks reach the tree while the server is asked.
  tvFTPFolders->setEnabled(false);
  OKBtn->setEnabled(false);
  CancelBtn->setEnabled(false);
  lblInfo->setText(Q(TranslateText("reading folder structure from FTP server...")));
  lblInfo->repaint();
  tvFTPFolders->setUpdatesEnabled(false);
  // An expanded folder is read afresh each time. The objects of the deleted nodes stay in
  // FolderObjects until ReadRootFolder clears it.
  for (QTreeWidgetItem* child : Node->takeChildren()) delete child;
  ListFolders(Client, tvFTPFolders, false, false, Node, Path);
  tvFTPFolders->setUpdatesEnabled(true);
  tvFTPFolders->viewport()->update();
  // The empty label tells tvFTPFoldersExpanded that the read went through and the path may be
  // shown.
  lblInfo->clear();
  lblInfo->repaint();
  tvFTPFolders->setEnabled(true);
  OKBtn->setEnabled(true);
  CancelBtn->setEnabled(true);
  reading_ = false;
}

void TdlgFTPSelectFolder::ReadRootFolder() {
  if (!Client) return;
  // Tree and list are emptied before the connection is checked, so a call that raises leaves an
  // empty tree.
  tvFTPFolders->clear();
  FolderObjects->Clear();
  if (!Client->Connected()) throw EFtpError("The FTP component is not yet connected.");
  auto* root = new QTreeWidgetItem(tvFTPFolders, QStringList{Q(StartFolder)});
  TXOMObject* object = FolderObjects->Add();
  object->Name = StartFolder;
  root->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
  root->setData(0, kImageRole, kFolderImage);
  root->setData(0, kSelectedImageRole, kFolderSelectedImage);
  ShowImage(root, false);
  ReadFolder(root, StartFolder);
  // Expanded here without a second listing.
  const bool blocked = tvFTPFolders->blockSignals(true);
  root->setExpanded(true);
  tvFTPFolders->blockSignals(blocked);
}

void TdlgFTPSelectFolder::GetNodePath(QTreeWidgetItem* Node, std::string& Path) const {
  if (!Node) {
    Path.assign(1, '/');
    return;
  }
  if (TXOMObject* object = NodeObject(Node)) {
    Path = object->Name;
    return;
  }
  Path.clear();
  // Reached for file nodes, which have no object: the texts are joined from the node up to the
  // root, so "a.txt" below "/pub/" gives "/pub/a.txt".
  for (QTreeWidgetItem* n = Node; n; n = n->parent()) Path = n->text(0).toStdString() + Path;
}

void TdlgFTPSelectFolder::GetSelectedFolder(std::string& Path) const {
  // Without a current node the root counts as chosen, and without a root, after a failed start,
  // StartFolder does.
  if (QTreeWidgetItem* node = tvFTPFolders->currentItem()) return GetNodePath(node, Path);
  if (QTreeWidgetItem* top = tvFTPFolders->topLevelItem(0)) return GetNodePath(top, Path);
  Path = StartFolder;
}

void TdlgFTPSelectFolder::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Later show events, as after hiding the dialog, keep the tree as it is.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TdlgFTPSelectFolder::reject() {
  // Escape and the window's close button arrive here too, and the disabled Cancel button does not
  // stop them.
  if (reading_) return;
  QDialog::reject();
}

void TdlgFTPSelectFolder::FormShow() {
  try {
    ReadRootFolder();
  } catch (const std::exception& e) {
    ShowMessageBox(Variant(std::string(e.what())), {mbOK}, mtError);
    // Queued because this runs inside showEvent, before exec waits in its event loop; a reject
    // made here would come before there is a loop to end.
    QTimer::singleShot(0, this, [this] { reject(); });
  }
}

void TdlgFTPSelectFolder::tvFTPFoldersExpanding(QTreeWidgetItem* Node) {
  if (Client && Client->Connected()) {
    std::string path;
    GetNodePath(Node, path);
    ReadFolder(Node, path);
  } else {
    // The node still opens with the children it already had, and the note stays because the label
    // is not empty.
    lblInfo->setText(Q(TranslateText("No longer connected. Timeout expired?")));
  }
}

void TdlgFTPSelectFolder::tvFTPFoldersExpanded(QTreeWidgetItem* Node) {
  if (!lblInfo->text().isEmpty()) return;  // the connection note stays
  std::string path;
  GetNodePath(Node, path);
  lblInfo->setText(Q(path));
}

void TdlgFTPSelectFolder::tvFTPFoldersChange(QTreeWidgetItem* Node) {
  if (!Node) return;
  std::string path;
  GetNodePath(Node, path);
  lblInfo->setText(Q(path));
}

void TdlgFTPSelectFolder::tvFTPFoldersChanging() { lblInfo->clear(); }

void TdlgFTPSelectFolder::OKBtnClick() {
  TXOMObject* object = NodeObject(tvFTPFolders->currentItem());
  // Marked is set for links only, so a link can be opened and browsed but not returned. With no
  // current node the dialog accepts, and GetSelectedFolder falls back to the root.
  if (object && object->Marked) {
    ShowMessageBox(Variant(TranslateText("The selected folder is a virtual folder and can not be selected.")), {mbOK},
                   mtInformation);
    return;
  }
  accept();
}

}  // namespace trovisk
