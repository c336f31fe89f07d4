// Filter runs through the stand-in host with the fake application: the hand-over of
// pixels, profile and parameters, scripting, and every way a run can end.
#include "filter_run_env.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

#include "ipc/ipc_folder.h"
#include "ipc/ipc_params.h"

namespace {

using PluginRun = FilterRunTest;

const char kGeneric[] = "Error: please report this error to Varnel Labs.";

double sample(const HostDocument& d, int x, int y, int c) {
  return d.depth == 8 ? d.row(y)[x * 3 + c] : reinterpret_cast<const uint16_t*>(d.row(y))[x * 3 + c];
}

std::vector<std::string> alertTexts(const PluginHost& h) {
  std::vector<std::string> texts;
  for (const HostAlert& a : h.alerts) texts.push_back(a.text);
  return texts;
}

struct DepthCase {
  int depth;
  bool offer32;
};

// How a case reads in test names and failures.
void PrintTo(const DepthCase& c, std::ostream* os) {
  *os << c.depth << "-bit" << (c.offer32 ? " with 32-bit coordinates" : " with 16-bit coordinates");
}

class PluginRunDone : public PluginRun, public ::testing::WithParamInterface<DepthCase> {};

// The rectangle's pixels go to the application with the row layout of the channel and
// come back in place; pixels outside it, the profile and the parameters travel too.
TEST_P(PluginRunDone, HandsPixelsProfileAndParametersThroughAndBack) {
  const DepthCase c = GetParam();
  HostDocument doc = gradient(37, 23, c.depth);
  doc.icc.assign({'p', 'r', 'o', 'f', 'i', 'l', 'e'});
  const HostDocument before = doc;
  HostRunOptions o = play({floatItem(key("CTH_"), 0.75), floatItem(key("TKT_"), 1.25)});
  o.rect = PIRect32{3, 5, 20, 30};  // top, left, bottom, right
  o.offer32BitCoordinates = c.offer32;

  const HostRunResult r = host->run(doc, o);
  ASSERT_EQ(r.result, 0) << ::testing::PrintToString(alertTexts(*host));
  ASSERT_TRUE(r.filtered);
  EXPECT_TRUE(host->alerts.empty());

  const double top = c.depth == 8 ? 255 : 32768;
  for (int y = 0; y < doc.height; ++y)
    for (int x = 0; x < doc.width; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        const bool inside = x >= 5 && x < 30 && y >= 3 && y < 20;
        const double want = inside ? top - sample(before, x, y, ch) : sample(before, x, y, ch);
        ASSERT_EQ(sample(doc, x, y, ch), want) << x << "," << y << "," << ch;
      }

  auto seen = report();
  EXPECT_EQ(seen["argc"], "1");
  EXPECT_EQ(seen["argv0"], "Varnel Sorbel");
  EXPECT_EQ(seen["mode"], "0");
  EXPECT_EQ(seen["image"], "ok");
  EXPECT_EQ(seen["width"], "25");
  EXPECT_EQ(seen["height"], "17");
  const int bpc = c.depth / 8;
  EXPECT_EQ(seen["bytesPerChannel"], std::to_string(bpc));
  EXPECT_EQ(seen["rowBytes"], std::to_string(ipcRowBytes(25, bpc)));
  EXPECT_EQ(seen["count"], std::to_string(ipcPixelCount(17, ipcRowBytes(25, bpc))));
  EXPECT_EQ(seen["guard"], "ok");
  EXPECT_EQ(seen["paddingFF"], "1");
  EXPECT_EQ(seen["ompWaitPolicy"], "passive");
  EXPECT_EQ(seen["iccSize"], "7");
  EXPECT_EQ(seen["iccCount"], "107");
  EXPECT_EQ(seen["icc"], "profile");
  EXPECT_EQ(seen["params"], "0 8 0.75 1 1.5 0 1.25 1 2");

  // The application's final parameters are kept and recorded at Finish.
  EXPECT_EQ(keptParams().Texture, 1.75);
  ASSERT_TRUE(r.recorded);
  EXPECT_EQ(r.recordInfo, piRecordOptional);
  ASSERT_EQ(r.recordedAction.size(), 9u);
  EXPECT_EQ(r.recordedAction[6].key, key("TKT_"));
  EXPECT_EQ(r.recordedAction[6].real, 1.75);

  EXPECT_EQ(segmentFiles(), 0);
  // The editor goes on ending after Start; it is reaped when the plug-in is unloaded.
  host.reset();
  EXPECT_TRUE(noChildLeft());
}

INSTANTIATE_TEST_SUITE_P(Depths, PluginRunDone,
                         ::testing::Values(DepthCase{8, true}, DepthCase{16, true}, DepthCase{8, false},
                                           DepthCase{16, false}),
                         [](const ::testing::TestParamInfo<DepthCase>& i) {
                           return "Bits" + std::to_string(i.param.depth) + (i.param.offer32 ? "Coords32" : "Coords16");
                         });

TEST_F(PluginRun, DocumentWithoutProfileSendsAnEmptyProfileSegment) {
  HostDocument doc = gradient(8, 4, 8);
  ASSERT_EQ(host->run(doc, play({})).result, 0);
  EXPECT_EQ(report()["iccSize"], "0");
  EXPECT_EQ(report()["iccCount"], "16");
}

// Keys of a replayed action replace the kept values; keys it lacks keep them; a key
// outside the table stops the reading there.
TEST_F(PluginRun, ReplayedActionSetsTheStartingParameters) {
  struct Case {
    Descriptor action;
    const char* params;
  } cases[] = {
      {{integerItem(key("CRD_"), 12), floatItem(key("TBT_"), 2.5)}, "0 12 0.5 1 1.5 0 0 2.5 2"},
      {{integerItem(key("CRD_"), 12), floatItem(key("XXX_"), 1), floatItem(key("TBT_"), 2.5)},
       "0 12 0.5 1 1.5 0 0 1 2"},
      {{floatItem(key("CIT_"), 3.9), floatItem(key("ELA_"), 4.7), integerItem(key("ERD_"), 3)},
       "3 8 0.5 1 3 4 0 1 2"},
  };
  for (const Case& c : cases) {
    HostDocument doc = gradient(6, 5, 8);
    host = std::make_unique<PluginHost>();  // a fresh host: Parameters writes the defaults
    std::string error;
    ASSERT_TRUE(host->load(VL_TEST_PLUGIN, &error));
    ASSERT_EQ(host->run(doc, play(c.action)).result, 0);
    EXPECT_EQ(report()["params"], c.params);
  }
}

// Without an action the editor is shown; an action shows it only when it asks to.
TEST_F(PluginRun, PlayInformationChoosesTheMode) {
  struct Case {
    bool action;
    int32_t playInfo;
    const char* mode;
  } cases[] = {{false, 0, "1"}, {true, piDialogDisplay, "1"}, {true, piDialogDontDisplay, "0"},
               {true, piDialogSilent, "0"}};
  for (const Case& c : cases) {
    HostDocument doc = gradient(4, 4, 8);
    HostRunOptions o = c.action ? play({floatItem(key("CTH_"), 0.5)}, c.playInfo) : HostRunOptions();
    ASSERT_EQ(host->run(doc, o).result, 0);
    EXPECT_EQ(report()["mode"], c.mode) << c.action << " " << c.playInfo;
  }
}

TEST_F(PluginRun, FinishRecordsIntegerKeysTruncated) {
  setenv("VL_FAKE_APP_FINAL", "3.9,12.8,0.25,1.5,2.5,4.7,0.5,2,3", 1);
  HostDocument doc = gradient(4, 4, 8);
  const HostRunResult r = host->run(doc, play({}));
  ASSERT_EQ(r.result, 0);
  const Descriptor& d = r.recordedAction;
  ASSERT_EQ(d.size(), 9u);
  const char* keys[] = {"CIT_", "CRD_", "CTH_", "ESP_", "ERD_", "ELA_", "TKT_", "TBT_", "TRN_"};
  const double values[] = {3, 12, 0.25, 1.5, 2.5, 4, 0.5, 2, 3};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(keyText(d[size_t(i)].key), keys[i]);
    const bool integer = i == 0 || i == 1 || i == 5;
    EXPECT_EQ(d[size_t(i)].type, integer ? piTypeInteger : piTypeFloat) << keys[i];
    EXPECT_EQ(integer ? d[size_t(i)].integer : d[size_t(i)].real, values[i]) << keys[i];
  }
  // A non-number from the application is recorded as 0, not as whatever the conversion
  // of NaN happens to give.
  setenv("VL_FAKE_APP_FINAL", "nan,1e300,0,1,1,-1e300,0,1,2", 1);
  const HostRunResult r2 = host->run(doc, play({}));
  ASSERT_EQ(r2.result, 0);
  EXPECT_EQ(r2.recordedAction[0].integer, 0);
  EXPECT_EQ(r2.recordedAction[1].integer, 2147483647);
  EXPECT_EQ(r2.recordedAction[5].integer, -2147483647 - 1);
}

