/*
 * Turns the counts, refusals, errors and dates of a passwords import into English: sentences for
 * the screen from PasswordsImportWords, lines for the log from PasswordsImportLog, and the export
 * steps to show for a source. The texts are worked out from the arguments alone, so calls need no
 * order. Log lines go through passwordsImportWordsLine, which puts the prefix first; sourceWord,
 * errorWords and writeWords return bare words meant to sit inside such a line. Sizes are worded by
 * the same function for both, while sources and write errors have separate wordings for screen and
 * log.
 */
#include "passwords/import/PasswordsImportWords.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "passwords/widget/PasswordsWidgetTexts.hpp"
#include "platform/LocaleFormat.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// The space at the end is part of the prefix, as the rest of the line is appended straight after
// it.
const std::string prefix = "Halvo Passwords: ";

std::string passwordsImportWordsLine(const std::string& rest) {
  std::string out = prefix;
  out += rest;
  return out;
}

// Plain digits with no grouping, for log lines and for years; counts on the screen go through
// groupedCount instead.
std::string digits(std::int64_t n) { return std::to_string(n); }

// Halves away from zero, without overflowing at either end of the range.
std::int64_t roundedThousands(std::int64_t bytes) {
  // Dividing first and looking at the remainder avoids adding 500 to a number near the end of the
  // range. In C++ the remainder takes the sign of the dividend, hence the two tests: 1500 gives 1
  // and 500, so 2; -1500 gives -1 and -500, so -2.
  const std::int64_t whole = bytes / 1000, rest = bytes % 1000;
  if (rest >= 500) return whole + 1;
  if (rest <= -500) return whole - 1;
  return whole;
}

// A megabyte is a million bytes here, to match the thousand in roundedThousands: 2'340'000 gives
// "2.3". Even the largest 64-bit count comes to about 15 characters, well inside the buffer.
std::string megabytes(std::int64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1'000'000.0);
  return text;
}

}  // namespace

