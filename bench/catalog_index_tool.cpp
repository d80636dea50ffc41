// The data module's XMP value index, for catalog_index.sh.
//   trovisk_catalog_index make <catalog> <items>
//       a current catalog holding <items> items (item i has the GUID of i in
//       32 hexadecimal digits and the file /home/anna/Pictures/IMG_<i>.JPG)
//   trovisk_catalog_index index <catalog> <items> <packet>...
//       reads the packet files once, then StoreXMPIndex of every item in
//       three phases: "first", item i with packet i mod P (P the number of
//       packets) into an empty index; "again", the same once more, replacing
//       the rows by the same values; "other", item i with packet (i + 1)
//       mod P, replacing them by another packet's; prints
//       "phase<TAB>seconds<TAB>rows" for each
// The program's settings and data go where HOME and the XDG folders point.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchCatalog.h"
#include "catalog/uCatalog.h"
#include "catalog/ztDataModule.h"
#include "catalog/ztDataModuleSchema.h"
#include "xmp/uXMP.h"

namespace {

using namespace trovisk;
using Clock = bench::Clock;

std::string GUIDOf(int Index) {
  char text[40];
  std::snprintf(text, sizeof text, "%032X", Index);
  return text;
}

std::string FileOf(int Index) {
  char name[80];
  std::snprintf(name, sizeof name, "/home/anna/Pictures/IMG_%06d.JPG", Index);
  return name;
}

int MakeCatalog(const std::string& Catalog, int Items) {
  {
    TSqlDatabase db;
    db.Open(Catalog, TSqlDatabase::TOpenMode::Create);
    CreateCatalogSchema(db);
    db.UseWriteAheadLog();
  }
  std::unique_ptr<TZTDM> module = bench::OpenCatalogModule(Catalog);
  TZTWriteTransaction write(*module->GetConnection());
  std::unique_ptr<TZTCommand> insert = module->NewCommand();
  insert->SetCommandText(
      "INSERT INTO ztCatalogItem (GUID, FileName, MediumType, MediumName, MediumSerial) VALUES (:AGUID, :AFile, '0', "
      "'', 0)");
  for (int i = 0; i < Items; ++i) {
    insert->SetParam("AGUID", TSqlValue(GUIDOf(i)));
    insert->SetParam("AFile", TSqlValue(FileOf(i)));
    insert->Execute();
  }
  write.Commit();
  return 0;
}

int Index(const std::string& Catalog, int Items, const std::vector<std::string>& Packets) {
  std::vector<std::unique_ptr<TXMP>> packets;
  for (const std::string& file : Packets) {
    auto packet = std::make_unique<TXMP>(false);
    packet->LoadFromFile(file);
    if (packet->ReadFailed()) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), packet->ReadError.c_str());
      return 1;
    }
    packets.push_back(std::move(packet));
  }
  if (packets.empty()) return 2;
  std::unique_ptr<TZTDM> module = bench::OpenCatalogModule(Catalog);
  std::vector<TOwned<TCatalogItem>> items;
  for (int i = 0; i < Items; ++i) {
    TOwned<TCatalogItem> item = Make<TCatalogItem>();
    item->GUID = GUIDOf(i);
    item->FileName = FileOf(i);
    items.push_back(std::move(item));
  }
  std::unique_ptr<TZTIDataSet> count = module->NewDataSet();
  count->SetCommandText("SELECT count(*) FROM ztImageXMP");
  for (const auto& [phase, shift] : {std::pair{"first", 0}, {"again", 0}, {"other", 1}}) {
    const auto start = Clock::now();
    for (int i = 0; i < Items; ++i)
      if (!module->StoreXMPIndex(items[static_cast<size_t>(i)].get(),
                                 packets[static_cast<size_t>(i + shift) % packets.size()].get())) {
        std::fprintf(stderr, "an index store failed\n");
        return 1;
      }
    const double seconds = bench::Since(start);
    count->Open();
    const int64_t rows = count->Field(0).IntValue;
    count->Close();
    std::printf("%s\t%.6f\t%lld\n", phase, seconds, static_cast<long long>(rows));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: %s make <catalog> <items> | index <catalog> <items> <packet>...\n", argv[0]);
    return 2;
  }
  int result = 2;
  {
    bench::TCatalogBenchUnits units;
    if (args[0] == "make" && args.size() == 3) result = MakeCatalog(args[1], std::atoi(args[2].c_str()));
    else if (args[0] == "index" && args.size() >= 4)
      result = Index(args[1], std::atoi(args[2].c_str()), std::vector<std::string>(args.begin() + 3, args.end()));
  }
  return result;
}
