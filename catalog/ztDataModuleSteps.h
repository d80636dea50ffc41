#pragma once
// The catalog's upgrade steps as data: every statement of every step, in
// order, with how its failure is taken. The driver that runs them is
// ztDataModuleSchema.cpp.

#include <cstdint>
#include <span>

namespace trovisk::catalog_steps {

enum class TStepKind : uint8_t {
  Sql,                  // the statement as it stands
  SqlWithAdministrator, // binds :AGUID to the administrator's GUID
  SqlWithTimeZone,      // binds :AOffset to the time zone's whole hours
  InsertAdministrator,  // the administrator's row, without CatalogOwner
  AddColumnsByRebuild,  // Table gets the columns Sql defines (defaults ADD COLUMN refuses)
  RebuildTable,         // Table is made again with the body Sql (the text between its parentheses)
};

// How a failing statement is taken.
inline constexpr int8_t kMust = 0;      // the step fails and is rolled back
inline constexpr int8_t kIgnored = -1;  // undone alone, the step goes on
// 1, 2 ...: a group within the step; its first failing statement is undone
// and the group's later statements are skipped, the step goes on.

struct TStepStatement {
  int Version;
  int8_t Group;
  TStepKind Kind;
  const char* Table;  // AddColumnsByRebuild and RebuildTable only
  const char* Sql;
};

// Every statement, step after step, in the order they run.
std::span<const TStepStatement> StepStatements();
// The step numbers in order (steps without statements only write their number).
std::span<const int> StepVersions();
// Whether a failure to write the step's number is ignored too.
bool VersionWriteIgnored(int Version);

}  // namespace trovisk::catalog_steps
