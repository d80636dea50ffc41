/*
 * Finds dictionary rows by scanning a table from the front, by number or by name, and copies the
 * hit into the caller's entry. A miss returns false and leaves that entry as it was. Scans hold
 * one recursive lock, so a thread that already holds it can look up again without blocking itself.
 */
#include "metadata/TagDictionary.h"

#include "metadata/TagTables.h"

namespace trovisk {

namespace {

// Changes only a to z, whatever the locale; other bytes must match exactly.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

}  // namespace

std::recursive_mutex& TagDictionaryLock() {
  // Built on first use, so it exists before any table is walked, whatever the
  // order in which static objects of other units start.
  static std::recursive_mutex lock;
  return lock;
}

bool FindTagEntry(TTagTable Table, int32_t TagNumber, TTagEntry& Entry) {
  // Keeps the low 16 bits: 65537 finds tag 1, and -1 finds tag 65535.
  const uint16_t number = static_cast<uint16_t>(TagNumber);
  std::lock_guard guard(TagDictionaryLock());
  for (const TTagEntry& row : Table) {
    if (row.TagNumber == number) {
      Entry = row;
      return true;
    }
  }
  return false;
}

bool FindTagEntryByName(TTagTable Table, std::string_view Name, TTagEntry& Entry) {
  std::lock_guard guard(TagDictionaryLock());
  for (const TTagEntry& row : Table) {
    if (SameTextAscii(row.Name, Name)) {
      Entry = row;
      return true;
    }
  }
  return false;
}

bool FindExifTagEntry(int32_t TagNumber, TTagEntry& Entry) { return FindTagEntry(ExifTagTable, TagNumber, Entry); }

bool FindIPTCTagEntry(int32_t TagNumber, TTagEntry& Entry) { return FindTagEntry(IPTCTagTable, TagNumber, Entry); }

// "Skip" rows are appended too, so a caller building a listing has to filter them with IsSkipName.
void AddTagNames(TTagTable Table, std::vector<std::string>* Strings) {
  if (!Strings) return;
  std::lock_guard guard(TagDictionaryLock());
  Strings->reserve(Strings->size() + Table.size());
  for (const TTagEntry& row : Table) Strings->emplace_back(row.Name);
}

void GetExifTagNames(std::vector<std::string>* Strings) { AddTagNames(ExifTagTable, Strings); }
void GetGPSTagNames(std::vector<std::string>* Strings) { AddTagNames(GPSTagTable, Strings); }
void GetIPTCTagNames(std::vector<std::string>* Strings) { AddTagNames(IPTCTagTable, Strings); }

bool IsSkipName(std::string_view Name) { return SameTextAscii(Name, "Skip"); }

}  // namespace trovisk
