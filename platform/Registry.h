#pragma once
// A small stand-in for the per-user registry: keys addressed by paths such as
// "\Software\<Application>\<Store>\<Section>", typed values inside them.
//
// Everything below "\Software\<Application>\<Store>" lives in one settings file,
// $XDG_CONFIG_HOME/<Application>/<Store>.conf, one bracketed section per key.
// Each value keeps its registry type (string, expandable string, 32-bit
// integer, binary, multi-string). Every change rewrites the file atomically
// (a private temporary file in the same folder, flushed, then renamed over the
// old one) with mode 0600; nothing is cached between key openings. Key and
// value names compare without regard to ASCII case, as registry names do.
//
// A file that cannot be read or parsed counts as absent (readers get their
// defaults) and is reported through the warning handler; before anything is
// written to its place it is kept aside under "<Store>.conf.damaged" (or
// ".damaged-N"), never overwritten.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace trovisk {

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary, rdMultiString };

// Only the current user's tree exists here.
enum class TRegRootKey { HKEY_CURRENT_USER };

enum class TRegAccess { KEY_READ, KEY_WRITE, KEY_ALL_ACCESS };

class ERegistryException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One typed value as the settings file holds it.
struct TRegValue {
  TRegDataType Type = TRegDataType::rdUnknown;
  std::string Text;                  // rdString, rdExpandString
  uint32_t Integer = 0;              // rdInteger
  std::vector<uint8_t> Bytes;        // rdBinary
  std::vector<std::string> Strings;  // rdMultiString
};

class TRegistry {
public:
  TRegistry();
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  void SetRootKey(TRegRootKey root) { RootKey = root; }
  void SetAccess(TRegAccess access) { Access = access; }
  TRegRootKey RootKey = TRegRootKey::HKEY_CURRENT_USER;
  TRegAccess Access = TRegAccess::KEY_ALL_ACCESS;

  // Paths beginning with "\" are absolute; others are relative to the open key.
  bool KeyExists(const std::string& key);
  // Opens a key; with CanCreate (and write access) missing keys and their
  // parents are created. False when the key cannot be opened.
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  bool HasCurrentKey() const;
  // The open key's absolute path ("\Software\...").
  std::string CurrentPath() const;

  bool ValueExists(const std::string& name) const;
  TRegDataType GetDataType(const std::string& name) const;  // rdUnknown when absent
  int GetDataSize(const std::string& name) const;           // bytes; -1 when absent
  std::vector<std::string> GetValueNames() const;
  std::vector<std::string> GetKeyNames() const;
  // The value as stored; false when absent.
  bool ReadValue(const std::string& name, TRegValue& value) const;

  // Typed reads raise ERegistryException when the value is absent or of another type.
  std::string ReadString(const std::string& name) const;  // string or expandable string
  int32_t ReadInteger(const std::string& name) const;
  std::vector<uint8_t> ReadBinaryData(const std::string& name) const;
  // A double from an 8-byte binary; any other length raises.
  double ReadFloat(const std::string& name) const;
  double ReadDateTime(const std::string& name) const { return ReadFloat(name); }
  std::vector<std::string> ReadMultiString(const std::string& name) const;

  // Writes go to the open key at once. False (after a warning) when the file
  // could not be written; the previous file then stays as it was.
  bool WriteValue(const std::string& name, const TRegValue& value);
  bool WriteString(const std::string& name, const std::string& text);
  bool WriteExpandString(const std::string& name, const std::string& text);
  bool WriteInteger(const std::string& name, int32_t value);
  bool WriteBinaryData(const std::string& name, const void* data, size_t size);
  bool WriteFloat(const std::string& name, double value);
  bool WriteDateTime(const std::string& name, double value) { return WriteFloat(name, value); }
  bool WriteCurrency(const std::string& name, int64_t scaled);  // 64-bit integer scaled by 10000
  bool WriteMultiString(const std::string& name, const std::vector<std::string>& strings);
  bool DeleteValue(const std::string& name);
  // Removes a key with its values and sub-keys (a whole store removes its file).
  bool DeleteKey(const std::string& key);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// Where warnings about unreadable or damaged settings files go; by default to
// standard error. Passing an empty function restores the default.
void SetRegistryWarningHandler(std::function<void(const std::string&)> handler);

// The settings file of an application and store ($XDG_CONFIG_HOME/<Application>/<Store>.conf).
std::string RegistryFileName(const std::string& application, const std::string& store);

// The text form of a settings file and back; ParseRegistryText returns false
// for a damaged text. Exposed for the tests and the fuzz target.
struct TRegSection {
  std::string Path;  // relative to the store key, "" for the store key itself
  std::vector<std::pair<std::string, TRegValue>> Values;
};
std::string FormatRegistryText(const std::vector<TRegSection>& sections);
bool ParseRegistryText(const std::string& text, std::vector<TRegSection>& sections, std::string& error);

}  // namespace trovisk
