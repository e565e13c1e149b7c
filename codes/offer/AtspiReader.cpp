/*
 * Finds the web page address and the focused text field of one process over the accessibility bus
 * and hands the results back through the run loop. A reading goes from the pid to its registered
 * application, then to the active window, then breadth first through that window's objects; it
 * ends as an address for the caller and a field stored under the pid. Those steps block on
 * replies, so they run as tasks on one serial queue, while evidence and the loop-side
 * isStillFocused answer from the stored fields under the mutex. Tasks hold a bare State pointer,
 * which stays valid because the destructor drops the queue before State goes.
 */
#include "codes/offer/AtspiReader.hpp"

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>

#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"

namespace halvo {

using platform::DBus;
using platform::DBusCall;
using platform::DBusValue;

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
// AT-SPI roles and states the reader looks at.
constexpr std::uint32_t kRoleComboBox = 11, kRolePasswordText = 40, kRoleText = 61, kRoleEntry = 79,
                        kRoleDocumentWeb = 95;
// These are bit positions in the set that states() returns, not masks: focused is tested as 1 <<
// 12, that is 0x1000.
constexpr unsigned kStateActive = 1, kStateFocused = 12, kStateMultiLine = 17;
// Each sibling costs a blocking role request, so field() does not look for a row of boxes under a
// parent with more children than this.
constexpr std::size_t kMostBoxSiblings = 24;
// The reading's error number when the browser did not answer within the request limit.
constexpr std::int64_t kCannotComplete = -25204;
// One box wider than this, in the units GetExtents returns, is enough for field() to reject the
// whole row.
constexpr double kWidestBox = 72;

// Names one accessible object. Both parts are needed, because an object path has a meaning only
// within the connection that owns it.
struct Ref {
  std::string bus, path;
  bool operator==(const Ref&) const = default;
  bool operator<(const Ref& o) const { return std::tie(bus, path) < std::tie(o.bus, o.path); }
};

// Decides both which focused objects search() accepts and which siblings field() counts as boxes.
// A role that could not be read arrives here as 0 and is no text role.
bool isTextRole(std::uint32_t role) {
  return role == kRoleEntry || role == kRolePasswordText || role == kRoleText || role == kRoleComboBox;
}

}  // namespace

// Everything the queue tasks work on. The maps and flag marked for the queue have no lock, so code
// on another thread must not touch them; fields is the part both sides share.
struct AtspiReader::State {
  platform::RunLoop* loop = nullptr;
  std::unique_ptr<DBus> bus;
  Seams seams;
  std::unique_ptr<platform::SerialQueue> queue;
  std::atomic<bool> connected{false};
  // queue only
  std::map<std::string, int> pidOfName;
  // Processes that already had a start-up hint logged. Both hints in read() use this set, so a
  // process gets at most one of them from a reader.
  std::set<int> hinted;
  bool timedOut = false;  // a request since the last reset got no answer within the limit
  // guarded
  std::mutex mutex;
  // The last result for each process. An entry holding none means a reading found no field, a
  // missing entry means no reading yet; evidence() answers none for both.
  std::map<int, std::optional<FocusedCodeField>> fields;

  std::chrono::milliseconds limit() const { return std::chrono::milliseconds(kRequestLimitMs); }

  // Sends one request and blocks until the reply or the limit, so it belongs on the queue. Every
  // error becomes none, and a timeout also raises timedOut. Nothing here lowers that flag, so a
  // caller that wants to judge its own requests clears it first.
  std::optional<platform::DBusMessage> ask(const Ref& at, const char* interface, const char* member,
                                           std::vector<DBusValue> args = {}) {
    auto reply = bus->callBlocking(DBusCall{at.bus, at.path, interface, member, std::move(args)}, limit());
    if (!reply) {
      if (reply.error().code == platform::DBusErrorCode::timedOut) timedOut = true;
      return std::nullopt;
    }
    return std::move(*reply);
  }

  // A failed request looks the same as an object without children; timedOut is what tells them
  // apart. Entries that are not a bus name and a path are skipped, and the rest keep their order.
  std::vector<Ref> children(const Ref& at) {
    std::vector<Ref> out;
    auto m = ask(at, kAccessible, "GetChildren");
    if (!m || m->args.empty()) return out;
    const auto* array = m->args[0].unwrapped().as<DBusValue::Array>();
    if (!array) return out;
    for (const auto& item : array->items) {
      const auto* s = item.unwrapped().as<DBusValue::Struct>();
      if (!s || s->fields.size() < 2) continue;
      auto name = s->fields[0].text(), path = s->fields[1].text();
      if (name && path) out.push_back({*name, *path});
    }
    return out;
  }

