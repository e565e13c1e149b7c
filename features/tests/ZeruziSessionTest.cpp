// The assistant session over a scripted engine: what a question sends, how the reply is
// read on each route, how an older question's reply is dropped, and voice mode over a
// scripted recogniser on the manual clock.
#include "features/assistant/ZeruziSession.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "features/assistant/CopilotPlanner.hpp"
#include "features/assistant/WidgetCatalog.hpp"
#include "features/assistant/ZeruziPrompts.hpp"
#include "features/tests/SpeechFakes.hpp"
#include "platform/Clock.hpp"
#include "platform/Pasteboard.hpp"

namespace halvo {
namespace {

// Each run the session starts, with the handles to answer it.
struct ScriptedEngine {
  // Both `runs` and the cancel function the session holds share this object, so a test can still
  // answer or inspect a run after the session has dropped it.
  struct Run {
    ZeruziAsk ask;
    ZeruziReply reply;
    bool cancelled = false;
  };
  std::vector<std::shared_ptr<Run>> runs;
  // Starting a run only records it. No chunk and no end arrives until a test calls `say` or `end`,
  // which lets a test check the state between any two events. The lambda keeps a plain pointer to
  // this object, so the object has to be alive whenever the session asks.
  ZeruziSession::Engine engine() {
    return [this](ZeruziAsk ask, ZeruziReply reply) -> std::function<void()> {
      auto run = std::make_shared<Run>(Run{std::move(ask), std::move(reply)});
      runs.push_back(run);
      // Cancelling sets a flag and does not end the reply. The run can therefore still speak after
      // it was cancelled, which is how the late chunks and late ends in the tests below are
      // staged.
      return [run] { run->cancelled = true; };
    };
  }
  // `at` throws for a run that never started, so a question the session swallowed shows up as a
  // test failure and not as a read past the end.
  void say(std::size_t i, const std::string& chunk) { runs.at(i)->reply.chunk(chunk); }
  // Without an error this is a clean end; with one it is the failure the session has to put into
  // words.
  void end(std::size_t i, std::optional<ZeruziError> e = std::nullopt) { runs.at(i)->reply.end(std::move(e)); }
};

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    session->copilot = copilot;
    copilot->zeruziAvailable.set(true);
    session->engine = engine.engine();
    // A fixed time and zone keep the prompts and the dates in plans the same on every machine and
    // every day.
    session->now = [] { return 1'767'225'600.0 + 9 * 3600; };  // 2026-01-01 09:00 UTC
    session->timeZone = [] { return std::string("UTC"); };
    // Stands in for the real actions: it notes the titles in the order given and reports success
    // for each one. `executed` therefore shows both which actions ran and in what order.
    session->executor = [this](const std::vector<CopilotAction>& actions) {
      std::vector<CopilotActionResult> out;
      for (const auto& a : actions) {
        executed.push_back(a.title);
        out.push_back({platform::Uuid::random(), a, true, "Done: " + a.title});
      }
      return out;
    };
  }
  ScriptedEngine engine;
  std::shared_ptr<CopilotStore> copilot = std::make_shared<CopilotStore>();
  std::shared_ptr<ZeruziSession> session = std::make_shared<ZeruziSession>();
  std::vector<std::string> executed;
};

TEST_F(Session, AQuestionSendsItsFilesModelAndRouteAndTheAnswerGrowsAsItStreams) {
  copilot->contexts.set({{"1", "notes.txt", "milk\neggs", false}, {"2", "plan.md", "ship friday", false}});
  copilot->model.set(ZeruziModel::opus);
  session->route.set(ZeruziRoute::ask);
  session->input.set("  what's in these?\n");
  // The text goes in with its blanks and line break, and the prompt below ends in the trimmed
  // question. The second argument says whether the question may replace one that is still running;
  // `false` is how the field asks.
  session->ask(session->input.peek(), false);
  ASSERT_EQ(engine.runs.size(), 1u);
  // The reference stays good even if more runs start, because the vector holds pointers and the
  // run itself does not move when the vector grows.
  const auto& a = engine.runs[0]->ask;
  EXPECT_EQ(a.prompt,
            "Here is the context I've given you. Use it to answer.\n\n--- notes.txt ---\nmilk\neggs\n\n--- plan.md ---\n"
            "ship friday\n\n---\n\nMy question: what's in these?");
  EXPECT_EQ(a.model, ZeruziModel::opus);
  EXPECT_TRUE(a.toolAvailable);
  // The expected text is built with time 0 while the session's clock says 2026. The two can only
  // match because the ask route's prompt carries no time.
  EXPECT_EQ(a.system, zeruziprompts::systemPrompt(ZeruziRoute::ask, 0, "UTC"));
  EXPECT_EQ(session->lastQuestion.peek(), "what's in these?");
  EXPECT_EQ(session->input.peek(), "");
  // Running with no text yet reads as thinking. The first chunk fills the answer, and the end of
  // the run settles the panel on it.
  EXPECT_EQ(zeruzireading::showing(*session), zeruzireading::Showing::thinking);
  engine.say(0, "Milk, eggs");
  EXPECT_EQ(session->answer.peek(), "Milk, eggs");
  engine.say(0, " and a Friday ship.");
  EXPECT_EQ(session->answer.peek(), "Milk, eggs and a Friday ship.");
  engine.end(0);
  EXPECT_FALSE(session->running.peek());
  EXPECT_EQ(zeruzireading::showing(*session), zeruzireading::Showing::answer);
  EXPECT_EQ(session->routedTo.peek(), std::nullopt) << "an explicit route is not told";
}

TEST_F(Session, BlankQuestionsAndQuestionsWhileOneRunsFromTheFieldDoNothing) {
  session->ask("first", false);
  engine.say(0, "half");
  // The blank question is sent with leave to interrupt, so it shows that blankness is checked
  // first: the running reply is neither cancelled nor cleared. The next line is the opposite case,
  // a real question without that leave.
  session->ask(" \n\t", true);
  session->ask("second", false);
  EXPECT_EQ(engine.runs.size(), 1u);
  EXPECT_EQ(session->answer.peek(), "half");
}

TEST_F(Session, AnInterruptingQuestionDropsTheOlderReplyEvenWhenItEndsLater) {
  session->route.set(ZeruziRoute::ask);
  session->ask("first", false);
  engine.say(0, "old ");
  session->ask("second", true);
  EXPECT_TRUE(engine.runs[0]->cancelled);
  EXPECT_EQ(session->answer.peek(), "");
  // From here the two runs interleave on purpose. A chunk from run 0 must not land in the answer
  // of run 1, so each reply has to be matched to the question it belongs to.
  engine.say(0, "late words");
  engine.say(1, "new");
  // The old run fails while the new one is still streaming. If that end were taken for the current
  // one, it would show "boom" and switch `running` off too early.
  engine.end(0, ZeruziError{ZeruziError::Kind::failed, "boom"});
  EXPECT_EQ(session->answer.peek(), "new");
  EXPECT_EQ(session->errorText.peek(), std::nullopt);
  EXPECT_TRUE(session->running.peek());
  engine.end(1);
  EXPECT_EQ(session->answer.peek(), "new");
  EXPECT_FALSE(session->running.peek());
}

TEST_F(Session, TheAutoRouteDecidesAtTheFirstVisibleCharacter) {
  // Each case is checked twice: `shownWhileStreaming` before the run ends, and the other
  // expectations after it. The gap between the two shows text that was held back.
  struct Case {
    const char* name;
    ZeruziRoute route;
    std::vector<std::string> chunks;
    std::string shownWhileStreaming;
    // Set only when the automatic route had to choose; an explicit route leaves it empty, as the
    // act case shows.
    std::optional<ZeruziRoute> routedTo;
    zeruzireading::Showing showing;
    // Holds the error text when `showing` is `failed`, and the answer otherwise.
    std::string answerOrError;
  };
  using S = zeruzireading::Showing;
  const std::string plan = R"({"actions":[{"type":"todo","title":"Call mum"}]})";
  // On the automatic route the first character that isn't blank decides. "  Tokyo is " opens with
  // a letter, so it streams at once with its leading blanks kept. "{not json}" opens with a brace,
  // so nothing shows until the end; no plan can be read from it then, and it is released as text
  // on the ask route. The act route holds prose back as well, but turns it into a refusal at the
  // end.
  const std::vector<Case> cases = {
      {"prose", ZeruziRoute::automatic, {"  ", "Tokyo is ", "9 hours ahead {x}"}, "  Tokyo is 9 hours ahead {x}",
       ZeruziRoute::ask, S::answer, "  Tokyo is 9 hours ahead {x}"},
      {"a plan after blanks", ZeruziRoute::automatic, {"\n ", plan}, "", ZeruziRoute::act, S::plan, ""},
      {"a brace with no plan is shown as text", ZeruziRoute::automatic, {"{not json}"}, "", ZeruziRoute::ask, S::answer,
       "{not json}"},
      {"prose on the act route", ZeruziRoute::act, {"Sure, done."}, "", std::nullopt, S::failed,
       "Nothing to add there. Try: \"remind me to call the bank at 6, add finish the deck to my todos\"."},
      {"nothing at all", ZeruziRoute::automatic, {}, "", ZeruziRoute::ask, S::failed,
       "Zeruzi returned nothing. Open Zeruzi Code once and make sure you're signed in."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session->route.set(c.route);
    session->ask("go", true);
    // Runs pile up across the cases, so the index is that of the newest one.
    const auto i = engine.runs.size() - 1;
    for (const auto& chunk : c.chunks) engine.say(i, chunk);
    EXPECT_EQ(session->answer.peek(), c.shownWhileStreaming);
    engine.end(i);
    EXPECT_EQ(session->routedTo.peek(), c.routedTo);
    EXPECT_EQ(zeruzireading::showing(*session), c.showing);
    // An absent error compares as an empty string, so a failed case without its sentence is still
    // reported.
    EXPECT_EQ(c.showing == S::failed ? session->errorText.peek().value_or("") : session->answer.peek(), c.answerOrError);
  }
}

// The order of events is: the run ends, the plan is read, every action starts out ticked, the user
// toggles, and `runChecked` hands the remaining ones to the executor in plan order.
TEST_F(Session, APlanWaitsTickedAndOnlyTheTickedActionsRun) {
  session->ask("remind me and open the weather", false);
  engine.say(0, R"({"actions":[{"type":"reminder","title":"Call the bank","due":"2026-01-02T18:00:00"},
                              {"type":"open","module":"weather"},{"type":"todo","title":"Milk"}]})");
  engine.end(0);
  // This is a copy. `runChecked` empties the pending list, and the ids are needed for the toggles
  // before that.
  const auto plan = session->pendingActions.peek();
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(session->checked.peek().size(), 3u);
  // Milk is toggled once and drops out. The weather action is toggled twice and so is ticked
  // again, which leaves two of the three to run and gives "Done, 2 of 2".
  session->toggle(plan[2].id);
  session->toggle(plan[1].id);
  session->toggle(plan[1].id);
  session->runChecked();
  EXPECT_EQ(executed, (std::vector<std::string>{"Call the bank", "Open Weather"}));
  EXPECT_TRUE(session->pendingActions.peek().empty());
  ASSERT_TRUE(session->actionResults.peek());
  EXPECT_EQ(progressText(*session->actionResults.peek()), "Done, 2 of 2");
  EXPECT_EQ(zeruzireading::showing(*session), zeruzireading::Showing::results);
}

