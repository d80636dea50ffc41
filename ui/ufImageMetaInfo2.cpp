/*
 * Shows the metadata of one picture as a column of collapsible groups of editors and writes edits
 * back. LoadXMP reads the packet, binds the profile's items to it and then the editors to the
 * profile; only after that can panels be filled, since an item without a bound parameter gets no
 * editor. Collapsed groups are built empty and get their editors when opened. An edit arrives in
 * ValueEdited, which offers the save action, and SaveXMP writes the packet and binds again. One
 * editor handler serves all panels through its target component, so code that points it at a panel
 * has it pointed back at the scroll area afterwards.
 */
#include "ui/ufImageMetaInfo2.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/omPublicDialogs.h"
#include "foundation/ui/StdControls.h"
#include "foundation/uMyGnuGetText.h"
#include "macro/ui/uMacroParamEditorHandler.h"
#include "model/uWallSchedImageItem.h"
#include "platform/Dialogs.h"
#include "platform/FileAccess.h"
#include "xmp/uMetaSchema.h"
#include "xmp/uXMP.h"

namespace trovisk {

namespace {

// The bytes are read as UTF-8, so strings passed in must be in that encoding.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A bar in the highlight colour, shaded diagonally, with a bold white caption.
void PaintCaptionBar(QPainter& P, const QRect& R, const QString& Text, const QPalette& Palette, int PointSize) {
  const QColor highlight = Palette.color(QPalette::Highlight);
  QLinearGradient shade(R.topLeft(), R.bottomRight());
  shade.setColorAt(0, highlight.lighter(135));
  shade.setColorAt(1, highlight.darker(115));
  P.fillRect(R, shade);
  QFont font = QApplication::font();
  font.setBold(true);
  // Zero keeps the size of the application font, as the group panels do; the heading asks for 10
  // points.
  if (PointSize > 0) font.setPointSize(PointSize);
  P.setFont(font);
  P.setPen(Qt::white);
  P.drawText(R.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, Text);
}

// The frame's heading.
class THeading : public QWidget {
public:
  explicit THeading(QWidget* Parent) : QWidget(Parent) {}
  // A plain field: assigning it does not repaint. The frame sets it once, before the heading is
  // first shown.
  QString Text;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    PaintCaptionBar(p, rect(), Text, palette(), 10);
  }
};

}  // namespace

// ---- group panels -------------------------------------------------------------------------

TMetaGroupPanel::TMetaGroupPanel(QWidget* Parent) : QWidget(Parent) {
  // paintEvent fills the body itself, and only while the panel is expanded.
  setAutoFillBackground(false);
  ApplyHeight();
}

void TMetaGroupPanel::SetCaption(const QString& Value) {
  caption_ = Value;
  update(CaptionRect());
}

QRect TMetaGroupPanel::CaptionRect() const { return QRect(0, 0, width(), CaptionHeight()); }

QRect TMetaGroupPanel::ButtonRect() const {
  // A square with 3 pixels above and below it and 4 to its right. With a bar 24 high and a panel
  // 300 wide the side is 18 and the left edge is at 278.
  const int side = CaptionHeight() - 6;
  return QRect(width() - side - 4, 3, side, side);
}

void TMetaGroupPanel::SetFullHeight(int Value) {
  // Never lower than the bar, so a group without editors still shows its caption. The value is
  // also kept while collapsed and takes effect on expanding.
  fullHeight_ = std::max(Value, CaptionHeight());
  ApplyHeight();
}

void TMetaGroupPanel::ApplyHeight() { setFixedHeight(collapsed_ ? CaptionHeight() : fullHeight_); }

void TMetaGroupPanel::SetCollapsed(bool Value) {
  // Setting the present state again does nothing, so OnEndCollapsExpand is called for real changes
  // only.
  if (Value == collapsed_) return;
  collapsed_ = Value;
  // Editors below the bar are neither shown nor reached by the keyboard
  // while it is collapsed; they are kept.
  if (collapsed_) {
    for (QObject* o : children())
      if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && !w->isHidden()) {
        // Only children not hidden already are remembered, so expanding does not reveal one that
        // was hidden for another reason.
        hidden_.push_back(w);
        w->hide();
      }
  } else {
    // The list is emptied before the widgets are shown, and the QPointer skips an editor deleted
    // while the panel was collapsed.
    for (const QPointer<QWidget>& w : std::exchange(hidden_, {}))
      if (w) w->show();
  }
  ApplyHeight();
  update();
  // Called last, when state, children and height are settled, because the handler may build
  // editors and set a new full height.
  if (OnEndCollapsExpand) OnEndCollapsExpand(this);
}

void TMetaGroupPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!collapsed_) p.fillRect(rect().adjusted(0, CaptionHeight(), 0, 0), palette().color(QPalette::Window));
  PaintCaptionBar(p, CaptionRect(), caption_, palette(), 0);
  // The button: a chevron up while expanded, down while collapsed.
  const QRect b = ButtonRect();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 2));
  // The chevron reaches a quarter of the button's width to each side and half of that up and down:
  // a button 18 wide gives d = 4, so 4 pixels sideways and 2 vertically.
  const int cx = b.center().x(), cy = b.center().y(), d = b.width() / 4;
  if (collapsed_) p.drawPolyline(QPolygon({QPoint(cx - d, cy - d / 2), QPoint(cx, cy + d / 2), QPoint(cx + d, cy - d / 2)}));
  else p.drawPolyline(QPolygon({QPoint(cx - d, cy + d / 2), QPoint(cx, cy - d / 2), QPoint(cx + d, cy + d / 2)}));
}

void TMetaGroupPanel::mouseDoubleClickEvent(QMouseEvent* Event) {
  // The button is excluded because the base class hands a double click on to mousePressEvent,
  // which toggles there. Two quick clicks on the button thus toggle twice, and handling them here
  // as well would add a third.
  if (CaptionRect().contains(Event->position().toPoint()) && !ButtonRect().contains(Event->position().toPoint())) {
    ToggleCollapsed();
    return;
  }
  QWidget::mouseDoubleClickEvent(Event);
}

void TMetaGroupPanel::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton && ButtonRect().contains(Event->position().toPoint())) {
    ToggleCollapsed();
    return;
  }
  QWidget::mousePressEvent(Event);
}

void TMetaGroupPanel::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FollowHostWidth(this);
}

// ---- the frame ----------------------------------------------------------------------------

TfraImageMetaInfo2::TfraImageMetaInfo2(QWidget* Parent) : QFrame(Parent) {
  setObjectName("fraImageMetaInfo2");
  Packet = std::make_unique<TXMP>(true);
  Editors = new TMacroParamEditorHandler(this);
  Editors->ShowAlternatives = false;
  Editors->OnEdited = [this](TMacroParam* Param) { ValueEdited(Param); };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* heading = new THeading(this);
  heading->Text = Q("  " + TranslateText("Image Properties"));
  heading->setObjectName("AdvPanelGroup1Caption");
  heading->setFixedHeight(30);
  AdvPanelGroup1Caption = heading;
  layout->addWidget(heading);

  ilMetaInfo2.push_back(style()->standardIcon(QStyle::SP_DialogSaveButton));
  actSave = new QAction(this);
  actSave->setObjectName("actSave");
  actSave->setIcon(ilMetaInfo2[0]);
  actSave->setToolTip(Q(TranslateText("save the details...")));
  actSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  // The shortcut works only while the focus is in this frame or one of its children, which is also
  // why the action is added to the frame itself.
  actSave->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  actSave->setVisible(false);
  addAction(actSave);
  alMetaInfo2.push_back(actSave);
  connect(actSave, &QAction::triggered, this, [this] { actSaveExecute(); });
  // Connected after the action's first settings, because alMetaInfo2Update uses pbSave, which is
  // created only below. The call at the end of the constructor brings the button into its starting
  // state.
  connect(actSave, &QAction::changed, this, [this] { alMetaInfo2Update(); });

  pbSave = new TSpeedButton(heading);
  pbSave->setObjectName("pbSave");
  pbSave->setDefaultAction(actSave);
  pbSave->setToolButtonStyle(Qt::ToolButtonIconOnly);
  pbSave->setAutoRaise(true);
  // The x of 0 is provisional; FrameResize moves the button to the right edge and keeps the y.
  pbSave->setGeometry(0, 2, 26, 26);

  AdvPanelGroup1 = new QScrollArea(this);
  AdvPanelGroup1->setObjectName("AdvPanelGroup1");
  AdvPanelGroup1->setFrameShape(QFrame::NoFrame);
  AdvPanelGroup1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  AdvPanelGroup1->setFocusPolicy(Qt::StrongFocus);
  content_ = new QWidget;
  content_->setObjectName("AdvPanelGroup1Content");
  panelsLayout_ = new QVBoxLayout(content_);
  panelsLayout_->setContentsMargins(0, 0, 0, 0);
  panelsLayout_->setSpacing(2);
  // The stretch stays the last item and pushes the panels to the top; new panels are inserted just
  // before it.
  panelsLayout_->addStretch(1);
  AdvPanelGroup1->setWidget(content_);
  AdvPanelGroup1->setWidgetResizable(true);
  layout->addWidget(AdvPanelGroup1, 1);
  Editors->SetTargetComponent(AdvPanelGroup1);
  alMetaInfo2Update();
}

