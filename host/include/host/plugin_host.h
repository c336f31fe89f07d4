// The stand-in host: loads a filter plug-in and runs it on a document the way an image
// editor does (About; Parameters, Prepare, Start, Continue while data is asked for,
// Finish), serving its requests for pixels, memory, scripting and suites.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/filter_host.h"
#include "host/host_descriptor.h"
#include "host/host_document.h"

struct HostAlert {
  std::string title, text;
  std::vector<std::string> buttons;
};

struct HostRunOptions {
  // The area to filter; empty means the whole document.
  PIRect32 rect = {0, 0, 0, 0};
  // An action to play: its descriptor and whether the dialog is to be shown.
  bool playAction = false;
  Descriptor action;
  int32_t playInfo = piDialogDontDisplay;
  // What the host offers.
  bool offerScripting = true;
  bool offer32BitCoordinates = true;
  bool offerPadding = true;
  bool offerSampling = true;
  bool offerProfile = true;
  int64_t maxSpace = int64_t(1) << 30;
  // false: the run works on the document itself, without a second full copy; a failed
  // run may then leave part of it changed (a caller that discards it on failure).
  bool copyDocument = true;
  // Set (by a signal handler) when the user asks the run to stop; the plug-in sees it
  // through the record's abortProc.
  const volatile sig_atomic_t* stopRequested = nullptr;
  // Called with the render's progress (done out of total) as the plug-in reports it.
  std::function<void(int32_t done, int32_t total)> progress;
  // Set when the document's pixels (and profile) are still being read while the run
  // starts: the first request for pixels calls it, and it returns once the document holds
  // them, false when they cannot come (the request then fails with piIOErr). The document
  // handed to run must already have its final size, depth and mode.
  std::function<bool()> awaitPixels;
};

struct HostRunResult {
  int16_t result = 0;          // of the last selector called
  int16_t lastSelector = -1;
  bool filtered = false;       // the document now holds the filtered pixels
  bool recorded = false;       // the plug-in left a descriptor
  Descriptor recordedAction;
  int32_t recordInfo = -1;
  int64_t maxSpace = 0, bufferSpace = 0;  // as Prepare left them
  std::string errorString;     // the plug-in's error string, when it set one
  double startSeconds = 0;     // time spent in Start
  std::chrono::steady_clock::time_point startBegan;  // when Start was called
};

class PluginHost {
public:
  PluginHost();
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Loads the plug-in and installs the alert handler; false with a reason on failure.
  bool load(const std::string& path, std::string* error);
  // Uses an entry linked into this program instead of a loaded plug-in (tests).
  void useEntry(PluginEntryProc entry) { m_entry = entry; }

  // The About selector; returns its result.
  int16_t about();
  // The loaded plug-in's version; empty when it does not tell.
  std::string version() const;

  // Runs the filter on doc; on success doc holds the result, otherwise it is unchanged.
  HostRunResult run(HostDocument& doc, const HostRunOptions& options);

  // Answers each alert (index of the button pressed); by default the first button.
  std::function<int(const HostAlert&)> answerAlert;
  // Every alert and every web address the plug-in asked to open, in order.
  std::vector<HostAlert> alerts;
  std::vector<std::string> openedUrls;
  bool offerFileListSuite = true;

  // The bytes of the parameter handle the host keeps with the filter between runs (empty
  // before the first run).
  std::vector<unsigned char> parameterBytes() const;

  // Low level, for tests: the record of the current run and one selector call on it.
  // prepareRecord sets up the record for doc and options without calling anything.
  void prepareRecord(HostDocument& doc, const HostRunOptions& options);
  FilterRecord& record() { return m_record; }
  const HostDocument& workingDocument() const { return *m_work; }
  // Whether the run's stop flag (HostRunOptions::stopRequested) is set.
  bool stopRequested() const { return m_stop && *m_stop != 0; }
  // Hands a progress report of the plug-in to the run's progress callback.
  void reportProgress(int32_t done, int32_t total) {
    if (m_progress) m_progress(done, total);
  }
  int16_t call(int16_t selector);
  void finishRecord();

  // Used by the host's procedures.
  int16_t advanceState();
  int onAlert(const char* title, const char* text, const char* const* buttons, int count);

private:
  void commitOutput();
  bool awaitPixels();
  void offerProfile(const HostDocument& doc);
  bool serve(bool output, const PIRect32& r, int lo, int hi);

  void* m_library = nullptr;
  PluginEntryProc m_entry = nullptr;
  PIHandle m_parameters = nullptr;
  intptr_t m_data = 0;

  // The run in progress.
  FilterRecord m_record{};
  BigDocumentData m_big{};
  PIDescriptorParameters m_descParams{};
  SPBasicSuite m_basic{};
  unsigned char m_errorString[256] = {};
  HostDocument* m_doc = nullptr;
  HostDocument* m_work = nullptr;  // the document as the run changes it: doc or m_copy
  HostDocument m_copy;
  const volatile sig_atomic_t* m_stop = nullptr;
  std::function<void(int32_t, int32_t)> m_progress;
  std::function<bool()> m_awaitPixels;  // until the first pixel request has called it
  bool m_pixelsFailed = false;        // awaitPixels said they cannot come
  bool m_offerProfile = false;
  PIHandle m_profile = nullptr;
  std::vector<uint8_t> m_inBuffer, m_outBuffer;
  PIRect32 m_pendingOut = {0, 0, 0, 0};
  int m_pendingLo = 0, m_pendingHi = -1;
};

// $VL_PLUGIN_PATH when set, else the plug-in installed with this program: ../lib/vlisorbel/ of
// its folder, or ../plugin/ in a build tree.
std::string defaultPluginPath();
