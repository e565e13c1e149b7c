/*
 * Builds three cards for drop groups: a picker that makes a group or adds friends to one, the card
 * of an existing group, and the card that answers an invitation. Their bodies read the store
 * through the shared live screen and return an empty view when the store or the record isn't
 * there. A click either changes view state or the route at once, or spawns a coroutine that awaits
 * the store and then, where needed, clears the busy flag and moves the route. The picker's ticks
 * live in one shared object, so small views can follow them without rebuilding the whole pane.
 */
#include "drop/screens/DropGroupCards.hpp"

#include <algorithm>
#include <map>

#include "drop/screens/DropCardParts.hpp"
#include "drop/screens/DropFaces.hpp"
#include "drop/screens/DropRows.hpp"
#include "drop/screens/DropScreen.hpp"
#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/faces/drop/DropNameTag.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "ui/Controls.hpp"
#include "ui/FieldPlaceholder.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// Used for both the band and the card's outer frame, so the two stay equally wide.
constexpr double kInviteCardWidth = 452;
// Faces of the others shown on an invitation before the rest are counted.
constexpr std::size_t kInviteFacesMost = 5;
// The picker's grid: its columns.
constexpr std::size_t kPickColumns = 6;
// A member's row is at least this tall (points).
constexpr double kMemberRowHeight = 42;

View caption(std::string text) { return styledText(std::move(text), HalvoType::captionFaint); }

// The busy argument is only handed on as isBusy. Refusing clicks is the caller's part: the
// picker's footer and the invitation's answers add disabled() themselves.
View pill(std::string title, HalvoButton::Kind kind, HalvoButton::Size size, std::function<void()> action,
          bool busy = false) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = size;
  b.isBusy = busy;
  b.action = std::move(action);
  return b;
}

// Null unless the session is signed in and also carries a profile, so callers must test it. The
// pointer leads into the store's session: use it at once and don't keep it across a co_await,
// where the session may change.
const DropMe* signedInMe(const DropStore& store) {
  const auto& s = store.session();
  return s.kind == DropSession::Case::signedIn && s.me ? &*s.me : nullptr;
}

// With a null loop the task isn't spawned, so none of its later steps run.
void start(platform::RunLoop* loop, platform::Task<void> task) {
  if (loop) platform::spawn(*loop, std::move(task));
}

// Name, ids and the busy handle come by value because the coroutine lives on after the click that
// started it. Store and nav are raw pointers and must outlive the wait.
platform::Task<void> makeTask(DropStore* store, DropNav* nav, std::string name, std::vector<std::string> ids,
                              State<bool> busy) {
  auto made = co_await store->makeGroup(std::move(name), std::move(ids));
  // Cleared on both outcomes and before the route moves, so a failed try leaves the button usable
  // again.
  busy.set(false);
  // Nothing made: the pane stays as it was, for another try.
  if (made) nav->route.set(DropNav::Route::groupCard(made->id));
}

// Adds the chosen friends, then shows the group's card whatever the store answered, unlike
// makeTask, which stays put when nothing was made.
platform::Task<void> addTask(DropStore* store, DropNav* nav, std::string groupID, std::vector<std::string> ids,
                             State<bool> busy) {
  // The group's id is passed without a move because the route still needs it after the wait.
  auto grown = co_await store->addMembers(std::move(ids), groupID);
  (void)grown;
  busy.set(false);
  nav->route.set(DropNav::Route::groupCard(std::move(groupID)));
}

// The route goes home rather than back to the card, since that card is about the group just left.
// The wait comes first, so the question stays up until the store has answered.
platform::Task<void> leaveTask(DropStore* store, DropNav* nav, std::string groupID) {
  co_await store->leaveGroup(std::move(groupID));
  nav->goHome();
}

// There is no route change here: the group's card stays open and takes its rows from the store
// whenever it is built again.
platform::Task<void> removeMemberTask(DropStore* store, DropPerson member, std::string groupID) {
  co_await store->removeMember(std::move(member), std::move(groupID));
}

