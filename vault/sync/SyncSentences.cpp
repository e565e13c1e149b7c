#include "vault/sync/SyncSentences.hpp"

#include <algorithm>
#include <memory>

#include <unicode/decimfmt.h>
#include <unicode/numfmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace halvo {

namespace {

std::string number(std::int64_t n, std::string_view locale) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc(std::string(locale).c_str());
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(loc, status));
  if (U_FAILURE(status) || !format) return std::to_string(n);
  icu::UnicodeString out;
  format->format(static_cast<int64_t>(n), out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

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
    case Stage::savingKey:
    case Stage::done: break;
  }
  return "Turning on sync: saving your recovery key";
}

std::string CodesResumeProgress::sentence(std::string_view locale) const {
  switch (stage) {
    case Stage::checking: return "Turning sync back on: checking your account";
    case Stage::sending:
      if (waiting < 1) return "Turning sync back on: sending your changes";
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
  if (ago < 60'000) return "Last synced just now";
  // The largest whole unit, in the language's own words where it has them for that offset
  // ("yesterday", "vorgestern", "last week"), else counted in full units.
  const struct {
    std::int64_t ms;
    URelativeDateTimeUnit unit;
  } units[] = {{86'400'000LL * 365, UDAT_REL_UNIT_YEAR}, {86'400'000LL * 30, UDAT_REL_UNIT_MONTH},
               {86'400'000LL * 7, UDAT_REL_UNIT_WEEK},   {86'400'000LL, UDAT_REL_UNIT_DAY},
               {3'600'000LL, UDAT_REL_UNIT_HOUR},        {60'000LL, UDAT_REL_UNIT_MINUTE}};
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc(std::string(locale).c_str());
  icu::RelativeDateTimeFormatter format(loc, status);
  std::string text;
  if (U_SUCCESS(status)) {
    for (const auto& u : units) {
      if (ago < u.ms) continue;
      icu::UnicodeString out;
      format.format(-static_cast<double>(ago / u.ms), u.unit, out, status);
      if (U_SUCCESS(status)) out.toUTF8String(text);
      break;
    }
  }
  if (text.empty()) text = std::to_string(ago / 60'000) + " minutes ago";
  return "Last synced " + text;
}

}  // namespace halvo
