/*
 * Checks that the app map built from the modes' rule lists asks for each app once and is rebuilt
 * when a rule list changes. The fixture's lookup records every id before answering it, so the
 * tests can count questions as well as read the resulting map. Changes go through the mode store
 * and are expected in the map as soon as the update returns, with no loop to run.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "pager/RuleApps.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;

namespace {
struct RuleAppsFixture : ::testing::Test {
  // Members initialise in declaration order, so the defaults must come before the store built on
  // them.
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ModeStore modes{*defaults, [](const std::string&) {}};
  std::vector<std::string> asked;
  ModeCardModel::Lookup lookup = [this](const std::string& id) -> std::optional<ModeApps::Entry> {
    asked.push_back(id);
    if (id == "org.gnome.Terminal") return ModeApps::Entry{"Terminal", id};
    if (id == "org.gnome.Evolution") return ModeApps::Entry{"Mail", id};
    return std::nullopt;
  };
};
}  // namespace

TEST_F(RuleAppsFixture, OneLookupPerAppAndNoEntryForAnIdNothingAnswers) {
  modes.updateMode("work", std::nullopt, std::vector<std::string>{"org.gnome.Terminal", "gone.app"});
  modes.updateMode("code", std::nullopt, std::vector<std::string>{"org.gnome.Terminal"});
  RuleApps apps(modes, lookup);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "org.gnome.Terminal"), 1) << "named by two spaces, looked up once";
  const auto& by = apps.byBundle.peek();
  ASSERT_EQ(by.size(), 1u);
  EXPECT_EQ(by.at("org.gnome.Terminal").name, "Terminal");
  EXPECT_FALSE(by.contains("gone.app"));
}

TEST_F(RuleAppsFixture, OnlyAChangedRuleListRebuilds) {
  const auto gym = modes.createMode("Gym", {});
  RuleApps apps(modes, lookup);
  EXPECT_FALSE(apps.byBundle.peek().contains("org.gnome.Evolution"));
  // Building the map may already have asked for ids; clearing leaves only the lookups that later
  // updates cause.
  asked.clear();
  // A new name leaves every rule list as it was: nothing is looked up.
  modes.updateMode(gym.id, std::string("Lifting"), std::nullopt);
  // Proves the rename took effect, so the empty list below cannot come from an update that did
  // nothing.
  ASSERT_EQ(modes.mode(gym.id)->title, "Lifting");
  EXPECT_TRUE(asked.empty());
  modes.updateMode(gym.id, std::nullopt, std::vector<std::string>{"org.gnome.Evolution"});
  // Counts this id alone, because a rebuild may also ask for ids from other modes' rules.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "org.gnome.Evolution"), 1);
  EXPECT_EQ(apps.byBundle.peek().at("org.gnome.Evolution").name, "Mail");
  // The whole map is built again: an app no rule names any more goes.
  modes.updateMode(gym.id, std::nullopt, std::vector<std::string>{});
  EXPECT_FALSE(apps.byBundle.peek().contains("org.gnome.Evolution"));
  // Each change is seen, not only the first.
  modes.updateMode(gym.id, std::nullopt, std::vector<std::string>{"org.gnome.Evolution"});
  EXPECT_TRUE(apps.byBundle.peek().contains("org.gnome.Evolution"));
}
