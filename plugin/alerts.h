// The plug-in's user interface: the one alert through which every failure of a run is
// shown and every cancel is returned, the About box, and the wait window's frame. Alerts
// go to the host's alert handler when it installed one (the host shows them), else to
// standard error; the wait window needs the host's wait handler.
#pragma once

#include "host/filter_host.h"
#include "plugin_globals.h"

// Installed by the host (optional export); a null handler removes it.
VL_PLUGIN_EXPORT void PluginSetAlertHandler(PIAlertHandler handler, void* context);

// Sets the result -128 (user cancelled); with a text, shows "Cannot Proceed" with it.
void userCanceled(const char* text);

// The About selector.
void DoAbout();

// Shows a message box; returns the index of the button pressed (0 without a handler).
int showAlert(const char* title, const char* text, const char* const* buttons, int buttonCount);

// Installed by the host (optional export); a null handler removes it.
VL_PLUGIN_EXPORT void PluginSetWaitHandler(PIWaitHandler handler, void* context);

// Shows the host's modal wait window until check returns non-zero (the host calls it every
// intervalSeconds). false, with nothing shown, when the host has no wait handler.
bool showWaitWindow(const char* title, const char* text, double intervalSeconds, PIWaitCheck check,
                    void* checkContext);

// Web addresses of the About box (also its buttons' titles).
extern const char kHostMakerUrl[];
extern const char kPluginMakerUrl[];
