/*
 * Builds a column of foldable sections with clickable items and keeps their layout in step with
 * every change. Setters on a section store a value and pass through ShowState, which applies all
 * flags together and ends in Relayout; that in turn asks the panel to Realign. Between BeginUpdate
 * and EndUpdate the panel skips Realign, so many changes cost one layout pass. Clicks travel the
 * other way, from item through section to panel, which turns the pointers into indexes for its
 * handler. Positions are looked up in the vectors when needed, not stored in the widgets.
 */
#include "foundation/ui/AdvToolPanel.h"

#include <QFrame>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace trovisk {

namespace {

// The button text that shows Text as it stands.
QString Escaped(QString Text) { return Text.replace(u'&', QStringLiteral("&&")); }

// A negative or too large index gives null, so callers of Section and Item have to test the
// result.
template <class T>
T* EntryAt(const std::vector<T*>& List, int Index) {
  return Index >= 0 && static_cast<size_t>(Index) < List.size() ? List[static_cast<size_t>(Index)] : nullptr;
}

// Compares pointers, not contents; -1 when the entry is not in the list.
template <class T>
int IndexIn(const std::vector<T*>& List, const T* Entry) {
  const auto at = std::find(List.begin(), List.end(), Entry);
  return at == List.end() ? -1 : static_cast<int>(at - List.begin());
}

}  // namespace

// Undoes Escaped: "A&&B" gives "A&B", while "&File" gives "File". The second "&" of a pair is
// consumed with the first, so "&&&&" yields two; a single one at the end is dropped.
QString ShownCaption(const QString& Text) {
  QString shown;
  shown.reserve(Text.size());
  for (qsizetype i = 0; i < Text.size(); ++i) {
    if (Text[i] != u'&') shown += Text[i];
    else if (i + 1 < Text.size() && Text[i + 1] == u'&') shown += Text[++i];
  }
  return shown;
}

// ---- items ----

TAdvToolPanelSectionItem::TAdvToolPanelSectionItem(TAdvToolPanelSection* Section)
    : QToolButton(Section), section_(Section) {
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  // A new item has no caption yet; SetCaption shows it once there is one.
  setVisible(false);
  connect(this, &QToolButton::clicked, this, [this] { section_->Panel()->ItemClicked(this); });
}

QString TAdvToolPanelSectionItem::Caption() const { return ShownCaption(text()); }

void TAdvToolPanelSectionItem::SetCaption(const QString& Value) {
  setText(Escaped(Value));
  setVisible(!Value.isEmpty());
  section_->Relayout();
}

// The text is kept even while hints are off, so switching them on later can show it without
// setting it again.
void TAdvToolPanelSectionItem::SetHint(const QString& Value) {
  hint_ = Value;
  ShowHint(section_->Panel()->ShowHint());
}

void TAdvToolPanelSectionItem::ShowHint(bool Value) { setToolTip(Value ? hint_ : QString()); }

// ---- sections ----

TAdvToolPanelSection::TAdvToolPanelSection(TAdvToolPanel* Panel) : QWidget(Panel), panel_(Panel) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new QPushButton(this);
  header_->setObjectName("Header");
  header_->setFlat(true);
  header_->setFocusPolicy(Qt::NoFocus);
  header_->setStyleSheet("QPushButton { text-align: left; font-weight: bold; border: none; padding: 3px 2px; }");
  header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The header is clickable in every section, but only a node-styled one reacts by folding.
  connect(header_, &QPushButton::clicked, this, [this] {
    if (node_) SetExpanded(!expanded_);
  });
  layout->addWidget(header_);
  body_ = new QFrame(this);
  body_->setFrameShape(QFrame::StyledPanel);
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(6, 2, 6, 6);
  itemsLayout_ = new QVBoxLayout;
  itemsLayout_->setSpacing(0);
  bodyLayout->addLayout(itemsLayout_);
  controls_ = new QWidget(body_);
  controls_->setObjectName("ControlArea");
  auto* controlsLayout = new QVBoxLayout(controls_);
  controlsLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->addWidget(controls_);
  layout->addWidget(body_);
  // Reaches the panel's Realign before this section is in the panel's layout, so the panel must
  // already have created that layout.
  ShowState();
}

int TAdvToolPanelSection::Index() const { return panel_->IndexOfSection(this); }

QString TAdvToolPanelSection::Caption() const { return ShownCaption(header_->text()); }
void TAdvToolPanelSection::SetCaption(const QString& Value) { header_->setText(Escaped(Value)); }

void TAdvToolPanelSection::SetNode(bool Value) {
  node_ = Value;
  ShowState();
}

void TAdvToolPanelSection::SetExpanded(bool Value) {
  expanded_ = Value;
  ShowState();
}

