// Construction, layout, wiring and destruction of the editor window.
#include "main_window.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QMenu>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_paths.h"
#include "bottom_bar.h"
#include "app_trace.h"
#include "header_bar.h"
#include "dialogs/vl_first_time_ui.h"
#include "dialogs/vl_update_manager.h"
#include "editor_menu.h"
#include "image_data.h"
#include "image_view.h"
#include "nav_view.h"
#include "presets/vl_presets.h"
#include "presets/vl_quick_look_widget.h"
#include "preview_buttons.h"
#include "slider_groups.h"
#include "slider_tool_bar.h"
#include "vl_image.h"
#include "vl_slider.h"
#include "zoom_bar.h"

// Builds in order of need: the model, the widgets that show its images, the connections, then
// settings and parameters, and last the presets, which take both window and model. The display and
// source buffers stay the caller's and must outlive the window.
MyMainWindow::MyMainWindow(int width, int height, unsigned char* displayBits, int displayRowBytes,
                           unsigned char* sourceBits, int sourceRowBytes, int pixelType, piParam* params,
                           bool silent)
    : QDialog(nullptr),
      m_sourceBits(sourceBits),
      m_sourceRowBytes(sourceRowBytes),
      m_pixelType(pixelType),
      m_silent(silent) {
  appTrace("VQ-MainWindow::MainWindow()", QVariant("begin"));
  m_toolSpacing = 3;
  m_zoomText = QStringLiteral("Fit");
  m_presetsPath = vlPresetsFolder();
  m_dataPath = vlDataFolder();

  // Has to exist before setupUI, which hands its images to the canvas, the navigator and the
  // presets, and before setupConnections, which wires its slots.
  m_imageData = new MyImageData(this);
  m_imageData->setup(width, height, displayBits, displayRowBytes, sourceBits, sourceRowBytes, pixelType, !silent);

  // Created ahead of setupConnections, which connects its timeout.
  m_resizeTimer = new QTimer(this);
  m_resizeTimer->setSingleShot(true);

  // The canvas and the presets get the view image, the navigator the display copy. The images
  // remain the model's property.
  setupUI(m_imageData->viewImage(), m_imageData->displayImage());
  createActions();
  createMenu();
  appTrace("Setup Connections", QVariant("begin"));
  // Comes after setupUI because it needs the widgets, and before the settings and parameters are
  // applied, so that signals sent from there can already reach the model.
  setupConnections();
  appTrace("Setup Connections", QVariant("end"));

  // Replaces the default window hints and does not ask for a close button. Done before the window
  // is shown, as changing the flags of a visible window hides it.
  setWindowFlags(Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  setWindowTitle(tr("Varnel Sorbel 3") + QStringLiteral(" (" VL_VERSION ")"));
  readSettings();
  // 0 is also the status the model reports when it has no history.
  m_sliderToolBar->setHistoryStatus(0);
  m_mouseMode = 4;
  setCanvasMouseMode(4);
  m_previewMode = 1;

  initWithParameters(params);
  canvas()->setZoom(0);
  zoomChanged();

  // Goes before loadPresets, so the panel has the window and the model at hand while it loads.
  m_presets->setMainWindow(this, m_imageData);
  m_presets->loadPresets(m_presetsPath, QStringLiteral("VarnelSorbel"));
  m_quickLook = new VLQuickLookWidget(QSize(0, 0), {}, QString(), QString(), QSize(0, 0), m_dataPath, this);
  // A child made before the window is first shown would otherwise appear together with it.
  m_quickLook->hide();
  // None is created in a Japanese locale, so code that uses m_updateManager must allow for null.
  if (!japaneseLocale()) m_updateManager = new VlUpdateManager(this);
  // With the window as the context object, the call is dropped if the window is destroyed within
  // the second.
  QTimer::singleShot(1000, this, &MyMainWindow::showFirstTimeUI);
  setStyleSheet(QStringLiteral("QToolTip{ background-color: rgb(40,40,40);color: rgb(221,221,221);}"));
  appTrace("VQ-MainWindow::mainWindow()  - end", this);
}

// Takes the parts down by hand, in a fixed order, because the QWidget destructor would delete
// remaining children only after this class's members are gone. Each pointer is cleared after its
// delete, so a handler that runs in between meets null and not freed memory.
MyMainWindow::~MyMainWindow() {
  delete m_firstTimeUI;
  m_firstTimeUI = nullptr;
  delete m_updateManager;
  m_updateManager = nullptr;
  // Hiding the dialog below moves the focus out of a slider's edit box, which finishes
  // the edit: it must not reach this half-destroyed window.
  m_sliderPanel->disconnect(this);
  // Deleting the model also cuts its signal connections, so the widgets deleted after it can no
  // longer call its slots.
  delete m_imageData;
  m_imageData = nullptr;
  // A resize timeout still pending is cancelled with the timer.
  delete m_resizeTimer;
  m_resizeTimer = nullptr;
  delete m_imageView;
  m_imageView = nullptr;
  delete m_navView;
  m_navView = nullptr;
  delete m_previewAnimation;
  m_previewAnimation = nullptr;
  delete m_presets;
  m_presets = nullptr;
  if (m_quickLook) {
    m_quickLook->clear();
    delete m_quickLook;
    m_quickLook = nullptr;
  }
}

// A resource that cannot be opened gives an empty string, which as a style sheet sets nothing. The
// bytes are read as Latin-1, so a sheet with UTF-8 characters beyond ASCII would be garbled.
QString MyMainWindow::readStyleSheet(const char* resource) {
  QFile file{QLatin1String(resource)};
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromLatin1(file.readAll());
}

// Usable only from setupUI until the destructor deletes m_imageView, as the pointer is not
// checked.
VlImage* MyMainWindow::canvas() const { return m_imageView->canvas(); }

QVector<VlSlider*> MyMainWindow::sliders() const { return m_sliderPanel->sliders(); }
VlHeaderButton* MyMainWindow::groupHeader(int group) const { return m_sliderPanel->groupHeader(group); }
QFrame* MyMainWindow::groupFrame(int group) const { return m_sliderPanel->groupFrame(group); }

// Finds a button by its fixed name, compared with case. An unknown name gives null, which the
// caller has to check; a new button needs its own line here.
QToolButton* MyMainWindow::button(const char* which) const {
  const QLatin1String w(which);
  if (w == QLatin1String("ok")) return m_bottomBar->okButton();
  if (w == QLatin1String("cancel")) return m_bottomBar->cancelButton();
  if (w == QLatin1String("menu")) return m_bottomBar->menuButton();
  if (w == QLatin1String("original")) return m_previewButtonRow->originalButton();
  if (w == QLatin1String("processed")) return m_previewButtonRow->processedButton();
  if (w == QLatin1String("undo")) return m_sliderToolBar->undoButton();
  if (w == QLatin1String("redo")) return m_sliderToolBar->redoButton();
  if (w == QLatin1String("reset")) return m_sliderToolBar->resetButton();
  if (w == QLatin1String("random")) return m_sliderToolBar->randomButton();
  if (w == QLatin1String("left")) return m_headerBar->leftPanelButton();
  if (w == QLatin1String("right")) return m_headerBar->rightPanelButton();
  if (w == QLatin1String("background")) return m_headerBar->backgroundButton();
  if (w == QLatin1String("zoomToggle")) return m_zoomBar->toggleButton();
  if (w == QLatin1String("zoomOptions")) return m_zoomBar->optionsButton();
  return nullptr;
}

QMenu* MyMainWindow::menu() const { return m_menu; }
QProgressBar* MyMainWindow::progressBar() const { return m_bottomBar->progressBar(); }
QLabel* MyMainWindow::progressLabel() const { return m_bottomBar->progressLabel(); }

// Creates the widgets first and nests them afterwards: presets on the left, header bar and image
// in the centre, navigator and sliders on the right, all in a splitter above the bottom bar. The
// panels' layouts reparent what they take in, so the window is only the first parent of those
// widgets.
void MyMainWindow::setupUI(QImage* viewImage, QImage* originalImage) {
  appTrace("VQ-MainWindow::setupUI()", QVariant("begin"));
  const QString okStyle = readStyleSheet(":/qss/okButton.qss");
  const QString thinStyle = readStyleSheet(":/qss/thintoolbutton.qss");
  const QString toolStyle = readStyleSheet(":/qss/toolbutton.qss");
  const QString tabStyle = readStyleSheet(":/qss/tabbutton.qss");

  m_imageView = new ImageView(viewImage, this);
  m_imageView->setWhatsThis(tr("The Preview area displays the original and processed preview of the image. The view "
                               "tabs offer multiple ways to view your image in the Preview area."));
  m_navView = new NavView(originalImage, this);
  // Lets the window's eventFilter see the navigator's events before the navigator handles them.
  m_navView->installEventFilter(this);
  m_navView->setToolTip(tr("Preview Navigator"));
  m_navView->setWhatsThis(
      tr("The Preview Navigator displays the region of the preview currently being focused on, and it is used to "
         "pan the preview image by moving the red navigation rectangle."));
  m_presets = new VlPresets(viewImage, this);
  m_presets->setWhatsThis(
      tr("The Presets displays a list of pre-defined parameter settings that can be easily recalled and applied."));
  m_presets->setBackgroundRole(QPalette::Window);

  m_headerBar = new HeaderBar(this, thinStyle, toolStyle);

  // These three connections are made here and must not be repeated in setupConnections, or each
  // click would run its slot twice.
  connect(m_headerBar, &HeaderBar::leftPanelClicked, this, &MyMainWindow::moveLeftSplitter);
  connect(m_headerBar, &HeaderBar::rightPanelClicked, this, &MyMainWindow::moveRightSplitter);
  connect(m_headerBar, &HeaderBar::backgroundClicked, this, &MyMainWindow::changePhotoBG);
  // Needed before layOut below, which places m_zoomBar in the header.
  createZoomButtons();

  m_previewButtonRow = new PreviewButtons(this, this, tabStyle);
  m_previewButtons = m_previewButtonRow->buttonGroup();

  m_leftPanel = new QFrame(this);
  m_leftPanel->setFrameShape(QFrame::StyledPanel);
  m_leftPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  // The splitter respects this maximum, so the presets cannot be dragged wider than 240 pixels.
  m_leftPanel->setMaximumWidth(240);

  // Must come before setWidget below, which needs the finished panel.
  createSliderGroups();
  m_sliderArea = new QScrollArea(this);
  m_sliderArea->setStyleSheet(QStringLiteral("background-color: #4f5459;"));
  m_sliderArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_sliderArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_sliderArea->setContentsMargins(0, 0, 0, 0);
  m_sliderArea->setWhatsThis(tr("Displays the parameter controls that users can use to adjust the various effects."));

  m_sliderToolBar = new SliderToolBar(this, toolStyle, tabStyle);

  m_rightPanel = new QFrame(this);
  m_rightPanel->setFrameShape(QFrame::StyledPanel);
  m_rightPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  // The navigator, the layout's margins and the frame.
  m_rightPanel->setMaximumWidth(m_navView->width() + 6 + 2 * m_rightPanel->frameWidth());

  // Layouts (margins: left, top, right, bottom).
  m_bottomBar = new BottomBar(this, this, okStyle);

  // Runs once the preview buttons and the zoom bar exist, since the header bar takes both into its
  // row.
  m_headerBar->layOut(m_previewButtonRow, m_zoomBar, m_toolSpacing);

  m_viewFrame = new QFrame(this);
  m_viewFrame->setFrameShape(QFrame::StyledPanel);
  auto* view = new QHBoxLayout(m_viewFrame);
  view->setContentsMargins(0, 0, 0, 0);
  view->addWidget(m_imageView);

  auto* centre = new QFrame(this);
  auto* centreLayout = new QVBoxLayout(centre);
  centreLayout->setContentsMargins(0, 0, 0, 0);
  centreLayout->setSpacing(0);
  centreLayout->addWidget(m_headerBar);
  centreLayout->addWidget(m_viewFrame);

  auto* left = new QVBoxLayout(m_leftPanel);
  left->setContentsMargins(1, 0, 1, 0);
  left->addWidget(m_presets);

  // The scroll area becomes the owner of the panel, which had no parent until now. As a resizable
  // widget the panel follows the area's width, which matters because the horizontal scroll bar is
  // switched off.
  m_sliderArea->setWidget(m_sliderPanel);
  m_sliderArea->setWidgetResizable(true);

  auto* navColumn = new QVBoxLayout;
  navColumn->setContentsMargins(0, 0, 0, 0);
  navColumn->setSpacing(0);
  navColumn->addWidget(m_navView);

  auto* toolBarRow = new QHBoxLayout;
  toolBarRow->setContentsMargins(0, 0, 0, 0);
  toolBarRow->addWidget(m_sliderToolBar);

  auto* right = new QVBoxLayout(m_rightPanel);
  right->setContentsMargins(3, 1, 3, 1);
  right->setSpacing(1);
  right->addLayout(navColumn);
  right->addSpacing(1);
  right->addWidget(m_sliderArea);
  right->addLayout(toolBarRow);

  m_mainSplitter = new QSplitter(this);
  // The order of these calls is the order on screen, left to right, and gives the panes their
  // indexes 0 to 2.
  m_mainSplitter->addWidget(m_leftPanel);
  m_mainSplitter->addWidget(centre);
  m_mainSplitter->addWidget(m_rightPanel);
  // All panes stretch alike, but the side panels stop at their maximum widths, so further width
  // goes to the centre.
  for (int i = 0; i < 3; ++i) m_mainSplitter->setStretchFactor(i, 1);
  auto* splitterRow = new QHBoxLayout;
  splitterRow->setSpacing(1);
  splitterRow->addWidget(m_mainSplitter);

  // Constructed on the window itself, this becomes its top-level layout, of which a widget can
  // have only one.
  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 0);
  window->addLayout(splitterRow);
  window->addSpacing(1);
  window->addWidget(m_bottomBar);
  appTrace("VQ-MainWindow::setupUI()", QVariant("end"));
}

