// Whether a key is down on the display server right now, asked of the server itself: a
// program on a busy machine can read a key's release long before the press that follows it.
#pragma once

#include <cstdint>

// True when the display server reports the key with this native scan code as held down;
// false when it is up, or where the platform cannot tell (then the events alone decide).
bool keyHeldOnDisplay(std::uint32_t nativeScanCode);
