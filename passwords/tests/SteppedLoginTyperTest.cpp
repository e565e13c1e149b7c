// The stepped typer on scripted keys and a scripted focus: what reaches the keyboard,
// and that a password never goes where the focus no longer is.
#include <gtest/gtest.h>

#include "passwords/offer/SteppedLoginTyper.hpp"

using namespace halvo;
using R = PasswordsTypingResult;

namespace {

FocusedCodeField fieldOf(int pid, std::string path, std::string subrole = {}, std::string autocomplete = {}) {
  FocusedCodeField f;
  f.evidence.role = "AXTextField";
  f.evidence.subrole = std::move(subrole);
  f.evidence.autocomplete = std::move(autocomplete);
  f.target.pid = pid;
  f.target.elements = {{":1.5", std::move(path)}};
  return f;
}

struct Typing {
  std::string keys;  // characters, and "⇥" for a Tab
  std::vector<double> pauses;
  int reads = 0;
  std::optional<R> result;
  // Whether the focus is still on a target, asked before each key; the fields read after the Tab.
  std::function<bool(const CodeFieldTarget&, std::size_t sent)> focusHeld = [](const CodeFieldTarget&, std::size_t) { return true; };
  // The process in front, asked before each key (none set: the given field's).
  std::function<int(std::size_t sent)> front;
  std::vector<std::optional<FocusedCodeField>> afterTab;
  bool allowed = true;
  PasswordsCredential credential{"id", "ann", "pw"};
  std::vector<char32_t> scalars;  // every scalar posted, in order
  int checks = 0;                 // focus checks made

  void run(const FocusedCodeField& field) {
    SteppedLoginTyper::Seams s;
    s.frontPid = [this, pid = field.target.pid] { return front ? front(keys.size()) : pid; };
    s.allowed = [this] { return allowed; };
    s.postCharacter = [this](char32_t c) {
      keys += char(c);
      scalars.push_back(c);
      return true;
    };
    s.postTab = [this] {
      keys += "\t";
      return true;
    };
    s.stillFocused = [this](const CodeFieldTarget& t) {
      ++checks;
      return focusHeld(t, keys.size());
    };
    s.focused = [this](int) -> std::optional<FocusedCodeField> {
      const auto i = std::size_t(reads++);
      return i < afterTab.size() ? afterTab[i] : afterTab.empty() ? std::nullopt : afterTab.back();
    };
    s.run = [](std::function<void()> w) { w(); };
    s.main = [](std::function<void()> w) { w(); };
    s.pause = [this](double sec) { pauses.push_back(sec); };
    SteppedLoginTyper typer(s);
    typer.type(credential, field, [this](R r) { result = r; });
  }
};

}  // namespace

TEST(SteppedLoginTyper, PlansByTheFieldsEvidence) {
  using S = PasswordsTypingStep;
  EXPECT_EQ(SteppedLoginTyper::plan(fieldOf(1, "/a", "AXSecureTextField").evidence), std::vector<S>{S::password});
  EXPECT_EQ(SteppedLoginTyper::plan(fieldOf(1, "/a", "", "Current-PASSWORD").evidence), std::vector<S>{S::password});
  EXPECT_EQ(SteppedLoginTyper::plan(fieldOf(1, "/a", "", "username").evidence),
            (std::vector<S>{S::username, S::tab, S::password}));
}

TEST(SteppedLoginTyper, UserTabPasswordIntoTheCheckedFields) {
  Typing t;
  const auto user = fieldOf(42, "/user");
  const auto password = fieldOf(42, "/pass", "AXSecureTextField");
  t.afterTab = {user, password};  // the Tab takes one read to land
  // Only the field the typer was last given counts as focused.
  t.focusHeld = [&](const CodeFieldTarget& target, std::size_t sent) {
    return sent <= 3 ? target == user.target : target == password.target;
  };
  t.run(user);
  EXPECT_EQ(t.result, R::typed);
  EXPECT_EQ(t.keys, "ann\tpw");
  EXPECT_EQ(t.reads, 2);
}

