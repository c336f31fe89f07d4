// Prepare, Start, Continue and Finish.
#include "plugin_run.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "alerts.h"
#include "app_path.h"
#include "image_transfer.h"
#include "ipc/ipc_folder.h"
#include "ipc/run_memory.h"
#include "ipc/vlipc.h"
#include "ipc/vltrace.h"
#include "plugin_entry.h"
#include "plugin_globals.h"
#include "script_params.h"
#include "vl_process.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it
#endif

namespace {

const PIRect32 kEmptyRect = {0, 0, 0, 0};

// Locks the host's profile handle for the copy and unlocks it on every way out.
class LockedProfile {
public:
  explicit LockedProfile(PIHandle h) : m_handle(h) {
    data = gFilterRecord->handleProcs->lockHandle(h, 0);
  }
  ~LockedProfile() { gFilterRecord->handleProcs->unlockHandle(m_handle); }
  LockedProfile(const LockedProfile&) = delete;
  LockedProfile& operator=(const LockedProfile&) = delete;
  const void* data;

private:
  PIHandle m_handle;
};

// The profile segment: the document's profile when the host offers one, else empty.
std::unique_ptr<CVLIPC<unsigned char>> makeProfileChannel(IPCParams2& rec) {
  const FilterRecord* fr = gFilterRecord;
  if (fr->canUseICCProfiles && fr->iccProfileData && fr->iccProfileSize > 0) {
    LockedProfile profile(fr->iccProfileData);
    if (profile.data) {
      const int32_t size = fr->iccProfileSize;
      auto channel = std::make_unique<CVLIPC<unsigned char>>(IPCNameSrcIcc, static_cast<unsigned long>(size) + IPCIccExtra);
      rec.iccSize = size;
      std::memcpy(channel->data, profile.data, size_t(size));
      return channel;
    }
  }
  rec.iccSize = 0;
  return std::make_unique<CVLIPC<unsigned char>>(IPCNameSrcIcc, IPCIccEmptyCount);
}

// Asks the system for the pages of a new segment at once (one call instead of a fault
// for every page as they are first written). Systems without the request fault them in
// as before.
void prefaultSegment(unsigned char* data, uint64_t bytes) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = uintptr_t(data) & ~(page - 1);
  (void)madvise(reinterpret_cast<void*>(start), size_t(uintptr_t(data) + bytes - start), MADV_POPULATE_WRITE);
}

}  // namespace

const char* runGeometry(const PIRect32& rect, int bytesPerChannel, RunGeometry* out) {
  const int64_t w = int64_t(rect.right) - rect.left;
  const int64_t h = int64_t(rect.bottom) - rect.top;
  if (w <= 0 || h <= 0) return "the filter area is empty";
  if (w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max())
    return "the filter area is too large";
  const int64_t rowBytes = ipcRowBytes(w, bytesPerChannel);
  if (rowBytes > std::numeric_limits<int32_t>::max()) return "the filter area is too wide";
  out->width = int32_t(w);
  out->height = int32_t(h);
  out->bytesPerChannel = bytesPerChannel;
  out->rowBytes = int32_t(rowBytes);
  out->pixelCount = ipcPixelCount(h, rowBytes);
  return nullptr;
}

int64_t prepareArea(const PIRect32& rect) {
  const int64_t w = int64_t(rect.right) - rect.left;
  const int64_t h = int64_t(rect.bottom) - rect.top;
  if (w < 0 || h < 0) return -1;
  if (w != 0 && h > std::numeric_limits<int64_t>::max() / 5 / w) return -1;
  return w * h;
}

void DoPrepare() {
  VLTRACE("VA-DoPrepare()", "begin");
  if (gFilterRecord->parameters && *gDataHandle) {
    LockHandles();
  } else {
    DoParameters();
  }
  const int64_t n = prepareArea(filterRect());
  if (n < 0) {
    userCanceled("Error: the filter area cannot be used (too large).");
    return;
  }
  if (2 * n < gFilterRecord->maxSpace) gFilterRecord->maxSpace = 2 * n;
  gFilterRecord->bufferSpace = 5 * n;
  VLTRACE("VA-DoPrepare() - end, image size", std::to_string(n).c_str());
}