// A recorded action played again starts the application with the same parameters.
TEST_F(PluginRun, RecordedActionReplaysTheSameParameters) {
  setenv("VL_FAKE_APP_FINAL", "3,12,0.25,1.5,2.5,4,0.5,2,3", 1);
  HostDocument doc = gradient(4, 4, 8);
  const HostRunResult first = host->run(doc, HostRunOptions());
  ASSERT_EQ(first.result, 0);
  unsetenv("VL_FAKE_APP_FINAL");
  host = std::make_unique<PluginHost>();
  std::string error;
  ASSERT_TRUE(host->load(VL_TEST_PLUGIN, &error));
  ASSERT_EQ(host->run(doc, play(first.recordedAction)).result, 0);
  EXPECT_EQ(report()["params"], "3 12 0.25 1.5 2.5 4 0.5 2 3");
}

// The user's own OpenMP wait policy reaches the application unchanged.
TEST_F(PluginRun, ApplicationKeepsTheUsersWaitPolicy) {
  setenv("OMP_WAIT_POLICY", "active", 1);
  HostDocument doc = gradient(4, 4, 8);
  const HostRunResult r = host->run(doc, HostRunOptions());
  unsetenv("OMP_WAIT_POLICY");
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(report()["ompWaitPolicy"], "active");
}

