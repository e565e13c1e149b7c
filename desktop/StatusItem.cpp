/*
 * Puts Halvo's icon and menu on the session bus and draws the icon. A shared State answers two
 * object paths, whose handlers check the interface, member and signature of a message before they
 * read its arguments. Visibility goes through sync, which compares what is wanted with whether the
 * bus name is owned and registers with the watcher once it is. The menu's two changing entries are
 * flags that refresh reads again when a host is about to show the menu. Callbacks given to the bus
 * hold weak pointers, so a late one finds no state to touch.
 */
#include "desktop/StatusItem.hpp"

#include <cairo.h>

#include <algorithm>
#include <numbers>
#include <optional>

#include "platform/DBus.hpp"

namespace halvo {

using platform::DBusError;
using platform::DBusErrorCode;
using platform::DBusMessage;
using platform::DBusValue;
using Answer = platform::Result<std::vector<DBusValue>, DBusError>;

namespace {
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";
// The icon's sizes, in pixels, for hosts that scale none.
constexpr int kGlyphSizes[] = {16, 22, 32};
// These bound the loops over the menu's entries. Each id in the range needs a case in properties,
// because layout dereferences that result without a check.
constexpr int kFirstSlot = 1, kLastSlot = 8;

std::unexpected<DBusError> invalid(std::string what) {
  return std::unexpected(DBusError{DBusErrorCode::remote, platform::dbus_names::kInvalidArgs, std::move(what)});
}
std::unexpected<DBusError> unknown(const DBusMessage& m) {
  return std::unexpected(
      DBusError{DBusErrorCode::remote, platform::dbus_names::kUnknownMethod, m.interface + "." + m.member});
}
// Builds the icon as one (width, height, bytes) structure per size. At four bytes a pixel the
// 16-pixel entry carries 1024 bytes and the 32-pixel one 4096.
DBusValue pixmaps(bool attention) {
  std::vector<DBusValue> items;
  for (int size : kGlyphSizes) {
    std::vector<DBusValue> bytes;
    for (auto b : StatusItem::glyph(size, attention)) bytes.emplace_back(b);
    items.push_back(DBusValue::structure(
        {std::int32_t(size), std::int32_t(size), DBusValue::array("y", std::move(bytes))}));
  }
  return DBusValue::array("(iiay)", std::move(items));
}
}  // namespace

// Must be held by a shared_ptr, since weak_from_this hands the bus callbacks their link back to
// it.
struct StatusItem::State : std::enable_shared_from_this<State> {
  platform::DBus& bus;
  Actions actions;
  std::function<void(const std::string&)> log;
  std::string name;
  bool visible = true;  // as the delegate sees it
  bool owned = false;   // the name is ours on the bus
  bool wanted = false;  // the bus should carry the item
  bool attention = false;
  bool launchOn = false;
  bool tourRunning = false;
  // Set by the first failure of either kind, a name that could not be taken or a watcher that did
  // not answer, and not cleared again, so one item logs at most one such line.
  bool noWatcherLogged = false;
  // The menu layout's number: GetLayout returns it and LayoutUpdated announces it, so a host can
  // tell whether its copy is old.
  std::uint32_t revision = 1;
  platform::Subscription item, menu, request, release, registering, watcher;

  State(platform::DBus& b) : bus(b) {}

  void logOnce(const std::string& why) {
    if (noWatcherLogged) return;
    noWatcherLogged = true;
    if (log) log("Halvo: the menu bar icon has no host here (" + why + ")");
  }

  // Called both when the name is obtained and when a watcher appears, as either can come first.
  // While the name is not owned it does nothing, and the callback of requestName makes the call
  // later.
  void registerWithWatcher() {
    if (!owned) return;
    std::weak_ptr<State> weak = weak_from_this();
    registering = bus.call({kStatusWatcherName, "/StatusNotifierWatcher", kStatusWatcherName,
                            "RegisterStatusNotifierItem", {name}},
                           platform::DBus::kDefaultCallLimit, [weak](platform::DBus::Reply r) {
                             auto self = weak.lock();
                             // A good reply needs no action; an error reply means the icon is not
                             // hosted, which is logged but leaves the name owned, so a watcher
                             // that starts later can still be given the item.
                             if (!self || r) return;
                             self->logOnce("no StatusNotifierWatcher on the session bus: " + r.error().sentence());
                           });
  }

