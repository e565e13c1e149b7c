// The team's rules against agents' tool calls: what a call is reduced to, the glob, and the
// decision's order (questions ask, never-allow wins, allow needs every text, trust last).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/agents/TeamRules.hpp"

using namespace halvo;
using K = TeamSubject::Kind;
using nlohmann::json;

namespace {

// The defaults make a shell rule with the id "d", so a case that expects "d" as the deciding rule
// relies on them.
TeamRule deny(std::string pattern, TeamRule::Tool tool = TeamRule::Tool::shell, std::string id = "d") {
  return {std::move(id), TeamRule::Action::deny, tool, std::move(pattern)};
}
// The default id "a" differs from the ids the decision cases expect, so a result naming "rm" after
// allow("rm *") shows that the deny was chosen and not the allow listed before it.
TeamRule allow(std::string pattern, TeamRule::Tool tool = TeamRule::Tool::shell, std::string id = "a") {
  return {std::move(id), TeamRule::Action::allow, tool, std::move(pattern)};
}

// Matching is case-sensitive and goes by user-perceived characters, not bytes. Rule texts and tool
// calls can therefore spell the same accented letter differently and still meet.
TEST(TeamGlob, StarIsTheOnlySpecialCharacterAndCoversTheWholeText) {
  struct Case {
    const char* pattern;
    const char* text;
    bool hit;
  };
  // A star may cover nothing, so "a*c*e" matches "ace", while "*c" misses "abcd" because the text
  // must end where the pattern does. Blanks are not folded: "rm -rf *" misses a command with two
  // spaces after rm.
  const Case cases[] = {
      {"abc*", "abc", true},      {"abc*", "abcdef", true},   {"*c", "abc", true},
      {"*c", "abcd", false},      {"a*c*e", "abcde", true},   {"a*c*e", "ace", true},
      {"ABC", "abc", false},      {"", "", true},             {"", "x", false},
      {"*", "", true},            {"**", "", true},           {"/repo/*", "/repo/a/b", true},
      {"rm -rf *", "rm  -rf /", false},  {"?", "a", false},    {"[ab]", "a", false},
      // Canonical equals: a precomposed é and e with a combining acute are one character.
      {"caf\xC3\xA9", "cafe\xCC\x81", true},
      // A star never splits a user-perceived character.
      {"*e", "cafe\xCC\x81", false},
      {"a*", "a\r\n", true},      {"a?", "a\r\n", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TeamRules::matches(c.pattern, c.text), c.hit) << c.pattern << " against " << c.text;
}

// The order of the texts counts in these comparisons, and a missing value becomes one empty text,
// not an empty list. The difference matters to the decision: a "*" rule can hit an empty text, but
// a subject with no texts has nothing to match.
TEST(TeamSubjects, ACallIsReducedToItsKindAndTexts) {
  struct Case {
    const char* name;
    std::string tool;
    json input;
    TeamSubject want;
  };
  // The indented Update header still counts and its path loses the blanks around it. Move to adds
  // the destination beside the source, and the Delete header with only blanks after it adds
  // nothing, which leaves three paths.
  const std::string patch =
      "*** Begin Patch\n*** Add File: src/new.cpp\n+x\n  *** Update File: src/old.cpp  \n*** Move to: src/moved.cpp\n"
      "*** Delete File:   \n*** End Patch";
  // file_path wins when path is given too. A list command is unwrapped for bash -lc, giving "npm
  // test"; the zsh -x list is joined with spaces instead, giving "zsh -x ls".
  const std::vector<Case> cases = {
      {"Bash command", "Bash", {{"command", "git status"}}, {K::run, {"git status"}}},
      {"shell list through bash -lc", "shell", {{"command", {"bash", "-lc", "npm test"}}}, {K::run, {"npm test"}}},
      {"a list that is not a shell call", "shell", {{"command", {"zsh", "-x", "ls"}}}, {K::run, {"zsh -x ls"}}},
      {"any tool with a command is run", "Mystery", {{"command", "ls"}}, {K::run, {"ls"}}},
      {"Edit path", "Edit", {{"file_path", "/repo/a.cpp"}, {"path", "/other"}}, {K::edit, {"/repo/a.cpp"}}},
      {"Edit without a path", "Edit", json::object(), {K::edit, {""}}},
      {"apply_patch names every file", "apply_patch", {{"input", patch}},
       {K::edit, {"src/new.cpp", "src/old.cpp", "src/moved.cpp"}}},
      {"patch as a command list", "apply_patch", {{"command", {"apply_patch", "*** Add File: x"}}}, {K::edit, {"x"}}},
      {"WebFetch url", "WebFetch", {{"url", "https://example.com/a?b"}}, {K::fetch, {"https://example.com/a?b"}}},
      {"WebFetch without url", "WebFetch", json::object(), {K::fetch, {""}}},
      {"Read is other", "Read", {{"file_path", "/x"}}, {K::other, {""}}},
      {"a run tool without command", "exec_command", json::object(), {K::run, {""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(TeamRules::subject(c.tool, &c.input), c.want) << c.name;
  // Input that does not parse still yields a subject: the tool name alone gives the kind, and the
  // text is empty.
  EXPECT_EQ(TeamRules::subject("Bash", std::string("not json")), (TeamSubject{K::run, {""}}));
  EXPECT_EQ(TeamRules::kindOfTool("MyShellTool"), K::run);
  EXPECT_EQ(TeamRules::kindOfTool("str_replace_editor"), K::edit);
}

// Pieces keep their order and lose the white space around them, and empty ones are dropped. The
// deny cases below depend on this, since a pattern such as "rm *" must meet the start of a piece.
TEST(TeamSubjects, CommandLinesSplitAtEverySeparator) {
  EXPECT_EQ(TeamRules::commandPieces("git status; rm -rf /"), (std::vector<std::string>{"git status", "rm -rf /"}));
  EXPECT_EQ(TeamRules::commandPieces("echo $(rm -rf /)"), (std::vector<std::string>{"echo", "rm -rf /"}));
  EXPECT_EQ(TeamRules::commandPieces("echo hi\r\nrm -rf /"), (std::vector<std::string>{"echo hi", "rm -rf /"}));
  // Redirection targets become pieces of their own, so "c > f < g" gives c, f and g. Doubled
  // operators such as && leave no empty piece between their two characters.
  EXPECT_EQ(TeamRules::commandPieces("a && b || c > f < g | h `i`"),
            (std::vector<std::string>{"a", "b", "c", "f", "g", "h", "i"}));
  EXPECT_EQ(TeamRules::commandPieces(" \t;\xE2\x80\x83;"), std::vector<std::string>{}) << "an em space is trimmed";
}

TEST(TeamDecisions, TheOrderOfTheDecision) {
  using D = TeamDecision::Kind;
  // Each rule has its own id, so the expected id tells which one decided when several match.
  const TeamRule rmAny = deny("rm *", TeamRule::Tool::shell, "rm");
  const TeamRule echoAny = allow("echo *", TeamRule::Tool::shell, "echo");
  const TeamRule everything = allow("*", TeamRule::Tool::shell, "all");
  const TeamRule repo = allow("/repo/*", TeamRule::Tool::edit, "repo");
  const TeamRule srcEdits = allow("src/*", TeamRule::Tool::edit, "src");
  const TeamRule noFetch = deny("*", TeamRule::Tool::fetch, "nofetch");
  // An empty pattern matches only an empty text, which is what a call of kind other carries.
  const TeamRule anyEmpty = deny("", TeamRule::Tool::any, "empty");
  // off holds the ids of switched-off rules. An empty rule means that the decision names none, as
  // for every ask and trust here.
  struct Case {
    const char* name;
    TeamSubject subject;
    std::vector<TeamRule> rules;
    std::set<std::string> off;
    bool question, trusted;
    D want;
    std::optional<std::string> rule;
  };
  const std::vector<Case> cases = {
      {"a piece is denied though the line is not", {K::run, {"git status; rm -rf /"}}, {rmAny}, {}, false, false, D::deny, "rm"},
      {"deny wins over an earlier allow", {K::run, {"rm x"}}, {allow("rm *"), rmAny}, {}, false, false, D::deny, "rm"},
      {"a question asks even when a rule would deny", {K::run, {"rm x"}}, {rmAny}, {}, true, false, D::ask, std::nullopt},
      {"a compound line is never allowed", {K::run, {"echo hi\r\nrm -rf /"}}, {echoAny, everything}, {}, false, false, D::ask, std::nullopt},
      {"a simple line is", {K::run, {"ls -la"}}, {everything}, {}, false, false, D::allow, "all"},
      {"a shell rule skips an edit", {K::edit, {"rm x"}}, {rmAny}, {}, false, false, D::ask, std::nullopt},
      {"an edit allowed in the folder", {K::edit, {"/repo/a/b.cpp"}}, {repo}, {}, false, false, D::allow, "repo"},
      {"a path climbing out is never allowed", {K::edit, {"/repo/../etc/passwd"}}, {repo}, {}, false, false, D::ask, std::nullopt},
      {"nor one ending in ..", {K::edit, {"/repo/.."}}, {repo}, {}, false, true, D::trust, std::nullopt},
      {"dots inside a name are fine", {K::edit, {"/repo/a..b"}}, {repo}, {}, false, false, D::allow, "repo"},
      {"every patched path must pass", {K::edit, {"src/a", "docs/b"}}, {srcEdits}, {}, false, false, D::ask, std::nullopt},
      {"a deny hits on either path", {K::edit, {"src/a", "docs/b"}}, {deny("docs/*", TeamRule::Tool::edit)}, {}, false, false, D::deny, "d"},
      {"a fetch without url is denied by *", {K::fetch, {""}}, {noFetch}, {}, false, false, D::deny, "nofetch"},
      {"only any-rules meet other", {K::other, {""}}, {deny("", TeamRule::Tool::shell), anyEmpty}, {}, false, false, D::deny, "empty"},
      {"one switched-off match asks", {K::run, {"echo hi"}}, {echoAny, everything}, {"echo"}, false, true, D::ask, std::nullopt},
      {"switched off elsewhere: allowed", {K::run, {"echo hi"}}, {echoAny}, {"other"}, false, false, D::allow, "echo"},
      {"nothing matches, the session is trusted", {K::run, {"make"}}, {echoAny}, {}, false, true, D::trust, std::nullopt},
      {"no text allows nothing", {K::run, {}}, {everything}, {}, false, false, D::ask, std::nullopt},
  };
  for (const auto& c : cases) {
    // The rules and the switched-off ids travel together as the policy, while the question and
    // trust flags describe the single call and its session.
    auto d = TeamRules::decide(c.subject, c.question, TeamPolicy{c.rules, c.off}, c.trusted);
    EXPECT_EQ(d.kind, c.want) << c.name;
    // Comparing ids and not just kinds catches a right outcome reached through the wrong rule.
    EXPECT_EQ(d.rule ? std::optional<std::string>(d.rule->id) : std::nullopt, c.rule) << c.name;
  }
}

// The action picks "never" or "always" and the tool picks the verb, with "allow" as the verb for a
// rule on any tool. The reason puts its own opening before that same phrase.
TEST(TeamDecisions, PhrasesAndReasons) {
  EXPECT_EQ(TeamRules::describe(deny("rm -rf *")), "never run rm -rf *");
  EXPECT_EQ(TeamRules::describe(allow("/repo/*", TeamRule::Tool::edit)), "always edit /repo/*");
  EXPECT_EQ(TeamRules::describe(allow("*.dev", TeamRule::Tool::fetch)), "always fetch *.dev");
  EXPECT_EQ(TeamRules::describe(deny("x", TeamRule::Tool::any)), "never allow x");
  EXPECT_EQ(TeamRules::reason({TeamDecision::Kind::deny, deny("rm *")}), "Denied by your team's rule: never run rm *");
  EXPECT_EQ(TeamRules::reason({TeamDecision::Kind::allow, allow("ls")}), "Allowed by your team's rule: always run ls");
  // Without a rule behind the decision there is no reason to give, so the result is empty and not
  // a blank string.
  EXPECT_EQ(TeamRules::reason({TeamDecision::Kind::trust, std::nullopt}), std::nullopt);
  EXPECT_EQ(TeamRules::reason({}), std::nullopt);
  // The target leaves out a missing user and port 22, giving just "box.lan"; another port is
  // appended after a colon.
  TeamHost h{"h", "Box", "box.lan", std::nullopt, 22};
  EXPECT_EQ(h.sshTarget(), "box.lan");
  h.user = "ada";
  h.port = 2222;
  EXPECT_EQ(h.sshTarget(), "ada@box.lan:2222");
}

}  // namespace
