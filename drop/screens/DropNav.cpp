/*
 * Picks the pane to show from the session, the store and the stored route, and gives the title
 * band for that pane. dropShownPane settles it first, and dropScreenBand then takes its result, so
 * both judge the same route. The nav is read and not written: a route whose record is gone stays
 * stored while home is shown in its place. Route equality and hashing share one rule on which
 * fields count.
 */
#include "drop/screens/DropNav.hpp"

#include <algorithm>
#include <functional>

#include "drop/store/DropStore.hpp"

namespace halvo {

namespace {

using Case = DropNav::Route::Case;

// The cases whose id counts in equality and hashing. A case that carries an id but is missing here
// would make routes to two different records compare equal.
bool carriesID(Case c) {
  return c == Case::friend_ || c == Case::request || c == Case::group || c == Case::addPeople || c == Case::groupInvite;
}

void mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

// Fields a case does not use are ignored, so two home routes with different leftover ids are
// equal, while one friend's card with and without the words shown is two routes.
bool DropNav::Route::operator==(const Route& o) const {
  if (kind != o.kind) return false;
  if (!carriesID(kind)) return true;
  if (id != o.id) return false;
  return kind != Case::friend_ || words == o.words;
}

// Feeds just the fields operator== compares; hashing an ignored one would give equal routes
// different hashes and break hashed lookups.
std::size_t dropRouteHash(const DropNav::Route& route) {
  std::size_t seed = 0;
  mix(seed, static_cast<std::size_t>(route.kind));
  if (carriesID(route.kind)) mix(seed, std::hash<std::string>{}(route.id));
  if (route.kind == Case::friend_) mix(seed, route.words ? 1 : 0);
  return seed;
}

bool dropRouteIsLive(const DropNav::Route& route, const DropStore& store) {
  switch (route.kind) {
    case Case::friend_: return store.friendWith(route.id).has_value();
    case Case::request:
      return std::ranges::any_of(store.requests(), [&](const DropRequest& r) { return r.id == route.id; });
    case Case::group:
    case Case::addPeople: return store.groupWith(route.id).has_value();
    case Case::groupInvite:
      return std::ranges::any_of(store.groupInvites(), [&](const DropGroupInvite& i) { return i.id == route.id; });
    case Case::home:
    case Case::add:
    case Case::newGroup:
    case Case::rename: return true;
  }
  return true;
}

DropShownPane dropShownPane(const DropNav& nav, const DropStore& store) {
  const auto& session = store.session();
  if (session.kind == DropSession::Case::signedOut) return {DropShownPane::Kind::signIn, DropNav::Route::home, std::nullopt};
  if (session.kind == DropSession::Case::needsName) return {DropShownPane::Kind::name, DropNav::Route::home, std::nullopt};
  if (nav.picked.get()) return {DropShownPane::Kind::you, DropNav::Route::home, std::nullopt};
  const auto& route = nav.route.get();
  const auto& removed = nav.removed.get();
  // Holds while the removed friend is the one routed to and the store lacks them. Once Undo puts
  // them back, the line below shows the normal card.
  if (route.kind == Case::friend_ && removed && removed->id == route.id && !store.friendWith(route.id))
    return {DropShownPane::Kind::route, route, removed};
  return {DropShownPane::Kind::route, dropRouteIsLive(route, store) ? route : DropNav::Route::home, std::nullopt};
}

std::optional<DropScreenBandValue> dropScreenBand(const DropShownPane& shown, const DropStore& store) {
  const auto bare = [](double width, double radius) {
    return DropScreenBandValue{std::nullopt, std::nullopt, false, true, DropScreenBandValue::Shape{width, radius}};
  };
  const auto titled = [](std::string title) {
    return DropScreenBandValue{std::string("Drop"), std::move(title), true, false, std::nullopt};
  };
  switch (shown.kind) {
    case DropShownPane::Kind::signIn: return bare(480, 34);
    case DropShownPane::Kind::name:
    case DropShownPane::Kind::you: return bare(480, 30);
    case DropShownPane::Kind::route: break;
  }
  const auto& route = shown.route;
  switch (route.kind) {
    case Case::home: return std::nullopt;
    case Case::friend_: {
      auto f = store.friendWith(route.id);
      // A friend just removed is no longer in the store, so the title comes from the kept copy.
      if (!f) f = shown.removed;
      return titled(f ? f->handle.name + "#" + std::to_string(f->handle.tag) : std::string());
    }
    case Case::add:
    case Case::rename: return bare(480, 30);
    case Case::request:
    case Case::groupInvite: return bare(452, 28);
    case Case::newGroup: return titled("New group");
    case Case::group: {
      const auto g = store.groupWith(route.id);
      return titled(g ? g->name : std::string());
    }
    case Case::addPeople: return titled("Add people");
  }
  return std::nullopt;
}

}  // namespace halvo
