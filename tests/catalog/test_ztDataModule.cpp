// The catalog data module: this program's open and the whole one, files that
// hold no catalog, a catalog held by another process, the size notice,
// folder names that must stay paths, the user read, the version read, the
// locks, writes through data sets and commands, two modules on two threads
// and the readers' modules. Catalog files are read back with the sqlite3
// shell and held with python's sqlite3.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "DataModuleTestSupport.h"
#include "foundation/Random.h"
#include "model/uReader.h"
#include "model/uWallSched.h"
#include "model/uWallSchedUsers.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::DataModuleUnits;
using test::Sqlite;

const char kConnectMessage[] = "Unable to connect to the database.\n\nThe database reports:\n";
const char kSizeNotice[] =
    "Your database is getting critically large. Please consider a database compact using the Catalog Manager or "
    "upgrade to the professional edition.";

// A module that opened nothing (this program's open), to open files with.
std::unique_ptr<TZTDM> IdleModule() {
  const bool full = FullCatalogOpen();
  SetFullCatalogOpen(false);
  std::unique_ptr<TZTDM> module = TZTDM::CreateAsync(false);
  SetFullCatalogOpen(full);
  return module;
}

// A current catalog, made once per process by the whole open from the template.
fs::path CurrentCatalog(DataModuleUnits& Units) {
  static test::TempDir dir;
  static const fs::path made = [&] {
    const fs::path file = dir / "current.zticat";
    std::unique_ptr<TZTDM> module = IdleModule();
    EXPECT_TRUE(module->OpenCatalog(file.string()));
    module.reset();
    EXPECT_EQ(Units.TakeMessages(), std::vector<std::string>{});
    return file;
  }();
  return made;
}

fs::path CopyOf(const fs::path& Catalog, const fs::path& To) {
  fs::create_directories(To.parent_path());
  fs::copy_file(Catalog, To, fs::copy_options::overwrite_existing);
  return To;
}

class DataModule : public ::testing::Test {
protected:
  DataModuleUnits units;
  test::TempDir dir;
};

// This program's open reads the time-outs and stops: no file in the catalog
// folder (though a template is there to copy), no connection, no end asked.
TEST_F(DataModule, ThisProgramsOpenTouchesNoFile) {
  WriteStoreValue("DBSettings", "CommandTimeOut", Variant(int32_t{7}));
  WriteStoreValue("DBSettings", "ConnectionTimeOut", Variant(int32_t{9}));
  SetFullCatalogOpen(false);
  std::unique_ptr<TZTDM> module = TZTDM::CreateAsync(false);
  EXPECT_FALSE(fs::exists(CatalogPath)) << CatalogPath;
  EXPECT_FALSE(module->GetConnection()->Connected());
  EXPECT_EQ(module->GetConnection()->CommandTimeout, 7);
  EXPECT_EQ(module->GetConnection()->ConnectionTimeout, 9);
  EXPECT_EQ(module->CatalogFileName, "");
  EXPECT_FALSE(ApplicationTerminating());
  EXPECT_EQ(PumpMainThreadQueue(), 0);
  EXPECT_EQ(units.TakeMessages(), std::vector<std::string>{});
  // Every query then fails, as no catalog is open.
  std::unique_ptr<TZTIDataSet> users = module->CloneDataSet(TZTDM::dsAllUsers);
  EXPECT_THROW(users->Open(), ESqlError);
}

// The whole open copies the template where no catalog is and brings it to
// the current schema in write-ahead-log mode; without the template the
// connection fails with the message and the open with false.
TEST_F(DataModule, AWholeOpenMakesACurrentCatalogFromTheTemplate) {
  fs::create_directories(CatalogPath);
  std::unique_ptr<TZTDM> module = TZTDM::CreateAsync(false);
  const fs::path file = fs::path(CatalogPath) / DefaultCatalogName;
  EXPECT_EQ(module->CatalogFileName, file.string());
  EXPECT_FALSE(module->GetConnection()->Connected());
  EXPECT_EQ(units.TakeMessages(), std::vector<std::string>{});
  EXPECT_EQ(Sqlite(file, "PRAGMA integrity_check; PRAGMA journal_mode; SELECT CAST(VersionNr AS INTEGER) FROM ztVersionInfo"),
            "ok\nwal\n2709\n");
  module.reset();

  fs::remove(units.program / "Catalog" / CatalogTemplateName);
  const fs::path missing = dir / "none" / DefaultCatalogName;
  module = IdleModule();
  EXPECT_FALSE(module->OpenCatalog(missing.string()));
  const std::vector<std::string> messages = units.TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind(kConnectMessage, 0), 0u) << messages[0];
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(module->CatalogFileName, "");
}

