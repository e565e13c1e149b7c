// Groups on the Drop screen over the demo service, drawn into $HALVO_ARTIFACT_DIR/drop-cards/:
// the picker's head count and its cap of 20, the group card as its maker and as a member,
// leaving and removing, and the invitation's card answered once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "drop/screens/DropGroupCards.hpp"
#include "drop/screens/DropScreen.hpp"
#include "drop/screens/tests/DropScreenWorld.hpp"
#include "drop/store/DropStore.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;


// Matches the recorded operation name exactly. `count` gives a signed number, so the cast lets
// callers compare it with `0u` and `1u`.
std::size_t callsOf(const FakeDropService& fake, const std::string& op) {
  return static_cast<std::size_t>(std::ranges::count(fake.state().calls, op));
}

// The demo's people, with `extra` more accepted friends (f00, f01, …) after them.
void addFriends(DropScreenWorld& world, int extra) {
  auto& friends = world.fake->state().friends;
  for (int i = 0; i < extra; ++i) {
    DropFriend f;
    // The padding keeps ids two digits wide, `f07` and then `f12`, so up to a hundred of them sort
    // as text in the order they were made.
    f.id = (i < 10 ? "f0" : "f") + std::to_string(i);
    f.handle = {f.id, 1000 + i};
    f.hue = static_cast<DropHue>(i % 13);
    friends.push_back(f);
  }
  // The loop edits only the fake service's state. The tests read the store, so settle before
  // returning or they would still see the old list.
  world.settle();
}

// Takes the first `n` accepted friends in the store's order, skipping pending ones, but returns
// them sorted by id because the result is a set. With fewer than `n` accepted friends it returns
// what there is.
std::set<std::string> firstFriends(const DropStore& store, std::size_t n) {
  std::set<std::string> out;
  for (const auto& f : store.friends())
    if (out.size() < n && f.status == DropFriend::Status::friend_) out.insert(f.id);
  return out;
}

// The head count given to these texts already includes you and is not held to the cap, so 21 reads
// "21 of 20". No maker's name means you made the group. A negative count is shown as 0. In the
// list of people, the names are the others and the number counts you too: three names with 4.
TEST(DropGroupTexts, CountsNamesAndMakers) {
  EXPECT_EQ(dropGroupHeadcountText(1), "1 of 20, you included");
  EXPECT_EQ(dropGroupHeadcountText(21), "21 of 20, you included");
  EXPECT_EQ(dropGroupMadeByText(1, std::nullopt), "1 people · you made it");
  EXPECT_EQ(dropGroupMadeByText(5, std::string("fennel.v")), "5 people · fennel.v made it");
  EXPECT_EQ(dropGroupMadeByText(-2, std::string("someone")), "0 people · someone made it");
  EXPECT_EQ(dropGroupPeopleText({"ash", "birch", "cedar"}, 4), "4 people: ash, birch, cedar and you");
}

