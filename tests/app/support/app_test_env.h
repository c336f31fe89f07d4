// Shared set-up of the application tests: one application object per test program on
// the offscreen platform with private settings and data folders, the run's trace and
// engine binding, small source images, and child runs of the application program.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include "child_wait.h"
#include "display_convert.h"
#include "engine_bridge.h"
#include "image_data.h"
#include "ipc/vl_trace.h"
#include "main_window.h"
#include "vl_app.h"

extern char** environ;

// (LeakSanitizer's suppressions for Fontconfig and D-Bus come with vlapptestenv:
// support/lsan_suppressions.cpp.)

namespace apptest {

namespace fs = std::filesystem;

inline fs::path makeTempDir(const char* tag) {
  std::string tmpl = std::string("/tmp/vlapp_") + tag + ".XXXXXX";
  return fs::path(::mkdtemp(&tmpl[0]));
}

// A temporary folder (makeTempDir) removed with all it holds when the scope ends.
struct ScopedTempDir {
  const fs::path path;
  explicit ScopedTempDir(const char* tag) : path(makeTempDir(tag)) {}
  ~ScopedTempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
};

// A modal dialog that nobody answers would hold its test until the test runner's limit:
// one left the active modal widget for a minute is a failure that names it, and closed.
inline void watchModalDialogs() {
  static QTimer watch;
  static QPointer<QWidget> modal;
  static int seconds = 0;
  watch.setInterval(1000);
  QObject::connect(&watch, &QTimer::timeout, [] {
    QWidget* now = QApplication::activeModalWidget();
    seconds = now && now == modal ? seconds + 1 : 0;
    modal = now;
    if (seconds < 60) return;
    ADD_FAILURE() << "the modal dialog " << now->metaObject()->className() << " '" << now->windowTitle().toStdString()
                  << "' waited a minute for an answer; closed by the test";
    if (auto* dialog = qobject_cast<QDialog*>(now))
      dialog->done(QDialog::Rejected);
    else
      now->close();
    seconds = 0;
  });
  watch.start();
}

// The program's application object, made on first use.
inline VLApp* app() {
  static VLApp* instance = [] {
    static fs::path home = makeTempDir("home");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(home, ignored);
    });
    // Offscreen unless a test runs on a real display server ($VL_TEST_PLATFORM, e.g. xcb).
    const char* platform = std::getenv("VL_TEST_PLATFORM");
    ::setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    static int argc = 1;
    static char name[] = "vlapp_test";
    static char* argv[] = {name, nullptr};
    auto* a = new VLApp(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VarnelLabs"));
    QCoreApplication::setApplicationName(QStringLiteral("varnelsorbel3"));
    // No first-run slides over the windows the tests drive (their own test turns them on).
    QSettings().setValue(QStringLiteral("VL_SHOW_FIRST_TIME_UI"), true);
    watchModalDialogs();
    return a;
  }();
  return instance;
}

