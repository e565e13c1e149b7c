#include "platform/x11/Xdnd.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <string_view>

#include <filesystem>

#include "platform/DirectSave.hpp"
#include "platform/FileURL.hpp"
#include "platform/HotKeys.hpp"
#include "platform/Log.hpp"
#include "platform/Pasteboard.hpp"

namespace halvo::platform::x11 {
namespace {

constexpr long kVersion = 5;

void send(XCore& x, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = x.dpy;
  ev.xclient.window = to;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  ErrorTrap trap(x.dpy);
  XSendEvent(x.dpy, to, False, NoEventMask, &ev);
  trap.sync();
}

// The pasteboard type an XDND target names; empty for one not read.
std::string_view pasteboardTypeOfTarget(std::string_view n) {
  if (n == "text/uri-list") return PasteboardType::fileURL;
  if (n == "text/x-moz-url" || n == "_NETSCAPE_URL") return PasteboardType::url;
  if (n == "image/png") return PasteboardType::png;
  if (n == "image/jpeg") return PasteboardType::jpeg;
  if (n == "image/gif") return PasteboardType::gif;
  if (n == "image/bmp") return PasteboardType::bmp;
  if (n == "image/tiff") return PasteboardType::tiff;
  if (n == "image/webp") return PasteboardType::webp;
  if (n == "UTF8_STRING" || n.starts_with("text/plain")) return PasteboardType::string;
  return {};
}

// The pasteboard types of what an XDND source offers, each once, in its order.
std::vector<std::string> pasteboardTypesOf(XCore& x, const std::vector<Atom>& offered) {
  std::vector<std::string> types;
  for (Atom a : offered) {
    const auto type = pasteboardTypeOfTarget(x.atomName(a));
    if (!type.empty() && std::find(types.begin(), types.end(), type) == types.end()) types.emplace_back(type);
  }
  return types;
}

// The first line of a UTF-16 (little-endian, as browsers write it) "text/x-moz-url", in
// UTF-8: a browser writes a link as it shows it, its host in any script.
std::optional<std::string> mozURL(const std::vector<unsigned char>& data) {
  std::string out;
  std::size_t i = data.size() >= 2 && data[0] == 0xff && data[1] == 0xfe ? 2 : 0;
  auto unit = [&](std::size_t at) { return char32_t(data[at] | (data[at + 1] << 8)); };
  for (; i + 1 < data.size(); i += 2) {
    char32_t c = unit(i);
    if (c == '\n' || c == '\r' || c == 0) break;
    if (c >= 0xD800 && c < 0xDC00) {  // a pair makes one character beyond the first plane
      if (i + 3 >= data.size()) return std::nullopt;
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low >= 0xE000) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c < 0xE000) {
      return std::nullopt;
    }
    if (c < 0x20) return std::nullopt;
    out += encodeUtf8(c);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Type lists longer than this are read only this far.
constexpr std::size_t kMostOfferedTypes = 64;

std::vector<Atom> typeListOf(XCore& x, Window owner) {
  std::vector<Atom> offered;
  for (long a : readProperty(x.dpy, owner, x.atom("XdndTypeList")).longs()) {
    if (offered.size() == kMostOfferedTypes) break;
    offered.push_back(Atom(a));
  }
  return offered;
}

std::string ownHostName() {
  char own[256] = {};
  return gethostname(own, sizeof own - 1) == 0 ? std::string(own) : std::string();
}

}  // namespace

// A drop being read: what was dropped where, and the types still to ask for.
struct XdndTarget::Drop {
  Window source = None;
  Time time = CurrentTime;
  std::vector<Atom> offered;
  DragEvent event;
  std::function<bool(const DragEvent&)> onDrag;
  int step = 0;  // the next of the types below to ask for
  std::unique_ptr<SelectionRead> read;
};

XdndTarget::XdndTarget(XCore& x, Window window, std::function<void(int, int, Point&, Point&)> toPanel)
    : x_(x), window_(window), toPanel_(std::move(toPanel)) {
  long version = kVersion;
  XChangeProperty(x_.dpy, window_, x_.atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&version), 1);
  XSetWindowAttributes a{};
  a.event_mask = PropertyChangeMask;
  requestor_ = XCreateWindow(x_.dpy, x_.root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &a);
  x_.setWindowHandler(requestor_, [this](XEvent& ev) {
    if (ahead_ && ahead_->handle(ev)) return;
    if (drop_ && drop_->read) (void)drop_->read->handle(ev);
  });
}

XdndTarget::~XdndTarget() {
  ahead_.reset();
  drop_.reset();
  x_.removeWindowHandler(requestor_);
  XDestroyWindow(x_.dpy, requestor_);
}

void XdndTarget::reset() {
  source_ = None;
  offered_.clear();
  types_.clear();
  entered_ = false;
  ahead_.reset();
  hovering_.reset();
  onHover_ = nullptr;
}

// A drag offering a file list shows it while it hovers, so a view can name the file before
// it is let go. A promised file is not asked for: asking would fetch it.
void XdndTarget::readAhead() {
  auto offers = [&](const char* name) {
    return std::find(offered_.begin(), offered_.end(), x_.atom(name)) != offered_.end();
  };
  if (!offers("text/uri-list") || offers("XdndDirectSave0")) return;
  ahead_ = std::make_unique<SelectionRead>(
      x_, requestor_, x_.atom("XdndSelection"), x_.atom("text/uri-list"), x_.atom("_HALVO_DROP_AHEAD"), CurrentTime,
      [this, alive = std::weak_ptr<bool>(alive_)](Result<SelectionValue, SelectionReadError> got) {
        if (!got) return;  // the drop reads it again
        DropPayload p;
        for (auto& u : uriListLines(std::string(got->data.begin(), got->data.end())))
          (isFileURL(u) ? p.fileURLs : p.urls).push_back(u);
        x_.loop.post([this, alive, p] {
          if (!alive.lock() || source_ == None) return;
          ahead_.reset();
          hovering_ = p;
          if (!entered_ || !onHover_) return;
          DragEvent e;
          e.kind = DragEvent::Kind::updated;
          e.location = lastLocal_;
          e.screenLocation = lastScreen_;
          e.types = types_;
          e.payload = p;
          // Its answer waits for the next position: a status unasked for could hurry a source.
          const auto onDrag = onHover_;
          (void)onDrag(e);
        });
      });
}

void XdndTarget::status(bool accept) {
  send(x_, source_, x_.atom("XdndStatus"), long(window_), accept ? 3 : 2, 0, 0,
       accept ? long(x_.atom("XdndActionCopy")) : 0);
}

bool XdndTarget::handle(XEvent& ev, const std::function<bool(const DragEvent&)>& onDrag) {
  if (ev.type != ClientMessage) return false;
  auto& m = ev.xclient;
  Atom t = m.message_type;
  if (t == x_.atom("XdndEnter")) {
    // A new drag takes the drag selection over: one still being read can no longer be.
    if (drop_) {
      Log::line("Halvo drops: a new drag came before the last drop was read; that drop is lost");
      endDrop(false);
    }
    reset();
    source_ = Window(m.data.l[0]);
    if (m.data.l[1] & 1) {
      offered_ = typeListOf(x_, source_);
    } else {
      for (int i = 2; i <= 4; ++i)
        if (m.data.l[i]) offered_.push_back(Atom(m.data.l[i]));
    }
    types_ = pasteboardTypesOf(x_, offered_);
    readAhead();
    return true;
  }
  if (Window(m.data.l[0]) != source_ || source_ == None) return t == x_.atom("XdndPosition") ||
                                                             t == x_.atom("XdndLeave") || t == x_.atom("XdndDrop");
  if (t == x_.atom("XdndPosition")) {
    int rx = int((m.data.l[2] >> 16) & 0xFFFF), ry = int(m.data.l[2] & 0xFFFF);
    toPanel_(rx, ry, lastLocal_, lastScreen_);
    DragEvent e;
    e.kind = entered_ ? DragEvent::Kind::updated : DragEvent::Kind::entered;
    entered_ = true;
    e.location = lastLocal_;
    e.screenLocation = lastScreen_;
    e.types = types_;
    if (hovering_) e.payload = *hovering_;
    onHover_ = onDrag;
    status(onDrag && onDrag(e));
    return true;
  }
  if (t == x_.atom("XdndLeave")) {
    if (entered_ && onDrag) {
      DragEvent e;
      e.kind = DragEvent::Kind::exited;
      e.location = lastLocal_;
      e.screenLocation = lastScreen_;
      e.types = types_;
      onDrag(e);
    }
    reset();
    return true;
  }
  if (t == x_.atom("XdndDrop")) {
    auto drop = std::make_unique<Drop>();
    drop->source = source_;
    drop->time = Time(m.data.l[2]);
    drop->offered = offered_;
    drop->event.kind = DragEvent::Kind::dropped;
    drop->event.location = lastLocal_;
    drop->event.screenLocation = lastScreen_;
    drop->event.types = types_;
    drop->onDrag = onDrag;
    reset();
    if (!drop->onDrag) {
      send(x_, drop->source, x_.atom("XdndFinished"), long(window_), 0, 0, 0, 0);
      return true;
    }
    drop_ = std::move(drop);
    readNext();
    return true;
  }
  return false;
}

// Asks for the next type the drop offers that is read; the drop is handed over once none is left.
void XdndTarget::readNext() {
  Drop& d = *drop_;
  auto offers = [&](const char* name) {
    return std::find(d.offered.begin(), d.offered.end(), x_.atom(name)) != d.offered.end();
  };
  const DropPayload& sofar = d.event.payload;
  const char* target = nullptr;
  while (!target && d.step < 4) {
    switch (d.step++) {
      case 0:
        if (offers("text/uri-list")) target = "text/uri-list";
        break;
      case 1:
        // One picture, in the first of these formats the drag offers; gdk-pixbuf decodes each.
        for (const char* picture : {"image/png", "image/jpeg", "image/gif", "image/bmp", "image/tiff", "image/webp"})
          if (offers(picture)) {
            target = picture;
            break;
          }
        break;
      case 2:
        // A browser's link: "text/x-moz-url" holds the URL and its title on two lines, in UTF-16.
        if (sofar.fileURLs.empty() && sofar.urls.empty() && offers("text/x-moz-url")) target = "text/x-moz-url";
        break;
      case 3:
        for (const char* text : {"UTF8_STRING", "text/plain;charset=utf-8"})
          if (offers(text)) {
            target = text;
            break;
          }
        break;
    }
  }
  if (!target) {
    endDrop(true);
    return;
  }
  const std::string name = target;
  d.read = std::make_unique<SelectionRead>(
      x_, requestor_, x_.atom("XdndSelection"), x_.atom(target), x_.atom("_HALVO_DROP"), d.time,
      [this, name](Result<SelectionValue, SelectionReadError> got) {
        if (!got) {
          // A type the source will not give is left out, and why is kept for the drop's
          // reader; a source that stops answering loses the drop.
          if (got.error() == SelectionReadError::refused) {
            drop_->event.payload.refused.push_back(
                {std::string(pasteboardTypeOfTarget(name)), std::string(sentence(got.error()))});
            x_.loop.post([this, alive = std::weak_ptr<bool>(alive_)] {
              if (alive.lock() && drop_) readNext();
            });
            return;
          }
          std::string line = "Halvo drops: the drop could not be read (";
          line += sentence(got.error());
          line += " Asked for ";
          line += name;
          line += ")";
          Log::line(line);
          x_.loop.post([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock() && drop_) endDrop(false);
          });
          return;
        }
        const auto& data = got->data;
        DropPayload& p = drop_->event.payload;
        if (name == "text/uri-list") {
          for (auto& u : uriListLines(std::string(data.begin(), data.end())))
            (isFileURL(u) ? p.fileURLs : p.urls).push_back(u);
        } else if (name == "image/png") {
          p.png.assign(data.begin(), data.end());
        } else if (name == "image/jpeg") {
          p.jpeg.assign(data.begin(), data.end());
        } else if (name.starts_with("image/")) {
          p.picture.assign(data.begin(), data.end());
        } else if (name == "text/x-moz-url") {
          if (auto url = mozURL(data)) p.urls.push_back(*url);
        } else {
          p.text = std::string(data.begin(), data.end());
        }
        // The read in flight is dropped from the loop, not from inside its own answer.
        x_.loop.post([this, alive = std::weak_ptr<bool>(alive_)] {
          if (alive.lock() && drop_) readNext();
        });
      });
}

