/*
 * Locates the engine library and builds the version text for the host, a plug-in and that engine.
 * The plug-in is loaded to ask its version, while the engine's is read from its resolved file name
 * alone. A plug-in that cannot load or an engine that is not found becomes a line of the text.
 */
#include "host/host_versions.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "host/plugin_host.h"

namespace {

std::string programFolder() {
  char self[PATH_MAX];
  // readlink writes no terminating null, so the string is built from the returned length;
  // /opt/app/bin/tool then gives /opt/app/bin.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  std::string dir(self, size_t(n));
  return dir.erase(dir.find_last_of('/'));
}

}  // namespace

std::string defaultEnginePath() {
  const char* path = std::getenv("VL_ENGINE_LIB");
  if (path && *path) return path;
  const std::string dir = programFolder();
  for (const char* relative : {"/" VL_BIN_TO_LIB "/libvlisorbel30.so", "/../engine/libvlisorbel30.so"}) {
    const std::string candidate = dir + relative;
    if (::access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  // Neither candidate was readable; the first one's path is still returned, so versionText can
  // name it.
  return dir + "/" VL_BIN_TO_LIB "/libvlisorbel30.so";
}

std::string libraryFileVersion(const std::string& path) {
  char resolved[PATH_MAX];
  // Links are followed first: libvlisorbel30.so pointing to libvlisorbel30.so.3.1 gives 3.1.
  if (!::realpath(path.c_str(), resolved)) return std::string();
  const std::string file = resolved;
  const std::string name = file.substr(file.find_last_of('/') + 1);
  const size_t so = name.find(".so.");
  if (so == std::string::npos) return std::string();
  const std::string version = name.substr(so + 4);
  if (version.empty() || version.find_first_not_of("0123456789.") != std::string::npos) return std::string();
  return version;
}

std::string versionText(const std::string& pluginPath) {
  std::string text = "sorbelhost " VL_VERSION "\n";
  const std::string pluginName = pluginPath.substr(pluginPath.find_last_of('/') + 1);
  PluginHost host;
  std::string error;
  if (!host.load(pluginPath, &error))
    text += "plug-in " + pluginName + ": cannot load it: " + error + "\n";
  else if (host.version().empty())
    text += "plug-in " + pluginName + ": tells no version\n";
  else
    text += "plug-in " + pluginName + " " + host.version() + "\n";
  const std::string engine = defaultEnginePath();
  const std::string engineVersion = libraryFileVersion(engine);
  // Tested before the version, since a missing file yields an empty one too.
  if (::access(engine.c_str(), R_OK) != 0)
    text += "engine libvlisorbel30: not found at " + engine + "\n";
  else if (engineVersion.empty())
    text += "engine libvlisorbel30: " + engine + " names no version\n";
  else
    text += "engine libvlisorbel30 " + engineVersion + "\n";
  return text;
}
