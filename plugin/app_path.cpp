// The editing application's path.
#include "app_path.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// The folder of this plug-in's own file.
std::string pluginFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&vlApplicationPath), &info) || !info.dli_fname) return std::string();
  char resolved[PATH_MAX];
  const std::string file = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  const size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

}  // namespace

const char* vlApplicationPath() {
  const char* path = std::getenv("VL_APP_PATH");
  if (path && *path) return path;
  // Installed: <prefix>/lib/vlisorbel/sorbelfilter.so and <prefix>/bin/varnelsorbel3; in a
  // build tree: plugin/sorbelfilter.so and app/varnelsorbel3.
  static const std::string found = [] {
    const std::string dir = pluginFolder();
    for (const char* relative : {"/" VL_PKGLIB_TO_BIN "/varnelsorbel3", "/../app/varnelsorbel3"}) {
      const std::string candidate = dir + relative;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return dir + "/" VL_PKGLIB_TO_BIN "/varnelsorbel3";  // named in the launch failure
  }();
  return found.c_str();
}
