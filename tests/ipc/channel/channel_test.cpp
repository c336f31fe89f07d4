// One process: create, open, remove, stale files, the private folder and the folder rule.
#include "ipc/ipc_folder.h"
#include "ipc/vlipc.h"

#include "ipc_test_env.h"
#include "raw_channel_pair.h"

#include <boost/interprocess/exceptions.hpp>

#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <fstream>
#include <thread>

namespace {

using ChannelTest = IpcTest;

// lstat looks at the name itself and does not follow a link. A missing file gives 0, which never
// equals the modes expected below.
mode_t modeOf(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST_F(ChannelTest, CreateThenOpenSharesData) {
  // A count above zero creates the pair of files; a count of 0 opens an existing pair and takes
  // the count from it.
  CVLIPC<IPCParams2> writer(IPCNameParam, 1);
  ASSERT_NE(writer.data, nullptr);
  writer.data->width = 640;
  writer.data->params = kDefaultParams;

  CVLIPC<IPCParams2> reader(IPCNameParam, 0);
  EXPECT_EQ(reader.count, 1u);
  EXPECT_EQ(reader.data->width, 640);
  EXPECT_EQ(reader.data->params.Radius, 8.0);
  // Written through the reader and read through the writer: the mapping is shared in both
  // directions.
  reader.data->height = 480;
  EXPECT_EQ(writer.data->height, 480);
  // The control file has the name of the data file with "Info" appended.
  EXPECT_STREQ(reader.infoName, "__varnelSorbel_paramInfo");
  EXPECT_TRUE(reader.guardIntact());
}

TEST_F(ChannelTest, OpeningTwiceChangesNothing) {
  CVLIPC<unsigned char> writer(IPCNameRgb, 100);
  CVLIPC<unsigned char> reader(IPCNameRgb, 0);
  unsigned char* data = reader.data;
  IPCInfoBlock* info = reader.info;
  // The constructor has already opened the pair. A second call must not map it again, because
  // pointers taken from data and info would then no longer match.
  reader.openSharedMem();
  EXPECT_EQ(reader.data, data);
  EXPECT_EQ(reader.info, info);
  EXPECT_EQ(reader.count, 100u);
}

TEST_F(ChannelTest, OpeningAMissingPairThrowsNotReady) {
  EXPECT_EQ(thrownBy([] { CVLIPC<IPCParams2> c(IPCNameParam, 0); }), CVLIPC_SHM_OPEN_NOT_READY);
  // Only the control file left: still not a pair.
  CVLIPC<IPCParams2> half(IPCNameParam, 1);
  // Removes the data file by hand and leaves the Info file, so an open finds only half of the
  // pair.
  ASSERT_EQ(unlink(path(IPCNameParam).c_str()), 0);
  EXPECT_EQ(thrownBy([] { CVLIPC<IPCParams2> c(IPCNameParam, 0); }), CVLIPC_SHM_OPEN_NOT_READY);
  EXPECT_EQ(thrownBy([] { CVLIPC<char> c(IPCNameXchgPreset, 0); }), CVLIPC_SHM_OPEN_NOT_READY);
}

TEST_F(ChannelTest, DestroyRemovesBothNamesAndPeerMappingStaysValid) {
  // Held by pointer so that the test decides when the writer goes, which is after the reader.
  auto writer = std::make_unique<CVLIPC<unsigned char>>(IPCNameRgb, 64);
  {
    // The reader removes both names when it goes out of scope, although the writer created them.
    // An unlinked file lives on while it is mapped, so the writer can still read the 42.
    CVLIPC<unsigned char> reader(IPCNameRgb, 0);
    reader.data[3] = 42;
  }
  EXPECT_FALSE(exists(path(IPCNameRgb)));
  EXPECT_FALSE(exists(path("__varnelSorbel_rgbInfo")));
  EXPECT_EQ(writer->data[3], 42);  // still mapped
  writer.reset();                  // finds nothing to remove
}

TEST_F(ChannelTest, DestroyLeavesAPairOfALaterRunAlone) {
  auto old = std::make_unique<CVLIPC<unsigned char>>(IPCNameRgb, 16);
  CVLIPC<unsigned char> fresh(IPCNameRgb, 32);  // a new run replaced the files
  // By now the names belong to the files of fresh. The old channel must notice this and leave
  // them, or the new run would lose its pair.
  old.reset();
  EXPECT_TRUE(exists(path(IPCNameRgb)));
  CVLIPC<unsigned char> reader(IPCNameRgb, 0);
  EXPECT_EQ(reader.count, 32u);
}

TEST_F(ChannelTest, CreateRemovesStaleFiles) {
  ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
  for (const char* name : {"__varnelSorbel_rgb", "__varnelSorbel_rgbInfo"}) {
    // 5000 bytes is more than either new file needs, so a file that was reused rather than
    // replaced would show in its size.
    std::ofstream(path(name)) << std::string(5000, 'z');
  }
  CVLIPC<unsigned char> rgb(IPCNameRgb, 100);
  struct stat st;
  ASSERT_EQ(stat(path(IPCNameRgb).c_str(), &st), 0);
  // 100 elements of one byte plus the 16 guard bytes.
  EXPECT_EQ(st.st_size, 116);
  ASSERT_EQ(stat(path("__varnelSorbel_rgbInfo").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, std::int64_t(sizeof(IPCInfoBlock)));
  EXPECT_EQ(rgb.info->elementCount, 100u);
  EXPECT_EQ(rgb.data[0], 0);  // fresh file reads zero
  EXPECT_TRUE(rgb.guardIntact());
  // Left-over 'z' bytes in the control block would look like a held lock with a nonsense owner, so
  // a new block has to start with a free one.
  EXPECT_FALSE(rgb.info->lock.ownedByCaller());
  EXPECT_EQ(rgb.info->lock.ownerProcess(), 0);
}

TEST_F(ChannelTest, GuardIsSixteenEightsAfterTheData) {
  CVLIPC<IPCParams2> param(IPCNameParam, 1);
  // The guard follows directly after the last element, here after a single IPCParams2.
  const unsigned char* guard = reinterpret_cast<unsigned char*>(param.data) + sizeof(IPCParams2);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(guard[i], 8) << i;
  CVLIPC<IPCParams2> reader(IPCNameParam, 0);
  // Changes only the last of the 16 guard bytes, through the other mapping, so the check has to
  // cover the whole guard and read the shared memory.
  reinterpret_cast<unsigned char*>(param.data)[sizeof(IPCParams2) + 15] = 7;
  EXPECT_FALSE(reader.guardIntact());
}

TEST_F(ChannelTest, FolderAndFilesArePrivateWhateverTheUmask) {
  // The umask belongs to the whole process, so it is put back at the end. With 0 nothing is
  // masked, and the private modes must come from the channel itself.
  mode_t old = umask(0);
  {
    CVLIPC<unsigned char> rgb(IPCNameRgb, 16);
    EXPECT_EQ(modeOf(m_folder), 0700u);
    EXPECT_EQ(modeOf(path(IPCNameRgb)), 0600u);
    EXPECT_EQ(modeOf(path("__varnelSorbel_rgbInfo")), 0600u);
  }
  // A file created with 0600 under this mask would get 0400, so reaching 0600 takes more than the
  // mode given at creation.
  umask(0277);  // would leave the owner without write access
  {
    CVLIPC<unsigned char> rgb(IPCNameRgb, 16);
    EXPECT_EQ(modeOf(path(IPCNameRgb)), 0600u);
    CVLIPC<unsigned char> reader(IPCNameRgb, 0);
    EXPECT_EQ(reader.count, 16u);
  }
  umask(old);
}

TEST_F(ChannelTest, ExistingOpenFolderOfOursIsMadePrivate) {
  ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
  // A separate chmod, because the mode given to mkdir is reduced by the umask.
  ASSERT_EQ(chmod(m_folder.c_str(), 0777), 0);
  CVLIPC<unsigned char> rgb(IPCNameRgb, 16);
  EXPECT_EQ(modeOf(m_folder), 0700u);
}

TEST_F(ChannelTest, SymlinkedFolderIsRefused) {
  const std::string elsewhere = m_root + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), m_folder.c_str()), 0);
  // The link leads to a private folder of the same user and is still refused. Creating and opening
  // report it with different codes.
  EXPECT_EQ(thrownBy([] { CVLIPC<unsigned char> c(IPCNameRgb, 16); }), CVLIPC_NEWALLOC_FAILURE);
  EXPECT_EQ(thrownBy([] { CVLIPC<unsigned char> c(IPCNameRgb, 0); }), CVLIPC_SHM_OPEN_NOT_READY);
  EXPECT_FALSE(exists(elsewhere + "/" + IPCNameRgb));
}

