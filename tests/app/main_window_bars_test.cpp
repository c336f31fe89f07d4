// The window's bars reach its commands through their own signals: the zoom menu's levels,
// the magnifier, RESET and the dice of the slider tool bar, and the right-panel button.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <iterator>
#include <memory>

#include "app_test_env.h"
#include "param_history.h"
#include "vl_image.h"

namespace {

using apptest::EngineScope;
using apptest::SourceImage;

struct BarsFixture : ::testing::Test {
  EngineScope engine;
  SourceImage img{2400, 1800, 1};
  std::unique_ptr<MyMainWindow> w;

  void SetUp() override {
    apptest::clearSettings();
    piParam start = kDefaultParams;
    start.Strength = 3;
    w.reset(img.window(start));
    w->resize(1100, 760);
    w->show();
  }
};

TEST_F(BarsFixture, ZoomMenuLevelsAndTheMagnifierSetTheirZooms) {
  VlImage* canvas = w->canvas();
  const double fit = canvas->getFitZoom();
  ASSERT_LT(fit, 0.5);
  QMenu* menu = w->button("zoomOptions")->menu();
  ASSERT_NE(menu, nullptr);
  const struct {
    const char* text;
    double zoom;  // 0: the fit zoom
  } levels[] = {{"400%", 4}, {"300%", 3}, {"200%", 2}, {"100%", 1}, {"Fit", 0}, {"50%", 0.5}};
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), int(std::size(levels)));
  for (int i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(levels[i].text);
    EXPECT_EQ(actions[i]->text(), levels[i].text);
    actions[i]->trigger();
    EXPECT_DOUBLE_EQ(canvas->zoom(), levels[i].zoom > 0 ? levels[i].zoom : fit);
  }
  // The magnifier: away from the fit zoom it goes to the fit zoom, at it to the level
  // chosen last (50 %).
  w->button("zoomToggle")->click();
  EXPECT_DOUBLE_EQ(canvas->zoom(), fit);
  w->button("zoomToggle")->click();
  EXPECT_DOUBLE_EQ(canvas->zoom(), 0.5);
}

TEST_F(BarsFixture, SliderToolBarAndPanelButtonsReachTheirCommands) {
  ParamHistory* h = w->imageData()->history();
  ASSERT_EQ(h->undoStates().size(), 1);
  w->button("reset")->click();
  EXPECT_EQ(w->params().Strength, 0.0);
  EXPECT_EQ(h->undoStates().size(), 2);
  w->button("random")->click();
  EXPECT_EQ(h->undoStates().size(), 3);
  EXPECT_TRUE(w->button("undo")->isEnabled());
  EXPECT_FALSE(w->button("redo")->isEnabled());

  QToolButton* right = w->button("right");
  const QImage shownIcon = right->icon().pixmap(8, 12).toImage();
  right->click();
  EXPECT_TRUE(w->rightPanelHidden());
  EXPECT_NE(right->icon().pixmap(8, 12).toImage(), shownIcon);
  right->click();
  EXPECT_FALSE(w->rightPanelHidden());
  EXPECT_EQ(right->icon().pixmap(8, 12).toImage(), shownIcon);
}

}  // namespace
