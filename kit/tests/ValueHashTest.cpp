// The plain timing and colour values hash by their numbers in order.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kit/Keyframes.hpp"
#include "kit/MotionSpring.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {
namespace {

// A value's numbers as a list, and back.
template <class T>
struct Numbers {
  // `of` and `make` have to be inverse to each other and use the same order of numbers. A slip in
  // either would make the helper below test a different value from the one it names.
  std::function<std::vector<double>(const T&)> of;
  std::function<T(const std::vector<double>&)> make;
};

// Equal values hash equal (-0 as 0); changing any one number, or swapping two unequal
// numbers, changes the hash.
template <class T>
void expectHashesByItsNumbersInOrder(const T& value, const Numbers<T>& n) {
  const auto numbers = n.of(value);
  // The value is taken apart and rebuilt first: equal numbers in a separate object must give the
  // same hash, and the changes below start from a sound round trip.
  EXPECT_EQ(n.make(numbers).hash(), value.hash());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    auto changed = numbers;
    // One number at a time, from a fresh copy, so a field left out of the hash is reported by its
    // index.
    changed[i] += 0.25;
    EXPECT_NE(n.make(changed).hash(), value.hash()) << "number " << i;
    for (std::size_t j = i + 1; j < numbers.size(); ++j) {
      // Swapping equal numbers gives back the same value, whose hash must not differ. In {0.3,
      // 0.1, 0.3, 1} this skips the pair 0 and 2.
      if (numbers[i] == numbers[j]) continue;
      auto swapped = numbers;
      std::swap(swapped[i], swapped[j]);
      EXPECT_NE(n.make(swapped).hash(), value.hash()) << "numbers " << i << " and " << j;
    }
  }
}

TEST(ValueHash, LookColorOverItsTwelveChannelsClassicFirst) {
  // The twelve channels are all different, so none of the 66 pairs is skipped in the swap check.
  const LookColor look{{0.1, 0.2, 0.3, 0.9}, {0.4, 0.5, 0.6, 0.7}, {0.05, 0.15, 0.25, 0.35}};
  const Numbers<LookColor> n{
      [](const LookColor& c) {
        std::vector<double> out;
        for (const auto* p : {&c.classic, &c.glass, &c.frosted}) out.insert(out.end(), {p->r, p->g, p->b, p->a});
        return out;
      },
      [](const std::vector<double>& v) {
        return LookColor{{v[0], v[1], v[2], v[3]}, {v[4], v[5], v[6], v[7]}, {v[8], v[9], v[10], v[11]}};
      }};
  expectHashesByItsNumbersInOrder(look, n);
  // The same three colours in another order are another look colour.
  EXPECT_NE((LookColor{look.glass, look.classic, look.frosted}).hash(), look.hash());
  // -0.0 equals 0 but has another bit pattern, so hashing the raw bits would give two equal
  // colours different hashes.
  EXPECT_EQ((LookColor{{-0.0, 0, 0, 1}, {}, {}}).hash(), (LookColor{{0, 0, 0, 1}, {}, {}}).hash());
}

TEST(ValueHash, CubicBezierOverItsFourNumbers) {
  const Numbers<CubicBezier> n{[](const CubicBezier& c) { return std::vector<double>{c.x1, c.y1, c.x2, c.y2}; },
                               [](const std::vector<double>& v) { return CubicBezier{v[0], v[1], v[2], v[3]}; }};
  expectHashesByItsNumbersInOrder(CubicBezier{0.42, 0, 0.58, 1}, n);
  // Holds 0.3 twice, which takes the helper through its skip for equal numbers.
  expectHashesByItsNumbersInOrder(CubicBezier{0.3, 0.1, 0.3, 1}, n);
  EXPECT_EQ((CubicBezier{0.42, -0.0, 0.58, 1}).hash(), (CubicBezier{0.42, 0, 0.58, 1}).hash());
}

TEST(ValueHash, SpringConfigOverBoth) {
  const Numbers<SpringConfig> n{[](const SpringConfig& c) { return std::vector<double>{c.response, c.damping}; },
                                [](const std::vector<double>& v) { return SpringConfig{v[0], v[1]}; }};
  expectHashesByItsNumbersInOrder(SpringConfig::standard(), n);
  expectHashesByItsNumbersInOrder(SpringConfig::reduced(), n);
}

}  // namespace
}  // namespace halvo