TEST_F(ChannelTest, FolderOfAnotherUserIsRefused) {
  // Only root may give a folder away. Permission bits do not stop root either, so the refusal has
  // to come from comparing the owner.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
  ASSERT_EQ(chown(m_folder.c_str(), 65534, 65534), 0);
  EXPECT_EQ(thrownBy([] { CVLIPC<unsigned char> c(IPCNameRgb, 16); }), CVLIPC_NEWALLOC_FAILURE);
  // Called directly, the folder function throws the Boost exception; the channel constructor turns
  // it into its integer code.
  EXPECT_THROW(ipcPrepareFolder(), boost::interprocess::interprocess_exception);
}

TEST_F(ChannelTest, SymlinkedSegmentFileIsNotFollowed) {
  const std::string target = m_root + "/target";
  std::ofstream(target) << std::string(32, 'q');
  auto contentOfTarget = [&] {
    std::ifstream in(target);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  CVLIPC<unsigned char> rgb(IPCNameRgb, 16);
  // The control file stays valid and only the data name becomes a link, so the failed open can be
  // due to the link alone.
  ASSERT_EQ(unlink(path(IPCNameRgb).c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), path(IPCNameRgb).c_str()), 0);
  EXPECT_EQ(thrownBy([] { CVLIPC<unsigned char> c(IPCNameRgb, 0); }), CVLIPC_SHM_OPEN_NOT_READY);
  // A new create replaces the link instead of writing through it.
  { CVLIPC<unsigned char> again(IPCNameRgb, 16); }
  EXPECT_EQ(contentOfTarget(), std::string(32, 'q'));
}

