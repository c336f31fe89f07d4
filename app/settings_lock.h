// Qt guards the settings file with a lock file beside it ("varnelsorbel3.conf.lock") that
// names the process holding it. A lock that names no process (an empty file, left by an
// editor killed while it made it) is taken as stale by Qt only after 30 s, and every
// settings write of the next start waits that long (some of them under the first-start
// lock, so other editors starting then wait too). At start-up the lock is looked at once,
// with a short stale time of our own.
#pragma once

#include <QString>

// How old a lock that names no process must be to be taken as left behind.
inline constexpr int kSettingsStaleLockMs = 500;

// Removes the lock of settingsFile when the process it names has ended (at once) or, when
// it names none, once it is older than staleMs (waiting for that at most one and a half
// times staleMs). A lock of a running process stays. Returns whether no lock is left.
bool vlClearStaleSettingsLock(const QString& settingsFile, int staleMs = kSettingsStaleLockMs);
