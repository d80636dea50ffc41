#include <gtest/gtest.h>

#include "PublicUnitFixture.h"
#include "foundation/omPublicFiles.h"
#include "platform/Dialogs.h"
#include "platform/Volumes.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

TVolumeInformation Volume(uint32_t serial, const std::string& name = "CARD") {
  TVolumeInformation info;
  info.SerialNumber = serial;
  info.VolumeName = name;
  return info;
}

}  // namespace

TEST_F(PublicUnitTest, VolumeCacheKeepsTheFifteenMostRecent) {
  StartPublicUnit();
  EXPECT_EQ(CacheVolume("/media/a", true, Volume(0)), -1);  // serial 0: nothing stored
  EXPECT_EQ(CacheVolume("  ", true, Volume(7)), -1);        // no drive: nothing stored
  bool removable = false;
  TVolumeInformation info;
  EXPECT_FALSE(FindCachedVolume("/media/a", removable, info));
  EXPECT_FALSE(FindCachedVolume("  ", removable, info));

  for (int i = 1; i <= 16; ++i) EXPECT_EQ(CacheVolume("/media/d" + std::to_string(i), i % 2 == 0, Volume(i)), -1);
  // The first one dropped off; the others are there, most recent first.
  EXPECT_FALSE(FindCachedVolume("/media/d1", removable, info));
  for (int i = 2; i <= 16; ++i) {
    ASSERT_TRUE(FindCachedVolume("/media/d" + std::to_string(i), removable, info)) << i;
    EXPECT_EQ(info.SerialNumber, static_cast<uint32_t>(i));
    EXPECT_EQ(removable, i % 2 == 0);
  }
  // Updated in place, not moved: the index tells the place.
  EXPECT_EQ(CacheVolume("/media/d16", false, Volume(99, "NEW")), 0);
  EXPECT_EQ(CacheVolume("/media/d2", true, Volume(98)), 14);
  EXPECT_EQ(CacheVolume("/media/d16", false, Volume(99, "NEW")), 0);
  ASSERT_TRUE(FindCachedVolume("/media/d16", removable, info));
  EXPECT_EQ(info.VolumeName, "NEW");
  EXPECT_FALSE(removable);
  // Mount points are case-sensitive.
  EXPECT_FALSE(FindCachedVolume("/MEDIA/D16", removable, info));
  // A new one pushes d2 (the oldest now) out.
  EXPECT_EQ(CacheVolume("/media/new", false, Volume(5)), -1);
  EXPECT_FALSE(FindCachedVolume("/media/d2", removable, info));
  EXPECT_EQ(CacheVolume("/media/new", false, Volume(5)), 0);

  // Emptied by a new start and by the unit's end.
  StartPublicUnit();
  EXPECT_FALSE(FindCachedVolume("/media/new", removable, info));
  CacheVolume("/media/new", false, Volume(5));
  EndPublicUnit();
  EXPECT_FALSE(FindCachedVolume("/media/new", removable, info));
  CacheVolume("/media/new", false, Volume(5));
  ClearVolumeCache();
  EXPECT_FALSE(FindCachedVolume("/media/new", removable, info));
}

TEST_F(PublicUnitTest, RemovableDrivesByType) {
  TempDir root;
  fs::create_directories(root / "proc/self");
  WriteFileBytes(root / "proc/self/mounts",
                 "/dev/sda1 / ext4 rw 0 0\ntmpfs /run tmpfs rw 0 0\nnas:/x /mnt/nas nfs rw 0 0\n"
                 "/dev/sr0 /media/cd udf ro 0 0\n");
  SetVolumeSystemRoot(root.path().string());
  EXPECT_FALSE(IsRemovableDrive("/home/anna"));
  EXPECT_TRUE(IsRemovableDrive("/run/user"));
  EXPECT_TRUE(IsRemovableDrive("/mnt/nas/a"));
  EXPECT_TRUE(IsRemovableDrive("/media/cd"));
  EXPECT_FALSE(IsRemovableDrive("no/root"));
  EXPECT_EQ(GetPathDriveType("/media/cd"), static_cast<uint32_t>(DRIVE_CDROM));
  TVolumeInformation info;
  EXPECT_TRUE(ReadVolumeInformation("/mnt/nas", info));
  EXPECT_EQ(info.FileSystemName, "nfs");
  fs::remove(root / "proc/self/mounts");
  EXPECT_TRUE(IsRemovableDrive("/home/anna"));  // a type nobody can tell counts as removable
  SetVolumeSystemRoot("");
}

