#pragma once
// What a file allows, as the user sees it.

#include <string>

namespace trovisk {

// An existing regular file (a link to one counts).
bool IsRegularFile(const std::string& Name);

// Read-only as a user sees it: no write permission for its owner (also when
// the process could write it anyway, as the superuser can), or none for this
// process. A file that cannot be examined counts as read-only.
bool IsReadOnlyForUser(const std::string& Name);

}  // namespace trovisk
