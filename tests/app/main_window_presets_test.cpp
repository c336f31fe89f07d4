// The window side of presets: thumbnails of a preset on the current image, the thumbnail
// cache road, hovering rules, built-in collections, the hover preview and snapshots.
#include <QLabel>
#include <QPropertyAnimation>

#include "param_history.h"
#include "presets_fixture.h"
#include "vl_preset_preview_widget.h"
#include "vl_preview_cache.h"
#include "window_wait.h"

namespace {

using apptest::PresetsWindow;

class WindowPresets : public PresetsWindow {};

TEST_F(WindowPresets, ThumbnailStepFollowsTheImageSize) {
  const struct {
    int w, h, scale;
  } cases[] = {{4000, 3000, 8}, {800, 600, 1}, {1000, 700, 2}, {100, 80, 1}};
  for (const auto& c : cases) {
    open(c.w, c.h);
    PresetItem item;
    item.params = kDefaultParams;
    bool rendered = false;
    const QImage thumb = w->procPresetThumbView(&item, &rendered);
    EXPECT_TRUE(rendered);
    const auto call = lastCall();
    EXPECT_EQ(call.at("scale"), std::to_string(c.scale)) << c.w;
    EXPECT_EQ(call.at("w"), "240");
    EXPECT_EQ(call.at("h"), "180");
    EXPECT_EQ(call.at("progress"), "0");
    EXPECT_EQ(thumb.size(), QSize(600, 450)) << c.w;
    w.reset();
  }
}

TEST_F(WindowPresets, ThumbnailShowsTheRenderedCentreOrTheUnprocessedCropOnFailure) {
  open(1000, 700);  // step 2: the centre 480 x 360 sampled every second pixel
  PresetItem item;
  bool rendered = false;
  QImage thumb = w->procPresetThumbView(&item, &rendered);
  ASSERT_TRUE(rendered);
  const QImage small = thumb.scaled(240, 180);
  // Pixel (x, y) of the crop is image pixel (260 + 2x, 170 + 2y), inverted by the stand-in.
  const QPoint samples[] = {{10, 10}, {120, 90}, {200, 150}};
  for (QPoint p : samples) {
    const int ix = 260 + 2 * p.x(), iy = 170 + 2 * p.y();
    const QColor got = small.pixelColor(p);
    EXPECT_NEAR(got.red(), 255 - img->value(ix, iy, 0), 40) << p.x();
  }
  ::setenv("VL_FAKE_ENGINE", "fail", 1);
  thumb = w->procPresetThumbView(&item, &rendered);
  EXPECT_FALSE(rendered);
  const QImage crop = thumb.scaled(240, 180);
  EXPECT_NEAR(crop.pixelColor(120, 90).red(), img->value(260 + 240, 170 + 180, 0), 40);
  ::setenv("VL_FAKE_ENGINE", "invert", 1);
}

TEST_F(WindowPresets, ThumbPixmapsAreRenderedOncePerPreset) {
  open();
  VLPreviewCache* cache = VLPreviewCache::instance();
  cache->clearCache();
  PresetItem item;
  item.puid = 4242;
  item.mainWindow = w.get();
  const int calls = engineCalls();
  const QPixmap* first = item.getThumbPixmap();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), QSize(500, 375));  // the window's preview size from construction
  EXPECT_EQ(engineCalls(), calls + 1);
  EXPECT_EQ(item.getThumbPixmap(), first);  // cached: not rendered again
  EXPECT_EQ(engineCalls(), calls + 1);

  // A failed render is shown but not cached: the next call tries again.
  ::setenv("VL_FAKE_ENGINE", "fail", 1);
  PresetItem failing;
  failing.puid = 4343;
  failing.mainWindow = w.get();
  EXPECT_NE(failing.getThumbPixmap(), nullptr);
  EXPECT_FALSE(cache->previewExists(4343));
  ::setenv("VL_FAKE_ENGINE", "invert", 1);
  EXPECT_NE(failing.getThumbPixmap(), nullptr);
  EXPECT_TRUE(cache->previewExists(4343));

  // A full cache: rendered, nothing cached, null.
  QPixmap dot(1, 1);
  dot.fill(Qt::red);
  for (int id = 0; cache->count() < VLPreviewCache::kLimit; ++id) cache->insert(100000 + id, &dot);
  PresetItem late;
  late.puid = 4444;
  late.mainWindow = w.get();
  const int before = engineCalls();
  EXPECT_EQ(late.getThumbPixmap(), nullptr);
  EXPECT_EQ(engineCalls(), before + 1);
  cache->clearCache();
}

TEST_F(WindowPresets, HoveringNeedsAReadyActiveWindowWithoutProgress) {
  img = std::make_unique<apptest::SourceImage>(64, 48, 1);
  w.reset(img->window());
  ASSERT_TRUE(apptest::shown(w.get()));
  ASSERT_TRUE(apptest::focused(w.get()));
  EXPECT_FALSE(w->okToHover());  // before pre-processing
  ASSERT_TRUE(w->doPreProcessing(false));
  EXPECT_TRUE(w->okToHover());
  w->doProgressProc(1, 4);
  EXPECT_FALSE(w->okToHover());
  w->doProgressProc(4, 4);
  EXPECT_TRUE(w->okToHover());
}

TEST_F(WindowPresets, BuiltInCollectionsAreTheFourShippedNames) {
  for (const char* name : {"Cartoon Collection", "Crisp Collection", "Skin Collection", "Stylized Edges Collection"})
    EXPECT_TRUE(MyMainWindow::isBuiltInCollection(name)) << name;
  for (const char* name : {"crisp collection", "Crisp Collection ", "Portraits", ""})
    EXPECT_FALSE(MyMainWindow::isBuiltInCollection(name)) << name;
}

TEST_F(WindowPresets, AVisiblePreviewChangesWithoutSlidingAgain) {
  open();
  QPixmap a(450, 300);
  a.fill(Qt::red);
  w->previewPreset("First", 0, a);
  VLPresetPreviewWidget* preview = w->presetPreview();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->isVisible());
  // as high as its picture and caption (margins 20 and 6, 4 between them)
  EXPECT_EQ(preview->size(), QSize(500, 20 + 300 + 4 + preview->captionLabel()->height() + 6));
  // slid in next to the panel
  EXPECT_TRUE(apptest::waitFor([&] { return preview->x() == w->presets()->width(); }, "the preview to slide in"));
  preview->move(10, 10);
  w->previewPreset("Second", 0, QPixmap());  // none yet: the frame keeps its size
  QTest::qWait(100);
  EXPECT_EQ(preview->pos(), QPoint(10, 10));
  EXPECT_EQ(preview->pictureLabel()->size(), QSize(450, 300));
  EXPECT_EQ(preview->name(), "Second");
  w->handlePresetItemApplied();
  EXPECT_FALSE(preview->isVisible());
}

TEST_F(WindowPresets, WindowSnapshotsApplyTheCapturedParameters) {
  open();
  w->gotoNextSnap();  // none: nothing
  const int entries = int(w->imageData()->history()->undoStates().size());
  EXPECT_EQ(int(w->imageData()->history()->undoStates().size()), entries);
  piParam p = kDefaultParams;
  p.Strength = 4;
  w->setParams(&p);
  w->captureSnapshot();
  EXPECT_EQ(w->snapshotCount(), 1);
  piParam q = kDefaultParams;
  w->setParams(&q);
  w->gotoPrevSnap();
  EXPECT_EQ(w->params().Strength, 4.0);
  EXPECT_EQ(int(w->imageData()->history()->undoStates().size()), entries + 1);
}

}  // namespace
