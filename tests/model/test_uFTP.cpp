// The FTP profiles and the upload record: a new profile's values, the upload
// order and the change test as tables, the entries AddFile makes, totals past
// 4 GiB, the record that saves itself into its own list, and the passwords
// that never stand in a profiles file (an older file's scrambled value moves
// into the secret store; a deleted profile takes its secrets along).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "foundation/PasswordScrambler.h"
#include "foundation/omPublic.h"
#include "foundation/omPublicFiles.h"
#include "model/uFTP.h"
#include "objectmodel/ModelEngine.h"
#include "objectmodel/ModelFile.h"
#include "platform/SecretStore.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

bool HoldsPart(const std::string& bytes, const std::string& part) { return bytes.find(part) != std::string::npos; }

// The secret store falls back on its file in a settings folder of the test's own.
struct FtpNoSessionBus {
  // Both members are in place before the constructor's body names the application, and the
  // destructor's body clears that name before they are undone.
  test::ScopedHome home;
  test::ScopedNoSessionBus bus;
  // The name is a setting of the whole process. LookupSecret and SecretFileName below are asked
  // with the same one, so it must be changed in all places, and it is cleared at the end so that
  // later tests do not inherit it.
  FtpNoSessionBus() { SetStoreApplication("TroviskFTPTest"); }
  ~FtpNoSessionBus() { SetStoreApplication(""); }
};

TEST(FTPProfile, NewProfileAndLookups) {
  auto model = Make<TFTPProfileModel>();
  TFTPProfile* p = model->Profiles->Add();
  EXPECT_EQ(p->FTPPort, 21);
  EXPECT_EQ(p->FTPUser, "Anonymous");
  EXPECT_TRUE(p->FTPPassive);
  EXPECT_TRUE(p->FTPChanges);
  EXPECT_FALSE(p->FTPLogging);
  EXPECT_EQ(p->FTPProxyPort, 80);
  EXPECT_EQ(p->GetFTPPassword(), "");
  // The caption is made of user, host and port. No host is set yet, so nothing stands between the
  // @ and the port.
  EXPECT_EQ(p->GetCaption(), "Anonymous@ (21)");
  p->FTPHost = "ftp.example.org";
  TFTPProfile* q = model->Profiles->Add();
  q->FTPHost = "ftp.example.org";
  q->FTPUser = "ann";
  q->FTPPort = 2121;
  // The two profiles share a host, so only port and user tell them apart. As the next checks show,
  // host and user must match in letter case as well.
  EXPECT_EQ(model->Profiles->FindProfile("ftp.example.org", 2121, "ann"), q);
  EXPECT_EQ(model->Profiles->FindProfile("ftp.example.org", 21, "Anonymous"), p);
  EXPECT_EQ(model->Profiles->FindProfile("FTP.example.org", 21, "Anonymous"), nullptr);
  EXPECT_EQ(model->Profiles->FindProfile("ftp.example.org", 21, "anonymous"), nullptr);
  EXPECT_EQ(model->Profiles->FindProfile("ftp.example.org", 2121, "Ann"), nullptr);
}

TEST(FTPFileModel, UploadOrderByDepthThenLength) {
  auto model = Make<TFTPFileModel>();
  // Given in a shuffled order; expected in the order they are to be sent.
  const std::vector<std::string> expected{"a.jpg",           "longer name.jpg", "sub/b.jpg",
                                          "sub\\c.jpg",      "sub/longer/d.jpg", kFTPModelFileName};
  for (const char* name : {"sub/longer/d.jpg", kFTPModelFileName, "sub\\c.jpg", "longer name.jpg", "a.jpg",
                           "sub/b.jpg"}) {
    TFTPFileItem* item = model->AddFile(std::string("/pictures/") + name);
    // AddFile needs no file on disk. With no local root it enters the full path, so the name whose
    // order is tested is set by hand.
    item->FTPFileName = name;
  }
  model->SortItems();
  std::vector<std::string> sorted;
  for (int i = 0; i < model->FTPItems->Count(); ++i) sorted.push_back(model->FTPItems->GetItem(i)->FTPFileName);
  EXPECT_EQ(sorted, expected);
  // "sub/b.jpg" has one separator, counted as 1000, and nine characters: 1009. "sub\c.jpg" stands
  // beside it and behind the 15 characters of "longer name.jpg", so a backslash counts as a
  // separator too.
  EXPECT_EQ(model->FTPItems->GetItem(2)->GetSortLength(), 1009);
  // The record has a fixed key far above the others, so it goes last although its name has no
  // folder.
  EXPECT_EQ(model->FTPItems->GetItem(5)->GetSortLength(), 99999999);
  // The sort key is computed, not stored.
  EXPECT_FALSE(HoldsPart(ObjectBinaryToText(WriteComponentStream(*model)), "SortLength"));
}

