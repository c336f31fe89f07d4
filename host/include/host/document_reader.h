// Reads a document on a thread of its own, so that a filter run can start as soon as the
// file's header is read: its size and depth come first, the pixels once they are decoded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "host/host_document.h"

class DocumentReader {
public:
  // Starts reading path at once. check (on the reading thread) sees the declared size and
  // depth as loadDocument's does; after a successful load, prepare (also on the reading
  // thread, may be null) turns the document into the one to be filtered (depth, size).
  DocumentReader(std::string path, DocumentSizeCheck check, std::function<void(HostDocument*)> prepare);
  // Waits for the reading thread.
  ~DocumentReader();
  DocumentReader(const DocumentReader&) = delete;
  DocumentReader& operator=(const DocumentReader&) = delete;

  // Waits until the header was accepted by check (true, with the file's width, height and
  // depth of samples) or the read has ended without that (false).
  bool waitForHeader(int32_t* width, int32_t* height, int* bits);
  // Waits until the read has ended, looking at stop (when given) every stopPollMs; true
  // with the document moved into doc. false with the reason in error: the load's, or
  // "interrupted" when stop was set first. Throws std::bad_alloc when the read ran out of
  // memory.
  bool waitForDocument(HostDocument* doc, std::string* error, const volatile sig_atomic_t* stop = nullptr,
                       int stopPollMs = 50);
  // Once the read has ended: the seconds the load itself took (without prepare), and
  // when the read ended.
  double loadSeconds() const;
  std::chrono::steady_clock::time_point endedAt() const;

private:
  void read(const std::string& path, const DocumentSizeCheck& check, const std::function<void(HostDocument*)>& prepare);

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_header = false, m_ended = false, m_taken = false, m_ok = false, m_outOfMemory = false;
  int32_t m_width = 0, m_height = 0;
  int m_bits = 0;
  HostDocument m_doc;
  std::string m_error;
  double m_loadSeconds = 0;
  std::chrono::steady_clock::time_point m_endedAt;
  std::thread m_thread;  // last: it starts once everything above exists
};
