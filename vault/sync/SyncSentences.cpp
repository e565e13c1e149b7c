/*
 * Joins fixed English text with counts, names and a relative time to make the lines of the sync
 * screens. Counts go through number, syncCodeCount and verb, so noun and verb agree within one
 * sentence. The two progress sentences switch on their stage, and the stages that only break share
 * the wording after the switch. Nothing is kept between calls, and the time comes in as an
 * argument.
 */
#include "vault/sync/SyncSentences.hpp"

#include <algorithm>

#include "platform/LocaleFormat.hpp"

namespace halvo {

namespace {

std::string number(std::int64_t n, std::string_view locale) {
  // Plain digits stand in when the platform returns no text for the locale, so a sentence still
  // carries its number.
  return platform::formatNumber(n, {}, locale).value_or(std::to_string(n));
}

// Splits at the same value as syncCodeCount, and the two must stay in step: 1 gives "1 code is",
// while 0 gives "0 codes are".
std::string verb(std::int64_t n) { return n == 1 ? "is" : "are"; }

}  // namespace

std::string syncCodeCount(std::int64_t count, std::string_view locale) {
  return count == 1 ? std::string("1 code") : number(count, locale) + " codes";
}

std::string CodesTurnOnProgress::sentence(std::string_view locale) const {
  switch (stage) {
    case Stage::creatingKeys: return "Turning on sync: creating your keys";
    case Stage::encrypting:
      return "Turning on sync: encrypting " + number(encrypted, locale) + " of " + number(total, locale);
    case Stage::uploading:
      return "Turning on sync: uploading " + number(uploaded, locale) + " of " + number(total, locale);
    // These two stages share the sentence below, so the text does not change when savingKey moves
    // on to done.
    case Stage::savingKey:
    case Stage::done: break;
  }
  return "Turning on sync: saving your recovery key";
}

std::string CodesResumeProgress::sentence(std::string_view locale) const {
  switch (stage) {
    case Stage::checking: return "Turning sync back on: checking your account";
    case Stage::sending:
      // With nothing waiting the counts are left out, which avoids "0 of 0 changes".
      if (waiting < 1) return "Turning sync back on: sending your changes";
      // The cap keeps the first number from passing the second: sent 7 with waiting 5 reads "5 of
      // 5 changes". The noun follows waiting, so 0 of 1 reads "0 of 1 change".
      return "Turning sync back on: sending " + number(std::min(sent, waiting), locale) + " of " +
             number(waiting, locale) + (waiting == 1 ? " change" : " changes");
    case Stage::receiving: break;
  }
  if (received < 1) return "Turning sync back on: getting changes from your account";
  return "Turning sync back on: getting changes from your account (" + number(received, locale) + " so far)";
}

std::string syncedOnMacsSentence(std::int64_t macs) {
  return "Synced on " + (macs == 1 ? std::string("1 Mac") : std::to_string(macs) + " Macs") + ", end-to-end encrypted";
}

std::string syncOnSentence(std::int64_t codes, std::string_view locale) {
  return syncCodeCount(codes, locale) + " " + verb(codes) +
         " encrypted and synced. To add another Mac, sign in to Halvo there and approve it from here.";
}

std::string newMacSentence(std::optional<std::int64_t> codes, std::string_view locale) {
  // No count and a count of 0 differ: none drops the number, while 0 reads "Your 0 codes are
  // encrypted."
  std::string first = codes ? "Your " + syncCodeCount(*codes, locale) + " " + verb(*codes) + " encrypted."
                            : std::string("Your codes are encrypted.");
  return first + " Another Mac you're signed in on can approve this one, or your recovery key opens them.";
}

std::string accountHasCodesSentence(std::int64_t ownCodes, std::string_view locale) {
  std::string out =
      "Your account already has codes from another Mac. Approve this Mac from there, or use your recovery key.";
  if (ownCodes < 1) return out;
  return out + " This Mac's " + syncCodeCount(ownCodes, locale) + " " + verb(ownCodes) + " added to them.";
}

std::string checkWordsSentence(const std::optional<std::string>& otherMac) {
  return "Check that these same 4 words are on " + otherMac.value_or("your other Mac") + ", then approve there.";
}

std::string approvedSentence(const std::string& approvingMac, std::int64_t codes, std::string_view locale) {
  return approvingMac + " approved this Mac. Your " + syncCodeCount(codes, locale) + " " + verb(codes) + " here.";
}

std::string recoveryAcceptedSentence(std::int64_t codes, std::string_view locale) {
  return "Recovery key accepted. Your " + syncCodeCount(codes, locale) + " " + verb(codes) + " on this Mac.";
}

std::string syncPausedSentence(const std::optional<std::string>& otherMac) {
  return "Nothing was deleted. Sync is paused, so your other Macs keep their codes. Bring them back from " +
         otherMac.value_or("another Mac") + ", or with your recovery key.";
}

std::string resetByEmailSentence(const std::optional<std::string>& email) {
  return "Halvo emails a link to " + email.value_or("your account's address") +
         ". If you confirm there, every code and password in your account is deleted 72 hours later, unless you or "
         "one of your Macs cancels it.";
}

std::string lastSyncedSentence(std::optional<std::int64_t> lastSyncedMs, std::int64_t nowMs, std::string_view locale) {
  if (!lastSyncedMs) return "Not synced yet";
  const std::int64_t ago = nowMs - *lastSyncedMs;
  // A last sync later than nowMs makes ago negative, and that also lands here, so the text never
  // speaks of the future.
  if (ago < 60'000) return "Last synced just now";
  // The largest whole unit, in the language's own words where it has them for that offset
  // ("yesterday", "vorgestern", "last week"), else counted in full units.
  using Unit = platform::RelativeUnit;
  // The order matters, because the loop stops at the first unit that fits. Years and months have
  // fixed lengths of 365 and 30 days, so 364 days reads as 12 months and 13 days as 1 week.
  const struct {
    std::int64_t ms;
    Unit unit;
  } units[] = {{86'400'000LL * 365, Unit::year}, {86'400'000LL * 30, Unit::month}, {86'400'000LL * 7, Unit::week},
               {86'400'000LL, Unit::day},        {3'600'000LL, Unit::hour},        {60'000LL, Unit::minute}};
  std::string text;
  for (const auto& u : units) {
    if (ago < u.ms) continue;
    // The whole-number division comes before the cast, so 36 hours becomes 1 day and not 1.5. The
    // minus sign puts the offset in the past.
    text = platform::formatRelative(-static_cast<double>(ago / u.ms), u.unit, locale).value_or("");
    break;
  }
  // Reached when the formatter gives nothing. It counts in minutes whatever unit was picked, so 2
  // hours reads "120 minutes ago".
  if (text.empty()) text = std::to_string(ago / 60'000) + " minutes ago";
  return "Last synced " + text;
}

}  // namespace halvo
