// A catalog file comes from the user's disk and may be damaged or made by
// another program: any bytes in it must give the version read a number or a
// clean error, and the last steps of the upgrade chain (the rebuilds of
// whole tables from the file's own schema text among them) a catalog at
// the current version or a clean error; never a crash or a hang.
//
// The input: the bytes of a database file. The chain runs from 2690 on only,
// so that a run stays short; the seeds are catalogs at 2698 and 2709 and the
// empty template.

#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzHome.h"
#include "FuzzInputFile.h"
#include "FuzzTry.h"
#include "catalog/ztDataModuleSchema.h"
#include "platform/SqlDataSet.h"

using namespace trovisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // The administrator's digest is read from a settings file of the run's own.
  static const bool home = !fuzz::UsePrivateHome("trovisk-fuzz-catalog-XXXXXX").empty();
  (void)home;
  const std::string file = fuzz::WriteInputFile(Data, Size, ".zticat");
  if (file.empty()) return 0;
  for (const char* suffix : {"-journal", "-wal", "-shm"}) std::remove((file + suffix).c_str());
  fuzz::Try([&] {
    TSqlDatabase db;
    db.Open(file, TSqlDatabase::TOpenMode::ReadWrite);
    db.SetBusyTimeout(0);
    const int version = ReadCatalogVersion(db);
    if (version >= 2690 && version < CatalogSchemaVersion) UpgradeCatalogSchema(db);
  });
  return 0;
}
