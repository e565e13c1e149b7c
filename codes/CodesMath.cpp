/*
 * Works out the numbers and sentences shown around codes: countdowns, grouped digits, search
 * results, link previews and import reports. The functions take what they need as arguments,
 * including the current time, and change nothing outside themselves. Larger texts are built from
 * smaller ones: outcomeDetail cuts up the text of outcomeSentences, and it shares nameList with
 * previewNotes. Changing the wording or punctuation of a shared helper therefore changes its
 * callers' results.
 */
#include "codes/CodesMath.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "codes/CodesItemOrder.hpp"
#include "codes/OTPAuthURI.hpp"
#include "codes/UrlComponents.hpp"
#include "codes/offer/OfferText.hpp"
#include "platform/PercentDecoding.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo::CodesMath {

// 64-bit FNV-1a, cut to its last eight hex digits. Empty text leaves the starting value and gives
// "84222325". With 32 bits left, two texts can share a result, so it suits a short label and not a
// unique key.
std::string shortHash(std::string_view text) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001B3ULL;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  // The loop runs at least once so that a zero hash gives "0". Leading zeros are not added, so a
  // very small hash gives fewer than eight digits.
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

// Steps are counted from the Unix epoch. With period 30 and a time of 65 s, the step is 2, 25 s
// remain and the fraction is 25/30. At exactly 60 s a new step has just begun, so the full 30 s
// remain. A missing period or one below 1 has no countdown.
std::optional<Countdown> countdown(std::optional<std::int64_t> period, std::chrono::system_clock::time_point at) {
  if (!period || *period < 1) return std::nullopt;
  const double t = std::chrono::duration<double>(at.time_since_epoch()).count();
  // Below this bound a double still holds whole seconds exactly, and the step fits the 64-bit cast
  // further down.
  if (!std::isfinite(t) || std::abs(t) >= 1e15) return std::nullopt;
  const double p = static_cast<double>(*period);
  // Floor, not truncation, keeps times before 1970 right: at -10 s with period 30 the step is -1
  // and 10 s remain.
  const double step = std::floor(t / p);
  const double remaining = std::clamp(step * p + p - t, 0.0, p);
  // Rounded up and held at 1 or more, so the last 0.2 s still reads 1 and the display never shows
  // 0.
  return Countdown{*period, std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(remaining)), 1), remaining / p,
                   remaining <= 5, static_cast<std::int64_t>(step)};
}

std::string groupedCode(std::string_view code, CodesItemKind kind) {
  // Counted and cut by whole characters, so a mark stays on its letter.
  const auto cs = platform::characters(code);
  // Steam codes and codes under six characters stay in one piece.
  if (kind == CodesItemKind::steam || cs.size() < 6) return std::string(code);
  // An odd count puts the longer part first: "1234567" becomes "1234 567".
  const std::size_t h = (cs.size() + 1) / 2;
  // The byte offset comes from subtracting pointers, which works because the pieces are views into
  // `code` itself. Pieces copied elsewhere would break it.
  const std::size_t cut = static_cast<std::size_t>(cs[h].data() - code.data());
  return std::string(code.substr(0, cut)) + " " + std::string(code.substr(cut));
}

// Splits as groupedCode does, so the mask has the shape of the code it covers: 6 gives 3 and 3, 7
// gives 4 and 3. Zero or a negative count still gives one bullet.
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

// 32-bit FNV-1a over the lowercased issuer, so "Acme" and "ACME" get the same index. The result
// lies below `count`, and a count under 1 is taken as 1, which avoids dividing by zero. Changing
// `count` moves issuers to other indexes.
std::uint32_t markIndex(std::string_view issuer, std::int64_t count) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : platform::lowercased(issuer)) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash % static_cast<std::uint32_t>(std::max<std::int64_t>(count, 1));
}

