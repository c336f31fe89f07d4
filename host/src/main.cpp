// sorbelhost: runs a filter plug-in on an image file from the command line, the way an
// image editor runs it from its Filter menu or plays it from a recorded action.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"
#include "host/document_reader.h"
#include "host/host_params.h"
#include "host/host_versions.h"
#include "host/plugin_host.h"
#include "host_options.h"
#include "ipc/run_memory.h"
#include "vlimageio.h"

namespace {

// Interrupts (SIGINT, SIGTERM, SIGHUP). While the filter runs, the first one is kept in
// gStop and the plug-in, asked through the record's abortProc, ends the editor and removes
// the run's channel; the host then ends with the signal's usual status. Anywhere else the
// signal ends the host at once: a file being written is only a temporary one beside its
// target (the image's, named by the image module, and the action file's), which the
// handler removes, so the target stays as it was.
volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gRunning = 0;
// The action file's temporary name while it has one (see vl::AtomicFile::temporary).
char gActionTemporary[4096];

// One line for a run ended by an interrupt (async-signal-safe: from the handler too),
// after the progress line is cleared on a terminal.
void sayInterrupted() {
  static const char kClear[] = "\r\033[K";
  static const char kText[] = "sorbelhost: interrupted; the output was not written\n";
  if (isatty(STDERR_FILENO)) (void)!write(STDERR_FILENO, kClear, sizeof kClear - 1);
  (void)!write(STDERR_FILENO, kText, sizeof kText - 1);
}

extern "C" void onStop(int sig) {
  if (gRunning && !gStop) {
    gStop = sig;
    return;
  }
  // The interrupted code may read errno after the handler returns (the signal may be
  // held until then): the calls below must not change it.
  const int savedErrno = errno;
  const char* image = vlImageSavingTemporary();
  if (image && *image) unlink(image);
  if (gActionTemporary[0]) unlink(gActionTemporary);
  sayInterrupted();
  signal(sig, SIG_DFL);
  raise(sig);
  errno = savedErrno;
}

void installStopHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onStop;
  sigemptyset(&sa.sa_mask);
  for (int sig : kStopSignals) sigaction(sig, &sa, nullptr);
  // Beyond the file size limit writes fail with EFBIG and say so, instead of the signal
  // ending the host.
  signal(SIGXFSZ, SIG_IGN);
}

// Ends the host with the kept signal, if any.
void endIfStopped() {
  if (!gStop) return;
  sayInterrupted();
  const int sig = gStop;
  signal(sig, SIG_DFL);
  raise(sig);
}

// One line on standard error that says what the host is doing, rewritten in place; only
// when standard error is a terminal, and cleared before anything else is printed.
class ProgressLine {
public:
  explicit ProgressLine(bool wanted) : m_on(wanted && ::isatty(STDERR_FILENO)) {}
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void show(const std::string& text) {
    if (!m_on || text == m_text) return;
    m_text = text;
    std::fprintf(stderr, "\rsorbelhost: %s\033[K", printableText(text).c_str());
    std::fflush(stderr);
  }
  void clear() {
    if (!m_on || m_text.empty()) return;
    m_text.clear();
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }

private:
  bool m_on;
  std::string m_text;
};

// The cause of a failed run in one line, from the plug-in's alerts: the first names it
// ("Error: ... ."), a generic one after it asks for a report. Known causes are put in the
// user's words: a program that cannot be started, what the editor handed back.
std::string failureLine(const std::vector<HostAlert>& alerts) {
  std::string why = alerts.front().text;
  if (why.rfind("Error: ", 0) == 0) why.erase(0, 7);
  if (!why.empty() && why.back() == '.') why.pop_back();
  const std::string launch = "launch plug-in failure: cannot run ";
  const std::string editorFailed = "the editor failed: ";
  if (why.rfind(launch, 0) == 0) {
    // "cannot run PATH (REASON)"
    std::string rest = why.substr(launch.size());
    const size_t open = rest.rfind(" (");
    if (open != std::string::npos && rest.back() == ')')
      rest = rest.substr(0, open) + ": " + rest.substr(open + 2, rest.size() - open - 3);
    why = "cannot start the editor " + rest;
  } else if (why.rfind(editorFailed, 0) == 0) {
    why.erase(0, editorFailed.size());
  }
  for (size_t i = 1; i < alerts.size(); ++i)
    if (alerts[i].text.find("please report") != std::string::npos) {
      why += "; please report this error to Varnel Labs";
      break;
    }
  return why;
}

