// The editor window: the preview area with its header bar, the presets panel on the
// left, the navigator and the slider groups on the right, and the bottom bar with MENU,
// progress, CANCEL and OK. It owns the image data model (with the parameter history),
// keeps the parameters (map, record, exchange presets), drives the preview (view
// switching, zoom, loupe, undo and redo, progress) and ends the run with the final
// render, Cancel or closing.
//
// The bars and panels are widgets of their own whose signals the window wires to its
// commands: HeaderBar (with the PreviewButtons and the ZoomBar), BottomBar (with the
// EditorMenu of MENU), SliderGroups and SliderToolBar.
// The image data model, the presets side and the update manager reach the window only
// through ImageDataHost, PresetsHost and UpdateHost.
//
// Sources: main_window.cpp (construction, layout, wiring), main_window_params.cpp
// (parameters and sliders), main_window_preview.cpp (preview control, progress),
// main_window_actions.cpp (menus, help, zoom controls, side panels, keys, settings),
// main_window_render.cpp (OK, Cancel, closing).
#pragma once

#include <QDialog>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include "dialogs/update_host.h"
#include "exchange_preset.h"
#include "image_data_host.h"
#include "ipc/ipc_params.h"
#include "presets/presets_host.h"

class BottomBar;
class EditorMenu;
class HeaderBar;
class ImageView;
class MyImageData;
class NavView;
class QButtonGroup;
class QCloseEvent;
class QPaintEvent;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QPropertyAnimation;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolButton;
class PresetItem;
class PreviewButtons;
class VLFirstTimeUI;
class VLPresetPreviewWidget;
class VLQuickLookWidget;
class VlUpdateManager;
class VlHeaderButton;
class VlImage;
class VlPresets;
class VlSlider;
class QWidget;
class SliderGroups;
class SliderToolBar;
class ZoomBar;

class MyMainWindow : public QDialog, public ImageDataHost, public PresetsHost, public UpdateHost {
  Q_OBJECT
public:
  // displayBits: the 32-bit display image of the source; sourceBits: the samples the
  // final render overwrites; pixelType 1 (8-bit RGB) or 3 (16-bit RGB 0..32768).
  MyMainWindow(int width, int height, unsigned char* displayBits, int displayRowBytes, unsigned char* sourceBits,
               int sourceRowBytes, int pixelType, piParam* params, bool silent);
  ~MyMainWindow() override;

  // Hand-back: 0 rendered, 1 cancelled, -1 running or failed; and the parameters.
  int result() const { return m_result; }
  const piParam& params() const { return m_params; }
  piParam* currentParams() override { return &m_params; }
  // What the engine returned for the last whole-image render (1 done).
  int lastEngineResult() const { return m_lastEngineResult; }
  bool isRendering() const override { return m_rendering; }
  bool isFinished() const { return m_finished; }
  bool isReady() const { return m_ready; }
  int previewMode() const { return m_previewMode; }
  bool loupeMode() const { return m_loupeMode; }
  QPoint loupePos() const { return m_loupePos; }
  bool leftPanelHidden() const { return m_leftPanelHidden; }
  bool rightPanelHidden() const { return m_rightPanelHidden; }
  QString zoomText() const { return m_zoomText; }
  MyImageData* imageData() const { return m_imageData; }
  const QMap<QString, double>& paramValues() const { return m_paramValues; }
  const ExchangeGroups& exchangeGroups() const { return m_exchangeGroups; }
  QString dataPath() const override { return m_dataPath; }
  QString presetsPath() const { return m_presetsPath; }
  int previewSize() const override { return m_previewSize; }

  // Parts of the window, for the panels that call back into it and for tests.
  ImageView* imageView() const { return m_imageView; }
  VlImage* canvas() const;
  NavView* navView() const { return m_navView; }
  VlPresets* presets() const { return m_presets; }
  VLQuickLookWidget* quickLook() const { return m_quickLook; }
  // Null under the "ja_JP" locale.
  VlUpdateManager* updateManager() const { return m_updateManager; }
  VLFirstTimeUI* firstTimeUI() const { return m_firstTimeUI; }
  // The nine sliders in the order Strength, Threshold, Radius, Accent, edge Radius,
  // Sharpness, Texture, Boost, Size; the three group headers and frames.
  QVector<VlSlider*> sliders() const;
  VlHeaderButton* groupHeader(int group) const;
  QFrame* groupFrame(int group) const;
  QMenu* menu() const;
  QToolButton* button(const char* which) const;
  QProgressBar* progressBar() const;
  QLabel* progressLabel() const;
  QSplitter* mainSplitter() const { return m_mainSplitter; }

  // Parameters.
  void loadParams();
  void updateSliders();
  void setParams(piParam* p) override;
  void initWithParameters(piParam* p);
  void initWithDefaultParams();
  static void randParams(piParam* p);
  // The random values for one seed (randParams seeds with the current millisecond).
  static void randParamsWithSeed(piParam* p, unsigned seed);
  void readPreset(QString xml);
  void setDefaultParams();