TfraImageMetaInfo2::~TfraImageMetaInfo2() {
  // The editors go before the packet their controls point into; the profile
  // is not touched (its owner may have freed it already).
  Editors->OnEdited = nullptr;
  Editors->SetTargetComponent(nullptr);
  // Deleted here and not left to Qt, which would delete the child widgets only after the members,
  // the packet among them, are gone.
  FreePanels();
}

void TfraImageMetaInfo2::FreePanels() {
  // Panels returns a separate list, so the layout may lose its items while the loop runs.
  for (TMetaGroupPanel* panel : Panels()) delete panel;
}

std::vector<TMetaGroupPanel*> TfraImageMetaInfo2::Panels() const {
  std::vector<TMetaGroupPanel*> panels;
  // The layout is the only record of the panels and their order. Its stretch item has no widget
  // and so drops out at the cast.
  for (int i = 0; i < panelsLayout_->count(); ++i)
    if (auto* panel = dynamic_cast<TMetaGroupPanel*>(panelsLayout_->itemAt(i)->widget())) panels.push_back(panel);
  return panels;
}

// Collapsed panels are found too. If two groups share a name the first one wins; without a match
// the result is null.
TMetaGroupPanel* TfraImageMetaInfo2::FindPanel(const std::string& GroupName) const {
  for (TMetaGroupPanel* panel : Panels())
    if (panel->Group && panel->Group->GroupName == GroupName) return panel;
  return nullptr;
}

void TfraImageMetaInfo2::resizeEvent(QResizeEvent* Event) {
  QFrame::resizeEvent(Event);
  FrameResize();
}

void TfraImageMetaInfo2::keyPressEvent(QKeyEvent* Event) {
  // The window hands every key to a focused text editor before the
  // shortcuts see it; the save's key that the editor leaves still saves.
  if (actSave->isVisible() && actSave->isEnabled() && QKeySequence(Event->keyCombination()) == actSave->shortcut()) {
    Event->accept();
    actSave->trigger();
    return;
  }
  QFrame::keyPressEvent(Event);
}

void TfraImageMetaInfo2::FrameResize() {
  // Leaves one pixel at the right: a heading 300 wide and a button 26 wide give x = 273.
  pbSave->move(AdvPanelGroup1Caption->width() - pbSave->width() - 1, pbSave->y());
}

void TfraImageMetaInfo2::alMetaInfo2Update() {
  pbSave->setVisible(actSave->isVisible());
  pbSave->setEnabled(actSave->isEnabled());
  pbSave->setText(QString());
}

void TfraImageMetaInfo2::actSaveExecute() { SaveXMP(); }

void TfraImageMetaInfo2::BuildPanels() {
  if (!Profile) return;
  std::exception_ptr failure;
  try {
    // A read error is held back until the panels exist, so that whatever could be read is shown
    // before the caller gets the exception.
    LoadXMP();
  } catch (...) {
    failure = std::current_exception();
  }
  CreateGroupPanels();
  if (failure) std::rethrow_exception(failure);
}

// Unlike BuildPanels this keeps the existing panels and refreshes their editors with the newly
// bound values.
void TfraImageMetaInfo2::ReloadValues() {
  LoadXMP();
  RecreateMissingEditors();
  Editors->SetTargetComponent(AdvPanelGroup1);
  Editors->RefreshEditors();
}

