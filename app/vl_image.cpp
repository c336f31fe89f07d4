/*
 * Shows an image at a zoom and origin and turns mouse input into strokes, fills, selections,
 * picked points and panning. Zooming, panning and resizing go through confineOrig(), which settles
 * the origin and reports the visible rectangle. Below 100 % a 32-bit image is painted from a kept
 * reduction, otherwise QPainter scales the image directly. The image belongs to the caller and its
 * pixels can change in place, so updateView() has to be called after such a change to drop the
 * kept reduction.
 */
#include "vl_image.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "viewer_reduce.h"

namespace {

// Nearest integer, halves going up (also for negative values).
int roundUp(double v) { return int(std::floor(v + 0.5)); }

const char* const kDefaultLook =
    "background-color: rgb(128,128,128);border-color: #333333;border-width: 1px;border-style: solid;\t";

}  // namespace

VlImage::VlImage(QImage* image, QWidget* parent) : QFrame(parent), m_image(image) {
  setBackgroundRole(QPalette::Light);
  setAutoFillBackground(true);
}

// The 1.0 keeps a small image from being enlarged. A 2000 x 1000 image in an 800 x 600 canvas
// gives min(1, 0.4, 0.6) = 0.4.
double VlImage::getFitZoom() const {
  if (!m_image || m_image->isNull()) return 1.0;
  return std::min({1.0, double(width()) / m_image->width(), double(height()) / m_image->height()});
}

QSize VlImage::getViewImageSize() const {
  if (!m_image) return QSize();
  return QSize(roundUp(m_image->width() * m_zoom), roundUp(m_image->height() * m_zoom));
}

// The fraction is cut off: zoom 0.4 gives 2.5 and so 2. Above 100 % the quotient would become 0,
// which the maximum raises to 1.
int VlImage::getViewImageDec() const { return std::max(1, int(1.0 / m_zoom)); }

QRect VlImage::getViewImageRect() const {
  if (!m_image) return QRect();
  const QRect device = rect() & QRect(m_orig, getViewImageSize());
  // Near edges round down and far edges up, so pixels covered in part count. QRect's right and
  // bottom are the last pixels inside, hence + 1 before the division and - 1 after it: at zoom 0.4
  // and origin 0, device column 100 gives 101 / 0.4 = 252.5, up to 253, last image column 252. The
  // intersection removes what the rounding adds beyond the image.
  return QRect(QPoint(int(std::floor((device.left() - m_orig.x()) / m_zoom)),
                      int(std::floor((device.top() - m_orig.y()) / m_zoom))),
               QPoint(int(std::ceil((device.right() + 1 - m_orig.x()) / m_zoom)) - 1,
                      int(std::ceil((device.bottom() + 1 - m_orig.y()) / m_zoom)) - 1)) &
         m_image->rect();
}

void VlImage::emitViewRect() {
  // The signal takes a non-const reference, so it needs a named local rather than the returned
  // temporary.
  QRect r = getViewImageRect();
  emit viewRectChanged(r, getViewImageDec());
}

void VlImage::confineOrig() {
  const QSize v = getViewImageSize();
  // For a canvas length of 800: a view of 400 is centred at 200; a view of 1000 at origin -300
  // would end at 700, so the origin becomes -200; at origin 50 it would leave a gap in front, so
  // the origin becomes 0.
  auto confine = [](int length, int view, int origin) {
    if (view < length) return (length - view) / 2;
    if (view + origin < length) origin = length - view;
    return origin > 0 ? 0 : origin;
  };
  m_orig = QPoint(confine(width(), v.width(), m_orig.x()), confine(height(), v.height(), m_orig.y()));
  emitViewRect();
}

void VlImage::setZoom(double z) {
  // Compares the zoom as requested, before the limits below are applied.
  if (std::fabs(z - m_zoom) <= 0.001) return;
  if (z <= getFitZoom()) z = getFitZoom();
  z = std::min(z, 4.0);
  // Has to be read before m_zoom changes, since the visible rectangle depends on the old zoom and
  // origin.
  const QRect r = getViewImageRect();
  const QPoint c(roundUp((r.left() + r.right()) / 2.0), roundUp((r.top() + r.bottom()) / 2.0));
  const int ox = roundUp(c.x() * m_zoom);
  const int oy = roundUp(c.y() * m_zoom);
  // A pixel c stays in place when the origin moves by c x old zoom - c x new zoom. With c.x() 500
  // and the zoom going from 0.5 to 1, ox is 250 and the origin moves by 250 - 500 = -250.
  m_orig += QPoint(ox + roundUp(-ox * z / m_zoom), oy + roundUp(-oy * z / m_zoom));
  m_zoom = z;
  // Needs the new m_zoom, as it measures the scaled image against the canvas.
  confineOrig();
  update();
  emitViewRect();
  if (m_mode == LINE) setMyCursor(m_mode, m_lineWidth);
}

