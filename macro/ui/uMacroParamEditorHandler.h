#pragma once
// Turns parameters into editor controls inside a target container, one
// caption and one editor per parameter from top to bottom, and writes every
// change the user makes back into the control's parameter, marking it
// edited. The same controls can later be re-bound to the parameters of
// another packet by property name.
//
// Links, all references: each editor carries its parameter (BoundParam), its
// key (the parameter's ParamCommand, HelpKeywordOf) and its caption panel;
// a caption panel carries its parameter and its mode button; a mode button
// its panel and the editor's parameter; a "..." button the alternative and
// the editor of its first element. The parameters belong to the owner's
// model and must outlive the controls (clear or re-bind them first).

#include <QFont>
#include <QObject>
#include <QPoint>
#include <QStringListModel>

#include <functional>
#include <string>
#include <vector>

#include "foundation/omPublicText.h"
#include "foundation/ui/StdControls.h"
#include "macro/uBoundParamSource.h"
#include "macro/uMacroParserParams.h"
#include "objectmodel/uEditRefs.h"

class QAbstractButton;
class QComboBox;
class QCompleter;

namespace trovisk {

class TfraKeywordMemo;
class TfraMacroParamArrayEditor;

enum TLabelPosition { lpAuto, lpLeft, lpTop };

// A one-line edit that remembers, per parameter, the values typed into it in
// a small recent-values file (an uncompressed model file of references, the
// newest first) and offers them for completion: 5 entries shown, from the
// second typed character on, letter case ignored.
class TztAdvEdit : public TAdvEdit {
public:
  explicit TztAdvEdit(QWidget* Parent = nullptr);
  ~TztAdvEdit() override;

  void SetReferenceFile(const std::string& FileName);
  const std::string& ReferenceFile() const { return referenceFile_; }
  TEditReferenceModel* References() const { return references_.get(); }

  bool LookupEnabled = true;
  int LookupDisplayCount = 5;
  int LookupChars = 2;
  bool LookupCaseSensitive = false;
  // The display texts offered, most recent first.
  QStringList LookupDisplayList() const;
  QCompleter* Lookup() const { return completer_; }

  // The owner's own enter and exit handlers, called after the edit's.
  std::function<void()> SavedOnEnter, SavedOnExit;

  void EditEnter();
  void EditExit();
  void LoadReferences();

protected:
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

private:
  void TextEdited(const QString& Text);
  TOwned<TEditReferenceModel> references_;
  std::string referenceFile_;
  QStringListModel* lookupModel_;
  QCompleter* completer_;
};

// The recent-values file of a parameter: DataPath + "Vocabulary/" + the
// command with every character but ASCII letters, digits, "_", "-" and "."
// turned into "_", + ".ztv". The file always lies in that folder.
std::string VocabularyFileName(const std::string& ParamCommand);

// Links of controls and parameters.
TMacroParam* BoundParam(const QObject* Control);
void SetBoundParam(QObject* Control, TMacroParam* Param);
std::string HelpKeywordOf(const QObject* Control);
void SetHelpKeyword(QObject* Control, const std::string& Key);
QWidget* CaptionPanelOf(const QObject* Control);
// The controls below Container keyed by Key, depth-first in creation order.
std::vector<QWidget*> FindEditors(QWidget* Container, const std::string& Key);
QWidget* FindEditor(QWidget* Container, const std::string& Key);
// The controls of Host anchored left, top and right take its present width
// (keeping their gap to its right edge). A handler does this for its target;
// an owner whose editors outlive their turn as target calls it itself.
void FollowHostWidth(QWidget* Host);

class TMacroParamEditorHandler : public QObject {
public:
  explicit TMacroParamEditorHandler(QObject* Owner = nullptr);
  ~TMacroParamEditorHandler() override;

  // The container that owns and shows the editors (a scroll area shows them
  // in its content widget). With UseFont it takes the handler's Font.
  QWidget* TargetComponent() const { return target_; }
  void SetTargetComponent(QWidget* Value);
  // The widget the controls are children of.
  QWidget* Host() const;

  bool ShowAlternatives = true;
  int Spacing = 3;
  int RightSpacing = 20;
  bool ShowLabels = true;
  int LabelWidth = 160;
  TLabelPosition LabelPosition = lpAuto;
  // The stored width, or the client width of the target while it is negative.
  int TargetWidth() const;
  void SetTargetWidth(int Value) { targetWidth_ = Value; }
  QFont Font;
  QFont EditedFont;
  QFont CaptionFont;
  QFont CaptionEditedFont;
  QColor CaptionEditedColor = Qt::blue;
  bool UseFont = true;
  bool MultiMode = false;
  TMacroParam* ExcludeParam = nullptr;
  std::function<void(TMacroParam* Param)> OnEdited;
  TMacroRequestLookups OnRequestLookups;
  TMacroNewKeyword OnNewKeyword;

  bool Updating = false;
  QPoint CurrentPosition{8, 5};
  QPoint StartPosition{8, 5};

  void AddParamEditor(TMacroParam* Param);
  void ClearEditors();
  void SetStartPosition(QPoint Point);
  bool FocusFirstEditor(QWidget* Container = nullptr);
  void RefreshEditors();
  void UpdateEditor(QWidget* Control);
  void BindToMetaSchema(const TBoundParamSource* MetaSchema);

  // The handlers installed on the controls.
  void ControlChanged(QWidget* Sender);
  void ComboSelect(QComboBox* Sender);
  void EditAlternatives(QAbstractButton* Sender);
  void ToggleEditState(QAbstractButton* Sender);
  void RequestLookups(TfraKeywordMemo* Sender, const std::string& Token, TStringList* List);
  void NewKeyword(TfraKeywordMemo* Sender, std::string& Token, bool& Validated);
  void BeforeArrayChange(TfraMacroParamArrayEditor* Editor, TMacroParam* Param);
  void ArrayChanged(TfraMacroParamArrayEditor* Editor, TMacroParam* Param);

  // A separator of CR or LF alone stands for CR LF.
  static void SplitToLines(const std::string& Text, const std::string& Separator, TStringList& Lines);
  static std::string JoinLines(const std::string& Separator, const TStringList& Lines);

  void SetEdited(QWidget* Control, TMacroParam* Param);
  void UpdateCaptionState(TMacroParam* Param, QWidget* Panel);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  QWidget* CreateEditor(TMacroParam* Param, TMacroParamEditType EditType);
  QWidget* CreateArrayEditor(TMacroParam* Param, TMacroParam* Exclude);
  void FinishControl(QWidget* Control, TMacroParam* Param, int EnableRule);
  void Place(QWidget* Control, int X, int Width, int Height);
  int ClientWidth() const;
  void GrowHost();
  void ClearEditor(QWidget* Control);
  void BindControl(QWidget* Control, TMacroParam* Param);

  QWidget* target_ = nullptr;
  int targetWidth_ = -1;
};

}  // namespace trovisk
