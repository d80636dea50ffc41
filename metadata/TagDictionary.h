#pragma once
// The tag dictionary: constant tables of rows that give every known tag its
// key name, display label, code list of value texts, format pattern and
// formatting routine, with look-ups by number and by name. The tables
// themselves are declared in TagTables.h.
//
// All look-ups and name lists take one process-wide lock; the value
// formatting of a tag holds the same lock around its work, so the lock is
// recursive.

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trovisk {

// A formatting routine: turns a value text into the display text.
using TTagFormatter = std::string (*)(const std::string& ValueText);

// One dictionary row, copied by value; its texts point into the constant
// tables and so are shared by every copy.
struct TTagEntry {
  int32_t Kind = 0;
  uint16_t ValueType = 0;
  uint16_t RecordNumber = 0;  // IIM record of an IPTC row
  uint16_t TagNumber = 0;     // tag, dataset, or item index of an array table
  std::string_view Name{};      // key name; "Skip" in any case hides the row from listings
  std::string_view Description{};  // display label; empty shows the name
  std::string_view CodeList{};     // "value:text" pairs separated by commas
  std::string_view DataText{};
  std::string_view RawText{};
  int32_t RawPos = 0;
  std::string_view FormatPattern{};  // "%s", "%d" or a floating-point pattern
  int32_t MaxSize = 0;             // largest IPTC dataset in bytes
  TTagFormatter Formatter = nullptr;
};

using TTagTable = std::span<const TTagEntry>;

// The dictionary's lock. Held by every look-up below and by whoever formats a
// value through a row (the code lists and routines are shared).
std::recursive_mutex& TagDictionaryLock();

// The first row whose number equals TagNumber taken as a 16-bit unsigned number.
bool FindTagEntry(TTagTable Table, int32_t TagNumber, TTagEntry& Entry);
// The first row whose name equals Name without regard to case.
bool FindTagEntryByName(TTagTable Table, std::string_view Name, TTagEntry& Entry);
bool FindExifTagEntry(int32_t TagNumber, TTagEntry& Entry);
bool FindIPTCTagEntry(int32_t TagNumber, TTagEntry& Entry);

// Appends the name of every row in table order; nothing when Strings is null.
void AddTagNames(TTagTable Table, std::vector<std::string>* Strings);
void GetExifTagNames(std::vector<std::string>* Strings);
void GetGPSTagNames(std::vector<std::string>* Strings);
void GetIPTCTagNames(std::vector<std::string>* Strings);

// True for the names that hide a row from tag listings ("Skip" in any case).
bool IsSkipName(std::string_view Name);

}  // namespace trovisk
