// Writing a user's file atomically: on a real full disk and with each step made to fail,
// the old file stays byte for byte, no temporary is left, and the reason is given; a
// writer killed at any step leaves nothing, or a leftover that the next write removes;
// a symbolic link is written through.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Makes the next writes use a named temporary, as on a file system without unnamed files.
void useNamedTemporaries(bool named) {
  if (!named) {
    vl::setAtomicFileFault(nullptr);
    return;
  }
  vl::setAtomicFileFault([](vl::AtomicStep step, const std::string&) { return step == vl::AtomicStep::Unnamed ? EOPNOTSUPP : 0; });
}

class AtomicFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vl_atomic.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder = tmpl;
  }
  void TearDown() override {
    vl::setAtomicFileFault(nullptr);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  std::string folder;
};

TEST_F(AtomicFileTest, WritesReplacesAndKeepsThePermissions) {
  for (const bool named : {false, true}) {
    useNamedTemporaries(named);
    const std::string path = folder + "/p.vpp";
    std::string error;
    ASSERT_TRUE(vl::writeFileAtomically(path, "first", 5, &error)) << error;
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(vl::writeFileAtomically(path, "second", 6, &error)) << error;
    EXPECT_EQ(contents(path), "second");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << named;
    EXPECT_EQ(names(folder), std::vector<std::string>{"p.vpp"}) << named;
    ::unlink(path.c_str());
  }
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
               {vl::AtomicStep::Link, EMLINK, false},   {vl::AtomicStep::Rename, EXDEV, false},
               {vl::AtomicStep::SyncFolder, EIO, true}};
  const std::string path = folder + "/p.vpp";
  for (const bool named : {false, true}) {
    for (const auto& c : cases) {
      if (named && c.step == vl::AtomicStep::Link) continue;  // a named temporary is not linked
      put(path, "old");
      vl::setAtomicFileFault([&](vl::AtomicStep step, const std::string& target) {
        EXPECT_EQ(target, path);
        if (step == vl::AtomicStep::Unnamed) return named ? EOPNOTSUPP : 0;
        return step == c.step ? c.err : 0;
      });
      vl::AtomicFile file(path);
      const bool ok = file.prepare("new", 3) && file.commit();
      EXPECT_FALSE(ok) << int(c.step) << named;
      EXPECT_EQ(file.error(), std::strerror(c.err)) << int(c.step) << named;
      EXPECT_EQ(file.replaced(), c.replaced) << int(c.step) << named;
      EXPECT_EQ(contents(path), c.replaced ? "new" : "old") << int(c.step) << named;
      EXPECT_EQ(names(folder), std::vector<std::string>{"p.vpp"}) << int(c.step) << named;
    }
  }
}

// Until the commit the folder shows the target alone where the file system allows an
// unnamed temporary; a named one is hidden beside it, named after the writer's process.
TEST_F(AtomicFileTest, APreparedFileNotCommittedIsDropped) {
  const std::string path = folder + "/p.vpp";
  const std::string stem = ".p.vpp.tmp-" + std::to_string(::getpid()) + "-";
  for (const bool named : {false, true}) {
    useNamedTemporaries(named);
    put(path, "old");
    {
      vl::AtomicFile file(path);
      ASSERT_TRUE(file.prepare("new", 3));
      const std::vector<std::string> during = names(folder);
      if (named) {
        ASSERT_EQ(during.size(), 2u);
        EXPECT_EQ(during[0].rfind(stem, 0), 0u) << during[0];
        EXPECT_EQ(during[0].size(), stem.size() + 6) << during[0];
      } else {
        EXPECT_EQ(during, std::vector<std::string>{"p.vpp"});
      }
    }
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(names(folder), std::vector<std::string>{"p.vpp"});
  }
}