// The whole character, marks and all: "e" and a combining accent give "É", not "E".
std::string initial(std::string_view text) {
  // Leading punctuation is passed over: "(acme)" gives "A". Text without a letter or number gives
  // "?".
  for (std::string_view character : platform::characters(text)) {
    const auto first = offertext::scalars(character);
    if (!first.empty() && offertext::isLetterOrNumber(first.front())) return platform::uppercasedInUserLanguage(character);
  }
  return "?";
}

// A part of a day counts as a whole one: with 30 days kept, an item trashed 29.5 days ago has 1
// day left. From 30 days on the result stays 0.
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

// The direction is dropped. Seconds are used up to 119, then whole minutes rounded down, so 179
// reads "2 minutes".
std::string skewSentence(std::int64_t seconds) {
  const std::int64_t a = seconds < 0 ? -seconds : seconds;
  const std::string amount = a >= 120 ? std::to_string(a / 60) + " minutes" : a == 1 ? "1 second" : std::to_string(a) + " seconds";
  return "This Mac's clock is " + amount + " off.";
}

// {2, 3, 5} gives "2, 3 and 5"; an empty list gives an empty string.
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
    // Reached from four names on, so at least two are left to count: four names end in "and 2
    // more".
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


// An item matches when each word of the query appears somewhere in its issuer or account, in
// whatever order: "bo ac" finds account bob at Acme. A blank query returns everything. The list is
// sorted first and filtered in order, so the result is sorted too.
std::vector<CodesItem> matching(std::vector<CodesItem> items, std::string_view query) {
  sortCodesForDisplay(items);
  std::vector<std::string> words;
  // Case and accents only: a full-width letter or a ligature is a character of its own.
  for (auto piece : platform::splitAtWhiteSpace(query)) words.push_back(platform::accentsAndCaseFolded(piece));
  if (words.empty()) return items;
  std::vector<CodesItem> out;
  for (auto& it : items) {
    const std::string hay = platform::accentsAndCaseFolded(it.issuer + " " + it.account);
    if (std::all_of(words.begin(), words.end(), [&](const std::string& w) { return hay.find(w) != std::string::npos; }))
      out.push_back(std::move(it));
  }
  return out;
}

bool recentlyTrashedFirst(const CodesItem& a, const CodesItem& b) {
  using Date = std::chrono::system_clock::time_point;
  // An item without a trash date gets the earliest time and so sorts last.
  const Date at = a.trashedAt.value_or(Date::min()), bt = b.trashedAt.value_or(Date::min());
  if (at != bt) return at > bt;
  // The id settles equal dates, which keeps the order the same from one sort to the next.
  return a.id < b.id;
}

namespace {
// An optional sign and decimal digits, nothing else; any value a 64-bit integer holds.
std::optional<std::int64_t> decimal(std::string_view text) {
  // from_chars takes a minus sign but not a plus.
  const bool plus = text.starts_with('+');
  const std::string_view number = plus ? text.substr(1) : text;
  // Without this, "+-5" would lose its plus and then be read as -5.
  if (plus && number.starts_with('-')) return std::nullopt;
  std::int64_t value = 0;
  const char* end = number.data() + number.size();
  const auto [stop, error] = std::from_chars(number.data(), end, value);
  // Refuses empty text, overflow and trailing characters such as "30s".
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}
}  // namespace

