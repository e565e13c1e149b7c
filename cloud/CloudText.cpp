#include "cloud/CloudText.hpp"

#include <unicode/decimfmt.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "platform/UnicodeText.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {
namespace {

std::string printed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Half away from zero, for non-negative values.
std::int64_t rounded(double value) { return static_cast<std::int64_t>(std::floor(value + 0.5)); }

// Making an ICU date formatter costs more than drawing a list row with it: one per
// pattern, locale and zone, kept per thread, since a formatter is not safe to share.
icu::SimpleDateFormat* dateFormatter(const char* pattern, const char* locale, std::string_view timeZone) {
  constexpr std::size_t kMostFormatters = 32;
  thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> made;
  std::string key = pattern;
  key += '\n';
  key += locale;
  key += '\n';
  key += timeZone;
  if (auto it = made.find(key); it != made.end()) return it->second.get();
  UErrorCode status = U_ZERO_ERROR;
  auto formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale(locale), status);
  if (U_FAILURE(status)) return nullptr;
  formatter->adoptTimeZone(timeZone.empty() ? icu::TimeZone::createDefault()
                                            : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
                                                  icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size())))));
  if (made.size() >= kMostFormatters) made.clear();
  return made.emplace(std::move(key), std::move(formatter)).first->second.get();
}

std::string formatDate(std::int64_t ms, const char* pattern, const char* locale, std::string_view timeZone) {
  icu::SimpleDateFormat* formatter = dateFormatter(pattern, locale, timeZone);
  if (!formatter) return {};
  icu::UnicodeString out;
  formatter->format(static_cast<UDate>(ms), out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

}  // namespace

std::string formatCount(std::int64_t n) {
  // One per thread, made once: a formatter is not safe to share and costly to make.
  thread_local std::unique_ptr<icu::NumberFormat> format = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> made(icu::NumberFormat::createInstance(icu::Locale("en_US"), status));
    if (U_FAILURE(status)) made.reset();
    if (made) made->setGroupingUsed(true);
    return made;
  }();
  if (!format) return std::to_string(n);
  icu::UnicodeString out;
  format->format(static_cast<int64_t>(n), out);
  std::string text;
  out.toUTF8String(text);
  return text.empty() ? std::to_string(n) : text;
}

std::string formatByteCount(std::int64_t n) {
  if (n < 0) return "0 bytes";
  if (n < 1'000) return std::to_string(n) + " bytes";
  double v = static_cast<double>(n);
  if (n < 1'000'000) return std::to_string(rounded(v / 1e3)) + " KB";
  if (n < 1'000'000'000) {
    double m = v / 1e6;
    if (m < 10) return printed("%.1f MB", m);
    return std::to_string(rounded(m)) + " MB";
  }
  if (n < 1'000'000'000'000) return printed("%.1f GB", v / 1e9);
  return printed("%.1f TB", v / 1e12);
}

std::string formatBytesOfTotal(std::int64_t done, std::int64_t total) {
  std::int64_t t = std::max<std::int64_t>(total, 0);
  std::int64_t a = std::max<std::int64_t>(std::min(done, total), 0);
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
  return std::string(text.substr(0, std::min(cut, text.size())));
}

}  // namespace halvo
