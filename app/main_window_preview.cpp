// Pre-processing before the first preview, view changes, progress displays, undo/redo
// button state and the space key.
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSettings>
#include <QToolButton>

#include "app_trace.h"
#include "image_data.h"
#include "main_window.h"

bool MyMainWindow::doPreProcessing(bool interactive) {
  appTrace("VQ-MainWindow::doPreProcessing()", QVariant("begin"));
  if (m_imageData->doPreProc() == 0) {
    m_result = 1;
    m_finished = true;
    close();
    return false;
  }
  m_ready = true;
  if (interactive) {
    m_imageData->setupOrigImageWithICC();
    zoomChanged();
  }
  appTrace("VQ-MainWindow::doPreProcessing()", QVariant("end"));
  return true;
}

void MyMainWindow::zoomChanged() { doViewChanged(); }

void MyMainWindow::doViewChanged() {
  appTrace("VQ-MainWindow::doViewChanged()", QVariant("begin"));
  if (m_ready && !m_rendering) {
    if (m_previewMode == 0) {
      QRect whole;
      emit requestUpdate(whole);
    } else if (m_previewMode == 1) {
      m_imageData->doProc(&m_params);
    }
  }
  appTrace("VQ-MainWindow::doViewChanged() - end", QVariant(m_ready));
}

void MyMainWindow::doProgressProc(long done, long total) {
  if (!m_progressActive) {
    m_progressActive = true;
    m_progressBar->setRange(0, int(total));
    m_progressBar->show();
    m_progressLabel->setText(m_progressText);
    m_progressLabel->show();
  }
  m_progressBar->setValue(int(done));
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (done >= total) {
    m_progressActive = false;
    m_progressBar->hide();
    m_progressLabel->hide();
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

void MyMainWindow::setEnableUndoReDo(int histStatus) {
  m_historyStatus = histStatus;
  updateButtonsEnable();
}

void MyMainWindow::updateButtonsEnable() {
  if (m_undoButton) m_undoButton->setEnabled(m_historyStatus & 1);
  if (m_redoButton) m_redoButton->setEnabled(m_historyStatus & 2);
}

bool MyMainWindow::spaceKey(bool pressed) {
  if (!m_spaceKeyEnabled) return false;
  m_spacePressed = pressed;
  return false;  // the preview buttons it switches come with the preview area
}