// Anything under a million bytes is worded in KB and never as less than 1, so an empty file reads
// "1 KB". The switch is made on the exact bytes, before rounding: 999'999 still reads "1000 KB"
// and 1'000'000 reads "1.0 MB".
std::string PasswordsImportWords::size(std::int64_t bytes) {
  if (bytes > 999'999) return megabytes(bytes) + " MB";
  return digits(std::max<std::int64_t>(1, roundedThousands(bytes))) + " KB";
}

// The total alone picks the unit, so both numbers are in the one unit written at the end: 500'000
// of 10'000'000 bytes reads "0.5 of 10.0 MB". The amount read has no lower bound of 1, unlike the
// total, so a read that has just begun shows "0 of 12 KB".
std::string PasswordsImportWords::readProgress(std::int64_t read, std::int64_t total) {
  std::string out = total > 999'999 ? megabytes(read) : digits(roundedThousands(read));
  out += " of ";
  out += size(total);
  return out;
}

// The words for `other` carry their own article so that they fit after "Imported from" in
// markSentence. Where a bare word is needed, as in the log, sourceWord replaces them.
std::string PasswordsImportWords::sourceTitle(PasswordsImportScreenSource source) {
  switch (source) {
    case PasswordsImportScreenSource::applePasswords: return "Apple Passwords";
    case PasswordsImportScreenSource::onePassword: return "1Password";
    case PasswordsImportScreenSource::bitwarden: return "Bitwarden";
    case PasswordsImportScreenSource::other: return "a CSV file";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new source is not handled.
  return "a CSV file";
}

// Only exactly 1 takes the singular; zero reads as a plural.
std::string PasswordsImportWords::loginsIn(std::int64_t n) {
  std::string out = PasswordsWidgetTexts::groupedCount(n);
  out += n == 1 ? " login in" : " logins in";
  return out;
}

// Joins the parts that have something to count: 3 and 2 give "3 skipped as exact repeats, 2 to
// look at", and a count of zero leaves its part out. These parts end without a full stop, which
// the caller adds if it goes on.
std::string PasswordsImportWords::repeatsSummary(std::int64_t exact, std::int64_t near) {
  std::string out;
  if (exact >= 1) {
    out += PasswordsWidgetTexts::groupedCount(exact);
    out += " skipped as exact repeats";
  }
  if (near >= 1) {
    if (!out.empty()) out += ", ";
    out += PasswordsWidgetTexts::groupedCount(near);
    out += " to look at";
  }
  // repeatsAndAside compares against this exact sentence to learn that there were no repeats, so
  // the two texts must change together.
  return out.empty() ? std::string("No repeats.") : out;
}

std::string PasswordsImportWords::repeatsAndAside(std::int64_t exact, std::int64_t near, std::int64_t aside) {
  std::string out = repeatsSummary(exact, near);
  // "No repeats." brings its own full stop and needs just a space; the counted summary has none,
  // so it gets one here. With 0, 0 and 1 the whole reads "No repeats. 1 row set aside."
  out += out == "No repeats." ? " " : ". ";
  if (aside == 1) {
    out += "1 row set aside.";
  } else {
    out += PasswordsWidgetTexts::groupedCount(aside);
    out += " rows set aside.";
  }
  return out;
}

// Words one reason when it covers the rows, and a general one otherwise. The order of the branches
// matters: once the first two have passed, counts that are not negative leave either some `other`
// rows or missing passwords alone. So 2, 0, 0 gives "had no website", 0, 2, 0 gives "had no
// password", and 1, 1, 1 gives "couldn't come in as they are". The sum decides between "it" and
// "them".
std::string PasswordsImportWords::asideReason(std::int64_t noWebsite, std::int64_t noPassword, std::int64_t other) {
  const auto sum = noWebsite + noPassword + other;
  std::string out = sum == 1 ? std::string("1 row") : PasswordsWidgetTexts::groupedCount(sum) + " rows";
  out += " ";
  if (other == 0 && noWebsite >= 1 && noPassword >= 1) out += "had no website or no password";
  else if (other == 0 && noPassword == 0) out += "had no website";
  else if (other != 0 || noWebsite != 0) out += sum == 1 ? "couldn't come in as it is" : "couldn't come in as they are";
  else out += "had no password";
  out += sum == 1 ? ", so Halvo set it aside." : ", so Halvo set them aside.";
  return out;
}

std::string PasswordsImportWords::syncedSoFar(std::int64_t pushed, std::int64_t total) {
  std::string out = "Synced ";
  out += PasswordsWidgetTexts::groupedCount(pushed);
  out += " of ";
  out += PasswordsWidgetTexts::groupedCount(total);
  out += ", the rest wait";
  return out;
}

// `codes` only chooses the noun and its number is not shown: once codes came in too, "login" no
// longer fits what was added, so the text says "item".
std::string PasswordsImportWords::accountFull(std::int64_t added, std::int64_t codes) {
  std::string out = PasswordsWidgetTexts::groupedCount(added);
  if (codes < 1) out += added == 1 ? " login" : " logins";
  else out += added == 1 ? " item" : " items";
  out += " in. Your account is full.";
  return out;
}

std::string PasswordsImportWords::accountRoom(std::int64_t limit, std::int64_t total) {
  std::string out = "Your account can hold ";
  out += PasswordsWidgetTexts::groupedCount(limit);
  out += " items and this file would make ";
  out += PasswordsWidgetTexts::groupedCount(total);
  out += ".";
  return out;
}

// The main sentence of a refusal; refusalDetail gives the text that goes with it. Which fields of
// the refusal are read depends on its kind: `source` and `text` for notAnExport, `source` for
// encrypted, none for the others.
std::string PasswordsImportWords::refusalSentence(const PasswordsImportScreenRefusal& refusal) {
  using C = PasswordsImportScreenRefusal::Case;
  using Source = PasswordsImportScreenSource;
  std::string out;
  switch (refusal.kind) {
    case C::notAnExport:
      // `text` holds the name of the missing column. With source `other` there is no app's format
      // to measure the file against, so only the column is named. For onePassword and "Password"
      // the sentence below becomes "This file isn't a 1Password export: it has no Password
      // column."
      if (refusal.source == Source::other) {
        out = "This file has no ";
        out += refusal.text;
        out += " column, so Halvo can't tell which column holds what.";
        return out;
      }
      out = "This file isn't ";
      out += refusal.source == Source::applePasswords ? "an Apple Passwords"
             : refusal.source == Source::onePassword  ? "a 1Password"
                                                      : "a Bitwarden";
      out += " export: it has no ";
      out += refusal.text;
      out += " column.";
      return out;
    case C::empty: return "This export has no logins in it.";
    case C::unreadable:
      return "Halvo can't read this file. Export from Apple Passwords, 1Password or Bitwarden, then import that file.";
    case C::damaged: return "This file is damaged, so Halvo can't read it. Export it again, then import the new file.";
    case C::encrypted:
      out = "This ";
      out += refusal.source == Source::other ? std::string("Another app") : sourceTitle(refusal.source);
      out += " export is encrypted, so Halvo can't read it. Export again without a password, then import that file.";
      return out;
    case C::tooLarge: return "This file is too big to be a passwords export.";
    case C::wrongKind: return "This isn't a passwords export. Halvo imports a .csv, .json or .1pux file.";
    case C::vanished: return "The file went away while Halvo was reading it.";
    case C::noMemory: return "There wasn't enough memory to read this file.";
  }
  // Reached only by a kind outside the enum, with `out` still empty.
  return out;
}

// Builds the longer text under a refusal, and ends it for each kind with nothingImported. That is
// appended directly, so each branch that writes something must leave a space at its end. `bytes`
// matters only for an empty export.
std::string PasswordsImportWords::refusalDetail(const PasswordsImportScreenRefusal& refusal, const std::string& fileName,
                                                std::int64_t bytes) {
  using C = PasswordsImportScreenRefusal::Case;
  using Source = PasswordsImportScreenSource;
  std::string out;
  switch (refusal.kind) {
    case C::notAnExport: {
      const auto n = static_cast<std::int64_t>(refusal.columns.size());
      out = fileName;
      out += " has ";
      out += PasswordsWidgetTexts::groupedCount(n);
      out += n == 1 ? " column" : " columns";
      if (!refusal.columns.empty()) {
        std::string names;
        // A header may have any number of columns of any length, so joining stops as soon as the
        // list passes the quote limit, and each name adds at most one byte more than that limit.
        // The extra byte is needed: it makes a list cut here longer than the limit, so that
        // cutQuote still sees it as too long and marks the cut.
        for (std::size_t i = 0; i < refusal.columns.size() && names.size() <= quotedBytesMost; ++i) {
          if (i > 0) names += ", ";
          names += std::string_view(refusal.columns[i]).substr(0, quotedBytesMost + 1);
        }
        out += ": ";
        out += cutQuote(names);
      }
      out += ". ";
      // The hint goes by the source in the refusal, not by the columns the file turned out to
      // have.
      switch (refusal.source) {
        case Source::applePasswords: out += "An export from Passwords starts with Title, URL, Username and Password."; break;
        case Source::onePassword: out += "An export from 1Password starts with Title, Url, Username and Password."; break;
        case Source::bitwarden: out += "An export from Bitwarden has login_uri, login_username and login_password columns."; break;
        case Source::other: out += "Halvo needs a website, a username and a password column."; break;
      }
      out += " ";
      break;
    }
    case C::empty:
      out = fileName;
      // The refusal kind is the same for both cases; the byte count tells a file with nothing in
      // it from one with content but no logins.
      out += bytes == 0 ? " is empty. " : " has a header row and nothing under it. ";
      break;
    case C::vanished: out = "It was moved or deleted before Halvo finished. "; break;
    // The remaining kinds have nothing to add to refusalSentence, so their detail is
    // nothingImported alone.
    default: break;
  }
  out += nothingImported;
  return out;
}

// Shortens by bytes but never through the middle of a UTF-8 character. The limit covers the quoted
// text only: the ellipsis comes on top of it, so the result can be three bytes longer.
std::string PasswordsImportWords::cutQuote(std::string_view text) {
  if (text.size() <= quotedBytesMost) return std::string(text);
  // `end` points at the first byte left out, which exists because the text is longer than the
  // limit. If that byte has the form 10xxxxxx, the cut would split a character, so the loop steps
  // back to the character's first byte and leaves it out whole. With a two-byte character C3 A9
  // across the limit, `end` starts on A9 and moves back one.
  std::size_t end = quotedBytesMost;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string out(text.substr(0, end));
  out += "\u2026";
  return out;
}

std::string PasswordsImportWords::nothingNewLine(std::int64_t exact) {
  if (exact == 1) return "It's already in Halvo, character for character.";
  std::string out = "All ";
  out += PasswordsWidgetTexts::groupedCount(exact);
  out += " are already in Halvo, character for character.";
  return out;
}

// `reason.error` is looked at only when the user did not stop the import. The log has its own
// wording of the same errors in writeWords; a new error kind needs both.
std::string PasswordsImportWords::stopSentence(const PasswordsImportScreenStopReason& reason) {
  if (reason.kind == PasswordsImportScreenStopReason::Case::byYou) return "You stopped it.";
  using C = PasswordsWriteError::Case;
  switch (reason.error.kind) {
    case C::tooLarge: return "A login was too long to fit one item.";
    case C::overLimit: {
      std::string out = "Your account reached its ";
      out += PasswordsWidgetTexts::groupedCount(reason.error.limit);
      out += " items.";
      return out;
    }
    case C::storeFailed: return "Halvo couldn't save to the vault on this Mac.";
    case C::locked: return "Passwords locked while it ran.";
    case C::notFound: return "The vault changed while it ran.";
  }
  // For a kind outside the enum, worded like notFound.
  return "The vault changed while it ran.";
}

// The noun follows the total and not the number added: 1 of 200 reads "1 of 200 logins are in
// Halvo."
std::string PasswordsImportWords::stoppedHeadline(std::int64_t added, std::int64_t total) {
  if (added == 0) return "Import stopped before any login came in.";
  std::string out = "Import stopped: ";
  out += PasswordsWidgetTexts::groupedCount(added);
  out += " of ";
  out += PasswordsWidgetTexts::groupedCount(total);
  out += total == 1 ? " login" : " logins";
  out += " are in Halvo.";
  return out;
}

// Follows the stop reason with what is left and, if something came in, how to go on. `added` must
// not be above `total`, or the rest would be negative. With 40 of 41 added it reads "The other 1
// was not imported."
std::string PasswordsImportWords::stoppedDetail(const PasswordsImportScreenStopReason& reason, std::int64_t added,
                                                std::int64_t total) {
  std::string out = stopSentence(reason);
  const auto rest = total - added;
  if (rest == 1) {
    out += " The other 1 was not imported.";
  } else {
    out += " The other ";
    out += PasswordsWidgetTexts::groupedCount(rest);
    out += " were not imported.";
  }
  // The advice about repeats makes sense only when some logins are already in: a second import of
  // the same file meets those again.
  if (added != 0) {
    out += " Import the file again and the ";
    out += PasswordsWidgetTexts::groupedCount(added);
    out += " already in are skipped as exact repeats.";
  }
  return out;
}

std::string PasswordsImportWords::dropHint(PasswordsImportScreenSource source) {
  std::string out = "Drop ";
  switch (source) {
    case PasswordsImportScreenSource::applePasswords: out += "Passwords.csv"; break;
    case PasswordsImportScreenSource::onePassword: out += "the CSV from 1Password"; break;
    case PasswordsImportScreenSource::bitwarden: out += "the CSV from Bitwarden"; break;
    case PasswordsImportScreenSource::other: out += "the CSV"; break;
  }
  out += " here";
  return out;
}

// A missing name and an empty one are treated alike, so the hint never ends in a blank.
std::string PasswordsImportWords::letGoHint(const std::optional<std::string>& name) {
  std::string out = "Let go to import ";
  out += name && !name->empty() ? *name : std::string("the file");
  return out;
}

// Only the last part of the path is shown. A file name can hold bytes that are not valid text, so
// it goes through the replacing step before it is used as a label.
std::string PasswordsImportWords::shownName(const std::filesystem::path& file) { return platform::withEachBadByteReplaced(file.filename().string()); }

// Looks only at the name of the folder directly around the file, so a folder called Desktop counts
// wherever it lies. The name is empty for a bare file name and for a file directly under the root,
// which gives "in its folder". A file in a folder named Backup gives "in Backup".
std::string PasswordsImportWords::whereFileIs(const std::filesystem::path& file) {
  const auto folder = file.parent_path().filename().string();
  if (folder == "Desktop") return "on the Desktop";
  if (folder.empty()) return "in its folder";
  std::string out = "in ";
  out += folder;
  return out;
}

// Reused passwords come first and a zero part is left out: 3 and 2 give "3 reused and 2 weak", 3
// and 0 give "3 reused". With nothing reused the weak count is written even if it is zero, so the
// sentence still has a subject.
std::string PasswordsImportWords::watchFound(std::int64_t reused, std::int64_t weak, std::int64_t watchTotal) {
  std::string out;
  if (reused == 0) {
    out = PasswordsWidgetTexts::groupedCount(weak);
    out += " weak";
  } else {
    out = PasswordsWidgetTexts::groupedCount(reused);
    out += " reused";
    if (weak != 0) {
      out += " and ";
      out += PasswordsWidgetTexts::groupedCount(weak);
      out += " weak";
    }
  }
  out += ", checked on this Mac. Watch has ";
  out += PasswordsWidgetTexts::groupedCount(watchTotal);
  out += " now.";
  return out;
}

// The pattern and the en_GB locale are fixed so that the month is in English like the text around
// it, whatever the user's own locale. If the date can't be formatted the result is empty, and the
// sentences using it simply lack the day.
std::string PasswordsImportWords::day(PasswordsDate date) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  return platform::formatDatePattern(static_cast<double>(millis), "d MMM yyyy", "en_GB").value_or("");
}

std::string PasswordsImportWords::markSentence(PasswordsImportScreenSource source, PasswordsDate date) {
  std::string out = "Each login says \"Imported from ";
  out += sourceTitle(source);
  out += ' ';
  out += day(date);
  out += "\".";
  return out;
}

// `total` is passed separately because `titles` may hold just the first few names. With three
// names shown and a total of 10 it reads "A, B, C and 7 more"; with a total of 3 it reads "A, B
// and C".
std::string PasswordsImportWords::titleList(const std::vector<std::string>& titles, std::int64_t total) {
  const std::size_t shown = std::min(titles.size(), titleListNames);
  // Counted from what is really shown, so names cut off by titleListNames and names that were not
  // passed in both end up in "more".
  const std::int64_t rest = total - static_cast<std::int64_t>(shown);
  std::string out;
  if (rest >= 1) {
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0) out += ", ";
      out += titles[i];
    }
    out += " and ";
    out += PasswordsWidgetTexts::groupedCount(rest);
    out += " more";
    return out;
  }
  for (std::size_t i = 0; i < shown; ++i) {
    // " and " goes before the last name only. The first name gets no joint, so a single title
    // stands alone.
    if (i > 0) out += i + 1 == shown ? " and " : ", ";
    out += titles[i];
  }
  return out;
}