// Two ids are needed: the invitation's to answer it, and the group's to open its card afterwards.
// The group's id has to be copied out beforehand, as the invitation may be gone from the store by
// then.
platform::Task<void> joinTask(DropStore* store, DropNav* nav, std::string inviteID, std::string groupID, State<bool> busy) {
  co_await store->joinGroup(std::move(inviteID));
  busy.set(false);
  nav->route.set(DropNav::Route::groupCard(std::move(groupID)));
}

// Same steps as joinTask, but it ends at home because there is no group card to open after
// declining.
platform::Task<void> notNowTask(DropStore* store, DropNav* nav, std::string inviteID, State<bool> busy) {
  co_await store->notNow(std::move(inviteID));
  busy.set(false);
  nav->goHome();
}

// A friend's tile in the picker: the face with its check badge, the name under it.
View friendTile(const DropFriend& f, bool picked, std::function<void()> toggle) {
  // One shape tree for both looks, so a tick only recolours it.
  View badge = ZStack({View(Shape::circle().fill(Palette::dropBlack)).frame(22, 22),
                       View(Shape::circle().fill(picked ? Color(Palette::blue) : Color(Palette::dropWhite14))).frame(18, 18),
                       View(Shape::circle().strokeBorder(Color::white(picked ? 0 : 0.5), 1.5)).frame(18, 18),
                       glyphs::view(Glyph::check, 6.44, Font::bold, 10).foregroundColor(picked ? Palette::ink : Palette::whiteClear)})
                   .accessibilityHidden(true);
  // The badge is centred on the 40 point face and then moved by 15, so its centre lands at 35.
  // With its 22 point backing it spans 24 to 46 and overhangs the face by 6 points at the corner.
  View face = ZStack({View(DropFaceDisc{DropFaceLook{f.hue, f.handle.name, false, {}}, 40}),
                      badge.offset(15, 15)})
                  .frame(40, 40);
  // A long name wraps in the tile's column, each line centred under the face.
  View content = VStack(HAlign::center, 6,
                        {face, styledText(f.handle.name, textStyle(11.5, HalvoType::Weight::regular, 1.0, 0, picked ? Palette::ink : Palette::inkSecondary))
                                   .multilineTextAlignment(TextAlignment::center)
                                   .fixedSize(false, true)})
                     .padding(EdgeInsets{10, 0, 8, 0})
                     .frame(FrameSpec{}.maxWidth(1e9));
  // The spoken label adds the tag, as in "Ann#12", because the visible name alone may not tell two
  // friends apart. The picked state is also given as a trait, since the badge is hidden from
  // accessibility.
  return Button(content.modifier(HoverFill{Shape::roundedRect(14), std::nullopt, Palette::hairline}).contentShape(Shape::rect()),
                std::move(toggle))
      .buttonStyle(PressStyle{0.94})
      .accessibilityLabel(f.handle.name + "#" + std::to_string(f.handle.tag))
      .accessibilityAddTraits(picked ? AccessibilityTrait::selected : 0u);
}

// The friends ticked in the picker, a flag each: a tick redraws its own tile, and the pane
// only what its count changes.
class DropPicks {
 public:
  // Must equal the number of flags that are true. It is the one value a view reads to hear about a
  // tick on any friend, as ids() only peeks.
  platform::Published<int> count{0};
  // Makes the flag, unticked, on first use, so a tile can ask for any id without registering it.
  // The reference is writable, but ticks should go through flip(): setting the flag directly would
  // leave the count behind.
  platform::Published<bool>& flag(const std::string& id) {
    auto& f = flags_[id];
    if (!f) f = std::make_unique<platform::Published<bool>>(false);
    return *f;
  }
  // The flag changes before the count, so a view that rebuilds because of the count finds the new
  // tick in ids(). Ticking with a count of 2 gives 3, and ticking the same friend again gives 2.
  void flip(const std::string& id) {
    auto& f = flag(id);
    f.set(!f.peek());
    count.set(count.peek() + (f.peek() ? 1 : -1));
  }
  // Peeks at each flag instead of reading it with get(), so calling this ties a view to no flag. A
  // view that must follow the ticks has to read the count as well, as the three views below do.
  std::set<std::string> ids() const {
    std::set<std::string> out;
    for (const auto& [id, f] : flags_)
      if (f->peek()) out.insert(id);
    return out;
  }

