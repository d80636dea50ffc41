#pragma once
// The base of the parameter editor frames, and the table that makes frames by
// class name (the editors name the frame a parameter wants).

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/ui/TranslateForm.h"

namespace trovisk {

// Border-less, with its parent's colour and font. Frames are made through
// NewEditorFrame (or CreateEditorFrame), which translates their texts once
// the descendant has built its controls.
class TMacroParamEditorFrame : public QWidget {
public:
  explicit TMacroParamEditorFrame(QWidget* Parent = nullptr);

  int32_t GetEditorValue() const { return EditorValue_; }
  virtual void SetEditorValue(int32_t Value);
  // Shows the frame when it is hidden.
  virtual void ShowEditor();

private:
  int32_t EditorValue_ = 0;
};

// A new frame of class T, its texts translated.
template <class T>
T* NewEditorFrame(QWidget* Parent = nullptr) {
  T* frame = new T(Parent);
  TranslateForm(frame);
  return frame;
}

using TEditorFrameFactory = std::function<TMacroParamEditorFrame*(QWidget* Parent)>;

// Registers (or replaces) the factory of a class name; names compare without
// regard to case.
void RegisterEditorFrameClass(const std::string& ClassName, TEditorFrameFactory Factory);
template <class T>
void RegisterEditorFrameClass(const std::string& ClassName) {
  RegisterEditorFrameClass(ClassName, [](QWidget* Parent) -> TMacroParamEditorFrame* { return NewEditorFrame<T>(Parent); });
}
bool IsEditorFrameClassRegistered(const std::string& ClassName);
// A new frame of the registered class; none for an unknown name.
TMacroParamEditorFrame* CreateEditorFrame(const std::string& ClassName, QWidget* Parent = nullptr);

// Start of the macro unit's windows: registers TMacroParamEditorFrame.
void InitMacroParserUi();

}  // namespace trovisk
