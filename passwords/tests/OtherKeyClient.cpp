/*
 * Opens its own X connection so that a test can learn whether another client holds Return, and can
 * press the key itself. Both calls need an open display, so check connected() first.
 */
#include "passwords/tests/OtherKeyClient.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace halvo::test {

namespace {
bool sawBadAccess = false;
int noteError(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) sawBadAccess = true;
  return 0;
}
}  // namespace

OtherKeyClient::OtherKeyClient(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}

OtherKeyClient::~OtherKeyClient() {
  if (dpy_) XCloseDisplay(static_cast<Display*>(dpy_));
}

bool OtherKeyClient::canGrabReturn() {
  auto* dpy = static_cast<Display*>(dpy_);
  const KeyCode code = XKeysymToKeycode(dpy, XK_Return);
  sawBadAccess = false;
  auto old = XSetErrorHandler(noteError);
  XGrabKey(dpy, code, 0, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
  // XGrabKey returns before the server has answered; the sync brings any BadAccess to noteError
  // before the flag is read.
  XSync(dpy, False);
  const bool got = !sawBadAccess;
  if (got) XUngrabKey(dpy, code, 0, DefaultRootWindow(dpy));
  XSync(dpy, False);
  XSetErrorHandler(old);
  return got;
}

void OtherKeyClient::pressReturn() {
  auto* dpy = static_cast<Display*>(dpy_);
  const KeyCode code = XKeysymToKeycode(dpy, XK_Return);
  XTestFakeKeyEvent(dpy, code, True, 0);
  XTestFakeKeyEvent(dpy, code, False, 0);
  XFlush(dpy);
}

}  // namespace halvo::test