// Runs `dropGroupPick` straight on the store, with no screen. It checks the arithmetic of the head
// count, which problem is reported first, and who may be offered or sent.
TEST(DropGroupPicker, HeadCountsAndProblemsAgainstTheCap) {
  DropScreenWorld world;
  addFriends(world, 20);  // 26 accepted friends in all
  const DropStore& store = *world.store;
  // A group of 18: the demo's "Ski trip" grown with friends who are not in it.
  auto& ski = world.fake->state().groups[1];
  // Walks the store's friends while pushing into the fake's group, so the list being walked does
  // not grow. The size is checked again for each friend, which stops the group at exactly 18, you
  // included.
  for (const auto& f : store.friends())
    if (ski.members.size() < 18 && std::ranges::none_of(ski.members, [&](const DropPerson& m) { return m.id == f.id; }))
      ski.members.push_back({f.id, f.handle, f.hue, std::nullopt});
  world.settle();
  // The last two cases count up from 18, so a group of another size would make their numbers
  // meaningless; stop here instead.
  ASSERT_EQ(store.groupWith("ski")->members.size(), 18u);
  using K = DropGroupProblem::Kind;
  // `adding` is the id of the group being added to, or nothing for a new group. `picks` is how
  // many candidates get ticked, and an empty `problem` means the pick can be sent.
  struct Case {
    const char* what;
    std::optional<std::string> adding;
    std::string name;
    std::size_t picks;
    std::int64_t head;
    std::optional<K> problem;
  };
  // A new group's head count is the picks plus you: 19 give 20, which fits, and 20 give 21, which
  // does not. Adding starts from the members already there: 18 + 2 = 20, 18 + 3 = 21. With neither
  // a name nor a friend the missing name is reported first, and a name of blanks counts as
  // missing. Adding to a group needs no name.
  for (const auto& c : {Case{"nothing yet", std::nullopt, "", 0, 1, K::noName},
                        Case{"a name of spaces", std::nullopt, "  \n ", 3, 4, K::noName},
                        Case{"no one picked", std::nullopt, "Band", 0, 1, K::noFriends},
                        Case{"19 friends", std::nullopt, "Band", 19, 20, std::nullopt},
                        Case{"a 20th friend", std::nullopt, "Band", 20, 21, K::tooMany},
                        Case{"two into 18", std::string("ski"), "", 2, 20, std::nullopt},
                        Case{"a third into 18", std::string("ski"), "", 3, 21, K::tooMany}}) {
    SCOPED_TRACE(c.what);
    std::set<std::string> picked;
    // The first call, with nothing ticked, is only there to learn who can be offered for this
    // target. The ticks are then taken from that list, since an id outside it would be dropped and
    // spoil the count.
    const auto probe = dropGroupPick(store, c.adding, c.name, {});
    for (const auto& f : probe.candidates)
      if (picked.size() < c.picks) picked.insert(f.id);
    const auto pick = dropGroupPick(store, c.adding, c.name, picked);
    EXPECT_EQ(pick.headCount, c.head);
    EXPECT_EQ(pick.problem ? std::optional(pick.problem->kind) : std::nullopt, c.problem);
    // Both over-cap cases land on 21, one as 1 + 20 and the other as 18 + 3, so one count and one
    // sentence serve for the two.
    if (c.problem == K::tooMany) {
      EXPECT_EQ(pick.problem->count, 21);
      EXPECT_EQ(pick.problem->sentence(), "A group holds up to 20 people, you included. This would be 21.");
    }
  }
  // Members of the target and pending friends are never offered; a ticked id that is no
  // longer a candidate is dropped from what is sent.
  for (auto& f : world.fake->state().friends)
    if (f.id == "f19") f.status = DropFriend::Status::pending;
  world.settle();
  // Each id stands for a different outcome: `f18` can be added, `f19` has just become pending,
  // `birch` is already in the group, and `gone` belongs to no friend. Just the first survives into
  // `chosen`.
  const auto adding = dropGroupPick(store, std::string("ski"), "", {"f18", "f19", "birch", "gone"});
  for (const auto& f : adding.candidates) {
    EXPECT_NE(f.id, "f19");
    EXPECT_TRUE(std::ranges::none_of(store.groupWith("ski")->members, [&](const DropPerson& m) { return m.id == f.id; }));
  }
  EXPECT_EQ(adding.chosen, std::vector<std::string>{"f18"});
}

