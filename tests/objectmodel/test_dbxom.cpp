// Database-backed collections over a real SQLite file made by the sqlite3
// shell, which also tells what every row holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "common/TestSupport.h"
#include "objectmodel/DBXOM.h"

namespace trovisk {
namespace {

// An item that copies its fields out of the data set's current row. Reads counts the calls, so a
// test can tell a fetch that read a record from one that found none.
class TPhotoRow : public TDBXOMObject {
  TROVISK_CLASS(TPhotoRow, TDBXOMObject)
public:
  int32_t Id = 0;
  std::string Title;
  int32_t Rating = 0;
  double Taken = 0;
  bool Picked = false;
  int Reads = 0;
  void ReadRecord(TDBXOMDataSet* DataSet) override {
    ++Reads;
    Id = DataSet->FieldByName("id").AsInteger();
    Title = DataSet->FieldByName("title").AsString();
    Rating = DataSet->FieldByName("rating").AsInteger();
    Variant taken = DataSet->FieldByName("taken");
    // The file's column is declared DATETIME, and the value must arrive as a date variant and not
    // as a bare number; AsDouble then gives the day number with its fraction.
    EXPECT_TRUE(taken.IsDate());
    Taken = taken.AsDouble();
    Variant picked = DataSet->FieldByName("picked");
    // SQLite has no boolean storage and keeps 0 or 1, so the type can come only from the column's
    // declaration.
    EXPECT_TRUE(picked.IsBoolean());
    Picked = picked.AsBoolean();
  }
};
TROVISK_PUBLISHED(TPhotoRow,
  Published("Id", &TPhotoRow::Id),
  Published("Title", &TPhotoRow::Title),
  Published("Rating", &TPhotoRow::Rating))

class TPhotoRows : public TDBXOMClassOf<TPhotoRow> {
  TROVISK_CLASS(TPhotoRows, TDBXOMClassOf<TPhotoRow>)
public:
  using TXOMClassOf::TXOMClassOf;
  // Goes through FetchItem, so the record is read first; GetItem hands out the item as it stands.
  // Index counts in the view: with a filter that hides the first item, Row(0) is GetItem(1).
  TPhotoRow* Row(int Index) { return static_cast<TPhotoRow*>(FetchItem(Index)); }
};
TROVISK_PUBLISHED(TPhotoRows)

struct RowFacts {
  std::string title;
  int rating;
};

// A catalog file of 100 photos; Rows holds what the shell reads from it.
class PhotoDatabase : public ::testing::Test {
protected:
  // Leaves two data sets of 50 rows in different states, the first closed and the second open, so
  // that attaching is tried on both.
  void SetUp() override {
    ASSERT_TRUE(test::HaveTool("sqlite3"));
    file = (dir / "photos.db").string();
    // Each row follows from its id. Row 8 is 'photo 8' with rating 296 % 11 = 10, taken 45000 + 4
    // = 45004, and not picked, since 8 % 3 is 2.
    auto made = test::RunCommand(
        {"sqlite3", "-batch", file,
         "CREATE TABLE photos(id INTEGER PRIMARY KEY, title TEXT, rating INTEGER, taken DATETIME, picked BOOLEAN);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
         "INSERT INTO photos SELECT i, 'photo ' || i, (i * 37) % 11, 45000 + i * 0.5, i % 3 = 0 FROM n;"});
    ASSERT_EQ(made.exitCode, 0);
    // In its default list mode the shell parts columns with '|', which no title here contains, so
    // plain getline calls split the line.
    std::istringstream lines(test::RunCommand({"sqlite3", "-batch", file, "SELECT id, title, rating FROM photos;"}).output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string id, title, rating;
      std::getline(fields, id, '|');
      std::getline(fields, title, '|');
      std::getline(fields, rating, '|');
      Rows[std::stoi(id)] = {title, std::stoi(rating)};
    }
    // Later checks look facts up with operator[], which would quietly add an empty entry for a
    // missing id, so completeness is settled here.
    ASSERT_EQ(Rows.size(), 100u);
    db.Open(file, TSqlDatabase::TOpenMode::ReadOnly);
    // The parameter 50 splits the table: the first set holds ids 1 to 50 and the second 51 to 100,
    // so record n of the second has id 50 + n.
    first = std::make_unique<TSqlDataSet>(db, "SELECT * FROM photos WHERE id <= ? ORDER BY id", TSqlParams{50});
    second = std::make_unique<TSqlDataSet>(db, "SELECT * FROM photos WHERE id > ? ORDER BY id", TSqlParams{50});
    second->Open();
  }

