// The Drop section's rows over the demo Drop service set by hand: their words, the header's
// invite link and "Open Drop", the receiving pick, and changes the store refuses, which
// show the store's sentence under their row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "settings/sections/DropSettingsRows.hpp"
#include "settings/sections/SettingsPane.hpp"
#include "drop/model/DropWording.hpp"
#include "drop/store/DropStore.hpp"
#include "drop/tests/RefusingDropService.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "notch/NotchOpeners.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settings/sections/tests/SectionArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace ui::test;

using halvo::test::writeSectionArtifact;

// A row's control: the last node with the row's title as its label (the title comes first).
void tapControl(Harness& h, const std::string& title) {
  auto all = h.findAll(byLabel(title));
  // A fatal assertion returns only from the function it stands in, so when no node matches, this
  // helper stops before the tap and the calling test carries on. Fatal assertions also need a void
  // function, which is why the helper returns nothing.
  ASSERT_FALSE(all.empty()) << title;
  const auto f = all.back().frame();
  h.tapAt({f.midX(), f.midY()});
}

// Friends made here share the tag 4821, so a friend named "bo" reads "bo#4821" in menus. The Macs
// are named "Mac 0", "Mac 1" and so on, and all receive. With macs = 0 the list stays empty, which
// gives the "0 Macs" wording.
DropFriend person(std::string id, std::string name, DropFriend::Status status = DropFriend::Status::friend_,
                  bool always = false, std::size_t macs = 1) {
  DropFriend f;
  f.id = std::move(id);
  f.handle = {std::move(name), 4821};
  f.hue = DropHue::orange;
  f.status = status;
  f.alwaysSave = always;
  for (std::size_t i = 0; i < macs; ++i) {
    DropMac mac;
    mac.name = "Mac ";
    mac.name += std::to_string(i);
    mac.receives = true;
    f.macs.push_back(mac);
  }
  return f;
}

// ana#4821 with these Macs and invite link (set field by field: g++ 12 at -O3 takes the
// aggregate's strings for uninitialised).
DropMe meWith(std::vector<DropMac> macs, std::optional<std::string> invite) {
  DropMe me;
  me.id = "me";
  me.handle.name = "ana";
  me.handle.tag = 4821;
  me.hue = DropHue::blue;
  me.macs = std::move(macs);
  me.inviteLink = std::move(invite);
  me.emailConfirmed = true;
  return me;
}

// Only a count of exactly one takes the singular, so zero reads "0 groups". The account part and
// its dot appear only when an email is passed.
TEST(DropSettingsWords, CountsNamesStatusesAndBlockedFollowTheirNumbers) {
  EXPECT_EQ(dropSettingsCountsLine(1, 0, std::nullopt), "1 friend and 0 groups");
  EXPECT_EQ(dropSettingsCountsLine(1, 1, std::nullopt), "1 friend and 1 group");
  EXPECT_EQ(dropSettingsCountsLine(3, 1, std::string("ana@example.com")),
            "3 friends and 1 group \u00B7 signed in as ana@example.com");
  // At most two names are spelled out and the rest become a number: three names give "+1", five
  // give "+3". "and" joins the names only when there are exactly two.
  const std::vector<std::pair<std::vector<std::string>, std::string>> names{
      {{}, "Nobody"}, {{"Ana"}, "Ana"}, {{"Ana", "Bo"}, "Ana and Bo"}, {{"Ana", "Bo", "Cy"}, "Ana, Bo +1"},
      {{"Ana", "Bo", "Cy", "Di", "Ed"}, "Ana, Bo +3"}};
  for (const auto& [list, text] : names) EXPECT_EQ(alwaysSaveNamesText(list), text);

  // This friend is both pending and on an old version. The expected line speaks of the version, so
  // that reason wins over "Waiting for them to accept".
  auto old = person("o", "old", DropFriend::Status::pending);
  old.tooOldVersion = "5.2";
  const std::vector<std::pair<DropFriend, std::string>> statuses{
      {old, "Halvo 5.2 on their Mac, so they can't get files yet"},
      {person("a", "ana", DropFriend::Status::friend_, true, 2), "Always saves \u00B7 2 Macs"},
      {person("b", "bo", DropFriend::Status::friend_, false, 1), "1 Mac"},
      {person("c", "cy", DropFriend::Status::friend_, false, 0), "0 Macs"},
      {person("d", "di", DropFriend::Status::pending), "Waiting for them to accept"}};
  for (const auto& [f, text] : statuses) EXPECT_EQ(dropFriendStatusLine(f), text);
  EXPECT_EQ(blockedCountText(0), "Nobody");
  EXPECT_EQ(blockedCountText(1), "1 account");
  EXPECT_EQ(blockedCountText(2), "2 accounts");
}