TEST_F(PublicUnitTest, AskOnceAnswersSurviveAReloadOfTheStore) {
  StartPublicUnit();
  TScriptedDialogs script;
  ScopedDialogs installed(script);
  // Asked, answered No with "do not show this again" ticked.
  script.AskOnceAnswers = {{mrNo, true}};
  EXPECT_EQ(AskOnce("OverwriteBatchFile", "Overwrite <b>x.jpg</b>?", {mbYes, mbNo, mbCancel}, 0), mrNo);
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Kind, "askonce");
  EXPECT_EQ(script.Calls[0].Text, "\nOverwrite <b>x.jpg</b>?");
  EXPECT_TRUE((script.Calls[0].Buttons == TMsgDlgButtons{mbYes, mbNo}));  // any set but OK+Cancel asks Yes/No

  // A later run: the store read anew from its file, nothing shown.
  EndPublicUnit();
  DoneOmPublicUnit();
  InitOmPublicUnit();
  StartPublicUnit();
  EXPECT_EQ(AskOnce("OverwriteBatchFile", "Overwrite?", {mbYes, mbNo}, 0), mrNo);
  EXPECT_EQ(AskOnce("OverwriteBatchFile", "Overwrite?", {mbYes, mbNo}, mrYes), mrYes);  // a default wins
  EXPECT_EQ(script.Calls.size(), 1u);
  const std::string store = ReadFileBytes(home.path() / ".config/Dravel/QEB.conf");
  EXPECT_NE(store.find("[\"AskOnce\"]\n\"ID_Res_OverwriteBatchFile\"=dword:7\n\"IDOverwriteBatchFile\"=dword:1\n"),
            std::string::npos)
      << store;

  // OK and Cancel exactly keep their buttons; unticked, the question comes again.
  script.AskOnceAnswers = {{mrCancel, false}, {mrOk, false}};
  EXPECT_EQ(AskOnce("Delete", "Delete?", {mbOK, mbCancel}, 0), mrCancel);
  EXPECT_TRUE((script.Calls.back().Buttons == TMsgDlgButtons{mbOK, mbCancel}));
  EXPECT_EQ(AskOnce("Delete", "Delete?", {mbOK, mbCancel}, 0), mrOk);
  EXPECT_EQ(script.Calls.size(), 3u);
  // Ticked without an answer stored: the first button's answer.
  WriteAskOnceSuppressed("Fresh", true);
  EXPECT_EQ(AskOnce("Fresh", "?", {mbOK, mbCancel}, 0), mrOk);
  EXPECT_EQ(AskOnce("Fresh", "?", {mbYes, mbNo}, 0), mrYes);
  EXPECT_EQ(script.Calls.size(), 3u);

  // Notices: shown until ticked.
  script.AskOnceAnswers = {{mrOk, false}, {mrOk, true}};
  EXPECT_TRUE(InformOnce("Tip", "A tip"));
  EXPECT_TRUE(InformOnce("Tip", "A tip"));
  EXPECT_FALSE(InformOnce("Tip", "A tip"));
  ASSERT_EQ(script.Calls.size(), 5u);
  EXPECT_TRUE((script.Calls.back().Buttons == TMsgDlgButtons{mbOK}));
  // Without a window system a notice is dismissed and stays unticked.
  SetDialogs(nullptr);
  EXPECT_TRUE(InformOnce("Other", "x"));
  EXPECT_FALSE(ReadAskOnceSuppressed("Other"));
  SetDialogs(&script);
}

TEST_F(PublicUnitTest, SelectFolderRemembersTheLastFolder) {
  StartPublicUnit();
  TScriptedDialogs script;
  ScopedDialogs installed(script);
  fs::create_directories(home.path() / "Pictures");
  const std::string pictures = GetMyPicturesFolder();
  ASSERT_EQ(pictures, (home.path() / "Pictures").string());
  const fs::path chosen = home.path() / "Shoots";
  fs::create_directories(chosen);

  // Never chosen before: the pictures folder; a root that is no folder becomes the whole tree.
  std::string folder;
  script.Folders = {chosen.string()};
  EXPECT_TRUE(SelectFolder("Output", "Where to?", (home.path() / "none").string(), true, folder));
  EXPECT_EQ(folder, chosen.string());
  ASSERT_EQ(script.FolderCalls.size(), 1u);
  EXPECT_EQ(script.FolderCalls[0].Folder, pictures);
  EXPECT_EQ(script.FolderCalls[0].Root, "rfDesktop");
  EXPECT_EQ(script.FolderCalls[0].Caption, "Output");
  EXPECT_EQ(script.FolderCalls[0].Question, "Where to?");
  EXPECT_TRUE(script.FolderCalls[0].AllowCreate);

  // Next time, with an empty or stale folder, it starts where the user went; cancelling keeps that.
  folder = (home.path() / "gone").string();
  EXPECT_FALSE(SelectFolder("Output", "Where to?", home.path().string(), false, folder));
  EXPECT_EQ(folder, chosen.string());
  EXPECT_EQ(script.FolderCalls[1].Folder, chosen.string());
  EXPECT_EQ(script.FolderCalls[1].Root, home.path().string());

  // A stored folder that is gone starts the picker nowhere in particular.
  fs::remove(chosen);
  folder.clear();
  EXPECT_FALSE(SelectFolder("Output", "", "", false, folder));
  EXPECT_EQ(script.FolderCalls[2].Folder, "");
}