  // Every item read anew holds the row it was made for.
  void ExpectOwnRows(TPhotoRows& rows, const std::map<TPhotoRow*, int>& identity) {
    // The items are made unread and then spoiled through GetItem, which does not fetch. A right
    // value afterwards must therefore have come from the record during Row.
    rows.ResetLoaded();
    for (int i = 0; i < rows.Count(); ++i) {
      TPhotoRow* r = rows.GetItem(i);
      r->Id = -1;
      r->Title = "stale";
    }
    for (int i = 0; i < rows.GetViewCount(); ++i) {
      TPhotoRow* r = rows.Row(i);
      // An item missing from the map stops the check here, before identity.at would throw for it.
      ASSERT_TRUE(identity.count(r));
      // The map is keyed by object and not by position, so the order may change freely while each
      // object must still find the record it was made for.
      EXPECT_EQ(r->Id, identity.at(r)) << i;
      EXPECT_EQ(r->Title, Rows[r->Id].title);
      EXPECT_EQ(r->Rating, Rows[r->Id].rating);
    }
  }

  // Row makes sure the id has been read before it is noted. The keys are bare pointers, so an
  // entry must go when its item does.
  std::map<TPhotoRow*, int> Identities(TPhotoRows& rows) {
    std::map<TPhotoRow*, int> m;
    for (int i = 0; i < rows.Count(); ++i) m[rows.Row(i)] = rows.Row(i)->Id;
    return m;
  }