// A group route's screen; `extraFriends` more accepted friends first. Its taps only
// advance the screen a little, so a second one can land while the first call runs.
struct Screen : DropRouteScreen {
  explicit Screen(DropNav::Route route, int extraFriends = 0)
      : DropRouteScreen(std::move(route), [extraFriends](DropScreenWorld& w) {
          if (extraFriends) addFriends(w, extraFriends);
        }) {}
  // The failed assertion returns from `tap` alone, so the calling test carries on after a missing
  // text. The text is matched whole: "Leave" does not find "Leave Design crew".
  void tap(const std::string& text) {
    ASSERT_TRUE(screen->exists(test::byText(text))) << text;
    screen->tap(test::byText(text));
    screen->advance(0.1);
  }
  // Toggles the friend's tile, so a second pick of the same id unticks it. The head count on the
  // screen follows.
  void pick(const std::string& friendID) {
    screen->tap(test::byId("drop.pick." + friendID));
    screen->advance(0.05);
  }
};

// Takes the picker from empty to made: a press with nothing filled in must send nothing, and two
// quick presses must send one call. The new group's card then opens by itself.
TEST(DropGroupPicker, MakesAGroupOnceAndShowsItsCard) {
  Screen s(DropNav::Route::newGroup);
  EXPECT_TRUE(s.screen->exists(test::byText("1 of 20, you included")));
  EXPECT_TRUE(s.screen->exists(test::byText("Create group")));
  EXPECT_TRUE(s.screen->writePNG(dropCardArtifact("drop-picker-empty.png")));
  s.tap("Create group");
  s.run();
  EXPECT_EQ(callsOf(*s.world.fake, "makeGroup"), 0u) << "no name and no one: the button does nothing";

  s.screen->tap(test::byLabel("Group name"));
  // The blanks round the name are typed on purpose; the group is looked up below as plain "Band".
  s.screen->type("  Band  ");
  s.pick("birch");
  s.pick("cobalt");
  s.pick("wick");
  s.pick("wick");  // a second tick takes them out again
  // Birch and cobalt are ticked and wick is back out, so two friends and you make 3.
  EXPECT_TRUE(s.screen->exists(test::byText("3 of 20, you included")));
  s.screen->unhover();
  s.screen->advance(0.5);
  EXPECT_TRUE(s.screen->writePNG(dropCardArtifact("drop-picker-picking.png")));
  s.screen->tap(test::byText("Create group"));
  s.screen->advance(0.05);
  EXPECT_TRUE(s.screen->writePNG(dropCardArtifact("drop-picker-busy.png")));
  s.screen->tap(test::byText("Create group"));  // while the first call runs
  // Lets the call that is still running finish. Counting earlier could miss a second call that the
  // repeated press had queued.
  s.run();
  EXPECT_EQ(callsOf(*s.world.fake, "makeGroup"), 1u);
  // The test does not choose the new group's id, so it finds the group by name and then uses its
  // id to check the route.
  const auto made = std::ranges::find_if(s.world.store->groups(), [](const DropGroup& g) { return g.name == "Band"; });
  ASSERT_NE(made, s.world.store->groups().end()) << "the store trims the name";
  EXPECT_EQ(made->members.size(), 3u);
  EXPECT_EQ(s.world.nav.route.peek(), DropNav::Route::groupCard(made->id));
  EXPECT_TRUE(s.screen->exists(test::byText("3 people · you made it")));
}

