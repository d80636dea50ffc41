/*
 * Replaces the texts of a widget tree in place with their translations from one gettext domain.
 * TranslateForm creates one FormTranslator per call and hands it the control first, then its
 * descendants. For an object not yet visited, the translator handles string properties, then texts
 * kept in items, then the actions attached to a widget. The text an object holds at that moment is
 * the lookup key, so the call belongs after the controls are created and while they still carry
 * their source texts.
 */
#include "foundation/ui/TranslateForm.h"

#include <cctype>
#include <cstring>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMetaProperty>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBox>
#include <QTreeWidget>
#include <QWidget>
#include <set>

#include "foundation/uMyGnuGetText.h"

namespace trovisk {

namespace {

// Case is folded byte by byte, so a multi-byte UTF-8 letter is not folded as one character. The
// cast to unsigned char is needed because tolower is undefined for negative char values.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The class names of the registrations may be those of the original forms;
// they stand for these Qt classes.
bool ClassMatches(QObject* o, const std::string& cls) {
  if (cls == "TControl") return o->isWidgetType();
  // The widget test must come first: the static_cast is valid only for a QWidget.
  if (cls == "TForm") return o->isWidgetType() && static_cast<QWidget*>(o)->isWindow();
  if (cls == "TCustomAction") return o->inherits("QAction");
  // inherits() walks up the base classes, so a registration for QAbstractButton also covers a
  // QPushButton.
  return o->inherits(cls.c_str());
}

// Likewise for property names.
std::string QtPropertyName(const std::string& name) {
  // Names without a mapping pass through unchanged, so a registration may also use the Qt name
  // directly.
  if (SameText(name, "ShortCut")) return "shortcut";
  if (SameText(name, "SecondaryShortCuts")) return "shortcuts";
  if (SameText(name, "Options")) return "windowFlags";
  if (SameText(name, "Caption")) return "windowTitle";
  if (SameText(name, "Hint")) return "toolTip";
  return name;
}

// Qt properties that hold no user text: names, styles, masks, formats, paths, markup.
bool NeverText(const char* name) {
  // currentText is skipped because a combo box gets its texts through its items in Items(). The
  // comparison is exact, including case.
  static const char* const names[] = {"objectName", "styleSheet", "inputMask", "windowFilePath", "html",
                                      "markdown", "currentText", "displayFormat", "accessibleIdentifier"};
  for (const char* n : names)
    if (std::strcmp(n, name) == 0) return true;
  // Qt uses the "_q_" prefix for its own internal dynamic properties.
  return std::strncmp(name, "_q_", 3) == 0;
}

// Serves a single walk: done_ remembers objects by address, so they must stay alive until the walk
// ends.
class FormTranslator {
public:
  explicit FormTranslator(std::string domain)
      : domain_(std::move(domain)), ignored_(GetDefaultTranslator().IgnoredProperties()) {}

  // An action can be a child of the form and also be attached to several widgets. The insert into
  // done_ lets only the first visit through; a second one would look up the translated text as if
  // it were a source text.
  void Object(QObject* o) {
    if (!o || !done_.insert(o).second) return;
    Properties(o);
    Items(o);
    if (o->isWidgetType())
      for (QAction* a : static_cast<QWidget*>(o)->actions()) Object(a);
  }

private:
  QString Tr(const QString& text) {
    // In gettext the empty message id stands for the catalogue header, so looking up an empty text
    // would put that header on the form.
    if (text.isEmpty()) return text;
    return QString::fromStdString(GetDefaultTranslator().dgettext(domain_, text.toStdString()));
  }

  bool Ignored(QObject* o, const char* property) {
    // Both halves must match: a registration of ("TCustomAction", "Hint") becomes toolTip and
    // excludes the tool tip of a QAction, while a label's tool tip is still translated.
    for (auto& [cls, prop] : ignored_)
      if (SameText(QtPropertyName(prop), property) && ClassMatches(o, cls)) return true;
    return false;
  }

