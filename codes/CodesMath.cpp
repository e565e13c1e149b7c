#include "codes/CodesMath.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "codes/offer/OfferText.hpp"

namespace halvo::CodesMath {

std::string shortHash(std::string_view text) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001B3ULL;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  do {
    hex.insert(hex.begin(), digits[hash & 0xF]);
    hash >>= 4;
  } while (hash != 0);
  return hex.size() > 8 ? hex.substr(hex.size() - 8) : hex;
}

const std::string& passwordHint() {
  static const std::string hint = "Use at least " + std::to_string(minimumPasswordLength) + " characters.";
  return hint;
}

std::optional<Countdown> countdown(std::optional<std::int64_t> period, std::chrono::system_clock::time_point at) {
  if (!period || *period < 1) return std::nullopt;
  const double t = std::chrono::duration<double>(at.time_since_epoch()).count();
  if (!std::isfinite(t) || std::abs(t) >= 1e15) return std::nullopt;
  const double p = static_cast<double>(*period);
  const double step = std::floor(t / p);
  const double remaining = std::clamp(step * p + p - t, 0.0, p);
  return Countdown{*period, std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(remaining)), 1), remaining / p,
                   remaining <= 5, static_cast<std::int64_t>(step)};
}

std::string groupedCode(std::string_view code, CodesItemKind kind) {
  const auto cs = offertext::scalars(code);
  if (kind == CodesItemKind::steam || cs.size() < 6) return std::string(code);
  const std::size_t h = (cs.size() + 1) / 2;
  return offertext::utf8({cs.begin(), cs.begin() + static_cast<long>(h)}) + " " +
         offertext::utf8({cs.begin() + static_cast<long>(h), cs.end()});
}

std::string maskedCode(std::int64_t digits) {
  auto bullets = [](std::int64_t n) {
    std::string out;
    for (std::int64_t i = 0; i < n; ++i) out += "\u2022";
    return out;
  };
  if (digits < 6) return bullets(std::max<std::int64_t>(digits, 1));
  const std::int64_t h = (digits + 1) / 2;
  return bullets(h) + " " + bullets(digits - h);
}

std::uint32_t markIndex(std::string_view issuer, std::int64_t count) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : offertext::lower(issuer)) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash % static_cast<std::uint32_t>(std::max<std::int64_t>(count, 1));
}

std::string initial(std::string_view text) {
  for (char32_t c : offertext::scalars(text))
    if (offertext::isLetterOrNumber(c)) return offertext::upper(offertext::utf8({c}));
  return "?";
}

std::int64_t daysLeft(std::chrono::system_clock::time_point trashedAt, std::chrono::system_clock::time_point now,
                      std::int64_t keepDays) {
  const double left =
      std::chrono::duration<double>(trashedAt - now).count() + static_cast<double>(keepDays) * 86'400;
  return std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(left / 86'400)), 0);
}

std::optional<std::int64_t> notableSkew(std::optional<double> seconds) {
  if (!seconds || !std::isfinite(*seconds) || std::abs(*seconds) < 15) return std::nullopt;
  return static_cast<std::int64_t>(std::round(*seconds));
}

std::string skewSentence(std::int64_t seconds) {
  const std::int64_t a = seconds < 0 ? -seconds : seconds;
  const std::string amount = a >= 120 ? std::to_string(a / 60) + " minutes" : a == 1 ? "1 second" : std::to_string(a) + " seconds";
  return "This Mac's clock is " + amount + " off.";
}

std::string numberList(const std::vector<std::int64_t>& numbers) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += i + 1 == numbers.size() ? " and " : ", ";
    out += std::to_string(numbers[i]);
  }
  return out;
}

std::string nameList(const std::vector<std::string>& names) {
  switch (names.size()) {
    case 0: return "";
    case 1: return names[0];
    case 2: return names[0] + " and " + names[1];
    case 3: return names[0] + ", " + names[1] + " and " + names[2];
    default: return names[0] + ", " + names[1] + " and " + std::to_string(names.size() - 2) + " more";
  }
}

std::pair<std::string, std::string> detailParts(std::int64_t digits, std::int64_t period) {
  return {std::to_string(digits) + " digits", "every " + std::to_string(period) + " s"};
}

std::string detailSentence(std::int64_t digits, std::int64_t period) {
  return std::to_string(digits) + " digits, a new code every " + std::to_string(period) + " seconds";
}

std::string deleteForeverQuestion(std::int64_t count) {
  return count == 1 ? "Delete 1 code for good?" : "Delete " + std::to_string(count) + " codes for good?";
}

}  // namespace halvo::CodesMath