TEST(FTPFileModel, ChangedByNameSizeAndStamp) {
  // The server model stands for the record of the last upload, and the item asked about for the
  // file as it is now.
  auto server = Make<TFTPFileModel>();
  TFTPFileItem* known = server->FTPItems->Add();
  known->FTPFileName = "Holiday/Beach \xC3\x84.JPG";
  known->ImageItemFileSize = 1000;
  known->ImageItemFileStamp = 45000.5;
  struct Case {
    std::string Name;
    uint32_t Size;
    double Stamp;
    bool Changed;
  };
  // The first name differs only in letter case, also in its Ä, so comparing with ASCII lower case
  // would wrongly call it changed. Each other case alters one thing: size, stamp, name, or the
  // folder in front. A name that is not found counts as changed.
  for (const Case& c : std::vector<Case>{{"holiday/beach \xC3\xA4.jpg", 1000, 45000.5, false},
                                         {"Holiday/Beach \xC3\x84.JPG", 1001, 45000.5, true},
                                         {"Holiday/Beach \xC3\x84.JPG", 1000, 45000.6, true},
                                         {"Holiday/Other.JPG", 1000, 45000.5, true},
                                         {"Beach \xC3\x84.JPG", 1000, 45000.5, true}}) {
    auto local = Make<TFTPFileModel>();
    TFTPFileItem* item = local->FTPItems->Add();
    item->FTPFileName = c.Name;
    item->ImageItemFileSize = c.Size;
    item->ImageItemFileStamp = c.Stamp;
    EXPECT_EQ(server->FTPItems->IsChanged(item), c.Changed) << c.Name;
  }
  EXPECT_TRUE(Make<TFTPFileModel>()->FTPItems->IsChanged(known));
}

TEST(FTPFileModel, AddFileRecordsTheFileOnce) {
  test::TempDir dir;
  fs::create_directories(dir / "sub");
  const std::string file = (dir / "sub" / "p 1.jpg").string();
  test::WriteFileBytes(file, std::string(1234, 'x'));
  auto model = Make<TFTPFileModel>();
  // The root ends in a slash here and has none in the saving test below. Both must give names
  // without a leading slash.
  model->FTPItems->LocalRoot = dir.path().string() + "/";
  auto gallery = Make<TXOMObject>();
  TFTPFileItem* item = model->AddFile(file, gallery.get(), "160x120", "1600x1200");
  EXPECT_EQ(item->FTPFileName, "sub/p 1.jpg");
  EXPECT_EQ(item->ImageItemFileSize, 1234u);
  EXPECT_EQ(item->ImageItemFileStamp, GetFileAge(file));
  // A file that is gone gives the stamp 0, so without this line the comparison above would also
  // pass if neither side could read the file.
  EXPECT_NE(item->ImageItemFileStamp, 0);
  EXPECT_EQ(item->ImageItemGalleryGUID, gallery->GUID);
  EXPECT_EQ(item->ImageItemDimensions, "1600x1200");
  EXPECT_EQ(item->ThumbItemDimensions, "160x120");
  // The same file again (in other letter case) is the same entry; AlwaysNew adds one.
  std::string upper = file;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // On a file system that heeds letter case the upper-case path names no file, so the entry must
  // be found by comparing names in the list and not by asking the disk.
  EXPECT_EQ(model->AddFile(upper), item);
  EXPECT_EQ(model->FTPItems->Count(), 1);
  EXPECT_NE(model->AddFile(file, nullptr, "", "", true), item);
  EXPECT_EQ(model->FTPItems->Count(), 2);
  // Outside the root, and with no root, the full name; a file that is gone records nothing.
  TFTPFileItem* outside = model->AddFile("/elsewhere/q.jpg");
  EXPECT_EQ(outside->FTPFileName, "/elsewhere/q.jpg");
  EXPECT_EQ(outside->ImageItemFileSize, 0u);
  EXPECT_EQ(outside->ImageItemFileStamp, 0);
  EXPECT_EQ(outside->ImageItemDimensions, "");
  EXPECT_EQ(RelativeLocalName("", file), file);
  // "sub" is the beginning of "subway.jpg" but not its folder. The root has to match up to a
  // separator, not just as a leading string.
  EXPECT_EQ(RelativeLocalName((dir / "sub").string(), (dir / "subway.jpg").string()), (dir / "subway.jpg").string());
  // This path begins with the root but leads out of it again through "..", so it keeps its full
  // name.
  EXPECT_EQ(RelativeLocalName((dir / "sub").string(), (dir / "sub" / ".." / "x.jpg").string()),
            (dir / "sub" / ".." / "x.jpg").string());
  // An item made directly starts with "0x0". AddFile overwrites that with its argument, which is
  // why the entry outside the root has an empty string.
  EXPECT_EQ(Make<TFTPFileItem>()->ImageItemDimensions, "0x0");
}