TEST(SteppedLoginTyper, StopsWhereTheFocusIsNotWhereItShouldBe) {
  struct Case {
    const char* name;
    std::size_t moveAfter;                            // keys sent before the focus leaves
    std::vector<std::optional<FocusedCodeField>> afterTab;
    R result;
    std::string keys;
  };
  const auto user = fieldOf(42, "/user");
  const std::vector<Case> cases{
      {"focus leaves inside the user name", 2, {}, R::focusMoved, "an"},
      {"the Tab lands nowhere new", 99, {user}, R::noPasswordField, "ann\t"},
      {"the Tab lands in a plain field", 99, {fieldOf(42, "/other")}, R::noPasswordField, "ann\t"},
      {"nothing can be read after the Tab", 99, {std::nullopt}, R::noPasswordField, "ann\t"},
  };
  for (const auto& c : cases) {
    Typing t;
    t.afterTab = c.afterTab;
    t.focusHeld = [&](const CodeFieldTarget&, std::size_t sent) { return sent < c.moveAfter; };
    t.run(user);
    EXPECT_EQ(t.result, c.result) << c.name;
    EXPECT_EQ(t.keys, c.keys) << c.name << ": a password key went out";
  }
  Typing waited;
  waited.afterTab = {user};
  waited.run(user);
  EXPECT_EQ(waited.reads, 6) << "the wait after the Tab is six reads, 0.24 s";
  Typing refused;
  refused.allowed = false;
  refused.run(user);
  EXPECT_EQ(refused.result, R::refused);
  EXPECT_TRUE(refused.keys.empty());
}

// The field's element may still say it has the focus when its window went behind
// another program's: the program in front decides first.
TEST(SteppedLoginTyper, TypesOnlyWhileTheTargetsProgramIsInFront) {
  struct Case {
    const char* name;
    int passwordPid;                          // the process of the field the Tab lands in
    std::function<int(std::size_t sent)> front;
    R result;
    std::string keys;
  };
  const std::vector<Case> cases{
      {"another program comes to the front between two characters", 42,
       [](std::size_t sent) { return sent < 2 ? 42 : 99; }, R::focusMoved, "an"},
      {"another program in front before the Tab", 42, [](std::size_t sent) { return sent < 3 ? 42 : 99; },
       R::focusMoved, "ann"},
      {"no program in front", 42, [](std::size_t) { return 0; }, R::focusMoved, ""},
      {"the Tab lands in another program's field, which is in front", 43,
       [](std::size_t sent) { return sent <= 3 ? 42 : 43; }, R::typed, "ann\tpw"},
      {"the Tab lands in another program's field behind the first", 43, [](std::size_t) { return 42; },
       R::focusMoved, "ann\t"},
  };
  for (const auto& c : cases) {
    Typing t;
    t.front = c.front;
    t.afterTab = {fieldOf(c.passwordPid, "/pass", "AXSecureTextField")};
    t.run(fieldOf(42, "/user"));
    EXPECT_EQ(t.result, c.result) << c.name;
    EXPECT_EQ(t.keys, c.keys) << c.name;
  }
}

TEST(SteppedLoginTyper, ChecksAndPausesOncePerCharacterNotPerScalar) {
  Typing t;
  // "é" as e and a combining acute, then a flag of two regional indicators, then "x".
  t.credential = {"id", "", "e\u0301\U0001F1E9\U0001F1EAx"};
  t.run(fieldOf(7, "/pass", "AXSecureTextField"));
  EXPECT_EQ(t.result, R::typed);
  EXPECT_EQ(t.scalars, (std::vector<char32_t>{U'e', U'\u0301', U'\U0001F1E9', U'\U0001F1EA', U'x'}));
  EXPECT_EQ(t.checks, 3) << "one focus check per character";
  EXPECT_EQ(t.pauses, (std::vector<double>{0.012, 0.012})) << "the gap falls between characters only";
}
