#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "app_trace.h"
#include "foundation/parallel.h"
#include "display_convert.h"
#include "engine_bridge.h"
#include "image_data.h"
#include "image_memory.h"
#include "vl_app.h"

MyImageData::MyImageData(ImageDataHost* window) : VlImageData(window) {}

int MyImageData::doPreProc() { return 1; }

namespace {

// Ends a preview run on every way out: the model is free again. The work buffer stays
// for the next pass and goes with the model.
struct PassGuard {
  bool& busy;
  ~PassGuard() { busy = false; }
};

// A preview's samples could not be taken: said to the user, and the run ends.
[[noreturn]] void samplesUnavailable() {
  appReportError(1005, QStringLiteral("GetInRectData failure"), QString());
  throw "getInRectData failure";
}

// Milliseconds from one lap to the next.
class StageClock {
public:
  double lap() {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - m_last).count();
    m_last = now;
    return ms;
  }

private:
  std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

}  // namespace

void MyImageData::reserveWork(size_t bytes) {
  if (m_workBits && bytes <= m_workBytes) return;
  delete[] m_workBits;
  m_workBits = nullptr;
  m_workBytes = 0;
  m_workBits = new unsigned char[bytes];
  m_workBytes = bytes;
}

// The engine's radii have a floor of a few pixels, so an image reduced by a large step
// and rendered at that scale looks smoother than the full render seen at the same zoom,
// and an edge-preserving effect rendered at any reduced size is not the full render
// reduced. A run therefore shows a quick pass at the canvas's decimation first and then,
// when that decimation is above 1, the settled pass: the full-resolution effect of the
// rectangle, which the canvas reduces as an image viewer reduces the written file, so that
// the settled preview is what OK writes as seen at this zoom. A change that needs a new
// preview (parameters, view, zoom) stops the pass in flight at the engine's next progress
// report and the run starts over with the latest rectangle and parameters.
void MyImageData::doProc(piParam* params) {
  if (m_window) m_window->setProgressText(QStringLiteral("processing..."));
  if (m_busy) {
    m_restartPending = true;
    appTrace("VQ-MyImageData::doProc(), end", QVariant("restart requested"));
    return;
  }
  if (gVlLib_p && gVlLib_p->inEffect()) {
    appTrace("VQ-MyImageData::doProc(), end", QVariant("reentry blocked"));
    return;
  }
  if (!m_displayImage) return;
  m_busy = true;
  m_stopPending = false;
  PassGuard guard{m_busy};
  do {
    m_restartPending = false;
    if (!previewPass(params, false)) continue;
    if (m_dec > 1) previewPass(params, true);
  } while (m_restartPending && !m_stopPending);
}

bool MyImageData::previewPass(piParam* params, bool settled) {
  const int step = settled ? 1 : m_dec;
  const int h = std::min(m_inRect.height(), m_displayImage->height());
  const int w = std::min(m_inRect.width(), m_displayImage->width());
  const int outH = h / step;
  const int outW = w / step;
  // A rectangle thinner than the step (or none yet) has nothing to preview.
  if (outH <= 0 || outW <= 0) {
    appTrace("VQ-MyImageData::doProc(), end", QVariant("empty preview rectangle"));
    return false;
  }
  const QRect rect = m_inRect;
  const QRect area(rect.topLeft(), QSize(w, h));
  PassTimes& times = m_passTimes[settled ? 1 : 0];
  StageClock clock;
  m_workRowBytes = sampleRowBytes(outW, m_pixelType);
  const size_t outBytes = static_cast<size_t>(outH) * m_workRowBytes;
  reserveWork(outBytes + m_workRowBytes);
  // The samples, and one zero row after them: the quick pass's kept at its step, rendered
  // in place. The settled pass reads the source's rectangle where it is instead (the
  // source does not change while a pass runs: the final render waits for it) and writes
  // the samples, so that neither it nor the engine copies the whole rectangle first.
  unsigned char* in = m_workBits;
  int inRowBytes = m_workRowBytes;
  if (settled) {
    if (!canSample(area, 1)) samplesUnavailable();
    in = m_sourceBits + static_cast<ptrdiff_t>(area.top()) * m_sourceRowBytes +
         static_cast<ptrdiff_t>(area.left()) * (m_pixelType == 3 ? 6 : 3);
    inRowBytes = m_sourceRowBytes;
  } else {
    const KeptSamples& kept = sampled(area, step);
    vl::parallelRows(outH, m_workRowBytes, 0.25, [&](long y0, long y1) {
      const size_t begin = static_cast<size_t>(y0) * m_workRowBytes, end = static_cast<size_t>(y1) * m_workRowBytes;
      std::memcpy(m_workBits + begin, kept.samples.data() + begin, end - begin);
    });
  }
  std::memset(m_workBits + outBytes, 0, m_workRowBytes);
  const double sampleMs = clock.lap();
  const int rc = procImData(params, m_pixelType, outW, outH, in, inRowBytes, m_workBits, m_workRowBytes, step, 1, 1);
  // An effect with nothing to do writes nothing and reports no progress: the samples as
  // they are make the preview, which the settled pass copies now.
  if (rc == 1 && settled && !m_heardProgress && !getInRectData(area, 1, m_workBits, m_workRowBytes))
    samplesUnavailable();
  const double engineMs = clock.lap();
  if (rc == 0 && (m_restartPending || m_stopPending)) return false;
  if (rc != 1) {
    // Stopped because the run already has an error to hand back: nothing more to say.
    if (vlAppStopRequested()) {
      m_stopPending = true;
      return false;
    }
    appReportError(rc + 1000, QStringLiteral("Proc Engine Error"), QString());
    throw "Proc Engine Error";
  }

  // The conversion writes the whole w x h area: at step 1 the samples are w x h, at a larger
  // step it enlarges them into the area. Only when it fails does the unprocessed rectangle
  // take its place, so that uninitialised memory never shows.
  // The last pass's picture is written over when it has this size (no new pages to fault
  // in for every pass); nothing else holds it.
  if (!m_processedImage || m_processedImage->size() != area.size() ||
      m_processedImage->format() != QImage::Format_ARGB32) {
    delete m_processedImage;
    m_processedImage = nullptr;
    std::unique_ptr<QImage> fresh(new QImage(w, h, QImage::Format_ARGB32));
    requireImage(*fresh, w, h);
    m_processedImage = fresh.release();
  }
  QImage* processed = m_processedImage;
  VLPSImage image = {m_pixelType, m_workBits, m_workRowBytes, outW, outH, 1};
  const float scale = std::min(static_cast<float>(h) / static_cast<float>(outH),
                               static_cast<float>(w) / static_cast<float>(outW));
  const int shown =
      gVlLib_p->PS2QImage(hostWidget(), &image, processed->bits(), int(processed->bytesPerLine()), w, h, scale);
  if (VlImProc::displayFailed(shown)) {
    *processed = m_displayImage->copy(area);
    requireImage(*processed, w, h);
  }
  m_processedRect = area;
  m_reprocessPending = false;
  times = PassTimes{sampleMs, engineMs, clock.lap(), 0, 0, step};
  // The unprocessed view chosen while the pass ran stays on screen; the result is kept.
  if (m_viewMode == 1) {
    QRect shown = rect;
    makeViewImage(shown, m_processedImage, needsPostProcess());
    times.compose = clock.lap();
    emit updateView(shown);
    times.paint = clock.lap();
  }
  return true;
}