TEST_F(Session, APlanOfOnlyOpensRunsAtOnceAndNothingTickedChangesNothing) {
  session->ask("open the weather", false);
  engine.say(0, R"({"actions":[{"type":"open","module":"Weather"}]})");
  engine.end(0);
  EXPECT_EQ(executed, (std::vector<std::string>{"Open Weather"}));
  EXPECT_TRUE(session->pendingActions.peek().empty());
  session->ask("a todo", false);
  engine.say(1, R"({"actions":[{"type":"todo","title":"Milk"}]})");
  engine.end(1);
  // New plans arrive ticked, so one toggle unticks the only action. The single entry in `executed`
  // is still the weather from the first plan.
  session->toggle(session->pendingActions.peek()[0].id);
  session->runChecked();
  EXPECT_EQ(session->pendingActions.peek().size(), 1u) << "nothing ticked: the plan stays";
  EXPECT_EQ(executed.size(), 1u);
}

TEST_F(Session, FailuresAreShownAndAStopKeepsWhatHadArrived) {
  session->route.set(ZeruziRoute::ask);
  session->ask("hi", false);
  engine.end(0, ZeruziError{ZeruziError::Kind::notSignedIn, ""});
  EXPECT_EQ(session->errorText.peek(),
            "Zeruzi Code is installed but not signed in. Open it once and log in with your Zeruzi account.");
  EXPECT_FALSE(session->running.peek());
  // The session takes a new question without leave to interrupt, because the failure before it
  // ended the run. The old sentence must not outlive this question, which the last check confirms.
  session->ask("again", false);
  engine.say(1, "partial");
  session->stop();
  EXPECT_TRUE(engine.runs[1]->cancelled);
  EXPECT_FALSE(session->running.peek());
  // The stop has already settled the answer, so neither this chunk nor the end after it may change
  // what is shown.
  engine.say(1, " ignored");
  engine.end(1);
  EXPECT_EQ(session->answer.peek(), "partial");
  EXPECT_EQ(session->errorText.peek(), std::nullopt);
}

