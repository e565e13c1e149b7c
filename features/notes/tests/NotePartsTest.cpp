// A note's title and body, the title and lines the screens show, and the short labels.
#include "features/notes/NoteParts.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

TEST(NoteParts, SplitsAndJoinsBackToTheSameText) {
  struct Case {
    std::string text, title, body;
    bool hasTitleLine, hasBody;
    std::string titleBreak;
  };
  const Case cases[] = {
      {"Title\nBody", "Title", "Body", true, true, "\n"},
      {"Title\r\nBody", "Title", "Body", true, true, "\r\n"},
      {"Title\n", "Title", "", true, true, "\n"},
      {"Title", "Title", "", true, false, "\n"},
      {"- [ ] milk\n- [ ] eggs", "", "- [ ] milk\n- [ ] eggs", false, true, "\n"},
      {"", "", "", false, false, "\n"},
      {"a\u2028b", "a", "b", true, true, "\u2028"},
  };
  for (const auto& c : cases) {
    const NoteParts p(c.text);
    EXPECT_EQ(p.title, c.title) << c.text;
    EXPECT_EQ(p.body, c.body) << c.text;
    EXPECT_EQ(p.hasTitleLine, c.hasTitleLine) << c.text;
    EXPECT_EQ(p.hasBody, c.hasBody) << c.text;
    EXPECT_EQ(p.titleBreak, c.titleBreak) << c.text;
    EXPECT_EQ(p.joined(), c.text);
  }
}

TEST(NoteParts, EditsKeepTheTextWhole) {
  NoteParts p("Title");
  p.setBody("x");
  EXPECT_EQ(p.joined(), "Title\nx");

  NoteParts noTitle;
  noTitle.setBody("x");
  noTitle.setTitle("Plan");
  EXPECT_EQ(noTitle.joined(), "Plan\nx");

  NoteParts moved("t\nc");
  moved.setTitle("a\nb");
  EXPECT_EQ(moved.title, "a");
  EXPECT_EQ(moved.body, "b\nc");
  EXPECT_EQ(moved.joined(), "a\nb\nc");

  // A checklist typed as the body stays without a title line.
  NoteParts list;
  list.setBody("- [ ] milk");
  EXPECT_FALSE(list.hasTitleLine);
  EXPECT_EQ(list.joined(), "- [ ] milk");
  // Emptied title and body: nothing left.
  NoteParts gone("a");
  gone.setTitle("");
  gone.setBody("");
  EXPECT_EQ(gone.joined(), "");
}

