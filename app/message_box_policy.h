// Message boxes wait for a person. A run that nobody watches (a silent or scripted host
// run, a render from the command line) must never wait in one: once the policy is
// installed, every modal message box of such a run is answered as soon as it opens with
// the answer that declines (its Cancel or No button, OK when that is all it has, else no
// button), without being put on the screen, and its words go to the trace and, as one
// line, to standard error. Other
// dialogs of such a run are not put on the screen either. The start-up installs the
// policy; a mode that hands the window to a person says so with vlSetPersonAtScreen.
#pragma once

class QApplication;

// From now on message boxes need vlSetPersonAtScreen(true) to be shown.
void vlInstallMessageBoxPolicy(QApplication& app);
void vlSetPersonAtScreen(bool present);
// Whether a person is expected to answer boxes: true where the policy was never
// installed (the tests drive boxes themselves).
bool vlPersonAtScreen();
