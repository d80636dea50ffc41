/*
 * Checks how a path leads to its mount point, drive type, label, serial number and file system.
 * One part runs against a small made-up proc, dev and sys tree, one feeds the text parsers
 * directly, and the rest compares the answers with this machine's own tools and with a real mount
 * made in a forked child. The system root is a setting that outlives the test objects: the fixture
 * points it at its tree and clears it afterwards, and the tests on the real system clear it first.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>

#include "common/TestSupport.h"
#include "common/VolumeTree.h"
#include "platform/Volumes.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// A system tree as the kernel and udev lay it out, small enough to read.
class VolumeFixture : public ::testing::Test, public VolumeTree {
protected:
  void SetUp() override {
    // The fields are source, mount point, type and options. A space inside a mount point is
    // written as the octal escape \040, so the second line mounts at "/media/anna/My Card".
    // /mnt/shadow is listed twice on purpose, and the order of those two lines matters.
    File("proc/self/mounts",
         "/dev/sda2 / ext4 rw,relatime 0 0\n"
         "/dev/sdb1 /media/anna/My\\040Card vfat rw,nosuid,nodev 0 0\n"
         "/dev/mapper/vg-photos /srv/photos ext4 ro,relatime 0 0\n"
         "/dev/sr0 /media/cd iso9660 ro 0 0\n"
         "tmpfs /tmp tmpfs rw,nosuid 0 0\n"
         "nas:/export/pictures /mnt/nas nfs4 rw,vers=4.2 0 0\n"
         "//nas/share /mnt/smb cifs rw 0 0\n"
         "anna@host:/pics /mnt/ssh fuse.sshfs rw 0 0\n"
         "overlay /var/lib/box overlay rw,lowerdir=/a 0 0\n"
         "/dev/nvme0n1p1 /boot/efi vfat rw 0 0\n"
         "/dev/sdc1 /media/win ntfs3 rw 0 0\n"
         "/dev/mmcblk0p1 /media/anna/SD exfat rw 0 0\n"
         "/dev/sda2 /mnt/shadow ext4 rw 0 0\n"
         "tmpfs /mnt/shadow tmpfs rw 0 0\n");
    // Empty plain files stand in for the device nodes, so that the label and UUID links below have
    // something to resolve to.
    for (const char* dev : {"sda2", "sdb1", "sr0", "dm-0", "nvme0n1p1", "sdc1", "mmcblk0p1"}) File(std::string("dev/") + dev, "");
    // The mount table names the mapper path while the label, the UUID and the sys entries hang on
    // dm-0; this link is what joins the two.
    Link("dev/mapper/vg-photos", "../dm-0");
    // In these link names a space is written \x20, unlike the \040 of the mount table, so the two
    // need different unescaping.
    Link("dev/disk/by-label/My\\x20Card", "../../sdb1");
    Link("dev/disk/by-label/Photos", "../../dm-0");
    Link("dev/disk/by-label/EFI", "../../nvme0n1p1");
    Link("dev/disk/by-uuid/1A2B-3C4D", "../../sdb1");
    Link("dev/disk/by-uuid/1b4e28ba-2fa1-11d2-883f-0016d3cca427", "../../dm-0");
    Link("dev/disk/by-uuid/0123456789ABCDEF", "../../sdc1");
    Link("dev/disk/by-uuid/64F1-A3B2", "../../mmcblk0p1");
    Link("dev/disk/by-uuid/9C3E-0A11", "/dev/nvme0n1p1");  // an absolute target stays inside the root

    // The bus shows only in the device path, so each disk is placed below a path of its kind. The
    // "0" or "1" given to Disk is what the disk says of itself about being removable.
    const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/";
    const std::string ata = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/";
    const std::string nvme = "devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/";
    const std::string mmc = "devices/platform/soc/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/";
    Disk("sdb", usb, "0", "sdb1");  // a card reader that calls itself fixed: the USB bus decides
    Disk("sda", ata, "0", "sda2");
    Disk("sdd", ata, "1", "sdd1");  // a removable disk, below an encrypted mapping
    Disk("nvme0n1", nvme, "0", "nvme0n1p1");
    Disk("sdc", ata, "0", "sdc1");
    // The card's own flag is 0, yet the cases expect /media/anna/SD to be removable: the flag
    // alone must not decide here either.
    Disk("mmcblk0", mmc, "0", "mmcblk0p1");
    Disk("sr0", ata, "1", "");
    // The mapping's own flag is 0 too, but /srv/photos is expected to be removable: that answer
    // has to come from sdd, the disk below it, which is flagged 1.
    File("sys/devices/virtual/block/dm-0/removable", "0\n");
    Link("sys/block/dm-0", "../devices/virtual/block/dm-0");
    Link("sys/class/block/dm-0", "../../devices/virtual/block/dm-0");
    Link("sys/devices/virtual/block/dm-0/slaves/sdd1", "../../../../" + ata + "sdd/sdd1");
    SetVolumeSystemRoot(root.path().string());
  }
  // Without this the setting would still name the fixture's tree when later tests run.
  void TearDown() override { SetVolumeSystemRoot(""); }
};

}  // namespace

TEST_F(VolumeFixture, DrivesTypesLabelsAndSerials) {
  struct Case {
    const char* path;
    // The mount point expected to hold the path, after "." and ".." parts and doubled slashes are
    // resolved: /srv/photos/2024/../2023/a.jpg still belongs to /srv/photos. A path under no
    // deeper mount falls to "/".
    const char* drive;
    TDriveType type;
    const char* label;
    // Comes from the by-uuid link that resolves to the mounted device; 0 where the tree has no
    // such link, as for sda2 and sr0.
    uint32_t serial;
    const char* fileSystem;
  } cases[] = {
      {"/media/anna/My Card/DCIM/100CANON/IMG_0001.JPG", "/media/anna/My Card", DRIVE_REMOVABLE, "My Card",
       0x1A2B3C4D, "vfat"},
      {"/media/anna/my card/x.jpg", "/", DRIVE_FIXED, "", 0, "ext4"},  // mount points compare exactly
      {"/media/anna/My Card", "/media/anna/My Card", DRIVE_REMOVABLE, "My Card", 0x1A2B3C4D, "vfat"},
      {"/media/anna/My CardX/a", "/", DRIVE_FIXED, "", 0, "ext4"},  // whole names only
      {"/srv/photos/2024/../2023/a.jpg", "/srv/photos", DRIVE_REMOVABLE, "Photos", 0x1b4e28ba, "ext4"},
      {"/media/cd/DCIM", "/media/cd", DRIVE_CDROM, "", 0, "iso9660"},
      {"/tmp/a", "/tmp", DRIVE_RAMDISK, "", 0, "tmpfs"},
      {"/mnt/nas/2024", "/mnt/nas", DRIVE_REMOTE, "", 0, "nfs4"},
      {"/mnt/smb/x", "/mnt/smb", DRIVE_REMOTE, "", 0, "cifs"},
      {"/mnt/ssh/x", "/mnt/ssh", DRIVE_REMOTE, "", 0, "fuse.sshfs"},
      {"/var/lib/box/x", "/var/lib/box", DRIVE_FIXED, "", 0, "overlay"},
      {"/boot/efi/EFI", "/boot/efi", DRIVE_FIXED, "EFI", 0x9C3E0A11, "vfat"},
      {"/media/win/Users", "/media/win", DRIVE_FIXED, "", 0x89ABCDEF, "ntfs3"},
      {"/media/anna/SD/DCIM", "/media/anna/SD", DRIVE_REMOVABLE, "", 0x64F1A3B2, "exfat"},
      {"/mnt/shadow/x", "/mnt/shadow", DRIVE_RAMDISK, "", 0, "tmpfs"},  // the later mount hides the earlier
      {"/home//anna/./x", "/", DRIVE_FIXED, "", 0, "ext4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathDrive(c.path), c.drive);
    EXPECT_EQ(VolumeDriveType(c.path), c.type);
    TVolumeInformation info;
    ASSERT_TRUE(ReadVolumeFacts(c.path, info));
    EXPECT_EQ(info.VolumeName, c.label);
    EXPECT_EQ(info.SerialNumber, c.serial);
    EXPECT_EQ(info.FileSystemName, c.fileSystem);
    EXPECT_EQ(info.MaximumComponentLength, 255u);  // the fixture's mount points are no file systems
  }
  TVolumeInformation info;
  // /srv/photos is ext4 mounted "ro", so both flags are set; the SD card is exfat mounted "rw", so
  // neither is.
  ASSERT_TRUE(ReadVolumeFacts("/srv/photos", info));
  EXPECT_TRUE(info.FileSystemFlags & FILE_READ_ONLY_VOLUME);
  EXPECT_TRUE(info.FileSystemFlags & FILE_CASE_SENSITIVE_SEARCH);
  ASSERT_TRUE(ReadVolumeFacts("/media/anna/SD", info));
  EXPECT_FALSE(info.FileSystemFlags & (FILE_READ_ONLY_VOLUME | FILE_CASE_SENSITIVE_SEARCH));
}

TEST_F(VolumeFixture, PathsWithoutAMountAndAMissingTable) {
  EXPECT_EQ(VolumeDriveType("relative/path"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(VolumeDriveType(""), DRIVE_NO_ROOT_DIR);
  TVolumeInformation info;
  // A failed read must also clear what the caller's structure held before.
  info.VolumeName = "stale";
  EXPECT_FALSE(ReadVolumeFacts("relative", info));
  EXPECT_EQ(info.VolumeName, "");
  // A table that cannot be read gives DRIVE_UNKNOWN, as against DRIVE_NO_ROOT_DIR for a path no
  // mount holds. The root setting stays the same here, so the removal has to be noticed without a
  // new call to SetVolumeSystemRoot.
  fs::remove(root / "proc/self/mounts");
  EXPECT_EQ(VolumeDriveType("/media/cd"), DRIVE_UNKNOWN);
  EXPECT_EQ(PathDrive("/media/cd"), "");
  // A table without a root mount holds nothing outside its mounts.
  File("proc/self/mounts", "tmpfs /tmp tmpfs rw 0 0\n");
  EXPECT_EQ(VolumeDriveType("/home/anna"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(VolumeDriveType("/tmp/x"), DRIVE_RAMDISK);
}

TEST(VolumeTextsTest, SerialsAndEscapes) {
  struct {
    const char* uuid;
    const char* type;
    uint32_t serial;
  } serials[] = {
      {"1A2B-3C4D", "vfat", 0x1A2B3C4D},     {"64f1-a3b2", "exfat", 0x64F1A3B2},
      {"0123456789ABCDEF", "ntfs", 0x89ABCDEF}, {"0123456789ABCDEF", "fuseblk", 0x89ABCDEF},
      {"1b4e28ba-2fa1-11d2-883f-0016d3cca427", "ext4", 0x1b4e28ba}, {"", "tmpfs", 0}, {"zz", "ext4", 0},
  };
  // The short form drops its dash: 1A2B-3C4D gives 0x1A2B3C4D, in either letter case. Sixteen
  // digits keep the last eight, so 0123456789ABCDEF gives 0x89ABCDEF, while the long dashed form
  // keeps its first eight. Empty or unreadable text gives 0.
  for (auto& s : serials) EXPECT_EQ(VolumeSerialFromUUID(s.uuid, s.type), s.serial) << s.uuid;
  EXPECT_EQ(UnescapeUdevName("My\\x20Card\\x2fA"), "My Card/A");
  // An escape cut short after one digit is left as it stands.
  EXPECT_EQ(UnescapeUdevName("odd\\x2"), "odd\\x2");
  // Only the first line survives: "short" has too few fields and the third line's mount point is
  // not absolute. In the first, \040 becomes a space and \134 a backslash.
  auto mounts = ParseMountTable("a /b\\040c\\134d t o 0 0\nshort\n/dev/x relative t o 0 0\n");
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts[0].MountPoint, "/b c\\d");
}

// This machine's own mounts, read as findmnt and lsblk read them.
TEST(VolumeSystemTest, AgreesWithFindmntAndLsblk) {
  // A missing tool fails the test rather than skipping it.
  ASSERT_TRUE(HaveTool("findmnt"));
  ASSERT_TRUE(HaveTool("lsblk"));
  SetVolumeSystemRoot("");
  // Matches NAME="value" pairs; a backslash takes the next character with it, so an escaped quote
  // does not end the value.
  const std::regex pair(R"re((\w+)="((?:[^"\\]|\\.)*)")re");
  for (std::string path : {std::string("/"), std::string("/proc/self"), std::string("/dev/shm"), TestData().string(),
                           fs::temp_directory_path().string()}) {
    SCOPED_TRACE(path);
    // With --target findmnt looks up the mount that holds the path, which need not be a mount
    // point itself.
    auto r = RunCommand({"findmnt", "-P", "-n", "-o", "TARGET,SOURCE,UUID,LABEL,FSTYPE", "--target", path});
    ASSERT_EQ(r.exitCode, 0);
    std::map<std::string, std::string> f;
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), pair), end; it != end; ++it)
      f[(*it)[1]] = UnescapeUdevName((*it)[2]);
    EXPECT_EQ(PathDrive(path), f["TARGET"]);
    TVolumeInformation info;
    ASSERT_TRUE(ReadVolumeFacts(path, info));
    EXPECT_EQ(info.FileSystemName, f["FSTYPE"]);
    EXPECT_EQ(info.VolumeName, f["LABEL"]);
    // The expected serial goes through the same conversion, so this compares the UUID that was
    // found; the conversion itself is tested above with fixed numbers.
    EXPECT_EQ(info.SerialNumber, VolumeSerialFromUUID(f["UUID"], f["FSTYPE"]));
    EXPECT_GT(info.MaximumComponentLength, 0u);
    const TDriveType type = VolumeDriveType(path);
    if (f["FSTYPE"] == "tmpfs") {
      EXPECT_EQ(type, DRIVE_RAMDISK);
    }
    if (f["SOURCE"].rfind("/dev/", 0) == 0) {
      // -d leaves out the devices that depend on this one, so the output describes the source
      // alone.
      auto rm = RunCommand({"lsblk", "-ndP", "-o", "RM,TRAN", f["SOURCE"]});
      ASSERT_EQ(rm.exitCode, 0) << rm.output;
      const bool removable = rm.output.find("RM=\"1\"") != std::string::npos;
      const bool onUsb = rm.output.find("TRAN=\"usb\"") != std::string::npos;
      EXPECT_EQ(type, removable || onUsb ? DRIVE_REMOVABLE : DRIVE_FIXED) << rm.output;
    } else if (f["FSTYPE"] != "tmpfs") {
      EXPECT_EQ(type, DRIVE_FIXED);  // proc and the like have no device
    }
  }
}

// The system's table is read again after a mount and after an unmount, and a
// forked child with mounts of its own reads its own. The child mounts in a
// private namespace, so nothing else on the machine sees the mount.
TEST(VolumeSystemTest, MountsAndUnmountsAfterATableRead) {
  SetVolumeSystemRoot("");
  TempDir dir;
  const std::string point = (dir.path() / "card").string();
  fs::create_directory(point);
  // Reads the table before anything is mounted, so that the child starts with whatever this
  // process kept from that read.
  ASSERT_NE(PathDrive(point), point);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A new mount namespace starts as a copy that may still share mount events with its parent;
    // making everything private first keeps the child's mount from spreading out.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(10);
    // Each step has its own exit code because the child reports only through its status. _exit
    // ends it without running the parent's exit handlers or the rest of the tests.
    if (PathDrive(point) == point) _exit(11);
    if (mount("trovisk-card", point.c_str(), "tmpfs", 0, "size=64k") != 0) _exit(12);
    TVolumeInformation info;
    if (PathDrive(point) != point || !ReadVolumeFacts(point, info) || info.FileSystemName != "tmpfs") _exit(13);
    if (umount(point.c_str()) != 0) _exit(14);
    // Reached only after a successful umount; if the point is still reported as a mount, the table
    // in use is an old one.
    _exit(PathDrive(point) == point ? 15 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code to read, so that is ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  // 10-12: no namespace or mount (as root they must work); 13: the mount not
  // seen; 15: the unmount not seen.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent must be untouched by the child's mount.
  EXPECT_NE(PathDrive(point), point);
}
