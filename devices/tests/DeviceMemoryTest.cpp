// The memory of accessories seen lately: merging sightings, the 30-day window, when a save
// is due, the names shown, the last-seen order, the relative times, its file, and the
// batteries model keeping it.
#include "devices/DeviceMemory.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "devices/DeviceBatteryManager.hpp"
#include "devices/ReceiverHIDReader.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using namespace DeviceMemory;

// A whole second, because the file test below compares the stored seenAt text exactly. The cases
// place their own times relative to this one.
const Date t0 = Date(std::chrono::seconds(1'738'314'300));  // 2025-01-31T09:05:00Z

// Fills Entry by position, so the arguments follow its member order: id, name, level, kind, time
// seen.
Entry entry(std::string id, std::string name, long long level, std::optional<std::string> kind, Date seen) {
  return Entry{std::move(id), std::move(name), level, std::move(kind), seen};
}

TEST(DeviceMemory, SightingsMergeByIdAndName) {
  // The first sighting is dropped although its id is a full address: trimmed, its name is the bare
  // "Device". The second passes with "device", so the refusal of that word depends on case.
  auto list = remember({{"AABBCCDDEEFF", " Device ", 50, "mouse"}, {"name:device", "device", 40, std::nullopt}}, {}, t0);
  ASSERT_EQ(list.size(), 1u) << "the bare word Device is no name; its lower-case form is";
  EXPECT_EQ(list[0].name, "device");

  // Within one batch the later sighting wins as a whole: id B2, level 60 and its own spelling,
  // trimmed. Nothing of A1 is mixed in.
  list = remember({{"A1", "Desk Mouse", 70, "mouse"}, {"B2", "desk mouse ", 60, "mouse"}}, {}, t0);
  ASSERT_EQ(list.size(), 1u) << "names that differ in case and a trailing blank are one device";
  EXPECT_EQ(list[0], entry("B2", "desk mouse", 60, "mouse", t0));

  // The names now share nothing, so only the id B2 can tie the two together.
  list = remember({{"B2", "Office Mouse", 55, "mouse"}}, list, t0 + 10s);
  ASSERT_EQ(list.size(), 1u) << "a known id with a new name replaces its entry";
  EXPECT_EQ(list[0].name, "Office Mouse");

  // The list runs from the longest unseen to the latest. After Keys it is B2, C3, and seeing B2
  // again has to turn that into C3, B2 rather than update B2 in place.
  list = remember({{"C3", "Keys", 80, "keyboard"}}, list, t0 + 20s);
  list = remember({{"B2", "Office Mouse", 54, "mouse"}}, list, t0 + 30s);
  EXPECT_EQ(list.back().id, "B2") << "one seen again moves to the end";
  EXPECT_EQ(list.back().seenAt, t0 + 30s);

  // One second over the window, exactly on it, and an hour ahead of now. The limit is inclusive,
  // and a future time has to survive, or a clock set back would cost entries.
  const std::vector<Entry> aged{entry("old", "Old", 1, std::nullopt, t0 - keptFor - 1s), entry("edge", "Edge", 1, std::nullopt, t0 - keptFor),
                                entry("later", "Later", 1, std::nullopt, t0 + 1h)};
  const auto kept = pruned(aged, t0);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, "edge") << "exactly 30 days stays";
  EXPECT_EQ(kept[1].id, "later") << "a time in the future stays";
  // An empty batch still applies the window: three entries go in and two come out. forget then
  // takes an id, not a name, and leaves just "later".
  EXPECT_EQ(remember({}, aged, t0).size(), 2u) << "no sightings: only pruned";
  EXPECT_EQ(forget("edge", kept).size(), 1u);
}

TEST(DeviceMemory, ASaveIsDueOnChangesAndAfterFiveMinutes) {
  const std::vector<Entry> saved{entry("A", "Mouse", 50, "mouse", t0), entry("B", "Keys", 70, std::nullopt, t0)};
  // Copies the saved list and moves its times by the same amount, so age is the one difference
  // that needsSave can see.
  auto later = [&](std::chrono::seconds by) {
    auto c = saved;
    for (auto& e : c) e.seenAt += by;
    return c;
  };
  // The limit includes its end: 299 s is not yet due, 300 s is.
  EXPECT_FALSE(needsSave(saved, later(299s)));
  EXPECT_TRUE(needsSave(saved, later(300s)));
  // From here the times stay equal, so a changed level or kind has to make the save due without
  // any waiting.
  auto level = saved;
  level[1].level = 69;
  EXPECT_TRUE(needsSave(saved, level));
  auto kind = saved;
  kind[1].kind = "keyboard";
  EXPECT_TRUE(needsSave(saved, kind));
  // One entry fewer is a change as well. The last case keeps the count, name and level and swaps
  // only the id, so comparing lengths or names would miss it.
  EXPECT_TRUE(needsSave(saved, {saved[0]}));
  EXPECT_TRUE(needsSave(saved, {saved[0], entry("C", "Keys", 70, std::nullopt, t0)}));
}

TEST(DeviceMemory, NamesShownAndTheLastSeenOrder) {
  EXPECT_EQ(cleaned({entry("1", "Device", 10, "mouse", t0), entry("2", "MX Master", 30, "mouse", t0)}).size(), 1u)
      << "a nameless mouse beside a named one is its ghost";
  // With no named mouse beside it, the blank entry is kept and takes its name from its kind.
  // "generic" and the unknown "lamp" give no name to show, so those two entries disappear.
  const auto alone = cleaned({entry("1", " ", 10, "mouse", t0), entry("3", "", 5, "generic", t0), entry("4", "Device", 5, "lamp", t0)});
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].name, "Mouse");
  EXPECT_EQ(displayName(std::string(" Buds "), std::nullopt), "Buds");
  EXPECT_EQ(displayName(std::nullopt, std::string("airpods")), "AirPods");

  // "y" is left out by id and "Connected" by name, matched despite the trailing blank and the
  // lower case. Newest leads with t0 + 1 s. Alpha and bravo tie at t0, and the result does not
  // keep their input order.
  const auto order = lastSeen({entry("b", "bravo", 1, std::nullopt, t0), entry("a", "Alpha", 1, std::nullopt, t0),
                               entry("n", "Newest", 1, std::nullopt, t0 + 1s), entry("x", "Connected", 1, std::nullopt, t0 + 2s),
                               entry("y", "Skipped", 1, std::nullopt, t0 + 3s)},
                              {"y"}, {"connected "});
  std::vector<std::string> names;
  for (const auto& e : order) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Newest", "Alpha", "bravo"}));

  struct Ago {
    std::chrono::seconds by;
    std::string text;
  };
  // The values sit on both sides of the steps, and units are cut, not rounded: 86399 s is 23 h,
  // and 20 days is 2 weeks. Days run up to 13, weeks start at 14, and a negative age reads as just
  // now.
  for (const auto& c : std::vector<Ago>{{-5s, "just now"},          {59s, "just now"},        {60s, "1 min ago"},
                                        {3600s, "1 h ago"},         {86399s, "23 h ago"},     {86400s, "yesterday"},
                                        {172799s, "yesterday"},     {13 * 86400s, "13 days ago"}, {14 * 86400s, "2 weeks ago"},
                                        {20 * 86400s, "2 weeks ago"}, {21 * 86400s, "3 weeks ago"}})
    EXPECT_EQ(seenAgo(t0, t0 + c.by), c.text) << c.by.count();
}

