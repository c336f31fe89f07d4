// Reading a document beside the filter run.
#include "host/document_reader.h"

#include <chrono>
#include <exception>
#include <new>
#include <utility>

// Loads one document on a thread of its own, so that a caller can act on its size while the pixels
// are still being read. The thread publishes first the size and depth, then the finished document
// or its error, under one mutex, and signals the condition after each; the waiting calls block
// until the flag they need is set. Destruction joins the thread, so it lasts as long as the load
// does.
DocumentReader::DocumentReader(std::string path, DocumentSizeCheck check, std::function<void(HostDocument*)> prepare)
    : m_thread([this, path = std::move(path), check = std::move(check), prepare = std::move(prepare)] {
        read(path, check, prepare);
      }) {}

DocumentReader::~DocumentReader() {
  if (m_thread.joinable()) m_thread.join();
}

void DocumentReader::read(const std::string& path, const DocumentSizeCheck& check,
                          const std::function<void(HostDocument*)>& prepare) {
  // The header is announced from inside the load, once check has accepted it.
  const DocumentSizeCheck announce = [&](int32_t w, int32_t h, int bits) {
    // Runs before the lock is taken, so a slow check does not block the other calls. A refusal
    // leaves m_header unset; waitForHeader then returns false once the load has ended.
    std::string refusal = check ? check(w, h, bits) : std::string();
    if (refusal.empty()) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_header = true;
      m_width = w;
      m_height = h;
      m_bits = bits;
      m_changed.notify_all();
    }
    return refusal;
  };
  HostDocument doc;
  std::string error;
  bool ok = false, outOfMemory = false;
  const auto start = std::chrono::steady_clock::now();
  double loadSeconds = 0;
  try {
    ok = loadDocument(path, &doc, &error, announce);
    loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Runs before m_ended is set, so no caller sees the document unprepared; its time counts
    // towards endedAt but not loadSeconds.
    if (ok && prepare) prepare(&doc);
  } catch (const std::bad_alloc&) {
    ok = false;
    // Kept as a flag because an exception cannot cross threads by itself; waitForDocument throws
    // it again in the caller.
    outOfMemory = true;
  } catch (const std::exception& e) {
    ok = false;
    error = path + ": " + e.what();
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ok = ok;
  m_outOfMemory = outOfMemory;
  m_doc = std::move(doc);
  m_error = std::move(error);
  m_loadSeconds = loadSeconds;
  m_endedAt = std::chrono::steady_clock::now();
  m_ended = true;
  m_changed.notify_all();
}

bool DocumentReader::waitForHeader(int32_t* width, int32_t* height, int* bits) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The load ends by itself: a regular file or a memory copy of standard input is read
  // to its end or to its first fault.
  m_changed.wait(lock, [this] { return m_header || m_ended; });
  // True promises only an accepted header: the pixels may still fail afterwards.
  if (!m_header) return false;
  *width = m_width;
  *height = m_height;
  *bits = m_bits;
  return true;
}

bool DocumentReader::waitForDocument(HostDocument* doc, std::string* error, const volatile sig_atomic_t* stop,
                                     int stopPollMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_ended) {
    // Setting the flag wakes nobody, so the wait is cut into slices of stopPollMs. A stop leaves
    // the load running, and the document can still be fetched later.
    if (stop && *stop) {
      if (error) *error = "interrupted";
      return false;
    }
    if (stop) m_changed.wait_for(lock, std::chrono::milliseconds(stopPollMs), [this] { return m_ended; });
    else m_changed.wait(lock, [this] { return m_ended; });
  }
  if (m_outOfMemory) throw std::bad_alloc();
  if (!m_ok || m_taken) {
    if (error) *error = m_taken ? std::string("the document was already handed over") : m_error;
    return false;
  }
  m_taken = true;
  *doc = std::move(m_doc);
  return true;
}

double DocumentReader::loadSeconds() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_loadSeconds;
}

std::chrono::steady_clock::time_point DocumentReader::endedAt() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_endedAt;
}
