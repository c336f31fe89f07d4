/*
 * Composes the image the canvas paints: pixels of the display copy, with a rendered preview laid
 * over them in view mode 1. View, mode and parameter changes arrive through the slots, which
 * refresh the view image, call doProc where a render is due and emit updateView for the repaint.
 * doProc is empty here and a subclass supplies the render. Without a prior setup there is no
 * display image, and makeViewImage then refuses, which ends the slots that start with it.
 */
#include "image_data.h"

#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app_trace.h"
#include "foundation/parallel.h"
#include "image_memory.h"
#include "engine_bridge.h"
#include "param_history.h"

// When the host has a display widget, the model becomes its child and would be deleted along with
// it; otherwise it has no parent.
VlImageData::VlImageData(ImageDataHost* window)
    : QObject(window ? window->displayWidget() : nullptr),
      m_displayImage(nullptr),
      m_sourceBits(nullptr),
      m_sourceRowBytes(0),
      m_pixelType(1),
      m_width(0),
      m_height(0),
      m_workBits(nullptr),
      m_workRowBytes(0),
      m_viewMode(1),
      m_viewImage(nullptr),
      m_processedImage(nullptr),
      m_reprocessPending(true),
      m_busy(false),
      m_dec(1),
      m_window(window),
      m_history(nullptr) {}

// The source and display pixels belong to the caller and are not freed. The work buffer is freed
// here because release() leaves it in place for a following setup.
VlImageData::~VlImageData() {
  delete m_displayImage;
  delete m_viewImage;
  delete m_processedImage;
  delete[] m_workBits;
  delete m_history;
}

int VlImageData::setup(int width, int height, unsigned char* displayBits, int displayRowBytes,
                       unsigned char* sourceBits, int sourceRowBytes, int pixelType, bool shown) {
  release();
  // Wraps the caller's buffer without copying it: displayBits must outlive this image, and writes
  // through bits() land in the caller's pixels.
  m_displayImage = new QImage(displayBits, width, height, displayRowBytes, QImage::Format_ARGB32);
  m_viewImage = new QImage(width, height, QImage::Format_ARGB32);
  requireImage(*m_viewImage, width, height);
  m_sourceBits = sourceBits;
  m_sourceRowBytes = sourceRowBytes;
  m_pixelType = pixelType;
  m_width = width;
  m_height = height;
  m_roi = m_displayImage->rect();
  QRect whole = m_displayImage->rect();
  if (shown) makeViewImage(whole, nullptr, false);
  m_history = new ParamHistory(this);
  return 0;
}

void VlImageData::release() {
  delete m_displayImage;
  delete m_viewImage;
  delete m_processedImage;
  delete m_history;
  // The pointers are cleared because a later setup or the destructor deletes them again.
  m_displayImage = m_viewImage = m_processedImage = nullptr;
  m_processedRect = QRect();
  m_history = nullptr;
  m_inRect.setTopLeft(QPoint(0, 0));
}

// A deep copy: a shallow one would make the next write to the display image detach it
// from the pixels it was built over.
QImage VlImageData::getBeforeImage() const { return m_displayImage ? m_displayImage->copy() : QImage(); }

void VlImageData::updateParams(piParam* p) {
  if (m_window) m_window->setParams(p);
}

// right() and bottom() of a QRect are inclusive, hence the strict comparison: in an image 100
// wide, right() may be at most 99.
bool VlImageData::canSample(const QRect& rect, int step) const {
  return step > 0 && m_displayImage && m_sourceBits && rect.left() >= 0 && rect.top() >= 0 &&
         rect.right() < m_displayImage->width() && rect.bottom() < m_displayImage->height();
}

