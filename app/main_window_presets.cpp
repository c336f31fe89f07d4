// The window side of the presets panel: applying presets and snapshots, rendering a
// preset's thumbnail on the current image, the floating hover preview with its slide-in,
// and the window's own snapshot list.
#include <QApplication>
#include <QPropertyAnimation>
#include <QToolButton>

#include <memory>
#include <vector>

#include "app_paths.h"
#include "app_trace.h"
#include "bottom_bar.h"
#include "builtin_collections.h"
#include "display_convert.h"
#include "image_data.h"
#include "main_window.h"
#include "nav_view.h"
#include "preset_item.h"
#include "vl_preset_preview_widget.h"
#include "vl_presets.h"
#include "vl_quick_look_widget.h"

namespace {

// Display pixels (B, G, R, A bytes) to engine samples: 8-bit copied, 16-bit shifted left by 7.
void displayToSamples(const QImage& image, bool sixteenBit, unsigned char* dst, int rowBytes) {
  for (int y = 0; y < image.height(); ++y) {
    const uchar* p = image.constScanLine(y);
    unsigned char* row = dst + size_t(y) * rowBytes;
    for (int x = 0; x < image.width(); ++x) {
      const uchar rgb[3] = {p[x * 4 + 2], p[x * 4 + 1], p[x * 4]};
      for (int c = 0; c < 3; ++c) {
        if (sixteenBit) {
          const uint16_t v = uint16_t(rgb[c] << 7);
          std::memcpy(row + (x * 3 + c) * 2, &v, 2);
        } else {
          row[x * 3 + c] = rgb[c];
        }
      }
    }
  }
}

}  // namespace

void MyMainWindow::applyPreset(PresetItem* item) {
  appTrace("VQ-MainWindow::applyPreset()", QVariant("begin"));
  applySnapshot(item);
  appTrace("VQ-MainWindow::applyPreset()", QVariant("end"));
}

void MyMainWindow::applySnapshot(PresetItem* item) {
  if (!item || m_rendering || m_finished) return;
  const int viewChoices = m_viewChoices;
  piParam p = item->params;
  setParams(&p);
  emit paramsChanged(&m_params);
  if (m_navView->isLoupeVisible()) setLoupeAt(m_loupePos, true);
  recordParams();
  showProcessedView(viewChoices);
}

bool MyMainWindow::okToHover() const {
  return QApplication::activeWindow() != nullptr && !m_progressActive && m_ready;
}

bool MyMainWindow::isBuiltInCollection(const QString& name) { return vlIsBuiltInCollection(name); }

