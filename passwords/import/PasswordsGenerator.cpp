/*
 * Draws passwords, either characters from a pool of classes or words from a list, and works out
 * how many bits of choice each draw holds. Random bytes come from a source the caller passes in
 * and wait in a buffer local to the call; topUp refills it and takeWord removes four bytes at a
 * time, so topUp has to run before each takeWord. On that pair uniformIndex builds even choices,
 * and a failing source ends the whole draw with its error.
 */
#include "passwords/import/PasswordsGenerator.hpp"


#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "vault/SyncWordList.hpp"
#include "platform/Random.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace {

// To capitalise, words pairs this with upper by position, so both must keep the same letter order.
constexpr std::string_view passwordsGeneratorLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view digits = "0123456789";
constexpr std::string_view symbols = "!@#$%&*-_=+?^~";
constexpr std::size_t fetchBytes = 64;

std::vector<std::string_view> classesOf(bool numbers, bool withSymbols) {
  std::vector<std::string_view> classes = {passwordsGeneratorLower, upper};
  if (numbers) classes.push_back(digits);
  if (withSymbols) classes.push_back(symbols);
  return classes;
}

platform::Result<void, PasswordsGenerator::Failure> topUp(platform::Bytes& buffer,
                                                       const PasswordsGenerator::RandomSource& source) {
  // No length is checked in takeWord, so a source must return at least the bytes it was asked for;
  // one fetch of 64 covers 16 words.
  if (buffer.size() >= 4) return {};
  auto more = source(fetchBytes);
  if (!more) return std::unexpected(more.error());
  buffer.insert(buffer.end(), more->begin(), more->end());
  return {};
}

std::uint32_t takeWord(platform::Bytes& buffer) {
  std::uint32_t v = (std::uint32_t(buffer[0]) << 24) | (std::uint32_t(buffer[1]) << 16) |
                    (std::uint32_t(buffer[2]) << 8) | std::uint32_t(buffer[3]);
  buffer.erase(buffer.begin(), buffer.begin() + 4);
  return v;
}

}  // namespace

platform::Result<platform::Bytes, PasswordsGenerator::Failure> PasswordsGenerator::randomBytes(std::size_t count) {
  platform::Bytes out(count, 0);
  if (!platform::trySecureRandom(out)) {
    return std::unexpected(Failure{static_cast<std::int32_t>(-1)});
  }
  return out;
}

platform::Result<std::uint32_t, PasswordsGenerator::Failure> PasswordsGenerator::uniformIndex(
    std::uint32_t n, platform::Bytes& buffer, const RandomSource& source) {
  // Values from limit up are thrown away, since a plain remainder would favour small results. For
  // n = 10 limit is 4294967290, and the top six values are drawn again. n must not be 0.
  const std::uint64_t limit = ((std::uint64_t(1) << 32) / n) * n;
  while (true) {
    if (auto ok = topUp(buffer, source); !ok) return std::unexpected(ok.error());
    std::uint32_t v = takeWord(buffer);
    if (v < limit) return v % n;
  }
}

platform::Result<PasswordsGenerator::Generated, PasswordsGenerator::Failure> PasswordsGenerator::characters(
    std::int64_t length, bool numbers, bool withSymbols, const RandomSource& source) {
  auto l = static_cast<std::size_t>(std::clamp<std::int64_t>(length, 8, 64));
  auto classes = classesOf(numbers, withSymbols);
  std::string pool;
  for (auto c : classes) pool += c;
  platform::Bytes buffer;
  // A password missing a class is dropped whole instead of patched, which leaves the acceptable
  // passwords equally likely, as characterBits counts them.
  for (int attempt = 0; attempt < characterAttempts; ++attempt) {
    std::string drawn;
    drawn.reserve(l);
    for (std::size_t i = 0; i < l; ++i) {
      auto at = uniformIndex(static_cast<std::uint32_t>(pool.size()), buffer, source);
      if (!at) return std::unexpected(at.error());
      drawn.push_back(pool[*at]);
    }
    bool everyClass = std::all_of(classes.begin(), classes.end(), [&drawn](std::string_view cls) {
      return drawn.find_first_of(cls) != std::string::npos;
    });
    if (!everyClass) continue;
    Generated g;
    g.password = std::move(drawn);
    g.recipe.kind = Recipe::Case::characters;
    // The recipe keeps the length as asked, while the draw and characterBits both clamp it to 8 to
    // 64.
    g.recipe.length = length;
    g.recipe.numbers = numbers;
    g.recipe.symbols = withSymbols;
    g.bits = characterBits(length, numbers, withSymbols);
    return g;
  }
  return std::unexpected(Failure{noAcceptablePassword});
}

platform::Result<PasswordsGenerator::Generated, PasswordsGenerator::Failure> PasswordsGenerator::words(
    std::int64_t count, const std::string& separator, bool capitals, bool number, const RandomSource& source) {
  auto c = static_cast<std::size_t>(std::clamp<std::int64_t>(count, 3, 10));
  double bits = 11.0 * static_cast<double>(c);
  const auto& list = syncWordList();
  platform::Bytes buffer;
  std::vector<std::string> chosen;
  for (std::size_t i = 0; i < c; ++i) {
    if (auto ok = topUp(buffer, source); !ok) return std::unexpected(ok.error());
    std::uint32_t v = takeWord(buffer);
    // The low eleven bits give 0 to 2047, one index for each of the 2,048 words, so no value needs
    // rejecting and each word adds the 11 bits counted above.
    std::string word(list[v & 0x7FF]);
    if (capitals && !word.empty()) {
      if (auto at = passwordsGeneratorLower.find(word[0]); at != std::string_view::npos) word[0] = upper[at];
    }
    chosen.push_back(std::move(word));
  }
  if (number) {
    auto at = uniformIndex(static_cast<std::uint32_t>(c), buffer, source);
    if (!at) return std::unexpected(at.error());
    auto digit = uniformIndex(10, buffer, source);
    if (!digit) return std::unexpected(digit.error());
    chosen[*at].push_back(digits[*digit]);
    // The digit goes on the end of one word. With 4 words that is 4 * 10 choices, about 5.32 bits
    // on top of 44.
    bits += std::log2(static_cast<double>(c) * 10.0);
  }
  Generated g;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (i) g.password += separator;
    g.password += chosen[i];
  }
  g.recipe.kind = Recipe::Case::words;
  g.recipe.count = count;
  g.recipe.separator = separator;
  g.recipe.capitals = capitals;
  g.recipe.number = number;
  g.bits = bits;
  return g;
}

double PasswordsGenerator::characterBits(std::int64_t length, bool numbers, bool withSymbols) {
  auto l = static_cast<double>(std::clamp<std::int64_t>(length, 8, 64));
  std::vector<double> sizes;
  for (auto cls : classesOf(numbers, withSymbols)) sizes.push_back(static_cast<double>(cls.size()));
  double n = 0;
  for (auto s : sizes) n += s;
  double count = 0;
  const std::size_t k = sizes.size();
  // Inclusion and exclusion over the sets of classes left out: an odd set is subtracted, an even
  // one added. Letters only at length 8 gives 52^8 - 2 * 26^8 + 0, about 45.59 bits.
  for (std::size_t mask = 0; mask < (std::size_t(1) << k); ++mask) {
    double left = n;
    int members = 0;
    for (std::size_t i = 0; i < k; ++i) {
      if (mask & (std::size_t(1) << i)) {
        left -= sizes[i];
        ++members;
      }
    }
    count += (members % 2 ? -1.0 : 1.0) * std::pow(left, l);
  }
  return std::log2(count);
}

}  // namespace halvo
