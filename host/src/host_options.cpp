// sorbelhost's command line: parsing, checks and refusals, and the help text.
#include "host_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"
#include "host/host_descriptor.h"
#include "host/host_params.h"

// Turns the command line into a set of options, or into a refusal that says what is wrong with it.
// parseHostOptions walks the arguments and hands each value to its own parser, stopping at the
// first refusal; --params, --set and --action all add to the same action. checkHostOptions then
// judges the finished set as a whole and tries out the output paths, so it has to run after
// parsing. report prints a refusal and returns its exit status. The signals listed here are the
// ones held back while an output path is tried.
const int kStopSignals[3] = {SIGINT, SIGTERM, SIGHUP};

namespace {

// Shared by the help text and by report, which prints its own hint straight after it and so relies
// on the final newline.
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
  // The separator depends on the position: nothing before the first name, " and " before the last,
  // a comma before the others.
  for (size_t i = 0; i < names.size(); ++i)
    t += std::string(i == 0 ? "" : i + 1 < names.size() ? ", " : " and ") + names[i];
  // toupper is undefined for negative values, which a plain char may hold, hence the cast.
  if (!t.empty()) t[0] = char(std::toupper(static_cast<unsigned char>(t[0])));
  return t;
}

const char* fileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  // Callers have already ruled out regular files, so this covers whatever type the tests above do
  // not name.
  return "a special file";
}

// Whether a file can be written at path: a regular file, a new one or a symbolic link
// (which the finished file replaces), and its folder takes new files. A FIFO or a device
// would block the write or be replaced.
bool checkWritable(const std::string& path, std::string* error) {
  struct stat st;
  // stat follows links, so a link to a folder is refused like the folder itself.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = path + ": is a folder";
    return false;
  }
  // lstat looks at the path itself. A link passes even if it leads to a device, because the link
  // is what gets replaced. A path that does not exist fails the call and passes too, as a new
  // file.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    *error = path + ": " + fileKind(st.st_mode) + ", not a regular file";
    return false;
  }
  // Opening a file there tests the folder in practice rather than judging it from permission bits.
  vl::AtomicFile probe(path, vl::AtomicFile::Links::Replace);
  if (probe.open()) return true;
  *error = path + ": " + probe.error();
  return false;
}

// A decimal number as a person types it: [+-]digits[.digits][e[+-]digits]. strtod alone
// would also take hexadecimal ("0x3"), "inf" and leading spaces.
bool parseNumber(const std::string& text, double* v) {
  size_t i = 0, digits = 0;
  // Moves i past a run of digits and returns how many there were, so the caller can tell an empty
  // run.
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
  // Digits on either side of the point are enough: "5." and ".5" pass, while "." and "+" do not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent mark must be followed by digits, so "1e" and "1e+" are refused.
    if (run() == 0) return false;
  }
  // Anything left over, as in "3x" or "3 ", makes the text invalid; strtod alone would stop there
  // and accept the 3.
  if (i != text.size()) return false;
  *v = std::strtod(text.c_str(), nullptr);
  // "1e999" has the right form but overflows to infinity, so it is refused here.
  return std::isfinite(*v);
}

// Every field between separators, empty ones too ("1,2," is three fields).
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1) parts.push_back(s.substr(start, at - start));
  // The rest after the last separator is always added, so the result has at least one field, even
  // for an empty text. takeParams relies on this when it looks at the last one.
  parts.push_back(s.substr(start));
  return parts;
}

// A value typed by a person: an integer item when it is a whole number, else a float.
DescriptorItem valueItem(PIKey key, double v) {
  if (v == double(int32_t(v)) && v >= -2147483648.0 && v <= 2147483647.0) return integerItem(key, int32_t(v));
  return floatItem(key, v);
}

// The format an option names (png, jpeg, jpg, tiff, tif), or 0.
int formatFromWord(const std::string& word) {
  // The comparison is case-sensitive, so "PNG" gives 0.
  if (word == "png") return VL_IMAGE_PNG;
  if (word == "jpeg" || word == "jpg") return VL_IMAGE_JPEG;
  if (word == "tiff" || word == "tif") return VL_IMAGE_TIFF;
  return 0;
}

// Holds interrupts for a moment (the probe files of the checks), so that none is left
// behind; they take effect when it goes.
class StopsHeld {
public:
  // Blocked signals stay pending rather than being lost. The previous mask is saved for the
  // destructor.
  StopsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &m_previous);
  }
  // Puts the earlier mask back instead of unblocking the three signals, so one that was already
  // blocked before stays blocked.
  ~StopsHeld() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
  // A copy would restore the mask when it was destroyed, while the original still counted on the
  // block.
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;

