// Test fixture for filter runs through the stand-in host: each test gets its own segment
// folder, trace file and fake-application files, a host with the plug-in loaded, and
// helpers to read what the fake application saw.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "host/plugin_host.h"
#include "ipc/ipc_params.h"

class FilterRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlfilter_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    m_segments = m_root + "/segments";
    setenv("VL_IPC_DIR", m_segments.c_str(), 1);
    setenv("VL_TRACE_FILE", (m_root + "/trace.txt").c_str(), 1);
    setenv("VLTRACE", "1", 1);
    setenv("VL_APP_PATH", VL_TEST_FAKE_APP, 1);
    setenv("VL_FAKE_APP_MODE", "done", 1);
    setenv("VL_FAKE_APP_REPORT", reportPath().c_str(), 1);
    setenv("VL_FAKE_APP_PID", pidPath().c_str(), 1);
    unsetenv("VL_FAKE_APP_FINAL");
    host = std::make_unique<PluginHost>();
    std::string error;
    ASSERT_TRUE(host->load(VL_TEST_PLUGIN, &error)) << error;
  }

  void TearDown() override {
    host.reset();
    for (const char* name : {"VL_IPC_DIR", "VL_TRACE_FILE", "VLTRACE", "VL_APP_PATH", "VL_FAKE_APP_MODE",
                             "VL_FAKE_APP_REPORT", "VL_FAKE_APP_PID", "VL_FAKE_APP_FINAL"})
      unsetenv(name);
    (void)!std::system(("rm -rf '" + m_root + "'").c_str());
  }

  std::string reportPath() const { return m_root + "/report.txt"; }
  std::string pidPath() const { return m_root + "/pid.txt"; }

  // What the fake application saw, by name; empty when it did not get that far.
  std::map<std::string, std::string> report() const {
    std::map<std::string, std::string> values;
    std::ifstream in(reportPath());
    std::string line;
    while (std::getline(in, line)) {
      const size_t sp = line.find(' ');
      values[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
    }
    return values;
  }

  // Files left in the segment folder.
  int segmentFiles() const {
    int n = 0;
    if (DIR* d = opendir(m_segments.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
      closedir(d);
    }
    return n;
  }

  std::string trace() const {
    std::ifstream in(m_root + "/trace.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // No child of this process is left, running or unreaped.
  static bool noChildLeft() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
  }

  // The parameters the host keeps with the filter.
  piParam keptParams() const {
    piParam p{};
    const std::vector<unsigned char> bytes = host->parameterBytes();
    if (bytes.size() >= sizeof p) std::memcpy(&p, bytes.data(), sizeof p);
    return p;
  }

  // A document whose samples all differ from their neighbours.
  static HostDocument gradient(int w, int h, int depth) {
    HostDocument doc = HostDocument::blank(w, h, depth);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * 3; ++x) {
        const unsigned v = unsigned(x * 7 + y * 13 + (x % 3) * 50);
        if (depth == 8) doc.row(y)[x] = uint8_t(v % 256);
        else reinterpret_cast<uint16_t*>(doc.row(y))[x] = uint16_t((v * 97) % 32769);
      }
    return doc;
  }

  static PIKey key(const char* text) {
    PIKey k = 0;
    keyFromText(text, &k);
    return k;
  }

  // Options that play an action without the dialog.
  static HostRunOptions play(const Descriptor& action, int32_t playInfo = piDialogDontDisplay) {
    HostRunOptions o;
    o.playAction = true;
    o.action = action;
    o.playInfo = playInfo;
    return o;
  }

  std::unique_ptr<PluginHost> host;
  std::string m_root, m_segments;
};
