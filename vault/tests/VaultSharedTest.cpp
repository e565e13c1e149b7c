/*
 * Runs random writes on the shared vector and map and the same writes on a plain standard
 * container, then compares the two after each round. Each round first copies the container, so the
 * write happens while its contents may be shared, and the copy is checked afterwards for leaks.
 * Separate tests cover lookup by key, the text kept per chunk and building a map from a list of
 * entries. The seeds are fixed, so the round number in a failure message helps to find the failing
 * write again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <random>
#include <string>
#include <vector>

#include "vault/VaultSharedMap.hpp"
#include "vault/VaultSharedVector.hpp"

namespace halvo {
namespace {

using Vec = VaultSharedVector<int, 4>;
using Map = VaultSharedMap<int, std::string, std::less<int>, 4>;

std::vector<int> items(const Vec& v) { return {v.begin(), v.end()}; }
// Collecting into a std::map drops repeated keys, which is why the tests also compare size() with
// the plain map.
std::map<int, std::string> entries(const Map& m) {
  std::map<int, std::string> out;
  for (const auto& [k, v] : m) out.emplace(k, v);
  return out;
}

// Random writes to a copy, checked against std::vector; the copy it was made from must
// never see them, whichever chunks the two share.
TEST(VaultSharedVector, WritesToACopyLeaveTheOriginalAndMatchAPlainVector) {
  std::mt19937 random(7);
  Vec shared;
  std::vector<int> plain;
  for (int round = 0; round < 400; ++round) {
    // Taken before the write and dropped at the end of the round, so every write here meets a
    // vector that has a second owner.
    Vec before = shared;
    auto beforePlain = plain;
    int value = static_cast<int>(random() % 50);
    switch (random() % 5) {
      case 0:
        shared.push_back(value);
        plain.push_back(value);
        break;
      case 3: {
        // Written through iterators, as the outbox's owners do.
        for (auto& x : shared)
          if (x % 5 == value % 5) ++x;
        for (auto& x : plain)
          if (x % 5 == value % 5) ++x;
        // back() on an empty std::vector is undefined, so both sides skip these writes. With one
        // element, back and middle are the same slot and value + 1 wins on both sides.
        if (!plain.empty()) {
          shared.back() = value;
          plain.back() = value;
          auto it = std::next(shared.begin(), static_cast<std::ptrdiff_t>(plain.size() / 2));
          *it = value + 1;
          plain[plain.size() / 2] = value + 1;
        }
        break;
      }
      case 4: {
        auto it = std::find_if(shared.rbegin(), shared.rend(), [&](int x) { return x % 3 == value % 3; });
        auto pt = std::find_if(plain.rbegin(), plain.rend(), [&](int x) { return x % 3 == value % 3; });
        // Both searches must agree on a miss before either iterator is written through; a hit is
        // the last match, since the walk runs backwards.
        ASSERT_EQ(it == shared.rend(), pt == plain.rend());
        if (pt != plain.rend()) *it = *pt = value * 2;
        break;
      }
      case 1: {
        // Value 9, for example, replaces the first element with remainder 2 by 109, and the result
        // tells whether there was one.
        bool done = shared.replaceFirst([&](int x) { return x % 7 == value % 7; }, value + 100);
        auto it = std::find_if(plain.begin(), plain.end(), [&](int x) { return x % 7 == value % 7; });
        EXPECT_EQ(done, it != plain.end());
        if (it != plain.end()) *it = value + 100;
        break;
      }
      case 2: {
        auto removed = shared.eraseIf([&](int x) { return x % 11 == value % 11; });
        auto end = std::remove_if(plain.begin(), plain.end(), [&](int x) { return x % 11 == value % 11; });
        // Counted before the erase below, while the tail left by remove_if still shows how many
        // elements went.
        EXPECT_EQ(removed, static_cast<std::size_t>(plain.end() - end));
        plain.erase(end, plain.end());
        break;
      }
    }
    ASSERT_EQ(items(shared), plain) << "round " << round;
    // The const reference picks the read-only reverse iterators; case 4 uses the writable ones.
    const Vec& readOnly = shared;
    ASSERT_EQ(std::vector<int>(readOnly.rbegin(), readOnly.rend()), std::vector<int>(plain.rbegin(), plain.rend()));
    ASSERT_EQ(shared.size(), plain.size());
    ASSERT_EQ(items(before), beforePlain) << "round " << round;
    // A round can leave the contents as they were, for instance when eraseIf matches nothing, so
    // equality is compared with the plain result rather than expected to be false.
    EXPECT_EQ(before == shared, beforePlain == plain);
    if (!plain.empty()) {
      EXPECT_EQ(shared[plain.size() - 1], plain.back());
    }
  }
}

struct Keyed {
  std::string key;
  int value = 0;
  bool operator==(const Keyed&) const = default;
};
// The view points into the element's own key, so it must not outlive that element or a change to
// its key.
struct KeyOfKeyed {
  std::string_view operator()(const Keyed& k) const { return k.key; }
};
using KeyedVec = VaultSharedVector<Keyed, 4, KeyOfKeyed>;

// Appends don't check for an existing key, so duplicates occur and the first one in order is the
// right answer. The pointer holds only until the vector is next written.
const Keyed* firstOf(const std::vector<Keyed>& plain, const std::string& key) {
  auto it = std::find_if(plain.begin(), plain.end(), [&](const Keyed& k) { return k.key == key; });
  return it == plain.end() ? nullptr : &*it;
}

// The index must find what a walk finds, through every kind of write and in the copy a
// write was made beside, also after long runs of appends.
TEST(VaultSharedVector, FindByKeyMatchesAWalkThroughEveryWrite) {
  std::mt19937 random(11);
  KeyedVec shared;
  std::vector<Keyed> plain;
  auto key = [&] { return "k" + std::to_string(random() % 300); };
  for (int round = 0; round < 3000; ++round) {
    KeyedVec before = shared;
    auto beforePlain = plain;
    auto k = key();
    int value = static_cast<int>(random() % 1000);
    switch (random() % 10) {
      case 0: {  // a replacement under another key
        // The old key must stop leading to this slot, and a later element with that old key may
        // now be the first.
        bool done = shared.replaceFirst([&](const Keyed& x) { return x.value % 7 == value % 7; }, Keyed{k, value});
        auto it = std::find_if(plain.begin(), plain.end(), [&](const Keyed& x) { return x.value % 7 == value % 7; });
        EXPECT_EQ(done, it != plain.end());
        if (it != plain.end()) *it = Keyed{k, value};
        break;
      }
      case 1: {
        shared.eraseIf([&](const Keyed& x) { return x.value % 13 == value % 13; });
        std::erase_if(plain, [&](const Keyed& x) { return x.value % 13 == value % 13; });
        break;
      }
      case 2:
        if (!plain.empty()) {  // a key changed through an iterator
          auto at = static_cast<std::ptrdiff_t>(random() % plain.size());
          // Nothing tells the vector that the key changed, only that a writable iterator was used,
          // yet the next lookup must see it.
          std::next(shared.begin(), at)->key = k;
          plain[static_cast<std::size_t>(at)].key = k;
        }
        break;
      case 3: {
        bool done = shared.replaceByKey(Keyed{k, value});
        auto it = std::find_if(plain.begin(), plain.end(), [&](const Keyed& x) { return x.key == k; });
        EXPECT_EQ(done, it != plain.end());
        if (it != plain.end()) *it = Keyed{k, value};
        break;
      }
      default:
        shared.push_back(Keyed{k, value});
        plain.push_back(Keyed{k, value});
    }
    // Steps of 7 probe 43 of the 300 possible keys each round, both present and absent ones.
    for (int probe = 0; probe < 300; probe += 7) {
      std::string name = "k";
      name += std::to_string(probe);
      auto* want = firstOf(plain, name);
      auto* got = shared.findByKey(name);
      ASSERT_EQ(got == nullptr, want == nullptr) << "round " << round << " " << name;
      if (got) {
        ASSERT_EQ(*got, *want) << "round " << round;
      }
      auto* wantBefore = firstOf(beforePlain, name);
      auto* gotBefore = before.findByKey(name);
      ASSERT_EQ(gotBefore == nullptr, wantBefore == nullptr) << "round " << round << " " << name;
      if (gotBefore) {
        ASSERT_EQ(*gotBefore, *wantBefore) << "round " << round;
      }
    }
  }
}

TEST(VaultSharedVector, AChunkTextIsKeptUntilTheChunkIsWritten) {
  // Four elements fill a chunk, so these five make two: 1 to 4, and 5 alone. The counter shows how
  // many chunk texts were really made.
  Vec v{1, 2, 3, 4, 5};
  int made = 0;
  auto text = [&](std::span<const int> chunk) {
    ++made;
    std::string s;
    for (int x : chunk) s += std::to_string(x) + ",";
    return s;
  };
  auto all = [&](const Vec& of) {
    std::string out;
    for (std::size_t c = 0; c < of.chunkCount(); ++c) of.appendChunkText(c, out, text);
    return out;
  };
  EXPECT_EQ(all(v), "1,2,3,4,5,");
  EXPECT_EQ(made, 2);
  EXPECT_EQ(all(v), "1,2,3,4,5,");
  EXPECT_EQ(made, 2);

  // Written in place (one owner) and written in a copy: both make the text again.
  v.replaceFirst([](int x) { return x == 2; }, 20);
  EXPECT_EQ(all(v), "1,20,3,4,5,");
  EXPECT_EQ(made, 3);
  Vec copy = v;
  copy.push_back(6);
  EXPECT_EQ(all(copy), "1,20,3,4,5,6,");
  EXPECT_EQ(all(v), "1,20,3,4,5,");
  // Only the copy's last chunk, now 5 and 6, needed a new text; the first chunk's text served both
  // vectors, and the original kept its own for 5.
  EXPECT_EQ(made, 4);
  copy.eraseIf([](int x) { return x == 1; });
  EXPECT_EQ(all(copy), "20,3,4,5,6,");
  EXPECT_EQ(all(v), "1,20,3,4,5,");
}

TEST(VaultSharedMap, WritesToACopyLeaveTheOriginalAndMatchAStdMap) {
  std::mt19937 random(11);
  Map shared;
  std::map<int, std::string> plain;
  for (int round = 0; round < 600; ++round) {
    Map before = shared;
    auto beforePlain = plain;
    int key = static_cast<int>(random() % 80);
    auto value = std::to_string(round);
    switch (random() % 4) {
      case 0: EXPECT_EQ(shared.insert_or_assign(key, value), plain.insert_or_assign(key, value).second); break;
      // Unlike insert_or_assign, emplace must leave the value of an existing key alone.
      case 1: EXPECT_EQ(shared.emplace(key, value), plain.emplace(key, value).second); break;
      // A missing key starts as an empty string, so it ends up as "x" on both sides.
      case 2: shared[key] += "x", plain[key] += "x"; break;
      case 3: EXPECT_EQ(shared.erase(key), plain.erase(key)); break;
    }
    ASSERT_EQ(entries(shared), plain) << "round " << round;
    ASSERT_EQ(shared.size(), plain.size());
    ASSERT_EQ(entries(before), beforePlain) << "round " << round;
    EXPECT_EQ(before == shared, beforePlain == plain);
    // Keys run from 0 to 79, so -1 and 100 fall before the first and after the last entry.
    for (int probe : {key, key + 1, -1, 100}) {
      auto it = shared.find(probe);
      ASSERT_EQ(it != shared.end(), plain.contains(probe));
      if (it != shared.end()) {
        EXPECT_EQ(it->second, plain.at(probe));
      }
    }
  }
  EXPECT_THROW((void)shared.at(1000), std::out_of_range);
}

// A map cut from sorted entries reads and takes writes as one built by inserts; entries
// out of order are inserted, the later value for a key kept.
TEST(VaultSharedMap, AMapFromSortedEntriesMatchesOneBuiltByInserts) {
  std::mt19937 random(5);
  // The sizes include empty, and counts just below, at and just above 4, the map's size parameter.
  for (std::size_t count : {0, 1, 3, 4, 5, 8, 9, 30}) {
    for (bool ordered : {true, false}) {
      std::vector<std::pair<int, std::string>> given;
      // Entry i gets a key from 3i to 3i + 2, so keys rise without repeats and leave gaps for
      // later inserts.
      for (std::size_t i = 0; i < count; ++i) given.emplace_back(static_cast<int>(i * 3 + random() % 3), std::to_string(i));
      if (!ordered) std::shuffle(given.begin(), given.end(), random);
      // Repeats the first entry's key at the end, so "again" must replace the earlier value.
      if (!ordered && count > 1) given.push_back({given.front().first, "again"});
      std::map<int, std::string> plain;
      for (const auto& [k, v] : given) plain.insert_or_assign(k, v);
      auto shared = Map::fromSorted(given);
      ASSERT_EQ(entries(shared), plain) << count;
      ASSERT_EQ(shared.size(), plain.size());
      Map inserted;
      for (const auto& [k, v] : given) inserted.insert_or_assign(k, v);
      // Equality must depend on the entries alone, not on how each map was built.
      EXPECT_TRUE(shared == inserted);
      for (int round = 0; round < 60; ++round) {
        Map before = shared;
        auto beforePlain = plain;
        // The + 4 keeps the modulus above zero for an empty map and lets writes land past the last
        // key.
        int key = static_cast<int>(random() % (count * 3 + 4));
        switch (random() % 3) {
          case 0: EXPECT_EQ(shared.insert_or_assign(key, "w"), plain.insert_or_assign(key, "w").second); break;
          case 1: shared[key] += "x", plain[key] += "x"; break;
          case 2: EXPECT_EQ(shared.erase(key), plain.erase(key)); break;
        }
        ASSERT_EQ(entries(shared), plain) << count << " round " << round;
        ASSERT_EQ(entries(before), beforePlain) << count << " round " << round;
        // Covers every key a write can reach, with one more on either side.
        for (int probe = -1; probe <= static_cast<int>(count * 3 + 4); ++probe) {
          ASSERT_EQ(shared.contains(probe), plain.contains(probe)) << probe;
        }
      }
    }
  }
}

}  // namespace
}  // namespace halvo
