#include "app_main.h"

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its caches for the life of the process, and D-Bus (used by the X11
// platform) a buffer; LeakSanitizer would report them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1"; }
#endif

int main(int argc, char** argv) { return vlApplicationMain(argc, argv); }
