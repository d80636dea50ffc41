#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

CommandResult RunProcess(const std::vector<std::string>& argv) {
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

// exiftool loads hundreds of modules at each start, which on a busy machine
// takes longer than the work most tests ask of it. Its commands therefore go
// to one exiftool kept running with -stay_open, which executes each as if it
// were a command line of its own (options reset, same output and exit
// status). The process is started afresh whenever what it would read from
// its surroundings changes (environment, working folder), and commands it
// cannot take as they stand (-config, -common_args, standard input, arguments
// its argument stream would read otherwise, tags written from files) start
// their own.
class ExiftoolServer {
public:
  ~ExiftoolServer() { Stop(); }

  // The server is the main thread's child: it is ended by the death of the
  // thread that started it.
  bool Takes(const std::vector<std::string>& argv) const {
    if (argv.empty() || argv[0] != "exiftool" || gettid() != getpid()) return false;
    for (size_t i = 1; i < argv.size(); ++i) {
      const std::string& a = argv[i];
      if (a == "-" || a == "-@" || a == "-config" || a == "-common_args" || a == "-stay_open" || a == "-k" ||
          a == "-pause" || a.rfind("-execute", 0) == 0)
        return false;
      if (!SameAsOneLine(a) || WritesFromFile(a)) return false;
    }
    return true;
  }

  // Ends the kept exiftool: the next command starts a new one.
  void Restart() {
    std::lock_guard<std::mutex> lock(mutex_);
    Stop();
  }

  CommandResult Run(const std::vector<std::string>& argv) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string key = Surroundings();
    if (pid_ <= 0 || key != key_) {
      Stop();
      if (!Start()) return RunProcess(argv);
      key_ = key;
    }
    const std::string ready = "{ready" + std::to_string(++count_) + "}\n";
    std::string command;
    for (size_t i = 1; i < argv.size(); ++i) command += argv[i] + "\n";
    command += "-echo3\n" + std::string(kStatus) + "${status}@@\n-execute" + std::to_string(count_) + "\n";
    CommandResult result;
    if (!WriteAll(command)) {
      Stop();
      return result;
    }
    std::string output;
    char buf[65536];
    while (output.size() < ready.size() || output.compare(output.size() - ready.size(), ready.size(), ready) != 0) {
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n > 0) output.append(buf, static_cast<size_t>(n));
      else if (n < 0 && errno == EINTR) continue;
      else {
        Stop();  // the server ended: this command has no exit status
        result.output = output;
        return result;
      }
    }
    output.resize(output.size() - ready.size());
    const size_t at = output.rfind(kStatus);
    if (at == std::string::npos) return result;
    result.exitCode = std::atoi(output.c_str() + at + std::strlen(kStatus));
    output.resize(at);
    result.output = std::move(output);
    return result;
  }