std::string PasswordsImportWords::dated(const PasswordsImportScreenDated& dated) {
  switch (dated.kind) {
    case PasswordsImportScreenDated::Case::saved: return std::string("saved ").append(day(dated.saved));
    // The year is written with digits because a grouped count could put a separator in it.
    case PasswordsImportScreenDated::Case::year: return std::string("from ").append(digits(dated.year));
    case PasswordsImportScreenDated::Case::unknown: return "no date";
  }
  return "no date";
}

// Returns a reference to lists that live until the program ends, so a caller may keep it. They are
// built on the first call, all four whatever the source, and C++ makes that first build happen
// once even with several threads. Each step gives its words, an optional menu path, the words
// after that path and an optional hint.
const std::vector<PasswordsImportScreenStep>& passwordsImportSteps(PasswordsImportScreenSource source) {
  using S = PasswordsImportScreenStep;
  static const std::vector<S> apple{
      {"Open the Passwords app", std::nullopt, "",
       "On macOS 14 it lives in Safari: Safari \u203a Settings \u203a Passwords, under the \u22ef menu."},
      {"Choose", "File \u203a Export All Passwords to File\u2026", "", "Touch ID or your Mac password unlocks it first."},
      {"Click Export Passwords and save Passwords.csv to the Desktop", std::nullopt, "", std::nullopt}};
  static const std::vector<S> onePassword{
      {"In 1Password, choose", "File \u203a Export", "and then your account", std::nullopt},
      {"Type your 1Password password", std::nullopt, "", std::nullopt},
      {"Pick CSV as the file format, then Export Data", std::nullopt, "", "Not 1PUX: Halvo reads the CSV."}};
  static const std::vector<S> bitwarden{
      {"In Bitwarden, choose", "File \u203a Export vault", "", std::nullopt},
      {"Pick .csv as the file format", std::nullopt, "", "Not the encrypted .json: Halvo reads the CSV."},
      {"Type your master password and save the file", std::nullopt, "", std::nullopt}};
  static const std::vector<S> other{
      {"Export a CSV from your password app", std::nullopt, "",
       "From Chrome: Google Password Manager \u203a Settings \u203a Export passwords."},
      {"Check it starts with a header row", std::nullopt, "",
       "Halvo needs a website, a username and a password column. It also reads a title, notes and a one-time password "
       "(otpauth://)."}};
  switch (source) {
    case PasswordsImportScreenSource::applePasswords: return apple;
    case PasswordsImportScreenSource::onePassword: return onePassword;
    case PasswordsImportScreenSource::bitwarden: return bitwarden;
    case PasswordsImportScreenSource::other: return other;
  }
  return other;
}

