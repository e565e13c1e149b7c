// The general pasteboard on the CLIPBOARD selection. We serve our items to whoever asks
// (large values in INCR chunks), and count changes from XFixes owner notices so another
// program's copy moves the count. Another owner's contents are read only when someone
// waits for them (whenRead), once per change, as its answers arrive: nothing waits on
// them, and nothing is read that no one asked for.
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "platform/FileURL.hpp"
#include "platform/Log.hpp"
#include "platform/x11/Backends.hpp"
#include "platform/x11/SelectionRead.hpp"

namespace halvo::platform::x11 {
namespace {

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
    asking_.reset();
    x_.removeGlobalHandler(global_);
    x_.removeWindowHandler(win_);
    XDestroyWindow(x_.dpy, win_);
    XFlush(x_.dpy);
  }

  std::int64_t changeCount() const override { return count_; }

  std::int64_t clearContents() override {
    items_.clear();
    // Our own copy replaces another owner's still being read.
    const bool wasReading = std::exchange(reading_, false);
    asking_.reset();
    read_ = Contents{};
    fresh_ = true;
    Time t = x_.serverTime(win_);
    XSetSelectionOwner(x_.dpy, clipboard_, win_, t);
    owned_ = XGetSelectionOwner(x_.dpy, clipboard_) == win_;
    ownedSince_ = t;
    if (!owned_) Log::error("Pasteboard", "could not take the clipboard (another program holds on to it)");
    x_.flush();
    changes_.emit(++count_);
    if (wasReading) runWaiting();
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
    for (auto& t : read_.targets) {
      if (isTextTarget(t)) add(PasteboardType::string);
      else if (t == "text/uri-list") {
        if (!readFileURLs().empty()) add(PasteboardType::fileURL);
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
    auto has = [&](const char* t) { return read_.offers(t); };
    if (type == PasteboardType::string) {
      for (const char* t : {"UTF8_STRING", "text/plain;charset=utf-8"})
        if (auto d = read_.value(t)) return *d;
      for (const char* t : {"STRING", "TEXT", "text/plain"})
        if (auto d = read_.value(t)) {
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
    if (auto d = read_.value(target)) return *d;
    return std::nullopt;
  }

  std::vector<std::string> readFileURLs() const override {
    std::vector<std::string> out;
    if (owned_) {
      for (auto& item : items_)
        if (auto d = item.data(PasteboardType::fileURL)) {
          auto s = stringOf(view(*d));
          if (isFileURL(s)) out.push_back(std::move(s));
        }
      return out;
    }
    auto d = read_.value("text/uri-list");
    if (!d) return out;
    for (auto& u : uriListLines(stringOf(view(*d))))
      if (isFileURL(u)) out.push_back(u);
    return out;
  }

  void whenRead(std::function<void()> then) override {
    if (owned_ || fresh_) {
      then();
      return;
    }
    waiting_.push_back(std::move(then));
    if (!reading_) startReading();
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
      std::vector<std::string> uris;
      for (auto& item : items_)
        for (auto t : {PasteboardType::fileURL, PasteboardType::url})
          if (auto d = item.data(t)) {
            uris.push_back(stringOf(view(*d)));
            break;
          }
      if (uris.empty()) return std::nullopt;
      return bytesOf(uriListOf(uris));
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
    if (asking_ && asking_->handle(ev)) return;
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
      changed();
    } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
      continueIncr(ev.xproperty.window, ev.xproperty.atom);
    }
  }

  void lost() {
    if (!owned_) return;
    owned_ = false;
    items_.clear();
    // Without owner notices this is the one change we hear of.
    if (x_.xfixesEvent < 0) changed();
  }

  // Another program took the clipboard: what was read of the last owner is gone, and a
  // read in flight is for a copy no longer there.
  void changed() {
    // A read cut short by the next copy still says its owner was silent, once.
    if (reading_ && asking_)
      Log::notice("Pasteboard", "the clipboard's owner did not answer for " + askingFor_ + " before the next copy came");
    const bool waited = reading_;
    asking_.reset();
    reading_ = false;
    read_ = Contents{};
    fresh_ = false;
    ++count_;
    if (waited) startReading();  // whoever waits now hears of this copy
    externalChange_.emit(count_);
    changes_.emit(count_);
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

  // Another owner's contents: its targets, then the values read of them.
  struct Contents {
    std::vector<std::string> targets;
    std::map<std::string, Bytes, std::less<>> values;
    bool offers(std::string_view t) const { return std::find(targets.begin(), targets.end(), t) != targets.end(); }
    const Bytes* value(std::string_view t) const {
      auto it = values.find(t);
      return it == values.end() ? nullptr : &it->second;
    }
  };

  // What is read of another owner: text, file lists, one picture (the PNG when there is
  // one) and the markers that keep a copy out of histories.
  static std::vector<std::string> wanted(const std::vector<std::string>& targets) {
    std::vector<std::string> out;
    auto offered = [&](std::string_view t) { return std::find(targets.begin(), targets.end(), t) != targets.end(); };
    for (auto group : {std::initializer_list<const char*>{"UTF8_STRING", "text/plain;charset=utf-8"},
                       std::initializer_list<const char*>{"STRING", "TEXT", "text/plain"}}) {
      const char* pick = nullptr;
      for (const char* t : group)
        if (!pick && offered(t)) pick = t;
      if (pick) {
        out.emplace_back(pick);
        break;
      }
    }
    if (offered("text/uri-list")) out.emplace_back("text/uri-list");
    if (offered("image/png")) out.emplace_back("image/png");
    else
      for (const char* t : {"image/jpeg", "image/tiff", "image/heic"})
        if (offered(t)) out.emplace_back(t);
    for (auto marker : {PasteboardType::concealed, PasteboardType::transient, PasteboardType::source,
                        PasteboardType::autoGenerated})
      if (offered(marker)) out.emplace_back(marker);
    return out;
  }

  // Another program took the clipboard: its contents are read afresh, a change that comes
  // meanwhile starting over.
  void startReading() {
    reading_ = true;
    next_ = Contents{};
    toAsk_.clear();
    asking_.reset();
    if (XGetSelectionOwner(x_.dpy, clipboard_) == None) {
      endReading();
      return;
    }
    ask("TARGETS");
  }

  void ask(const std::string& target) {
    askingFor_ = target;
    asking_ = std::make_unique<SelectionRead>(
        x_, win_, clipboard_, x_.atom(target.c_str()), x_.atom("_HALVO_SELECTION"), CurrentTime,
        [this, target, alive = std::weak_ptr<bool>(alive_)](Result<SelectionValue, SelectionReadError> got) {
          if (!alive.lock()) return;
          // The read is let go from the loop, not from inside its own answer.
          x_.loop.post([this, target, got = std::move(got), alive] {
            if (alive.lock()) answered(target, got);
          });
        });
  }

  void answered(const std::string& target, const Result<SelectionValue, SelectionReadError>& got) {
    if (!reading_) return;
    asking_.reset();
    if (!got && got.error() == SelectionReadError::noOwner) {
      endReading();
      return;
    }
    if (!got && got.error() != SelectionReadError::refused) {
      // A silent owner is asked nothing more for this copy: one line, and the reads answer
      // with what came.
      Log::notice("Pasteboard", std::string("the clipboard's owner did not answer for ") + target + ": " +
                                    std::string(sentence(got.error())));
      endReading();
      return;
    }
    if (target == "TARGETS") {
      if (got && got->type == XA_ATOM) {
        const std::size_t n = got->data.size() / sizeof(long);
        for (std::size_t i = 0; i < n; ++i) {
          long a;
          std::memcpy(&a, got->data.data() + i * sizeof(long), sizeof a);
          next_.targets.push_back(x_.atomName(Atom(a)));
        }
      }
      toAsk_ = wanted(next_.targets);
      std::reverse(toAsk_.begin(), toAsk_.end());
    } else if (got) {
      next_.values[target] = Bytes(got->data.begin(), got->data.end());
    }
    if (toAsk_.empty()) {
      endReading();
      return;
    }
    const std::string following = std::move(toAsk_.back());
    toAsk_.pop_back();
    ask(following);
  }

  // The contents are read (or as much as the owner gave): whoever waits hears.
  void endReading() {
    asking_.reset();
    reading_ = false;
    fresh_ = true;
    read_ = std::move(next_);
    next_ = Contents{};
    runWaiting();
  }

  void runWaiting() {
    for (auto& then : std::exchange(waiting_, {})) then();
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
  Contents read_, next_;
  bool reading_ = false;
  bool fresh_ = false;  // read_ holds what another owner has now (or we own the clipboard)
  std::vector<std::string> toAsk_;  // last first
  std::unique_ptr<SelectionRead> asking_;
  std::string askingFor_;
  std::vector<std::function<void()>> waiting_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<Pasteboard> makePasteboard(XCore& x) { return std::make_unique<X11Pasteboard>(x); }

}  // namespace halvo::platform::x11