void TfraImageMetaInfo2::RecreateMissingEditors() {
  // An expanded group whose editors were made while nothing was bound (no
  // picture) gets them once its items are bound.
  for (TMetaGroupPanel* panel : Panels()) {
    if (panel->Collapsed() || !panel->Group) continue;
    bool editors = false, bound = false;
    // A child carrying a help keyword counts as an editor. One is enough to leave the panel as it
    // is.
    for (QObject* o : panel->children())
      if (!HelpKeywordOf(o).empty()) editors = true;
    const TMetaSchemaItems* items = panel->Group->Items.get();
    for (int i = 0; i < items->Count(); ++i)
      if (items->GetItem(i)->BoundParam) bound = true;
    if (!editors && bound) CreateGroupEditors(panel);
  }
}

void TfraImageMetaInfo2::LoadXMP() {
  // Nothing of the packet read before stays bound: it is emptied or read anew.
  if (Profile) Profile->ClearBindings();
  if (!IsRegularFile(FileName)) {
    // No picture to show details of: no details, nothing to save.
    Packet->Model->ClearClasses();
    Packet->FileName.clear();
    Packet->ReadError.clear();
    Packet->IsNew = false;
    Modified = false;
    actSave->setVisible(false);
    BindEditors();
    return;
  }
  std::exception_ptr failure;
  try {
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetFileName(FileName);
    const bool canWrite = item->CanWriteMetadata();
    Packet->Open(item->GetXMPFileName(), item->GetMetadataFileName(), canWrite);
  } catch (...) {
    // What could be read is shown all the same.
    failure = std::current_exception();
  }
  // A new packet counts as modified, so saving is offered before anything has been edited.
  Modified = Packet->IsNew;
  actSave->setVisible(Modified);
  // Must follow the opening, as the items are bound to what the packet now holds. It also happens
  // after a read error, which is passed on only at the end.
  if (Profile) Profile->BindToXMP(Packet.get());
  BindEditors();
  if (failure) std::rethrow_exception(failure);
}

void TfraImageMetaInfo2::BindEditors() {
  Editors->SetTargetComponent(AdvPanelGroup1);
  Editors->BindToMetaSchema(Profile);
}

void TfraImageMetaInfo2::CreateGroupPanels() {
  if (!Profile) return;
  content_->setUpdatesEnabled(false);
  for (TMetaGroupPanel* panel : Panels()) {
    // The group itself keeps its state as "Y" for collapsed or "N" for expanded, so the new panels
    // come up as the old ones were.
    if (panel->Group) panel->Group->SetText(panel->Collapsed() ? "Y" : "N");
    Editors->SetTargetComponent(panel);
    // The handler clears its editors panel by panel before the panels are deleted, so it is not
    // left with editors that went with them.
    Editors->ClearEditors();
  }
  Editors->SetTargetComponent(AdvPanelGroup1);
  FreePanels();
  const int width = AdvPanelGroup1->viewport()->width();
  for (int g = 0; g < Profile->Groups->Count(); ++g) {
    TMetaSchemaGroup* group = Profile->Groups->GetItem(g);
    auto* panel = new TMetaGroupPanel(content_);
    panel->setObjectName(Q("AdvPanel" + std::to_string(g + 1)));
    panel->Group = group;
    panel->SetCaption(Q(" " + group->GroupName));
    const std::string state = group->GetText();
    // A group with no state yet starts collapsed.
    panel->SetCollapsed(state == "Y" || state.empty());
    // Assigned after the first SetCollapsed, so that building the panels neither moves the focus
    // nor scrolls.
    panel->OnEndCollapsExpand = [this](TMetaGroupPanel* p) { PanelCollapsedChanged(p); };
    panelsLayout_->insertWidget(panelsLayout_->count() - 1, panel);
    // The layout sets the width only later, but the editors are placed right away and need it now.
    panel->resize(width, panel->height());
    if (!panel->Collapsed()) CreateGroupEditors(panel);
  }
  Editors->SetTargetComponent(AdvPanelGroup1);
  content_->setUpdatesEnabled(true);
}

