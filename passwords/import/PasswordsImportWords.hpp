#pragma once
// The words of the password import: sizes and progress as the screen writes them, and
// every log line of an import. Log lines carry kinds, sizes, counts and site hashes only,
// never a file name, site, user name or password.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "passwords/import/PasswordsImportScreen.hpp"

namespace halvo {

struct PasswordsImportScreenStopReason {
  enum class Case { write, byYou };
  Case kind = Case::byYou;
  PasswordsWriteError error;  // write
  static PasswordsImportScreenStopReason byYou() { return {}; }
  static PasswordsImportScreenStopReason write(PasswordsWriteError e) { return {Case::write, std::move(e)}; }
  bool operator==(const PasswordsImportScreenStopReason&) const = default;
};

namespace PasswordsImportWords {
// Decimal: whole kilobytes (at least 1) up to 999,999 bytes, then "%.1f MB".
std::string size(std::int64_t bytes);
// "x of 12 KB" or "0.4 of 2.3 MB".
std::string readProgress(std::int64_t read, std::int64_t total);
std::string sourceTitle(PasswordsImportScreenSource source);
// The problem line after adding rows without a website stopped.
std::string anywayStopped(std::int64_t added, std::int64_t total);
// "1 login in", "1,204 logins in".
std::string loginsIn(std::int64_t n);
// "3 skipped as exact repeats, 2 to look at", or "No repeats.".
std::string repeatsSummary(std::int64_t exact, std::int64_t near);
// "3 skipped as exact repeats, 2 to look at. 4 rows set aside."
std::string repeatsAndAside(std::int64_t exact, std::int64_t near, std::int64_t aside);
// Why rows were set aside: "3 rows had no website, so Halvo set them aside."
std::string asideReason(std::int64_t noWebsite, std::int64_t noPassword, std::int64_t other);
// The answer of a run that brought nothing new: its title and line.
std::string nothingNewLine(std::int64_t exact);
std::string stopSentence(const PasswordsImportScreenStopReason& reason);
std::string stoppedHeadline(std::int64_t added, std::int64_t total);
std::string stoppedDetail(const PasswordsImportScreenStopReason& reason, std::int64_t added, std::int64_t total);
// "Synced 3 of 40, the rest wait": a push that paused.
std::string syncedSoFar(std::int64_t pushed, std::int64_t total);
// "2 logins in. Your account is full." (items once codes came in too).
std::string accountFull(std::int64_t added, std::int64_t codes);
// "Your account can hold 5,000 items and this file would make 5,005."
std::string accountRoom(std::int64_t limit, std::int64_t total);
// The bad-file page's headline for a refusal, and its second sentence about the file.
std::string refusalSentence(const PasswordsImportScreenRefusal& refusal);
std::string refusalDetail(const PasswordsImportScreenRefusal& refusal, const std::string& fileName, std::int64_t bytes);
// UTF-8 bytes of the file's own text (its column names) that a sentence quotes; past it
// the quote is cut and ends in "…".
inline constexpr std::size_t quotedBytesMost = 160;
// The text cut to quotedBytesMost at a character's edge, marked as cut.
std::string cutQuote(std::string_view text);
// The closing words of a refusal's detail, set apart on the page.
inline constexpr std::string_view nothingImported = "Nothing was imported.";
// The well's words while nothing hovers: "Drop Passwords.csv here".
std::string dropHint(PasswordsImportScreenSource source);
// While a file hovers: "Let go to import " and its name, or "the file".
std::string letGoHint(const std::optional<std::string>& name);
// A file's name as the screens show it: its whole last path component, bytes that are not
// UTF-8 replaced. A view short of room cuts it itself.
std::string shownName(const std::filesystem::path& file);
// Where the export lies, for the sentence about it: "on the Desktop", "in Downloads".
std::string whereFileIs(const std::filesystem::path& file);
// "2 reused and 1 weak, checked on this Mac. Watch has 9 now."
std::string watchFound(std::int64_t reused, std::int64_t weak, std::int64_t watchTotal);
// "3 Mar 2025": en_GB's "d MMM yyyy" in this machine's time zone.
std::string day(PasswordsDate date);
// Each login says "Imported from Bitwarden 3 Mar 2025".
std::string markSentence(PasswordsImportScreenSource source, PasswordsDate date);
// The first four titles by name, the rest counted: "a, b, c, d and 3 more", "a and b".
std::string titleList(const std::vector<std::string>& titles, std::int64_t total);
inline constexpr std::size_t titleListNames = 4;
// How old a saved login is: "saved 3 Mar 2025", "from 2019", "no date".
std::string dated(const PasswordsImportScreenDated& dated);
}  // namespace PasswordsImportWords

// One export step: words before a menu path, the path as a chip, words after it and a
// second, smaller line.
struct PasswordsImportScreenStep {
  std::string before;
  std::optional<std::string> menu;
  std::string after;
  std::optional<std::string> detail;
  bool operator==(const PasswordsImportScreenStep&) const = default;
};
// The export steps of a source's app, in the order the user follows them.
const std::vector<PasswordsImportScreenStep>& passwordsImportSteps(PasswordsImportScreenSource source);

namespace PasswordsImportLog {
std::string sourceWord(PasswordsImportScreenSource source);
// A vault write error, words only.
std::string writeWords(const PasswordsWriteError& error);
// An error's words, no prefix: a vault write error's own; any other its domain, a space
// and its code.
std::string errorWords(const PasswordsWriteError& error);
std::string errorWords(const std::error_code& error);
std::string dropped(const std::string& kind, std::int64_t bytes);
std::string chosen(const std::string& kind, std::int64_t bytes);
std::string started(const std::string& kind, std::optional<PasswordsImportScreenSource> source, std::int64_t bytes);
std::string refused(const PasswordsImportScreenRefusal& refusal);
std::string stopped(const PasswordsImportScreenStopReason& reason, std::int64_t added, std::int64_t total);
std::string read(const PasswordsImportScreenPreview& preview);
std::string repeats(std::int64_t exact, std::int64_t near);
std::string setAside(std::int64_t noWebsite, std::int64_t noPassword, std::int64_t notALogin, std::int64_t tooLarge);
std::string wouldExceed(std::int64_t limit, std::int64_t total);
std::string encrypted(std::int64_t count);
std::string pushed(std::int64_t items, std::int64_t batches, std::int64_t status);
std::string pushPaused(std::int64_t pushed, std::int64_t total, const std::string& why);
std::string codes(std::int64_t codeOnly, std::int64_t repeats);
std::string doneAtLimit(std::int64_t added, std::int64_t left, std::int64_t limit);
std::string done(std::int64_t added, std::int64_t exact, std::int64_t near);
std::string firstOnly(std::int64_t count, std::int64_t limit);
std::string nearResolved(const std::string& siteHash, bool keptExisting);
std::string nearNotResolved(const std::string& siteHash, const std::string& why);
std::string anyway(std::int64_t count);
std::string anywayStopped(std::int64_t added, std::int64_t total, const std::string& why);
}  // namespace PasswordsImportLog

}  // namespace halvo
