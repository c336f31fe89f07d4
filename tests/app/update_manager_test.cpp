// The update manager against a local HTTP server: the automatic check's once-a-day rule,
// the manifest's answers, the download with its progress window, saving, and the
// question before the window exits during a download. Boxes and file dialogs are
// answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "app_test_env.h"
#include "dialogs/vl_update_manager.h"
#include "http_test_server.h"
#include "small_disk.h"

namespace {

using apptest::HttpTestServer;

// Answers every message box that opens with the next answer (a button text; "" takes the
// box's default button) and records the boxes' texts.
struct BoxAnswers {
  QStringList answers;
  QStringList seen;  // "text | informative text"
  QTimer timer;
  std::function<void(QFileDialog*)> fileDialog;
  BoxAnswers() {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (!box->isVisible()) return;
        seen << box->text() + QStringLiteral(" | ") + box->informativeText();
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        QAbstractButton* button = box->defaultButton();
        for (QAbstractButton* b : box->buttons())
          if (!answer.isEmpty() && b->text().remove(QLatin1Char('&')) == answer) button = b;
        if (!button) button = box->buttons().value(0);
        button->click();
      } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        if (dialog->isVisible() && fileDialog) fileDialog(dialog);
      }
    });
    timer.start();
  }
  bool sawBox(const QString& text) const {
    for (const QString& s : seen)
      if (s.startsWith(text + QStringLiteral(" |"))) return true;
    return false;
  }
};

QByteArray manifest(const QString& version, const QString& link, const QString& root = QStringLiteral("VarnelSorbel")) {
  return QStringLiteral("<%1><version>%2</version><link tiger_setup=\"x\" leopard_setup=\"%3\"/><notes>Faster."
                        "</notes></%1>")
      .arg(root, version, link)
      .toUtf8();
}

// The application object exists before the fixture's server, whose socket needs its
// event loop.
struct AppFirst {
  AppFirst() { apptest::app(); }
};

struct UpdateTest : ::testing::Test, AppFirst {
  void SetUp() override {
    apptest::app();
    // Straight to the local server: no look-up of the desktop's proxy settings.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QSettings settings;
    for (const char* key : {"ENABLE_AUTOUPD", "LAST_AUTOUPD"}) settings.remove(QLatin1String(key));
    settings.setValue(QStringLiteral("UPDATE_HOST"), server.base());
    manager.reset(new VlUpdateManager(nullptr));
    manager->setClock([] { return QDate(2026, 12, 17); });
  }
  void TearDown() override { QSettings().remove(QStringLiteral("UPDATE_HOST")); }
  void serveManifest(const QByteArray& body, int status = 200) {
    server.route(QStringLiteral("/updates/varnelsorbel3_mac.txt"), {status, body, true, false});
  }
  int manifestRequests() const { return server.requests(QStringLiteral("/updates/varnelsorbel3_mac.txt")); }
  // Waits until the manager has heard back (a box was answered or a count settled).
  void settle(int ms = 300) { QTest::qWait(ms); }

  HttpTestServer server;
  std::unique_ptr<VlUpdateManager> manager;
};

TEST_F(UpdateTest, AutomaticCheckRunsAtMostOnceADayAndOnlyWhenEnabled) {
  BoxAnswers boxes;
  serveManifest(manifest(QStringLiteral("3.1.0"), server.base() + QStringLiteral("/dl/x.dmg")));
  QSettings settings;
  // Unset: nothing sent, nothing stored.
  manager->doUpdate(true);
  settle();
  EXPECT_EQ(manifestRequests(), 0);
  EXPECT_FALSE(settings.contains(QStringLiteral("LAST_AUTOUPD")));
  // Enabled, already checked today: nothing.
  settings.setValue(QStringLiteral("ENABLE_AUTOUPD"), 1);
  settings.setValue(QStringLiteral("LAST_AUTOUPD"), QStringLiteral("20261217"));
  manager->doUpdate(true);
  settle();
  EXPECT_EQ(manifestRequests(), 0);
  // Yesterday: one request, today stored, nothing shown for an up-to-date version.
  settings.setValue(QStringLiteral("LAST_AUTOUPD"), QStringLiteral("20261216"));
  manager->doUpdate(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return manifestRequests() == 1; }, 30000));
  settle();
  EXPECT_EQ(settings.value(QStringLiteral("LAST_AUTOUPD")).toString(), QStringLiteral("20261217"));
  EXPECT_TRUE(boxes.seen.isEmpty());
  // A failed automatic check shows nothing and is not retried that day.
  serveManifest("gone", 500);
  manager->setClock([] { return QDate(2026, 12, 18); });
  manager->doUpdate(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return manifestRequests() == 2; }, 30000));
  settle();
  manager->doUpdate(true);
  settle();
  EXPECT_EQ(manifestRequests(), 2);
  EXPECT_TRUE(boxes.seen.isEmpty());
  EXPECT_EQ(settings.value(QStringLiteral("LAST_AUTOUPD")).toString(), QStringLiteral("20261218"));
}

