// The window's commands around the editing: the MENU button's actions and the pages they
// open, the About box, the zoom controls of the header bar, showing and hiding the side
// panels, key bindings, resize handling, and the settings read at construction and
// written at the end of a run.
#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>

#include "app_paths.h"
#include "bottom_bar.h"
#include "dialogs/vl_first_time_ui.h"
#include "dialogs/vl_preferences_dialog.h"
#include "dialogs/vl_update_manager.h"
#include "editor_menu.h"
#include "header_bar.h"
#include "help_urls.h"
#include "main_window.h"
#include "presets/vl_presets.h"
#include "presets/vl_quick_look_widget.h"
#include "preview_buttons.h"
#include "vl_image.h"
#include "vl_slider.h"
#include "zoom_bar.h"

bool MyMainWindow::japaneseLocale() { return QLocale::system().name() == QLatin1String("ja_JP"); }

void MyMainWindow::createZoomButtons() {
  m_zoomBar = new ZoomBar(this, readStyleSheet(":/qss/toolbutton.qss"));
  connect(m_zoomBar, &ZoomBar::togglePressed, this, &MyMainWindow::toggleZoom);
  // The menu's levels, in its order.
  static void (MyMainWindow::*const kLevelSlots[ZoomBar::kLevels])() = {
      &MyMainWindow::zoom400, &MyMainWindow::zoom300, &MyMainWindow::zoom200,
      &MyMainWindow::zoom100, &MyMainWindow::zoomFit, &MyMainWindow::zoom50};
  connect(m_zoomBar, &ZoomBar::levelChosen, this, [this](int level) { (this->*kLevelSlots[level])(); });
}

// The menu comes with its entries; each entry is wired to its command here.
void MyMainWindow::createActions() {
  m_menu = new EditorMenu(this, japaneseLocale());
  connect(m_menu, &EditorMenu::preferencesChosen, this, &MyMainWindow::doPreferences);
  connect(m_menu, &EditorMenu::checkUpdateChosen, this, &MyMainWindow::checkForUpdate);
  connect(m_menu, &EditorMenu::galleryChosen, this, &MyMainWindow::goToGalleryUrl);
  connect(m_menu, &EditorMenu::accountChosen, this, &MyMainWindow::goToForumUrl);
  connect(m_menu, &EditorMenu::userGuideChosen, this, &MyMainWindow::getUserGuide);
  connect(m_menu, &EditorMenu::supportChosen, this, &MyMainWindow::goToSupportUrl);
  connect(m_menu, &EditorMenu::productInfoChosen, this, &MyMainWindow::goToProductUrl);
  connect(m_menu, &EditorMenu::aboutChosen, this, &MyMainWindow::doAbout);
  connect(m_menu, &EditorMenu::startupGuideChosen, this, &MyMainWindow::forcedShowFirstTimeUI);
  connect(m_menu, &EditorMenu::tutorialsChosen, this, &MyMainWindow::goToTutorialUrl);
}

void MyMainWindow::createMenu() { m_bottomBar->menuButton()->setMenu(m_menu); }

void MyMainWindow::goToTutorialUrl() { QDesktopServices::openUrl(vlWebPage(QStringLiteral("/tutorials/sorbel.html"))); }
void MyMainWindow::goToForumUrl() { QDesktopServices::openUrl(vlWebPage(QStringLiteral("/my-account"))); }
void MyMainWindow::goToGalleryUrl() { QDesktopServices::openUrl(vlGalleryPage(QStringLiteral("/keyword/sorbel"))); }
void MyMainWindow::goToProductUrl() { QDesktopServices::openUrl(vlWebPage(QStringLiteral("/sorbel"))); }
void MyMainWindow::goToSupportUrl() { QDesktopServices::openUrl(vlWebPage(QStringLiteral("/support"))); }
// Opens the user's guide with the desktop's PDF viewer; when there is no guide or nothing
// opens it, a message box says so (and where the guide was looked for).
void MyMainWindow::getUserGuide() {
  const QString guide = vlUserGuideFile();
  if (!guide.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(guide))) return;
  QMessageBox box(this);
  box.setIcon(QMessageBox::Warning);
  box.setWindowTitle(tr("Users Guide"));
  box.setText(tr("The user's guide could not be opened."));
  box.setInformativeText(guide.isEmpty()
                             ? tr("It was not found in %1 nor beside the application.").arg(vlUserGuidePath())
                             : tr("No program to show PDF files opened %1.").arg(guide));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void MyMainWindow::doAbout() {
  QMessageBox::about(this, tr("About Varnel Sorbel"),
                     tr("<h3>Varnel Sorbel V%1</h3><p>Smooths surfaces and noise in a photograph while keeping "
                        "its edges crisp, with controls for accenting edges and keeping fine texture.</p>")
                         .arg(QStringLiteral(VL_VERSION)));
}

void MyMainWindow::doPreferences() {
  VlPreferencesDialog dialog;
  dialog.exec();
}

void MyMainWindow::checkForUpdate() {
  if (m_updateManager) m_updateManager->doUpdate(false);
}

// A second after construction: the slides, unless "Don't show again at startup" was
// ticked or the run has no window on screen.
void MyMainWindow::showFirstTimeUI() {
  if (!isVisible() || m_finished || QSettings().value(QStringLiteral("VL_SHOW_FIRST_TIME_UI"), false).toBool())
    return;
  forcedShowFirstTimeUI();
}

void MyMainWindow::forcedShowFirstTimeUI() {
  delete m_firstTimeUI;
  m_firstTimeUI = new VLFirstTimeUI;
  m_firstTimeUI->show();
  m_firstTimeUI->raise();
}

