// The preferences dialog (what it shows for stored values, what OK and Cancel store, its
// language change) and the first-run slides (stepping, the check box, the last slide's
// link bands, when the window shows them).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include <algorithm>
#include <memory>

#include "app_test_env.h"
#include "dialogs/vl_first_time_ui.h"
#include "dialogs/vl_preferences_dialog.h"
#include "window_wait.h"

namespace {

void clearPreferences() {
  QSettings settings;
  for (const char* key : {"ENABLE_TOOLTIP", "ENABLE_AUTOUPD", "SHOW_PRESET_PREVIEWS"})
    settings.remove(QLatin1String(key));
}

TEST(Preferences, ShowWhatIsInEffectAndStoreOnlyOnOk) {
  apptest::app();
  clearPreferences();
  QSettings settings;
  {
    // Nothing stored: tool tips and pop-ups on, automatic checks off (as they are).
    VlPreferencesDialog dialog;
    EXPECT_TRUE(dialog.tooltipsCheck()->isChecked());
    EXPECT_FALSE(dialog.autoUpdateCheck()->isChecked());
    EXPECT_TRUE(dialog.previewPopupsCheck()->isChecked());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Preferences"));
    EXPECT_EQ(dialog.miscGroup()->title(), QStringLiteral("Misc."));
    // Cancel stores nothing.
    dialog.tooltipsCheck()->setChecked(false);
    dialog.buttonBox()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(settings.contains(QStringLiteral("ENABLE_TOOLTIP")));
    EXPECT_FALSE(settings.contains(QStringLiteral("ENABLE_AUTOUPD")));
    EXPECT_FALSE(settings.contains(QStringLiteral("SHOW_PRESET_PREVIEWS")));
  }
  // A stored 2 shows unchecked; OK stores 0 or 1 from the boxes.
  settings.setValue(QStringLiteral("ENABLE_TOOLTIP"), 2);
  settings.setValue(QStringLiteral("ENABLE_AUTOUPD"), 1);
  settings.setValue(QStringLiteral("SHOW_PRESET_PREVIEWS"), false);
  {
    VlPreferencesDialog dialog;
    EXPECT_FALSE(dialog.tooltipsCheck()->isChecked());
    EXPECT_TRUE(dialog.autoUpdateCheck()->isChecked());
    EXPECT_FALSE(dialog.previewPopupsCheck()->isChecked());
    dialog.previewPopupsCheck()->setChecked(true);
    dialog.autoUpdateCheck()->setChecked(false);
    dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(settings.value(QStringLiteral("ENABLE_TOOLTIP")).toInt(), 0);
  EXPECT_EQ(settings.value(QStringLiteral("ENABLE_AUTOUPD")).toInt(), 0);
  EXPECT_EQ(settings.value(QStringLiteral("SHOW_PRESET_PREVIEWS")).toBool(), true);
  clearPreferences();
}

// A translator for the dialog's context.
class Translation : public QTranslator {
public:
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (QByteArray(context) != "VlPreferencesDialog") return QString();
    if (QByteArray(source) == "Preferences") return QStringLiteral("Einstellungen");
    if (QByteArray(source) == "Misc.") return QStringLiteral("Sonstiges");
    return QString();
  }
  bool isEmpty() const override { return false; }
};

TEST(Preferences, LanguageChangeRetitles) {
  apptest::app();
  VlPreferencesDialog dialog;
  Translation german;
  QCoreApplication::installTranslator(&german);  // sends the language change
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Einstellungen"));
  EXPECT_EQ(dialog.miscGroup()->title(), QStringLiteral("Sonstiges"));
  QCoreApplication::removeTranslator(&german);
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Preferences"));
}

// Records the addresses the desktop would open.
class OpenedUrls : public QObject {
  Q_OBJECT
public:
  OpenedUrls() {
    for (const char* scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
  }
  ~OpenedUrls() override {
    for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
  }
  QList<QUrl> urls;
public slots:
  void open(const QUrl& url) { urls << url; }
};

TEST(FirstRunSlides, StepThroughStoreTheBoxAndFollowTheLastSlidesBands) {
  apptest::app();
  QSettings().setValue(QStringLiteral("VL_SHOW_FIRST_TIME_UI"), false);
  VLFirstTimeUI slides;
  slides.show();
  EXPECT_EQ(slides.counterLabel()->text(), QStringLiteral("1 of 6"));
  EXPECT_FALSE(slides.prevButton()->isEnabled());
  EXPECT_FALSE(slides.closeButton()->isVisible());
  EXPECT_FALSE(slides.dontShowCheck()->isChecked());
  for (int i = 0; i < 5; ++i) slides.nextButton()->click();
  EXPECT_EQ(slides.counterLabel()->text(), QStringLiteral("6 of 6"));
  EXPECT_FALSE(slides.nextButton()->isVisible());
  EXPECT_TRUE(slides.closeButton()->isVisible());
  EXPECT_EQ(slides.pictureLabel()->pixmap().size(), QSize(700, 440));

  // On slide 6 of a 700-wide picture (bands of 200 from x 100): x 150 opens the guide,
  // the border at 300 nothing, y 50 nothing.
  ASSERT_EQ(slides.pictureLabel()->width(), 700);
  {
    OpenedUrls opened;
    QTest::mouseClick(&slides, Qt::LeftButton, {}, QPoint(150, 100));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_TRUE(opened.urls[0].isLocalFile());  // the installed user guide
    QTest::mouseClick(&slides, Qt::LeftButton, {}, QPoint(300, 100));
    QTest::mouseClick(&slides, Qt::LeftButton, {}, QPoint(150, 50));
    EXPECT_EQ(opened.urls.size(), 1);
    QTest::mouseClick(&slides, Qt::LeftButton, {}, QPoint(400, 100));
    QTest::mouseClick(&slides, Qt::LeftButton, {}, QPoint(600, 100));
    ASSERT_EQ(opened.urls.size(), 3);
    EXPECT_EQ(opened.urls[1].scheme(), QStringLiteral("https"));
    EXPECT_EQ(opened.urls[2].scheme(), QStringLiteral("https"));
    // Slide 5: nothing.
    slides.prevButton()->click();
    EXPECT_EQ(slides.counterLabel()->text(), QStringLiteral("5 of 6"));
    EXPECT_FALSE(slides.closeButton()->isVisible());
    EXPECT_TRUE(slides.nextButton()->isVisible());
    QTest::mouseClick(&slides, Qt::LeftButton, {}, QPoint(150, 100));
    EXPECT_EQ(opened.urls.size(), 3);
  }

  // The box is stored at once, both ways.
  slides.dontShowCheck()->setChecked(true);
  EXPECT_TRUE(QSettings().value(QStringLiteral("VL_SHOW_FIRST_TIME_UI")).toBool());
  slides.dontShowCheck()->setChecked(false);
  EXPECT_FALSE(QSettings().value(QStringLiteral("VL_SHOW_FIRST_TIME_UI")).toBool());
  slides.skipButton()->click();
  EXPECT_FALSE(slides.isVisible());
  QSettings().setValue(QStringLiteral("VL_SHOW_FIRST_TIME_UI"), true);
}

// The unticked "Don't show again" box is drawn (a light border on the dark bar), and the
// mark of slides 1 to 5 stays inside its frame (x 150 to 550 of the 700-pixel picture).
TEST(FirstRunSlides, TheBoxShowsUntickedAndTheMarksStayInTheirFrames) {
  apptest::app();
  QSettings().setValue(QStringLiteral("VL_SHOW_FIRST_TIME_UI"), false);
  VLFirstTimeUI slides;
  ASSERT_TRUE(apptest::shown(&slides));
  ASSERT_FALSE(slides.dontShowCheck()->isChecked());
  const QImage box = slides.dontShowCheck()->grab().toImage();
  int light = 0;
  for (int y = 0; y < box.height(); ++y)
    for (int x = 0; x < box.width(); ++x) light += QColor(box.pixel(x, y)).lightness() >= 180;
  EXPECT_GE(light, 20) << "no border drawn for the unticked box";
  slides.dontShowCheck()->setChecked(true);
  EXPECT_NE(slides.dontShowCheck()->grab().toImage(), box);  // ticked looks different

  auto marked = [](const QImage& picture, int x) {
    const QColor c = picture.pixelColor(x, 275);
    return c.blue() > c.red() + 60;
  };
  for (int n = 1; n <= 5; ++n) {
    const QImage picture(QStringLiteral(":/images/firsttimeui_%1.png").arg(n));
    ASSERT_EQ(picture.width(), 700) << n;
    int inside = 0, outside = 0;
    for (int x = 153; x < 548; ++x) inside += marked(picture, x);
    for (int x = 553; x < 700; ++x) outside += marked(picture, x);
    EXPECT_GE(inside, 2) << "slide " << n;  // the circle's outline
    EXPECT_EQ(outside, 0) << "slide " << n;
  }
  // Slide 6: the three link boxes stand centred on the picture.
  const QImage last(QStringLiteral(":/images/firsttimeui_6.png"));
  int left = -1, right = -1;
  for (int x = 0; x < last.width(); ++x)
    if (marked(last, x)) {
      if (left < 0) left = x;
      right = x;
    }
  ASSERT_GE(left, 0);
  EXPECT_NEAR(left + right, last.width() - 1, 4);
  QSettings().setValue(QStringLiteral("VL_SHOW_FIRST_TIME_UI"), true);
}

TEST(FirstRunSlides, WindowShowsThemAtStartUnlessTicked) {
  apptest::EngineScope engine;
  apptest::SourceImage img(20, 10, 1);
  for (bool ticked : {false, true}) {
    QSettings().setValue(QStringLiteral("VL_SHOW_FIRST_TIME_UI"), ticked);
    std::unique_ptr<MyMainWindow> w(img.window());
    QElapsedTimer made;
    made.start();
    ASSERT_TRUE(apptest::shown(w.get()));
    auto slidesShown = [&] { return w->firstTimeUI() != nullptr && w->firstTimeUI()->isVisible(); };
    if (ticked)
      QTest::qWait(std::max(0, 1300 - int(made.elapsed())));  // past the second after which they would open
    else
      EXPECT_TRUE(apptest::waitFor(slidesShown, "the first-run slides"));
    EXPECT_EQ(slidesShown(), !ticked) << ticked;
    if (w->firstTimeUI()) w->firstTimeUI()->handleExit();
    w->cancelClicked();
  }
  QSettings().setValue(QStringLiteral("VL_SHOW_FIRST_TIME_UI"), true);
}

}  // namespace

#include "preferences_and_slides_test.moc"
