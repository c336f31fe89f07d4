// Recording many effects in one transaction: rows as single recording makes them, taken
// ids moving on to the next free one, and a failed batch storing nothing.
#include "vldb_fixture.h"

namespace {

using vldbtest::LocalDb;

// Drives the module's batch recording and collection moves against a real database file, seeding
// rows through the fixture and checking the outcome both in the effect objects, whose ids a batch
// may change, and in the table over a separate SQL connection. The class adds nothing to the
// fixture but a suite name, and gtest builds a new object, and so a new database, for each test.
class BatchRecord : public LocalDb {};

TEST_F(BatchRecord, TakenIdsMoveToTheNextFreeOneAndRowsMatchSingleRecording) {
  add(100, "Stored");
  add(102, "Also stored");
  VLDBModuleEffect a, b, c, single;
  for (VLDBModuleEffect* e : {&a, &b, &c}) {
    e->effectID = 100;  // all taken or clashing: 101, 103, 104
    e->name = "Same";
    e->genre = "Twins";
    e->forAppName = "VarnelSorbel";
    e->params = QByteArray(72, '\x01');
  }
  VLDBModuleEffect wrap;
  wrap.effectID = 0x0fffffff;
  add(0x0fffffff, "Top");
  QString error;
  EXPECT_EQ(module->recordPresetsInLocalDB({&a, &b, &c, &wrap}, error), 4);
  EXPECT_EQ(error, "");
  EXPECT_EQ(a.effectID, 101);
  // Ids handed out earlier in the same batch count as taken: from 100, b passes 101 (now a's) and
  // the stored 102, and ends at 103.
  EXPECT_EQ(b.effectID, 103);
  EXPECT_EQ(c.effectID, 104);
  EXPECT_EQ(wrap.effectID, 0);  // wraps within 28 bits
  EXPECT_EQ(value("SELECT COUNT(*) FROM effects_cache_t WHERE genre = 'Twins'").toInt(), 3);

  single = a;
  single.effectID = 500;
  module->recordPresetInLocalDB(&single, error);
  ASSERT_EQ(error, "");
  QSqlQuery batchRow = sql("SELECT * FROM effects_cache_t WHERE effectID = 101");
  QSqlQuery singleRow = sql("SELECT * FROM effects_cache_t WHERE effectID = 500");
  ASSERT_TRUE(batchRow.next());
  ASSERT_TRUE(singleRow.next());
  // Column 0 is the effectID, the one value meant to differ (101 against 500), so the comparison
  // starts at 1.
  for (int i = 1; i < 41; ++i) EXPECT_EQ(batchRow.value(i), singleRow.value(i)) << i;
}

TEST_F(BatchRecord, AFailedBatchStoresNothingAndKeepsTheIds) {
  VLDBModuleEffect a, b;
  a.effectID = 7;
  b.effectID = 8;
  sql("DROP TABLE effects_cache_t");
  sql("CREATE TABLE effects_cache_t (effectID INTEGER PRIMARY KEY, name TEXT)");  // too few columns
  QString error;
  EXPECT_EQ(module->recordPresetsInLocalDB({&a, &b}, error), 0);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(a.effectID, 7);
  EXPECT_EQ(value("SELECT COUNT(*) FROM effects_cache_t").toInt(), 0);
  // An empty list also returns 0, so it takes the error text to tell it from a failed batch.
  QString none;
  EXPECT_EQ(module->recordPresetsInLocalDB({}, none), 0);
  EXPECT_EQ(none, "");
}

}  // namespace

namespace {

TEST_F(BatchRecord, MovingACollectionRenamesItsRowsAndTheirFiles) {
  add(1, "A", "Old");
  add(2, "B", "Old");
  add(3, "C", "Other");
  sql("UPDATE effects_cache_t SET fileName = ? WHERE effectID = 1", {"/p/Old/A.vpp"});
  sql("UPDATE effects_cache_t SET fileName = ? WHERE effectID = 2", {"/elsewhere/B.vpp"});
  // This path lies under the moved folder, but the row belongs to another collection, so neither
  // of its columns may change.
  sql("UPDATE effects_cache_t SET fileName = ? WHERE effectID = 3", {"/p/Old/C.vpp"});
  QString error;
  ASSERT_TRUE(module->moveCollectionInLocalDB("Old", "New", "/p/Old", "/p/New", error));
  EXPECT_EQ(value("SELECT genre FROM effects_cache_t WHERE effectID = 1").toString(), "New");
  EXPECT_EQ(value("SELECT fileName FROM effects_cache_t WHERE effectID = 1").toString(), "/p/New/A.vpp");
  EXPECT_EQ(value("SELECT fileName FROM effects_cache_t WHERE effectID = 2").toString(), "/elsewhere/B.vpp");
  EXPECT_EQ(value("SELECT genre FROM effects_cache_t WHERE effectID = 3").toString(), "Other");
  EXPECT_EQ(value("SELECT fileName FROM effects_cache_t WHERE effectID = 3").toString(), "/p/Old/C.vpp");
}

}  // namespace
