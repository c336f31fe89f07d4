// Alerts and the About box.
#include "alerts.h"

#include <cstdio>
#include <syslog.h>

// Sends messages to callbacks the host installs, each kept with the context pointer that is handed
// back to it. showAlert is the common route: userCanceled sets the cancel result before calling
// it, and DoAbout turns the button it returns into a web page opened through browse. Without an
// alert handler the text goes to standard error; without a wait handler showWaitWindow reports
// false.
const char kHostMakerUrl[] = "https://www.varnellabs.com/hosts";
const char kPluginMakerUrl[] = "https://www.varnellabs.com";

namespace {

PIAlertHandler gAlertHandler = nullptr;
void* gAlertContext = nullptr;
PIWaitHandler gWaitHandler = nullptr;
void* gWaitContext = nullptr;

// Opens url through the host's file-list suite; nothing when the suite is not offered.
void browse(const char* url) {
  if (!sSPBasic || !sSPBasic->acquireSuite) return;
  const void* suite = nullptr;
  if (sSPBasic->acquireSuite(kPIGetFileListSuite, kPIGetFileListSuiteVersion, &suite) != 0 || !suite) return;
  const PIGetFileListSuite* fileList = static_cast<const PIGetFileListSuite*>(suite);
  if (fileList->browseUrl) fileList->browseUrl(url);
  // Balances the acquire above, also when the suite has no browseUrl and nothing was opened.
  if (sSPBasic->releaseSuite) sSPBasic->releaseSuite(kPIGetFileListSuite, kPIGetFileListSuiteVersion);
}

}  // namespace

VL_PLUGIN_EXPORT void PluginSetAlertHandler(PIAlertHandler handler, void* context) {
  gAlertHandler = handler;
  gAlertContext = context;
}

int showAlert(const char* title, const char* text, const char* const* buttons, int buttonCount) {
  if (gAlertHandler) {
    const int pressed = gAlertHandler(gAlertContext, title, text, buttons, buttonCount);
    // An index outside the list becomes 0, so callers may index their buttons with the result:
    // with 3 buttons, both -1 and 3 come back as 0.
    return pressed >= 0 && pressed < buttonCount ? pressed : 0;
  }
  std::fprintf(stderr, "sorbelfilter: %s: %s", title, text);
  if (buttonCount > 1) {
    // Three buttons A, B and C print as "  [A | B | C]"; a single button offers no choice and is
    // left out.
    for (int i = 0; i < buttonCount; ++i) std::fprintf(stderr, "%s%s", i ? " | " : "  [", buttons[i]);
    std::fputs("]", stderr);
  }
  std::fputs("\n", stderr);
  return 0;
}

VL_PLUGIN_EXPORT void PluginSetWaitHandler(PIWaitHandler handler, void* context) {
  gWaitHandler = handler;
  gWaitContext = context;
}

bool showWaitWindow(const char* title, const char* text, double intervalSeconds, PIWaitCheck check,
                    void* checkContext) {
  if (!gWaitHandler) return false;
  gWaitHandler(gWaitContext, title, text, intervalSeconds, check, checkContext);
  return true;
}

void userCanceled(const char* text) {
  if (gResult) *gResult = piUserCanceledErr;
  if (text) {
    static const char* const ok[] = {"OK"};
    showAlert("Cannot Proceed", text, ok, 1);
  }
}

void DoAbout() {
  syslog(LOG_USER | LOG_INFO, "DoAbout is: %d\n", 16000);
  const char* const buttons[] = {"OK", kHostMakerUrl, kPluginMakerUrl};
  const int pressed = showAlert("About Varnel Sorbel",
                                "Varnel Sorbel 3 - smooths surfaces and noise while keeping edges crisp",
                                buttons, 3);
  if (pressed == 0) {
    syslog(LOG_USER | LOG_INFO, "DoAbout ok clicked.\n");
  } else {
    // Buttons 1 and 2 have their address as title, so the title is passed on as the URL.
    browse(buttons[pressed]);
  }
}
