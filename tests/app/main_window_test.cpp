#include <gtest/gtest.h>

#include <QLibrary>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app_test_env.h"
#include "param_history.h"
#include "vl_slider.h"

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include "window_wait.h"

namespace {

using apptest::EngineScope;
using apptest::SourceImage;

bool twoDecimals(double v) { return std::fabs(v * 100 - std::round(v * 100)) < 1e-6; }

TEST(MainWindowParams, RandomParametersLieInTheirRangesAndRepeatForASeed) {
  for (unsigned seed = 0; seed < 1000; seed += 7) {
    piParam p;
    MyMainWindow::randParamsWithSeed(&p, seed);
    const double lo[9] = {0, 4, 0, 0, 0.7, 0, 0, 0.25, 0.8};
    const double hi[9] = {8, 25, 1.5, 3, 4, 5, 1, 4, 6};
    for (int k = 0; k < 9; ++k) {
      const double v = paramField(p, k);
      EXPECT_GE(v, lo[k]) << kParams[k].key;
      EXPECT_LE(v, hi[k]) << kParams[k].key;
      EXPECT_TRUE(twoDecimals(v)) << v;
    }
    piParam again;
    MyMainWindow::randParamsWithSeed(&again, seed);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(paramField(p, k), paramField(again, k));
  }
}

// The nine sliders, group by group, as the window builds them at the default values.
TEST(MainWindowParams, SliderTable) {
  struct Row {
    const char *key, *label, *shown;
    double min, max, defaultValue;
    const char* toolTip;
  };
  const Row rows[9] = {
      {"CIT", "Strength", "0", 0, 8, 0, "Overall strength of the effect. Affects both image clarity and edge smoothness."},
      {"CTH", "Threshold", "0.50", 0, 1.5, 0.5,
       "Features weaker than this value are removed. A higher value produces cleaner images."},
      {"CRD", "Radius", "8", 4, 25, 8,
       "Radius of effect in pixels. A higher value will produce a flatter effect. \nUsed together with Strength and "
       "Threshold."},
      {"ELA", "Accent", "0", 0, 5, 0, "Strength of edge smoothness. A higher value produces a curly effect."},
      {"ERD", "Radius", "1.50", 0.7, 4, 1.5, "Size of edge processing. Larger values produce thicker edges."},
      {"ESP", "Sharpness", "1.00", 0, 3, 1, "Sharpness of edges. Higher values produce more pronounced edges."},
      {"TKT", "Texture", "0.00", 0, 1, 0, "Determines how much original texture is preserved."},
      {"TBT", "Boost", "1.00", 0.25, 4, 1,
       "A value >1 boosts small texture. A value <1 suppresses \nweak texture while keep the strong unchanged."},
      {"TRN", "Size", "2.00", 0.8, 6, 2, "Sets the fineness of texture (in pixels)."}};
  const char* headers[3] = {"&SORBEL", "&EDGES", "&TEXTURE"};
  EngineScope engine;
  SourceImage img(10, 10, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  const QList<VlSlider*> sliders = w->findChildren<VlSlider*>();
  ASSERT_EQ(sliders.size(), 9);
  const QList<VlHeaderButton*> buttons = w->findChildren<VlHeaderButton*>();
  ASSERT_EQ(buttons.size(), 3);
  for (int i = 0; i < 9; ++i) {
    const Row& r = rows[i];
    const VlSlider* s = sliders[i];
    SCOPED_TRACE(r.key);
    EXPECT_EQ(s->key(), QLatin1String(r.key));
    EXPECT_EQ(s->label()->text(), QLatin1String(r.label));
    EXPECT_EQ(s->edit()->text(), QLatin1String(r.shown));
    EXPECT_EQ(s->minimum(), r.min);
    EXPECT_EQ(s->maximum(), r.max);
    EXPECT_EQ(s->defaultValue(), r.defaultValue);
    EXPECT_EQ(s->value(), r.defaultValue);
    EXPECT_EQ(s->slider()->minimum(), int(r.min * 100));
    EXPECT_EQ(s->slider()->maximum(), int(r.max * 100));
    EXPECT_EQ(s->toolTip(), QString::fromUtf8(r.toolTip));
    EXPECT_EQ(buttons[i / 3]->text(), QLatin1String(headers[i / 3]));
    EXPECT_EQ(s->parentWidget(), sliders[3 * (i / 3)]->parentWidget());  // three to a frame
  }
  EXPECT_NE(sliders[0]->parentWidget(), sliders[3]->parentWidget());
}

TEST(MainWindowParams, ConstructionRecordsTheStartAndResetRecordsBeforeItRenders) {
  EngineScope engine;
  SourceImage img(10, 10, 1);
  piParam start = kDefaultParams;
  start.Strength = 3;
  std::unique_ptr<MyMainWindow> w(img.window(start));
  ParamHistory* h = w->imageData()->history();
  ASSERT_EQ(h->undoStates().size(), 1);
  EXPECT_EQ(h->status(), 0);
  EXPECT_EQ(w->paramValues().value("CIT"), 3.0);
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "doResetAll"));
  EXPECT_EQ(w->params().Strength, 0.0);
  EXPECT_EQ(h->undoStates().size(), 2);
  EXPECT_EQ(h->undoStates().last().Strength, 0.0);
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "doRandParams"));
  EXPECT_EQ(h->undoStates().size(), 3);
  for (int k = 0; k < 9; ++k)
    EXPECT_EQ(paramField(h->undoStates().last(), k), paramField(w->params(), k));
}