bool VlImageData::getInRectData(QRect rect, int dec, unsigned char* out, int outRowBytes, int, int) {
  if (!canSample(rect, dec)) return false;
  // The division drops the remainder: 101 pixels at dec 4 give 25 columns, the last one read at
  // offset 96.
  const int rows = rect.height() / dec;
  const int cols = rect.width() / dec;
  const int pixelBytes = m_pixelType == 3 ? 6 : 3;
  // Each band writes only its own rows of out, so the threads need no lock.
  vl::parallelRows(rows, cols, 1.0, [&](long r0, long r1) {
    for (long r = r0; r < r1; ++r) {
      const unsigned char* src =
          m_sourceBits + static_cast<ptrdiff_t>(rect.top() + r * dec) * m_sourceRowBytes + rect.left() * pixelBytes;
      unsigned char* dst = out + static_cast<ptrdiff_t>(r) * outRowBytes;
      if (dec == 1) {
        std::memcpy(dst, src, static_cast<size_t>(cols) * pixelBytes);
      } else {
        for (int c = 0; c < cols; ++c) std::memcpy(dst + c * pixelBytes, src + c * dec * pixelBytes, pixelBytes);
      }
    }
  });
  return true;
}

// Gives false only without a display image. An empty intersection or another view mode counts as
// done with nothing drawn, so the callers carry on.
bool VlImageData::makeViewImage(QRect& rect, QImage* overlay, bool postProcess) {
  if (!m_displayImage) return false;
  const QRect r = rect.normalized() & m_displayImage->rect();
  appTrace("VQ-VlImageData::makeViewImage(), rect",
           QString("%1, %2, %3, %4").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height()));
  if (r.isEmpty() || (m_viewMode != 0 && m_viewMode != 1)) return true;
  // The display pixels of r, but for the part the overlay covers (its rows from r.top(),
  // up to r's width), which it writes instead; bands of rows in parallel.
  const bool overlaid = m_viewMode == 1 && overlay;
  // The overlay may be taller than r but is cut at the view image's bottom: with r.top() at 100, a
  // view 150 high and 60 overlay rows, 50 are written.
  const int overlayRows = overlaid ? std::min(overlay->height(), m_viewImage->height() - r.top()) : 0;
  const int coveredWidth = overlaid ? qMin(r.width(), overlay->width()) : 0;
  const int rows = std::max(r.height(), overlayRows);
  unsigned char* view = m_viewImage->bits();  // detached here, on this thread
  const ptrdiff_t viewRowBytes = m_viewImage->bytesPerLine();
  vl::parallelRows(rows, r.width(), 1.0, [&](long j0, long j1) {
    for (int j = int(j0); j < j1; ++j) {
      const int y = r.top() + j;
      unsigned char* line = view + y * viewRowBytes;
      // Display pixels start to the right of the overlay: for r from column 10 to 59 and 30
      // covered columns, x is 40 and 20 pixels are copied. An overlay as wide as r leaves nothing
      // to copy.
      const int x = r.left() + (j < overlayRows ? coveredWidth : 0);
      if (j < r.height() && x <= r.right())
        std::memcpy(line + x * 4, m_displayImage->constScanLine(y) + x * 4, static_cast<size_t>(r.right() + 1 - x) * 4);
      if (j < overlayRows)
        std::memcpy(line + r.left() * 4, overlay->constScanLine(j), static_cast<size_t>(coveredWidth) * 4);
    }
  });
  // Comes after both copies, so it works on the composed pixels, overlay included, and only within
  // r.
  if (postProcess)
    doPostProcess(m_viewImage->scanLine(r.top()) + r.left() * 4, int(m_viewImage->bytesPerLine()), r.width(),
                  r.height());
  return true;
}

// Has the engine convert the source samples into the display copy, and so into the caller's
// buffer. The view image keeps its old pixels until the next makeViewImage.
void VlImageData::setupOrigImageWithICC() {
  if (!m_displayImage || !gVlLib_p) return;
  appTrace("VQ-VlImageData::setup(), PS2QImage()", QVariant("begin"));
  VLPSImage image = {m_pixelType, m_sourceBits, m_sourceRowBytes, m_displayImage->width(), m_displayImage->height(), 1};
  gVlLib_p->PS2QImage(hostWidget(), &image, m_displayImage->bits(), int(m_displayImage->bytesPerLine()),
                      m_displayImage->width(), m_displayImage->height(), 1.0f);
  appTrace("VQ-VlImageData::setup(), PS2QImage()", QVariant("end"));
}

