// Where the backing files of the shared segments lie. Both processes compute the same
// folder from the same rule:
//   base   = the first of "/tmp", "TMPDIR", "TMP", "TEMP" that exists as a folder (relative
//            names against the working folder, made absolute), "/tmp" when none does,
//            followed by "/boost_interprocess_" and $USER (empty when unset);
//   folder = base + "/Varnel_IPC" when the boot time can be read, else base itself.
// The environment variable VL_IPC_DIR, when set and not empty, names the folder instead
// (tests and side-by-side runs use it; the plug-in's child inherits it).
//
// The folders are private: created with mode 0700, and an existing one must be a real
// folder (not a symbolic link) owned by this user; group or other access on our own
// folder is removed.
#pragma once

#include <string>

// The folder of the backing files, without creating anything.
std::string ipcFolder();

// Creates (or checks) the folder of ipcFolder() and its base, as above. Throws
// boost::interprocess::interprocess_exception with the reason on failure.
void ipcPrepareFolder();

// Creates path as a private folder or checks an existing one (see above); its parent must
// exist. Throws boost::interprocess::interprocess_exception with the reason.
void ipcPreparePrivateFolder(const std::string& path);

// Full path of a segment's backing file.
std::string ipcFilePath(const std::string& name);