// Under an address-space limit the application gets two malloc arenas (each reserves 64 MB
// of addresses), unless the user chose a number; without a limit nothing is set.
TEST_F(PluginRun, AddressSpaceLimitGivesTheApplicationTwoArenas) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  if (saved.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "the tests already run under an address-space limit";
  HostDocument doc = gradient(4, 4, 8);
  ASSERT_EQ(host->run(doc, HostRunOptions()).result, 0);
  EXPECT_EQ(report()["mallocArenaMax"], "unset");
  // the sanitizers' shadow memory exceeds any limit
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  struct rlimit limited = saved;
  limited.rlim_cur = rlim_t(1) << 42;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
  const int16_t limitedResult = host->run(doc, HostRunOptions()).result;
  const std::string arenas = report()["mallocArenaMax"];
  setenv("MALLOC_ARENA_MAX", "8", 1);
  const int16_t chosenResult = host->run(doc, HostRunOptions()).result;
  unsetenv("MALLOC_ARENA_MAX");
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  EXPECT_EQ(limitedResult, 0);
  EXPECT_EQ(arenas, "2");
  EXPECT_EQ(chosenResult, 0);
  EXPECT_EQ(report()["mallocArenaMax"], "8");
#endif
}

// The application's render progress reaches the host's progress callback in order, and
// its last report always arrives, even when the status came before the next look.
TEST_F(PluginRun, RenderProgressReachesTheHost) {
  setenv("VL_FAKE_APP_MODE", "slow", 1);
  HostDocument doc = gradient(8, 6, 8);
  HostRunOptions o = play({floatItem(key("CTH_"), 0.75)});
  std::vector<std::pair<int32_t, int32_t>> reports;
  o.progress = [&](int32_t done, int32_t total) { reports.emplace_back(done, total); };
  ASSERT_EQ(host->run(doc, o).result, 0);
  ASSERT_FALSE(reports.empty());
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, 4);
    if (i > 0) {
      EXPECT_GT(reports[i].first, reports[i - 1].first) << "reports repeat or go back";
    }
  }
  EXPECT_EQ(reports.back().first, 4);

  reports.clear();  // a run without render progress reports nothing
  setenv("VL_FAKE_APP_MODE", "done", 1);
  ASSERT_EQ(host->run(doc, o).result, 0);
  EXPECT_TRUE(reports.empty());
}

