// The command-line host as users run it: several runs side by side, runs interrupted or
// killed, runs short of memory or of file size. Every run ends by itself, leaves no
// channel file and no partial output behind, and says why it failed. Channel folders lie
// in a private base folder of the test ($XDG_RUNTIME_DIR), never in the real one.
#include "child_wait.h"
#include "filter_run_env.h"
#include "hostile_images.h"
#include "small_disk.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One sorbelhost process with its own environment additions and limits; its standard
// output and error go to a file.
struct HostProcess {
  pid_t pid = -1;
  std::string log;

  HostProcess(const std::vector<std::string>& args, const std::string& logPath,
              const std::vector<std::pair<std::string, std::string>>& env = {}, rlim_t memoryLimit = 0,
              rlim_t fileLimit = 0)
      : log(logPath) {
    pid = fork();
    if (pid != 0) return;
    setpgid(0, 0);  // its own process group, as a shell job
    for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    if (memoryLimit) {
      const rlimit l{memoryLimit, memoryLimit};
      setrlimit(RLIMIT_AS, &l);
    }
    if (fileLimit) {
      const rlimit l{fileLimit, fileLimit};
      setrlimit(RLIMIT_FSIZE, &l);
    }
    const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> argv{const_cast<char*>(VL_TEST_HOST)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VL_TEST_HOST, argv.data());
    _exit(127);
  }