 private:
  // Entries stay after an untick, with the flag set to false, so the map's size is not the number
  // of ticks. Each flag sits on the heap and keeps its address as others are added, which the
  // references from flag() depend on.
  std::map<std::string, std::unique_ptr<platform::Published<bool>>> flags_;
};

// What a tick changes besides its tile, each a view of its own that reads the tick count,
// so a tick builds, lays out and paints these and not the whole picker: the head count,
// the cap's sentence and the footer's buttons.
struct DropPickHeadCount {
  // Shared with the tiles and the footer: all must hold the same object, or ticks made in the grid
  // would not show up here.
  std::shared_ptr<DropPicks> picks;
  std::int64_t alreadyIn = 1;
  View body(Ctx&) const {
    (void)picks->count.get();
    // For a new group alreadyIn is 1, the user, so three ticks give a head count of 4. For a group
    // of 5, two ticks give 7.
    const auto head = alreadyIn + static_cast<std::int64_t>(picks->ids().size());
    return View(DropSectionHead{"Who's in it", dropGroupHeadcountText(head), std::nullopt});
  }
};

// Says something only when the ticks go over the cap. Any other problem takes no space here and
// shows only as a disabled button in the footer.
struct DropPickLimit {
  std::shared_ptr<DropPicks> picks;
  std::string groupName;
  std::int64_t alreadyIn = 1;
  View body(Ctx&) const {
    (void)picks->count.get();
    const auto problem = DropStore::groupProblem(groupName, picks->ids().size(), static_cast<std::size_t>(alreadyIn));
    if (!problem || problem->kind != DropGroupProblem::Kind::tooMany) return EmptyView();
    return styledText(problem->sentence(), textStyle(12, HalvoType::Weight::regular, 1.4, 0, PaletteColor(Palette::salmon)))
        .fixedSize(false, true)
        .padding(EdgeInsets{10, 0, 0, 0});
  }
};

// Holds the two buttons and the note beside them. The closures come from the picker, so this view
// decides when the main button can be pressed, but not what it does.
struct DropPickFooter {
  std::shared_ptr<DropPicks> picks;
  std::string groupName;
  std::int64_t alreadyIn = 1;
  bool adding = false, busy = false;
  std::function<void()> cancel, go;
  View body(Ctx&) const {
    (void)picks->count.get();
    // Any problem blocks the button, not just too many people. The disabled state goes on the main
    // button alone, so Cancel stays open.
    const bool blocked =
        busy || DropStore::groupProblem(groupName, picks->ids().size(), static_cast<std::size_t>(alreadyIn)).has_value();
    return HStack(VAlign::center, 8,
                  {caption("Only friends can be added. You can add more later.")
                       .fixedSize(false, true)
                       .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading())),
                   pill("Cancel", HalvoButton::Kind::secondary(), HalvoButton::Size::regular, cancel),
                   pill(adding ? "Send invites" : "Create group", HalvoButton::Kind::primary(), HalvoButton::Size::regular, go, busy)
                       .disabled(blocked)});
  }
};

// Equality compares the friend's data and which picks object is shared, not whether the friend is
// ticked. A tick therefore leaves the tile equal to its old self, and the redraw has to come from
// reading the flag in the body.
struct DropPickTile {
  DropFriend f;
  std::shared_ptr<DropPicks> picks;
  bool operator==(const DropPickTile&) const = default;
  View body(Ctx&) const {
    // Reads this friend's flag with get(), not peek(), so the tile follows its own tick and no one
    // else's.
    const bool on = picks->flag(f.id).get();
    // The closure copies the shared pointer and the id, so the picks live as long as a tile can
    // still be clicked.
    return friendTile(f, on, [p = picks, id = f.id] { p->flip(id); });
  }
};

// Equal as long as the candidates and the picks object are the same, so ticks alone don't make it
// differ. It must not read the count itself, or each tick would rebuild the whole grid.
struct DropPickGrid {
  std::vector<DropFriend> candidates;
  std::shared_ptr<DropPicks> picks;
  bool operator==(const DropPickGrid&) const = default;
  View body(Ctx&) const {
    // One plain grid: the screen's own scroll carries a long list.
    std::vector<View> tiles;
    // The id comes from the friend and not from the position, so a tile keeps its identity when a
    // friend before it leaves the list.
    for (const auto& c : candidates) tiles.push_back(View(DropPickTile{c, picks}).id("drop.pick." + c.id));
    return Grid(static_cast<int>(kPickColumns), 6, 6, std::move(tiles));
  }
};

}  // namespace