// A file that holds no catalog is refused with the message before anything
// writes to it; so is a catalog the chain must write to while another
// process holds it. A current catalog in write-ahead-log mode, held the same
// way, opens: nothing needs writing.
TEST_F(DataModule, FilesThatHoldNoCatalogAndHeldCatalogsAreLeftAsTheyWere) {
  WriteStoreValue("DBSettings", "CommandTimeOut", Variant(int32_t{1}));
  const fs::path current = CurrentCatalog(units);
  const fs::path other = dir / "other.db";
  Sqlite(other, "CREATE TABLE photos (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO photos (name) VALUES ('a')");
  std::string jet("\x00\x01\x00\x00Standard Jet DB\x00", 20);
  jet.resize(4096, '\x5a');
  std::string random(8192, '\0');
  for (char& c : random) c = static_cast<char>(Random(256));
  const fs::path below = CopyOf(current, dir / "below.zticat");
  Sqlite(below, "UPDATE ztVersionInfo SET VersionNr = 2708");

  struct Case {
    const char* Name;
    fs::path File;
    bool Hold;
    bool Opens;
  };
  const Case cases[] = {
      {"another program's database", other, false, false},
      {"a Jet file", dir / "jet.zticat", false, false},
      {"random bytes", dir / "random.zticat", false, false},
      {"an empty file", dir / "empty.zticat", false, false},
      {"a catalog at 2708 in wal mode, held", below, true, false},
      {"a current catalog in wal mode, held", CopyOf(current, dir / "held.zticat"), true, true},
  };
  test::WriteFileBytes(cases[1].File, jet);
  test::WriteFileBytes(cases[2].File, random);
  test::WriteFileBytes(cases[3].File, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string before = test::Sha256(c.File);
    std::unique_ptr<TZTDM> module = IdleModule();
    SetFullCatalogOpen(true);
    {
      std::optional<test::ExclusiveHolder> holder;
      if (c.Hold) {
        holder.emplace(c.File);
        ASSERT_TRUE(holder->Held());
      }
      EXPECT_EQ(module->OpenCatalog(c.File.string()), c.Opens);
    }
    const std::vector<std::string> messages = units.TakeMessages();
    if (c.Opens) {
      EXPECT_EQ(messages, std::vector<std::string>{});
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].rfind(kConnectMessage, 0), 0u) << messages[0];
    }
    module.reset();
    EXPECT_EQ(test::Sha256(c.File), before);
  }
  // Once free, the catalog at 2708 opens and is brought up to date.
  std::unique_ptr<TZTDM> module = IdleModule();
  SetFullCatalogOpen(true);
  EXPECT_TRUE(module->OpenCatalog(below.string()));
  module.reset();
  EXPECT_EQ(Sqlite(below, "SELECT CAST(VersionNr AS INTEGER) FROM ztVersionInfo"), "2709\n");
}

