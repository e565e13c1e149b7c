/*
 * Keeps a cached list of the attached screens and tells listeners when it really changes. RandR,
 * root window and work area events all lead to onEvent, which rebuilds the whole list through read
 * and compares it with the cached one. read takes the rectangles from rawScreens, adds names,
 * rates and EDID data, and turns them into y-up frames. It also resets the coordinate origin in
 * the shared XCore, so other users of that core follow the main screen as soon as read has run.
 */
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "platform/Log.hpp"
#include "platform/x11/Backends.hpp"
#include "platform/x11/Edid.hpp"

namespace halvo::platform::x11 {
namespace {

// A screen's rectangle in X pixels, y down, before conversion. An output of 0 means no RandR
// output is known, so read skips the mode and EDID lookups for it.
struct Raw {
  std::string name;      // output (or monitor) name
  int x = 0, y = 0, w = 0, h = 0;
  bool primary = false;
  RROutput output = 0;
};

// Refreshes per second: the pixel clock over the pixels in a full scan, blanking included.
// 148500000 / (2200 * 1125) is 60. Incomplete timings give 0, which read replaces with 60.
double modeRate(const XRRModeInfo& m) {
  if (!m.hTotal || !m.vTotal) return 0;
  double v = m.vTotal;
  if (m.modeFlags & RR_DoubleScan) v *= 2;
  if (m.modeFlags & RR_Interlace) v /= 2;
  return double(m.dotClock) / (double(m.hTotal) * v);
}

bool isBuiltInName(const std::string& n) {
  return n.starts_with("eDP") || n.starts_with("LVDS") || n.starts_with("DSI") || n.starts_with("edp");
}

class X11Screens final : public Screens {
 public:
  X11Screens(XCore& x, SimulatedNotch notch) : x_(x), notch_(notch) {
    // Events are selected before the first read, so a change that comes during it is still
    // delivered afterwards. A negative randrEvent means there is no RandR to ask.
    if (x_.randrEvent >= 0)
      XRRSelectInput(x_.dpy, x_.root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    x_.addRootMask(PropertyChangeMask | StructureNotifyMask);
    handler_ = x_.addGlobalHandler([this](XEvent& ev) { onEvent(ev); });
    list_ = read();
  }
  ~X11Screens() override { x_.removeGlobalHandler(handler_); }

  std::vector<Screen> screens() const override { return list_; }
  ScreenCoordinates coordinates() const override { return x_.coords; }

 private:
  void onEvent(XEvent& ev) {
    bool relevant = false;
    if (x_.randrEvent >= 0 && ev.type == x_.randrEvent + RRScreenChangeNotify) {
      // Xlib keeps its own copy of the display size, and DisplayWidth and DisplayHeight, the last
      // resort in rawScreens, stay stale without this call.
      XRRUpdateConfiguration(&ev);
      relevant = true;
    } else if (x_.randrEvent >= 0 && ev.type == x_.randrEvent + RRNotify) {
      relevant = true;
    } else if (ev.type == PropertyNotify && ev.xproperty.window == x_.root &&
               ev.xproperty.atom == x_.atom("_NET_WORKAREA")) {
      relevant = true;
    } else if (ev.type == ConfigureNotify && ev.xconfigure.window == x_.root) {
      relevant = true;
    }
    if (!relevant) return;
    auto fresh = read();
    // One change of layout can bring several events; those that leave the list equal end here
    // without a signal.
    if (fresh == list_) return;
    // Stored before the signal, so a listener that calls screens() gets the new list.
    list_ = std::move(fresh);
    Log::info("Screens", std::to_string(list_.size()) + " screen(s) now attached");
    changed_.emit();
  }

  // Tries RandR monitors, then connected outputs that have a CRTC, then the whole display as one
  // screen. The result is never empty, which read relies on when it takes the front as the main
  // screen.
  std::vector<Raw> rawScreens(XRRScreenResources* res) {
    std::vector<Raw> out;
    RROutput primary = XRRGetOutputPrimary(x_.dpy, x_.root);
    int n = 0;
    if (XRRMonitorInfo* mons = XRRGetMonitors(x_.dpy, x_.root, True, &n)) {
      for (int i = 0; i < n; ++i) {
        Raw r;
        r.name = x_.atomName(mons[i].name);
        r.x = mons[i].x;
        r.y = mons[i].y;
        r.w = mons[i].width;
        r.h = mons[i].height;
        r.primary = mons[i].primary;
        // A monitor can span several outputs; the first one stands for it in the mode and EDID
        // lookups.
        if (mons[i].noutput > 0) r.output = mons[i].outputs[0];
        out.push_back(r);
      }
      XRRFreeMonitors(mons);
    }
    if (out.empty() && res) {
      for (int i = 0; i < res->noutput; ++i) {
        XRROutputInfo* oi = XRRGetOutputInfo(x_.dpy, res, res->outputs[i]);
        if (!oi) continue;
        if (oi->connection == RR_Connected && oi->crtc) {
          if (XRRCrtcInfo* ci = XRRGetCrtcInfo(x_.dpy, res, oi->crtc)) {
            Raw r{oi->name, ci->x, ci->y, int(ci->width), int(ci->height), res->outputs[i] == primary,
                  res->outputs[i]};
            out.push_back(r);
            XRRFreeCrtcInfo(ci);
          }
        }
        XRRFreeOutputInfo(oi);
      }
    }
    if (out.empty()) {
      out.push_back({"default", 0, 0, DisplayWidth(x_.dpy, x_.screen), DisplayHeight(x_.dpy, x_.screen), true, 0});
    }
    // The main screen first; the rest left to right, top to bottom.
    std::stable_sort(out.begin(), out.end(), [](const Raw& a, const Raw& b) {
      if (a.primary != b.primary) return a.primary;
      return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    return out;
  }

  std::optional<EdidInfo> edidOf(RROutput output) {
    Atom edid = XInternAtom(x_.dpy, RR_PROPERTY_RANDR_EDID, True);
    if (edid == None || !output) return std::nullopt;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    ErrorTrap trap(x_.dpy);
    // The length counts 32-bit units, so 64 asks for up to 256 bytes, two EDID blocks of 128.
    if (XRRGetOutputProperty(x_.dpy, output, edid, 0, 64, False, False, AnyPropertyType, &type, &format, &n,
                             &after, &data) != Success || !data)
      return std::nullopt;
    std::optional<EdidInfo> info;
    if (format == 8) info = parseEdid(ByteView(data, n));
    XFree(data);
    return info;
  }

  std::vector<Screen> read() {
    XRRScreenResources* res = x_.randrEvent >= 0 ? XRRGetScreenResourcesCurrent(x_.dpy, x_.root) : nullptr;
    auto raws = rawScreens(res);
    const Raw& main = raws.front();
    // The origin is the main screen's bottom-left corner: 1920x1080 at (1280, 0) gives (1280,
    // 1080). It must be set before the toUp calls below.
    x_.coords = {double(main.x), double(main.y + main.h)};

    // The work area of the first desktop, in X pixels, when a window manager gives one.
    std::optional<Rect> work;
    Property wa = readProperty(x_.dpy, x_.root, x_.atom("_NET_WORKAREA"));
    if (auto v = wa.longs(); v.size() >= 4) work = Rect(double(v[0]), double(v[1]), double(v[2]), double(v[3]));

    std::vector<Screen> out;
    for (auto& r : raws) {
      Screen s;
      s.outputName = r.name;
      s.displayNumber = std::uint32_t(r.output ? r.output : out.size() + 1);
      std::optional<EdidInfo> edid;
      if (res && r.output) {
        if (XRROutputInfo* oi = XRRGetOutputInfo(x_.dpy, res, r.output)) {
          s.outputName = oi->name;
          if (oi->crtc) {
            if (XRRCrtcInfo* ci = XRRGetCrtcInfo(x_.dpy, res, oi->crtc)) {
              for (int m = 0; m < res->nmode; ++m)
                if (res->modes[m].id == ci->mode) s.refreshRate = modeRate(res->modes[m]);
              XRRFreeCrtcInfo(ci);
            }
          }
          // The native size is the output's largest mode by area, not the one in use: 2560x1440
          // wins over a current 1920x1080.
          double best = 0;
          for (int k = 0; k < oi->nmode; ++k)
            for (int m = 0; m < res->nmode; ++m)
              if (res->modes[m].id == oi->modes[k]) {
                double px = double(res->modes[m].width) * res->modes[m].height;
                if (px > best) {  // the first of equal modes stays
                  best = px;
                  s.nativePixelSize = Size{double(res->modes[m].width), double(res->modes[m].height)};
                }
              }
          XRRFreeOutputInfo(oi);
        }
        edid = edidOf(r.output);
      }
      if (!(s.refreshRate > 1)) s.refreshRate = 60;
      s.builtIn = isBuiltInName(s.outputName);
      // The name must be final by now, since the RandR output's name may have replaced the
      // monitor's above.
      s.id = stableScreenId(edid, s.outputName);
      if (edid && !edid->name.empty()) s.localizedName = edid->name;
      else s.localizedName = s.builtIn ? "Built-in Display" : s.outputName;
      s.frame = x_.coords.toUp(r.x, r.y, r.w, r.h);
      Rect xr(r.x, r.y, r.w, r.h);
      // The work area is one rectangle across all screens, so each takes its own share. With (0,
      // 27, 3840, 1053), a 1920x1080 screen at x 1920 keeps (1920, 27, 1920, 1053).
      Rect visible = work ? xr.intersection(*work) : xr;
      // A screen wholly outside the work area counts as fully visible rather than having no room
      // at all.
      if (visible.isEmpty()) visible = xr;
      s.visibleFrame = x_.coords.toUp(visible.minX(), visible.minY(), visible.width(), visible.height());
      s.backingScale = x_.scale;
      if (notch_.appliesTo(s.outputName, s.builtIn)) applySimulatedNotch(s, notch_);
      out.push_back(std::move(s));
    }
    // Freed only after the loop, which looks up modes and CRTCs in it for each screen.
    if (res) XRRFreeScreenResources(res);
    return out;
  }

  XCore& x_;
  SimulatedNotch notch_;
  std::vector<Screen> list_;
  int handler_ = 0;
};

}  // namespace

std::unique_ptr<Screens> makeScreens(XCore& x, SimulatedNotch notch) {
  return std::make_unique<X11Screens>(x, notch);
}

}  // namespace halvo::platform::x11
