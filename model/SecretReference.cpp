/*
 * Keeps a password in the secret store and gives its holder only a reference to it. Set and
 * SetReference change memory alone; reading the reference is what writes a pending password to the
 * store, and Get looks a stored one up once and remembers it. So GetReference may raise.
 */
#include "model/SecretReference.h"

#include <string_view>
#include <utility>

#include "foundation/omPublic.h"
#include "objectmodel/ModelFile.h"
#include "objectmodel/OM.h"
#include "platform/SecretStore.h"

namespace trovisk {

namespace {

// A password's reference in a model: this prefix and the secret store's key.
constexpr std::string_view kSecretPrefix = "secret:";

// The bare prefix is no reference: at least one character of key must follow it.
bool IsReference(const std::string& Value) {
  return Value.size() > kSecretPrefix.size() && Value.compare(0, kSecretPrefix.size(), kSecretPrefix) == 0;
}

std::string KeyOf(const std::string& Reference) { return Reference.substr(kSecretPrefix.size()); }

}  // namespace

std::string SecretApplication() {
  std::string application = GetStoreApplication();
  return application.empty() ? "Tolvane" : application;
}

TSecretReference::TSecretReference(std::string KeyPrefix, std::string FailureText, TLegacyReader Legacy,
                                   bool ReplaceRemovesOld)
    : keyPrefix_(std::move(KeyPrefix)),
      failureText_(std::move(FailureText)),
      legacy_(std::move(Legacy)),
      replaceRemovesOld_(ReplaceRemovesOld) {}

std::string TSecretReference::Get() const {
  if (!known_) {
    // A missing entry is remembered as an empty password and not looked up again.
    password_ = LookupSecret(SecretApplication(), KeyOf(reference_)).value_or(std::string());
    known_ = true;
  }
  return password_;
}

void TSecretReference::Set(const std::string& Value) {
  password_ = Value;
  known_ = true;
  pending_ = true;
}

void TSecretReference::StorePending() const {
  if (!pending_) return;
  const std::string application = SecretApplication();
  if (password_.empty()) {
    if (!reference_.empty()) RemoveSecret(application, KeyOf(reference_));
    reference_.clear();
    pending_ = false;
    return;
  }
  // Each holder keeps its own entry; a copy made from a reference shares the
  // entry until it is given a password of its own.
  const std::string key = keyPrefix_ + NewBracedGUID();
  // The new entry is stored before the old one is removed. When the store takes nothing, the old
  // reference still stands and the password stays pending, so the next read tries again.
  if (StoreSecret(application, key, password_) == TSecretBackend::sbNone) throw EWriteError(failureText_);
  if (replaceRemovesOld_ && !reference_.empty()) RemoveSecret(application, KeyOf(reference_));
  reference_ = std::string(kSecretPrefix) + key;
  pending_ = false;
}

std::string TSecretReference::GetReference() const {
  StorePending();
  return reference_;
}

void TSecretReference::SetReference(const std::string& Value) {
  if (Value.empty()) {
    reference_.clear();
    password_.clear();
    known_ = true;
    pending_ = false;
  } else if (IsReference(Value)) {
    reference_ = Value;
    password_.clear();
    // The store is not asked here; the first Get does that.
    known_ = false;
    pending_ = false;
  } else {
    reference_.clear();
    // Set marks the password pending, so the next GetReference replaces the old form by a
    // reference.
    Set(legacy_ ? legacy_(Value) : Value);
  }
}

void TSecretReference::Remove() {
  if (!reference_.empty()) RemoveSecret(SecretApplication(), KeyOf(reference_));
  reference_.clear();
  password_.clear();
  known_ = true;
  pending_ = false;
}

}  // namespace trovisk
