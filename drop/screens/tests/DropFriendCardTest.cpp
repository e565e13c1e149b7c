// The cards' small parts and the friend card over the demo service, drawn offscreen into
// $HALVO_ARTIFACT_DIR/drop-cards/: the pills' desktop names, the question strip's two
// tones, the words box, the chooser's send, and the friend card's switch, words, Remove
// with its note and Undo, and Block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "drop/model/DropTexts.hpp"
#include "drop/screens/DropCardParts.hpp"
#include "drop/screens/DropFriendCard.hpp"
#include "drop/screens/DropScreen.hpp"
#include "drop/screens/tests/DropScreenWorld.hpp"
#include "drop/store/DropStore.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;


bool dropFriendCardNear(Color c, double r, double g, double b, double tol = 0.04) { return dropNear(c, r, g, b, tol); }
bool dropFriendCardAnyNear(ui::test::Harness& h, Rect box, double r, double g, double b, double tol = 0.04) {
  return dropAnyNear(h, box, r, g, b, tol, 0.5);
}

bool hasLine(const std::vector<std::string>& lines, const std::string& part) {
  return std::ranges::any_of(lines, [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST(DropCardParts, AMacIsADesktopOnlyByItsNamesFirstWordsAsWritten) {
  struct Case {
    const char* name;
    bool desktop;
  };
  for (const auto& c : {Case{"iMac", true}, Case{"iMac (24-inch, 2023)", true}, Case{"Mac mini", true},
                        Case{"Mac mini M4", true}, Case{"Mac Studio", true}, Case{"Mac Pro", true},
                        Case{"Mac Pro\u200F\u202E", true}, Case{"imac", false}, Case{"mac mini", false},
                        Case{"MacBook Pro", false}, Case{"Mac", false}, Case{" iMac", false}, Case{"", false},
                        Case{"thinkpad-x1", false}, Case{"\u05DE\u05E7", false}}) {
    EXPECT_EQ(dropMacIsDesktop(c.name), c.desktop) << c.name;
  }
}

// The strips, the red link and the words box side by side: a red strip has a red fill and
// border, a plain one a faint white fill; a box without words says why, with no word row.
TEST(DropCardParts, StripsLinksAndTheWordsBoxDrawTheirTones) {
  const auto cancel = [] {
    HalvoButton b;
    b.title = "Cancel";
    b.size = HalvoButton::Size::small;
    return View(b);
  };
  const View sheet = VStack(HAlign::leading, 10,
                            {View(DropConfirm{"Remove ash?", "ash isn't told.", DropConfirm::Tone::red, {cancel()}}).id("red"),
                             View(DropConfirm{"ash is no longer your friend", "Files already saved stay where they are.",
                                              DropConfirm::Tone::plain, {cancel()}})
                                 .id("plain"),
                             HStack(VAlign::center, 20,
                                    {View(DropRedLink{"Block", Glyph::blocked, {}}).id("link.glyph"),
                                     View(DropRedLink{"Leave Ski trip", std::nullopt, {}}).id("link.bare")}),
                             View(DropWordsBox{"Compare them:", std::vector<std::string>{"orbit", "canvas", "lemon", "spirit"}})
                                 .id("words"),
                             View(DropWordsBox{"Compare them:", std::nullopt}).id("nowords"),
                             View(DropWordsBox{"An empty row:", std::vector<std::string>{}}).id("emptywords"),
                             HStack(VAlign::center, 6,
                                    {View(DropMacPill{{"Mac Studio", true, false}}), View(DropMacPill{{"MacBook Air", false, false}}),
                                     View(DropMacPill{{std::string(300, 'w'), false, false}})})
                                 .frame(420, std::nullopt, Alignment::leading())
                                 .clipped()})
                         .padding(16)
                         .frame(460, 560, Alignment::topLeading())
                         .background(Color::black());
  ui::test::Harness h(sheet, {460, 560});
  h.advance(0.3);
  EXPECT_TRUE(h.writePNG(dropCardArtifact("drop-card-parts.png")));
  const Rect red = h.get(ui::test::byId("red")).frame(), plain = h.get(ui::test::byId("plain")).frame();
  // The strips' fills: red at 12 % and white at 7 % over black; the 14-point space above them.
  EXPECT_TRUE(dropFriendCardNear(h.pixel(red.minX() + 24, red.maxY() - 5), 255 * 0.12, 69 * 0.12, 58 * 0.12));
  EXPECT_TRUE(dropFriendCardNear(h.pixel(plain.minX() + 24, plain.maxY() - 5), 255 * 0.07, 255 * 0.07, 255 * 0.07));
  EXPECT_TRUE(dropFriendCardNear(h.pixel(red.minX() + 6, red.minY() + 4), 0, 0, 0)) << "the space above a strip is empty";
  // A red border along the red strip's side, none along the plain one's.
  const double mid = red.minY() + 14 + (red.height() - 14) / 2;
  EXPECT_TRUE(dropFriendCardAnyNear(h, {red.minX(), mid, 2, 1}, 255 * 0.3, 69 * 0.3, 58 * 0.3, 0.08));
  const double plainMid = plain.minY() + 14 + (plain.height() - 14) / 2;
  EXPECT_FALSE(dropFriendCardAnyNear(h, {plain.minX(), plainMid, 2, 1}, 255 * 0.3, 69 * 0.3, 58 * 0.3, 0.08));
  // The glyph comes before the title; without one the title starts the link.
  const Rect withGlyph = h.get(ui::test::byId("link.glyph")).frame(), bare = h.get(ui::test::byId("link.bare")).frame();
  EXPECT_GT(h.get(ui::test::byText("Block")).frame().minX(), withGlyph.minX() + 4 + 13);
  EXPECT_NEAR(h.get(ui::test::byText("Leave Ski trip")).frame().minX(), bare.minX() + 4, 1);
  EXPECT_TRUE(dropFriendCardAnyNear(h, h.get(ui::test::byText("Block")).frame(), 255, 69, 58, 0.12));
  // The words box: the lead and the words; without words only the reason.
  EXPECT_TRUE(h.exists(ui::test::byText("spirit")));
  EXPECT_TRUE(h.exists(ui::test::byText("The four words show once Halvo has checked both Macs' keys.")));
  EXPECT_TRUE(h.exists(ui::test::byText("Compare them:")));
  EXPECT_TRUE(h.exists(ui::test::byText("An empty row:")));
  // A long Mac name keeps the pill one line high.
  EXPECT_NEAR(h.get(ui::test::byText(std::string(300, 'w'))).frame().height(), h.get(ui::test::byText("Mac Studio")).frame().height(), 1);
}

// A friend's card; birch is the demo's first friend.
struct FriendCard : DropRouteScreen {
  explicit FriendCard(std::string id = "birch", bool words = false) : DropRouteScreen(DropNav::Route::friendCard(std::move(id), words)) {}
  DropFriend birch() const { return *world.store->friendWith("birch"); }
};

TEST(DropFriendCard, FactsAndTheAlwaysSaveLine) {
  DropFriend f;
  EXPECT_EQ(dropFriendFactsText(f, "en_GB", "UTC"), "Friends");
  f.tooOldVersion = "6.4.1";
  EXPECT_EQ(dropFriendFactsText(f, "en_GB", "UTC"), "Friends · Halvo 6.4.1 on their Mac");
  f.since = DropDate{} + std::chrono::seconds(1'741'000'000);  // 3 Mar 2025
  f.tooOldVersion.reset();
  EXPECT_EQ(dropFriendFactsText(f, "en_GB", "UTC"), "Friends since Mar 2025");
  EXPECT_EQ(dropFriendFactsText(f, "fr_FR", "UTC"), "Friends since " + dropMonthYearText(*f.since, "fr_FR", "UTC"));
  EXPECT_EQ(dropAlwaysSaveLine("birch"),
            "Files from birch go straight to Downloads › Halvo Shared › birch. Apps, installers and scripts still ask.");
  EXPECT_EQ(dropAlwaysSaveLine(".a/b:c"),
            "Files from .a/b:c go straight to Downloads › Halvo Shared › a_b_c. Apps, installers and scripts still ask.");
}

TEST(DropFriendCard, ShowsTheFriendTheirMacsAndSendsOnlyToAnAcceptedFriend) {
  FriendCard card;
  EXPECT_TRUE(card.screen->exists(ui::test::byText("Friends since Aug 2026")));
  EXPECT_TRUE(card.screen->exists(ui::test::byText("Mac mini")));
  EXPECT_TRUE(card.screen->exists(ui::test::byText("MacBook Air")));
  EXPECT_TRUE(card.screen->exists(ui::test::byText("Send a file")));
  EXPECT_TRUE(card.screen->exists(ui::test::byText("Always save from birch")));
  EXPECT_FALSE(card.screen->exists(ui::test::byText("orbit"))) << "the words start closed";
  EXPECT_TRUE(card.screen->writePNG(dropCardArtifact("drop-friend-card.png")));

  // A pending friend, or no live Drop, has no "Send a file".
  for (auto& f : card.world.fake->state().friends)
    if (f.id == "birch") f.status = DropFriend::Status::pending;
  card.world.settle();
  card.screen->advance(0.2);
  EXPECT_FALSE(card.screen->exists(ui::test::byText("Send a file")));

  FriendCard old("wick");
  EXPECT_TRUE(old.screen->exists(ui::test::byText("Friends since Oct 2026 · Halvo 6.4.1 on their Mac")));
  old.world.fake->state().capabilities.friends = false;
  old.world.settle();
  old.screen->advance(0.2);
  EXPECT_FALSE(old.screen->exists(ui::test::byText("Send a file")));
}

TEST(DropFriendCard, TheSwitchShowsTheStoredValueAndWritesItThroughTheStore) {
  FriendCard card;
  EXPECT_FALSE(card.birch().alwaysSave);
  card.screen->tap(ui::test::byLabel("Always save from birch"));
  card.run();
  EXPECT_TRUE(card.birch().alwaysSave);
  EXPECT_TRUE(hasLine(card.world.lines, "always save from"));
  EXPECT_TRUE(card.screen->writePNG(dropCardArtifact("drop-friend-always-save-on.png")));
  // Refused: the switch goes back to what the store holds, and the failure is the store's.
  card.world.refusing->refusals.emplace("setAlwaysSave", DropFailure::serverError("/v1/friends"));
  card.screen->tap(ui::test::byLabel("Always save from birch"));
  card.run();
  EXPECT_TRUE(card.birch().alwaysSave);
  EXPECT_TRUE(card.world.store->failure().has_value());
  EXPECT_EQ(card.screen->get(ui::test::byLabel("Always save from birch")).value(), "On");
  // Under the note after a removal the store has no birch: the switch shows the friend drawn.
  card.world.store->clearFailure();
  card.tap("Remove birch…");
  card.tap("Remove");
  ASSERT_TRUE(card.screen->exists(ui::test::byText("birch is no longer your friend")));
  ASSERT_FALSE(card.world.store->friendWith("birch"));
  EXPECT_EQ(card.screen->get(ui::test::byLabel("Always save from birch")).value(), "On");
}

TEST(DropFriendCard, TheWordsOpenFromTheRouteAndFlipWithTheButton) {
  FriendCard card("birch", true);
  EXPECT_TRUE(card.screen->exists(ui::test::byText("orbit")));
  EXPECT_TRUE(card.screen->exists(ui::test::byText("birch's Macs show these four words. Compare them with birch:")));
  EXPECT_TRUE(card.screen->writePNG(dropCardArtifact("drop-friend-words.png")));
  card.tap("Hide words");
  EXPECT_FALSE(card.screen->exists(ui::test::byText("orbit")));
  card.tap("Show words");
  EXPECT_TRUE(card.screen->exists(ui::test::byText("orbit")));
  // The same friend without the words asked for is another route: the card starts closed.
  card.world.nav.route.set(DropNav::Route::friendCard("birch", false));
  card.screen->advance(0.3);
  EXPECT_FALSE(card.screen->exists(ui::test::byText("orbit")));
  // A friend whose keys are not checked yet gets the reason instead of the words.
  FriendCard unchecked("fennel", true);
  EXPECT_TRUE(unchecked.screen->exists(ui::test::byText("The four words show once Halvo has checked both Macs' keys.")));
  // The button only flips the box: nothing is asked of the store and nothing is logged.
  const auto calls = unchecked.world.fake->state().calls;
  const auto lines = unchecked.world.lines;
  unchecked.tap("Hide words");
  unchecked.tap("Show words");
  EXPECT_EQ(unchecked.world.fake->state().calls, calls);
  EXPECT_EQ(unchecked.world.lines, lines);
  EXPECT_TRUE(unchecked.screen->writePNG(dropCardArtifact("drop-friend-no-words.png")));
}

TEST(DropFriendCard, RemoveAsksThenLeavesANoteWhoseUndoAsksThemAgain) {
  FriendCard card;
  card.tap("Remove birch…");
  EXPECT_TRUE(card.screen->exists(ui::test::byText("Remove birch?")));
  EXPECT_TRUE(card.screen->writePNG(dropCardArtifact("drop-friend-remove-question.png")));
  card.tap("Cancel");
  EXPECT_TRUE(card.screen->exists(ui::test::byText("Remove birch…")));
  EXPECT_TRUE(card.world.store->friendWith("birch"));

  card.tap("Remove birch…");
  card.tap("Remove");
  EXPECT_FALSE(card.world.store->friendWith("birch"));
  EXPECT_TRUE(card.screen->exists(ui::test::byText("birch is no longer your friend"))) << "the card stays for its note";
  EXPECT_TRUE(card.screen->exists(ui::test::byText("Files already saved stay where they are.")));
  EXPECT_EQ(card.world.nav.route.peek(), DropNav::Route::friendCard("birch", false));
  EXPECT_TRUE(card.screen->writePNG(dropCardArtifact("drop-friend-removed.png")));

  card.tap("Undo");
  EXPECT_EQ(card.world.nav.route.peek(), DropNav::Route::home);
  EXPECT_TRUE(hasLine(card.world.lines, "friend request sent to"));
  const auto again = std::ranges::find_if(card.world.store->friends(),
                                          [](const DropFriend& f) { return f.handle == DropHandle{"birch", 4170}; });
  ASSERT_NE(again, card.world.store->friends().end()) << "Undo sends a new request";
  EXPECT_EQ(again->status, DropFriend::Status::pending);
  EXPECT_TRUE(card.screen->exists(ui::test::byText("Friends and groups")));
  EXPECT_FALSE(card.world.nav.removed.peek());
}

TEST(DropFriendCard, ARefusedRemovalKeepsTheCardAndLeavingTheNoteDropsIt) {
  FriendCard card;
  card.world.refusing->refusals.emplace("remove", DropFailure::serverError("/v1/friends"));
  card.tap("Remove birch…");
  card.tap("Remove");
  EXPECT_TRUE(card.world.store->friendWith("birch"));
  EXPECT_TRUE(card.screen->exists(ui::test::byText("Remove birch…"))) << "back to the links";
  EXPECT_TRUE(card.world.store->failure().has_value());

  FriendCard gone("fennel");
  gone.tap("Remove fennel.v…");
  gone.tap("Remove");
  ASSERT_TRUE(gone.screen->exists(ui::test::byText("fennel.v is no longer your friend")));
  // Going home drops the note: the route back to them now shows home.
  gone.world.nav.goHome();
  gone.run();
  gone.world.nav.route.set(DropNav::Route::friendCard("fennel", false));
  gone.run();
  EXPECT_FALSE(gone.screen->exists(ui::test::byText("fennel.v is no longer your friend")));
  EXPECT_TRUE(gone.screen->exists(ui::test::byText("Friends and groups")));
}

TEST(DropFriendCard, BlockAsksWithTheTagThenBlocksAndGoesHome) {
  FriendCard card;
  card.tap("Block");
  EXPECT_TRUE(card.screen->exists(ui::test::byText("Block birch#4170?")));
  EXPECT_TRUE(card.screen->writePNG(dropCardArtifact("drop-friend-block-question.png")));
  const auto strip = card.screen->get(ui::test::byText("Block birch#4170?")).frame();
  EXPECT_TRUE(dropFriendCardAnyNear(*card.screen, {strip.minX() - 10, strip.minY(), 6, strip.height()}, 255 * 0.12, 69 * 0.12, 58 * 0.12));
  card.tap("Block");
  EXPECT_EQ(card.world.nav.route.peek(), DropNav::Route::home);
  EXPECT_TRUE(std::ranges::any_of(card.world.fake->state().blocked, [](const DropPerson& p) { return p.id == "birch"; }));
}

TEST(DropFriendCard, SendAFileAsksTheChooserAndSendsWhatItPicks) {
  FriendCard card;
  card.tap("Send a file");
  ASSERT_EQ(card.world.asked.size(), 1u);
  EXPECT_EQ(card.world.asked[0], (DropFileAsk{"Choose a file. It goes to birch.", "Send"}));
  EXPECT_TRUE(hasLine(card.world.lines, "Halvo Drop: choosing a file to send to \u2039birch#4170\u203A"));
  EXPECT_TRUE(card.world.store->transfers().empty()) << "a cancelled chooser sends nothing";

  const auto report = card.world.home.path() / "report.pdf";
  { std::ofstream(report) << "pdf"; }
  card.world.picks = {report, card.world.home.path()};
  card.tap("Send a file");
  ASSERT_EQ(card.world.store->transfers().size(), 1u);
  EXPECT_EQ(card.world.store->transfers()[0].to, DropRecipient::toFriend("birch"));
  EXPECT_TRUE(hasLine(card.world.lines, "from Send a file"));
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// What the server may send: long names in any script with direction marks, odd numbers of
// words, counts below zero or huge, a date to come. Each card draws such a text whole,
// wrapping where it is long, inside the screen and over no other text.
TEST(DropCardsBadInput, ServerTextsStayInsideTheirFrames) {
  // As long as a card's blocks still fit the screen's height once it wraps.
  const std::string longName = "\u05E9\u05DC\u05D5\u05DD\u200F" + std::string(60, 'w') + "\u202E\u0627\u0644";
  const std::string longest = "wintergreen.mountain";  // the longest name a handle may have
  DropGroupInvite invite;
  invite.id = "inv-long";
  invite.group = {"band", "Band", DropHue::purple, "p0", {}};
  for (const char* n : {"marigold", "juniper", "rosemary", "hazelnut", "bluebell", "primrose", "cornflower"})
    invite.group.members.push_back({n, {n, 2000}, DropHue::blue, std::nullopt});
  invite.from = invite.group.members.front();
  struct Case {
    const char* what;
    std::function<void(DropScreenWorld&)> change;
    DropNav::Route route;
    std::vector<std::string> probes;  // texts that must show whole, inside the screen
    std::optional<std::string> tap{};  // a step taken before looking
  };
  const std::vector<Case> cases{
      {"a friend's long name, nine words, a long Mac name, an old version's long name",
       [&](DropScreenWorld& w) {
         auto& f = w.fake->state().friends[0];
         f.handle.name = longName;
         f.words = std::vector<std::string>(9, "wonderful");
         f.macs = {{std::string(200, 'M'), true, false}};
         f.tooOldVersion = "6.4.1 (20261014.3, the build before the fix)";
       },
       DropNav::Route::friendCard("birch", true),
       {dropIsolated(longName) + "#4170", "Friends since Aug 2026 \u00B7 Halvo 6.4.1 (20261014.3, the build before the fix) on their Mac",
        "Always save from " + dropIsolated(longName), "Check it's really " + dropIsolated(longName)}},
      {"no words at all", [](DropScreenWorld& w) { w.fake->state().friends[0].words = std::vector<std::string>{}; },
       DropNav::Route::friendCard("birch", true), {"Check it's really birch"}},
      {"a request's huge count and a date to come",
       [](DropScreenWorld& w) {
         auto& s = w.fake->state();
         s.requests[0].mutualCount = std::numeric_limits<std::int64_t>::max();
         s.requests[0].from.accountMade = s.now + std::chrono::hours(24 * 400);
       },
       DropNav::Route::requestCard("req-sorrel"), {"Joined Jan 2028"}},
      {"a group's long name", [&](DropScreenWorld& w) { w.fake->state().groups[0].name = longName; },
       DropNav::Route::groupCard("crew"), {longName, "Leave " + dropIsolated(longName)}},
      {"the question before leaving it", [&](DropScreenWorld& w) { w.fake->state().groups[0].name = longName; },
       DropNav::Route::groupCard("crew"), {"Leave " + dropIsolated(longName) + "?"}, "Leave " + dropIsolated(longName)},
      {"adding to it, with a friend of the longest name",
       [&](DropScreenWorld& w) {
         w.fake->state().groups[0].name = longName;
         w.fake->state().friends[3].handle.name = longest;  // thistle is not in the crew
       },
       DropNav::Route::addPeopleTo("crew"), {longName, longest}},
      {"an invitation naming seven others", [&](DropScreenWorld& w) { w.fake->state().groupInvites = {invite}; },
       DropNav::Route::inviteCard("inv-long"),
       {"8 people: marigold, juniper, rosemary, hazelnut, bluebell, primrose, cornflower and you"}},
      {"the longest name picked",
       [&](DropScreenWorld& w) {
         w.fake->state().session.me->handle.name = longest;
         w.nav.picked.set(DropHandle{longest, 4821});
       },
       DropNav::Route::home, {longest, "Copy " + longest + "#4821", "Copy invite link", "Done"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DropRouteScreen shown(c.route, [&](DropScreenWorld& w) {
      c.change(w);
      w.settle();
    });
    if (c.tap) shown.tap(*c.tap);
    auto& screen = *shown.screen;
    const auto drawn = screen.drawnTexts();
    for (const auto& probe : c.probes) {
      SCOPED_TRACE(probe);
      bool found = false;
      for (const auto& t : drawn) {
        if (t.text != probe) continue;
        found = true;
        EXPECT_TRUE(t.whole()) << "cut";
        EXPECT_GE(t.ink().minX(), -0.5);
        EXPECT_LE(t.ink().maxX(), 560.5);
        for (const auto& other : drawn) {
          if (&other == &t) continue;
          for (const auto& l : other.lines)
            for (const auto& mine : t.lines) EXPECT_FALSE(l.intersects(mine)) << other.text << " drawn over it";
        }
      }
      EXPECT_TRUE(found) << screen.tree();
    }
    if (const auto words = screen.find(ui::test::byId("drop.words"))) {
      EXPECT_LE(words.frame().maxX(), 560.5);
    }
    EXPECT_TRUE(screen.writePNG(dropCardArtifact(std::string("drop-bad-input-") + std::to_string(&c - cases.data()) + ".png")));
  }
  // A name's own direction marks stay inside it: the sentence around it reads as written.
  EXPECT_EQ(dropIsolated("birch"), "birch");
  EXPECT_EQ(dropIsolated("\u202Eevil"), "\u200E\u2068\u202Eevil\u2069");
  EXPECT_EQ(dropAlwaysSaveLine("\u202Eevil").find("\u200E\u2068\u202Eevil\u2069 go straight to"),
            std::string("Files from ").size());
}

}  // namespace
}  // namespace halvo
