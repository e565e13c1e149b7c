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
// Read text first, then targets, from one owner: asked before the copy lands, the targets
// come back empty from no owner while the text, asked a moment later, comes from the new
// one. A read that saw the owner change is read again.
inline Clipboard readClipboardOnce(Display* d, bool& sameOwner) {
  sameOwner = true;
  Clipboard out;
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
             targets = XInternAtom(d, "TARGETS", False);
  const Window owner = XGetSelectionOwner(d, clipboard);
  if (owner == None) return out;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // Each target lands in its own property and only its own answer is taken, so a late
  // answer to an earlier ask is never read as this one's.
  auto fetch = [&](Atom target, const char* into) -> std::optional<std::vector<unsigned char>> {
    const Atom property = XInternAtom(d, into, False);
    XConvertSelection(d, clipboard, target, property, w, CurrentTime);
    XSync(d, False);
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
      XEvent e;
      if (XCheckTypedWindowEvent(d, w, SelectionNotify, &e)) {
        if (e.xselection.target != target) continue;
        if (e.xselection.property == None) return std::nullopt;
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, w, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &n, &after, &data);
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
  if (auto t = fetch(utf8, "HALVO_TEST_SEL_TEXT")) out.text.assign(t->begin(), t->end());
  if (auto t = fetch(targets, "HALVO_TEST_SEL_TARGETS")) {
    const auto* atoms = reinterpret_cast<const long*>(t->data());
    for (std::size_t i = 0; i < t->size() / sizeof(long); ++i) {
      char* name = XGetAtomName(d, Atom(atoms[i]));
      if (name) {
        out.targets.emplace_back(name);
        XFree(name);
      }
    }
  }
  XDestroyWindow(d, w);
  sameOwner = XGetSelectionOwner(d, clipboard) == owner;
  return out;
}
inline Clipboard readClipboard(Display* d) {
  bool sameOwner = false;
  Clipboard out;
  for (int tries = 0; tries < 5 && !sameOwner; ++tries) out = readClipboardOnce(d, sameOwner);
  return sameOwner ? out : Clipboard{};
}

}  // namespace halvo::test
