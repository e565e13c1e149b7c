// The first-open cards: shown until answered, once per machine, each card on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "pager/ScreenIntro.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

using namespace halvo;

namespace {

struct IntroFixture : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines, opened;
  ScreenIntroGate gate() { return {defaults.get(), [this](const std::string& l) { lines.push_back(l); }}; }
};

TEST(ScreenIntroText, EachCardReadsBackFromItsTextAndNothingElseDoes) {
  for (auto intro : {ScreenIntro::drop, ScreenIntro::cloud}) EXPECT_EQ(screenIntroFromString(toString(intro)), intro);
  for (const char* other : {"", "Drop", "drops", " cloud", "shelf"}) EXPECT_FALSE(screenIntroFromString(other)) << other;
}

TEST_F(IntroFixture, AnAnswerHidesOnlyItsOwnCardForGood) {
  auto g = gate();
  EXPECT_TRUE(g.shouldShow(ScreenIntro::drop));
  EXPECT_TRUE(g.shouldShow(ScreenIntro::cloud));
  EXPECT_FALSE(g.answer(ScreenIntro::drop, false));
  EXPECT_FALSE(g.shouldShow(ScreenIntro::drop));
  EXPECT_TRUE(g.shouldShow(ScreenIntro::cloud));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Halvo: the drop screen's first-open card answered (Got it); it is not shown again on this Mac "
                      "(halvo.screenIntro.drop.answered)");
  // How it works stores the same key and gives the help page.
  EXPECT_EQ(g.answer(ScreenIntro::cloud, true), "https://halvo.app/help/cloud");
  EXPECT_EQ(defaults->boolForKey("halvo.screenIntro.cloud.answered"), true);
  EXPECT_NE(lines[1].find("(How it works)"), std::string::npos);
  // Removed by hand, the card comes back; a wrong type reads as unanswered.
  defaults->remove("halvo.screenIntro.drop.answered");
  EXPECT_TRUE(g.shouldShow(ScreenIntro::drop));
  defaults->set("halvo.screenIntro.drop.answered", std::string("yes"));
  EXPECT_TRUE(g.shouldShow(ScreenIntro::drop));
}

TEST_F(IntroFixture, TheCardsDrawAndHowItWorksOpensTheHelpPage) {
  for (auto intro : {ScreenIntro::drop, ScreenIntro::cloud}) {
    auto state = std::make_shared<ScreenIntroCardState>(intro, gate(), [this](const std::string& a) {
      opened.push_back(a);
      return true;
    });
    ui::test::Harness h(ui::ZStack({ui::View(ui::Color{0, 0, 0, 1}), ui::View(ScreenIntroCard{state}).frame(520, std::nullopt)}),
                        ui::Size{540, 80});
    h.settle();
    EXPECT_TRUE(h.exists(ui::test::byText(texts(intro).title)));
    ASSERT_TRUE(h.writePNG((halvo::platform::testing::artifactFolder("screens") / ("intro-" + std::string(toString(intro)) + ".png")).string()));
    h.tap(ui::test::byText(intro == ScreenIntro::drop ? "How it works" : "Got it"));
    h.settle();
    EXPECT_FALSE(h.exists(ui::test::byText(texts(intro).title)));
  }
  EXPECT_EQ(opened, std::vector<std::string>{"https://halvo.app/help/drop"});
}

// How it works with no browser to take the page: the card stays, says where the page is, and
// still leaves with Got it; a page that opened takes the card away at once.
TEST_F(IntroFixture, AHelpPageNothingOpenedIsSaidOnTheCard) {
  struct Case {
    const char* what;
    std::optional<bool> takes;  // none: no opener at all
    bool staysWithSentence;
  } cases[] = {
      {"a browser took it", true, false},
      {"nothing took it", false, true},
      {"no opener", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    defaults->remove("halvo.screenIntro.cloud.answered");
    std::function<bool(const std::string&)> open;
    if (c.takes) open = [takes = *c.takes](const std::string&) { return takes; };
    auto state = std::make_shared<ScreenIntroCardState>(ScreenIntro::cloud, gate(), open);
    ui::test::Harness h(ui::ZStack({ui::View(ui::Color{0, 0, 0, 1}), ui::View(ScreenIntroCard{state}).frame(520, std::nullopt)}),
                        ui::Size{540, 96});
    h.settle();
    h.tap(ui::test::byText("How it works"));
    h.settle();
    const std::string sentence = "Halvo couldn't open your browser. Read how it works at halvo.app/help/cloud.";
    EXPECT_EQ(h.exists(ui::test::byText(sentence)), c.staysWithSentence);
    EXPECT_EQ(h.exists(ui::test::byText(texts(ScreenIntro::cloud).title)), c.staysWithSentence);
    EXPECT_EQ(defaults->boolForKey("halvo.screenIntro.cloud.answered"), true);
    if (!c.staysWithSentence) continue;
    EXPECT_TRUE(h.writePNG((halvo::platform::testing::artifactFolder("screens") / "intro-cloud-unopened.png").string()));
    // The sentence stands inside the card, clear of its buttons.
    EXPECT_LT(h.get(ui::test::byText(sentence)).frame().maxX(), h.get(ui::test::byText("How it works")).frame().minX());
    h.tap(ui::test::byText("Got it"));
    h.settle();
    EXPECT_FALSE(h.exists(ui::test::byText(texts(ScreenIntro::cloud).title)));
  }
}

// The card's opener says a help page nothing took in one line, and nothing when one did.
TEST_F(IntroFixture, AHelpPageNoProgramTookIsSaidOnce) {
  bool takes = false;
  auto open = ScreenIntroGate::opener(
      [&](const std::string& a) {
        opened.push_back(a);
        return takes;
      },
      [this](const std::string& l) { lines.push_back(l); });
  EXPECT_FALSE(open("https://halvo.app/help/drop"));
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo: could not open https://halvo.app/help/drop from the first-open card (no app took the link)"});
  takes = true;
  EXPECT_TRUE(open("https://halvo.app/help/cloud"));
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(opened.size(), 2u);
  // No workspace at all counts as nothing taking it.
  ScreenIntroGate::opener({}, [this](const std::string& l) { lines.push_back(l); })("https://halvo.app/help/cloud");
  EXPECT_EQ(lines.size(), 2u);
}

}  // namespace