std::string PasswordsImportWords::anywayStopped(std::int64_t added, std::int64_t total) {
  if (added == 0) return "Halvo couldn't add the " + PasswordsWidgetTexts::groupedCount(total) + ".";
  return "Halvo added " + PasswordsWidgetTexts::groupedCount(added) + " of the " + PasswordsWidgetTexts::groupedCount(total) + ", then stopped.";
}

// "generic" stands in for "a CSV file", which would not read well in front of another word, as in
// "encrypted generic export".
std::string PasswordsImportLog::sourceWord(PasswordsImportScreenSource source) {
  return source == PasswordsImportScreenSource::other ? "generic" : PasswordsImportWords::sourceTitle(source);
}

std::string PasswordsImportLog::errorWords(const PasswordsWriteError& error) { return writeWords(error); }

// The category and number name a system error in a stable way: they do not depend on the system's
// message text or its language. The result looks like "generic 2".
std::string PasswordsImportLog::errorWords(const std::error_code& error) {
  return std::string(error.category().name()) + " " + digits(error.value());
}

// Bare words without the prefix, since `stopped` sets them inside its own line. Unlike
// stopSentence they keep the numbers of the error, such as "overLimit 5001 of 5000".
std::string PasswordsImportLog::writeWords(const PasswordsWriteError& error) {
  using C = PasswordsWriteError::Case;
  switch (error.kind) {
    case C::tooLarge: return "tooLarge " + digits(error.bytes) + " bytes";
    case C::overLimit: return "overLimit " + digits(error.items) + " of " + digits(error.limit);
    case C::storeFailed: return "storeFailed";
    case C::locked: return "locked";
    case C::notFound: return "notFound";
  }
  return "notFound";
}