void DoContinue() {
  setInRect(kEmptyRect);
  setOutRect(kEmptyRect);
  setMaskRect(kEmptyRect);
}

void DoFinish() {
  VLTRACE("VA-DoFinish()", "begin");
  if (LockHandles()) {
    WriteScriptParameters();
    WriteRegistryParameters();
  }
  VLTRACE("VA-DoFinish()", "end");
}

namespace {

// How long the application may take to open the channel after its launch.
constexpr int kAnswerMs = 60000;

// A failed run, shown once as "Cannot Proceed" with its text; a failure whose cause is
// not known is followed by the generic alert that asks for a report.
struct RunFailure {
  std::string text;
  bool causeKnown;
};

[[noreturn]] void failRun(std::string text, bool causeKnown) { throw RunFailure{std::move(text), causeKnown}; }

const char kPleaseReport[] = "Error: please report this error to Varnel Labs.";

std::string imageSize(const RunGeometry& geo) {
  return std::to_string(geo.width) + " x " + std::to_string(geo.height);
}

// Why a segment could not be created, in plain words.
[[noreturn]] void failCreate(const char* what, int code, const RunGeometry* geo) {
  const std::string prefix = std::string("Error: cannot create ") + what + ": ";
  const std::string image = geo ? "a " + imageSize(*geo) + " image" : std::string("the parameters");
  if (code == CVLIPC_MEMALLOC_FAILURE) {
    switch (ipcLastSizeError()) {
      case ENOSPC:
        failRun(prefix + "the disk or memory holding " + ipcUserFolder() + " is full (" + image + " does not fit).", true);
      case EFBIG:
        failRun(prefix + image + " is larger than the file size limit (ulimit -f).", true);
      default:
        failRun(prefix + "not enough memory for " + image + ".", true);
    }
  }
  failRun(prefix + "the channel folder " + ipcUserFolder() + " cannot be used.", false);
}

// The run's private channel folder: made at the start, removed at the end whatever the
// ending (the segment files in it, then the folder).
class RunFolder {
public:
  RunFolder() : m_path(ipcCreateRunFolder()) { ipcUseRunFolder(m_path); }
  ~RunFolder() {
    ipcUseRunFolder(std::string());
    ipcRemoveRunFolder(m_path);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::string& path() const { return m_path; }

private:
  std::string m_path;
};

// Holds the pixel segment's lock while the plug-in fills the segment, so that the
// editor, started meanwhile, reads no row before all are there; let go on every way out.
class PixelsFilling {
public:
  explicit PixelsFilling(IPCRecursiveLock& lock) : m_lock(lock), m_held(lock.try_lock()) {}
  ~PixelsFilling() { release(); }
  PixelsFilling(const PixelsFilling&) = delete;
  PixelsFilling& operator=(const PixelsFilling&) = delete;
  void release() {
    if (m_held) m_lock.unlock();
    m_held = false;
  }

private:
  IPCRecursiveLock& m_lock;
  bool m_held;
};

// The host's environment for the application, with the run's folder and this process
// named so that the application ends with the host. Unless the user chose otherwise, the
// OpenMP threads of the application's image work sleep when idle instead of spinning on
// cores that the host and other programs need.
class ChildEnvironment {
public:
  explicit ChildEnvironment(const std::string& folder) {
    bool waitPolicySet = false, arenasSet = false;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "VL_IPC_DIR=", 11) == 0 || std::strncmp(*e, "VL_HOST_PID=", 12) == 0) continue;
      waitPolicySet = waitPolicySet || std::strncmp(*e, "OMP_WAIT_POLICY=", 16) == 0;
      arenasSet = arenasSet || std::strncmp(*e, "MALLOC_ARENA_MAX=", 17) == 0;
      m_strings.push_back(*e);
    }
    if (!waitPolicySet) m_strings.push_back("OMP_WAIT_POLICY=passive");
    // Under an address-space limit (ulimit -v) the C library's malloc arenas, 64 MB of
    // addresses for each thread that allocates, would take most of it: two are enough
    // (a 24-megapixel render then needs under 3 GB of addresses instead of about 7).
    struct rlimit addresses;
    if (!arenasSet && getrlimit(RLIMIT_AS, &addresses) == 0 && addresses.rlim_cur != RLIM_INFINITY)
      m_strings.push_back("MALLOC_ARENA_MAX=2");
    m_strings.push_back("VL_IPC_DIR=" + folder);
    m_strings.push_back("VL_HOST_PID=" + std::to_string(getpid()));
    for (std::string& text : m_strings) m_pointers.push_back(&text[0]);
    m_pointers.push_back(nullptr);
  }
  char* const* get() { return m_pointers.data(); }

