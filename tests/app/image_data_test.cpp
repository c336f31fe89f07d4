#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "app_test_env.h"

namespace {

using apptest::EngineScope;
using apptest::SourceImage;

QRgb displayPixel(const SourceImage& img, int x, int y, bool inverted) {
  int rgb[3];
  for (int c = 0; c < 3; ++c) {
    int v = img.get(x, y, c);
    if (inverted) v = img.maxValue() - v;
    rgb[c] = img.pixelType == 3 ? std::min(255, v >> 7) : v;
  }
  return qRgba(rgb[0], rgb[1], rgb[2], 255);
}

// A window over a pattern with its display copy (as the window's set-up makes it), whose
// whole image was previewed once: inverted by the stand-in engine.
struct PreviewedWindow {
  SourceImage img;
  std::unique_ptr<MyMainWindow> w;
  VlImageData* data;
  PreviewedWindow(int width, int height, int pixelType) : img(width, height, pixelType) {
    samplesToDisplay(img.samples.data(), img.rowBytes, img.pixelType == 3, width, height, img.display.data(),
                     width * 4);
    w.reset(img.window());
    data = w->imageData();
    preview(QRect(0, 0, width, height), 1);
  }
  void preview(QRect rect, int dec) {
    data->setInRectDec(rect, dec);
    data->doProc(w->currentParams());
  }
};

class ImageDataTest : public ::testing::TestWithParam<int> {};

TEST_P(ImageDataTest, SamplerReadsEveryDecThSampleAndRefusesOutsideRectangles) {
  EngineScope engine;
  SourceImage img(50, 30, GetParam());
  std::unique_ptr<MyMainWindow> w(img.window());
  VlImageData* data = w->imageData();
  const int rowBytes = sampleRowBytes(25, img.pixelType);
  std::vector<unsigned char> out(size_t(rowBytes) * 15);
  ASSERT_TRUE(data->getInRectData(QRect(0, 0, 50, 30), 2, out.data(), rowBytes));
  SourceImage probe(1, 1, img.pixelType);
  for (int r : {0, 7, 14})
    for (int c : {0, 11, 24})
      for (int ch = 0; ch < 3; ++ch) {
        const unsigned char* p = out.data() + size_t(r) * rowBytes;
        const int got = img.pixelType == 3 ? reinterpret_cast<const uint16_t*>(p)[c * 3 + ch] : p[c * 3 + ch];
        EXPECT_EQ(got, img.get(c * 2, r * 2, ch));
      }
  for (QRect bad : {QRect(1, 0, 50, 30), QRect(0, 1, 50, 30), QRect(-1, 0, 10, 10), QRect(0, -1, 10, 10)})
    EXPECT_FALSE(data->getInRectData(bad, 1, out.data(), rowBytes)) << bad.x() << "," << bad.y();
  EXPECT_FALSE(data->getInRectData(QRect(0, 0, 10, 10), 0, out.data(), rowBytes));
}

// Below 100 % a run shows a quick pass at the decimation first, then the settled pass at
// full resolution.
TEST_P(ImageDataTest, PreviewRunShowsTheDecimatedPassThenTheSettledOne) {
  EngineScope engine;
  SourceImage img(64, 40, GetParam());
  std::unique_ptr<MyMainWindow> w(img.window());
  VlImageData* data = w->imageData();
  std::vector<QRgb> seen;
  QObject::connect(data, &VlImageData::updateView,
                   [&](QRect&) { seen.push_back(data->viewImage()->pixel(13, 9)); });
  // A rectangle reaching past the image is clipped to it.
  QRect visible(10, 6, 100, 100);
  data->setInRectDec(visible, 2);
  EXPECT_EQ(data->inRect(), QRect(10, 6, 54, 34));
  data->doProc(w->currentParams());
  // The quick pass: inverted samples at the decimation; then the settled one.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], displayPixel(img, 12, 8, true));
  EXPECT_EQ(seen[1], displayPixel(img, 13, 9, true));
  ASSERT_NE(data->processedImage(), nullptr);
  EXPECT_EQ(data->processedImage()->size(), QSize(54, 34));
  const QImage* view = data->viewImage();
  // Inside the rectangle the inverted (processed) samples, outside the unprocessed copy.
  EXPECT_EQ(view->pixel(10, 6), displayPixel(img, 10, 6, true));
  EXPECT_EQ(view->pixel(63, 39), displayPixel(img, 63, 39, true));
  EXPECT_EQ(view->pixel(5, 5), data->displayImage()->pixel(5, 5));
  EXPECT_FALSE(data->reprocessPending());
  // The source samples are never touched by a preview.
  EXPECT_EQ(img.get(20, 20, 1), img.value(20, 20, 1));
}

// A pass samples the rectangle afresh, whatever the passes before left in the model:
// an effect with nothing to do shows this pass's unprocessed samples, at every size.
TEST_P(ImageDataTest, EffectWithNothingToDoShowsTheSamplesOfThisPass) {
  EngineScope engine;
  PreviewedWindow t(64, 40, GetParam());
  ASSERT_EQ(t.data->viewImage()->pixel(30, 20), displayPixel(t.img, 30, 20, true));
  ::setenv("VL_FAKE_ENGINE", "noop", 1);
  struct Case {
    QRect rect;
    int dec;
  };
  for (const Case& k : {Case{QRect(4, 2, 30, 20), 1}, Case{QRect(4, 2, 30, 20), 2}, Case{QRect(0, 0, 64, 40), 1}}) {
    t.preview(k.rect, k.dec);
    ASSERT_NE(t.data->processedImage(), nullptr);
    EXPECT_EQ(t.data->processedImage()->size(), k.rect.size());
    for (QPoint offset : {QPoint(0, 0), QPoint(14, 8), QPoint(28, 18)}) {
      const QPoint p = k.rect.topLeft() + offset;  // a sampled pixel at both decimations
      EXPECT_EQ(t.data->viewImage()->pixel(p), displayPixel(t.img, p.x(), p.y(), false))
          << p.x() << "," << p.y() << " dec " << k.dec;
    }
  }
}

// When the display conversion fails, the rectangle shows its unprocessed pixels, never
// memory the conversion did not write.
TEST_P(ImageDataTest, FailedDisplayConversionShowsTheUnprocessedRectangle) {
  EngineScope engine;
  PreviewedWindow t(64, 40, GetParam());
  ::setenv("VL_FAKE_DISPLAY", "fail", 1);
  const QRect rect(8, 4, 40, 30);
  t.preview(rect, 2);
  ::unsetenv("VL_FAKE_DISPLAY");
  ASSERT_NE(t.data->processedImage(), nullptr);
  for (QPoint p : {QPoint(8, 4), QPoint(47, 33), QPoint(20, 20)}) {
    EXPECT_EQ(t.data->processedImage()->pixel(p - rect.topLeft()), displayPixel(t.img, p.x(), p.y(), false));
    EXPECT_EQ(t.data->viewImage()->pixel(p), displayPixel(t.img, p.x(), p.y(), false));
  }
  EXPECT_EQ(t.data->viewImage()->pixel(50, 35), displayPixel(t.img, 50, 35, true));
}

// Passes over the same rectangle at the same step reuse their samples until the source is
// written (forgetSamples, as the final render does); then they sample it afresh, the
// quick and the settled pass alike.
TEST_P(ImageDataTest, ForgottenSamplesAreTakenAfresh) {
  EngineScope engine;
  ::setenv("VL_FAKE_ENGINE", "noop", 1);
  PreviewedWindow t(64, 40, GetParam());
  const QRect whole(0, 0, 64, 40);
  t.preview(whole, 2);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x)
      for (int c = 0; c < 3; ++c) t.img.set(x, y, c, t.img.maxValue() - t.img.value(x, y, c));
  t.w->imageData()->forgetSamples();
  std::vector<QRgb> seen;
  QObject::connect(t.data, &VlImageData::updateView, [&](QRect&) { seen.push_back(t.data->viewImage()->pixel(20, 10)); });
  t.preview(whole, 2);
  ASSERT_EQ(seen.size(), 2u);  // the quick pass at 2, the settled one at 1
  for (QRgb shown : seen) EXPECT_EQ(shown, displayPixel(t.img, 20, 10, false));
}

