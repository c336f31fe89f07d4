// The application's answers to --help and --version, given before anything else starts
// (no display, no channel, no engine needed).
#pragma once

#include <string>

// The text of --help: the synopsis, the two modes, options, exit status, environment and
// examples (scripts/help-to-man.sh makes the manual page of it).
std::string appHelpText();

// When the only argument is --help or --version: prints its text on standard output and
// returns true with the program's exit status (0, or -1 when standard output cannot be
// written). Any other start returns false.
bool appAnswerInfoOption(int argc, char** argv, int* status);
