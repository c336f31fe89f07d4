// The parameter slider tells the window about a value only when an edit is complete, and
// the group header opens and closes its frame.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <memory>

#include "app_test_env.h"
#include "vl_slider.h"
#include "vl_style.h"

namespace {

// The sliders are children of parent, which deletes them, so plain pointers suffice. GoogleTest
// builds a new fixture for each test, and no value carries over. Each slider is made with its
// lowest, highest and default value, such as 4, 25 and 8 for radius.
struct SliderFixture : ::testing::Test {
  std::unique_ptr<QWidget> parent;
  VlSlider* radius = nullptr;
  VlSlider* threshold = nullptr;
  VlSlider* strength = nullptr;
  VlSlider* boost = nullptr;
  void SetUp() override {
    apptest::app();
    parent = std::make_unique<QWidget>();
    strength = new VlSlider(parent.get(), "Strength", "CIT", 0, 8, 0, "%5.0f", false);
    threshold = new VlSlider(parent.get(), "Threshold", "CTH", 0, 1.5, 0.5, "%5.2f", false);
    radius = new VlSlider(parent.get(), "Radius", "CRD", 4, 25, 8, "%5.0f", false);
    boost = new VlSlider(parent.get(), "Boost", "TBT", 0.25, 4, 1, "%5.2f", false);
  }
  // Types text into the edit box of s (replacing what it shows) and presses the key.
  static void type(VlSlider* s, const char* text, Qt::Key end = Qt::Key_Return) {
    // Backspace on the selected text empties the box, so an empty text tests a box with nothing in
    // it. The characters then go in as single key presses, which lets the box turn some of them
    // down.
    s->edit()->selectAll();
    QTest::keyClick(s->edit(), Qt::Key_Backspace);
    QTest::keyClicks(s->edit(), QString::fromLatin1(text));
    QTest::keyClick(s->edit(), end);
  }
};

TEST_F(SliderFixture, StartsAtTheDefaultShownInItsFormat) {
  EXPECT_EQ(radius->edit()->text(), "8");
  EXPECT_EQ(threshold->edit()->text(), "0.50");
  // The slider counts in hundredths, so the range 4 to 25 becomes 400 to 2500 and the default 8 is
  // 800.
  EXPECT_EQ(radius->slider()->minimum(), 400);
  EXPECT_EQ(radius->slider()->maximum(), 2500);
  EXPECT_EQ(radius->slider()->value(), 800);
  EXPECT_EQ(radius->key(), "CRD");
}

TEST_F(SliderFixture, ADragShowsEveryMoveButEmitsOnceAtTheRelease) {
  QSignalSpy changed(strength, &VlSlider::sliderChanged);
  QSlider* s = strength->slider();
  s->setSliderDown(true);
  for (int pos = 50; pos <= 500; pos += 50) {
    s->setSliderPosition(pos);
    // The integer division drops the fraction, as the box must: at 50 it shows 0 and at 150 it
    // shows 1.
    EXPECT_EQ(strength->edit()->text(), QString::number(pos / 100));
  }
  EXPECT_EQ(changed.count(), 0);
  s->setSliderDown(false);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<VlSlider*>(), strength);
  EXPECT_DOUBLE_EQ(strength->value(), 5);

  // A whole-number handle let go between two numbers rests on the one the box shows.
  s->setSliderDown(true);
  // 1.97 is shown as 1, so the release must settle on 100 rather than on the nearer 200.
  s->setSliderPosition(197);
  EXPECT_EQ(strength->edit()->text(), "1");
  s->setSliderDown(false);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_DOUBLE_EQ(strength->value(), 1);
  EXPECT_EQ(s->value(), 100);
  // Qt keeps the handle's position apart from the value, so either could be left behind at 197.
  EXPECT_EQ(s->sliderPosition(), 100);
}

