// A friend request's card over the demo service: its texts, the look-alike's warning and
// answers, and each answer reaching the store once before the screen goes home.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "drop/model/DropTexts.hpp"
#include "drop/screens/DropRequestCard.hpp"
#include "drop/screens/DropScreen.hpp"
#include "drop/screens/tests/DropScreenWorld.hpp"
#include "drop/store/DropStore.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

// Checks the text helpers on their own, with fixed dates and no world or screen behind them.
TEST(DropRequestTexts, InCommonJoinedAndTheLookalikesDetail) {
  struct Mutual {
    std::vector<std::string> names;
    std::int64_t count;
    std::string text;
  };
  // The count decides the text and the names only decorate it. A count of zero or below reads as
  // none, even when a name came along, and a count without names drops the colon. At most two
  // names are spelled out and the rest is the count less those shown: three names with a count of
  // 5 give two names and 5 - 2 = 3 more.
  for (const auto& c : {Mutual{{}, 0, "No friends in common"},
                        Mutual{{"ash"}, -3, "No friends in common"},
                        Mutual{{}, 2, "2 friends in common"},
                        Mutual{{"ash"}, 1, "1 friend in common: ash"},
                        Mutual{{"ash"}, 2, "2 friends in common: ash and 1 more"},
                        Mutual{{"ash", "birch"}, 2, "2 friends in common: ash and birch"},
                        Mutual{{"ash", "birch", "cedar"}, 5, "5 friends in common: ash and birch and 3 more"}}) {
    EXPECT_EQ(dropMutualFriendsText(c.names, c.count), c.text);
  }
  const DropDate now = DropDate{} + std::chrono::seconds(1'798'372'800);  // 27 Dec 2026, 12:00 UTC
  const DropDate march = DropDate{} + std::chrono::seconds(1'773'360'000);  // 13 Mar 2026
  EXPECT_EQ(dropJoinedText(std::nullopt, now, "en_GB", "UTC"), "Joined recently");
  // A date five hours ahead of now falls at 17:00 on the same UTC day, so it still reads as today.
  EXPECT_EQ(dropJoinedText(now + std::chrono::hours(5), now, "en_GB", "UTC"), "Joined today");
  EXPECT_EQ(dropJoinedText(march, now, "en_GB", "UTC"), "Joined Mar 2026");
  // Without a date this helper returns nothing, not a fallback such as "recently", and the
  // look-alike's detail then leaves out its "It was made" clause.
  EXPECT_EQ(dropAccountMadeText(std::nullopt, now, "en_GB", "UTC"), std::nullopt);
  EXPECT_EQ(dropAccountMadeText(now, now, "en_GB", "UTC"), "today");
  // Made at half past midnight UTC, read at eight: the same day in UTC, the day before in New York.
  const DropDate made = now + std::chrono::minutes(12 * 60 + 30), later = now + std::chrono::hours(20);
  EXPECT_EQ(dropAccountMadeText(made, later, "en_GB", "UTC"), "today");
  // New York is five hours behind UTC in December: made is 19:30 on the 27th and later is 03:00 on
  // the 28th. The days differ, so the month is named. The day must be worked out in the zone
  // passed in.
  EXPECT_EQ(dropAccountMadeText(made, later, "en_GB", "America/New_York"), "in Dec 2026");
  // The month and year follow the locale given, not the log's.
  EXPECT_EQ(dropJoinedText(march, now, "de_DE", "UTC"), "Joined " + dropMonthYearText(march, "de_DE", "UTC"));
  EXPECT_EQ(dropAccountMadeText(march, now, "fr_FR", "UTC"), "in " + dropMonthYearText(march, "fr_FR", "UTC"));
  // The two checks above build their expected text with the same helper, so they would also hold
  // if it ignored the locale. This one proves that French differs from English.
  EXPECT_NE(dropMonthYearText(march, "fr_FR", "UTC"), "Mar 2026");
  // The leading space belongs to the text, and a count of 0 is worded as "no friends".
  EXPECT_EQ(dropLookalikeDetailText(std::nullopt, 0),
            " It's a different account with the same name. It has no friends in common with you.");
  EXPECT_EQ(dropLookalikeDetailText("in Mar 2026", 1),
            " It's a different account with the same name. It was made in Mar 2026 and has 1 friend in common with you.");
  EXPECT_EQ(dropLookalikeDetailText("today", 4),
            " It's a different account with the same name. It was made today and has 4 friends in common with you.");
}

TEST(DropRequestTexts, TheCommonFacesAreFriendsFoundByHandleFiveAtMost) {
  std::vector<DropFriend> friends;
  // Seven friends, two more than a pile shows, all with tag 1000, so that a handle with another
  // tag matches none of them.
  for (const char* n : {"ash", "birch", "cedar", "dune", "elm", "fir", "gale"}) {
    DropFriend f;
    f.handle = {n, 1000};
    f.status = std::string(n) == "birch" ? DropFriend::Status::pending : DropFriend::Status::friend_;
    friends.push_back(f);
  }
  // Sets the mutual handles alone and leaves the request's own count at its default, so the
  // expected numbers come from the handles that match a friend.
  const auto pileOf = [&](std::vector<DropHandle> mutual) {
    DropRequest r;
    r.mutual = std::move(mutual);
    return dropCommonFacePile(r, friends);
  };
  const auto names = [](const DropFacePile& p) {
    std::vector<std::string> out;
    for (const auto& f : p.faces) out.push_back(f.name);
    return out;
  };
  struct Case {
    std::vector<DropHandle> mutual;
    std::vector<std::string> shown;
    int more;
  };
  // The faces keep the order of the handles, and "more" counts only friends that were found. Seven
  // found give five faces and 7 - 5 = 2 more, while the two unmatched handles in the second case
  // leave it at 0.
  const std::vector<Case> cases{
      {{}, {}, 0},
      // A pending friend counts; another tag or an unknown name adds nothing.
      {{{"birch", 1000}, {"ash", 2000}, {"zed", 1000}}, {"birch"}, 0},
      {{{"ash", 1000}, {"birch", 1000}, {"cedar", 1000}, {"dune", 1000}, {"elm", 1000}}, {"ash", "birch", "cedar", "dune", "elm"}, 0},
      {{{"ash", 1000}, {"birch", 1000}, {"cedar", 1000}, {"dune", 1000}, {"elm", 1000}, {"fir", 1000}, {"gale", 1000}},
       {"ash", "birch", "cedar", "dune", "elm"},
       2},
  };
  for (const auto& c : cases) {
    const auto pile = pileOf(c.mutual);
    EXPECT_EQ(names(pile), c.shown);
    EXPECT_EQ(pile.more, c.more);
    // The size stays the same for an empty pile too.
    EXPECT_EQ(pile.size, 18);
  }
}

// Opens the card of the first demo request in a world of its own. The harness is declared after
// the world whose page it draws, so it is destroyed first.
struct RequestCard {
  DropScreenWorld world;
  std::string id;
  std::unique_ptr<ui::test::Harness> screen;
  explicit RequestCard(bool imitatesAFriend) {
    // Edits the service's own state. The store learns of it only through the refresh below, so the
    // look-alike mark has to be set before that.
    auto& requests = world.fake->state().requests;
    EXPECT_FALSE(requests.empty());
    if (imitatesAFriend) {
      const DropFriend& f = world.store->friends().front();
      requests.front().lookalikeOf = f.handle;
    }
    world.store->refresh();
    world.loop.runUntilIdle();
    id = world.store->requests().front().id;
    // The route is set before the harness is built, so the page starts on the card and not on
    // home.
    world.nav.route.set(DropNav::Route::requestCard(id));
    screen = std::make_unique<ui::test::Harness>(world.page(), Size{560, 560});
    screen->advance(0.5);
  }
  // Asks the store, not the service, whether the request is still listed.
  bool asks() const {
    return std::ranges::any_of(world.store->requests(), [&](const DropRequest& r) { return r.id == id; });
  }
};

TEST(DropRequestCard, EachAnswerReachesTheStoreOnceThenGoesHome) {
  struct Case {
    const char* button;
    bool imitates;
    bool becomesFriend;
  };
  for (const auto& c : {Case{"Accept", false, true}, Case{"Ignore", false, false}, Case{"Block", false, false},
                        Case{"Accept anyway", true, true}, Case{"Ignore", true, false}}) {
    SCOPED_TRACE(std::string(c.button) + (c.imitates ? ", a look-alike" : ""));
    RequestCard card(c.imitates);
    // A copy, taken before the answer: the request leaves the store, and the checks at the end
    // still need the asker's handle.
    const DropRequest asked = card.world.store->requests().front();
    EXPECT_TRUE(card.screen->exists(ui::test::byText("wants to add you")));
    // The handle the user checks reads whole in the band beside the notch.
    const std::string handle = asked.from.handle.name + "#" + std::to_string(asked.from.handle.tag);
    EXPECT_FALSE(card.screen->get(ui::test::byText(handle)).isTruncated()) << handle;
    EXPECT_FALSE(card.screen->get(ui::test::byText("wants to add you")).isTruncated());
    // The plain label and "Accept anyway" exclude each other, so a look-alike can't be accepted
    // through the usual button.
    EXPECT_EQ(card.screen->exists(ui::test::byText("Accept")), !c.imitates) << "a look-alike is accepted only by the link";
    EXPECT_EQ(card.screen->exists(ui::test::byTextContaining("This isn't your friend")), c.imitates);
    EXPECT_TRUE(card.screen->writePNG(dropScreenArtifact(std::string("drop-request-") + (c.imitates ? "lookalike" : "plain") +
                                                          ".png")));
    card.screen->tap(ui::test::byText(c.button));
    card.screen->tap(ui::test::byText(c.button));  // a second click while the first runs starts nothing
    // The loop finishes the answer, the screen then gets time to react, and the second run
    // finishes whatever that started.
    card.world.loop.runUntilIdle();
    card.screen->advance(0.5);
    card.world.loop.runUntilIdle();
    EXPECT_FALSE(card.asks());
    EXPECT_EQ(card.world.nav.route.peek(), DropNav::Route::home);
    const auto friends = card.world.store->friends();
    // Compares the asker's handle. In the look-alike cases the imitated friend is in this list all
    // along and must not count as the asker.
    const bool isFriend = std::ranges::any_of(friends, [&](const DropFriend& f) { return f.handle == asked.from.handle; });
    EXPECT_EQ(isFriend, c.becomesFriend);
    // Ignore and Block look the same in the store, with the request gone and no new friend. Only
    // the service's blocked list tells them apart.
    if (std::string(c.button) == "Block") {
      EXPECT_TRUE(std::ranges::any_of(card.world.fake->state().blocked,
                                      [&](const DropPerson& p) { return p.handle == asked.from.handle; }));
    }
  }
}

// The expected channels are given on a scale of 0 to 255, unlike those of Color, which run from 0
// to 1.
bool dropRequestCardNear(Color c, double r, double g, double b, double tol = 0.04) { return dropNear(c, r, g, b, tol); }
bool dropRequestCardAnyNear(ui::test::Harness& h, Rect box, double r, double g, double b, double tol = 0.06) {
  return dropAnyNear(h, box, r, g, b, tol, 0.5);
}


TEST(DropRequestCard, CheckTheWordsOpensTheBoxAndTurnsIntoHide) {
  RequestCard card(false);
  // While the box is closed its words are absent from the screen, not merely covered, so exists()
  // is enough to tell the two states apart.
  EXPECT_FALSE(card.screen->exists(ui::test::byText("harbor")));
  EXPECT_TRUE(card.screen->writePNG(dropCardArtifact("drop-request-words-closed.png")));
  card.screen->tap(ui::test::byText("Check the words"));
  card.screen->advance(0.3);
  EXPECT_TRUE(card.screen->exists(ui::test::byText("Ask sorrel to read out the words on their Mac:")));
  EXPECT_TRUE(card.screen->exists(ui::test::byText("harbor")));
  EXPECT_TRUE(card.screen->writePNG(dropCardArtifact("drop-request-words-open.png")));
  card.screen->tap(ui::test::byText("Hide the words"));
  card.screen->advance(0.3);
  EXPECT_FALSE(card.screen->exists(ui::test::byText("harbor")));
  EXPECT_TRUE(card.world.store->requests().size() == 1) << "checking sends nothing";

  // A request without words offers no check; one from a look-alike never does.
  card.world.fake->state().requests.front().words.reset();
  card.world.fake->state().requests.front().mutual.clear();
  // A negative count must read as none on the card as well, just as in the text helper.
  card.world.fake->state().requests.front().mutualCount = -4;
  // Brings the edited request to the store while the card is open. The card has to follow without
  // being opened again.
  card.world.settle();
  card.screen->advance(0.3);
  EXPECT_FALSE(card.screen->exists(ui::test::byText("Check the words")));
  ASSERT_TRUE(card.screen->exists(ui::test::byText("No friends in common")));
  EXPECT_TRUE(dropRequestCardAnyNear(*card.screen, card.screen->get(ui::test::byText("No friends in common")).frame(), 255, 159, 10, 0.1))
      << "no friends in common reads orange";
  EXPECT_TRUE(card.screen->writePNG(dropCardArtifact("drop-request-no-words.png")));
  // A fresh world, in which the request still has its words. The missing check therefore comes
  // from the look-alike alone.
  RequestCard posing(true);
  EXPECT_FALSE(posing.screen->exists(ui::test::byText("Check the words")));
  ASSERT_TRUE(posing.screen->exists(ui::test::byId("drop.request.warning")));
  const Rect box = posing.screen->get(ui::test::byId("drop.request.warning")).frame();
  // Samples near the lower right corner, inside the box. The expected colour is the red scaled by
  // 0.14, about 36, 10, 8, which is what that tint gives over black.
  EXPECT_TRUE(dropRequestCardNear(posing.screen->pixel(box.maxX() - 16, box.maxY() - 4), 255 * 0.14, 69 * 0.14, 58 * 0.14))
      << "the warning lies on red at 14 %";
  EXPECT_TRUE(posing.screen->exists(ui::test::byText("Accept anyway")));
  EXPECT_TRUE(posing.screen->writePNG(dropCardArtifact("drop-request-lookalike.png")));
  // The warning glyph sits centred in its 16-point square, 1 point under the row's top
  // (11 of padding): its ink centres 20 points below the box's edge.
  double top = 1e9, bottom = -1e9;
  // Scans the strip at the box's upper left in half-point steps for the glyph's red. The faint red
  // ground fails the first test and white text the second. If nothing matches, top stays above
  // bottom and the assertion below stops the test.
  for (double y = box.minY(); y < box.minY() + 40; y += 0.5)
    for (double x = box.minX() + 12; x < box.minX() + 34; x += 0.5)
      if (const Color c = posing.screen->pixel(x, y); c.r > 0.5 && c.g < 0.5) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_LT(top, bottom) << "no warning glyph drawn";
  // 11 of padding, 1 of offset and half of 16 make 20.
  EXPECT_NEAR((top + bottom) / 2 - box.minY(), 20, 1);
}

// Who the warning names when the service named nobody: a friend whose name reads the same.
TEST(DropRequestCard, TheWarningNamesAFriendWhoseNameReadsTheSame) {
  struct Case {
    const char* friendName;
    std::int64_t friendTag;
    bool pending;
    bool warns;
  };
  // The asker is rn0ss#2000, where "rn" reads as "m" and "0" as "o". So moss warns, and so does
  // the same spelling under another tag. The very same handle is the friend in person and doesn't
  // warn, nor does a friend who is still pending.
  for (const auto& c : {Case{"moss", 1000, false, true}, Case{"rn0ss", 1000, false, true}, Case{"rn0ss", 2000, false, false},
                        Case{"moss", 1000, true, false}, Case{"fern", 1000, false, false}}) {
    SCOPED_TRACE(std::string(c.friendName) + "#" + std::to_string(c.friendTag) + (c.pending ? " pending" : ""));
    DropScreenWorld world;
    auto& st = world.fake->state();
    DropFriend f;
    f.id = "f-x";
    f.handle = {c.friendName, c.friendTag};
    f.status = c.pending ? DropFriend::Status::pending : DropFriend::Status::friend_;
    // The only friend in this world, so no demo friend can cause or hide a warning.
    st.friends = {f};
    st.requests.front().from.handle = {"rn0ss", 2000};
    // Clears the service's own mark, which leaves the comparison of names as the one source of a
    // warning.
    st.requests.front().lookalikeOf.reset();
    world.settle();
    world.nav.route.set(DropNav::Route::requestCard(st.requests.front().id));
    ui::test::Harness screen(world.page(), Size{560, 560});
    screen.advance(0.5);
    EXPECT_EQ(screen.exists(ui::test::byId("drop.request.warning")), c.warns);
    EXPECT_EQ(screen.exists(ui::test::byText("Accept")), !c.warns);
    if (c.warns) {
      // The sentence uses the asker's spelling, also when the friend is called moss.
      EXPECT_TRUE(screen.exists(ui::test::byText("If someone says they are rn0ss, check their name#tag with them before you accept.")));
    }
  }
}

TEST(DropRequestCard, ARefusedAcceptIsOneCallAndStillGoesHome) {
  RequestCard card(false);
  card.world.fake->state().requests.clear();  // gone from the service; the store still shows it
  card.screen->tap(ui::test::byText("Accept"));
  // The loop hasn't run since the first tap, so that accept is still under way. The count of calls
  // below shows that this tap sent no second one.
  card.screen->tap(ui::test::byText("Accept"));
  card.world.loop.runUntilIdle();
  card.screen->advance(0.5);
  EXPECT_EQ(std::ranges::count(card.world.fake->state().calls, "accept"), 1);
  EXPECT_EQ(card.world.nav.route.peek(), DropNav::Route::home);
  EXPECT_TRUE(card.world.store->failure().has_value()) << "the refusal is the store's to show";
}

// Review opens the card and does nothing else, whether or not the asker's words are known.
TEST(DropRequestCard, ReviewOnHomeOpensTheCard) {
  DropScreenWorld world;
  // Clears the words on every request, so whichever one home offers for review has none.
  for (auto& r : world.fake->state().requests) r.words.reset();
  world.settle();
  ui::test::Harness screen(world.page(), Size{560, 560});
  screen.advance(0.5);
  ASSERT_TRUE(screen.exists(ui::test::byText("Review")));
  // As a pointer does: onto the row, pressed and let go at once.
  const Rect review = screen.get(ui::test::byText("Review")).frame();
  screen.moveTo({review.midX(), review.midY()});
  screen.pressAt({review.midX(), review.midY()});
  screen.release();
  screen.advance(0.5);
  EXPECT_EQ(world.nav.route.peek(), DropNav::Route::requestCard(world.store->requests().front().id));
  // The button is still offered, so the press on home didn't also answer the request.
  EXPECT_TRUE(screen.exists(ui::test::byText("Accept")));
}

TEST(DropRequestCard, AnAnsweredRequestLeavesTheCardForHome) {
  RequestCard card(false);
  // Answers at the service, past the card and the store. The card learns of it only when the
  // refresh drops the request.
  card.world.fake->ignoreNow(card.id);
  card.world.store->refresh();
  card.world.loop.runUntilIdle();
  card.screen->advance(0.5);
  EXPECT_FALSE(card.screen->exists(ui::test::byText("wants to add you")) &&
               card.screen->exists(ui::test::byText("Accept")));
  // With no request behind the route's id, the page shows home's content but leaves the route as
  // it is. An answer given on the card itself sets the route to home instead.
  EXPECT_TRUE(card.screen->exists(ui::test::byText("Friends and groups")));
  EXPECT_EQ(card.world.nav.route.peek(), DropNav::Route::requestCard(card.id)) << "the route stays stored";
}

}  // namespace
}  // namespace halvo
