#pragma once
// Where the Drop tab goes: the pane the person asked for and a handle just claimed.
// Every pane, the Drop widget and the settings rows move only by writing it; the screen
// picks its pane again on each change. Main thread; the app makes the one for the life
// of the program and hands it to each.
#include <cstddef>
#include <optional>
#include <string>

#include "drop/model/DropRecords.hpp"
#include "platform/Observation.hpp"

namespace halvo {

class DropStore;

class DropNav : public platform::Observable {
 public:
  struct Route {
    // Declared order is the number hashing feeds first.
    enum class Case { home, friend_, add, request, newGroup, group, addPeople, groupInvite, rename };
    Case kind = Case::home;
    std::string id;      // friend, request, group, addPeople, groupInvite
    bool words = false;  // friend: the card opens with the four words shown

    static Route friendCard(std::string friendID, bool words) { return {Case::friend_, std::move(friendID), words}; }
    static Route requestCard(std::string requestID) { return {Case::request, std::move(requestID), false}; }
    static Route groupCard(std::string groupID) { return {Case::group, std::move(groupID), false}; }
    static Route addPeopleTo(std::string groupID) { return {Case::addPeople, std::move(groupID), false}; }
    static Route inviteCard(std::string inviteID) { return {Case::groupInvite, std::move(inviteID), false}; }
    // The cases without a payload, as values (so `Route::home` reads as a route).
    static const Route home, add, newGroup, rename;

    bool operator==(const Route& o) const;
  };

  platform::Published<Route> route{Route::home};
  platform::Published<std::optional<DropHandle>> picked{};
  // A friend the friend card just removed: its route stays shown under the note with Undo
  // until the note is answered or the route changes.
  platform::Published<std::optional<DropFriend>> removed{};

  void goHome() { route.set(Route::home); }
};

inline const DropNav::Route DropNav::Route::home{DropNav::Route::Case::home, {}, false};
inline const DropNav::Route DropNav::Route::add{DropNav::Route::Case::add, {}, false};
inline const DropNav::Route DropNav::Route::newGroup{DropNav::Route::Case::newGroup, {}, false};
inline const DropNav::Route DropNav::Route::rename{DropNav::Route::Case::rename, {}, false};

std::size_t dropRouteHash(const DropNav::Route& route);

// Whether what a route points to is still in the store (a stale one shows home).
bool dropRouteIsLive(const DropNav::Route& route, const DropStore& store);

// The title band a shown pane publishes: none for home (the shell keeps its header);
// bare panes draw their own header inside a notch of the given width and radius (points).
struct DropScreenBandValue {
  std::optional<std::string> back;
  std::optional<std::string> title;
  bool goesBack = false;  // the back action is DropNav::goHome
  bool bare = false;
  struct Shape {
    double width = 0;
    double radius = 0;
    bool operator==(const Shape&) const = default;
  };
  std::optional<Shape> shape;
  bool operator==(const DropScreenBandValue&) const = default;
};

// What the screen shows for the session, the picked handle and the stored route.
struct DropShownPane {
  enum class Kind { signIn, name, you, route };
  Kind kind = Kind::route;
  DropNav::Route route;  // for Kind::route: the stored route, or home when it is stale
  std::optional<DropFriend> removed;  // a friend route kept for its removed note
  bool operator==(const DropShownPane&) const = default;
};
DropShownPane dropShownPane(const DropNav& nav, const DropStore& store);
std::optional<DropScreenBandValue> dropScreenBand(const DropShownPane& shown, const DropStore& store);

}  // namespace halvo

template <>
struct std::hash<halvo::DropNav::Route> {
  std::size_t operator()(const halvo::DropNav::Route& r) const noexcept { return halvo::dropRouteHash(r); }
};
