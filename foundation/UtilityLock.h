#pragma once
// The one re-entrant lock of the utility unit: it guards the settings store
// and the helpers whose results depend on shared state. Created on first use,
// lives for the whole process.

#include <mutex>

namespace trovisk {

std::recursive_mutex& UtilityLock();

}  // namespace trovisk