// The panel stays without a parent until the scroll area takes it: its sliders then follow
// the window's other controls in the keyboard's focus order.
void MyMainWindow::createSliderGroups() { m_sliderPanel = new SliderGroups(this, font(), m_sliderTracking); }

// Runs once, when all senders and receivers exist; a second run would double every slot call.
// Slider changes enter through doSliderChange, paramsChanged starts the model's render, and the
// model's updateView leads back to the canvas.
void MyMainWindow::setupConnections() {
  VlImage* image = canvas();
  connect(m_bottomBar, &BottomBar::okClicked, this, &MyMainWindow::okClicked);
  connect(m_bottomBar, &BottomBar::cancelClicked, this, &MyMainWindow::cancelClicked);
  // Both signals lead to the same slot, so it has to stand a repeated call for the view already
  // chosen. The model's modeChange returns at once when the mode is unchanged.
  connect(m_previewButtonRow, &PreviewButtons::viewClicked, this, &MyMainWindow::previewButtonPressed);
  connect(m_previewButtonRow, &PreviewButtons::viewPressed, this, &MyMainWindow::previewButtonPressed);
  // The original shows while the button is held down, and the release brings the processed view
  // back.
  connect(m_previewButtonRow, &PreviewButtons::originalPressed, this, &MyMainWindow::showOriginal);
  connect(m_previewButtonRow, &PreviewButtons::originalReleased, this, &MyMainWindow::showProcessed);
  connect(m_sliderToolBar, &SliderToolBar::undoClicked, this, &MyMainWindow::undoToolButtonClicked);
  connect(m_sliderToolBar, &SliderToolBar::redoClicked, this, &MyMainWindow::redoToolButtonClicked);
  connect(m_imageView, &ImageView::requestUpdate, m_imageData, &VlImageData::requestUpdate);
  connect(image, &VlImage::setRoi, m_imageData, &VlImageData::setRoi);
  connect(image, &VlImage::setRoi, m_navView, &NavView::setRoi);
  connect(image, &VlImage::positionSelected, this, &MyMainWindow::onPositionSelected);
  // Slots run in the order they were connected, so the navigator moves its rectangle before the
  // model stores it. The model only records the rectangle and step here; rendering waits for
  // requestUpdate, a mode change or new parameters.
  connect(image, &VlImage::viewRectChanged, m_navView, &NavView::displayImageRect);
  connect(image, &VlImage::viewRectChanged, m_imageData, &VlImageData::setInRectDec);
  // The rectangle travels as a non-const reference, which a queued connection cannot carry, so
  // sender and receiver must live in the same thread.
  connect(m_imageData, &VlImageData::updateView, image, &VlImage::updateView);
  connect(this, &MyMainWindow::requestUpdate, m_imageData, &VlImageData::requestUpdate);
  connect(this, &MyMainWindow::modeChange, m_imageData, &VlImageData::modeChange);
  connect(m_navView, &NavView::moveOrig, image, &VlImage::updateOrigPositionWithOffset);
  // Together with the next connection this closes a loop: every history request is answered with a
  // status, which sets the undo and redo buttons.
  connect(m_imageData, &VlImageData::historyStatusChange, this, &MyMainWindow::setEnableUndoReDo);
  connect(this, &MyMainWindow::requestUndoRedo, m_imageData, &VlImageData::historyRequest);
  // The destructor cuts this connection and the next with disconnect(this); the lambda is covered
  // because the window is its context object.
  connect(m_sliderPanel, &SliderGroups::sliderChanged, this, &MyMainWindow::doSliderChange);
  // After a typed value the keys are the editor's again (zoom, undo, the glance, ...).
  connect(m_sliderPanel, &SliderGroups::typingDone, this, [this] { canvas()->setFocus(Qt::OtherFocusReason); });
  connect(this, &MyMainWindow::paramsChanged, m_imageData, &VlImageData::doParamChanged);
  // Panning in the navigator and view changes on the canvas end in the same slot, so both are
  // handled alike.
  connect(m_navView, &NavView::panningCompleted, this, &MyMainWindow::doViewChanged);
  connect(m_navView, &NavView::tabSelectionChanged, this, &MyMainWindow::handeTabSelection);
  connect(image, &VlImage::viewChanged, this, &MyMainWindow::doViewChanged);
  connect(image, &VlImage::zoomFollowedSize, this, &MyMainWindow::canvasZoomFollowedSize);
  connect(m_sliderToolBar, &SliderToolBar::resetClicked, this, &MyMainWindow::doResetAll);
  connect(m_sliderToolBar, &SliderToolBar::randomClicked, this, &MyMainWindow::doRandParams);
  // The preset hover preview and the quick look come with the presets panel.
  connect(m_presets, &VlPresets::presetEntered, this, &MyMainWindow::previewPreset);
  connect(m_presets, &VlPresets::quickLookClicked, this, &MyMainWindow::handleQuickLook);
  connect(m_presets, &VlPresets::presetApplied, this, &MyMainWindow::handlePresetItemApplied);
  connect(m_resizeTimer, &QTimer::timeout, this, &MyMainWindow::handleResizeTimerEvent);
  connect(image, &VlImage::mousePressedOnImage, this, &MyMainWindow::doDisplayOriginal);
  // A small movement clears the model's pending flag, so the current preview stays in use and a
  // later mode switch does not render it again.
  connect(image, &VlImage::smallMouseMovement, m_imageData, &VlImageData::setNeedsUpd);
  connect(m_mainSplitter, &QSplitter::splitterMoved, this, &MyMainWindow::handleMainSplitter);
}

void MyMainWindow::computeClicked() {}