TEST_F(UpdateTest, ManifestAnswers) {
  const QString link = server.base() + QStringLiteral("/dl/update.dmg");
  struct Case {
    const char* name;
    QByteArray body;
    int status;
    const char* running;  // null: the build's own, as a new manager has it
    bool automatic;
    const char* box;   // the box shown, "" for none
    const char* says;  // in the box's texts, or on standard error without a box
  } cases[] = {
      {"the build's version", manifest(QStringLiteral(VL_TEST_APP_VERSION), link), 200, nullptr, false,
       "Updates Not Available", "latest version"},
      {"one after the build's", manifest(QStringLiteral(VL_TEST_APP_VERSION ".1"), link), 200, nullptr, false,
       "Updates available.", "V" VL_TEST_APP_VERSION ".1"},
      {"same version, manual", manifest(QStringLiteral("3.1.0"), link), 200, "3.1.0", false, "Updates Not Available",
       "latest version"},
      {"same version, automatic", manifest(QStringLiteral("3.1.0"), link), 200, "3.1.0", true, "", ""},
      {"3.1.10 is newer", manifest(QStringLiteral("3.1.10"), link), 200, "3.1.0", false, "Updates available.",
       "V3.1.10"},
      {"3.0.9 is older", manifest(QStringLiteral("3.0.9"), link), 200, "3.1.0", false, "Updates Not Available", ""},
      {"3.1.9 running", manifest(QStringLiteral("3.1.10"), link), 200, "3.1.9", false, "Updates available.", ""},
      {"another product, automatic", manifest(QStringLiteral("9.9"), link, QStringLiteral("VarnelDenoise")), 200,
       "3.1.0", true, "", "Varnel Denoise is Not a VarnelSorbelupdate file"},
      {"not XML", QByteArray("<VarnelSorbel><version>"), 200, "3.1.0", false, "Check For Update failed",
       "internal error"},
      {"network error", QByteArray("missing"), 404, "3.1.0", false, "Check For Update failed", "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxAnswers boxes;
    boxes.answers << QStringLiteral("No");
    serveManifest(c.body, c.status);
    QSettings().setValue(QStringLiteral("ENABLE_AUTOUPD"), 1);
    QSettings().setValue(QStringLiteral("LAST_AUTOUPD"), QStringLiteral("20100101"));
    if (c.running) manager->setCurrentVersion(QLatin1String(c.running));
    // The answer has been handled once its reply finished: the spies see the signal after
    // the manager's own slot.
    std::vector<std::unique_ptr<QSignalSpy>> answered;
    for (QNetworkAccessManager* m : manager->findChildren<QNetworkAccessManager*>())
      answered.push_back(std::make_unique<QSignalSpy>(m, &QNetworkAccessManager::finished));
    const auto answers = [&] {
      int n = 0;
      for (const auto& spy : answered) n += int(spy->count());
      return n;
    };
    const int before = manifestRequests();
    testing::internal::CaptureStderr();
    manager->doUpdate(c.automatic);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manifestRequests() == before + 1; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers() == 1; }, 30000));
    if (*c.box) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.isEmpty(); }, 30000));
    }
    settle();
    const std::string err = testing::internal::GetCapturedStderr();
    if (*c.box) {
      ASSERT_EQ(boxes.seen.size(), 1);
      EXPECT_TRUE(boxes.sawBox(QLatin1String(c.box))) << boxes.seen.join(QStringLiteral("; ")).toStdString();
    } else {
      EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join(QStringLiteral("; ")).toStdString();
    }
    const QString says = QLatin1String(c.says);
    if (!says.isEmpty()) {
      if (*c.box) EXPECT_TRUE(boxes.seen.value(0).contains(says)) << boxes.seen.value(0).toStdString();
      else EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    if (QByteArray(c.name) == QByteArray("3.1.10 is newer")) {
      EXPECT_EQ(manager->downloadLink(), link);
    }
  }
}