// The size notice comes for a file of one byte more than 1.7 GiB (a sparse
// copy), not for one of exactly that many; folder names that read as a URI
// or hold quotes and semicolons stay plain paths.
TEST_F(DataModule, TheSizeNoticeAndFolderNamesThatStayPaths) {
  const fs::path large = CopyOf(CurrentCatalog(units), dir / "large.zticat");
  for (const auto& [size, notice] : {std::pair{1825361100, false}, std::pair{1825361101, true}}) {
    SCOPED_TRACE(size);
    fs::resize_file(large, static_cast<uintmax_t>(size));
    std::unique_ptr<TZTDM> module = IdleModule();
    SetFullCatalogOpen(true);
    EXPECT_TRUE(module->OpenCatalog(large.string()));
    EXPECT_EQ(units.TakeMessages(), notice ? std::vector<std::string>{kSizeNotice} : std::vector<std::string>{});
  }
  // The chain writes its last step into the file at that very path.
  const fs::path below = CopyOf(CurrentCatalog(units), dir / "below.zticat");
  Sqlite(below, "UPDATE ztVersionInfo SET VersionNr = 2708");
  for (const char* folder : {"file:x?mode=ro", "it's;x"}) {
    SCOPED_TRACE(folder);
    const fs::path file = CopyOf(below, dir / folder / DefaultCatalogName);
    std::unique_ptr<TZTDM> module = IdleModule();
    SetFullCatalogOpen(true);
    ASSERT_TRUE(module->OpenCatalog(file.string()));
    EXPECT_EQ(units.TakeMessages(), std::vector<std::string>{});
    module.reset();
    EXPECT_EQ(Sqlite(file, "SELECT CAST(VersionNr AS INTEGER) FROM ztVersionInfo"), "2709\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  }
}

// A chain that stops below the current version fails the open (later
// queries would meet a schema they do not know) and keeps the version of its
// last step; the next open goes on from there.
TEST_F(DataModule, AChainThatStopsFailsTheOpenAndTheNextOpenResumes) {
  const fs::path file = CopyOf(CurrentCatalog(units), dir / "stops.zticat");
  // Step 2707 drops an index this catalog no longer has.
  Sqlite(file, "UPDATE ztVersionInfo SET VersionNr = 2706");
  std::unique_ptr<TZTDM> module = IdleModule();
  SetFullCatalogOpen(true);
  EXPECT_FALSE(module->OpenCatalog(file.string()));
  const std::vector<std::string> messages = units.TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind(kConnectMessage, 0), 0u) << messages[0];
  EXPECT_EQ(module->CatalogFileName, "");
  EXPECT_EQ(SharedConnectionString(), "");
  EXPECT_EQ(Sqlite(file, "SELECT CAST(VersionNr AS INTEGER) FROM ztVersionInfo"), "2706\n");
  Sqlite(file,
         "DROP INDEX ztImageXMP_idxImageGUID_Tag_Val; "
         "CREATE INDEX ztImageXMP_idxXmpImageGUID_Tag ON ztImageXMP (ImageGUID, XMP_Property)");
  EXPECT_TRUE(module->OpenCatalog(file.string()));
  EXPECT_EQ(units.TakeMessages(), std::vector<std::string>{});
  module.reset();
  EXPECT_EQ(Sqlite(file, "SELECT CAST(VersionNr AS INTEGER) FROM ztVersionInfo"), "2709\n");
}

// The user read fills the model's current user in place: the built-in
// administrator over an empty user table, else the first row; all rights
// either way.
TEST_F(DataModule, TheUserReadFillsTheCurrentUserInPlace) {
  const fs::path file = CopyOf(CurrentCatalog(units), dir / "users.zticat");
  std::unique_ptr<TZTDM> module = IdleModule();
  SetFullCatalogOpen(true);
  ASSERT_TRUE(module->OpenCatalog(file.string()));
  TztUser* const user = CurrentUser();
  Sqlite(file, "DELETE FROM ztUser");
  user->SetGUID("0123456789ABCDEF0123456789ABCDEF");
  user->FullUserName = "someone";
  module->ReadCurrentUser();
  EXPECT_EQ(CurrentUser(), user);
  EXPECT_EQ(user->GUID, "{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}");
  EXPECT_EQ(user->FullUserName, "Administrator");
  Sqlite(file,
         "INSERT INTO ztUser (GUID, ztUserName, ztPassword, FullUserName, CatalogOwner, UserOwner, ImageOwner) "
         "VALUES ('00112233445566778899AABBCCDDEEFF', 'anna', '0cc175b9c0f1b6a831c399e269772661', 'Anna Berg', 100, "
         "0, 200)");
  user->Authorization->Catalog->SetLevel(0);
  module->ReadCurrentUser();
  EXPECT_EQ(CurrentUser(), user);
  EXPECT_EQ(user->GUID, "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(user->UserName, "anna");
  EXPECT_EQ(user->UserPassword, "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(user->FullUserName, "Anna Berg");
  for (TAuthorizationItem* right : {user->Authorization->Catalog.get(), user->Authorization->User.get(),
                                    user->Authorization->Image.get()})
    EXPECT_EQ(right->GetLevel(), 400);
}

// The version: the number stored, 999999 for an empty table, 0 only when
// there is no table; a locked file raises rather than read as 0.
TEST_F(DataModule, TheVersionReadTellsAMissingTableFromAFailure) {
  WriteStoreValue("DBSettings", "CommandTimeOut", Variant(int32_t{1}));
  const fs::path file = CopyOf(CurrentCatalog(units), dir / "version.zticat");
  std::unique_ptr<TZTDM> module = IdleModule();
  SetFullCatalogOpen(true);
  ASSERT_TRUE(module->OpenCatalog(file.string()));
  EXPECT_EQ(module->GetCatalogVersion(), 2709);
  module->GetConnection()->Close();
  Sqlite(file, "DELETE FROM ztVersionInfo");
  EXPECT_EQ(module->GetCatalogVersion(), 999999);
  module->GetConnection()->Close();
  Sqlite(file, "DROP TABLE ztVersionInfo");
  EXPECT_EQ(module->GetCatalogVersion(), 0);
  module->GetConnection()->Close();
  Sqlite(file, "PRAGMA journal_mode = DELETE");
  test::ExclusiveHolder holder(file);
  ASSERT_TRUE(holder.Held());
  try {
    module->GetCatalogVersion();
    ADD_FAILURE() << "no failure";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.PrimaryCode(), SQLITE_BUSY) << e.what();
  }
}

// A data set holds DataSetLock from its open to its close; one whose open
// fails gives it back at once.
TEST_F(DataModule, ADataSetHoldsTheLockFromOpenToCloseAndAFailedOpenGivesItBack) {
  const fs::path file = CopyOf(CurrentCatalog(units), dir / "locks.zticat");
  std::unique_ptr<TZTDM> module = IdleModule();
  SetFullCatalogOpen(true);
  ASSERT_TRUE(module->OpenCatalog(file.string()));
  const auto lockedElsewhere = [] {
    bool locked = false;
    std::thread([&] {
      locked = !DataSetLock().try_lock();
      if (!locked) DataSetLock().unlock();
    }).join();
    return locked;
  };
  std::unique_ptr<TZTIDataSet> users = module->CloneDataSet(TZTDM::dsAllUsers);
  users->Open();
  EXPECT_TRUE(lockedElsewhere());
  users->Close();
  EXPECT_FALSE(lockedElsewhere());
  std::unique_ptr<TZTIDataSet> bad = module->NewDataSet();
  bad->SetCommandText("SELECT * FROM ztNoSuchTable");
  EXPECT_THROW(bad->Open(), ESqlError);
  EXPECT_FALSE(lockedElsewhere());
  users->Open();
  users.reset();  // freed while open
  EXPECT_FALSE(lockedElsewhere());
}

// An edited row becomes an UPDATE of the table the view reads, keyed by its
// GUID (an INSERT OR REPLACE would delete the row and, with it, its
// versions); a write inside another is a savepoint, so a failure there undoes
// only itself.
TEST_F(DataModule, EditedRowsAreUpdatesOfTheirTableAndNestedWritesAreSavepoints) {
  const fs::path file = CopyOf(CurrentCatalog(units), dir / "writes.zticat");
  Sqlite(file,
         "INSERT INTO ztCatalogItem (GUID, FileName, MediumType, MediumName, MediumSerial, Rating) VALUES "
         "('AAAA0000000000000000000000000001', '/p/a.jpg', '0', '', 0, 1);"
         "INSERT INTO ztImageVersion (GUID, MainImageGUID, FileName, MediumType, MediumName, MediumSerial) VALUES "
         "('BBBB0000000000000000000000000001', 'AAAA0000000000000000000000000001', '/p/a-v.jpg', '0', '', 0)");
  std::unique_ptr<TZTDM> module = IdleModule();
  SetFullCatalogOpen(true);
  ASSERT_TRUE(module->OpenCatalog(file.string()));

  std::unique_ptr<TZTIDataSet> item = module->CloneDataSet(TZTDM::dsFilesGUID);
  item->SetParam("AGUID", TSqlValue("AAAA0000000000000000000000000001"));
  item->LockType = ltOptimistic;
  item->Open();
  ASSERT_EQ(item->RecordCount(), 1);
  EXPECT_EQ(item->FieldValue("ztVersionCount"), TSqlValue(int64_t{1}));
  item->Edit();
  item->SetFieldValue("Rating", TSqlValue(int64_t{4}));
  item->SetFieldValue("ImageName", TSqlValue("Harbour"));
  item->Post();
  item->UpdateBatch();
  item->Close();
  EXPECT_EQ(Sqlite(file, "SELECT CAST(Rating AS INTEGER), ImageName FROM ztCatalogItem; SELECT count(*) FROM ztImageVersion"),
            "4|Harbour\n1\n");

  // A view's own column is no column of the table: nothing is written.
  item->Open();
  item->Edit();
  item->SetFieldValue("ztPropCount", TSqlValue(int64_t{9}));
  item->SetFieldValue("Rating", TSqlValue(int64_t{5}));
  EXPECT_THROW(item->UpdateBatch(), ESqlError);
  item->Close();
  EXPECT_EQ(Sqlite(file, "SELECT CAST(Rating AS INTEGER) FROM ztCatalogItem"), "4\n");

  {
    TZTWriteTransaction outer(*module->GetConnection());
    std::unique_ptr<TZTCommand> rate = module->NewCommand();
    rate->SetCommandText("UPDATE ztCatalogItem SET Rating = :ARating WHERE GUID = :AGUID");
    rate->SetParam("ARating", TSqlValue(int64_t{2}));
    rate->SetParam("AGUID", TSqlValue("AAAA0000000000000000000000000001"));
    EXPECT_EQ(rate->Execute(), 1);
    // Two new rows in one batch, the second a duplicate file: neither stays.
    std::unique_ptr<TZTIDataSet> added = module->CloneDataSet(TZTDM::dsFilesGUID);
    added->SetParam("AGUID", TSqlValue("none"));
    added->LockType = ltOptimistic;
    added->Open();
    for (const char* guid : {"AAAA0000000000000000000000000002", "AAAA0000000000000000000000000003"}) {
      added->Insert();
      added->SetFieldValue("GUID", TSqlValue(guid));
      added->SetFieldValue("FileName", TSqlValue(guid[31] == '2' ? "/p/b.jpg" : "/p/a.jpg"));
      added->SetFieldValue("MediumType", TSqlValue("0"));
      added->SetFieldValue("MediumName", TSqlValue(""));
      added->SetFieldValue("MediumSerial", TSqlValue(int64_t{0}));
      added->Post();
    }
    EXPECT_THROW(added->UpdateBatch(), ESqlError);
    added->Close();
    outer.Commit();
  }
  EXPECT_EQ(Sqlite(file, "SELECT GUID, CAST(Rating AS INTEGER) FROM ztCatalogItem"), "AAAA0000000000000000000000000001|2\n");
}

// Run-time data sets made in a row get distinct names even when the random
// part repeats; commands are named alike.
TEST_F(DataModule, FactoryNamesDifferWhenTheRandomPartRepeats) {
  std::unique_ptr<TZTDM> module = IdleModule();
  SetRandomSeed(42);
  std::unique_ptr<TZTIDataSet> first = module->NewDataSet();
  SetRandomSeed(42);
  std::unique_ptr<TZTIDataSet> second = module->NewDataSet();
  EXPECT_EQ(first->Name.rfind("ds", 0), 0u);
  EXPECT_NE(first->Name, second->Name);
  std::unique_ptr<TZTCommand> command = module->NewCommand();
  EXPECT_EQ(command->Name.rfind("cmd", 0), 0u);
  SetRandomSeed(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

// Two modules on two threads share the open catalog: the second opens
// without a chain or a user read; one writes while the other reads, and no
// wait reaches the time-out (one second here).
TEST_F(DataModule, TwoModulesOnTwoThreadsShareTheCatalog) {
  WriteStoreValue("DBSettings", "CommandTimeOut", Variant(int32_t{1}));
  fs::create_directories(CatalogPath);
  const fs::path file = CopyOf(CurrentCatalog(units), fs::path(CatalogPath) / DefaultCatalogName);
  Sqlite(file,
         "INSERT INTO ztCatalogItem (GUID, FileName, MediumType, MediumName, MediumSerial, Rating) VALUES "
         "('AAAA0000000000000000000000000001', '/p/a.jpg', '0', '', 0, 0)");
  std::unique_ptr<TZTDM> first = TZTDM::CreateAsync(false);
  ASSERT_EQ(first->CatalogFileName, file.string());
  // Had the second module run the chain, it would put the administrator's row back.
  Sqlite(file, "DELETE FROM ztUser");
  CurrentUser()->FullUserName = "kept";
  constexpr int kRounds = 60;
  std::atomic<int> failures{0};
  std::unique_ptr<TZTDM> second;
  std::thread other([&] {
    second = TZTDM::CreateAsync(false);
    try {
      for (int i = 0; i < kRounds; ++i) {
        std::unique_ptr<TZTIDataSet> item = second->CloneDataSet(TZTDM::dsFilesGUID);
        item->SetParam("AGUID", TSqlValue("AAAA0000000000000000000000000001"));
        item->LockType = ltOptimistic;
        item->Open();
        item->Edit();
        item->SetFieldValue("Rating", TSqlValue(int64_t{i % 6}));
        item->UpdateBatch();
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      ++failures;
    }
    second.reset();  // freed on its own thread
  });
  try {
    for (int i = 0; i < kRounds; ++i) {
      std::unique_ptr<TZTIDataSet> item = first->CloneDataSet(TZTDM::dsFilesGUID);
      item->SetParam("AGUID", TSqlValue("AAAA0000000000000000000000000001"));
      item->Open();
      ASSERT_EQ(item->RecordCount(), 1);
    }
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  other.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM ztUser; SELECT CAST(Rating AS INTEGER) FROM ztCatalogItem"),
            "0\n" + std::to_string((kRounds - 1) % 6) + "\n");
  EXPECT_EQ(CurrentUser()->FullUserName, "kept");
  EXPECT_EQ(units.TakeMessages(), std::vector<std::string>{});
}

// Each background reader makes its own module through the catalog's
// services, on its own thread.
TEST_F(DataModule, ReaderThreadsMakeTheirOwnModules) {
  SetFullCatalogOpen(false);
  TReaderList list(tpNormal, 2, false, nullptr, 0, 0, 160, -1, false, false, false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!(list.Items(0)->HasDataModule() && list.Items(1)->HasDataModule()) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(list.Items(0)->HasDataModule());
  EXPECT_TRUE(list.Items(1)->HasDataModule());
}

// A module that cannot open asks the main thread to end the program, also
// from another thread, and never ends the process itself; modules made
// afterwards open nothing.
TEST_F(DataModule, AFailedOpenAsksTheMainThreadToEnd) {
  fs::remove(units.program / "Catalog" / CatalogTemplateName);
  int ended = 0;
  std::thread::id endedOn;
  SetCatalogEndHandler([&] {
    ++ended;
    endedOn = std::this_thread::get_id();
  });
  std::unique_ptr<TZTDM> module;
  std::thread([&] { module = TZTDM::CreateAsync(false); }).join();
  EXPECT_TRUE(ApplicationTerminating());
  EXPECT_EQ(units.TakeMessages().size(), 1u);
  EXPECT_EQ(ended, 0);
  PumpMainThreadQueue();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(endedOn, std::this_thread::get_id());
  module.reset();
  module = TZTDM::CreateAsync(false);
  EXPECT_EQ(units.TakeMessages().size(), 0u);
  SetCatalogEndHandler(nullptr);
}

// The ignore list comes from the data folder, one entry a line, and is
// searched without regard to case; it goes with the unit.
TEST(DataModuleUnit, TheXMPTagIgnoreListIsReadFromTheDataFolder) {
  test::ScopedHome home;
  StartPublicUnit();
  test::WriteFileBytes(DataPath + "XMPTagIgnoreList.dat", "\xEF\xBB\xBF" "dc:Title\r\nXMP-zcs:*\nphotoshop:Credit");
  InitDataModuleUnit();
  ASSERT_NE(XMPTagIgnoreList(), nullptr);
  EXPECT_EQ(XMPTagIgnoreList()->Count(), 3);
  EXPECT_EQ(XMPTagIgnoreList()->IndexOf("DC:TITLE"), 0);
  EXPECT_EQ(XMPTagIgnoreList()->IndexOf("xmp-ZCS:*"), 1);
  EXPECT_EQ(XMPTagIgnoreList()->IndexOf("photoshop:credit"), 2);
  EXPECT_EQ(XMPTagIgnoreList()->IndexOf("dc:creator"), -1);
  // The current user is made when the model made none.
  EXPECT_NE(CurrentUser(), nullptr);
  EXPECT_NE(CatalogServices(), nullptr);
  DoneDataModuleUnit();
  EXPECT_EQ(XMPTagIgnoreList(), nullptr);
  EXPECT_EQ(CatalogServices(), nullptr);
  SetCurrentUser(nullptr);
  EndPublicUnit();
}

}  // namespace
}  // namespace trovisk
