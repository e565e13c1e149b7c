// The feedback flow's words: a held report's words for every reason, the list's status
// texts, the fixed-locale counts and picture names, and the date words of past reports.
#include <gtest/gtest.h>

#include "feedback/FeedbackWords.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using K = FeedbackWaiting::Kind;
using Tone = FeedbackWords::Tone;

// 2026-03-03 14:07 UTC.
const FeedbackTime kAt = FeedbackTime(std::chrono::sys_days(std::chrono::year(2026) / 3 / 3)) + 14h + 7min;
// Language and zone are fixed here, so the expected words and hours do not depend on the machine
// running the tests.
const FeedbackWords::Place kBritish{"en_GB", "UTC"};

// Checks for each reason that holds a report back that the title, line, button, tone and glyph
// belong together. Of the line only the start is compared, so the rest can be reworded without
// touching the table.
TEST(FeedbackWords, EveryHeldReasonHasItsWordsAndWayOut) {
  struct Case {
    FeedbackWaiting reason;
    std::string title, lineStart, action;
    Tone tone;
    Glyph glyph;
  };
  // The time in a title comes from the reason itself: rate(kAt) carries 14:07 and gives "Sends at
  // 14:07". Only the invalid report has the bad tone; the others wait for something that can still
  // change.
  const Case cases[] = {
      {FeedbackWaiting::down(kAt, 2), "Not sent yet", "Halvo's server didn't answer", "Try now", Tone::wait, Glyph::cloudWarn},
      {FeedbackWaiting::rate(kAt), "Sends at 14:07", "Ten reports in a day", "Email it instead", Tone::wait, Glyph::hourglass},
      {FeedbackWaiting::invalid("subject"), "Not sent", "Halvo couldn't put this report together", "Email it instead",
       Tone::bad, Glyph::blocked},
      {FeedbackWaiting::of(K::offline), "Waiting for the internet", "You're offline.", "Try now", Tone::wait, Glyph::wifiOff},
      {FeedbackWaiting::of(K::signIn), "Waiting for a sign-in", "Your sign-in has run out", "Sign in", Tone::wait,
       Glyph::person},
      {FeedbackWaiting::of(K::unconfirmed), "Confirm your email first", "The developers write back to me@example.com,",
       "Try now", Tone::wait, Glyph::mail},
  };
  for (const auto& c : cases) {
    const auto words = FeedbackWords::failure(c.reason, "me@example.com", kBritish);
    ASSERT_TRUE(words) << c.title;
    EXPECT_EQ(words->title, c.title);
    EXPECT_TRUE(words->line.starts_with(c.lineStart)) << words->line;
    EXPECT_EQ(words->action, c.action) << c.title;
    EXPECT_EQ(words->tone, c.tone) << c.title;
    EXPECT_EQ(words->glyph, c.glyph) << c.title;
    // Only the invalid row can trip this check, because it carries the field name "subject" in its
    // reason.
    EXPECT_EQ(words->line.find("subject"), std::string::npos) << "the refused field never shows";
  }
  // A report that is being sent is not held back, so there are no words for it, and callers have
  // to expect an empty result.
  EXPECT_FALSE(FeedbackWords::failure(FeedbackWaiting::of(K::sending), "", kBritish));
  // The account is left empty because only the end of the line is compared, and that holds the
  // time from the reason.
  EXPECT_TRUE(FeedbackWords::failure(FeedbackWaiting::down(kAt, 1), "", kBritish)->line.ends_with("tries again at 14:07."));
  EXPECT_TRUE(FeedbackWords::failure(FeedbackWaiting::rate(kAt), "", kBritish)->line.ends_with("by itself at 14:07."));
}