// The tool killed by a stop ends its run with a failure; the stop, not the failure, is what shows.
TEST_F(Session, AStoppedRunEndsWithWhatHadArrivedEvenWhenTheToolWentDownWithAnError) {
  // `arrived` is what came before the stop and `end` is how the tool finished after it. With some
  // text, that text stays and no error shows. With none, the sentence for an empty reply shows,
  // whether the tool failed with "Terminated" or ended cleanly.
  struct Case {
    const char* arrived;
    std::optional<ZeruziError> end;
    std::string answer;
    std::optional<std::string> error;
  };
  const std::string empty = "Zeruzi returned nothing. Open Zeruzi Code once and make sure you're signed in.";
  const Case cases[] = {
      {"partial", ZeruziError{ZeruziError::Kind::failed, ""}, "partial", std::nullopt},
      {"", ZeruziError{ZeruziError::Kind::failed, "Terminated"}, "", empty},
      {"", std::nullopt, "", empty},
  };
  std::size_t run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arrived);
    session->route.set(ZeruziRoute::ask);
    session->ask("hi", false);
    // An empty string sends no chunk at all, which is not the same as sending an empty one.
    if (*c.arrived) engine.say(run, c.arrived);
    session->stop();
    EXPECT_FALSE(session->running.peek());
    // Each pass starts exactly one run, so counting up here keeps `run` on the newest. The next
    // pass can ask without interrupting because the stop has already cleared `running`.
    engine.end(run++, c.end);
    EXPECT_EQ(session->answer.peek(), c.answer);
    EXPECT_EQ(session->errorText.peek(), c.error);
  }
}

