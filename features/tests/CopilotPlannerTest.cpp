// The planner reads the tool's reply strictly: one malformed entry spoils the plan, an
// unknown or incomplete entry is dropped alone, and dates are read in the user's zone.
#include "features/assistant/CopilotPlanner.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

using namespace copilotplanner;
// Seconds since 1970 in UTC, the unit of every date below. Hours are added as multiples of 3600,
// so a time read in a zone ahead of UTC is this plus its hours minus the offset.
constexpr double kJan2 = 1'767'312'000;  // 2026-01-02T00:00:00Z

// Keeps the plan's order, so comparing with a row checks which entries were kept and in which
// order at once.
std::vector<std::string> titles(const std::vector<CopilotAction>& plan) {
  std::vector<std::string> out;
  for (const auto& a : plan) out.push_back(a.title);
  return out;
}

// The stretch runs from the first opening brace to the last closing one. That is why prose and
// code fences do no harm, while two objects in one reply give nothing: the stretch then holds
// both, which is not one JSON value. A wrong type for a field empties the whole plan, but an
// unknown kind or a blank title costs just its own entry.
TEST(CopilotPlanner, OnlyTheStretchBetweenTheOuterBracesIsReadAndOneBadEntrySpoilsAll) {
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> titles;
  };
  // Two good entries shared by the first rows, so these differ in nothing but the text around the
  // object.
  const std::string two = R"({"actions":[{"type":"todo","title":"A"},{"type":"note","title":"B"}]})";
  const std::vector<Case> cases = {
      {"bare", two, {"A", "B"}},
      {"prose around", "Here you go:\n" + two + "\nDone!", {"A", "B"}},
      {"a fenced block", "```json\n" + two + "\n```", {"A", "B"}},
      {"two objects", R"({"actions":[]} {"actions":[{"type":"todo","title":"A"}]})", {}},
      {"braces reversed", "} then {", {}},
      {"empty", R"({"actions": []})", {}},
      {"no actions", R"({"todo":"A"})", {}},
      {"a trailing comma", R"({"actions":[{"type":"todo","title":"A"},]})", {}},
      {"a number for a title", R"({"actions":[{"type":"todo","title":"A"},{"type":"todo","title":3}]})", {}},
      {"a boolean for a mode", R"({"actions":[{"type":"note","title":"A","mode":true}]})", {}},
      {"an entry without type", R"({"actions":[{"type":"todo","title":"A"},{"title":"B"}]})", {}},
      {"an entry that is no object", R"({"actions":[{"type":"todo","title":"A"},"B"]})", {}},
      {"nulls count as absent", R"({"actions":[{"type":"todo","title":"A","due":null}]})", {"A"}},
      {"unknown kinds are dropped alone",
       R"({"actions":[{"type":" todo","title":"x"},{"type":"alarm","title":"y"},{"type":"TODO","title":"A"},{"type":"Todo","title":"B"}]})",
       {"A", "B"}},
      {"blank titles are dropped", R"({"actions":[{"type":"note","title":"  \n"},{"type":"event","title":" ","start":"2026-01-02"},{"type":"todo","title":" A "}]})",
       {"A"}},
      {"titles trim white space of every width",
       R"({"actions":[{"type":"todo","title":"\u00a0\u3000\u2028"},{"type":"todo","title":"\u3000A\u00a0\u2028"}]})",
       {"A"}},
      {"an event without a readable start is dropped",
       R"({"actions":[{"type":"event","title":"x","start":"tomorrow 3pm"},{"type":"event","title":"A","start":"2026-01-02T10:00"}]})",
       {"A"}},
      {"an open names a known widget or is dropped",
       R"({"actions":[{"type":"open","module":"toaster"},{"type":"open","title":"My title","module":"nowPlaying"},{"type":"open"}]})",
       {"Open Now Playing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(titles(plan(c.reply, "UTC")), c.titles);
  }
}

TEST(CopilotPlanner, EachKindKeepsOnlyItsOwnFields) {
  const auto p = plan(R"({"actions":[
    {"type":"reminder","title":"Call","due":"soon","body":"b"},
    {"type":"note","title":"Groceries","body":" milk\n\n eggs ","target":"  ","mode":"Append"},
    {"type":"note","title":"Idea","target":" Work ","mode":"later"},
    {"type":"event","title":"Sync","start":"2026-01-02T10:00:00Z","end":"2026-01-02T09:00:00Z","link":"  https://x.test/j  "},
    {"type":"open","module":" Weather "}]})",
                      "UTC");
  // Stops the test here if an entry was dropped, since the lines below index the plan by position.
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0].due, std::nullopt) << "an unreadable due keeps the reminder";
  // The reply gave this reminder a body, but that field belongs to other kinds and is not carried
  // over.
  EXPECT_EQ(p[0].body, std::nullopt);
  // The body keeps its blanks and line breaks as sent, unlike titles, targets and links, which are
  // trimmed.
  EXPECT_EQ(p[1].body, " milk\n\n eggs ");
  // A target of nothing but blanks counts as none, so it can't name a note.
  EXPECT_EQ(p[1].noteTarget, std::nullopt);
  EXPECT_EQ(p[1].noteMode, CopilotAction::NoteMode::append);
  EXPECT_EQ(p[1].noteText(), " milk\n\n eggs ");
  // The preview trims each line, skips the blank one between them and joins the rest with a middle
  // dot.
  EXPECT_EQ(p[1].notePreview(), "milk \xC2\xB7 eggs");
  EXPECT_EQ(p[2].noteTarget, "Work");
  // A mode that is text but unknown is left empty and the note stays; a mode that is no text at
  // all would have emptied the plan.
  EXPECT_EQ(p[2].noteMode, std::nullopt);
  // Without a body the title stands in as the note's text.
  EXPECT_EQ(p[2].noteText(), "Idea");
  EXPECT_EQ(p[3].link, "https://x.test/j");
  // The end is an hour before the start, so the length falls back to 60 minutes instead of going
  // negative.
  EXPECT_EQ(p[3].durationMinutes(), 60) << "an end before the start";
  // The widget's name is matched without regard to blanks or case and kept as its identifier. The
  // title is made from the widget, so one sent in the reply would be replaced.
  EXPECT_EQ(p[4].module, "weather");
  EXPECT_EQ(p[4].title, "Open Weather");
  EXPECT_NE(p[0].id, p[1].id);
}

