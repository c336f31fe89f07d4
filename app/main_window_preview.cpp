// Preview control: pre-processing before the first preview, switching between the
// processed and the unprocessed view, view changes, zoom steps and named levels, the
// loupe, mouse tools, undo/redo buttons, progress displays and the space key.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <memory>

#include "app_trace.h"
#include "bottom_bar.h"
#include "dialogs/vl_update_manager.h"
#include "image_data.h"
#include "key_state.h"
#include "main_window.h"
#include "nav_view.h"
#include "presets/vl_presets.h"
#include "preview_buttons.h"
#include "slider_tool_bar.h"
#include "vl_image.h"
#include "zoom_bar.h"

namespace {

constexpr double kZoomStep = 1.41421356;

bool isAt(double zoom, double level) { return zoom >= level - 0.001 && zoom <= level + 0.001; }

// The zoom a step starts from: one at 100 % counts as exactly 1. Steps of the rounded
// factor leave the zoom a hair off 1 (4 / 1.41421356^4), and the canvas ignores a change
// that small, so the zoom could never be brought to 1 and stepped below it.
double steppedFrom(double zoom) { return isAt(zoom, 1) ? 1.0 : zoom; }

}  // namespace

bool MyMainWindow::doPreProcessing(bool interactive) {
  appTrace("VQ-MainWindow::doPreProcessing()", QVariant("begin"));
  if (interactive && m_updateManager) m_updateManager->doUpdate(true);
  if (m_imageData->doPreProc() == 0) {
    m_result = 1;
    m_finished = true;
    close();
    return false;
  }
  if (interactive) {
    if (!QSettings().value(QStringLiteral("leftPanelHidden"), false).toBool()) m_presets->updatePresets(true);
    m_ready = true;
    m_imageData->setupOrigImageWithICC();
    canvas()->setZoom(0);  // the whole photograph first, as the zoom text "Fit" says
    zoomChanged();
  } else {
    m_ready = true;
  }
  appTrace("VQ-MainWindow::doPreProcessing()", QVariant("end"));
  return true;
}

void MyMainWindow::previewButtonPressed(int id) {
  QRect rect = canvas()->getViewImageRect();
  m_previewMode = id;
  ++m_viewChoices;
  if (id == 1) {
    emit modeChange(rect, 1);
  } else if (id == 0) {
    emit modeChange(rect, 0);
  } else {
    return;
  }
  m_previewButtonRow->setView(id);
}

void MyMainWindow::showOriginal() { previewButtonPressed(0); }

void MyMainWindow::showProcessed() { previewButtonPressed(1); }

// After an edit the processed view shows, unless the user chose a view while the edit's
// preview was computed: the view chosen last stays.
void MyMainWindow::showProcessedView(int viewChoicesBefore) {
  if (m_viewChoices != viewChoicesBefore) return;
  if (m_previewMode == 0) m_previewButtonRow->processedButton()->click();
}

void MyMainWindow::doDisplayOriginal(bool mousePressed) {
  if (mousePressed) m_previewButtonRow->originalButton()->click();
  else m_previewButtonRow->processedButton()->click();
}

// A held key repeats as releases and presses, which the platform may not mark as repeats:
// a release takes effect only when no press follows within a moment and the key is up on
// the display server, so the view changes once when the key goes down and once when it
// comes up. On a busy machine the press of a repeat can reach the window well after that
// moment; the server's keymap still has the key down then.
bool MyMainWindow::spaceKey(bool pressed, bool autoRepeat, quint32 nativeScanCode) {
  if (!m_spaceKeyEnabled) return false;
  if (autoRepeat) return true;
  if (!m_spaceRelease) {
    m_spaceRelease = new QTimer(this);
    m_spaceRelease->setSingleShot(true);
    m_spaceRelease->setInterval(kSpaceReleaseMs);
    connect(m_spaceRelease, &QTimer::timeout, this, [this] {
      if (keyHeldOnDisplay(m_spaceScanCode)) return;  // a repeat's release: its press follows
      m_spacePressed = false;
      if (m_previewMode != 1) showProcessed();
    });
  }
  if (!pressed) {
    m_spaceScanCode = nativeScanCode;
    if (m_spacePressed) m_spaceRelease->start();
    return true;
  }
  if (m_spaceRelease->isActive()) {  // the key was never up: a repeat
    m_spaceRelease->stop();
    return true;
  }
  if (m_spacePressed) return true;
  m_spacePressed = true;
  // The view itself, not the button: a button's click passes through its group's pressed
  // and clicked signals and changed the view (and repainted the picture) three times.
  if (m_previewMode != 0) showOriginal();
  return true;
}

