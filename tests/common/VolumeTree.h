#pragma once
// A system tree as the kernel and udev lay it out (/proc, /sys, /dev below a
// temporary folder), for the volume layer to read instead of the real one.

#include <filesystem>
#include <string>

#include "common/TestSupport.h"

namespace trovisk::test {

class VolumeTree {
public:
  void File(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories((root / relative).parent_path());
    WriteFileBytes(root / relative, text);
  }
  void Link(const std::string& relative, const std::string& target) {
    std::filesystem::create_directories((root / relative).parent_path());
    std::filesystem::create_symlink(target, root / relative);
  }
  // A disk with its sysfs node below Bus, its "removable" flag and one partition (none when empty).
  void Disk(const std::string& name, const std::string& bus, const std::string& removable,
            const std::string& partition) {
    const std::string node = "sys/" + bus + name;
    File(node + "/removable", removable + "\n");
    Link("sys/block/" + name, "../" + bus + name);
    Link("sys/class/block/" + name, "../../" + bus + name);
    if (partition.empty()) return;
    File(node + "/" + partition + "/partition", "1\n");
    Link("sys/class/block/" + partition, "../../" + bus + name + "/" + partition);
  }

  // A fixed disk at "/", a card on a USB reader at /media/anna/CARD (label
  // " CARD  ", serial 1A2B-3C4D) and a removable stick without a serial at
  // /media/anna/PLAIN.
  void CardReaderMachine() {
    File("proc/self/mounts",
         "/dev/sda2 / ext4 rw 0 0\n/dev/sdb1 /media/anna/CARD vfat rw 0 0\n/dev/sdc1 /media/anna/PLAIN vfat rw 0 0\n");
    for (const char* dev : {"sda2", "sdb1", "sdc1"}) File(std::string("dev/") + dev, "");
    Link("dev/disk/by-label/\\x20CARD\\x20\\x20", "../../sdb1");
    Link("dev/disk/by-uuid/1A2B-3C4D", "../../sdb1");
    const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/";
    const std::string ata = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/";
    Disk("sda", ata, "0", "sda2");
    Disk("sdb", usb, "1", "sdb1");
    Disk("sdc", usb, "1", "sdc1");
  }

  TempDir root;
};

}  // namespace trovisk::test
