// Named data stored per item or version in ztImageData (the stored XMP
// packet is one), carried in an HTML resource: its name is the datum's
// name, its bytes the blob, bound and read whole.
#include "catalog/ztDataModuleOps.h"
#include "foundation/omPublicDates.h"
#include "model/uResources.h"

namespace trovisk {

using namespace dm;

namespace {

// A date column's value; Null (or no date) gives now.
double DateOrNow(const TZTIDataSet& Row, std::string_view Field) {
  const TSqlField f = Row.FieldByName(Field);
  if (f.Kind == TSqlValue::Float) return f.FloatValue;
  if (f.Kind == TSqlValue::Integer) return static_cast<double>(f.IntValue);
  return NowLocalDateTime();
}

}  // namespace

bool TZTDM::HasItemData(const TCatalogItem* Item, const std::string& DataName) {
  if (!Item) return false;
  TZTReadOperation op(*this);
  return !OpenSql(*this, "SELECT 1 FROM ztImageData WHERE ImageGUID = :AImageGUID AND DataName = :ADataName LIMIT 1",
                  {{"AImageGUID", Item->GUID}, {"ADataName", DataName}})
              ->Eof();
}

bool TZTDM::LoadItemData(const TCatalogItem* Item, const std::string& DataName, THTMLResource* Resource) {
  if (!Item || !Resource) return false;
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> row =
      OpenQuery(*this, dsItemNamedData, {{"AImageGUID", Item->GUID}, {"ADataName", DataName}});
  if (row->Eof()) return false;
  Resource->GUID = FieldText(*row, "GUID");
  Resource->SetResourceName(FieldText(*row, "DataName"));
  Resource->CreatedAt = DateOrNow(*row, "ztCreated");
  Resource->ModifiedAt = DateOrNow(*row, "ztUpdated");
  Resource->Extension = FieldText(*row, "Extension");
  Resource->Marked = FieldNumber(*row, "ztMarked") == 1;
  const TSqlField data = row->FieldByName("ztData");
  Resource->Data.assign(data.Bytes.data(), data.Bytes.size());
  return true;
}

bool TZTDM::StoreItemData(const TCatalogItem* Item, const THTMLResource* Resource) {
  if (!Item || !Resource) return false;
  TZTOperation op(*this);
  std::unique_ptr<TZTIDataSet> row = OpenQuery(
      *this, dsItemNamedData, {{"AImageGUID", Item->GUID}, {"ADataName", Resource->GetResourceName()}}, ltOptimistic);
  if (row->Eof()) {
    row->Insert();
    // A resource without identity gets one: the column is unique.
    row->SetFieldValue("GUID", Resource->GUID.empty() ? CreateGUIDText() : Resource->GUID);
  } else {
    // Found again by what found it, whatever its GUID holds.
    row->KeyFields = {"ImageGUID", "DataName"};
    row->Edit();
  }
  row->SetFieldValue("ImageGUID", Item->GUID);
  row->SetFieldValue("DataName", Resource->GetResourceName());
  row->SetFieldValue("Extension", Resource->Extension);
  row->SetFieldValue("ztMarked", Flag(Resource->Marked));
  row->SetFieldValue("ztUpdated", NowLocalDateTime());
  row->SetFieldValue("ztData", TSqlValue::FromBlob(Resource->Data));
  row->UpdateBatch();
  row.reset();
  op.Commit();
  return true;
}

}  // namespace trovisk