bool MyMainWindow::spaceReleasePending() const { return m_spaceRelease && m_spaceRelease->isActive(); }

bool MyMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip && !QSettings().value(QStringLiteral("ENABLE_TOOLTIP"), 1).toBool())
    return true;
  return QDialog::eventFilter(watched, event);
}

void MyMainWindow::doViewChanged() {
  appTrace("VQ-MainWindow::doViewChanged()", QVariant("begin"));
  if (m_ready && !m_rendering) {
    if (m_previewMode == 0) {
      QRect rect = canvas()->getViewImageRect();
      emit requestUpdate(rect);
    } else if (m_previewMode == 1) {
      m_imageData->doProc(&m_params);
    }
  }
  appTrace("VQ-MainWindow::doViewChanged() - end", QVariant(m_ready));
}

void MyMainWindow::zoomChanged() {
  m_zoomBar->setText(QStringLiteral("%1%").arg(canvas()->zoom() * 100, 5, 'f', 1));
  doViewChanged();
}

void MyMainWindow::handleResizeTimerEvent() { zoomChanged(); }

void MyMainWindow::zoomToLevel(double level, const QString& text) {
  if (isAt(canvas()->zoom(), level)) return;
  canvas()->setZoom(level);
  m_zoomText = text;
  m_zoomBar->setText(m_zoomText);
  zoomChanged();
}

void MyMainWindow::zoom25() { zoomToLevel(0.25, QStringLiteral("25%")); }
void MyMainWindow::zoom33() { zoomToLevel(0.33, QStringLiteral("33%")); }
void MyMainWindow::zoom50() { zoomToLevel(0.5, QStringLiteral("50%")); }
void MyMainWindow::zoom200() { zoomToLevel(2, QStringLiteral("200%")); }
void MyMainWindow::zoom300() { zoomToLevel(3, QStringLiteral("300%")); }
void MyMainWindow::zoom400() { zoomToLevel(4, QStringLiteral("400%")); }

void MyMainWindow::zoom100() {
  if (isAt(canvas()->zoom(), 1)) return;
  canvas()->setZoom(1);
  m_zoomBar->setText(QStringLiteral("100%"));
  zoomChanged();
}

void MyMainWindow::zoomFit() {
  if (std::fabs(canvas()->zoom() - canvas()->getFitZoom()) <= 0.001) return;
  canvas()->setZoom(0);
  m_zoomBar->setText(QStringLiteral("Fit"));
  zoomChanged();
}

void MyMainWindow::toggleZoom() {
  if (std::fabs(canvas()->zoom() - canvas()->getFitZoom()) > 0.001) {
    zoomFit();
  } else if (m_zoomText == QLatin1String("200%")) {
    zoom200();
  } else if (m_zoomText == QLatin1String("300%")) {
    zoom300();
  } else if (m_zoomText == QLatin1String("400%")) {
    zoom400();
  } else if (m_zoomText == QLatin1String("50%")) {
    zoom50();
  } else {
    zoom100();
  }
}

void MyMainWindow::zoomIn() {
  const double zoom = steppedFrom(canvas()->zoom());
  if (zoom >= 4) return;
  double next = zoom * kZoomStep;
  if (zoom < 1 && next > 1) next = 1;
  zoomStep(next);
}

void MyMainWindow::zoomOut() {
  const double zoom = steppedFrom(canvas()->zoom());
  if (zoom <= canvas()->getFitZoom()) return;
  double next = zoom / kZoomStep;
  if (zoom > 1 && next < 1) next = 1;
  zoomStep(next);
}

// After a step the button shows the formatted zoom, or the name of the level the step
// asked for (tested in the order 100, 200, 300, 400, 50 %).
void MyMainWindow::zoomStep(double next) {
  canvas()->setZoom(next);
  zoomChanged();
  static const struct {
    double level;
    const char* text;
  } kLevels[] = {{1, "100%"}, {2, "200%"}, {3, "300%"}, {4, "400%"}, {0.5, "50%"}};
  for (const auto& l : kLevels) {
    if (isAt(next, l.level)) {
      m_zoomText = QLatin1String(l.text);
      m_zoomBar->setText(m_zoomText);
      return;
    }
  }
}

void MyMainWindow::setLoupeAt(QPoint& pos, bool) {
  m_loupePos = pos;
  int step = 1;
  std::unique_ptr<QImage> crop(m_imageData->getImageForLoupe(240, 180, 2, step, pos));
  QPixmap pixmap = QPixmap::fromImage(*crop);
  m_navView->setLoupeImage(&pixmap);
}

