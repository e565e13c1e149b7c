/*
 * Checks that one line of the events file splits into a Unix time and a JSON object, that its
 * message is tidied for display, and that reading an oversized file gives everything once and only
 * the kept tail the next time.
 */
#include <gtest/gtest.h>

#include "features/agents/AgentEvents.hpp"
#include "features/tests/AgentTestSupport.hpp"

using namespace halvo;
using namespace halvo::testing;

namespace {

TEST(AgentEventsTest, LinesMessagesAndTheCut) {
  auto e = AgentEvents::parseLine(R"(1900000000 {"message":"Zeruzi needs your permission to use Bash","transcript_path":"/t/a.jsonl"})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "Needs your permission to use Bash");
  EXPECT_EQ(e->ts, platform::Clock::WallTime(std::chrono::seconds(1'900'000'000)));
  EXPECT_EQ(AgentEvents::parseLine(R"(1900000000.5 {"transcript_path":"/t"})")->message, "Waiting for your input");
  struct Tidy {
    const char* message;
    const char* tidied;
  };
  for (const auto& t : {Tidy{"\u00a0Zeruzi needs you\u3000\u2028", "Needs you"}, Tidy{"ZERUZI \u00e9t\u00e9 fini", "\u00c9t\u00e9 fini"},
                        Tidy{"zeruzi \u00dfig", "SSig"}, Tidy{"\u3000Done\u00a0", "Done"}, Tidy{"zeruzi ", "zeruzi"}})
    EXPECT_EQ(AgentEvents::tidyMessage(t.message), t.tidied) << t.message;
  for (const char* bad : {R"(1900000000 {"message":"x"})", R"(1900000000 {"transcript_path":""})", "1900000000", "x {}",
                          R"(99999999999999999999 {"transcript_path":"/t"})", "1900000000 [1]"})
    EXPECT_FALSE(AgentEvents::parseLine(bad)) << bad;
  TempAgentHome home;
  const auto file = home.paths.eventsFile();
  std::string text;
  for (int i = 0; i < 1000; ++i)
    text += std::to_string(1'900'000'000 + i) + R"( {"message":"m)" + std::string(100, 'x') + R"(","transcript_path":"/t"})" + "\n";
  // Without passing the limit no cut would happen, and the second read would give 1000 again. The
  // first read returns what it parsed before cutting.
  ASSERT_GT(text.size(), eventsFileLimitBytes);
  writeText(file, text + "torn line without json\n");
  EXPECT_EQ(AgentEvents::read(file).size(), 1000u);
  EXPECT_EQ(AgentEvents::read(file).size(), 99u) << "cut to its last 100 lines, the torn one among them";
}

}  // namespace
