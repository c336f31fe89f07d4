// The stand-in host's filter runs.
#include "host/plugin_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <climits>
#include <dlfcn.h>
#include <new>
#include <unistd.h>

#include "host/host_handles.h"


namespace {

// The host whose selector call is running; the record's procedures take no context.
PluginHost* gCurrent = nullptr;

int16_t advanceStateProc() { return gCurrent ? gCurrent->advanceState() : int16_t(piBadParametersErr); }

int32_t abortProc() { return gCurrent && gCurrent->stopRequested() ? 1 : 0; }

void progressProc(int32_t done, int32_t total) {
  if (gCurrent) gCurrent->reportProgress(done, total);
}

int alertProc(void* context, const char* title, const char* text, const char* const* buttons, int count) {
  return static_cast<PluginHost*>(context)->onAlert(title, text, buttons, count);
}

int16_t browseUrlProc(const char* url) {
  std::fprintf(stderr, "host: open %s in a web browser\n", url ? url : "");
  if (gCurrent && url) gCurrent->openedUrls.push_back(url);
  return 0;
}

const PIGetFileListSuite kFileListSuite = {{nullptr, nullptr, nullptr}, browseUrlProc};

// Clears *suite before testing, so a refused caller holds null. The one suite on offer needs the
// host's option set, the exact name and the exact version.
int32_t acquireSuiteProc(const char* name, int32_t version, const void** suite) {
  if (!suite) return -1;
  *suite = nullptr;
  if (gCurrent && gCurrent->offerFileListSuite && name && std::strcmp(name, kPIGetFileListSuite) == 0 &&
      version == kPIGetFileListSuiteVersion) {
    *suite = &kFileListSuite;
    return 0;
  }
  return -1;
}

int32_t releaseSuiteProc(const char*, int32_t) { return 0; }

// Also true for inverted rectangles. In the record, an empty rectangle means the plug-in asks for
// nothing.
bool empty(const PIRect32& r) { return r.right <= r.left || r.bottom <= r.top; }

PIRect32 from16(const PIRect16& r) { return PIRect32{r.top, r.left, r.bottom, r.right}; }

// Saturates, since a plain cast would wrap: 40000 would become -25536 and make a wide image's
// rectangle look empty, while here it becomes 32767.
int16_t clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

PIRect16 to16(const PIRect32& r) {
  return PIRect16{clamp16(r.top), clamp16(r.left), clamp16(r.bottom), clamp16(r.right)};
}

// The plane count told to the plug-in, not the document's layout: serve steps three samples a
// pixel in every mode and lets through planes 0 to 2 at most, even for CMYK.
int16_t planesOf(int16_t mode) {
  switch (mode) {
    case piModeRGB: case piModeRGB48: case piModeLab: case piModeMultichannel: return 3;
    case piModeCMYK: return 4;
    default: return 1;
  }
}

}  // namespace

