#pragma once

// How long a test waits for a window to become active or exposed. A test machine
// running many tests at once can take seconds; the wait ends as soon as the window is
// ready, so a generous limit costs nothing.
inline constexpr int kWindowWaitMs = 30000;