std::string PasswordsImportLog::dropped(const std::string& kind, std::int64_t bytes) {
  return passwordsImportWordsLine("import file dropped on the pane (" + kind + ", " + PasswordsImportWords::size(bytes) + ")");
}

std::string PasswordsImportLog::chosen(const std::string& kind, std::int64_t bytes) {
  return passwordsImportWordsLine("import file chosen in the open panel (" + kind + ", " + PasswordsImportWords::size(bytes) + ")");
}

// The source is left out when there is none: 12'000 bytes of csv read "import started (csv, 12
// KB)", or "import started (Bitwarden csv, 12 KB)" with a source.
std::string PasswordsImportLog::started(const std::string& kind, std::optional<PasswordsImportScreenSource> source,
                                        std::int64_t bytes) {
  std::string rest = "import started (";
  if (source) {
    rest += sourceWord(*source);
    rest += ' ';
  }
  rest += kind + ", " + PasswordsImportWords::size(bytes) + ")";
  return passwordsImportWordsLine(rest);
}

// Here `text` is read for more kinds than in refusalSentence, and its meaning changes with the
// kind: the missing column, the kind of an empty file, or the cause for an unreadable or damaged
// one.
std::string PasswordsImportLog::refused(const PasswordsImportScreenRefusal& refusal) {
  using C = PasswordsImportScreenRefusal::Case;
  std::string words;
  switch (refusal.kind) {
    case C::notAnExport: {
      std::string missing = refusal.text;
      missing = platform::asciiLowered(missing);
      // The log gets the number of columns, not their names, which refusalDetail quotes on the
      // screen.
      words = "csv header lacks " + missing + "; " + digits(static_cast<std::int64_t>(refusal.columns.size())) +
              " columns";
      break;
    }
    case C::empty: words = "no logins in the " + refusal.text; break;
    case C::unreadable: words = "unreadable: " + refusal.text; break;
    case C::damaged: words = "damaged: " + refusal.text; break;
    case C::encrypted: words = "encrypted " + sourceWord(refusal.source) + " export"; break;
    case C::tooLarge: words = "file too large: " + digits(refusal.bytes) + " bytes"; break;
    case C::wrongKind: words = "not a csv, json or 1pux: " + refusal.text; break;
    case C::vanished: words = "file gone mid-read; 0 in"; break;
    case C::noMemory: words = "not enough memory to read it"; break;
  }
  return passwordsImportWordsLine("import refused (" + words + ")");
}