QPoint VlImage::transformFromImageToDeviceCoordinates(const QPoint& p) const {
  return QPoint(roundUp(p.x() * m_zoom + m_orig.x()), roundUp(p.y() * m_zoom + m_orig.y()));
}

QPointF VlImage::transformFromImageToDeviceCoordinates(const QPointF& p) const { return p * m_zoom + m_orig; }

// Maps the first and the last pixel as points: at zoom 4 and origin 0, image columns 0 to 9 become
// device columns 0 to 36.
QRect VlImage::transformFromImageToDeviceCoordinates(const QRect& r) const {
  return QRect(transformFromImageToDeviceCoordinates(r.topLeft()),
               transformFromImageToDeviceCoordinates(r.bottomRight()));
}

// The result is not limited to the image; a position beside it gives coordinates outside, which
// the mouse handlers test for where it matters.
QPoint VlImage::transformFromDeviceToImageCoordinates(const QPoint& p) const {
  return QPoint(roundUp((p.x() - m_orig.x()) / m_zoom), roundUp((p.y() - m_orig.y()) / m_zoom));
}

QPointF VlImage::transformFromDeviceToImageCoordinates(const QPointF& p) const { return (p - m_orig) / m_zoom; }

QRect VlImage::transformFromDeviceToImageCoordinates(const QRect& r) const {
  return QRect(transformFromDeviceToImageCoordinates(r.topLeft()),
               transformFromDeviceToImageCoordinates(r.bottomRight()));
}

void VlImage::setMyCursor(MMODE mode, int) {
  unsetCursor();
  if (mode == SELECT || mode == POSITION) setCursor(Qt::CrossCursor);
  else if (mode == PAN) setCursor(Qt::OpenHandCursor);
  else setCursor(Qt::ArrowCursor);
}

void VlImage::setLineWidth(int width) {
  m_lineWidth = width;
  if (m_mode == LINE) setMyCursor(m_mode, m_lineWidth);
}

// Chooses the closing code that mouseReleaseEvent() sends at the end of a stroke.
void VlImage::setAutoComp(bool on) { m_autoComp = on ? 1 : 0; }

void VlImage::changeBGColor() {
  static const struct {
    const char* from;
    const char* style;
    const char* to;
  } kSteps[] = {{"Default", "background-color: rgb(0,0,0);", "Dark"},
                {"Dark", "background-color: rgb(51,51,51);", "Mid"},
                {"Mid", "background-color: rgb(221,221,221);", "Light"},
                {"Light", "background-color: rgb(250,250,250);", "White"},
                {"White", kDefaultLook, "Default"}};
  // Must stop at the first match: the new name is the next row's starting name, so going on would
  // run through the rest of the cycle.
  for (const auto& step : kSteps) {
    if (m_bgColor == QLatin1String(step.from)) {
      setStyleSheet(QLatin1String(step.style));
      m_bgColor = QLatin1String(step.to);
      return;
    }
  }
}

void VlImage::setBGColor(QString name) {
  static const struct {
    const char* name;
    const char* style;
  } kLooks[] = {{"Dark", "background-color: rgb(0,0,0);"},
                {"Mid", "background-color: rgb(120,120,120);"},
                {"Light", "background-color: rgb(221,221,221);"},
                {"White", "background-color: rgb(250,250,250);"},
                {"Default",
                 "background-color: rgb(51,51,51);border-color: #333333;border-width: 1px;border-style: solid;\t"}};
  m_bgColor = name;
  for (const auto& look : kLooks)
    if (name == QLatin1String(look.name)) setStyleSheet(QLatin1String(look.style));
}