TEST(FTPFileModel, TotalSizePastFourGibibytes) {
  test::TempDir dir;
  auto model = Make<TFTPFileModel>();
  // Sparse files: sizes without the disk space.
  for (int i = 0; i < 3; ++i) {
    const fs::path file = dir / ("big" + std::to_string(i) + ".jpg");
    test::WriteFileBytes(file, "");
    // Each file has 1,610,612,736 bytes, which fits in 32 bits. The three together make
    // 4,831,838,208, and a sum kept in 32 bits would wrap to 536,870,912.
    fs::resize_file(file, 1536ull * 1024 * 1024);
    model->AddFile(file.string());
  }
  // The missing file adds an entry of size 0 and must not disturb the total.
  model->AddFile((dir / "missing.jpg").string());
  EXPECT_EQ(model->FTPItems->GetTotalSize(), 3 * 1536ll * 1024 * 1024);
}

TEST(FTPFileModel, SaveToFileAddsTheRecordItselfLast) {
  test::TempDir dir;
  auto model = Make<TFTPFileModel>();
  model->FTPItems->LocalRoot = dir.path().string();
  model->FTPItems->TemplateTag = "gallery-1";
  test::WriteFileBytes(dir / "a.jpg", "abc");
  model->AddFile((dir / "a.jpg").string());
  const std::string record = (dir / kFTPModelFileName).string();
  // The same model is saved twice to the same name. The first save adds the entry for the record,
  // the second must find it again, so the count stays at two.
  for (bool compressed : {true, false}) {
    model->SaveToFile(record, compressed);
    ASSERT_EQ(model->FTPItems->Count(), 2);
    model->SortItems();
    EXPECT_EQ(model->FTPItems->GetItem(1)->FTPFileName, kFTPModelFileName);
    auto back = Make<TFTPFileModel>();
    back->LoadFromFile(record, compressed);
    EXPECT_EQ(back->FTPItems->TemplateTag, "gallery-1");
    EXPECT_EQ(back->FTPItems->LocalRoot, dir.path().string());
    // At least one, not exactly two: the test leaves open whether the file written already lists
    // itself.
    ASSERT_GE(back->FTPItems->Count(), 1);
    EXPECT_EQ(back->FTPItems->GetItem(0)->FTPFileName, "a.jpg");
    EXPECT_EQ(back->FTPItems->GetItem(0)->ImageItemFileSize, 3u);
  }
  // A save that fails is silent and adds nothing.
  EXPECT_NO_THROW(model->SaveToFile((dir / "no such folder" / kFTPModelFileName).string(), true));
  // The failed save had another path, so an entry made for it would have been a third one.
  EXPECT_EQ(model->FTPItems->Count(), 2);
}

