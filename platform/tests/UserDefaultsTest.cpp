/*
 * Checks UserDefaults over memory and over a file: which domain answers a read, what the typed
 * getters refuse, and who hears of a change, when and on which thread. Recorder subscribes to
 * changed() and keeps each key with the thread it came on. The file tests open stores through
 * over(), handing it a RunLoop where changes made by others have to arrive, and run that loop
 * themselves. TempDir holds their files, and LogLines collects log output where it matters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "platform/Process.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LogLines.hpp"
#include "platform/tests/TempDir.hpp"

using namespace halvo::platform;

namespace {
struct Recorder {
  std::vector<std::string> keys;
  std::vector<std::thread::id> threads;
  // Declared last, so it is built after the two vectors its callback fills and destroyed before
  // them.
  Subscription sub;
  // The callback captures this, so a Recorder has to stay where it was built. It hears only what
  // happens after this point, which is why tests make it after their setup writes.
  explicit Recorder(UserDefaults& d)
      : sub(d.changed().connect([this](const std::string& key) {
          keys.push_back(key);
          threads.push_back(std::this_thread::get_id());
        })) {}
};
}  // namespace

TEST(UserDefaults, DomainsAreSearchedArgumentThenApplicationThenRegistration) {
  auto d = UserDefaults::inMemory();
  d->registerDefaults({{"k", "registered"}, {"only.registered", 1}});
  EXPECT_EQ(d->stringForKey("k"), "registered");
  d->set("k", "stored");
  EXPECT_EQ(d->stringForKey("k"), "stored");
  d->setArgument("k", PlistValue("argument"));
  EXPECT_EQ(d->stringForKey("k"), "argument");
  // Each layer is taken off in turn: nullopt clears the argument, and remove then deletes the
  // stored value. The registered value shows again because remove does not reach it.
  d->setArgument("k", std::nullopt);
  d->remove("k");
  EXPECT_EQ(d->stringForKey("k"), "registered");
  EXPECT_EQ(d->integerForKey("only.registered"), 1);
  EXPECT_FALSE(d->object("missing"));
  // The registration and argument domains are never persisted.
  EXPECT_EQ(d->persistentDomain().size(), 0u);
}

TEST(UserDefaults, TypedGettersGiveNothingForAnotherKind) {
  auto d = UserDefaults::inMemory();
  d->set("s", "on");
  d->set("i", 3);
  d->set("b", true);
  // Values are not converted between kinds: neither "on" nor 3 reads as a bool, and true does not
  // read as 1. The integer read as a double below is the exception.
  EXPECT_FALSE(d->boolForKey("s"));
  EXPECT_FALSE(d->boolForKey("i"));
  EXPECT_FALSE(d->integerForKey("b"));
  EXPECT_EQ(d->doubleForKey("i"), 3.0);  // integers also read as doubles
  EXPECT_FALSE(d->stringForKey("i"));
  EXPECT_FALSE(d->dataForKey("s"));
  EXPECT_FALSE(d->arrayForKey("s"));
  EXPECT_FALSE(d->dictionaryForKey("s"));
  EXPECT_EQ(d->boolForKey("b"), true);
  d->set("texts", PlistArray{"a", "b"});
  d->set("mixed", PlistArray{"a", 1});
  EXPECT_EQ(d->stringArrayForKey("texts"), (std::vector<std::string>{"a", "b"}));
  // One element of another kind makes the whole read fail; the getter does not return just the
  // "a".
  EXPECT_FALSE(d->stringArrayForKey("mixed"));
}

TEST(UserDefaults, OwnWritesAreAnnouncedSynchronouslyOnTheWritingThread) {
  auto d = UserDefaults::inMemory();
  Recorder r(*d);
  std::optional<PlistValue> seenInside;
  // This callback reads the store while the notice is being given, which would deadlock if set
  // still held a plain lock that object needs.
  auto sub = d->changed().connect([&](const std::string& key) { seenInside = d->object(key); });
  std::thread writer([&] { d->set("a", 1); });
  // The id has to be taken before join, since a joined thread object no longer has one.
  const auto writerId = writer.get_id();
  writer.join();
  ASSERT_EQ(r.keys, std::vector<std::string>{"a"});
  EXPECT_EQ(r.threads[0], writerId);
  EXPECT_EQ(seenInside, PlistValue(1));  // the value is in place when the notice comes
  d->set("a", 1);                        // the same value again still announces
  d->remove("a");
  d->setArgument("b", PlistValue(2));
  d->registerDefaults({{"c", 3}});  // registering announces nothing
  // The three entries for a are the write on the other thread, the repeated value and the removal.
  EXPECT_EQ(r.keys, (std::vector<std::string>{"a", "a", "a", "b"}));
}

TEST(UserDefaults, OutsideWritesAreAnnouncedOncePerChangedKey) {
  auto storage = std::make_unique<MemoryDefaultsStorage>();
  // The storage is about to be moved into d, so this raw pointer is the way to reach it
  // afterwards, and it is good only while d lives.
  auto* outside = storage.get();
  outside->apply("same", 1);
  UserDefaults d(std::move(storage));
  Recorder r(d);
  outside->writeFromOutside("new", "x");
  EXPECT_EQ(d.stringForKey("new"), "x");
  // An outside write is compared with the value already known, unlike an own write, which
  // announces even an equal value.
  outside->writeFromOutside("same", 1);  // unchanged: nothing to say
  outside->writeFromOutside("same", std::nullopt);
  EXPECT_EQ(r.keys, (std::vector<std::string>{"new", "same"}));
  EXPECT_FALSE(d.object("same"));
}

TEST(UserDefaults, ConcurrentWritersAllLand) {
  auto d = UserDefaults::inMemory();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      for (int i = 0; i < 200; ++i) d->set("k" + std::to_string(t) + "." + std::to_string(i), i);
#pragma GCC diagnostic pop
    });
  for (auto& t : threads) t.join();
  // Four threads write 200 keys each, with names like k2.17 that no other thread uses, so a lost
  // write shows as a count below 800.
  EXPECT_EQ(d->persistentDomain().size(), 800u);
}

// ---- the file-backed domain

namespace fs = std::filesystem;
using halvo::platform::testing::LogLines;
using halvo::platform::testing::TempDir;

namespace {

// Every call makes a separate store with its own storage, so two calls on one file behave like two
// programs sharing it.
std::unique_ptr<UserDefaults> over(const fs::path& file, RunLoop* loop) {
  return std::make_unique<UserDefaults>(std::make_unique<FileDefaultsStorage>(file, loop));
}
}  // namespace

TEST(FileDefaults, ValuesOfEveryKindSurviveARestart) {
  TempDir dir;
  const auto file = dir / "domain.json";
  const PlistDict all{{"b", true},
                      {"i", 42},
                      {"d", 1.0},
                      {"s", "text"},
                      {"data", Bytes{1, 2, 3}},
                      {"date", Clock::WallTime(std::chrono::seconds(1767225600))},
                      {"a", PlistArray{"x", 2}},
                      {"dict", PlistDict{{"nested", false}}}};
  {
    // The inner scope destroys this store before the next one opens the file, so what is read back
    // can only come from disk.
    auto d = over(file, nullptr);
    for (const auto& [k, v] : all) d->set(k, v);
  }
  auto again = over(file, nullptr);
  EXPECT_EQ(again->persistentDomain(), all);
  EXPECT_EQ(again->doubleForKey("d"), 1.0);
  EXPECT_FALSE(again->integerForKey("d"));  // still a double after the trip
  struct stat st {};
  ::stat(file.c_str(), &st);
  // The mask 077 picks the permission bits of group and others. A mode of 0600 leaves 0 and
  // passes, while 0644 leaves 044 and fails.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(FileDefaults, UnreadableFileIsMovedAsideAndTheProgramStartsEmpty) {
  // Three ways to be unreadable: text cut off inside a string, valid JSON that is an array at the
  // top, and an object holding a null.
  const char* bad[] = {"{\"notch.look.v1\": \"gla", "[1, 2]", "{\"k\": null}"};
  for (const char* content : bad) {
    SCOPED_TRACE(content);
    TempDir dir;
    const auto file = dir / "com.pelk27w.halvo.json";
    ASSERT_TRUE(writeDurably(file, bytesOf(content)));
    LogLines log;
    auto d = over(file, nullptr);
    EXPECT_TRUE(d->persistentDomain().empty());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Halvo Defaults: moved com.pelk27w.halvo.json aside"), std::string::npos)
        << log.lines[0];
    EXPECT_NE(log.lines[0].find("empty defaults ("), std::string::npos) << log.lines[0];
    // Kept, never deleted, under the unreadable marker.
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("com.pelk27w.halvo.json.unreadable-")) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(stringOf(readFile(kept[0]).value()), content);
    // Writing starts a fresh file.
    d->set("k", 1);
    // A second store is opened so that the value is read from the new file and not from d's
    // memory.
    EXPECT_EQ(over(file, nullptr)->integerForKey("k"), 1);
  }
}

TEST(FileDefaults, TwoWritersOfOneFileKeepEachOthersKeys) {
  TempDir dir;
  const auto file = dir / "d.json";
  auto a = over(file, nullptr);
  auto b = over(file, nullptr);  // has not seen a's write when it writes
  a->set("from.a", 1);
  // b has to merge its key into what the file holds now. Writing out just what it loaded would
  // drop from.a.
  b->set("from.b", 2);
  a->remove("gone");
  auto c = over(file, nullptr);
  EXPECT_EQ(c->integerForKey("from.a"), 1);
  EXPECT_EQ(c->integerForKey("from.b"), 2);
}

// Several keys saved at once land together beside another writer's, each announced, over
// the file and over memory alike.
TEST(FileDefaults, SeveralKeysSetAtOnceLandTogetherAndEachIsAnnounced) {
  TempDir dir;
  const auto file = dir / "d.json";
  auto other = over(file, nullptr);
  other->set("from.other", "kept");
  const PlistDict values{{"b", true}, {"d", 0.81}, {"s", "longer"}};
  auto d = over(file, nullptr);  // has not seen the other's write
  std::vector<std::unique_ptr<UserDefaults>> memory;
  memory.push_back(UserDefaults::inMemory());
  for (UserDefaults* defaults : {d.get(), memory[0].get()}) {
    Recorder heard(*defaults);
    defaults->setAll(values);
    // The notices follow the dictionary's key order, one for each key, although the values are
    // saved together.
    EXPECT_EQ(heard.keys, (std::vector<std::string>{"b", "d", "s"}));
    EXPECT_EQ(defaults->doubleForKey("d"), 0.81);
  }
  auto again = over(file, nullptr);
  EXPECT_EQ(again->persistentDomain(), (PlistDict{{"b", true}, {"d", 0.81}, {"s", "longer"}, {"from.other", "kept"}}));
}

TEST(FileDefaults, ChangesByAnotherInstanceAreAnnouncedOnTheLoop) {
  TempDir dir;
  const auto file = dir / "d.json";
  RunLoop loop;
  auto a = over(file, &loop);
  auto b = over(file, &loop);
  Recorder heardA(*a), heardB(*b);

  a->set("shared.key", "v1");
  EXPECT_EQ(heardA.keys, std::vector<std::string>{"shared.key"});  // at once, on the writer
  EXPECT_TRUE(heardB.keys.empty());                                 // not before the loop runs
  ASSERT_TRUE(loop.runUntil([&] { return !heardB.keys.empty(); }));
  // Runs whatever is still queued, so that a second notice for the same change would show up in
  // the checks below.
  loop.runUntilIdle();
  EXPECT_EQ(heardB.keys, std::vector<std::string>{"shared.key"});
  EXPECT_EQ(heardB.threads[0], std::this_thread::get_id());
  EXPECT_EQ(b->stringForKey("shared.key"), "v1");
  // a's own write, seen again through the watch, is not announced a second time.
  EXPECT_EQ(heardA.keys.size(), 1u);

  b->remove("shared.key");
  // The second key a hears is the removal by b; the first was its own write.
  ASSERT_TRUE(loop.runUntil([&] { return heardA.keys.size() == 2; }));
  EXPECT_FALSE(a->object("shared.key"));
}

TEST(FileDefaults, ChangesByAnotherProcessAreAnnouncedOncePerKey) {
  TempDir dir;
  const auto file = dir / "d.json";
  RunLoop loop;
  auto d = over(file, &loop);
  // These three writes come before the Recorder, so the keys it collects are from the outside
  // change alone.
  d->set("kept", 1);
  d->set("changed", 1);
  d->set("removed", 1);
  Recorder heard(*d);
  // Another program rewrites the file in place, the way an editor might.
  auto r = runProcess({.executable = "/bin/sh",
                       .arguments = {"-c", "printf '%s' \"$1\" > \"$2\"", "sh",
                                     R"({"kept": 1, "changed": 2, "added": "x"})", file.string()}});
  ASSERT_TRUE(r && r->exitCode == 0);
  ASSERT_TRUE(loop.runUntil([&] { return heard.keys.size() >= 3; }));
  loop.runUntilIdle();
  // The order of the notices is not part of the check. "kept" has the same value in both versions
  // of the file, so it must not appear.
  std::sort(heard.keys.begin(), heard.keys.end());
  EXPECT_EQ(heard.keys, (std::vector<std::string>{"added", "changed", "removed"}));
  EXPECT_EQ(d->integerForKey("changed"), 2);
}

TEST(FileDefaults, FileHalfwayThroughAnOutsideWriteIsLeftAlone) {
  TempDir dir;
  const auto file = dir / "d.json";
  RunLoop loop;
  auto d = over(file, &loop);
  d->set("k", 1);
  // Lets the store deal with its own write first, so that what follows comes from the outside
  // write.
  loop.runUntilIdle();
  Recorder heard(*d);
  LogLines log;
  // Another program has written half of its file so far.
  auto r = runProcess({.executable = "/bin/sh", .arguments = {"-c", "printf '{\"k\": ' > \"$1\"", "sh", file.string()}});
  ASSERT_TRUE(r && r->exitCode == 0);
  loop.runUntilIdle();
  EXPECT_TRUE(heard.keys.empty());
  // A running store keeps its last good values while the file cannot be parsed. At startup there
  // are none to keep, and there such a file is moved aside.
  EXPECT_EQ(d->integerForKey("k"), 1);
  EXPECT_TRUE(fs::exists(file));  // not moved aside while it may still be written
  EXPECT_TRUE(log.lines.empty());
}