  // Moves the bus towards the wanted state; when wanted and owned agree there is nothing to do.
  // Owned turns true in the reply to the request, not when the request is sent.
  void sync() {
    std::weak_ptr<State> weak = weak_from_this();
    if (wanted && !owned) {
      request = bus.requestName(name, [weak](auto r) {
        auto self = weak.lock();
        if (!self) return;
        // alreadyOwner counts as success, since a second setVisible(true) before the first reply
        // asks for the name again.
        if (!r || (*r != platform::DBusNameReply::primaryOwner && *r != platform::DBusNameReply::alreadyOwner)) {
          self->logOnce("the bus name " + self->name + " could not be taken");
          return;
        }
        self->owned = true;
        // The item was hidden while the request was under way. The name has arrived all the same,
        // so a second pass through sync takes the other branch and releases it.
        if (!self->wanted) return self->sync();
        self->registerWithWatcher();
      });
    } else if (!wanted && owned) {
      // Cleared before the release is sent, so that a watcher appearing in the meantime does not
      // get the item registered again.
      owned = false;
      registering.reset();
      release = bus.releaseName(name, [](auto) {});
    }
  }

  std::string tourTitle() const { return tourRunning ? "End the tour" : "Take the tour"; }

  // Decides which menu ids exist: none means an unknown id, and the menu's handlers base their
  // errors on that. The values are built afresh at each call, so the tour's title and the check
  // mark follow the current flags.
  std::optional<std::vector<std::pair<std::string, DBusValue>>> properties(int id) const {
    using Props = std::vector<std::pair<std::string, DBusValue>>;
    // A list of key presses, each a list of key names, hence the nested arrays: "q" gives
    // [[Control, q]].
    auto shortcut = [](const char* key) {
      return DBusValue::array("as", {DBusValue::array("s", {"Control", key})});
    };
    switch (id) {
      case 0: return Props{{"children-display", "submenu"}};
      case 1: return Props{{"label", "Open Halvo"}};
      case 2: return Props{{"label", "Settings…"}, {"shortcut", shortcut("comma")}};
      case 3: return Props{{"label", "Send Feedback…"}};
      case 4: return Props{{"label", tourTitle()}};
      case 5:
      case 7: return Props{{"type", "separator"}};
      case 6:
        return Props{{"label", "Launch at Login"}, {"toggle-type", "checkmark"},
                     {"toggle-state", std::int32_t(launchOn ? 1 : 0)}};
      case 8: return Props{{"label", "Quit Halvo"}, {"shortcut", shortcut("q")}};
      default: return std::nullopt;
    }
  }
  // Gives an entry as (id, properties, children). The children are asked for without children of
  // their own, so the recursion ends one level down. The id must be one that properties knows.
  DBusValue layout(int id, bool withChildren) const {
    std::vector<DBusValue> children;
    if (id == 0 && withChildren)
      for (int i = kFirstSlot; i <= kLastSlot; ++i) children.push_back(DBusValue::variant(layout(i, false)));
    return DBusValue::structure(
        {std::int32_t(id), DBusValue::dictionary(*properties(id)), DBusValue::array("v", std::move(children))});
  }
  // Only the layout's root has children, so "parentId 0" is the one changed.
  void layoutChanged() {
    // Raised before the signal goes out, so that the number announced is the one a following
    // GetLayout returns.
    ++revision;
    (void)bus.emit({kStatusMenuPath, kMenuInterface, "LayoutUpdated", {revision, std::int32_t(0)}});
  }
  // Reads both menu states from the callbacks, an unset callback counting as false, and tells
  // whether either differs from what was last shown. The flags are stored before the change is
  // announced, so a host that fetches the layout in response gets the new values.
  bool refresh() {
    const bool launch = actions.launchAtLoginEnabled && actions.launchAtLoginEnabled();
    const bool tour = actions.tourRunningThisRun && actions.tourRunningThisRun();
    const bool changed = launch != launchOn || tour != tourRunning;
    launchOn = launch;
    tourRunning = tour;
    if (changed) layoutChanged();
    return changed;
  }
  // Runs the entry's action and tells whether the id is a known one. The root and the two
  // separators are known but have nothing to run.
  bool click(int id) {
    std::function<void()>* action = nullptr;
    switch (id) {
      case 1: action = &actions.togglePanel; break;
      case 2: action = &actions.openSettings; break;
      case 3: action = &actions.openFeedback; break;
      case 4: action = &actions.takeTour; break;
      case 6: action = &actions.toggleLaunchAtLogin; break;
      case 8: action = &actions.quit; break;
      default: return id == 5 || id == 7 || id == 0;
    }
    // An action left unset is skipped, and the click still counts as handled.
    if (*action) (*action)();
    return true;
  }