// A pick needs two things at once: at least two Macs and one of them receiving. Otherwise the
// options are empty, though the value still has text to show.
TEST(DropSettingsWords, TheReceivingMacIsPickedOnlyAmongTwoOrMoreWithOneReceiving) {
  auto me = [](std::vector<DropMac> macs) { return DropSession::signedIn(meWith(std::move(macs), std::nullopt)); };
  struct Case {
    const char* name;
    DropSession session;
    std::size_t options;
    std::string value;
  };
  // The two flags after a Mac's name are whether it receives and whether it is this Mac. With
  // nobody receiving, or nobody signed in, the value falls back to this Mac; in the last case
  // Studio receives, so the value is "Studio" and both Macs are offered.
  const std::vector<Case> cases{
      {"signed out", DropSession::signedOut(), 0, "This Mac"},
      {"two, none receiving", me({{"Air", false, true}, {"Studio", false, false}}), 0, "Air (this Mac)"},
      {"this Mac alone, receiving", me({{"Air", true, true}}), 0, "Air (this Mac)"},
      {"another Mac receives", me({{"Air", false, true}, {"Studio", true, false}}), 2, "Studio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto choice = DropReceivingChoice::of(c.session);
    EXPECT_EQ(choice.options.size(), c.options);
    EXPECT_EQ(choice.value, c.value);
  }
  EXPECT_EQ(DropReceivingChoice::of(me({{"Air", false, true}, {"Studio", true, false}})).options.front().second, "Air (this Mac)");
}

// Tests that need a special starting state call make() first, change the fake or the refusals,
// then call show(); the others let show() do the making. Member order matters: the loop is built
// on the clock, and the settings store on the defaults and the loop.
struct DropSettings : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  std::vector<std::string> copied;
  std::vector<std::string> opened;
  // Neither pointer owns anything. Both point into the service handed to the store, are null until
  // make() has run, and are good only while the store lives.
  FakeDropService* fake = nullptr;
  droptest::RefusingDropService* refusing = nullptr;  // the store's service: the demo, refusing what it is told
  bool clipboard = true;
  std::unique_ptr<DropStore> store;
  std::shared_ptr<SettingsStore> settings = SettingsStore::make(*defaults, loop, [](const std::string&) {});
  SettingsServices services;
  DropNav nav;  // the Drop page's, as the app hands it to the rows
  std::optional<PopUpMenuRequest> menu;
  // Being the last member, the sink is destroyed before the lines vector that its callback writes
  // to.
  platform::Subscription sink = platform::Log::addSink([this](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });

  void make() {
    DropStoreChoice choice;
    // Only the demo switch is answered, so the choice leads to makeInMemory below, and any other
    // key reads as unset.
    choice.environment = [](std::string_view key) -> std::optional<std::string> {
      if (key == kDropFakeVariable) return "1";
      return std::nullopt;
    };
    // The requested start is ignored: the demo begins empty, and make() fills in its state by
    // hand. The pointers are taken before ownership passes to the store.
    choice.makeInMemory = [this](FakeDropService::Start) -> std::unique_ptr<DropService> {
      auto made = std::make_unique<droptest::RefusingDropService>(
          std::make_unique<FakeDropService>(loop, FakeDropService::Start::empty, clock.wallNow(), "UTC", "/tmp/none"));
      fake = &made->demo();
      refusing = made.get();
      return made;
    };
    // With clipboard false the function stays empty, so the store gets nothing to copy with. The
    // flag is read here, once, and must be set before make() or the first show().
    std::function<bool(const std::string&)> copy;
    if (clipboard) copy = [this](const std::string& t) {
      copied.push_back(t);
      return true;
    };
    store = std::make_unique<DropStore>(std::move(choice), [this](const std::string& l) { lines.push_back(l); }, copy);
    fake->setAutoplay(false);
    auto& s = fake->state();
    // Two Macs with one receiving is the smallest set for which the receiving pick is offered.
    s.session = DropSession::signedIn(
        meWith({{"Air", true, true}, {"Studio", false, false}}, std::string("https://halvo.app/i/x")));
    // Two accepted friends and one pending request: the header counts 2 friends, while the friend
    // rows include all three.
    s.friends = {person("f1", "bo", DropFriend::Status::friend_, true, 2), person("f2", "cy"),
                 person("f3", "di", DropFriend::Status::pending)};
    s.blocked = {DropPerson{"b1", {"mal", 1234}, DropHue::red, std::nullopt}};
    s.limits.linkHours = 48;
    // The state above was written straight into the fake, so the store has to read it again before
    // a row can show it.
    store->refresh();
    services.store = settings;
    services.loop = &loop;
    services.drop = [this] { return store.get(); };
    services.dropNav = &nav;
    services.downloadsFolder = "/home/ana/Downloads";
    services.actions.open = [this](const std::string& p) {
      opened.push_back(p);
      return true;
    };
  }
  std::unique_ptr<Harness> show(Size size = {640, 1200}) {
    if (!store) make();
    // Instead of drawing a pop-up, the presenter keeps the request, so a test can read its titles
    // and choose by index.
    auto presenter = std::make_shared<const PopUpMenuPresenter>([this](PopUpMenuRequest r) { menu = std::move(r); });
    auto h = std::make_unique<Harness>(View(SettingsPane{SettingsSection::drop, &services})
                                           .padding(22)
                                           .frame(FrameSpec{}.maxWidth(10000).maxHeight(10000).alignment(Alignment::topLeading()))
                                           .background(Shape::rect().fill(Color::rgb255(30, 30, 32)))
                                           .env(popUpMenuPresenter, presenter),
                                       size);
    h->settle();
    return h;
  }
  // The loop goes first so that queued store work has landed when the view settles; the other way
  // round could leave the rows showing the old state.
  void run(Harness& h) {
    loop.runUntilIdle();
    h.settle();
  }
  // Counts the lines that contain the text. Both the store's own log callback and the log sink
  // feed the list.
  int said(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  std::string sentenceOf(const DropFailure& f) const { return f.message(std::chrono::system_clock::now(), {}, store->timeZone()); }
};

// The link row's detail is the entry's words, then the limits, one space between.
TEST_F(DropSettings, TheLinkRowsDetailRunsTheEntrysWordsIntoTheLimits) {
  auto h = show();
  run(*h);
  const std::string limits = dropLimitsLine(store->limits());
  // These checks guard the test's own premise: the limits open with "Files" and the entry's words
  // end without a full stop. If either wording changed, the word lookups below would prove
  // nothing.
  ASSERT_TRUE(limits.starts_with("Files up to "));
  const auto& detail = SettingsEntry::entry(SettingsEntryID::dropLinkLife).detail;
  ASSERT_TRUE(detail);
  ASSERT_TRUE(detail->ends_with("finishes"));
  // The row sets its detail word by word.
  EXPECT_TRUE(h->exists(byText("finishes"))) << "no stop of its own after the entry's words";
  EXPECT_FALSE(h->exists(byText("finishes.")));
  EXPECT_TRUE(h->exists(byText("Files")));
  writeSectionArtifact(*h, "drop-link-row");
}

TEST_F(DropSettings, TheHeaderSaysCopiedOnlyOnceTheLinkIsOnTheClipboard) {
  auto h = show();
  EXPECT_TRUE(h->exists(byText("ana#4821")));
  {
    // The handle reads name#tag, the name white and the tag in the faint tag grey.
    const Rect ink = h->findAll(byText("ana#4821")).front().frame();  // the header's, above the name row's
    // Brightness is read from the red channel, 0 to 1, keeping the brightest pixel on each side
    // because glyph edges blend into the dark background. The left 40% of the frame counts as the
    // name: "ana" is three of the eight characters.
    double nameBrightest = 0, tagBrightest = 0;
    for (double y = ink.minY(); y < ink.maxY(); y += 1)
      for (double x = ink.minX(); x < ink.maxX(); x += 1) {
        double& most = x < ink.minX() + ink.width() * 0.4 ? nameBrightest : tagBrightest;
        most = std::max(most, double(h->pixel(x, y).r));
      }
    const bool white = nameBrightest > 0.9, faint = tagBrightest < 0.55;
    EXPECT_TRUE(white) << "the name in white";
    EXPECT_TRUE(faint) << "the tag faint, brightest " << tagBrightest * 255;
  }
  EXPECT_TRUE(h->exists(byText("2 friends and 0 groups")));
  // The button's label changes after the first copy, so the second tap has to look for the new
  // one. It copies again, hence two equal entries.
  h->tap(byLabel("Copy invite link"));
  h->tap(byLabel("Invite link copied"));
  EXPECT_EQ(copied, (std::vector<std::string>{"https://halvo.app/i/x", "https://halvo.app/i/x"}));
  EXPECT_TRUE(h->exists(byLabel("Invite link copied")));
}

TEST_F(DropSettings, AnInviteLinkThatCouldNotBeCopiedKeepsItsButtonWithAProblemLine) {
  clipboard = false;
  auto h = show();
  h->tap(byLabel("Copy invite link"));
  EXPECT_TRUE(h->exists(byLabel("Copy invite link")));
  EXPECT_FALSE(h->exists(byLabel("Invite link copied")));
  EXPECT_TRUE(h->exists(byType<SettingsProblemLine>()));
}

TEST_F(DropSettings, OpenDropWithoutANotchSetsTheRouteAndSaysSo) {
  make();
  fake->state().session = DropSession::needsName();
  store->refresh();
  auto saved = NotchOpeners::openDropScreen;
  NotchOpeners::openDropScreen = nullptr;
  // Starting on another route makes the later check for home meaningful: only the tap can have
  // moved it.
  nav.route.set(DropNav::Route::rename);
  auto h = show();
  EXPECT_TRUE(h->exists(byText("Drop")));
  EXPECT_TRUE(h->exists(byLabel("Not picked yet")));
  h->tap(byLabel("Open Drop"));
  EXPECT_EQ(nav.route.peek(), DropNav::Route::home);
  EXPECT_EQ(said("Halvo Drop: Settings could not open the Drop screen (no notch yet)"), 1);
  EXPECT_TRUE(h->exists(byText("Halvo couldn't open the notch on this screen. Click the notch, then open Drop.")));
  // Now there is an opener but it reports failure, which logs a different reason from having none
  // at all. The opener is static and outlives this test, so the saved one is put back at the end.
  NotchOpeners::openDropScreen = [] { return false; };
  h->tap(byLabel("Open Drop"));
  EXPECT_EQ(said("Halvo Drop: Settings could not open the Drop screen (no notch on a screen)"), 1);
  NotchOpeners::openDropScreen = saved;
}

// A change the store refuses: the control follows the store back and the store keeps the
// failure for its own screens; the row shows no line of its own.
TEST_F(DropSettings, ARefusedChangeReadsTheStoreBackAndLeavesTheFailureToTheStore) {
  make();
  const DropFailure refused = DropFailure::serverError("PUT /v1/settings");
  // Refusals are keyed by the name of the service call, and stay in force until cleared.
  refusing->refusals.emplace("setTellMeWhenSaved", refused);
  auto h = show();
  tapControl(*h, "Tell me when a friend saves a file");
  run(*h);
  EXPECT_TRUE(store->settings().tellMeWhenSaved) << "the switch reads the store back";
  ASSERT_TRUE(store->failure()) << "the store records the refusal";
  EXPECT_EQ(sentenceOf(*store->failure()), sentenceOf(refused));
  EXPECT_FALSE(h->exists(byType<SettingsProblemLine>()));
  EXPECT_FALSE(h->exists(byText(sentenceOf(refused)) | byLabel(sentenceOf(refused))));
  h->advance(1);
  writeSectionArtifact(*h, "drop-refused-switch");

  // The same tap now goes through and turns the setting off, which shows the earlier value was
  // held by the refusal and not by a control that does nothing.
  refusing->refusals.clear();
  tapControl(*h, "Tell me when a friend saves a file");
  run(*h);
  EXPECT_FALSE(store->settings().tellMeWhenSaved);
}

TEST_F(DropSettings, AlwaysSaveAndTheReceivingMacGoThroughTheStoreAndFollowItBack) {
  make();
  auto h = show();
  tapControl(*h, "Always save from");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->titles, (std::vector<std::string>{"\u2713 bo#4821", "cy#4821"}));  // no pending request
  // The index follows the titles above, so 1 is cy, who is friend f2. Choosing an unticked name
  // adds it.
  menu->choose(1);
  run(*h);
  EXPECT_TRUE(store->friendWith("f2")->alwaysSave);
  EXPECT_TRUE(h->exists(byText("bo and cy")));

  // Cleared so that the next assertion proves a new menu opened, not that the old request is still
  // held.
  menu.reset();
  refusing->refusals.emplace("setAlwaysSave", DropFailure::serverError("PUT /v1/friends"));
  tapControl(*h, "Always save from");
  ASSERT_TRUE(menu);
  // bo is ticked, so choosing him asks to stop saving from him. The refusal leaves f1 and the
  // row's text as they were.
  menu->choose(0);
  run(*h);
  EXPECT_TRUE(store->friendWith("f1")->alwaysSave) << "refused: still saved from";
  EXPECT_TRUE(h->exists(byText("bo and cy")));
  EXPECT_FALSE(h->exists(byType<SettingsProblemLine>()));

  menu.reset();
  tapControl(*h, "The Mac that saves files");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->titles, (std::vector<std::string>{"Air (this Mac)", "Studio"}));
  // Comparing the number of calls shows that picking the Mac already receiving sends nothing to
  // the service.
  const auto before = fake->state().calls.size();
  menu->choose(0);  // already the receiving one
  run(*h);
  EXPECT_EQ(fake->state().calls.size(), before);
  menu->choose(1);
  run(*h);
  EXPECT_EQ(fake->state().calls.back(), "setReceivingMac Studio");
  h->advance(1);
  writeSectionArtifact(*h, "drop-rows");
}