void TAdvToolPanelSection::SetAutoSize(bool Value) {
  autoSize_ = Value;
  ShowState();
}

// Negative heights become 0. The initial -1 stands for no height given, and this setter cannot
// bring it back.
void TAdvToolPanelSection::SetHeight(int Value) {
  height_ = std::max(0, Value);
  ShowState();
}

void TAdvToolPanelSection::SetDraw(bool Value) {
  draw_ = Value;
  ShowState();
}

// The cast holds because the constructor gave the control area a QVBoxLayout; replacing that
// layout with another kind would break it.
QVBoxLayout* TAdvToolPanelSection::Controls() const { return static_cast<QVBoxLayout*>(controls_->layout()); }

// The item is appended to both the layout and the vector, so its index matches its place on
// screen. It takes over the panel's current hint setting, since SetShowHint only reaches items
// that exist when it is called.
TAdvToolPanelSectionItem* TAdvToolPanelSection::AddItem() {
  auto* item = new TAdvToolPanelSectionItem(this);
  itemsLayout_->addWidget(item);
  items_.push_back(item);
  item->ShowHint(panel_->ShowHint());
  Relayout();
  return item;
}

TAdvToolPanelSectionItem* TAdvToolPanelSection::Item(int Index) const {
  return EntryAt(items_, Index);
}

int TAdvToolPanelSection::IndexOfItem(const TAdvToolPanelSectionItem* Item) const { return IndexIn(items_, Item); }

void TAdvToolPanelSection::ShowState() {
  header_->setIcon(!node_     ? QIcon()
                   : expanded_ ? style()->standardIcon(QStyle::SP_ArrowDown)
                               : style()->standardIcon(QStyle::SP_ArrowRight));
  body_->setVisible(!node_ || expanded_);
  // A given height applies whether the body is folded or not; self-sizing overrides it.
  if (!autoSize_ && height_ >= 0) {
    setFixedHeight(height_);
  } else {
    // setFixedHeight sets both limits, so both must be released or the old height would stick.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
  }
  setSizePolicy(QSizePolicy::Preferred, autoSize_ ? QSizePolicy::Fixed : QSizePolicy::Preferred);
  setVisible(draw_);
  Relayout();
}

void TAdvToolPanelSection::Relayout() {
  // Layouts keep the sizes their widgets last reported.
  body_->updateGeometry();
  updateGeometry();
  panel_->Realign();
}

// ---- the panel ----

TAdvToolPanel::TAdvToolPanel(QWidget* Parent) : QWidget(Parent) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(6, 4, 6, 4);
  layout_->setSpacing(4);
  // The stretch stays last and takes the spare height, which keeps the sections at the top.
  layout_->addStretch(1);
}

TAdvToolPanelSection* TAdvToolPanel::AddSection(const QString& Caption) {
  auto* section = new TAdvToolPanelSection(this);
  section->SetCaption(Caption);
  // Inserts before the stretch: with two sections the layout counts 3, so the new one goes to
  // index 2.
  layout_->insertWidget(layout_->count() - 1, section);
  sections_.push_back(section);
  Realign();
  return section;
}

TAdvToolPanelSection* TAdvToolPanel::Section(int Index) const {
  return EntryAt(sections_, Index);
}

int TAdvToolPanel::IndexOfSection(const TAdvToolPanelSection* Section) const { return IndexIn(sections_, Section); }

// Calls nest; only the outermost pair switches drawing off and on.
void TAdvToolPanel::BeginUpdate() {
  if (updating_++ == 0) setUpdatesEnabled(false);
}

void TAdvToolPanel::EndUpdate() {
  // A call without a matching BeginUpdate is ignored, so the counter never goes negative. It must
  // reach 0 before Realign, which otherwise returns at once.
  if (updating_ == 0 || --updating_ > 0) return;
  setUpdatesEnabled(true);
  Realign();
}

void TAdvToolPanel::Realign() {
  if (updating_ > 0) return;
  // Cached sizes are dropped first, so that activate computes the layout anew right away.
  layout_->invalidate();
  layout_->activate();
  update();
}

void TAdvToolPanel::SetShowHint(bool Value) {
  showHint_ = Value;
  for (TAdvToolPanelSection* section : sections_)
    for (int i = 0; i < section->ItemCount(); ++i) section->Item(i)->ShowHint(Value);
}

void TAdvToolPanel::ItemClicked(TAdvToolPanelSectionItem* Item) {
  TAdvToolPanelSection* section = Item->Section();
  const int sectionIndex = IndexOfSection(section);
  const int itemIndex = section->IndexOfItem(Item);
  if (sectionIndex < 0 || itemIndex < 0) return;
  // A copy: the call may give the panel another handler meanwhile.
  const auto handler = OnItemClick;
  if (handler) handler(this, sectionIndex, itemIndex);
}

}  // namespace trovisk
