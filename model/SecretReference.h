#pragma once
// A password that a persistent object names but never holds in its stored
// form. The password lives in the secret store (the Secret Service, else a
// 0600 file in the settings folder); the object's published property is a
// reference ("secret:" and the store's key), and that reference is what
// models, copies, XML and text forms see. The mail password of the options
// and the passwords of the FTP profiles are kept this way.

#include <functional>
#include <string>

namespace trovisk {

class TSecretReference {
public:
  // Turns a stored value that is no reference (the form an older file kept
  // the password in) into the password.
  using TLegacyReader = std::function<std::string(const std::string& Stored)>;

  // KeyPrefix starts every store key made for this password; FailureText is
  // the error raised when the store takes nothing. Without Legacy an older
  // value is the password itself. With ReplaceRemovesOld a new password
  // removes the entry it replaces (for holders that are never copied).
  TSecretReference(std::string KeyPrefix, std::string FailureText, TLegacyReader Legacy = {},
                   bool ReplaceRemovesOld = false);

  // The password (looked up on first use; empty when the entry is gone).
  std::string Get() const;
  // A new password; it goes into the store when the reference is next read.
  void Set(const std::string& Value);
  // The published form. Reading it stores a pending password first (an
  // empty one removes the entry and gives the empty reference).
  std::string GetReference() const;
  // An empty value clears, a reference names an entry, anything else is an
  // older file's value: it becomes the password and moves into the store at
  // the next write.
  void SetReference(const std::string& Value);
  // Removes the entry from the store, for a holder that goes away for good.
  void Remove();

private:
  void StorePending() const;

  std::string keyPrefix_;
  std::string failureText_;
  TLegacyReader legacy_;
  bool replaceRemovesOld_;
  mutable std::string reference_;
  mutable std::string password_;
  mutable bool known_ = true;
  // A password not in the store yet (set, or read from an older form).
  mutable bool pending_ = false;
};

// The application whose settings folder keeps the secrets: the store's
// application, "Tolvane" before one is set.
std::string SecretApplication();

}  // namespace trovisk