// A stop by the user and a refused write share one form of line. With 40 of 100 added and a locked
// vault it reads "import stopped (vault write refused: locked; 40 of 100 in, 60 not imported)".
std::string PasswordsImportLog::stopped(const PasswordsImportScreenStopReason& reason, std::int64_t added,
                                        std::int64_t total) {
  std::string why = reason.kind == PasswordsImportScreenStopReason::Case::byYou
                        ? std::string("stopped by you")
                        : "vault write refused: " + writeWords(reason.error);
  return passwordsImportWordsLine("import stopped (" + why + "; " + digits(added) + " of " + digits(total) + " in, " +
              digits(total - added) + " not imported)");
}

std::string PasswordsImportLog::read(const PasswordsImportScreenPreview& preview) {
  // The count is the sum of the rows to add, the exact repeats and those set aside; the preview's
  // `near` and `codeOnly` lists are not added to it.
  const auto n = static_cast<std::int64_t>(preview.toAdd.size() + preview.exact.size() + preview.setAside.size());
  std::string rest = "import read " + digits(n) + " logins (" + digits(preview.withCodes) + " with codes, " +
                     digits(preview.withNotes) + " with notes";
  // Without a column count there is no header to speak of, so that part is left out.
  if (preview.columns >= 1) {
    // Indexed by the value of PasswordsImportScreenSource, so the order must match the enum:
    // applePasswords is 0 and `other` is 3. A source added or moved there must be added or moved
    // here too, or the index picks the wrong name or runs past the end.
    static constexpr const char* names[] = {"Apple Passwords", "1Password", "Bitwarden", "by name"};
    rest += "; " + digits(preview.columns) + " columns, header matched ";
    rest += names[static_cast<int>(preview.source)];
  }
  rest += ")";
  return passwordsImportWordsLine(rest);
}