// What the tool writes after a stop ends the reading where it stood: the end that follows
// finishes nothing, so a half plan shows neither as an answer nor as a refusal.
TEST_F(Session, AChunkAfterAStopEndsTheReadingWithoutFinishingIt) {
  struct Case {
    ZeruziRoute route;
    const char* before;
    std::string answer;
    zeruzireading::Showing showing;
  };
  const Case cases[] = {
      {ZeruziRoute::automatic, R"({"actions":[{"type":"todo","ti)", "", zeruzireading::Showing::invite},
      {ZeruziRoute::act, R"({"actions":[{"type":"todo","ti)", "", zeruzireading::Showing::invite},
      {ZeruziRoute::ask, "Two meet", "Two meet", zeruzireading::Showing::answer},
  };
  std::size_t run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    session->route.set(c.route);
    session->ask("what's on?", false);
    engine.say(run, c.before);
    session->stop();
    engine.say(run, R"(tle":"Call the bank"}]})");
    engine.end(run++);
    EXPECT_FALSE(session->running.peek());
    EXPECT_EQ(session->answer.peek(), c.answer);
    EXPECT_EQ(session->errorText.peek(), std::nullopt);
    EXPECT_TRUE(session->pendingActions.peek().empty());
    EXPECT_FALSE(session->actionResults.peek().has_value());
    EXPECT_EQ(zeruzireading::showing(*session), c.showing);
  }
  // Checked once after all cases, since `executed` is never cleared between them.
  EXPECT_TRUE(executed.empty());
}

TEST_F(Session, WithoutTheToolTheDefaultEngineFailsAtOnce) {
  // Empty means nobody has looked for the tool yet, which is different from knowing that it is
  // there. The engine treats it as not installed.
  copilot->zeruziAvailable.set(std::nullopt);
  // The loop is never run in this test, so the failure has to reach the session before `ask`
  // returns.
  platform::RunLoop loop;
  ZeruziCodeClient client(loop, ZeruziEnvironment{});
  session->engine = zeruziToolEngine(client);
  session->ask("hi", false);
  EXPECT_FALSE(session->running.peek());
  EXPECT_EQ(session->errorText.peek(), ZeruziError{ZeruziError::Kind::notInstalled}.describe());
  EXPECT_EQ(client.searches(), 0) << "an unprobed tool is not run";
}

TEST(ZeruziReading, LinesAndNotices) {
  EXPECT_EQ(zeruzireading::statusLine(true, "x"), "Running");
  EXPECT_EQ(zeruzireading::statusLine(false, "  summarise \n"), "Idle · last: summarise");
  EXPECT_EQ(zeruzireading::statusLine(false, " "), "Idle");
  EXPECT_EQ(zeruzireading::unreadableNotice({}), std::nullopt);
  EXPECT_EQ(zeruzireading::unreadableNotice({"a.doc"}), "Zeruzi couldn't read a.doc. It reads text, PDFs and documents.");
  // With several files the names are joined by commas and the last one by "and"; one name stands
  // alone.
  EXPECT_EQ(zeruzireading::unreadableNotice({"a", "b", "c"}),
            "Zeruzi couldn't read a, b and c. It reads text, PDFs and documents.");
  EXPECT_FALSE(zeruzireading::canSend(" \n", false));
  // No-break space, ideographic space and line separator all count as blank. A trim that knew only
  // the ASCII blanks would let this text be sent.
  EXPECT_FALSE(zeruzireading::canSend("\u00a0\u3000\u2028", false));
  EXPECT_EQ(zeruzireading::statusLine(false, "\u3000summarise\u00a0\u2028"), "Idle · last: summarise");
  EXPECT_EQ(zeruzireading::statusLine(false, "\u00a0"), "Idle");
  EXPECT_FALSE(zeruzireading::canSend("hi", true));
  ZeruziSession s;
  // The count goes 0, 0, 1, 0, 0: releasing more often than watching stops at zero. A negative
  // count would swallow the next real `watch`.
  s.unwatch();
  s.watch();
  s.unwatch();
  s.unwatch();
  EXPECT_EQ(s.watchers, 0);
}

// The user's own zone is read at each question: a zone that changes while Halvo runs
// (travel, an automatic zone) moves both the now text and the local times the plan names.
TEST(ZeruziPrompts, TheUsersZoneIsReadAtEachQuestion) {
  const char* was = std::getenv("TZ");
  // The value is copied before the loop, because `setenv` may invalidate the pointer that `getenv`
  // returned. An empty optional remembers that the variable was not set at all.
  const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  const double at = 1'767'225'600.0 + 9 * 3600 + 5 * 60;  // 2026-01-01 09:05 UTC
  const double sixPmUTC = 1'767'225'600.0 + 18 * 3600;
  struct Case {
    const char* tz;
    const char* now;
    double offsetSeconds;
  };
  // The zones cover an offset ahead, one behind, one with a half hour, and UTC, which is written
  // as "Z". The leading colon in the New York case is another accepted way to name a zone in `TZ`.
  for (const auto& c : {Case{"Asia/Tokyo", "2026-01-01T18:05:00+09:00", 9 * 3600.0},
                        Case{":America/New_York", "2026-01-01T04:05:00-05:00", -5 * 3600.0},
                        Case{"Asia/Kolkata", "2026-01-01T14:35:00+05:30", 5.5 * 3600},
                        Case{"UTC", "2026-01-01T09:05:00Z", 0}}) {
    SCOPED_TRACE(c.tz);
    ::setenv("TZ", c.tz, 1);
    // An empty zone name stands for the user's own zone, taken from `TZ` at the time of the call.
    // A zone remembered from an earlier pass would fail from the second case on.
    EXPECT_EQ(zeruziprompts::nowText(at, ""), c.now);
    const auto due = copilotplanner::parseDate("2026-01-01T18:00", "");
    ASSERT_TRUE(due);
    // In Tokyo six in the evening is 09:00 UTC, nine hours before `sixPmUTC`. In New York it is
    // 23:00 UTC, and subtracting the negative offset moves the expected time five hours later.
    EXPECT_EQ(due->at, sixPmUTC - c.offsetSeconds) << "six o'clock where the user is now";
  }
  // A variable that was unset is removed again and not set to an empty text, since the two are not
  // the same to the time functions.
  saved ? ::setenv("TZ", saved->c_str(), 1) : ::unsetenv("TZ");
}

