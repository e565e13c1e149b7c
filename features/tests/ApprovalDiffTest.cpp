#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/agents/AgentRequests.hpp"

using namespace halvo;

namespace {

std::optional<ApprovalDetail> editDetail(const std::string& diff) {
  return AgentRequests::parseDetail("edit", nlohmann::json{{"file_path", "/w/a.c"}, {"diff", diff}}.dump(), std::nullopt, "/home/u");
}

TEST(ApprovalDiffTest, TheLowercaseEditToolsDiff) {
  // Removed and added lines of every hunk; a +++ header before the first hunk is no line.
  const auto edit = editDetail("--- a/a.c\n+++ b/a.c\n@@ -1,4 +1,5 @@\n ctx\n-one  \n-\n-two\n+uno\n+dos\n\\ No newline at end of file\n"
                               "diff --git a/b.c b/b.c\n+++ b/b.c\n@@ -9 +9 @@\n-three\n+tres\n+cuatro\n");
  ASSERT_TRUE(edit);
  const auto* e = std::get_if<ApprovalDetail::Edit>(&edit->body);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->path, "/w/a.c");
  EXPECT_EQ(e->removed, (std::vector<std::string>{"one", "two", "three"})) << "trailing blanks gone, blank lines dropped";
  EXPECT_EQ(e->added, (std::vector<std::string>{"uno", "dos", "tres"}));
  EXPECT_EQ(e->removedTotal, 3);
  EXPECT_EQ(e->addedTotal, 4);

  for (const std::string created : {"diff --git a/n.c b/n.c\nnew file mode 100644\n@@ -0,0 +1,2 @@\n+a\n+\n+b\n",
                                    "--- /dev/null\n+++ b/n.c\n@@ -0,0 +1,2 @@\n+a\n+b\n"}) {
    const auto write = editDetail(created);
    ASSERT_TRUE(write) << created;
    const auto* w = std::get_if<ApprovalDetail::Write>(&write->body);
    ASSERT_TRUE(w) << created;
    EXPECT_EQ(w->firstLines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(w->lineTotal, 2);
  }
  EXPECT_FALSE(AgentRequests::parseDetail("edit", R"({"diff":"@@\n+a\n"})", std::nullopt, "/home/u")) << "the path is required";
  const auto empty = AgentRequests::parseDetail("edit", R"({"file_path":"/w/a.c","diff":7})", std::nullopt, "/home/u");
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<ApprovalDetail::Edit>(empty->body).addedTotal, 0);
}


std::optional<ApprovalDetail> detailOf(const std::string& tool, const nlohmann::json& input) {
  return AgentRequests::parseDetail(tool, input.dump(), std::nullopt, "/home/u");
}

// Edits and writes show their lines without the indentation they share and without blank
// lines, and count only the lines shown.
TEST(ApprovalDiffTest, EditAndWriteLinesAreDedentedAndBlankFree) {
  const auto edit = detailOf("Edit", {{"file_path", "/w/a.c"},
                                      {"old_string", "    if (a) {\n\n      b();\n    }"},
                                      {"new_string", "    if (a) {\n      c();\n  \n      d();\n      e();\n    }"}});
  ASSERT_TRUE(edit);
  const auto& e = std::get<ApprovalDetail::Edit>(edit->body);
  EXPECT_EQ(e.removed, (std::vector<std::string>{"if (a) {", "  b();", "}"}));
  EXPECT_EQ(e.added, (std::vector<std::string>{"if (a) {", "  c();", "  d();"}));
  EXPECT_EQ(e.removedTotal, 3);
  EXPECT_EQ(e.addedTotal, 5);
  // The indentation is what all six shown lines share: a shallower added line keeps the rest.
  const auto shallow = detailOf("Edit", {{"file_path", "/w/a.c"}, {"old_string", "\t\tx\n\t\ty"}, {"new_string", "\tz"}});
  ASSERT_TRUE(shallow);
  EXPECT_EQ(std::get<ApprovalDetail::Edit>(shallow->body).removed, (std::vector<std::string>{"\tx", "\ty"}));
  EXPECT_EQ(std::get<ApprovalDetail::Edit>(shallow->body).added, (std::vector<std::string>{"z"}));

  const auto none = detailOf("MultiEdit", {{"file_path", "/w/a.c"}});
  ASSERT_TRUE(none);
  EXPECT_EQ(std::get<ApprovalDetail::Edit>(none->body), (ApprovalDetail::Edit{"/w/a.c", {}, {}, 0, 0}));
  // A list of edits with anything but objects in it is no list of edits.
  const auto mixed = detailOf("MultiEdit", {{"file_path", "/w/a.c"},
                                            {"edits", nlohmann::json::array({{{"old_string", "a"}, {"new_string", "b"}}, 3})}});
  ASSERT_TRUE(mixed);
  EXPECT_EQ(std::get<ApprovalDetail::Edit>(mixed->body), (ApprovalDetail::Edit{"/w/a.c", {}, {}, 0, 0}));
  const auto objects = detailOf("MultiEdit", {{"file_path", "/w/a.c"},
                                              {"edits", nlohmann::json::array({{{"old_string", "a"}, {"new_string", "b"}}})}});
  ASSERT_TRUE(objects);
  EXPECT_EQ(std::get<ApprovalDetail::Edit>(objects->body).addedTotal, 1);

  const auto write = detailOf("Write", {{"file_path", "/w/n.py"}, {"content", "\n\n  def f():\n\n    return 1\n  x = 2\n  y = 3\n  z = 4\n"}});
  ASSERT_TRUE(write);
  const auto& w = std::get<ApprovalDetail::Write>(write->body);
  EXPECT_EQ(w.lineTotal, 5) << "blank lines are not counted among the lines more";
  EXPECT_EQ(w.firstLines, (std::vector<std::string>{"def f():", "  return 1", "x = 2", "y = 3"}));
}

