// Tiles, clickable labels, the hover preview frame and the thumbnail frame.
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app_test_env.h"
#include "preset_item.h"
#include "vl_clickable_label.h"
#include "vl_preset_item_widget.h"
#include "vl_preset_preview_widget.h"

namespace {

// Drives the small preset widgets with made-up mouse, enter and leave events and checks their
// geometry, styles, signals and timers. The helpers send events straight to a widget with
// sendEvent, so the handlers have run by the time a helper returns and no real pointer is needed.
// Signal spies count what a widget reports, and several tests depend on the running count, so the
// order of their steps matters. The preview tests also use the AUTO_HIDE_PREVIEW setting and real
// time.
void press(QWidget* w, QPoint at, Qt::MouseButton button) {
  QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)), button, button, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

void enter(QWidget* w) {
  QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
  QCoreApplication::sendEvent(w, &e);
}

void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QCoreApplication::sendEvent(w, &e);
}

TEST(PresetTile, SizesFollowTheGivenSizeAndThePalette) {
  apptest::app();
  PresetItem plain, coloured;
  coloured.paletteColors = {Qt::red};
  VLPresetItemWidget a(200, "Soft", 0, &plain, nullptr, false);
  VLPresetItemWidget b(200, "Soft", 1, &coloured, nullptr, true);
  EXPECT_EQ(a.width(), 250);
  // The tile is 50 wider than the given 200, and the name button gets 250 - 24 = 226, the rest
  // matching the star's width. The tile with a palette gives up 36 more: 226 - 36 = 190.
  EXPECT_EQ(a.nameButton()->width(), 226);
  EXPECT_EQ(b.nameButton()->width(), 190);
  EXPECT_EQ(a.nameButton()->text(), " Soft");
  EXPECT_EQ(a.presetItem(), &plain);
  EXPECT_EQ(b.id(), 1);
  EXPECT_EQ(a.starButton()->size(), QSize(24, 24));
}

TEST(PresetTile, PressesClicksAndKeysSelect) {
  apptest::app();
  PresetItem item;
  VLPresetItemWidget tile(200, "Soft", 0, &item, nullptr, false);
  tile.show();
  QSignalSpy clicked(&tile, &VLPresetItemWidget::presetClicked);
  // The point lies inside the 24 by 24 star area, where a press on the tile must not select it.
  press(&tile, QPoint(10, 10), Qt::LeftButton);  // the star's corner
  press(&tile, QPoint(100, 10), Qt::RightButton);
  EXPECT_FALSE(tile.isSelected());
  EXPECT_EQ(clicked.count(), 0);

  press(&tile, QPoint(100, 10), Qt::LeftButton);
  EXPECT_TRUE(tile.isSelected());
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked[0][0].value<PresetItem*>(), &item);
  EXPECT_EQ(tile.styleSheet(), VLPresetItemWidget::kSelectedStyle);

  tile.nameButton()->click();  // selected already: nothing
  EXPECT_EQ(clicked.count(), 1);
  tile.setSelectedViaKeyPress();  // a key press reports again
  EXPECT_EQ(clicked.count(), 2);

  QSignalSpy hovered(&tile, &VLPresetItemWidget::presetHoverEntered);
  enter(&tile);
  EXPECT_EQ(hovered.count(), 1);
  EXPECT_EQ(tile.styleSheet(), VLPresetItemWidget::kSelectedStyle);  // keeps its colour
  enter(&tile);  // no second enter without a leave
  EXPECT_EQ(hovered.count(), 1);

  // The pointer still counts as inside here, yet the tile goes to its normal style, not the
  // hovered one. The leave that follows is needed before another enter can count.
  tile.setUnSelected();
  EXPECT_EQ(tile.styleSheet(), VLPresetItemWidget::kNormalStyle);
  leave(&tile);
  enter(&tile);
  EXPECT_EQ(tile.styleSheet(), VLPresetItemWidget::kHoveredStyle);
  leave(&tile);
  EXPECT_EQ(tile.styleSheet(), VLPresetItemWidget::kNormalStyle);
  // Two in all: the first enter and the one after the leave; the repeated enter added nothing.
  EXPECT_EQ(hovered.count(), 2);
}

TEST(PresetTile, StarFollowsTheRatingAndTilesNeverDeleteTheirPreset) {
  apptest::app();
  // On the heap and outside the tile's scope, so that the rating can be read and the item deleted
  // after the tile is gone. A tile that deleted its preset would make both a use of freed memory.
  auto* item = new PresetItem;
  item->myRating = 1;
  {
    VLPresetItemWidget tile(200, "Soft", 0, item, nullptr, false);
    QSignalSpy fav(&tile, &VLPresetItemWidget::icon1Clicked);
    tile.starButton()->click();
    EXPECT_EQ(fav.count(), 1);
    EXPECT_EQ(tile.icon().cacheKey(), tile.starButton()->icon().cacheKey());
    // Compared as pixels, since two icons drawn alike can still have different cache keys.
    const QImage plain = VLPresetItemWidget::plainStar().pixmap(13, 13).toImage();
    EXPECT_EQ(tile.icon().pixmap(13, 13).toImage(), plain);
    // The rating is changed on the item without telling the tile; the click makes the star catch
    // up with it.
    item->myRating = 5;
    tile.starButton()->click();
    EXPECT_EQ(tile.icon().pixmap(13, 13).toImage(), VLPresetItemWidget::favoriteStar().pixmap(13, 13).toImage());
    PresetItem other;
    tile.setPresetItem(&other);  // the first item stays alive
    EXPECT_EQ(tile.presetItem(), &other);
  }
  EXPECT_EQ(item->myRating, 5);
  delete item;
}