TEST_F(PluginRun, CancelGivesMinus128WithoutAlertAndKeepsTheStartingParameters) {
  setenv("VL_FAKE_APP_MODE", "cancel", 1);
  HostDocument doc = gradient(9, 7, 16);
  const HostDocument before = doc;
  const HostRunResult r = host->run(doc, play({integerItem(key("CRD_"), 12)}));
  EXPECT_EQ(r.result, piUserCanceledErr);
  EXPECT_EQ(r.lastSelector, filterSelectorStart);
  EXPECT_TRUE(host->alerts.empty());
  EXPECT_FALSE(r.filtered);
  EXPECT_EQ(doc.pixels, before.pixels);
  EXPECT_EQ(keptParams().Radius, 12);
  EXPECT_EQ(keptParams().Texture, 0);
  ASSERT_TRUE(r.recorded);
  EXPECT_EQ(findItem(r.recordedAction, key("CRD_"))->integer, 12);
  EXPECT_NE(trace().find("VA-DoStart() - User Cancelled"), std::string::npos);
  EXPECT_EQ(segmentFiles(), 0);
  EXPECT_TRUE(noChildLeft());
}

// Every way the application can end without handing back pixels: one alert that names
// what happened (followed by the generic one where the cause is unknown), -128, the
// document untouched, nothing left behind.
TEST_F(PluginRun, ApplicationFailuresGiveTheAlertAndMinus128) {
  struct Case {
    const char* mode;
    const char* traced;
    std::vector<std::string> alerts;
  } cases[] = {
      {"error", "VA-doStart() - Proc Engine Error", {"Error: the editor failed: Proc Engine Error.", kGeneric}},
      {"nomemory", "VA-doStart() - not enough memory for a 9 x 7 image",
       {"Error: the editor failed: not enough memory for a 9 x 7 image."}},
      {"status7", "VA-doStart() - Error: unknown.", {"Error: unknown status 7 from the editor.", kGeneric}},
      {"crash", "VA-doStart() - Error: plug-in has crashed.",
       {"Error: the editor ended unexpectedly (signal 6: Aborted).", kGeneric}},
      {"exit", "VA-doStart() - Error: plug-in has crashed.",
       {"Error: the editor ended unexpectedly (exit status 3).", kGeneric}},
      {"noengine", "VA-doStart() - Error: plug-in has crashed.",
       {"Error: the editor ended unexpectedly: it could not load its processing engine."}},
  };
  for (const Case& c : cases) {
    setenv("VL_FAKE_APP_MODE", c.mode, 1);
    host->alerts.clear();
    HostDocument doc = gradient(9, 7, 8);
    const HostDocument before = doc;
    const HostRunResult r = host->run(doc, play({}));
    EXPECT_EQ(r.result, piUserCanceledErr) << c.mode;
    EXPECT_EQ(alertTexts(*host), c.alerts) << c.mode;
    EXPECT_EQ(doc.pixels, before.pixels) << c.mode;
    EXPECT_NE(trace().find(c.traced), std::string::npos) << c.mode;
    EXPECT_EQ(segmentFiles(), 0) << c.mode;
    EXPECT_TRUE(noChildLeft()) << c.mode;
  }
  // The end was seen as it came: no wait ran out on a child that had not ended.
  EXPECT_EQ(trace().find("child still running"), std::string::npos);
  EXPECT_EQ(trace().find("VA-terminate(), SIGKILL"), std::string::npos);
}

TEST_F(PluginRun, ApplicationKilledMidRunIsSeenByThePlugin) {
  setenv("VL_FAKE_APP_MODE", "hang", 1);
  HostDocument doc = gradient(9, 7, 8);
  pid_t killed = 0;
  std::thread killer([&] {
    // Wait until the application holds the segments, then kill it.
    for (int i = 0; i < 60000 && !std::ifstream(reportPath()); ++i) usleep(1000);
    std::ifstream pidFile(pidPath());
    pidFile >> killed;
    if (killed > 0) kill(killed, SIGKILL);
  });
  const HostRunResult r = host->run(doc, play({}));
  killer.join();
  ASSERT_GT(killed, 0) << "the application did not hold the segments within 60 s";
  // The plug-in saw the death itself: no wait of its own ran out.
  EXPECT_EQ(trace().find("child still running"), std::string::npos);
  EXPECT_EQ(trace().find("VA-terminate(), SIGKILL"), std::string::npos);
  EXPECT_EQ(r.result, piUserCanceledErr);
  EXPECT_EQ(alertTexts(*host),
            (std::vector<std::string>{"Error: the editor ended unexpectedly (signal 9: Killed).", kGeneric}));
  EXPECT_EQ(segmentFiles(), 0);
  EXPECT_TRUE(noChildLeft());
}