// Trailing white space is every Unicode space and line break; a line of nothing else is blank.
TEST(ApprovalDiffTest, TrailingUnicodeSpacesAreCleanedOff) {
  const auto write = detailOf("Write", {{"file_path", "/w/n.txt"},
                                        {"content", "one\u00a0\n\u3000\u2028\ntwo \u3000\n\u00a0three\u2029\n\u2007\u00a0"}});
  ASSERT_TRUE(write);
  const auto& w = std::get<ApprovalDetail::Write>(write->body);
  EXPECT_EQ(w.firstLines, (std::vector<std::string>{"one", "two", "\u00a0three"})) << "the leading space is the line's own";
  EXPECT_EQ(w.lineTotal, 3);
  const auto edit = detailOf("Edit", {{"file_path", "/w/a.c"}, {"old_string", "a\u3000"}, {"new_string", "\u00a0\u00a0\nb\u00a0"}});
  ASSERT_TRUE(edit);
  EXPECT_EQ(std::get<ApprovalDetail::Edit>(edit->body), (ApprovalDetail::Edit{"/w/a.c", {"a"}, {"b"}, 1, 1}));
}

// Another tool's "command" of words is its command, whatever the words; a blank string goes
// on to the fields.
TEST(ApprovalDiffTest, AnotherToolsCommandOfWords) {
  using Fields = std::vector<ApprovalDetail::Field>;
  struct Case {
    const char* name;
    nlohmann::json input;
    std::optional<ApprovalDetail::Body> body;
  };
  const Case cases[] = {
      {"words", {{"command", nlohmann::json::array({"git", "push"})}, {"flag", true}}, ApprovalDetail::Command{"git push", std::nullopt}},
      {"blank words", {{"command", nlohmann::json::array({" ", "\u00a0"})}, {"flag", true}}, std::nullopt},
      {"an empty list", {{"command", nlohmann::json::array()}, {"flag", true}},
       ApprovalDetail::Fields{Fields{{"command", "0 items"}, {"flag", "yes"}}}},
      {"a blank string", {{"command", " \n"}, {"flag", true}}, ApprovalDetail::Fields{Fields{{"flag", "yes"}}}},
      {"a string with its description", {{"command", "ls"}, {"description", " List "}},
       ApprovalDetail::Command{"ls", std::string("List")}},
  };
  for (const auto& c : cases) {
    const auto d = detailOf("mcp__shell__run", c.input);
    ASSERT_EQ(d.has_value(), c.body.has_value()) << c.name;
    if (d) {
      EXPECT_EQ(d->body, *c.body) << c.name;
    }
  }
}

// Arguments of other tools are read as words: a list by its items, an object by its size.
TEST(ApprovalDiffTest, OtherToolsArgumentsReadAsWords) {
  const auto d = detailOf("mcp__db__query", {{"flags", {"fast", "  ", true, 3}},
                                             {"empty", nlohmann::json::array({nullptr, " "})},
                                             {"options", {{"a", 1}, {"b", {1, 2}}}},
                                             {"nested", {{{"x", 1}}, "tail"}},
                                             {"note", "two\nlines"}});
  ASSERT_TRUE(d);
  const auto& f = std::get<ApprovalDetail::Fields>(d->body).fields;
  EXPECT_EQ(f, (std::vector<ApprovalDetail::Field>{{"empty", "2 items"},
                                                   {"flags", "fast, yes, 3"},
                                                   {"nested", "1 fields, tail"},
                                                   {"note", "two lines"},
                                                   {"options", "2 fields"}}));
  // A long list is cut like any text.
  const auto longList = detailOf("mcp__x", {{"ids", std::vector<std::string>(600, "abcd")}});
  ASSERT_TRUE(longList);
  const auto& text = std::get<ApprovalDetail::Fields>(longList->body).fields.at(0).value;
  EXPECT_EQ(text.substr(text.size() - 3), "\u2026");
  EXPECT_EQ(text.size(), 2000 + std::string("\u2026").size());
}

// Lengths count the characters a person sees: a letter with its combining mark is one.
TEST(ApprovalDiffTest, CutsCountTheCharactersAPersonSees) {
  std::string accented;
  for (int i = 0; i < 20'001; ++i) accented += "e\u0301";
  const auto command = detailOf("Bash", {{"command", accented}});
  ASSERT_TRUE(command);
  const auto& c = std::get<ApprovalDetail::Command>(command->body);
  EXPECT_EQ(command->commandCut, 1);
  EXPECT_EQ(c.text.size(), 20'000u * 3);
  // White space a person does not see as text is trimmed too.
  EXPECT_FALSE(detailOf("Bash", {{"command", "\u00a0\u3000 "}}));
}

}  // namespace