// A writer killed at a step (SIGKILL, no handler runs): an unnamed temporary leaves
// nothing until it is linked under its hidden name (then closed and renamed); a named one is
// left from its creation. Either leftover carries the dead writer's process and the next
// write into the folder removes it, while one of a living process and names of any other
// kind stay.
TEST_F(AtomicFileTest, AKilledWriterLeavesNothingOrALeftoverTheNextWriteRemoves) {
  const struct {
    bool named;
    vl::AtomicStep step;
    bool leftover;
  } cases[] = {{false, vl::AtomicStep::Write, false}, {false, vl::AtomicStep::Sync, false},
               {false, vl::AtomicStep::Link, false},  {false, vl::AtomicStep::Close, true},
               {false, vl::AtomicStep::Rename, true}, {true, vl::AtomicStep::Write, true},
               {true, vl::AtomicStep::Rename, true}};
  const std::string path = folder + "/Neon_Edges.vpp";
  // pid 1 always runs; the other names are not this kind of temporary.
  const std::vector<std::string> others = {".Neon_Edges.vpp.tmp-1-abcdef", ".x.tmp-99999999-abcde", "y.tmp-99999999-abcdef",
                                           ".z.tmp-9x-abcdef", "Neon_Edges.vpp"};
  for (const auto& c : cases) {
    for (const std::string& other : others) put(folder + "/" + other, "keep");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const vl::AtomicStep at = c.step;
      const bool named = c.named;
      vl::setAtomicFileFault([at, named](vl::AtomicStep step, const std::string&) {
        if (step == vl::AtomicStep::Unnamed) return named ? EOPNOTSUPP : 0;
        if (step == at) ::raise(SIGKILL);
        return 0;
      });
      vl::writeFileAtomically(path, "new", 3, nullptr);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << int(c.step);
    std::vector<std::string> expected = others;
    std::sort(expected.begin(), expected.end());
    const std::string stem = ".Neon_Edges.vpp.tmp-" + std::to_string(child) + "-";
    const std::vector<std::string> after = names(folder);
    std::vector<std::string> left;
    std::set_difference(after.begin(), after.end(), expected.begin(), expected.end(), std::back_inserter(left));
    if (c.leftover) {
      ASSERT_EQ(left.size(), 1u) << int(c.step) << c.named;
      EXPECT_EQ(left[0].rfind(stem, 0), 0u) << left[0];
    } else {
      EXPECT_TRUE(left.empty()) << int(c.step) << left.front();
    }
    EXPECT_EQ(contents(path), "keep") << int(c.step);

    std::string error;
    ASSERT_TRUE(vl::writeFileAtomically(folder + "/Other.vpp", "o", 1, &error)) << error;
    expected.push_back("Other.vpp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(folder), expected) << int(c.step) << c.named;
    for (const std::string& name : names(folder)) ::unlink((folder + "/" + name).c_str());
  }
}

// Without replacing, a taken name is refused and the temporary stays for another name.
TEST_F(AtomicFileTest, ACommitThatMayNotReplaceTakesAFreeNameOnly) {
  for (const bool named : {false, true}) {
    useNamedTemporaries(named);
    put(folder + "/taken.dmg", "theirs");
    vl::AtomicFile file(folder + "/update");
    ASSERT_TRUE(file.prepare("mine", 4));
    EXPECT_FALSE(file.commitTo(folder + "/taken.dmg", false));
    EXPECT_EQ(file.errorNumber(), EEXIST);
    EXPECT_FALSE(file.replaced());
    EXPECT_EQ(contents(folder + "/taken.dmg"), "theirs");
    ASSERT_TRUE(file.commitTo(folder + "/free.dmg", false)) << file.error();
    EXPECT_EQ(contents(folder + "/free.dmg"), "mine");
    EXPECT_EQ(names(folder), (std::vector<std::string>{"free.dmg", "taken.dmg"})) << named;
    ::unlink((folder + "/free.dmg").c_str());
  }
}

// Saving over a symbolic link writes its file (the link stays a link, the file keeps its
// permissions) unless the link is to be replaced; a link to nothing is refused.
TEST_F(AtomicFileTest, ASymbolicLinkIsWrittenThroughOrReplacedAsAsked) {
  const std::string real = folder + "/shared", link = folder + "/link.vpp";
  ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
  put(real + "/Mine.vpp", "old");
  ::chmod((real + "/Mine.vpp").c_str(), 0604);
  ASSERT_EQ(::symlink("shared/Mine.vpp", link.c_str()), 0);
  std::string error;
  ASSERT_TRUE(vl::writeFileAtomically(link, "new", 3, &error)) << error;
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(contents(real + "/Mine.vpp"), "new");
  ASSERT_EQ(::stat(link.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(names(real), std::vector<std::string>{"Mine.vpp"});

  {
    vl::AtomicFile file(link, vl::AtomicFile::Links::Replace);
    ASSERT_TRUE(file.prepare("own", 3) && file.commit()) << file.error();
  }
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(contents(link), "own");
  EXPECT_EQ(contents(real + "/Mine.vpp"), "new");

  const std::string dangling = folder + "/gone.vpp";
  ASSERT_EQ(::symlink("nowhere/x.vpp", dangling.c_str()), 0);
  EXPECT_FALSE(vl::writeFileAtomically(dangling, "x", 1, &error));
  EXPECT_EQ(error, std::strerror(ENOENT));
  EXPECT_FALSE(fs::exists(folder + "/nowhere"));
}

}  // namespace