void MyMainWindow::moveLeftSplitter() {
  if (m_leftPanelHidden) {
    m_headerBar->setLeftPanelHidden(false);
    m_leftPanel->show();
    m_leftPanelHidden = false;
    if (m_ready) m_presets->updatePresets(true);
  } else {
    m_headerBar->setLeftPanelHidden(true);
    m_leftPanel->hide();
    m_leftPanelHidden = true;
    canvas()->resize(canvas()->width() + m_leftPanel->width() + 5, canvas()->height());
    doViewChanged();
  }
}

void MyMainWindow::moveRightSplitter() {
  if (m_rightPanelHidden) {
    m_headerBar->setRightPanelHidden(false);
    m_rightPanel->show();
    m_rightPanelHidden = false;
  } else {
    m_headerBar->setRightPanelHidden(true);
    m_rightPanel->hide();
    m_rightPanelHidden = true;
    canvas()->resize(canvas()->width() + m_rightPanel->width() + 5, canvas()->height());
    doViewChanged();
  }
}

// Dragging a handle shows or hides a panel; the position is not used.
void MyMainWindow::handleMainSplitter(int, int index) {
  if (index == 2) moveRightSplitter();
  else moveLeftSplitter();
}

void MyMainWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_1:
      m_previewButtonRow->originalButton()->click();
      break;
    case Qt::Key_2:
      m_previewButtonRow->processedButton()->click();
      break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      zoomIn();
      break;
    case Qt::Key_Minus:
      zoomOut();
      break;
    case Qt::Key_C:
      groupHeader(1)->click();
      break;
    case Qt::Key_E:
      groupHeader(2)->click();
      break;
    case Qt::Key_T:
      groupHeader(3)->click();
      break;
    default:
      // The plain widget handling: Escape and Return belong to the CANCEL and OK buttons.
      QWidget::keyPressEvent(event);
  }
}

// The canvas changed its zoom with its size (a side panel shown or hidden, the window
// resized at the fit zoom): the zoom button shows it at once, the preview follows.
void MyMainWindow::canvasZoomFollowedSize() {
  m_zoomBar->setText(QStringLiteral("%1%").arg(canvas()->zoom() * 100, 5, 'f', 1));
  if (m_ready) {
    if (m_resizeTimer->isActive()) m_resizeTimer->stop();
    m_resizeTimer->start(300);
  }
}

// A burst of resizes ends in one recomputation a second after the last one.
void MyMainWindow::resizeEvent(QResizeEvent* event) {
  if (m_ready) {
    if (m_resizeTimer->isActive()) m_resizeTimer->stop();
    m_resizeTimer->start(1000);
    if (m_quickLook && m_quickLook->isVisible()) {
      m_quickLook->handleWindowSizeChanged(event->size());
      QTimer::singleShot(100, this, &MyMainWindow::doQuickLook);
    }
  }
  QWidget::resizeEvent(event);
}

// Once the window manager has put its frame around the window that fills the screen's
// available area, the window shrinks by the frame so that the title bar stays on screen.
// The window learns of the frame from no event of its own: it looks when it is painted and,
// from when it shows, ten times a second for at most ten seconds. Waiting for a repaint
// alone made the window jump under the user's first click on a busy machine, where the
// first paint can come before the frame and the next one only with that click. A window
// given another size meanwhile is left alone.
void MyMainWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  fitFrameIntoScreenFill();
}

void MyMainWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_screenFill.isNull() || m_frameWatch) return;
  m_frameWatch = new QTimer(this);
  m_frameWatch->setInterval(100);
  connect(m_frameWatch, &QTimer::timeout, this, [this, looks = 0]() mutable {
    if (fitFrameIntoScreenFill() || ++looks >= 100) m_frameWatch->stop();
  });
  m_frameWatch->start();
}

bool MyMainWindow::fitFrameIntoScreenFill() {
  if (m_screenFill.isNull()) return true;
  const QRect area = m_screenFill, inner = geometry(), frame = frameGeometry();
  if (frame == inner && inner.size() == area.size()) return false;  // no frame (yet)
  m_screenFill = QRect();
  if (inner.size() != area.size() || area.contains(frame)) return true;
  const QMargins frameWidths(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                             frame.bottom() - inner.bottom());
  QTimer::singleShot(0, this, [this, area, frameWidths] { setGeometry(area.marginsRemoved(frameWidths)); });
  return true;
}

void MyMainWindow::readSettings() {
  QSettings settings;
  const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
  // The size the user left the window at; the first time, the whole of the screen's
  // available area (its layout's own size would show a photograph in a small corner).
  if (!geometry.isEmpty()) {
    restoreGeometry(geometry);
  } else if (const QScreen* s = screen()) {
    m_screenFill = s->availableGeometry();
    setGeometry(m_screenFill);
  }
  const char* keys[3] = {"tab1Sliders", "tab2Sliders", "tab3Sliders"};
  const bool defaults[3] = {true, false, false};
  for (int g = 0; g < 3; ++g)
    if (settings.value(QLatin1String(keys[g]), defaults[g]).toBool()) groupHeader(g + 1)->click();
}

void MyMainWindow::writeSettings() {
  QSettings settings;
  settings.setValue(QStringLiteral("geometry"), saveGeometry());
  settings.setValue(QStringLiteral("tab1Sliders"), groupHeader(1)->isChecked());
  settings.setValue(QStringLiteral("tab2Sliders"), groupHeader(2)->isChecked());
  settings.setValue(QStringLiteral("tab3Sliders"), groupHeader(3)->isChecked());
}
