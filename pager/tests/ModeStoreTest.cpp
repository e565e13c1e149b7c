/*
 * Drives the mode store over in-memory defaults and checks each step twice: in the values it
 * publishes and in the bytes it leaves under its keys. The tests fill the defaults first and build
 * the store afterwards, because stored modes, picks and rules are read at construction. Later
 * cases go through create, update, delete and the automatic pick on one store, then open a second
 * store on the same defaults to show what was persisted. The last cases cover the app list offered
 * for a mode: how candidates are filtered and sorted, and why an entry's icon needs care when
 * lists are compared.
 */
#include <gtest/gtest.h>

#include "pager/ModeStore.hpp"
#include "platform/UserDefaults.hpp"
#include "TestLog.hpp"

using namespace halvo;

namespace {
// Holds no store itself, so that each test can seed the defaults before building one.
struct ModesFixture : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  pagertest::LogLines log;
  // Writes the text as raw bytes, unparsed, so a test can also store broken JSON. Call it before
  // building the store.
  void storeCustom(const std::string& json) {
    defaults->set("modes.custom.v1", platform::Bytes(json.begin(), json.end()));
  }
  // A missing key and an empty value both come back as "", so this can't tell them apart.
  std::string stored(std::string_view key) const {
    const auto d = defaults->dataForKey(key);
    return d ? std::string(d->begin(), d->end()) : "";
  }
};
}  // namespace

TEST_F(ModesFixture, AFirstLaunchHasTheThreeBuiltInsWithCodesTenApps) {
  ModeStore modes(*defaults);
  // Must stop the test on failure, since the lines below index element 2.
  ASSERT_EQ(modes.modes.peek().size(), 3u);
  EXPECT_EQ(modes.modes.peek()[2].autoBundleIDs.size(), 10u);
  EXPECT_TRUE(std::is_sorted(modes.modes.peek()[2].autoBundleIDs.begin(), modes.modes.peek()[2].autoBundleIDs.end()));
  EXPECT_EQ(modes.manualID.peek(), "home");
  EXPECT_FALSE(modes.autoOn.peek());
  EXPECT_EQ(modes.current().id, "home");
  EXPECT_EQ(modes.autoPickID.peek(), "home");
}

// Of the three stored entries the one reusing the built-in id "work" is dropped, while both
// "custom-A" entries stay: 3 built-ins + 2 = 5. Lookup by id finds the first of the two, and a
// delete removes both, back to 3.
TEST_F(ModesFixture, StoredCustomModesKeepRepeatedIdsAndADeleteTakesThemAll) {
  storeCustom(R"([{"id":"work","title":"W","autoBundleIDs":[],"isBuiltin":false},
                 {"id":"custom-A","title":"Gym","autoBundleIDs":["x"],"isBuiltin":true},
                 {"id":"custom-A","title":"Again","autoBundleIDs":[],"isBuiltin":false}])");
  defaults->set("mode.manual", "custom-A");
  ModeStore modes(*defaults);
  ASSERT_EQ(modes.modes.peek().size(), 5u);
  EXPECT_EQ(modes.modes.peek()[3].title, "Gym");
  EXPECT_EQ(modes.modes.peek()[4].title, "Again");
  // The stored flag said true; a mode read from the custom list is never a built-in, whatever its
  // entry claims.
  EXPECT_FALSE(modes.modes.peek()[3].isBuiltin);
  EXPECT_EQ(modes.current().title, "Gym");
  // Repeated ids are accepted silently, with no line in the log.
  EXPECT_EQ(log.count("custom-A"), 0);
  modes.deleteMode("custom-A");
  EXPECT_EQ(modes.modes.peek().size(), 3u);
}