// The count must already include the user. With a cap of 20, a count of 4 gives "4 of 20, you
// included".
std::string dropGroupHeadcountText(std::int64_t count) {
  return std::to_string(count) + " of " + std::to_string(kDropGroupMostPeople) + ", you included";
}

// No maker means the user made it. A negative count is raised to zero, so 3 with maker Ann gives
// "3 people · Ann made it".
std::string dropGroupMadeByText(std::int64_t count, const std::optional<std::string>& maker) {
  std::string text = std::to_string(std::max<std::int64_t>(count, 0)) + " people · ";
  text += maker ? *maker + " made it" : std::string("you made it");
  return text;
}

// The names leave the user out while the count takes them in, as the text ends with "and you". Ann
// and Bo with a count of 3 give "3 people: Ann, Bo and you".
std::string dropGroupPeopleText(const std::vector<std::string>& names, std::int64_t count) {
  std::string text = std::to_string(std::max<std::int64_t>(count, 0)) + " people: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) text += ", ";
    text += names[i];
  }
  text += " and you";
  return text;
}

// Works out the picker's facts from the store and the given ticks and changes nothing. The picker
// calls it while drawing, with no ticks, and again on the click, with the real ones.
DropGroupPick dropGroupPick(const DropStore& store, const std::optional<std::string>& adding, const std::string& name,
                            const std::set<std::string>& picked) {
  DropGroupPick pick;
  if (adding) pick.target = store.groupWith(*adding);
  for (const auto& f : store.friends()) {
    // The store's list can also hold records in another status, and only those with friend status
    // can be picked.
    if (f.status != DropFriend::Status::friend_) continue;
    // Someone already in the group is not offered, so they can't be counted both in alreadyIn and
    // among the ticks.
    if (pick.target && std::ranges::any_of(pick.target->members, [&](const DropPerson& m) { return m.id == f.id; })) continue;
    pick.candidates.push_back(f);
    // chosen is filled while walking the friends, so it keeps their order and holds only ids that
    // are candidates right now.
    if (picked.contains(f.id)) pick.chosen.push_back(f.id);
  }
  pick.alreadyIn = pick.target ? static_cast<std::int64_t>(pick.target->members.size()) : 1;
  pick.headCount = pick.alreadyIn + static_cast<std::int64_t>(picked.size());
  // An existing group is checked under its own name and a new one under the typed name, so the
  // name argument has no effect once there is a target.
  pick.problem = DropStore::groupProblem(pick.target ? pick.target->name : name, picked.size(),
                                         static_cast<std::size_t>(pick.alreadyIn));
  return pick;
}

// The icon sits in an 18 point slot aligned to the top and one point down, so it stays beside the
// first line when the text wraps.
View DropTruth::body(Ctx&) const {
  return HStack(VAlign::top, 10,
                {glyphs::view(Glyph::people, 10.5, Font::medium, 15)
                     .foregroundColor(Palette::inkSecondary)
                     .frame(15, 15)
                     .padding(EdgeInsets{1, 0, 0, 0})
                     .frame(18, std::nullopt, Alignment::top())
                     .accessibilityHidden(true),
                 styledText(text, textStyle(12, HalvoType::Weight::regular, 1.45, 0, Palette::inkSecondary)).fixedSize(false, true).layoutPriority(1)});
}

