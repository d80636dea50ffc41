/*
 * Keeps one process-wide table from class name to factory and makes parameter editor frames from
 * it, beside the plain base frame, which holds one integer value. Registering fills the table;
 * creating looks the name up and runs the factory found there. A mutex guards the table wherever
 * it is read or written. InitMacroParserUi has to run before the base frame can be made by name.
 */
#include "macro/ui/MacroParamEditorFrame.h"

#include <map>
#include <mutex>
#include <utility>

#include "objectmodel/Persistent.h"

namespace trovisk {

namespace {

struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const { return UpperCase(a) < UpperCase(b); }
};

struct FrameClasses {
  std::mutex lock;
  std::map<std::string, TEditorFrameFactory, NoCase> factories;
};

FrameClasses& Classes() {
  // Built on first use, so a registration made during static initialisation already finds a
  // working table.
  static FrameClasses classes;
  return classes;
}

}  // namespace

TMacroParamEditorFrame::TMacroParamEditorFrame(QWidget* Parent) : QWidget(Parent) {
  // No frame of its own when it stands alone; embedded it draws no background,
  // so the parent's colour shows, and it sets no font, so it takes the parent's.
  setWindowFlag(Qt::FramelessWindowHint, true);
  setAutoFillBackground(false);
  setContentsMargins(0, 0, 0, 0);
}

void TMacroParamEditorFrame::SetEditorValue(int32_t Value) { EditorValue_ = Value; }

void TMacroParamEditorFrame::ShowEditor() {
  if (isHidden()) show();
}

void RegisterEditorFrameClass(const std::string& ClassName, TEditorFrameFactory Factory) {
  FrameClasses& c = Classes();
  std::lock_guard guard(c.lock);
  c.factories[ClassName] = std::move(Factory);
}

bool IsEditorFrameClassRegistered(const std::string& ClassName) {
  FrameClasses& c = Classes();
  std::lock_guard guard(c.lock);
  return c.factories.count(ClassName) > 0;
}

TMacroParamEditorFrame* CreateEditorFrame(const std::string& ClassName, QWidget* Parent) {
  TEditorFrameFactory factory;
  {
    FrameClasses& c = Classes();
    std::lock_guard guard(c.lock);
    auto it = c.factories.find(ClassName);
    if (it == c.factories.end()) return nullptr;
    // The factory is copied out and runs after the lock is released; one that registers or creates
    // frames itself would otherwise wait for its own lock.
    factory = it->second;
  }
  return factory(Parent);
}

void InitMacroParserUi() { RegisterEditorFrameClass<TMacroParamEditorFrame>("TMacroParamEditorFrame"); }

}  // namespace trovisk