// The four texts fail in different ways: not JSON, an entry lacking fields, an object where a list
// belongs, and a list cut short.
TEST_F(ModesFixture, UnreadableCustomModesAreLoggedAndKeptAsideBeforeTheFirstWrite) {
  for (const std::string& bad : {std::string("not json"), std::string(R"([{"id":"custom-A","title":"x"}])"),
                                std::string(R"({"id":1})"), std::string("[1")}) {
    // New defaults for each text, so a copy set aside in an earlier pass can't satisfy the checks
    // of this one.
    defaults = platform::UserDefaults::inMemory();
    storeCustom(bad);
    defaults->set("mode.manual", "custom-A");
    ModeStore modes(*defaults);
    EXPECT_EQ(modes.modes.peek().size(), 3u) << bad;
    // Reading alone leaves the bad bytes where they were; they move aside only when createMode is
    // about to overwrite them.
    EXPECT_EQ(stored("modes.custom.v1"), bad);
    // The pick of a mode that could not be read goes back to Home, written at once.
    EXPECT_EQ(defaults->stringForKey("mode.manual"), "home");
    modes.createMode("Gym", {});
    EXPECT_EQ(stored("modes.custom.v1.unreadable"), bad);
    EXPECT_NE(stored("modes.custom.v1"), bad);
  }
  // The log lives as long as the fixture, so the count covers all passes: one line for each of the
  // four texts.
  EXPECT_EQ(log.count("Halvo: modes.custom.v1 could not be read ("), 4);
  EXPECT_EQ(log.count("is kept as modes.custom.v1.unreadable"), 4);
}

// For "code" the three strings are trimmed, the blank one dropped and the repeat merged, leaving
// "org.x". The plain text under "work" is not taken as a list of one, and "custom-A" is no
// built-in, so a single edited rule remains.
TEST_F(ModesFixture, EditedRulesAreNormalisedAndOnlyListsOfTextCount) {
  platform::PlistDict rules{{"code", platform::PlistArray{"  org.x  ", "", "org.x"}},
                            {"work", "single"},
                            {"custom-A", platform::PlistArray{"y"}}};
  defaults->set("modes.builtinRules.v1", rules);
  ModeStore modes(*defaults);
  EXPECT_EQ(modes.mode("code")->autoBundleIDs, (std::vector<std::string>{"org.x"}));
  EXPECT_TRUE(modes.mode("work")->autoBundleIDs.empty());
  EXPECT_EQ(modes.editedBuiltinRules().size(), 1u);
}

TEST_F(ModesFixture, CreateUpdateDeleteAndTheAutoPick) {
  ModeStore modes(*defaults);
  modes.setAuto(true);
  // The title is only white space, including a no-break space and a line separator, so the default
  // title is used.
  const auto m = modes.createMode(" \u00a0\u2028", {});
  EXPECT_EQ(m.title, "New Mode");
  EXPECT_EQ(m.id.rfind("custom-", 0), 0u);
  EXPECT_EQ(m.id.size(), 7u + 36u);
  // The search starts at 7 because the prefix "custom-" itself contains a "c".
  EXPECT_EQ(m.id.find_first_of("abcdef", 7), std::string::npos);  // an upper-case UUID
  // Auto was on just before: creating a mode also picks it by hand, which turns Auto off and
  // stores both facts.
  EXPECT_FALSE(modes.autoOn.peek());
  EXPECT_EQ(defaults->boolForKey("mode.auto"), false);
  EXPECT_EQ(defaults->stringForKey("mode.manual"), m.id);

  const auto before = stored("modes.custom.v1");
  // A built-in keeps its title, and without a new app list no rule is written for it either.
  modes.updateMode("home", "Casa", std::nullopt);
  EXPECT_EQ(modes.mode("home")->title, "Home");
  EXPECT_FALSE(defaults->object("modes.builtinRules.v1"));
  // With the key removed, its return proves that the next update writes even though nothing in the
  // mode changes.
  defaults->remove("modes.custom.v1");
  modes.updateMode(m.id, "  ", std::nullopt);
  EXPECT_EQ(stored("modes.custom.v1"), before);  // rewritten, title kept
  modes.updateMode(m.id, "\u00a0\u3000\u2028", std::nullopt);
  EXPECT_EQ(modes.mode(m.id)->title, "New Mode") << "a title of white space only leaves the old one";
  modes.updateMode(m.id, "\u3000Gym\u2028", std::vector<std::string>{"a", " a ", "\u00a0a\u2028", "\u3000"});
  EXPECT_EQ(modes.mode(m.id)->title, "Gym");
  EXPECT_EQ(modes.mode(m.id)->autoBundleIDs, (std::vector<std::string>{"a"}));
  // An empty list is a real edit of a built-in and is stored as such, not treated as the absence
  // of a rule.
  modes.updateMode("code", std::nullopt, std::vector<std::string>{});
  EXPECT_TRUE(modes.mode("code")->autoBundleIDs.empty());
  EXPECT_EQ(defaults->dictionaryForKey("modes.builtinRules.v1")->at("code"), platform::PlistValue(platform::PlistArray{}));

  int told = 0;
  auto sub = modes.changed().connect([&] { ++told; });
  modes.applyAutoPick(m.id, "app in front");
  // Repeating the same pick with the same reason notifies nobody, so told stays at 1. Auto is off
  // here, yet the pick is still recorded.
  modes.applyAutoPick(m.id, "app in front");
  EXPECT_EQ(told, 1);
  modes.setAuto(true);
  EXPECT_EQ(modes.current().id, m.id);

  modes.deleteMode("work");
  EXPECT_TRUE(modes.mode("work"));
  // Both the manual and the automatic pick name this mode, so both have to fall back to "home".
  modes.deleteMode(m.id);
  EXPECT_EQ(modes.manualID.peek(), "home");
  EXPECT_EQ(modes.autoPickID.peek(), "home");
  EXPECT_EQ(modes.autoReason.peek(), "app in front");  // kept until the next automatic choice
  EXPECT_EQ(modes.current().id, "home");
  ModeStore again(*defaults);
  EXPECT_EQ(again.modes.peek().size(), 3u);
}