// The window the manager serves, as the manager sees it: what its progress display was given.
struct ProgressHost : UpdateHost {
  QStringList texts;
  std::vector<std::pair<long, long>> reports;
  QWidget widget;
  void setProgressText(const QString& text) override { texts << text; }
  void doProgressProc(long done, long total) override { reports.emplace_back(done, total); }
  QWidget* displayWidget() override { return &widget; }
};

// The menu's check shows its progress on the window it serves: the text and a tenth as the
// request goes out, the whole once the answer is in.
TEST_F(UpdateTest, TheMenusCheckShowsItsProgressOnTheWindowItServes) {
  BoxAnswers boxes;
  serveManifest(manifest(QStringLiteral("3.1.0"), server.base() + QStringLiteral("/dl/x.dmg")));
  ProgressHost host;
  VlUpdateManager served(&host);
  served.doUpdate(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.sawBox(QStringLiteral("Updates Not Available")); }, 30000))
      << "no answer to the check within 30 s";
  EXPECT_EQ(host.texts, QStringList{QStringLiteral("Checking for updates ...")});
  EXPECT_EQ(host.reports, (std::vector<std::pair<long, long>>{{10, 100}, {100, 100}}));
}

// A manifest that cannot be used says why: to the menu's check in a box, to the automatic
// check in the run's trace only. Only a version of digits and dots is compared.
TEST_F(UpdateTest, AManifestThatCannotBeUsedSaysWhy) {
  apptest::EngineScope trace;  // the run's trace, as in the application
  const QString link = server.base() + QStringLiteral("/dl/u.dmg");
  const struct {
    const char* name;
    QByteArray body;
    const char* says;
  } cases[] = {
      {"a letter in front", manifest(QStringLiteral("V3.2.0"), link), "not a version number"},
      {"empty", manifest(QString(), link), "not a version number"},
      {"negative", manifest(QStringLiteral("-1"), link), "not a version number"},
      {"20 digits", manifest(QStringLiteral("99999999999999999999"), link), "not a version number"},
      {"full-width digits", manifest(QString::fromUtf8("\xef\xbc\x93.\xef\xbc\x92.\xef\xbc\x90"), link),
       "not a version number"},
      {"two lines", manifest(QStringLiteral("3.2.0\n3.3.0"), link), "not a version number"},
      {"five numbers", manifest(QStringLiteral("3.2.0.0.1"), link), "not a version number"},
      {"another product", manifest(QStringLiteral("9.9"), link, QStringLiteral("VarnelDenoise")),
       "not for this product (it is for Varnel Denoise)"},
      {"version not first",
       QByteArray("<VarnelSorbel><link leopard_setup=\"x\"/><version>3.2.0</version></VarnelSorbel>"),
       "does not begin with the version"},
      {"no children", QByteArray("<VarnelSorbel/>"), "does not begin with the version"},
  };
  QSettings().setValue(QStringLiteral("ENABLE_AUTOUPD"), 1);
  const auto traced = [] { return gVlTrace_p->contents().count("Update check failed"); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serveManifest(c.body);
    BoxAnswers boxes;
    manager->doUpdate(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.isEmpty(); }, 30000)) << "waited for the check's box";
    settle();
    ASSERT_EQ(boxes.seen.size(), 1) << boxes.seen.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(boxes.sawBox(QStringLiteral("Check For Update failed"))) << boxes.seen[0].toStdString();
    EXPECT_TRUE(boxes.seen[0].contains(QLatin1String(c.says))) << boxes.seen[0].toStdString();

    // The automatic check shows nothing and notes it in the trace.
    boxes.seen.clear();
    QSettings().setValue(QStringLiteral("LAST_AUTOUPD"), QStringLiteral("20100101"));
    const int before = traced();
    testing::internal::CaptureStderr();
    manager->doUpdate(true);
    const bool noted = QTest::qWaitFor([&] { return traced() == before + 1; }, 30000);
    settle();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(noted) << "waited for the automatic check's trace line";
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join(QStringLiteral("; ")).toStdString();
  }
}

