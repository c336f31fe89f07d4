// The one-line debug log of the inspection functions, kept in the temporary folder.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "foundation/debug_text.h"

int appendDebugLog(const char* text) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  FILE* f = std::fopen((dir / "dbg.log").c_str(), "a+");
  if (!f) return 0;
  std::fprintf(f, "%s\n", text ? text : "");
  std::fclose(f);
  return 1;
}
