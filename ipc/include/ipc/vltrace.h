// The file trace: one line per call appended to /tmp/vltrace.txt while the environment
// variable VLTRACE is set (any value; tested on every call). Lines read
// "<message> - <value>\n"; messages start "VA-" in the plug-in and the shared-memory
// channel and "VQ-" in the application. Without VLTRACE, or when the file cannot be
// opened safely, nothing is written and no file is touched.
//
// The file is opened without following symbolic links, created with mode 0600 and used
// only when it is a regular file owned by this user. VL_TRACE_FILE, when set and not
// empty, names another file (tests use it). Each line is a single append, so the plug-in
// and the application may trace at the same time.
#pragma once

void VLTRACE(const char* message, const void* pointer);  // "%s - %p\n"
void VLTRACE(const char* message, const char* text);     // "%s - %s\n"
void VLTRACE(const char* message, int value);            // "%s - %d\n"
void VLTRACE(const char* message, double value);         // "%s - %e\n"

// Starts a new trace file (truncating it) with the title and a block of system
// information. The plug-in calls it once per host session.
void VLTRACE_INIT(const char* title);

// The file the trace writes to: VL_TRACE_FILE or "/tmp/vltrace.txt".
const char* vlTraceFilePath();