// The image the host is working on, for the out-of-memory message.
int64_t gImageWidth = 0, gImageHeight = 0;

int hostMain(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  installStopHandlers();
  try {
    return hostMain(argc, argv);
  } catch (const std::bad_alloc&) {
    if (gImageWidth > 0)
      std::fprintf(stderr, "sorbelhost: not enough memory for a %lld x %lld image\n", (long long)gImageWidth,
                   (long long)gImageHeight);
    else
      std::fprintf(stderr, "sorbelhost: not enough memory\n");
    return 1;
  }
}

namespace {

// Copies everything from one descriptor to another; false with errno set on failure.
bool copyAll(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

const char* formatName(int format) {
  return format == VL_IMAGE_PNG ? "PNG" : format == VL_IMAGE_JPEG ? "JPEG" : format == VL_IMAGE_TIFF ? "TIFF" : "image";
}

// A number as a person writes it: "4", "1.5".
std::string formatNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A note for each parameter given with a fraction that the plug-in records as a whole
// number.
void noteWholeNumbers(const Descriptor& action) {
  for (const DescriptorItem& item : action) {
    const int i = scriptParamIndex(item.key);
    if (i < 0 || !kParams[i].whole || item.type != piTypeFloat || item.real == std::trunc(item.real)) continue;
    std::fprintf(stderr, "sorbelhost: %s (%s) takes whole numbers: %g runs as %g\n", kParams[i].scriptKey,
                 kParams[i].name, item.real, std::trunc(item.real));
  }
}

// The image as it will be filtered (after --bits and --enlarge) must be within the pixel
// limit, the run's peak memory for it must fit the memory it may use, and --rect must lie
// inside it: a file that declares otherwise is refused before a single pixel is read.
struct ReadLimits {
  explicit ReadLimits(const HostOptions& o) : o(o) {}
  const HostOptions& o;
  std::string tooLarge, rectRefusal;
  int tooLargeStatus = 1;

  std::string check(int32_t w, int32_t h, int fileBits) {
    const int64_t fw = std::max<int64_t>(1, std::llround(w * o.enlarge));
    const int64_t fh = std::max<int64_t>(1, std::llround(h * o.enlarge));
    const std::string size = std::to_string(fw) + " x " + std::to_string(fh);
    if (o.enlarge != 1.0 && fw * fh > vlImageMaxPixels()) {
      tooLarge = printableText(o.inputName()) + ": enlarged " + formatNumber(o.enlarge) + " times it is " + size +
                 ", " + std::to_string(fw * fh) + " pixels, more than the limit of " +
                 std::to_string(vlImageMaxPixels()) + " (VL_IMAGE_MAX_PIXELS)";
      tooLargeStatus = 2;
      return tooLarge;
    }
    const int depth = o.bits ? o.bits : fileBits == 16 ? 16 : 8;
    const int64_t need = runPeakBytes(fw, fh, depth);
    const int64_t room = availableMemoryBytes();
    if (room >= 0 && need > room) {
      tooLarge = "a " + size + " " + std::to_string(depth) + "-bit image needs about " + gigabytesText(need) +
                 " of memory; " + gigabytesText(room) + " are available";
      return tooLarge;
    }
    if (o.run.rect.right > fw || o.run.rect.bottom > fh) {
      rectRefusal = "--rect reaches outside the " + size + " image";
      return rectRefusal;
    }
    return std::string();
  }
};

// A run of the filter on the input, from the read to the closing line: what its steps
// share.
struct HostRun {
  HostRun(HostOptions& o, PluginHost& host, ProgressLine& progress, std::string inputPath, int inputCopy)
      : o(o), host(host), progress(progress), inputPath(std::move(inputPath)), inputCopy(inputCopy) {}
  HostOptions& o;
  PluginHost& host;
  ProgressLine& progress;
  std::string inputPath;  // INPUT, or the copy of standard input
  int inputCopy;          // that copy's descriptor, or -1
  ReadLimits limits{o};
  // The output's format, once known: from its name, --format or the input's.
  int outputFormat = o.toStdout() ? o.format : vlImageSaveFormat(o.output.c_str());
  HostDocument doc;
  // The filter starts before the pixels are in unless the run needs the whole image
  // first: to write it with --save-input, or to learn the output's format from it.
  bool readWhileFiltering = o.saveInputPath.empty() && outputFormat != 0;
  std::string readError;
  bool pixelsAsked = false, readOutOfMemory = false;
};

// A read that failed or was refused, in the words and with the status of a refusal.
int readFailed(HostRun& r, std::string why) {
  r.progress.clear();
  if (!r.limits.rectRefusal.empty()) return report(usageRefusal(r.limits.rectRefusal));
  if (!r.limits.tooLarge.empty()) {
    std::fprintf(stderr, "sorbelhost: %s\n", r.limits.tooLarge.c_str());
    return r.limits.tooLargeStatus;
  }
  if (r.o.fromStdin() && why.rfind(r.inputPath, 0) == 0) why.replace(0, r.inputPath.size(), r.o.inputName());
  std::fprintf(stderr, "sorbelhost: cannot read %s\n", why.c_str());
  return 2;
}

// What the file says besides its pixels, for the output.
void takeFileFacts(HostRun& r, const HostDocument& d) {
  if (!r.outputFormat) r.outputFormat = d.fileFormat;
  // A JPEG written from a JPEG keeps its quality and subsampling unless told otherwise.
  if (r.outputFormat == VL_IMAGE_JPEG && d.fileFormat == VL_IMAGE_JPEG) {
    if (!r.o.qualityGiven && d.jpegQuality > 0) r.o.save.jpegQuality = d.jpegQuality;
    r.o.save.jpegSubsampling = d.jpegSubsampling;
  }
}

// The document the filter is handed: once the header is read, one of the final size
// and depth whose pixels the run awaits (read while filtering), else the whole image,
// written with --save-input. Returns -1 to go on, else the exit status.
int prepareDocument(HostRun& r, DocumentReader& reader) {
  std::string error;
  int32_t fileWidth = 0, fileHeight = 0;
  int fileBits = 0;
  if (!reader.waitForHeader(&fileWidth, &fileHeight, &fileBits)) {
    HostDocument none;
    reader.waitForDocument(&none, &error);
    return readFailed(r, error);
  }
  gImageWidth = fileWidth;
  gImageHeight = fileHeight;
  if (r.o.enlarge != 1.0) {
    gImageWidth = std::max<int64_t>(1, std::llround(fileWidth * r.o.enlarge));
    gImageHeight = std::max<int64_t>(1, std::llround(fileHeight * r.o.enlarge));
  }
  if (r.readWhileFiltering) {
    HostDocument& doc = r.doc;
    doc.width = int32_t(gImageWidth);
    doc.height = int32_t(gImageHeight);
    doc.depth = r.o.bits ? r.o.bits : fileBits == 16 ? 16 : 8;
    doc.imageMode = doc.depth == 16 ? piModeRGB48 : piModeRGB;
    r.o.run.awaitPixels = [&r, &reader] {
      r.pixelsAsked = true;
      HostDocument read;
      try {
        if (!reader.waitForDocument(&read, &r.readError, &gStop)) return false;
      } catch (const std::bad_alloc&) {
        r.readOutOfMemory = true;  // said once the run has ended
        return false;
      }
      if (read.width != r.doc.width || read.height != r.doc.height || read.depth != r.doc.depth) {
        r.readError = r.inputPath + ": the image's size changed while it was read";
        return false;
      }
      r.doc = std::move(read);
      r.progress.show(r.o.editorShown() ? "in the editor" : "filtering");
      return true;
    };
    return -1;
  }
  if (!reader.waitForDocument(&r.doc, &error)) return readFailed(r, error);
  if (r.inputCopy >= 0) ::close(r.inputCopy);
  takeFileFacts(r, r.doc);
  if (HostRefusal why = checkFormatOptions(r.o, r.outputFormat)) return report(why);
  if (!r.o.saveInputPath.empty()) {
    r.progress.show("writing " + r.o.saveInputPath);
    if (!saveDocument(r.o.saveInputPath, r.doc, &error)) {
      r.progress.clear();
      std::fprintf(stderr, "sorbelhost: cannot write %s\n", error.c_str());
      return 1;
    }
  }
  return -1;
}

// How long the run read and filtered, and the editor's share of Start.
struct RunTimes {
  double read = 0, start = 0, filter = 0;
};

// Filters the document in place, with the render's progress on the line, and ends the
// read that ran beside it. Returns -1 to go on, else the exit status.
int filterDocument(HostRun& r, DocumentReader& reader, HostRunResult* res, RunTimes* times) {
  // The document is filtered in place: a failed run writes nothing, so no copy is kept.
  r.o.run.copyDocument = false;
  r.o.run.stopRequested = &gStop;
  // The render's progress, and when it began: a run in the editor window renders only
  // after the person pressed OK.
  std::chrono::steady_clock::time_point renderStart;
  bool rendering = false;
  r.o.run.progress = [&](int32_t done, int32_t total) {
    if (!rendering) renderStart = std::chrono::steady_clock::now();
    rendering = true;
    char text[64];
    std::snprintf(text, sizeof text, "filtering %3d%%", total > 0 ? int(int64_t(done) * 100 / total) : 0);
    r.progress.show(text);
  };
  // While the image is still being read the line goes on saying so.
  if (!r.readWhileFiltering) r.progress.show(r.o.editorShown() ? "in the editor" : "filtering");
  gRunning = 1;
  *res = r.host.run(r.doc, r.o.run);
  gRunning = 0;
  r.progress.clear();
  endIfStopped();
  if (r.readWhileFiltering) {
    // A run that ended before it asked for the pixels still names a file that cannot be
    // read, as a run that read it first would have; one that succeeded without asking
    // for any changed nothing: its result is the image as read.
    if (!r.pixelsAsked) {
      HostDocument rest;
      std::string error;
      if (!reader.waitForDocument(&rest, &error)) r.readError = error;
      else if (res->filtered) r.doc = std::move(rest);
    }
    if (r.readOutOfMemory) throw std::bad_alloc();
    if (!r.readError.empty()) return readFailed(r, r.readError);
    if (r.inputCopy >= 0) ::close(r.inputCopy);
    if (res->filtered) takeFileFacts(r, r.doc);
  }
  times->read = reader.loadSeconds();
  // The part of Start that ran while the image was still being read is the read's time,
  // not the filter's.
  times->start = res->startSeconds - std::clamp(std::chrono::duration<double>(reader.endedAt() - res->startBegan).count(),
                                                0.0, res->startSeconds);
  // With the editor shown, the time before the render is the person's; a render that
  // reported no progress (strength 0 copies the image) took no time of its own.
  times->filter = !r.o.editorShown() ? times->start
                  : rendering        ? std::min(secondsSince(renderStart), times->start)
                                     : 0.0;
  return -1;
}

// One line with the cause of a run that failed; a run that could not open its window
// was refused.
int sayFailure(const PluginHost& host, const HostRunResult& res) {
  const std::string why = !host.alerts.empty() ? failureLine(host.alerts) : res.errorString;
  if (why.empty() && res.result == piUserCanceledErr)
    std::fprintf(stderr, "sorbelhost: the filter was cancelled; nothing was written\n");
  else if (why.empty())
    std::fprintf(stderr, "sorbelhost: the filter failed (result %d in selector %d)\n", res.result, res.lastSelector);
  else
    std::fprintf(stderr, "sorbelhost: %s\n", why.c_str());
  return why.rfind("no display", 0) == 0 ? 2 : 1;
}

// The filtered image to OUTPUT; false with the reason in *error.
bool writeImage(HostRun& r, std::string* error) {
  if (!r.o.toStdout()) return saveDocument(r.o.output, r.doc, error, &r.o.save);
  // Encoded in memory first (TIFF needs a file it can seek in), then copied out.
  const std::string name = r.o.outputName();
  const int encoded = ::memfd_create("sorbelhost-output", MFD_CLOEXEC);
  signal(SIGPIPE, SIG_IGN);  // a reader that goes away is a failed write, said in words
  bool saved = encoded >= 0 && saveDocumentToFile(encoded, r.outputFormat, name, r.doc, error, &r.o.save);
  if (encoded < 0) *error = name + ": " + std::strerror(errno);
  if (saved && (::lseek(encoded, 0, SEEK_SET) != 0 || !copyAll(encoded, STDOUT_FILENO))) {
    saved = false;
    *error = name + ": " + std::strerror(errno);
  }
  if (encoded >= 0) ::close(encoded);
  return saved;
}

// Writes the image and the action file of a run that filtered, together or not at all,
// then says what the output lost of the input and the closing line. The action file is
// written first under a temporary name and renamed once the image is saved, so that a
// failure leaves neither behind; an interrupt meanwhile removes the temporary files and
// leaves the targets as they were.
int writeResult(HostRun& r, const HostRunResult& res, const RunTimes& times) {
  std::string error;
  vl::AtomicFile record(r.o.recordPath, vl::AtomicFile::Links::Replace);
  if (!r.o.recordPath.empty()) {
    if (!res.recorded) {
      std::fprintf(stderr, "sorbelhost: the plug-in recorded no parameters; nothing was written\n");
      return 1;
    }
    const std::string text = formatAction(res.recordedAction);
    const bool opened = record.open();
    if (opened && record.temporary().size() < sizeof gActionTemporary)
      std::memcpy(gActionTemporary, record.temporary().c_str(), record.temporary().size() + 1);
    if (!opened || !record.write(text.data(), text.size()) || !record.finish()) {
      gActionTemporary[0] = '\0';
      std::fprintf(stderr, "sorbelhost: cannot write the action file %s: %s; nothing was written\n",
                   r.o.recordPath.c_str(), record.error().c_str());
      return 1;
    }
  }
  // The filter works on RGB: a grey input stays grey only when its result is.
  const std::string inputName = r.o.inputName(), outputName = r.o.outputName();
  const bool greyInput = r.doc.fileChannels <= 2;
  r.o.save.grey = greyInput && isGrey(r.doc);
  r.progress.show("writing " + outputName);
  const auto writeStart = std::chrono::steady_clock::now();
  const bool saved = writeImage(r, &error);
  const double writeSeconds = secondsSince(writeStart);
  r.progress.clear();
  if (!saved) {
    record.discard();
    gActionTemporary[0] = '\0';
    std::fprintf(stderr, "sorbelhost: cannot write %s; nothing was written\n", error.c_str());
    return 1;
  }
  if (!r.o.recordPath.empty() && !record.commit() && !record.replaced()) {
    gActionTemporary[0] = '\0';
    std::fprintf(stderr, "sorbelhost: wrote %s, but not the action file %s: %s\n", outputName.c_str(),
                 r.o.recordPath.c_str(), record.error().c_str());
    return 1;
  }
  gActionTemporary[0] = '\0';
  // What the output lost of the input, in a line each.
  if (r.doc.fileChannels == 2 || r.doc.fileChannels == 4)
    std::fprintf(stderr, "sorbelhost: %s has an alpha channel; the filter works on RGB, so %s is written without it\n",
                 printableText(inputName).c_str(), printableText(outputName).c_str());
  if (greyInput && !r.o.save.grey)
    std::fprintf(stderr, "sorbelhost: %s is grey; the filter works on RGB and its result has colour, so %s is written as RGB\n",
                 printableText(inputName).c_str(), printableText(outputName).c_str());
  // What the file holds: JPEG keeps 8 bits whatever the document's depth.
  const int written = r.outputFormat == VL_IMAGE_JPEG ? 8 : r.doc.depth;
  std::string editor;
  if (r.o.editorShown()) {
    char text[64];
    std::snprintf(text, sizeof text, ", %.2f s in the editor", times.start - times.filter);
    editor = text;
  }
  // On standard error, so that standard output carries the image alone.
  std::fprintf(stderr, "sorbelhost: %s: %d x %d, %d-bit%s %s; read %.2f s, filtered %.2f s%s, written %.2f s\n",
               outputName.c_str(), r.doc.width, r.doc.height, written, r.o.save.grey ? " grey" : "",
               formatName(r.outputFormat), times.read, times.filter, editor.c_str(), writeSeconds);
  return 0;
}

// The run proper: the input read on a thread of its own (once its header is known, the
// filter starts, and with it the editor, while the pixels are still being decoded), the
// filter, the write.
int runFilter(HostOptions& o, PluginHost& host, const std::string& inputPath, int inputCopy) {
  ProgressLine progress(!o.quiet);
  // The plug-in's alerts are kept; a failed run names their cause in one line at its end.
  host.answerAlert = [&progress](const HostAlert&) {
    progress.clear();
    return 0;
  };
  progress.show("reading " + o.inputName());
  HostRun r(o, host, progress, inputPath, inputCopy);
  DocumentReader reader(
      inputPath, [&r](int32_t w, int32_t h, int fileBits) { return r.limits.check(w, h, fileBits); },
      [bits = o.bits, enlarge = o.enlarge](HostDocument* d) {
        if (bits) convertDepth(d, bits);
        if (enlarge != 1.0) resampleDocument(d, enlarge);
      });
  if (const int status = prepareDocument(r, reader); status >= 0) return status;
  HostRunResult res;
  RunTimes times;
  if (const int status = filterDocument(r, reader, &res, &times); status >= 0) return status;
  if (!res.filtered) return sayFailure(host, res);
  return writeResult(r, res, times);
}

int hostMain(int argc, char** argv) {
  ParsedCommandLine parsed = parseHostOptions(argc, argv);
  HostOptions& o = parsed.options;
  if (parsed.refusal) return report(parsed.refusal);
  if (parsed.command != HostCommand::kRun) {
    std::fputs((parsed.command == HostCommand::kHelp ? helpText() : versionText(o.pluginPath)).c_str(), stdout);
    return 0;
  }
  if (HostRefusal refusal = checkHostOptions(o)) return report(refusal);
  if (!o.about) noteWholeNumbers(o.run.action);
  // Standard input is read whole into memory first: the image module reads a file.
  std::string inputPath = o.input;
  int inputCopy = -1;
  if (!o.about && o.fromStdin()) {
    inputCopy = ::memfd_create("sorbelhost-input", MFD_CLOEXEC);
    if (inputCopy < 0 || !copyAll(STDIN_FILENO, inputCopy))
      return report(plainRefusal(std::string("cannot read standard input: ") + std::strerror(errno)));
    inputPath = "/proc/self/fd/" + std::to_string(inputCopy);
  }
  PluginHost host;
  std::string error;
  if (!host.load(o.pluginPath, &error)) {
    std::fprintf(stderr, "sorbelhost: cannot load the plug-in: %s\n", error.c_str());
    return 1;
  }
  if (o.about) {
    // The box goes to standard output: its title, text and addresses.
    host.answerAlert = [](const HostAlert& alert) {
      std::printf("%s\n%s\n", alert.title.c_str(), alert.text.c_str());
      for (size_t b = 1; b < alert.buttons.size(); ++b) std::printf("  %s\n", alert.buttons[b].c_str());
      std::fflush(stdout);
      return 0;
    };
    return host.about() == 0 ? 0 : 1;
  }
  return runFilter(o, host, inputPath, inputCopy);
}

}  // namespace