private:
  std::vector<std::string> m_strings;
  std::vector<char*> m_pointers;
};

// The editor of the last run that handed its result back, until it is reaped.
std::unique_ptr<CVLProcess>& endingEditor() {
  static std::unique_ptr<CVLProcess> editor;
  return editor;
}

// The pixel segment of the last run that handed its result back, let go of on a thread
// of its own: giving back a whole image's memory takes tens of milliseconds, which the
// host need not wait for. Waited for with the editor's reaping.
class SegmentRelease {
public:
  SegmentRelease() = default;
  SegmentRelease(const SegmentRelease&) = delete;
  SegmentRelease& operator=(const SegmentRelease&) = delete;
  ~SegmentRelease() { wait(); }
  void start(std::unique_ptr<CVLIPC<unsigned char>> segment) {
    wait();
    m_done = false;
    try {
      m_thread = std::thread([this, s = std::move(segment)]() mutable {
        s.reset();
        m_done = true;
      });
    } catch (const std::system_error&) {
      m_done = true;  // no thread: the segment went with the callable, here
    }
  }
  bool done() const { return m_done; }
  void wait() {
    if (m_thread.joinable()) m_thread.join();
  }

private:
  std::thread m_thread;
  std::atomic<bool> m_done{true};
};

SegmentRelease& releasingSegment() {
  static SegmentRelease release;
  return release;
}

bool hostAsksToStop() { return gFilterRecord->abortProc && gFilterRecord->abortProc() != 0; }

// Hands the final render's progress, as the application publishes it, on to the host
// whenever it moved.
class ProgressRelay {
public:
  explicit ProgressRelay(const IPCParams2& rec) : m_rec(rec) {}
  void poll() {
    if (!gFilterRecord->progressProc) return;
    int32_t done = 0, total = 0;
    ipcProgress(m_rec, &done, &total);
    if (total <= 0 || (done == m_done && total == m_total)) return;
    m_done = done;
    m_total = total;
    gFilterRecord->progressProc(done < 0 ? 0 : done > total ? total : done, total);
  }

private:
  const IPCParams2& m_rec;
  int32_t m_done = -1, m_total = 0;
};

// The application's own texts for causes it knows.
bool knownCause(const std::string& message) {
  for (const char* prefix : {"not enough memory", "no display", "the editor could not take the lock"})
    if (message.rfind(prefix, 0) == 0) return true;
  return false;
}

// Why the application ended without handing anything back. oomBefore: the kernel's
// out-of-memory kill counts read before it started.
[[noreturn]] void failEnded(const CVLProcess& proc, const OomKillCounts& oomBefore, const RunGeometry& geo) {
  const int st = proc.status;
  if (WIFEXITED(st) && WEXITSTATUS(st) == 254)
    failRun("Error: the editor ended unexpectedly: it could not load its processing engine.", true);
  if (endedOutOfMemory(st, oomBefore, oomKillCounts()))
    failRun("Error: the editor ran out of memory filtering a " + imageSize(geo) +
                " image: the system ended it (signal 9: Killed); close other programs or filter a smaller image.",
            true);
  if (WIFSIGNALED(st) && (WTERMSIG(st) == SIGINT || WTERMSIG(st) == SIGTERM || WTERMSIG(st) == SIGHUP)) {
    // Ended from outside (Ctrl-C in its terminal, a closed session): not a fault.
    const char* name = strsignal(WTERMSIG(st));
    failRun("Error: the editor was interrupted (signal " + std::to_string(WTERMSIG(st)) + (name ? std::string(": ") + name : "") + ").", true);
  }
  std::string how;
  if (WIFSIGNALED(st)) {
    how = "signal " + std::to_string(WTERMSIG(st));
    if (const char* name = strsignal(WTERMSIG(st))) how += std::string(": ") + name;
  } else if (WIFEXITED(st)) {
    how = "exit status " + std::to_string(WEXITSTATUS(st));
  } else {
    how = "no status";
  }
  failRun("Error: the editor ended unexpectedly (" + how + ").", false);
}