std::optional<LinkPreview> linkPreview(std::string_view text) {
  const std::string_view trimmed = platform::trimmed(text);
  if (!platform::asciiLowered(trimmed).starts_with("otpauth://")) return std::nullopt;
  const auto url = UrlComponents::parse(trimmed);
  if (!url) return std::nullopt;
  // Decoded before the colon is searched for, so "%3A" separates issuer and account as a plain
  // colon does.
  std::string label = platform::percentDecodedOrSame(url->path);
  label.erase(0, label.find_first_not_of('/') == std::string::npos ? label.size() : label.find_first_not_of('/'));
  const auto query = OTPAuthURI::queryItems(url->query.value_or(""));
  std::vector<std::string> pieces;
  // Only the first colon splits, so later ones stay in the account. An empty side is dropped:
  // "Acme:" leaves one piece, which is then taken as the account.
  const auto colon = label.find(':');
  for (std::string_view piece : {std::string_view(label).substr(0, colon),
                                 colon == std::string::npos ? std::string_view() : std::string_view(label).substr(colon + 1)})
    if (!piece.empty()) pieces.emplace_back(platform::trimmedOfSpacesAndTabs(piece));
  const std::string account = pieces.size() == 2 ? pieces[1] : pieces.size() == 1 ? pieces[0] : std::string();
  std::string issuer;
  // The issuer parameter wins over the label's prefix; an empty parameter falls back to that
  // prefix.
  if (auto it = query.find("issuer"); it != query.end() && !it->second.empty())
    issuer = it->second;
  else if (pieces.size() == 2)
    issuer = pieces[0];
  if (issuer.empty() && account.empty()) return std::nullopt;
  // A missing or unreadable number takes the fallback, so "digits=abc" shows 6 and does not reject
  // the link.
  auto number = [&](const char* name, std::int64_t fallback) {
    auto it = query.find(name);
    if (it == query.end()) return fallback;
    return decimal(it->second).value_or(fallback);
  };
  const std::int64_t digits = number("digits", 6), period = number("period", 30);
  if (!issuer.empty()) return LinkPreview{issuer, account, digits, period};
  // Without an issuer the account moves into the first place, so the preview's leading name is
  // never empty.
  return LinkPreview{account, "", digits, period};
}

std::string batchProgress(const CodesImportPreview::Batch& batch) {
  const std::string total = std::to_string(batch.total);
  // A single part is named by its own number, as it need not be the first: "QR code 2 of 3 read".
  // After that the parts are counted.
  if (batch.received.size() == 1) return "QR code " + std::to_string(batch.received.front()) + " of " + total + " read";
  return std::to_string(batch.received.size()) + " of " + total + " QR codes read";
}

std::string partRead(const CodesImportPreview::Batch& batch) {
  return "Part " + std::to_string(batch.received.size()) + " of " + std::to_string(batch.total) + " read";
}

// Call it while parts are missing, as the sentence has nothing to name otherwise. With 2 and 3
// missing of 3 it asks for "QR codes 2 and 3 of 3".
std::string batchNextStep(const CodesImportPreview::Batch& batch) {
  const auto missing = batch.missing();
  const std::string total = std::to_string(batch.total);
  const std::string what = missing.size() == 1 ? "QR code " + std::to_string(missing.front()) + " of " + total
                                               : "QR codes " + numberList(missing) + " of " + total;
  return "Now show " + what + " on screen. Halvo reads it by itself.";
}

std::string addQuestion(std::int64_t count, CodesImportPreview::Origin origin) {
  return "Add " + (count == 1 ? std::string("1 code") : std::to_string(count) + " codes") + " from " +
         std::string(toString(origin)) + "?";
}

std::string foundPhrase(CodesImportPreview::Origin origin) {
  if (origin == CodesImportPreview::Origin::qrCode) return "found on screen";
  return "found in " + std::string(toString(origin));
}

std::string cleanupAdvice(CodesImportPreview::Origin origin) {
  using O = CodesImportPreview::Origin;
  switch (origin) {
    case O::google:
    case O::twoFAS:
    case O::aegis:
    case O::twoStable: return "Now delete the " + std::string(toString(origin)) + " backup file.";
    case O::links: return "Now delete the file of setup links.";
    case O::link:
    case O::qrCode:
    case O::halvoBackup: return "Now delete the backup file.";
  }
  return "Now delete the backup file.";
}

