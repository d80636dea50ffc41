// Catalog rows come from a database file another program may have written:
// any values in the columns an item, a version or a category node reads
// (numbers, texts, blobs, Nulls, in columns with or without a declared
// type) must read into the objects and pass on to an image item, never a
// crash, a hang or a GUID that names a cache file outside the catalog.
//
// The input: for each column in turn, a kind byte (Null, integer, real,
// text, blob) and for the others its value (8 bytes, or a length byte and
// that many bytes).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzModelUnit.h"
#include "FuzzTry.h"
#include "catalog/uCatalog.h"
#include "platform/SqlDataSet.h"

using namespace trovisk;

namespace {

// The columns of items and versions, and of category nodes, with the
// declared types the schema gives (the view's computed ones have none).
const char* const kItemColumns[] = {
    "GUID TEXT", "FileName TEXT", "DateTimeStamp DATETIME", "DateCreated DATETIME", "MediumType TEXT",
    "MediumName TEXT", "MediumSerial REAL", "ImageName TEXT", "VersionName TEXT", "FileSize REAL",
    "FileStamp DATETIME", "Rating REAL", "ztLabel TEXT", "ztPlaceHolder TEXT", "UserGUID TEXT",
    "ImageDescription TEXT", "UDF1 TEXT", "UDF2 TEXT", "UDF5 TEXT", "ztVersionCount", "ztPropCount",
    "ztMainVersion", "ztInSync REAL", "ztBookmark", "HotItem"};
const char* const kPropColumns[] = {"GUID TEXT", "PropName TEXT", "PropValue TEXT", "Quick REAL",
                                    "ztCreated DATETIME", "ztLastAccess"};

struct TInput {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool Take(void* Out, size_t N) {
    if (size - pos < N) return false;
    std::memcpy(Out, data + pos, N);
    pos += N;
    return true;
  }
  TSqlValue Next() {
    uint8_t kind = 0;
    if (!Take(&kind, 1)) return {};
    switch (kind % 5) {
      case 1: {
        int64_t v = 0;
        Take(&v, 8);
        return TSqlValue(v);
      }
      case 2: {
        double v = 0;
        Take(&v, 8);
        return TSqlValue(v);
      }
      case 3:
      case 4: {
        uint8_t n = 0;
        Take(&n, 1);
        std::string bytes(std::min<size_t>(n, size - pos), '\0');
        Take(bytes.data(), bytes.size());
        return kind % 5 == 3 ? TSqlValue(bytes) : TSqlValue::FromBlob(bytes);
      }
      default:
        return {};
    }
  }
};

// One row of Columns, filled from the input, read as the rows are read.
void ReadRow(TSqlDatabase& Db, const char* Table, const char* const* Columns, size_t Count, TInput& In,
             bool Version) {
  std::string create = std::string("CREATE TABLE ") + Table + " (";
  std::string insert = std::string("INSERT INTO ") + Table + " VALUES (";
  TSqlParams values;
  for (size_t i = 0; i < Count; ++i) {
    const std::string column = Columns[i];
    // Item rows leave DateCreated out: its presence makes a version row.
    if (!Version && column.rfind("DateCreated", 0) == 0) continue;
    if (!values.empty()) {
      create += ", ";
      insert += ", ";
    }
    create += column;
    insert += "?";
    values.push_back(In.Next());
  }
  Db.Execute(create + ")");
  Db.Execute(insert + ")", values);
  TSqlDataSet rows(Db, std::string("SELECT * FROM ") + Table);
  rows.Open();
  if (Table[0] == 'p') {
    TOwned<TCatalogItemProp> prop = Make<TCatalogItemProp>();
    prop->ReadFromDataSet(&rows);
    return;
  }
  TOwned<TCatalogItem> item = Make<TCatalogItem>();
  item->ReadFromDataSet(&rows);
  if (item->Rating < 0) std::abort();
  const std::string thumb = item->GetThumbFileName();
  if (!thumb.empty() && (!IsCatalogCacheGUID(item->GUID) || thumb.find("/../") != std::string::npos)) std::abort();
  TOwned<TImageItem> image = Make<TImageItem>();
  item->AssignToImageItem(image.get(), true);
  TOwned<TCatalogItem> back = Make<TCatalogItem>();
  image->SetPhotoDate(1);
  back->AssignFromImageItem(image.get(), false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char name[] = "fuzz_catalog_row";
  const std::string home = fuzz::StartModelUnit("trovisk-fuzz-catalog-XXXXXX", name);
  InitCatalogUnit();
  CatalogPath = home + "/Catalog";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  TInput in{data, size};
  fuzz::Try([&] {
    TSqlDatabase db;
    db.Open(":memory:");
    ReadRow(db, "item", kItemColumns, std::size(kItemColumns), in, false);
    ReadRow(db, "version", kItemColumns, std::size(kItemColumns), in, true);
    ReadRow(db, "prop", kPropColumns, std::size(kPropColumns), in, false);
  });
  return 0;
}
