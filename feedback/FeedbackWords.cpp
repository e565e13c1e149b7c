/*
 * Turns feedback enums, dates and numbers into stable names and shown wording. Dates pass through
 * millis into the platform formatter, by a fixed pattern or by a locale's skeleton, and a date it
 * can't format becomes empty text. The wording functions build on time, day and kind, so a held
 * report reads the same hour in its card and in the list. The name functions pair up, one writing
 * a word and the other reading it back. The only lasting state is the table of kinds, built once.
 */
#include "feedback/FeedbackWords.hpp"

#include <chrono>
#include <cstdio>

#include "platform/LocaleFormat.hpp"

namespace halvo {

namespace {

double millis(FeedbackTime t) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

// Takes a fixed pattern and locale, for text that must not change with the user's language.
std::string formatWith(const char* pattern, const char* locale, std::string_view zone, FeedbackTime date) {
  return platform::formatDatePattern(millis(date), pattern, locale, zone).value_or("");
}

// The locale's own pattern for the fields of `skeleton`.
std::string formatSkeleton(const char* skeleton, FeedbackTime date, const FeedbackWords::Place& at) {
  // The skeleton names fields only; order and separators come from the locale, so "jmm" gives
  // 14:00 for en_GB.
  return platform::formatDateSkeleton(millis(date), skeleton, at.locale, at.zone).value_or("");
}

// Two dates share a key exactly when they fall on the same calendar day in `zone`; the fixed
// locale keeps the keys comparable.
std::string dayKey(FeedbackTime date, std::string_view zone) { return formatWith("yyyy-MM-dd", "en_US_POSIX", zone, date); }

}  // namespace

std::string_view feedbackKindName(FeedbackKind kind) {
  switch (kind) {
    case FeedbackKind::bug: return "bug";
    case FeedbackKind::problem: return "problem";
    case FeedbackKind::suggestion: return "suggestion";
    case FeedbackKind::other: return "other";
  }
  // Reached only by a value outside the enumerators, for instance from a bad cast.
  return "bug";
}

// Searches through feedbackKindName, so each spelling is written once. The match is exact: "bug"
// is found, "Bug" gives nullopt, and the caller decides what an unknown word means.
std::optional<FeedbackKind> feedbackKindNamed(std::string_view name) {
  for (auto k : kFeedbackKinds)
    if (feedbackKindName(k) == name) return k;
  return std::nullopt;
}

// Uses the shown title, not the stable name: "Suggestion", not "suggestion". The block tests
// compare this line word for word, so retitling a kind changes the log too.
std::string feedbackKindLogLine(FeedbackKind kind) {
  std::string line = "Halvo Feedback: kind set to ";
  line += FeedbackWords::kind(kind).title;
  return line;
}

std::string_view feedbackWaitingName(FeedbackWaiting::Kind kind) {
  using K = FeedbackWaiting::Kind;
  switch (kind) {
    case K::down: return "down";
    case K::rate: return "rate";
    case K::invalid: return "invalid";
    case K::sending: return "sending";
    case K::offline: return "offline";
    case K::signIn: return "signIn";
    case K::unconfirmed: return "unconfirmed";
  }
  return "down";
}

std::optional<FeedbackWaiting::Kind> feedbackWaitingNamed(std::string_view name) {
  using K = FeedbackWaiting::Kind;
  // This list is kept by hand: a new enumerator missing here would get a name that never reads
  // back.
  for (auto k : {K::down, K::rate, K::invalid, K::sending, K::offline, K::signIn, K::unconfirmed})
    if (feedbackWaitingName(k) == name) return k;
  return std::nullopt;
}

std::string FeedbackPreparedPicture::megabytesText() const {
  char text[32];
  // Megabytes are base 1,000,000, rounded to a tenth: 4,600,000 bytes give "4.6".
  std::snprintf(text, sizeof text, "%.1f", double(data.size()) / 1000000.0);
  return text;
}

// The short reference people see: "7f3a-0001" becomes "7F3A". An id under four characters is used
// whole, and only ASCII letters are raised, whatever the process locale.
std::string feedbackRef(std::string_view id) {
  std::string ref(id.substr(0, 4));
  for (char& c : ref)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return ref;
}

const std::vector<FeedbackWords::Kind>& FeedbackWords::kinds() {
  // Entries must stand in the order of the FeedbackKind values, since kind() indexes by them.
  // Being static, the table outlives every reference handed out.
  static const std::vector<Kind> all{
      {FeedbackKind::bug, "Bug", "Something in Halvo doesn't work the way it should.", "What went wrong, in a few words",
       "What did you do, what happened, and what did you expect? Steps that make it happen again help most."},
      {FeedbackKind::problem, "Problem", "Something stops you: setting up, a permission, an update.",
       "What's in your way, in a few words", "What were you trying to do, and what stopped you?"},
      {FeedbackKind::suggestion, "Suggestion", "An idea, or something you'd like Halvo to do differently.",
       "Your idea, in a few words", "What would you like Halvo to do, and when would you use it?"},
      {FeedbackKind::other, "Other", "Anything else you'd like the developers to know.", "Subject", "Write anything."},
  };
  return all;
}

const FeedbackWords::Kind& FeedbackWords::kind(FeedbackKind k) { return kinds()[std::size_t(k)]; }

// `nextTry` is read only for down, `until` only for rate and `email` only for unconfirmed; the
// other reasons have fixed words.
std::optional<FeedbackWords::Failure> FeedbackWords::failure(const FeedbackWaiting& reason, const std::string& email,
                                                             const Place& at) {
  using K = FeedbackWaiting::Kind;
  switch (reason.kind) {
    case K::down: {
      std::string line = "Halvo's server didn't answer, so your report is kept here and Halvo tries again at ";
      line += time(reason.nextTry, at);
      line += ".";
      return Failure{"Not sent yet", line, "Try now", Tone::wait, Glyph::cloudWarn};
    }
    case K::rate: {
      const std::string t = time(reason.until, at);
      std::string title = "Sends at ";
      title += t;
      std::string line = "Ten reports in a day is the most Halvo sends, so this one goes by itself at ";
      line += t;
      line += ".";
      return Failure{title, line, "Email it instead", Tone::wait, Glyph::hourglass};
    }
    case K::invalid:
      return Failure{"Not sent",
                     "Halvo couldn't put this report together, which is a bug on Halvo's side. It's kept here, so you "
                     "can email it instead.",
                     "Email it instead", Tone::bad, Glyph::blocked};
    // A report on its way has not failed, so there is no card to show.
    case K::sending: return std::nullopt;
    case K::offline:
      return Failure{"Waiting for the internet",
                     "You're offline. Halvo keeps your report and sends it by itself when you're back online.", "Try now",
                     Tone::wait, Glyph::wifiOff};
    case K::signIn:
      return Failure{"Waiting for a sign-in",
                     "Your sign-in has run out, so your report is waiting. Sign in and it goes at once.", "Sign in",
                     Tone::wait, Glyph::person};
    case K::unconfirmed: {
      std::string line = "The developers write back to ";
      line += email;
      line += ", so it has to be confirmed first. Open the link in the email from Halvo, then Try now.";
      return Failure{"Confirm your email first", line, "Try now", Tone::wait, Glyph::mail};
    }
  }
  return std::nullopt;
}

std::string FeedbackWords::status(const FeedbackReportRow::Status& status, const Place& at) {
  using StatusKind = FeedbackReportRow::Status::Kind;
  using K = FeedbackWaiting::Kind;
  switch (status.kind) {
    case StatusKind::received: return "Received";
    case StatusKind::read: return "Read by the developers";
    case StatusKind::sending: return "Sending";
    // Only a waiting report has a reason worth reading; the second switch words it.
    case StatusKind::waiting: break;
  }
  std::string text;
  switch (status.reason.kind) {
    case K::down:
      text = "Trying again at ";
      text += time(status.reason.nextTry, at);
      return text;
    case K::rate:
      text = "Sends at ";
      text += time(status.reason.until, at);
      return text;
    case K::invalid: return "Not sent";
    case K::sending: return "Sending";
    case K::offline: return "Waiting for the internet";
    case K::signIn: return "Waiting for a sign-in";
    case K::unconfirmed: return "Waiting for your email";
  }
  return "Sending";
}

std::string FeedbackWords::time(FeedbackTime date, const Place& at) { return formatSkeleton("jmm", date, at); }

std::string FeedbackWords::day(FeedbackTime date, const Place& at) { return formatSkeleton("dMMM", date, at); }

// Compares calendar days, not elapsed hours: at 00:10, a report from 23:50 is already not "today".
// Other days read like "Tue 3 Mar" in en_GB, with neither time nor year.
std::string FeedbackWords::when(FeedbackTime date, FeedbackTime now, const Place& at) {
  if (dayKey(date, at.zone) == dayKey(now, at.zone)) {
    std::string text = "today at ";
    text += time(date, at);
    return text;
  }
  std::string text = formatSkeleton("EEE", date, at);
  text += " ";
  text += day(date, at);
  return text;
}

std::string FeedbackWords::count(long long n) {
  const bool negative = n < 0;
  // Negating in unsigned arithmetic keeps the lowest long long from overflowing.
  unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  std::string digits = std::to_string(v), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 4321 gets one at i = 1,
    // giving "4,321". The i > 0 test stops 123 from becoming ",123".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  if (negative) out.insert(out.begin(), '-');
  return out;
}

// Gives the problem's line first and its button's label second. `problem.text` changes meaning by
// kind: a size such as "4.6" for tooLarge, a format such as "TIFF" for unreadable, unused for
// noRecording.
std::pair<std::string, std::string> FeedbackWords::picture(const FeedbackPictureProblem& problem) {
  using K = FeedbackPictureProblem::Kind;
  std::string line;
  switch (problem.kind) {
    case K::tooLarge:
      line = "This picture is ";
      line += problem.text;
      line += " MB even after Halvo shrank it, and a report carries up to 4 MB. Crop it, or choose a smaller one.";
      return {line, "Choose another\u2026"};
    case K::unreadable:
      line = "Halvo couldn't read that ";
      line += problem.text;
      line += " file as a picture. PNG, JPEG, HEIC and TIFF work.";
      return {line, "Choose another\u2026"};
    case K::noRecording:
      return {"Capturing needs Screen Recording for Halvo. Turn it on, or choose a picture or paste one instead.",
              "Open System Settings"};
  }
  return {};
}

std::string feedbackPictureFileName(bool isNotch, FeedbackTime date, std::string_view zone) {
  std::string name = isNotch ? "Notch " : "Screenshot ";
  // The quotes keep "at" from being read as pattern letters, and the dot keeps a colon out of the
  // file name.
  name += formatWith("d MMM 'at' H.mm", "en_GB", zone, date);
  name += ".png";
  return name;
}

}  // namespace halvo
