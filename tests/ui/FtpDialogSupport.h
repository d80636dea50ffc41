#pragma once
// The start of the FTP dialog suites: a home of the test's own (settings, data
// folder, the secret store's file: no session bus), scripted dialogs that
// record every box, and helpers to fill the upload dialog and to act on a
// modal dialog once it is up.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "UiApp.h"
#include "common/FtpServers.h"
#include "common/Poll.h"
#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "foundation/ui/StdControls.h"
#include "foundation/uPublic.h"
#include "platform/AppPaths.h"
#include "platform/Dialogs.h"
#include "ui/ProgramUnits.h"
#include "ui/dialogFTPUpload.h"

namespace trovisk::test {

class FtpDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    UiApp();
    SetProgramFolder(program.path().string());
    DoneOmPublicUnit();
    StartProgramUnits();
    StartWindowUnits();
    SetDialogs(&dialogs);
  }
  void TearDown() override {
    SetDialogs(nullptr);
    StopWindowUnits();
    StopProgramUnits();
    SetProgramFolder("");
  }

  std::unique_ptr<TdlgFTPUpload> Dialog() {
    auto d = std::make_unique<TdlgFTPUpload>();
    d->IdFTP1->ConnectTimeoutMs = 20000;
    d->IdFTP1->ReadTimeoutMs = 20000;
    d->show();
    QApplication::processEvents();
    return d;
  }
  // The connection fields of the FTP page.
  static void Fill(TdlgFTPUpload& d, const TFtpServer& Server, const std::string& Target,
                   const std::string& User = "Anonymous", const std::string& Password = "guest") {
    d.dfHost->setText("127.0.0.1");
    d.sePort->setValue(Server.Port());
    d.dfUserName->setText(QString::fromStdString(User));
    d.dfPassword->setText(QString::fromStdString(Password));
    d.dfTarget->setText(QString::fromStdString(Target));
  }
  // The texts of every box shown of a kind ("message", "askonce").
  std::vector<std::string> Shown(const std::string& Kind) const {
    std::vector<std::string> texts;
    for (const auto& c : dialogs.Calls)
      if (c.Kind == Kind) texts.push_back(c.Text);
    return texts;
  }
  bool ShownText(const std::string& Kind, const std::string& Part) const {
    for (const std::string& t : Shown(Kind))
      if (t.find(Part) != std::string::npos) return true;
    return false;
  }

  // Files of the given names and sizes in a folder of the test's own.
  std::vector<std::string> LocalFiles(const std::vector<std::pair<std::string, size_t>>& Files, unsigned Seed = 1) {
    std::vector<std::string> names;
    std::mt19937 gen(Seed);
    for (const auto& [name, size] : Files) {
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(gen());
      const fs::path file = local.path() / name;
      fs::create_directories(file.parent_path());
      WriteFileBytes(file, bytes);
      names.push_back(file.string());
    }
    return names;
  }

  ScopedHome home;
  ScopedNoSessionBus bus;
  TempDir program;
  TempDir local;
  TScriptedDialogs dialogs;
};

// Runs Step once a modal dialog of class T is up (polled, with a generous
// ceiling); the dialog is handed to Step.
template <class T>
void WhenModal(std::function<void(T&)> Step) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, Step] {
    auto* d = dynamic_cast<T*>(QApplication::activeModalWidget());
    if (!d && ++*tries < 20000) return;
    timer->stop();
    timer->deleteLater();
    if (d)
      Step(*d);
    else
      ADD_FAILURE() << "no modal dialog came up";
  });
  timer->start(1);
}

// Polls Condition, handling events, until it holds (a generous ceiling).
inline bool Eventually(const std::function<bool()>& Condition) {
  return PollUntil(Condition, [] {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
}

}  // namespace trovisk::test
