/*
 * Lets the user pick a folder from a tree and, if allowed, create a sub folder on the way. The
 * current tree index is the only record of the choice: GetFolder reads it, and SetFolder and
 * CreateSubFolder move it. Each move runs FolderChanged, which renews the label and empties the
 * name field. OK first creates a folder whose name is still typed in, so the dialog then returns
 * the new folder.
 */
#include "foundation/ui/dialogSelectFolder.h"

#include <sys/stat.h>

#include <QEvent>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <cerrno>

#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/ui/QtDialogs.h"
#include "foundation/ui/TranslateForm.h"

namespace trovisk {

namespace {

// A name made only of blanks becomes empty and so counts as no name.
std::string Trimmed(const QString& text) { return text.trimmed().toStdString(); }

}  // namespace

TdlgSelectFolder::TdlgSelectFolder(QWidget* Parent) : QDialog(Parent) {
  setObjectName("dlgSelectFolder");
  setWindowTitle("Select Folder");
  setFixedSize(335, 431);
  SetFormPosition(this, poScreenCenter);
  auto* layout = new QVBoxLayout(this);

  question_ = new QLabel(this);
  question_->setObjectName("lblQuestion");
  question_->setTextFormat(Qt::PlainText);
  question_->setWordWrap(true);
  layout->addWidget(question_);

  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  // The tree cannot rename, move or delete anything; new folders are made by mkdir in
  // CreateSubFolder().
  model_->setReadOnly(true);
  tree_ = new QTreeView(this);
  tree_->setObjectName("tvFolders");
  tree_->setModel(model_);
  tree_->setHeaderHidden(true);
  // Leaves only the name column and hides size, type and date.
  for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
  layout->addWidget(tree_, 1);
  SetRoot("rfDesktop");
  // setModel() gives the view a new selection model, so this connection has to come after it.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { FolderChanged(); });

  createPanel_ = new QWidget(this);
  createPanel_->setObjectName("pnlCreate");
  auto* panelLayout = new QVBoxLayout(createPanel_);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  createLabel_ = new QLabel("Create a sub folder in %s", createPanel_);
  createLabel_->setObjectName("lblCreate");
  createLabel_->setTextFormat(Qt::PlainText);
  panelLayout->addWidget(createLabel_);
  auto* row = new QHBoxLayout;
  name_ = new QLineEdit(createPanel_);
  name_->setObjectName("edtNewFolder");
  name_->installEventFilter(this);
  createLabel_->setBuddy(name_);  // so a doubled "&" shows as one
  create_ = new QPushButton(createPanel_);
  create_->setObjectName("btnCreate");
  create_->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  create_->setAutoDefault(false);
  create_->setFixedWidth(28);
  connect(create_, &QPushButton::clicked, this, [this] { CreateSubFolder(); });
  row->addWidget(name_, 1);
  row->addWidget(create_);
  panelLayout->addLayout(row);
  createPanel_->hide();
  layout->addWidget(createPanel_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("btnOK");
  ok_->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("btnCancel");
  cancel->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this, [this] { OkClicked(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  TranslateForm(this);
  // Runs after the translation because it replaces the label's template, "%s" included, with the
  // finished text.
  FolderChanged();
}

std::string TdlgSelectFolder::GetFolder() const {
  QModelIndex current = tree_->currentIndex();
  // Before anything is selected the index is invalid, and the result is empty.
  return current.isValid() ? model_->filePath(current).toStdString() : std::string();
}

void TdlgSelectFolder::SetFolder(const std::string& Path) {
  struct stat st{};
  // stat() follows symbolic links, so a link to a folder is accepted. For anything else the
  // selection stays as it is.
  if (Path.empty() || stat(Path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  QModelIndex index = model_->index(QString::fromStdString(Path));
  if (!index.isValid()) return;
  // This triggers FolderChanged(), which discards a name typed so far.
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
}

void TdlgSelectFolder::SetQuestion(const std::string& Text) { question_->setText(QString::fromStdString(Text)); }

void TdlgSelectFolder::SetRoot(const std::string& Root) {
  QString root = Root == "rfDesktop" || Root.empty() ? QString("/") : QString::fromStdString(Root);
  // setRootPath() makes the model load and watch this folder; the view then needs the matching
  // index to start its tree there.
  model_->setRootPath(root);
  tree_->setRootIndex(model_->index(root));
}

void TdlgSelectFolder::SetAllowCreate(bool Visible) { createPanel_->setVisible(Visible); }

void TdlgSelectFolder::FolderChanged() {
  std::string shortened;
  ShortenText(GetFolder(), 35, false, shortened, "...");
  // The label has a buddy, so a single "&" would be taken as a shortcut mark: a folder "R&D" is
  // passed as "R&&D" and shows as "R&D".
  std::string text = ReplaceAllText(TranslateText("Create a sub folder in %s"), "%s", ReplaceAllText(shortened, "&", "&&"));
  createLabel_->setText(QString::fromStdString(text));
  // A typed name was meant for the folder selected before.
  name_->clear();
}

bool TdlgSelectFolder::CreateSubFolder() {
  const std::string name = Trimmed(name_->text());
  // No name means nothing to do, which counts as success.
  if (name.empty()) return true;
  const std::string parent = GetFolder();
  // Avoids a double slash at the root: "/" and "new" give "/new", while "/home" and "new" give
  // "/home/new".
  const std::string path = (parent.empty() || parent.back() == '/' ? parent : parent + "/") + name;
  // One level only: a separator would make (or miss) folders the user did not see.
  const bool made = !parent.empty() && name.find('/') == std::string::npos && name != "." && name != ".." &&
                    mkdir(path.c_str(), 0777) == 0;
  // mkdir also fails when the name already exists, so an existing folder is reported here too. The
  // typed name stays in the field for correction.
  if (!made) {
    ShowMessageBox(Variant(ReplaceAllText(TranslateText("Folder %s can not be created."), "%s", path)), {mbOK},
                   mtInformation);
    return false;
  }
  QModelIndex index = model_->index(QString::fromStdString(path));
  if (index.isValid()) {
    // The new folder becomes the parent for the next name, so repeated use builds a nested path.
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
  }
  // Needed when the model gave no index: FolderChanged() has not run then, and a name left behind
  // would make OK try to create the folder again.
  name_->clear();
  return true;
}

void TdlgSelectFolder::OkClicked() {
  // A name that could not become a folder keeps the window open to mend it.
  if (!Trimmed(name_->text()).empty() && !CreateSubFolder()) return;
  accept();
}

void TdlgSelectFolder::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  raise();
}

bool TdlgSelectFolder::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == name_) {
    switch (Event->type()) {
      // While the name field has the focus, OK gives up its default role, as Enter there is
      // handled below.
      case QEvent::FocusIn: ok_->setDefault(false); break;
      case QEvent::FocusOut: ok_->setDefault(true); break;
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(Event);
        // Other keys go on to the field as usual. Press and release of Enter are both consumed, so
        // the dialog's own Enter handling does not see them.
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) break;
        // On release: create the typed folder, then OK (which creates first).
        if (Event->type() == QEvent::KeyRelease) OkClicked();
        return true;
      }
      default: break;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

}  // namespace trovisk
