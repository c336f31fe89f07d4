// sorbelhost: runs a filter plug-in on an image file from the command line, the way an
// image editor runs it from its Filter menu or plays it from a recorded action.
#include <algorithm>
#include <iterator>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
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
#include "ipc/run_memory.h"
#include "ipc/ipc_params.h"
#include "vlimageio.h"

namespace {

const char kSynopsis[] =
    "usage: sorbelhost [options] INPUT OUTPUT\n"
    "       sorbelhost --about | --version | --help\n";

// The whole-number parameters by name, as a sentence starts: "Strength, radius and edge
// accent".
std::string wholeNumberNames() {
  std::vector<const char*> names;
  for (const ParamSpec& p : kParams)
    if (p.whole) names.push_back(p.name);
  std::string t;
  for (size_t i = 0; i < names.size(); ++i)
    t += std::string(i == 0 ? "" : i + 1 < names.size() ? ", " : " and ") + names[i];
  if (!t.empty()) t[0] = char(std::toupper(static_cast<unsigned char>(t[0])));
  return t;
}

// The full help: options, the parameters with their ranges, exit status, environment.
std::string helpText() {
  std::string t = kSynopsis;
  t += "\n"
       "Runs the filter plug-in on the image INPUT (PNG, JPEG or TIFF) and writes the result\n"
       "to OUTPUT (format from its extension: .png, .jpg/.jpeg, .tif/.tiff). INPUT - reads the\n"
       "image from standard input, OUTPUT - writes it to standard output (format from --format\n"
       "or the input's); the closing line goes to standard error. Without --params, --set or\n"
       "--action the plug-in opens its editor window; with them it plays them as a recorded\n"
       "action and renders without a window (add --dialog to open the editor on those\n"
       "values).\n"
       "\n"
       "The output keeps the input's ICC profile, EXIF, XMP, comment and resolution as far as\n"
       "its format holds them. The filter works on RGB: an alpha channel is dropped, and a grey\n"
       "input gives a grey output when the result is grey, else RGB; a line on standard error\n"
       "says so.\n"
       "\n"
       "Options:\n"
       "  --params LIST      the nine parameters below, comma-separated, in their order\n"
       "  --set KEY=VALUE    one parameter by its key\n"
       "  --action FILE      play an action file written by --record\n"
       "  --dialog           play the action with the editor window shown\n"
       "  --record FILE      write the run's parameters as an action file\n"
       "  --rect X,Y,W,H     filter only this rectangle\n"
       "  --bits 8|16        convert the image to 8 or 16 bits per channel first\n"
       "  --enlarge F        resample the image F times larger first (bilinear, 0 < F <= 64)\n"
       "  --save-input FILE  also write the image as it is handed to the filter\n"
       "  --quality N        JPEG quality 1..100 (default: a JPEG input's own, estimated from\n"
       "                     its quantisation tables, else 95); a JPEG input's chroma\n"
       "                     subsampling is kept, others are written at 4:4:4\n"
       "  --compression C    TIFF compression: deflate (the default), lzw or none\n"
       "  --format F         the format of an OUTPUT of -: png, jpeg or tiff\n"
       "  --plugin FILE      the plug-in to load (default: the one installed with this host)\n"
       "  --quiet            no progress line on standard error\n"
       "  --about            the plug-in's About box, on standard output\n"
       "  --version          the versions of this program, the plug-in and the engine\n"
       "  --help             this text\n"
       "  --                 ends the options (a later name starting with - is a file)\n"
       "Options that take a value also take it as --option=value.\n"
       "\n"
       "Parameters (key, name, range, default):\n";
  char line[160];
  for (const ParamSpec& p : kParams) {
    char range[32];
    std::snprintf(range, sizeof range, "%g..%g", p.min, p.max);
    std::snprintf(line, sizeof line, "  %s  %-15s %-9s default %g%s\n", p.scriptKey, p.name, range, p.defaultValue,
                  p.whole ? ", whole numbers" : "");
    t += line;
  }
  t += wholeNumberNames() + " are recorded as whole numbers: a fraction is cut off\n"
       "(--params 2.7,... runs and records strength 2) and the host says so.\n"
       "\n"
       "Exit status:\n"
       "  0  the result was written\n"
       "  2  refused before any work: a bad option, parameter, action file or file name, an\n"
       "     input that cannot be read or is not a supported image, an output that cannot be\n"
       "     written\n"
       "  1  a run that started and failed or was cancelled (the message names the cause);\n"
       "     Ctrl-C and SIGTERM end the host with that signal\n"
       "\n"
       "Environment:\n"
       "  VL_APP_PATH          the editing application the plug-in starts (default: the one\n"
       "                       installed with the plug-in)\n"
       "  VL_PLUGIN_PATH       the plug-in to load when --plugin is not given\n"
       "  VL_IMAGE_MAX_PIXELS  larger images are refused, as handed to the filter (after\n"
       "                       --enlarge; default 300000000 pixels)\n"
       "  VL_IPC_DIR           the folder of the run's shared-memory channel (default: inside\n"
       "                       $XDG_RUNTIME_DIR when that is private, else inside\n"
       "                       /tmp/boost_interprocess_$USER)\n"
       "  VL_PHOTO_DIR         the test photographs of make demo and the tests\n"
       "                       (default ~/.cache/vlisorbel/photos)\n"
       "\n"
       "Examples:\n"
       "  sorbelhost --params 3,8,0.5,1,1.5,2,0.3,1,2 photo.jpg out.jpg\n"
       "  sorbelhost --set CIT_=2 --quality 90 - - < photo.jpg > out.jpg\n"
       "  sorbelhost --set CIT_=2 --set TKT_=0.4 --bits 16 --record look.action photo.tif out.tif\n";
  return t;
}

int usage(const std::string& why) {
  std::fprintf(stderr, "sorbelhost: %s\n\n%sTry sorbelhost --help for more.\n", why.c_str(), kSynopsis);
  return 2;
}

// A refused parameter or file: the reason alone, status 2.
int refuse(const std::string& why) {
  std::fprintf(stderr, "sorbelhost: %s\n", why.c_str());
  return 2;
}

const char* fileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  return "a special file";
}