TEST(CopilotPlanner, DatesReadTheirZoneOrTheUsersAndABareDateHasNoTime) {
  struct Case {
    const char* text;
    const char* zone;
    // The second value tells whether the text gave a time of day; a bare date is the start of that
    // day in the zone, with false.
    std::optional<PlanDate> date;
  };
  const double jan2At10 = kJan2 + 10 * 3600;
  // A zone in the text wins over the user's: the Z row ignores Asia/Tokyo. Without one the user's
  // zone counts, so 10:00 in Tokyo is 01:00 UTC, nine hours less. A bare 2 January in Berlin
  // begins at 23:00 UTC on the 1st. A blank in place of the T is taken with hours and minutes, but
  // not with seconds.
  const std::vector<Case> cases = {
      {"2026-01-02T10:00:00Z", "Asia/Tokyo", PlanDate{jan2At10, true}},
      {"2026-01-02T10:00:00.250Z", "UTC", PlanDate{jan2At10 + 0.25, true}},
      {"2026-01-02T10:00:00+02:00", "UTC", PlanDate{jan2At10 - 7200, true}},
      {"2026-01-02T10:00:00-05:30", "UTC", PlanDate{jan2At10 + 5.5 * 3600, true}},
      {"2026-01-02T10:00:00", "Asia/Tokyo", PlanDate{jan2At10 - 9 * 3600, true}},
      {"2026-01-02T10:00", "Europe/Berlin", PlanDate{jan2At10 - 3600, true}},
      {" 2026-01-02 10:00\n", "Europe/Berlin", PlanDate{jan2At10 - 3600, true}},
      {"\u00a02026-01-02\u3000\u2028", "Europe/Berlin", PlanDate{kJan2 - 3600, false}},
      {"\u3000\u2028", "UTC", std::nullopt},
      {"2026-01-02", "Europe/Berlin", PlanDate{kJan2 - 3600, false}},
      {"2026-01-02 10:00:00", "UTC", std::nullopt},
      {"2026-02-30", "UTC", std::nullopt},
      {"2026-01-02T25:00", "UTC", std::nullopt},
      {"tomorrow 3pm", "UTC", std::nullopt},
      {"", "UTC", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDate(c.text, c.zone), c.date) << c.text << " in " << c.zone;
  EXPECT_EQ(parseDate(std::nullopt, "UTC"), std::nullopt);
}

TEST(CopilotAction, DurationsAndNoteTexts) {
  // Starting at second 0 makes each end below equal to the event's length in seconds.
  CopilotAction e{.kind = CopilotActionKind::event, .title = "x", .start = 0.0};
  struct Case {
    std::optional<double> end;
    int minutes;
  };
  // 5459 seconds are 90 whole minutes, the 59 left over being dropped. 120 seconds would be 2
  // minutes and are raised to 5. An end equal to the start, or none, gives 60.
  for (const auto& c : {Case{90 * 60 + 59, 90}, Case{120, 5}, Case{0, 60}, Case{std::nullopt, 60}}) {
    e.end = c.end;
    EXPECT_EQ(e.durationMinutes(), c.minutes);
  }
  // A body that only repeats the title adds nothing: the text has it once and there is no preview.
  CopilotAction n{.kind = CopilotActionKind::note, .title = "Wifi", .body = "Wifi"};
  EXPECT_EQ(n.noteText(), "Wifi");
  EXPECT_EQ(n.notePreview(), std::nullopt);
  n.body = "\u00a0pass\u3000\n\u3000\t\nhunter2";
  EXPECT_EQ(n.notePreview(), "pass \xC2\xB7 hunter2") << "lines trim spaces of every width";
  // A body that says something new goes on the line below the title.
  n.body = "pass: hunter2";
  EXPECT_EQ(n.noteText(), "Wifi\npass: hunter2");
}

}  // namespace
}  // namespace halvo