TEST(ZeruziPrompts, EachRouteAssemblesItsTextsWithTheTimeOfAsking) {
  const double at = 1'767'225'600.0 + 9 * 3600 + 5 * 60;  // 2026-01-01 09:05 UTC
  struct Zone {
    const char* zone;
    const char* now;
  };
  // St John's checks a negative offset with a half hour: 09:05 less 3:30 is 05:35, and the sign
  // applies to the minutes as well as the hours.
  for (const auto& z : {Zone{"UTC", "2026-01-01T09:05:00Z"}, Zone{"Asia/Tokyo", "2026-01-01T18:05:00+09:00"},
                        Zone{"America/St_Johns", "2026-01-01T05:35:00-03:30"},
                        Zone{"Asia/Kolkata", "2026-01-01T14:35:00+05:30"}})
    EXPECT_EQ(zeruziprompts::nowText(at, z.zone), z.now) << z.zone;
  const auto ask = zeruziprompts::systemPrompt(ZeruziRoute::ask, at, "UTC");
  const auto act = zeruziprompts::systemPrompt(ZeruziRoute::act, at, "UTC");
  const auto automatic = zeruziprompts::systemPrompt(ZeruziRoute::automatic, at, "UTC");
  const auto catalogue = widgetcatalog::promptText();
  for (const auto* p : {&ask, &act, &automatic}) EXPECT_TRUE(p->ends_with("\n" + catalogue));
  // The ask route plans nothing, so its text names neither the time nor JSON. That keeps it the
  // same from one question to the next.
  EXPECT_EQ(ask.find("2026"), std::string::npos);
  EXPECT_EQ(ask.find("JSON"), std::string::npos);
  EXPECT_TRUE(ask.starts_with("You are a fast, helpful assistant living in a Mac notch panel."));
  EXPECT_NE(act.find("\n- Now is 2026-01-01T09:05:00Z. Resolve relative times (\"tomorrow 3pm\""), std::string::npos);
  EXPECT_TRUE(act.starts_with("You convert the user's message into concrete actions Halvo will carry out on their Mac. "
                              "Reply with ONLY the plan.\nThe plan is ONLY a JSON object — no prose, no code fences:\n"));
  EXPECT_TRUE(automatic.starts_with("You are Halvo's Zeruzi co-pilot, living in the Mac's notch."));
  // The two planning routes differ only in their opening text.
  const auto cut = [](const std::string& s) { return s.substr(s.find("The plan is ONLY")); };
  // If the shared sentence were missing, `find` would give `npos` and `substr` would throw, so
  // this can't pass by comparing two empty strings.
  EXPECT_EQ(cut(act), cut(automatic));
  EXPECT_NE(act.find("- \"todo\":     {\"type\":\"todo\""), std::string::npos);
  EXPECT_NE(act.find("- \"event\":    {\"type\":\"event\""), std::string::npos);
}

