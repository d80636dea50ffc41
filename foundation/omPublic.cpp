/*
 * Keeps application settings as registry values under HKEY_CURRENT_USER, at a path made of the
 * application name, the store key and an optional section, and passes them in and out as Variants.
 * One shared StoreState holds the names and the registry object. The store functions take the
 * recursive UtilityLock and then call Started, which runs UnitStart on first use. Reading, writing
 * and deleting have an effect only while the store is ready.
 */
#include "foundation/omPublic.h"

#include <cstring>
#include <memory>

#include "foundation/FormatSettings.h"
#include "foundation/omPublicFiles.h"
#include "platform/Registry.h"

namespace trovisk {

namespace {

struct StoreState {
  bool UnitStarted = false;
  std::string StoreApplication = "Tolvane";
  std::string StoreKey;
  std::string StoreName;
  bool StoreReady = false;
  std::unique_ptr<TRegistry> StoreRegistry;
};

StoreState& State() {
  static StoreState state;
  return state;
}

void UnitStart();

// Every entry point starts the unit when nothing has started it yet.
StoreState& Started() {
  StoreState& s = State();
  if (!s.UnitStarted) UnitStart();
  return s;
}

std::string StorePath(const StoreState& s, const std::string& Section) {
  std::string path = "\\Software\\" + s.StoreApplication + "\\" + s.StoreKey;
  if (!Section.empty()) path += "\\" + Section;
  return path;
}

// The caller holds UtilityLock, which must be recursive because ReadStoreValue takes it again.
// This resets StoreKey but leaves StoreName alone, so the two can differ until the next
// SetStoreName.
void InitStoreLocked(StoreState& s) {
  s.StoreKey = "ZTF";
  s.StoreRegistry = std::make_unique<TRegistry>();
  TFormatSettings& fs = FormatSettings();
  // These reads see the previous readiness: on the first start they give their defaults.
  std::string separator = VarToStr(ReadStoreValue("", "KWLDateSeparator", std::string(1, fs.DateSeparator)));
  // The separator is one byte wide; a non-ASCII first character would leave half a character there.
  if (!separator.empty() && static_cast<unsigned char>(separator[0]) < 0x80) fs.DateSeparator = separator[0];
  fs.ShortDateFormat = VarToStr(ReadStoreValue("", "KWLShortDateFormat", fs.ShortDateFormat));
  s.StoreReady = true;
}

void UnitStart() {
  std::lock_guard<std::recursive_mutex> guard(UtilityLock());
  StoreState& s = State();
  if (s.UnitStarted) return;
  // Set before the calls below, which come back through Started and would otherwise start the unit
  // without end.
  s.UnitStarted = true;
  HeapStatus();
  s.StoreReady = false;
  s.StoreApplication = "Tolvane";
  // SetStoreName finds the store not ready and prepares it, so the date settings keep their values
  // here. InitSettingsStore at the end prepares it again, now ready, and so reads the saved ones;
  // it also puts StoreKey back to "ZTF", while GetStoreName still gives "KWLApplication".
  SetStoreName("KWLApplication");
  SetStoreApplication("Tolvane");
  InitSettingsStore();
}

}  // namespace

void InitSettingsStore() {
  std::lock_guard<std::recursive_mutex> guard(UtilityLock());
  InitStoreLocked(Started());
}

void DoneSettingsStore() {
  std::lock_guard<std::recursive_mutex> guard(UtilityLock());
  StoreState& s = Started();
  s.StoreRegistry.reset();
  // From here reads give their defaults and writes do nothing until InitSettingsStore,
  // GetStoreName or one of the setters prepares the store again.
  s.StoreReady = false;
}

void SetStoreName(const std::string& Name) {
  std::lock_guard<std::recursive_mutex> guard(UtilityLock());
  StoreState& s = Started();
  // Preparing comes first because it sets StoreKey and would overwrite the new name.
  if (!s.StoreReady) InitStoreLocked(s);
  s.StoreName = Name;
  s.StoreKey = Name;
}

std::string GetStoreName() {
  std::lock_guard<std::recursive_mutex> guard(UtilityLock());
  StoreState& s = Started();
  if (!s.StoreReady) InitStoreLocked(s);
  return s.StoreName;
}

std::string GetStoreApplication() {
  std::lock_guard<std::recursive_mutex> guard(UtilityLock());
  return Started().StoreApplication;
}

void SetStoreApplication(const std::string& Name) {
  std::lock_guard<std::recursive_mutex> guard(UtilityLock());
  StoreState& s = Started();
  if (!s.StoreReady) InitStoreLocked(s);
  // A blank name would leave an empty part in the registry path, so the default takes its place;
  // other names are kept untrimmed.
  bool blank = Name.find_first_not_of(" \t\r\n") == std::string::npos;
  s.StoreApplication = blank ? std::string("Tolvane") : Name;
}

Variant ReadStoreValue(const std::string& Section, const std::string& Name, const Variant& Default) {
  std::lock_guard<std::recursive_mutex> guard(UtilityLock());
  StoreState& s = Started();
  Variant Result = Variant::Null();
  if (!s.StoreReady || !s.StoreRegistry) return Default;
  TRegistry& reg = *s.StoreRegistry;
  reg.SetRootKey(TRegRootKey::HKEY_CURRENT_USER);
  reg.SetAccess(TRegAccess::KEY_READ);
  std::string path = StorePath(s, Section);
  // A missing key or value gives Default, but a key that exists and cannot be opened gives Null,
  // as does a value of a type not handled below.
  if (!reg.KeyExists(path)) return Default;
  if (reg.OpenKey(path, false)) {
    struct Closer {
      TRegistry& r;
      ~Closer() { r.CloseKey(); }
    } closer{reg};
    TRegValue value;
    if (reg.ReadValue(Name, value)) {
      switch (value.Type) {
        case TRegDataType::rdString:
        case TRegDataType::rdExpandString:
          Result = Variant(value.Text);
          break;
        case TRegDataType::rdInteger:
          Result = Variant(static_cast<int32_t>(value.Integer));
          break;
        case TRegDataType::rdBinary:
          if (value.Bytes.size() == sizeof(double)) {
            double d;
            std::memcpy(&d, value.Bytes.data(), sizeof d);
            // Any 8-byte binary comes back as a date-time, whatever number was stored in it;
            // AsDouble still gives that number.
            Result = Variant::FromDate(d);
          } else {
            // Only 8-byte binaries are ours; any other length reads as the default.
            Result = Default;
          }
          break;
        default:
          break;  // Null
      }
    } else {
      Result = Default;
    }
  }
  return Result;
}

void WriteStoreValue(const std::string& Section, const std::string& Name, const Variant& Value) {
  std::lock_guard<std::recursive_mutex> guard(UtilityLock());
  StoreState& s = Started();
  if (!s.StoreReady || !s.StoreRegistry) return;
  TRegistry& reg = *s.StoreRegistry;
  reg.SetRootKey(TRegRootKey::HKEY_CURRENT_USER);
  reg.SetAccess(TRegAccess::KEY_WRITE);
  if (!reg.OpenKey(StorePath(s, Section), true)) return;
  struct Closer {
    TRegistry& r;
    ~Closer() { r.CloseKey(); }
  } closer{reg};
  switch (Value.Type()) {
    case VarType::Smallint:
    case VarType::Integer:
      reg.WriteInteger(Name, Value.AsInteger());
      break;
    case VarType::Single:
    case VarType::Double:
      reg.WriteFloat(Name, Value.AsDouble());
      break;
    case VarType::Currency:
      reg.WriteCurrency(Name, Value.AsCurrencyScaled());
      break;
    case VarType::Date:
      reg.WriteDateTime(Name, Value.AsDouble());
      break;
    case VarType::Boolean:
      // Stored as 1 or 0, so ReadStoreValue gives back an Integer, not a Boolean.
      reg.WriteInteger(Name, Value.AsBoolean() ? 1 : 0);
      break;
    // Besides texts this takes Byte, Word, LongWord, Int64 and UInt64, which therefore read back
    // as text; Empty and Null are written as empty text.
    default:
      reg.WriteString(Name, Value.AsString());
      break;
  }
}

bool DeleteStoreValue(const std::string& Section, const std::string& Name) {
  std::lock_guard<std::recursive_mutex> guard(UtilityLock());
  StoreState& s = Started();
  if (!s.StoreReady || !s.StoreRegistry) return false;
  TRegistry& reg = *s.StoreRegistry;
  reg.SetRootKey(TRegRootKey::HKEY_CURRENT_USER);
  reg.SetAccess(TRegAccess::KEY_ALL_ACCESS);
  const std::string path = StorePath(s, Section);
  if (!reg.KeyExists(path) || !reg.OpenKey(path, false)) return false;
  struct Closer {
    TRegistry& r;
    ~Closer() { r.CloseKey(); }
  } closer{reg};
  // True only when the value was there and its deletion succeeded; a missing value gives false
  // without trying.
  return reg.ValueExists(Name) && reg.DeleteValue(Name);
}

void InitOmPublicUnit() { UnitStart(); }

void DoneOmPublicUnit() {
  std::lock_guard<std::recursive_mutex> guard(UtilityLock());
  // Uses State, not Started, so that shutting down does not start the unit just to end it.
  StoreState& s = State();
  RemovePrivateTempDir();
  if (!s.UnitStarted) return;
  s.StoreRegistry.reset();
  s.StoreReady = false;
  s.StoreApplication.clear();
  s.StoreKey.clear();
  s.StoreName.clear();
  s.UnitStarted = false;
}

}  // namespace trovisk