// Children of this process (any of its threads), from /proc.
std::vector<pid_t> childProcesses() {
  std::vector<pid_t> children;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream list(std::string("/proc/self/task/") + e->d_name + "/children");
      for (pid_t pid; list >> pid;) children.push_back(pid);
    }
    closedir(tasks);
  }
  return children;
}

// What the host's advanceState saw when the plug-in first asked for pixels, and what it
// answers then (0: serve them).
std::vector<pid_t> gChildrenAtPixels;
int16_t gPixelAnswer = 0;
bool gPixelsAsked = false;
int16_t (*gHostAdvance)() = nullptr;

int16_t watchedAdvance() {
  if (!gPixelsAsked) {
    gPixelsAsked = true;
    gChildrenAtPixels = childProcesses();
    if (gPixelAnswer != 0) return gPixelAnswer;
  }
  return gHostAdvance();
}

// Parameters, Prepare and Start as run() calls them, with the host's advanceState watched.
int16_t startWatched(PluginHost& h, HostDocument& doc, const HostRunOptions& options, int16_t pixelAnswer) {
  gChildrenAtPixels.clear();
  gPixelAnswer = pixelAnswer;
  gPixelsAsked = false;
  h.prepareRecord(doc, options);
  gHostAdvance = h.record().advanceState;
  h.record().advanceState = watchedAdvance;
  int16_t result = h.call(filterSelectorParameters);
  if (result == 0) result = h.call(filterSelectorPrepare);
  if (result == 0) result = h.call(filterSelectorStart);
  h.finishRecord();
  return result;
}

// The editor is started before the pixels are copied in, so that it sets itself up
// meanwhile; when the host then cannot give the pixels, it is ended at once (no wait for
// an answer that cannot come) and the host hears why.
TEST_F(PluginRun, EditorStartsBeforeThePixelsAreCopiedIn) {
  HostDocument doc = gradient(9, 7, 8);
  ASSERT_EQ(startWatched(*host, doc, play({}), 0), 0);
  EXPECT_TRUE(gPixelsAsked);
  EXPECT_EQ(gChildrenAtPixels.size(), 1u) << "the editor was not running when the pixels were asked for";

  host->alerts.clear();
  HostDocument again = gradient(9, 7, 8);
  EXPECT_EQ(startWatched(*host, again, play({}), piMemFullErr), piUserCanceledErr);
  EXPECT_EQ(gChildrenAtPixels.size(), 1u);
  EXPECT_EQ(alertTexts(*host),
            std::vector<std::string>{"Error: getInData failure: the host has not enough memory for a 9 x 7 image."});
  EXPECT_EQ(trace().find("child still running"), std::string::npos);
  EXPECT_EQ(segmentFiles(), 0);
  host.reset();
  EXPECT_TRUE(noChildLeft());
}

// A document whose pixels (and profile) the host is still reading when Start runs, as
// sorbelhost reads a file: the editor is already running when the pixels are asked for,
// and the profile, which comes only with them, still reaches it. The same whether the run
// works on the document or on a copy.
TEST_F(PluginRun, PixelsAndProfileStillBeingReadReachTheRunningEditor) {
  for (const bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "on a copy" : "in place");
    const HostDocument file = gradient(9, 7, 16);
    HostDocument doc;  // the size, depth and mode the header gave; no pixels yet
    doc.width = file.width;
    doc.height = file.height;
    doc.depth = 16;
    doc.imageMode = piModeRGB48;
    HostRunOptions o = play({});
    o.copyDocument = copy;
    size_t editorsAtPixels = 0;
    o.awaitPixels = [&] {
      editorsAtPixels = childProcesses().size();
      doc = file;
      doc.icc.assign({'l', 'a', 't', 'e'});
      return true;
    };
    const HostRunResult r = host->run(doc, o);
    ASSERT_EQ(r.result, 0) << ::testing::PrintToString(alertTexts(*host));
    EXPECT_EQ(editorsAtPixels, 1u) << "the editor was not running when the pixels were asked for";
    EXPECT_EQ(sample(doc, 4, 3, 1), 32768 - sample(file, 4, 3, 1));
    EXPECT_EQ(report()["icc"], "late");
    EXPECT_EQ(segmentFiles(), 0);
  }
  host.reset();
  EXPECT_TRUE(noChildLeft());
}

