// The words the recorder surfaces share, and the live doors: facts from the lookup, an
// installed app launched, a missing one's web page instead, a refused page logged.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "features/siblings/QuorvoDoors.hpp"
#include "features/siblings/SiblingAppTexts.hpp"
#include "platform/Observation.hpp"

using namespace halvo;
using namespace std::chrono_literals;
namespace T = halvo::SiblingAppTexts;

namespace {

// The Halvo row stands for any app that is not Vidlo: it gets Parlo's wording in every field, not
// a name of its own.
TEST(SiblingAppTexts, EachAppIsWordedAlikeAndAnyOtherAppAsParlo) {
  struct Case {
    QuorvoApp app;
    const char *open, *get, *line, *separate;
  };
  const Case cases[] = {
      {QuorvoApp::vidlo, "Open Vidlo", "Get Vidlo", "Vidlo isn't installed on this Mac", "Record your screen. A separate app."},
      {QuorvoApp::parlo, "Open Parlo", "Get Parlo", "Parlo isn't installed on this Mac", "Record your meetings. A separate app."},
      {QuorvoApp::halvo, "Open Parlo", "Get Parlo", "Parlo isn't installed on this Mac", "Record your meetings. A separate app."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(T::openTitle(c.app), c.open);
    EXPECT_EQ(T::getTitle(c.app), c.get);
    EXPECT_EQ(T::notInstalledLine(c.app), c.line);
    // The sentence is the line with a full stop, so it is derived here and cannot drift from the
    // table.
    EXPECT_EQ(T::notInstalledSentence(c.app), std::string(c.line) + ".");
    EXPECT_EQ(T::separateAppLine(c.app), c.separate);
  }
}

TEST(SiblingAppTexts, CountdownAndMeetingTimes) {
  const T::Date start{1'700'000'000s};
  struct Case {
    std::chrono::milliseconds before;  // now = start - before
    const char* text;
  };
  // The rows sit on both sides of each border: 59 s is still under a minute, 119 s stays at one
  // minute and 120 s makes two. A negative value puts `now` after the start.
  const Case meetings[] = {{59s, "Starting now"}, {61s, "Starts in 1 min"}, {119s, "Starts in 1 min"}, {120s, "Starts in 2 min"},
                           {0s, "In progress"},   {-1s, "In progress"}};
  for (const auto& c : meetings) EXPECT_EQ(T::meetingStartText(start, start - c.before), c.text) << c.before.count();

  EXPECT_EQ(T::recordingInText(5), "Recording in 5s");
  EXPECT_EQ(T::recordingInText(-1), "Recording in 0s");
  struct Left {
    std::chrono::milliseconds left;
    long long seconds;
  };
  // A part second counts as a whole one, so 4200 ms reads 5 just as 5000 ms does, and a deadline 3
  // s gone reads 0 instead of -3.
  const Left lefts[] = {{4200ms, 5}, {5000ms, 5}, {1ms, 1}, {0ms, 0}, {-3000ms, 0}};
  for (const auto& c : lefts) EXPECT_EQ(T::countdownSeconds(start + c.left, start), c.seconds) << c.left.count();
}

// Live doors over a fake machine: the two flags say whether Vidlo is installed and whether the
// browser accepts a page, and the lists keep what was launched, opened and logged. The lambdas
// read the flags at call time, so a test can change the machine after the doors exist.
struct LiveDoors : ::testing::Test {
  bool vidloHere = false, browserTakes = true;
  std::vector<std::string> launched, browsed, logged;
  QuorvoDoors doors = QuorvoDoors::live({
      .appURL = [this](QuorvoApp app) -> std::optional<std::filesystem::path> {
        // Parlo is never found here, so it serves as the missing app throughout.
        if (app == QuorvoApp::vidlo && vidloHere) return "/apps/com.pelk27w.vidlo.desktop";
        return std::nullopt;
      },
      .launch = [this](const std::filesystem::path& p) { launched.push_back(p.string()); },
      .browse = [this](const std::string& url) {
        browsed.push_back(url);
        // The answer tells the doors whether the page opened; false is what leads to the logged
        // refusal.
        return browserTakes;
      },
      .log = [this](const std::string& l) { logged.push_back(l); },
  });
};

TEST_F(LiveDoors, AnInstalledAppLaunchesAMissingOneOpensItsPage) {
  // Set before the first factsOf(), because the answer found then is kept until a refresh.
  vidloHere = true;
  EXPECT_EQ(doors.factsOf(QuorvoApp::vidlo), (QuorvoFacts{QuorvoApp::vidlo, true}));
  EXPECT_EQ(doors.factsOf(QuorvoApp::parlo), (QuorvoFacts{QuorvoApp::parlo, false}));
  doors.launch(QuorvoApp::vidlo);
  EXPECT_EQ(launched, std::vector<std::string>{"/apps/com.pelk27w.vidlo.desktop"});
  EXPECT_TRUE(browsed.empty());

  // Parlo is not here: its page instead, said once; nothing fails silently.
  doors.launch(QuorvoApp::parlo);
  // Still the one launch from before: a missing app's page replaces the launch and is not added to
  // it.
  EXPECT_EQ(launched.size(), 1u);
  EXPECT_EQ(browsed, std::vector<std::string>{"https://halvo.pro/parlo"});
  EXPECT_EQ(logged, std::vector<std::string>{
                        "Halvo quorvo: Open Parlo found no Parlo.app on this Mac (Launch Services has none); opening its page instead"});
}

TEST_F(LiveDoors, ARefusedPageIsLoggedWithItsAddress) {
  browserTakes = false;
  doors.launch(QuorvoApp::vidlo);
  // The first line says the app was not found and the second that its page was refused.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1], "Halvo quorvo: the browser would not open https://halvo.pro/vidlo (NSWorkspace refused it)");
  doors.open("https://halvo.pro/parlo");
  // Opening a page directly skips the app lookup, so a refusal adds one line here, not two.
  EXPECT_EQ(logged.size(), 3u);
  // No doors at all: nothing is installed and nothing opens.
  QuorvoDoors none;
  // Default doors have no functions behind them, and both calls still have to return quietly.
  EXPECT_FALSE(none.factsOf(QuorvoApp::parlo).installed);
  none.launch(QuorvoApp::parlo);
}

// A sibling installed while the program runs shows once the facts are refreshed (the
// gallery asks each time it comes on), and whatever drew the old fact is told to redraw;
// a refresh that finds nothing new tells no one.
TEST_F(LiveDoors, ARefreshFindsASiblingInstalledSinceAndTellsItsReaders) {
  // This first look stores "not installed", which the next lookup repeats although the app has
  // since arrived.
  EXPECT_FALSE(doors.factsOf(QuorvoApp::vidlo).installed);
  vidloHere = true;
  EXPECT_FALSE(doors.factsOf(QuorvoApp::vidlo).installed) << "looked up once, not on every drawing";
  int told = 0;
  // track() runs the first function, notes the observable values it read, and calls the second
  // when one of them changes. It stands in for a view that drew the fact.
  auto drawn = platform::track([&] { (void)doors.factsOf(QuorvoApp::vidlo); }, [&] { ++told; });
  ASSERT_TRUE(doors.refresh);
  doors.refresh();
  EXPECT_TRUE(doors.factsOf(QuorvoApp::vidlo).installed);
  EXPECT_EQ(told, 1) << "the face that showed Vidlo missing was not told";
  // The first tracking has already fired, so a new one is needed to notice any later change.
  auto again = platform::track([&] { (void)doors.factsOf(QuorvoApp::vidlo); }, [&] { ++told; });
  doors.refresh();
  EXPECT_EQ(told, 1) << "a refresh without a change redrew";
  vidloHere = false;
  doors.refresh();
  EXPECT_FALSE(doors.factsOf(QuorvoApp::vidlo).installed) << "a sibling taken off the machine still shows as here";
  // One more call, from the second tracking; the first does not fire again.
  EXPECT_EQ(told, 2);
}

}  // namespace
