/*
 * Calls VLApp::notify directly to check what the application does with an event before a widget
 * sees it. While m_window is set, tool tips are dropped or passed on according to a setting, and
 * the space key switches that window's view instead of reaching the target. An exception thrown by
 * an event handler is kept inside the application until rethrowPendingError raises it.
 */
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QKeyEvent>
#include <QSettings>
#include <QTest>

#include <memory>

#include "app_test_env.h"
#include "window_wait.h"

namespace {

using apptest::EngineScope;
using apptest::SourceImage;

// Counts events before QWidget handles them, so a count that stays put means notify did not
// deliver the event.
class CountingWidget : public QWidget {
public:
  int tooltips = 0, keys = 0;
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) ++tooltips;
    if (e->type() == QEvent::KeyPress) ++keys;
    return QWidget::event(e);
  }
};

TEST(VLApp, ToolTipsFollowTheSettingWhileAWindowIsSet) {
  EngineScope engine;
  SourceImage img(8, 8, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  VLApp* app = apptest::app();
  CountingWidget target;
  QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
  QSettings().setValue("ENABLE_TOOLTIP", 0);
  app->notify(&target, &tip);
  EXPECT_EQ(target.tooltips, 1);  // no window yet: delivered
  app->m_window = w.get();
  EXPECT_TRUE(app->notify(&target, &tip));
  EXPECT_EQ(target.tooltips, 1);  // swallowed
  QSettings().setValue("ENABLE_TOOLTIP", 1);
  app->notify(&target, &tip);
  EXPECT_EQ(target.tooltips, 2);
  // The space key switches the window's view (original while held) and reaches no widget.
  // Held, it repeats as releases and presses, marked as repeats or not: the view stays.
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  EXPECT_TRUE(app->notify(&target, &space));
  EXPECT_EQ(w->previewMode(), 0);
  QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
  QKeyEvent repeatDown(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(app->notify(&target, &repeatUp));
    EXPECT_TRUE(app->notify(&target, &repeatDown));
    EXPECT_TRUE(app->notify(&target, &spaceUp));  // unmarked: a press follows at once
    EXPECT_TRUE(app->notify(&target, &space));
    EXPECT_EQ(w->previewMode(), 0);
  }
  // The event loop runs here so that a release from the rounds above, had the next press not
  // cancelled it, could still switch the view to 1.
  QTest::qWait(100);
  EXPECT_EQ(w->previewMode(), 0);
  EXPECT_TRUE(app->notify(&target, &spaceUp));
  EXPECT_TRUE(apptest::waitFor([&] { return w->previewMode() == 1; }, "the processed view after the release"));
  // Seven presses were sent, one at first and two in each of three rounds, and none may arrive.
  EXPECT_EQ(target.keys, 0);
  // The window dies with this test while the application object lives on, so its pointer is
  // cleared first.
  app->m_window = nullptr;
  QSettings().remove("ENABLE_TOOLTIP");
}

TEST(VLApp, ErrorsRaisedInEventHandlersAreKeptAndRaisedOnce) {
  VLApp* app = apptest::app();
  class Thrower : public QObject {
  public:
    // A string literal is thrown as const char*, the type the catch below must name to receive it.
    bool event(QEvent*) override { throw "handler failed"; }
  } thrower;
  QEvent e(QEvent::User);
  EXPECT_TRUE(app->notify(&thrower, &e));
  EXPECT_TRUE(app->hasPendingError());
  EXPECT_TRUE(vlAppStopRequested());
  try {
    app->rethrowPendingError();
    ADD_FAILURE() << "nothing raised";
  } catch (const char* text) {
    EXPECT_STREQ(text, "handler failed");
  }
  EXPECT_FALSE(app->hasPendingError());
  // The first call cleared the stored error, so a second has nothing to raise.
  EXPECT_NO_THROW(app->rethrowPendingError());
}

}  // namespace