// The channels of a run with the editor, in the order they go: the profile's and the
// pixels' segments, the parameters' segment, then the editor (reaped once the channels
// are gone), the folder last.
struct RunChannels {
  std::unique_ptr<RunFolder> folder;
  std::unique_ptr<CVLProcess> editor;
  std::unique_ptr<CVLIPC<IPCParams2>> params;
  std::unique_ptr<CVLIPC<unsigned char>> rgb, icc;
};

// The geometry of the run's pixels for the area `rect`; a mode or size the run cannot
// take fails the run.
RunGeometry geometryOf(const PIRect32& rect) {
  bool sixteen = false;
  try {
    sixteen = is16Bits();
  } catch (int code) {
    VLTRACE("VA-DoStart(), exception", code);
    failRun("Error: this image mode cannot be filtered; only RGB and 48-bit RGB can.", true);
  }
  RunGeometry geo{};
  if (const char* why = runGeometry(rect, sixteen ? 2 : 1, &geo)) {
    VLTRACE("VA-DoStart(), image size", why);
    failRun(std::string("Error: ") + why + ".", true);
  }
  return geo;
}

// The run's folder, its parameters' segment filled for the editor, and the pixels'
// segment.
void openChannels(RunChannels& ch, const RunGeometry& geo, bool showUI) {
  try {
    ch.folder = std::make_unique<RunFolder>();
  } catch (const std::exception& e) {
    VLTRACE("VA-DoStart(), channel folder", e.what());
    const int err = ipcLastFolderError();
    if (err == ENOSPC || err == EDQUOT)
      failRun("Error: the disk holding the channel folder " + ipcUserFolder() + " is full (" + std::strerror(err) +
                  ").",
              true);
    failRun(std::string("Error: the channel folder is not private: ") + e.what() + ".", true);
  }
  VLTRACE("VA-DoStart(), channel folder", ch.folder->path().c_str());
  try {
    ch.params = std::make_unique<CVLIPC<IPCParams2>>(IPCNameParam, 1);
  } catch (int code) {
    failCreate("paramsShMem", code, nullptr);
  }
  IPCParams2& rec = *ch.params->data;
  rec.params = *gParams;
  rec.mode = showUI ? IPCModeDialog : IPCModeSilent;
  rec.status = IPCStatusRunning;
  ipcSetMessage(rec, "");
  rec.width = geo.width;
  rec.height = geo.height;
  rec.bytesPerChannel = geo.bytesPerChannel;
  rec.rowBytes = geo.rowBytes;
  ipcPublishProgress(rec, 0, 0);
  try {
    ch.rgb = std::make_unique<CVLIPC<unsigned char>>(IPCNameRgb, geo.pixelCount);
  } catch (int code) {
    failCreate("rgbShMem", code, &geo);
  }
}

// Starts the editor on the run's folder; returns the system's out-of-memory kills before
// it, to tell later whether it was killed for memory.
OomKillCounts launchEditor(RunChannels& ch) {
  VLTRACE("VA-Create IPC", "begin");
  ch.editor = std::make_unique<CVLProcess>();
  VLTRACE("VA-Create IPC - end, gIPCProc", static_cast<const void*>(ch.editor.get()));
  VLTRACE("VA-Launch GUI", "begin");
  char programName[] = "Varnel Sorbel";
  char* const argv[] = {programName, nullptr};
  ChildEnvironment env(ch.folder->path());
  const OomKillCounts oomBefore = oomKillCounts();
  if (!ch.editor->launch(vlApplicationPath(), argv, env.get())) {
    const int err = ch.editor->launchError();
    ch.editor.reset();
    VLTRACE("VA-doStart()", "Error: launch plug-in failure");
    ch.icc.reset();
    failRun(std::string("Error: launch plug-in failure: cannot run ") + vlApplicationPath() + " (" +
                std::strerror(err) + ").",
            true);
  }
  VLTRACE("VA-Launch GUI", "end");
  return oomBefore;
}

