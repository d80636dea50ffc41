/*
 * Judges a path by stat, which follows symbolic links, so a link gets its target's answer; access
 * adds the process's own rights.
 */
#include "platform/FileAccess.h"

#include <sys/stat.h>
#include <unistd.h>

namespace trovisk {

bool IsRegularFile(const std::string& Name) {
  struct stat st {};
  return !Name.empty() && ::stat(Name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsReadOnlyForUser(const std::string& Name) {
  struct stat st {};
  if (::stat(Name.c_str(), &st) != 0) return true;
  return (st.st_mode & S_IWUSR) == 0 || ::access(Name.c_str(), W_OK) != 0;
}

}  // namespace trovisk
