// Writing a user's file atomically: on a real full disk and with each step made to fail,
// the old file stays byte for byte, no temporary is left, and the reason is given.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "atomic_file.h"
#include "small_disk.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Fills the disk of folder with the file "filler".
void fill(const std::string& folder) {
  std::ofstream out(folder + "/filler", std::ios::binary);
  const std::string block(1024, 'x');
  while (out.write(block.data(), std::streamsize(block.size()))) out.flush();
}

// The names in folder, but the filler of a small disk.
std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename() != "filler") out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class AtomicFileTest : public ::testing::Test {
protected:
  void TearDown() override { vl::setAtomicFileFault(nullptr); }
  QTemporaryDir dir;
  std::string folder = dir.path().toStdString();
};

TEST_F(AtomicFileTest, WritesReplacesAndKeepsThePermissions) {
  const std::string path = folder + "/p.vpp";
  std::string error;
  ASSERT_TRUE(vl::writeFileAtomically(path, "first", 5, &error)) << error;
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(vl::writeFileAtomically(path, "second", 6, &error)) << error;
  EXPECT_EQ(contents(path), "second");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(names(folder), std::vector<std::string>{"p.vpp"});
}

// A disk that is really full: the write fails with ENOSPC, and the old file, which a
// write through Qt's QSaveFile of 6.4 turned into 0 bytes, stays as it was.
TEST_F(AtomicFileTest, AFullDiskLeavesTheOldFileAndSaysWhy) {
  const std::string mountPoint = folder + "/disk";
  SmallDisk disk(mountPoint, "size=64k");
  if (!disk.ok()) GTEST_SKIP() << "a small tmpfs cannot be mounted here";
  const std::string path = mountPoint + "/Keep_Me.vpp";
  const std::string old(3000, 'o');
  put(path, old);
  fill(mountPoint);
  const std::string bigger(20000, 'n');
  vl::AtomicFile file(path);
  EXPECT_FALSE(file.prepare(bigger.data(), bigger.size()));
  EXPECT_EQ(file.error(), std::strerror(ENOSPC));
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(contents(path), old);
  EXPECT_EQ(names(mountPoint), std::vector<std::string>{"Keep_Me.vpp"});
}

TEST_F(AtomicFileTest, AFailedStepLeavesTheOldFileAndNoTemporary) {
  const struct {
    vl::AtomicStep step;
    int err;
    bool replaced;  // the step comes after the rename
  } cases[] = {{vl::AtomicStep::Create, EACCES, false}, {vl::AtomicStep::Write, ENOSPC, false},
               {vl::AtomicStep::Sync, EIO, false},      {vl::AtomicStep::Close, EDQUOT, false},
               {vl::AtomicStep::Rename, EXDEV, false},  {vl::AtomicStep::SyncFolder, EIO, true}};
  const std::string path = folder + "/p.vpp";
  for (const auto& c : cases) {
    put(path, "old");
    vl::setAtomicFileFault([&](vl::AtomicStep step, const std::string& target) {
      EXPECT_EQ(target, path);
      return step == c.step ? c.err : 0;
    });
    vl::AtomicFile file(path);
    const bool ok = file.prepare("new", 3) && file.commit();
    EXPECT_FALSE(ok) << int(c.step);
    EXPECT_EQ(file.error(), std::strerror(c.err)) << int(c.step);
    EXPECT_EQ(file.replaced(), c.replaced) << int(c.step);
    EXPECT_EQ(contents(path), c.replaced ? "new" : "old") << int(c.step);
    EXPECT_EQ(names(folder), std::vector<std::string>{"p.vpp"}) << int(c.step);
  }
}

TEST_F(AtomicFileTest, APreparedFileNotCommittedIsDropped) {
  const std::string path = folder + "/p.vpp";
  put(path, "old");
  {
    vl::AtomicFile file(path);
    ASSERT_TRUE(file.prepare("new", 3));
    EXPECT_EQ(names(folder).size(), 2u);  // the temporary beside the target
  }
  EXPECT_EQ(contents(path), "old");
  EXPECT_EQ(names(folder), std::vector<std::string>{"p.vpp"});
}

}  // namespace