  std::optional<std::uint32_t> role(const Ref& at) {
    auto m = ask(at, kAccessible, "GetRole");
    if (!m || m->args.empty()) return std::nullopt;
    auto v = m->args[0].integer();
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
  }

  // The two 32-bit words of the state set.
  std::uint64_t states(const Ref& at) {
    auto m = ask(at, kAccessible, "GetState");
    if (!m || m->args.empty()) return 0;
    const auto* array = m->args[0].unwrapped().as<DBusValue::Array>();
    if (!array) return 0;
    // Word i lands at bit 32 * i, so bit 0 of the second word becomes bit 32. The mask keeps a
    // sign-extended first word from spilling into the upper half, and stopping at two words avoids
    // a shift by 64. A failed request returned 0 above, which reads as no state set.
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < array->items.size() && i < 2; ++i)
      if (auto w = array->items[i].integer()) bits |= (static_cast<std::uint64_t>(*w) & 0xFFFFFFFFu) << (32 * i);
    return bits;
  }

  std::map<std::string, std::string> attributes(const Ref& at) {
    std::map<std::string, std::string> out;
    auto m = ask(at, kAccessible, "GetAttributes");
    if (!m || m->args.empty()) return out;
    const auto* array = m->args[0].unwrapped().as<DBusValue::Array>();
    if (!array) return out;
    for (const auto& item : array->items) {
      const auto* e = item.as<DBusValue::DictEntry>();
      if (!e || !e->key || !e->value) continue;
      auto k = e->key->text(), v = e->value->text();
      // The limit counts bytes, so the cut can fall inside a multi-byte character. If a name comes
      // twice, the later value wins.
      if (k && v) out[*k] = v->substr(0, kCodeFieldTextLimitBytes);
    }
    return out;
  }

  // Returns an empty string for a failed request as well as for an empty property, so callers
  // cannot tell the two apart.
  std::string property(const Ref& at, const char* interface, const char* name) {
    auto m = ask(at, platform::dbus_names::kProperties, "Get", {DBusValue(interface), DBusValue(name)});
    if (!m || m->args.empty()) return {};
    auto v = m->args[0].text();
    return v ? v->substr(0, kCodeFieldTextLimitBytes) : std::string();
  }

  std::optional<Ref> parent(const Ref& at) {
    auto m = ask(at, platform::dbus_names::kProperties, "Get", {DBusValue(kAccessible), DBusValue("Parent")});
    if (!m || m->args.empty()) return std::nullopt;
    const auto* s = m->args[0].unwrapped().as<DBusValue::Struct>();
    if (!s || s->fields.size() < 2) return std::nullopt;
    auto name = s->fields[0].text(), path = s->fields[1].text();
    if (!name || !path) return std::nullopt;
    return Ref{*name, *path};
  }

  // Coordinate type 0 asks for screen coordinates. The reply is x, y, width and height, and one
  // unreadable number discards the whole rectangle.
  std::optional<platform::Rect> extents(const Ref& at) {
    auto m = ask(at, "org.a11y.atspi.Component", "GetExtents", {DBusValue(std::uint32_t(0))});
    if (!m || m->args.empty()) return std::nullopt;
    const auto* s = m->args[0].unwrapped().as<DBusValue::Struct>();
    if (!s || s->fields.size() < 4) return std::nullopt;
    std::int64_t v[4];
    for (int i = 0; i < 4; ++i) {
      auto n = s->fields[static_cast<std::size_t>(i)].integer();
      if (!n) return std::nullopt;
      v[i] = *n;
    }
    return platform::Rect(double(v[0]), double(v[1]), double(v[2]), double(v[3]));
  }

  // The registered application whose connection belongs to `pid`; none for every other.
  std::optional<Ref> application(int pid) {
    // An owner that could not be read is cached below as 0. Refusing pids under 1 keeps such an
    // entry from ever matching.
    if (pid < 1) return std::nullopt;
    for (const auto& app : children({kRegistry, kRootPath})) {
      auto it = pidOfName.find(app.bus);
      if (it == pidOfName.end()) {
        auto m = bus->callBlocking(DBusCall{platform::dbus_names::kBus, platform::dbus_names::kBusPath,
                                            platform::dbus_names::kBus, "GetConnectionUnixProcessID",
                                            {DBusValue(app.bus)}},
                                   limit());
        if (!m && m.error().code == platform::DBusErrorCode::timedOut) {
          timedOut = true;  // asked again next time rather than taken as no process
          continue;
        }
        // Any error other than a timeout leaves 0 here and is cached, so that bus name is not
        // asked about again. For example, a reply of 4321 is stored and matches only pid 4321.
        int owner = 0;
        if (m && !m->args.empty())
          if (auto n = m->args[0].integer()) owner = static_cast<int>(*n);
        it = pidOfName.emplace(app.bus, owner).first;
      }
      if (it->second == pid) return app;
    }
    return std::nullopt;
  }

  // What one walk turned up: the first web document and the first focused text object in
  // breadth-first order. The role is kept so that field() need not request it again.
  struct Found {
    std::optional<Ref> document, focused;
    std::uint32_t focusedRole = 0;
  };

  // The application's window the user works in (the active one); none without one, and
  // none with timedOut set when the browser left a request unanswered.
  std::optional<Ref> activeWindow(const Ref& app) {
    // Expects timedOut to be clear on entry. With a stale flag the loop would give up after the
    // first inactive window; with a clear one, a browser that hangs costs one request limit rather
    // than one for each window.
    for (auto& window : children(app)) {
      if (states(window) & (1ull << kStateActive)) return window;
      if (timedOut) break;
    }
    return std::nullopt;
  }

  // Walks breadth first, so shallow objects are seen before deep ones and the object budget is not
  // spent down a single branch. The start has depth 0; an object at depth 12 is still examined,
  // but its children are not requested.
  Found search(const Ref& app) {
    Found f;
    std::deque<std::pair<Ref, int>> pending{{app, 0}};
    int looked = 0;
    while (!pending.empty() && looked < kMostObjects) {
      auto [at, depth] = pending.front();
      pending.pop_front();
      ++looked;
      const auto r = role(at).value_or(0);
      if (r == kRoleDocumentWeb && !f.document) f.document = at;
      if (isTextRole(r)) {
        if (!f.focused && (states(at) & (1ull << kStateFocused))) {
          f.focused = at;
          f.focusedRole = r;
        }
      }
      // Both finds are needed to stop early. A window with a page but no focused text object is
      // walked until its objects or the budget run out.
      if (f.document && f.focused) break;
      if (depth >= kDeepest) continue;
      for (auto& child : children(at)) pending.push_back({child, depth + 1});
    }
    return f;
  }

  // Keeps one byte more than the address limit, so an address that was too long still measures as
  // too long instead of passing as a shorter, different one.
  std::string documentAddress(const Ref& doc) {
    auto m = ask(doc, "org.a11y.atspi.Document", "GetAttributeValue", {DBusValue("DocURL")});
    if (!m || m->args.empty()) return {};
    auto v = m->args[0].text();
    return v ? v->substr(0, kMaxAddressBytes + 1) : std::string();
  }

  // Translates the object's role, states and attributes into the AX names and evidence fields that
  // CodeField uses. It then checks whether the field is one box of a split code entry, which
  // changes the target and the frame.
  FocusedCodeField field(int pid, const Ref& at, std::uint32_t r) {
    FocusedCodeField out;
    auto& e = out.evidence;
    const auto bits = states(at);
    e.role = r == kRoleComboBox ? "AXComboBox" : (r == kRoleText && (bits & (1ull << kStateMultiLine))) ? "AXTextArea"
                                                                                                           : "AXTextField";
    if (r == kRolePasswordText) e.subrole = "AXSecureTextField";
    const auto attrs = attributes(at);
    auto attr = [&](const char* k) {
      auto it = attrs.find(k);
      return it == attrs.end() ? std::string() : it->second;
    };
    e.identifier = attr("id");
    e.placeholder = attr("placeholder-text");
    e.autocomplete = attr("autocomplete");
    e.label = property(at, kAccessible, "Name");
    e.help = property(at, kAccessible, "Description");
    for (const auto& c : offertextSplit(attr("class"))) e.classes.push_back(c);
    out.target.pid = pid;
    // The focused object must stay first in elements: the loop-side check in isStillFocused takes
    // the front element as the place where the focus is.
    out.target.elements.push_back({at.bus, at.path});
    // The row of one-character boxes the field belongs to, if any.
    std::vector<Ref> row;
    if (auto up = parent(at)) {
      auto siblings = children(*up);
      if (siblings.size() <= kMostBoxSiblings) {
        for (auto& s : siblings)
          if (isTextRole(role(s).value_or(0))) row.push_back(s);
        // The count is taken over text siblings, the field itself included. With any other count
        // the loop below stops at once and no extents are requested.
        bool narrow = row.size() >= 6 && row.size() <= 8;
        std::optional<platform::Rect> united;
        // Grows one rectangle around the row and gives up at the first box that is too wide or has
        // no extents. Six boxes 40 wide at x = 0, 50, up to 250 unite to x = 0 and width 290,
        // since the last one ends at 290.
        for (auto& b : row) {
          if (!narrow) break;
          auto r2 = extents(b);
          if (!r2 || r2->width() > kWidestBox) narrow = false;
          else united = united ? platform::Rect(std::min(united->minX(), r2->minX()), std::min(united->minY(), r2->minY()),
                                                std::max(united->maxX(), r2->maxX()) - std::min(united->minX(), r2->minX()),
                                                std::max(united->maxY(), r2->maxY()) - std::min(united->minY(), r2->minY()))
                               : *r2;
        }
        // The other boxes join the target because the focus moves along the row as characters are
        // typed. A row of six gives boxRow 6 and six elements, the focused one first, and the
        // frame covers the whole row instead of one box.
        if (narrow) {
          e.boxRow = static_cast<int>(row.size());
          for (auto& b : row)
            if (!(b == at)) out.target.elements.push_back({b.bus, b.path});
          out.frame = united;
          return out;
        }
      }
    }
    out.frame = extents(at);
    return out;
  }

  // Splits at spaces and tabs. The space appended to the text flushes the last word, and runs of
  // separators give no empty words: "otp  code" gives "otp" and "code".
  static std::vector<std::string> offertextSplit(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text + " ") {
      if (c == ' ' || c == '\t') {
        if (!cur.empty()) out.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    return out;
  }

  // Asks element by element and stops at the first one with the focus. An element that does not
  // answer reads as unfocused, after costing up to one request limit.
  bool focused(const CodeFieldTarget& target) {
    for (const auto& el : target.elements)
      if (states({el.bus, el.path}) & (1ull << kStateFocused)) return true;
    return false;
  }
};