TEST(ClickableLabel, ReportsLeftPressesOnly) {
  apptest::app();
  VLClickableLabel label(nullptr);
  EXPECT_EQ(label.id(), -1);
  label.setID(7);
  label.setName("cell");
  QSignalSpy clicked(&label, &VLClickableLabel::labelClicked);
  QSignalSpy entered(&label, &VLClickableLabel::labelEntered);
  press(&label, QPoint(1, 1), Qt::RightButton);
  press(&label, QPoint(1, 1), Qt::LeftButton);
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked[0][0].value<VLClickableLabel*>(), &label);
  const Qt::CursorShape before = label.cursor().shape();
  enter(&label);
  leave(&label);
  EXPECT_EQ(label.cursor().shape(), before);  // no cursor picture: unchanged
  // Without a cursor picture the enter event is not reported by labelEntered either.
  EXPECT_EQ(entered.count(), 0);
}

TEST(PresetPreview, FrameSizesAndCaption) {
  apptest::app();
  VLPresetPreviewWidget preview(500, nullptr, true, false);
  EXPECT_EQ(preview.size(), QSize(500, 500));
  EXPECT_EQ(preview.pictureLabel()->size(), QSize(450, 450));
  // A 4:3 picture larger than the square is fitted into it; the label and the frame take
  // its height, so the picture starts at the frame's top margin and the caption ends at
  // its bottom margin, with no empty band.
  QPixmap picture(500, 375);
  picture.fill(Qt::red);
  preview.setPixmap(picture);
  // 500 by 375 scaled to a width of 450 gives a height of 450 * 375 / 500 = 337.5, cut to 337.
  EXPECT_EQ(preview.pictureLabel()->pixmap().size(), QSize(450, 337));
  EXPECT_EQ(preview.pictureLabel()->size(), QSize(450, 337));
  EXPECT_EQ(preview.width(), 500);
  EXPECT_EQ(preview.pictureLabel()->geometry().top(), 20);
  // QRect's bottom() is the last row inside, hence the + 1. With the top at 20 and a height of 337
  // the bottom is 356, so the caption starts at 361, after a gap of 4.
  EXPECT_EQ(preview.captionLabel()->geometry().top(), preview.pictureLabel()->geometry().bottom() + 1 + 4);
  EXPECT_EQ(preview.height(), preview.captionLabel()->geometry().bottom() + 1 + 6);
  preview.setInfo("Soft Look");
  EXPECT_EQ(preview.name(), "Soft Look");
  EXPECT_EQ(preview.captionLabel()->text(), "Soft Look");
  EXPECT_EQ(preview.hideTimer()->interval(), 3000);
  preview.show();
  press(&preview, QPoint(10, 10), Qt::RightButton);  // any press hides it
  EXPECT_FALSE(preview.isVisible());
}

TEST(PresetPreview, HidesThreeSecondsAfterTheLastCaption) {
  apptest::app();
  // With the setting absent the preview hides by itself, which is the default this part relies on.
  QSettings().remove("AUTO_HIDE_PREVIEW");
  VLPresetPreviewWidget preview(500, nullptr, true, false);
  preview.show();
  preview.setInfo("A");
  // Once a second of A's countdown has gone, B restarts it. A machine that stalls this
  // test past the whole countdown has hidden the preview already: nothing to see then.
  QElapsedTimer sinceA;
  sinceA.start();
  // Ends when at most 2 s of the countdown are left, when the preview has hidden, or after 15 s,
  // so a timer that does not run cannot hang the test.
  while (preview.isVisible() && preview.hideTimer()->remainingTime() > 2000 && sinceA.elapsed() < 15000)
    QTest::qWait(20);
  if (!preview.isVisible()) GTEST_SKIP() << "the machine stalled the test past the 3 s countdown";
  ASSERT_LE(preview.hideTimer()->remainingTime(), 2000) << "A's countdown did not run within 15 s";
  preview.setInfo("B");  // restarts the countdown
  QElapsedTimer sinceB;
  sinceB.start();
  // At most 2000 ms were left just before, so more than that can only come from a restart.
  EXPECT_GT(preview.hideTimer()->remainingTime(), 2000);
  while (preview.isVisible() && sinceB.elapsed() < 15000) QTest::qWait(20);
  EXPECT_FALSE(preview.isVisible());
  EXPECT_GE(sinceB.elapsed(), 2500);  // not 1 s after "B" (coarse timers may fire 5 % early)

  QSettings().setValue("AUTO_HIDE_PREVIEW", false);
  VLPresetPreviewWidget stays(500, nullptr, true, false);
  stays.show();
  stays.setInfo("C");
  // A little longer than the 3000 ms countdown, so a preview that ignored the setting would be
  // hidden by now.
  QTest::qWait(3300);
  EXPECT_TRUE(stays.isVisible());
  QSettings().remove("AUTO_HIDE_PREVIEW");
}

TEST(PresetThumb, FitsTheImageInto240By180) {
  apptest::app();
  const struct {
    QSize image, thumb;
  } cases[] = {{{480, 360}, {240, 181}}, {{360, 360}, {181, 180}}, {{960, 360}, {240, 91}}};
  for (const auto& c : cases) {
    QImage image(c.image, QImage::Format_RGB32);
    image.fill(Qt::green);
    PresetThumb thumb(&image, nullptr);
    EXPECT_EQ(thumb.thumbnail()->size(), c.thumb) << c.image.width() << "x" << c.image.height();
    EXPECT_EQ(thumb.parent(), nullptr);
    EXPECT_EQ(thumb.label()->objectName(), "m_thumbViewLabel_p");
  }
}

}  // namespace
