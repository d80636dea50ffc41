#pragma once
// The XMP details of one picture: under the heading "  Image Properties" a
// stack of collapsible panels, one per group of a display profile, each with
// the editors of its group's properties, bound to the frame's own packet.
// Editors are made when a group is expanded. An edit shows the save button;
// a save writes the packet into the picture or into its ".xmp" sidecar.

#include <QFrame>
#include <QIcon>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QScrollArea;
class QVBoxLayout;

namespace trovisk {

class TMacroParam;
class TMacroParamEditorHandler;
class TMetaSchemaGroup;
class TMetaSchemaModel;
class TSpeedButton;
class TXMP;

// A panel with a caption bar that collapses to the bar and expands again: a
// double click on the bar, or a click on its button, toggles it. Its editors
// are its children below the bar.
class TMetaGroupPanel : public QWidget {
public:
  explicit TMetaGroupPanel(QWidget* Parent = nullptr);

  QString Caption() const { return caption_; }
  void SetCaption(const QString& Value);
  bool Collapsed() const { return collapsed_; }
  // Collapses or expands at once; OnEndCollapsExpand follows a change.
  void SetCollapsed(bool Value);
  void ToggleCollapsed() { SetCollapsed(!collapsed_); }
  int CaptionHeight() const { return 22; }
  // The height expanded.
  int FullHeight() const { return fullHeight_; }
  void SetFullHeight(int Value);
  // The rectangles of the caption bar and its collapse button.
  QRect CaptionRect() const;
  QRect ButtonRect() const;

  // The profile group shown (the panel's tag).
  TMetaSchemaGroup* Group = nullptr;
  std::function<void(TMetaGroupPanel*)> OnEndCollapsExpand;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  void ApplyHeight();
  QString caption_;
  bool collapsed_ = false;
  int fullHeight_ = 60;
  std::vector<QWidget*> hidden_;
};

class TfraImageMetaInfo2 : public QFrame {
public:
  explicit TfraImageMetaInfo2(QWidget* Parent = nullptr);
  ~TfraImageMetaInfo2() override;

  // The display profile (the owner's; not owned) and the picture shown.
  TMetaSchemaModel* Profile = nullptr;
  std::string FileName;
  // The details shown; owned, bound to the definitions.
  std::unique_ptr<TXMP> Packet;
  // The editors' handler; owned.
  TMacroParamEditorHandler* Editors = nullptr;
  // The packet holds changes not saved yet.
  bool Modified = false;
  // After an edit, with the edited parameter; after a save, with the frame.
  std::function<void(TMacroParam*)> OnChange;
  std::function<void(TfraImageMetaInfo2*)> OnSaved;

  // With a profile: the packet of FileName read and bound, then the panels made.
  void BuildPanels();
  // The packet of FileName read and bound, and the editors showing it.
  void ReloadValues();
  // Reads FileName's packet (its sidecar, the packet in it, or one made from
  // its Exif and IPTC) and binds the profile and the editors to it. A file
  // that does not exist empties the packet and the editors.
  void LoadXMP();
  // Writes the packet into the picture or its sidecar; only beeps for no
  // picture, a missing or a read-only one.
  void SaveXMP();
  // One panel per profile group, the collapsed state kept in the group's text.
  void CreateGroupPanels();
  // The editors of Panel's group, made anew.
  void CreateGroupEditors(TMetaGroupPanel* Panel);
  void PanelCollapsedChanged(TMetaGroupPanel* Panel);
  void BindEditors();
  void ValueEdited(TMacroParam* Param);

  void actSaveExecute();
  void alMetaInfo2Update();
  void FrameResize();

  std::vector<TMetaGroupPanel*> Panels() const;
  // The panel captioned with the group's name (none when absent).
  TMetaGroupPanel* FindPanel(const std::string& GroupName) const;

  // ---- controls (each named as its object name) ----
  QWidget* AdvPanelGroup1Caption = nullptr;  // the heading
  QScrollArea* AdvPanelGroup1 = nullptr;     // the panels
  TSpeedButton* pbSave = nullptr;
  QAction* actSave = nullptr;
  std::vector<QAction*> alMetaInfo2;
  std::vector<QIcon> ilMetaInfo2;

protected:
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  void FreePanels();
  void RecreateMissingEditors();
  QWidget* content_ = nullptr;
  QVBoxLayout* panelsLayout_ = nullptr;
};

}  // namespace trovisk