TEST(WidgetCatalog, PromptLinesNamesAndMentions) {
  const auto text = widgetcatalog::promptText();
  std::vector<std::string> lines;
  // Splits at line breaks and keeps the last piece. When no break is left, `cut` is `npos` and the
  // oversized length is clipped to the end of the text. A trailing line break would add an empty
  // line and upset the count of 26.
  for (std::size_t at = 0;;) {
    const auto cut = text.find('\n', at);
    lines.push_back(text.substr(at, cut - at));
    if (cut == std::string::npos) break;
    at = cut + 1;
  }
  // An assertion and not an expectation, because the lines below are read by index.
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[1], "- zeruzi: \"Zeruzi\" ask anything or say what to add, by typing or voice");
  EXPECT_EQ(lines[4], "- weather: \"Weather\" the hourly and 3-day forecast");
  EXPECT_TRUE(lines[22].starts_with("- parlo: \"Parlo\" "));
  struct Name {
    const char* said;
    std::optional<std::string_view> id;
  };
  // Names match without regard to case or surrounding blanks, wide ones included. Some other names
  // lead to a widget's id too, such as "timer" to "focus", but they must be written as they stand:
  // "nowPlaying" is found and "Now Playing" is not. Whatever is unknown or blank gives no id.
  for (const auto& n : {Name{" Weather\n", "weather"}, Name{"WEATHER", "weather"}, Name{"nowPlaying", "music"},
                        Name{"todo", "reminders"}, Name{"timer", "focus"}, Name{"quickAI", "zeruzi"},
                        Name{"vidloRec", "vidlo"}, Name{"Now Playing", std::nullopt}, Name{"Pull requests", std::nullopt},
                        Name{"settings", std::nullopt}, Name{"prompter", std::nullopt}, Name{"", std::nullopt},
                        Name{"\u00a0Weather\u3000\u2028", "weather"}, Name{"\u3000", std::nullopt}})
    EXPECT_EQ(widgetcatalog::idNamed(n.said), n.id) << n.said;
  using V = std::vector<std::string_view>;
  // The result puts `zeruzi` before `weather` although the text names them the other way round, so
  // its order is not the order of mention. Shelf yields no id and is left out.
  EXPECT_EQ(widgetcatalog::mentionedIDs("Try the Shelf widget, the Weather widget or the Zeruzi widget"),
            (V{"zeruzi", "weather"}));
  EXPECT_EQ(widgetcatalog::mentionedIDs("the weather widgets"), (V{"weather"}));
  // The name has to stand before "widget" or "module". Both words merely appearing in one sentence
  // is not a mention.
  EXPECT_EQ(widgetcatalog::mentionedIDs("a widget for weather"), V{});
  EXPECT_EQ(widgetcatalog::mentionedIDs("the Focus timer module"), (V{"focus"}));
  EXPECT_EQ(widgetcatalog::mentionedIDs("the Authenticator widget"), (V{"codes"}));
}

TEST(ZeruziReading, QuotasShowOnlyForTheToolAndRunHotFrom85Percent) {
  using zeruzireading::Engine;
  using Q = zeruzireading::Quota;
  // The two values sit on either side of the limit: 84 is not yet hot and 85 already is.
  const UsageBridge::Limits both{UsageBridge::Window{84, {}}, UsageBridge::Window{85, {}}};
  const UsageBridge::Limits fiveOnly{UsageBridge::Window{91, {}}, std::nullopt};
  struct Case {
    const char* what;
    std::optional<UsageBridge::Limits> limits;
    Engine engine;
    std::vector<Q> quotas;
  };
  // The last two cases pass full readings and still expect no quotas, because the engine's state
  // decides before the numbers do.
  for (const auto& c : {Case{"both windows", both, Engine::zeruziCode, {{"5h", 84, false}, {"7d", 85, true}}},
                        Case{"five hours only", fiveOnly, Engine::zeruziCode, {{"5h", 91, true}}},
                        Case{"no reading", std::nullopt, Engine::zeruziCode, {}},
                        Case{"tool missing", both, Engine::missing, {}},
                        Case{"still looking", both, Engine::checking, {}}})
    EXPECT_EQ(zeruzireading::quotas(c.limits, c.engine), c.quotas) << c.what;
}

TEST(ZeruziReading, TheOfferCutsAt52CharactersWithoutSplittingOne) {
  struct Case {
    const char* what;
    std::string clipboard, shown;
  };
  const std::string a52(52, 'a');
  // Each of these characters is three bytes in UTF-8, one for the letter and two for the accent.
  // The expected cut is therefore at 52 * 3 = 156 bytes; counting bytes or code points would cut
  // sooner and could part a letter from its accent.
  std::string accents;  // 53 characters of "e" and a combining acute accent
  for (int i = 0; i < 53; ++i) accents += "e\u0301";
  // The cut comes first and the trim after it. In the blank case the first 52 characters are 51
  // letters and a blank; the blank goes, and the ellipsis follows the 51st letter. A text of
  // exactly 52 gets no ellipsis.
  for (const auto& c : {
           Case{"short", "call the bank", "call the bank"},
           Case{"exactly 52", a52, a52},
           Case{"53 cut", a52 + "b", a52 + "\u2026"},
           Case{"a blank at the cut is trimmed", std::string(51, 'a') + " bcd", std::string(51, 'a') + "\u2026"},
           Case{"line breaks become blanks", "one\ntwo\nthree", "one two three"},
           Case{"a wide space at the cut is trimmed", std::string(51, 'a') + "\u3000bcd", std::string(51, 'a') + "\u2026"},
           Case{"combined characters count once", accents, accents.substr(0, 52 * 3) + "\u2026"},
       })
    EXPECT_EQ(zeruzireading::offerText(c.clipboard), c.shown) << c.what;
  // Five characters but seven bytes, since "ü" and "ß" take two each.
  EXPECT_EQ(zeruzireading::firstCharacters("Grüße aus Köln", 5), "Grüße");
  EXPECT_EQ(zeruzireading::filesTitle(0), "Add files");
  EXPECT_EQ(zeruzireading::filesTitle(1), "1 file");
  EXPECT_EQ(zeruzireading::filesTitle(3), "3 files");
}