TEST(ModeAppsTest, RegularAppsOnceEachNamedAndSorted) {
  using C = ModeApps::Candidate;
  // Six candidates give three entries. The second "dev.zed.Zed" loses to the first, the tray app
  // is not a regular one, and the last has no id. A blank name is replaced by the bundle id.
  // "alacritty" sorts before "Zed", which a plain byte comparison would reverse.
  const auto e = ModeApps::entries({C{"Zed", "dev.zed.Zed", true}, C{"alacritty", "Alacritty", true},
                                    C{"Other", "dev.zed.Zed", true}, C{"   ", "org.blank", true},
                                    C{"Tray", "org.tray", false}, C{"NoId", std::nullopt, true}});
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0], (ModeApps::Entry{"alacritty", "Alacritty"}));
  EXPECT_EQ(e[1], (ModeApps::Entry{"org.blank", "org.blank"}));
  EXPECT_EQ(e[2].name, "Zed");
}

// Equality looks at name and bundle id, with case counting in the name.
TEST(ModeAppsTest, EntriesAreEqualByIdAndNameWhateverTheirIcons) {
  using E = ModeApps::Entry;
  struct Case {
    E a, b;
    bool equal;
  };
  const Case cases[] = {
      {{"GIMP", "org.gimp.GIMP", "gimp"}, {"GIMP", "org.gimp.GIMP", "gimp-2"}, true},
      {{"GIMP", "org.gimp.GIMP", "gimp"}, {"GIMP", "org.gimp.GIMP"}, true},
      {{"GIMP", "org.gimp.GIMP", "gimp"}, {"Gimp", "org.gimp.GIMP", "gimp"}, false},
      {{"GIMP", "org.gimp.GIMP", "gimp"}, {"GIMP", "org.gimp.GIMP.beta", "gimp"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.b.name + " " + c.b.bundle + " " + c.b.icon);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

// Entries with different icons compare equal, so a holder that skipped an update on == alone would
// keep the old icon. Both the list and the map must store the new one and notify.
TEST(ModeAppsTest, AHeldAppListTakesAChangedIconAndTellsItsReaders) {
  using E = ModeApps::Entry;
  platform::Published<std::vector<E>> running{std::vector<E>{{"GIMP", "org.gimp.GIMP", "gimp"}}};
  platform::Published<std::map<std::string, E>> known{
      std::map<std::string, E>{{"org.gimp.GIMP", {"GIMP", "org.gimp.GIMP", "gimp"}}}};
  int told = 0;
  auto watchRunning = platform::track([&] { (void)running.get(); }, [&] { ++told; });
  auto watchKnown = platform::track([&] { (void)known.get(); }, [&] { ++told; });

  running.set({{"GIMP", "org.gimp.GIMP", "gimp"}});
  known.set({{"org.gimp.GIMP", {"GIMP", "org.gimp.GIMP", "gimp"}}});
  EXPECT_EQ(told, 0);  // the same lists again tell nobody

  running.set({{"GIMP", "org.gimp.GIMP", "gimp-2"}});
  known.set({{"org.gimp.GIMP", {"GIMP", "org.gimp.GIMP", "gimp-2"}}});
  EXPECT_EQ(told, 2);
  EXPECT_EQ(running.peek()[0].icon, "gimp-2");
  EXPECT_EQ(known.peek().at("org.gimp.GIMP").icon, "gimp-2");
}
