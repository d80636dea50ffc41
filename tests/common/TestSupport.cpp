#include "common/TestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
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

CommandResult RunCommand(const std::vector<std::string>& argv) {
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
