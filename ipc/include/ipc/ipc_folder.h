// Where the backing files of the shared segments lie. The user's folder:
//   base   = $XDG_RUNTIME_DIR when it is set and private (a folder of this user that
//            nobody else may enter); else the first of "/tmp", "TMPDIR", "TMP", "TEMP"
//            that exists as a folder (relative names against the working folder, made
//            absolute), "/tmp" when none does, followed by "/boost_interprocess_" and
//            $USER (the numeric user id when $USER is unset);
//   folder = base + "/Varnel_IPC" when the boot time can be read, else base itself.
// The environment variable VL_IPC_DIR, when set and not empty, names the folder instead.
// Each run of the plug-in makes a fresh private folder inside the user's folder for its
// segments and hands it to the application it starts in VL_IPC_DIR, so that runs side
// by side never meet.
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

// The user's folder as above, ignoring a run folder in use, and its creation.
std::string ipcUserFolder();
void ipcPrepareUserFolder();

// The system's reason (errno) of the last folder failure thrown above, 0 when it had none
// (a folder of another user, say).
int ipcLastFolderError();

// Makes a fresh private folder (mode 0700) inside the user's folder, with the file
// kRunOwnerFile naming this process ("PID START", its start time in clock ticks after
// boot), and returns its path; throws boost::interprocess::interprocess_exception with
// the reason. Run folders left by runs that are gone (killed with their editor) are
// removed first.
std::string ipcCreateRunFolder();
extern const char kRunOwnerFile[];
// Removes the run folders in the user's folder whose owner is gone: real folders of this
// user only, never one whose owner still runs.
void ipcRemoveStaleRunFolders();
// From now on this process's segments lie in path (empty: the rule above again).
void ipcUseRunFolder(const std::string& path);
// Removes the segment files and the owner file of a run folder and the folder itself
// (left in place when something else was put in it).
void ipcRemoveRunFolder(const std::string& path);

// Full path of a segment's backing file.
std::string ipcFilePath(const std::string& name);