View DropGroupPicker::body(Ctx& ctx) const {
  auto name = ctx.state("name", std::string());
  // The ticks are not read here: the views that show them read them (see DropPickHeadCount).
  const auto picks = ctx.object<DropPicks>("picks", [] { return new DropPicks; });
  auto busy = ctx.state("busy", false);
  const FocusIn::Change change = ctx.env(kitenv::surfaceChange);
  if (!live || !live->deps().store) return EmptyView();
  DropStore* store = live->deps().store;
  (void)live->revision.get();
  // Called with no ticks on purpose: only the target, the candidates and alreadyIn are used here.
  // Its problem and head count ignore the ticks, so the views that need those work them out from
  // the picks.
  const DropGroupPick pick = dropGroupPick(*store, adding, name.get(), {});
  const std::string groupName = pick.target ? pick.target->name : name.get();
  DropNav* nav = &live->nav();
  platform::RunLoop* loop = live->deps().loop;

  // Header: the group's face and its name (typed for a new group).
  const std::string typedName = name.get();
  // A new group's colour follows the name as it is typed. While the field is empty, the fixed key
  // "group" and the letter G stand in, so the disc is never without a name.
  const DropHue hue = pick.target ? pick.target->hue : dropHueForKey(typedName.empty() ? "group" : typedName);
  const std::string discName = pick.target ? pick.target->name : (typedName.empty() ? std::string("G") : typedName);
  View title = EmptyView();
  if (pick.target) {
    title = styledText(pick.target->name, textStyle(16, HalvoType::Weight::semibold, 1.2))
                .fixedSize(false, true)
                .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading()));
  } else {
    HalvoType fieldType;
    fieldType.size = 16;
    fieldType.weight = HalvoType::Weight::semibold;
    fieldType.ink = Palette::ink;
    TextFieldOptions options;
    options.caretColor = Palette::dropWhite;
    options.placeholderColor = Color(Palette::inkTertiary);
    title = halvoType(TextField(name.binding(), "Group name", options), fieldType)
                .env(env::placeholderFont, std::optional(dropPlaceholderFont(16)))
                .accessibilityLabel("Group name")
                .padding(EdgeInsets{0, 12, 0, 12})
                .frame(FrameSpec{}.maxWidth(1e9).minHeight(40).maxHeight(40))
                .background(Shape::roundedRect(12).fill(Palette::dropWhite07));
  }
  std::vector<View> column;
  column.push_back(focusIn(HStack(VAlign::center, 14, {View(DropFaceDisc{DropFaceLook{hue, discName, true, {}}, 48}), title}), 1,
                           change)
                       .id("header"));

  // Who's in it: the head count and the grid of friends.
  column.push_back(focusIn(VStack(HAlign::leading, 10,
                                  {View(DropPickHeadCount{picks, pick.alreadyIn}), View(DropPickGrid{pick.candidates, picks})}),
                           2, change)
                       .padding(EdgeInsets{16, 0, 0, 0})
                       .id("grid"));
  column.push_back(View(DropPickLimit{picks, groupName, pick.alreadyIn}).id("limit"));
  column.push_back(focusIn(View(DropTruth{"Everyone in a group sees who else is in it, and anyone can leave. Each person gets an "
                                          "invite in their notch and joins when they accept."}),
                           3, change)
                       .padding(EdgeInsets{14, 0, 0, 0})
                       .id("truth"));

  // The closures below can run after this body has returned, so they take a copy instead of
  // reaching the member through this.
  const std::optional<std::string> adding_ = adding;
  const auto cancel = [nav, adding_] {
    nav->route.set(adding_ ? DropNav::Route::groupCard(*adding_) : DropNav::Route::home);
  };
  // Refuses a second click while busy. It also returns without a loop before setting busy, because
  // only the spawned task clears that flag.
  const auto go = [store, nav, loop, adding_, name, picks, busy] {
    if (busy.get() || !loop) return;
    // Picked afresh with the ticks and name of this moment, since friends or members may have
    // changed after the pane was drawn. The ids sent are the chosen ones from this pick, not the
    // raw ticks.
    const DropGroupPick now = dropGroupPick(*store, adding_, name.get(), picks->ids());
    if (now.problem) return;
    busy.set(true);
    if (adding_) start(loop, addTask(store, nav, *adding_, now.chosen, busy));
    else start(loop, makeTask(store, nav, name.get(), now.chosen, busy));
  };
  column.push_back(
      focusIn(View(DropPickFooter{picks, groupName, pick.alreadyIn, adding.has_value(), busy.get(), cancel, go}), 4, change)
          .padding(EdgeInsets{14, 0, 0, 0})
          .id("footer"));
  return VStack(HAlign::leading, 0, std::move(column)).frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::topLeading()));
}