TEST(DropGroupPicker, OverTheCapShowsTheLimitAndDisablesTheButton) {
  Screen s(DropNav::Route::newGroup, 20);
  s.screen->tap(test::byLabel("Group name"));
  s.screen->type("Everyone");
  // Twenty ticks plus you make 21, one over the cap. The extra friends ensure that there are
  // enough accepted ones to tick.
  const auto ids = firstFriends(*s.world.store, 20);
  for (const auto& id : ids) s.pick(id);
  EXPECT_TRUE(s.screen->exists(test::byText("21 of 20, you included")));
  EXPECT_TRUE(s.screen->exists(test::byText("A group holds up to 20 people, you included. This would be 21.")));
  s.screen->unhover();
  s.screen->advance(0.5);
  EXPECT_TRUE(s.screen->writePNG(dropCardArtifact("drop-picker-over-cap.png")));
  for (const auto& id : ids) {
    const Rect tile = s.screen->get(test::byId("drop.pick." + id)).frame();
    // Samples a point 15 right of the tile's middle and 45 below its top, where the tick's badge
    // is drawn. Moving the badge in the layout means moving this point too.
    const Color badge = s.screen->pixel(tile.midX() + 15, tile.minY() + 10 + 35);
    EXPECT_GT(badge.b, 0.9) << id << ": a ticked badge is filled";
  }
  s.screen->tap(test::byText("Create group"));
  s.run();
  EXPECT_EQ(callsOf(*s.world.fake, "makeGroup"), 0u);
  // Unticking one leaves 19 friends and you, exactly 20. The warning must go and the same button
  // must work again, with no other change to the form.
  s.pick(*ids.begin());
  EXPECT_FALSE(s.screen->exists(test::byTextContaining("This would be")));
  s.tap("Create group");
  s.run();
  EXPECT_EQ(callsOf(*s.world.fake, "makeGroup"), 1u);
}

// Many friends: one plain grid of six columns, every row laid out in turn (the screen's
// own scroll carries it), the footer under its last row, and a tick far down still counts.
TEST(DropGroupPicker, ManyFriendsMakeOnePlainGridAndATickStillCounts) {
  Screen s(DropNav::Route::newGroup, 42);  // 48 accepted friends: eight rows
  // Birch is the first tile, and the demo's six friends fill the first row. So `f00` is the
  // seventh and opens the second row, while `f41` is the 48th and ends the eighth, seven row steps
  // below the first.
  const Rect first = s.screen->get(test::byId("drop.pick.birch")).frame();
  const Rect seventh = s.screen->get(test::byId("drop.pick.f00")).frame();
  const Rect last = s.screen->get(test::byId("drop.pick.f41")).frame();
  EXPECT_DOUBLE_EQ(seventh.minY() - first.minY(), first.height() + 6) << "six to a row, 6 between rows";
  EXPECT_DOUBLE_EQ(seventh.minX(), first.minX());
  EXPECT_DOUBLE_EQ(last.minY() - first.minY(), 7 * (first.height() + 6)) << "no row is cut or scrolled away";
  EXPECT_GT(s.screen->get(test::byText("Create group")).frame().minY(), last.maxY());
  s.pick("f41");
  EXPECT_TRUE(s.screen->exists(test::byText("2 of 20, you included")));
}

// A tile's name has its whole column: a long one wraps inside it, each line centred under
// the face, and is cut nowhere.
TEST(DropGroupPicker, ATilesNameWrapsInsideItsColumn) {
  DropRouteScreen s(DropNav::Route::newGroup, [](DropScreenWorld& w) {
    DropFriend f;
    f.id = "long";
    f.handle = {"wintergreen.mountainside", 1234};
    w.fake->state().friends.push_back(f);
    w.settle();
  });
  const Rect tile = s.screen->get(test::byId("drop.pick.long")).frame();
  // Looks at the text as it was drawn, line by line, because the tile's frame alone would not show
  // a name that was cut or ran outside it.
  const auto name = s.screen->drawn("wintergreen.mountainside");
  ASSERT_TRUE(name);
  EXPECT_TRUE(name->whole());
  EXPECT_GT(name->lines.size(), 1u);
  for (const auto& line : name->lines) {
    EXPECT_GE(line.minX(), tile.minX() - 0.5);
    EXPECT_LE(line.maxX(), tile.maxX() + 0.5);
    EXPECT_NEAR(line.midX(), tile.midX(), 1) << "centred under the face";
  }
  EXPECT_LE(name->ink().maxY(), tile.maxY()) << "the tile grows to hold it";
}

