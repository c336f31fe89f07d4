// The X server's keymap (QueryKeymap: one bit a keycode) on the application's own connection.
#include "key_state.h"

#include <QGuiApplication>

#include <cstdlib>

#if defined(VL_HAVE_XCB) && QT_CONFIG(xcb)
#define VL_ASK_X 1
#include <xcb/xcb.h>
#include <QtGui/qguiapplication_platform.h>
#endif

bool keyHeldOnDisplay(std::uint32_t nativeScanCode) {
#ifdef VL_ASK_X
  // X keycodes fit in one byte; a larger value would index past the 32 bytes of keys.
  if (nativeScanCode == 0 || nativeScanCode > 255) return false;
  // Null when the application runs on another platform plugin, such as Wayland.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return false;
  xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
  if (!reply) return false;
  // Eight keycodes share a byte, lowest bit first: keycode 38 is bit 6 of keys[4].
  const bool held = (reply->keys[nativeScanCode / 8] >> (nativeScanCode % 8)) & 1;
  // XCB allocates the reply with malloc and leaves freeing it to the caller.
  std::free(reply);
  return held;
#else
  (void)nativeScanCode;
  return false;
#endif
}