TEST(NoteParts, TitlesAndPreviewsToShow) {
  struct Case {
    std::string text, title;
  };
  const Case titles[] = {{"", "New note"},           {"\n\n", "New note"},
                         {"**Plan**", "Plan"},       {"\n- [ ] buy milk", "buy milk"},
                         {"[site](https://x.y)", "site"}, {"`code` and _em_ ~~gone~~", "code and em gone"},
                         {"a * b", "a * b"},         {"2*3 = 6", "2*3 = 6"},
                         {"notes_2024_final", "notes_2024_final"},
                         // Trimmed before the marks go: what a mark leaves at an edge stays.
                         {"[ site](u)", " site"},    {"` x`", " x"},
                         // Spaces and tabs only: a no-break or ideographic space is the title's own.
                         {" \t\u00A0Plan\u3000\t", "\u00A0Plan\u3000"}};
  for (const auto& c : titles) EXPECT_EQ(NoteParts::displayTitle(c.text), c.title) << c.text;
  EXPECT_EQ(NoteParts::previewLines("Plan\n\n- a\n- b\n- c", 2), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(NoteParts::previewLines("\n- a\n- b", 2), std::vector<std::string>{"b"});
  EXPECT_EQ(NoteParts::previewLines("` `\nBody", 2), std::vector<std::string>{"Body"}) << "a title of one space is a title";
  EXPECT_TRUE(meaningfulLines("a\nb", 0).empty());
  EXPECT_EQ(meaningfulLineContent("- **Milk**"), "**Milk**");
  EXPECT_EQ(meaningfulLineContent("- [ ] "), std::nullopt);
}

// A preview's inline Markdown in runs of one look: marks off, nested marks kept, a mark
// without its twin left as text, a link's words plain.
TEST(NoteParts, InlineMarkdownComesApartIntoRunsOfOneLook) {
  auto run = [](std::string text, bool strong = false, bool emphasis = false, bool code = false, bool struck = false) {
    return InlineRun{std::move(text), strong, emphasis, code, struck};
  };
  struct Case {
    std::string text;
    std::vector<InlineRun> runs;
  };
  const Case cases[] = {
      {"plain words", {run("plain words")}},
      {"buy **milk** now", {run("buy "), run("milk", true), run(" now")}},
      {"*soft* and `tt` and ~~old~~", {run("soft", false, true), run(" and "), run("tt", false, false, true), run(" and "),
                                      run("old", false, false, false, true)}},
      {"**bold _both_**", {run("bold ", true), run("both", true, true)}},
      {"see [the site](https://x.y) ok", {run("see the site ok")}},
      {"a * b and **open", {run("a * b and **open")}},
      {"\\*kept\\*", {run("*kept*")}},
      // "_" inside a word is a letter of it; at a word's edge it still marks.
      {"rename my_var_name", {run("rename my_var_name")}},
      {"notes_2024_final", {run("notes_2024_final")}},
      {"__init__ stays", {run("init", true), run(" stays")}},
      {"_a_b_ c", {run("a_b", false, true), run(" c")}},
      {"caf\u00E9_au_lait", {run("caf\u00E9_au_lait")}},
      {"my__var__name", {run("my__var__name")}},
      {"caf\u00E9_x_", {run("caf\u00E9_x_")}},
      {"\u201C_quoted_\u201D", {run("\u201C"), run("quoted", false, true), run("\u201D")}},
      {"\u043A\u043E\u0434_\u0442\u0443\u0442", {run("\u043A\u043E\u0434_\u0442\u0443\u0442")}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inlineRuns(c.text), c.runs) << c.text;
    std::string joined;
    for (const auto& r : c.runs) joined += r.text;
    EXPECT_EQ(plainInlineText(c.text), joined) << c.text;
  }
}

TEST(NoteParts, AgesAndTheMirrorsStatus) {
  struct Case {
    double seconds;
    std::string label;
  };
  const Case cases[] = {{-30, "just now"},       {59, "just now"},         {60, "1 min ago"},
                        {59 * 60, "59 min ago"}, {119 * 60, "1 hr ago"},   {1440 * 60, "yesterday"},
                        {2879 * 60, "yesterday"}, {2880 * 60, "2 days ago"}};
  for (const auto& c : cases) EXPECT_EQ(relativeAgeLabel(1000, 1000 + c.seconds), c.label) << c.seconds;
  EXPECT_EQ(mirrorStatusLine(1, 1000, 1000), "1 note saved \u00B7 updated just now");
  EXPECT_EQ(mirrorStatusLine(12, 0, 3 * 3600), "12 notes saved \u00B7 updated 3 hr ago");
  EXPECT_EQ(mirrorStatusLine(0, 1000, 1000), std::nullopt);
  EXPECT_EQ(mirrorStatusLine(3, std::nullopt, 1000), std::nullopt);

  using Note = QuickNotesStore::Note;
  const auto id = [](int i) { return *platform::Uuid::parse("00000000-0000-4000-8000-00000000000" + std::to_string(i)); };
  const std::vector<Note> notes{{id(1), " \n ", "General", 50, 0}, {id(2), "a", "General", 20, 0},
                                {id(3), "b", "General", 30, 0},    {id(4), "c", "General", 30, 0}};
  EXPECT_EQ(latestWrittenNote(notes)->id, id(3));
  EXPECT_EQ(latestWrittenNote({notes[0]}), std::nullopt);
  EXPECT_EQ(latestWrittenNote({{id(5), "\u00a0\u3000\u2028", "General", 90, 0}, notes[1]})->id, id(2));
}

}  // namespace
}  // namespace halvo