TEST(FTPProfilePasswords, KeptInTheSecretStoreOnly) {
  // This has to stand before the first password is set, so that the secrets go to the test's own
  // folder.
  FtpNoSessionBus env;
  test::TempDir dir;
  const std::string file = (dir / "zelto.ztiftppro").string();
  const std::string password = "s3cr=t \xC3\xA4 pa55", proxy = "proxy-pa55";
  TModelEngine engine;
  {
    // The block ends this model before the file is loaded, so the passwords read later can only
    // come from the file and the secret store.
    auto model = Make<TFTPProfileModel>();
    TFTPProfile* p = model->Profiles->Add();
    p->FTPHost = "ftp.example.org";
    p->SetFTPPassword(password);
    p->SetFTPProxyPassword(proxy);
    engine.SaveToFile(model.get(), file);
  }
  const std::string stored = test::ReadFileBytes(file);
  EXPECT_FALSE(HoldsPart(stored, password));
  EXPECT_FALSE(HoldsPart(stored, proxy));
  EXPECT_TRUE(HoldsPart(ObjectBinaryToText(stored), "FTPPassword = 'secret:"));
  // The password is found here, so the two searches above that find nothing cannot be put down to
  // a password that was never written.
  EXPECT_TRUE(HoldsPart(test::ReadFileBytes(SecretFileName("TroviskFTPTest")), password));

  auto model = Make<TFTPProfileModel>();
  engine.LoadFromFile(file, model.get());
  ASSERT_EQ(model->Profiles->Count(), 1);
  TFTPProfile* p = model->Profiles->GetItem(0);
  EXPECT_EQ(p->GetFTPPassword(), password);
  EXPECT_EQ(p->GetFTPProxyPassword(), proxy);
  // A new password replaces the old entry; a deleted profile takes both along.
  const std::string before = GetPropValue(*p, "FTPPassword").AsString();
  p->SetFTPPassword("new one");
  const std::string after = GetPropValue(*p, "FTPPassword").AsString();
  EXPECT_NE(after, before);
  // "secret:" has seven characters, and what follows them is the key of the entry. The old key
  // must be gone, or every change of a password would leave an entry behind.
  EXPECT_EQ(LookupSecret("TroviskFTPTest", before.substr(7)), std::nullopt);
  // Taken before ForgetSecrets, so the lookup does not depend on what the property holds
  // afterwards.
  const std::string proxyReference = GetPropValue(*p, "FTPProxyPassword").AsString();
  p->ForgetSecrets();
  EXPECT_EQ(LookupSecret("TroviskFTPTest", after.substr(7)), std::nullopt);
  EXPECT_EQ(LookupSecret("TroviskFTPTest", proxyReference.substr(7)), std::nullopt);
  EXPECT_FALSE(HoldsPart(test::ReadFileBytes(SecretFileName("TroviskFTPTest")), "new one"));
}

TEST(FTPProfilePasswords, AnOlderFilesScrambledValueMovesIntoTheStore) {
  FtpNoSessionBus env;
  test::TempDir dir;
  const std::string file = (dir / "zelto.ztiftppro").string();
  auto fresh = Make<TFTPProfileModel>();
  // The host name serves as the mark by which the right place in the text is found below.
  fresh->Profiles->Add()->FTPHost = "old.example.org";
  std::string text = ObjectBinaryToText(WriteComponentStream(*fresh));
  const size_t at = text.find("FTPHost = 'old.example.org'");
  ASSERT_NE(at, std::string::npos);
  // The older file: the scrambled form (characters U+0000 to U+00FF) in FTPPassword.
  const std::string scrambled = ScrambleText("old-password");
  std::string literal;
  // Turns the UTF-8 bytes into one "#number" for each character, as control characters and quotes
  // could not stand plainly in a quoted literal. Up to U+00FF a character takes at most two bytes:
  // C3 A4 gives (3 << 6) | 36 = 228. The second byte is skipped inside the condition, the first
  // one after it.
  for (size_t i = 0; i < scrambled.size();) {
    unsigned cp = static_cast<unsigned char>(scrambled[i]);
    if (cp >= 0x80) cp = ((cp & 0x1F) << 6) | (static_cast<unsigned char>(scrambled[i + 1]) & 0x3F), ++i;
    ++i;
    literal += "#" + std::to_string(cp);
  }
  // The indent is the distance from the line break to FTPHost. With a break at 100 and the name at
  // 105 it is four spaces. The new line goes right below FTPHost and so lands in the same profile.
  const std::string indent(at - text.rfind('\n', at) - 1, ' ');
  text.insert(text.find('\n', at) + 1, indent + "FTPPassword = " + literal + "\n");
  test::WriteFileBytes(file, ObjectTextToBinary(text));
  auto old = Make<TFTPProfileModel>();
  TModelEngine engine;
  engine.LoadFromFile(file, old.get());
  ASSERT_EQ(old->Profiles->Count(), 1);
  EXPECT_EQ(old->Profiles->GetItem(0)->GetFTPPassword(), "old-password");
  engine.SaveToFile(old.get(), file);
  const std::string saved = test::ReadFileBytes(file);
  // Saving over the same file must replace the old form, not add the reference beside it.
  EXPECT_FALSE(HoldsPart(saved, scrambled));
  EXPECT_TRUE(HoldsPart(ObjectBinaryToText(saved), "FTPPassword = 'secret:"));
  // A new model has nothing in memory, so the password it gives was fetched through the reference
  // just saved.
  auto again = Make<TFTPProfileModel>();
  engine.LoadFromFile(file, again.get());
  EXPECT_EQ(again->Profiles->GetItem(0)->GetFTPPassword(), "old-password");
}

}  // namespace
}  // namespace trovisk