  // Members are destroyed in reverse order: the data sets go before the database they were built
  // on, and the folder goes last, after everything that uses its file.
  test::TempDir dir;
  std::string file;
  std::map<int, RowFacts> Rows;
  TSqlDatabase db;
  std::unique_ptr<TSqlDataSet> first, second;
};

TEST_F(PhotoDatabase, ItemsReadTheirOwnRowsAfterDeletionsSortsAndResets) {
  auto rows = Make<TPhotoRows>("photos");
  rows->AttachDataSet(first.get());
  // The order of attaching sets the order of items: the second set's records follow the first's,
  // so at this point item i holds id i + 1.
  rows->AttachDataSet(second.get());
  EXPECT_FALSE(first->Active()) << "opened for the copy, closed again";
  second->Close();
  db.Close();  // the collection keeps its own copies
  ASSERT_EQ(rows->Count(), 100);
  EXPECT_EQ(rows->DataSets->Count(), 2);
  EXPECT_EQ(rows->DataSets->FindBySource(second.get()), rows->DataSets->GetItem(1));
  EXPECT_FALSE(rows->GetItem(7)->Loaded);
  EXPECT_EQ(rows->Row(7)->Id, 8);
  EXPECT_TRUE(rows->GetItem(7)->Loaded);
  // Item 7 is the eighth record: 45000 + 8 * 0.5 = 45004.
  EXPECT_EQ(rows->GetItem(7)->Taken, 45004.0);

  // deletions in record order: the ranges count what lies before each item
  std::vector<int> ids(100);
  // A plain list that undergoes the same deletions as the collection; ids[k] is the id item k
  // ought to hold.
  for (int i = 0; i < 100; ++i) ids[static_cast<size_t>(i)] = i + 1;
  // The fixed seed makes the same positions come up on every run.
  std::mt19937 rng(2024);
  // Traced by id: 1 goes, then 100, then 12, 13 and 14 through the repeated 10, then 16, which
  // leaves 15 standing, then 11, 2 and 3. So a deleted range grows at either end while another
  // stays apart from it.
  std::vector<int> at{0, 99 - 1, 10, 10, 10, 11, 9, 0, 0};
  // After the nine deletions above 91 items are left, and the last of these twelve still finds 80,
  // so a position below 80 is in range.
  for (int i = 0; i < 12; ++i) at.push_back(static_cast<int>(rng() % 80));
  for (int k : at) {
    k = std::min(k, rows->Count() - 1);
    rows->Delete(k);
    ids.erase(ids.begin() + k);
  }
  rows->Delete(rows->Count() - 1);  // the last one
  ids.pop_back();
  ASSERT_EQ(rows->Count(), static_cast<int>(ids.size()));
  // An item's record lies as far behind its index as there are deleted records before it, and ids
  // start at 1. With just ids 1 to 3 gone in front, item 0 gives 0 + 3 + 1 = 4.
  for (int k = 0; k < rows->Count(); ++k)
    EXPECT_EQ(k + rows->DeleteRanges->CountDeletedBefore(k) + 1, ids[static_cast<size_t>(k)]) << k;
  // Ranges must be in order and must not touch: if one began right after the last one's ToRec, the
  // two should have been joined.
  for (int r = 1; r < rows->DeleteRanges->Count(); ++r)
    EXPECT_GT(rows->DeleteRanges->GetItem(r)->FromRec, rows->DeleteRanges->GetItem(r - 1)->ToRec + 1);

  std::map<TPhotoRow*, int> identity = Identities(*rows);
  ExpectOwnRows(*rows, identity);

  // From here on an item's position says nothing about its record, so counting deleted ranges by
  // position alone could no longer find the right row.
  rows->Sort({"Rating", "Id"}, stDescending);
  for (int i = 1; i < rows->Count(); ++i) EXPECT_GE(rows->GetItem(i - 1)->Rating, rows->GetItem(i)->Rating);
  ExpectOwnRows(*rows, identity);

  // deletions after the sort, at both ends and inside
  for (int k : {0, 0, -1, 5, 5, 17}) {
    // The last index is worked out anew on its turn, because the earlier deletions have changed
    // the count.
    if (k < 0) k = rows->Count() - 1;
    // The map entry goes first, while GetItem(k) still gives the pointer that is its key; after
    // Delete the same index names another item.
    identity.erase(rows->GetItem(k));
    rows->Delete(k);
  }
  rows->Exchange(0, 3);
  // The ids lie between 1 and 100, so their difference cannot overflow and its sign gives the
  // order.
  rows->SortCustom(stAscending, [](TXOMObject* a, TXOMObject* b) {
    return static_cast<TPhotoRow*>(a)->Id - static_cast<TPhotoRow*>(b)->Id;
  });
  ExpectOwnRows(*rows, identity);

  // the first data set goes with exactly its own items
  rows->Sort({"Title"}, stAscending);
  // Counted before detaching, while the map still lists items of both data sets.
  int fromSecond = static_cast<int>(std::count_if(identity.begin(), identity.end(), [](auto& e) { return e.second > 50; }));
  rows->DetachDataSet(first.get());
  EXPECT_EQ(rows->DataSets->Count(), 1);
  ASSERT_EQ(rows->Count(), fromSecond);
  // Entries are chosen by the id stored in the map, never through the key, whose item left with
  // its data set. erase returns the next valid iterator, which the loop needs to go on.
  for (auto it = identity.begin(); it != identity.end();) it = it->second <= 50 ? identity.erase(it) : std::next(it);
  ExpectOwnRows(*rows, identity);
}

TEST_F(PhotoDatabase, ItemsWithoutARecordAndReadingFromADataSet) {
  auto rows = Make<TPhotoRows>("photos");
  // Attaching null is allowed and adds no items.
  rows->AttachDataSet(nullptr);
  EXPECT_EQ(rows->Count(), 0);
  rows->AttachDataSet(second.get());
  // Added by hand behind the 50 records, this item has index 50 and no row of its own.
  TPhotoRow* extra = static_cast<TPhotoRow*>(rows->AddItem());
  int recNo = -1;
  EXPECT_EQ(rows->LocateRecord(extra, recNo), nullptr);
  EXPECT_EQ(rows->Row(50), extra);
  // Fetching marks it as loaded although ReadRecord was never called for it.
  EXPECT_TRUE(extra->Loaded);
  EXPECT_EQ(extra->Reads, 0);
  EXPECT_EQ(rows->LocateRecord(rows->GetItem(3), recNo), rows->DataSets->GetItem(0));
  // Record numbers start at 1, so the item at index 3 is record 4.
  EXPECT_EQ(recNo, 4);

  // by GUID, fetching on the way
  std::string guid = rows->Row(20)->GUID;
  rows->ResetLoaded();
  EXPECT_EQ(rows->FindByGUID(guid), rows->GetItem(20));
  EXPECT_EQ(rows->FindByGUID("nothing"), nullptr);

  auto loose = Make<TPhotoRow>();
  // The third row of the second set has id 50 + 3 = 53. Reading it into an item outside any
  // collection must leave the cursor where it is.
  second->MoveTo(3);
  loose->ReadFromDataSet(second.get());
  EXPECT_EQ(loose->Id, 53);
  EXPECT_EQ(loose->Title, Rows[53].title);
  EXPECT_EQ(second->RecNo(), 3);
}

TEST_F(PhotoDatabase, TransferMovesItemsWithTheirRecords) {
  auto rows = Make<TPhotoRows>("photos");
  rows->AttachDataSet(first.get());
  // One deletion and a sort come first, so that the transfer has to carry the deleted ranges and
  // the changed order along: 49 items, not 50.
  rows->Delete(0);
  rows->Sort({"Rating", "Id"}, stAscending);
  rows->GetItem(0)->Title = "edited";
  std::vector<TPhotoRow*> order;
  // The pointers are kept to show that the very same objects arrive in the same order, not copies
  // of them.
  for (int i = 0; i < rows->Count(); ++i) order.push_back(rows->GetItem(i));
  auto dest = Make<TPhotoRows>("dest");
  rows->TransferTo(dest.get());
  EXPECT_EQ(rows->Count(), 0);
  EXPECT_EQ(rows->DataSets->Count(), 0);
  ASSERT_EQ(dest->Count(), 49);
  for (int i = 0; i < 49; ++i) EXPECT_EQ(dest->GetItem(i), order[static_cast<size_t>(i)]);
  // The edit survives, so the transfer does not read the record again.
  EXPECT_EQ(dest->GetItem(0)->Title, "edited");
  std::map<TPhotoRow*, int> identity;
  // Reading Id through the pointer fetches nothing, so this relies on the items having been loaded
  // by now.
  for (TPhotoRow* r : order) identity[r] = r->Id;
  ExpectOwnRows(*dest, identity);
  // The destination now knows the data set by its original source, and detaching it takes all the
  // items away.
  dest->DetachDataSet(first.get());
  EXPECT_EQ(dest->Count(), 0);
}

// ---- filtered views ----------------------------------------------------------

TOwned<TPhotoRows> Numbered(int count) {
  auto rows = Make<TPhotoRows>("photos");
  // These items have no data set behind them; item i simply carries id i + 1, and that is what the
  // filters look at.
  for (int i = 1; i <= count; ++i) rows->Add()->Id = i;
  return rows;
}

std::vector<int> ViewIds(TPhotoRows& rows) {
  std::vector<int> r;
  for (int i = 0; i < rows.GetViewCount(); ++i) r.push_back(rows.Row(i)->Id);
  return r;
}

TEST(DBXOMFilter, EverySecondItemWithMarks) {
  auto rows = Numbered(20);
  // Ids 1, 2 and 3 are marked. The filter hides 1 and 3, which leaves one marked and nine unmarked
  // among the ten shown.
  for (int i : {0, 1, 2}) rows->GetItem(i)->Mark();
  EXPECT_EQ(rows->GetMarkedCount(), 3);
  int after = 0, off = 0;
  rows->OnAfterFilter = [&](TObject* s) { EXPECT_EQ(s, rows.get()); ++after; };
  rows->OnFilterOff = [&](TObject*) { ++off; };
  rows->OnFilterItem = [](TXOMObject* item) { return static_cast<TPhotoRow*>(item)->Id % 2 == 0; };
  rows->SetFilterActive(true);
  EXPECT_EQ(after, 1);
  ASSERT_EQ(rows->GetViewCount(), 10);
  EXPECT_EQ(ViewIds(*rows), (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
  EXPECT_FALSE(rows->GetItem(0)->Marked) << "left out of the view, so unmarked";
  EXPECT_TRUE(rows->GetItem(1)->Marked);
  EXPECT_EQ(rows->GetMarkedCount(), 1);
  EXPECT_EQ(rows->GetUnmarkedCount(), 9);
  // Id 6 is the third even number, so its view index is 2; id 5 is hidden and gives -1.
  EXPECT_EQ(GetViewIndex(rows->GetItem(5)), 2);
  EXPECT_EQ(GetViewIndex(rows->GetItem(4)), -1);

  rows->Row(3)->Mark();
  EXPECT_EQ(rows->GetMarkedCount(), 2);
  rows->GetItem(6)->Mark();  // hidden: the view's count stays
  EXPECT_EQ(rows->GetMarkedCount(), 2);
  // The ten visible items and the hidden id 7 are now marked, eleven in all, while the view can
  // show ten.
  EXPECT_TRUE(rows->MarkAll());
  EXPECT_EQ(rows->GetMarkedCount(), 10) << "clamped to what the view shows";
  EXPECT_EQ(rows->GetUnmarkedCount(), 0);

  // freeing an item drops its view entry
  TPhotoRow* gone = rows->Row(4);
  gone->Free();
  EXPECT_EQ(rows->Count(), 19);
  EXPECT_EQ(rows->GetViewCount(), 9);
  EXPECT_EQ(rows->FilterView->Count(), 9);
  EXPECT_EQ(ViewIds(*rows), (std::vector<int>{2, 4, 6, 8, 12, 14, 16, 18, 20}));
  EXPECT_EQ(rows->GetMarkedCount(), 9);

  // Reaches the visible items alone, so the mark on hidden id 7 is still there when the filter is
  // switched off.
  rows->UnmarkAll();
  EXPECT_EQ(rows->GetMarkedCount(), 0);
  rows->SetFilterActive(false);
  EXPECT_EQ(off, 1);
  EXPECT_EQ(rows->GetViewCount(), 19);
  EXPECT_EQ(rows->GetMarkedCount(), 1) << "the hidden item marked before stays marked and counted";

  // a cancelled filter keeps the collection unfiltered and still reports
  rows->OnBeforeFilter = [](TObject*, bool& cancel) { cancel = true; };
  rows->SetFilterActive(true);
  EXPECT_FALSE(rows->FilterActive);
  EXPECT_EQ(after, 2);
  EXPECT_EQ(rows->GetViewCount(), 19);
}

TEST(DBXOMFilter, SortWhileFilteredKeepsTheViewInTheNewOrder) {
  std::mt19937 rng(5);
  auto rows = Numbered(60);
  // Seven possible ratings for 60 items bring many ties, which the second sort key has to settle.
  for (int i = 0; i < rows->Count(); ++i) rows->GetItem(i)->Rating = static_cast<int32_t>(rng() % 7);
  auto accepted = [](TXOMObject* item) { return static_cast<TPhotoRow*>(item)->Id % 3 != 0; };
  rows->OnFilterItem = accepted;
  rows->SetFilterActive(true);
  // Walks the collection in its own order, keeps what the filter accepts and requires the view to
  // match; then each view item must report its own place.
  auto expectFollows = [&](const char* what) {
    std::vector<int> expected;
    for (int i = 0; i < rows->Count(); ++i)
      if (accepted(rows->GetItem(i))) expected.push_back(rows->GetItem(i)->Id);
    EXPECT_EQ(ViewIds(*rows), expected) << what;
    for (int i = 0; i < rows->GetViewCount(); ++i) EXPECT_EQ(GetViewIndex(rows->GetViewItem(i)), i);
  };
  rows->Sort({"Rating", "Id"}, stAscending);
  expectFollows("ascending");
  rows->Sort({"Rating", "Id"}, stDescending);
  expectFollows("descending");
  // The comparison is turned round, so an ascending custom sort yields falling ids: the view
  // starts 59, 58, 56, 55, 53, 52, 50, 49, and view index 7 is id 49.
  rows->SortCustom(stAscending, [](TXOMObject* a, TXOMObject* b) {
    return static_cast<TPhotoRow*>(b)->Id - static_cast<TPhotoRow*>(a)->Id;
  });
  expectFollows("custom");

  // moving within the visible order moves the item in the collection alike
  TXOMObject* item = rows->GetViewItem(7);
  MoveToViewIndex(item, 0);
  EXPECT_EQ(rows->GetViewItem(0), item);
  expectFollows("moved up");
  MoveToViewIndex(item, 30);
  EXPECT_EQ(GetViewIndex(item), 30);
  expectFollows("moved down");

  // a new item gets its view entry; switching off shows everything again
  TPhotoRow* added = static_cast<TPhotoRow*>(rows->AddItem());
  // The new item has id 0, which the filter function would refuse, yet it gets the last place in
  // the view: adding does not ask the filter.
  EXPECT_EQ(rows->GetViewItem(rows->GetViewCount() - 1), added);
  rows->SetFilterActive(false);
  // With the filter off, view index and collection index are the same.
  MoveToViewIndex(added, 2);
  EXPECT_EQ(rows->GetItem(2), added);
}

TEST(DBXOMFilter, MarksCountedThroughEveryRoad) {
  auto rows = Numbered(10);
  rows->SetMarked(true);
  EXPECT_EQ(rows->MarkedCount, 10);
  rows->Add();  // starts marked
  EXPECT_EQ(rows->MarkedCount, 11);
  auto other = Make<TPhotoRows>("other");
  // Each of the two calls takes whatever item is first at that moment, so two different marked
  // items leave: 11 - 2 = 9 here and 2 there.
  rows->GetItem(0)->ChangeCollection(other.get());
  rows->GetItem(0)->MoveToClass(other.get(), true);
  EXPECT_EQ(rows->MarkedCount, 9);
  EXPECT_EQ(other->MarkedCount, 2);
  rows->GetItem(0)->Free();
  // Writing the property by name must adjust the counter just as Mark does. Freeing a marked item
  // left 8, and this makes it 7 of 8 items.
  SetPropValue(*rows->GetItem(0), "Marked", Variant(false));
  EXPECT_EQ(rows->MarkedCount, 7);
  EXPECT_EQ(rows->GetUnmarkedCount(), 1);
  rows->Clear();
  EXPECT_EQ(rows->MarkedCount, 0);
  EXPECT_EQ(other->GetMarkedCount(), 2);
}

TEST(DBXOMFilter, TransferWithoutDataSetsEndsWhenDestHoldsAGuid) {
  auto rows = Numbered(5);
  auto dest = Make<TPhotoRows>("dest");
  TPhotoRow* twin = dest->Add();
  // The twin shares its GUID with the item of id 3. That one stays behind while the rest line up
  // after the twin as 1, 2, 4, 5, which puts id 1 at index 1 and id 5 at index 4.
  twin->SetGUID(rows->GetItem(2)->GUID);
  rows->TransferTo(dest.get());
  ASSERT_EQ(rows->Count(), 1);
  EXPECT_EQ(rows->GetItem(0)->Id, 3);
  ASSERT_EQ(dest->Count(), 5);
  EXPECT_EQ(dest->GetItem(1)->Id, 1);
  EXPECT_EQ(dest->GetItem(4)->Id, 5);
}

TEST(DBXOMThreads, MarksAndFetchesFromTwoThreads) {
  auto rows = Numbered(400);
  // The threads take even and odd indexes, so they share no item but do share the collection's
  // mark counter; one lost increment would leave the total below 400.
  std::thread a([&] {
    for (int i = 0; i < 400; i += 2) rows->FetchItem(i)->Mark();
  });
  std::thread b([&] {
    for (int i = 1; i < 400; i += 2) rows->FetchItem(i)->Mark();
  });
  a.join();
  b.join();
  EXPECT_EQ(rows->GetMarkedCount(), 400);
}

}  // namespace
}  // namespace trovisk