// The manifest is small and the check has a deadline: a manifest larger than 64 KB (said
// by its length or found on the way) and one sent a byte a tick end the check with the
// reason, long before the whole would have come.
TEST_F(UpdateTest, OversizeAndSlowManifestsEndTheCheckWithTheReason) {
  manager->setDeadlines(500, 60000);
  const QByteArray small = manifest(QStringLiteral("3.1.0"), server.base() + QStringLiteral("/dl/u.dmg"));
  const QByteArray large = small + QByteArray(200 * 1024, ' ');
  const struct {
    const char* name;
    HttpTestServer::Response response;
    const char* says;
  } cases[] = {
      {"larger, by its length", {200, large, true, false}, "larger than 64 KB"},
      {"larger, without a length", {200, large, false, false}, "larger than 64 KB"},
      // 100 ms a byte: the whole would take over ten seconds.
      {"a byte a tick", {200, small, true, false, 100}, "did not answer within 0.5 seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route(QStringLiteral("/updates/varnelsorbel3_mac.txt"), c.response);
    BoxAnswers boxes;
    manager->doUpdate(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.isEmpty(); }, 8000))
        << "waited 8 s for the check to end";
    EXPECT_TRUE(boxes.sawBox(QStringLiteral("Check For Update failed"))) << boxes.seen[0].toStdString();
    EXPECT_TRUE(boxes.seen[0].contains(QLatin1String(c.says))) << boxes.seen[0].toStdString();
  }
}

TEST(UpdateNames, VersionsCompareAsNumbersAndFileNamesStayPlain) {
  EXPECT_TRUE(VlUpdateManager::isNewer(QStringLiteral("3.1.9"), QStringLiteral("3.1.10")));
  EXPECT_TRUE(VlUpdateManager::isNewer(QStringLiteral("3.1.0"), QStringLiteral("3.1.10")));
  EXPECT_FALSE(VlUpdateManager::isNewer(QStringLiteral("3.1.0"), QStringLiteral("3.0.9")));
  EXPECT_FALSE(VlUpdateManager::isNewer(QStringLiteral("3.1.0"), QStringLiteral("3.1.0")));
  EXPECT_FALSE(VlUpdateManager::isNewer(QStringLiteral("3.1.0"), QStringLiteral("soon")));
  EXPECT_FALSE(VlUpdateManager::isNewer(QStringLiteral("3.1.0"), QStringLiteral("3.2.0\n3.3.0")));
  EXPECT_TRUE(VlUpdateManager::isNewer(QStringLiteral("3.1.0"), QStringLiteral("\n  3.2.0\n")));
  // Up to four numbers of up to nine digits.
  EXPECT_TRUE(VlUpdateManager::isNewer(QStringLiteral("3.1.0"), QStringLiteral("3.1.0.1")));
  EXPECT_FALSE(VlUpdateManager::isNewer(QStringLiteral("3.1.0"), QStringLiteral("3.1.0.1.1")));
  EXPECT_TRUE(VlUpdateManager::isNewer(QStringLiteral("3.1.0"), QStringLiteral("3.123456789")));
  EXPECT_FALSE(VlUpdateManager::isNewer(QStringLiteral("3.1.0"), QStringLiteral("3.1234567890")));
  EXPECT_FALSE(VlUpdateManager::isNewer(QStringLiteral("3.1.0"), QStringLiteral("1234567890")));
  const struct {
    const char* url;
    const char* name;
  } names[] = {{"http://h/a/Sorbel3.1.1.dmg", "Sorbel3.1.1.dmg"},
               {"http://h/dl/", "download"},
               {"http://h", "download"},
               {"http://h/x/%2F..%2F..%2Fetc%2Fpasswd", "passwd"},
               {"http://h/x/..%2F..%2F.bashrc", ".bashrc"},
               {"http://h/%2E%2E", "download"},
               {"http://h/a%5C..%5Cb.dmg", "b.dmg"},
               {"http://h/a%0Ab.dmg", "ab.dmg"}};
  for (const auto& n : names)
    EXPECT_EQ(VlUpdateManager::downloadFileNameFor(QUrl(QLatin1String(n.url))), QLatin1String(n.name)) << n.url;
  // Longer than a file name may be: the stem is cut to 200 bytes, the extension kept.
  const QString longName =
      VlUpdateManager::downloadFileNameFor(QUrl(QStringLiteral("http://h/") + QString(300, QChar(0xE9)) + ".dmg"));
  EXPECT_EQ(longName.toUtf8().size(), 200);
  EXPECT_TRUE(longName.endsWith(QStringLiteral(".dmg"))) << longName.toStdString();
}

