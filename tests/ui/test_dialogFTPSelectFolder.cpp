// The FTP folder tree against pyftpdlib on 127.0.0.1: folders and a link in
// the server's listing order with their images, the link refused, names that
// name no folder left out, a listing for every expansion, the expander that
// goes once a folder shows none, the note once the server is gone, and the
// path OK gives without a selection.
#include <QLabel>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>

#include "FtpDialogSupport.h"
#include "platform/FtpClient.h"
#include "ui/dialogFTPSelectFolder.h"

namespace trovisk {
namespace {

using namespace test;

class FtpFolderTest : public FtpDialogTest {
protected:
  void Connect(const TFtpServer& Server) {
    client.Host = "127.0.0.1";
    client.Port = Server.Port();
    client.Username = "Anonymous";
    client.Password = "guest";
    client.ReadTimeoutMs = 20000;
    client.LogActive = true;
    client.OnSent = [this](const std::string& t) { sent.push_back(t); };
    client.Connect();
  }
  int Sent(const std::string& Command) const {
    return static_cast<int>(std::count(sent.begin(), sent.end(), Command));
  }
  TFtpClient client;
  std::vector<std::string> sent;
};

TEST_F(FtpFolderTest, FoldersAndALinkInListingOrderTheLinkRefused) {
  auto server = TFtpServer::Pyftpdlib();
  const fs::path root = server->Root();
  fs::create_directories(root / "photos" / "2024");
  fs::create_directories(root / "b c");
  fs::create_symlink("photos", root / "alias");
  WriteFileBytes(root / "file.jpg", "x");
  // Names that name no folder here.
  fs::create_directories(root / "back\\slash");
  fs::create_directories(root / "bell\x07");
  Connect(*server);
  TdlgFTPSelectFolder d;
  d.Client = &client;
  d.StartFolder = "/";
  d.show();
  QApplication::processEvents();
  QTreeWidgetItem* top = d.tvFTPFolders->topLevelItem(0);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->text(0), "/");
  EXPECT_TRUE(top->isExpanded());
  EXPECT_EQ(Sent("LIST"), 1);
  // The server's own order of the entries (as LIST gives them).
  client.SetTransferType(fttASCII);
  client.List(true);
  std::vector<QString> listed;
  for (const TFtpListItem& i : client.DirectoryListing)
    if ((i.Kind == fikFolder || i.Kind == fikLink) && i.Name.find_first_of("\\\x07") == std::string::npos)
      listed.push_back(QString::fromStdString(i.Name + "/"));
  ASSERT_EQ(top->childCount(), 3);
  std::vector<QString> shown;
  for (int i = 0; i < top->childCount(); ++i) shown.push_back(top->child(i)->text(0));
  EXPECT_EQ(shown, listed);
  for (int i = 0; i < top->childCount(); ++i) {
    QTreeWidgetItem* node = top->child(i);
    const bool link = node->text(0) == "alias/";
    EXPECT_EQ(node->data(0, TdlgFTPSelectFolder::kImageRole).toInt(),
              link ? TdlgFTPSelectFolder::kLinkImage : TdlgFTPSelectFolder::kFolderImage);
    EXPECT_EQ(node->data(0, TdlgFTPSelectFolder::kSelectedImageRole).toInt(),
              link ? TdlgFTPSelectFolder::kLinkSelectedImage : TdlgFTPSelectFolder::kFolderSelectedImage);
    EXPECT_EQ(node->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    ASSERT_NE(d.NodeObject(node), nullptr);
    EXPECT_EQ(d.NodeObject(node)->Marked, link);
  }
  // The link is refused with its message and the dialog stays.
  QTreeWidgetItem* alias = nullptr;
  QTreeWidgetItem* photos = nullptr;
  for (int i = 0; i < top->childCount(); ++i) {
    if (top->child(i)->text(0) == "alias/") alias = top->child(i);
    if (top->child(i)->text(0) == "photos/") photos = top->child(i);
  }
  ASSERT_TRUE(alias && photos);
  d.tvFTPFolders->setCurrentItem(alias);
  d.OKBtnClick();
  EXPECT_TRUE(ShownText("message", "The selected folder is a virtual folder and can not be selected."));
  EXPECT_NE(d.result(), QDialog::Accepted);
  d.tvFTPFolders->setCurrentItem(photos);
  EXPECT_EQ(d.lblInfo->text(), "/photos/");
  d.OKBtnClick();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  std::string chosen;
  d.GetSelectedFolder(chosen);
  EXPECT_EQ(chosen, "/photos/");
}

TEST_F(FtpFolderTest, EachExpansionListsAnewAndAnEmptyFolderLosesItsExpander) {
  auto server = TFtpServer::Pyftpdlib();
  fs::create_directories(server->Root() / "a" / "inner");
  fs::create_directories(server->Root() / "empty");
  Connect(*server);
  TdlgFTPSelectFolder d;
  d.Client = &client;
  d.show();
  QApplication::processEvents();
  QTreeWidgetItem* top = d.tvFTPFolders->topLevelItem(0);
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->childCount(), 2);
  QTreeWidgetItem* a = top->child(0)->text(0) == "a/" ? top->child(0) : top->child(1);
  QTreeWidgetItem* empty = a == top->child(0) ? top->child(1) : top->child(0);
  const int before = Sent("LIST");
  a->setExpanded(true);
  EXPECT_EQ(Sent("LIST"), before + 1);
  ASSERT_EQ(a->childCount(), 1);
  EXPECT_EQ(a->child(0)->text(0), "inner/");
  EXPECT_EQ(d.lblInfo->text(), "/a/");
  // A folder made meanwhile shows at the next expansion.
  fs::create_directories(server->Root() / "a" / "later");
  a->setExpanded(false);
  a->setExpanded(true);
  EXPECT_EQ(Sent("LIST"), before + 2);
  EXPECT_EQ(a->childCount(), 2);
  // No sub-folders: the expander goes after the first look.
  EXPECT_EQ(empty->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  empty->setExpanded(true);
  EXPECT_EQ(empty->childCount(), 0);
  EXPECT_EQ(empty->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
  // Once the server is gone an expansion only says so.
  server->Stop();
  ASSERT_TRUE(Eventually([&] { return !client.Connected(); }));
  a->setExpanded(false);
  a->setExpanded(true);
  EXPECT_EQ(d.lblInfo->text(), "No longer connected. Timeout expired?");
  EXPECT_EQ(a->childCount(), 2);
  EXPECT_THROW(d.ReadRootFolder(), EFtpError);
}

TEST_F(FtpFolderTest, OKWithoutASelectionGivesTheTopOrTheStartFolder) {
  TdlgFTPSelectFolder d;
  d.StartFolder = "/start/";
  std::string path;
  d.GetSelectedFolder(path);
  EXPECT_EQ(path, "/start/");
  auto server = TFtpServer::Pyftpdlib();
  fs::create_directories(server->Root() / "start" / "x");
  Connect(*server);
  d.Client = &client;
  d.ReadRootFolder();
  d.tvFTPFolders->setCurrentItem(nullptr);
  d.GetSelectedFolder(path);
  EXPECT_EQ(path, "/start/");
  d.GetNodePath(nullptr, path);
  EXPECT_EQ(path, "/");
  QTreeWidgetItem* top = d.tvFTPFolders->topLevelItem(0);
  ASSERT_EQ(top->childCount(), 1);
  d.GetNodePath(top->child(0), path);
  EXPECT_EQ(path, "/start/x/");
}

}  // namespace
}  // namespace trovisk
