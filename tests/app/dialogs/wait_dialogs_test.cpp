// Wait boxes: the animation and its frame slider, and the shared box opened from a thread.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QSlider>
#include <QTest>

#include "app_test_env.h"
#include "dialogs/wait_dialogs.h"

namespace {

TEST(WaitDialogs, FrameSliderMaximum) {
  const struct {
    int frame, frameCount, current, expected;
  } cases[] = {
      {-1, 12, 11, 0},  // no frame: nothing to slide over
      {3, 12, 0, 11},   // a known frame count decides
      {20, 12, 11, 11},
      {5, 0, 2, 5},     // unknown count: the highest frame seen
      {1, 0, 5, 5},
      {0, -1, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vlFrameSliderMaximum(c.frame, c.frameCount, c.current), c.expected)
        << c.frame << " " << c.frameCount << " " << c.current;
}

TEST(WaitDialogs, AnimatedBoxPlaysTheBuiltAnimation) {
  apptest::app();
  VlAnimatedWaitDialog dialog;
  ASSERT_TRUE(dialog.animation()->isValid());
  EXPECT_EQ(dialog.animation()->frameCount(), 12);
  EXPECT_EQ(dialog.animation()->speed(), 150);
  EXPECT_EQ(dialog.size(), QSize(400, 100));
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(dialog.message(), QStringLiteral("Processing... Please Wait !"));
  dialog.setMessage(QStringLiteral("Smart Sync In Progress..."));
  EXPECT_EQ(dialog.message(), QStringLiteral("Smart Sync In Progress..."));
  EXPECT_EQ(dialog.slider()->maximum(), 11);
  EXPECT_FALSE(dialog.slider()->isVisible());
  // The slider follows the movie's frames.
  QTRY_VERIFY_WITH_TIMEOUT(dialog.slider()->value() > 0, 3000);
  EXPECT_EQ(dialog.slider()->value(), dialog.animation()->currentFrameNumber());
}

TEST(WaitDialogs, PlainBoxHasItsFixedSize) {
  apptest::app();
  VlWaitDialog plain;
  EXPECT_EQ(plain.size(), QSize(240, 80));
}

TEST(WaitDialogs, SharedWaitOpensItsBoxOnTheGuiThread) {
  apptest::app();
  VLWait* wait = VLWait::instance();
  EXPECT_EQ(wait, VLWait::instance());
  wait->stop();  // no box: nothing happens
  EXPECT_EQ(wait->box(), nullptr);

  QWidget parent;
  wait->init(QStringLiteral("Copying presets"), &parent);
  EXPECT_EQ(wait->box(), nullptr);
  wait->start();
  ASSERT_TRUE(wait->wait(5000));
  QTRY_VERIFY_WITH_TIMEOUT(wait->box() != nullptr, 3000);
  EXPECT_EQ(wait->box()->thread(), qApp->thread());
  EXPECT_EQ(wait->box()->text(), QStringLiteral("Copying presets"));
  EXPECT_EQ(wait->box()->icon(), QMessageBox::Information);
  EXPECT_EQ(wait->box()->parentWidget(), &parent);
  wait->stop();
  EXPECT_EQ(wait->box(), nullptr);

  // A stop that comes before the GUI thread got round to opening keeps the box closed.
  wait->start();
  ASSERT_TRUE(wait->wait(5000));
  wait->stop();
  QApplication::processEvents();
  EXPECT_EQ(wait->box(), nullptr);
}

}  // namespace
