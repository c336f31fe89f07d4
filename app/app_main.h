// Start-up of the editing application and its two modes. Exit status: 0 handed back
// (shared memory) or saved (file), -1 failed or cancelled in the file mode, -2 the engine
// could not be loaded.
#pragma once

class QApplication;
class VLApp;

int vlApplicationMain(int argc, char** argv);

// The application's looks: the VlStyle palette, the user-interface font at the
// "UserFontSize" setting (default 9 points) and the application style sheet.
void vlApplyLooks(QApplication& app);

// From now on error reports show the message box (when the platform has a screen) and
// message boxes wait for an answer: a person drives the window. Until then reports are
// one line on standard error and boxes are answered at once (message_box_policy.h).
void appShowReportsOnScreen();

// Started by the filter plug-in: image and parameters arrive through shared memory.
int runSharedMemoryMode(VLApp& app);
// Started with arguments: argv[2] names the image, argv[3] (optional) is an exchange
// preset to render with, without a window.
int runFileMode(VLApp& app, int argc, char** argv);
