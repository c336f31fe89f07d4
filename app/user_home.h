// The user's files of the editor (settings, presets, the effects database, caches) live in
// the XDG folders: $XDG_CONFIG_HOME and $XDG_DATA_HOME, by default ~/.config and
// ~/.local/share. Without HOME the home is the account's (from the user database); a home
// that names no existing folder is never made. Where the files then have no folder, the
// run keeps nothing, says so in one line and goes on (a render still renders).
#pragma once

#include <string>

struct VlUserHome {
  std::string home;        // the home folder, empty when there is none
  bool keepsConfig = true; // the settings have a folder (it exists or may be made)
  bool keepsData = true;   // so have the presets and the database
  std::string problem;     // why there is no home, when there is none
};

// From the environment and the account: home is HOME (null when unset), accountHome the
// account's home folder (null when none), configHome and dataHome are XDG_CONFIG_HOME and
// XDG_DATA_HOME (used when absolute); isFolder tells whether a path is an existing folder.
VlUserHome vlFindUserHome(const char* home, const char* accountHome, const char* configHome, const char* dataHome,
                          bool (*isFolder)(const char*));

// At start-up, before anything reads the settings: sets HOME from the account when it is
// unset; points each XDG folder (config, data, cache) that would lie in a missing home at a
// path that can never be made, so nothing is written anywhere for it, and then says on
// standard error, in one line, what is not kept. Returns whether the settings and data are
// kept.
bool vlPrepareUserHome();
