// Attaching and fetching 100,000 rows of a real database file through a
// database-backed collection, side by side with the sqlite3 shell reading the
// same rows (its output thrown away). Prints the best of several runs of each
// and the ratio ours / shell.
//   trovisk_bench_dbxom [rows] [runs]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "objectmodel/DBXOM.h"

// POSIX leaves this declaration to the program; Run hands it on so that the child gets the same
// environment.
extern char** environ;

namespace {

using namespace trovisk;
using Clock = std::chrono::steady_clock;

// One row of photos as an object, filled from the data set by ReadRecord.
class TBenchPhoto : public TDBXOMObject {
  TROVISK_CLASS(TBenchPhoto, TDBXOMObject)
public:
  int32_t Id = 0;
  std::string Title;
  std::string Path;
  int32_t Rating = 0;
  double Taken = 0;
  bool Picked = false;
  void ReadRecord(TDBXOMDataSet* DataSet) override {
    // Fields are looked up by column name, so kQuery must select all six names used here; their
    // order in the query does not matter.
    Id = DataSet->FieldByName("id").AsInteger();
    Title = DataSet->FieldByName("title").AsString();
    Path = DataSet->FieldByName("path").AsString();
    Rating = DataSet->FieldByName("rating").AsInteger();
    Taken = DataSet->FieldByName("taken").AsDouble();
    Picked = DataSet->FieldByName("picked").AsBoolean();
  }
};
TROVISK_PUBLISHED(TBenchPhoto,
  Published("Id", &TBenchPhoto::Id),
  Published("Title", &TBenchPhoto::Title),
  Published("Path", &TBenchPhoto::Path),
  Published("Rating", &TBenchPhoto::Rating))

class TBenchPhotos : public TDBXOMClassOf<TBenchPhoto> {
  TROVISK_CLASS(TBenchPhotos, TDBXOMClassOf<TBenchPhoto>)
public:
  using TXOMClassOf::TXOMClassOf;
};
TROVISK_PUBLISHED(TBenchPhotos)

const char* const kQuery = "SELECT id, title, path, rating, taken, picked FROM photos ORDER BY id";

// Runs argv with its standard output to /dev/null; its exit code.
int Run(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Applies in the child only; this program's own standard output stays open for the results.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the call; the cast is needed because
  // posix_spawnp takes char* without const.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and gives -1, like one that could not be started,
  // so callers need only compare with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  // The process id in the name keeps two runs at the same time out of each other's database.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("trovisk-bench-dbxom-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string file = (dir / "catalog.db").string();
  // The recursive query counts i from 1 to rows, so rows must be at least 1. Times lie one second
  // apart, as 86400 rows make one day. Row 7 gets rating 7 % 6 = 1, a path ending in /7/IMG_7.JPG,
  // and is not picked, since 7 % 3 is 1.
  std::string make =
      "CREATE TABLE photos(id INTEGER PRIMARY KEY, title TEXT, path TEXT, rating INTEGER, taken DATETIME, "
      "picked BOOLEAN);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) + ") "
      "INSERT INTO photos SELECT i, 'Photo number ' || i, '/home/user/Pictures/2024/' || (i % 365) || '/IMG_' || i "
      "|| '.JPG', i % 6, 45000 + i / 86400.0, i % 3 = 0 FROM n;";
  if (Run({"sqlite3", "-batch", file, make}) != 0) {
    std::fprintf(stderr, "bench_dbxom: the sqlite3 shell could not make the database\n");
    return 1;
  }

  // Both start above any real time, so the first run replaces them and std::min then keeps the
  // fastest.
  double shell = 1e9, ours = 1e9;
  long checksum = 0;
  for (int r = 0; r < runs; ++r) {
    Clock::time_point t0 = Clock::now();
    // The shell's time includes starting its process and opening the file.
    if (Run({"sqlite3", "-batch", file, kQuery}) != 0) return 1;
    shell = std::min(shell, Seconds(t0));

    t0 = Clock::now();
    {
      // Opening the database is timed too, and so is freeing the collection and the connection,
      // since this block ends before the clock is read.
      TSqlDatabase db;
      db.Open(file, TSqlDatabase::TOpenMode::ReadOnly);
      auto photos = Make<TBenchPhotos>("photos");
      {
        // The data set lives only for the attach; FetchAll runs after it is gone.
        TSqlDataSet ds(db, kQuery);
        photos->AttachDataSet(&ds);
      }
      photos->FetchAll();
      // Reset in each run, so the printed sum is that of one run. With 100000 rows it is 250000:
      // 16666 full cycles of 15 make 249990, and the last four rows add 1 + 2 + 3 + 4.
      checksum = 0;
      for (int i = 0; i < photos->Count(); ++i) checksum += photos->GetItem(i)->Rating;
      if (photos->Count() != rows) return 1;
    }
    ours = std::min(ours, Seconds(t0));
  }
  std::filesystem::remove_all(dir);
  std::printf("%d rows, best of %d runs (checksum %ld)\n", rows, runs, checksum);
  std::printf("  sqlite3 shell reading the rows:        %8.1f ms\n", shell * 1000);
  std::printf("  attach + fetch into a DBXOM collection: %8.1f ms\n", ours * 1000);
  std::printf("  ratio ours / sqlite3 shell: %.2f\n", ours / shell);
  return 0;
}
