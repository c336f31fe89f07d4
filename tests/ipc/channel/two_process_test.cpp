// Plug-in and application as two real processes (fork): the creator in the parent, the
// opener in the child, as in a filter run.
#include "ipc/vlipc.h"

#include "ipc_test_env.h"

#include <cstring>

namespace {

using TwoProcessTest = IpcTest;

TEST_F(TwoProcessTest, ChildOpensWhatTheParentCreated) {
  const std::int64_t rowBytes = ipcRowBytes(100, 1);
  CVLIPC<IPCParams2> param(IPCNameParam, 1);
  CVLIPC<unsigned char> rgb(IPCNameRgb, ipcPixelCount(50, rowBytes));
  param.data->width = 100;
  param.data->height = 50;
  param.data->rowBytes = std::int32_t(rowBytes);
  param.data->bytesPerChannel = 1;
  param.data->params = kDefaultParams;
  ipcSetMessage(*param.data, "");
  ipcPublishStatus(*param.data, IPCStatusRunning);
  std::memset(rgb.data, 0xFF, 50 * rowBytes);
  rgb.data[0] = 17;

  const int rc = runInChild([] {
    CVLIPC<IPCParams2> p(IPCNameParam, 0);
    CVLIPC<unsigned char> px(IPCNameRgb, 0);
    if (!p.info->lock.try_lock() || !px.info->lock.try_lock()) return 1;
    if (!px.guardIntact()) return 2;
    if (ipcCheckImage(*p.data, px.count)) return 3;
    if (px.data[0] != 17 || px.data[299] != 0xFF || px.data[303] != 0xFF) return 4;
    px.data[0] = 99;  // render in place
    if (px.unlock() != 0) return 5;
    piParam fin = p.data->params;
    fin.Strength = 4;
    ipcHandBackDone(*p.data, fin);
    if (p.unlock() != 0) return 6;
    return 0;  // destructors remove the names
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ipcStatus(*param.data), IPCStatusDone);
  EXPECT_EQ(param.data->params.Strength, 4);
  EXPECT_EQ(rgb.data[0], 99);
  EXPECT_FALSE(exists(path(IPCNameParam)));  // the child removed the names
  EXPECT_FALSE(exists(path(IPCNameRgb)));
  // Locks released by their owner: the plug-in's try-lock succeeds.
  EXPECT_TRUE(param.info->lock.try_lock());
  EXPECT_EQ(param.unlock(), 0);
}

TEST_F(TwoProcessTest, TryLockFailsAcrossProcessesAndOnlyTheOwnerUnlocks) {
  CVLIPC<IPCParams2> param(IPCNameParam, 1);
  Signal locked, checked;
  pid_t child = 0;
  runInChild(
      [&] {
        CVLIPC<IPCParams2> p(IPCNameParam, 0);
        if (!p.info->lock.try_lock()) return 1;
        if (!p.info->lock.try_lock()) return 2;  // recursive in the owning thread
        if (p.info->lock.recursionCount() != 2) return 3;
        locked.post();
        if (!checked.wait()) return 4;
        // The parent's failed unlock left the lock intact.
        if (!p.info->lock.ownedByCaller() || p.info->lock.recursionCount() != 2) return 5;
        if (p.unlock() != 0 || p.unlock() != 0) return 6;
        if (p.unlock() != CVLIPC_UNLOCK_FAILURE) return 7;
        return 0;
      },
      &child, false);
  ASSERT_TRUE(locked.wait());
  EXPECT_FALSE(param.info->lock.try_lock());
  EXPECT_EQ(param.info->lock.ownerProcess(), child);
  EXPECT_EQ(param.unlock(), CVLIPC_UNLOCK_FAILURE);  // not the owner
  EXPECT_FALSE(param.info->lock.try_lock());
  checked.post();
  EXPECT_EQ(waitChild(child), 0);
  EXPECT_TRUE(param.info->lock.try_lock());
  EXPECT_EQ(param.unlock(), 0);
}

TEST_F(TwoProcessTest, OpeningAMissingPairInTheChildThrowsNotReady) {
  setenv("VLTRACE", "1", 1);
  const int rc = runInChild([] {
    return thrownBy([] { CVLIPC<IPCParams2> p(IPCNameParam, 0); }) == CVLIPC_SHM_OPEN_NOT_READY ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_NE(readTrace().find("VA-OpenSharedMem(), exception CVLIPC_SHM_OPEN_NOT_READY - "),
            std::string::npos);
}

TEST_F(TwoProcessTest, ErrorTextCrossesCutTo255) {
  CVLIPC<IPCParams2> param(IPCNameParam, 1);
  ipcPublishStatus(*param.data, IPCStatusRunning);
  const int rc = runInChild([] {
    CVLIPC<IPCParams2> p(IPCNameParam, 0);
    ipcHandBackError(*p.data, std::string(300, 'w').c_str());
    return 0;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ipcStatus(*param.data), IPCStatusError);
  EXPECT_EQ(param.data->message[255], '\0');
  EXPECT_EQ(ipcMessage(*param.data), std::string(255, 'w'));
}

TEST_F(TwoProcessTest, StatusPublishedLastIsSeenWithEverythingBeforeIt) {
  // The plug-in polls the status byte while the application writes; once it sees the
  // status, the parameters and pixels written before it are all there.
  CVLIPC<IPCParams2> param(IPCNameParam, 1);
  CVLIPC<unsigned char> rgb(IPCNameRgb, 1 << 20);
  ipcPublishStatus(*param.data, IPCStatusRunning);
  pid_t child = 0;
  runInChild(
      [] {
        CVLIPC<IPCParams2> p(IPCNameParam, 0);
        CVLIPC<unsigned char> px(IPCNameRgb, 0);
        std::memset(px.data, 0xAB, px.count);
        piParam fin = kDefaultParams;
        fin.Texture_Size = 7;
        ipcHandBackDone(*p.data, fin);
        return 0;
      },
      &child, false);
  // Poll as the plug-in does: until the status changes or the child has ended.
  int waitStatus = 0;
  pid_t ended = 0;
  while (ipcStatus(*param.data) == IPCStatusRunning &&
         (ended = waitpid(child, &waitStatus, WNOHANG)) == 0) {
  }
  ASSERT_EQ(ipcStatus(*param.data), IPCStatusDone);
  EXPECT_EQ(param.data->params.Texture_Size, 7);
  EXPECT_EQ(rgb.data[0], 0xAB);
  EXPECT_EQ(rgb.data[(1 << 20) - 1], 0xAB);
  if (ended == 0) {
    EXPECT_EQ(waitChild(child), 0);
  }
}

TEST_F(TwoProcessTest, CreateInChildOverStaleFilesOfACrashedRun) {
  // A crashed application left its pair behind, lock held by a dead process.
  pid_t crashed = 0;
  runInChild(
      [] {
        auto* p = new CVLIPC<IPCParams2>(IPCNameParam, 1);  // never destroyed
        p->info->lock.try_lock();
        _exit(0);
        return 0;
      },
      &crashed, false);
  ASSERT_EQ(waitChild(crashed), 0);
  ASSERT_TRUE(exists(path(IPCNameParam)));
  CVLIPC<IPCParams2> fresh(IPCNameParam, 1);
  EXPECT_TRUE(fresh.info->lock.try_lock());
  EXPECT_EQ(fresh.unlock(), 0);
}

}  // namespace