  // Start of the run, progress and keys.
  bool doPreProcessing(bool interactive);
  void doProgressProc(long done, long total) override;
  int doPreProgressProc(long done, long total, bool finish) override;
  void setProgressText(const QString& text) override { m_progressText = text; }
  bool spaceKey(bool pressed, bool autoRepeat = false, quint32 nativeScanCode = 0);
  // Whether a Space release waits for the press of a key repeat (see kSpaceReleaseMs).
  bool spaceReleasePending() const;
  bool isOKToExit();
  // Records the current parameters in the history unless they equal its last step.
  void recordParams();
  // Closes the quick look when it is open; returns whether it was.
  bool leaveQuickLook();
  // Whether the engine call under way should stop at its next progress report: the user
  // cancelled the final render, or a preview pass is outdated.
  bool engineStopRequested() const override;
  QWidget* displayWidget() override { return this; }

  // The presets side: applying a preset or snapshot (sliders, preview, one history
  // entry), hover previews and their floating frame, built-in collections, the window's
  // own snapshot list.
  void applyPreset(PresetItem* item) override;
  void applySnapshot(PresetItem* item) override;
  // True when an application window is active, no progress display runs and
  // pre-processing is done.
  bool okToHover() const override;
  // The preset's look on the centre of the image: a 240 x 180 crop rendered with the
  // preset's parameters, scaled to fit fit x fit (600 unless the caller scales it further
  // anyway). rendered (when given) tells whether the engine rendered it; a failed render
  // gives the unprocessed crop.
  QImage procPresetThumbView(PresetItem* item, bool* rendered = nullptr, int fit = 600) override;
  static bool isBuiltInCollection(const QString& name);
  void initPresetPreview();
  void setupPreviewAnimation();
  // Where the preset preview's top lies when it sits on the bottom bar.
  int presetPreviewTop() const;
  VLPresetPreviewWidget* presetPreview() const { return m_presetPreview; }
  void setPresetsFolder();
  void captureSnapshot();
  void gotoNextSnap();
  void gotoPrevSnap();
  int snapshotCount() const { return int(m_snapshots.size()); }
  // The space key switches the view unless a dialog of the presets side is open.
  void setSpaceKeyEnabled(bool enabled) override { m_spaceKeyEnabled = enabled; }
  bool spaceKeyEnabled() const { return m_spaceKeyEnabled; }
  static QFont getFont();
  // Whether the system locale is "ja_JP": no update manager and no update or account
  // entries in the menu then.
  static bool japaneseLocale();

signals:
  void modeChange(QRect& rect, int mode);
  void requestUpdate(QRect& rect);
  void requestUndoRedo(int cmd);
  void compute(int cmd);
  void paramsChanged(piParam* param);

public slots:
  void setEnableUndoReDo(int histStatus);
  void doViewChanged();
  void okClicked();
  void applyForLumeth();
  void cancelClicked();
  void showFirstTimeUI();
  void forcedShowFirstTimeUI();
  void hidePresetPreview() override;
  void handlePresetItemApplied();
  void previewPreset(QString name, int puid, QPixmap pixmap);
  // The quick look: opened (replacing the one before) on the panel's current view, rebuilt
  // after a resize, and the preset picked in it applied through the panel.
  void handleQuickLook(QString collection);
  void doQuickLook();
  void handlePresetClicked(int puid, QString workflow, QString collection);
  void handleQuicklookClosed();
  void handeTabSelection(int tab);
  void enterLoupeMode();
  void exitLoupeMode();
  void setLoupeAt(QPoint& pos, bool aUpdateParams);
  void setLoupeAt(QPoint& pos);
  void redoLoupe();

private slots:
  void doPreferences();
  void checkForUpdate();
  void getUserGuide();
  void goToSupportUrl();
  void goToProductUrl();
  void goToGalleryUrl();
  void goToForumUrl();
  void goToTutorialUrl();
  void doAbout();
  void selectToolButtonClicked();
  void handToolButtonClicked();
  void undoToolButtonClicked();
  void redoToolButtonClicked();
  void previewButtonPressed(int id);
  void showOriginal();
  void showProcessed();
  void computeClicked();
  void zoomIn();
  void zoomOut();
  void zoom400();
  void zoom300();
  void zoom200();
  void zoom50();
  void zoom33();
  void zoom25();
  void zoom100();
  void zoomFit();
  void toggleZoom();
  void handleResizeTimerEvent();
  void doSliderChange(VlSlider* slider);
  void doResetAll();
  void doRandParams();
  void moveLeftSplitter();
  void moveRightSplitter();
  void doDisplayOriginal(bool mousePressed);
  void changePhotoBG();
  void onPositionSelected(QPoint& pos);
  void handleMainSplitter(int pos, int index);
  void canvasZoomFollowedSize();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void setupUI(QImage* viewImage, QImage* originalImage);
  // Shrinks the window that fills the screen's available area by its frame, once the
  // window manager has put one around it; returns whether that is settled (fitted, or no
  // longer asked for).
  bool fitFrameIntoScreenFill();
  // A style-sheet resource as Latin-1 text (empty when it cannot be read).
  static QString readStyleSheet(const char* resource);
  void createSliderGroups();
  void createZoomButtons();
  void createActions();
  void createMenu();
  void setupConnections();
  void readSettings();
  void writeSettings();
  void zoomChanged();
  void updateButtonsEnable();
  void showProcessedView(int viewChoicesBefore);
  // Named zoom levels: nothing when the zoom is already there.
  void zoomToLevel(double level, const QString& text);
  void zoomStep(double next);
  void setCanvasMouseMode(int mode);
  // OK or Cancel that arrives while a preview pass is in the engine (through its progress
  // display) is carried out once the pass has returned: true when it was put off.
  bool deferWhilePreviewRuns(void (MyMainWindow::*slot)());
  // Renders the whole image in place into the source samples; returns the engine's code.
  int renderWholeImage();
  // Update downloads (the update manager hooks in here).
  bool updateDownloadUnderWay() const;
  void stopUpdateDownload();