TEST(MainWindowParams, ExchangePresetChangesOnlyTheRecord) {
  EngineScope engine;
  SourceImage img(10, 10, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  w->readPreset(QStringLiteral("<VarnelSorbel3 Version=\"3\"><Parameters PARAM_GROUP=\"A\" CIT=\"2000\" "
                               "CRD=\"30000\"/></VarnelSorbel3>"));
  w->setDefaultParams();
  EXPECT_EQ(w->params().Strength, 2.0);
  EXPECT_EQ(w->params().Radius, 30.0);
  EXPECT_EQ(w->paramValues().value("CIT"), 0.0);  // the map (and sliders) keep their values
}

struct RenderCase {
  const char* behaviour;
  int pixelType;
  int result;
  bool inverted;
};

// How a case reads in test names and failures.
void PrintTo(const RenderCase& c, std::ostream* os) {
  *os << c.behaviour << ' ' << (c.pixelType == 3 ? 16 : 8) << "-bit, result " << c.result
      << (c.inverted ? ", inverted" : ", untouched");
}

class FinalRenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(FinalRenderTest, OkRendersInPlaceAndRecordsTheResult) {
  const RenderCase c = GetParam();
  EngineScope engine(VL_FAKE_ENGINE_LIB, c.behaviour);
  SourceImage img(33, 17, c.pixelType);
  std::unique_ptr<MyMainWindow> w(img.window());
  w->okClicked();
  EXPECT_EQ(w->result(), c.result);
  EXPECT_TRUE(w->isFinished());
  for (int y : {0, 16})
    for (int x : {0, 32})
      for (int ch = 0; ch < 3; ++ch) {
        const int original = img.value(x, y, ch);
        EXPECT_EQ(img.get(x, y, ch), c.inverted ? img.maxValue() - original : original);
      }
}

INSTANTIATE_TEST_SUITE_P(Engines, FinalRenderTest,
                         ::testing::Values(RenderCase{"invert", 1, 0, true}, RenderCase{"invert", 3, 0, true},
                                           RenderCase{"cancel", 1, 1, false}, RenderCase{"fail", 3, -1, false},
                                           RenderCase{"noop", 1, 0, false}),
                         [](const ::testing::TestParamInfo<RenderCase>& i) {
                           return std::string(i.param.behaviour) + (i.param.pixelType == 3 ? "16" : "8");
                         });

TEST(FinalRender, CancelLeavesTheSourceAndASecondEndingChangesNothing) {
  EngineScope engine;
  SourceImage img(12, 9, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  w->cancelClicked();
  EXPECT_EQ(w->result(), 1);
  w->okClicked();  // a late OK (queued behind the first ending) must not render
  EXPECT_EQ(w->result(), 1);
  EXPECT_EQ(img.get(3, 4, 2), img.value(3, 4, 2));

  SourceImage img2(12, 9, 1);
  std::unique_ptr<MyMainWindow> w2(img2.window());
  w2->okClicked();
  ASSERT_EQ(w2->result(), 0);
  w2->okClicked();     // no second render over the result
  w2->cancelClicked(); // and no cancel after it
  EXPECT_EQ(w2->result(), 0);
  EXPECT_EQ(img2.get(3, 4, 2), 255 - img2.value(3, 4, 2));
}

TEST(FinalRender, SecondOkAndPreviewsDuringTheRenderAreRefused) {
  EngineScope engine;
  SourceImage img(40, 30, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  ASSERT_TRUE(w->doPreProcessing(false));
  QRect all(0, 0, 40, 30);
  w->imageData()->setInRectDec(all, 1);
  // Delivered by the progress display's event processing while the engine works.
  bool ran = false, renderingSeen = false;
  QTimer::singleShot(0, w.get(), [&] {
    ran = true;
    renderingSeen = w->isRendering();
    w->okClicked();
    w->doViewChanged();  // would enter the engine again
  });
  w->okClicked();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(renderingSeen);
  EXPECT_EQ(w->result(), 0);
  EXPECT_EQ(w->lastEngineResult(), 1);
  EXPECT_EQ(w->imageData()->processedImage(), nullptr);  // no preview pass ran
  EXPECT_EQ(img.get(5, 5, 0), 255 - img.value(5, 5, 0));  // rendered exactly once
}

// During the final render the bottom bar says what runs, whatever an earlier task left
// there (an update check still showing its progress), and OK is disabled.
TEST(FinalRender, TheBottomBarSaysTheWholeImageRendersAndOkIsOff) {
  EngineScope engine;
  SourceImage img(40, 30, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  ASSERT_TRUE(apptest::shown(w.get()));
  ASSERT_TRUE(w->doPreProcessing(false));
  w->setProgressText(QStringLiteral("Checking for updates ..."));
  w->doProgressProc(10, 100);
  QString shown;
  bool okEnabled = true, labelVisible = false;
  QTimer::singleShot(0, w.get(), [&] {
    shown = w->progressLabel()->text();
    labelVisible = w->progressLabel()->isVisible();
    okEnabled = w->button("ok")->isEnabled();
  });
  w->okClicked();
  EXPECT_EQ(w->result(), 0);
  EXPECT_TRUE(labelVisible);
  EXPECT_TRUE(shown.contains("Rendering the whole image")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("CANCEL stops it")) << shown.toStdString();
  EXPECT_FALSE(okEnabled);
}

// CANCEL, Esc and closing the window during the final render stop the engine at its next
// progress report: the run ends cancelled with the source untouched.
TEST(FinalRender, CancelEscOrClosingDuringTheRenderCancelsIt) {
  const std::vector<std::pair<const char*, std::function<void(MyMainWindow*)>>> endings = {
      {"CANCEL", [](MyMainWindow* w) { QTest::mouseClick(w->button("cancel"), Qt::LeftButton); }},
      {"Esc", [](MyMainWindow* w) { QTest::keyClick(w, Qt::Key_Escape); }},
      {"close", [](MyMainWindow* w) { w->close(); }},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.first);
    EngineScope engine;
    SourceImage img(40, 30, 1);
    std::unique_ptr<MyMainWindow> w(img.window());
    ASSERT_TRUE(apptest::shown(w.get()));
    ASSERT_TRUE(apptest::focused(w.get()));  // Esc reaches CANCEL's shortcut in the active window
    ASSERT_TRUE(w->doPreProcessing(false));
    bool blocked = true;
    QTimer::singleShot(0, w.get(), [&] {
      // Other input is dropped while the render runs.
      QTest::mouseClick(w->button("ok"), Qt::LeftButton);
      QTest::keyClick(w.get(), Qt::Key_Return, Qt::ControlModifier);
      blocked = w->isRendering() && !w->isFinished();
      ending.second(w.get());
      // The button's animated click lands a moment later, still inside the render.
      QTest::qWait(150);
    });
    w->okClicked();
    EXPECT_TRUE(blocked);
    EXPECT_EQ(w->lastEngineResult(), 0);
    EXPECT_EQ(w->result(), 1);
    EXPECT_TRUE(w->isFinished());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(img.get(5, 5, 0), img.value(5, 5, 0));
    // A second OK stays refused.
    w->okClicked();
    EXPECT_EQ(w->result(), 1);
  }
}

// A CANCEL click or closing the window that reaches the window after the engine's last
// progress report, while the engine still finishes the render, cancels it: nothing is
// handed back. The input is queued as the display server's is, and read only once the
// engine has returned.
TEST(FinalRender, CancelArrivingAfterTheLastProgressReportCancels) {
  using Arrive = void (*)(MyMainWindow*);
  const std::vector<std::pair<const char*, Arrive>> endings = {
      {"CANCEL",
       [](MyMainWindow* w) {
         QToolButton* cancel = w->button("cancel");
         const QPointF at(cancel->width() / 2, cancel->height() / 2);
         for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
           QCoreApplication::postEvent(cancel, new QMouseEvent(type, at, cancel->mapToGlobal(at), Qt::LeftButton,
                                                               type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                                 : Qt::NoButton,
                                                               Qt::NoModifier));
       }},
      {"close", [](MyMainWindow* w) { QMetaObject::invokeMethod(w, "close", Qt::QueuedConnection); }},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.first);
    EngineScope engine;
    SourceImage img(40, 30, 1);
    std::unique_ptr<MyMainWindow> w(img.window());
    ASSERT_TRUE(apptest::shown(w.get()));
    ASSERT_TRUE(w->doPreProcessing(false));
    using SetTailHook = void (*)(void (*)(void*), void*);
    const auto setTailHook = reinterpret_cast<SetTailHook>(gVlLib_p->library->resolve("vlFakeEngineSetTailHook"));
    ASSERT_NE(setTailHook, nullptr);
    struct Tail {
      MyMainWindow* window;
      Arrive arrive;
      bool reached = false;
    } tail{w.get(), ending.second};
    setTailHook([](void* t) {
      auto* tail = static_cast<Tail*>(t);
      tail->reached = true;
      tail->arrive(tail->window);
    }, &tail);
    w->okClicked();
    setTailHook(nullptr, nullptr);
    EXPECT_TRUE(tail.reached);
    EXPECT_EQ(w->lastEngineResult(), 0);
    EXPECT_EQ(w->result(), 1);
    EXPECT_TRUE(w->isFinished());
    EXPECT_FALSE(w->isVisible());
  }
}

// A shown 40 x 30 window, set up, whose preview covers the whole image at full size.
struct WindowWithPreviewArea {
  EngineScope engine;
  SourceImage img{40, 30, 1};
  std::unique_ptr<MyMainWindow> w{img.window()};

  bool ready() {
    if (!apptest::shown(w.get()) || !w->doPreProcessing(false)) return false;
    QRect all(0, 0, 40, 30);
    w->imageData()->setInRectDec(all, 1);
    return true;
  }
};

// OK pressed while a preview is in the engine waits until that preview has stopped and then
// renders; a CANCEL during that render still stops it.
TEST(FinalRender, CancelAfterAnOkThatWaitedBehindAPreviewCancels) {
  WindowWithPreviewArea shown;
  ASSERT_TRUE(shown.ready());
  SourceImage& img = shown.img;
  std::unique_ptr<MyMainWindow>& w = shown.w;
  bool okBehindPreview = false, cancelInRender = false;
  std::function<void()> cancelOnceRendering = [&] {
    if (w->isFinished()) return;
    if (!w->isRendering()) {
      QTimer::singleShot(0, w.get(), cancelOnceRendering);
      return;
    }
    cancelInRender = true;
    QTest::mouseClick(w->button("cancel"), Qt::LeftButton);
  };
  // Delivered by the preview's progress display while the engine works on the preview.
  QTimer::singleShot(0, w.get(), [&] {
    okBehindPreview = gVlLib_p->inEffect() && !w->isRendering();
    QTest::mouseClick(w->button("ok"), Qt::LeftButton);
    QTimer::singleShot(0, w.get(), cancelOnceRendering);
  });
  w->doViewChanged();
  EXPECT_TRUE(okBehindPreview);
  ASSERT_TRUE(apptest::waitFor([&] { return w->isFinished(); }, "the render that OK started after the preview"));
  EXPECT_TRUE(cancelInRender);
  EXPECT_EQ(w->lastEngineResult(), 0);
  EXPECT_EQ(w->result(), 1);
  EXPECT_EQ(img.get(5, 5, 0), img.value(5, 5, 0));
}

// OK and then CANCEL, both while a preview is in the engine (a slow machine reads them at
// one of its progress reports): both wait for the preview to stop, and the run ends
// cancelled, with nothing rendered into the source.
TEST(FinalRender, OkThenCancelWhileAPreviewRunsEndsCancelled) {
  WindowWithPreviewArea shown;
  ASSERT_TRUE(shown.ready());
  SourceImage& img = shown.img;
  std::unique_ptr<MyMainWindow>& w = shown.w;
  bool bothInPreview = false;
  QTimer::singleShot(0, w.get(), [&] {
    bothInPreview = gVlLib_p->inEffect() && !w->isRendering();
    QTest::mouseClick(w->button("ok"), Qt::LeftButton);
    QTest::mouseClick(w->button("cancel"), Qt::LeftButton);
  });
  w->doViewChanged();
  EXPECT_TRUE(bothInPreview);
  ASSERT_TRUE(apptest::waitFor([&] { return w->isFinished(); }, "the end of the run after OK and CANCEL"));
  EXPECT_EQ(w->result(), 1);
  EXPECT_EQ(img.get(5, 5, 0), img.value(5, 5, 0));
}

TEST(FinalRender, ApplyForLumethRendersWithoutAWindow) {
  EngineScope engine;
  SourceImage img(20, 10, 3);
  std::unique_ptr<MyMainWindow> w(img.window());
  w->applyForLumeth();
  EXPECT_EQ(w->result(), 0);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(img.get(19, 9, 2), 32768 - img.value(19, 9, 2));
}

TEST(FinalRender, ClosingTheWindowCancels) {
  EngineScope engine;
  SourceImage img(20, 10, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  w->show();
  EXPECT_TRUE(w->close());
  EXPECT_EQ(w->result(), 1);
}

}  // namespace
