// Fontconfig keeps its caches for the life of the process, and D-Bus (used by the X11
// platform of the on-screen tests) a buffer; LeakSanitizer would report them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1"; }