// Whether a file can be written at path: a regular file, a new one or a symbolic link
// (which the finished file replaces), and its folder takes new files. A FIFO or a device
// would block the write or be replaced.
bool checkWritable(const std::string& path, std::string* error) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = path + ": is a folder";
    return false;
  }
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    *error = path + ": " + fileKind(st.st_mode) + ", not a regular file";
    return false;
  }
  vl::AtomicFile probe(path, vl::AtomicFile::Links::Replace);
  if (probe.open()) return true;
  *error = path + ": " + probe.error();
  return false;
}

// A decimal number as a person types it: [+-]digits[.digits][e[+-]digits]. strtod alone
// would also take hexadecimal ("0x3"), "inf" and leading spaces.
bool parseNumber(const std::string& text, double* v) {
  size_t i = 0, digits = 0;
  auto run = [&] {
    size_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++n;
    return n;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  digits = run();
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += run();
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (run() == 0) return false;
  }
  if (i != text.size()) return false;
  *v = std::strtod(text.c_str(), nullptr);
  return std::isfinite(*v);
}

// Every field between separators, empty ones too ("1,2," is three fields).
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1) parts.push_back(s.substr(start, at - start));
  parts.push_back(s.substr(start));
  return parts;
}

// A value typed by a person: an integer item when it is a whole number, else a float.
DescriptorItem valueItem(PIKey key, double v) {
  if (v == double(int32_t(v)) && v >= -2147483648.0 && v <= 2147483647.0) return integerItem(key, int32_t(v));
  return floatItem(key, v);
}

// Interrupts (SIGINT, SIGTERM, SIGHUP). While the filter runs, the first one is kept in
// gStop and the plug-in, asked through the record's abortProc, ends the editor and removes
// the run's channel; the host then ends with the signal's usual status. Anywhere else the
// signal ends the host at once: a file being written is only a temporary one beside its
// target (the image's, named by the image module, and the action file's), which the
// handler removes, so the target stays as it was.
volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gRunning = 0;
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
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

// Holds interrupts for a moment (the probe files of the checks), so that none is left
// behind; they take effect when it goes.
class StopsHeld {
public:
  StopsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &m_previous);
  }
  ~StopsHeld() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;

private:
  sigset_t m_previous;
};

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

// The format an option names (png, jpeg, jpg, tiff, tif), or 0.
int formatFromWord(const std::string& word) {
  if (word == "png") return VL_IMAGE_PNG;
  if (word == "jpeg" || word == "jpg") return VL_IMAGE_JPEG;
  if (word == "tiff" || word == "tif") return VL_IMAGE_TIFF;
  return 0;
}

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