std::string PasswordsImportLog::repeats(std::int64_t exact, std::int64_t near) {
  return passwordsImportWordsLine("import found " + digits(exact) + " exact repeats (left out) and " + digits(near) +
              " near repeats (kept beside the originals)");
}

// The two missing counts are written even when zero, the other two only when there are some, and
// the total covers all four. So 2, 1, 0, 3 gives "6 rows (missing url 2, missing password 1, over
// 4,095 bytes 3)". The 4,095 is part of the text and does not follow a limit set elsewhere.
std::string PasswordsImportLog::setAside(std::int64_t noWebsite, std::int64_t noPassword, std::int64_t notALogin,
                                         std::int64_t tooLarge) {
  std::string rest = "import set aside " + digits(noWebsite + noPassword + notALogin + tooLarge) +
                     " rows (missing url " + digits(noWebsite) + ", missing password " + digits(noPassword);
  if (notALogin >= 1) rest += ", not a login " + digits(notALogin);
  if (tooLarge >= 1) rest += ", over 4,095 bytes " + digits(tooLarge);
  rest += ")";
  return passwordsImportWordsLine(rest);
}

// Starts with the same "import stopped (" as `stopped`, so a search of the log for those words
// finds both.
std::string PasswordsImportLog::wouldExceed(std::int64_t limit, std::int64_t total) {
  return passwordsImportWordsLine("import stopped (would exceed " + PasswordsWidgetTexts::groupedCount(limit) + " items: " + PasswordsWidgetTexts::groupedCount(total) + ")");
}

