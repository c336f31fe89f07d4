// sorbelhost's command line: the options as one struct, parsed by one function and checked
// in one place, and its refusals (status 2 and one line) before any work.
#pragma once

#include <cstddef>
#include <string>

#include "host/plugin_host.h"
#include "vlimageio.h"

struct HostOptions {
  std::string input, output;  // file names; "-" for standard input and output
  std::string pluginPath;     // --plugin, else the plug-in installed with the host
  std::string recordPath;     // --record
  std::string saveInputPath;  // --save-input
  HostRunOptions run;         // --params, --set, --action, --dialog and --rect
  bool about = false, quiet = false;
  int bits = 0;               // --bits: 8 or 16, 0 for the file's own
  double enlarge = 1.0;       // --enlarge
  ImageSaveOptions save{};    // --quality and --compression
  bool qualityGiven = false, compressionGiven = false;
  int format = 0;             // --format (a VL_IMAGE_ value) for an OUTPUT of -

  bool fromStdin() const { return input == "-"; }
  bool toStdout() const { return output == "-"; }
  std::string inputName() const { return fromStdin() ? "standard input" : input; }
  std::string outputName() const { return toStdout() ? "standard output" : output; }
  // The run shows the editor window: no parameters were given, or --dialog.
  bool editorShown() const { return !run.playAction || run.playInfo == piDialogDisplay; }
};

// A command line refused before any work: its status (2, none when 0) and its line, which
// the synopsis follows when the words of the command line itself are wrong.
struct HostRefusal {
  int status = 0;
  std::string line;
  bool usage = false;
  explicit operator bool() const { return status != 0; }
};
HostRefusal usageRefusal(const std::string& line);
HostRefusal plainRefusal(const std::string& line);
// Prints the refusal on standard error ("sorbelhost: LINE") and returns its status.
int report(const HostRefusal& refusal);

// What a command line asks for: a run (or the About box), or a text on standard output.
enum class HostCommand { kRun, kHelp, kVersion };
struct ParsedCommandLine {
  HostCommand command = HostCommand::kRun;
  HostOptions options;
  HostRefusal refusal;
};

// The arguments argv[1 .. argc - 1], left to right: the first --help or --version ends
// the parse (with the options before it, so that --version names an earlier --plugin),
// and so does the first refusal. Options that take a value take it from the next
// argument or after "=". --action reads its file here.
ParsedCommandLine parseHostOptions(int argc, const char* const* argv);

// The checks of a parsed run before it reads a pixel, in this order: the file names
// needed, what - may stand for, terminals for standard streams, the options of the
// output's format when the name tells it, every file to write (its folder takes a new
// file, no folder, FIFO or device in its place) and the input (a regular file). Probe
// files made on the way are removed, also under an interrupt.
HostRefusal checkHostOptions(const HostOptions& o);

// The --quality and --compression refusal for an output of `format`, none when they fit.
HostRefusal checkFormatOptions(const HostOptions& o, int format);

// The help text, the synopsis first.
std::string helpText();

// The interrupts the host ends on (SIGINT, SIGTERM, SIGHUP).
extern const int kStopSignals[3];
