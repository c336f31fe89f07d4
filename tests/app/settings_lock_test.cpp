// The settings file's lock left by a killed editor: one that names an ended process or no
// process at all (an empty file) is gone at the next start within the editor's own stale
// time, not Qt's 30 s; one of a running process stays.
#include <gtest/gtest.h>

#include <QLockFile>

#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "app_test_env.h"
#include "settings_lock.h"
#include "vlimageio.h"

namespace {

namespace fs = std::filesystem;

// Sets the file's times to seconds ago.
void age(const fs::path& file, double seconds) {
  struct timeval now;
  ::gettimeofday(&now, nullptr);
  const long usec = long(seconds * 1e6);
  struct timeval then = {now.tv_sec - usec / 1000000, now.tv_usec - usec % 1000000};
  if (then.tv_usec < 0) {
    then.tv_sec -= 1;
    then.tv_usec += 1000000;
  }
  const struct timeval times[2] = {then, then};
  ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

TEST(SettingsLock, ALockOfNoOrAnEndedProcessGoesAndALiveOneStays) {
  apptest::app();
  const apptest::ScopedTempDir dir("settingslock");
  const QString settings = QString::fromStdString((dir.path / "varnelsorbel3.conf").string());
  const fs::path lock = dir.path / "varnelsorbel3.conf.lock";

  // The longest a lock that names no process holds a start (half as long again as the
  // stale time, then Qt takes it as stale) stays within a second.
  EXPECT_LE(kSettingsStaleLockMs + kSettingsStaleLockMs / 2, 1000);

  // Empty and a second old (far younger than Qt's 30 s): gone at once.
  std::ofstream(lock.string()).close();
  age(lock, 1.0);
  EXPECT_TRUE(vlClearStaleSettingsLock(settings));
  EXPECT_FALSE(fs::exists(lock));

  // Empty and new: gone once it is as old as the stale time asked for.
  std::ofstream(lock.string()).close();
  EXPECT_TRUE(vlClearStaleSettingsLock(settings, 100));
  EXPECT_FALSE(fs::exists(lock));

  // Left by a process that ended holding it: gone at once, whatever the stale time.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QLockFile held(settings + ".lock");
    ::_exit(held.tryLock(0) ? 0 : 1);  // ends without letting go
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(lock));
  EXPECT_TRUE(vlClearStaleSettingsLock(settings, 3600 * 1000));
  EXPECT_FALSE(fs::exists(lock));

  // Held by a running process (this one): it stays.
  QLockFile live(settings + ".lock");
  ASSERT_TRUE(live.tryLock(0));
  EXPECT_FALSE(vlClearStaleSettingsLock(settings, 50));
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_TRUE(live.isLocked());
}

// An editor started over an empty lock made by hand: Qt alone would hold its first
// settings write for 30 s (the run took 32 s); it ends well within that bound.
TEST(SettingsLock, AnEditorStartedOverAnEmptyLockIsNotHeld) {
  const apptest::ScopedTempDir dir("emptylock");
  const fs::path image = dir.path / "in.png";
  std::vector<unsigned char> pixels(size_t(16) * 8 * 3 + 64, 40);
  ImageFileRecord rec{};
  rec.width = 8;
  rec.height = 8;
  rec.bitsPerChannel = 8;
  rec.rowBytes = 16 * 3;
  rec.pixels8 = pixels.data();
  ASSERT_EQ(vlImageSave(image.c_str(), &rec, 0), 0);
  const fs::path config = dir.path / "config";
  apptest::quietSettings(config);
  std::ofstream((config / "VarnelLabs" / "varnelsorbel3.conf.lock").string()).close();
  apptest::ChildRun run({"x", image.string(), "<VarnelSorbel3 Version=\"3.1\"><Parameters PARAM_GROUP=\"Smooth\" CIT=\"2000\"/></VarnelSorbel3>"},
                        {{"VL_ENGINE_LIB", VL_FAKE_ENGINE_LIB}, {"VL_PRESETS_SOURCE", VL_COLLECTIONS_DIR}}, dir.path);
  EXPECT_EQ(run.waitAtMost(20), 0) << "the editor did not end within 20 s; it said: " << run.err();
  EXPECT_FALSE(fs::exists(config / "VarnelLabs" / "varnelsorbel3.conf.lock"));
}

}  // namespace
