#include "common/TestSupport.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

namespace trovisk::test {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "trovisk-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only files behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value) setenv(name_.c_str(), value->c_str(), 1);
  else unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_) setenv(name_.c_str(), old_->c_str(), 1);
  else unsetenv(name_.c_str());
}

ScopedHome::ScopedHome()
    : home_("HOME", dir_.path().string()),
      config_("XDG_CONFIG_HOME", (dir_.path() / ".config").string()),
      data_("XDG_DATA_HOME", (dir_.path() / ".local/share").string()),
      cache_("XDG_CACHE_HOME", (dir_.path() / ".cache").string()) {}

ScopedNoSessionBus::ScopedNoSessionBus()
    : address_("DBUS_SESSION_BUS_ADDRESS", std::nullopt), folder_("XDG_RUNTIME_DIR", runtime_.path().string()) {}

fs::path TestData(const std::string& relative) {
  const char* env = std::getenv("TROVISK_TESTDATA");
  fs::path base = env && *env ? fs::path(env) : fs::path(TROVISK_TESTDATA_DEFAULT);
  return relative.empty() ? base : base / relative;
}

fs::path SourceDir(const std::string& relative) {
  fs::path base(TROVISK_SOURCE_DIR);
  return relative.empty() ? base : base / relative;
}

fs::path BinaryDir(const std::string& relative) {
  fs::path base(TROVISK_BINARY_DIR);
  return relative.empty() ? base : base / relative;
}

namespace {

// exiftool run as one process that stays open (-stay_open True -@ -) and
// takes command after command: starting it (Perl compiling its modules) costs
// far more than most of the readings and writes the suites ask of it. Each
// command gets the exit code a process of its own would have ended with
// (-echo3 ${status}). The process serves only callers with the environment and
// working folder it was started in; any other gets a new one, so a command
// sees just what a process of its own would (TZ, HOME ...).
class TExiftoolSession {
public:
  ~TExiftoolSession() { Stop(); }

  // False when the command must run as a process of its own: an argument the
  // argument stream would read otherwise (a line break, a leading blank or
  // "#", blanks about an option's "=", an empty one), "-" for standard input,
  // or the options that mean something else in a process that stays open
  // (-execute, -common_args, -stay_open).
  static bool Carries(const std::vector<std::string>& Args) {
    for (const std::string& a : Args) {
      std::string lower = a;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (a.empty() || a == "-" || lower.rfind("-execute", 0) == 0 || lower == "-common_args" ||
          lower == "-stay_open" || a.find_first_of("\r\n") != std::string::npos || a[0] == '#' ||
          std::isspace(static_cast<unsigned char>(a[0])))
        return false;
      if (a[0] == '-' && (a.find("= ") != std::string::npos || a.find(" =") != std::string::npos ||
                          a.find("\t=") != std::string::npos))
        return false;
    }
    return true;
  }

  CommandResult Run(const std::vector<std::string>& Args) {
    std::lock_guard guard(lock_);
    const std::string context = Context();
    // A process that went away (it ends with the thread that started it) is
    // started again.
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      close(socket_);
      pid_ = -1;
    }
    if (pid_ <= 0 || context != context_) {
      Stop();
      if (!Start()) return {};
      context_ = context;
    }
    CommandResult result;
    if (!Execute(Args, result)) {
      Stop();
      return {};
    }
    return result;
  }

private:
  static constexpr const char* kStatus = "{trovisk-exiftool-status ";

  static std::string Context() {
    std::error_code ec;
    std::string c = fs::current_path(ec).string();
    for (char** e = environ; e && *e; ++e) (c += '\0') += *e;
    return c;
  }