// The installer is written whole or not at all: a full disk, a link to a missing file and
// a folder that is not there fail with the reason and leave nothing behind.
TEST(UpdateSave, WritesTheWholeFileOrNothing) {
  const apptest::ScopedTempDir temp("save");  // goes after the small disk below is unmounted
  const apptest::fs::path& dir = temp.path;
  const QString folder = QString::fromStdString(dir.string());
  QByteArray bytes(2 << 20, '\0');
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 % 251);
  auto save = [&](const QString& path, QString* why) {
    QBuffer data(&bytes);
    data.open(QIODevice::ReadOnly);
    return VlUpdateManager::saveToDisk(path, &data, why);
  };
  auto names = [](const QString& in) { return QDir(in).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); };
  QString why;
  ASSERT_TRUE(save(folder + "/ok.dmg", &why)) << why.toStdString();
  QFile ok(folder + "/ok.dmg");
  ASSERT_TRUE(ok.open(QIODevice::ReadOnly));
  EXPECT_EQ(ok.readAll(), bytes);
  ASSERT_EQ(symlink((dir / "gone" / "target.dmg").c_str(), (dir / "link.dmg").c_str()), 0);
  EXPECT_FALSE(save(folder + "/link.dmg", &why));
  EXPECT_NE(why.indexOf(QStringLiteral("does not exist")), -1) << why.toStdString();
  EXPECT_FALSE(save(folder + "/gone/u.dmg", &why));
  EXPECT_EQ(names(folder), (QStringList{QStringLiteral("link.dmg"), QStringLiteral("ok.dmg")}));

  const SmallDisk disk((dir / "full").string(), "size=1m");
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a small file system here";
  EXPECT_FALSE(save(QString::fromStdString(disk.path()) + "/u.dmg", &why));
  EXPECT_NE(why.indexOf(QStringLiteral("No space left")), -1) << why.toStdString();
  EXPECT_EQ(names(QString::fromStdString(disk.path())), QStringList{});
}

struct DownloadTest : UpdateTest {
  void SetUp() override {
    UpdateTest::SetUp();
    downloads = apptest::makeTempDir("downloads");
    // The user's download folder, as the desktop's folder settings name it.
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    QDir().mkpath(config);
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + QByteArray(downloads.c_str()) + "\"\n");
  }
  void TearDown() override {
    std::error_code ignored;
    apptest::fs::remove_all(downloads, ignored);
    UpdateTest::TearDown();
  }
  // A manual check that is offered the download at path and says Yes.
  void offer(BoxAnswers& boxes, const QString& path) {
    serveManifest(manifest(QStringLiteral("3.2.0"), server.base() + path));
    boxes.answers.prepend(QStringLiteral("Yes"));
    manager->doUpdate(false);
  }
  static QByteArray payload() {
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i) bytes += char(i * 7 % 251);
    return bytes;
  }
  apptest::fs::path downloads;
};

TEST_F(DownloadTest, InstallKeepsTheServedBytesInTheDownloadFolderWithoutReplacingAFile) {
  BoxAnswers boxes;
  server.route(QStringLiteral("/dl/"), {200, payload(), false, false});  // no name, no length
  offer(boxes, QStringLiteral("/dl/"));
  boxes.answers << QStringLiteral("Install") << QString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.sawBox(QStringLiteral("Update saved")); }, 30000))
      << boxes.seen.join(QStringLiteral("; ")).toStdString();
  // A total of -1 (no length) shows 100.
  ASSERT_NE(manager->progressDialog(), nullptr);
  EXPECT_EQ(manager->progressDialog()->value(), 100);
  EXPECT_FALSE(manager->downloading());
  QFile saved(QString::fromStdString((downloads / "download").string()));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), payload());
  // The same again: the first file stays, the second gets a free name.
  boxes.seen.clear();
  offer(boxes, QStringLiteral("/dl/"));
  boxes.answers << QStringLiteral("Install") << QString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.sawBox(QStringLiteral("Update saved")); }, 30000));
  EXPECT_TRUE(apptest::fs::exists(downloads / "download (2)"));
  EXPECT_EQ(apptest::fs::file_size(downloads / "download"), size_t(payload().size()));
}