// A stored name, a name key and a name shown are trimmed of white space past ASCII too.
TEST(DeviceMemory, NamesAreTrimmedOfUnicodeWhiteSpace) {
  // No-break space, next line, line separator and ideographic space. Each takes two or three bytes
  // in UTF-8, so trimming byte by byte with an ASCII test would leave them in place.
  for (const std::string ws : {"\u00A0", "\u0085", "\u2028", "\u3000"}) {
    SCOPED_TRACE(::testing::PrintToString(ws));
    const std::string name = ws + "Desk Mouse" + ws;
    EXPECT_TRUE(validName(name));
    EXPECT_FALSE(validName("Device" + ws)) << "the bare word with a wide space around it";
    EXPECT_FALSE(validName(ws + ws));
    EXPECT_EQ(nameKey(name), "desk mouse");
    EXPECT_EQ(displayName(name, std::nullopt), "Desk Mouse");
    EXPECT_EQ(displayName("Device" + ws, std::string("mouse")), "Mouse");
    // The two spellings meet under one key, so the later sighting replaces the first, and the name
    // is stored without its wide spaces.
    const auto list = remember({{"A1", "Desk Mouse", 70, "mouse"}, {"B2", name, 60, "mouse"}}, {}, t0);
    ASSERT_EQ(list.size(), 1u) << "one device under one name key";
    EXPECT_EQ(list[0], entry("B2", "Desk Mouse", 60, "mouse", t0));
  }
}