// The ways a run ends while its image is still being read, each with its alert, no
// segment left and no editor left running once Start has returned: the read fails after
// the editor started; the editor ends before the pixels are ready.
TEST_F(PluginRun, RunWhoseImageIsStillBeingReadEndsCleanlyWhenEitherSideFails) {
  struct Case {
    const char* name;
    bool readFails;
    const char* alert;
  } cases[] = {
      {"read fails", true, "Error: getInData failure: the host cannot read the image."},
      {"editor ends first", false, "Error: the editor ended unexpectedly (signal 9: Killed)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host->alerts.clear();
    const HostDocument file = gradient(9, 7, 8);
    HostDocument doc;
    doc.width = file.width;
    doc.height = file.height;
    HostRunOptions o = play({});
    o.awaitPixels = [&] {
      const std::vector<pid_t> editors = childProcesses();
      EXPECT_EQ(editors.size(), 1u) << "the editor was not running when the pixels were asked for";
      if (c.readFails) return false;
      for (pid_t editor : editors) kill(editor, SIGKILL);
      doc = file;
      return true;
    };
    const HostRunResult r = host->run(doc, o);
    EXPECT_EQ(r.result, piUserCanceledErr);
    EXPECT_FALSE(r.filtered);
    ASSERT_FALSE(host->alerts.empty());
    EXPECT_EQ(host->alerts.front().text, c.alert);
    EXPECT_EQ(segmentFiles(), 0);
    EXPECT_TRUE(noChildLeft());
  }
  EXPECT_EQ(trace().find("VA-terminate(), SIGKILL"), std::string::npos) << "the editor did not end when told to";
}

// Start returns as soon as the editor has handed its result back, while it still ends;
// the next run (or unloading the plug-in) reaps it.
TEST_F(PluginRun, StartReturnsWhileTheEditorStillEnds) {
  const std::string release = m_root + "/release";
  setenv("VL_FAKE_APP_MODE", "linger", 1);
  setenv("VL_FAKE_APP_RELEASE", release.c_str(), 1);
  HostDocument doc = gradient(9, 7, 8);
  ASSERT_EQ(host->run(doc, play({})).result, 0);
  EXPECT_EQ(sample(doc, 0, 0, 0), 255 - sample(gradient(9, 7, 8), 0, 0, 0));
  pid_t first = 0;
  std::ifstream(pidPath()) >> first;
  ASSERT_GT(first, 0);
  EXPECT_EQ(kill(first, 0), 0) << "Start waited for the editor to end";
  std::ofstream(release) << "go";

  setenv("VL_FAKE_APP_MODE", "done", 1);
  HostDocument next = gradient(9, 7, 8);
  ASSERT_EQ(host->run(next, play({})).result, 0);
  errno = 0;
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), -1) << "the next run did not reap the editor before it";
  EXPECT_EQ(errno, ECHILD);
  host.reset();
  EXPECT_TRUE(noChildLeft());
  EXPECT_EQ(trace().find("VA-terminate(), SIGKILL"), std::string::npos);
  unsetenv("VL_FAKE_APP_RELEASE");
}

// The application's program cannot be started: the launch alert with the reason, and no
// second copy of the host left running.
TEST_F(PluginRun, MissingApplicationGivesTheLaunchAlert) {
  setenv("VL_APP_PATH", (m_root + "/no-such-application").c_str(), 1);
  HostDocument doc = gradient(9, 7, 8);
  const HostRunResult r = host->run(doc, play({}));
  EXPECT_EQ(r.result, piUserCanceledErr);
  EXPECT_EQ(alertTexts(*host), std::vector<std::string>{"Error: launch plug-in failure: cannot run " + m_root +
                                                         "/no-such-application (No such file or directory)."});
  EXPECT_EQ(segmentFiles(), 0);
  EXPECT_TRUE(noChildLeft());
}

// A host that ignores SIGCHLD has its children reaped by the system; the plug-in's wait
// then fails with ECHILD, which must not count as a crash while the application runs.
TEST_F(PluginRun, HostIgnoringChildSignalsStillGetsTheResult) {
  setenv("VL_FAKE_APP_MODE", "slow", 1);
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &previous);
  HostDocument doc = gradient(9, 7, 8);
  const HostDocument before = doc;
  const HostRunResult r = host->run(doc, play({}));
  sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(r.result, 0) << ::testing::PrintToString(alertTexts(*host));
  EXPECT_EQ(sample(doc, 0, 0, 0), 255 - sample(before, 0, 0, 0));
  EXPECT_EQ(segmentFiles(), 0);
}