// Nothing is ticked at first, so the count is the group's own five people, you among them. Cancel
// and a finished send both lead back to the group's card, so the route is set by hand in between
// to reopen the picker.
TEST(DropGroupPicker, AddingSendsInvitesAndCancelGoesBackToTheGroup) {
  Screen s(DropNav::Route::addPeopleTo("crew"));
  EXPECT_FALSE(s.screen->exists(test::byLabel("Group name"))) << "a group's name is not changed here";
  EXPECT_TRUE(s.screen->exists(test::byText("5 of 20, you included")));
  EXPECT_FALSE(s.screen->exists(test::byId("drop.pick.birch"))) << "already in it";
  s.tap("Cancel");
  EXPECT_EQ(s.world.nav.route.peek(), DropNav::Route::groupCard("crew"));
  s.world.nav.route.set(DropNav::Route::addPeopleTo("crew"));
  s.screen->advance(0.5);
  s.pick("wick");
  s.tap("Send invites");
  s.run();
  EXPECT_EQ(callsOf(*s.world.fake, "addMembers"), 1u);
  EXPECT_EQ(s.world.nav.route.peek(), DropNav::Route::groupCard("crew"));
}

// The maker and the member each get a screen with its own world, so removing pebble from one group
// does not touch the other half of the test.
TEST(DropGroupCard, TheMakerSeesAddAndRemoveAMemberSeesNeither) {
  Screen maker(DropNav::Route::groupCard("ski"));
  EXPECT_TRUE(maker.screen->exists(test::byText("7 people · you made it")));
  EXPECT_TRUE(maker.screen->exists(test::byText("Add people")));
  EXPECT_TRUE(maker.screen->exists(test::byLabel("Remove pebble from the group")));
  // Quill is you in the demo. The maker can remove the others but leaves by the footer's link.
  EXPECT_FALSE(maker.screen->exists(test::byLabel("Remove quill from the group"))) << "never on your own row";
  EXPECT_TRUE(maker.screen->exists(test::byText("you")));
  EXPECT_EQ(maker.screen->findAll(test::byText("not your friend")).size(), 2u) << "pebble and sorrel";
  EXPECT_TRUE(maker.screen->exists(test::byText("Send a file")));
  EXPECT_TRUE(maker.screen->writePNG(dropCardArtifact("drop-group-maker.png")));
  // The footer is one plain row: Leave follows Add people, not at the far edge.
  const Rect add = maker.screen->get(test::byText("Add people")).frame();
  const Rect leave = maker.screen->get(test::byText("Leave Ski trip")).frame();
  EXPECT_LT(leave.minX() - add.maxX(), 30) << "Leave stands right after Add people";
  // Removing a member acts on the first press, unlike leaving, which asks first. The count drops
  // from 7 to 6 once the call has run.
  maker.screen->tap(test::byLabel("Remove pebble from the group"));
  maker.run();
  EXPECT_FALSE(maker.screen->exists(test::byLabel("Remove pebble from the group")));
  EXPECT_TRUE(maker.screen->exists(test::byText("6 people · you made it")));

  Screen member(DropNav::Route::groupCard("crew"));
  EXPECT_TRUE(member.screen->exists(test::byText("5 people · fennel.v made it")));
  EXPECT_TRUE(member.screen->exists(test::byText("made the group")));
  EXPECT_FALSE(member.screen->exists(test::byText("Add people")));
  EXPECT_FALSE(member.screen->exists(test::byLabel("Remove birch from the group")));
  EXPECT_TRUE(member.screen->exists(test::byText("Leave Design crew")));
  EXPECT_TRUE(member.screen->writePNG(dropCardArtifact("drop-group-member.png")));
  // With nothing before it, Leave opens the footer.
  EXPECT_LT(member.screen->get(test::byText("Leave Design crew")).frame().minX() -
                member.screen->get(test::byId("footer")).frame().minX(),
            10);
  // The maker gone from it: "someone" made it.
  auto& crew = member.world.fake->state().groups[0];
  // Takes fennel out of the members but leaves the group otherwise as it was. The maker's name can
  // then no longer be found among them, so the card says "someone" and counts 4.
  std::erase_if(crew.members, [](const DropPerson& m) { return m.id == "fennel"; });
  // A friend whose request waits is not a friend yet.
  for (auto& f : member.world.fake->state().friends)
    if (f.id == "birch") f.status = DropFriend::Status::pending;
  member.world.settle();
  member.screen->advance(0.3);
  EXPECT_TRUE(member.screen->exists(test::byText("4 people · someone made it")));
  EXPECT_EQ(member.screen->findAll(test::byText("not your friend")).size(), 1u);
}

