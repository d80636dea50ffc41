// Writes the empty catalog: MakeCatalogTemplate <script.sql> <catalog file>.
// The script's statements run one at a time into a new file beside the
// target, which then replaces it, so a failed run leaves no half catalog.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/SqlDataSet.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s script.sql catalog-file\n", argv[0]);
    return 2;
  }
  const fs::path target = argv[2];
  const fs::path temp = target.string() + ".new";
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    std::stringstream script;
    script << in.rdbuf();
    fs::create_directories(target.parent_path());
    fs::remove(temp);
    {
      trovisk::TSqlDatabase db;
      db.Open(temp.string(), trovisk::TSqlDatabase::TOpenMode::Create);
      db.BeginTransaction();
      for (const std::string& statement : trovisk::SplitSqlScript(script.str())) db.Execute(statement);
      db.Commit();
      db.Execute("VACUUM");
    }
    fs::rename(temp, target);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    fs::remove(temp);
    return 1;
  }
  return 0;
}
