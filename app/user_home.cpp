/*
 * Settles which home folder the run uses and whether settings and data can be kept. The decision
 * is made from plain arguments, and a second step applies it to the process environment. That step
 * must come before other code reads these variables, and while no other thread uses the
 * environment.
 */
#include "user_home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// No folder can ever be made below a device file: every write for it fails.
const char kNowhere[] = "/dev/null/no-home";

bool given(const char* v) { return v && *v; }
bool absolute(const char* v) { return v && v[0] == '/'; }

bool existingFolder(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The account's home folder from the user database, empty when it has none.
std::string accountHome() {
  // sysconf() gives -1 when it knows no limit; 16384 bytes are used then.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_t(size > 0 ? size : 16384));
  struct passwd entry, *found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return std::string();
  // Copied into the string here, because pw_dir points into the local buffer.
  return found->pw_dir;
}

}  // namespace

// A HOME that is set but is no folder is reported, without falling back to the account's folder;
// an empty HOME counts as unset.
VlUserHome vlFindUserHome(const char* home, const char* account, const char* configHome, const char* dataHome,
                          bool (*isFolder)(const char*)) {
  VlUserHome found;
  if (given(home)) {
    if (isFolder(home)) found.home = home;
    else found.problem = std::string("the home folder ") + home + " does not exist";
  } else if (given(account) && isFolder(account)) {
    found.home = account;
  } else {
    found.problem = given(account) ? std::string("HOME is not set and the account's home folder ") + account +
                                         " does not exist"
                                   : std::string("HOME is not set and the account has no home folder");
  }
  // Without a home, an absolute XDG path still keeps its own kind of file.
  found.keepsConfig = !found.home.empty() || absolute(configHome);
  found.keepsData = !found.home.empty() || absolute(dataHome);
  return found;
}

bool vlPrepareUserHome() {
  const std::string account = accountHome();
  const VlUserHome found = vlFindUserHome(std::getenv("HOME"), account.empty() ? nullptr : account.c_str(),
                                          std::getenv("XDG_CONFIG_HOME"), std::getenv("XDG_DATA_HOME"), existingFolder);
  if (!found.home.empty()) {
    ::setenv("HOME", found.home.c_str(), 1);
    return true;
  }
  // The keeps flags were worked out before this loop, so they reflect the user's own values and
  // not kNowhere.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    if (!absolute(std::getenv(name))) ::setenv(name, kNowhere, 1);
  if (found.keepsConfig && found.keepsData) return true;
  const char* what = !found.keepsConfig && !found.keepsData ? "settings, presets and the effects database are"
                     : !found.keepsConfig                    ? "settings are"
                                                             : "presets and the effects database are";
  std::fprintf(stderr, "varnelsorbel3: %s; %s not kept in this run\n", found.problem.c_str(), what);
  return false;
}
