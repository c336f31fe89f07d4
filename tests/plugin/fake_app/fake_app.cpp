// A stand-in for the editing application in the plug-in's tests: it speaks the
// shared-memory protocol through the same channel and behaves as $VL_FAKE_APP_MODE says:
//   done     invert the pixels, hand back the parameters (Texture + 0.5, or
//            $VL_FAKE_APP_FINAL: nine comma-separated values), status 0
//   slow     the same after 300 ms, reporting render progress 0..4 of 4 on the way
//   tint     as done, and the first pixel's red sample one step lighter or darker
//   cancel   status 1            error    status 2, "Proc Engine Error"
//   status7  status 7            exit     end at once without opening anything
//   nomemory status 2, "not enough memory for a W x H image"
//   noengine end at once with the status of an editor without its engine (-2)
//   crash    abort after taking the locks
//   hang     take the locks and wait until killed
//   linger   as done, then wait (at most a minute) for the file $VL_FAKE_APP_RELEASE
//            before it ends: an editor still ending after its hand-back
// $VL_FAKE_APP_REPORT names a file that receives what the application saw, one
// "name value" a line; $VL_FAKE_APP_PID a file that receives its process id.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "ipc/vlipc.h"

namespace {

std::string env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

void writeFile(const std::string& path, const std::string& text) {
  if (path.empty()) return;
  const std::string tmp = path + ".tmp";
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
  }
}

template <class T>
void invert(unsigned char* row, int samples, T top) {
  T* p = reinterpret_cast<T*>(row);
  for (int i = 0; i < samples; ++i) p[i] = T(top - p[i]);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = env("VL_FAKE_APP_MODE", "done");
  writeFile(env("VL_FAKE_APP_PID"), std::to_string(getpid()));
  if (mode == "exit") return 3;
  if (mode == "noengine") return -2;

  CVLIPC<IPCParams2> param(IPCNameParam, 0);
  while (!param.info->lock.try_lock()) {
  }
  CVLIPC<unsigned char> rgb(IPCNameRgb, 0);
  while (!rgb.info->lock.try_lock()) {
  }
  CVLIPC<unsigned char> icc(IPCNameSrcIcc, 0);
  IPCParams2& rec = *param.data;

  const char* bad = ipcCheckImage(rec, rgb.count);
  const int rowLength = rec.width * 3 * rec.bytesPerChannel;
  bool paddingFF = true;
  for (int y = 0; !bad && y < rec.height; ++y)
    for (int i = rowLength; i < rec.rowBytes; ++i) paddingFF = paddingFF && rgb.data[size_t(y) * rec.rowBytes + i] == 0xFF;
  std::string report;
  report += "argc " + std::to_string(argc) + "\nargv0 " + argv[0] + "\n";
  report += "mode " + std::to_string(rec.mode) + "\n";
  report += "image " + std::string(bad ? bad : "ok") + "\n";
  report += "width " + std::to_string(rec.width) + "\nheight " + std::to_string(rec.height) + "\n";
  report += "rowBytes " + std::to_string(rec.rowBytes) + "\nbytesPerChannel " + std::to_string(rec.bytesPerChannel) + "\n";
  report += "count " + std::to_string(rgb.count) + "\nguard " + (rgb.guardIntact() ? "ok" : "bad") + "\n";
  report += "paddingFF " + std::to_string(paddingFF) + "\n";
  report += "ompWaitPolicy " + env("OMP_WAIT_POLICY", "unset") + "\n";
  report += "mallocArenaMax " + env("MALLOC_ARENA_MAX", "unset") + "\n";
  report += "iccSize " + std::to_string(rec.iccSize) + "\niccCount " + std::to_string(icc.count) + "\n";
  std::string iccText;
  for (int i = 0; i < rec.iccSize && i < int(icc.count); ++i) iccText += char(icc.data[i]);
  report += "icc " + iccText + "\n";
  char buf[64];
  report += "params";
  for (int i = 0; i < 9; ++i) {
    std::snprintf(buf, sizeof buf, " %.17g", (&rec.params.Strength)[i]);
    report += buf;
  }
  report += "\n";
  writeFile(env("VL_FAKE_APP_REPORT"), report);

  if (mode == "crash") {
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::abort();
  }
  if (mode == "groupint") kill(0, SIGINT);  // Ctrl-C as it starts: host and editor get it together
  if (mode == "selfint") raise(SIGINT);     // only the editor is interrupted
  if (mode == "hang" || mode == "groupint") {
    for (;;) pause();
  }
  if (mode == "slow") {
    for (int done = 0; done <= 4; ++done) {
      ipcPublishProgress(rec, done, 4);
      usleep(60000);
    }
  }

  const bool finish = mode == "done" || mode == "slow" || mode == "tint" || mode == "linger";
  if (finish) {
    if (bad) return 4;
    for (int y = 0; y < rec.height; ++y) {
      unsigned char* row = rgb.data + size_t(y) * rec.rowBytes;
      if (rec.bytesPerChannel == 1) invert<uint8_t>(row, rec.width * 3, 255);
      else invert<uint16_t>(row, rec.width * 3, 32768);
    }
    if (mode == "tint") rgb.data[0] ^= 1;  // the low byte of a 16-bit sample
  }
  rgb.unlock();
  if (finish) {
    piParam fin = rec.params;
    fin.Texture += 0.5;
    const std::string final = env("VL_FAKE_APP_FINAL");
    if (!final.empty()) {
      double* p = &fin.Strength;
      const char* s = final.c_str();
      for (int i = 0; i < 9; ++i) {
        char* end = nullptr;
        p[i] = std::strtod(s, &end);
        s = *end ? end + 1 : end;
      }
    }
    ipcHandBackDone(rec, fin);
  } else if (mode == "cancel") {
    ipcHandBackCancelled(rec);
  } else if (mode == "error") {
    ipcHandBackError(rec, "Proc Engine Error");
  } else if (mode == "nomemory") {
    const std::string text =
        "not enough memory for a " + std::to_string(rec.width) + " x " + std::to_string(rec.height) + " image";
    ipcHandBackError(rec, text.c_str());
  } else {
    ipcPublishStatus(rec, 7);
  }
  param.unlock();
  if (mode == "linger") {
    const std::string release = env("VL_FAKE_APP_RELEASE");
    for (int i = 0; i < 60000 && access(release.c_str(), F_OK) != 0; ++i) usleep(1000);
  }
  return 0;
}