TEST(ZeruziReading, AConcealedOrTransientClipboardIsNeverRead) {
  platform::MemoryPasteboard board;
  EXPECT_EQ(zeruzireading::clipboardText(board), std::nullopt) << "empty";
  board.simulateOtherProgramWrite({platform::PasteboardItem::fileURL("file:///tmp/a.txt")});
  EXPECT_EQ(zeruzireading::clipboardText(board), std::nullopt) << "no plain text";
  board.simulateOtherProgramWrite({platform::PasteboardItem::text("")});
  EXPECT_EQ(zeruzireading::clipboardText(board), "") << "an empty text is still a text";
  for (auto marker : {platform::PasteboardType::concealed, platform::PasteboardType::transient}) {
    auto item = platform::PasteboardItem::text("correct horse battery staple");
    // The marker carries no data. Its presence alone has to keep the text from being read.
    item.set(marker, {});
    board.simulateOtherProgramWrite({item});
    EXPECT_EQ(zeruzireading::clipboardText(board), std::nullopt) << marker;
  }
  // An ordinary copy is readable again straight away: the refusal belongs to the item and not to
  // the board.
  board.simulateOtherProgramWrite({platform::PasteboardItem::text("the deck")});
  EXPECT_EQ(zeruzireading::clipboardText(board), "the deck");
}

// Voice mode: the session's dictation hears through a scripted recogniser; time is the
// manual clock's.
class Voice : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    // The dictation takes over the microphone, so a plain pointer is kept from before the move. It
    // is good only as long as the dictation holds the microphone.
    auto m = std::make_unique<speechtest::SilentMicrophone>();
    mic = m.get();
    session->dictation = std::make_shared<SpeechDictation>(loop, desk.inputs(), std::move(m));
    session->revealAnswerSurface = [this] { ++revealed; };
  }
  void on() {
    session->setVoiceMode(true);
    loop.runUntilIdle();
  }
  void hear(const std::string& text) {
    desk.recognizer->hear(text);
    loop.runUntilIdle();
  }
  // Moves the clock in one jump and then lets the loop run what has come due. No real time passes,
  // so the waits below are exact. The cast is needed because the seconds may be fractions, as in
  // 1.1.
  void wait(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }
  // No files are attached in the voice tests, so each prompt is the bare question and can be
  // compared with what was heard.
  std::vector<std::string> asked() const {
    std::vector<std::string> out;
    for (const auto& r : engine.runs) out.push_back(r->ask.prompt);
    return out;
  }
  // The clock must be declared before the loop, because members are built in this order and the
  // loop is constructed from it.
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  speechtest::SpeechDesk desk;
  speechtest::SilentMicrophone* mic = nullptr;
  int revealed = 0;
};

TEST_F(Voice, AQuestionMarkSendsAtOnceAndTheMicStaysOnForTheNext) {
  session->input.set("typed, not sent");
  on();
  EXPECT_TRUE(session->voiceMode.peek());
  EXPECT_EQ(session->input.peek(), "") << "voice mode starts with an empty field";
  EXPECT_EQ(session->dictation->state.peek().kind, SpeechDictation::State::Kind::listening);
  hear("what time");
  EXPECT_EQ(session->input.peek(), "what time") << "the field follows the voice";
  // The recogniser reports the whole utterance so far each time, not just the new words, so the
  // field is replaced and not added to.
  hear("what time is it in Tokyo?");
  EXPECT_EQ(asked(), std::vector<std::string>{"what time is it in Tokyo?"}) << "sent on the question mark, no wait";
  EXPECT_EQ(revealed, 1) << "the answer is shown somewhere";
  // Sending starts a new recognition task. Without it the next transcript would still begin with
  // the question already sent.
  EXPECT_EQ(desk.recognizer->tasks.size(), 2u) << "a fresh utterance";
  EXPECT_TRUE(mic->running);
  // Two seconds is longer than the silence that sends a question, so a timer left over from the
  // words before the question mark would have fired by now.
  wait(2);
  EXPECT_EQ(engine.runs.size(), 1u) << "no timer sends it again";

  struct Case {
    const char *heard, *sent;
  };
  // The full-width and the Arabic question mark send like the plain one, and a blank after the
  // mark neither delays the question nor goes out with it. None of these runs is ended, so each
  // spoken question also replaces the one before.
  for (const auto& c : {Case{"is it late in Osaka\uFF1F", "is it late in Osaka\uFF1F"},
                        Case{"is it late in Cairo\u061F", "is it late in Cairo\u061F"},
                        Case{"is it late in Lima? ", "is it late in Lima?"}}) {
    hear(c.heard);
    EXPECT_EQ(asked().back(), c.sent);
  }
  EXPECT_EQ(engine.runs.size(), 4u);
}

TEST_F(Voice, ThreeWordsAndASilenceSendButTwoDoNot) {
  on();
  hear("call mom");
  wait(5);
  EXPECT_TRUE(engine.runs.empty()) << "two words never send";
  hear("call mom tonight");
  // The silence is just over 1.1 seconds at least and 1.2 at most. After the second wait 2.2
  // seconds have passed since "call mom tonight", but only 1.1 since "please", so nothing may be
  // sent yet. The further 0.1 completes the silence.
  wait(1.1);
  hear("call mom tonight please");
  wait(1.1);
  EXPECT_TRUE(engine.runs.empty()) << "every new word waits the silence again";
  wait(0.1);
  EXPECT_EQ(asked(), std::vector<std::string>{"call mom tonight please"});
  EXPECT_EQ(session->input.peek(), "");

  // A transcript that empties before the silence ends sends nothing.
  hear("remind me later");
  // Three words were enough to start the wait, and the new task then begins with an empty
  // transcript. The words have to be looked at again when the silence ends, not only when the wait
  // began.
  session->dictation->beginTask();
  wait(1.2);
  EXPECT_EQ(engine.runs.size(), 1u);
}