int VlImageData::doPreProc() { return 1; }
void VlImageData::doProc(piParam*) {}
int VlImageData::procImData(piParam*, int, int, int, unsigned char*, int, unsigned char*, int, int, int, int) {
  return -1;
}

// The result is a new image that the caller has to delete, a null QImage when there is no display
// image. A step below 1 counts as 1, which keeps the division valid.
QImage* VlImageData::getImageForThumbnail(int, int, int, int& step) {
  const int s = step > 0 ? step : 1;
  if (!m_displayImage) return new QImage();
  return new QImage(m_displayImage->scaled(m_displayImage->width() / s, m_displayImage->height() / s,
                                           Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// One rowBytes serves both buffers, so src and dst must have the same row length.
int VlImageData::procThumbData(piParam* params, unsigned char* src, unsigned char* dst, int width, int height,
                               int rowBytes, int scale) {
  return procImData(params, m_pixelType, width, height, src, rowBytes, dst, rowBytes, scale, 0, 0);
}

bool VlImageData::needsPostProcess() { return false; }
void VlImageData::doPostProcess(unsigned char*, int, int, int) {}
bool VlImageData::isPlanarProcessingMode() { return false; }

void VlImageData::setRoi(QRect& rect) {
  if (m_displayImage) m_roi = rect & m_displayImage->rect();
}

void VlImageData::setInRectDec(QRect& rect, int dec) {
  if (m_displayImage) m_inRect = rect & m_displayImage->rect();
  m_dec = dec > 0 ? dec : 1;
  // In mode 0 requestUpdate starts no render, so the last preview goes stale here; modeChange
  // reads the flag when the mode leaves 0.
  if (m_viewMode == 0) m_reprocessPending = true;
}

// Clears the flag, so the next modeChange lays the existing m_processedImage over the view instead
// of rendering again.
void VlImageData::setNeedsUpd() { m_reprocessPending = false; }

void VlImageData::modeChange(QRect& rect, int mode) {
  if (mode == m_viewMode) return;
  // Set before makeViewImage, which reads it to decide whether an overlay applies.
  m_viewMode = mode;
  if (!makeViewImage(rect, nullptr, needsPostProcess())) return;
  if (mode != 0) {
    if (m_reprocessPending) {
      if (m_window) doProc(m_window->currentParams());
      // Leaves without updateView; showing the result is up to doProc.
      return;
    }
    QRect processed = m_processedRect.isNull() ? rect : m_processedRect;
    makeViewImage(processed, m_processedImage, needsPostProcess());
  }
  emit updateView(rect);
}

void VlImageData::compute(int) {}

// 1 adds the current parameters, 2 undoes, 3 redoes. The status is emitted after any command, so
// the buttons can follow.
void VlImageData::historyRequest(int cmd) {
  if (m_history) {
    if (cmd == 3) m_history->redo();
    else if (cmd == 2) m_history->undo();
    else if (cmd == 1 && m_window) m_history->add(*m_window->currentParams());
  }
  emit historyStatusChange(m_history ? m_history->status() : 0);
}

void VlImageData::requestUpdate(QRect& rect) {
  // A null rectangle stands for the whole image.
  QRect r = rect.isNull() && m_displayImage ? m_displayImage->rect() : rect;
  if (!makeViewImage(r, nullptr, needsPostProcess())) return;
  if (m_viewMode == 1) {
    m_inRect = r & m_displayImage->rect();
    if (m_window) doProc(m_window->currentParams());
  }
  emit updateView(r);
}

void VlImageData::doParamChanged(piParam* m_p) { doProc(m_p); }

// Composes the last render again without a new pass, and post-processes whatever
// needsPostProcess() says.
void VlImageData::doPreviewModeChanged(QRect& rect, int, int) {
  if (makeViewImage(rect, m_processedImage, true)) emit updateView(rect);
}
