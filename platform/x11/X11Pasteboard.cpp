// The general pasteboard on the CLIPBOARD selection. We serve our items to whoever asks
// (large values in INCR chunks), read other owners' targets with a bounded wait, and
// count changes from XFixes owner notices so another program's copy moves the count.
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "platform/Log.hpp"
#include "platform/x11/Backends.hpp"

namespace halvo::platform::x11 {
namespace {

constexpr auto kReadTimeout = std::chrono::milliseconds(500);
constexpr std::size_t kChunk = 64 * 1024;

bool isTextTarget(const std::string& t) {
  return t == "UTF8_STRING" || t == "text/plain;charset=utf-8" || t == "STRING" || t == "TEXT" ||
         t == "text/plain";
}

std::string latin1ToUtf8(const std::vector<unsigned char>& in) {
  std::string out;
  for (unsigned char c : in) out += encodeUtf8(c);
  return out;
}

std::vector<std::string> parseUriList(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= text.size()) {
    auto j = text.find('\n', i);
    std::string_view line = text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() != '#') out.emplace_back(line);
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return out;
}

class X11Pasteboard final : public Pasteboard {
 public:
  explicit X11Pasteboard(XCore& x) : x_(x) {
    XSetWindowAttributes a{};
    a.event_mask = PropertyChangeMask;
    win_ = XCreateWindow(x_.dpy, x_.root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &a);
    clipboard_ = x_.atom("CLIPBOARD");
    if (x_.xfixesEvent >= 0)
      XFixesSelectSelectionInput(x_.dpy, x_.root, clipboard_,
                                 XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
    x_.setWindowHandler(win_, [this](XEvent& ev) { onWindowEvent(ev); });
    global_ = x_.addGlobalHandler([this](XEvent& ev) { onGlobalEvent(ev); });
    x_.flush();
  }

  ~X11Pasteboard() override {
    x_.removeGlobalHandler(global_);
    x_.removeWindowHandler(win_);
    XDestroyWindow(x_.dpy, win_);
    XFlush(x_.dpy);
  }

  std::int64_t changeCount() const override { return count_; }

  std::int64_t clearContents() override {
    items_.clear();
    cache_.reset();
    Time t = x_.serverTime(win_);
    XSetSelectionOwner(x_.dpy, clipboard_, win_, t);
    owned_ = XGetSelectionOwner(x_.dpy, clipboard_) == win_;
    ownedSince_ = t;
    if (!owned_) Log::error("Pasteboard", "could not take the clipboard (another program holds on to it)");
    x_.flush();
    changes_.emit(++count_);
    return count_;
  }

  bool writeObjects(std::span<const PasteboardItem> items) override {
    if (!owned_ || XGetSelectionOwner(x_.dpy, clipboard_) != win_) return false;
    items_.insert(items_.end(), items.begin(), items.end());
    return true;
  }

  bool clearIfUnchanged(std::int64_t count) override {
    if (count != count_ || !owned_) return false;
    if (XGetSelectionOwner(x_.dpy, clipboard_) != win_) {
      owned_ = false;
      return false;
    }
    // Giving the selection up leaves the clipboard empty, as clearing does.
    XSetSelectionOwner(x_.dpy, clipboard_, None, ownedSince_);
    items_.clear();
    owned_ = false;
    ++count_;
    x_.flush();
    changes_.emit(count_);
    return true;
  }

  std::vector<std::string> types() const override {
    if (owned_) {
      std::vector<std::string> out;
      for (auto& item : items_)
        for (auto& e : item.entries)
          if (std::find(out.begin(), out.end(), e.type) == out.end()) out.push_back(e.type);
      return out;
    }
    std::vector<std::string> out;
    auto add = [&](std::string_view t) {
      if (std::find(out.begin(), out.end(), t) == out.end()) out.emplace_back(t);
    };
    for (auto& t : targets()) {
      if (isTextTarget(t)) add(PasteboardType::string);
      else if (t == "text/uri-list") {
        auto urls = readFileURLs();
        if (!urls.empty()) add(PasteboardType::fileURL);
      } else if (t == "image/png") add(PasteboardType::png);
      else if (t == "image/tiff") add(PasteboardType::tiff);
      else if (t == "image/jpeg") add(PasteboardType::jpeg);
      else if (t == "image/heic") add("public.heic");
      else if (t == "x-kde-passwordManagerHint") add(PasteboardType::concealed);
      else if (t == "TARGETS" || t == "TIMESTAMP" || t == "MULTIPLE" || t == "SAVE_TARGETS") continue;
      else add(t);
    }
    return out;
  }

  std::optional<Bytes> data(std::string_view type) const override {
    if (owned_) {
      for (auto& item : items_)
        if (auto d = item.data(type)) return *d;
      return std::nullopt;
    }
    auto have = targets();
    auto has = [&](const char* t) { return std::find(have.begin(), have.end(), t) != have.end(); };
    if (type == PasteboardType::string) {
      for (const char* t : {"UTF8_STRING", "text/plain;charset=utf-8"})
        if (has(t))
          if (auto d = convert(t)) return d;
      for (const char* t : {"STRING", "TEXT", "text/plain"})
        if (has(t))
          if (auto d = convert(t)) {
            auto s = latin1ToUtf8(*d);
            return Bytes(s.begin(), s.end());
          }
      return std::nullopt;
    }
    if (type == PasteboardType::fileURL) {
      auto urls = readFileURLs();
      if (urls.empty()) return std::nullopt;
      return bytesOf(urls.front());
    }
    std::string target(type);
    if (type == PasteboardType::png) target = "image/png";
    else if (type == PasteboardType::tiff) target = "image/tiff";
    else if (type == PasteboardType::jpeg) target = "image/jpeg";
    else if (type == "public.heic") target = "image/heic";
    else if (type == PasteboardType::concealed && !has(target.c_str()) && has("x-kde-passwordManagerHint"))
      return Bytes{};
    if (!has(target.c_str())) return std::nullopt;
    return convert(target.c_str());
  }

  std::vector<std::string> readFileURLs() const override {
    std::vector<std::string> out;
    if (owned_) {
      for (auto& item : items_)
        if (auto d = item.data(PasteboardType::fileURL)) {
          auto s = stringOf(view(*d));
          if (s.starts_with("file://")) out.push_back(std::move(s));
        }
      return out;
    }
    auto have = targets();
    if (std::find(have.begin(), have.end(), "text/uri-list") == have.end()) return out;
    auto d = convert("text/uri-list");
    if (!d) return out;
    for (auto& u : parseUriList(stringOf(view(*d))))
      if (u.starts_with("file://")) out.push_back(u);
    return out;
  }

 private:
  // What each of our types is offered as.
  std::vector<std::string> targetsFor(std::string_view type) const {
    if (type == PasteboardType::string)
      return {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain"};
    if (type == PasteboardType::fileURL || type == PasteboardType::url) return {"text/uri-list"};
    if (type == PasteboardType::png) return {"image/png"};
    if (type == PasteboardType::tiff) return {"image/tiff"};
    if (type == PasteboardType::jpeg) return {"image/jpeg"};
    if (type == PasteboardType::concealed) return {std::string(type), "x-kde-passwordManagerHint"};
    return {std::string(type)};
  }

  std::optional<Bytes> serve(const std::string& target) const {
    if (target == "text/uri-list") {
      std::string list;
      for (auto& item : items_)
        for (auto t : {PasteboardType::fileURL, PasteboardType::url})
          if (auto d = item.data(t)) {
            list += stringOf(view(*d));
            list += "\r\n";
            break;
          }
      if (list.empty()) return std::nullopt;
      return bytesOf(list);
    }
    if (target == "x-kde-passwordManagerHint") return bytesOf("secret");
    for (auto& item : items_)
      for (auto& e : item.entries) {
        auto ts = targetsFor(e.type);
        if (std::find(ts.begin(), ts.end(), target) != ts.end()) {
          if (target == "STRING" || target == "TEXT") {
            // Latin-1 for the old text targets; what it cannot hold becomes '?'.
            std::string out;
            for (char32_t c : decodeUtf8(stringOf(view(e.data)))) out += c < 0x100 ? char(c) : '?';
            return bytesOf(out);
          }
          return e.data;
        }
      }
    return std::nullopt;
  }

  std::vector<Atom> offeredTargets() {
    std::vector<Atom> out{x_.atom("TARGETS"), x_.atom("TIMESTAMP")};
    for (auto& item : items_)
      for (auto& e : item.entries)
        for (auto& t : targetsFor(e.type)) {
          Atom a = x_.atom(t.c_str());
          if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
        }
    return out;
  }

  void onWindowEvent(XEvent& ev) {
    if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
    else if (ev.type == SelectionClear && ev.xselectionclear.selection == clipboard_) {
      // Giving the clipboard up sends us a clear too; by the time it arrives we may
      // already own it again with a new copy.
      if (XGetSelectionOwner(x_.dpy, clipboard_) != win_) lost();
    }
  }

  void onGlobalEvent(XEvent& ev) {
    if (x_.xfixesEvent >= 0 && ev.type == x_.xfixesEvent + XFixesSelectionNotify) {
      auto& n = reinterpret_cast<XFixesSelectionNotifyEvent&>(ev);
      if (n.selection != clipboard_ || n.owner == win_) return;
      // A notice from before our last copy took the clipboard is stale.
      if (owned_ && XGetSelectionOwner(x_.dpy, clipboard_) == win_) return;
      lost();
      ++count_;
      cache_.reset();
      externalChange_.emit(count_);
      changes_.emit(count_);
    } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
      continueIncr(ev.xproperty.window, ev.xproperty.atom);
    }
  }

  void lost() {
    if (!owned_) return;
    owned_ = false;
    items_.clear();
    if (x_.xfixesEvent < 0) {
      ++count_;
      cache_.reset();
      externalChange_.emit(count_);
      changes_.emit(count_);
    }
  }

  void answer(const XSelectionRequestEvent& req) {
    XSelectionEvent reply = refusal(req);
    Atom property = req.property == None ? req.target : req.property;  // obsolete clients
    ErrorTrap trap(x_.dpy);
    if (owned_ && req.selection == clipboard_) {
      std::string target = x_.atomName(req.target);
      if (target == "TARGETS") {
        auto ts = offeredTargets();
        XChangeProperty(x_.dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(ts.data()), int(ts.size()));
        reply.property = property;
      } else if (target == "TIMESTAMP") {
        long t = long(ownedSince_);
        XChangeProperty(x_.dpy, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&t), 1);
        reply.property = property;
      } else if (auto d = serve(target)) {
        if (d->size() > kChunk) {
          startIncr(req.requestor, property, req.target, std::move(*d));
        } else {
          XChangeProperty(x_.dpy, req.requestor, property, req.target, 8, PropModeReplace, d->data(),
                          int(d->size()));
        }
        reply.property = property;
      }
    }
    XSendEvent(x_.dpy, req.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    trap.sync();
  }

  struct Incr {
    Atom type;
    Bytes data;
    std::size_t sent = 0;
  };

  void startIncr(Window requestor, Atom property, Atom type, Bytes data) {
    XSelectInput(x_.dpy, requestor, PropertyChangeMask);
    long size = long(data.size());
    XChangeProperty(x_.dpy, requestor, property, x_.atom("INCR"), 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    incr_[{requestor, property}] = Incr{type, std::move(data), 0};
  }

  void continueIncr(Window requestor, Atom property) {
    auto it = incr_.find({requestor, property});
    if (it == incr_.end()) return;
    Incr& t = it->second;
    std::size_t n = std::min(kChunk, t.data.size() - t.sent);
    ErrorTrap trap(x_.dpy);
    XChangeProperty(x_.dpy, requestor, property, t.type, 8, PropModeReplace, t.data.data() + t.sent, int(n));
    t.sent += n;
    if (n == 0) {  // the empty chunk ends the transfer
      XSelectInput(x_.dpy, requestor, NoEventMask);
      incr_.erase(it);
    }
    if (trap.sync()) incr_.erase({requestor, property});
  }

  // Another owner's targets, once per change.
  std::vector<std::string> targets() const {
    if (cache_ && cache_->count == count_) return cache_->targets;
    std::vector<std::string> names;
    if (auto d = convert("TARGETS", XA_ATOM)) {
      std::size_t n = d->size() / sizeof(long);
      for (std::size_t i = 0; i < n; ++i) {
        long a;
        std::memcpy(&a, d->data() + i * sizeof(long), sizeof a);
        names.push_back(x_.atomName(Atom(a)));
      }
    }
    cache_ = Cache{count_, names};
    return names;
  }

  // Asks the owner for one target and waits (bounded) for the answer.
  std::optional<Bytes> convert(const char* target, Atom expect = AnyPropertyType) const {
    if (XGetSelectionOwner(x_.dpy, clipboard_) == None) return std::nullopt;
    Atom prop = x_.atom("_HALVO_SELECTION");
    Atom t = x_.atom(target);
    XDeleteProperty(x_.dpy, win_, prop);
    XConvertSelection(x_.dpy, clipboard_, t, prop, win_, CurrentTime);
    XEvent ev;
    if (!x_.waitFor([&](XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == win_; },
                    kReadTimeout, ev)) {
      Log::info("Pasteboard", std::string("the clipboard's owner did not answer for ") + target);
      return std::nullopt;
    }
    if (ev.xselection.property == None) return std::nullopt;
    // Drop the notices of the owner's write; an INCR transfer waits for the next ones.
    while (XCheckIfEvent(x_.dpy, &ev, [](Display*, XEvent* e, XPointer arg) -> Bool {
             auto* w = reinterpret_cast<Window*>(arg);
             return e->type == PropertyNotify && e->xproperty.window == w[0] && e->xproperty.atom == w[1];
           }, reinterpret_cast<XPointer>(std::array<Window, 2>{win_, prop}.data()))) {
    }
    Property p = readProperty(x_.dpy, win_, prop, true);
    if (p.type == x_.atom("INCR")) return receiveIncr(prop);
    if (expect != AnyPropertyType && p.type != expect) return std::nullopt;
    return Bytes(p.data.begin(), p.data.end());
  }

  std::optional<Bytes> receiveIncr(Atom prop) const {
    Bytes out;
    for (;;) {
      XEvent ev;
      if (!x_.waitFor([&](XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == win_ && e.xproperty.atom == prop &&
                   e.xproperty.state == PropertyNewValue;
          }, kReadTimeout, ev))
        return std::nullopt;
      Property p = readProperty(x_.dpy, win_, prop, true);
      if (p.data.empty()) return out;
      out.insert(out.end(), p.data.begin(), p.data.end());
      if (out.size() > (std::size_t(256) << 20)) return std::nullopt;
    }
  }

  XCore& x_;
  Window win_ = 0;
  Atom clipboard_ = 0;
  int global_ = 0;
  std::int64_t count_ = 0;
  std::vector<PasteboardItem> items_;
  bool owned_ = false;
  Time ownedSince_ = CurrentTime;
  std::map<std::pair<Window, Atom>, Incr> incr_;
  struct Cache {
    std::int64_t count;
    std::vector<std::string> targets;
  };
  mutable std::optional<Cache> cache_;
};

}  // namespace

std::unique_ptr<Pasteboard> makePasteboard(XCore& x) { return std::make_unique<X11Pasteboard>(x); }

}  // namespace halvo::platform::x11