TEST_F(Voice, UnspacedScriptsCountTheirSegmentedWords) {
  on();
  hear("\u6771\u4eac");  // Tokyo: one word
  wait(1.2);
  EXPECT_TRUE(engine.runs.empty());
  // The sentence has no blanks, so splitting on blanks would count one word and never send it. The
  // words have to come from a segmentation of the script.
  hear("\u6771\u4eac\u306f\u4eca\u4f55\u6642\u3067\u3059\u304b");  // what time is it in Tokyo, five words or so
  wait(1.2);
  EXPECT_EQ(engine.runs.size(), 1u);
}

TEST_F(Voice, TurningOffStopsTheTimerAndTheMicAndTurningOnTwiceDoesNothing) {
  on();
  on();
  EXPECT_EQ(mic->starts, 1) << "no restart";
  EXPECT_EQ(desk.asked, 1);
  // Five words without a question mark leave the silence running, so switching off has something
  // to cancel.
  hear("book a table for two");
  session->setVoiceMode(false);
  wait(2);
  EXPECT_TRUE(engine.runs.empty()) << "nothing is sent once voice mode is off";
  EXPECT_FALSE(mic->running);
  EXPECT_EQ(session->dictation->state.peek().kind, SpeechDictation::State::Kind::idle);
  // A question mark would send at once in voice mode, which makes this the strictest check that a
  // late transcript is ignored.
  hear("late words?");
  EXPECT_TRUE(engine.runs.empty());
}

// A typed question from the field waits its turn, but a spoken one interrupts. The old run is
// cancelled, and its late " three meetings." must not mix into the new answer.
TEST_F(Voice, ASpokenQuestionReplacesATypedOneStillStreaming) {
  session->ask("summarise my week", false);
  engine.say(0, "Your week had");
  on();
  hear("what's the weather?");
  ASSERT_EQ(engine.runs.size(), 2u);
  EXPECT_TRUE(engine.runs[0]->cancelled);
  engine.say(0, " three meetings.");
  engine.say(1, "Sunny.");
  engine.end(1);
  EXPECT_EQ(session->answer.peek(), "Sunny.");
  EXPECT_EQ(session->lastQuestion.peek(), "what's the weather?");
}

TEST_F(Voice, ARefusedOrMissingMicTurnsVoiceModeOffWithItsSentence) {
  struct Case {
    const char* what;
    bool allowed;
    std::optional<platform::AudioInputError> refuse;
    std::string error;
  };
  // The sentences differ because the remedies do: one case is a permission that was refused, the
  // other a microphone that isn't there.
  const Case cases[] = {
      {"permission refused", false, std::nullopt, ZeruziSession::kCantHear},
      {"no microphone", true, platform::AudioInputError::noSuchInput, SpeechDictation::kNoMicrophone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desk.allowed = c.allowed;
    mic->refuse = c.refuse;
    // The second pass relies on the first having switched voice mode back off, since turning it on
    // while it is on does nothing.
    on();
    EXPECT_FALSE(session->voiceMode.peek());
    EXPECT_EQ(session->errorText.peek(), c.error);
    EXPECT_FALSE(mic->running);
  }
  // The microphone belongs to the dictation, so `mic` must not be used after this line.
  session->dictation.reset();
  session->setVoiceMode(true);
  EXPECT_FALSE(session->voiceMode.peek()) << "no dictation: voice mode can't turn on";
  EXPECT_EQ(session->errorText.peek(), SpeechDictation::kNotAvailable);
}

TEST(ZeruziOpener, OnlyTheScreenThatSetTheOpenerTakesItBack) {
  ZeruziSession session;
  const auto first = platform::Uuid::random(), second = platform::Uuid::random();
  std::vector<std::string> opened;
  session.openerOwner = first;
  session.openWidget = [&](const std::string& id) { opened.push_back("first:" + id); };
  // The second screen takes over before the first has let go, as happens when one screen appears
  // while another is closing. The release that follows comes from an owner that is no longer
  // current and has to be ignored.
  session.openerOwner = second;
  session.openWidget = [&](const std::string& id) { opened.push_back("second:" + id); };
  session.releaseOpener(first);
  ASSERT_TRUE(session.openWidget) << "another screen's release leaves it";
  session.openWidget("notes");
  session.releaseOpener(second);
  // The owner's own release clears both the function and the owner id, so a later screen starts
  // from nothing.
  EXPECT_FALSE(session.openWidget);
  EXPECT_FALSE(session.openerOwner);
  EXPECT_EQ(opened, std::vector<std::string>{"second:notes"});
}

}  // namespace
}  // namespace halvo