// On a whole-number slider the steps and the bracket keys move to the next whole number
// in their direction (a hundredth or a tenth would leave the box's number unchanged).
TEST_F(SliderFixture, WholeNumberStepsMoveAWholeNumber) {
  struct Step {
    int key;
    double value;
  };
  // Each step starts where the last one ended: from the default 8 to 9, 8, 9, 8, 9, 8 and 25.
  // Every one changes the value, hence one signal for each.
  const Step steps[] = {{Qt::Key_Right, 9}, {Qt::Key_Left, 8}, {Qt::Key_PageUp, 9},  {Qt::Key_PageDown, 8},
                        {Qt::Key_BracketRight, 9}, {Qt::Key_BracketLeft, 8}, {Qt::Key_End, 25}};
  QSignalSpy changed(radius, &VlSlider::sliderChanged);
  for (const Step& st : steps) {
    QTest::keyClick(radius->slider(), Qt::Key(st.key));
    EXPECT_DOUBLE_EQ(radius->value(), st.value) << st.key;
    EXPECT_EQ(radius->slider()->value(), int(st.value * 100)) << st.key;
    EXPECT_EQ(radius->edit()->text(), QString::number(int(st.value))) << st.key;
  }
  EXPECT_EQ(changed.count(), int(std::size(steps)));
}

// One row of typed input: the member pointer picks the slider and end is the key that completes
// the edit. The text in shown is kept apart from value because the box does not always use the
// slider's format, as with "1.2" rather than "1.20".
struct TypedCase {
  VlSlider* SliderFixture::*slider;
  const char* text;
  Qt::Key end;
  double value;
  const char* shown;
};

// The box takes digits and a decimal point only (no sign, no letters, two decimals);
// Return, Enter and Tab take the value once, clamped to the range; an empty box is 0,
// raised to the minimum.
TEST_F(SliderFixture, TypedValuesAreNumbersClampedToTheRangeAndEmitOnce) {
  // In "-0.257" the sign and the third decimal are refused, leaving 0.25. On radius "3.5" is cut
  // to 3 and then raised to 4. An empty box is rewritten where the minimum is above 0 but stays
  // empty on threshold, where 0 is in range. Each row also changes the value left by the row
  // before it on the same slider, so these rows do not cover retyping the same value.
  const TypedCase cases[] = {
      {&SliderFixture::radius, "30", Qt::Key_Return, 25, "25"},
      {&SliderFixture::radius, "2", Qt::Key_Enter, 4, "4"},
      {&SliderFixture::radius, "1a2", Qt::Key_Tab, 12, "12"},
      {&SliderFixture::radius, "", Qt::Key_Return, 4, "4"},
      {&SliderFixture::radius, "9.7", Qt::Key_Return, 9, "9"},  // whole numbers: the integer part
      {&SliderFixture::radius, "12,6", Qt::Key_Tab, 12, "12"},   // a comma is the decimal point
      {&SliderFixture::radius, "3.5", Qt::Key_Return, 4, "4"},
      {&SliderFixture::threshold, "1,2", Qt::Key_Return, 1.2, "1.2"},
      {&SliderFixture::threshold, "1-", Qt::Key_Tab, 1, "1"},
      {&SliderFixture::threshold, "-0.257", Qt::Key_Return, 0.25, "0.25"},
      {&SliderFixture::threshold, "x", Qt::Key_Return, 0, ""},
      {&SliderFixture::boost, "", Qt::Key_Backtab, 0.25, "0.25"},
  };
  for (const TypedCase& c : cases) {
    VlSlider* s = this->*c.slider;
    QSignalSpy changed(s, &VlSlider::sliderChanged);
    type(s, c.text, c.end);
    EXPECT_EQ(changed.count(), 1) << c.text;
    EXPECT_DOUBLE_EQ(s->value(), c.value) << c.text;
    EXPECT_EQ(s->edit()->text(), c.shown) << c.text;
    EXPECT_EQ(s->slider()->value(), int(c.value * 100)) << c.text;
  }
}

TEST_F(SliderFixture, DoubleClickRestoresTheDefaultAndEmits) {
  threshold->updateSlider(1.2);
  QSignalSpy changed(threshold, &VlSlider::sliderChanged);
  QTest::mouseDClick(threshold->label(), Qt::LeftButton);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_DOUBLE_EQ(threshold->value(), 0.5);
  EXPECT_EQ(threshold->edit()->text(), "0.50");
}