  void Properties(QObject* o) {
    const QMetaObject* meta = o->metaObject();
    // propertyCount() includes inherited properties, so one loop covers the whole class chain.
    for (int i = 0; i < meta->propertyCount(); ++i) {
      QMetaProperty p = meta->property(i);
      if (p.metaType().id() != QMetaType::QString || !p.isWritable() || !p.isStored() || !p.isReadable())
        continue;
      if (NeverText(p.name()) || Ignored(o, p.name())) continue;
      QString value = p.read(o).toString();
      QString translated = Tr(value);
      // Writing only on a real change avoids needless setter calls and change signals.
      if (translated != value) p.write(o, translated);
    }
    // Dynamic properties are absent from the meta object and need their own pass. The names come
    // as a copy, so setProperty() inside the loop does not disturb the iteration.
    for (const QByteArray& name : o->dynamicPropertyNames()) {
      if (NeverText(name.constData()) || Ignored(o, name.constData())) continue;
      QVariant v = o->property(name.constData());
      if (v.metaType().id() != QMetaType::QString) continue;
      QString value = v.toString();
      QString translated = Tr(value);
      if (translated != value) o->setProperty(name.constData(), translated);
    }
  }

  // Translates the item's columns, then recurses into its children, so a whole branch is done from
  // its top item.
  void TreeItem(QTreeWidgetItem* item) {
    if (!item) return;
    for (int c = 0; c < item->columnCount(); ++c) {
      item->setText(c, Tr(item->text(c)));
      item->setToolTip(c, Tr(item->toolTip(c)));
    }
    for (int i = 0; i < item->childCount(); ++i) TreeItem(item->child(i));
  }

  void TableItem(QTableWidgetItem* item) {
    // Qt returns null for cells and headers that were never given an item.
    if (!item) return;
    item->setText(Tr(item->text()));
    item->setToolTip(Tr(item->toolTip()));
  }

  // Texts that live in items rather than properties.
  void Items(QObject* o) {
    if (auto* combo = qobject_cast<QComboBox*>(o)) {
      // Texts are changed by index, so the number of entries, their order and the selected index
      // stay the same.
      for (int i = 0; i < combo->count(); ++i) combo->setItemText(i, Tr(combo->itemText(i)));
    } else if (auto* list = qobject_cast<QListWidget*>(o)) {
      for (int i = 0; i < list->count(); ++i) {
        list->item(i)->setText(Tr(list->item(i)->text()));
        list->item(i)->setToolTip(Tr(list->item(i)->toolTip()));
      }
    } else if (auto* tree = qobject_cast<QTreeWidget*>(o)) {
      TreeItem(tree->headerItem());
      for (int i = 0; i < tree->topLevelItemCount(); ++i) TreeItem(tree->topLevelItem(i));
    } else if (auto* table = qobject_cast<QTableWidget*>(o)) {
      for (int c = 0; c < table->columnCount(); ++c) TableItem(table->horizontalHeaderItem(c));
      for (int r = 0; r < table->rowCount(); ++r) {
        TableItem(table->verticalHeaderItem(r));
        for (int c = 0; c < table->columnCount(); ++c) TableItem(table->item(r, c));
      }
    } else if (auto* tabs = qobject_cast<QTabWidget*>(o)) {
      for (int i = 0; i < tabs->count(); ++i) {
        tabs->setTabText(i, Tr(tabs->tabText(i)));
        tabs->setTabToolTip(i, Tr(tabs->tabToolTip(i)));
      }
    } else if (auto* box = qobject_cast<QToolBox*>(o)) {
      for (int i = 0; i < box->count(); ++i) {
        box->setItemText(i, Tr(box->itemText(i)));
        box->setItemToolTip(i, Tr(box->itemToolTip(i)));
      }
    }
  }

  std::string domain_;
  std::vector<std::pair<std::string, std::string>> ignored_;
  std::set<QObject*> done_;
};

}  // namespace

void TranslateForm(QWidget* Control, const std::string& TextDomain) {
  if (!Control || SameText(CurrentLanguage(), "en")) return;
  try {
    FormTranslator translator(TextDomain);
    translator.Object(Control);
    // findChildren() searches all levels. Actions already reached through a widget are met again
    // here and skipped by done_.
    for (QObject* child : Control->findChildren<QObject*>()) translator.Object(child);
  } catch (...) {
    // The form keeps the texts it has.
  }
}

}  // namespace trovisk
