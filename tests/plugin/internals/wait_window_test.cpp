// The wait window: it ends when the status byte or the child says the run is over, through
// the host's window (its timer calls the check) or the plain wait (sleeps of 0.1 s, counted
// rather than timed, within a bound); the host's window is shown and saved as a picture.
#include "alerts.h"
#include "private_runtime_folder.h"
#include "vl_process.h"
#include "wait_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace {

// A child that runs until it is ended, and the record of its run.
struct WatchedRun {
  WatchedRun() {
    record.status = IPCStatusRunning;
    static char name[] = "sleep", seconds[] = "60";
    char* const argv[] = {name, seconds, nullptr};
    EXPECT_TRUE(child.launch("/bin/sleep", argv));
    initializeCocoaDissolve();
    controller()->watch(&record, &child);
  }
  ~WatchedRun() {
    child.terminate(2000);
    controller()->watch(nullptr, nullptr);
    controller()->sleep = nullptr;
    controller()->limitSeconds = DissolveController::kPlainWaitLimitSeconds;
  }
  static DissolveController* controller() { return DissolveController::dissolveController(); }
  IPCParams2 record{};
  CVLProcess child;
};

TEST(WaitWindow, ThePlainWaitEndsWithTheStatusTheChildOrItsBound) {
  const struct {
    const char* what;
    int statusAt, childEndsAt;  // after that many sleeps; -1 never
    double limitSeconds;
    int sleeps;
    bool over;  // a check ended the wait (not the bound)
  } cases[] = {{"status written", 3, -1, 60, 3, true},
               {"child ended", -1, 2, 60, 2, true},
               {"neither within the bound", -1, -1, 1.0, 10, false},
               {"over before the first check", 0, -1, 60, 0, true}};
  for (const auto& c : cases) {
    WatchedRun run;
    std::vector<double> slept;
    auto step = [&] {
      const int n = int(slept.size());
      if (n == c.statusAt) ipcPublishStatus(run.record, IPCStatusCancelled);
      if (n == c.childEndsAt) run.child.terminate(2000);
    };
    step();
    WatchedRun::controller()->limitSeconds = c.limitSeconds;
    WatchedRun::controller()->sleep = [&](double s) {
      slept.push_back(s);
      step();
    };
    EXPECT_EQ(DoUI(), 1) << c.what;
    EXPECT_EQ(int(slept.size()), c.sleeps) << c.what;
    for (double s : slept) EXPECT_DOUBLE_EQ(s, 0.1) << c.what;
    EXPECT_EQ(WatchedRun::controller()->modalCode(), c.over ? 1 : 0) << c.what;
  }
}

TEST(WaitWindow, NothingWatchedIsARunThatIsOver) {
  initializeCocoaDissolve();
  DissolveController* c = DissolveController::dissolveController();
  c->watch(nullptr, nullptr);
  int sleeps = 0;
  c->sleep = [&](double) { ++sleeps; };
  EXPECT_EQ(DoUI(), 1);
  EXPECT_EQ(sleeps, 0);
  c->sleep = nullptr;
}

// The host's window: a dialog with the plug-in's title and message whose timer calls the
// check at the interval asked for, closing when it says the run is over. The run is
// declared over at the third tick, after the picture of the window was taken at the first.
struct HostWindow {
  static void show(void* self, const char* title, const char* text, double interval, PIWaitCheck check, void* cc) {
    auto* h = static_cast<HostWindow*>(self);
    h->title = title;
    h->text = text;
    h->interval = interval;
    QDialog dialog;
    dialog.setWindowTitle(QString::fromUtf8(title));
    auto* label = new QLabel(QString::fromUtf8(text), &dialog);
    label->setWordWrap(true);
    label->setMargin(16);
    (new QVBoxLayout(&dialog))->addWidget(label);
    dialog.resize(420, 110);
    QTimer timer;
    timer.setInterval(int(interval * 1000));
    QObject::connect(&timer, &QTimer::timeout, [&] {
      ++h->ticks;
      if (h->ticks == 1) h->picture = dialog.grab();
      if (h->ticks == 3) ipcPublishStatus(*h->record, IPCStatusDone);
      if (check(cc))
        dialog.done(1);
      else if (h->ticks >= 100)
        dialog.done(0);  // never reached while the check works: the test fails below
    });
    timer.start();
    h->result = dialog.exec();
  }
  IPCParams2* record = nullptr;
  std::string title, text;
  double interval = 0;
  int ticks = 0, result = -1;
  QPixmap picture;
};

TEST(WaitWindow, TheHostsWindowShowsTheMessageUntilTheStatusIsWritten) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "wait_window_test";
  char* argv[] = {name, nullptr};
  const PrivateRuntimeFolder runtime;  // else Qt leaves $TMPDIR/runtime-$USER behind
  QApplication app(argc, argv);
  WatchedRun run;
  HostWindow host;
  host.record = &run.record;
  PluginSetWaitHandler(&HostWindow::show, &host);
  int sleeps = 0;
  WatchedRun::controller()->sleep = [&](double) { ++sleeps; };
  EXPECT_EQ(DoUI(), 1);
  PluginSetWaitHandler(nullptr, nullptr);
  EXPECT_EQ(sleeps, 0);  // the host's timer paced it
  EXPECT_DOUBLE_EQ(host.interval, 0.1);
  EXPECT_EQ(host.ticks, 3);
  EXPECT_EQ(host.result, 1);
  EXPECT_EQ(host.title, "Varnel Sorbel 3");
  EXPECT_NE(host.text.find("OK or CANCEL"), std::string::npos) << host.text;
  ASSERT_FALSE(host.picture.isNull());
  EXPECT_TRUE(host.picture.save(QStringLiteral(VL_SCREENSHOT_DIR "/wait_window.png")));
}

}  // namespace