int hostMain(int argc, char** argv) {
  std::string input, output, pluginPath = defaultPluginPath(), recordPath, saveInputPath;
  HostRunOptions options;
  bool about = false, quiet = false;
  int bits = 0;
  double enlarge = 1.0;
  ImageSaveOptions saveOptions{};
  bool qualityGiven = false, compressionGiven = false;
  int formatOption = 0;

  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // --option=value
    std::string inlineValue;
    bool hasInline = false;
    if (!optionsEnded && arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.erase(eq);
        hasInline = true;
      }
    }
    auto value = [&](std::string* out) {
      if (hasInline) {
        *out = inlineValue;
        hasInline = false;
        return true;
      }
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    static const char* const kTakeValues[] = {"--params", "--set",     "--action",  "--record",      "--rect",
                                              "--bits",   "--enlarge", "--plugin",  "--save-input",  "--quality",
                                              "--compression", "--format"};
    if (hasInline && std::find_if(std::begin(kTakeValues), std::end(kTakeValues),
                                  [&](const char* o) { return arg == o; }) == std::end(kTakeValues))
      return usage(printableText(arg) + (arg.size() > 2 ? " takes no value" : ": an option is needed before ="));
    std::string v;
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      if (input.empty()) input = arg;
      else if (output.empty()) output = arg;
      else return usage("too many file names");
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--quality") {
      double q;
      if (!value(&v) || !parseNumber(v, &q) || q < 1 || q > 100 || q != std::trunc(q))
        return usage("--quality needs a whole number from 1 to 100");
      saveOptions.jpegQuality = int32_t(q);
      qualityGiven = true;
    } else if (arg == "--compression") {
      if (!value(&v) || (v != "none" && v != "deflate" && v != "lzw"))
        return usage("--compression needs none, deflate or lzw");
      saveOptions.tiffCompression = v == "none" ? VL_TIFF_NONE : v == "lzw" ? VL_TIFF_LZW : VL_TIFF_DEFLATE;
      compressionGiven = true;
    } else if (arg == "--format") {
      if (!value(&v) || !(formatOption = formatFromWord(v))) return usage("--format needs png, jpeg or tiff");
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(helpText().c_str(), stdout);
      return 0;
    } else if (arg == "--version") {
      std::fputs(versionText(pluginPath).c_str(), stdout);
      return 0;
    } else if (arg == "--about") {
      about = true;
    } else if (arg == "--quiet" || arg == "-q") {
      quiet = true;
    } else if (arg == "--dialog") {
      options.playInfo = piDialogDisplay;
    } else if (arg == "--params") {
      if (!value(&v)) return usage("--params needs a list");
      const std::vector<std::string> parts = split(v, ',');
      if (parts.size() != size_t(kParamCount))
        return usage("--params needs nine comma-separated numbers, got " + std::to_string(parts.size()) + " items" +
                     (parts.back().empty() ? " (the last one empty)" : ""));
      for (int k = 0; k < kParamCount; ++k) {
        double x;
        PIKey key;
        if (!parseNumber(parts[size_t(k)], &x))
          return usage("--params item " + std::to_string(k + 1) + " (" + kParams[k].name +
                       ") is not a decimal number: \"" + printableText(parts[size_t(k)]) + "\"");
        keyFromText(kParams[k].scriptKey, &key);
        std::string why;
        if (!checkScriptItem(valueItem(key, x), &why)) return refuse("--params: " + why);
        setItem(options.action, valueItem(key, x));
      }
      options.playAction = true;
    } else if (arg == "--set") {
      if (!value(&v)) return usage("--set needs KEY=VALUE");
      const size_t eq = v.find('=');
      PIKey key;
      double x;
      if (eq == std::string::npos || !keyFromText(v.substr(0, eq), &key) || !parseNumber(v.substr(eq + 1), &x))
        return usage("--set needs KEY=VALUE with a four-character key and a number: " + printableText(v));
      std::string why;
      if (!checkScriptItem(valueItem(key, x), &why)) return refuse("--set " + printableText(v) + ": " + why);
      setItem(options.action, valueItem(key, x));
      options.playAction = true;
    } else if (arg == "--action") {
      if (!value(&v)) return usage("--action needs a file");
      std::string error;
      Descriptor d;
      if (!readActionFile(v, &d, &error, checkScriptItem)) return refuse(error);
      for (const DescriptorItem& item : d) setItem(options.action, item);
      options.playAction = true;
    } else if (arg == "--record") {
      if (!value(&recordPath)) return usage("--record needs a file");
    } else if (arg == "--rect") {
      if (!value(&v)) return usage("--rect needs X,Y,W,H");
      const std::vector<std::string> parts = split(v, ',');
      double n[4];
      if (parts.size() != 4) return usage("--rect needs X,Y,W,H");
      for (int k = 0; k < 4; ++k)
        if (!parseNumber(parts[size_t(k)], &n[k]) || n[k] < 0 || n[k] > 2147483647.0 || n[k] != double(int64_t(n[k])))
          return usage("--rect needs four whole numbers: " + printableText(v));
      if (n[2] < 1 || n[3] < 1 || n[0] + n[2] > 2147483647.0 || n[1] + n[3] > 2147483647.0)
        return usage("--rect needs a width and height of at least 1: " + printableText(v));
      options.rect = PIRect32{int32_t(n[1]), int32_t(n[0]), int32_t(n[1] + n[3]), int32_t(n[0] + n[2])};
    } else if (arg == "--bits") {
      if (!value(&v) || (v != "8" && v != "16")) return usage("--bits needs 8 or 16");
      bits = std::atoi(v.c_str());
    } else if (arg == "--enlarge") {
      if (!value(&v) || !parseNumber(v, &enlarge) || enlarge <= 0 || enlarge > 64)
        return usage("--enlarge needs a factor greater than 0 and at most 64");
    } else if (arg == "--save-input") {
      if (!value(&saveInputPath)) return usage("--save-input needs a file");
    } else if (arg == "--plugin") {
      if (!value(&pluginPath)) return usage("--plugin needs a file");
    } else {
      return usage("unknown option " + printableText(arg));
    }
  }

  PluginHost host;
  std::string error;
  if (!about && (input.empty() || output.empty())) return usage("INPUT and OUTPUT are needed");
  const bool fromStdin = input == "-", toStdout = output == "-";
  const std::string inputName = fromStdin ? "standard input" : input;
  const std::string outputName = toStdout ? "standard output" : output;
  if (!about) {
    if (formatOption && !toStdout)
      return usage("--format is for an OUTPUT of -; a file's format comes from its extension");
    if (saveInputPath == "-" || recordPath == "-") return usage("only INPUT and OUTPUT may be -");
    if (fromStdin && ::isatty(STDIN_FILENO))
      return refuse("INPUT - reads the image from standard input, which is a terminal");
    if (toStdout && ::isatty(STDOUT_FILENO))
      return refuse("OUTPUT - writes the image to standard output, which is a terminal");
    noteWholeNumbers(options.action);
  }
  // The output's format when it is known before the input is read, and the options that
  // only its format takes.
  int outputFormat = toStdout ? formatOption : vlImageSaveFormat(output.c_str());
  auto checkFormatOptions = [&](int format) {
    if (qualityGiven && format != VL_IMAGE_JPEG) return std::string("--quality applies to JPEG output only");
    if (compressionGiven && format != VL_IMAGE_TIFF) return std::string("--compression applies to TIFF output only");
    return std::string();
  };
  if (!about && outputFormat) {
    const std::string why = checkFormatOptions(outputFormat);
    if (!why.empty()) return usage(why);
  }
  // Everything the run is to write must be writable before it starts.
  for (const std::string* image : {&output, &saveInputPath}) {
    if (about || image->empty() || (image == &output && toStdout)) continue;
    const StopsHeld held;  // the probe file never stays behind
    if (!vlImageSaveFormat(image->c_str()))
      return refuse(printableText(*image) + ": unknown image type; use .png, .jpg, .jpeg, .tif or .tiff");
    if (!checkWritable(*image, &error)) return refuse("cannot write " + printableText(error));
  }
  if (!about && !recordPath.empty()) {
    const StopsHeld held;
    if (!checkWritable(recordPath, &error)) return refuse("cannot write the action file " + printableText(error));
  }
  if (!about && !fromStdin) {
    // Reading a FIFO or a device could wait for ever: only regular files are read.
    struct stat st;
    if (::stat(input.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return refuse(printableText(input) + ": " + fileKind(st.st_mode) + ", not a regular file");
  }
  // Standard input is read whole into memory first: the image module reads a file.
  std::string inputPath = input;
  int inputCopy = -1;
  if (!about && fromStdin) {
    inputCopy = ::memfd_create("sorbelhost-input", MFD_CLOEXEC);
    if (inputCopy < 0 || !copyAll(STDIN_FILENO, inputCopy))
      return refuse(std::string("cannot read standard input: ") + std::strerror(errno));
    inputPath = "/proc/self/fd/" + std::to_string(inputCopy);
  }
  if (!host.load(pluginPath, &error)) {
    std::fprintf(stderr, "sorbelhost: cannot load the plug-in: %s\n", error.c_str());
    return 1;
  }
  if (about) {
    // The box goes to standard output: its title, text and addresses.
    host.answerAlert = [](const HostAlert& alert) {
      std::printf("%s\n%s\n", alert.title.c_str(), alert.text.c_str());
      for (size_t b = 1; b < alert.buttons.size(); ++b) std::printf("  %s\n", alert.buttons[b].c_str());
      std::fflush(stdout);
      return 0;
    };
    return host.about() == 0 ? 0 : 1;
  }

  ProgressLine progress(!quiet);
  // The plug-in's alerts are kept; a failed run names their cause in one line at its end.
  host.answerAlert = [&progress](const HostAlert&) {
    progress.clear();
    return 0;
  };
  progress.show("reading " + inputName);
  // The image as it will be filtered (after --bits and --enlarge) must be within the
  // pixel limit, the run's peak memory for it must fit the memory it may use, and --rect
  // must lie inside it: a file that declares otherwise is refused before a single pixel
  // is read.
  std::string tooLarge, rectRefusal;
  int tooLargeStatus = 1;
  const DocumentSizeCheck fits = [&](int32_t w, int32_t h, int fileBits) {
    const int64_t fw = std::max<int64_t>(1, std::llround(w * enlarge));
    const int64_t fh = std::max<int64_t>(1, std::llround(h * enlarge));
    const std::string size = std::to_string(fw) + " x " + std::to_string(fh);
    if (enlarge != 1.0 && fw * fh > vlImageMaxPixels()) {
      tooLarge = printableText(inputName) + ": enlarged " + formatNumber(enlarge) + " times it is " + size + ", " +
                 std::to_string(fw * fh) + " pixels, more than the limit of " + std::to_string(vlImageMaxPixels()) +
                 " (VL_IMAGE_MAX_PIXELS)";
      tooLargeStatus = 2;
      return tooLarge;
    }
    const int depth = bits ? bits : fileBits == 16 ? 16 : 8;
    const int64_t need = runPeakBytes(fw, fh, depth);
    const int64_t room = availableMemoryBytes();
    if (room >= 0 && need > room) {
      tooLarge = "a " + size + " " + std::to_string(depth) + "-bit image needs about " + gigabytesText(need) +
                 " of memory; " + gigabytesText(room) + " are available";
      return tooLarge;
    }
    if (options.rect.right > fw || options.rect.bottom > fh) {
      rectRefusal = "--rect reaches outside the " + size + " image";
      return rectRefusal;
    }
    return std::string();
  };
  // The file is read on a thread of its own: once its header is known, the filter starts
  // (and with it the editor) while the pixels are still being decoded.
  DocumentReader reader(inputPath, fits, [bits, enlarge](HostDocument* d) {
    if (bits) convertDepth(d, bits);
    if (enlarge != 1.0) resampleDocument(d, enlarge);
  });
  // A read that failed or was refused, in the words and with the status of a refusal.
  auto readFailed = [&](std::string why) {
    progress.clear();
    if (!rectRefusal.empty()) return usage(rectRefusal);
    if (!tooLarge.empty()) {
      std::fprintf(stderr, "sorbelhost: %s\n", tooLarge.c_str());
      return tooLargeStatus;
    }
    if (fromStdin && why.rfind(inputPath, 0) == 0) why.replace(0, inputPath.size(), inputName);
    std::fprintf(stderr, "sorbelhost: cannot read %s\n", why.c_str());
    return 2;
  };
  int32_t fileWidth = 0, fileHeight = 0;
  int fileBits = 0;
  if (!reader.waitForHeader(&fileWidth, &fileHeight, &fileBits)) {
    HostDocument none;
    reader.waitForDocument(&none, &error);
    return readFailed(error);
  }
  gImageWidth = fileWidth;
  gImageHeight = fileHeight;
  if (enlarge != 1.0) {
    gImageWidth = std::max<int64_t>(1, std::llround(fileWidth * enlarge));
    gImageHeight = std::max<int64_t>(1, std::llround(fileHeight * enlarge));
  }
  // What the file says besides its pixels, for the output.
  auto takeFileFacts = [&](const HostDocument& d) {
    if (!outputFormat) outputFormat = d.fileFormat;
    // A JPEG written from a JPEG keeps its quality and subsampling unless told otherwise.
    if (outputFormat == VL_IMAGE_JPEG && d.fileFormat == VL_IMAGE_JPEG) {
      if (!qualityGiven && d.jpegQuality > 0) saveOptions.jpegQuality = d.jpegQuality;
      saveOptions.jpegSubsampling = d.jpegSubsampling;
    }
  };
  // The filter starts before the pixels are in unless the run needs the whole image
  // first: to write it with --save-input, or to learn the output's format from it.
  const bool readWhileFiltering = saveInputPath.empty() && outputFormat != 0;
  const bool editorShown = !options.playAction || options.playInfo == piDialogDisplay;
  HostDocument doc;
  std::string readError;
  bool pixelsAsked = false, readOutOfMemory = false;
  if (readWhileFiltering) {
    doc.width = int32_t(gImageWidth);
    doc.height = int32_t(gImageHeight);
    doc.depth = bits ? bits : fileBits == 16 ? 16 : 8;
    doc.imageMode = doc.depth == 16 ? piModeRGB48 : piModeRGB;
    options.awaitPixels = [&] {
      pixelsAsked = true;
      HostDocument read;
      try {
        if (!reader.waitForDocument(&read, &readError, &gStop)) return false;
      } catch (const std::bad_alloc&) {
        readOutOfMemory = true;  // said once the run has ended
        return false;
      }
      if (read.width != doc.width || read.height != doc.height || read.depth != doc.depth) {
        readError = inputPath + ": the image's size changed while it was read";
        return false;
      }
      doc = std::move(read);
      progress.show(editorShown ? "in the editor" : "filtering");
      return true;
    };
  } else {
    if (!reader.waitForDocument(&doc, &error)) return readFailed(error);
    if (inputCopy >= 0) ::close(inputCopy);
    takeFileFacts(doc);
    const std::string why = checkFormatOptions(outputFormat);
    if (!why.empty()) return usage(why);
    if (!saveInputPath.empty()) {
      progress.show("writing " + saveInputPath);
      if (!saveDocument(saveInputPath, doc, &error)) {
        progress.clear();
        std::fprintf(stderr, "sorbelhost: cannot write %s\n", error.c_str());
        return 1;
      }
    }
  }
  // The document is filtered in place: a failed run writes nothing, so no copy is kept.
  options.copyDocument = false;
  options.stopRequested = &gStop;
  // The render's progress, and when it began: a run in the editor window renders only
  // after the person pressed OK.
  std::chrono::steady_clock::time_point renderStart;
  bool rendering = false;
  options.progress = [&](int32_t done, int32_t total) {
    if (!rendering) renderStart = std::chrono::steady_clock::now();
    rendering = true;
    char text[64];
    std::snprintf(text, sizeof text, "filtering %3d%%", total > 0 ? int(int64_t(done) * 100 / total) : 0);
    progress.show(text);
  };
  // While the image is still being read the line goes on saying so.
  if (!readWhileFiltering) progress.show(editorShown ? "in the editor" : "filtering");
  gRunning = 1;
  const HostRunResult res = host.run(doc, options);
  gRunning = 0;
  progress.clear();
  endIfStopped();
  if (readWhileFiltering) {
    // A run that ended before it asked for the pixels still names a file that cannot be
    // read, as a run that read it first would have; one that succeeded without asking
    // for any changed nothing: its result is the image as read.
    if (!pixelsAsked) {
      HostDocument rest;
      if (!reader.waitForDocument(&rest, &error)) readError = error;
      else if (res.filtered) doc = std::move(rest);
    }
    if (readOutOfMemory) throw std::bad_alloc();
    if (!readError.empty()) return readFailed(readError);
    if (inputCopy >= 0) ::close(inputCopy);
    if (res.filtered) takeFileFacts(doc);
  }
  const double readSeconds = reader.loadSeconds();
  // The part of Start that ran while the image was still being read is the read's time,
  // not the filter's.
  const double startSeconds =
      res.startSeconds -
      std::clamp(std::chrono::duration<double>(reader.endedAt() - res.startBegan).count(), 0.0, res.startSeconds);
  // With the editor shown, the time before the render is the person's; a render that
  // reported no progress (strength 0 copies the image) took no time of its own.
  const double filterSeconds =
      !editorShown ? startSeconds : rendering ? std::min(secondsSince(renderStart), startSeconds) : 0.0;
  if (!res.filtered) {
    // One line with the cause; a run that could not open its window was refused.
    const std::string why = !host.alerts.empty() ? failureLine(host.alerts) : res.errorString;
    if (why.empty() && res.result == piUserCanceledErr)
      std::fprintf(stderr, "sorbelhost: the filter was cancelled; nothing was written\n");
    else if (why.empty())
      std::fprintf(stderr, "sorbelhost: the filter failed (result %d in selector %d)\n", res.result,
                   res.lastSelector);
    else
      std::fprintf(stderr, "sorbelhost: %s\n", why.c_str());
    return why.rfind("no display", 0) == 0 ? 2 : 1;
  }
  // The action file is written first under a temporary name and renamed once the image
  // is saved, so that a failure leaves neither behind; an interrupt meanwhile removes
  // the temporary files and leaves the targets as they were.
  vl::AtomicFile record(recordPath, vl::AtomicFile::Links::Replace);
  if (!recordPath.empty()) {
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
                   recordPath.c_str(), record.error().c_str());
      return 1;
    }
  }
  // The filter works on RGB: a grey input stays grey only when its result is.
  const bool greyInput = doc.fileChannels <= 2;
  saveOptions.grey = greyInput && isGrey(doc);
  progress.show("writing " + outputName);
  const auto writeStart = std::chrono::steady_clock::now();
  bool saved;
  if (toStdout) {
    // Encoded in memory first (TIFF needs a file it can seek in), then copied out.
    const int encoded = ::memfd_create("sorbelhost-output", MFD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);  // a reader that goes away is a failed write, said in words
    saved = encoded >= 0 && saveDocumentToFile(encoded, outputFormat, outputName, doc, &error, &saveOptions);
    if (encoded < 0) error = outputName + ": " + std::strerror(errno);
    if (saved && (::lseek(encoded, 0, SEEK_SET) != 0 || !copyAll(encoded, STDOUT_FILENO))) {
      saved = false;
      error = outputName + ": " + std::strerror(errno);
    }
    if (encoded >= 0) ::close(encoded);
  } else {
    saved = saveDocument(output, doc, &error, &saveOptions);
  }
  const double writeSeconds = secondsSince(writeStart);
  progress.clear();
  if (!saved) {
    record.discard();
    gActionTemporary[0] = '\0';
    std::fprintf(stderr, "sorbelhost: cannot write %s; nothing was written\n", error.c_str());
    return 1;
  }
  if (!recordPath.empty() && !record.commit() && !record.replaced()) {
    gActionTemporary[0] = '\0';
    std::fprintf(stderr, "sorbelhost: wrote %s, but not the action file %s: %s\n", outputName.c_str(),
                 recordPath.c_str(), record.error().c_str());
    return 1;
  }
  gActionTemporary[0] = '\0';
  // What the output lost of the input, in a line each.
  if (doc.fileChannels == 2 || doc.fileChannels == 4)
    std::fprintf(stderr, "sorbelhost: %s has an alpha channel; the filter works on RGB, so %s is written without it\n",
                 printableText(inputName).c_str(), printableText(outputName).c_str());
  if (greyInput && !saveOptions.grey)
    std::fprintf(stderr, "sorbelhost: %s is grey; the filter works on RGB and its result has colour, so %s is written as RGB\n",
                 printableText(inputName).c_str(), printableText(outputName).c_str());
  // What the file holds: JPEG keeps 8 bits whatever the document's depth.
  const int format = outputFormat;
  const int written = format == VL_IMAGE_JPEG ? 8 : doc.depth;
  std::string editor;
  if (editorShown) {
    char text[64];
    std::snprintf(text, sizeof text, ", %.2f s in the editor", startSeconds - filterSeconds);
    editor = text;
  }
  // On standard error, so that standard output carries the image alone.
  std::fprintf(stderr, "sorbelhost: %s: %d x %d, %d-bit%s %s; read %.2f s, filtered %.2f s%s, written %.2f s\n",
               outputName.c_str(), doc.width, doc.height, written, saveOptions.grey ? " grey" : "", formatName(format),
               readSeconds, filterSeconds, editor.c_str(), writeSeconds);
  return 0;
}

}  // namespace
