/*
 * Answers a lone --help or --version from text fixed at compile time. The option check picks the
 * text, prints it and tells the caller through its result whether the run is over; the exit status
 * travels separately, so a failed write still ends the run.
 */
#include "app_usage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string appHelpText() {
  // The VL_BIN_TO_ macros must expand to string literals, since the compiler joins them with the
  // lines around them. The 255 and 254 under "Exit status" are the program's -1 and -2 as a shell
  // sees them, which keeps the low eight bits: 256 - 1 = 255 and 256 - 2 = 254.
  return "usage: varnelsorbel3\n"
         "       varnelsorbel3 IGNORED IMAGE [PRESET]\n"
         "       varnelsorbel3 --help | --version\n"
         "\n"
         "The editing application of the Sorbel filter: it smooths surfaces and noise in a\n"
         "photograph while keeping edges crisp, with controls to accent edges and keep fine\n"
         "texture, and shows the result as a live preview.\n"
         "\n"
         "Without arguments it is the filter plug-in's editor: the plug-in (sorbelfilter.so,\n"
         "run by a host such as sorbelhost) starts it and hands it the image and the\n"
         "parameters through shared memory; OK renders the whole image and hands it back.\n"
         "\n"
         "With arguments it works on an image file: the first argument is not read, the\n"
         "second names a PNG, JPEG or TIFF image, which opens in the editor window. OK\n"
         "renders the whole image and writes it over that same file; Cancel, or closing the\n"
         "window, leaves the file as it was. With a third argument, the text of an exchange\n"
         "preset (XML, values times 1000), it renders at once without a window.\n"
         "\n"
         "A run that shows no window needs no display. One that needs the window and finds\n"
         "no display that opens ends at once saying so (\"no display: DISPLAY is not set\").\n"
         "\n"
         "Options (only as the one argument):\n"
         "  --help     this text\n"
         "  --version  the version of this program\n"
         "\n"
         "Exit status:\n"
         "  0    the image was written, or the run's result (done, cancelled or failed) was\n"
         "       handed back to the plug-in\n"
         "  255  the run failed, or an image file's run was cancelled (the report names the\n"
         "       cause)\n"
         "  254  the engine could not be loaded\n"
         "\n"
         "Environment:\n"
         "  VL_ENGINE_LIB      the engine to load (default: " VL_BIN_TO_LIB "/libvlisorbel30.so from\n"
         "                     this program's folder; in a build tree ../engine/)\n"
         "  VL_IMAGEIO_LIB     the image module that reads and writes image files (default:\n"
         "                     " VL_BIN_TO_PKGLIB "/libvlImageIO.so; in a build tree ../imageio/)\n"
         "  VL_PRESETS_SOURCE  the built-in preset collections put into the presets folder\n"
         "                     (default: " VL_BIN_TO_PKGDATA "/presets; in a build tree presets/)\n"
         "  VLTRACE            when set, the run's trace is appended to VL_TRACE_FILE\n"
         "  VL_TRACE_FILE      the trace file (default /tmp/vltrace.txt)\n"
         "  QT_QPA_PLATFORM    Qt's platform (offscreen shows no window)\n"
         "\n"
         "Examples:\n"
         "  cp photo.png copy.png && varnelsorbel3 - copy.png\n"
         "  varnelsorbel3 - copy.png '<VarnelSorbel3 Version=\"3.1\"><Parameters PARAM_GROUP=\"Smooth\" CIT=\"2000\"/></VarnelSorbel3>'\n";
}

bool appAnswerInfoOption(int argc, char** argv, int* status) {
  // argc counts the program's name, so 2 means exactly one argument. "varnelsorbel3 --help
  // copy.png" has argc 3 and goes on as an image run. On a false return *status is left untouched,
  // so the caller may read it only after true.
  if (argc != 2) return false;
  std::string text;
  if (std::strcmp(argv[1], "--help") == 0) text = appHelpText();
  else if (std::strcmp(argv[1], "--version") == 0) text = "varnelsorbel3 " VL_VERSION "\n";
  else return false;
  // Standard output may be buffered, so fputs() can succeed while the text is still in memory; the
  // flush brings an error such as a full disk to light here. When fputs() fails the flush is
  // skipped, which leaves errno as the failed write set it for the message below.
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  if (!written) std::fprintf(stderr, "varnelsorbel3: cannot write to standard output: %s\n", std::strerror(errno));
  *status = written ? 0 : -1;
  // True even after a failed write: the option was recognised, and going on would start the
  // editor.
  return true;
}