TEST_F(DropSettings, FriendsAreRemovedAfterAskingAndBlockedPeopleUnfoldToUnblock) {
  auto h = show();
  EXPECT_TRUE(h->exists(byText("Always saves \u00B7 2 Macs")));
  EXPECT_TRUE(h->exists(byText("Waiting for them to accept")));
  auto removes = h->findAll(byLabel("Remove\u2026"));
  ASSERT_EQ(removes.size(), 3u);
  h->tapAt({removes[0].frame().midX(), removes[0].frame().midY()});
  // The buttons are looked up again because the first tap put bo's row into its confirmation,
  // without a "Remove…" button. Index 0 is now cy's.
  h->tapAt({h->findAll(byLabel("Remove\u2026"))[0].frame().midX(), h->findAll(byLabel("Remove\u2026"))[0].frame().midY()});
  // The confirmation moved to the second friend.
  EXPECT_EQ(h->findAll(byLabel("Cancel")).size(), 1u);
  EXPECT_TRUE(h->exists(byText("cy isn't told. You can add each other again any time.")));
  h->tap(byLabel("Remove"));
  run(*h);
  EXPECT_FALSE(store->friendWith("f2"));
  EXPECT_FALSE(h->exists(byLabel("Cancel")));

  // Blocked people start folded behind their count, so "Unblock" must not exist until the count is
  // tapped.
  EXPECT_TRUE(h->exists(byLabel("1 account")));
  EXPECT_FALSE(h->exists(byLabel("Unblock")));
  h->tap(byLabel("1 account"));
  EXPECT_TRUE(h->exists(byText("mal#1234")));
  // The person lines draw name#tag as one text, the tag in the tag grey.
  const auto mal = h->drawn("mal#1234");
  ASSERT_TRUE(mal);
  // Only the right half of the ink is sampled: "#1234" is five of the eight characters, so that
  // half holds no part of the white name.
  double tagBrightest = 0;
  for (double y = mal->ink().minY(); y < mal->ink().maxY(); y += 1)
    for (double x = mal->ink().minX() + mal->ink().width() * 0.5; x < mal->ink().maxX(); x += 1)
      tagBrightest = std::max(tagBrightest, double(h->pixel(x, y).r));
  EXPECT_LT(tagBrightest, 0.55) << "the tag faint";
  h->tap(byLabel("Unblock"));
  run(*h);
  EXPECT_TRUE(store->blocked().empty());
  EXPECT_TRUE(h->exists(byLabel("Nobody")));
  // The fixture's link life of 48 hours is shown in days: 48 / 24 = 2.
  EXPECT_TRUE(h->exists(byLabel("2 days")));
}

}  // namespace
}  // namespace halvo