// Leaves the handler pointed at Panel; the caller has to set it back. Existing editors are cleared
// first, so opening a group again does not double them.
void TfraImageMetaInfo2::CreateGroupEditors(TMetaGroupPanel* Panel) {
  if (!Panel || !Panel->Group) return;
  const TMetaSchemaGroup* group = Panel->Group;
  if (Panel->width() < AdvPanelGroup1->viewport()->width())
    Panel->resize(AdvPanelGroup1->viewport()->width(), Panel->height());
  Editors->SetTargetComponent(Panel);
  Editors->ClearEditors();
  Editors->SetStartPosition(QPoint(5, Panel->CaptionHeight() + 3));
  Panel->SetCaption(Q(" " + group->GroupName));
  Panel->hide();
  for (int i = 0; i < group->Items->Count(); ++i)
    if (TMacroParam* bound = group->Items->GetItem(i)->BoundParam) Editors->AddParamEditor(bound);
  // The panel ends 5 pixels below the position the handler has reached: y = 200 gives a height of
  // 205.
  Panel->SetFullHeight(Editors->CurrentPosition.y() + 5);
  Panel->show();
}

void TfraImageMetaInfo2::PanelCollapsedChanged(TMetaGroupPanel* Panel) {
  try {
    if (Panel->Group) Panel->Group->SetText(Panel->Collapsed() ? "Y" : "N");
    if (Panel->Collapsed()) {
      // The editors are hidden by now and cannot hold the focus, so the scroll area takes it.
      AdvPanelGroup1->setFocus(Qt::OtherFocusReason);
    } else {
      CreateGroupEditors(Panel);
      Editors->FocusFirstEditor();
    }
    // Lays the panels out at once instead of waiting for the event loop.
    panelsLayout_->activate();
    if (!Panel->Collapsed()) {
      // Once the scroll area knows the new height, the opened group's top comes into view.
      QPointer<TMetaGroupPanel> opened(Panel);
      QTimer::singleShot(0, this, [this, opened] {
        if (!opened || opened->Collapsed()) return;
        QScrollBar* bar = AdvPanelGroup1->verticalScrollBar();
        // Scrolls no further than needed. With 400 pixels shown from 0, a panel from 300 to 500
        // scrolls to min(300, 100) = 100, so its bottom just fits. One from 300 to 900 scrolls to
        // min(300, 500) = 300, so a panel too tall for the view shows its top.
        const int top = opened->y(), bottom = top + opened->height(), shown = AdvPanelGroup1->viewport()->height();
        if (top < bar->value()) bar->setValue(top);
        else if (bottom > bar->value() + shown) bar->setValue(std::min(top, bottom - shown));
      });
    }
  } catch (...) {
    // The panel stays as far as it came.
  }
  // Also reached after an exception, so the handler never stays on this panel.
  Editors->SetTargetComponent(AdvPanelGroup1);
}

void TfraImageMetaInfo2::ValueEdited(TMacroParam* Param) {
  Modified = true;
  actSave->setVisible(true);
  // Called last, so the receiver already finds Modified set and the save action visible.
  if (OnChange) OnChange(Param);
}

void TfraImageMetaInfo2::SaveXMP() {
  if (FileName.empty() || !IsRegularFile(FileName) || IsReadOnlyForUser(FileName)) {
    Dialogs().Beep();
    return;
  }
  bool saved = false;
  std::string error;
  // What binding added and nobody filled in is not written; the profile is
  // bound again afterwards whatever happens.
  if (Profile) Profile->DropUnusedBindings(*Packet);
  try {
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetFileName(FileName);
    saved = Packet->Save(item->GetWritableXMPFileName(), item->GetMetadataFileName(), item->CanWriteMetadata());
  } catch (const std::exception& e) {
    // Only noted here, so that the profile and the editors are bound again before the message
    // appears. Modified stays set and the save remains on offer.
    error = e.what();
  }
  if (Profile) Profile->BindToXMP(Packet.get());
  BindEditors();
  if (!error.empty()) {
    ShowMessageBox(Variant(TranslateText("The details could not be saved:") + "\n" + error), {mbOK}, mtError);
    Editors->RefreshEditors();
    return;
  }
  if (!saved) {
    // Nothing was written (the folder of the sidecar is gone): the changes stay to be saved.
    Dialogs().Beep();
    Editors->RefreshEditors();
    return;
  }
  Modified = false;
  actSave->setVisible(false);
  // Called before the edit states are reset, so the receiver can still read them.
  if (OnSaved) OnSaved(this);
  Packet->Model->ResetEditStates();
  Editors->SetTargetComponent(AdvPanelGroup1);
  Editors->RefreshEditors();
}

}  // namespace trovisk
