#pragma once
// Secrets (passwords) kept apart from the documents that name them. They go
// to the desktop's Secret Service (through libsecret) when the session bus
// offers one, else to a file of mode 0600 in the application's settings
// folder ($XDG_CONFIG_HOME/<Application>/Secrets.conf), rewritten atomically.
// A secret is addressed by the application and a key; neither the secret nor
// anything derived from it is ever logged.

#include <optional>
#include <string>

namespace trovisk {

enum class TSecretBackend { sbNone, sbSecretService, sbFile };

// True when the session bus has, or can start, a Secret Service.
bool SecretServiceAvailable();

// Stores Secret under Key and returns where it went; sbNone when neither place
// could take it. A secret put in the Secret Service leaves no copy in the file.
TSecretBackend StoreSecret(const std::string& Application, const std::string& Key, const std::string& Secret);
// The secret under Key: from the Secret Service, else from the file.
std::optional<std::string> LookupSecret(const std::string& Application, const std::string& Key);
// Removes Key from both places.
void RemoveSecret(const std::string& Application, const std::string& Key);

// The file that takes the secrets when no Secret Service is there.
std::string SecretFileName(const std::string& Application);

}  // namespace trovisk