  // The wait status, or -1 when it did not end within the time (it is then killed).
  int wait(double seconds = 120) {
    return vltest::waitGroupUntil(pid, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                           std::chrono::duration<double>(seconds)));
  }

  std::string output() const {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

bool processGone(pid_t pid) {
  // A zombie waiting for its reaper has ended too.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// Entries of a folder (none when it does not exist).
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Whether process pid is writing the output's temporary file in folder: a hidden
// ".out.png.*" there, or, where temporaries have no name, a second unnamed file of that
// folder open in the process after the action file's (its link in /proc reads
// "folder/#inode (deleted)").
bool writingOutput(pid_t pid, const std::string& folder) {
  for (const std::string& name : entries(folder))
    if (name.rfind(".out.png.", 0) == 0) return true;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  int unnamed = 0;
  for (const std::string& fd : entries(fds)) {
    char target[PATH_MAX];
    const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
    unnamed += n > 0 && std::string(target, size_t(n)).rfind(folder + "/#", 0) == 0;
  }
  return unnamed >= 2;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class InterruptedRuns : public FilterRunTest {
protected:
  void SetUp() override {
    FilterRunTest::SetUp();
    // The channel's base: the test's private runtime folder, not $VL_IPC_DIR.
    unsetenv("VL_IPC_DIR");
    m_runtime = m_root + "/runtime";
    ASSERT_EQ(mkdir(m_runtime.c_str(), 0700), 0);
    m_userFolder = m_runtime + "/Varnel_IPC";
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    m_savedRuntime = old ? old : "";
    setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    unsetenv("VLTRACE");
  }
  void TearDown() override {
    if (!m_savedRuntime.empty()) setenv("XDG_RUNTIME_DIR", m_savedRuntime.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    FilterRunTest::TearDown();
  }

  // The real application, offscreen, with its settings in the test's folder.
  std::vector<std::pair<std::string, std::string>> realApp() const {
    return {{"VL_APP_PATH", VL_TEST_REAL_APP}, {"QT_QPA_PLATFORM", "offscreen"}, {"XDG_CONFIG_HOME", m_root},
            {"XDG_DATA_HOME", m_root}, {"XDG_CACHE_HOME", m_root}};
  }
  void needRealApp() {
    if (access(VL_TEST_REAL_APP, X_OK) != 0) GTEST_SKIP() << "the editing application is not built";
  }
  static std::string photo(const char* name) {
    const char* dir = std::getenv("VL_PHOTO_DIR");
    return std::string(dir ? dir : std::string(std::getenv("HOME")) + "/.cache/vlisorbel/photos") + "/" + name;
  }
  // A photograph in the test's folder, 8-bit RGB.
  std::string input(const char* name) {
    HostDocument doc;
    std::string error;
    EXPECT_TRUE(loadDocument(photo(name), &doc, &error)) << error;
    const std::string path = m_root + "/in_" + name + ".png";
    EXPECT_TRUE(saveDocument(path, doc, &error)) << error;
    return path;
  }

  std::string m_runtime, m_userFolder, m_savedRuntime;
};

// Four runs started together on different photographs and parameters give the same
// bytes as the same runs one at a time, and leave nothing in the channel folder.
TEST_F(InterruptedRuns, FourRunsSideBySideMatchSingleRuns) {
  needRealApp();
  struct Run {
    const char* photo;
    const char* params;
  } runs[] = {{"chelsea.png", "2,8,0.5,1,1.5,0,0,1,2"},
              {"coffee.png", "1,12,0.7,1.2,1.5,2,0.3,1.5,2"},
              {"astronaut.png", "3,6,0.4,1,2,0,0,1,2"},
              {"motorcycle_left.png", "1,10,0.6,1,1.5,1,0.5,1,3"}};
  std::vector<std::string> inputs;
  for (const Run& r : runs) inputs.push_back(input(r.photo));

  std::vector<std::string> single;
  for (size_t i = 0; i < 4; ++i) {
    const std::string out = m_root + "/single" + std::to_string(i) + ".png";
    HostProcess p({"--params", runs[i].params, inputs[i], out}, m_root + "/single" + std::to_string(i) + ".log",
                  realApp());
    const int st = p.wait();
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << p.output();
    single.push_back(readFile(out));
  }

  std::vector<std::unique_ptr<HostProcess>> together;
  for (size_t i = 0; i < 4; ++i)
    together.push_back(std::make_unique<HostProcess>(
        std::vector<std::string>{"--params", runs[i].params, inputs[i], m_root + "/together" + std::to_string(i) + ".png"},
        m_root + "/together" + std::to_string(i) + ".log", realApp()));
  for (size_t i = 0; i < 4; ++i) {
    const int st = together[i]->wait();
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << together[i]->output();
    EXPECT_TRUE(readFile(m_root + "/together" + std::to_string(i) + ".png") == single[i]) << runs[i].photo;
  }
  EXPECT_EQ(entries(m_userFolder), std::vector<std::string>{});
}

// The same command three times gives the same file: a radius whose grid strips read
// rows beyond their own, on the machine's whole team.
TEST_F(InterruptedRuns, ThreeRunsOfOneCommandGiveTheSameFile) {
  needRealApp();
  const std::string in = input("chelsea.png");
  std::vector<std::string> outputs;
  for (int k = 0; k < 3; ++k) {
    const std::string out = m_root + "/run" + std::to_string(k) + ".png";
    HostProcess p({"--params", "2,12,0.7,1.2,1.5,0,0,1,2", in, out}, m_root + "/run" + std::to_string(k) + ".log",
                  realApp());
    const int st = p.wait();
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << p.output();
    outputs.push_back(readFile(out));
  }
  ASSERT_FALSE(outputs[0].empty());
  EXPECT_TRUE(outputs[1] == outputs[0]);
  EXPECT_TRUE(outputs[2] == outputs[0]);
}

// The host killed outright while the editor runs with its channel open: the editor ends by
// itself (it is told of its parent's death, it does not poll) and removes the run's
// channel. Each wait is for the event, with a bound that names it.
TEST_F(InterruptedRuns, EditorEndsSoonAfterItsHostIsKilled) {
  needRealApp();
  const std::string in = input("chelsea.png");
  HostProcess host({"--params", "2,8,0.5,1,1.5,0,0,1,2", "--dialog", in, m_root + "/out.png"}, m_root + "/host.log",
                   realApp());
  // The editor is the host's child running the application; it is past its start once it
  // has mapped the run's channel itself (the channel folder's segments appear in the
  // memory map of the started program, not only in that of the host's fork).
  char app[PATH_MAX];
  ASSERT_NE(realpath(VL_TEST_REAL_APP, app), nullptr);
  const Clock::time_point started = Clock::now();
  pid_t editor = 0;
  while (Clock::now() - started < std::chrono::seconds(60)) {
    std::ifstream children("/proc/" + std::to_string(host.pid) + "/task/" + std::to_string(host.pid) + "/children");
    if (!(children >> editor)) editor = 0;
    const std::string proc = "/proc/" + std::to_string(editor);
    char exe[PATH_MAX];
    const ssize_t n = editor > 0 ? readlink((proc + "/exe").c_str(), exe, sizeof exe - 1) : -1;
    if (n > 0 && std::string(exe, static_cast<std::size_t>(n)) == app &&
        readFile(proc + "/maps").find(m_userFolder) != std::string::npos)
      break;
    editor = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(editor, 0) << "no editor under the host with the channel open within 60 s\n" << host.output();
  ASSERT_FALSE(processGone(editor));
  ASSERT_FALSE(entries(m_userFolder).empty());
  kill(host.pid, SIGKILL);
  const int st = host.wait();
  ASSERT_TRUE(WIFSIGNALED(st));
  const Clock::time_point killed = Clock::now();
  while (!processGone(editor) && Clock::now() - killed < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(processGone(editor)) << "the editor still ran 30 s after its host was killed";
  // It removes the channel as it ends.
  const Clock::time_point gone = Clock::now();
  while (!entries(m_userFolder).empty() && Clock::now() - gone < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(entries(m_userFolder), std::vector<std::string>{})
      << "the channel was still there 10 s after the editor ended";
}

// Ctrl-C (SIGINT to the host's process group) or SIGTERM to the host alone while the
// editor works: the host ends with that signal, leaving no channel file, no output and
// no partial output behind.
TEST_F(InterruptedRuns, InterruptedHostLeavesNothingBehind) {
  setenv("VL_FAKE_APP_MODE", "hang", 1);
  const std::string in = m_root + "/in.png";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(64, 48, 8), &error));
  for (const bool group : {true, false}) {
    const int sig = group ? SIGINT : SIGTERM;
    std::remove(reportPath().c_str());
    HostProcess host({"--params", "1,8,0.5,1,1.5,0,0,1,2", in, m_root + "/out.png"}, m_root + "/host.log");
    for (int i = 0; i < 3000 && !std::ifstream(reportPath()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(std::ifstream(reportPath()).good()) << host.output();
    ASSERT_FALSE(entries(m_userFolder).empty());
    kill(group ? -host.pid : host.pid, sig);
    const int st = host.wait(30);
    ASSERT_NE(st, -1) << "the host did not end";
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << host.output();
    EXPECT_EQ(entries(m_userFolder), std::vector<std::string>{}) << group;
    std::vector<std::string> left = entries(m_root);
    for (const std::string& name : left) EXPECT_EQ(name.find("out.png"), std::string::npos) << name;
    EXPECT_TRUE(noChildLeft());
  }
}

// Ctrl-C at the moment the editor starts reaches host and editor together: the editor's
// end is the interruption, not a fault to report; the host ends with the signal.
TEST_F(InterruptedRuns, CtrlCAsTheEditorStartsIsAnInterruption) {
  setenv("VL_FAKE_APP_MODE", "groupint", 1);
  const std::string in = m_root + "/in.png";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(64, 48, 8), &error));
  HostProcess host({"--params", "1,8,0.5,1,1.5,0,0,1,2", in, m_root + "/out.png"}, m_root + "/host.log");
  const int st = host.wait(30);
  ASSERT_NE(st, -1) << "the host did not end";
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << host.output();
  EXPECT_EQ(host.output(), "sorbelhost: interrupted; the output was not written\n");
  EXPECT_EQ(entries(m_userFolder), std::vector<std::string>{});
  EXPECT_TRUE(noChildLeft());
}

// Without a display that opens, a run that needs no window renders offscreen; one that
// needs the editor window is refused with one line (status 2), never an abort.
TEST_F(InterruptedRuns, DisplayThatCannotBeOpened) {
  needRealApp();
  const std::string in = m_root + "/in.png";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(64, 48, 8), &error));
  auto env = realApp();
  env.erase(std::remove_if(env.begin(), env.end(), [](const auto& kv) { return kv.first == "QT_QPA_PLATFORM"; }),
            env.end());
  env.push_back({"DISPLAY", ":999"});
  env.push_back({"WAYLAND_DISPLAY", ""});
  env.push_back({"QT_QPA_PLATFORM", ""});
  HostProcess silent({"--params", "1,8,0.5,1,1.5,0,0,1,2", in, m_root + "/out.png"}, m_root + "/silent.log", env);
  int st = silent.wait();
  ASSERT_TRUE(WIFEXITED(st)) << silent.output();
  EXPECT_EQ(WEXITSTATUS(st), 0) << silent.output();
  EXPECT_EQ(silent.output().find("QStandardPaths"), std::string::npos) << silent.output();
  HostProcess window({in, m_root + "/out2.png"}, m_root + "/window.log", env);
  st = window.wait();
  ASSERT_TRUE(WIFEXITED(st)) << window.output();
  EXPECT_EQ(WEXITSTATUS(st), 2);
  EXPECT_EQ(window.output(), "sorbelhost: no display: cannot open :999\n");
  EXPECT_EQ(access((m_root + "/out2.png").c_str(), F_OK), -1);
  EXPECT_EQ(entries(m_userFolder), std::vector<std::string>{});
}

// Ctrl-C (to the process group) or SIGTERM while the host writes its output: the write
// stops at once, its temporary files go, the output and action file that were there stay
// as they were, and the host ends by the signal.
TEST_F(InterruptedRuns, InterruptDuringTheWriteKeepsTheOldFiles) {
  const std::string in = m_root + "/in.png", out = m_root + "/out.png", action = m_root + "/a.action";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(100, 75, 16), &error));
  // SIGKILL runs no handler: the temporaries, unnamed, go with the process.
  const struct {
    int sig;
    bool group;
  } cases[] = {{SIGINT, true}, {SIGTERM, false}, {SIGKILL, false}};
  for (const auto& c : cases) {
    const int sig = c.sig;
    const bool group = c.group;
    std::ofstream(out) << "the old image";
    std::ofstream(action) << "the old action";
    // 4000 x 3000 at 16 bits: a PNG write of a second or more.
    HostProcess host({"--enlarge", "40", "--set", "CIT_=2", "--record", action, in, out}, m_root + "/host.log");
    // Waits (a minute at most) for the write's temporary file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool writing = false;
    while (!(writing = writingOutput(host.pid, m_root)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(writing) << "no temporary output file appeared within a minute; the host said: " << host.output();
    kill(group ? -host.pid : host.pid, sig);
    const int st = host.wait(30);
    ASSERT_NE(st, -1) << "the host did not end";
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << host.output();
    EXPECT_EQ(host.output(), sig == SIGKILL ? "" : "sorbelhost: interrupted; the output was not written\n");
    EXPECT_EQ(readFile(out), "the old image") << group;
    EXPECT_EQ(readFile(action), "the old action") << group;
    for (const std::string& name : entries(m_root)) EXPECT_NE(name[0], '.') << "left behind: " << name;
  }
}

// A full disk where the channel folder is made is named as such.
TEST_F(InterruptedRuns, FullDiskForTheChannelFolderIsNamed) {
  const SmallDisk disk(m_root + "/full", "nr_inodes=1");
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a small file system here";
  const std::string in = m_root + "/in.png";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(64, 48, 8), &error));
  HostProcess host({"--params", "1,8,0.5,1,1.5,0,0,1,2", in, m_root + "/out.png"}, m_root + "/host.log",
                   {{"VL_IPC_DIR", disk.path()}});
  const int st = host.wait();
  ASSERT_TRUE(WIFEXITED(st)) << host.output();
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_EQ(host.output(),
            "sorbelhost: the disk holding the channel folder " + disk.path() + " is full (No space left on device)\n");
}

// Short of memory or of file size, the host ends with status 1 and a line that says so,
// never with a signal.
TEST_F(InterruptedRuns, LimitsEndTheHostWithAClearLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit does not fit the sanitizer's shadow memory";
#endif
  const std::string in = m_root + "/in.png";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(400, 300, 8), &error));

  // 40 times larger is 16000 x 12000: 0.6 GB of pixels in a 1 GB address space.
  HostProcess memory({"--enlarge", "40", "--params", "1,8,0.5,1,1.5,0,0,1,2", in, m_root + "/big.png"},
                     m_root + "/memory.log", {}, rlim_t(1) << 30);
  int st = memory.wait();
  ASSERT_TRUE(WIFEXITED(st)) << memory.output();
  EXPECT_EQ(WEXITSTATUS(st), 1) << memory.output();
  // Refused before the image is read: the run's peak (0.45 GB, 1.3 GB of tile working
  // memory and 32 bytes a pixel at 8 bits) against the address space.
  EXPECT_EQ(memory.output().rfind("sorbelhost: a 16000 x 12000 8-bit image needs about 7.9 GB of memory; ", 0), 0u)
      << memory.output();

  // A small file that declares 17000 x 17000 16-bit pixels (17 GB for the run), made to
  // fit a 2 GB address space, and the same image asked for at 8 bits.
  const std::string bomb = m_root + "/bomb.png";
  std::ofstream(bomb, std::ios::binary) << hostile::sizeBombPng(17000, 17000);
  for (const char* bits : {"16", "8"}) {
    HostProcess sized({"--bits", bits, "--params", "1,8,0.5,1,1.5,0,0,1,2", bomb, m_root + "/big.png"},
                      m_root + "/bomb.log", {}, rlim_t(2) << 30);
    st = sized.wait();
    ASSERT_TRUE(WIFEXITED(st)) << sized.output();
    EXPECT_EQ(WEXITSTATUS(st), 1) << sized.output();
    // What is available is the address space at most (less on a busy machine).
    const std::string says = std::string("sorbelhost: a 17000 x 17000 ") + bits + "-bit image needs about " +
                             (bits[0] == '1' ? "17.3" : "11.0") + " GB of memory; ";
    EXPECT_EQ(sized.output().rfind(says, 0), 0u) << sized.output();
    EXPECT_NE(sized.output().find(" GB are available\n"), std::string::npos) << sized.output();
  }

  // 4 x larger is 1600 x 1200: its 5.8 MB pixel segment is beyond a 1 MB file size limit.
  HostProcess file({"--enlarge", "4", "--params", "1,8,0.5,1,1.5,0,0,1,2", in, m_root + "/big.png"},
                   m_root + "/file.log", {}, 0, rlim_t(1) << 20);
  st = file.wait();
  ASSERT_TRUE(WIFEXITED(st)) << file.output();
  EXPECT_EQ(WEXITSTATUS(st), 1) << file.output();
  EXPECT_EQ(file.output(),
            "sorbelhost: cannot create rgbShMem: a 1600 x 1200 image is larger than the file size limit (ulimit -f)\n");
  EXPECT_EQ(entries(m_userFolder), std::vector<std::string>{});
}

}  // namespace