// At twenty the note takes the link's place; every member has a row of the card, one
// under the other, and the note under the list starts where the last row ends.
TEST(DropGroupCard, AtTwentyTheNoteTakesTheLinksPlaceAndEveryMemberHasARow) {
  // Seven is the demo's own size, so nobody is added; 19 is the last size that still offers the
  // link, and 20 is the cap. The group grows after its card is open, so this also checks that the
  // card follows the store.
  for (const std::size_t size : {7u, 19u, 20u}) {
    SCOPED_TRACE(size);
    Screen s(DropNav::Route::groupCard("ski"), 20);
    auto& ski = s.world.fake->state().groups[1];
    for (const auto& f : s.world.store->friends())
      if (ski.members.size() < size && std::ranges::none_of(ski.members, [&](const DropPerson& m) { return m.id == f.id; }))
        ski.members.push_back({f.id, f.handle, f.hue, std::nullopt});
    s.world.settle();
    s.screen->advance(0.3);
    ASSERT_EQ(s.world.store->groupWith("ski")->members.size(), size);
    EXPECT_EQ(s.screen->exists(test::byText("This group has 20 people, the most a group can hold.")), size == 20);
    EXPECT_EQ(s.screen->exists(test::byText("Add people")), size < 20);
    const Rect top = s.screen->get(test::byId("drop.member." + ski.members.front().id)).frame();
    const Rect bottom = s.screen->get(test::byId("drop.member." + ski.members.back().id)).frame();
    // Compares the tops of the first and last rows: with 20 members they must be 19 row heights
    // apart, which leaves no room for a gap, a missing row or a second column.
    EXPECT_DOUBLE_EQ(bottom.minY() - top.minY(), static_cast<double>(size - 1) * top.height());
    const double note = s.screen->get(test::byText("A file dropped on " + ski.name +
                                                   " goes to everyone here, and each of them sees who else got it. People who "
                                                   "aren't your friends can't get files from you directly."))
                            .frame()
                            .minY();
    EXPECT_GE(note, bottom.maxY());
    EXPECT_LE(note, bottom.maxY() + 14) << "12 under the list, and the first line's own leading";
    if (size != 19) {
      EXPECT_TRUE(s.screen->writePNG(dropCardArtifact(size == 7 ? "drop-group-seven.png" : "drop-group-twenty.png")));
    }
  }
}

// The first press only opens the question, and Cancel must bring the link back with the group
// untouched. The second time round, the answer "Leave" makes the call, and the route goes home
// because the card's group is gone.
TEST(DropGroupCard, LeaveAsksThenLeavesAndGoesHome) {
  Screen s(DropNav::Route::groupCard("crew"));
  s.tap("Leave Design crew");
  EXPECT_TRUE(s.screen->exists(test::byText("Leave Design crew?")));
  EXPECT_TRUE(s.screen->writePNG(dropCardArtifact("drop-group-leave-question.png")));
  s.tap("Cancel");
  EXPECT_TRUE(s.screen->exists(test::byText("Leave Design crew")));
  s.tap("Leave Design crew");
  s.tap("Leave");
  s.run();
  EXPECT_FALSE(s.world.store->groupWith("crew"));
  EXPECT_EQ(s.world.nav.route.peek(), DropNav::Route::home);
}

