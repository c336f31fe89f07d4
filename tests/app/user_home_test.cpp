// The home the editor keeps its files in: HOME, else the account's; a missing one is
// never made. Child runs with a scrubbed environment: without HOME the files go to the
// account's home, never under the root folder; with a HOME that does not exist nothing is
// written, one line says so, and the render still renders.
#include <gtest/gtest.h>

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "app_test_env.h"
#include "child_wait.h"
#include "user_home.h"
#include "vlimageio.h"

namespace {

namespace fs = std::filesystem;

bool fakeFolder(const char* path) { return std::set<std::string>{"/home/ann", "/root"}.count(path) > 0; }

TEST(UserHome, TheHomeIsHomeOrTheAccountsAndAMissingOneKeepsNothing) {
  const struct {
    const char *home, *account, *config, *data;
    const char* found;
    bool keepsConfig, keepsData;
    const char* problem;
  } cases[] = {
      {"/home/ann", "/root", nullptr, nullptr, "/home/ann", true, true, ""},
      {nullptr, "/root", nullptr, nullptr, "/root", true, true, ""},
      {"", "/root", nullptr, nullptr, "/root", true, true, ""},
      {"/gone", "/root", nullptr, nullptr, "", false, false, "the home folder /gone does not exist"},
      {nullptr, "/nonexistent", nullptr, nullptr, "", false, false,
       "HOME is not set and the account's home folder /nonexistent does not exist"},
      {nullptr, nullptr, nullptr, nullptr, "", false, false, "HOME is not set and the account has no home folder"},
      // The XDG folders, when absolute, need no home; a relative one counts as not given.
      {"/gone", nullptr, "/x/config", "/x/data", "", true, true, "the home folder /gone does not exist"},
      {"/gone", nullptr, "x/config", "/x/data", "", false, true, "the home folder /gone does not exist"},
  };
  for (const auto& c : cases) {
    const VlUserHome h = vlFindUserHome(c.home, c.account, c.config, c.data, fakeFolder);
    const std::string label = std::string(c.home ? c.home : "(unset)") + " / " + (c.account ? c.account : "(none)");
    EXPECT_EQ(h.home, c.found) << label;
    EXPECT_EQ(h.keepsConfig, c.keepsConfig) << label;
    EXPECT_EQ(h.keepsData, c.keepsData) << label;
    EXPECT_EQ(h.problem, c.problem) << label;
  }
}

// A small image to render, and what is in the root folder's hidden XDG places now.
struct HeadlessRender {
  apptest::ScopedTempDir dir{"home"};
  fs::path image = dir.path / "in.png";
  std::string before;
  HeadlessRender() {
    std::vector<unsigned char> pixels(size_t(8) * 24, 40);
    ImageFileRecord rec{};
    rec.width = 8;
    rec.height = 8;
    rec.bitsPerChannel = 8;
    rec.rowBytes = 24;
    rec.pixels8 = pixels.data();
    EXPECT_EQ(vlImageSave(image.c_str(), &rec, 0), 0);
    before = inRoot();
  }
  static std::string inRoot() {
    std::string found;
    for (const char* p : {"/.config", "/.local", "/.cache"})
      if (fs::exists(p)) found += std::string(p) + " ";
    return found;
  }
  // The rendered image's first sample (the stand-in engine inverts: 215).
  int firstSample() const {
    ImageFileRecord back{};
    if (vlImageLoad(image.c_str(), &back, nullptr, 0) != 0) return -1;
    const int v = back.pixels8 ? back.pixels8[0] : -1;
    vlImageRelease(&back);
    return v;
  }
};

const char kPreset[] = "<VarnelSorbel3 Version=\"3.1\"><Parameters PARAM_GROUP=\"Smooth\" CIT=\"2000\"/></VarnelSorbel3>";

TEST(UserHome, AHomeThatDoesNotExistIsNotMadeAndTheRenderGoesOn) {
  HeadlessRender r;
  const fs::path home = r.dir.path / "nohome";
  // Only the run's own variables: no XDG folder names another place.
  apptest::ChildRun run({"x", r.image.string(), kPreset},
                        {{"HOME", home.string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""},
                         {"VL_ENGINE_LIB", VL_FAKE_ENGINE_LIB}, {"VL_PRESETS_SOURCE", VL_COLLECTIONS_DIR}},
                        r.dir.path);
  ASSERT_EQ(run.wait(), 0) << run.err();
  EXPECT_EQ(run.err(), "varnelsorbel3: the home folder " + home.string() +
                           " does not exist; settings, presets and the effects database are not kept in this run\n");
  EXPECT_FALSE(fs::exists(home));
  EXPECT_EQ(HeadlessRender::inRoot(), r.before);
  EXPECT_EQ(r.firstSample(), 255 - 40);
}

// Without HOME the account's home folder holds the files. The run sees a folder of the
// test's own in the account's home's place (a mount of its own namespace), so the real one
// is not touched.
TEST(UserHome, WithoutHomeTheFilesGoToTheAccountsHome) {
  const struct passwd* account = ::getpwuid(::getuid());
  if (!account || !account->pw_dir || !fs::is_directory(account->pw_dir)) GTEST_SKIP() << "the account has no home folder";
  if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare here";
  HeadlessRender r;
  const fs::path standIn = r.dir.path / "account-home";
  fs::create_directory(standIn);
  const std::string script = "mount --bind \"$1\" \"$2\" || exit 77; shift 2; exec \"$@\"";
  std::vector<std::string> args = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                                   standIn.string(), account->pw_dir, VL_APP_EXE, "x", r.image.string(), kPreset};
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + r.dir.path.string(),
                                  "PATH=/usr/sbin:/usr/bin:/sbin:/bin", std::string("VL_ENGINE_LIB=") + VL_FAKE_ENGINE_LIB,
                                  std::string("VL_PRESETS_SOURCE=") + VL_COLLECTIONS_DIR};
  for (const char* keep : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& s : args) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  for (auto& s : env) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  const fs::path errFile = r.dir.path / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_TRUE(vltest::waitChild(pid, &status, "the editor without HOME"));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "a folder cannot be mounted here: " << apptest::readText(errFile);
  ASSERT_EQ(WEXITSTATUS(status), 0) << apptest::readText(errFile);
  EXPECT_EQ(apptest::readText(errFile), "");
  EXPECT_TRUE(fs::is_regular_file(standIn / ".config/VarnelLabs/varnelsorbel3.conf"));
  EXPECT_TRUE(fs::is_directory(standIn / ".local/share/Varnel Labs/Sorbel 3/Presets/Skin Collection"));
  EXPECT_EQ(HeadlessRender::inRoot(), r.before);
  EXPECT_EQ(r.firstSample(), 255 - 40);
}

}  // namespace