// The three flags are independent: the user can be both "you" and the maker. Signed out, nobody is
// "you". A friend record with any other status doesn't count as a friend.
DropMemberRole dropMemberRole(const DropStore& store, const DropGroup& group, const DropPerson& member) {
  DropMemberRole role;
  const DropMe* me = signedInMe(store);
  role.you = me && me->id == member.id;
  const auto f = store.friendWith(member.id);
  role.isFriend = f && f->status == DropFriend::Status::friend_;
  role.maker = member.id == group.ownerID;
  return role;
}

// Falls back to "someone" when the owner is not among the members, so the line about who made the
// group still reads as a sentence.
std::string dropGroupOwnerName(const DropGroup& group) {
  const auto owner = std::ranges::find_if(group.members, [&](const DropPerson& m) { return m.id == group.ownerID; });
  return owner == group.members.end() ? std::string("someone") : owner->handle.name;
}

// False when signed out, which also hides the card's remove and add controls.
bool dropGroupIsMine(const DropStore& store, const DropGroup& group) {
  const DropMe* me = signedInMe(store);
  return me && me->id == group.ownerID;
}

View DropGroupCard::body(Ctx& ctx) const {
  auto leaving = ctx.state("leaving", false);
  const FocusIn::Change change = ctx.env(kitenv::surfaceChange);
  if (!live || !live->deps().store) return EmptyView();
  DropStore* store = live->deps().store;
  (void)live->revision.get();
  // Looked up by id on each build, so the card turns into an empty view once the store no longer
  // has the group.
  const auto found = store->groupWith(id);
  if (!found) return EmptyView();
  const DropGroup g = *found;
  const bool mine = dropGroupIsMine(*store, g);
  DropNav* nav = &live->nav();
  platform::RunLoop* loop = live->deps().loop;
  const auto count = static_cast<std::int64_t>(g.members.size());

  std::vector<View> head{
      View(DropFaceDisc{DropFaceLook{g.hue, g.name, true, {}}, 64}),
      VStack(HAlign::leading, 3,
             {styledText(g.name, textStyle(20, HalvoType::Weight::semibold, 1.2, -0.012)).fixedSize(false, true),
              styledText(dropGroupMadeByText(count, mine ? std::nullopt : std::optional(dropIsolated(dropGroupOwnerName(g)))), HalvoType::body)
                  .fixedSize(false, true)})
          .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading()))
          .layoutPriority(1)};
  // Both checks must hold: the capabilities have to be live, and they have to include groups.
  // Otherwise the header has no send button.
  if (store->liveCapabilities() && store->capabilities().groups) {
    head.push_back(dropSendFileButton(live, DropRecipient::toGroup(g.id), "everyone in " + dropIsolated(g.name)));
  }

  std::vector<View> rows;
  for (const auto& m : g.members) {
    const DropMemberRole role = dropMemberRole(*store, g, m);
    HalvoType nameType;
    nameType.size = 13;
    nameType.weight = HalvoType::Weight::medium;
    std::vector<View> nameLine{halvoType(dropNameTagText(m.handle.name, m.handle.tag, Font::medium), nameType).lineLimit(1)};
    if (role.maker) nameLine.push_back(styledText("made the group", textStyle(11, HalvoType::Weight::medium, 1.0, 0, Palette::inkTertiary)).lineLimit(1));
    std::vector<View> row{View(DropFaceDisc{DropFaceLook{m.hue, m.handle.name, false, {}}, 30}),
                          HStack(VAlign::firstTextBaseline, 6, std::move(nameLine))
                              .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading()))
                              .layoutPriority(1)};
    // The user's own row gets neither "not your friend" nor a remove button, even when they made
    // the group. Their way out is the leave link in the footer.
    if (role.you) {
      row.push_back(styledText("you", textStyle(11, HalvoType::Weight::medium, 1.0, 0, Palette::inkTertiary)).fixedSize());
    } else {
      if (!role.isFriend) row.push_back(styledText("not your friend", textStyle(11, HalvoType::Weight::medium, 1.0, 0, Palette::inkTertiary)).fixedSize());
      if (mine) {
        IconButton remove;
        remove.glyph = Glyph::minus;
        remove.label = "Remove " + dropIsolated(m.handle.name) + " from the group";
        remove.glyphSize = 13;
        remove.weight = Font::semibold;
        remove.ink = Palette::inkSecondary;
        // The closure holds its own copy of the member and the group's id, because the group it
        // was built from ends with this body call.
        remove.action = [loop, store, m, gid = g.id] { start(loop, removeMemberTask(store, m, gid)); };
        row.push_back(View(remove));
      }
    }
    rows.push_back(HStack(VAlign::center, 8, std::move(row))
                       .padding(EdgeInsets{4, 6, 4, 6})
                       .frame(FrameSpec{}.maxWidth(1e9).minHeight(kMemberRowHeight))
                       .modifier(HoverFill{Shape::roundedRect(12), std::nullopt, Palette::hairline})
                       .id("drop.member." + m.id));
  }

  View members = VStack(HAlign::leading, 0, std::move(rows));

  View footer = EmptyView();
  // Leaving takes two clicks: the link only swaps the footer for a question, and the question's
  // Leave button starts the task.
  if (!leaving.get()) {
    std::vector<View> links;
    if (mine) {
      // True from the cap upwards: with a cap of 20, a group of 19 still offers "Add people" and
      // one of 20 shows the sentence. Members who didn't make the group see neither.
      if (count > kDropGroupMostPeople - 1)
        links.push_back(caption("This group has 20 people, the most a group can hold."));
      else
        links.push_back(View(LinkButton{"Add people", Glyph::personAdd, [nav, gid = g.id] { nav->route.set(DropNav::Route::addPeopleTo(gid)); }}));
    }
    links.push_back(View(DropRedLink{"Leave " + dropIsolated(g.name), std::nullopt, [leaving] { leaving.set(true); }}));
    footer = HStack(VAlign::center, std::nullopt, std::move(links));
  } else {
    footer = View(DropConfirm{"Leave " + dropIsolated(g.name) + "?", "Files you saved from it stay. Someone in it can add you again.",
                              DropConfirm::Tone::red,
                              {pill("Cancel", HalvoButton::Kind::secondary(), HalvoButton::Size::small, [leaving] { leaving.set(false); }),
                               pill("Leave", HalvoButton::Kind::destructive(), HalvoButton::Size::small,
                                    [loop, store, nav, gid = g.id] { start(loop, leaveTask(store, nav, gid)); })}});
  }

  // The members' side padding of -6 cancels the 6 inside each row. Faces then line up with the
  // header, while the hover fill reaches 6 points further out on both sides.
  return VStack(HAlign::leading, 0,
                {focusIn(HStack(VAlign::center, 16, std::move(head)), 1, change).id("header"),
                 focusIn(members.padding(EdgeInsets{0, -6, 0, -6}), 2, change)
                     .padding(EdgeInsets{14, 0, 12, 0})
                     .id("members"),
                 focusIn(View(DropTruth{"A file dropped on " + dropIsolated(g.name) +
                                        " goes to everyone here, and each of them sees who else got it. People who aren't "
                                        "your friends can't get files from you directly."}),
                         3, change)
                     .id("truth"),
                 focusIn(footer, 4, change).padding(EdgeInsets{12, 0, 0, 0}).id("footer")})
      .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::topLeading()));
}

