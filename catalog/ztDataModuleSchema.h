#pragma once
// The catalog's schema on an open connection: the version a catalog file
// holds, the upgrade chain that brings a catalog of any age (the empty
// template included) to the current schema, the built-in administrator's
// row, and the current schema written out whole for new files.
//
// Every routine runs on the caller's thread over the caller's connection,
// outside any transaction of the caller's (a step is a transaction of its
// own). The busy time-out the connection has is the one every step waits
// for another process's lock; SQLite has no time limit for a statement.

#include <functional>
#include <string>
#include <string_view>

namespace trovisk {

class TSqlDatabase;

// The version the chain ends at.
inline constexpr int CatalogSchemaVersion = 2709;
// What a version table without a row reads as; no step runs on it.
inline constexpr int CatalogVersionWithoutRow = 999999;

// ztVersionInfo.VersionNr: 0 when the file has no version table ("no such
// table": the template, a catalog no step ran on), 999999 when the table has
// no row. Any other failure (a file locked by another process, one that
// holds no database) raises ESqlError.
int ReadCatalogVersion(TSqlDatabase& Db);

// Brings the catalog to CatalogSchemaVersion (the data module's
// UpgradeCatalogSchema): reads its version, runs every step above it, then
// gives the catalog its administrator's row back when it was deleted. Below
// 2708 the progress window is shown while the steps run, and closed after
// them; then a catalog of more than 10 items gets the notice to compact it.
// A step is one transaction: a failing statement that the step may not
// survive rolls the step back, closes the window and raises ESqlError (its
// message names the step); the catalog keeps the number of the last step
// done, and the next call goes on from there.
void UpgradeCatalogSchema(TSqlDatabase& Db);

// The steps above FromVersion up to LastVersion alone, with no window and no
// administrator check (the chain's core, and a seam for tests that stop at a
// chosen step). AfterStep, when given, is called with each step's number
// once it is committed. Returns the version reached; raises as above.
int RunCatalogUpgradeSteps(TSqlDatabase& Db, int FromVersion, int LastVersion = CatalogSchemaVersion,
                           const std::function<void(int)>& AfterStep = {});

// Inserts the administrator's row (CatalogOwner 1000) when ztUser has none
// with its GUID; true when it did.
bool EnsureCatalogAdministrator(TSqlDatabase& Db);

// The digest of the deployment's default administrator password: the
// setting "DefaultAdminPasswordDigest" of section "Users"; anything but 32
// lower-case hexadecimal digits counts as unset and gives "" (a password
// that matches none).
std::string DefaultAdminPasswordDigest();

// Writes the current schema (CatalogSchemaSql) into an empty database, with
// its version 2709 and the administrator's row, in one transaction: a new
// catalog without the chain's hundred steps (tests, benchmarks).
void CreateCatalogSchema(TSqlDatabase& Db);
// The hand-written schema of version 2709, statement after statement.
std::string_view CatalogSchemaSql();

// The length ztFileNameLen records for a stored file name: the code points
// after its last "/" when one lies within its last 81 code points, else its
// length, at most 80.
int CatalogFileNameLength(std::string_view FileName);

}  // namespace trovisk