// Only RGB and 48-bit RGB are filtered; bitmap has no R, G and B planes to copy.
TEST_F(PluginRun, UnsupportedModesAreRefused) {
  for (int16_t mode : {piModeBitmap, piModeGrayScale, piModeIndexed, piModeCMYK, piModeLab, piModeGray16}) {
    host->alerts.clear();
    HostDocument doc = gradient(9, 7, 8);
    doc.imageMode = mode;
    const HostRunResult r = host->run(doc, play({}));
    EXPECT_EQ(r.result, piUserCanceledErr) << mode;
    EXPECT_EQ(alertTexts(*host),
              std::vector<std::string>{"Error: this image mode cannot be filtered; only RGB and 48-bit RGB can."})
        << mode;
    EXPECT_NE(trace().find("VA-DoStart(), exception - -30101"), std::string::npos) << mode;
    EXPECT_TRUE(report().empty()) << mode;  // the application was never started
    EXPECT_EQ(segmentFiles(), 0) << mode;
  }
}

TEST_F(PluginRun, PrepareAsksForTwiceAndFiveTimesThePixelCount) {
  struct Case {
    PIRect32 rect;
    int64_t maxSpace, wantMax, wantBuffer;
  } cases[] = {
      {{0, 0, 1000, 1000}, 10000000, 2000000, 5000000},
      {{0, 0, 1000, 1000}, 1000000, 1000000, 5000000},
      // 70000 x 70000: beyond 32 bits, exact in 64.
      {{0, 0, 70000, 70000}, int64_t(1) << 40, 9800000000, 24500000000},
  };
  for (const Case& c : cases) {
    HostDocument doc = gradient(4, 4, 8);
    HostRunOptions o;
    o.maxSpace = c.maxSpace;
    host->prepareRecord(doc, o);
    host->record().bigDocumentData->filterRect32 = c.rect;
    ASSERT_EQ(host->call(filterSelectorPrepare), 0);
    EXPECT_EQ(host->record().maxSpace, c.wantMax);
    EXPECT_EQ(host->record().bufferSpace, c.wantBuffer);
    host->finishRecord();
  }
}

// A rectangle whose rows do not fit the shared record's 32-bit row length is refused
// with a clear alert before anything is created.
TEST_F(PluginRun, TooWideAnAreaIsRefusedClearly) {
  HostDocument doc = gradient(4, 4, 16);
  host->prepareRecord(doc, play({}));
  ASSERT_EQ(host->call(filterSelectorParameters), 0);
  host->record().bigDocumentData->filterRect32 = PIRect32{0, 0, 2, 400000000};
  EXPECT_EQ(host->call(filterSelectorStart), piUserCanceledErr);
  host->finishRecord();
  ASSERT_EQ(host->alerts.size(), 1u);
  EXPECT_EQ(host->alerts[0].text, "Error: the filter area is too wide.");
  EXPECT_TRUE(report().empty());
  EXPECT_EQ(segmentFiles(), 0);
}

TEST_F(PluginRun, StartWithoutHandlesReportsBadParameters) {
  HostDocument doc = gradient(4, 4, 8);
  host->prepareRecord(doc, play({}));
  EXPECT_EQ(host->call(filterSelectorStart), piBadParametersErr);
  host->finishRecord();
  EXPECT_TRUE(report().empty());
}

// Parameters always starts from the defaults; Prepare keeps what the handle holds.
TEST_F(PluginRun, ParametersResetsAndPrepareKeeps) {
  HostDocument doc = gradient(4, 4, 8);
  ASSERT_EQ(host->run(doc, play({integerItem(key("CRD_"), 12)})).result, 0);
  EXPECT_EQ(keptParams().Radius, 12);
  host->prepareRecord(doc, HostRunOptions());
  ASSERT_EQ(host->call(filterSelectorPrepare), 0);
  EXPECT_EQ(keptParams().Radius, 12);
  ASSERT_EQ(host->call(filterSelectorParameters), 0);
  host->finishRecord();
  const piParam p = keptParams();
  EXPECT_EQ(std::memcmp(&p, &kDefaultParams, sizeof p), 0);
}

