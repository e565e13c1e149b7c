#pragma once
// Another program's window showing a site's QR code, for the add-a-code roads of the
// launched program. Include after HalvoLaunch.hpp.
#include <unistd.h>

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Result.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace halvo::test {

// Why no code window came up; keeps its sentence.
enum class QRWindowFailure { encoderFailed, pictureUnreadable };
inline const char* sentence(QRWindowFailure f) {
  switch (f) {
    case QRWindowFailure::encoderFailed: return "qrencode failed";
    case QRWindowFailure::pictureUnreadable: return "no PNG";
  }
  return "no code window";
}

struct QRWindow {
  Window window = 0;
  int size = 0, left = 0, top = 0;  // the code's side and its top left corner on the screen
};

// A window at (x, y) showing the QR code of `link` (5 pixels a module, a quiet zone of
// two) on a dark page, listed above `below` as the window manager would list it. The
// code's picture is written to `png`.
inline platform::Result<QRWindow, QRWindowFailure> showQRWindow(DesktopDriver& desk, Window below, const std::filesystem::path& png,
                                                         const std::string& link, int x, int y) {
  const std::string command = "qrencode -s 5 -m 2 -o '" + png.string() + "' '" + link + "'";
  if (std::system(command.c_str()) != 0) return std::unexpected(QRWindowFailure::encoderFailed);
  cairo_surface_t* code = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(code) != CAIRO_STATUS_SUCCESS) return std::unexpected(QRWindowFailure::pictureUnreadable);
  QRWindow out;
  out.size = cairo_image_surface_get_width(code);
  const int w = out.size + 160, h = out.size + 160;
  Display* d = desk.display();
  out.window = desk.openWindow(x, y, w, h, 0x20262E);
  // The page as the window's background: the server repaints it on every expose.
  Pixmap page = XCreatePixmap(d, out.window, unsigned(w), unsigned(h), unsigned(DefaultDepth(d, DefaultScreen(d))));
  cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(pixels);
  cairo_set_source_rgb(cr, 0x20 / 255.0, 0x26 / 255.0, 0x2E / 255.0);
  cairo_paint(cr);
  cairo_set_source_surface(cr, code, 80, 80);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(pixels);
  XImage* image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), unsigned(DefaultDepth(d, DefaultScreen(d))), ZPixmap, 0,
                               reinterpret_cast<char*>(cairo_image_surface_get_data(pixels)), unsigned(w), unsigned(h), 32,
                               cairo_image_surface_get_stride(pixels));
  GC gc = XCreateGC(d, page, 0, nullptr);
  XPutImage(d, page, gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h));
  XFreeGC(d, gc);
  image->data = nullptr;
  XDestroyImage(image);
  cairo_surface_destroy(pixels);
  cairo_surface_destroy(code);
  XSetWindowBackgroundPixmap(d, out.window, page);
  XFreePixmap(d, page);
  XClearWindow(d, out.window);
  XClassHint hint{const_cast<char*>("signin"), const_cast<char*>("Sign-in Page")};
  XSetClassHint(d, out.window, &hint);
  const long pid = ::getpid();
  XChangeProperty(d, out.window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  const long stacking[] = {static_cast<long>(below), static_cast<long>(out.window)};
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(stacking), 2);
  XSync(d, False);
  out.left = x + 80;
  out.top = y + 80;
  return out;
}

}  // namespace halvo::test