// The host's pixels of `rect` into the pixels' segment, and the document's profile into
// its own (a host may hand the profile only with the pixels). The editor, waiting for
// pixels that will not come, is ended when either fails.
void handOverPixels(RunChannels& ch, const PIRect32& rect, const RunGeometry& geo) {
  // The segment's memory is made ready before the host is asked for the pixels, which
  // it may still be reading: the copy then only copies.
  prefaultSegment(ch.rgb->data, geo.pixelCount);
  // Every row's padding is 0xFF; getInData writes the rest of each row.
  const size_t rowLength = size_t(geo.width) * 3 * size_t(geo.bytesPerChannel);
  for (int32_t y = 0; y < geo.height; ++y)
    std::memset(ch.rgb->data + size_t(y) * size_t(geo.rowBytes) + rowLength, 0xFF, size_t(geo.rowBytes) - rowLength);
  if (!getInData(rect, ch.rgb->data, geo.rowBytes)) {
    ch.editor->terminate(2000);
    if (lastHostResult() == piMemFullErr)
      failRun("Error: getInData failure: the host has not enough memory for a " + imageSize(geo) + " image.", true);
    if (lastHostResult() == piIOErr) failRun("Error: getInData failure: the host cannot read the image.", true);
    failRun("Error: getInData failure", false);
  }
  try {
    ch.icc = makeProfileChannel(*ch.params->data);
  } catch (int code) {
    ch.editor->terminate(2000);
    failCreate("the profile segment", code, nullptr);
  }
}

// Waits, relaying the render's progress, until the editor sets a final status, ends,
// does not answer or the host asks to stop (*end); returns the status it left.
uint8_t awaitEditor(RunChannels& ch, CVLProcess::WaitEnd* end) {
  IPCParams2& rec = *ch.params->data;
  const pid_t child = ch.editor->pid;
  IPCRecursiveLock& paramLock = ch.params->info->lock;
  ProgressRelay progress(rec);
  *end = ch.editor->waitForStatus(
      rec,
      [&] {
        progress.poll();
        return hostAsksToStop();
      },
      [&] { return paramLock.ownerProcess() == child; }, kAnswerMs);
  const uint8_t status = ipcStatus(rec);
  if (status == IPCStatusDone) progress.poll();  // the render's last report
  *gData = 0;
  ch.icc.reset();
  VLTRACE("VA-IPC OutStatus", int(status));
  return status;
}

// A wait the host stopped (a cancel, nothing to show) or the editor did not answer (a
// failure): the editor is ended and the parameters the run started with are recorded.
void endUnanswered(RunChannels& ch, CVLProcess::WaitEnd end) {
  ch.editor->terminate(2000);
  if (LockHandles()) WriteScriptParameters();
  if (end == CVLProcess::WaitEnd::Stopped) {
    VLTRACE("VA-DoStart()", "stopped by the host");
    *gResult = piUserCanceledErr;
    return;
  }
  VLTRACE("VA-doStart()", "Error: the editor did not answer.");
  failRun("Error: the editor did not answer: it did not open the channel within " + std::to_string(kAnswerMs / 1000) +
              " s.",
          true);
}

// The editor's result of a run it finished: the pixels back to the host and the
// parameters it ended with; the segment is released and the editor reaped in the
// background.
void takeResult(RunChannels& ch, const PIRect32& rect, const RunGeometry& geo) {
  const bool pixelsLocked = ch.rgb->info->lock.try_lock();
  const bool saved = saveOutData(rect, ch.rgb->data, geo.rowBytes);
  if (pixelsLocked) ch.rgb->unlock();
  if (!saved) {
    if (lastHostResult() == piMemFullErr)
      failRun("Error: saveOutData failure: the host has not enough memory for a " + imageSize(geo) + " image.", true);
    failRun("Error: saveOutData failure.", false);
  }
  IPCRecursiveLock& paramLock = ch.params->info->lock;
  const bool paramsLocked = paramLock.try_lock();
  *gParams = ch.params->data->params;
  if (paramsLocked) ch.params->unlock();
  releasingSegment().start(std::move(ch.rgb));
  ch.params.reset();
  DoContinue();
  gFilterRecord->advanceState();
  endingEditor() = std::move(ch.editor);
  VLTRACE("VA-DoStart()", "end");
}

