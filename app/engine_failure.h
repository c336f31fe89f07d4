// The cause of a failed render in words, from the engine's return code, as the editor
// reports it and hands it back to the plug-in.
#pragma once

#include <string>

// The engine's "out of memory" code (its failure code 102 less 1000).
constexpr int kEngineOutOfMemory = -898;

// Text for a render of a width x height image at bitsPerChannel that returned rc (not 1,
// done, nor 0, cancelled). Memory failures say "not enough memory to filter a W x H
// image (needs about N GB)"; others name the failure and the code.
std::string engineFailureText(int rc, int width, int height, int bitsPerChannel);