QImage MyMainWindow::procPresetThumbView(PresetItem* item, bool* rendered, int fit) {
  if (rendered) *rendered = false;
  const int width = m_imageData->width(), height = m_imageData->height();
  const int step = std::max(1, int(std::max(height / 360.0, width / 480.0)));
  int sampling = step;
  std::unique_ptr<QImage> crop(m_imageData->getImageForThumbnail(240, 180, 2, sampling));
  if (!crop || crop->isNull()) return QImage();
  const bool sixteenBit = m_pixelType == 3;
  const int w = crop->width(), h = crop->height();
  const int rowBytes = sixteenBit ? w * 6 : (w * 3 + 1) & ~1;
  std::vector<unsigned char> in(size_t(rowBytes) * h), out(in.size());
  displayToSamples(*crop, sixteenBit, in.data(), rowBytes);
  piParam params = item->params;
  const int rc = m_imageData->procThumbData(&params, in.data(), out.data(), w, h, rowBytes, step);
  if (rc == 1) {
    samplesToDisplay(out.data(), rowBytes, sixteenBit, w, h, crop->bits(), int(crop->bytesPerLine()));
    if (rendered) *rendered = true;
  }
  return crop->scaled(fit, fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void MyMainWindow::initPresetPreview() {
  m_previewSize = 500;
  m_presetPreview = new VLPresetPreviewWidget(500, this, true, false);
  m_presetPreview->hide();
}

void MyMainWindow::previewPreset(QString name, int, QPixmap pixmap) {
  if (!m_presetPreview) initPresetPreview();
  const int height = m_presetPreview->height();
  m_presetPreview->setPixmap(pixmap);
  m_presetPreview->setInfo(name);
  if (m_presetPreview->isHidden()) {
    setupPreviewAnimation();
  } else if (m_presetPreview->height() != height) {
    // The frame follows its picture's height (the first picture of a hover replaces an
    // empty square): it stays on the bottom bar, where the slide-in put it.
    if (m_previewAnimation) m_previewAnimation->stop();
    m_presetPreview->move(m_presets->width(), presetPreviewTop());
  }
}

int MyMainWindow::presetPreviewTop() const {
  const QWidget* active = QApplication::activeWindow() ? QApplication::activeWindow() : this;
  return active->geometry().height() - m_bottomBar->geometry().height() - m_presetPreview->geometry().height();
}

void MyMainWindow::setupPreviewAnimation() {
  if (!m_presetPreview) initPresetPreview();
  const int top = presetPreviewTop();
  const int pw = m_presets->width();
  if (!m_previewAnimation) m_previewAnimation = new QPropertyAnimation(m_presetPreview, "geometry");
  m_previewAnimation->stop();
  m_previewAnimation->setDuration(1);
  const QSize size = m_presetPreview->size();
  // Shown where it starts sliding: shown where it was, it could come up under the
  // pointer resting on a tile, and the panel, left, would hide it again.
  m_presetPreview->setGeometry(QRect(QPoint(200, top), size));
  m_presetPreview->show();
  m_previewAnimation->setStartValue(QRect(QPoint(200, top), size));
  m_previewAnimation->setEasingCurve(QEasingCurve::OutQuart);
  // The preview keeps its own size and slides to the right edge of the presets panel.
  m_previewAnimation->setEndValue(QRect(QPoint(pw, top), size));
  m_previewAnimation->setDirection(QAbstractAnimation::Forward);
  m_previewAnimation->start(QAbstractAnimation::KeepWhenStopped);
}

void MyMainWindow::hidePresetPreview() {
  if (m_presetPreview) m_presetPreview->hide();
}

void MyMainWindow::handlePresetItemApplied() { hidePresetPreview(); }

void MyMainWindow::setPresetsFolder() {
  m_presetsPath = vlPresetsFolder();
  m_dataPath = vlDataFolder();
}

void MyMainWindow::captureSnapshot() {
  m_snapshots.append(m_params);
  m_snapshotIndex = int(m_snapshots.size()) - 1;
}

void MyMainWindow::gotoNextSnap() {
  if (m_snapshots.isEmpty()) return;
  piParam p = m_snapshots[qBound(0, m_snapshotIndex, int(m_snapshots.size()) - 1)];
  setParams(&p);
  emit paramsChanged(&m_params);
  recordParams();
}

void MyMainWindow::gotoPrevSnap() { gotoNextSnap(); }

void MyMainWindow::handleQuickLook(QString collection) {
  m_quickLookCollection = collection;
  if (m_quickLook) {
    disconnect(m_quickLook, nullptr, this, nullptr);
    m_quickLook->hide();
    // A thumbnail pass of the old browser may be inside the engine's event processing.
    m_quickLook->deleteLater();
    m_quickLook = nullptr;
  }
  QWidget* active = QApplication::activeWindow() ? QApplication::activeWindow() : this;
  const QVector<PresetItem*> items = m_presets->getPresetItems(m_presets->currentCollection());
  QSize thumbSize(-1, -1);
  QString workflow;
  if (!items.isEmpty()) {
    items[0]->mainWindow = this;
    if (const QPixmap* p = items[0]->getThumbPixmap()) thumbSize = p->size();
    workflow = items[0]->workflow;
  }
  m_quickLook =
      new VLQuickLookWidget(active->size(), items, m_presets->currentCollection(), workflow, thumbSize, m_dataPath, this);
  m_quickLook->setBeforeImage(m_imageData->getBeforeImage());
  connect(m_quickLook, &VLQuickLookWidget::presetClicked, this, &MyMainWindow::handlePresetClicked);
  connect(m_quickLook, &VLQuickLookWidget::quicklookClosed, this, &MyMainWindow::handleQuicklookClosed);
  m_spaceKeyEnabled = false;
  m_quickLook->show();
  m_quickLook->raise();
}

void MyMainWindow::doQuickLook() { handleQuickLook(m_quickLookCollection); }

void MyMainWindow::handlePresetClicked(int puid, QString workflow, QString collection) {
  m_presets->applyPreset(puid, workflow, collection);
}

void MyMainWindow::handleQuicklookClosed() {
  m_spaceKeyEnabled = true;
  m_presets->reloadCurrentCollection();
}
