/*
 * Exercises the settings store from typed values down to the file on disk. A value passes through
 * WriteStoreValue into a registry key, which is kept as a .conf file in the home folder, and
 * ReadStoreValue brings it back with a type chosen from the stored form or else gives the caller's
 * default. The store's application, name and ready state and the global FormatSettings are shared,
 * so the fixture restarts the unit around each test. Initialisation order matters, because the
 * date overrides are read before the store counts as ready.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <thread>

#include "common/TestSupport.h"
#include "foundation/FormatSettings.h"
#include "foundation/omPublic.h"
#include "platform/Registry.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// Each test starts the unit afresh in an empty home.
class SettingsStoreTest : public ::testing::Test {
protected:
  // The home member is built before SetUp runs, so the unit already starts against the temporary
  // home. Ending the unit first makes the start below a real one, whatever ran before.
  void SetUp() override {
    FormatSettings() = TFormatSettings{};
    DoneOmPublicUnit();
    InitOmPublicUnit();
  }
  void TearDown() override {
    DoneOmPublicUnit();
    FormatSettings() = TFormatSettings{};
    SetRegistryWarningHandler({});
  }
  // Writes a raw value of the given registry type into \Software\Tolvane\ZTF.
  void WriteRaw(const std::string& name, const TRegValue& value) {
    // Going straight to the registry allows stored types that the tests do not get from
    // WriteStoreValue, such as a multi-string. A failed ASSERT here only leaves this helper, not
    // the test that called it.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\ZTF", true));
    ASSERT_TRUE(reg.WriteValue(name, value));
  }
  ScopedHome home;
};

// Copies the bits without converting the number. Currency 1.5 is the scaled integer 15000, and its
// eight bytes read as a double are a tiny number, not 15000.0; the currency case below expects
// exactly that.
double BitsAsDouble(int64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

TEST_F(SettingsStoreTest, TypedRoundTrips) {
  struct Case {
    const char* name;
    Variant written;
    VarType readType;
    Variant readValue;
  } cases[] = {
      {"int", Variant(int32_t{12}), VarType::Integer, Variant(int32_t{12})},
      {"negative", Variant(int32_t{-5}), VarType::Integer, Variant(int32_t{-5})},
      {"smallint", Variant::FromSmallint(-3), VarType::Integer, Variant(int32_t{-3})},
      {"true", Variant(true), VarType::Integer, Variant(int32_t{1})},
      {"false", Variant(false), VarType::Integer, Variant(int32_t{0})},
      {"double", Variant(2.5), VarType::Date, Variant::FromDate(2.5)},
      {"single", Variant(1.25f), VarType::Date, Variant::FromDate(1.25)},
      {"date", Variant::FromDate(45000.75), VarType::Date, Variant::FromDate(45000.75)},
      // Currency is written as its scaled integer and, like every 8-byte binary, read as a date-time.
      {"currency", Variant::FromCurrencyScaled(15000), VarType::Date, Variant::FromDate(BitsAsDouble(15000))},
      {"text", Variant("12"), VarType::String, Variant("12")},
      {"utf8", Variant("\xc2\xa9 %yyyy Trovisk"), VarType::String, Variant("\xc2\xa9 %yyyy Trovisk")},
      {"empty", Variant(), VarType::String, Variant("")},
      {"byte", Variant::FromByte(7), VarType::String, Variant("7")},
      {"longword", Variant(uint32_t{4000000000u}), VarType::String, Variant("4000000000")},
      {"int64", Variant(int64_t{1} << 40), VarType::String, Variant("1099511627776")},
  };
  // All values are written before any is read, so one that overwrote its neighbour would show. The
  // type is compared as well as the value: the text "12" must come back as a string although the
  // integer 12 is stored beside it.
  for (auto& c : cases) WriteStoreValue("Section", c.name, c.written);
  for (auto& c : cases) {
    Variant v = ReadStoreValue("Section", c.name, Variant("default"));
    EXPECT_EQ(v.Type(), c.readType) << c.name;
    EXPECT_EQ(v, c.readValue) << c.name;
  }
}

TEST_F(SettingsStoreTest, MissingKeysAndValuesGiveTheDefault) {
  EXPECT_EQ(ReadStoreValue("", "Nothing", Variant(int32_t{5})), Variant(int32_t{5}));
  // The three lookups fail at different depths: before anything was written, in a section that
  // does not exist, and, after the write below, in a key that exists but lacks the value.
  EXPECT_EQ(ReadStoreValue("NoSection", "Nothing", Variant("d")), Variant("d"));
  WriteStoreValue("", "There", Variant(int32_t{1}));
  EXPECT_EQ(ReadStoreValue("", "Nothing", Variant(int32_t{5})), Variant(int32_t{5}));
  EXPECT_TRUE(ReadStoreValue("", "Nothing", Variant::Null()).IsNull());
}

TEST_F(SettingsStoreTest, OtherRegistryTypes) {
  TRegValue multi;
  multi.Type = TRegDataType::rdMultiString;
  multi.Strings = {"a", "b"};
  WriteRaw("multi", multi);
  // A multi-string exists but has no Variant form here, so the result is Null and not the default
  // of 5.
  EXPECT_TRUE(ReadStoreValue("", "multi", Variant(int32_t{5})).IsNull());

  TRegValue expand;
  expand.Type = TRegDataType::rdExpandString;
  expand.Text = "$HOME/%TEMP%";
  WriteRaw("expand", expand);
  EXPECT_EQ(ReadStoreValue("", "expand", Variant()), Variant("$HOME/%TEMP%"));  // not expanded

  // A binary of another length than 8 reads as the default instead of failing.
  for (size_t n : {0, 3, 9, 16}) {
    TRegValue bin;
    bin.Type = TRegDataType::rdBinary;
    bin.Bytes.assign(n, 0x41);
    WriteRaw("bin", bin);
    Variant v;
    EXPECT_NO_THROW(v = ReadStoreValue("", "bin", Variant(int32_t{42}))) << n;
    EXPECT_EQ(v, Variant(int32_t{42})) << n;
  }

  // A stored DWORD above the signed range reads as the negative 32-bit number.
  TRegValue big;
  big.Type = TRegDataType::rdInteger;
  // 0xFFFFFFFE is 2^32 - 2, which as a signed 32-bit number is -2.
  big.Integer = 0xFFFFFFFEu;
  WriteRaw("big", big);
  EXPECT_EQ(ReadStoreValue("", "big", Variant()), Variant(int32_t{-2}));
}

TEST_F(SettingsStoreTest, NotReadyDropsWritesAndGivesDefaults) {
  WriteStoreValue("", "Kept", Variant(int32_t{1}));
  DoneSettingsStore();
  WriteStoreValue("", "Lost", Variant(int32_t{2}));
  // The default 9 differs from both written values, so it shows which reads missed the store.
  // "Kept" comes back after the restart because only access was closed; "Lost" was dropped, not
  // queued.
  EXPECT_EQ(ReadStoreValue("", "Kept", Variant(int32_t{9})), Variant(int32_t{9}));
  InitSettingsStore();
  EXPECT_EQ(ReadStoreValue("", "Kept", Variant(int32_t{9})), Variant(int32_t{1}));
  EXPECT_EQ(ReadStoreValue("", "Lost", Variant(int32_t{9})), Variant(int32_t{9}));
}

TEST_F(SettingsStoreTest, UnitStartNamesAndFreshHome) {
  // The reported name is not the key in use after a start: the writes below land in ZTF.conf, and
  // no file is made under the reported name.
  EXPECT_EQ(GetStoreName(), "KWLApplication");
  // Nothing is written by reading or starting.
  EXPECT_FALSE(fs::exists(home.path() / ".config/Tolvane"));
  WriteStoreValue("", "Language", Variant("en"));
  WriteStoreValue("Trovisk", "Width", Variant(int32_t{800}));
  fs::path file = home.path() / ".config/Tolvane/ZTF.conf";
  ASSERT_TRUE(fs::exists(file));
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Settings are readable and writable by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = ReadFileBytes(file);
  EXPECT_NE(text.find("\"Language\"=sz:\"en\""), std::string::npos) << text;
  EXPECT_NE(text.find("[\"Trovisk\"]\n\"Width\"=dword:800"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(home.path() / ".config/Tolvane/KWLApplication.conf"));
}

TEST_F(SettingsStoreTest, StoreNamesRedirectLaterReadsAndWrites) {
  WriteStoreValue("S", "V", Variant("old"));
  SetStoreApplication("Dravel");
  SetStoreName("QEB");
  EXPECT_EQ(GetStoreName(), "QEB");
  // The file is .config/<application>/<name>.conf, so changing the names points at another file
  // and leaves "old" where it was.
  EXPECT_EQ(ReadStoreValue("S", "V", Variant("none")), Variant("none"));
  WriteStoreValue("S", "V", Variant("new"));
  EXPECT_TRUE(fs::exists(home.path() / ".config/Dravel/QEB.conf"));
  // A re-initialisation keeps the name but sets the key back to "ZTF".
  InitSettingsStore();
  EXPECT_EQ(GetStoreName(), "QEB");
  EXPECT_EQ(ReadStoreValue("S", "V", Variant("none")), Variant("none"));
  // Setting the name it already has is not a no-op: it points the key at QEB again, and "new" is
  // found because the application is still Dravel.
  SetStoreName("QEB");
  EXPECT_EQ(ReadStoreValue("S", "V", Variant("none")), Variant("new"));
  SetStoreApplication("Tolvane");
  SetStoreName("ZTF");
  EXPECT_EQ(ReadStoreValue("S", "V", Variant("none")), Variant("old"));
  // A blank application name means the default one; others are kept as given.
  SetStoreApplication("   ");
  EXPECT_EQ(ReadStoreValue("S", "V", Variant("none")), Variant("old"));
  SetStoreApplication(" Dravel ");
  WriteStoreValue("S", "V", Variant("blanks"));
  EXPECT_TRUE(fs::exists(home.path() / ".config/ Dravel /ZTF.conf"));
}

TEST_F(SettingsStoreTest, DateOverridesTakeEffectFromTheSecondInitialisation) {
  WriteStoreValue("", "KWLDateSeparator", Variant("."));
  WriteStoreValue("", "KWLShortDateFormat", Variant("dd.MM.yyyy"));
  // Back to the built-in formats, so that any stored format seen later can only have been applied
  // by an initialisation.
  FormatSettings() = TFormatSettings{};
  DoneSettingsStore();
  InitSettingsStore();  // not ready while reading: defaults
  EXPECT_EQ(FormatSettings().DateSeparator, '/');
  EXPECT_EQ(FormatSettings().ShortDateFormat, "M/d/yyyy");
  InitSettingsStore();
  EXPECT_EQ(FormatSettings().DateSeparator, '.');
  EXPECT_EQ(FormatSettings().ShortDateFormat, "dd.MM.yyyy");

  // The unit start initialises twice, so it applies them.
  FormatSettings() = TFormatSettings{};
  DoneOmPublicUnit();
  InitOmPublicUnit();
  EXPECT_EQ(FormatSettings().DateSeparator, '.');
  EXPECT_EQ(FormatSettings().ShortDateFormat, "dd.MM.yyyy");

  // An empty separator leaves the one in force; only its first character counts.
  WriteStoreValue("", "KWLDateSeparator", Variant(""));
  // '-' is neither the built-in separator nor a stored one, so finding it afterwards proves that
  // the empty value changed nothing. One initialisation is enough here, since the store is already
  // ready when it reads.
  FormatSettings().DateSeparator = '-';
  InitSettingsStore();
  EXPECT_EQ(FormatSettings().DateSeparator, '-');
  WriteStoreValue("", "KWLDateSeparator", Variant("::"));
  InitSettingsStore();
  EXPECT_EQ(FormatSettings().DateSeparator, ':');
}

TEST_F(SettingsStoreTest, DamagedFileGivesDefaultsAndIsKeptAside) {
  std::vector<std::string> warnings;
  SetRegistryWarningHandler([&](const std::string& m) { warnings.push_back(m); });
  fs::path file = home.path() / ".config/Tolvane/ZTF.conf";
  fs::create_directories(file.parent_path());
  // The zero byte is added as a char because a string literal would end at it. The first line is
  // well formed, yet its "de" must not be read from a file that is damaged further on.
  WriteFileBytes(file, std::string("\"Language\"=sz:\"de\"\n") + '\0' + "\x01 not a settings file");
  DoneOmPublicUnit();
  EXPECT_NO_THROW(InitOmPublicUnit());
  EXPECT_EQ(ReadStoreValue("", "Language", Variant("en")), Variant("en"));
  // The unit start initialises twice and a read follows, but the damage is reported once.
  EXPECT_EQ(warnings.size(), 1u);
  WriteStoreValue("", "Language", Variant("fr"));
  EXPECT_TRUE(fs::exists(file.string() + ".damaged"));
  EXPECT_EQ(ReadStoreValue("", "Language", Variant("en")), Variant("fr"));
}

TEST_F(SettingsStoreTest, TwoThreadsLoseNothing) {
  constexpr int kPerThread = 60;
  auto worker = [](int id) {
    for (int i = 0; i < kPerThread; ++i) {
      WriteStoreValue("T" + std::to_string(id), "V" + std::to_string(i), Variant(int32_t{id * 1000 + i}));
      // A read and the write that depends on it stay together under the lock.
      std::lock_guard<std::recursive_mutex> guard(UtilityLock());
      // Without the lock both threads could read 7 and both write 8, losing one count. The write
      // before the guard is left to compete freely, which tests the store's own protection of its
      // file.
      int32_t count = ReadStoreValue("", "Count", Variant(int32_t{0})).AsInteger();
      WriteStoreValue("", "Count", Variant(count + 1));
    }
  };
  std::thread a(worker, 1), b(worker, 2);
  a.join();
  b.join();
  // Two threads of 60 rounds must give 120. The values 1000 to 1059 and 2000 to 2059 do not
  // overlap, so one stored under the wrong thread's section would be noticed.
  EXPECT_EQ(ReadStoreValue("", "Count", Variant()), Variant(int32_t{2 * kPerThread}));
  for (int id : {1, 2})
    for (int i = 0; i < kPerThread; ++i)
      EXPECT_EQ(ReadStoreValue("T" + std::to_string(id), "V" + std::to_string(i), Variant()),
                Variant(int32_t{id * 1000 + i}));
}
