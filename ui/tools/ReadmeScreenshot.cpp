// The README's picture of the main window: the program's units started as the
// program starts them, under a home of its own (so neither the user's settings
// nor designs change what it shows); the main window given a photograph, the
// resize switched on with a size and a method, a frame design and two
// captions with macros chosen, the Resize and Frame buttons clicked; once the
// window shows the framed picture and its Exif, the window is grabbed and
// written as a PNG of at most 256 colours.
//
//   trovisk-readme-screenshot OUTPUT.png PICTURE [WIDTH HEIGHT]
//
// It runs on any Qt platform (scripts/screenshot uses a virtual X screen, the
// suite the offscreen one). A message the window would show ends it with an
// error, since the picture would not show what it should.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/omPublic.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "imaging/GifPicture.h"
#include "macro/ui/MacroParamEditorFrame.h"
#include "macro/uMacroParser.h"
#include "model/uWallSchedUnit.h"
#include "objectmodel/uEventScripts.h"
#include "platform/Dialogs.h"
#include "ui/EnImgScr.h"
#include "ui/ProgramUnits.h"
#include "ui/uTrovisk.h"

using namespace trovisk;

namespace {

namespace fs = std::filesystem;

// What the picture shows.
constexpr int kResizeTo = 1600;
constexpr const char* kResizeMethod = "Lanczos3";
constexpr const char* kFrameDesign = "Frame Model 4";
constexpr const char* kCaption1 = "\xC2\xA9 %yyyy Trovisk";
constexpr const char* kCaption2 = "%exif:Model";
// The batch's output folder as a photographer's would read, not the temporary home.
constexpr const char* kOutputFolder = "/home/me/Pictures/Web";

// A state the window reaches by itself; the ceiling only ends a run that would hang.
bool WaitFor(const std::function<bool()>& Done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!Done()) {
    if (std::chrono::steady_clock::now() >= end) return Done();
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

template <class T>
T* Control(QWidget& Window, const char* Name) {
  T* control = Window.findChild<T*>(Name);
  if (!control) throw std::runtime_error(std::string("the window has no control ") + Name);
  return control;
}

// The window's picture at most 256 colours deep: the colours chosen by the
// imaging library's median cut, every pixel the nearest of them.
QImage Indexed(const QImage& Shot) {
  TDibGraphic graphic;
  LoadDibFromBitmapHandle(&graphic, Shot.convertToFormat(QImage::Format_RGB888));
  const std::vector<uint32_t> palette = QuantizeColors(graphic, 256);
  const std::vector<uint8_t> indices = MapToNearestColors(graphic, palette);
  QImage out(Shot.size(), QImage::Format_Indexed8);
  QList<QRgb> table;
  for (uint32_t c : palette) table.push_back(qRgb((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
  out.setColorTable(table);
  for (int y = 0; y < out.height(); ++y) {
    uchar* row = out.scanLine(y);
    for (int x = 0; x < out.width(); ++x) row[x] = indices[static_cast<size_t>(y) * out.width() + x];
  }
  return out;
}

struct TRun {
  std::string Output, Picture;
  int Width = 1200, Height = 800;
};

int Shoot(const TRun& Run, TScriptedDialogs& Dialogs) {
  std::unique_ptr<TfrmTrovisk> window(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
  TfrmTrovisk& w = *window;
  w.SetParams({Run.Picture});
  w.ShowMainWindow();
  w.setWindowState(Qt::WindowNoState);
  w.setGeometry(0, 0, Run.Width, Run.Height);
  auto fail = [&](const std::string& What) {
    std::fprintf(stderr, "trovisk-readme-screenshot: %s\n", What.c_str());
    for (const TScriptedDialogs::Call& c : Dialogs.Calls)
      std::fprintf(stderr, "  the window said (%s): %s\n", c.Kind.c_str(), c.Text.c_str());
    return 1;
  };
  auto picture = [&] { return w.CurrentItem->GetPicture(); };
  auto pictureSize = [&] {
    const TDibGraphic* p = picture();
    return p && !p->IsEmpty() ? QSize(p->GetWidth(), p->GetHeight()) : QSize();
  };
  auto* memo = Control<QPlainTextEdit>(w, "mmExif");
  if (!WaitFor([&] { return w.size() == QSize(Run.Width, Run.Height) && pictureSize().isValid(); }))
    return fail("the picture did not load: " + Run.Picture);
  if (!WaitFor([&] { return !memo->toPlainText().isEmpty(); })) return fail("the Exif memo stayed empty");

  auto* resize = Control<QCheckBox>(w, "cbDoResize");
  if (!resize->isChecked()) resize->click();
  Control<QSpinBox>(w, "seSize")->setValue(kResizeTo);
  for (QRadioButton* method : Control<QGroupBox>(w, "rgResizeMethod")->findChildren<QRadioButton*>())
    if (method->text() == kResizeMethod) method->click();
  auto* frames = Control<QComboBox>(w, "cmbFrameModel");
  const int design = frames->findText(kFrameDesign);
  if (design < 0) return fail(std::string("no frame design ") + kFrameDesign);
  frames->setCurrentIndex(design);
  Control<QLineEdit>(w, "dfSign")->setText(QString::fromUtf8(kCaption1));
  Control<QLineEdit>(w, "dfSign2")->setText(QString::fromUtf8(kCaption2));
  Control<QLineEdit>(w, "dfOutputFolder")->setText(kOutputFolder);

  const QSize loaded = pictureSize();
  Control<QAbstractButton>(w, "Button4")->click();
  if (!WaitFor([&] { return std::max(pictureSize().width(), pictureSize().height()) == kResizeTo; }))
    return fail("the picture was not resized");
  const QSize resized = pictureSize();
  Control<QAbstractButton>(w, "pbFrame")->click();
  if (!WaitFor([&] { return pictureSize().isValid() && pictureSize() != resized; }))
    return fail("the picture was not framed");
  if (!Dialogs.Calls.empty()) return fail("the window showed a message");

  // The viewer draws the framed picture once events have run: two grabs in a
  // row alike, with the viewer no longer black throughout its middle row.
  QWidget* viewer = Control<QWidget>(w, "ImageScrollBox1");
  QImage shot, last;
  if (!WaitFor([&] {
        last = shot;
        shot = w.grab().toImage();
        const QPoint at = viewer->mapTo(&w, QPoint(0, viewer->height() / 2));
        int lit = 0;
        for (int x = 0; x < viewer->width(); ++x) lit += qGray(shot.pixel(at.x() + x, at.y())) > 16;
        return shot == last && lit > viewer->width() / 3;
      }))
    return fail("the viewer did not show the framed picture");
  std::printf("picture %dx%d, resized to %dx%d, framed %dx%d\n", loaded.width(), loaded.height(), resized.width(),
              resized.height(), pictureSize().width(), pictureSize().height());

  QImage out = shot.size() == QSize(Run.Width, Run.Height)
                   ? shot
                   : shot.scaled(Run.Width, Run.Height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  out = Indexed(out);
  // Written beside the old file and renamed over it.
  QSaveFile file(QString::fromStdString(Run.Output));
  if (!file.open(QIODevice::WriteOnly) || !out.save(&file, "PNG", 0) || !file.commit())
    return fail("cannot write " + Run.Output);
  std::printf("%s: %dx%d, %lld bytes\n", Run.Output.c_str(), out.width(), out.height(),
              static_cast<long long>(fs::file_size(Run.Output)));
  window->close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: %s OUTPUT.png PICTURE [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  TRun run;
  std::error_code ec;
  run.Output = fs::absolute(argv[1], ec).string();
  run.Picture = fs::absolute(argv[2], ec).string();
  if (argc == 5) {
    run.Width = std::atoi(argv[3]);
    run.Height = std::atoi(argv[4]);
    if (run.Width < 640 || run.Height < 400 || run.Width > 4000 || run.Height > 4000) {
      std::fprintf(stderr, "a window of 640 x 400 to 4000 x 4000 pixels, please\n");
      return 2;
    }
  }
  if (!fs::is_regular_file(run.Picture, ec)) {
    std::fprintf(stderr, "no picture %s\n", run.Picture.c_str());
    return 2;
  }

  // Settings, data and cache in a home of its own: the defaults, every time.
  QTemporaryDir home;
  if (!home.isValid()) {
    std::fprintf(stderr, "no temporary folder\n");
    return 1;
  }
  const std::string h = home.path().toStdString();
  setenv("HOME", h.c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const std::string folder = h + "/" + name;
    fs::create_directories(folder, ec);
    setenv(name, folder.c_str(), 1);
  }
  fs::create_directories(h + "/Documents", ec);

  StartProgramUnits();

  int result = 1;
  {
    TTroviskApplication app(argc, argv);
    TTroviskApplication::setApplicationName("Trovisk");
    app.setApplicationDisplayName("Trovisk");
    TScriptedDialogs dialogs;
    SetDialogs(&dialogs);
    StartWindowUnits();
    try {
      result = Shoot(run, dialogs);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "trovisk-readme-screenshot: %s\n", e.what());
      result = 1;
    }
    StopWindowUnits();
    SetDialogs(nullptr);
  }
  StopProgramUnits();
  return result;
}
