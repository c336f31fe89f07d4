// The canvas's zoom, origin and mouse handling, and the navigator's thumbnail and drag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app_test_env.h"
#include "nav_view.h"
#include "vl_image.h"

namespace {

// Sends one mouse event straight to the widget; sendEvent returns after the handlers have run, so
// a test can check at once. As Qt reports them, a move names no button but lists the held one, and
// a release names its button with none held any more.
void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), type == QEvent::MouseMove ? Qt::NoButton : button,
                held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// A canvas with its own grey image. The canvas is given the image's address, and members are
// destroyed in reverse order, so image must stay declared before canvas to outlive it.
struct Canvas {
  QImage image;
  std::unique_ptr<VlImage> canvas;
  // The comma expression runs apptest::app() first and then yields imageW, so the application
  // exists before the image and the widget are made.
  Canvas(int imageW, int imageH, int canvasW, int canvasH) : image((apptest::app(), imageW), imageH, QImage::Format_ARGB32) {
    image.fill(Qt::gray);
    canvas = std::make_unique<VlImage>(&image, nullptr);
    canvas->resize(canvasW, canvasH);
    canvas->show();  // delivers the resize
    canvas->setMode(VlImage::PAN);
  }
};

TEST(Canvas, SmallImageIsCentredAndNeverBelowFullSize) {
  Canvas c(101, 51, 300, 200);
  c.canvas->setZoom(0);
  EXPECT_DOUBLE_EQ(c.canvas->zoom(), 1.0);
  // The gaps are 300 - 101 = 199 and 200 - 51 = 149; halved and rounded down they give 99 and 74.
  EXPECT_EQ(c.canvas->origin(), QPoint(99, 74));  // odd gaps leave the extra pixel at the far side
  c.canvas->setZoom(0.5);
  EXPECT_DOUBLE_EQ(c.canvas->zoom(), 1.0);
  EXPECT_EQ(c.canvas->getViewImageRect(), QRect(0, 0, 101, 51));
}

TEST(Canvas, ZoomIsLimitedAndTinyChangesEmitNothing) {
  Canvas c(2000, 1500, 460, 469);
  QSignalSpy rect(c.canvas.get(), &VlImage::viewRectChanged);
  c.canvas->setZoom(5);
  EXPECT_DOUBLE_EQ(c.canvas->zoom(), 4.0);
  EXPECT_GT(rect.count(), 0);
  rect.clear();
  // This request is over the limit and the zoom already stands at 4.0, so nothing changes and no
  // rectangle is reported.
  c.canvas->setZoom(4.0005);
  EXPECT_DOUBLE_EQ(c.canvas->zoom(), 4.0);
  EXPECT_EQ(rect.count(), 0);
  c.canvas->setZoom(0);
  EXPECT_DOUBLE_EQ(c.canvas->zoom(), 0.23);  // fit: min(1, 460 / 2000, 469 / 1500)
  EXPECT_EQ(c.canvas->getViewImageDec(), 4);
  // The last report carries the visible rectangle and the decimation.
  ASSERT_GT(rect.count(), 0);
  EXPECT_EQ(rect.last().at(1).toInt(), 4);
}

TEST(Canvas, ZoomKeepsTheCentrePixelInPlace) {
  Canvas c(2000, 1500, 460, 469);
  c.canvas->setZoom(1.0);
  QPoint offset(-300, -200);  // pan to somewhere inside
  c.canvas->updateOrigPositionWithOffset(offset);
  for (double z : {1.41421356, 2.0, 2.8284, 3.5, 1.2, 0.7}) {
    // The centre is taken afresh from the current view at each step. QRect's right() is the last
    // pixel inside, so a view from 300 to 759 has its middle at 529.5, which floor(x + 0.5) takes
    // to 530.
    const QRect r = c.canvas->getViewImageRect();
    const QPoint centre(int(std::floor((r.left() + r.right()) / 2.0 + 0.5)),
                        int(std::floor((r.top() + r.bottom()) / 2.0 + 0.5)));
    const QPoint before = c.canvas->transformFromImageToDeviceCoordinates(centre);
    c.canvas->setZoom(z);
    const QPoint after = c.canvas->transformFromImageToDeviceCoordinates(centre);
    EXPECT_LE(std::abs(after.x() - before.x()), 2) << z;
    EXPECT_LE(std::abs(after.y() - before.y()), 2) << z;
  }
}

TEST(Canvas, PanningNeverLeavesAGap) {
  Canvas c(2000, 1500, 460, 469);
  c.canvas->setZoom(1.0);
  // The first two offsets overshoot in opposite directions and must be cut back: at 100 % the
  // origin may run from 460 - 2000 = -1540 to 0 across and from 469 - 1500 = -1031 to 0 down.
  for (QPoint offset : {QPoint(5000, 5000), QPoint(-9000, -9000), QPoint(100, -30)}) {
    c.canvas->updateOrigPositionWithOffset(offset);
    const QPoint o = c.canvas->origin();
    EXPECT_LE(o.x(), 0);
    EXPECT_LE(o.y(), 0);
    EXPECT_GE(o.x() + 2000, 460);
    EXPECT_GE(o.y() + 1500, 469);
  }
}