private:
  sigset_t m_previous;
};

// --params LIST: the nine parameters in their order.
HostRefusal takeParams(const std::string& list, HostOptions& o) {
  const std::vector<std::string> parts = split(list, ',');
  // The count is checked first, since the loop below indexes one field for each entry of kParams.
  // An empty last field gets its own hint, because a trailing comma is easy to overlook.
  if (parts.size() != size_t(kParamCount))
    return usageRefusal("--params needs nine comma-separated numbers, got " + std::to_string(parts.size()) +
                        " items" + (parts.back().empty() ? " (the last one empty)" : ""));
  for (int k = 0; k < kParamCount; ++k) {
    double x;
    PIKey key;
    if (!parseNumber(parts[size_t(k)], &x))
      return usageRefusal("--params item " + std::to_string(k + 1) + " (" + kParams[k].name +
                          ") is not a decimal number: \"" + printableText(parts[size_t(k)]) + "\"");
    keyFromText(kParams[k].scriptKey, &key);
    std::string why;
    // Each value is checked before it is stored. The refusal is a plain one: the option was
    // written correctly and the value is at fault, so the usage lines would not help.
    if (!checkScriptItem(valueItem(key, x), &why)) return plainRefusal("--params: " + why);
    setItem(o.run.action, valueItem(key, x));
  }
  // Set once every item has been accepted; it marks the run as one that plays the collected
  // action.
  o.run.playAction = true;
  return {};
}

// --set KEY=VALUE: one parameter by its key.
HostRefusal takeSet(const std::string& v, HostOptions& o) {
  // The split is at the first equals sign; another one ends up in the value, where parseNumber
  // refuses it.
  const size_t eq = v.find('=');
  PIKey key;
  double x;
  // The test for a missing sign has to come first: npos + 1 wraps to 0, and the whole text would
  // then be read as the value.
  if (eq == std::string::npos || !keyFromText(v.substr(0, eq), &key) || !parseNumber(v.substr(eq + 1), &x))
    return usageRefusal("--set needs KEY=VALUE with a four-character key and a number: " + printableText(v));
  std::string why;
  if (!checkScriptItem(valueItem(key, x), &why)) return plainRefusal("--set " + printableText(v) + ": " + why);
  setItem(o.run.action, valueItem(key, x));
  o.run.playAction = true;
  return {};
}

// --rect X,Y,W,H: four whole numbers, a width and height of at least 1.
HostRefusal takeRect(const std::string& v, HostOptions& o) {
  const std::vector<std::string> parts = split(v, ',');
  double n[4];
  if (parts.size() != 4) return usageRefusal("--rect needs X,Y,W,H");
  for (int k = 0; k < 4; ++k)
    if (!parseNumber(parts[size_t(k)], &n[k]) || n[k] < 0 || n[k] > 2147483647.0 || n[k] != double(int64_t(n[k])))
      return usageRefusal("--rect needs four whole numbers: " + printableText(v));
  // The sums are limited as well as the parts, because the far edges are stored as 32-bit
  // integers. The values are still doubles, so the sums cannot overflow: X 2147483647 with W 1
  // gives 2147483648 and is refused.
  if (n[2] < 1 || n[3] < 1 || n[0] + n[2] > 2147483647.0 || n[1] + n[3] > 2147483647.0)
    return usageRefusal("--rect needs a width and height of at least 1: " + printableText(v));
  // The order changes from X,Y,W,H to top, left, bottom, right, with sizes turned into edges:
  // 10,20,300,200 is stored as 20, 10, 220, 310.
  o.run.rect = PIRect32{int32_t(n[1]), int32_t(n[0]), int32_t(n[1] + n[3]), int32_t(n[0] + n[2])};
  return {};
}

// The options that take a value, and what each needs.
const struct {
  const char* name;
  // Printed when the value is missing, and also by the simpler branches of takeValue when it is
  // malformed.
  const char* needs;
} kValueOptions[] = {{"--params", "--params needs a list"},
                     {"--set", "--set needs KEY=VALUE"},
                     {"--action", "--action needs a file"},
                     {"--record", "--record needs a file"},
                     {"--rect", "--rect needs X,Y,W,H"},
                     {"--bits", "--bits needs 8 or 16"},
                     {"--enlarge", "--enlarge needs a factor greater than 0 and at most 64"},
                     {"--plugin", "--plugin needs a file"},
                     {"--save-input", "--save-input needs a file"},
                     {"--quality", "--quality needs a whole number from 1 to 100"},
                     {"--compression", "--compression needs none, deflate or lzw"},
                     {"--format", "--format needs png, jpeg or tiff"}};

