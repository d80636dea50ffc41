// Secrets in a 0600 file without a session bus, and in a real Secret Service
// (gnome-keyring on a private session bus) when there is one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/TestSupport.h"
#include "platform/SecretStore.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// No session bus: neither an address nor a socket in the runtime folder.
struct NoSessionBus {
  test::ScopedHome home;
  test::TempDir runtime;
  test::ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  test::ScopedEnv folder{"XDG_RUNTIME_DIR", runtime.path().string()};
};

TEST(SecretStore, FileWithoutASessionBus) {
  NoSessionBus env;
  EXPECT_FALSE(SecretServiceAvailable());
  EXPECT_EQ(LookupSecret("TroviskTest", "a"), std::nullopt);

  EXPECT_EQ(StoreSecret("TroviskTest", "a", "pa$$ w\xC3\xB6rd = \"x\""), TSecretBackend::sbFile);
  EXPECT_EQ(StoreSecret("TroviskTest", "b", "second"), TSecretBackend::sbFile);
  EXPECT_EQ(LookupSecret("TroviskTest", "a"), "pa$$ w\xC3\xB6rd = \"x\"");
  EXPECT_EQ(LookupSecret("TroviskTest", "b"), "second");
  EXPECT_EQ(LookupSecret("Other", "a"), std::nullopt);

  const std::string file = SecretFileName("TroviskTest");
  EXPECT_EQ(file, (env.home.path() / ".config/TroviskTest/Secrets.conf").string());
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Written through a temporary file renamed over it: nothing else is left.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(fs::path(file).parent_path())) {
    ++entries;
    EXPECT_EQ(e.path().filename(), "Secrets.conf");
  }
  EXPECT_EQ(entries, 1);

  // Replacing and removing one keeps the other.
  EXPECT_EQ(StoreSecret("TroviskTest", "a", "new"), TSecretBackend::sbFile);
  EXPECT_EQ(LookupSecret("TroviskTest", "a"), "new");
  RemoveSecret("TroviskTest", "a");
  EXPECT_EQ(LookupSecret("TroviskTest", "a"), std::nullopt);
  EXPECT_EQ(LookupSecret("TroviskTest", "b"), "second");

  // Names that would leave the settings folder are refused.
  EXPECT_EQ(StoreSecret("../x", "a", "s"), TSecretBackend::sbNone);
  EXPECT_EQ(StoreSecret("TroviskTest", "", "s"), TSecretBackend::sbNone);
  EXPECT_FALSE(fs::exists(env.home.path() / ".config/x"));
}

// The path of the helper built beside this suite.
std::string ProbePath() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = '\0';
  return (fs::path(self).parent_path() / "trovisk_secret_probe").string();
}

TEST(SecretStore, SecretServiceOnASessionBus) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool", "timeout"})
    ASSERT_TRUE(test::HaveTool(tool)) << tool << " (scripts/setup installs it)";
  const std::string probe = ProbePath();
  ASSERT_TRUE(fs::exists(probe)) << probe;
  test::ScopedHome home;  // the keyring lives in the temporary home
  test::TempDir runtime;
  test::ScopedEnv folder{"XDG_RUNTIME_DIR", runtime.path().string()};

  // An unlocked login keyring on a private bus; the secret goes in through
  // our store and is read back by libsecret's own tool and by us.
  const std::string script = R"SH(
    echo -n fixture | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    p="$0"
    "$p" available
    "$p" store TroviskTest options-1 'pa$$ w0rd'
    echo "tool: $(secret-tool lookup application TroviskTest key options-1)"
    "$p" lookup TroviskTest options-1
    if [ -e "$XDG_CONFIG_HOME/TroviskTest/Secrets.conf" ]; then grep -c 'w0rd' "$XDG_CONFIG_HOME/TroviskTest/Secrets.conf"; else echo "no file"; fi
    "$p" remove TroviskTest options-1
    secret-tool lookup application TroviskTest key options-1 >/dev/null 2>&1 || echo "removed"
    "$p" lookup TroviskTest options-1 || echo "gone"
  )SH";
  test::CommandResult r = test::RunCommand(
      {"timeout", "120", "dbus-run-session", "--", "sh", "-c", script + " 2>/dev/null", probe});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "available\nservice\ntool: pa$$ w0rd\npa$$ w0rd\nno file\nremoved\ngone\n");
}

}  // namespace
}  // namespace trovisk
