/*
 * Turns a failed Cloud call or a missing key into the one record the user meets: a kind, a
 * sentence, at most one button and a log line. keep is the main way in: it sorts by how the call
 * failed, then by the server's refusal code, and hands special cases to tooBig, keyMissing and
 * notAnswering. The rest gives kinds and actions stable names and reads them back, using tables
 * indexed by the enum's value. Nothing here keeps state between calls.
 */
#include "cloud/CloudFailure.hpp"

#include <array>

#include "cloud/CloudText.hpp"
#include "platform/EnumText.hpp"

namespace halvo {

// Words for the log only. text is read for vaultNotReady and store, and failure for server; the
// other cases carry nothing but their kind.
std::string CloudKeyProblem::logWords() const {
  switch (kind) {
    case Case::vaultNotReady:
      return "the vault is not open (" + text + ")";
    case Case::store:
      return "the vault would not store it (" + text + ")";
    case Case::server:
      return "the server answered " + failure.description();
    case Case::noVault:
      return "no vault on this Mac";
    case Case::notHereYet:
      return "the account's key is not on this Mac yet";
    case Case::noRecoveryKey:
      return "no verified recovery key";
    case Case::syncOff:
      return "Authenticator sync is not on for this Mac";
  }
  return "no vault on this Mac";
}

namespace {

// Indexed by the enum's value, so the names must stand in the order of the declaration: offline is
// 0 and gives the first name, server is 11 and gives the last. Swapping two entries would compile
// and silently swap their texts.
constexpr std::array<std::string_view, 12> kKindNames = {"offline", "full",   "tooBig",     "filesMax",
                                                         "read",    "changed", "noKey",     "needsVault",
                                                         "readOnly", "hold",   "paused",    "server"};
constexpr std::array<std::string_view, 8> kActionNames = {"openWiFi",       "openPrivacy",      "keepNewVersion",
                                                          "useRecoveryKey", "setUpRecoveryKey", "writeToUs",
                                                          "tryAgain",       "turnOnSync"};

CloudFailure make(CloudFailure::Kind kind, std::string sentence, std::string title,
                  std::optional<CloudFailure::Action> action, std::string log) {
  return CloudFailure{kind, std::move(sentence), std::move(title), action, std::move(log)};
}

// Adds an s unless n is exactly 1, so 0 gives "files". The word may be a phrase that ends in its
// noun: "more file" becomes "more files".
std::string plural(std::int64_t n, std::string_view word) {
  return std::string(word) + (n == 1 ? "" : "s");
}

}  // namespace

// at throws for a value outside the enum, where plain indexing would read past the table.
std::string_view toString(CloudFailure::Kind kind) { return kKindNames.at(static_cast<std::size_t>(kind)); }
std::string_view toString(CloudFailure::Action action) { return kActionNames.at(static_cast<std::size_t>(action)); }

namespace {
// Builds the list of cases by casting 0 to N - 1, with N taken from the name table passed in. This
// holds only while the enum numbers its cases from 0 without gaps.
template <class E, std::size_t N>
constexpr std::array<E, N> failureCasesOf(const std::array<std::string_view, N>&) {
  std::array<E, N> all{};
  for (std::size_t i = 0; i < N; ++i) all[i] = static_cast<E>(i);
  return all;
}
// Ties each enum to its table: a case put in before the last without a name stops the build. It
// relies on server and turnOnSync staying the last cases, so a case added after them must be named
// here instead.
static_assert(static_cast<std::size_t>(CloudFailure::Kind::server) + 1 == kKindNames.size());
static_assert(static_cast<std::size_t>(CloudFailure::Action::turnOnSync) + 1 == kActionNames.size());
constexpr auto kAllFailureKinds = failureCasesOf<CloudFailure::Kind>(kKindNames);
constexpr auto kAllFailureActions = failureCasesOf<CloudFailure::Action>(kActionNames);
}  // namespace

const std::array<CloudFailure::Kind, 12>& allCloudFailureKinds() { return kAllFailureKinds; }
const std::array<CloudFailure::Action, 8>& allCloudFailureActions() { return kAllFailureActions; }

// Looks the text up through toString, so reading and writing share one table and renaming an entry
// makes text stored under the old name unreadable.
std::optional<CloudFailure::Kind> cloudFailureKindFromString(std::string_view text) {
  return platform::enumFromText(text, kAllFailureKinds, [](CloudFailure::Kind k) { return toString(k); });
}

std::optional<CloudFailure::Action> cloudFailureActionFromString(std::string_view text) {
  return platform::enumFromText(text, kAllFailureActions, [](CloudFailure::Action a) { return toString(a); });
}

CloudFailure CloudFailure::notAnswering(std::string log) {
  return make(Kind::server, std::string(kCloudNotAnsweringSentence), "Try now", Action::tryAgain, std::move(log));
}

// Rounds down to whole minutes: 150 seconds gives "in 2 minutes". Below 120, or with no time
// given, it says "in a minute", so the plural is right for each number that reaches the second
// line.
std::string CloudFailure::retryWords(std::optional<std::int64_t> seconds) {
  if (!seconds || *seconds < 120) return "in a minute";
  return "in " + std::to_string(*seconds / 60) + " minutes";
}

// A call without an answer and a bad answer are settled in the switch; what is left is read from
// the server's refusal. sentBytes matters only for the offline wording and files only for the file
// limit. The item's name goes into the sentence, while the log line gets only its tag.
CloudFailure CloudFailure::keep(const CloudCallFailure& failure, std::string_view name, std::string_view itemId,
                                bool isFolder, std::int64_t sentBytes, std::int64_t totalBytes, std::int64_t files) {
  const std::string folderOrFile = isFolder ? "folder" : "file";
  const std::string shortId = cloudItemLogTag(itemId);
  const std::string who = folderOrFile + " " + shortId;
  switch (failure.kind) {
    case CloudCallFailure::Case::noAnswer: {
      std::string at = formatBytesOfTotal(sentBytes, totalBytes);
      return make(Kind::offline,
                  "This Mac went offline at " + at + ". Halvo picks up where it left off when you're back online.",
                  "Open Wi-Fi settings", Action::openWiFi,
                  "Halvo Cloud: keep of " + who + " paused at " + at + " (this Mac is offline; resumes on its own)");
    }
    case CloudCallFailure::Case::bad:
      return notAnswering("Halvo Cloud: server did not answer (HTTP " + std::to_string(failure.status) + ", " + failure.why + ")");
    // These cases have no wording of their own and go on to the refusal code below; one that
    // matches no known code ends at the last return.
    case CloudCallFailure::Case::refused:
    case CloudCallFailure::Case::ok:
    case CloudCallFailure::Case::rejected:
      break;
  }
  const CloudRefusal& refusal = failure.server;
  const CloudErrorFields& fields = refusal.fields;
  // For quota_full these two are bytes, for files_max they are numbers of files. Missing fields
  // count as 0.
  std::int64_t used = fields.used.value_or(0);
  std::int64_t max = fields.max.value_or(0);
  auto code = refusal.code();
  if (code == CloudServerCode::quota_full) {
    // The size the server says it needs wins over the local total, which stands in only when the
    // server gives none.
    std::int64_t size = fields.need.value_or(totalBytes);
    // Held at zero, since an account may be over its limit: 130 used of 100 gives 0 free and not
    // -30.
    std::int64_t free = std::max<std::int64_t>(max - used, 0);
    return make(Kind::full,
                std::string(name) + " needs " + formatByteCount(size) + " and Cloud has " + formatByteCount(free) +
                    " free, so nothing was uploaded.",
                "", std::nullopt,
                "Halvo Cloud: " + who + " not kept (needs " + cloudBytesText(size) + ", " + cloudBytesText(free) +
                    " free of " + formatByteCount(max) + "; nothing uploaded)");
  }
  if (code == CloudServerCode::file_too_big) return tooBig(name, itemId, totalBytes, fields.max);
  if (code == CloudServerCode::files_max) {
    // With 990 of 1,000 files kept there is room for 10, and an account over its limit has room
    // for 0.
    std::int64_t room = std::max<std::int64_t>(max - used, 0);
    return make(Kind::filesMax,
                std::string(name) + " has " + formatCount(files) + " " + plural(files, "file") + " and Cloud has room for " +
                    formatCount(room) + " " + plural(room, "more file") + ", so nothing was uploaded.",
                "", std::nullopt,
                "Halvo Cloud: " + who + " not kept (" + std::to_string(files) + " files, " + std::to_string(used) + " of " +
                    std::to_string(max) + " kept; nothing uploaded)");
  }
  if (code == CloudServerCode::read_only) {
    // There is no button, as nothing the user does here lifts it; the server's reason goes only to
    // the log.
    return make(Kind::readOnly,
                "Cloud is read-only right now, so nothing new is kept. Everything already kept is safe and still comes back.",
                "", std::nullopt,
                "Halvo Cloud: " + who + " not kept (read-only, " + fields.why.value_or("unknown") + "; nothing uploaded)");
  }
  if (code == CloudServerCode::hold) {
    return make(Kind::hold,
                "Cloud is on hold for this account after a report, so keeping, getting back and links wait until the "
                "developers have looked. We've emailed you.",
                "Write to us", Action::writeToUs,
                "Halvo Cloud: account on hold (report under review; reads and writes paused)");
  }
  // Both codes are treated as a key that is not here yet, so the user is offered the recovery key
  // and not a retry.
  if (code == CloudServerCode::no_cloud_key || code == CloudServerCode::key_epoch_stale) {
    return keyMissing(CloudKeyProblem::of(CloudKeyProblem::Case::notHereYet));
  }
  // The two codes share one sentence, and the log tells them apart by the raw code. With no wait
  // given the log says 60 s, which agrees with "in a minute" from retryWords.
  if (code == CloudServerCode::capacity_paused || code == CloudServerCode::rate_limited) {
    return make(Kind::paused,
                "Halvo Cloud is busy right now. Your files are safe, and Halvo tries again " + retryWords(fields.retryAfter) + ".",
                "Try now", Action::tryAgain,
                "Halvo Cloud: keep of " + who + " paused (" + refusal.rawCode + "; retry in " +
                    std::to_string(fields.retryAfter.value_or(60)) + " s)");
  }
  return notAnswering("Halvo Cloud: server did not answer (HTTP " + std::to_string(refusal.status) + " " + refusal.rawCode + ")");
}

// Picks the button by what can be done next: turn sync on, set up the recovery key, or use it.
// Only the first two are needsVault; the other problems mean a key this Mac cannot use yet, and
// give noKey.
CloudFailure CloudFailure::keyMissing(const CloudKeyProblem& problem) {
  const std::string words = problem.logWords();
  // The first key is sealed to the recovery key, which is sync's: with sync off here there
  // is a key to seal to only once sync is on, so that is where the button goes.
  if (problem.kind == CloudKeyProblem::Case::syncOff) {
    return make(Kind::needsVault,
                "Your Cloud key is sealed to the recovery key of Authenticator sync, which isn't on for this Mac yet. "
                "Turn sync on, then keep it again.",
                "Open Passwords and codes\u2026", Action::turnOnSync, "Halvo Cloud: keep waits for the Cloud key (" + words + ")");
  }
  // Sync being off was dealt with above, so here the first key can be made, and setting up the
  // recovery key is the step that makes it.
  if (problem.kind == CloudKeyProblem::Case::noVault || problem.kind == CloudKeyProblem::Case::noRecoveryKey) {
    return make(Kind::needsVault,
                "Keep your first file: Halvo makes your Cloud key first, on this Mac, and shows your recovery key.",
                "Set up the recovery key", Action::setUpRecoveryKey, "Halvo Cloud: keep waits for the Cloud key (" + words + ")");
  }
  return make(Kind::noKey,
              "This Mac doesn't have your Cloud key yet, so it can't open kept files. Approve it from another Mac, or use "
              "your recovery key.",
              "Use recovery key", Action::useRecoveryKey, "Halvo Cloud: this Mac has no Cloud key (" + words + ")");
}

CloudFailure CloudFailure::tooBig(std::string_view name, std::string_view itemId, std::int64_t size,
                                  std::optional<std::int64_t> limit) {
  std::string limitText = formatByteCount(limit.value_or(0));
  // Drops a bare ".0" before the unit, so "2.0 GB" reads "2 GB". Each pass shortens the text by
  // two characters and puts in nothing that matches again, so the loop ends. The file's own size
  // keeps its decimals.
  for (std::size_t at = limitText.find(".0 "); at != std::string::npos; at = limitText.find(".0 ", at)) {
    // g++ 12 at -O3 takes a short string's replace for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    limitText.replace(at, 3, " ");
#pragma GCC diagnostic pop
  }
  return make(Kind::tooBig,
              std::string(name) + " is " + formatByteCount(size) + ", and Cloud keeps files up to " + limitText + " each.", "",
              std::nullopt,
              "Halvo Cloud: file " + cloudItemLogTag(itemId) + " not kept (" + formatByteCount(size) + " is over the " + limitText +
                  " a file)");
}

}  // namespace halvo