std::string PasswordsImportLog::encrypted(std::int64_t n) {
  return passwordsImportWordsLine("import encrypted " + digits(n) + " items on this Mac (vault key, before upload)");
}

std::string PasswordsImportLog::pushed(std::int64_t items, std::int64_t batches, std::int64_t status) {
  return passwordsImportWordsLine("import pushed " + digits(items) + " items (" + digits(batches) + " batches, HTTP " + digits(status) +
              ")");
}

// `why` is set in the middle of the line as it comes, so it should be bare words such as
// errorWords returns, without prefix or full stop.
std::string PasswordsImportLog::pushPaused(std::int64_t pushedSoFar, std::int64_t total, const std::string& why) {
  return passwordsImportWordsLine("import push paused (" + digits(pushedSoFar) + " of " + digits(total) + " pushed; " + why +
              "; the rest sync later)");
}

std::string PasswordsImportLog::codes(std::int64_t codeOnly, std::int64_t repeatsLeft) {
  return passwordsImportWordsLine("import codes (" + PasswordsWidgetTexts::groupedCount(codeOnly) + " code-only items in, " + PasswordsWidgetTexts::groupedCount(repeatsLeft) +
              " repeats left out)");
}

std::string PasswordsImportLog::doneAtLimit(std::int64_t added, std::int64_t left, std::int64_t limit) {
  return passwordsImportWordsLine("import done (" + PasswordsWidgetTexts::groupedCount(added) + " in, " + PasswordsWidgetTexts::groupedCount(left) + " left in the file: account limit " +
              PasswordsWidgetTexts::groupedCount(limit) + " items)");
}

std::string PasswordsImportLog::done(std::int64_t added, std::int64_t exact, std::int64_t near) {
  return passwordsImportWordsLine("import done (" + digits(added) + " in, " + digits(exact) + " exact repeats left out, " + digits(near) +
              " near repeats to look at)");
}

std::string PasswordsImportLog::firstOnly(std::int64_t n, std::int64_t limit) {
  return passwordsImportWordsLine("import of the first " + PasswordsWidgetTexts::groupedCount(n) + " started (account limit " + PasswordsWidgetTexts::groupedCount(limit) + " items)");
}

// The site appears only as the hash passed in, and the line carries no title, user name or
// password. `keptExisting` decides which password is named as kept; the ending is the same both
// ways.
std::string PasswordsImportLog::nearResolved(const std::string& siteHash, bool keptExisting) {
  std::string rest = "near repeat resolved (site ";
  rest += siteHash;
  rest += keptExisting ? ", kept the existing password" : ", kept the imported password";
  rest += "; the other went to History)";
  return passwordsImportWordsLine(rest);
}

std::string PasswordsImportLog::nearNotResolved(const std::string& siteHash, const std::string& why) {
  std::string rest = "near repeat not resolved (site ";
  rest += siteHash;
  rest += "; ";
  rest += why;
  rest += ")";
  return passwordsImportWordsLine(rest);
}

std::string PasswordsImportLog::anyway(std::int64_t n) {
  return passwordsImportWordsLine("import added " + digits(n) + " rows without a website (search only, never offered on a page)");
}

// The log's side of a stop while adding rows without a website;
// PasswordsImportWords::anywayStopped words it for the screen, without the cause that `why` gives
// here.
std::string PasswordsImportLog::anywayStopped(std::int64_t added, std::int64_t total, const std::string& why) {
  return passwordsImportWordsLine("import of rows without a website stopped (" + digits(added) + " of " + digits(total) + " in; " + why +
              ")");
}

}  // namespace halvo