std::string defaultPluginPath() {
  const char* path = std::getenv("VL_PLUGIN_PATH");
  if (path && *path) return path;
  // Installed: <prefix>/bin/sorbelhost and <prefix>/lib/vlisorbel/sorbelfilter.so; in a
  // build tree: host/sorbelhost and plugin/sorbelfilter.so.
  char self[PATH_MAX];
  // readlink writes no terminating null, so n bounds the text: /usr/bin/sorbelhost gives the
  // directory /usr/bin. On failure the current directory stands in.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = ".";
  if (n > 0) {
    dir.assign(self, size_t(n));
    dir.erase(dir.find_last_of('/'));
  }
  for (const char* relative : {"/" VL_BIN_TO_PKGLIB "/sorbelfilter.so", "/../plugin/sorbelfilter.so"}) {
    const std::string candidate = dir + relative;
    if (::access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return dir + "/" VL_BIN_TO_PKGLIB "/sorbelfilter.so";  // named in the load failure
}

PluginHost::PluginHost() {
  m_basic.acquireSuite = acquireSuiteProc;
  m_basic.releaseSuite = releaseSuiteProc;
}

// The plug-in drops its alert callback first, as that points to this host, and then unloads. The
// handles go next, and dlclose comes last because the procedures just called live in the library.
PluginHost::~PluginHost() {
  if (m_library) {
    if (auto set = reinterpret_cast<PluginSetAlertHandlerProc>(dlsym(m_library, kPluginSetAlertHandlerName)))
      set(nullptr, nullptr);
    if (auto unload = reinterpret_cast<PluginUnloadProc>(dlsym(m_library, kPluginUnloadName))) unload();
  }
  finishRecord();
  hostDisposeHandle(m_parameters);
  hostDisposeHandle(reinterpret_cast<PIHandle>(m_data));
  if (m_library) dlclose(m_library);
}

bool PluginHost::load(const std::string& path, std::string* error) {
  m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_library) {
    if (error) *error = dlerror();
    return false;
  }
  m_entry = reinterpret_cast<PluginEntryProc>(dlsym(m_library, kPluginEntryName));
  if (!m_entry) {
    if (error) *error = path + ": no entry " + kPluginEntryName;
    dlclose(m_library);
    m_library = nullptr;
    return false;
  }
  if (auto set = reinterpret_cast<PluginSetAlertHandlerProc>(dlsym(m_library, kPluginSetAlertHandlerName)))
    set(alertProc, this);
  return true;
}

int PluginHost::onAlert(const char* title, const char* text, const char* const* buttons, int count) {
  HostAlert alert{title ? title : "", text ? text : "", {}};
  for (int i = 0; i < count; ++i) alert.buttons.push_back(buttons[i] ? buttons[i] : "");
  alerts.push_back(alert);
  return answerAlert ? answerAlert(alert) : 0;
}

std::string PluginHost::version() const {
  if (!m_library) return std::string();
  const auto proc = reinterpret_cast<PluginVersionProc>(dlsym(m_library, kPluginVersionName));
  const char* v = proc ? proc() : nullptr;
  return v ? v : "";
}

// The entry gets an AboutRecord behind the FilterRecord pointer, so no other record fields exist
// for this selector. A successful load must have set m_entry.
int16_t PluginHost::about() {
  AboutRecord record{&m_basic};
  int16_t result = 0;
  PluginHost* previous = gCurrent;
  gCurrent = this;
  m_entry(filterSelectorAbout, reinterpret_cast<FilterRecord*>(&record), &m_data, &result);
  gCurrent = previous;
  return result;
}

std::vector<unsigned char> PluginHost::parameterBytes() const {
  const std::vector<unsigned char>* bytes = hostHandleBytes(m_parameters);
  return bytes ? *bytes : std::vector<unsigned char>();
}

// Builds a fresh record for one run. The kept m_parameters are carried in, and what the options do
// not offer keeps the null of the reset, which run tests later.
void PluginHost::prepareRecord(HostDocument& doc, const HostRunOptions& options) {
  finishRecord();
  m_doc = &doc;
  m_stop = options.stopRequested;
  m_progress = options.progress;
  m_awaitPixels = options.awaitPixels;
  m_pixelsFailed = false;
  m_offerProfile = options.offerProfile;
  if (options.copyDocument) {
    m_copy = doc;
    m_work = &m_copy;
  } else {
    m_copy = HostDocument();
    m_work = &doc;
  }
  m_record = FilterRecord{};
  m_big = BigDocumentData{};
  m_descParams = PIDescriptorParameters{};
  std::memset(m_errorString, 0, sizeof m_errorString);
  m_pendingOut = PIRect32{0, 0, 0, 0};

  // An empty option rectangle selects the whole image. The fields run top, left, bottom, right, so
  // height comes before width.
  const PIRect32 rect = empty(options.rect) ? PIRect32{0, 0, doc.height, doc.width} : options.rect;
  FilterRecord& r = m_record;
  r.parameters = m_parameters;
  r.imageMode = doc.imageMode;
  r.depth = int16_t(doc.depth);
  r.planes = planesOf(doc.imageMode);
  r.imageWidth16 = clamp16(doc.width);
  r.imageHeight16 = clamp16(doc.height);
  r.filterRect = to16(rect);
  if (options.offer32BitCoordinates) {
    m_big.imageSize32 = PIPoint32{doc.height, doc.width};
    m_big.filterRect32 = rect;
    r.bigDocumentData = &m_big;
  }
  r.supportsPadding = options.offerPadding;
  r.supportsSampling = options.offerSampling;
  r.inputRate = PI_FIXED_ONE;
  r.advanceState = advanceStateProc;
  r.abortProc = abortProc;
  r.progressProc = progressProc;
  r.maxSpace = options.maxSpace;
  r.handleProcs = hostHandleProcs();
  if (options.offerScripting) {
    m_descParams.playInfo = options.playAction ? options.playInfo : piDialogDisplay;
    m_descParams.recordInfo = -1;  // the plug-in sets it when it records
    m_descParams.descriptor = options.playAction ? descriptorToHandle(options.action) : nullptr;
    m_descParams.readDescriptorProcs = hostReadDescriptorProcs();
    m_descParams.writeDescriptorProcs = hostWriteDescriptorProcs();
    r.descriptorParameters = &m_descParams;
  }
  r.canUseICCProfiles = options.offerProfile;
  // Must follow the reset of m_record, whose profile fields it fills. If the profile arrives only
  // with the pixels, icc is still empty here and awaitPixels offers it later.
  offerProfile(doc);
  r.sSPBasic = &m_basic;
  r.errorString = m_errorString;
}

// Does nothing once m_profile exists, so the second call from awaitPixels neither leaks nor
// replaces a handle the plug-in has been given.
void PluginHost::offerProfile(const HostDocument& doc) {
  if (!m_offerProfile || doc.icc.empty() || m_profile) return;
  m_profile = hostNewHandle(int64_t(doc.icc.size()));
  std::memcpy(hostHandleBytes(m_profile)->data(), doc.icc.data(), doc.icc.size());
  m_record.iccProfileData = m_profile;
  m_record.iccProfileSize = int32_t(doc.icc.size());
}

bool PluginHost::awaitPixels() {
  if (m_pixelsFailed) return false;  // the document has no pixels to serve
  if (!m_awaitPixels) return true;
  // Moved to a local and cleared before the call, so the wait happens once per run. A moved-from
  // std::function has an unspecified value, hence the explicit null.
  const std::function<bool()> await = std::move(m_awaitPixels);
  m_awaitPixels = nullptr;
  m_pixelsFailed = !await();
  if (m_pixelsFailed) return false;
  // The pixels are in the document now; a run on a copy takes its copy only now.
  if (m_work == &m_copy) m_copy = *m_doc;
  // The profile came with them: the plug-in reads it after its pixels.
  offerProfile(*m_work);
  return true;
}

// Called before a run, after it and from the destructor, so each handle is nulled once disposed
// of, or a repeat would free it twice. m_parameters and m_data are left alone because they outlive
// the run.
void PluginHost::finishRecord() {
  if (m_descParams.descriptor) hostDisposeHandle(m_descParams.descriptor);
  m_descParams.descriptor = nullptr;
  hostDisposeHandle(m_profile);
  m_profile = nullptr;
  m_doc = nullptr;
  m_work = nullptr;
  m_stop = nullptr;
  m_progress = nullptr;
  m_awaitPixels = nullptr;
  m_copy = HostDocument();
  m_inBuffer.clear();
  m_outBuffer.clear();
}

int16_t PluginHost::call(int16_t selector) {
  int16_t result = 0;
  // Saved and restored rather than nulled, so a call nested inside another leaves the outer host
  // current.
  PluginHost* previous = gCurrent;
  gCurrent = this;
  m_entry(selector, &m_record, &m_data, &result);
  gCurrent = previous;
  m_parameters = m_record.parameters;  // kept with the filter between runs
  // The plug-in may return without a last advanceState, so its final tile is written here. After
  // an error the tile is dropped, but rows served directly are already in the working document.
  if (result == 0) commitOutput();
  else m_pendingOut = PIRect32{0, 0, 0, 0};
  return result;
}

// Drives the selectors in order, and the first nonzero result skips the rest. With copyDocument
// the caller's document receives the output only after Finish succeeds; without it, output written
// before an error or a stop remains.
HostRunResult PluginHost::run(HostDocument& doc, const HostRunOptions& options) {
  HostRunResult res;
  prepareRecord(doc, options);
  auto step = [&](int16_t selector) {
    res.lastSelector = selector;
    res.result = call(selector);
    return res.result == 0;
  };
  // The plug-in picks its coordinate fields by setting pluginUsing32BitCoordinates, so the flag is
  // read anew each time. It must leave both rectangles empty to end the Continue loop.
  auto wantsData = [&] {
    const bool big = m_record.bigDocumentData && m_big.pluginUsing32BitCoordinates;
    return !empty(big ? m_big.inRect32 : from16(m_record.inRect)) ||
           !empty(big ? m_big.outRect32 : from16(m_record.outRect));
  };

  bool ok = true;
  if (!m_parameters) ok = step(filterSelectorParameters);
  if (ok) {
    ok = step(filterSelectorPrepare);
    res.maxSpace = m_record.maxSpace;
    res.bufferSpace = m_record.bufferSpace;
  }
  if (ok) {
    const auto t0 = std::chrono::steady_clock::now();
    res.startBegan = t0;
    ok = step(filterSelectorStart);
    while (ok && wantsData()) ok = step(filterSelectorContinue);
    res.startSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  if (ok) ok = step(filterSelectorFinish);
  if (ok) {
    if (m_work == &m_copy) doc = std::move(m_copy);
    res.filtered = true;
  }
  // recordInfo still at -1 means nothing was recorded. The descriptor has to be read before
  // finishRecord disposes of it.
  if (m_record.descriptorParameters && m_descParams.recordInfo != -1 && m_descParams.descriptor) {
    res.recorded = true;
    res.recordedAction = descriptorFromHandle(m_descParams.descriptor);
    res.recordInfo = m_descParams.recordInfo;
  }
  // The first byte is the length and the text follows: 3, 'b', 'a', 'd' gives "bad".
  if (res.result == piReportStringErr) res.errorString.assign(reinterpret_cast<char*>(m_errorString + 1), m_errorString[0]);
  finishRecord();
  return res;
}

// Points the record at the pixels of r for planes lo to hi. On false, the data pointer stays null
// as advanceState left it.
bool PluginHost::serve(bool output, const PIRect32& r, int lo, int hi) {
  const HostDocument& work = *m_work;
  if (lo < 0 || hi < lo || hi >= std::min<int>(m_record.planes, 3)) return false;
  if (r.left < 0 || r.top < 0 || r.right > work.width || r.bottom > work.height) return false;  // no padding
  if (!output && m_record.inputRate != PI_FIXED_ONE) return false;  // no sampling

  const int64_t bps = work.depth / 8, planes = hi - lo + 1;
  const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
  // All three planes are the document's own rows, with its stride, as an editor hands
  // its image memory: nothing is copied in or (for the output) back.
  if (planes == 3 && work.rowBytes() <= std::numeric_limits<int32_t>::max()) {
    // With left 10 and 16-bit samples this starts 10 * 3 * 2 = 60 bytes into the row. The record
    // holds the stride in 32 bits, so a longer row takes the copying path below.
    uint8_t* first = m_work->row(r.top) + int64_t(r.left) * 3 * bps;
    if (output) {
      m_outBuffer = std::vector<uint8_t>();
      m_record.outData = first;
      m_record.outRowBytes = int32_t(work.rowBytes());
      m_pendingOut = PIRect32{0, 0, 0, 0};
    } else {
      m_inBuffer = std::vector<uint8_t>();
      m_record.inData = first;
      m_record.inRowBytes = int32_t(work.rowBytes());
    }
    return true;
  }
  // Some planes: rows padded to a stride of our own, as a host's tiles are.
  const int64_t rowBytes = (w * planes * bps + 7) / 8 * 8 + 8;
  std::vector<uint8_t>& buf = output ? m_outBuffer : m_inBuffer;
  // Every row is written whole, its padding as zeros: a buffer kept from the last
  // request is reused without clearing it first.
  buf.resize(size_t(rowBytes * h));
  // Five 8-bit samples of one plane use 5 bytes of a (5 + 7) / 8 * 8 + 8 = 16 byte stride, leaving
  // 11 to zero. At least 8 spare bytes follow every row.
  const int64_t used = w * planes * bps;
  for (int64_t y = 0; y < h; ++y) {
    // Document pixels are three samples apart: left 2, plane 1 and 16-bit samples give (2 * 3 + 1)
    // * 2 = 14 bytes.
    const uint8_t* s = work.row(r.top + y) + (int64_t(r.left) * 3 + lo) * bps;
    uint8_t* d = buf.data() + y * rowBytes;
    if (planes == 3) {
      std::memcpy(d, s, size_t(w * 3 * bps));
    } else {
      for (int64_t x = 0; x < w; ++x) std::memcpy(d + x * planes * bps, s + x * 3 * bps, size_t(planes * bps));
    }
    std::memset(d + used, 0, size_t(rowBytes - used));
  }
  if (output) {
    m_record.outData = buf.data();
    m_record.outRowBytes = int32_t(rowBytes);
    // The tile was filled from the document, so what the plug-in leaves untouched goes back
    // unchanged. commitOutput copies it at the next advanceState or when the selector returns 0.
    m_pendingOut = r;
    m_pendingLo = lo;
    m_pendingHi = hi;
  } else {
    m_record.inData = buf.data();
    m_record.inRowBytes = int32_t(rowBytes);
  }
  return true;
}

void PluginHost::commitOutput() {
  if (empty(m_pendingOut) || m_outBuffer.empty()) return;
  const PIRect32 r = m_pendingOut;
  // Cleared before copying, so a tile is written once although both advanceState and call commit.
  m_pendingOut = PIRect32{0, 0, 0, 0};
  const int64_t bps = m_work->depth / 8, planes = m_pendingHi - m_pendingLo + 1;
  const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
  const int64_t rowBytes = m_record.outRowBytes;
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* s = m_outBuffer.data() + y * rowBytes;
    uint8_t* d = m_work->row(r.top + y) + (int64_t(r.left) * 3 + m_pendingLo) * bps;
    if (planes == 3) {
      std::memcpy(d, s, size_t(w * 3 * bps));
    } else {
      for (int64_t x = 0; x < w; ++x) std::memcpy(d + x * 3 * bps, s + x * planes * bps, size_t(planes * bps));
    }
  }
}

int16_t PluginHost::advanceState() {
  // Must come first: the code below replaces the buffers and stride that describe the last tile,
  // and input served next then already shows that output.
  commitOutput();
  const bool big = m_record.bigDocumentData && m_big.pluginUsing32BitCoordinates;
  const PIRect32 in = big ? m_big.inRect32 : from16(m_record.inRect);
  const PIRect32 out = big ? m_big.outRect32 : from16(m_record.outRect);
  // The buffers may be freed, swapped or resized below, so the old pointers must not survive a
  // failed or empty request.
  m_record.inData = nullptr;
  m_record.outData = nullptr;
  m_record.maskData = nullptr;  // the host has no selection mask
  // A buffer the plug-in no longer asks for goes at once: a whole image's input is not
  // kept while its output is served. The output takes over the input's memory instead,
  // which then need not be found and cleared again.
  if (empty(in) && !empty(out) && m_outBuffer.empty()) m_outBuffer.swap(m_inBuffer);
  if (empty(in)) m_inBuffer = std::vector<uint8_t>();
  if (empty(out)) m_outBuffer = std::vector<uint8_t>();
  // Waits only when something is requested, so a call with two empty rectangles just releases
  // buffers and returns 0.
  if ((!empty(in) || !empty(out)) && !awaitPixels()) return piIOErr;
  try {
    if (!empty(in) && !serve(false, in, m_record.inLoPlane, m_record.inHiPlane)) return piBadParametersErr;
    if (!empty(out) && !serve(true, out, m_record.outLoPlane, m_record.outHiPlane)) return piBadParametersErr;
  } catch (const std::bad_alloc&) {
    // No memory for the buffers: the plug-in hears it as the host's memory error.
    m_inBuffer = std::vector<uint8_t>();
    m_outBuffer = std::vector<uint8_t>();
    m_pendingOut = PIRect32{0, 0, 0, 0};
    return piMemFullErr;
  }
  return 0;
}