private:
  static constexpr const char* kStatus = "@@trovisk-exiftool-status ";

  // Whether exiftool reads the argument as one line of its argument stream
  // just as it stands. It drops white space at a line's start, lines that
  // are empty or start with "#", and in an option that assigns a value it
  // removes the blanks before "=" ("+=", "-=", "<=") and one blank after it
  // ("-Comment= x" would set "x"). Such arguments go to a process of their own;
  // the check is wider than exiftool's rule (any blank before the first "=",
  // a blank right after it), which costs only a process start.
  static bool SameAsOneLine(const std::string& a) {
    if (a.empty() || a[0] == '#' || std::isspace(static_cast<unsigned char>(a[0])) ||
        a.find_first_of("\r\n") != std::string::npos)
      return false;
    if (a[0] != '-') return true;
    const size_t eq = a.find('=');
    if (eq == std::string::npos) return true;
    for (size_t i = 0; i < eq; ++i)
      if (std::isspace(static_cast<unsigned char>(a[i]))) return false;
    return eq + 1 >= a.size() || a[eq + 1] != ' ';
  }

  // Whether the argument writes a tag from a file's contents ("-TAG<=FILE").
  // A kept exiftool resolves the tag names to write by the tables it has
  // loaded for the files read before: after reading a JPEG with many makers'
  // notes, "-PreviewImage<=" no longer wrote a CR2's preview ("PreviewImage
  // not found"), which a new exiftool writes. Those go to an exiftool of
  // their own.
  static bool WritesFromFile(const std::string& a) {
    return a.size() > 1 && a[0] == '-' && a.find("<=") != std::string::npos;
  }

  static std::string Surroundings() {
    std::string key;
    for (const char* name : {"TZ", "HOME", "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_TIME", "LC_NUMERIC", "PATH",
                             "EXIFTOOL_HOME", "PERL5LIB"}) {
      const char* value = std::getenv(name);
      key += name;
      key += value ? "=" + std::string(value) : std::string("!");
      key += '\n';
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) key += cwd;
    return key;
  }

  bool Start() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      // The server goes with the suite, however the suite ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      char* args[] = {const_cast<char*>("exiftool"), const_cast<char*>("-stay_open"), const_cast<char*>("True"),
                      const_cast<char*>("-@"), const_cast<char*>("-"), nullptr};
      execvp(args[0], args);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
      close(in[1]);
      close(out[0]);
      return false;
    }
    pid_ = pid;
    in_ = in[1];
    out_ = out[0];
    return true;
  }

  void Stop() {
    if (pid_ <= 0) return;
    WriteAll("-stay_open\nFalse\n");
    close(in_);
    close(out_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    in_ = out_ = -1;
  }

  bool WriteAll(const std::string& Text) {
    struct sigaction old = {};
    struct sigaction quiet = {};
    quiet.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &quiet, &old);  // a server that ended must not end the suite
    size_t done = 0;
    bool ok = true;
    while (done < Text.size()) {
      const ssize_t n = write(in_, Text.data() + done, Text.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else if (n < 0 && errno == EINTR) continue;
      else {
        ok = false;
        break;
      }
    }
    sigaction(SIGPIPE, &old, nullptr);
    return ok;
  }

  std::mutex mutex_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  unsigned long count_ = 0;
  std::string key_;
};

ExiftoolServer& Exiftool() {
  static ExiftoolServer* server = new ExiftoolServer;  // ended with the suite by its death signal
  return *server;
}

// Each test starts with a new exiftool, as it did in a process of its own:
// ctest runs a group of tests in one process, and what one test's commands
// loaded into a kept exiftool must not change what the next one's do.
class NewExiftoolEachTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { Exiftool().Restart(); }
};

[[maybe_unused]] const bool kNewExiftoolEachTest = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new NewExiftoolEachTest);
  return true;
}();

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv) {
  if (Exiftool().Takes(argv)) return Exiftool().Run(argv);
  return RunProcess(argv);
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
{$mode objfpc}{$H+}
uses Classes, SysUtils;
var i, o: TFileStream; lines: TStringList; s: string; k: Integer;
begin
  i := TFileStream.Create(ParamStr(2), fmOpenRead);
  o := TFileStream.Create(ParamStr(3), fmCreate);
  if ParamStr(1) = 'ct' then begin
    { a string list's comma text in, its lines out, each ended by a NUL }
    SetLength(s, i.Size);
    if Length(s) > 0 then i.ReadBuffer(s[1], Length(s));
    lines := TStringList.Create;
    lines.CommaText := s;
    for k := 0 to lines.Count - 1 do begin
      s := lines[k] + #0;
      o.WriteBuffer(s[1], Length(s));
    end;
    lines.Free;
  end
  else if ParamStr(1) = 'b2t' then ObjectBinaryToText(i, o) else ObjectTextToBinary(i, o);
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

std::string WithoutXmpWriteTime(std::string bytes) {
  const std::string key = "DateChanged=\"";
  for (size_t at = bytes.find(key); at != std::string::npos; at = bytes.find(key, at + 1)) {
    const size_t end = bytes.find('"', at + key.size());
    if (end != std::string::npos) std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + key.size()),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(end), '#');
  }
  return bytes;
}

std::string PascalObjectBinaryToText(const std::string& binary) { return RunPascalConverter("b2t", binary); }
std::string PascalObjectTextToBinary(const std::string& text) { return RunPascalConverter("t2b", text); }

std::vector<std::string> PascalCommaTextLines(const std::string& commaText) {
  const std::string out = RunPascalConverter("ct", commaText);
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  return lines;
}

}  // namespace trovisk::test