// Returns a reader even when the connection fails; it then reports isTrusted() false and its
// readings fail. The queue is created first because the connection is given a pointer to it.
std::shared_ptr<AtspiReader> AtspiReader::connect(platform::RunLoop& loop, const std::string& address, Seams seams) {
  std::shared_ptr<AtspiReader> reader(new AtspiReader());
  auto s = std::make_shared<State>();
  s->loop = &loop;
  s->seams = std::move(seams);
  s->queue = std::make_unique<platform::SerialQueue>("app.halvo.codes.ax-address", *s->seams.pool);
  auto bus = DBus::connectAddress(loop, address, s->queue.get());
  if (bus) {
    s->bus = std::move(*bus);
    s->connected = true;
  } else if (s->seams.log) {
    s->seams.log("Halvo Codes: the accessibility bus did not answer (" + bus.error().sentence() + ")");
  }
  reader->s_ = std::move(s);
  return reader;
}

void AtspiReader::connectThroughSession(platform::RunLoop& loop, DBus& session, Seams seams,
                                        std::function<void(std::shared_ptr<AtspiReader>)> done) {
  // Switch the bus on first, so that browsers started later build their trees.
  auto enable = std::make_shared<platform::Subscription>();
  *enable = session.call({"org.a11y.Bus", "/org/a11y/bus", platform::dbus_names::kProperties, "Set",
                          {DBusValue("org.a11y.Status"), DBusValue("IsEnabled"), DBusValue::variant(DBusValue(true))}},
                         DBus::kDefaultCallLimit, [enable](DBus::Reply) { *enable = {}; });
  // The callback captures the shared pointer that holds its own subscription, so the subscription
  // lives until the reply and is emptied there. The enable call above works the same way.
  auto pending = std::make_shared<platform::Subscription>();
  *pending = session.call({"org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", {}}, DBus::kDefaultCallLimit,
                          [pending, &loop, seams, done](DBus::Reply reply) mutable {
                            std::optional<std::string> address;
                            if (reply && !reply->args.empty()) address = reply->args[0].text();
                            // No address gives the caller a null reader. An address that cannot be
                            // connected to gives a reader that is not trusted, so a caller has to
                            // check both.
                            if (!address) {
                              if (seams.log)
                                seams.log("Halvo Codes: no accessibility bus (" +
                                          (reply ? std::string("no address") : reply.error().sentence()) + ")");
                              done(nullptr);
                            } else {
                              done(connect(loop, *address, std::move(seams)));
                            }
                            *pending = {};
                          });
}