TEST_F(DownloadTest, SaveWritesExactlyTheServedBytesWhereTheUserSays) {
  BoxAnswers boxes;
  server.route(QStringLiteral("/dl/Sorbel3.2.0.dmg"), {200, payload(), true, false});
  const QString target = QString::fromStdString((downloads / "chosen.dmg").string());
  boxes.fileDialog = [&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save File"));
    // Typed as a user types it: the folder, then the name in the dialog's name box
    // (selectFile can lose to the dialog's own first selection while it sets up).
    dialog->setDirectory(QString::fromStdString(downloads.string()));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("chosen.dmg"));
    QMetaObject::invokeMethod(dialog, "accept");
  };
  offer(boxes, QStringLiteral("/dl/Sorbel3.2.0.dmg"));
  boxes.answers << QStringLiteral("Save");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(target) && QFile(target).size() == payload().size(); },
                              30000))
      << boxes.seen.join(QStringLiteral("; ")).toStdString();
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), payload());
  EXPECT_TRUE(boxes.sawBox(QStringLiteral("Download completed")));
  EXPECT_TRUE(boxes.seen.value(1).contains(QStringLiteral("Sorbel3.2.0.dmg")));
}

TEST_F(DownloadTest, ProgressWindowCancelAndServerErrors) {
  BoxAnswers boxes;
  server.route(QStringLiteral("/dl/slow.dmg"), {200, payload(), true, true});
  offer(boxes, QStringLiteral("/dl/slow.dmg"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->progressDialog() && manager->progressDialog()->isVisible(); },
                              30000));
  QProgressDialog* progress = manager->progressDialog();
  EXPECT_EQ(progress->size(), QSize(400, 80));
  EXPECT_EQ(progress->windowTitle(), QStringLiteral("Download In Progress"));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(progress->frameGeometry().right(), area.right())
      << progress->frameGeometry().x() << " " << progress->frameGeometry().width();
  EXPECT_EQ(progress->frameGeometry().top(), area.top());
  EXPECT_TRUE(manager->downloading());
  // A manual check meanwhile only says that a download runs.
  manager->doUpdate(false);
  EXPECT_TRUE(boxes.sawBox(QStringLiteral("Download already started")));
  // Cancel in the progress window: the download stops, no failure box.
  boxes.seen.clear();
  auto* cancel = progress->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  settle();
  EXPECT_FALSE(manager->downloading());
  EXPECT_FALSE(progress->isVisible());
  EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join(QStringLiteral("; ")).toStdString();

  // A server error does bring the failure box.
  server.route(QStringLiteral("/dl/broken.dmg"), {500, QByteArray("oops"), true, false});
  offer(boxes, QStringLiteral("/dl/broken.dmg"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.sawBox(QStringLiteral("Download Failed")); }, 30000));
  EXPECT_FALSE(manager->downloading());

  // Only web addresses are downloaded.
  boxes.seen.clear();
  serveManifest(manifest(QStringLiteral("3.2.0"), QStringLiteral("file:///etc/passwd")));
  boxes.answers << QStringLiteral("Yes");
  const int before = server.totalRequests();
  manager->doUpdate(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.sawBox(QStringLiteral("Download Failed")); }, 30000));
  EXPECT_TRUE(boxes.seen.last().contains(QStringLiteral("file:///etc/passwd")));
  EXPECT_EQ(server.totalRequests(), before + 1);  // the manifest only
  EXPECT_FALSE(manager->downloading());
}

// Every directory entry of folder, hidden ones too.
QStringList entries(const apptest::fs::path& folder) {
  return QDir(QString::fromStdString(folder.string()))
      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The download goes to the disk as it arrives, not into memory: with half of it sent and
// the rest held back, half is in a hidden file of the download folder already. A stop
// removes that file.
TEST_F(DownloadTest, TheDownloadIsOnTheDiskAsItArrivesAndAStopLeavesNothing) {
  BoxAnswers boxes;
  QByteArray big(8 << 20, '\0');
  for (int i = 0; i < big.size(); ++i) big[i] = char(i * 13 % 253);
  server.route(QStringLiteral("/dl/big.dmg"), {200, big, true, true});
  offer(boxes, QStringLiteral("/dl/big.dmg"));
  // The temporary: a hidden file in the folder, or where the file system allows, an
  // unnamed one of that folder open in this process ("folder/#inode (deleted)" in /proc).
  const auto onDisk = [&]() -> qint64 {
    for (const QString& name : entries(downloads))
      if (name.startsWith(QLatin1Char('.'))) return apptest::fs::file_size(downloads / name.toStdString());
    for (const auto& fd : apptest::fs::directory_iterator("/proc/self/fd")) {
      std::error_code e;
      if (apptest::fs::read_symlink(fd.path(), e).string().rfind((downloads / "#").string(), 0) == 0)
        return apptest::fs::file_size(fd.path(), e);
    }
    return -1;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return onDisk() == big.size() / 2; }, 30000))
      << "waited for half the download in the download folder; found " << onDisk() << " bytes ("
      << entries(downloads).join(QStringLiteral(", ")).toStdString() << ")";
  EXPECT_TRUE(manager->downloading());
  manager->autoUpd_cancelled();
  EXPECT_EQ(entries(downloads), QStringList{});
}