  bool Execute(const std::vector<std::string>& Args, CommandResult& Result) {
    const std::string id = std::to_string(++commands_);
    std::string text;
    for (const std::string& a : Args) text += a + "\n";
    text += "-echo3\n" + std::string(kStatus) + "${status}\n-execute" + id + "\n";
    const std::string ready = "{ready" + id + "}\n";
    std::string out;
    if (!SendAll(text) || !ReadUntil(ready, out)) return false;
    out.resize(out.size() - ready.size());
    const size_t status = out.rfind(kStatus);
    if (status == std::string::npos) return false;
    Result.exitCode = std::atoi(out.c_str() + status + std::strlen(kStatus));
    out.resize(status);
    Result.output = std::move(out);
    return true;
  }

  bool Start() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      // It would wait for more commands for ever once this process is gone.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(fds[1], STDIN_FILENO);
      dup2(fds[1], STDOUT_FILENO);
      execlp("exiftool", "exiftool", "-stay_open", "True", "-@", "-", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    socket_ = fds[0];
    return true;
  }

  void Stop() {
    if (pid_ <= 0) return;
    SendAll("-stay_open\nFalse\n");
    close(socket_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
  }

  bool SendAll(const std::string& Text) {
    size_t done = 0;
    while (done < Text.size()) {
      const ssize_t n = send(socket_, Text.data() + done, Text.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  bool ReadUntil(const std::string& End, std::string& Out) {
    char buf[65536];
    while (Out.size() < End.size() || Out.compare(Out.size() - End.size(), End.size(), End) != 0) {
      const ssize_t n = read(socket_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      Out.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  std::mutex lock_;
  pid_t pid_ = -1;
  int socket_ = -1;
  uint64_t commands_ = 0;
  std::string context_;
};

TExiftoolSession& Exiftool() {
  static TExiftoolSession session;
  return session;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv) {
  if (!argv.empty() && argv[0] == "exiftool" && TExiftoolSession::Carries(argv)) {
    std::vector<std::string> args(argv.begin() + 1, argv.end());
    return Exiftool().Run(args);
  }
  CommandResult result;
  int pipefd[2];
  if (argv.empty() || pipe(pipefd) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], STDOUT_FILENO);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipefd[1]);
  char buf[65536];
  for (;;) {
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n > 0) result.output.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool HaveTool(const std::string& program) {
  return RunCommand({"sh", "-c", "command -v \"$0\" >/dev/null", program}).exitCode == 0;
}

std::string ReadFileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

const char* const kPascalConverter = R"(program conv;
{$mode objfpc}
uses Classes, SysUtils;
var i, o: TFileStream;
begin
  i := TFileStream.Create(ParamStr(2), fmOpenRead);
  o := TFileStream.Create(ParamStr(3), fmCreate);
  if ParamStr(1) = 'b2t' then ObjectBinaryToText(i, o) else ObjectTextToBinary(i, o);
  o.Free; i.Free;
end.
)";

std::string RunPascalConverter(const std::string& mode, const std::string& input) {
  static TempDir dir;
  static const std::string converter = [] {
    if (!HaveTool("fpc")) throw std::runtime_error("fp-compiler is needed (scripts/setup installs it)");
    WriteFileBytes(dir / "conv.pas", kPascalConverter);
    CommandResult build = RunCommand({"fpc", "-O1", "-FE" + dir.path().string(), (dir / "conv.pas").string()});
    if (build.exitCode != 0) throw std::runtime_error("fpc failed: " + build.output);
    return (dir / "conv").string();
  }();
  static int calls = 0;
  const std::string n = std::to_string(++calls);
  const fs::path in = dir / ("in" + n), out = dir / ("out" + n);
  WriteFileBytes(in, input);
  CommandResult run = RunCommand({converter, mode, in.string(), out.string()});
  if (run.exitCode != 0) throw std::runtime_error("the Free Pascal converter refused its input: " + run.output);
  return ReadFileBytes(out);
}

}  // namespace

std::string PascalObjectBinaryToText(const std::string& binary) { return RunPascalConverter("b2t", binary); }
std::string PascalObjectTextToBinary(const std::string& text) { return RunPascalConverter("t2b", text); }

}  // namespace trovisk::test