TEST_F(SliderFixture, BracketKeysStepATenthWithinTheRange) {
  // 3.95 + 0.1 would be 4.05, so the first step stops at the maximum of 4; the second starts there
  // and gives 3.9.
  boost->updateSlider(3.95);
  QSignalSpy changed(boost, &VlSlider::sliderChanged);
  QTest::keyClick(boost->slider(), Qt::Key_BracketRight, Qt::NoModifier);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_DOUBLE_EQ(boost->value(), 4);
  EXPECT_EQ(boost->edit()->text(), "4.00");
  QTest::keyClick(boost->slider(), Qt::Key_BracketLeft, Qt::NoModifier);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_DOUBLE_EQ(boost->value(), 3.9);
}

TEST_F(SliderFixture, StepActionsEmitAndArrowKeysStepAHundredth) {
  QSignalSpy changed(threshold, &VlSlider::sliderChanged);
  // The three keys add up from the default: 0.5 + 0.01 = 0.51, then 0.51 - 0.1 = 0.41, then the
  // maximum of 1.5.
  QTest::keyClick(threshold->slider(), Qt::Key_Right);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_DOUBLE_EQ(threshold->value(), 0.51);
  QTest::keyClick(threshold->slider(), Qt::Key_PageDown);  // page step down: -0.1
  EXPECT_EQ(changed.count(), 2);
  EXPECT_DOUBLE_EQ(threshold->value(), 0.41);
  QTest::keyClick(threshold->slider(), Qt::Key_End);
  EXPECT_EQ(changed.count(), 3);
  EXPECT_DOUBLE_EQ(threshold->value(), 1.5);
}

TEST_F(SliderFixture, TheMouseWheelChangesNothing) {
  QSignalSpy changed(radius, &VlSlider::sliderChanged);
  // An angle delta of 120 is one notch of an ordinary wheel, which a plain QSlider would take as a
  // step.
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(radius->slider(), &wheel);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(radius->slider()->value(), 800);
  EXPECT_DOUBLE_EQ(radius->value(), 8);
}

TEST_F(SliderFixture, ProgrammaticSetClampsWithoutASignal) {
  QSignalSpy changed(radius, &VlSlider::sliderChanged);
  radius->updateSlider(30);
  EXPECT_DOUBLE_EQ(radius->value(), 25);
  EXPECT_EQ(radius->slider()->value(), 2500);
  EXPECT_EQ(radius->edit()->text(), "25");
  strength->updateSlider(7.9);
  EXPECT_EQ(strength->edit()->text(), "7");  // integers show the integer part
  boost->updateSlider(1.5);
  EXPECT_EQ(boost->edit()->text(), "1.50");
  EXPECT_EQ(changed.count(), 0);
}

TEST(VlHeaderButton, ClickOpensTheFrameAndTurnsTheArrow) {
  apptest::EngineScope engine;
  apptest::SourceImage img(40, 30, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  VlHeaderButton* header = w->groupHeader(2);
  EXPECT_FALSE(header->isChecked());
  EXPECT_EQ(header->iconSize(), QSize(10, 10));
  // Qt reads the & as marking E as the shortcut letter and does not draw it as a character.
  EXPECT_EQ(header->text(), "&EDGES");
  header->click();
  EXPECT_TRUE(header->isChecked());
  // isHidden() reads the frame's own state; isVisible() would also need the window to be on
  // screen, which this test does not arrange.
  EXPECT_FALSE(w->groupFrame(2)->isHidden());
  EXPECT_EQ(header->iconSize(), QSize(20, 20));
  header->click();
  EXPECT_FALSE(header->isChecked());
  EXPECT_TRUE(w->groupFrame(2)->isHidden());
}

TEST(VlStyle, PaletteIsTheDarkOne) {
  apptest::app();
  VlStyle style;
  QPalette p;
  style.polish(p);
  // A palette holds separate colours for each group, so a style that set just one could leave
  // disabled or inactive widgets with other colours.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    EXPECT_EQ(p.color(g, QPalette::Window), QColor(50, 50, 50));
    EXPECT_EQ(p.color(g, QPalette::Base), QColor(88, 88, 88));
    EXPECT_EQ(p.color(g, QPalette::Light), QColor(88, 88, 88));
    EXPECT_EQ(p.color(g, QPalette::Highlight), QColor(66, 128, 255));
  }
  EXPECT_EQ(p.color(QPalette::Active, QPalette::Button), QColor(50, 50, 50));
}

}  // namespace