TEST_F(ChannelTest, UnlockWithoutAPairAndLockingWithinOneThread) {
  CVLIPC<IPCParams2> param(IPCNameParam, 1);
  IPCRecursiveLock& lock = param.info->lock;
  EXPECT_EQ(param.unlock(), CVLIPC_UNLOCK_FAILURE);  // nobody holds it
  ASSERT_TRUE(lock.try_lock());
  ASSERT_TRUE(lock.try_lock());  // recursive
  // Each try_lock by the owner raises the count, and each unlock lowers it by one. The lock
  // becomes free, and the owner process 0, only at the second unlock; a third is an error and must
  // not take the count below zero.
  EXPECT_EQ(lock.recursionCount(), 2u);
  EXPECT_EQ(lock.ownerProcess(), getpid());
  EXPECT_EQ(param.unlock(), 0);
  EXPECT_TRUE(lock.ownedByCaller());
  EXPECT_EQ(param.unlock(), 0);
  EXPECT_FALSE(lock.ownedByCaller());
  EXPECT_EQ(lock.ownerProcess(), 0);
  EXPECT_EQ(param.unlock(), CVLIPC_UNLOCK_FAILURE);
}

TEST_F(ChannelTest, LockFieldsSitWhereTheLayoutSays) {
  CVLIPC<IPCParams2> param(IPCNameParam, 1);
  ASSERT_TRUE(param.info->lock.try_lock());
  // The lock starts at byte 8 of the control block, and the offsets count from the start of the
  // lock. Reading raw bytes checks the layout that other programs see, whatever the class's own
  // accessors say.
  const unsigned char* block = reinterpret_cast<const unsigned char*>(param.info);
  std::uint32_t word, recursion;
  std::int32_t pid;
  std::memcpy(&word, block + 8 + IPCLockWordOffset, 4);
  std::memcpy(&recursion, block + 8 + IPCLockCountOffset, 4);
  std::memcpy(&pid, block + 8 + IPCLockOwnerPidOffset, 4);
  EXPECT_EQ(word, 1u);
  EXPECT_EQ(recursion, 1u);
  EXPECT_EQ(pid, getpid());
  EXPECT_EQ(param.unlock(), 0);
  std::memcpy(&word, block + 8 + IPCLockWordOffset, 4);
  EXPECT_EQ(word, 0u);
}