// Hands a read drop to the panel and tells the source how it went; a drop that could not
// be read ends the hover instead and is never reported as taken.
void XdndTarget::endDrop(bool read) {
  auto drop = std::move(drop_);
  XCore& x = x_;  // the panel may go while it takes the drop
  const Window window = window_;
  bool taken = false;
  if (read) {
    taken = drop->onDrag(drop->event);
  } else {
    DragEvent e = drop->event;
    e.kind = DragEvent::Kind::exited;
    e.payload = {};
    drop->onDrag(e);
  }
  send(x, drop->source, x.atom("XdndFinished"), long(window), taken ? 1 : 0, taken ? long(x.atom("XdndActionCopy")) : 0,
       0, 0);
}

namespace {

class X11DragSource final : public DragSource {
 public:
  explicit X11DragSource(XCore& x) : x_(x) {
    XSetWindowAttributes a{};
    win_ = XCreateWindow(x_.dpy, x_.root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &a);
    selection_ = x_.atom("XdndSelection");
    if (x_.xfixesEvent >= 0) XFixesSelectSelectionInput(x_.dpy, x_.root, selection_, XFixesSetSelectionOwnerNotifyMask);
    x_.setWindowHandler(win_, [this](XEvent& ev) { onOwnEvent(ev); });
    global_ = x_.addGlobalHandler([this](XEvent& ev) { onGlobal(ev); });
  }
  ~X11DragSource() override {
    hideImage();
    x_.removeGlobalHandler(global_);
    x_.removeWindowHandler(win_);
    XDestroyWindow(x_.dpy, win_);
  }

