#pragma once
// Real FTP servers for the suites, on 127.0.0.1 and a free port, each serving
// a fresh folder: pyftpdlib run by /usr/bin/python3 from ftp_server.py (with
// users and faults of the test's choosing), and vsftpd from a generated
// configuration (anonymous upload, no chroot: it runs as the launching user,
// so its anonymous root is only the login folder, and the whole file system
// lies above it; any password is taken). Each server runs in a process group of its own, started
// and stopped by the fixture through that id. A server also ends with the suite's process (a crash
// stops no fixture): left behind, it would hold the suite's output open, and ctest would wait for
// it past any time-out. Servers are started on the suite's main thread, whose end that watches.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Poll.h"
#include "common/TestSupport.h"

namespace trovisk::test {

class TFtpServer {
public:
  enum TKind { fsPyftpdlib, fsVsftpd };

  // pyftpdlib with Users ("name:password:perms"), an optional fault
  // ("cut_stor", "silent_stor", "pasv_elsewhere") and folders (made below the
  // root) in which every user may only list and read.
  static std::unique_ptr<TFtpServer> Pyftpdlib(const std::vector<std::string>& Users, const std::string& Fault = {},
                                               const std::vector<std::string>& ReadOnly = {}) {
    std::unique_ptr<TFtpServer> s(new TFtpServer(fsPyftpdlib));
    std::vector<std::string> argv{"/usr/bin/python3", SourceDir("tests/common/ftp_server.py").string(),
                                  s->Root().string()};
    for (const std::string& folder : ReadOnly) {
      fs::create_directories(s->Root() / folder);
      argv.push_back("--readonly");
      argv.push_back(folder);
    }
    for (const std::string& u : Users) {
      argv.push_back("--user");
      argv.push_back(u);
    }
    if (!Fault.empty()) {
      argv.push_back("--fault");
      argv.push_back(Fault);
    }
    s->StartPrintingPort(argv);
    return s;
  }

  // The anonymous user "Anonymous" with the password "guest", full rights.
  static std::unique_ptr<TFtpServer> Pyftpdlib() { return Pyftpdlib({"Anonymous:guest:elradfmwMT"}); }

  static std::unique_ptr<TFtpServer> Vsftpd() {
    std::unique_ptr<TFtpServer> s(new TFtpServer(fsVsftpd));
    s->port_ = FreePort();
    const fs::path conf = s->dir_.path() / "vsftpd.conf";
    std::ofstream(conf) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << s->port_
                        << "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\n"
                           "anon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                           "anon_umask=022\nanon_root="
                        << s->Root().string()
                        << "\nrun_as_launching_user=YES\nseccomp_sandbox=NO\n"
                           "pasv_enable=YES\nport_enable=YES\nxferlog_enable=NO\nsyslog_enable=NO\n"
                           "dual_log_enable=NO\nvsftpd_log_file="
                        << (s->dir_.path() / "vsftpd.log").string() << "\n";
    s->Start({"/usr/sbin/vsftpd", conf.string()});
    s->WaitListening();
    return s;
  }

  ~TFtpServer() { Stop(); }
  TFtpServer(const TFtpServer&) = delete;
  TFtpServer& operator=(const TFtpServer&) = delete;

  int Port() const { return port_; }
  TKind Kind() const { return kind_; }
  // The folder the server serves (its login folder).
  fs::path Root() const { return dir_.path() / "root"; }
  bool Running() const { return pid_ > 0; }

  // Ends the server's process group and waits for it.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // A free port of 127.0.0.1 at this moment.
  static int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }

private:
  explicit TFtpServer(TKind Kind) : kind_(Kind) { fs::create_directories(Root()); }

  void Start(const std::vector<std::string>& Argv, int* Out = nullptr) {
    int out[2] = {-1, -1};
    if (Out && ::pipe(out) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      if (Out) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
      }
      std::vector<char*> args;
      for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);
    if (Out) {
      ::close(out[1]);
      *Out = out[0];
    }
  }

  void StartPrintingPort(const std::vector<std::string>& Argv) {
    int out = -1;
    Start(Argv, &out);
    ASSERT_GT(pid_, 0) << "the server could not be started";
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    ::close(out);
    port_ = line.empty() ? 0 : std::stoi(line);
    ASSERT_GT(port_, 0) << Argv[1] << " printed no port";
  }

  // Polls until the server takes connections (a generous ceiling).
  void WaitListening() {
    ASSERT_GT(pid_, 0) << "the server could not be started";
    const auto end = std::chrono::steady_clock::now() + kPollCeiling;
    while (std::chrono::steady_clock::now() < end) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port_));
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(fd);
      if (up) return;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        FAIL() << "the server ended at start";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the server never took connections";
  }

  TKind kind_;
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace trovisk::test