TEST(DropGroupCard, SendAFileGoesToEveryoneInIt) {
  Screen s(DropNav::Route::groupCard("crew"));
  // Sets what the file chooser will answer, so it has to come before the press that opens it.
  s.world.picks = {s.world.home.path()};
  s.tap("Send a file");
  s.run();
  ASSERT_EQ(s.world.asked.size(), 1u);
  EXPECT_EQ(s.world.asked[0].title, "Choose a file. It goes to everyone in Design crew.");
  // One transfer addressed to the group, not one for each member.
  ASSERT_EQ(s.world.store->transfers().size(), 1u);
  EXPECT_EQ(s.world.store->transfers()[0].to, DropRecipient::toGroup("crew"));
  // Without the groups capability there is no button.
  s.world.fake->state().capabilities.groups = false;
  s.world.settle();
  s.screen->advance(0.3);
  EXPECT_FALSE(s.screen->exists(test::byText("Send a file")));
}

// Opens on the home route and moves to the invitation's card only after the store has the
// invitation, as it does not exist when the base builds the screen. `others` must be at least 1,
// because the sender is taken from the front of the members.
struct Invited : Screen {
  explicit Invited(std::size_t others) : Screen(DropNav::Route::home) {
    DropGroupInvite invite;
    invite.id = "inv-1";
    invite.group = {"band", "Band", DropHue::purple, "birch", {}};
    for (std::size_t i = 0; i < others; ++i)
      invite.group.members.push_back({std::string("p").append(std::to_string(i)), {std::string("p").append(std::to_string(i)), 2000}, DropHue::blue, std::nullopt});
    invite.from = invite.group.members.front();
    // Renames the sender's copy alone: the member in the list keeps the name `p0`, which is why
    // the card's list of people starts with it.
    invite.from.handle.name = "birch";
    world.fake->state().groupInvites = {invite};
    world.settle();
    world.nav.route.set(DropNav::Route::inviteCard("inv-1"));
    screen->advance(0.6);
  }
};

// You are not among an invitation's members, so the card adds you: 3 others read as 4 people and 7
// as 8, with every name written out. Each block builds its own world, so the joined invitation
// cannot affect the declined one.
TEST(DropGroupInviteCard, CountsYouInAndAnswersOnce) {
  {
    Invited s(3);
    EXPECT_TRUE(s.screen->exists(test::byText("wants you in")));
    EXPECT_TRUE(s.screen->exists(test::byText("4 people: p0, p1, p2 and you")));
    EXPECT_TRUE(s.screen->writePNG(dropCardArtifact("drop-invite.png")));
    // The answers follow their caption; nothing in the row stretches to push them away.
    const auto leave = s.screen->get(test::byText("You can leave any time.")).frame();
    const auto later = s.screen->get(test::byText("Not now")).frame();
    const auto join = s.screen->get(test::byText("Join")).frame();
    EXPECT_LT(later.minX() - leave.maxX(), join.minX() - later.maxX()) << "Not now stands apart from its caption";
    s.tap("Join");
    s.tap("Join");  // the row is off while the first answer runs
    s.tap("Not now");
    s.run();
    EXPECT_EQ(callsOf(*s.world.fake, "join"), 1u);
    EXPECT_EQ(callsOf(*s.world.fake, "decline"), 0u);
    EXPECT_EQ(s.world.nav.route.peek(), DropNav::Route::groupCard("band"));
  }
  {
    Invited s(7);
    EXPECT_TRUE(s.screen->exists(test::byText("8 people: p0, p1, p2, p3, p4, p5, p6 and you")));
    s.tap("Not now");
    s.run();
    EXPECT_EQ(callsOf(*s.world.fake, "decline"), 1u);
    EXPECT_EQ(s.world.nav.route.peek(), DropNav::Route::home);
    EXPECT_TRUE(s.world.store->groupInvites().empty());
  }
}

}  // namespace
}  // namespace halvo