  // Both pixmaps are handed out whatever the state, and Status tells the host which to show. Each
  // call draws all three sizes in both colours, even when the request is for a single property.
  std::vector<std::pair<std::string, DBusValue>> itemProperties() const {
    return {
        {"Category", "ApplicationStatus"},
        {"Id", "halvo"},
        {"Title", "Halvo"},
        {"Status", attention ? "NeedsAttention" : "Active"},
        {"WindowId", std::int32_t(0)},
        {"IconName", ""},
        {"IconPixmap", pixmaps(false)},
        {"AttentionIconName", ""},
        {"AttentionIconPixmap", pixmaps(true)},
        {"OverlayIconName", ""},
        {"OverlayIconPixmap", DBusValue::array("(iiay)", {})},
        {"ToolTip", DBusValue::structure({"", DBusValue::array("(iiay)", {}), "Halvo", ""})},
        {"ItemIsMenu", true},
        {"Menu", platform::DBusObjectPath{kStatusMenuPath}},
        {"IconThemePath", ""},
    };
  }
  std::vector<std::pair<std::string, DBusValue>> menuProperties() const {
    return {{"Version", std::uint32_t(3)}, {"TextDirection", "ltr"}, {"Status", "normal"},
            {"IconThemePath", DBusValue::array("s", {})}};
  }
  // Answers the standard properties interface for both objects. The signature is compared before
  // any argument is read, because text() is dereferenced without a further check.
  static Answer answerProperties(const DBusMessage& m, const std::string& interface,
                                 const std::vector<std::pair<std::string, DBusValue>>& props) {
    const auto signature = m.signature();
    if (m.member == "GetAll") {
      if (signature != "s") return invalid("GetAll takes s");
      // Asking for all properties of a foreign interface yields an empty dictionary, whereas Get
      // for one ends in the error below.
      if (*m.args[0].text() != interface) return std::vector<DBusValue>{DBusValue::dictionary({})};
      return std::vector<DBusValue>{DBusValue::dictionary(props)};
    }
    if (m.member == "Get") {
      if (signature != "ss") return invalid("Get takes ss");
      const auto wanted = *m.args[1].text();
      if (*m.args[0].text() == interface)
        for (const auto& [key, value] : props)
          if (key == wanted) return std::vector<DBusValue>{DBusValue::variant(value)};
      return invalid("no property " + wanted);
    }
    if (m.member == "Set") return invalid("the properties are read-only");
    return unknown(m);
  }

  Answer onItem(const DBusMessage& m) {
    if (m.interface == platform::dbus_names::kProperties) return answerProperties(m, kItemInterface, itemProperties());
    if (m.interface == kIntrospectable && m.member == "Introspect")
      return std::vector<DBusValue>{std::string("<node><interface name=\"") + kItemInterface + "\"/></node>"};
    if (m.interface != kItemInterface) return unknown(m);
    const auto signature = m.signature();
    // All three are answered after the same argument check, but just Activate does something,
    // opening or closing the panel through togglePanel.
    if (m.member == "Activate" || m.member == "SecondaryActivate" || m.member == "ContextMenu") {
      if (signature != "ii") return invalid(m.member + " takes ii");
      if (m.member == "Activate" && actions.togglePanel) actions.togglePanel();
      return std::vector<DBusValue>{};
    }
    // Accepted and ignored, so a host that forwards the wheel gets no error.
    if (m.member == "Scroll") {
      if (signature != "is") return invalid("Scroll takes is");
      return std::vector<DBusValue>{};
    }
    return unknown(m);
  }

