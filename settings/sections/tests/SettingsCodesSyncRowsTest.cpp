// The codes section's Sync group over a hand-set codes sync: what shows in each state,
// turning sync off, removing a Mac behind the owner check, and a new recovery key.
#include <gtest/gtest.h>

#include "settings/sections/CodesSyncSettingsRows.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "codes/tests/CodesSyncFake.hpp"
#include "settings/sections/tests/SectionArtifacts.hpp"
#include "ui/Harness.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "ui/Shape.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace ui::test;

using halvo::test::writeSectionArtifact;

TEST(CodesSyncSettings, TheTurnOffMessageCountsTheOtherMacsAndPhonesGetTheirIcon) {
  EXPECT_EQ(codesSyncTurnOffMessage(0), "This Mac keeps all its codes and stops syncing.");
  EXPECT_EQ(codesSyncTurnOffMessage(1),
            "This Mac keeps all its codes and stops syncing. Your other Mac keeps its codes too.");
  EXPECT_EQ(codesSyncTurnOffMessage(3),
            "This Mac keeps all its codes and stops syncing. Your other Macs keep their codes too.");
  for (auto [name, glyph] : std::vector<std::pair<std::string, Glyph>>{
           {"Ana's IPHONE", Glyph::iphone}, {"iphone", Glyph::iphone}, {"This Mac", Glyph::laptop},
           {"Another device", Glyph::laptop},
           // Case aside, not accents or width.
           {"iPh\u00f6ne", Glyph::laptop}, {"\uFF49\uFF30\uFF48\uFF4F\uFF4E\uFF45", Glyph::laptop}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(codesDeviceGlyph(name), glyph);
  }
  // In Turkish, the capital of "i" is "İ": "İPHONE" names a phone and "IPHONE" does not.
  EXPECT_EQ(codesDeviceGlyph("Ana'n\u0131n \u0130PHONE", "tr_TR"), Glyph::iphone);
  EXPECT_EQ(codesDeviceGlyph("IPHONE", "tr_TR"), Glyph::laptop);
  EXPECT_EQ(codesDeviceGlyph("IPHONE", "en_US"), Glyph::iphone);
}

struct CodesSyncRows : testing::CodesModelFixture {
  std::shared_ptr<testing::FakeCodesSync> sync = std::make_shared<testing::FakeCodesSync>(loop);
  std::shared_ptr<CodesSyncModel> screen;
  CodesSyncRows() {
    sync->stateValue = {CodesSyncStatus{2, std::nullopt, 0}};
    sync->deviceList = {{"aa", "This Mac", true, 1'700'000'000.0}, {"bb", "Another device", false, std::nullopt}};
    screen = CodesSyncModel::make(sync, model, {[] { return true; }, [](const std::string&) {}});
  }
  std::unique_ptr<Harness> show() {
    auto h = std::make_unique<Harness>(View(CodesSyncSettingsGroup{screen})
                                           .padding(22)
                                           .frame(FrameSpec{}.maxWidth(10000).maxHeight(10000).alignment(Alignment::topLeading()))
                                           .background(Shape::rect().fill(Color::rgb255(30, 30, 32))),
                                       Size{640, 560});
    h->settle();
    return h;
  }
  void run(Harness& h) {
    idle();
    h.settle();
  }
  void setState(CodesSyncState state) {
    sync->stateValue = std::move(state);
    sync->change();
    idle();
  }
};

TEST_F(CodesSyncRows, OnlyActiveSyncShowsTheKeyTheMacsAndTheFooter) {
  const std::string footer = CodesSyncSettingsWording::codes().footer;
  struct Case {
    const char* name;
    CodesSyncState state;
    bool active;
  };
  const std::vector<Case> cases{
      {"on", {CodesSyncStatus{2, std::nullopt, 0}}, true},
      {"turning on", {CodesTurnOnProgress{}}, true},
      {"off", {CodesSyncState::Off{}}, false},
      {"enrolling", {CodesEnrollment{}}, false},
      {"signed out", {CodesSyncState::SignedOut{}}, false},
  };
  auto h = show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setState(c.state);
    h->settle();
    EXPECT_EQ(h->exists(byLabel("Recovery key")), c.active);
    EXPECT_EQ(h->exists(byLabel("Another device")), c.active);
    EXPECT_EQ(h->exists(byText(footer)), c.active);
    EXPECT_TRUE(h->exists(byLabel("Sync your codes")));
    EXPECT_EQ(h->findAll(byType<SettingsRule>()).size(), 0u) << "the codes group draws no rule between its rows";
  }
}

// The form with a leading rule (the passwords section's) opens with it, and draws no other.
TEST_F(CodesSyncRows, OnlyTheLeadingRuleIsDrawn) {
  Harness h(View(CodesSyncSettingsRows{screen, CodesSyncSettingsWording::codes(), true}).frame(600, std::nullopt), Size{640, 560});
  h.settle();
  ASSERT_TRUE(h.exists(byLabel("Another device")));
  const auto rules = h.findAll(byType<SettingsRule>());
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_LT(rules.front().frame().maxY(), h.get(byLabel("Recovery key")).frame().minY());
}

// This Mac's row names the account it syncs under, when there is one; the passwords
// wording's own detail stands in its place.
TEST_F(CodesSyncRows, ThisMacNamesTheAccountItSyncsUnder) {
  sync->email = "ada@example.com";
  {
    auto h = show();
    EXPECT_TRUE(h->exists(byLabel("Signed in as ada@example.com")));
  }
  sync->email = std::nullopt;
  auto h = show();
  EXPECT_TRUE(h->exists(byLabel("This Mac")));
  EXPECT_FALSE(h->exists(byLabel("Signed in as ada@example.com")));
}

// Switching off only asks; "Turn off" runs the step. Removing a Mac asks under its row,
// then the owner; a refusal becomes the problem line under the rows and nothing is removed.
TEST_F(CodesSyncRows, TurningOffAndRemovingAMacAreConfirmedFirst) {
  auto h = show();
  auto flip = h->findAll(byLabel("Sync your codes")).back().frame();  // the switch, after the title
  h->tapAt({flip.midX(), flip.midY()});
  h->settle();
  EXPECT_TRUE(h->exists(byText("Turn off sync on this Mac?")));
  EXPECT_TRUE(h->exists(byText(codesSyncTurnOffMessage(1))));
  EXPECT_TRUE(sync->calls.empty());
  h->tap(byLabel("Turn off"));
  run(*h);
  EXPECT_EQ(sync->calls, std::vector<std::string>{"turnOff"});
  EXPECT_FALSE(h->exists(byText("Turn off sync on this Mac?")));

  h->tap(byLabel("Remove\u2026"));
  h->settle();
  ASSERT_TRUE(h->exists(byText("Remove Another device?")));
  owner.script(platform::OwnerCheck::wrongPassword());
  h->tap(byLabel("Remove"));
  run(*h);
  EXPECT_FALSE(h->exists(byText("Remove Another device?")));
  EXPECT_EQ(sync->calls, std::vector<std::string>{"turnOff"});
  ASSERT_TRUE(screen->problem.peek());
  EXPECT_TRUE(h->exists(byType<SettingsProblemLine>()));
  h->advance(1);
  writeSectionArtifact(*h, "codes-sync-refused");

  owner.script(platform::OwnerCheck::allowed());
  h->tap(byLabel("Remove\u2026"));
  h->settle();
  h->tap(byLabel("Remove"));
  run(*h);
  EXPECT_EQ(sync->calls.back(), "removeDevice bb");
}

TEST_F(CodesSyncRows, ANewKeyIsUsedOnlyOnceTheUserSaysItIsSaved) {
  auto h = show();
  owner.script(platform::OwnerCheck::allowed());
  h->tap(byLabel("Make a new key\u2026"));
  run(*h);
  ASSERT_TRUE(screen->newKey.peek());
  EXPECT_TRUE(h->exists((byText("I saved my recovery key") | byLabel("I saved my recovery key"))));
  h->tap(byLabel("Make a new key\u2026"));  // off while a key waits
  run(*h);
  EXPECT_EQ(std::count(sync->calls.begin(), sync->calls.end(), "makeNewRecoveryKey"), 1);
  h->tap(byLabel("Use the new key"));
  run(*h);
  EXPECT_TRUE(screen->newKey.peek()) << "not yet saved";
  h->advance(1);
  writeSectionArtifact(*h, "codes-sync-new-key");
  h->tap((byText("I saved my recovery key") | byLabel("I saved my recovery key")));
  h->settle();
  h->tap(byLabel("Use the new key"));
  run(*h);
  EXPECT_EQ(sync->calls.back(), "useNewRecoveryKey");
  EXPECT_FALSE(screen->newKey.peek());
  EXPECT_TRUE(h->exists(byLabel("Your new recovery key is in use. The old one stopped working.")));
}

}  // namespace
}  // namespace halvo