TEST_F(PluginRun, AboutBoxOpensTheChosenAddressOnly) {
  for (int button : {0, 1, 2}) {
    host->alerts.clear();
    host->openedUrls.clear();
    host->answerAlert = [button](const HostAlert&) { return button; };
    EXPECT_EQ(host->about(), 0);
    ASSERT_EQ(host->alerts.size(), 1u);
    const HostAlert& a = host->alerts[0];
    EXPECT_EQ(a.title, "About Varnel Sorbel");
    EXPECT_EQ(a.text.rfind("Varnel Sorbel 3 - ", 0), 0u);
    ASSERT_EQ(a.buttons.size(), 3u);
    EXPECT_EQ(a.buttons[0], "OK");
    if (button == 0) EXPECT_TRUE(host->openedUrls.empty());
    else EXPECT_EQ(host->openedUrls, std::vector<std::string>{a.buttons[size_t(button)]});
  }
  // A host without the file-list suite: the link is simply not opened.
  host->offerFileListSuite = false;
  host->openedUrls.clear();
  EXPECT_EQ(host->about(), 0);
  EXPECT_TRUE(host->openedUrls.empty());
}

TEST_F(PluginRun, TraceFollowsTheRun) {
  HostDocument doc = gradient(4, 4, 8);
  ASSERT_EQ(host->run(doc, play({})).result, 0);
  const std::string t = trace();
  for (const char* line : {"VA-PluginMain() - begin", "VA-Selector - 3", "VA-DoPrepare() - end, image size - 16",
                           "VA-getInData(), inRect - 0 0 4 4", "VA-Launch GUI - end", "VA-IPC OutStatus - 0",
                           "VA-saveOutData(), outRect - 0 0 4 4", "VA:WriteScriptParameters() - written"})
    EXPECT_NE(t.find(line), std::string::npos) << line;
}

}  // namespace

namespace {

// A run folder as a run leaves it when it is killed with its editor: segment files and
// the owner record "PID START".
std::string leftRunFolder(const std::string& base, const std::string& name, const std::string& owner) {
  const std::string path = base + "/" + name;
  EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  std::ofstream(path + "/" + IPCNameRgb) << std::string(4096, 'x');
  std::ofstream(path + "/" + std::string(IPCNameRgb) + "Info") << "info";
  if (!owner.empty()) std::ofstream(path + "/" + kRunOwnerFile) << owner;
  return path;
}

long long startOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return std::stoll(field);
}

}  // namespace

// Folders of runs killed with their editor (the OOM killer, a closed session) are removed
// by the next run; a folder whose owner still runs, one of another user, a link and a
// fresh folder without its record yet are left alone.
TEST_F(PluginRun, NextRunRemovesTheFoldersOfRunsThatAreGone) {
  ASSERT_EQ(mkdir(m_segments.c_str(), 0700), 0);
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string self = std::to_string(getpid()) + " " + std::to_string(startOf(getpid()));
  const std::string gone = leftRunFolder(m_segments, "run.gone01", std::to_string(dead) + " 12345");
  // Our own pid with another start time: a process that ended, its number taken again.
  const std::string reused = leftRunFolder(m_segments, "run.reused", std::to_string(getpid()) + " 1");
  const std::string alive = leftRunFolder(m_segments, "run.alive1", self);
  const std::string fresh = leftRunFolder(m_segments, "run.fresh1", "");
  const std::string old = leftRunFolder(m_segments, "run.oldone", "");
  const struct timeval past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimes(old.c_str(), past), 0);
  const std::string other = leftRunFolder(m_segments, "run.other1", std::to_string(dead) + " 12345");
  const bool chowned = geteuid() == 0 && chown(other.c_str(), 65534, 65534) == 0;
  ASSERT_EQ(symlink(gone.c_str(), (m_segments + "/run.link01").c_str()), 0);

  HostDocument doc = gradient(9, 7, 8);
  ASSERT_EQ(host->run(doc, play({})).result, 0);
  auto exists = [](const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
  };
  EXPECT_FALSE(exists(gone));
  EXPECT_FALSE(exists(reused));
  EXPECT_FALSE(exists(old));
  EXPECT_TRUE(exists(alive + "/" + IPCNameRgb));
  EXPECT_TRUE(exists(fresh + "/" + IPCNameRgb));
  EXPECT_TRUE(exists(m_segments + "/run.link01"));
  if (chowned) {
    EXPECT_TRUE(exists(other + "/" + IPCNameRgb));
  }
  // Nothing of this run stays: its own folder held an owner record and went whole.
  (void)!std::system(("rm -rf '" + alive + "' '" + fresh + "' '" + other + "' '" + m_segments + "/run.link01'").c_str());
  EXPECT_EQ(segmentFiles(), 0);
}
