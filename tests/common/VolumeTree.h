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

  TempDir root;
};

}  // namespace trovisk::test