TEST(FeedbackWords, StatusTextsOfListedReports) {
  using S = FeedbackReportRow::Status;
  // A reason is set only for the waiting rows. The list's texts are not the titles used above: a
  // report held by the server reads "Not sent yet" there and "Trying again at 14:07" here. The
  // field name "x" is not shown.
  const std::pair<S, std::string> cases[] = {
      {{S::Kind::received, {}}, "Received"},
      {{S::Kind::read, {}}, "Read by the developers"},
      {{S::Kind::sending, {}}, "Sending"},
      {{S::Kind::waiting, FeedbackWaiting::down(kAt, 1)}, "Trying again at 14:07"},
      {{S::Kind::waiting, FeedbackWaiting::rate(kAt)}, "Sends at 14:07"},
      {{S::Kind::waiting, FeedbackWaiting::invalid("x")}, "Not sent"},
      {{S::Kind::waiting, FeedbackWaiting::of(K::offline)}, "Waiting for the internet"},
      {{S::Kind::waiting, FeedbackWaiting::of(K::signIn)}, "Waiting for a sign-in"},
      {{S::Kind::waiting, FeedbackWaiting::of(K::unconfirmed)}, "Waiting for your email"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(FeedbackWords::status(status, kBritish), text);
}

TEST(FeedbackWords, CountsAndPictureNamesKeepTheirFixedLocale) {
  // Groups of three are counted from the right: 999 stays bare, 4321 takes one comma and 1234567
  // takes two. The minus sign is no digit and does not shift the groups.
  for (auto [n, text] : std::initializer_list<std::pair<long long, const char*>>{
           {0, "0"}, {999, "999"}, {4321, "4,321"}, {5000, "5,000"}, {-1234, "-1,234"}, {1234567, "1,234,567"}})
    EXPECT_EQ(FeedbackWords::count(n), text);
  // The first argument chooses between Notch and Screenshot. The time in a name has a dot and no
  // leading zero, so five past nine is 9.05 here, while the British clock below shows 09:05.
  EXPECT_EQ(feedbackPictureFileName(true, kAt, "UTC"), "Notch 3 Mar at 14.07.png");
  const FeedbackTime morning = FeedbackTime(std::chrono::sys_days(std::chrono::year(2026) / 1 / 14)) + 9h + 5min;
  EXPECT_EQ(feedbackPictureFileName(false, morning, "UTC"), "Screenshot 14 Jan at 9.05.png");
  // The time follows the user's locale: a 12-hour clock where that is the custom.
  const auto american = FeedbackWords::time(morning, {"en_US", "UTC"});
  // Only the two ends are compared, because locale data differ on whether an ordinary or a narrow
  // no-break space stands before AM.
  EXPECT_TRUE(american.starts_with("9:05") && american.ends_with("AM")) << american;
  EXPECT_EQ(FeedbackWords::time(morning, kBritish), "09:05");
}

TEST(FeedbackWords, PastReportDatesSayTodayOrTheWeekday) {
  const FeedbackTime now = kAt;  // a Tuesday
  // Two hours before 14:07 is 12:07 on the same date, so the day is given as a word and the time
  // is added.
  EXPECT_EQ(FeedbackWords::when(now - 2h, now, kBritish), "today at 12:07");
  // Only two minutes lie between 23:59 on 2 March and the moment of asking, 00:01 on 3 March. The
  // calendar day decides, not the hours passed, so this is no longer today.
  const FeedbackTime lateYesterday = FeedbackTime(std::chrono::sys_days(std::chrono::year(2026) / 3 / 2)) + 23h + 59min;
  EXPECT_EQ(FeedbackWords::when(lateYesterday, lateYesterday + 2min, kBritish), "Mon 2 Mar");
  // 400 days before 3 March 2026 is 27 January 2025, a date in another year, which is where a year
  // would be most likely to appear.
  EXPECT_EQ(FeedbackWords::when(now - 24h * 400, now, kBritish).find("2025"), std::string::npos) << "the year never shows";
}

TEST(FeedbackWords, PictureProblemsInsertTheirTextsUnchanged) {
  using ProblemKind = FeedbackPictureProblem::Kind;
  // The pair holds the sentence first and the button's label second. The text arrives ready to
  // show: "4.6" is inserted as it is, and the words add the unit.
  EXPECT_TRUE(FeedbackWords::picture({ProblemKind::tooLarge, "4.6"}).first.starts_with("This picture is 4.6 MB"));
  EXPECT_EQ(FeedbackWords::picture({ProblemKind::tooLarge, "4.6"}).second, "Choose another\u2026");
  EXPECT_TRUE(FeedbackWords::picture({ProblemKind::unreadable, "TIFF"}).first.starts_with("Halvo couldn't read that TIFF file"));
  // This problem needs no inserted text, and its way out is the system's settings, since choosing
  // another picture would not help.
  EXPECT_EQ(FeedbackWords::picture({ProblemKind::noRecording, ""}).second, "Open System Settings");
  EXPECT_EQ(feedbackKindLogLine(FeedbackKind::suggestion), "Halvo Feedback: kind set to Suggestion");
}

}  // namespace
}  // namespace halvo
