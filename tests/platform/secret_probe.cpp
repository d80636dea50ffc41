// Runs the secret store from a shell, for the suite's session-bus fixture:
//   secret_probe available | store APP KEY SECRET | lookup APP KEY | remove APP KEY
#include <cstdio>
#include <string>

#include "platform/SecretStore.h"

using namespace trovisk;

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "available" && argc == 2) {
    std::puts(SecretServiceAvailable() ? "available" : "unavailable");
    return 0;
  }
  if (what == "store" && argc == 5) {
    TSecretBackend b = StoreSecret(argv[2], argv[3], argv[4]);
    std::puts(b == TSecretBackend::sbSecretService ? "service" : b == TSecretBackend::sbFile ? "file" : "none");
    return 0;
  }
  if (what == "lookup" && argc == 4) {
    auto secret = LookupSecret(argv[2], argv[3]);
    if (!secret) return 1;
    std::puts(secret->c_str());
    return 0;
  }
  if (what == "remove" && argc == 4) {
    RemoveSecret(argv[2], argv[3]);
    return 0;
  }
  std::fputs("usage: secret_probe available | store APP KEY SECRET | lookup APP KEY | remove APP KEY\n", stderr);
  return 2;
}
