// Read tracking at scale: a value read by many readers records each read in constant
// time, and a change still tells each live reader exactly once.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/Observation.hpp"

namespace {

using halvo::platform::Published;
namespace detail = halvo::platform::detail;

struct CountingReader final : detail::Reader {
  int told = 0;
  void invalidated() override { ++told; }
};

// Every reader reads the value `readsEach` times in its own scope, as rows of one list
// reading the same setting do.
std::vector<std::shared_ptr<CountingReader>> readAll(const Published<int>& value, int readers, int readsEach) {
  std::vector<std::shared_ptr<CountingReader>> out;
  for (int i = 0; i < readers; ++i) {
    auto r = std::make_shared<CountingReader>();
    detail::TrackingScope scope(r);
    for (int k = 0; k < readsEach; ++k) (void)value.get();
    out.push_back(std::move(r));
  }
  return out;
}

TEST(ObservationScale, WorkPerReadStaysFlatAsReadersGrow) {
  // The old scan looked at every earlier reader on each read: about n/2 entries a read.
  constexpr double kMaxEntriesPerRead = 12;
  for (int readers : {1, 100, 10'000}) {
    SCOPED_TRACE(readers);
    Published<int> value(0);
    const auto before = detail::readerEntriesVisited();
    auto held = readAll(value, readers, 3);
    const double perRead =
        static_cast<double>(detail::readerEntriesVisited() - before) / (static_cast<double>(readers) * 3);
    EXPECT_LE(perRead, kMaxEntriesPerRead);
    value.set(1);
    int toldOnce = 0;
    for (auto& r : held) toldOnce += r->told == 1;
    EXPECT_EQ(toldOnce, readers);
    // Told readers forgot the value: a second change tells no one.
    value.set(2);
    for (auto& r : held) ASSERT_EQ(r->told, 1);
  }
}

TEST(ObservationScale, DeadReadersAreSweptAndNewOnesAtTheirAddressAreTold) {
  Published<int> value(0);
  const auto before = detail::readerEntriesVisited();
  constexpr int kRounds = 2'000;
  std::vector<std::shared_ptr<CountingReader>> kept;
  // Readers come and go (rows scrolled out); one in ten stays. A new reader often lands
  // where a dead one lived, and must still be told.
  for (int i = 0; i < kRounds; ++i) {
    auto r = std::make_shared<CountingReader>();
    {
      detail::TrackingScope scope(r);
      (void)value.get();
    }
    if (i % 10 == 0) kept.push_back(r);
  }
  const double perRead = static_cast<double>(detail::readerEntriesVisited() - before) / kRounds;
  EXPECT_LE(perRead, 12.0);
  // The last reader read after all the deaths: it is told, like every kept one.
  auto last = std::make_shared<CountingReader>();
  {
    detail::TrackingScope scope(last);
    (void)value.get();
  }
  value.set(1);
  EXPECT_EQ(last->told, 1);
  for (auto& r : kept) ASSERT_EQ(r->told, 1);
}

TEST(ObservationScale, NestedScopesEachRecordTheirOwnRead) {
  Published<int> value(0);
  auto outer = std::make_shared<CountingReader>();
  std::vector<std::shared_ptr<CountingReader>> inner;
  {
    detail::TrackingScope a(outer);
    (void)value.get();
    // More inner readers than a value scans before indexing them, then the outer reads again.
    for (int i = 0; i < 20; ++i) {
      auto r = std::make_shared<CountingReader>();
      detail::TrackingScope b(r);
      (void)value.get();
      inner.push_back(r);
    }
    (void)value.get();
  }
  value.set(1);
  EXPECT_EQ(outer->told, 1);
  for (auto& r : inner) ASSERT_EQ(r->told, 1);
}

}  // namespace
