/*
 * Stores, looks up and removes secrets in one of two places, trying the Secret Service first and
 * the settings file second. Each of the three operations checks its arguments, takes the shared
 * lock and probes the session bus afresh, so the choice of place can change between calls. A
 * failed store or an empty lookup in the service falls through to the file helpers, which open the
 * registry layer anew each time.
 */
#include "platform/SecretStore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "platform/Registry.h"

namespace trovisk {

namespace {

constexpr const char* kServiceName = "org.freedesktop.secrets";
// Limits each call, not the whole probe: two unanswered calls in SecretServiceAvailable can take
// about 6 seconds while the caller holds SecretLock.
constexpr int kBusTimeoutMs = 3000;

// One lock for both places, so a store and a lookup never cross.
std::recursive_mutex& SecretLock() {
  static std::recursive_mutex lock;
  return lock;
}

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    // With SECRET_SCHEMA_NONE libsecret matches this name as well as the attributes, so changing
    // it would hide secrets already stored.
    s.name = "org.trovisk.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    // The attribute names must equal those passed to the secret_password calls below. The zeroed
    // entry after the last one ends the list.
    s.attributes[0].name = "application";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    s.attributes[1].name = "key";
    s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// A folder name of the settings layer: no path of its own.
bool SafeName(const std::string& name) {
  // Application becomes one component of the registry path, so a separator would add levels and
  // ".." would name a parent; "my.app" passes.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

// Whether a session bus can be reached at all, without starting one.
bool SessionBusConfigured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st{};
  // With no address set, the usual socket is tried: XDG_RUNTIME_DIR=/run/user/1000 gives
  // /run/user/1000/bus, which must exist and be a socket.
  return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The name argument selects the reply format. With a name, the method must return one boolean;
// with null, it must return a string array, which is searched for kServiceName. An error or
// timeout counts as not found.
bool NameListed(GDBusConnection* bus, const char* method, const char* name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      name ? g_variant_new("(s)", name) : nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  bool found = false;
  if (name) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    found = owned;
  } else {
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* entry = nullptr;
    // "&s" lends a pointer into the reply, so entry is not freed and the reply must outlive the
    // loop.
    while (g_variant_iter_next(names, "&s", &entry))
      if (g_strcmp0(entry, kServiceName) == 0) found = true;
    g_variant_iter_free(names);
  }
  g_variant_unref(reply);
  return found;
}

std::string FileKeyPath(const std::string& Application) { return "\\Software\\" + Application + "\\Secrets"; }

bool FileStore(const std::string& Application, const std::string& Key, const std::string& Secret) {
  TRegistry reg;
  if (!reg.OpenKey(FileKeyPath(Application), true)) return false;
  const bool ok = reg.WriteString(Key, Secret);
  // The settings layer writes 0600 already; a file made by hand is narrowed too.
  chmod(SecretFileName(Application).c_str(), 0600);
  return ok;
}

std::optional<std::string> FileLookup(const std::string& Application, const std::string& Key) {
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(FileKeyPath(Application)) || !reg.ValueExists(Key)) return std::nullopt;
  try {
    return reg.ReadString(Key);
  } catch (const ERegistryException&) {
    // ValueExists has already ruled out an absent value, so this covers one of another type, such
    // as an integer, which reads as no secret.
    return std::nullopt;
  }
}

void FileRemove(const std::string& Application, const std::string& Key) {
  TRegistry reg;
  // Opened without creating, so removing from a store that does not exist leaves no new file
  // behind.
  if (reg.OpenKey(FileKeyPath(Application), false) && reg.ValueExists(Key)) reg.DeleteValue(Key);
}

}  // namespace

bool SecretServiceAvailable() {
  if (!SessionBusConfigured()) return false;
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    g_clear_error(&error);
    return false;
  }
  // A private connection: the shared one would outlive a changed environment.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // A running service settles it with the first call; only otherwise is the bus asked whether it
  // could start one.
  const bool available = NameListed(bus, "NameHasOwner", kServiceName) || NameListed(bus, "ListActivatableNames", nullptr);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return available;
}

std::string SecretFileName(const std::string& Application) { return RegistryFileName(Application, "Secrets"); }

TSecretBackend StoreSecret(const std::string& Application, const std::string& Key, const std::string& Secret) {
  if (!SafeName(Application) || Key.empty()) return TSecretBackend::sbNone;
  std::lock_guard guard(SecretLock());
  if (SecretServiceAvailable()) {
    GError* error = nullptr;
    const std::string label = Application + " password";
    const gboolean stored =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), Secret.c_str(), nullptr, &error,
                                   "application", Application.c_str(), "key", Key.c_str(), nullptr);
    // Clearing a null error does nothing, so this serves success and failure alike; after a
    // failure the secret goes to the file.
    g_clear_error(&error);
    if (stored) {
      // The file copy goes only once the service holds the secret, so a failed store cannot lose
      // it.
      FileRemove(Application, Key);
      return TSecretBackend::sbSecretService;
    }
  }
  return FileStore(Application, Key, Secret) ? TSecretBackend::sbFile : TSecretBackend::sbNone;
}

std::optional<std::string> LookupSecret(const std::string& Application, const std::string& Key) {
  if (!SafeName(Application) || Key.empty()) return std::nullopt;
  std::lock_guard guard(SecretLock());
  if (SecretServiceAvailable()) {
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "application", Application.c_str(), "key",
                                               Key.c_str(), nullptr);
    g_clear_error(&error);
    // Null means either an error or no match, and both lead on to the file.
    if (found) {
      std::string secret(found);
      // The library's buffer is released with its own function, which wipes it first; the returned
      // string is a separate copy.
      secret_password_free(found);
      return secret;
    }
  }
  return FileLookup(Application, Key);
}

void RemoveSecret(const std::string& Application, const std::string& Key) {
  if (!SafeName(Application) || Key.empty()) return;
  std::lock_guard guard(SecretLock());
  if (SecretServiceAvailable()) {
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "application", Application.c_str(), "key", Key.c_str(),
                               nullptr);
    g_clear_error(&error);
  }
  // Done whether or not the service was reached, since LookupSecret would otherwise still find a
  // copy here.
  FileRemove(Application, Key);
}

}  // namespace trovisk