void MyMainWindow::setLoupeAt(QPoint& pos) { setLoupeAt(pos, true); }

void MyMainWindow::redoLoupe() {
  if (m_navView->isLoupeVisible()) setLoupeAt(m_loupePos, false);
}

void MyMainWindow::setCanvasMouseMode(int mode) {
  canvas()->setMode(VlImage::MMODE(mode));
  canvas()->setMyCursor(VlImage::MMODE(mode), -1);
}

void MyMainWindow::enterLoupeMode() {
  m_loupeMode = true;
  m_mouseMode = 5;
  setCanvasMouseMode(5);
  QPoint centre(m_imageData->width() / 2, m_imageData->height() / 2);
  setLoupeAt(centre, true);
}

void MyMainWindow::exitLoupeMode() {
  m_loupeMode = false;
  m_mouseMode = 4;
  setCanvasMouseMode(4);
  m_navView->reset();
}

void MyMainWindow::handeTabSelection(int tab) {
  if (tab == 1 && !m_loupeMode) enterLoupeMode();
  else if (tab != 1 && m_loupeMode) exitLoupeMode();
}

void MyMainWindow::onPositionSelected(QPoint& pos) {
  if (m_navView->isLoupeVisible()) setLoupeAt(pos, true);
}

void MyMainWindow::handToolButtonClicked() {
  m_mouseMode = 4;
  setCanvasMouseMode(4);
}

void MyMainWindow::selectToolButtonClicked() {
  m_mouseMode = 3;
  setCanvasMouseMode(3);
}

void MyMainWindow::undoToolButtonClicked() { emit requestUndoRedo(2); }
void MyMainWindow::redoToolButtonClicked() { emit requestUndoRedo(3); }

void MyMainWindow::setEnableUndoReDo(int histStatus) {
  m_historyStatus = histStatus;
  updateButtonsEnable();
}

void MyMainWindow::updateButtonsEnable() {
  m_sliderToolBar->setHistoryStatus(m_historyStatus);
  canvas()->setMode(VlImage::MMODE(m_mouseMode));
}

void MyMainWindow::changePhotoBG() { canvas()->changeBGColor(); }

QFont MyMainWindow::getFont() {
  QFont font;
  font.setPointSize(10);
  return font;
}

void MyMainWindow::doProgressProc(long done, long total) {
  if (!m_progressActive) {
    m_progressActive = true;
    m_bottomBar->progressBar()->setRange(0, int(total));
    m_bottomBar->progressBar()->show();
    m_bottomBar->progressLabel()->show();
  }
  // The task of this report: one may start while the display still shows another's.
  if (m_bottomBar->progressLabel()->text() != m_progressText) m_bottomBar->progressLabel()->setText(m_progressText);
  m_bottomBar->progressBar()->setValue(int(done));
  // Input is kept: during a preview a change that needs a new one restarts it, and during
  // the final render only CANCEL, Esc and closing the window get through (the render's
  // input gate).
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (done >= total) {
    m_progressActive = false;
    m_bottomBar->progressBar()->hide();
    m_bottomBar->progressLabel()->hide();
    // A tile the pointer entered meanwhile gets its preview now (after the engine call
    // that reported this has returned).
    if (m_presets) QTimer::singleShot(0, m_presets, &VlPresets::previewWaitingTile);
  }
}

int MyMainWindow::doPreProgressProc(long done, long total, bool finish) {
  if (m_progressDialog && m_progressDialog->wasCanceled()) {
    delete m_progressDialog;
    m_progressDialog = nullptr;
    return 0;
  }
  if (done < total) {
    if (!m_progressDialog) {
      m_progressDialog = new QProgressDialog(nullptr, Qt::WindowTitleHint | Qt::CustomizeWindowHint);
      m_progressDialog->setWindowTitle(tr("Varnel Plug-in Pre-processing"));
      m_progressDialog->setLabelText(tr("The plug-in is analyzing the image ..."));
      m_progressDialog->setFixedWidth(480);
      m_progressDialog->setRange(0, int(total));
      m_progressDialog->setModal(true);
      m_progressDialog->show();
      m_progressDialog->raise();
    }
    if (m_progressActive) {
      m_progressDialog->setRange(0, int(total));
      m_progressActive = false;
    } else {
      m_progressDialog->setValue(int(done));
    }
  } else if (m_progressDialog && finish) {
    delete m_progressDialog;
    m_progressDialog = nullptr;
  } else {
    m_progressActive = true;
  }
  return 1;
}