// A pair written by another producer exactly as the protocol lays it out (32-byte control
// block) opens, and its lock fields sit where the layout says: word at 8, recursion at
// 12, owner process at 16, owner thread at 24.
TEST_F(ChannelTest, PairOfAnotherProducerOpensWithItsThirtyTwoByteBlock) {
  // The raw writer does not go through CVLIPC, so the folder has to be made first.
  ipcPrepareFolder();
  const std::string text = "<VarnelSorbel3 Version=\"3\"/>";
  // The length includes the terminating zero, which is what allows preset.data to be read as a C
  // string below.
  ASSERT_TRUE(writeRawChannelPair(m_folder, IPCNameXchgPreset, text.size() + 1, 1, text.c_str(), text.size() + 1));
  CVLIPC<char> preset(IPCNameXchgPreset, 0);
  EXPECT_EQ(preset.count, text.size() + 1);
  EXPECT_EQ(std::string(preset.data), text);
  EXPECT_TRUE(preset.guardIntact());
  // Locked twice so that the two fields differ: the word stays 1 while the recursion count becomes
  // 2. With equal values, swapped fields would go unnoticed.
  ASSERT_TRUE(preset.info->lock.try_lock());
  ASSERT_TRUE(preset.info->lock.try_lock());
  const unsigned char* block = reinterpret_cast<const unsigned char*>(preset.info);
  std::uint32_t word, recursion;
  std::int32_t pid;
  std::uint64_t thread;
  std::memcpy(&word, block + 8, 4);
  std::memcpy(&recursion, block + 12, 4);
  std::memcpy(&pid, block + 16, 4);
  std::memcpy(&thread, block + 24, 8);
  EXPECT_EQ(word, 1u);
  EXPECT_EQ(recursion, 2u);
  EXPECT_EQ(pid, getpid());
  EXPECT_EQ(thread, std::uint64_t(pthread_self()));
  EXPECT_EQ(preset.unlock(), 0);
  EXPECT_EQ(preset.unlock(), 0);
  // After the last unlock the owner's process and thread must be cleared along with the word.
  std::memcpy(&word, block + 8, 4);
  std::memcpy(&pid, block + 16, 4);
  std::memcpy(&thread, block + 24, 8);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(pid, 0);
  EXPECT_EQ(thread, 0u);
}

TEST_F(ChannelTest, LockIsUsableFromAnotherThreadOnlyWhenFree) {
  CVLIPC<IPCParams2> param(IPCNameParam, 1);
  ASSERT_TRUE(param.info->lock.try_lock());
  // Both start with the opposite of what is expected, so a thread that never stored its results
  // would fail the test.
  bool otherGot = true;
  int otherUnlock = 0;
  std::thread([&] {
    otherGot = param.info->lock.try_lock();
    otherUnlock = param.unlock();
  }).join();
  EXPECT_FALSE(otherGot);
  EXPECT_EQ(otherUnlock, CVLIPC_UNLOCK_FAILURE);
  // The other thread's failed attempts must leave this thread's hold as it was.
  EXPECT_EQ(param.unlock(), 0);
}

// A segment beyond the file size limit, or with no address space left to map it, is a
// sizing failure that says which, never SIGXFSZ or a raw library error; nothing stays.
TEST_F(ChannelTest, SizeLimitsAreMemoryFailuresWithTheirCause) {
  // Limits apply to the whole process, and a lowered hard limit cannot normally be raised again,
  // so they are set in a child. Each return code from 1 to 4 names the check that failed.
  const int rc = runInChild([&] {
    // Only the soft limit is lowered, to 1 MiB, so that it can be lifted again below. The 2 MiB
    // segment goes over it.
    const rlimit fileLimit{1 << 20, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &fileLimit);
    if (thrownBy([] { CVLIPC<unsigned char> c(IPCNameRgb, 2 << 20); }) != CVLIPC_MEMALLOC_FAILURE) return 1;
    if (ipcLastSizeError() != EFBIG) return 2;
    const rlimit noLimit{RLIM_INFINITY, RLIM_INFINITY};
    // Lifted first, so that the next failure can only come from the address space.
    setrlimit(RLIMIT_FSIZE, &noLimit);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // 1 GiB of address space against a segment of 3 << 29 bytes, which is 1.5 GiB. Sanitizer
    // builds skip this part, since they reserve far more address space than that for themselves.
    const rlimit space{rlim_t(1) << 30, rlim_t(1) << 30};
    setrlimit(RLIMIT_AS, &space);
    if (thrownBy([] { CVLIPC<unsigned char> c(IPCNameRgb, std::uint64_t(3) << 29); }) != CVLIPC_MEMALLOC_FAILURE)
      return 3;
    if (ipcLastSizeError() != ENOMEM) return 4;
#endif
    return 0;
  });
  EXPECT_EQ(rc, 0);
  // The child used the same folder as this process, so anything a failed create left behind would
  // be seen here.
  EXPECT_FALSE(exists(path(IPCNameRgb)));
  EXPECT_FALSE(exists(path(std::string(IPCNameRgb) + "Info")));
}

