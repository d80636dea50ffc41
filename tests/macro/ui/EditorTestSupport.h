#pragma once
// What the editor suites share: the window fixture (offscreen screens, a
// settings store and data folder of the test's own, English texts and the C
// locale), a short description of what an editor control shows, and a way to
// act on a modal dialog once it is up.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>

#include "common/TestSupport.h"
#include "common/WhenModal.h"
#include "foundation/TranslationScope.h"
#include "foundation/uPublic.h"
#include "foundation/ui/StdControls.h"
#include "foundation/ui/UiTestApp.h"
#include "macro/ui/dialogMacroParamEdit.h"
#include "macro/ui/uMacroParamEditorHandler.h"
#include "macro/ui/ufKeywordMemo.h"
#include "macro/ui/ufMacroParamArrayEditor.h"
#include "macro/ui/ufMacroParamEdit.h"
#include <QScrollArea>

namespace trovisk::test {

class EditorTest : public TranslationTest {
protected:
  void SetUp() override {
    App();
    TranslationTest::SetUp();
    QLocale::setDefault(QLocale::c());
    savedDataPath_ = DataPath;
    DataPath = (home.path() / "data").string() + "/";
  }
  void TearDown() override {
    DataPath = savedDataPath_;
    TranslationTest::TearDown();
  }

private:
  std::string savedDataPath_;
};

inline std::string Lines(const QString& Text) {
  QString t = Text;
  t.replace("\r\n", "|").replace('\n', '|');
  return t.toStdString();
}

// "<class> <what it shows>", the classes named as the editors name them.
inline std::string Describe(const QWidget* W) {
  if (auto* k = dynamic_cast<const TfraKeywordMemo*>(W)) return "TfraKeywordMemo " + Lines(k->Memo->toPlainText());
  if (auto* a = dynamic_cast<const TfraMacroParamArrayEditor*>(W))
    return "TfraMacroParamArrayEditor rows " + std::to_string(a->lvParam->topLevelItemCount());
  if (auto* p = dynamic_cast<const TDateTimePicker*>(W)) {
    std::string s = p->Kind() == dtkDate ? "TDateTimePicker date " + p->Edit()->date().toString("yyyy-MM-dd").toStdString()
                                         : "TDateTimePicker time " + p->Edit()->time().toString("HH:mm:ss").toStdString();
    if (p->ShowCheckbox()) s += p->Checked() ? " checked" : " unchecked";
    return s;
  }
  if (auto* e = dynamic_cast<const TztAdvEdit*>(W)) return "TztAdvEdit " + e->text().toStdString();
  if (auto* e = dynamic_cast<const TAdvEdit*>(W))
    return std::string("TAdvEdit ") + (e->ShowURL() ? "url " : "") + e->text().toStdString();
  if (auto* e = qobject_cast<const QLineEdit*>(W))
    return std::string("TEdit ") + (e->echoMode() == QLineEdit::Password ? "password " : "") + e->text().toStdString();
  if (auto* m = qobject_cast<const QPlainTextEdit*>(W)) return "TMemo " + Lines(m->toPlainText());
  if (auto* c = qobject_cast<const QCheckBox*>(W)) return c->isChecked() ? "TCheckBox checked" : "TCheckBox unchecked";
  if (auto* c = qobject_cast<const QComboBox*>(W))
    return std::string("TComboBox ") + (c->isEditable() ? "text " : "list ") + c->currentText().toStdString();
  if (auto* s = dynamic_cast<const TAdvFloatSpinEdit*>(W)) return "TAdvFloatSpinEdit " + s->text().toStdString();
  if (auto* s = dynamic_cast<const TAdvSpinEdit*>(W)) return "TAdvSpinEdit " + s->text().toStdString();
  if (auto* p = dynamic_cast<const TPanel*>(W)) return "TPanel " + p->text().toStdString();
  return std::string("other ") + W->metaObject()->className();
}

// The editors of a key, without the "..." button; described and joined by " + ".
inline std::string DescribeEditors(QWidget* Target, const std::string& Key) {
  std::string out;
  for (QWidget* w : FindEditors(Target, Key)) {
    if (w->property("AlternativesButton").toBool()) continue;
    if (!out.empty()) out += " + ";
    out += Describe(w);
  }
  return out;
}

// The first widget of class T below Parent (the editor classes have no
// meta-object of their own, so findChild cannot tell them apart).
template <class T>
T* FindChildOf(QObject* Parent) {
  for (QWidget* w : Parent->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}

}  // namespace trovisk::test
