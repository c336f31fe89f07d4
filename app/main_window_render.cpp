// How a run of the window ends: the final render on OK (or without a window for an
// exchange preset), Cancel, closing, and the question about a running update download.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <new>
#include <vector>

#include "app_trace.h"
#include "bottom_bar.h"
#include "dialogs/vl_update_manager.h"
#include "engine_bridge.h"
#include "engine_failure.h"
#include "image_data.h"
#include "main_window.h"
#include "presets/vl_quick_look_widget.h"

namespace {

// The window's result: 0 done, 1 cancelled, -1 failed (the cause is in lastEngineResult).
int resultFromEngine(int rc) { return rc == 1 ? 0 : rc == 0 ? 1 : -1; }

struct RenderingFlag {
  bool& flag;
  explicit RenderingFlag(bool& f) : flag(f) { flag = true; }
  ~RenderingFlag() { flag = false; }
};

// OK is disabled while the whole image renders (a second OK would do nothing).
struct DisabledWhileRendering {
  QWidget* button;
  explicit DisabledWhileRendering(QWidget* b) : button(b) { button->setEnabled(false); }
  ~DisabledWhileRendering() { button->setEnabled(true); }
};

// While the whole image renders, the progress display lets events through so that the
// window repaints and CANCEL, Esc and closing the window are heard; every other click, key
// and wheel turn on the application's widgets is dropped.
class RenderInputGate : public QObject {
public:
  explicit RenderInputGate(QWidget* cancelButton) : m_cancel(cancelButton) { qApp->installEventFilter(this); }
  ~RenderInputGate() override { qApp->removeEventFilter(this); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;  // windows hand input on to their widgets
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Shortcut:
        return watched != m_cancel;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        return static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape;
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TabletPress:
      case QEvent::TouchBegin:
        return true;
      default:
        return false;
    }
  }

private:
  QWidget* m_cancel;
};

}  // namespace

bool MyMainWindow::engineStopRequested() const {
  if (m_rendering) return m_renderCancelRequested;
  return m_imageData && m_imageData->passShouldStop();
}

int MyMainWindow::renderWholeImage() {
  RenderingFlag rendering(m_rendering);
  m_renderCancelRequested = false;
  RenderInputGate gate(m_bottomBar->cancelButton());
  DisabledWhileRendering okOff(m_bottomBar->okButton());
  // The bottom bar says what runs: not the text of an earlier task (an update check, a
  // preview).
  setProgressText(tr("Rendering the whole image ... CANCEL stops it"));
  const int w = m_imageData->width();
  const int h = m_imageData->height();
  // The engine renders the source in place (it reads every sample before it writes one
  // back): no copy of the whole image is made first. A preview after it samples what it
  // wrote.
  m_imageData->forgetSamples();
  m_lastEngineResult = m_imageData->procImData(&m_params, m_pixelType, w, h, m_sourceBits, m_sourceRowBytes,
                                               m_sourceBits, m_sourceRowBytes, 1, 1, 0);
  // The engine hears a cancel only at its progress reports, and after the last one it still
  // writes and releases for a while (seconds on a slow machine); CANCEL, Esc or closing
  // the window that came meanwhile are still waiting here. They are read before the result
  // is handed back, and cancel it: the user asked before anything was written.
  if (m_lastEngineResult == 1) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (m_renderCancelRequested) m_lastEngineResult = 0;
  }
  return m_lastEngineResult;
}

bool MyMainWindow::deferWhilePreviewRuns(void (MyMainWindow::*slot)()) {
  if (!gVlLib_p || !gVlLib_p->inEffect()) return false;
  m_imageData->stopPass();
  QTimer::singleShot(0, this, slot);
  return true;
}

void MyMainWindow::okClicked() {
  appTrace("VQ-MainWindow::okClicked()", QVariant("begin"));
  // A second OK (or one queued behind the render) must not render the result again.
  if (m_rendering || m_finished) return;
  if (deferWhilePreviewRuns(&MyMainWindow::okClicked)) return;
  if (!isOKToExit()) return;
  m_result = resultFromEngine(renderWholeImage());
  writeSettings();
  m_finished = true;
  close();
  appTrace("VQ-MainWindow::okClicked()", QVariant("end"));
}

void MyMainWindow::applyForLumeth() {
  if (m_rendering || m_finished) return;
  m_result = resultFromEngine(renderWholeImage());
  m_finished = true;
  close();
}

void MyMainWindow::cancelClicked() {
  if (m_rendering) {
    m_renderCancelRequested = true;
    return;
  }
  if (m_finished) return;
  // The first Cancel or Esc only leaves the quick look; the edit stays.
  if (leaveQuickLook()) return;
  if (deferWhilePreviewRuns(&MyMainWindow::cancelClicked)) return;
  if (!isOKToExit()) return;
  writeSettings();
  m_result = 1;
  m_finished = true;
  close();
}

void MyMainWindow::closeEvent(QCloseEvent* event) {
  if (m_rendering) {
    // The render stops at its next progress report and OK's ending closes the window.
    m_renderCancelRequested = true;
    event->ignore();
    return;
  }
  if (m_finished) {
    event->accept();
    return;
  }
  if (leaveQuickLook()) {
    event->ignore();
    return;
  }
  if (isOKToExit()) {
    writeSettings();
    m_result = 1;
    m_finished = true;
    event->accept();
  } else {
    event->ignore();
  }
}

bool MyMainWindow::leaveQuickLook() {
  if (!m_quickLook || !m_quickLook->isVisible()) return false;
  m_quickLook->closeQuicklook();
  return true;
}

bool MyMainWindow::isOKToExit() {
  if (japaneseLocale() || !updateDownloadUnderWay()) return true;
  QMessageBox box;
  box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
  box.setText(QStringLiteral("Downloading updates"));
  box.setInformativeText(tr("The plug-in is downloading updates, exiting the plug-in now will abort the download.") +
                         QStringLiteral("<br>") + tr("Do you want to stop the download and exit the plug-in now?"));
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::No);
  const int answer = box.exec();
  if (answer == QMessageBox::Yes) {
    stopUpdateDownload();
    return true;
  }
  return answer != QMessageBox::No;
}

bool MyMainWindow::updateDownloadUnderWay() const { return m_updateManager && m_updateManager->downloading(); }

void MyMainWindow::stopUpdateDownload() {
  if (m_updateManager) m_updateManager->autoUpd_cancelled();
}
