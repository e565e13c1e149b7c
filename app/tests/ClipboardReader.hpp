#pragma once
// The CLIPBOARD as a second client on the test display reads it.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace halvo::test {

using namespace std::chrono_literals;

// The CLIPBOARD as a second client reads it: its targets and its UTF-8 text.
struct Clipboard {
  std::vector<std::string> targets;
  std::string text;
};
inline Clipboard readClipboard(Display* d) {
  Clipboard out;
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
             targets = XInternAtom(d, "TARGETS", False), into = XInternAtom(d, "HALVO_TEST_SEL", False);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  auto fetch = [&](Atom target) -> std::optional<std::vector<unsigned char>> {
    XConvertSelection(d, clipboard, target, into, w, CurrentTime);
    XSync(d, False);
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
      XEvent e;
      if (XCheckTypedWindowEvent(d, w, SelectionNotify, &e)) {
        if (e.xselection.property == None) return std::nullopt;
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, w, into, 0, 1 << 16, True, AnyPropertyType, &type, &format, &n, &after, &data);
        std::vector<unsigned char> bytes;
        if (data) {
          const std::size_t size = format == 32 ? n * sizeof(long) : n * std::size_t(format / 8);
          bytes.assign(data, data + size);
          XFree(data);
        }
        return bytes;
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  };
  if (auto t = fetch(targets)) {
    const auto* atoms = reinterpret_cast<const long*>(t->data());
    for (std::size_t i = 0; i < t->size() / sizeof(long); ++i) {
      char* name = XGetAtomName(d, Atom(atoms[i]));
      if (name) {
        out.targets.emplace_back(name);
        XFree(name);
      }
    }
  }
  if (auto t = fetch(utf8)) out.text.assign(t->begin(), t->end());
  XDestroyWindow(d, w);
  return out;
}

}  // namespace halvo::test