// Passes over the whole image, pass after pass: showing the original changes the view
// image only, and the processed view comes back from the kept picture.
TEST_P(ImageDataTest, WholeImagePassSurvivesTheOriginalView) {
  EngineScope engine;
  PreviewedWindow t(64, 40, GetParam());
  QRect whole(0, 0, 64, 40);
  const QPoint p(30, 20);
  for (const char* effect : {"invert", "noop", "invert"}) {
    const bool inverted = std::string(effect) == "invert";
    ::setenv("VL_FAKE_ENGINE", effect, 1);
    t.preview(whole, 1);
    ASSERT_EQ(t.data->viewImage()->pixel(p), displayPixel(t.img, p.x(), p.y(), inverted)) << effect;
    t.data->modeChange(whole, 0);
    EXPECT_EQ(t.data->viewImage()->pixel(p), t.data->displayImage()->pixel(p)) << effect;
    ASSERT_NE(t.data->processedImage(), nullptr);
    EXPECT_EQ(t.data->processedImage()->pixel(p), displayPixel(t.img, p.x(), p.y(), inverted)) << effect;
    t.data->modeChange(whole, 1);
    EXPECT_EQ(t.data->viewImage()->pixel(p), displayPixel(t.img, p.x(), p.y(), inverted)) << effect;
  }
  // A pass over a part of the image leaves the rest of the view as it was.
  const QRect part(0, 0, 20, 10);
  t.preview(part, 1);
  EXPECT_EQ(t.data->processedImage()->size(), part.size());
  EXPECT_EQ(t.data->viewImage()->pixel(5, 5), displayPixel(t.img, 5, 5, true));
  EXPECT_EQ(t.data->viewImage()->pixel(p), displayPixel(t.img, p.x(), p.y(), true));
}

