#pragma once
// The tool panel: a column of sections, each with a caption header, designed
// controls of its own and a list of clickable items (caption, hint, enabled
// state, icon). A node-styled section folds its body away when its header is
// clicked; a self-sizing section is as high as its content, another keeps the
// height it is given. A click on an item reaches OnItemClick with the
// section's and the item's index.

#include <QIcon>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

class QFrame;
class QPushButton;
class QVBoxLayout;

namespace trovisk {

class TAdvToolPanel;
class TAdvToolPanelSection;

// The text a button shows for Text: each "&&" as one "&", every other "&"
// (a shortcut-letter marker) left out.
QString ShownCaption(const QString& Text);

// One item of a section. Its caption is shown as it stands ("A&B" shows an
// ampersand, no shortcut letter); without a caption the item is not shown.
class TAdvToolPanelSectionItem : public QToolButton {
public:
  explicit TAdvToolPanelSectionItem(TAdvToolPanelSection* Section);

  QString Caption() const;
  void SetCaption(const QString& Value);
  QString Hint() const { return hint_; }
  void SetHint(const QString& Value);
  TAdvToolPanelSection* Section() const { return section_; }
  // The hint as the item's tool tip, or none.
  void ShowHint(bool Value);

private:
  TAdvToolPanelSection* section_;
  QString hint_;
};

class TAdvToolPanelSection : public QWidget {
public:
  explicit TAdvToolPanelSection(TAdvToolPanel* Panel);

  TAdvToolPanel* Panel() const { return panel_; }
  // The section's position in its panel.
  int Index() const;

  QString Caption() const;
  void SetCaption(const QString& Value);
  // Node style: the header carries a fold marker and a click on it folds or
  // unfolds the body. A section without it always shows its body.
  bool Node() const { return node_; }
  void SetNode(bool Value);
  bool Expanded() const { return expanded_; }
  void SetExpanded(bool Value);
  // Self-sizing: as high as the header and the shown body need; otherwise
  // the section keeps the height SetHeight gives (none given: as laid out).
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool Value);
  void SetHeight(int Value);
  // A section that is not drawn takes no room but keeps its place and index.
  bool Draw() const { return draw_; }
  void SetDraw(bool Value);

  // Appends an item below the existing ones.
  TAdvToolPanelSectionItem* AddItem();
  int ItemCount() const { return static_cast<int>(items_.size()); }
  // Null for an index out of range.
  TAdvToolPanelSectionItem* Item(int Index) const;
  int IndexOfItem(const TAdvToolPanelSectionItem* Item) const;

  // The header that shows the caption.
  QPushButton* Header() const { return header_; }
  // The area below the items for designed controls (their parent), and the
  // column they are added to.
  QWidget* ControlArea() const { return controls_; }
  QVBoxLayout* Controls() const;
  // Lays the section and its panel out again once its content changed.
  void Relayout();

private:
  void ShowState();
  TAdvToolPanel* panel_;
  QPushButton* header_;
  QFrame* body_;
  QVBoxLayout* itemsLayout_;
  QWidget* controls_;
  std::vector<TAdvToolPanelSectionItem*> items_;
  bool node_ = false, expanded_ = true, autoSize_ = false, draw_ = true;
  int height_ = -1;
};

class TAdvToolPanel : public QWidget {
public:
  explicit TAdvToolPanel(QWidget* Parent = nullptr);

  // Appends a section after the existing ones: drawn, not node-styled,
  // expanded, not self-sizing, its caption as given.
  TAdvToolPanelSection* AddSection(const QString& Caption);
  int SectionCount() const { return static_cast<int>(sections_.size()); }
  // Null for an index out of range.
  TAdvToolPanelSection* Section(int Index) const;
  int IndexOfSection(const TAdvToolPanelSection* Section) const;

  // Changes between BeginUpdate and the matching EndUpdate are laid out and
  // drawn once, at the end.
  void BeginUpdate();
  void EndUpdate();
  // Lays the sections out again at once.
  void Realign();

  // Items show their hints as tool tips.
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool Value);

  // A click on item ItemIndex of section SectionIndex.
  std::function<void(TAdvToolPanel* Sender, int SectionIndex, int ItemIndex)> OnItemClick;
  // What a click on Item does.
  void ItemClicked(TAdvToolPanelSectionItem* Item);

private:
  QVBoxLayout* layout_;
  std::vector<TAdvToolPanelSection*> sections_;
  int updating_ = 0;
  bool showHint_ = false;
};

}  // namespace trovisk
