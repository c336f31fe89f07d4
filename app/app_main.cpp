#include "app_main.h"

#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLocale>
#include <QSettings>
#include <QStyle>
#include <QToolTip>
#include <QSysInfo>
#include <QTranslator>

#include <string>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>

#include "app_paths.h"
#include "app_trace.h"
#include "app_usage.h"
#include "engine_bridge.h"
#include "help_urls.h"
#include "message_box_policy.h"
#include "run_guard.h"
#include "settings_lock.h"
#include "user_home.h"
#include "ipc/vl_error_box.h"
#include "ipc/vl_trace.h"
#include "vl_app.h"
#include "vl_style.h"

namespace {

// Under an address-space limit (ulimit -v) the threads the editor starts (the engine's
// pool and OpenMP's, one of each for every core) reserve 2 MB of stack each instead of
// the stack limit's usual 8 MB: on 32 cores about 0.4 GB of addresses are left for the
// image (the engine was written for 1 MB thread stacks).
constexpr size_t kLimitedThreadStack = size_t(2) << 20;

void limitThreadStacks() {
  struct rlimit addresses;
  if (getrlimit(RLIMIT_AS, &addresses) != 0 || addresses.rlim_cur == RLIM_INFINITY) return;
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) != 0) return;
  size_t size = 0;
  if (pthread_attr_getstacksize(&attr, &size) == 0 && size > kLimitedThreadStack &&
      pthread_attr_setstacksize(&attr, kLimitedThreadStack) == 0)
    pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
}

// Reports need a person at a screen; on the offscreen and minimal platforms (headless
// runs, tests) they stay log lines on standard error.
bool hasScreen() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// The message box of the run, once made; reports use it only after a mode has found that
// a person drives the window.
VlErrorUi* gBoxUi = nullptr;

}  // namespace

void appShowReportsOnScreen() {
  vlSetPersonAtScreen(true);
  if (gBoxUi && gVlTrace_p) gVlTrace_p->setErrorUi(gBoxUi);
}

void vlApplyLooks(QApplication& app) {
  QApplication::setStyle(new VlStyle);
  // What's This bubbles take the tool tips' palette.
  QToolTip::setPalette(QApplication::palette());
  QSettings settings;
  QFile styleFile(QStringLiteral(":/qss/vlstylesheet_mac.qss"));
  const int pointSize = settings.value(QStringLiteral("UserFontSize"), 9).toInt();
  QFile fontFile(QStringLiteral(":/fonts/OpenSans-Semibold.ttf"));
  const bool fontRegistered =
      fontFile.open(QIODevice::ReadOnly) && QFontDatabase::addApplicationFontFromData(fontFile.readAll()) >= 0;
  QFont font(fontRegistered ? QStringLiteral("Open Sans Semibold") : QStringLiteral("Lucida Sans Unicode"), pointSize,
             QFont::Normal, false);
  font.setStyleStrategy(QFont::PreferAntialias);
  QApplication::setFont(font);
  if (styleFile.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromLatin1(styleFile.readAll()));
}

int vlApplicationMain(int argc, char** argv) {
  int infoStatus;
  if (appAnswerInfoOption(argc, argv, &infoStatus)) return infoStatus;
  // Qt takes the options it knows out of the argument vector; the modes read the vector
  // as it was given.
  std::vector<std::string> given(argv, argv + argc);
  std::vector<char*> givenArgv;
  for (std::string& s : given) givenArgv.push_back(&s[0]);
  givenArgv.push_back(nullptr);
  limitThreadStacks();
  // Before anything reads the settings or a folder of the user's.
  const bool keepsFiles = vlPrepareUserHome();

  // Shared-memory mode: end with the host, clean the channel on a signal.
  if (argc < 2 && !guardSharedMemoryRun()) return -1;
  if (!prepareDisplay(argc)) return -1;
  prepareRuntimeFolder();
  appTraceQtMessages();

  static int qtArgc;
  qtArgc = argc;
  VLApp app(qtArgc, argv);
  QCoreApplication::setOrganizationDomain(QStringLiteral("varnellabs.com"));
  QCoreApplication::setOrganizationName(QStringLiteral("VarnelLabs"));
  QCoreApplication::setApplicationName(QStringLiteral("varnelsorbel3"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VL_VERSION));
  if (keepsFiles) vlClearStaleSettingsLock(QSettings().fileName());
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/myApp_icon.png")));
  vlApplyLooks(app);
  // Until a mode hands the window to a person, no box waits for one.
  vlInstallMessageBoxPolicy(app);
  QCoreApplication::addLibraryPath(vlQtPluginsFolder());

  gVlTrace_p = new VlTrace;
  gVlTrace_p->setKnowledgeBaseHost(vlWebHost());
  VlMessageBoxErrorUi boxUi;
  gBoxUi = hasScreen() ? &boxUi : nullptr;
  // The file mode without a preset argument is driven by a person from the start; the
  // shared-memory mode decides once it has read the run's mode.
  if (argc >= 2 && argc < 4) appShowReportsOnScreen();
  appTrace("VQ-Main() Sorbel 3 - begin", QDateTime::currentDateTime().toString(Qt::TextDate));
  appTrace("Mac OSX Version", QSysInfo::prettyProductName());
  appTrace("VQ-Main() - load Translator", QVariant("begin"));
  QTranslator translator;
  if (translator.load(QStringLiteral("vlsorbel_") + QLocale::system().name(), QStringLiteral(":/translations")))
    QCoreApplication::installTranslator(&translator);
  appTrace("VQ-Main() - load Translator, end", QLocale::system().name());

  int status;
  try {
    gVlLib_p = new VlImProc;
  } catch (const char* text) {
    appReportError(2000, QObject::tr("Proc Engine Not Found"), QString::fromUtf8(text));
    gVlLib_p = nullptr;
  } catch (...) {
    appReportError(2000, QObject::tr("Proc Engine Not Found"), QString());
    gVlLib_p = nullptr;
  }
  if (!gVlLib_p) {
    status = -2;
  } else if (argc < 2) {
    status = runSharedMemoryMode(app);
  } else {
    status = runFileMode(app, argc, givenArgv.data());
  }

  delete gVlLib_p;
  gVlLib_p = nullptr;
  delete gVlTrace_p;
  gVlTrace_p = nullptr;
  gBoxUi = nullptr;
  return status;
}