// The settled pass of a large rectangle far below 100 % (7 MP at decimation 3) renders
// every pixel at full resolution and engine scale 1: each processed pixel is its own
// source pixel rendered, also in the last column and row, which a reduced render would
// leave to a neighbour.
TEST(ImageData, SettledPassRendersEveryPixelAtFullResolution) {
  EngineScope engine;
  SourceImage img(3001, 2401, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  MyImageData* data = w->imageData();
  QRect whole(0, 0, 3001, 2401);
  data->setInRectDec(whole, 3);
  data->doProc(w->currentParams());
  EXPECT_EQ(data->lastPassTimes(false).step, 3);
  EXPECT_EQ(data->lastPassTimes(true).step, 1);
  const QImage* processed = data->processedImage();
  ASSERT_NE(processed, nullptr);
  ASSERT_EQ(processed->size(), QSize(3001, 2401));
  for (QPoint p : {QPoint(0, 0), QPoint(1, 1), QPoint(3, 2), QPoint(1501, 999), QPoint(3000, 7), QPoint(2999, 2400),
                   QPoint(3000, 2400)})
    EXPECT_EQ(processed->pixel(p), displayPixel(img, p.x(), p.y(), true)) << p.x() << "," << p.y();
}

// A change that arrives while the settled pass runs (here at its first progress report)
// stops it, and the run starts over with the latest: the stopped pass shows nothing, the
// quick and the settled pass of the change follow.
TEST(ImageData, AChangeDuringTheSettledPassStopsItAndTheRunStartsOver) {
  EngineScope engine;
  SourceImage img(64, 40, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  MyImageData* data = w->imageData();
  std::vector<QRgb> seen;
  QObject::connect(data, &VlImageData::updateView, [&](QRect&) {
    seen.push_back(data->viewImage()->pixel(13, 9));
    if (seen.size() == 1)  // after the first quick pass, in the settled pass's first report
      QTimer::singleShot(0, [&] {
        ::setenv("VL_FAKE_ENGINE", "noop", 1);
        data->doProc(w->currentParams());
      });
  });
  QRect whole(0, 0, 64, 40);
  data->setInRectDec(whole, 2);
  data->doProc(w->currentParams());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], displayPixel(img, 12, 8, true));    // the quick pass
  EXPECT_EQ(seen[1], displayPixel(img, 12, 8, false));   // the change's quick pass
  EXPECT_EQ(seen[2], displayPixel(img, 13, 9, false));   // and its settled pass
  EXPECT_EQ(data->lastPassTimes(true).step, 1);
  EXPECT_FALSE(data->busy());
}