// The queue has to go before the other members. Members are destroyed in reverse order of
// declaration, so without this reset fields, mutex and pidOfName would be gone while a running
// task could still use them.
AtspiReader::~AtspiReader() {
  if (s_) s_->queue.reset();  // waits for the request in progress
}

// connected is set after bus is stored and is not lowered again; a connection lost later shows
// through isConnected().
bool AtspiReader::isTrusted() const { return s_->connected && s_->bus && s_->bus->isConnected(); }

std::optional<bool> AtspiReader::isAllowed(const CodeOfferBrowser&) { return isTrusted(); }

// Answers through done on the loop in every case, and stores the focused field on the way. The
// front pid is recorded before the trust check, so isStillFocused compares against it even when
// this reading fails.
void AtspiReader::read(const CodeOfferBrowser&, int pid, std::function<void(BrowserAddressReading)> done) {
  frontPid_ = pid;  // the engine reads the front window's process
  std::weak_ptr<AtspiReader> weak = weak_from_this();
  State* s = s_.get();
  if (!isTrusted()) {
    // Still on a later turn: a caller never has its answer before read returns.
    s->loop->post([done = std::move(done)] { done(BrowserAddressReading::failure(-25211)); });
    return;
  }
  s->queue->post([s, weak, pid, done = std::move(done)]() mutable {
    // The engine waits for this answer before it reads again: a reader let go while the
    // reading waited in the queue still answers, as a failure without a number.
    if (weak.expired()) {
      s->loop->post([done = std::move(done)] { done(BrowserAddressReading::failure(0)); });
      return;
    }
    BrowserAddressReading answer;
    std::optional<FocusedCodeField> field;
    s->timedOut = false;
    auto app = s->application(pid);
    // A missing application counts as a failure only if some request timed out, since the
    // unanswered one may have been the right one. Otherwise the process is simply not on the bus,
    // and the last branch logs the hint.
    if (!app && s->timedOut) {
      answer = BrowserAddressReading::failure(kCannotComplete);
    } else if (app) {
      // Only the window in front: with two windows open the page must not come from the
      // one behind. Without an active window there is no page, though a field may be.
      s->timedOut = false;
      // The flag was cleared again because the application lookup may have timed out on another
      // program's name and still found this one. From here a raised flag speaks for this browser.
      const auto window = s->activeWindow(*app);
      if (!window && s->timedOut) answer = BrowserAddressReading::failure(kCannotComplete);
      // After an unanswered window read the walk is skipped, so a hanging browser is not asked
      // about up to 300 more objects. The empty result also means that no field is stored for this
      // reading.
      const auto found = answer.kind == BrowserAddressReading::Kind::failed ? State::Found{}
                                                                            : s->search(window ? *window : *app);
      if (window) {
        auto isAddress = [](const std::string& text) { return !text.empty() && normalizedSite(text).has_value(); };
        std::string address = s->documentAddress(*window);
        // The web document is asked only when the window's own address does not reduce to a site.
        // Its address passes the same check, so an unusable one leaves the answer as it was.
        if (!isAddress(address)) address = found.document ? s->documentAddress(*found.document) : std::string();
        if (isAddress(address)) answer = BrowserAddressReading::of(address);
      }
      if (found.focused) field = s->field(pid, *found.focused, found.focusedRole);
      if (!found.document && answer.kind != BrowserAddressReading::Kind::failed && !s->hinted.contains(pid)) {
        s->hinted.insert(pid);
        if (s->seams.log)
          s->seams.log("Halvo Codes: the browser shows no page to the accessibility bus (start it with "
                       "--force-renderer-accessibility)");
      }
    } else if (!s->hinted.contains(pid)) {
      s->hinted.insert(pid);
      if (s->seams.log)
        s->seams.log("Halvo Codes: the browser is not on the accessibility bus (start it with "
                     "--force-renderer-accessibility)");
    }
    {
      // Stored before done is posted, so a caller that asks evidence() from done sees the field of
      // this same reading. A reading without a field overwrites the older one, which keeps a field
      // that lost the focus from lingering.
      std::lock_guard lock(s->mutex);
      s->fields[pid] = field;
    }
    s->loop->post([answer, done = std::move(done)] { done(answer); });
  });
}

