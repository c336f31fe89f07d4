// Temporary limit of the OpenMP thread count, for one controlling thread.
#pragma once

// Remembers the runtime's current maximum thread count and limits it to
// min(n, that count) (at least 1).
void setThreadCount(int n);
// Sets the remembered count again (4 before the first setThreadCount).
void restoreThreadCount();