// Signed out, there is no one to leave out, so this returns all members.
std::vector<DropPerson> dropInviteOthers(const DropStore& store, const DropGroupInvite& invite) {
  const DropMe* me = signedInMe(store);
  return me ? invite.group.membersExcept(me->id) : invite.group.members;
}

// Counts the user exactly once, whether or not the invitation's member list already has them.
// Three members without the user give 4, and three with the user among them stay 3, which fits the
// "and you" in the people line.
std::int64_t dropInviteHeadCount(const DropStore& store, const DropGroupInvite& invite) {
  const DropMe* me = signedInMe(store);
  const bool in = me && std::ranges::any_of(invite.group.members, [&](const DropPerson& m) { return m.id == me->id; });
  return static_cast<std::int64_t>(invite.group.members.size()) + (in ? 0 : 1);
}

View DropGroupInviteCard::body(Ctx& ctx) const {
  auto busy = ctx.state("busy", false);
  const FocusIn::Change change = ctx.env(kitenv::surfaceChange);
  if (!live || !live->deps().store) return EmptyView();
  DropStore* store = live->deps().store;
  (void)live->revision.get();
  const auto& invites = store->groupInvites();
  // An answered or withdrawn invitation may no longer be in the list, and the card is then empty.
  const auto it = std::ranges::find_if(invites, [&](const DropGroupInvite& i) { return i.id == id; });
  if (it == invites.end()) return EmptyView();
  const DropGroupInvite invite = *it;
  DropNav* nav = &live->nav();
  platform::RunLoop* loop = live->deps().loop;
  const auto others = dropInviteOthers(*store, invite);

  HalvoType headType;
  headType.size = 13;
  headType.weight = HalvoType::Weight::semibold;
  headType.ink = Palette::ink;
  // The width is a callback that may be unset, and 200 is used in that case.
  const double notch = live->deps().notchWidth ? live->deps().notchWidth() : 200;
  View band = View(DropPaneBand{kInviteCardWidth, notch,
                                {View(DropFaceDisc{DropFaceLook{invite.group.hue, invite.group.name, true, {}}, 20}),
                                 halvoType(Text(invite.group.name), headType).lineLimit(1)},
                                {styledText("wants you in", HalvoType::detail).lineLimit(1)}});

  TextSpan lead(dropIsolated(invite.from.handle.name) + " added you to " + dropIsolated(invite.group.name) + ".");
  lead.weight = Font::semibold;
  lead.color = Palette::dropWhite;
  TextSpan rest(" Files dropped on the group come to everyone in it.");
  HalvoType para;
  para.size = 12.5;
  para.lineHeight = 1.35;
  para.ink = Palette::inkSecondary;

  DropFacePile pile;
  pile.size = 22;
  std::vector<std::string> names;
  // Every name goes into the text, but only the first five faces go on the pile.
  for (const auto& p : others) {
    names.push_back(dropIsolated(p.handle.name));
    if (pile.faces.size() < kInviteFacesMost) pile.faces.push_back(DropFaceLook{p.hue, p.handle.name, false, {}});
  }
  // Eight others give five faces and 3 more. The comparison comes first because the sizes are
  // unsigned: with two others, the bare subtraction would wrap round to a huge number.
  pile.more = others.size() > kInviteFacesMost ? static_cast<int>(others.size() - kInviteFacesMost) : 0;

  const std::string inviteID = invite.id, groupID = invite.group.id;
  // Both answers share one busy flag, so after either is clicked the other does nothing until the
  // task clears it. The check is needed besides disabled(), which only takes hold once the card is
  // drawn again.
  const auto join = [loop, store, nav, inviteID, groupID, busy] {
    if (busy.get()) return;
    busy.set(true);
    start(loop, joinTask(store, nav, inviteID, groupID, busy));
  };
  const auto later = [loop, store, nav, inviteID, busy] {
    if (busy.get()) return;
    busy.set(true);
    start(loop, notNowTask(store, nav, inviteID, busy));
  };
  std::vector<View> column{
      focusIn(halvoType(Text(std::vector<TextSpan>{lead, rest}), para).fixedSize(false, true), 1, change).id("invitation"),
      focusIn(HStack(VAlign::center, 7,
                     {View(pile), styledText(dropGroupPeopleText(names, dropInviteHeadCount(*store, invite)), textStyle(12, HalvoType::Weight::medium, 1.2, 0, Palette::inkSecondary))
                                      .fixedSize(false, true)
                                      .layoutPriority(1)}),
              2, change)
          .id("people"),
      focusIn(HStack(VAlign::center, 8,
                     {caption("You can leave any time."),
                      pill("Not now", HalvoButton::Kind::secondary(), HalvoButton::Size::regular, later),
                      pill("Join", HalvoButton::Kind::primary(), HalvoButton::Size::regular, join)})
                  .disabled(busy.get()),
              3, change)
          .id("answers")};
  return VStack(HAlign::leading, 0,
                {focusIn(band, 0, change).id("band"),
                 VStack(HAlign::leading, 12, std::move(column)).padding(EdgeInsets{2, 18, 16, 18})})
      .frame(kInviteCardWidth, std::nullopt, Alignment::topLeading());
}

}  // namespace halvo
