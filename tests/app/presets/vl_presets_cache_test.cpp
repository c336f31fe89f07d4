// The applied/snapshot/item cache and the preview cache.
#include <QPixmap>

#include "app_test_env.h"
#include "preset_item.h"
#include "vl_presets_cache.h"
#include "vl_preview_cache.h"

namespace {

// Checks two process-wide caches: one keeps parameters and preset items by id, the other preview
// pictures. Both are single instances shared by the tests of a run, so what one test inserts is
// still there for the next. The snapshot test therefore removes its ids again, and the preview
// test clears the cache at both ends.
bool zeros(const piParam& p) {
  for (int i = 0; i < 9; ++i)
    if ((&p.Strength)[i] != 0.0) return false;
  return true;
}

TEST(VLPresetsCache, AbsentIdsGiveZerosAndTheLastInsertWins) {
  apptest::app();
  VLPresetsCache* cache = VLPresetsCache::instance();
  EXPECT_EQ(cache, VLPresetsCache::instance());
  // An absent id gives the same zeros as stored zeros would; presetApplied and snapshotExists tell
  // the two apart.
  EXPECT_TRUE(zeros(cache->getAppliedParams(4711)));
  EXPECT_TRUE(zeros(cache->getSnapshotParams(4711)));
  EXPECT_EQ(cache->getPresetItem(4711), nullptr);

  cache->insertApplied(10, piParam{1, 8, 0.5, 1, 1.5, 0, 0, 1, 2});
  cache->insertApplied(10, piParam{2, 9, 0.5, 1, 1.5, 0, 0, 1, 2});
  EXPECT_TRUE(cache->presetApplied(10));
  EXPECT_EQ(cache->getAppliedParams(10).Strength, 2.0);
  EXPECT_EQ(cache->getAppliedParams(10).Radius, 9.0);

  PresetItem item;
  cache->insertPreset(11, &item);
  EXPECT_TRUE(cache->presetExists(11));
  EXPECT_EQ(cache->getPresetItem(11), &item);
}

TEST(VLPresetsCache, KeyListsKeepInsertionOrderAndUnknownRemovalsChangeNothing) {
  apptest::app();
  VLPresetsCache* cache = VLPresetsCache::instance();
  // Deliberately not in numeric order, so a sorted key list would not pass for insertion order.
  const QVector<int> ids{900, 17, 5000, 3};
  for (int id : ids) cache->insertSnapshot(id, piParam{double(id), 0, 0, 0, 0, 0, 0, 0, 0});
  cache->insertSnapshot(17, piParam{1, 0, 0, 0, 0, 0, 0, 0, 0});  // replacing keeps the place
  EXPECT_EQ(cache->getSnapshotPUIDs(), ids);
  EXPECT_TRUE(cache->anySnapshots());

  cache->removeSnapshot(123456);
  EXPECT_EQ(cache->getSnapshotPUIDs(), ids);
  cache->removeSnapshot(17);
  EXPECT_EQ(cache->getSnapshotPUIDs(), (QVector<int>{900, 5000, 3}));
  EXPECT_FALSE(cache->snapshotExists(17));
  // Strength was set to the id, so this shows that 5000 still finds its own values after an
  // earlier key was removed.
  EXPECT_EQ(cache->getSnapshotParams(5000).Strength, 5000.0);
  for (int id : {900, 5000, 3}) cache->removeSnapshot(id);
  EXPECT_FALSE(cache->anySnapshots());
}

TEST(VLPreviewCache, HoldsCopiesUpToItsLimitAndNeverANullPicture) {
  apptest::app();
  VLPreviewCache* cache = VLPreviewCache::instance();
  cache->clearCache();
  QPixmap null;
  cache->insert(1, &null);
  cache->insert(1, nullptr);
  EXPECT_FALSE(cache->previewExists(1));

  QPixmap red(4, 3);
  red.fill(Qt::red);
  cache->insert(1, &red);
  red.fill(Qt::blue);  // the cache keeps its own copy
  ASSERT_TRUE(cache->previewExists(1));
  EXPECT_EQ(cache->getPreview(1)->toImage().pixelColor(0, 0), QColor(Qt::red));

  // Id 1 is in already, so ids 2 to kLimit fill the cache exactly.
  for (int id = 2; id <= VLPreviewCache::kLimit; ++id) cache->insert(id, &red);
  EXPECT_EQ(cache->count(), VLPreviewCache::kLimit);
  // A full cache refuses a new id and does not push out an old one.
  cache->insert(VLPreviewCache::kLimit + 1, &red);
  EXPECT_FALSE(cache->previewExists(VLPreviewCache::kLimit + 1));
  EXPECT_EQ(cache->getPreview(VLPreviewCache::kLimit + 1), nullptr);

  // Frees one place, which lets the id refused above go in.
  cache->remove(5);
  EXPECT_FALSE(cache->previewExists(5));
  cache->insert(VLPreviewCache::kLimit + 1, &red);
  EXPECT_TRUE(cache->previewExists(VLPreviewCache::kLimit + 1));
  cache->clearCache();
  EXPECT_EQ(cache->count(), 0);
}

}  // namespace