TEST_F(ChannelTest, UnusableNamesAreRefused) {
  EXPECT_EQ(thrownBy([] { CVLIPC<char> c("../escape", 4); }), CVLIPC_NEWALLOC_FAILURE);
  EXPECT_EQ(thrownBy([] { CVLIPC<char> c("", 4); }), CVLIPC_NEWALLOC_FAILURE);
  // The count of 0 makes this an open, so a bad name gives the code for a missing pair rather than
  // the one for a failed create.
  EXPECT_EQ(thrownBy([] { CVLIPC<char> c(nullptr, 0); }), CVLIPC_SHM_OPEN_NOT_READY);
  // This is where "../escape" would end up if it were simply appended to the segment folder.
  EXPECT_FALSE(exists(m_root + "/escape"));
}

// The folder rule without the override.
TEST_F(ChannelTest, FolderRuleUsesUserAndBootTime) {
  unsetenv("VL_IPC_DIR");
  const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
  // Copied at once, because the pointer from getenv may no longer be valid after the variable is
  // changed.
  const std::string savedRuntime = oldRuntime ? oldRuntime : "";
  unsetenv("XDG_RUNTIME_DIR");
  const char* oldUser = std::getenv("USER");
  std::string saved = oldUser ? oldUser : "";
  setenv("USER", "alice", 1);
  EXPECT_EQ(ipcFolder(), "/tmp/boost_interprocess_alice/Varnel_IPC");
  EXPECT_EQ(ipcFilePath(IPCNameParam), "/tmp/boost_interprocess_alice/Varnel_IPC/__varnelSorbel_param");
  // Without $USER the numeric user id keeps users apart.
  unsetenv("USER");
  EXPECT_EQ(ipcFolder(), "/tmp/boost_interprocess_" + std::to_string(geteuid()) + "/Varnel_IPC");
  // TearDown restores neither USER nor XDG_RUNTIME_DIR, so the test does it itself, and only for a
  // variable that had a value before.
  if (oldUser) setenv("USER", saved.c_str(), 1);
  if (!savedRuntime.empty()) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

// $XDG_RUNTIME_DIR is the base when it is private; a folder others may enter is not used.
TEST_F(ChannelTest, RuntimeFolderIsTheBaseWhenPrivate) {
  unsetenv("VL_IPC_DIR");
  const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = oldRuntime ? oldRuntime : "";
  const std::string runtime = m_root + "/runtime";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(ipcFolder(), runtime + "/Varnel_IPC");
  // A run folder: private, inside the user's folder, used for this process's segments.
  const std::string run = ipcCreateRunFolder();
  // rfind with position 0 tests for a prefix: the result is 0 only if run starts with this text.
  EXPECT_EQ(run.rfind(runtime + "/Varnel_IPC/run.", 0), 0u) << run;
  struct stat st;
  ASSERT_EQ(stat(run.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ipcUseRunFolder(run);
  { CVLIPC<char> c(IPCNameXchgPreset, 4); EXPECT_TRUE(exists(run + "/" + IPCNameXchgPreset)); }
  { CVLIPC<char> c(IPCNameXchgPreset, 4); ipcRemoveRunFolder(run); }
  ipcUseRunFolder(std::string());
  // The removal ran while a channel in the folder was still open, so it has to delete the segment
  // files too, and the channel's destructor then has to cope with names that are gone.
  EXPECT_FALSE(exists(run));
  // With 0755 other users may enter the folder, which is enough for it to be passed over as the
  // base.
  ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
  EXPECT_NE(ipcFolder(), runtime + "/Varnel_IPC");
  if (oldRuntime) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(ChannelTest, OverrideFolderMayBeRelative) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // A relative override is resolved against the current directory. Only the path is asked for, so
  // no channel is created there, and TearDown unsets the variable.
  setenv("VL_IPC_DIR", "relative_segments", 1);
  EXPECT_EQ(ipcFolder(), std::string(cwd) + "/relative_segments");
}

}  // namespace