std::string outcomeSentences(const CodesImportOutcome& outcome) {
  std::vector<std::string> out;
  // The added count comes first even when it is 0; outcomeDetail relies on that place to leave it
  // out.
  out.push_back((outcome.added == 1 ? std::string("1 code") : std::to_string(outcome.added) + " codes") + " added.");
  if (outcome.duplicates >= 1)
    out.push_back(outcome.duplicates == 1 ? std::string("1 was already in Halvo.")
                                          : std::to_string(outcome.duplicates) + " were already in Halvo.");
  // A list of pairs, not a map, keeps the labels in the order they were first met.
  std::vector<std::pair<std::string, std::int64_t>> labels;
  for (const auto& l : outcome.unsupported) {
    auto it = std::find_if(labels.begin(), labels.end(), [&](const auto& p) { return p.first == l; });
    if (it == labels.end())
      labels.emplace_back(l, 1);
    else
      ++it->second;
  }
  for (const auto& [label, c] : labels)
    out.push_back(c == 1 ? "1 " + label + " code was skipped (not supported)."
                         : std::to_string(c) + " " + label + " codes were skipped (not supported).");
  std::string joined;
  for (const auto& s : out) joined += (joined.empty() ? "" : " ") + s;
  return joined;
}

std::string outcomeDetail(const CodesImportOutcome& outcome, const std::vector<std::string>& differentKeyNames) {
  // With no differing keys, the detail is the outcome text without its first sentence: "3 codes
  // added. 1 was already in Halvo." leaves the second one. If nothing is left, a fixed sentence
  // stands in.
  if (outcome.differentKey < 1) {
    const std::string all = outcomeSentences(outcome);
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
      // The cut takes the full stop and space away, and the join below puts the same two back, so
      // a label containing ". " also comes through whole.
      const auto at = all.find(". ", from);
      pieces.push_back(all.substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
      from = at + 2;
    }
    std::string rest;
    for (std::size_t i = 1; i < pieces.size(); ++i) rest += (i == 1 ? "" : ". ") + pieces[i];
    return rest.empty() ? "They're with your other codes now." : rest;
  }
  std::string subject, object;
  // Names are preferred, and the verb follows how many there are. Without names the count from the
  // outcome is used: 3 gives "3 codes sit next to the ones you had".
  const auto k = differentKeyNames.size();
  if (k >= 1) {
    subject = nameList(differentKeyNames) + (k == 1 ? " sits" : " sit");
    object = k == 1 ? "the one you had" : "the ones you had";
  } else if (outcome.differentKey != 1) {
    subject = std::to_string(outcome.differentKey) + " codes sit";
    object = "the ones you had";
  } else {
    subject = "One code sits";
    object = "the one you had";
  }
  return subject + " next to " + object + ". When you know which works, delete the other.";
}

// Gives at most one note for duplicates and one for different keys, each naming its issuers
// together, then one for each unsupported entry because the reasons can differ. Entries of another
// status add no note.
std::vector<std::pair<CodesImportPreview::Entry::Status, std::string>> previewNotes(
    const std::vector<CodesImportPreview::Entry>& entries) {
  using S = CodesImportPreview::Entry::Status;
  std::vector<std::pair<S, std::string>> notes;
  std::vector<std::string> duplicates, different;
  for (const auto& e : entries) {
    if (e.status.kind == S::Kind::duplicate) duplicates.push_back(e.issuer);
    if (e.status.kind == S::Kind::differentKey) different.push_back(e.issuer);
  }
  if (!duplicates.empty()) {
    const bool one = duplicates.size() == 1;
    notes.emplace_back(S::of(S::Kind::duplicate), nameList(duplicates) + (one ? " is" : " are") + " already here, so " +
                                                      (one ? "it's" : "they're") + " left out.");
  }
  if (!different.empty()) {
    const bool one = different.size() == 1;
    notes.emplace_back(S::of(S::Kind::differentKey), nameList(different) + (one ? " has" : " have") + " a different key. " +
                                                         (one ? "It goes" : "They go") +
                                                         " next to yours, so you can check which one works.");
  }
  for (const auto& e : entries)
    if (e.status.kind == S::Kind::unsupported)
      notes.emplace_back(e.status, e.issuer + " uses " + e.status.reason + " codes, which Halvo can't make yet. It stays in your backup.");
  return notes;
}

}  // namespace halvo::CodesMath