class DeviceMemoryFile : public ::testing::Test {
 protected:
  platform::testing::TempDir dir;
  std::vector<std::string> lines;
  // Declared last because its path is built from dir and its callback writes into lines; both are
  // therefore destroyed after it. The fixture does not create the "Halvo" folder, so a first save
  // has to.
  DeviceMemoryStore store{dir.path() / "Halvo" / "device-memory.json", [this](const std::string& l) { lines.push_back(l); }};
  // Goes round the store to plant any text as its file. The stream is a temporary, closed at the
  // end of the statement, so a load that follows sees the whole text.
  void write(const std::string& text) {
    std::filesystem::create_directories(store.url().parent_path());
    std::ofstream(store.url()) << text;
  }
};

TEST_F(DeviceMemoryFile, LoadsSavesAndLeavesAnUnreadableFileAlone) {
  EXPECT_TRUE(store.load(t0).empty());
  EXPECT_TRUE(lines.empty()) << "no file is no error";

  const std::vector<Entry> entries{entry("AABBCCDDEEFF", "Buds", 80, "airpods", t0), entry("name:pen", "Pen", 20, std::nullopt, t0 - keptFor - 1s)};
  // save hands back the list it really wrote, which may be shorter than the one given; the load
  // further down is compared with that.
  const auto written = store.save(entries, t0);
  ASSERT_TRUE(written);
  ASSERT_EQ(written->size(), 1u) << "the save prunes";
  std::ifstream in(store.url());
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // Fixes the format to the byte: keys in alphabetical order, two blanks of indent, whole seconds
  // with a Z, and no line break at the end.
  EXPECT_EQ(text,
            "{\n  \"devices\": [\n    {\n      \"id\": \"AABBCCDDEEFF\",\n      \"kind\": \"airpods\",\n      \"level\": 80,\n"
            "      \"name\": \"Buds\",\n      \"seenAt\": \"2025-01-31T09:05:00Z\"\n    }\n  ],\n  \"version\": 1\n}");
  EXPECT_EQ(store.load(t0), *written);

  write(R"({"version": 2, "devices": [{"id": "x", "name": "X", "level": 3, "seenAt": "2025-01-31T09:05:00Z", "kind": null, "extra": 1}]})");
  ASSERT_EQ(store.load(t0).size(), 1u) << "another version and unknown keys read the same";
  EXPECT_EQ(store.load(t0)[0].kind, std::nullopt);

  // A missing level, a fraction of a second, a missing version, an array at the top, and no JSON.
  // One bad device spoils the whole file instead of being skipped.
  for (const char* bad : {R"({"version": 1, "devices": [{"id": "x", "name": "X", "seenAt": "2025-01-31T09:05:00Z"}]})",
                          R"({"version": 1, "devices": [{"id": "x", "name": "X", "level": 3, "seenAt": "2025-01-31T09:05:00.5Z"}]})",
                          R"({"devices": []})", "[]", "not json"}) {
    // The log only grows, so it is emptied each round for the count of one to hold.
    lines.clear();
    write(bad);
    EXPECT_TRUE(store.load(t0).empty()) << bad;
    ASSERT_EQ(lines.size(), 1u) << bad;
    // rfind with position 0 tests the start of the line. The reason in the brackets is left open,
    // so its wording may change.
    EXPECT_EQ(lines[0].rfind("Halvo devices: ignored the device memory at " + store.url().string() + ", it could not be read (", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("); starting empty"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(store.url())) << "left where it is";
  }

  // Success and emptiness are separate here: the result holds a value, and that value is an empty
  // list. The file is still written, replacing the bad text from the loop.
  const auto none = store.save({entry("old", "Old", 1, std::nullopt, t0 - keptFor - 1s)}, t0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  std::ifstream again(store.url());
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), "{\n  \"devices\": [],\n  \"version\": 1\n}");

  // A plain file stands where the parent folder would have to be, so the save fails, returns no
  // value and logs one line.
  DeviceMemoryStore blocked{dir.path() / "file" / "device-memory.json", [this](const std::string& l) { lines.push_back(l); }};
  std::ofstream(dir.path() / "file") << "in the way";
  lines.clear();
  EXPECT_FALSE(blocked.save(entries, t0));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Halvo devices: could not save the device memory to " + blocked.url().string() + " (", 0), 0u) << lines[0];
}

TEST_F(DeviceMemoryFile, TheBatteriesModelRemembersWhatItSees) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  Date now = t0;
  std::vector<DeviceBatteryManager::Device> report;
  // Builds a manager around a copy of the store with the same path, so the test can read through
  // store what the manager wrote. report, now and loop are captured by reference and must outlive
  // the managers.
  auto make = [&] {
    DeviceBatteryManager::Sources s;
    s.loop = &loop;
    s.systemReport = [&report] { return report; };
    s.bluetoothAnswer = [] { return DeviceBatteryManager::BluetoothAnswer::allowed; };
    s.memory = std::make_shared<DeviceMemoryStore>(store);
    s.now = [&now] { return now; };
    s.receiver = std::make_shared<ReceiverHIDReader>();
    return std::make_unique<DeviceBatteryManager>(std::move(s));
  };
  // Two sides at 60 and 40 are remembered as one level, 40, the lower of them.
  DeviceBatteryManager::Device buds;
  buds.name = "Buds";
  buds.address = "AABBCCDDEEFF";
  buds.kind = DeviceBatteryManager::Kind::airpods;
  buds.left = 60;
  buds.right = 40;
  DeviceBatteryManager::Device pen;
  pen.name = "Pen";
  pen.address = "E";
  pen.single = 30;
  report = {buds, pen};
  auto manager = make();
  manager->start();
  loop.runUntilIdle();
  ASSERT_EQ(manager->remembered.get().size(), 2u);
  EXPECT_EQ(manager->remembered.get()[0], entry("AABBCCDDEEFF", "Buds", 40, "airpods", t0));
  EXPECT_EQ(manager->remembered.get()[1].id, "name:pen") << "an address that is no 12-digit one gives the name";
  EXPECT_EQ(store.load(now).size(), 2u) << "saved at once: new devices";

  // Seen again a minute later: kept in memory, not written until five minutes have passed.
  now += 60s;
  // Two times have to move: now stamps the sightings, while clock fires the refresh. Moving clock
  // alone would refresh with seenAt still at t0.
  clock.advance(DeviceBatteryManager::refreshInterval);
  loop.runUntilIdle();
  EXPECT_EQ(manager->remembered.get()[1].seenAt, now);
  EXPECT_EQ(store.load(now)[1].seenAt, t0);
  // The minute's difference is below the 300 s limit, so the file still holds t0 until stop writes
  // it.
  manager->stop();
  EXPECT_EQ(store.load(now)[1].seenAt, now) << "stop writes what differs";

  // This one is never started, so its two entries can only come from the file.
  auto again = make();
  EXPECT_EQ(again->remembered.get().size(), 2u) << "loaded when made";
}

}  // namespace
}  // namespace halvo