void AtspiReader::prepare(int, CodeOfferBrowser::Dialect) {
  // Switching the bus on at connect is what makes a Chromium browser build its tree.
}

std::optional<FocusedCodeField> AtspiReader::evidence(int pid) {
  std::lock_guard lock(s_->mutex);
  auto it = s_->fields.find(pid);
  return it == s_->fields.end() ? std::nullopt : it->second;
}

// Updates the stored field without reading an address or changing the front pid. Without a bus,
// done runs inside this call and the stored field stays as it was, unlike read(), which answers on
// a later turn.
void AtspiReader::refresh(int pid, std::function<void()> done) {
  if (!isTrusted()) {
    done();
    return;
  }
  std::weak_ptr<AtspiReader> weak = weak_from_this();
  State* s = s_.get();
  s->queue->post([s, weak, pid, done = std::move(done)]() mutable {
    if (weak.expired()) {
      s->loop->post(std::move(done));
      return;
    }
    std::optional<FocusedCodeField> field;
    if (auto app = s->application(pid)) {
      // Starts at the application rather than its active window, so a focused text object in any
      // of its windows can be found, within the same object and depth limits.
      const auto found = s->search(*app);
      if (found.focused) field = s->field(pid, *found.focused, found.focusedRole);
    }
    {
      std::lock_guard lock(s->mutex);
      s->fields[pid] = field;
    }
    s->loop->post(std::move(done));
  });
}