TEST(Canvas, PanReportsSmallMovementsBeforeTheRelease) {
  Canvas c(2000, 1500, 460, 469);
  c.canvas->setZoom(1.0);
  std::vector<std::string> log;
  QObject::connect(c.canvas.get(), &VlImage::smallMouseMovement, [&] { log.push_back("small"); });
  QObject::connect(c.canvas.get(), &VlImage::mousePressedOnImage,
                   [&](bool down) { log.push_back(down ? "down" : "up"); });
  // A drag of 4 pixels each way counts as small and one of 5 does not. Order matters too: "small"
  // must be logged before "up".
  struct Case {
    QPoint to;
    std::vector<std::string> expected;
  } cases[] = {{QPoint(104, 96), {"down", "small", "up"}},
               {QPoint(105, 100), {"down", "up"}},
               {QPoint(100, 100), {"down", "up"}}};  // a click without movement
  for (const Case& k : cases) {
    log.clear();
    mouse(c.canvas.get(), QEvent::MouseButtonPress, QPoint(100, 100));
    if (k.to != QPoint(100, 100)) mouse(c.canvas.get(), QEvent::MouseMove, k.to);
    mouse(c.canvas.get(), QEvent::MouseButtonRelease, k.to);
    EXPECT_EQ(log, k.expected) << k.to.x();
  }
  log.clear();
  mouse(c.canvas.get(), QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton);
  mouse(c.canvas.get(), QEvent::MouseButtonRelease, QPoint(100, 100), Qt::RightButton);
  EXPECT_TRUE(log.empty());
}

TEST(Canvas, PanMovesTheImageWithTheMouse) {
  Canvas c(2000, 1500, 460, 469);
  c.canvas->setZoom(1.0);
  QPoint inside(-500, -500);
  c.canvas->updateOrigPositionWithOffset(inside);
  const QPoint before = c.canvas->origin();
  mouse(c.canvas.get(), QEvent::MouseButtonPress, QPoint(200, 200));
  mouse(c.canvas.get(), QEvent::MouseMove, QPoint(230, 190));
  mouse(c.canvas.get(), QEvent::MouseButtonRelease, QPoint(230, 190));
  EXPECT_EQ(c.canvas->origin(), before + QPoint(30, -10));
}

TEST(Canvas, TinySelectionsBecomeNull) {
  Canvas c(400, 300, 460, 469);
  c.canvas->setZoom(0);
  c.canvas->setMode(VlImage::SELECT);
  std::vector<QRect> roi;
  QObject::connect(c.canvas.get(), &VlImage::setRoi, [&](QRect& r) { roi.push_back(r); });
  // Fit means full size here, as 400 x 300 is smaller than the canvas, so adding the origin turns
  // image pixels into widget positions one for one.
  const QPoint o = c.canvas->origin();
  mouse(c.canvas.get(), QEvent::MouseButtonPress, o + QPoint(50, 50));
  mouse(c.canvas.get(), QEvent::MouseMove, o + QPoint(10, 20));  // dragged up and left
  EXPECT_EQ(c.canvas->selection(), QRect(QPoint(11, 21), QPoint(49, 49)));  // normalised as QRect does
  // From 50 to 52 the drag covers just 3 x 3 pixels, too few for a selection; setRoi must report
  // the null rectangle as well.
  mouse(c.canvas.get(), QEvent::MouseMove, o + QPoint(52, 52));
  EXPECT_TRUE(c.canvas->selection().isNull());
  ASSERT_FALSE(roi.empty());
  EXPECT_TRUE(roi.back().isNull());
}

// At Fit the visible rectangle, which the preview renders, is the whole image: the image
// pixels under the last canvas column and row are in it too.
TEST(Canvas, AtFitTheVisibleRectangleIsTheWholeImage) {
  const struct {
    QSize image, canvas;
  } cases[] = {{{6000, 4000}, {1078, 760}}, {{4000, 3000}, {1078, 809}}, {{3000, 2000}, {1078, 760}},
               {{2000, 1500}, {460, 469}}, {{1501, 1001}, {700, 700}}};
  // The first case fits at 1078 / 6000, about 0.1797, where 4000 image rows take about 718.7
  // canvas rows: at such a fraction the last image rows could be lost to rounding.
  for (const auto& k : cases) {
    Canvas c(k.image.width(), k.image.height(), k.canvas.width(), k.canvas.height());
    c.canvas->setZoom(0);
    ASSERT_LT(c.canvas->zoom(), 1.0);
    EXPECT_EQ(c.canvas->getViewImageRect(), c.image.rect()) << k.image.width() << " x " << k.image.height();
  }
}

