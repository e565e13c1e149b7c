#pragma once
// Small pure helpers of the codes feature.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codes/CodesVault.hpp"
#include "codes/VaultCodeItems.hpp"

namespace halvo::CodesMath {

// The tag that stands for an item id (or a scanned payload) in codes log lines: the last
// eight lower-case hex digits of the text's 64-bit FNV-1a hash, written without leading
// zeros (the whole form when shorter).
std::string shortHash(std::string_view text);

// Shorter export passwords get the hint, in characters.
inline constexpr std::size_t minimumPasswordLength = 12;
// "Use at least 12 characters."
const std::string& passwordHint();

struct Countdown {
  std::int64_t period = 30;       // seconds
  std::int64_t secondsLeft = 1;   // rounded up, at least 1
  double fraction = 1;            // of the period still left
  bool isLate = false;            // 5 seconds or less left
  std::int64_t step = 0;          // floor(t / period)
  bool operator==(const Countdown&) const = default;
};
// None without a period of at least 1 s, or for a date out of reach.
std::optional<Countdown> countdown(std::optional<std::int64_t> period, std::chrono::system_clock::time_point at);
// 6 characters and more split in two with a space, the longer half first; Steam codes unchanged.
std::string groupedCode(std::string_view code, CodesItemKind kind);
// Bullets grouped as the code is.
std::string maskedCode(std::int64_t digits);
// FNV-1a 32 of the lower-cased issuer, modulo the palette's size.
std::uint32_t markIndex(std::string_view issuer, std::int64_t count);
// The first letter or number, upper-cased; "?" when there is none.
std::string initial(std::string_view text);
// Whole days left of keepDays after trashedAt, at least 0.
std::int64_t daysLeft(std::chrono::system_clock::time_point trashedAt, std::chrono::system_clock::time_point now,
                      std::int64_t keepDays);
// The clock offset in whole seconds when 15 s or more; none otherwise.
std::optional<std::int64_t> notableSkew(std::optional<double> seconds);
std::string skewSentence(std::int64_t seconds);
// "1, 2 and 3".
std::string numberList(const std::vector<std::int64_t>& numbers);
// "A, B and 2 more".
std::string nameList(const std::vector<std::string>& names);
std::pair<std::string, std::string> detailParts(std::int64_t digits, std::int64_t period);
std::string detailSentence(std::int64_t digits, std::int64_t period);
std::string deleteForeverQuestion(std::int64_t count);

// The codes whose issuer and account together hold every white-space separated word of
// the query (case and diacritics ignored, no locale), in display order; every code for
// a query without words.
std::vector<CodesItem> matching(std::vector<CodesItem> items, std::string_view query);
// Recently deleted's order: the later deletion first (none counts as the distant past),
// then the smaller id.
bool recentlyTrashedFirst(const CodesItem& a, const CodesItem& b);

// What the add screen shows of a pasted setup link before it is added; none for text
// that is no otpauth link or names nobody.
struct LinkPreview {
  std::string issuer, account;
  std::int64_t digits = 6, period = 30;
  bool operator==(const LinkPreview&) const = default;
};
std::optional<LinkPreview> linkPreview(std::string_view text);

// Sentences of a multi-part export being read.
std::string batchProgress(const CodesImportPreview::Batch& batch);
std::string partRead(const CodesImportPreview::Batch& batch);
std::string batchNextStep(const CodesImportPreview::Batch& batch);
// Import sentences.
std::string addQuestion(std::int64_t count, CodesImportPreview::Origin origin);
std::string foundPhrase(CodesImportPreview::Origin origin);
std::string cleanupAdvice(CodesImportPreview::Origin origin);
std::string outcomeSentences(const CodesImportOutcome& outcome);
std::string outcomeDetail(const CodesImportOutcome& outcome, const std::vector<std::string>& differentKeyNames);
std::vector<std::pair<CodesImportPreview::Entry::Status, std::string>> previewNotes(
    const std::vector<CodesImportPreview::Entry>& entries);

}  // namespace halvo::CodesMath
