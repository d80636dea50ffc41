// A second program for the placement tests: its screens come from the
// offscreen configuration file given as the first argument, so a test can
// reopen a form after a monitor vanished or with window frames. It shares the
// settings store of the test (same XDG_CONFIG_HOME).
//
//   form_probe SCREENS.json KEY CYCLES [X Y W H]
//
// opens the form KEY CYCLES times (create, show, print, destroy); with a
// rectangle the first cycle places it there before showing. Each cycle
// prints "geometry X Y W H frame X Y W H screens N".

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/omPublic.h"
#include "foundation/ui/uTolvaneForm.h"

using namespace trovisk;

namespace {

class TProbeForm : public TTolvaneForm {
public:
  explicit TProbeForm(QWidget* Owner) : TTolvaneForm(Owner) { resize(320, 240); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 8) {
    std::fprintf(stderr, "usage: form_probe SCREENS.json KEY CYCLES [X Y W H]\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + argv[1]).c_str(), 1);
  QApplication app(argc, argv);
  InitOmPublicUnit();
  const int cycles = std::atoi(argv[3]);
  for (int i = 0; i < cycles; ++i) {
    auto* form = TTolvaneForm::CreateWithKey<TProbeForm>(nullptr, true, argv[2]);
    if (i == 0 && argc == 8)
      form->setGeometry(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
    form->show();
    QApplication::processEvents();
    const QRect g = form->geometry(), f = form->frameGeometry();
    std::printf("geometry %d %d %d %d frame %d %d %d %d screens %d\n", g.x(), g.y(), g.width(), g.height(), f.x(),
                f.y(), f.width(), f.height(), static_cast<int>(QGuiApplication::screens().size()));
    std::fflush(stdout);
    delete form;
  }
  DoneOmPublicUnit();
  return 0;
}