void VlImage::setSelection(QRect r) {
  const QRect before = transformFromImageToDeviceCoordinates(m_selection);
  // Covers the old outline and the new one. The new outline is drawn from rounded image
  // coordinates and can lie a few device pixels off r, which the margin of 8 takes in.
  const QRect dirty = (before | r).adjusted(-8, -8, 8, 8);
  QRect s = m_image ? transformFromDeviceToImageCoordinates(r) & m_image->rect() : QRect();
  // Measured after clipping, so only the part inside the image counts towards the minimum of 4.
  if (s.width() < 4 || s.height() < 4) s = QRect();
  m_selection = s;
  emit setRoi(m_selection);
  update(dirty);
}

void VlImage::updateView(QRect& rect) {
  // Set before repaint(), which paints before it returns; with an unchanged view the old reduction
  // would otherwise be drawn again.
  m_reducedStale = true;
  const QPoint a(roundUp(rect.left() * m_zoom) + m_orig.x(), roundUp(rect.top() * m_zoom) + m_orig.y());
  const QPoint b(roundUp(rect.right() * m_zoom) + m_orig.x(), roundUp(rect.bottom() * m_zoom) + m_orig.y());
  repaint(QRect(a, b));
}

void VlImage::updateOrigPositionWithOffset(QPoint& offset) {
  // The offset is in image pixels; confineOrig() then takes back any part that would open a gap.
  m_orig += QPoint(roundUp(offset.x() * m_zoom), roundUp(offset.y() * m_zoom));
  confineOrig();
  update();
}

void VlImage::reduce(const QImage& image, const QRect& source, QImage& shown) {
  // Steps 4 bytes per pixel, so the image must be 32-bit and the source rectangle must lie inside
  // it. The size of shown is the target size, so it must be allocated beforehand.
  const unsigned char* first =
      image.constBits() + static_cast<ptrdiff_t>(source.top()) * image.bytesPerLine() + source.left() * 4;
  // Fails unless both sides shrink: at zoom 0.998 a side of 100 pixels still rounds to 100, and
  // the scaling below takes over.
  if (reduceAsViewer(first, int(image.bytesPerLine()), source.width(), source.height(), shown.bits(),
                     int(shown.bytesPerLine()), shown.width(), shown.height()))
    return;
  // Not smaller along both axes: Qt's own smooth scaling of the opaque pixels, copied out
  // of the picture's memory when it keeps the size.
  const QImage part(first, source.width(), source.height(), image.bytesPerLine(), QImage::Format_RGB32);
  shown = part.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy();
}

// Below 100 % the visible part is reduced as an image viewer reduces the file OK writes;
// the reduction is kept until the view image or the view changes.
const QImage& VlImage::reducedView(QRect& device) {
  // Filled in on each call, because the caller needs the place to draw at even when the kept
  // reduction is reused.
  device = rect() & QRect(m_orig, getViewImageSize());
  const QRect source = getViewImageRect();
  if (m_reducedStale || m_reducedDevice != device || m_reducedSource != source) {
    m_reducedDevice = device;
    m_reducedSource = source;
    m_reducedStale = false;
    if (source.isEmpty() || device.isEmpty()) {
      // A null picture tells paintEvent() to draw no image.
      m_reduced = QImage();
    } else {
      // The picture of the last reduction is refilled when the size is the same.
      if (m_reduced.size() != device.size() || m_reduced.format() != QImage::Format_RGB32)
        m_reduced = QImage(device.size(), QImage::Format_RGB32);
      // QImage is null when its memory could not be allocated.
      if (!m_reduced.isNull()) reduce(*m_image, source, m_reduced);
    }
  }
  return m_reduced;
}

void VlImage::paintEvent(QPaintEvent* event) {
  if (!m_image || m_image->isNull()) return;
  QPainter painter(this);
  // Zooms within a thousandth of 1 are drawn directly, and so are images of other depths, since
  // reduce() reads 4 bytes per pixel.
  if (m_zoom < 0.999 && m_image->depth() == 32) {
    QRect device;
    const QImage& reduced = reducedView(device);
    if (!reduced.isNull()) painter.drawImage(device.topLeft(), reduced);
  } else {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF target(event->rect());
    // Only the exposed area is drawn, mapped back without rounding: with origin 20 and zoom 2,
    // device x 100 reads from image x 40.
    const QRectF source((target.x() - m_orig.x()) / m_zoom, (target.y() - m_orig.y()) / m_zoom,
                        target.width() / m_zoom, target.height() / m_zoom);
    painter.drawImage(target, *m_image, source);
  }
  if (m_selection.width() >= 4 && m_selection.height() >= 4) {
    const QRect d = transformFromImageToDeviceCoordinates(m_selection);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter.drawRect(d);
    // The white dashes lie over the solid black outline, which shows through the gaps, so the
    // frame stands out on light and dark pixels alike.
    QPen dashes(Qt::white, 1, Qt::CustomDashLine);
    dashes.setDashPattern({6, 5});
    painter.setPen(dashes);
    painter.drawRect(d);
  }
}