// A run that ended by asking the application to exit while no turn of its own event loop
// was running leaves that request standing for the process: every event loop started
// afterwards (a dialog's, a message box's) would return at once. One short turn of the
// application's loop takes it back, for the tests that run after it in the same process.
inline void takeBackExitRequest() {
  QTimer::singleShot(0, app(), [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

// Empties the program's settings as a fresh install has them, less the first-run slides:
// they would open over the window under test a second after it was made and take its
// activation.
inline void clearSettings() {
  QSettings settings;
  settings.clear();
  settings.setValue(QStringLiteral("VL_SHOW_FIRST_TIME_UI"), true);
}

// The run's trace and an engine binding to the library at enginePath, for one test.
struct EngineScope {
  explicit EngineScope(const char* enginePath = VL_FAKE_ENGINE_LIB, const char* behaviour = "invert") {
    app();
    ::setenv("VL_ENGINE_LIB", enginePath, 1);
    ::setenv("VL_FAKE_ENGINE", behaviour, 1);
    gVlTrace_p = new VlTrace;
    gVlLib_p = new VlImProc;
  }
  ~EngineScope() {
    delete gVlLib_p;
    gVlLib_p = nullptr;
    delete gVlTrace_p;
    gVlTrace_p = nullptr;
    ::unsetenv("VL_FAKE_ENGINE");
  }
};

// A source image in engine rows (8-bit or 16-bit 0..32768) with its display copy.
struct SourceImage {
  int width, height, pixelType, rowBytes;
  std::vector<unsigned char> samples, display;
  SourceImage(int w, int h, int type) : width(w), height(h), pixelType(type), rowBytes(sampleRowBytes(w, type)) {
    samples.assign(size_t(rowBytes) * h + 64, 0);
    display.assign(size_t(w) * 4 * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) set(x, y, c, value(x, y, c));
  }
  int value(int x, int y, int c) const {
    const int v8 = (x * 7 + y * 13 + c * 50) % 256;
    return pixelType == 3 ? v8 * 128 + c : v8;
  }
  int maxValue() const { return pixelType == 3 ? 32768 : 255; }
  int get(int x, int y, int c) const {
    const unsigned char* p = samples.data() + size_t(y) * rowBytes;
    if (pixelType != 3) return p[x * 3 + c];
    uint16_t v;
    std::memcpy(&v, p + (x * 3 + c) * 2, 2);
    return v;
  }
  void set(int x, int y, int c, int v) {
    unsigned char* p = samples.data() + size_t(y) * rowBytes;
    if (pixelType != 3) {
      p[x * 3 + c] = uint8_t(v);
    } else {
      const uint16_t s = uint16_t(v);
      std::memcpy(p + (x * 3 + c) * 2, &s, 2);
    }
  }
  // Replaces the pattern by a picture of the same size (8-bit, or scaled to 0..32768) and
  // makes the display copy from the samples.
  void fill(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
      const uchar* line = rgb.constScanLine(y);
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) set(x, y, c, pixelType == 3 ? line[x * 3 + c] * 128 : line[x * 3 + c]);
    }
    samplesToDisplay(samples.data(), rowBytes, pixelType == 3, width, height, display.data(), width * 4);
  }
  MyMainWindow* window(piParam params = kDefaultParams) {
    return new MyMainWindow(width, height, display.data(), width * 4, samples.data(), rowBytes, pixelType, &params,
                            false);
  }
};

// A test photograph from $VL_PHOTO_DIR or ~/.cache/vlisorbel/photos (empty when absent).
inline QImage photo(const char* name) {
  const char* dir = std::getenv("VL_PHOTO_DIR");
  const char* home = std::getenv("HOME");
  const fs::path path = dir && *dir ? fs::path(dir) / name : fs::path(home ? home : "/root") / ".cache/vlisorbel/photos" / name;
  return QImage(QString::fromStdString(path.string()));
}

// Whether the engine library of the build exports the effect (it lands after the display).
inline bool realEngineHasEffect() {
  void* lib = ::dlopen(VL_REAL_ENGINE_LIB, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  const bool has = ::dlsym(lib, "vlSorbelRGB2") != nullptr && ::dlsym(lib, "PSImageICC2QImage") != nullptr;
  ::dlclose(lib);
  return has;
}

inline std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The last line of the stand-in engine's call log, as key=value pairs.
inline std::map<std::string, std::string> lastEngineCall(const fs::path& log) {
  std::map<std::string, std::string> fields;
  std::string text = readText(log), line;
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return fields;
  const size_t start = text.rfind('\n', end);
  line = text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
  size_t pos = 0;
  while (pos < line.size()) {
    size_t sp = line.find(' ', pos);
    if (sp == std::string::npos) sp = line.size();
    const std::string item = line.substr(pos, sp - pos);
    const size_t eq = item.find('=');
    if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
    pos = sp + 1;
  }
  return fields;
}

// Settings of a child run without first-run slides (unless the folder has its own, or the
// run is given no folder).
inline void quietSettings(const fs::path& configHome) {
  if (!configHome.is_absolute()) return;
  const fs::path file = configHome / "VarnelLabs" / "varnelsorbel3.conf";
  if (fs::exists(file)) return;
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "[General]\nVL_SHOW_FIRST_TIME_UI=true\n";
}

// A child run of the application program with extra environment; standard error goes to
// a file.
struct ChildRun {
  pid_t pid = -1;
  fs::path errFile;
  ChildRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const fs::path& dir) {
    errFile = dir / "stderr.txt";
    std::vector<std::string> envStrings;
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
      const std::string kv(*e);
      const size_t eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    all["QT_QPA_PLATFORM"] = "offscreen";
    all["XDG_CONFIG_HOME"] = (dir / "config").string();
    all["XDG_DATA_HOME"] = (dir / "data").string();
    all["XDG_RUNTIME_DIR"] = dir.string();
    for (const auto& kv : env) all[kv.first] = kv.second;
    quietSettings(fs::path(all["XDG_CONFIG_HOME"]));
    for (const auto& kv : all) envStrings.push_back(kv.first + "=" + kv.second);
    std::vector<char*> envp, argv;
    for (auto& s : envStrings) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{VL_APP_EXE};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    for (auto& s : argStrings) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&pid, VL_APP_EXE, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // The exit status as main returned it (-1 and -2 come back as 255 and 254), or 1000 + the
  // signal when the program crashed.
  // A run that has not ended after a bound is a failure; it is then killed and 9998
  // returned.
  int wait() {
    int st = 0;
    if (pid < 0) return 9999;
    const bool ended = vltest::waitChild(pid, &st, "the application run");
    pid = -1;
    if (!ended) return 9998;
    if (WIFSIGNALED(st)) return 1000 + WTERMSIG(st);
    return int(int8_t(WEXITSTATUS(st)));
  }
  // As wait, but at most seconds: a run still going then is killed and 9998 returned.
  int waitAtMost(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                std::chrono::duration<double>(seconds));
    int st = 0;
    while (pid > 0 && ::waitpid(pid, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
        pid = -1;
        return 9998;
      }
      ::usleep(20000);
    }
    if (pid < 0) return 9999;
    pid = -1;
    if (WIFSIGNALED(st)) return 1000 + WTERMSIG(st);
    return int(int8_t(WEXITSTATUS(st)));
  }
  std::string err() const { return readText(errFile); }
};

}  // namespace apptest