  Answer onMenu(const DBusMessage& m) {
    if (m.interface == platform::dbus_names::kProperties) return answerProperties(m, kMenuInterface, menuProperties());
    if (m.interface == kIntrospectable && m.member == "Introspect")
      return std::vector<DBusValue>{std::string("<node><interface name=\"") + kMenuInterface + "\"/></node>"};
    if (m.interface != kMenuInterface) return unknown(m);
    const auto signature = m.signature();
    // Dereferences the integer unchecked, so it may be used only after the signature has shown an
    // i at that place.
    auto idOf = [](const DBusValue& v) { return int(*v.integer()); };
    auto known = [this](int id) { return properties(id).has_value(); };
    if (m.member == "GetLayout") {
      if (signature != "iias") return invalid("GetLayout takes i i as");
      const int parent = idOf(m.args[0]);
      if (!known(parent)) return invalid("no menu item " + std::to_string(parent));
      // The second argument is the depth: 0 leaves the children out, and any other value, -1
      // included, gives the single level there is. The list of property names in the third
      // argument is not used, so entries come with all their properties.
      return std::vector<DBusValue>{revision, layout(parent, idOf(m.args[1]) != 0)};
    }
    if (m.member == "GetGroupProperties") {
      if (signature != "aias") return invalid("GetGroupProperties takes ai as");
      std::vector<int> ids;
      for (const auto& v : m.args[0].as<DBusValue::Array>()->items) ids.push_back(idOf(v));
      // An empty list asks for every entry, here the root and ids 1 to 8.
      if (ids.empty())
        for (int i = 0; i <= kLastSlot; ++i) ids.push_back(i);
      std::vector<DBusValue> out;
      // Unknown ids are left out instead of failing the call: a request for 4 and 99 returns the
      // entry for 4 alone.
      for (int id : ids)
        if (auto props = properties(id))
          out.push_back(DBusValue::structure({std::int32_t(id), DBusValue::dictionary(*props)}));
      return std::vector<DBusValue>{DBusValue::array("(ia{sv})", std::move(out))};
    }
    if (m.member == "GetProperty") {
      if (signature != "is") return invalid("GetProperty takes i s");
      auto props = properties(idOf(m.args[0]));
      if (!props) return invalid("no menu item " + std::to_string(idOf(m.args[0])));
      for (const auto& [key, value] : *props)
        if (key == *m.args[1].text()) return std::vector<DBusValue>{DBusValue::variant(value)};
      return invalid("no property " + *m.args[1].text());
    }
    if (m.member == "Event") {
      if (signature != "isvu") return invalid("Event takes i s v u");
      const int id = idOf(m.args[0]);
      if (!known(id)) return invalid("no menu item " + std::to_string(id));
      // Other kinds of event on a known id are accepted without effect.
      if (*m.args[1].text() == "clicked") click(id);
      return std::vector<DBusValue>{};
    }
    // One unknown id does not stop the rest: with clicks on 4 and 42 the tour entry runs and the
    // answer lists 42.
    if (m.member == "EventGroup") {
      if (signature != "a(isvu)") return invalid("EventGroup takes a(isvu)");
      std::vector<DBusValue> errors;
      for (const auto& e : m.args[0].as<DBusValue::Array>()->items) {
        const auto& f = e.as<DBusValue::Struct>()->fields;
        const int id = idOf(f[0]);
        if (!known(id)) errors.emplace_back(std::int32_t(id));
        else if (*f[1].text() == "clicked") click(id);
      }
      return std::vector<DBusValue>{DBusValue::array("i", std::move(errors))};
    }
    if (m.member == "AboutToShow") {
      if (signature != "i") return invalid("AboutToShow takes i");
      if (!known(idOf(m.args[0]))) return invalid("no menu item " + std::to_string(idOf(m.args[0])));
      // The host calls this before it opens the menu, which makes it the moment to read the states
      // again. The answer tells it whether to fetch the layout anew.
      return std::vector<DBusValue>{refresh()};
    }
    if (m.member == "AboutToShowGroup") {
      if (signature != "ai") return invalid("AboutToShowGroup takes ai");
      std::vector<DBusValue> updates, errors;
      // Read once, ahead of the loop: a second refresh would compare with the flags just stored
      // and report no change for the remaining ids.
      bool changed = refresh();
      for (const auto& v : m.args[0].as<DBusValue::Array>()->items) {
        if (!known(idOf(v))) errors.push_back(v);
        else if (changed) updates.push_back(v);
      }
      return std::vector<DBusValue>{DBusValue::array("i", std::move(updates)), DBusValue::array("i", std::move(errors))};
    }
    return unknown(m);
  }
};

// The name is built from the process id, so pid 4242 gives org.kde.StatusNotifierItem-4242-1. Both
// objects are served from here on, but the name is not requested until setVisible(true).
StatusItem::StatusItem(platform::DBus& bus, Actions actions, std::function<void(const std::string&)> log, int pid)
    : state_(std::make_shared<State>(bus)) {
  state_->actions = std::move(actions);
  state_->log = std::move(log);
  state_->name = "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1";
  std::weak_ptr<State> weak = state_;
  state_->item = bus.serve(kStatusItemPath, [weak](const DBusMessage& m) -> Answer {
    if (auto s = weak.lock()) return s->onItem(m);
    return unknown(m);
  });
  state_->menu = bus.serve(kStatusMenuPath, [weak](const DBusMessage& m) -> Answer {
    if (auto s = weak.lock()) return s->onMenu(m);
    return unknown(m);
  });
  // A watcher that comes (or comes back, a restarted panel) gets the item again.
  state_->watcher = bus.watchNameOwner(kStatusWatcherName, [weak](const std::string& owner) {
    auto s = weak.lock();
    // An empty owner means the watcher has left the bus, so there is nobody to register with.
    if (s && !owner.empty()) s->registerWithWatcher();
  });
  // Needs the actions set above. Both flags start as false, so a launch or tour state that is
  // already on raises the revision to 2 here.
  state_->refresh();
}

StatusItem::~StatusItem() = default;

// visible() reports the new value at once, even while the bus name is still being requested or
// could not be taken.
void StatusItem::setVisible(bool visible) {
  state_->visible = visible;
  state_->wanted = visible;
  state_->sync();
}

bool StatusItem::visible() const { return state_->visible; }

void StatusItem::setAttention(bool pending) {
  if (state_->attention == pending) return;
  // Stored before the signals, since a host reacts to them by reading Status and the pixmap back.
  state_->attention = pending;
  (void)state_->bus.emit({kStatusItemPath, kItemInterface, "NewStatus", {pending ? "NeedsAttention" : "Active"}});
  (void)state_->bus.emit({kStatusItemPath, kItemInterface, "NewAttentionIcon", {}});
}

std::string StatusItem::busName() const { return state_->name; }

// Returns size * size * 4 bytes, row by row from the top, with a transparent background.
std::vector<std::uint8_t> StatusItem::glyph(int size, bool attention) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  // A rounded rectangle with its top third filled (the "rectangle.topthird.inset.filled" look).
  const double s = size, line = std::max(1.0, s / 14), x = s * 0.08, y = s * 0.2, w = s * 0.84, h = s * 0.6,
               r = s * 0.12;
  // Adds a closed path of four corner arcs, clockwise from the top right; cairo joins them with
  // straight edges. The new sub-path keeps the first arc from being joined to an earlier point.
  auto rounded = [&](double rx, double ry, double rw, double rh, double rr) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, rx + rw - rr, ry + rr, rr, -std::numbers::pi / 2, 0);
    cairo_arc(cr, rx + rw - rr, ry + rh - rr, rr, 0, std::numbers::pi / 2);
    cairo_arc(cr, rx + rr, ry + rh - rr, rr, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr, rx + rr, ry + rr, rr, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr);
  };
  if (attention) cairo_set_source_rgb(cr, 1.0, 0.584, 0.0);  // the system orange
  else cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, line);
  // A stroke lies half on each side of its path, so moving the path in by half a line keeps the
  // outer edge on the x, y, w, h box.
  rounded(x + line / 2, y + line / 2, w - line, h - line, r);
  cairo_stroke(cr);
  // The outline covers one line width from the edge, so 1.6 leaves a gap of 0.6 of a line before
  // the filled block. At size 32 the line is about 2.3 pixels and the gap about 1.4.
  const double inset = line * 1.6;
  // The radius has a floor of 0.5 because r - inset is close to zero at small sizes: at 32 it is
  // 3.84 - 3.66, so the floor applies.
  rounded(x + inset, y + inset, w - 2 * inset, (h - 2 * inset) / 2.4, std::max(0.5, r - inset));
  cairo_fill(cr);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixels are read directly. The data pointer belongs to the
  // surface, which therefore is destroyed after the loop.
  cairo_surface_flush(surface);
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t(size) * std::size_t(size) * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows are stepped by the stride, as cairo may pad them beyond size * 4 bytes.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < size; ++row) {
    const auto* px = reinterpret_cast<const std::uint32_t*>(data + row * stride);
    for (int col = 0; col < size; ++col) {
      const std::uint32_t p = px[col];  // premultiplied ARGB in native order
      const std::uint8_t a = p >> 24;
      // Undoes the premultiplication: at alpha 128 a stored green of 75 becomes 75 * 255 / 128 =
      // 149. Alpha 0 would divide by zero and gives 0; the cap keeps a rounding excess from
      // wrapping in the byte.
      auto un = [a](std::uint32_t c) { return std::uint8_t(a ? std::min<std::uint32_t>(255, c * 255 / a) : 0); };
      out.push_back(a);
      out.push_back(un((p >> 16) & 0xFF));
      out.push_back(un((p >> 8) & 0xFF));
      out.push_back(un(p & 0xFF));
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace halvo