void VlImage::resizeEvent(QResizeEvent* event) {
  // At the fit zoom before, at the fit zoom after: the whole image stays in view when a
  // side panel comes or goes.
  const QSize before = event->oldSize();
  // The old fit zoom is worked out from the old size, as getFitZoom() already sees the new one.
  // The first resize has no valid old size and does not count as fitted. A 2000 x 1000 image
  // fitted at 0.4 in 800 x 600 goes to 0.5 in 1000 x 600.
  const bool wasFit = m_image && !m_image->isNull() && before.width() > 0 && before.height() > 0 &&
                      std::fabs(m_zoom - std::min({1.0, double(before.width()) / m_image->width(),
                                                   double(before.height()) / m_image->height()})) <= 0.001;
  const double zoom = m_zoom;
  if (wasFit || m_zoom < getFitZoom()) setZoom(getFitZoom());
  if (m_zoom != zoom) emit zoomFollowedSize();
  // Needed even when the zoom stays, since centring and limits depend on the canvas size.
  confineOrig();
  update();
  QFrame::resizeEvent(event);
}

void VlImage::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  QPoint p = imagePosition(pos);
  switch (m_mode) {
    case LINE: {
      // With Shift the line starts where the last stroke ended; without it, start and end are the
      // same point.
      QPoint from = (event->modifiers() & Qt::ShiftModifier) ? m_lastImagePos : p;
      emit drawAlphaLine(from, p, m_lineWidth, m_tmValue);
      m_lastImagePos = p;
      break;
    }
    case FLOOD:
      if (m_image && m_image->rect().contains(p)) emit drawAlphaFlood(p, m_tmValue);
      break;
    case SELECT:
      setSelection(QRect());
      break;
    case PAN:
      // Stays put during the drag while m_lastPos moves along, so the release can measure the
      // whole distance.
      m_pressPos = pos;
      emit mousePressedOnImage(true);
      break;
    case POSITION:
      if (m_image && m_image->rect().contains(p)) emit positionSelected(p);
      break;
  }
  m_lastPos = pos;
}

void VlImage::mouseMoveEvent(QMouseEvent* event) {
  // A move event names no single button, so the set of held buttons is tested.
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPoint pos = event->position().toPoint();
  switch (m_mode) {
    case LINE: {
      QPoint from = imagePosition(m_lastPos);
      QPoint to = imagePosition(pos);
      emit drawAlphaLine(from, to, m_lineWidth, m_tmValue);
      m_lastPos = pos;
      m_lastImagePos = to;
      break;
    }
    case SELECT:
      // m_lastPos is not advanced in this mode, so it remains the corner where the button went
      // down.
      setSelection(QRect(m_lastPos, pos));
      break;
    case PAN: {
      m_moved = true;
      QPoint offset(roundUp((pos.x() - m_lastPos.x()) / m_zoom), roundUp((pos.y() - m_lastPos.y()) / m_zoom));
      updateOrigPositionWithOffset(offset);
      m_lastPos = pos;
      break;
    }
    default:
      break;
  }
}

void VlImage::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  if (m_mode == LINE) {
    QPoint p = imagePosition(pos);
    // A line without length, whose negative width is a code and not a size: -2 with m_autoComp
    // set, -1 without.
    emit drawAlphaLine(p, p, m_autoComp ? -2 : -1, m_tmValue);
  } else if (m_mode == PAN) {
    if (m_moved) {
      // A drag ending within 4 device pixels of the press on both axes is reported as small: (3,
      // -4) is, (5, 0) is not. A press without any move reports nothing here.
      if (std::abs(pos.x() - m_pressPos.x()) <= 4 && std::abs(pos.y() - m_pressPos.y()) <= 4)
        emit smallMouseMovement();
      m_moved = false;
    }
    emit mousePressedOnImage(false);
  }
  m_lastPos = pos;
}
