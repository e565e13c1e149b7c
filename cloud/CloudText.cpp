/*
 * Turns byte counts, instants and item ids into short text with fixed formats and locales. Sizes
 * use decimal units and choose the unit from the integer, before any conversion to double. Dates
 * pass through one helper that gives empty text when the platform cannot format them. Nothing here
 * keeps state, so the order of calls does not matter.
 */
#include "cloud/CloudText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include "platform/LocaleFormat.hpp"
#include "platform/UnicodeText.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {
namespace {

std::string printed(const char* format, double value) {
  // Longer output would be cut to 63 characters. The largest 64-bit size reads "9223372.0 TB", far
  // below that.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Half away from zero, for non-negative values.
std::int64_t rounded(double value) { return static_cast<std::int64_t>(std::floor(value + 0.5)); }

std::string formatDate(std::int64_t ms, const char* pattern, const char* locale, std::string_view timeZone) {
  return platform::formatDatePattern(static_cast<double>(ms), pattern, locale, timeZone).value_or("");
}

}  // namespace

std::string formatCount(std::int64_t n) {
  // If grouping fails, the plain digits are still returned, so 1234 reads "1234" rather than
  // nothing.
  const std::string text = platform::formatNumber(n, platform::NumberStyle{}.grouped(true), "en_US").value_or("");
  return text.empty() ? std::to_string(n) : text;
}

std::string formatByteCount(std::int64_t n) {
  if (n < 0) return "0 bytes";
  if (n < 1'000) return std::to_string(n) + " bytes";
  double v = static_cast<double>(n);
  if (n < 1'000'000) return std::to_string(rounded(v / 1e3)) + " KB";
  if (n < 1'000'000'000) {
    double m = v / 1e6;
    // One decimal only below 10 MB: 2,340,000 reads "2.3 MB", while 12,600,000 goes through
    // rounded() and reads "13 MB".
    if (m < 10) return printed("%.1f MB", m);
    return std::to_string(rounded(m)) + " MB";
  }
  if (n < 1'000'000'000'000) return printed("%.1f GB", v / 1e9);
  return printed("%.1f TB", v / 1e12);
}

std::string formatBytesOfTotal(std::int64_t done, std::int64_t total) {
  std::int64_t t = std::max<std::int64_t>(total, 0);
  std::int64_t a = std::max<std::int64_t>(std::min(done, total), 0);
  // The total alone picks the unit, so both numbers share it: 500,000,000 of 2,000,000,000 reads
  // "0.5 of 2.0 GB".
  if (total >= 1'000'000'000) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%.1f of %.1f GB", static_cast<double>(a) / 1e9, static_cast<double>(t) / 1e9);
    return buffer;
  }
  return std::to_string(rounded(static_cast<double>(a) / 1e6)) + " of " + std::to_string(rounded(static_cast<double>(t) / 1e6)) +
         " MB";
}

std::string formatDayFromEpochMs(std::int64_t ms, std::string_view timeZone) {
  return formatDate(ms, "EEE d MMM", "en_GB", timeZone);
}

std::string cloudItemLogTag(std::string_view itemId) {
  auto bytes = base64URLDecode(itemId);
  if (!bytes) return "????";
  // Two hex digits per byte, so "EjRW" decodes to 12 34 56 and is tagged "1234".
  return hexString(*bytes).substr(0, 4);
}

std::string cloudBytesText(std::int64_t n) {
  if (n < 0) return "0 bytes";
  if (n < 1'000'000) return std::to_string(n) + " bytes";
  if (n < 1'000'000'000) return printed("%.1f MB", static_cast<double>(n) / 1e6);
  return printed("%.2f GB", static_cast<double>(n) / 1e9);
}

std::string cloudClockText(std::int64_t ms, std::string_view timeZone) { return formatDate(ms, "H:mm", "en_US_POSIX", timeZone); }

std::string cloudTimeText(std::int64_t ms, std::string_view timeZone) { return formatDate(ms, "H:mm", "en_GB", timeZone); }

std::string cloudGraphemePrefix(std::string_view text, std::size_t graphemes, std::size_t maxBytes) {
  // Measured as the repaired text, cut from the text as it came.
  const std::string whole = platform::withReplacementCharacters(text);
  const std::size_t cut = platform::charactersWithin(whole, maxBytes, graphemes).size();
  // Repair can lengthen malformed text, so the cut is held to the length of the text as it came.
  return std::string(text.substr(0, std::min(cut, text.size())));
}

}  // namespace halvo