// Option `name` (one of kValueOptions, `needs` its words) with its value.
HostRefusal takeValue(const std::string& name, const char* needs, const std::string& v, HostOptions& o) {
  // A new row in kValueOptions needs its own branch here: a name that no branch tests for falls
  // through to the last one and overwrites the plug-in path.
  if (name == "--params") return takeParams(v, o);
  if (name == "--set") return takeSet(v, o);
  if (name == "--rect") return takeRect(v, o);
  if (name == "--action") {
    std::string error;
    Descriptor d;
    // The items go into a local descriptor first and are merged after the whole file has been read
    // and accepted, so a bad file adds nothing to the action.
    if (!readActionFile(v, &d, &error, checkScriptItem)) return plainRefusal(error);
    for (const DescriptorItem& item : d) setItem(o.run.action, item);
    o.run.playAction = true;
  } else if (name == "--quality") {
    double q;
    // The trunc comparison refuses fractions, so 90.5 is turned down instead of being cut to 90.
    if (!parseNumber(v, &q) || q < 1 || q > 100 || q != std::trunc(q)) return usageRefusal(needs);
    o.save.jpegQuality = int32_t(q);
    // Records that the user chose a quality, so that checkFormatOptions can refuse it for output
    // that is not JPEG.
    o.qualityGiven = true;
  } else if (name == "--compression") {
    if (v != "none" && v != "deflate" && v != "lzw") return usageRefusal(needs);
    // The word was checked just above, so what remains after none and lzw is deflate.
    o.save.tiffCompression = v == "none" ? VL_TIFF_NONE : v == "lzw" ? VL_TIFF_LZW : VL_TIFF_DEFLATE;
    o.compressionGiven = true;
  } else if (name == "--format") {
    // The assignment is intended: the format is stored and tested in one step, with 0 meaning an
    // unknown word.
    if (!(o.format = formatFromWord(v))) return usageRefusal(needs);
  } else if (name == "--bits") {
    if (v != "8" && v != "16") return usageRefusal(needs);
    o.bits = std::atoi(v.c_str());
  } else if (name == "--enlarge") {
    // The factor is parsed straight into the options; a refused one may stay there, but the
    // refusal ends the parsing.
    if (!parseNumber(v, &o.enlarge) || o.enlarge <= 0 || o.enlarge > 64) return usageRefusal(needs);
  } else {
    (name == "--record" ? o.recordPath : name == "--save-input" ? o.saveInputPath : o.pluginPath) = v;
  }
  return {};
}

// Options without a value; false for an unknown one.
bool takeFlag(const std::string& arg, HostOptions& o) {
  if (arg == "--about")
    o.about = true;
  else if (arg == "--quiet" || arg == "-q")
    o.quiet = true;
  else if (arg == "--dialog")
    o.run.playInfo = piDialogDisplay;
  else
    return false;
  return true;
}

}  // namespace

// Both kinds of refusal carry status 2; they differ in whether report adds the usage lines.
HostRefusal usageRefusal(const std::string& line) { return {2, line, true}; }
HostRefusal plainRefusal(const std::string& line) { return {2, line, false}; }

int report(const HostRefusal& refusal) {
  if (refusal.usage)
    std::fprintf(stderr, "sorbelhost: %s\n\n%sTry sorbelhost --help for more.\n", refusal.line.c_str(), kSynopsis);
  else
    std::fprintf(stderr, "sorbelhost: %s\n", refusal.line.c_str());
  return refusal.status;
}

