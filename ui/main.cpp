// The program: the units' start-up in order, the application object, the
// main window and the message loop.
#include <memory>

#include "ui/ProgramUnits.h"
#include "ui/uTrovisk.h"
#include "ui/ztOpenPictureDialog.h"

using namespace trovisk;

int main(int argc, char** argv) {
  StartProgramUnits();

  TTroviskApplication app(argc, argv);
  auto dialogs = std::make_unique<TTroviskDialogs>();
  SetDialogs(dialogs.get());
  StartWindowUnits();

  int result = 0;
  {
    std::unique_ptr<TfrmTrovisk> window(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
    const QStringList args = QApplication::arguments();
    std::vector<std::string> params;
    for (qsizetype i = 1; i < args.size(); ++i) params.push_back(args[i].toStdString());
    window->SetParams(params);
    window->ShowMainWindow();
    result = TTroviskApplication::exec();
  }
  StopWindowUnits();
  SetDialogs(nullptr);
  StopProgramUnits();
  return result;
}