// Below 100 % the canvas shows the picture as an image viewer shows the written file at that
// size (Qt's smooth reduction, every pixel counting), not a sampled or bilinear one.
TEST(Canvas, BelowFullSizeShowsThePictureAsAViewerReducesIt) {
  Canvas c(2000, 1500, 460, 469);
  for (int y = 0; y < c.image.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(c.image.scanLine(y));
    for (int x = 0; x < c.image.width(); ++x) row[x] = qRgb((x * 37 + y) % 256, (x ^ y) & 255, (x / 3 + y * 11) % 256);
  }
  c.canvas->setZoom(0);
  ASSERT_DOUBLE_EQ(c.canvas->zoom(), 0.23);
  // At 0.23 the picture takes 2000 * 0.23 = 460 by 1500 * 0.23 = 345 pixels; the bare canvas
  // around it is left out of the comparison.
  const QRect device = c.canvas->rect() & QRect(c.canvas->origin(), c.canvas->getViewImageSize());
  ASSERT_EQ(device.size(), QSize(460, 345));
  // QImage equality also looks at the format, so both sides are brought to RGB32.
  const QImage shown = c.canvas->grab(device).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage viewer = c.image.convertToFormat(QImage::Format_RGB32)
                           .scaled(device.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_EQ(shown, viewer);
}

TEST(Canvas, BackgroundLooksCycle) {
  Canvas c(40, 30, 460, 469);
  const char* names[] = {"Dark", "Mid", "Light", "White", "Default"};
  for (const char* name : names) {
    c.canvas->changeBGColor();
    EXPECT_EQ(c.canvas->bgColor(), name);
  }
  EXPECT_TRUE(c.canvas->styleSheet().startsWith("background-color: rgb(128,128,128);"));
  // A name outside the cycle has no successor, so changing the look leaves it as it is.
  c.canvas->setBGColor("Purple");
  c.canvas->changeBGColor();
  EXPECT_EQ(c.canvas->bgColor(), "Purple");
}

struct ThumbCase {
  int w, h;
  QSize thumb;
  double scale;
};

TEST(Navigator, ThumbnailFitsTheBox) {
  apptest::app();
  // The box is 240 x 180 and the smaller ratio decides the scale: 600 x 2400 gives min(0.4, 0.075)
  // = 0.075, so 45 x 180. The side that does not decide is expected one pixel longer, here 46; in
  // the last case, a tie, that is the height.
  for (const ThumbCase& t : {ThumbCase{2400, 600, QSize(240, 61), 0.1}, ThumbCase{600, 2400, QSize(46, 180), 0.075},
                             ThumbCase{240, 180, QSize(240, 181), 1.0}}) {
    QImage image(t.w, t.h, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    NavView nav(&image, nullptr);
    EXPECT_EQ(nav.thumbnailSize(), t.thumb) << t.w << "x" << t.h;
    EXPECT_DOUBLE_EQ(nav.scale(), t.scale);
    EXPECT_EQ(nav.viewRect(), QRect(QPoint(0, 0), QPoint(t.thumb.width() - 1, t.thumb.height() - 1)));
  }
}

TEST(Navigator, OutlinesTheViewAndPansByDragging) {
  apptest::app();
  QImage image(2400, 600, QImage::Format_ARGB32);
  image.fill(Qt::darkGreen);
  NavView nav(&image, nullptr);
  QRect view(100, 50, 1200, 300);
  nav.displayImageRect(view, 2);
  // At scale 0.1 the left edge 100 becomes 10 and the width 1200 becomes 120, so the last column
  // inside is 10 + 120 - 1 = 129.
  EXPECT_EQ(nav.viewRect(), QRect(QPoint(10, 5), QPoint(129, 34)));
  std::vector<QPoint> moved;
  QObject::connect(&nav, &NavView::moveOrig, [&](QPoint& offset) { moved.push_back(offset); });
  QSignalSpy done(&nav, &NavView::panningCompleted);
  mouse(&nav, QEvent::MouseButtonPress, QPoint(50, 50));
  mouse(&nav, QEvent::MouseMove, QPoint(60, 55));
  mouse(&nav, QEvent::MouseButtonRelease, QPoint(60, 55));
  ASSERT_EQ(moved.size(), 1u);
  // The outline moved by (10, 5), which is (100, 50) in image pixels at scale 0.1; the sign turns
  // because the image slides the opposite way to the view.
  EXPECT_EQ(moved[0], QPoint(-100, -50));
  EXPECT_EQ(done.count(), 1);
  mouse(&nav, QEvent::MouseButtonPress, QPoint(50, 50), Qt::RightButton);
  mouse(&nav, QEvent::MouseMove, QPoint(70, 70), Qt::RightButton);
  EXPECT_EQ(moved.size(), 1u);
}

}  // namespace
