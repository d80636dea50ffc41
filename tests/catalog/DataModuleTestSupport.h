#pragma once
// The catalog data module under test: the units it needs started in a home
// of their own, scripted dialogs that record the messages, a program folder
// holding the empty catalog, and the reference tools that read back or hold
// a catalog file (the sqlite3 shell, python's sqlite3, sha256sum), beside
// what the schema suites share (CatalogSchemaSupport.h).

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CatalogSchemaSupport.h"
#include "catalog/ztDataModule.h"
#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "foundation/uPublic.h"
#include "model/uWallSchedUnit.h"
#include "platform/AppPaths.h"
#include "platform/Dialogs.h"
#include "platform/MainThreadQueue.h"

extern char** environ;

namespace trovisk::test {

// The units started, the dialogs scripted, the whole open chosen and the
// program folder pointed at a folder of its own holding the shipped empty
// catalog (without it when Template is false).
struct DataModuleUnits {
  ScopedHome home;
  TempDir program;
  TScriptedDialogs dialogs;
  explicit DataModuleUnits(bool Template = true, bool FullOpen = true) {
    if (Template) {
      fs::create_directories(program / "Catalog");
      fs::copy_file(CatalogTemplate(), program / "Catalog" / CatalogTemplateName);
    }
    SetProgramFolder(program.path().string());
    SetDialogs(&dialogs);
    StartPublicUnit();
    InitModelUnit();
    InitDataModuleUnit();
    SetFullCatalogOpen(FullOpen);
  }
  ~DataModuleUnits() {
    SetFullCatalogOpen(false);
    DoneDataModuleUnit();
    DoneModelUnit();
    EndPublicUnit();
    PumpMainThreadQueue();
    SetDialogs(nullptr);
    SetProgramFolder("");
  }
  // The texts of the message boxes shown so far; forgets them.
  std::vector<std::string> TakeMessages() {
    std::vector<std::string> texts;
    for (const auto& c : dialogs.Calls)
      if (c.Kind == "message") texts.push_back(c.Text);
    dialogs.Calls.clear();
    return texts;
  }
};

inline std::string Sha256(const fs::path& File) {
  const CommandResult r = RunCommand({"sha256sum", File.string()});
  EXPECT_EQ(r.exitCode, 0);
  return r.output.substr(0, 64);
}

// python's sqlite3 holding File with BEGIN EXCLUSIVE until the object goes.
class ExclusiveHolder {
public:
  explicit ExclusiveHolder(const fs::path& File) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    const std::string script =
        "import sqlite3, sys\n"
        "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "c.execute('BEGIN EXCLUSIVE')\n"
        "print('held', flush=True)\n"
        "sys.stdin.read()\n"
        "c.execute('ROLLBACK')\n";
    std::vector<std::string> args{"/usr/bin/python3", "-c", script, File.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    if (rc != 0) throw std::runtime_error("python3 did not start");
    std::string said;
    char c;
    while (said.find("held\n") == std::string::npos && read(fromChild[0], &c, 1) == 1) said += c;
    close(fromChild[0]);
    held_ = said.find("held\n") != std::string::npos;
  }
  ~ExclusiveHolder() {
    close(input_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  bool Held() const { return held_; }

private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool held_ = false;
};

}  // namespace trovisk::test