  using DragSource::startDrag;
  void startDrag(Panel& panel, std::vector<std::string> urls, std::function<void(bool)> done,
                 std::optional<DragImage> image, DragActions actions) override {
    if (done_) abandon();
    actions_ = actions;
    urls_ = std::move(urls);
    text_.reset();
    promise_.reset();
    forgetFetch();
    XDeleteProperty(x_.dpy, win_, x_.atom("XdndDirectSave0"));
    begin(panel, std::move(done), std::move(image));
  }

  void startPromiseDrag(Panel& panel, DragPromise promise, std::function<void(bool)> done,
                        std::optional<DragImage> image) override {
    if (done_) abandon();
    actions_ = promise.outsideOnly ? DragActions::outsideOnly : DragActions::any;
    urls_.clear();
    text_.reset();
    forgetFetch();
    // The receiver reads the offered name from our window and writes back where it goes.
    XChangeProperty(x_.dpy, win_, x_.atom("XdndDirectSave0"), x_.atom("text/plain"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(promise.fileName.data()), int(promise.fileName.size()));
    promise_ = std::move(promise);
    begin(panel, std::move(done), std::move(image));
  }

  void startTextDrag(Panel& panel, std::string text, std::function<void(bool)> done,
                     std::optional<DragImage> image) override {
    if (done_) abandon();
    actions_ = DragActions::any;
    urls_.clear();
    text_ = std::move(text);
    promise_.reset();
    forgetFetch();
    XDeleteProperty(x_.dpy, win_, x_.atom("XdndDirectSave0"));
    begin(panel, std::move(done), std::move(image));
  }

  bool isDragging() const override { return static_cast<bool>(done_); }
  std::int64_t changeCount() const override { return count_; }
  std::vector<std::string> othersOffer() const override {
    // The drag's owner lists its types on its window (the list XdndEnter points to).
    ErrorTrap trap(x_.dpy);
    const Window owner = XGetSelectionOwner(x_.dpy, selection_);
    if (owner == None || owner == win_) return {};
    const std::vector<Atom> offered = typeListOf(x_, owner);
    if (trap.sync() != 0) return {};
    return pasteboardTypesOf(x_, offered);
  }

 private:
  void begin(Panel& panel, std::function<void(bool)> done, std::optional<DragImage> image) {
    done_ = std::move(done);
    from_ = Window(panel.nativeId());
    target_ = None;
    accepted_ = false;
    ++count_;
    // The target chooses among copy, link and move (XDND has no "generic"), or may only copy.
    std::vector<Atom> actions = allowedActions();
    XChangeProperty(x_.dpy, win_, x_.atom("XdndActionList"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(actions.data()), int(actions.size()));
    XSetSelectionOwner(x_.dpy, selection_, win_, CurrentTime);
    if (image && image->width > 0 && image->height > 0 &&
        image->argb.size() >= std::size_t(image->width) * std::size_t(image->height))
      showImage(*image);
    x_.flush();
  }

  std::vector<Atom> allowedActions() {
    if (actions_ == DragActions::copy) return {x_.atom("XdndActionCopy")};
    return {x_.atom("XdndActionCopy"), x_.atom("XdndActionLink"), x_.atom("XdndActionMove")};
  }

  // XDND draws no drag image: a small window of our own follows the pointer. It takes no
  // input, so the window under the pointer stays the target even when the picture covers it.
  void showImage(const DragImage& image) {
    hideImage();
    const bool argb = x_.argbVisual && x_.compositing();
    const int screen = DefaultScreen(x_.dpy);
    const int depth = argb ? 32 : DefaultDepth(x_.dpy, screen);
    Visual* visual = argb ? x_.argbVisual : DefaultVisual(x_.dpy, screen);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0;
    a.border_pixel = 0;
    unsigned long mask = CWOverrideRedirect | CWBackPixel | CWBorderPixel;
    if (argb) {
      a.colormap = x_.argbColormap;
      mask |= CWColormap;
    }
    imageWin_ = XCreateWindow(x_.dpy, x_.root, -1000, -1000, unsigned(image.width), unsigned(image.height), 0, depth,
                              InputOutput, visual, mask, &a);
    XRectangle none{};
    XShapeCombineRectangles(x_.dpy, imageWin_, ShapeInput, 0, 0, &none, 0, ShapeSet, Unsorted);
    imageW_ = image.width;
    imageH_ = image.height;
    grip_ = image.grip;
    std::vector<std::uint32_t> px(image.argb.begin(), image.argb.begin() + std::ptrdiff_t(imageW_) * imageH_);
    if (!argb) {
      // Without alpha the clear pixels are cut out of the window, so a picture smaller than
      // its bounds shows no box around it; the rest lies over a dark ground.
      cutClearPixels(px);
      for (auto& c : px) {
        const unsigned alpha = c >> 24;
        auto over = [alpha](unsigned v, unsigned ground) { return std::min(255u, v + ground * (255 - alpha) / 255); };
        c = (over((c >> 16) & 0xFF, 0x1C) << 16) | (over((c >> 8) & 0xFF, 0x1C) << 8) | over(c & 0xFF, 0x1E);
      }
    }
    imagePixels_ = std::move(px);
    XImage* xi = XCreateImage(x_.dpy, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char*>(imagePixels_.data()),
                              unsigned(imageW_), unsigned(imageH_), 32, 0);
    if (xi) {
      imagePixmap_ = XCreatePixmap(x_.dpy, imageWin_, unsigned(imageW_), unsigned(imageH_), unsigned(depth));
      GC gc = XCreateGC(x_.dpy, imagePixmap_, 0, nullptr);
      XPutImage(x_.dpy, imagePixmap_, gc, xi, 0, 0, 0, 0, unsigned(imageW_), unsigned(imageH_));
      XFreeGC(x_.dpy, gc);
      xi->data = nullptr;  // the pixels stay ours
      XDestroyImage(xi);
      XSetWindowBackgroundPixmap(x_.dpy, imageWin_, imagePixmap_);
    }
    // Where the pointer is now, before the first motion moves it.
    Window rootBack, childBack;
    int rx = 0, ry = 0, wx, wy;
    unsigned buttons;
    if (XQueryPointer(x_.dpy, x_.root, &rootBack, &childBack, &rx, &ry, &wx, &wy, &buttons)) moveImage(rx, ry);
    XMapRaised(x_.dpy, imageWin_);
  }

  void cutClearPixels(const std::vector<std::uint32_t>& px) {
    const int stride = (imageW_ + 7) / 8;
    std::vector<char> bits(std::size_t(stride) * std::size_t(imageH_), 0);
    bool clear = false;
    for (int y = 0; y < imageH_; ++y)
      for (int x = 0; x < imageW_; ++x) {
        if ((px[std::size_t(y) * std::size_t(imageW_) + std::size_t(x)] >> 24) == 0) clear = true;
        else bits[std::size_t(y) * std::size_t(stride) + std::size_t(x / 8)] |= char(1 << (x % 8));
      }
    if (!clear) return;
    Pixmap mask = XCreateBitmapFromData(x_.dpy, imageWin_, bits.data(), unsigned(imageW_), unsigned(imageH_));
    if (mask == None) return;
    XShapeCombineMask(x_.dpy, imageWin_, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreePixmap(x_.dpy, mask);
  }

  void moveImage(int rx, int ry) {
    if (imageWin_ == None) return;
    if (grip_) XMoveWindow(x_.dpy, imageWin_, rx - int(std::lround(grip_->x)), ry - int(std::lround(grip_->y)));
    else XMoveWindow(x_.dpy, imageWin_, rx + kImageGap, ry + kImageGap);
  }

  void hideImage() {
    if (imageWin_ != None) XDestroyWindow(x_.dpy, imageWin_);
    if (imagePixmap_ != None) XFreePixmap(x_.dpy, imagePixmap_);
    imageWin_ = None;
    imagePixmap_ = None;
  }

  std::vector<Atom> offered() {
    // A receiver without direct save takes the file by its URI once it is fetched.
    if (promise_ && promise_->cachePath.empty()) return {x_.atom("XdndDirectSave0")};
    if (promise_) return {x_.atom("XdndDirectSave0"), x_.atom("text/uri-list")};
    if (text_) return {x_.atom("UTF8_STRING"), x_.atom("text/plain;charset=utf-8"), x_.atom("text/plain")};
    return {x_.atom("text/uri-list"), x_.atom("UTF8_STRING"), x_.atom("text/plain;charset=utf-8")};
  }

  // The top-most XDND-aware window under the pointer, skipping our own.
  Window targetAt(int rx, int ry, long& version) {
    ErrorTrap trap(x_.dpy);
    Window w = x_.root, child = None;
    int cx, cy;
    for (int depth = 0; depth < 32; ++depth) {
      if (!XTranslateCoordinates(x_.dpy, x_.root, w, rx, ry, &cx, &cy, &child) || child == None) break;
      w = child;
      if (w == from_) return None;
      if (actions_ == DragActions::outsideOnly && x_.ownsWindow(w)) return None;
      auto aware = readProperty(x_.dpy, w, x_.atom("XdndAware")).longs();
      if (!aware.empty()) {
        version = std::min(aware[0], kVersion);
        return w;
      }
    }
    return None;
  }

  void moved(int rx, int ry, Time time) {
    moveImage(rx, ry);
    long version = kVersion;
    Window t = targetAt(rx, ry, version);
    if (t != target_) {
      if (target_) send(x_, target_, x_.atom("XdndLeave"), long(win_), 0, 0, 0, 0);
      target_ = t;
      accepted_ = false;
      awaitingStatus_ = false;
      if (target_) {
        auto types = offered();
        types.resize(3, None);
        send(x_, target_, x_.atom("XdndEnter"), long(win_), version << 24, long(types[0]), long(types[1]),
             long(types[2]));
      }
    }
    if (!target_) return;
    pending_ = {rx, ry, time, true};
    if (!awaitingStatus_) sendPosition();
  }

  void sendPosition() {
    if (!pending_.set || !target_) return;
    send(x_, target_, x_.atom("XdndPosition"), long(win_), 0, (long(pending_.x) << 16) | (pending_.y & 0xFFFF),
         long(pending_.time), long(x_.atom("XdndActionCopy")));
    pending_.set = false;
    awaitingStatus_ = true;
  }

  void released(Time time) {
    // A release before the target answered the last position waits for that answer.
    if (target_ && awaitingStatus_) {
      releasedAt_ = time;
      releasePending_ = true;
      timeout_ = x_.loop.after(std::chrono::seconds(2), [this] {
        releasePending_ = false;
        awaitingStatus_ = false;
        accepted_ = false;
        released(releasedAt_);
      });
      return;
    }
    if (target_ && accepted_) {
      send(x_, target_, x_.atom("XdndDrop"), long(win_), 0, long(time), 0, 0);
      dropped_ = true;
      timeout_ = x_.loop.after(std::chrono::seconds(5), [this] { finish(false); });
    } else {
      if (target_) send(x_, target_, x_.atom("XdndLeave"), long(win_), 0, 0, 0, 0);
      finish(false);
    }
  }

  // A new drag replaces one still waiting for its target: the earlier is dropped without
  // being told, so its end cannot undo what the new drag's start set up.
  void abandon() {
    if (target_ && !dropped_) send(x_, target_, x_.atom("XdndLeave"), long(win_), 0, 0, 0, 0);
    done_ = nullptr;
    finish(false);
  }

  void finish(bool accepted) {
    hideImage();
    timeout_.cancel();
    dropped_ = false;
    releasePending_ = false;
    awaitingStatus_ = false;
    target_ = None;
    from_ = None;
    auto done = std::exchange(done_, nullptr);
    if (done) x_.loop.post([done, accepted] { done(accepted); });
  }

  void onGlobal(XEvent& ev) {
    if (x_.xfixesEvent >= 0 && ev.type == x_.xfixesEvent + XFixesSelectionNotify) {
      auto& n = reinterpret_cast<XFixesSelectionNotifyEvent&>(ev);
      if (n.selection == selection_ && n.owner != win_ && n.owner != None) ++count_;
      return;
    }
    if (!done_ || dropped_ || releasePending_ || from_ == None) return;
    // The button that started the drag is still held on our panel, so its implicit grab
    // brings every motion and the release to that window.
    if (ev.type == GenericEvent && ev.xcookie.extension == x_.xiOpcode && ev.xcookie.data) {
      auto* d = static_cast<XIDeviceEvent*>(ev.xcookie.data);
      if (d->event != from_) return;
      if (ev.xcookie.evtype == XI_Motion) moved(int(d->root_x), int(d->root_y), d->time);
      else if (ev.xcookie.evtype == XI_ButtonRelease && d->detail <= 3) released(d->time);
    } else if (ev.type == MotionNotify && ev.xmotion.window == from_) {
      moved(ev.xmotion.x_root, ev.xmotion.y_root, ev.xmotion.time);
    } else if (ev.type == ButtonRelease && ev.xbutton.window == from_ && ev.xbutton.button <= 3) {
      released(ev.xbutton.time);
    }
  }

  void onOwnEvent(XEvent& ev) {
    if (ev.type == ClientMessage) {
      auto& m = ev.xclient;
      if (Window(m.data.l[0]) != target_) return;
      if (m.message_type == x_.atom("XdndStatus")) {
        const auto allowed = allowedActions();
        const Atom action = Atom(m.data.l[4]);
        // A target that names no action takes the suggested copy.
        accepted_ = (m.data.l[1] & 1) &&
                    (action == None || std::find(allowed.begin(), allowed.end(), action) != allowed.end());
        awaitingStatus_ = false;
        if (releasePending_) {
          releasePending_ = false;
          timeout_.cancel();
          released(releasedAt_);
        } else {
          sendPosition();
        }
      } else if (m.message_type == x_.atom("XdndFinished") && dropped_) {
        finish((m.data.l[1] & 1) != 0);
      }
    } else if (ev.type == SelectionRequest && promise_ && ev.xselectionrequest.selection == selection_ &&
               ev.xselectionrequest.target == x_.atom("XdndDirectSave0")) {
      directSave(ev.xselectionrequest);
    } else if (ev.type == SelectionRequest && promise_ && ev.xselectionrequest.selection == selection_ &&
               ev.xselectionrequest.target == x_.atom("text/uri-list") && !promise_->cachePath.empty()) {
      fetchForURI(ev.xselectionrequest);
    } else if (ev.type == SelectionRequest) {
      auto& r = ev.xselectionrequest;
      XSelectionEvent reply = refusal(r);
      ErrorTrap trap(x_.dpy);
      std::string list = uriListOf(urls_);
      if (text_) list = *text_;
      if (r.selection == selection_ && r.property != None) {
        if (r.target == x_.atom("TARGETS")) {
          auto t = offered();
          t.push_back(x_.atom("TARGETS"));
          XChangeProperty(x_.dpy, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(t.data()), int(t.size()));
          reply.property = r.property;
        } else if (auto t = offered(); std::find(t.begin(), t.end(), r.target) != t.end()) {
          XChangeProperty(x_.dpy, r.requestor, r.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
          reply.property = r.property;
        }
      }
      XSendEvent(x_.dpy, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
      trap.sync();
    }
  }

  // The receiver wrote where the file goes into our window's property; the file is made
  // there and the receiver is answered "S" once written, "E" when it could not be.
  void directSave(const XSelectionRequestEvent& r) {
    auto answer = [this, r](bool written) {
      XSelectionEvent reply = refusal(r);
      ErrorTrap trap(x_.dpy);
      if (r.property != None) {
        const char code = written ? 'S' : 'E';
        XChangeProperty(x_.dpy, r.requestor, r.property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&code), 1);
        reply.property = r.property;
      }
      XSendEvent(x_.dpy, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
      trap.sync();
      // The receiver ends the drag with XdndFinished once it has its answer.
      if (dropped_) timeout_ = x_.loop.after(std::chrono::seconds(5), [this] { finish(false); });
    };
    auto named = readProperty(x_.dpy, win_, x_.atom("XdndDirectSave0")).data;
    if (named.size() > kDirectSaveAnswerBytes + 1) named.resize(kDirectSaveAnswerBytes + 1);
    const auto target = directSaveTarget(std::string_view(reinterpret_cast<const char*>(named.data()), named.size()),
                                         promise_->fileName, ownHostName());
    if (!target.path || !promise_->deliver) {
      if (!target.path) {
        std::string line = "Halvo drags: a direct save was refused (";
        line += target.refusal;
        line += "); nothing was written";
        Log::line(line);
      }
      answer(false);
      return;
    }
    const auto path = target.path;
    // Getting the file may take long: no timeout while it runs.
    timeout_.cancel();
    auto deliver = promise_->deliver;
    deliver(*path, [alive = std::weak_ptr<bool>(alive_), answer](bool written) {
      if (alive.lock()) answer(written);
    });
  }

  // A receiver asked for the promised file's URI: the file is fetched once into its cache
  // place, and every request waiting meanwhile is answered with its URI (or refused).
  void fetchForURI(const XSelectionRequestEvent& r) {
    waitingForURI_.push_back(r);
    if (fetched_) {
      answerURIs(true);
      return;
    }
    if (fetching_) return;
    if (!promise_->deliver) {
      answerURIs(false);
      return;
    }
    fetching_ = true;
    const std::string at = promise_->cachePath;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(at).parent_path(), ec);
    promise_->deliver(at, [this, alive = std::weak_ptr<bool>(alive_), at](bool written) {
      if (!alive.lock()) return;
      fetching_ = false;
      if (written) fetched_ = at;
      else Log::line("Halvo drags: the dragged-out file could not be fetched for a receiver that takes its URI");
      answerURIs(written);
    });
  }

  void answerURIs(bool have) {
    const std::string list = have && fetched_ ? uriListOf({fileURLOfPath(*fetched_).value_or("")}) : std::string();
    for (const auto& r : std::exchange(waitingForURI_, {})) {
      XSelectionEvent reply = refusal(r);
      ErrorTrap trap(x_.dpy);
      if (r.property != None && list.size() > 2) {
        XChangeProperty(x_.dpy, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
        reply.property = r.property;
      }
      XSendEvent(x_.dpy, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
      trap.sync();
    }
  }

  void forgetFetch() {
    if (!waitingForURI_.empty()) answerURIs(false);
    fetched_.reset();
    fetching_ = false;
  }

  // How far right and below the pointer the drag image sits, in pixels.
  static constexpr int kImageGap = 6;
  XCore& x_;
  Window win_ = None, from_ = None, target_ = None;
  Window imageWin_ = None;
  Pixmap imagePixmap_ = None;
  int imageW_ = 0, imageH_ = 0;
  std::optional<Point> grip_;
  DragActions actions_ = DragActions::any;
  std::vector<std::uint32_t> imagePixels_;
  Atom selection_ = None;
  int global_ = 0;
  std::vector<std::string> urls_;
  std::optional<std::string> text_;  // a text drag's words, served for every text type
  std::optional<DragPromise> promise_;
  std::optional<std::string> fetched_;  // the promised file, once fetched for a URI
  bool fetching_ = false;
  std::vector<XSelectionRequestEvent> waitingForURI_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::function<void(bool)> done_;
  bool accepted_ = false, awaitingStatus_ = false, dropped_ = false, releasePending_ = false;
  Time releasedAt_ = CurrentTime;
  struct Pending {
    int x = 0, y = 0;
    Time time = CurrentTime;
    bool set = false;
  } pending_;
  WorkItem timeout_;
  std::int64_t count_ = 0;
};

}  // namespace

std::unique_ptr<DragSource> makeDragSource(XCore& x) { return std::make_unique<X11DragSource>(x); }

}  // namespace halvo::platform::x11