  int m_result = -1;
  bool m_progressActive = false;
  bool m_spaceKeyEnabled = true;
  bool m_ready = false;
  bool m_spacePressed = false;
  int m_historyStatus = 0;
  int m_mouseMode = 4;
  int m_previewMode = 1;
  // Views chosen so far (each switch counts): an edit's preview that ends after the user
  // chose a view leaves that view on screen.
  int m_viewChoices = 0;
  bool m_finished = false;
  MyImageData* m_imageData = nullptr;
  unsigned char* m_sourceBits;
  int m_sourceRowBytes;
  int m_pixelType;
  piParam m_params{};
  QMap<QString, double> m_paramValues;
  QString m_zoomText;
  QVector<piParam> m_snapshots;
  int m_snapshotIndex = 0;
  ImageView* m_imageView = nullptr;
  NavView* m_navView = nullptr;
  VlPresets* m_presets = nullptr;
  QTimer* m_resizeTimer = nullptr;
  QString m_dataPath;
  QString m_presetsPath;
  int m_toolSpacing = 3;
  QString m_quickLookCollection;
  int m_previewSize = 500;
  bool m_loupeMode = false;
  bool m_silent;
  QPoint m_loupePos;
  VLQuickLookWidget* m_quickLook = nullptr;
  VlUpdateManager* m_updateManager = nullptr;
  VLFirstTimeUI* m_firstTimeUI = nullptr;
  // The panel buttons, the preview buttons, the zoom controls and the background button.
  HeaderBar* m_headerBar = nullptr;
  // The MENU button's menu, with its entries.
  EditorMenu* m_menu = nullptr;
  QProgressDialog* m_progressDialog = nullptr;
  QString m_progressText;
  QFrame* m_viewFrame = nullptr;
  // MENU, the progress display, CANCEL and OK.
  BottomBar* m_bottomBar = nullptr;
  // ORIGINAL and PROCESSED, and their button group (ids 0 and 1), which is the row's.
  PreviewButtons* m_previewButtonRow = nullptr;
  QButtonGroup* m_previewButtons = nullptr;
  ZoomBar* m_zoomBar = nullptr;
  QScrollArea* m_sliderArea = nullptr;
  // The three slider groups, the scroll area's contents.
  SliderGroups* m_sliderPanel = nullptr;
  // Undo, redo, random parameters and RESET.
  SliderToolBar* m_sliderToolBar = nullptr;
  bool m_rightPanelHidden = false;
  bool m_leftPanelHidden = false;
  // A Space release waits this long for the press of a key repeat before it shows the
  // processed view again, and then only when the key is up on the display server.
  static constexpr int kSpaceReleaseMs = 60;
  QTimer* m_spaceRelease = nullptr;
  quint32 m_spaceScanCode = 0;
  // The screen's available area the window was given at its first start; empty once its
  // frame has been fitted into it (or when the size came from the settings).
  QRect m_screenFill;
  QTimer* m_frameWatch = nullptr;
  QFrame* m_leftPanel = nullptr;
  QFrame* m_rightPanel = nullptr;
  QSplitter* m_mainSplitter = nullptr;
  bool m_sliderTracking = false;
  ExchangeGroups m_exchangeGroups;
  VLPresetPreviewWidget* m_presetPreview = nullptr;
  QPropertyAnimation* m_previewAnimation = nullptr;
  // True while the whole image renders: OK, Cancel, closing and preview passes that
  // arrive through the progress display's event processing are refused.
  bool m_rendering = false;
  // Cancel, Esc or closing the window during the final render.
  bool m_renderCancelRequested = false;
  int m_lastEngineResult = 1;
};