// The source does not change while the window is open (until the final render, which
// forgets these), so the samples of a rectangle at a step are taken once per view and zoom
// and kept for the quick passes that follow.
const MyImageData::KeptSamples& MyImageData::sampled(const QRect& rect, int step) {
  KeptSamples& kept = m_kept;
  const int rowBytes = sampleRowBytes(rect.width() / step, m_pixelType);
  if (kept.source == m_sourceBits && kept.rect == rect && kept.step == step && kept.rowBytes == rowBytes)
    return kept;
  kept.source = nullptr;
  const int rows = rect.height() / step;
  // Zeroed, so that the row ends past the samples are zero.
  kept.samples.assign(static_cast<size_t>(rows) * rowBytes, 0);
  if (!getInRectData(rect, step, kept.samples.data(), rowBytes)) samplesUnavailable();
  kept.source = m_sourceBits;
  kept.rect = rect;
  kept.step = step;
  kept.rowBytes = rowBytes;
  return kept;
}

void MyImageData::forgetSamples() { m_kept = KeptSamples(); }

int MyImageData::procImData(piParam* params, int pixelType, int width, int height, unsigned char* src,
                            int srcRowBytes, unsigned char* dst, int dstRowBytes, int scale, int progress, int) {
  if (!gVlLib_p) return -1;
  // The window's progress, noting that the engine reported.
  struct Heard {
    ImageDataHost* window;
    bool* heard;
    static int report(int done, int total, void* context) {
      const Heard* h = static_cast<const Heard*>(context);
      *h->heard = true;
      return progProc(done, total, h->window);
    }
  } heard{m_window, &m_heardProgress};
  m_heardProgress = false;
  EngineImageDesc desc = {pixelType, src,           srcRowBytes, dst,
                          dstRowBytes, width,       height,      scale,
                          memAllocProc, memFreeProc, progress == 1 ? Heard::report : nullptr, &heard};
  const int rc = gVlLib_p->sorbel(desc, sorbelArgsFromParams(*params));
  appTrace("VQ-MyImageData::procImData() - end, rc", QVariant(rc));
  return rc;
}

QImage* MyImageData::cropImage(int width, int height, int d, QPoint topLeft) {
  const int areaW = std::min(d * width, m_width);
  const int areaH = std::min(d * height, m_height);
  const int rowBytes = sampleRowBytes(width, m_pixelType);
  // Zeroed, so that an image smaller than the crop leaves black around what it covers.
  std::vector<unsigned char> samples(static_cast<size_t>(height) * rowBytes);
  if (!getInRectData(QRect(topLeft, QSize(areaW, areaH)), d, samples.data(), rowBytes)) {
    appTrace("VA:DoProc() - getInRectData", QVariant("failure"));
    throw "getInRectData failure";
  }
  std::unique_ptr<QImage> image(new QImage(width, height, QImage::Format_ARGB32));
  requireImage(*image, width, height);
  samplesToDisplay(samples.data(), rowBytes, m_pixelType == 3, width, height, image->bits(),
                   int(image->bytesPerLine()));
  return image.release();
}

QImage* MyImageData::getImageForThumbnail(int width, int height, int maxStep, int& step) {
  const int d = std::max(1, std::min(step, maxStep));
  const QPoint topLeft(std::max(0, (m_width - d * width) / 2), std::max(0, (m_height - d * height) / 2));
  return cropImage(width, height, d, topLeft);
}

// A position whose crop would reach past the right or bottom edge is moved inside, so
// the loupe near those edges shows the last pixels of the image.
QImage* MyImageData::getImageForLoupe(int width, int height, int maxStep, int& step, QPoint pos) {
  const int d = std::max(1, std::min(step, maxStep));
  const int areaW = std::min(d * width, m_width);
  const int areaH = std::min(d * height, m_height);
  const QPoint topLeft(std::clamp(pos.x(), 0, m_width - areaW), std::clamp(pos.y(), 0, m_height - areaH));
  return cropImage(width, height, d, topLeft);
}
