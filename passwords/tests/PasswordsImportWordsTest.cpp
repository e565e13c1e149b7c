// Sizes, progress and the log lines whose parts come and go with their counts.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <vector>

#include "passwords/import/PasswordsImportLive.hpp"
#include "passwords/import/PasswordsImportWords.hpp"

namespace halvo {
namespace {

TEST(PasswordsImportWords, SizesAndReadProgressAreDecimalWithAFullStop) {
  // A locale that writes a decimal comma must not reach the sizes.
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = before ? before : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const std::pair<std::int64_t, std::string> sizes[] = {
      {0, "1 KB"},          {1'499, "1 KB"},         {1'500, "2 KB"},
      {999'999, "1000 KB"}, {1'000'000, "1.0 MB"},   {2'345'678, "2.3 MB"},
  };
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(PasswordsImportWords::size(bytes), text) << bytes;
  struct Progress {
    std::int64_t read, total;
    std::string text;
  };
  const Progress progress[] = {{0, 12'000, "0 of 12 KB"},
                               {12'000, 12'000, "12 of 12 KB"},
                               {400'000, 2'300'000, "0.4 of 2.3 MB"},
                               // A count at the end of the range rounds without overflowing.
                               {INT64_MAX, 12'000, "9223372036854776 of 12 KB"},
                               {INT64_MIN, 12'000, "-9223372036854776 of 12 KB"}};
  for (const auto& p : progress) EXPECT_EQ(PasswordsImportWords::readProgress(p.read, p.total), p.text);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// An error's words: a vault write error's own, any other error its domain and code.
TEST(PasswordsImportWords, AnErrorsWordsAreItsOwnOrItsDomainAndCode) {
  using Wait = PasswordsImporting::PushWait;
  const std::vector<std::pair<std::string, std::string>> cases{
      {PasswordsImportLog::errorWords(PasswordsWriteError::locked()), PasswordsImportLog::writeWords(PasswordsWriteError::locked())},
      {PasswordsImportLog::errorWords(std::error_code(ENOENT, std::generic_category())), "generic 2"},
      {PasswordsImportLog::errorWords(std::error_code(EACCES, std::generic_category())), "generic 13"},
      {PasswordsImportLog::errorWords(std::error_code(5, std::system_category())), "system 5"},
      {PasswordsImportLog::errorWords(Wait{Wait::Case::stalled, 120}.code()), "PasswordsImportLive.PushWait 0"},
      {PasswordsImportLog::errorWords(Wait{Wait::Case::noSync, 0}.code()), "PasswordsImportLive.PushWait 1"},
      {PasswordsImportLog::errorWords(Wait{Wait::Case::paused, 0}.code()), "PasswordsImportLive.PushWait 2"},
      {PasswordsImportLog::errorWords(Wait{Wait::Case::cancelled, 0}.code()), "PasswordsImportLive.PushWait 3"},
  };
  for (const auto& [words, want] : cases) EXPECT_EQ(words, want);
  EXPECT_EQ(Wait({Wait::Case::paused, 0}).code().message(), "login sync is paused") << "the code keeps its sentence";
}

TEST(PasswordsImportWords, LogLinesCarryOnlyThePartsThatCount) {
  EXPECT_EQ(PasswordsImportLog::setAside(2, 1, 0, 0), "Halvo Passwords: import set aside 3 rows (missing url 2, missing password 1)");
  EXPECT_EQ(PasswordsImportLog::setAside(0, 0, 1, 2),
            "Halvo Passwords: import set aside 3 rows (missing url 0, missing password 0, not a login 1, over 4,095 bytes 2)");
  EXPECT_EQ(PasswordsImportLog::started("csv", std::nullopt, 2'345'678), "Halvo Passwords: import started (csv, 2.3 MB)");
  EXPECT_EQ(PasswordsImportLog::started("csv", PasswordsImportScreenSource::applePasswords, 2'000), "Halvo Passwords: import started (Apple Passwords csv, 2 KB)");
  EXPECT_EQ(PasswordsImportLog::started("json", PasswordsImportScreenSource::other, 10), "Halvo Passwords: import started (generic json, 1 KB)");
  // Done lines print plain digits; the limit's lines group them.
  EXPECT_EQ(PasswordsImportLog::done(1204, 0, 0), "Halvo Passwords: import done (1204 in, 0 exact repeats left out, 0 near repeats to look at)");
  EXPECT_EQ(PasswordsImportLog::wouldExceed(5000, 5005), "Halvo Passwords: import stopped (would exceed 5,000 items: 5,005)");
  PasswordsImportScreenPreview preview;
  for (int i = 0; i < 2; ++i) preview.toAdd.push_back({});
  EXPECT_EQ(PasswordsImportLog::read(preview), "Halvo Passwords: import read 2 logins (0 with codes, 0 with notes)")
      << "a format without a header names none";
  EXPECT_EQ(PasswordsImportWords::anywayStopped(0, 3), "Halvo couldn't add the 3.");
}

TEST(PasswordsImportWords, WhereTheExportLiesNamesItsFolder) {
  const struct {
    const char* file;
    const char* words;
  } cases[] = {
      {"/home/ann/Desktop/export.csv", "on the Desktop"},
      {"/home/ann/Downloads/export.csv", "in Downloads"},
      {"/home/ann/desktop/export.csv", "in desktop"},
      {"export.csv", "in its folder"},
  };
  for (const auto& c : cases) EXPECT_EQ(PasswordsImportWords::whereFileIs(c.file), c.words) << c.file;
}

TEST(PasswordsImportWords, OutcomeSentencesFollowTheirCounts) {
  using Reason = PasswordsImportScreenStopReason;
  const std::pair<std::string, std::string> said[] = {
      {PasswordsImportWords::loginsIn(1), "1 login in"},
      {PasswordsImportWords::loginsIn(1204), "1,204 logins in"},
      {PasswordsImportWords::repeatsSummary(0, 0), "No repeats."},
      {PasswordsImportWords::repeatsSummary(3, 0), "3 skipped as exact repeats"},
      {PasswordsImportWords::repeatsSummary(1204, 2), "1,204 skipped as exact repeats, 2 to look at"},
      {PasswordsImportWords::nothingNewLine(1), "It's already in Halvo, character for character."},
      {PasswordsImportWords::nothingNewLine(1204), "All 1,204 are already in Halvo, character for character."},
      {PasswordsImportWords::stoppedHeadline(0, 40), "Import stopped before any login came in."},
      // The noun follows the total, not the number in.
      {PasswordsImportWords::stoppedHeadline(1, 1), "Import stopped: 1 of 1 login are in Halvo."},
      {PasswordsImportWords::stoppedDetail(Reason::byYou(), 39, 40), "You stopped it. The other 1 was not imported. "
                                                                     "Import the file again and the 39 already in are "
                                                                     "skipped as exact repeats."},
      {PasswordsImportWords::stoppedDetail(Reason::write(PasswordsWriteError::overLimit(5001, 5000)), 0, 2),
       "Your account reached its 5,000 items. The other 2 were not imported."},
      {PasswordsImportWords::stopSentence(Reason::write(PasswordsWriteError::locked())), "Passwords locked while it ran."},
      {PasswordsImportWords::syncedSoFar(3, 1204), "Synced 3 of 1,204, the rest wait"},
      // Codes that came in turn the logins into items; the noun follows the number in.
      {PasswordsImportWords::accountFull(1, 0), "1 login in. Your account is full."},
      {PasswordsImportWords::accountFull(2, 0), "2 logins in. Your account is full."},
      {PasswordsImportWords::accountFull(1, 1), "1 item in. Your account is full."},
      {PasswordsImportWords::accountFull(5000, 3), "5,000 items in. Your account is full."},
      {PasswordsImportWords::accountRoom(5000, 5005), "Your account can hold 5,000 items and this file would make 5,005."},
  };
  for (const auto& [got, want] : said) EXPECT_EQ(got, want);
}

// A refused file's page: its headline, then what was wrong with the file itself, always
// ending in the words set apart on the page.
TEST(PasswordsImportWords, RefusalsSayWhatTheFileLackedAndThatNothingCameIn) {
  using C = PasswordsImportScreenRefusal::Case;
  using S = PasswordsImportScreenSource;
  auto refusal = [](C kind, S source = S::other, std::string text = {}, std::vector<std::string> columns = {}) {
    PasswordsImportScreenRefusal r;
    r.kind = kind;
    r.source = source;
    r.text = std::move(text);
    r.columns = std::move(columns);
    return r;
  };
  struct Case {
    PasswordsImportScreenRefusal refusal;
    std::int64_t bytes;
    std::string sentence, detail;
  } cases[] = {
      {refusal(C::notAnExport, S::applePasswords, "Password", {"name", "url", "note"}), 90,
       "This file isn't an Apple Passwords export: it has no Password column.",
       "Passwords.csv has 3 columns: name, url, note. An export from Passwords starts with Title, URL, Username and "
       "Password. Nothing was imported."},
      {refusal(C::notAnExport, S::bitwarden, "login_password", {"folder"}), 90,
       "This file isn't a Bitwarden export: it has no login_password column.",
       "Passwords.csv has 1 column: folder. An export from Bitwarden has login_uri, login_username and login_password "
       "columns. Nothing was imported."},
      {refusal(C::notAnExport, S::other, "website"), 0,
       "This file has no website column, so Halvo can't tell which column holds what.",
       "Passwords.csv has 0 columns. Halvo needs a website, a username and a password column. Nothing was imported."},
      {refusal(C::empty, S::other, "csv"), 0, "This export has no logins in it.", "Passwords.csv is empty. Nothing was imported."},
      {refusal(C::empty, S::other, "csv"), 31, "This export has no logins in it.",
       "Passwords.csv has a header row and nothing under it. Nothing was imported."},
      {refusal(C::vanished), 10, "The file went away while Halvo was reading it.",
       "It was moved or deleted before Halvo finished. Nothing was imported."},
      {refusal(C::encrypted, S::onePassword), 10,
       "This 1Password export is encrypted, so Halvo can't read it. Export again without a password, then import that file.",
       "Nothing was imported."},
      {refusal(C::encrypted, S::other), 10,
       "This Another app export is encrypted, so Halvo can't read it. Export again without a password, then import that file.",
       "Nothing was imported."},
      {refusal(C::noMemory), 10, "There wasn't enough memory to read this file.", "Nothing was imported."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PasswordsImportWords::refusalSentence(c.refusal), c.sentence);
    EXPECT_EQ(PasswordsImportWords::refusalDetail(c.refusal, "Passwords.csv", c.bytes), c.detail) << c.sentence;
  }
  EXPECT_EQ(PasswordsImportLog::refused(refusal(C::noMemory)), "Halvo Passwords: import refused (not enough memory to read it)");
}

// A refusal quotes the file's column names only up to a short length, cut at a character's
// edge and marked: a header cell of 64 KiB once came back whole in the sentence.
TEST(PasswordsImportWords, ARefusalQuotesOnlyTheStartOfAHugeHeader) {
  namespace W = PasswordsImportWords;
  const auto most = W::quotedBytesMost;
  EXPECT_EQ(W::cutQuote(std::string(most, 'a')), std::string(most, 'a'));
  EXPECT_EQ(W::cutQuote(std::string(most + 1, 'a')), std::string(most, 'a') + "\u2026");
  // A two-byte character across the edge is left out whole.
  EXPECT_EQ(W::cutQuote(std::string(most - 2, 'a') + "\u00e9"), std::string(most - 2, 'a') + "\u00e9");
  EXPECT_EQ(W::cutQuote(std::string(most - 1, 'a') + "\u00e9"), std::string(most - 1, 'a') + "\u2026");

  PasswordsImportScreenRefusal r;
  r.kind = PasswordsImportScreenRefusal::Case::notAnExport;
  r.source = PasswordsImportScreenSource::applePasswords;
  r.text = "URL";
  struct Case {
    const char* what;
    std::vector<std::string> columns;
  } cases[] = {
      {"one huge cell", {std::string(65'536, 'h')}},
      {"thousands of short cells", std::vector<std::string>(20'000, "c")},
  };
  for (const auto& c : cases) {
    r.columns = c.columns;
    const auto detail = W::refusalDetail(r, "Passwords.csv", 70'000);
    EXPECT_LT(detail.size(), most + 200) << c.what;
    EXPECT_NE(detail.find("\u2026. An export from Passwords"), std::string::npos) << c.what;
  }
}

// The whole last path component, however long, with bytes that are not UTF-8 replaced.
TEST(PasswordsImportWords, ShownNamesAreTheWholeLastComponentInUTF8) {
  EXPECT_EQ(PasswordsImportWords::shownName("/tmp/export.csv"), "export.csv");
  EXPECT_EQ(PasswordsImportWords::shownName("/tmp/ex\xFFport.csv"), "ex\uFFFDport.csv");
  std::string longName;
  for (int i = 0; i < 56; ++i) longName += "\u00E9";
  longName += ".csv";
  EXPECT_EQ(PasswordsImportWords::shownName("/tmp/a folder/" + longName), longName);
}

TEST(PasswordsImportWords, TitleListsNameFourAndCountTheRest) {
  const std::vector<std::string> six{"Alpha", "Beta", "Gamma", "Delta", "Eps", "Zeta"};
  struct Case {
    std::size_t given;
    std::int64_t total;
    std::string text;
  } cases[] = {{0, 0, ""},
               {1, 1, "Alpha"},
               {2, 2, "Alpha and Beta"},
               {4, 4, "Alpha, Beta, Gamma and Delta"},
               // More titles than names shown, and more in all than titles given.
               {6, 7, "Alpha, Beta, Gamma, Delta and 3 more"},
               {1, 9, "Alpha and 8 more"},
               {4, 1'204, "Alpha, Beta, Gamma, Delta and 1,200 more"}};
  for (const auto& c : cases) {
    const std::vector<std::string> titles(six.begin(), six.begin() + static_cast<std::ptrdiff_t>(c.given));
    EXPECT_EQ(PasswordsImportWords::titleList(titles, c.total), c.text) << c.given << " of " << c.total;
  }
}

TEST(PasswordsImportWords, WatchFindingsDatesAndTheLoginsMark) {
  EXPECT_EQ(PasswordsImportWords::watchFound(0, 3, 12), "3 weak, checked on this Mac. Watch has 12 now.");
  EXPECT_EQ(PasswordsImportWords::watchFound(2, 0, 1'500), "2 reused, checked on this Mac. Watch has 1,500 now.");
  EXPECT_EQ(PasswordsImportWords::watchFound(2, 1, 9), "2 reused and 1 weak, checked on this Mac. Watch has 9 now.");
  // Noon UTC is the same day in every zone a test machine uses.
  const auto march3 = std::chrono::sys_days{std::chrono::year{2025} / 3 / 3} + std::chrono::hours{12};
  EXPECT_EQ(PasswordsImportWords::day(march3), "3 Mar 2025");
  EXPECT_EQ(PasswordsImportWords::markSentence(PasswordsImportScreenSource::bitwarden, march3),
            "Each login says \"Imported from Bitwarden 3 Mar 2025\".");
  using D = PasswordsImportScreenDated;
  EXPECT_EQ(PasswordsImportWords::dated(D{D::Case::saved, march3, 0}), "saved 3 Mar 2025");
  EXPECT_EQ(PasswordsImportWords::dated(D{D::Case::year, {}, 2019}), "from 2019") << "a year takes no thousands comma";
  EXPECT_EQ(PasswordsImportWords::dated(D{}), "no date");
}

}  // namespace
}  // namespace halvo