// A run the editor did not finish, by the status it left: cancelled, stopped by the
// host, crashed, failed in its own words or unknown. The parameters the run started
// with are recorded.
void endUnfinished(RunChannels& ch, uint8_t status, const RunGeometry& geo, const OomKillCounts& oomBefore) {
  if (LockHandles()) WriteScriptParameters();
  if (status == IPCStatusCancelled) {
    *gResult = piUserCanceledErr;
    VLTRACE("VA-DoStart()", "User Cancelled");
    ch.rgb.reset();
    ch.params.reset();
  } else if (status == IPCStatusRunning && hostAsksToStop()) {
    // The host was interrupted as the editor ended (Ctrl-C reaches both): a cancel.
    VLTRACE("VA-DoStart()", "stopped by the host");
    *gResult = piUserCanceledErr;
  } else if (status == IPCStatusRunning) {
    VLTRACE("VA-doStart()", "Error: plug-in has crashed.");
    failEnded(*ch.editor, oomBefore, geo);
  } else if (status == IPCStatusError) {
    const std::string message = ipcMessage(*ch.params->data);
    VLTRACE("VA-doStart()", message.c_str());
    failRun("Error: the editor failed: " + message + ".", knownCause(message));
  } else {
    VLTRACE("VA-doStart()", "Error: unknown.");
    failRun("Error: unknown status " + std::to_string(int(status)) + " from the editor.", false);
  }
}

// From a catch block of Start: the failure in the host's alerts, the cause first and a
// request for a report when the cause is not known.
void sayRunFailure() {
  try {
    throw;
  } catch (const RunFailure& f) {
    VLTRACE("VA-DoStart(), failed", f.text.c_str());
    userCanceled(f.text.c_str());
    if (!f.causeKnown) userCanceled(kPleaseReport);
  } catch (int code) {
    VLTRACE("VA-DoStart(), exception", code);
    userCanceled(kPleaseReport);
  } catch (const std::bad_alloc&) {
    VLTRACE("VA-DoStart(), standard C/C++ exception", "out of memory");
    userCanceled("Error: not enough memory.");
  } catch (const std::exception& e) {
    VLTRACE("VA-DoStart(), standard C/C++ exception", e.what());
    userCanceled((std::string("Error: C++ exception: ") + e.what()).c_str());
    userCanceled(kPleaseReport);
  } catch (...) {
    VLTRACE("VA-DoStart(), exception", "unknown");
    userCanceled(kPleaseReport);
  }
}

}  // namespace

void reapEndingEditor(bool wait) {
  std::unique_ptr<CVLProcess>& editor = endingEditor();
  if (editor && (wait || editor->ended())) editor.reset();
  if (wait || releasingSegment().done()) releasingSegment().wait();
}

void DoStart() {
  VLTRACE("VA-DoStart()", "begin");
  reapEndingEditor(true);
  if (!LockHandles()) return;
  ReadRegistryParameters();
  bool showUI = true;
  ReadScriptParameters(&showUI);
  RunChannels ch;
  try {
    // The geometry is kept here: the record's copy belongs to the application once it runs.
    const PIRect32 rect = filterRect();
    const RunGeometry geo = geometryOf(rect);
    openChannels(ch, geo, showUI);
    // The editor starts while the pixels are copied in: it opens the channel and sets
    // itself up, then waits for the pixel segment's lock, which is held here until every
    // row and the profile are in place (it opens the profile only once it holds the lock).
    PixelsFilling filling(ch.rgb->info->lock);
    const OomKillCounts oomBefore = launchEditor(ch);
    handOverPixels(ch, rect, geo);
    filling.release();
    CVLProcess::WaitEnd end;
    const uint8_t status = awaitEditor(ch, &end);
    if (end == CVLProcess::WaitEnd::Stopped || end == CVLProcess::WaitEnd::NoAnswer)
      endUnanswered(ch, end);
    else if (status == IPCStatusDone)
      takeResult(ch, rect, geo);
    else
      endUnfinished(ch, status, geo, oomBefore);
  } catch (...) {
    sayRunFailure();
  }
}
