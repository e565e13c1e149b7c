#include <gtest/gtest.h>

#include <thread>

#include "platform/UserDefaults.hpp"

using namespace halvo::platform;

namespace {
struct Recorder {
  std::vector<std::string> keys;
  std::vector<std::thread::id> threads;
  Subscription sub;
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
  EXPECT_FALSE(d->boolForKey("s"));
  EXPECT_FALSE(d->boolForKey("i"));
  EXPECT_FALSE(d->integerForKey("b"));
  EXPECT_EQ(d->doubleForKey("i"), 3.0);  // integers also read as doubles
  EXPECT_FALSE(d->stringForKey("i"));
  EXPECT_FALSE(d->dataForKey("s"));
  EXPECT_FALSE(d->arrayForKey("s"));
  EXPECT_FALSE(d->dictionaryForKey("s"));
  EXPECT_EQ(d->boolForKey("b"), true);
}

TEST(UserDefaults, OwnWritesAreAnnouncedSynchronouslyOnTheWritingThread) {
  auto d = UserDefaults::inMemory();
  Recorder r(*d);
  std::optional<PlistValue> seenInside;
  auto sub = d->changed().connect([&](const std::string& key) { seenInside = d->object(key); });
  std::thread writer([&] { d->set("a", 1); });
  const auto writerId = writer.get_id();
  writer.join();
  ASSERT_EQ(r.keys, std::vector<std::string>{"a"});
  EXPECT_EQ(r.threads[0], writerId);
  EXPECT_EQ(seenInside, PlistValue(1));  // the value is in place when the notice comes
  d->set("a", 1);                        // the same value again still announces
  d->remove("a");
  d->setArgument("b", PlistValue(2));
  d->registerDefaults({{"c", 3}});  // registering announces nothing
  EXPECT_EQ(r.keys, (std::vector<std::string>{"a", "a", "a", "b"}));
}

TEST(UserDefaults, OutsideWritesAreAnnouncedOncePerChangedKey) {
  auto storage = std::make_unique<MemoryDefaultsStorage>();
  auto* outside = storage.get();
  outside->apply("same", 1);
  UserDefaults d(std::move(storage));
  Recorder r(d);
  outside->writeFromOutside("new", "x");
  EXPECT_EQ(d.stringForKey("new"), "x");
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
      for (int i = 0; i < 200; ++i) d->set("k" + std::to_string(t) + "." + std::to_string(i), i);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(d->persistentDomain().size(), 800u);
}