// The download has an overall deadline: one that stalls ends with the reason in words and
// leaves nothing behind.
TEST_F(DownloadTest, ADownloadPastItsDeadlineFailsInWordsAndLeavesNothing) {
  manager->setDeadlines(60000, 500);
  BoxAnswers boxes;
  server.route(QStringLiteral("/dl/slow.dmg"), {200, payload(), true, true});
  offer(boxes, QStringLiteral("/dl/slow.dmg"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.sawBox(QStringLiteral("Download Failed")); }, 20000))
      << "waited 20 s for the download to fail; " << boxes.seen.join(QStringLiteral("; ")).toStdString();
  EXPECT_TRUE(boxes.seen.last().contains(QStringLiteral("did not finish within 0.5 seconds")))
      << boxes.seen.last().toStdString();
  EXPECT_FALSE(manager->downloading());
  EXPECT_EQ(entries(downloads), QStringList{});
}

// A write that fails on the way (a full disk) ends the download with the reason; the
// update kept there before under the same name stays as it was, and nothing else is left.
TEST_F(DownloadTest, AFailedWriteKeepsTheFileThereAndSaysWhy) {
  const QString kept = QString::fromStdString((downloads / "Sorbel3.2.0.dmg").string());
  {
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the update of last year");
  }
  qint64 written = 0;
  manager->setWriter([&](int fd, const void* bytes, size_t size) -> ssize_t {
    if (written + qint64(size) > 100000) {
      errno = ENOSPC;
      return -1;
    }
    written += qint64(size);
    return ::write(fd, bytes, size);
  });
  BoxAnswers boxes;
  server.route(QStringLiteral("/dl/Sorbel3.2.0.dmg"), {200, payload(), true, false});
  offer(boxes, QStringLiteral("/dl/Sorbel3.2.0.dmg"));
  boxes.answers << QStringLiteral("Install") << QString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.sawBox(QStringLiteral("Download Failed")); }, 20000))
      << "waited 20 s for the download to fail; " << boxes.seen.join(QStringLiteral("; ")).toStdString();
  EXPECT_TRUE(boxes.seen.last().contains(QStringLiteral("No space left on device"))) << boxes.seen.last().toStdString();
  EXPECT_FALSE(boxes.sawBox(QStringLiteral("Download completed")));
  EXPECT_EQ(entries(downloads), QStringList{QStringLiteral("Sorbel3.2.0.dmg")});
  QFile old(kept);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray("the update of last year"));
}

// Exiting the editor while a download runs asks first: No keeps the window and the
// download, Yes stops the download and ends the run as cancelled.
TEST_F(DownloadTest, ExitingDuringADownloadAsksFirst) {
  apptest::EngineScope engine;
  apptest::SourceImage img(20, 10, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  VlUpdateManager* windowManager = w->updateManager();
  ASSERT_NE(windowManager, nullptr);
  BoxAnswers boxes;
  server.route(QStringLiteral("/dl/slow.dmg"), {200, payload(), true, true});
  serveManifest(manifest(QStringLiteral("3.2.0"), server.base() + QStringLiteral("/dl/slow.dmg")));
  boxes.answers << QStringLiteral("Yes");
  windowManager->doUpdate(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowManager->downloading(); }, 30000));
  boxes.answers << QStringLiteral("No");
  w->cancelClicked();
  EXPECT_TRUE(boxes.sawBox(QStringLiteral("Downloading updates")));
  EXPECT_EQ(w->result(), -1);
  EXPECT_TRUE(windowManager->downloading());
  boxes.answers << QStringLiteral("Yes");
  w->cancelClicked();
  EXPECT_EQ(w->result(), 1);
  EXPECT_FALSE(windowManager->downloading());
}

}  // namespace