// Does not compare the target's pid with the front process, as isStillFocused does; it answers for
// the elements alone.
void AtspiReader::lookFocused(const CodeFieldTarget& target, std::function<void(bool)> done) {
  State* s = s_.get();
  if (!isTrusted()) {
    s->loop->post([done = std::move(done)] { done(false); });
    return;
  }
  std::weak_ptr<AtspiReader> weak = weak_from_this();
  s->queue->post([s, weak, target, done = std::move(done)]() mutable {
    // A reader let go while the look waited still answers, as not focused; a request the
    // browser leaves unanswered reads as no state, so a late answer counts as moved too.
    const bool focused = !weak.expired() && s->focused(target);
    s->loop->post([focused, done = std::move(done)] { done(focused); });
  });
}

// Has three ways to answer, chosen by the calling thread: the stored field on the loop, a direct
// request on the queue, and a posted request with a bounded wait anywhere else. A target outside
// the front process is refused before any of them.
bool AtspiReader::isStillFocused(const CodeFieldTarget& target) {
  if (!isTrusted() || frontPid_.load() != target.pid) return false;
  if (s_->loop->isLoopThread()) {
    std::lock_guard lock(s_->mutex);
    auto it = s_->fields.find(target.pid);
    // The last poll's focused element (the loop never waits on the bus), in any box of the row.
    if (it == s_->fields.end() || !it->second || it->second->target.elements.empty()) return false;
    // If the focus moved from the second box to the third since the target was taken, the third is
    // now in front and is still among the target's elements, so the answer is true.
    const auto& now = it->second->target.elements.front();
    return std::find(target.elements.begin(), target.elements.end(), now) != target.elements.end();
  }
  // Posting from the queue and then waiting would block the very thread that has to run the task,
  // so the wait could only run out.
  if (s_->queue->isCurrent()) return s_->focused(target);
  // The promise is shared because the task may finish after the caller has given up, and must
  // still have somewhere to put its answer. The wait below covers the time in the queue and all of
  // the target's requests together: if the fourth box has the focus, four requests must fit in one
  // 250 ms limit.
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  State* s = s_.get();
  s->queue->post([s, target, answer] { answer->set_value(s->focused(target)); });
  // A late answer counts as moved: the typer stops rather than type into the unknown.
  if (future.wait_for(std::chrono::milliseconds(kRequestLimitMs)) != std::future_status::ready) return false;
  return future.get();
}

}  // namespace halvo