ParsedCommandLine parseHostOptions(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  HostOptions& o = parsed.options;
  // Set before the arguments are read, so that --plugin can replace it.
  o.pluginPath = defaultPluginPath();
  bool optionsEnded = false;
  // A refusal ends the loop, so the first mistake is the one reported.
  for (int i = 1; i < argc && !parsed.refusal; ++i) {
    std::string arg = argv[i];
    // A lone "-" is a file name, standing for standard input or output, and after "--" everything
    // is a name, even if it starts with a dash.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      if (o.input.empty()) o.input = arg;
      else if (o.output.empty()) o.output = arg;
      else parsed.refusal = usageRefusal("too many file names");
      continue;
    }
    // --option=value
    const size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    // The equals sign is looked for only in arguments that start with two dashes; "-q=1" stays
    // whole and ends up as an unknown option.
    const bool hasInline = eq != std::string::npos;
    // The value has to be copied out before the next line cuts arg down to the bare name that the
    // table is searched for.
    const std::string inlineValue = hasInline ? arg.substr(eq + 1) : std::string();
    if (hasInline) arg.erase(eq);
    const auto valued = std::find_if(std::begin(kValueOptions), std::end(kValueOptions),
                                     [&](const auto& v) { return arg == v.name; });
    if (valued != std::end(kValueOptions)) {
      // The next argument is taken as the value whatever it looks like: in "--rect --quiet" the
      // second word goes to takeRect, which refuses it. The bounds test keeps ++i from running
      // past the end.
      if (!hasInline && i + 1 >= argc) parsed.refusal = usageRefusal(valued->needs);
      else parsed.refusal = takeValue(arg, valued->needs, hasInline ? inlineValue : argv[++i], o);
    } else if (hasInline) {
      // "--=x" leaves just "--" once the value is cut off, which calls for a different message.
      parsed.refusal = usageRefusal(printableText(arg) + (arg.size() > 2 ? " takes no value" : ": an option is needed before ="));
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help" || arg == "--version") {
      // Takes effect at once: later arguments are not examined, and missing file names do not
      // matter.
      parsed.command = arg == "--version" ? HostCommand::kVersion : HostCommand::kHelp;
      return parsed;
    } else if (!takeFlag(arg, o)) {
      parsed.refusal = usageRefusal("unknown option " + printableText(arg));
    }
  }
  return parsed;
}

// Kept apart from checkHostOptions because the format may not be known yet: with OUTPUT - and no
// --format it comes from the input.
HostRefusal checkFormatOptions(const HostOptions& o, int format) {
  if (o.qualityGiven && format != VL_IMAGE_JPEG) return usageRefusal("--quality applies to JPEG output only");
  if (o.compressionGiven && format != VL_IMAGE_TIFF) return usageRefusal("--compression applies to TIFF output only");
  return {};
}

HostRefusal checkHostOptions(const HostOptions& o) {
  // The About box needs no files, so the checks below do not apply to it.
  if (o.about) return {};
  if (o.input.empty() || o.output.empty()) return usageRefusal("INPUT and OUTPUT are needed");
  // A format given for a named file could contradict its extension, so it is refused rather than
  // ignored.
  if (o.format && !o.toStdout()) return usageRefusal("--format is for an OUTPUT of -; a file's format comes from its extension");
  if (o.saveInputPath == "-" || o.recordPath == "-") return usageRefusal("only INPUT and OUTPUT may be -");
  // Without this the host would sit waiting for image data to be typed in.
  if (o.fromStdin() && ::isatty(STDIN_FILENO))
    return plainRefusal("INPUT - reads the image from standard input, which is a terminal");
  if (o.toStdout() && ::isatty(STDOUT_FILENO))
    return plainRefusal("OUTPUT - writes the image to standard output, which is a terminal");
  // The result is 0 when standard output has no --format or the extension is unknown. The format
  // check is then skipped; the loop below refuses the unknown extension.
  const int outputFormat = o.toStdout() ? o.format : vlImageSaveFormat(o.output.c_str());
  if (outputFormat)
    if (HostRefusal r = checkFormatOptions(o, outputFormat)) return r;
  // Everything the run is to write must be writable before it starts.
  std::string error;
  for (const std::string* image : {&o.output, &o.saveInputPath}) {
    // --save-input is optional, and standard output has no path to try out.
    if (image->empty() || (image == &o.output && o.toStdout())) continue;
    const StopsHeld held;  // the probe file never stays behind
    // The extension is tested first, so no probe file is made for a name that is refused anyway.
    if (!vlImageSaveFormat(image->c_str()))
      return plainRefusal(printableText(*image) + ": unknown image type; use .png, .jpg, .jpeg, .tif or .tiff");
    if (!checkWritable(*image, &error)) return plainRefusal("cannot write " + printableText(error));
  }
  if (!o.recordPath.empty()) {
    const StopsHeld held;
    if (!checkWritable(o.recordPath, &error)) return plainRefusal("cannot write the action file " + printableText(error));
  }
  // Reading a FIFO or a device could wait for ever: only regular files are read.
  struct stat st;
  // stat follows links, so a link to a regular file is accepted. An input that does not exist
  // passes here and is left for the loader to report.
  if (!o.fromStdin() && ::stat(o.input.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return plainRefusal(printableText(o.input) + ": " + fileKind(st.st_mode) + ", not a regular file");
  return {};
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
  // Names, ranges and defaults come from the table, so they follow a change to it. The word "nine"
  // in the fixed text here and in takeParams has to be changed by hand.
  for (const ParamSpec& p : kParams) {
    char range[32];
    // %g drops trailing zeros, which keeps a range such as 0..1 narrow enough for its column.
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