INSTANTIATE_TEST_SUITE_P(PixelTypes, ImageDataTest, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 3 ? "Rgb16" : "Rgb8"; });

TEST(ImageData, EmptyOrThinPreviewIsSkippedAndTheRunGoesOn) {
  EngineScope engine;
  SourceImage img(300, 3, 1);  // extreme aspect ratio
  std::unique_ptr<MyMainWindow> w(img.window());
  VlImageData* data = w->imageData();
  QRect none;
  data->setInRectDec(none, 1);
  EXPECT_NO_THROW(data->doProc(w->currentParams()));  // no rectangle reported yet
  QRect thin(0, 0, 300, 3);
  data->setInRectDec(thin, 4);  // 3 rows at decimation 4: nothing to render
  EXPECT_NO_THROW(data->doProc(w->currentParams()));
  EXPECT_EQ(data->processedImage(), nullptr);
  data->setInRectDec(thin, 0);  // a decimation below 1 counts as 1
  EXPECT_EQ(data->decimation(), 1);
  EXPECT_NO_THROW(data->doProc(w->currentParams()));
  EXPECT_NE(data->processedImage(), nullptr);
}

TEST(ImageData, EngineFailureInAPreviewIsReportedAndRaised) {
  EngineScope engine(VL_FAKE_ENGINE_LIB, "fail");
  SourceImage img(20, 20, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  QRect all(0, 0, 20, 20);
  w->imageData()->setInRectDec(all, 1);
  try {
    w->imageData()->doProc(w->currentParams());
    FAIL() << "no error raised";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Proc Engine Error");
  }
  // The model is usable again afterwards.
  ::setenv("VL_FAKE_ENGINE", "invert", 1);
  EXPECT_NO_THROW(w->imageData()->doProc(w->currentParams()));
  EXPECT_NE(w->imageData()->processedImage(), nullptr);
}

TEST(ImageData, RequestUpdateWithTheNullRectangleRecomposesTheWholeImage) {
  EngineScope engine;
  SourceImage img(16, 12, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  VlImageData* data = w->imageData();
  QRect updated;
  QObject::connect(data, &VlImageData::updateView, [&](QRect& r) { updated = r; });
  QRect none;
  data->requestUpdate(none);
  EXPECT_EQ(updated, QRect(0, 0, 16, 12));
  EXPECT_EQ(data->inRect(), QRect(0, 0, 16, 12));
  EXPECT_EQ(data->viewImage()->pixel(15, 11), displayPixel(img, 15, 11, true));
}

// A preview mode change lays the processed image over a rectangle it covers only in
// part: the rest of the rectangle, right of it and below it, shows the display pixels.
TEST(ImageData, OverlaySmallerThanTheRectangleLeavesTheRestUnprocessed) {
  EngineScope engine;
  PreviewedWindow t(40, 30, 1);
  t.preview(QRect(0, 0, 16, 10), 1);
  QRect wider(0, 0, 30, 20);
  t.data->doPreviewModeChanged(wider, 0, 0);
  const QImage* view = t.data->viewImage();
  for (QPoint p : {QPoint(0, 0), QPoint(15, 9)}) EXPECT_EQ(view->pixel(p), displayPixel(t.img, p.x(), p.y(), true));
  for (QPoint p : {QPoint(16, 0), QPoint(29, 9), QPoint(0, 10), QPoint(15, 19), QPoint(29, 19)})
    EXPECT_EQ(view->pixel(p), displayPixel(t.img, p.x(), p.y(), false)) << p.x() << "," << p.y();
  EXPECT_EQ(view->pixel(30, 20), displayPixel(t.img, 30, 20, true));  // outside the rectangle
}

TEST(ImageData, LoupeNearTheEdgesAndThumbnailsOfSmallImagesStayInside) {
  EngineScope engine;
  SourceImage img(300, 200, 3);
  std::unique_ptr<MyMainWindow> w(img.window());
  MyImageData* data = w->imageData();
  int step = 1;
  // Near the bottom-right corner the 240 x 180 loupe moves inside the image.
  std::unique_ptr<QImage> loupe(data->getImageForLoupe(240, 180, 2, step, QPoint(290, 195)));
  ASSERT_EQ(loupe->size(), QSize(240, 180));
  EXPECT_EQ(loupe->pixel(0, 0), displayPixel(img, 60, 20, false));
  EXPECT_EQ(loupe->pixel(239, 179), displayPixel(img, 299, 199, false));
  std::unique_ptr<QImage> inside(data->getImageForLoupe(240, 180, 2, step, QPoint(10, 5)));
  EXPECT_EQ(inside->pixel(0, 0), displayPixel(img, 10, 5, false));

  // A thumbnail larger than the image covers what there is and is black elsewhere.
  SourceImage small(100, 50, 1);
  std::unique_ptr<MyMainWindow> w2(small.window());
  step = 2;
  std::unique_ptr<QImage> thumb(w2->imageData()->getImageForThumbnail(240, 180, 2, step));
  ASSERT_EQ(thumb->size(), QSize(240, 180));
  EXPECT_EQ(thumb->pixel(0, 0), displayPixel(small, 0, 0, false));
  EXPECT_EQ(thumb->pixel(49, 24), displayPixel(small, 98, 48, false));
  EXPECT_EQ(thumb->pixel(50, 0), qRgba(0, 0, 0, 255));
  EXPECT_EQ(thumb->pixel(0, 25), qRgba(0, 0, 0, 255));
  EXPECT_EQ(step, 2);  // read, never written

  // A centred thumbnail of a large enough image.
  SourceImage big(1000, 700, 1);
  std::unique_ptr<MyMainWindow> w3(big.window());
  step = 2;
  std::unique_ptr<QImage> centre(w3->imageData()->getImageForThumbnail(240, 180, 2, step));
  EXPECT_EQ(centre->pixel(0, 0), displayPixel(big, 260, 170, false));
}

TEST(ImageData, HistoryRequestsRecordUndoAndRestoreTheWindowsParameters) {
  EngineScope engine;
  SourceImage img(8, 8, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  VlImageData* data = w->imageData();
  int status = -1;
  QObject::connect(data, &VlImageData::historyStatusChange, [&](int s) { status = s; });
  piParam p = kDefaultParams;
  p.Radius = 30;  // beyond the slider's range, kept as it is
  w->setParams(&p);
  data->historyRequest(1);
  EXPECT_EQ(status, 1);
  data->historyRequest(2);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(w->params().Radius, 8.0);
  EXPECT_EQ(w->paramValues().value("CRD"), 8.0);
  data->historyRequest(3);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(w->params().Radius, 30.0);
  data->historyRequest(7);
  EXPECT_EQ(status, 1);
}

}  // namespace
