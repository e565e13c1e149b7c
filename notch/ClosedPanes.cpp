/*
 * Decides from a closed layout and a depth which pane is drawn, then gives that pane a text key
 * and a target shape. pane asks peekSize whether an activity has a peek and stays with its wings
 * when it has none; target asks peekSize again for the width and radius. activityKey joins id,
 * kind and phaseWord, and both the pane keys and shownActivities build on it, so a change of phase
 * counts as something new.
 */
#include "notch/ClosedPanes.hpp"

#include <algorithm>
#include <cmath>

#include "codes/offer/CodeOffer.hpp"
#include "drop/model/DropActivity.hpp"
#include "features/agents/AgentTypes.hpp"
#include "notch/faces/drop/ShelfFaces.hpp"
#include "passwords/offer/PasswordsOffer.hpp"

namespace halvo::ClosedPanes {

namespace {
using Kind = ActivityContent::Kind;
using Shape = ShellSurface::ScreenShape;

// The widths and radii of the panes that do not depend on their content, in points.
constexpr double kHousingInset = 14;
constexpr double kMusicWingsExtra = 84;
constexpr double kWingsRadius = 17;
constexpr double kPeekRadius = 27;
constexpr double kMusicPeekWidth = 420;
constexpr double kGlanceWidth = 452;
constexpr double kShelfPeekMinWidth = 470;
constexpr double kShelfPeekRadius = 28;
constexpr double kShelfRowPad = 20;
constexpr double kBayWidth = 540;
constexpr double kBayTileWidth = 80;
// kBayWidth already has room for this many tiles; only those beyond it add kBayTileWidth.
constexpr int kBayTilesInBase = 3;
constexpr double kBayRadius = 32;

using CodeState = CodeOffer::State::Kind;
// Unlocking counts as locked, so neither the peek nor the key changes while the unlock is under
// way.
bool codeOfferLocked(const CodeOffer& o) { return o.state.is(CodeState::locked) || o.state.is(CodeState::unlocking); }
bool codeOfferFilling(const CodeOffer& o) { return o.state.is(CodeState::filling) || o.state.is(CodeState::filled); }
// The wings say "Filling in" and "Filled in"; a code step that fills peeks no more either.
bool offerFilling(const PasswordsOffer& o) {
  using K = PasswordsOffer::State::Kind;
  if (o.state.is(K::filling) || o.state.is(K::filled)) return true;
  return o.state.is(K::code) && o.state.code && codeOfferFilling(*o.state.code);
}

// The lock is tested first and has one width whatever the number of accounts. Once open, a choice
// between two or more accounts needs 480; none or one takes 452.
std::optional<Shape> codeOfferPeek(const CodeOffer& o) {
  if (codeOfferLocked(o)) return Shape{452, 28};
  if (codeOfferFilling(o)) return std::nullopt;
  return Shape{o.accounts.size() > 1 ? 480.0 : 452.0, 28};
}
}  // namespace

bool holdsMusic(const std::optional<ClosedLayout::Side>& side) {
  return side && side->kind != ClosedLayout::Side::Kind::activity;
}

// The depth is settled first, then the wings' activity, then music, with the glance as the last
// resort. Side circles and hidden music count only when the notch is out.
Pane pane(const ClosedLayout& layout, ClosedFace::Depth depth) {
  using D = ClosedFace::Depth;
  using W = ClosedLayout::Wings::Kind;
  if (depth == D::dropBay) return Pane::of(Pane::Kind::dropBay);
  // Wings of the activity kind that hold no activity are treated as if there were none, which
  // gives the housing when closed.
  const bool activity = layout.wings.kind == W::activity && layout.wings.activity;
  if (depth == D::closed) {
    if (activity) return Pane::wings(*layout.wings.activity);
    return Pane::of(layout.wings.kind == W::music ? Pane::Kind::musicWings : Pane::Kind::housing);
  }
  if (activity) {
    const auto& a = *layout.wings.activity;
    // An activity without a peek keeps its wings even at peek depth; it does not give way to
    // music.
    return peekSize(a.content) ? Pane::peek(a) : Pane::wings(a);
  }
  if (layout.wings.kind == W::music) return Pane::of(Pane::Kind::musicPeek);
  if (holdsMusic(layout.left) || holdsMusic(layout.right) || layout.hiddenMusic) return Pane::of(Pane::Kind::musicPeek);
  return Pane::of(Pane::Kind::glance);
}

// The last part of activityKey, so its words decide when an activity counts as new: a download
// going from "live" to "done" gets a new pane key and may sweep again. Kinds without phases return
// an empty word, and their key ends in a colon.
std::string phaseWord(const ActivityContent& content) {
  if (auto d = content.as<ActivityContent::Download>())
    return d->state == ActivityContent::Download::State::finished ? "done" : "live";
  if (auto c = content.as<CodeOffer>()) {
    if (codeOfferLocked(*c)) return "locked";
    // Filling and filled share a test but keep separate words, so the step between them changes
    // the key.
    if (codeOfferFilling(*c)) return std::string(toString(c->state.kind));
    return c->accounts.size() < 2 ? "offer" : "pick";
  }
  if (auto p = content.as<PasswordsOffer>()) return p->logDescription();
  if (auto d = content.as<DropActivity>()) return d->phaseKey();
  return "";
}

std::string activityKey(const LiveActivity& a) {
  return a.id + ":" + std::string(ActivityContent::toString(a.content.kind())) + ":" + phaseWord(a.content);
}

// Activity panes carry the full activity key, so a new phase is a new pane even when its kind
// stays. The prefix keeps the wings and the peek of one activity apart.
std::string Pane::key() const {
  switch (kind) {
    case Kind::activityWings: return "wings:" + (activity ? activityKey(*activity) : std::string());
    case Kind::activityPeek: return "peek:" + (activity ? activityKey(*activity) : std::string());
    case Kind::housing: return "housing";
    case Kind::musicWings: return "music";
    case Kind::musicPeek: return "music-peek";
    case Kind::glance: return "glance";
    case Kind::dropBay: return "drop";
  }
  return "housing";
}

// Must name the same kinds for which target returns a measured height; change the two together.
bool Pane::isMeasured() const {
  return kind == Kind::activityPeek || kind == Kind::musicPeek || kind == Kind::glance || kind == Kind::dropBay;
}

// Leaves out the phase, unlike activityKey, so a download that finishes keeps its wings key. Music
// in a side circle beside bare housing gives the same key as music in the wings.
std::string wingsKey(const ClosedLayout& layout) {
  using W = ClosedLayout::Wings::Kind;
  switch (layout.wings.kind) {
    case W::activity:
      return layout.wings.activity
                 ? layout.wings.activity->id + ":" + std::string(ActivityContent::toString(layout.wings.activity->content.kind()))
                 : std::string();
    case W::music: return "music";
    case W::housing: return holdsMusic(layout.left) || holdsMusic(layout.right) ? "music" : "";
  }
  return "";
}

// Wings are entered first and sides after; an activity found in both with the same key ends up as
// one entry.
std::map<std::string, ActivityContent> shownActivities(const ClosedLayout& layout) {
  std::map<std::string, ActivityContent> out;
  if (layout.wings.kind == ClosedLayout::Wings::Kind::activity && layout.wings.activity)
    out[activityKey(*layout.wings.activity)] = layout.wings.activity->content;
  for (const auto* side : {&layout.left, &layout.right})
    if (*side && (*side)->kind == ClosedLayout::Side::Kind::activity && (*side)->activity)
      out[activityKey(*(*side)->activity)] = (*side)->activity->content;
  return out;
}

// An empty result is a decision, not an error: it tells pane to keep the wings.
std::optional<Shape> peekSize(const ActivityContent& content) {
  switch (content.kind()) {
    case Kind::download: return Shape{452, 28};
    case Kind::agentPrompt: {
      const auto* p = content.as<AgentPrompt>();
      // Only a prompt that asks questions peeks; other prompts stay in the wings.
      const bool question = p && std::holds_alternative<std::vector<Question>>(p->prompt.kind);
      return question ? std::optional<Shape>(Shape{480, 28}) : std::nullopt;
    }
    case Kind::agentWorking:
    case Kind::screenRecording:
    case Kind::timer:
    case Kind::quorvoRecording:
    case Kind::parloAutoRecord: return Shape{440, 26};
    case Kind::device:
    case Kind::meeting:
    case Kind::taskDue:
    case Kind::quota:
    case Kind::reviewNudge: return Shape{460, 28};
    case Kind::teamNotice:
    case Kind::shelf: return Shape{470, 28};
    case Kind::volume:
    case Kind::brightness:
    case Kind::charging:
    case Kind::screenshot:
    case Kind::parloFiled:
    case Kind::zeruziDone:
    case Kind::listening: return std::nullopt;
    case Kind::codeOffer: return codeOfferPeek(*content.as<CodeOffer>());
    case Kind::passwordsOffer: {
      const auto& p = *content.as<PasswordsOffer>();
      // Covers a code step that is filling too, so codeOfferPeek below only meets locked or open
      // offers.
      if (offerFilling(p)) return std::nullopt;
      // A code step peeks as a lone code offer does.
      if (p.state.is(PasswordsOffer::State::Kind::code) && p.state.code) return codeOfferPeek(*p.state.code);
      return Shape{452, 28};
    }
    case Kind::drop: {
      const auto& d = *content.as<DropActivity>();
      if (d.link()) return std::nullopt;
      return Shape{452, 28};
    }
    case Kind::cloud: return Shape{452, 28};
  }
  return std::nullopt;
}

// Both wings take the width of the wider content. With leading 30.2 and trailing 24, the ceiling
// is 31 and the margin of 11 makes 42, unless minimumSide is larger.
double wingSide(const ActivityContent& content, const ActivityFaceTable& faces) {
  const auto m = wingMeasure(content, faces);
  return std::max(m.minimumSide, std::ceil(std::max(m.leading, m.trailing)) + kWingMargin);
}

int bayTileCount(ShellSurface::BayTiles bay) { return 2 + (bay.send ? 1 : 0) + (bay.keep ? 1 : 0); }

double shelfActionRowWidth() { return ShelfPeek::trailingWidth(); }

// Panes lying along the housing declare its height; the others start from a provisional height
// until their content is measured.
ShellSurface::Target Pane::target(const IslandHousing& housing, const ActivityFaceTable& faces,
                                  ShellSurface::BayTiles bay) const {
  using H = ShellSurface::Height;
  // A housing 200 wide gives a base of 186; one narrower than the inset gives 0, never a negative
  // width.
  const double base = std::max(housing.width - kHousingInset, 0.0);
  const auto measured = H::measured(kUnmeasuredPaneHeight);
  switch (kind) {
    case Kind::housing: return {base, H::declared(housing.height), housing.radius};
    case Kind::musicWings: return {base + kMusicWingsExtra, H::declared(housing.height), kWingsRadius};
    case Kind::activityWings:
      // The wing width is added twice, once per side: a base of 186 with wings of 42 gives 270.
      return {base + 2 * (activity ? wingSide(activity->content, faces) : 0), H::declared(housing.height), kWingsRadius};
    case Kind::musicPeek: return {kMusicPeekWidth, measured, kPeekRadius};
    case Kind::glance: return {kGlanceWidth, measured, kPeekRadius};
    case Kind::activityPeek: {
      // The shelf does not use peekSize's fixed width, since its buttons sit on both sides of the
      // base. With a base of 186, a row of 100 needs 186 + 2 * 120 = 426 and is raised to 470,
      // while a row of 130 needs 486 and gets it.
      if (activity && activity->content.kind() == ActivityContent::Kind::shelf)
        return {std::max(std::ceil(base + 2 * (shelfActionRowWidth() + kShelfRowPad)), kShelfPeekMinWidth), measured,
                kShelfPeekRadius};
      const auto shape = activity ? peekSize(activity->content) : std::nullopt;
      return {shape ? shape->width : kMusicPeekWidth, measured, shape ? shape->radius : kPeekRadius};
    }
    case Kind::dropBay:
      // Two or three tiles give 540, four give 620. Without the max, two tiles would shrink the
      // bay to 460.
      return {kBayWidth + kBayTileWidth * std::max(bayTileCount(bay) - kBayTilesInBase, 0), measured, kBayRadius};
  }
  return {base, H::declared(housing.height), housing.radius};
}

}  // namespace halvo::ClosedPanes
