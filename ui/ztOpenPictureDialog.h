#pragma once
// The open dialog of pictures: Qt's own file dialog with a preview pane at
// its right. The file chosen is decoded through an image item (every format
// the system reads, RAW files by their embedded preview), its size shown
// above it, and a button opens it in a larger window. The filter lists every
// picture type the system reads, each with its readable name.

#include <QFileDialog>
#include <QFrame>
#include <QImage>
#include <QWidget>

#include <functional>
#include <string>

#include "foundation/ui/QtDialogs.h"

class QLabel;

namespace trovisk {

class TSpeedButton;

// "All Supported Files|<every mask>", then "<type name> (<mask>)|<mask>" for
// each mask, then "All Files (*.*)|*.*"; the masks ("*.JPG") of the picture
// types read, sorted without regard to case.
std::string BuildPictureFilter();
// The name of the file type of Mask ("*.JPG"): for a file listed but not
// decoded the one the MIME database gives its extension, else the name its
// picture type was registered with ("" when none).
std::string GetFileTypeDescription(const std::string& Mask);

// A picture fitted into the widget keeping its proportions (small pictures
// enlarged), centred; nothing drawn without one, so its parent shows through.
class TPreviewImage : public QWidget {
public:
  explicit TPreviewImage(QWidget* Parent = nullptr);
  void SetPicture(const QImage& Picture);
  const QImage& Picture() const { return picture_; }
  // Called on a double click.
  std::function<void()> OnDblClick;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;

private:
  QImage picture_;
};

// A panel with a raised inner and a lowered outer bevel showing its caption
// centred. A picture on it that cannot be drawn is dropped and the caption
// says "Invalid image" instead of the error going on.
class TSilentPaintPanel : public QFrame {
public:
  explicit TSilentPaintPanel(QWidget* Parent = nullptr);
  void SetCaption(const QString& Caption);
  const QString& Caption() const { return caption_; }
  // The picture shown on the panel.
  TPreviewImage* PaintBox = nullptr;

protected:
  void paintEvent(QPaintEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  QString caption_;
};

class TztOpenPictureDialog : public QFileDialog {
public:
  explicit TztOpenPictureDialog(QWidget* Owner = nullptr);

  // The filter rebuilt (types registered meanwhile included), then the dialog
  // shown modally; true when files were chosen.
  bool Execute();
  // Several files may be chosen.
  void SetMultiSelect(bool Value);
  bool MultiSelect() const;

  // ---- notifications ----
  void DoShow();
  void DoClose();
  // Previews FileName unless it was the last one previewed.
  void DoSelectionChange(const QString& FileName);
  // The preview in a larger window of its own, shown modally.
  virtual void PreviewClick();

  // The file name last previewed.
  std::string LastFileName;

  // ---- controls (each named as its object name) ----
  QFrame* PicturePanel = nullptr;
  QLabel* PictureLabel = nullptr;
  TSpeedButton* PreviewButton = nullptr;
  TSilentPaintPanel* PaintPanel = nullptr;
  TPreviewImage* PaintBox = nullptr;

protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

private:
  void ShowNoPicture(bool FileExists, const std::string& FileName);
};

// The program's dialogs: Qt's, with pictures opened in the dialog above.
class TTroviskDialogs : public TQtDialogs {
public:
  bool OpenPictureDialog(TFileDialogRequest& Request) override;
};

}  // namespace trovisk
