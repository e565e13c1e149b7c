// The login editor on the passwords page, through the harness on the manual clock:
// adding a login from the form to the vault, the site line as the user types, leaving
// with changes, and changing a saved login; the pane's sentences by table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "codes/CodesMath.hpp"
#include "kit/Glyph.hpp"
#include "kit/HoverBus.hpp"
#include "kit/KeyRouter.hpp"
#include "kit/controls/KitHover.hpp"
#include "passwords/editor/PasswordsEditorPane.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "passwords/tests/PasswordsArtifacts.hpp"
#include "passwords/tests/PasswordsModelFixture.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace std::chrono;
using testing::PasswordsModelFixture;
using Line = PasswordsEditor::SiteLine;

std::string passwordsEditorPaneArtifact(const std::string& name) { return testing::passwordsArtifact(name); }

TEST(PasswordsEditorPaneTexts, SiteLinesFeetAndSavedWords) {
  Line refusedEmail = Line::of(Line::Case::refused);
  refusedEmail.refusal = PasswordsSiteCheck::Refusal::email;
  Line refusedDot = Line::of(Line::Case::refused);
  refusedDot.refusal = PasswordsSiteCheck::Refusal::noDot;
  Line nearly = Line::of(Line::Case::nearly);
  nearly.name = "Digital", nearly.website = "digital.example";
  Line one = Line::of(Line::Case::others);
  one.name = "Digital", one.count = 1;
  Line two = one;
  two.count = 2;
  const std::pair<Line, std::string> lines[] = {
      {refusedEmail, "That's an email address: it goes in Username. Here, type the site's address, like example.com."},
      {refusedDot, "That isn't a website. Type its address, like example.com: Halvo fills this login only there."},
      {nearly, "That isn't a website yet. Digital's address is digital.example."},
      {Line::of(Line::Case::alreadyIn), "This login is already in Passwords."},
      {one, "You have a login for Digital. This adds a second."},
      {two, "You have 2 logins for Digital. This adds another."},
      {Line::of(Line::Case::empty), "Type the website: Halvo fills this login only there."},
  };
  for (const auto& [line, text] : lines) EXPECT_EQ(passwordsSiteLineText(line), text);

  EXPECT_EQ(passwordsEditorFootSentence(true, std::nullopt), "Encrypted on this Mac.");
  EXPECT_EQ(passwordsEditorFootSentence(true, "Studio"), "Encrypted on this Mac, then synced with Studio.");
  EXPECT_EQ(passwordsEditorFootSentence(false, std::nullopt), "Saving keeps the change on this Mac.");
  EXPECT_EQ(passwordsEditorFootSentence(false, "Studio"), "Saving syncs the change to Studio.");
  EXPECT_EQ(passwordsSavedWords({PasswordsEditor::Saved::Case::here, ""}), "Saved on this Mac.");
  EXPECT_EQ(passwordsSavedWords({PasswordsEditor::Saved::Case::syncing, "Studio"}), "Saved on this Mac. Syncing with Studio");
  EXPECT_EQ(passwordsSavedWords({PasswordsEditor::Saved::Case::synced, "Studio"}), "Saved and synced with Studio");
}

class PasswordsEditorPaneTest : public PasswordsModelFixture {
 protected:
  std::unique_ptr<ui::test::Harness> h;
  std::vector<bool> pins;  // what the page asked of the notch, in order
  // The notch's keys as the page claims them: the claimed handler and how many gave back.
  std::function<bool(const KeyRouter::Key&)> claimed;
  int givenBack = 0;
  bool claimsKeys = false;
  // The page's own editors, as app/ hands the notch's.
  std::shared_ptr<PasswordsEditorSessions> editors = std::make_shared<PasswordsEditorSessions>(PasswordsEditor::Seams::unwired());
  PasswordsPanel panelOf() const {
    PasswordsPanel panel;
    panel.editors = editors;
    return panel;
  }
  void mount(ui::EnvValues env = {}) {
    PasswordsPanel panel = panelOf();
    panel.pinOpen = [this](bool on) { pins.push_back(on); };
    if (claimsKeys)
      panel.ownKeys = [this](std::function<bool(const KeyRouter::Key&)> keys) -> std::function<void()> {
        claimed = std::move(keys);
        return [this] {
          claimed = nullptr;
          ++givenBack;
        };
      };
    View page = View(PasswordsScreen{model, panel, nullptr}).padding(EdgeInsets{20, 22, 16, 22}).frame(560, 520, Alignment::topLeading());
    h = std::make_unique<ui::test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), Size{560, 520},
                                            std::move(env));
    h->clock().advance(clock.wallNow() - h->clock().wallNow());
    settle();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) {
      loop.runUntilIdle();
      h->settle();
    }
    // The pane springs its questions and the generator in; let them land.
    h->advance(0.6);
    loop.runUntilIdle();
    h->settle();
  }
  void typeInto(const std::string& label, const std::string& text) {
    h->tap(ui::test::byLabel(label));
    h->type(text);
    settle();
  }
  bool shows(const std::string& text) const { return h->exists(ui::test::byText(text)); }
  void TearDown() override {
    h.reset();  // the pane drops its editor from the shared sessions as it goes
  }
};

TEST_F(PasswordsEditorPaneTest, AddingALoginFromTheFormToTheVault) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::add));
  mount();
  EXPECT_TRUE(shows("New login")) << h->tree();
  {
    // The placeholder tile's globe is drawn at 11.235 points, in a 15-point frame.
    const ui::Rect title = h->get(ui::test::byText("New login")).frame();
    std::optional<ui::Rect> globe;
    for (const auto& g : h->findAll(ui::test::byType<GlyphDrawing>()))
      if (g.frame().maxX() < title.minX() && g.frame().minY() < title.maxY() + 20) globe = g.frame();
    ASSERT_TRUE(globe) << h->tree();
    EXPECT_NEAR(globe->width(), 11.235, 1e-3);
  }
  EXPECT_TRUE(shows("Type the website first"));
  EXPECT_TRUE(shows("Encrypted on this Mac."));
  EXPECT_TRUE(h->exists(ui::test::byText("Save")));

  typeInto("Website", "digital.example");
  typeInto("Username", "bob");
  ASSERT_TRUE(shows("You have a login for Digital. This adds a second.")) << h->tree();
  typeInto("Password", "A-long-new-one-42");
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-add.png")));
  h->tap(ui::test::byText("Save"));
  settle();
  EXPECT_TRUE(shows("Saved on this Mac.")) << h->tree();
  EXPECT_TRUE(shows("Add another"));
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-saved.png")));
  bool found = false;
  for (const auto& [id, l] : vault->contents().logins)
    if (l.username == "bob") {
      found = true;
      EXPECT_EQ(l.password, "A-long-new-one-42");
    }
  EXPECT_TRUE(found);
  h->tap(ui::test::byText("Done"));
  settle();
  EXPECT_EQ(model->route().kind, PasswordsModel::Route::Case::list);
}

TEST_F(PasswordsEditorPaneTest, TheSameUsernameOffersTheSavedOneAndLeavingAsksFirst) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::add));
  mount();
  typeInto("Website", "digital.example");
  typeInto("Username", "ann");
  EXPECT_TRUE(shows("This login is already in Passwords."));
  EXPECT_TRUE(shows("Open it"));
  // An email in the website is refused once the field is committed (Return).
  h->tap(ui::test::byLabel("Website"));
  for (int i = 0; i < 20; ++i) h->key(Key::backspace);
  h->type("ann@digital.example");
  h->key(Key::returnKey);
  settle();
  EXPECT_TRUE(h->exists(ui::test::byTextContaining("That's an email address: it goes in Username."))) << h->tree();
  h->key(Key::escape);
  settle();
  EXPECT_TRUE(shows("Leave without saving?"));
  EXPECT_TRUE(shows("Your changes aren't saved."));
  {
    // The question box stands the stack's 10-point gap under the field group, never over it.
    const ui::Rect fields = h->get(ui::test::byTypeName("PasswordsEditorBody")).frame();
    const ui::Rect question = h->get(ui::test::byTypeName("PasswordsDetailConfirm")).frame();
    EXPECT_NEAR(question.minY() - fields.maxY(), 10, 0.5);
  }
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-leave-ask.png")));
  h->tap(ui::test::byText("Keep editing"));
  settle();
  h->advance(0.5);  // the question fades out
  EXPECT_FALSE(shows("Leave without saving?"));
  EXPECT_EQ(lines.back(), "Halvo Passwords: kept editing (asked before leaving)");
  h->tap(ui::test::byText("Cancel"));
  settle();
  h->tap(ui::test::byText("Discard"));
  settle();
  EXPECT_EQ(model->route().kind, PasswordsModel::Route::Case::list);
}

// The keyboard goes where the user expects with no click: a new login types into its
// website, Tab and Shift+Tab move along the fields (leaving the website checks it), and
// the editor's own focus requests land.
TEST_F(PasswordsEditorPaneTest, ANewLoginTypesIntoItsWebsiteAndTabMovesOn) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::add));
  int keyAsked = 0;
  View page = View(PasswordsEditorPane{model, std::nullopt, [&keyAsked] { ++keyAsked; }, {}, {}, editors}).frame(560, 520, Alignment::topLeading());
  h = std::make_unique<ui::test::Harness>(page, Size{560, 520});
  settle();
  EXPECT_GE(keyAsked, 1) << "the panel was not asked for the keyboard";
  h->type("ann@digital.example");
  settle();
  EXPECT_EQ(h->get(ui::test::byLabel("Website")).text(), "ann@digital.example");
  EXPECT_FALSE(h->exists(ui::test::byTextContaining("That's an email address")));
  h->key(Key::tab);
  settle();
  EXPECT_TRUE(h->exists(ui::test::byTextContaining("That's an email address: it goes in Username."))) << h->tree();
  h->type("bob");
  h->key(Key::tab);
  h->type("pw");
  settle();
  EXPECT_EQ(h->get(ui::test::byLabel("Username")).text(), "bob");
  h->key(Key::tab, Modifier::shift);
  h->type("-x");
  settle();
  EXPECT_EQ(h->get(ui::test::byLabel("Username")).text(), "bob-x");
  // Moving on from the username does not check the website again.
  const auto refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("website not accepted") != std::string::npos; });
  h->key(Key::tab);
  settle();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("website not accepted") != std::string::npos; }), refusals);

  auto editor = editors->current(model);
  ASSERT_TRUE(editor);
  editor->focusRequest = PasswordsEditor::Field::notes;
  settle();
  EXPECT_FALSE(editor->focusRequest.peek());
  h->type("side door");
  settle();
  EXPECT_EQ(editor->notes.peek(), "side door");
}

// "Add another" after a save made from the keyboard: the typing goes to the empty website,
// never into the password the last login was saved from.
TEST_F(PasswordsEditorPaneTest, AnotherLoginAfterASaveTypesIntoItsWebsite) {
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::add));
  mount();
  h->type("first.example");
  h->key(Key::tab);
  h->type("ann");
  h->key(Key::tab);
  h->type("First-pass-42");
  h->key(Key::returnKey);
  settle();
  ASSERT_TRUE(shows("Add another")) << h->tree();
  h->tap(ui::test::byText("Add another"));
  settle();
  ASSERT_TRUE(shows("Type the website first")) << h->tree();
  h->type("second.example");
  settle();
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-add-another-typed.png")));
  auto editor = editors->current(model);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->website.peek(), "second.example");
  EXPECT_EQ(editor->password.peek(), "");
  EXPECT_FALSE(h->exists(ui::test::byText("Very strong")));
}

TEST_F(PasswordsEditorPaneTest, AChangedLoginTakesNoFocusByItself) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::edit, "d"));
  mount();
  h->type("zz");
  settle();
  EXPECT_EQ(h->get(ui::test::byLabel("Username")).text(), "ann");
  EXPECT_EQ(h->get(ui::test::byLabel("Website")).text().find("zz"), std::string::npos);
}

// Typing holds the notch open until it is saved or dropped, through the leave question,
// so the notch closing never takes it; an untouched editor holds nothing and lets go of
// no one else's pin.
TEST_F(PasswordsEditorPaneTest, UnsavedTypingHoldsTheNotchOpen) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::detail("d"));
  mount();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::edit, "d"));
  settle();
  model->setRoute(PasswordsModel::Route::detail("d"));
  settle();
  EXPECT_TRUE(pins.empty()) << "an untouched editor came and went";

  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::add));
  settle();
  typeInto("Website", "example.com");
  EXPECT_EQ(pins, std::vector<bool>{true});
  h->key(Key::escape);
  settle();
  ASSERT_TRUE(shows("Leave without saving?"));
  EXPECT_EQ(pins, std::vector<bool>{true}) << "the question keeps the hold";
  h->tap(ui::test::byText("Discard"));
  settle();
  EXPECT_EQ(model->route().kind, PasswordsModel::Route::Case::list);
  EXPECT_EQ(pins, (std::vector<bool>{true, false}));

  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::add));
  settle();
  typeInto("Website", "example.org");
  typeInto("Username", "bob");
  typeInto("Password", "A-long-new-one-42");
  h->tap(ui::test::byText("Save"));
  settle();
  ASSERT_TRUE(shows("Saved on this Mac.")) << h->tree();
  EXPECT_EQ(pins, (std::vector<bool>{true, false, true, false})) << "saved typing is safe in the vault";
}

// A changed login with a code shows it live in its Code row; "Remove…" asks first, a
// removal waits for Save and Undo takes it back. A code that is not there shows dots.
TEST_F(PasswordsEditorPaneTest, TheCodeRowShowsTheLiveCodeAndItsRemoval) {
  auto d = login("d", "Digital", "ann", "https://digital.example");
  d.codeID = "c1";
  add(d);
  auto gone = login("g", "Gone", "ann", "https://gone.example");
  gone.codeID = "missing";
  add(gone);
  readings["c1"] = CodesReading{"123456", "654321", std::nullopt, 30};
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::edit, "d"));
  mount();
  ASSERT_TRUE(shows("Code")) << h->tree();
  EXPECT_TRUE(h->exists(ui::test::byTextContaining("123"))) << h->tree();
  // The codes list's row ring, with the seconds left inside it.
  const auto left = CodesMath::countdown(30, clock.wallNow());
  ASSERT_TRUE(left);
  EXPECT_TRUE(h->exists(ui::test::byText(std::to_string(left->secondsLeft)))) << h->tree();
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-code-row.png")));
  h->tap(ui::test::byText("Remove\u2026"));
  settle();
  ASSERT_TRUE(shows("Remove the code from Digital?")) << h->tree();
  h->tap(ui::test::byText("Remove"));
  settle();
  EXPECT_TRUE(shows("Removed when you save"));
  EXPECT_FALSE(h->exists(ui::test::byTextContaining("123")));
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-code-removed.png")));
  EXPECT_EQ(vault->contents().logins.at("d").codeID, "c1") << "nothing changes until Save";
  EXPECT_EQ(pins, std::vector<bool>{true}) << "a marked removal is unsaved";
  h->tap(ui::test::byText("Undo"));
  settle();
  EXPECT_TRUE(h->exists(ui::test::byTextContaining("123")));
  EXPECT_EQ(lines.back(), "Halvo Passwords: code removal undone (site " + model->rows().front().siteHash + ")");

  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::edit, "g"));
  settle();
  EXPECT_TRUE(shows("Code"));
  EXPECT_TRUE(h->exists(ui::test::byTextContaining("\u2022\u2022\u2022"))) << h->tree();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::add));
  settle();
  EXPECT_FALSE(shows("Code")) << "a new login has no Code row";
}

// While a save or a fix runs, no control of the pane answers: not the footer, not the
// question, not the problem line's link.
TEST_F(PasswordsEditorPaneTest, ABusyEditorTakesNoPress) {
  auto d = login("d", "Digital", "ann", "https://digital.example");
  d.codeID = "c1";
  add(d);
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::edit, "d"));
  mount();
  auto editor = editors->current(model);
  ASSERT_TRUE(editor);
  typeInto("Username", "bob");
  editor->busy = true;
  settle();
  h->tap(ui::test::byText("Cancel"));
  h->tap(ui::test::byText("Remove\u2026"));
  settle();
  EXPECT_FALSE(editor->ask.peek()) << "a press during the save reached the editor";
  editor->busy = false;
  settle();
  h->tap(ui::test::byText("Cancel"));
  settle();
  EXPECT_EQ(editor->ask.peek(), PasswordsEditor::Ask::leave);
}

// A login that went away meanwhile: the failure pane says so, and each Try again opens
// it once more.
TEST_F(PasswordsEditorPaneTest, ALoginThatCannotOpenSaysWhyAndTriesAgain) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::edit, "deleted-elsewhere"));
  mount();
  ASSERT_TRUE(shows("That login isn't here anymore: another device may have deleted it.")) << h->tree();
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-unopened.png")));
  const auto tries = [&] {
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.starts_with("Halvo Passwords: edit could not open the login"); });
  };
  const auto before = tries();
  for (int i = 1; i <= 2; ++i) {
    h->tap(ui::test::byText("Try again"));
    settle();
    EXPECT_EQ(tries(), before + i);
  }
  EXPECT_TRUE(shows("That login isn't here anymore: another device may have deleted it."));
}

// The pane leaves while the vault is still reading the login: the read is told to stop,
// and what the vault answers still lands on the editor, a failure logged all the same.
TEST_F(PasswordsEditorPaneTest, AnOpeningFinishesAfterItsPaneHasLeft) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  struct Case {
    const char* id;
    PasswordsEditor::Phase phase;
    bool logs;
  };
  const Case cases[] = {
      {"d", PasswordsEditor::Phase::of(PasswordsEditor::Phase::Case::ready), false},
      {"deleted-elsewhere",
       PasswordsEditor::Phase::unopened("That login isn't here anymore: another device may have deleted it."), true},
  };
  for (const auto& c : cases) {
    vault = std::make_shared<FakePasswordsVault>(contents, [this] { return clock.wallNow(); });
    auto held = std::make_shared<testing::HeldReading>(vault);
    model = PasswordsModel::make(held, vault, facts, pasteboard, seams());
    run(model->refresh());
    model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::edit, c.id));
    mount();
    auto editor = editors->current(model);
    ASSERT_TRUE(editor) << c.id;
    ASSERT_EQ(held->held.size(), 1u) << c.id << ": the pane did not start the reading";
    EXPECT_FALSE(held->stops[0].stop_requested()) << c.id;
    h.reset();
    EXPECT_TRUE(held->stops[0].stop_requested()) << c.id << ": the read went on uncancelled as the pane left";
    const auto before = lines.size();
    std::exchange(held->held, {})[0](true);
    loop.runUntilIdle();
    EXPECT_EQ(editor->phase.peek(), c.phase) << c.id;
    const std::vector<std::string> after(lines.begin() + std::ptrdiff_t(before), lines.end());
    EXPECT_EQ(std::count(after.begin(), after.end(),
                         "Halvo Passwords: edit could not open the login (" + PasswordsWriteError::notFound().logText() + ")"),
              c.logs ? 1 : 0)
        << c.id;
  }
}

// The opening belongs to the pane's showing: a pane that leaves before its read begins
// reads nothing, and the next showing reads anew.
TEST_F(PasswordsEditorPaneTest, AnOpeningWhosePaneLeftBeforeItBeganReadsNothing) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  vault = std::make_shared<FakePasswordsVault>(contents, [this] { return clock.wallNow(); });
  auto held = std::make_shared<testing::HeldReading>(vault);
  model = PasswordsModel::make(held, vault, facts, pasteboard, seams());
  run(model->refresh());
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::edit, "d"));
  // Drawn and gone within one turn of the loop: the task it started has not begun.
  h = std::make_unique<ui::test::Harness>(View(PasswordsScreen{model, panelOf(), nullptr}).frame(560, 520),
                                          Size{560, 520});
  h->settle();
  h.reset();
  loop.runUntilIdle();
  EXPECT_TRUE(held->held.empty()) << "a pane that left still read its login";
  mount();
  EXPECT_EQ(held->held.size(), 1u) << "the next showing did not read";
  std::exchange(held->held, {})[0](true);
  settle();
  EXPECT_EQ(h->get(ui::test::byLabel("Username")).text(), "ann");
}

// A shown password is read by character class once the field is left (digits blue,
// symbols orange); a click on the characters goes back to typing at its end.
TEST_F(PasswordsEditorPaneTest, AShownPasswordReadsByCharacterClass) {
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::add));
  mount();
  const auto pixels = [&](double r, double g, double b) {
    int n = 0;
    for (double x = 0; x < 560; x += 1)
      for (double y = 0; y < 520; y += 1) {
        const Color c = h->pixel(x, y);
        n += std::abs(c.r - r) < 0.12 && std::abs(c.g - g) < 0.12 && std::abs(c.b - b) < 0.12;
      }
    return n;
  };
  const auto blue = [&] { return pixels(90 / 255.0, 169 / 255.0, 1); };
  // Symbols' orange (255, 179, 64) in thin strokes: any clearly orange pixel.
  const auto orange = [&] {
    int n = 0;
    for (double x = 0; x < 560; x += 1)
      for (double y = 0; y < 520; y += 1) {
        const Color c = h->pixel(x, y);
        n += c.r > 0.4 && c.g > c.r * 0.5 && c.g < c.r * 0.85 && c.b < c.r * 0.45;
      }
    return n;
  };
  typeInto("Password", "Ab12-%%-xy");
  EXPECT_EQ(blue(), 0) << "while typing the field is plain";
  h->tap(ui::test::byLabel("Notes"));
  settle();
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-chars-by-class.png")));
  EXPECT_GT(blue(), 5);
  EXPECT_GT(orange(), 5);
  EXPECT_TRUE(h->exists(ui::test::byLabel("Ab12-%%-xy"))) << "the coloured characters read as the password";
  h->tap(ui::test::byTextContaining("Ab12"));
  settle();
  h->type("Z");
  settle();
  EXPECT_EQ(editors->current(model)->password(), "Ab12-%%-xyZ");
}

TEST_F(PasswordsEditorPaneTest, ChangingASavedLogin) {
  auto d = login("d", "Digital", "ann", "https://digital.example");
  d.password = "old-secret";
  add(d);
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::edit, "d"));
  mount();
  EXPECT_TRUE(shows("Digital")) << h->tree();
  EXPECT_TRUE(shows("Saving keeps the change on this Mac."));
  EXPECT_EQ(h->get(ui::test::byLabel("Username")).text(), "ann");
  {
    // The show button: the kit's regular round button in a 28-point square, in the note
    // ink at rest and under the pointer.
    const auto at = h->get(ui::test::byLabel("Show the password")).frame();
    EXPECT_EQ(at.width(), 30);
    EXPECT_EQ(at.height(), 30);
    // The glyph's brightest ink, at rest and under the pointer: never whiter than the note.
    auto brightest = [&] {
      double most = 0;
      for (double y = at.minY(); y < at.maxY(); y += 1)
        for (double x = at.minX(); x < at.maxX(); x += 1) most = std::max(most, h->pixel(x, y).r);
      return most;
    };
    EXPECT_LT(brightest(), 0.75);
    h->hover(ui::test::byLabel("Show the password"));
    settle();
    EXPECT_LT(brightest(), 0.75) << "the glyph whitened under the pointer";
    ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-show-button-hovered.png")));
    h->unhover();
    settle();
  }
  typeInto("Password", "-and-more");
  EXPECT_TRUE(h->exists(ui::test::byTextContaining("The old password goes into History, so nothing is lost.")));
  h->tap(ui::test::byText("Save"));
  settle();
  EXPECT_TRUE(shows("Saved on this Mac.")) << h->tree();
  EXPECT_FALSE(shows("Add another"));
  EXPECT_EQ(vault->contents().logins.at("d").password, "old-secret-and-more");
  h->key(Key::returnKey);  // Done is the saved pane's default button
  settle();
  EXPECT_EQ(model->route(), PasswordsModel::Route::detail("d"));
}

// A failed save's line offers what fixProblem does for its error: the notes of a login too
// long to sync take the keyboard, a full account keeps the typed password on the clipboard,
// and the rest save again.
TEST_F(PasswordsEditorPaneTest, TheProblemLineLinkSaysWhatItFixes) {
  using Error = PasswordsWriteError;
  EXPECT_EQ(passwordsProblemLink(Error::tooLarge(80'000)), "Shorten notes");
  EXPECT_EQ(passwordsProblemLink(Error::overLimit(500, 500)), "Copy password");
  for (const auto& e : {Error::storeFailed("disk full"), Error::locked(), Error::notFound()})
    EXPECT_EQ(passwordsProblemLink(e), "Try again");

  auto d = login("d", "Digital", "ann", "https://digital.example");
  d.password = "old-secret";
  d.notes = "long notes";
  add(d);
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::edit, "d"));
  mount();
  auto editor = editors->current(model);
  ASSERT_TRUE(editor);
  editor->problem = PasswordsEditor::Problem{Error::tooLarge(80'000)};
  settle();
  ASSERT_TRUE(shows("This login is too long to sync. Shorten its notes, then try again.")) << h->tree();
  EXPECT_FALSE(shows("Try again"));
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-problem-too-long.png")));
  // The link sits whole at the line's trailing end, beside the sentence.
  const auto link = h->get(ui::test::byText("Shorten notes"));
  EXPECT_FALSE(link.isTruncated());
  EXPECT_NEAR(link.frame().maxX(), 560 - 22, 4);
  EXPECT_LT(link.frame().minY(), h->get(ui::test::byTextContaining("This login is too long")).frame().maxY());
  h->tap(ui::test::byText("Shorten notes"));
  settle();
  h->type("!");
  settle();
  EXPECT_EQ(editor->notes(), "long notes!") << "the keyboard went to Notes";
  EXPECT_TRUE(editor->problem.peek()) << "the line stays until a save clears it";

  editor->setPassword("typed-new-one");
  editor->problem = PasswordsEditor::Problem{Error::overLimit(500, 500)};
  settle();
  h->tap(ui::test::byText("Copy password"));
  settle();
  ASSERT_FALSE(pasteboard->copies.empty());
  EXPECT_EQ(pasteboard->copies.back().secret, "typed-new-one");

  editor->problem = PasswordsEditor::Problem{Error::locked()};
  settle();
  h->tap(ui::test::byText("Try again"));
  settle();
  EXPECT_FALSE(editor->problem.peek());
  EXPECT_EQ(vault->contents().logins.at("d").password, "typed-new-one");
}

// In the notch, Escape reaches the shell before any field: the editor claims it while it
// shows, so Escape asks before leaving instead of dropping the typing with the page.
TEST_F(PasswordsEditorPaneTest, TheNotchsEscapeIsTheEditorsWhileItShows) {
  claimsKeys = true;
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::add));
  mount();
  ASSERT_TRUE(claimed) << "the editor did not claim the notch's keys";
  typeInto("Website", "example.com");
  EXPECT_FALSE(claimed(KeyRouter::Return{})) << "Return stays the fields'";
  EXPECT_TRUE(claimed(KeyRouter::Escape{}));
  settle();
  EXPECT_TRUE(shows("Leave without saving?")) << h->tree();
  EXPECT_EQ(model->route().kind, PasswordsModel::Route::Case::add);
  h->tap(ui::test::byText("Discard"));
  settle();
  EXPECT_EQ(model->route().kind, PasswordsModel::Route::Case::list);
  EXPECT_FALSE(claimed) << "the keys were not given back";
  EXPECT_EQ(givenBack, 1);
}

// The list's delete question takes the notch's Escape as its Cancel while it shows, and
// gives the keys back once it closes.
TEST_F(PasswordsEditorPaneTest, TheNotchsEscapeCancelsADeleteQuestion) {
  claimsKeys = true;
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  makeAndRefresh();
  mount();
  EXPECT_FALSE(claimed) << "no question, no claim";
  model->askDelete("d");
  settle();
  ASSERT_TRUE(shows("Delete this login?")) << h->tree();
  ASSERT_TRUE(claimed);
  EXPECT_FALSE(claimed(KeyRouter::Return{}));
  EXPECT_TRUE(claimed(KeyRouter::Escape{}));
  settle();
  EXPECT_FALSE(model->askingDelete.peek());
  EXPECT_FALSE(shows("Delete this login?"));
  EXPECT_FALSE(claimed) << "the keys were not given back";
}

// The editor with its live seams stood in for: a generator that spells out its settings,
// a meter and a reuse lookup.
class PasswordsEditorSeamsPaneTest : public PasswordsEditorPaneTest {
 protected:
  bool generatorFails = false;
  std::optional<std::string> twinOf;
  void SetUp() override {
    auto& seams = editors->seams;
    seams.generate = [this](const PasswordsGeneratorSettings& g) -> platform::Result<std::string, PasswordsEditor::GenerateFailure> {
      if (generatorFails) return std::unexpected(PasswordsEditor::GenerateFailure{std::string("the random source failed")});
      std::string made;
      if (g.kind == PasswordsGeneratorSettings::Kind::words) {
        for (int i = 0; i < g.length; ++i) made += (i ? "-" : "") + std::string(i % 2 ? "orbit" : "Maple");
        if (g.number) made += "7";
        return made;
      }
      const std::string cycle = std::string("Ab") + (g.numbers ? "3" : "c") + (g.symbols ? "$" : "d");
      for (int i = 0; i < g.length; ++i) made += cycle[(i + g.attempt) % cycle.size()];
      return made;
    };
    seams.strength = [](const std::string& p) -> std::optional<int> {
      if (p.empty()) return std::nullopt;
      return p.size() >= 16 ? 3 : 1;
    };
    seams.samePassword = [this](std::string, std::optional<std::string>) { return answerTwin(twinOf); };
  }
  static platform::Task<std::optional<std::string>> answerTwin(std::optional<std::string> name) { co_return name; }
  std::shared_ptr<PasswordsEditor> editor() const { return editors->current(model); }
  int pixelsNear(Color want, Rect in, double tol = 0.08) {
    int n = 0;
    for (double y = in.minY(); y < in.maxY(); y += 1)
      for (double x = in.minX(); x < in.maxX(); x += 1) {
        const Color c = h->pixel(x, y);
        n += std::abs(c.r - want.r) < tol && std::abs(c.g - want.g) < tol && std::abs(c.b - want.b) < tol;
      }
    return n;
  }
  void openAdd() {
    unlocked();
    makeAndRefresh();
    model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::add));
    mount();
  }
};

// The card makes a candidate for its settings, each control asks again, the kinds keep
// their own settings, Escape closes the card before anything else, and Use this password
// puts exactly the shown candidate in the field, unsaved.
TEST_F(PasswordsEditorSeamsPaneTest, TheGeneratorCardDrivesTheEditor) {
  openAdd();
  h->tap(ui::test::byText("Generate"));
  settle();
  ASSERT_TRUE(editor()->candidate.peek()) << h->tree();
  EXPECT_EQ(*editor()->candidate.peek(), "Ab3$Ab3$Ab3$Ab3$Ab3$");
  EXPECT_TRUE(shows("Strong"));
  EXPECT_TRUE(shows("Made on this Mac. Nothing is kept until you save."));
  EXPECT_TRUE(shows("20"));
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-generator-characters.png")));

  h->tap(ui::test::byText("Symbols"));
  settle();
  EXPECT_EQ(*editor()->candidate.peek(), "Ab3dAb3dAb3dAb3dAb3d");
  h->tap(ui::test::byLabel("Make another password"));
  settle();
  EXPECT_EQ(*editor()->candidate.peek(), "b3dAb3dAb3dAb3dAb3dA");
  EXPECT_EQ(lines.back(), "Halvo Passwords: made another password (random, 20 characters, numbers; strong)");

  h->tap(ui::test::byText("Words"));
  settle();
  EXPECT_TRUE(shows("Capitals"));
  EXPECT_TRUE(shows("A number"));
  EXPECT_FALSE(shows("Symbols"));
  EXPECT_TRUE(shows("Joined by hyphens: easy to read out or type on a phone."));
  EXPECT_EQ(editor()->generator.peek()->length, 5);
  h->tap(ui::test::byText("A number"));
  settle();
  EXPECT_EQ(*editor()->candidate.peek(), "Maple-orbit-Maple-orbit-Maple7");
  h->advance(0.6);  // the kind's pill glides over
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-generator-words.png")));
  h->tap(ui::test::byText("Characters"));
  settle();
  EXPECT_EQ(editor()->generator.peek()->length, 20);
  EXPECT_FALSE(editor()->generator.peek()->symbols) << "the characters' own settings came back";

  h->key(Key::escape);
  settle();
  EXPECT_FALSE(editor()->generator.peek()) << "Escape closes the card first";
  EXPECT_FALSE(shows("Leave without saving?"));
  EXPECT_EQ(model->route().kind, PasswordsModel::Route::Case::add);
  EXPECT_EQ(lines.back(), "Halvo Passwords: generator closed (Escape)");

  h->tap(ui::test::byText("Generate"));
  settle();
  const std::string shown = *editor()->candidate.peek();
  h->tap(ui::test::byText("Use this password"));
  settle();
  EXPECT_FALSE(editor()->generator.peek());
  EXPECT_EQ(editor()->password.peek(), shown);
  EXPECT_TRUE(vault->contents().logins.empty()) << "nothing is saved before Save";
  EXPECT_FALSE(shows("Use this password"));
}

// In the notch the pointer is the panel's hover bus: each time it leaves the length slider
// the editor writes the length line, and a move within the slider writes nothing.
TEST_F(PasswordsEditorSeamsPaneTest, LeavingTheSliderUnderTheBusPointerNotesTheLength) {
  auto bus = std::make_shared<HoverBus>();
  ui::EnvValues env;
  env.set(kitenv::kitHoverBus, bus);
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::add));
  mount(env);
  h->tap(ui::test::byText("Generate"));
  settle();
  ASSERT_TRUE(h->exists(ui::test::byLabel("How many characters"))) << h->tree();
  const Rect slider = h->get(ui::test::byLabel("How many characters")).frame();
  auto noted = [&] {
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("generator length 20") != std::string::npos; });
  };
  for (int pass = 1; pass <= 2; ++pass) {
    bus->location.set(Point{slider.midX(), slider.midY()});
    bus->location.set(Point{slider.minX() + 2, slider.midY()});
    settle();
    EXPECT_EQ(noted(), pass - 1) << "a line while the pointer is still on the slider";
    bus->location.set(Point{slider.midX(), slider.maxY() + 40});
    settle();
    EXPECT_EQ(noted(), pass) << "no line as the pointer left the slider";
  }
}

// Save does what Return does: with the card open it puts the candidate in and saves
// nothing yet.
TEST_F(PasswordsEditorSeamsPaneTest, SaveWithTheGeneratorOpenPutsTheCandidateInFirst) {
  openAdd();
  editor()->setWebsite("example.com");
  editor()->setPassword("typed-old-one");
  settle();
  h->tap(ui::test::byText("Generate"));
  settle();
  ASSERT_TRUE(editor()->candidate.peek()) << h->tree();
  const std::string shown = *editor()->candidate.peek();
  h->tap(ui::test::byText("Save"));
  settle();
  EXPECT_FALSE(editor()->generator.peek()) << "the card stayed open";
  EXPECT_EQ(editor()->password.peek(), shown);
  EXPECT_TRUE(vault->contents().logins.empty()) << "Save with the card open wrote the login";
}

// A generator that fails shows the editor's sentence in the candidate's place; Use this
// password stays off and another try keeps the sentence.
TEST_F(PasswordsEditorSeamsPaneTest, AFailingGeneratorSaysSoInTheCard) {
  generatorFails = true;
  openAdd();
  h->tap(ui::test::byText("Generate"));
  settle();
  ASSERT_TRUE(shows(std::string(PasswordsEditor::failedSentence))) << h->tree();
  EXPECT_FALSE(shows("Strong"));
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-generator-problem.png")));
  h->tap(ui::test::byText("Use this password"));
  h->tap(ui::test::byLabel("Make another password"));
  settle();
  EXPECT_TRUE(editor()->generator.peek());
  EXPECT_TRUE(shows(std::string(PasswordsEditor::failedSentence)));
  EXPECT_TRUE(editor()->password.peek().empty());
}

// The meter judges the typed password and a password in use elsewhere is named in orange.
TEST_F(PasswordsEditorSeamsPaneTest, StrengthAndReuseShowUnderThePassword) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  twinOf = "Digital";
  openAdd();
  typeInto("Password", "short-one");
  ASSERT_TRUE(shows("Same password as Digital")) << h->tree();
  const Rect warning = h->get(ui::test::byText("Same password as Digital")).frame();
  EXPECT_GT(pixelsNear(Color{1, 159 / 255.0, 10 / 255.0, 1}, warning, 0.1), 5) << "the reuse warning is orange";
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-strength-reuse.png")));
}

// A saved login opens with its password masked and unchanged: neither the meter nor the
// reuse warning judges it until it is shown or changed, and then both do.
TEST_F(PasswordsEditorSeamsPaneTest, ASavedLoginsPasswordIsJudgedOnceShownOrChanged) {
  auto d = login("d", "Digital", "ann", "https://digital.example");
  d.password = "old-secret";
  add(d);
  add(login("e", "Example", "bob", "https://example.com"));
  twinOf = "Example";
  unlocked();
  struct Case {
    const char* how;
    std::function<void()> act;
  } cases[] = {
      {"shown", [&] { h->tap(ui::test::byLabel("Show the password")); }},
      {"changed", [&] { typeInto("Password", "!"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    makeAndRefresh();  // a page of its own, so an editor of its own
    model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::edit, "d"));
    mount();
    ASSERT_EQ(editor()->twin.peek(), "Example") << "the reuse ask did not answer";
    EXPECT_FALSE(shows("Weak")) << h->tree();
    EXPECT_FALSE(shows("Same password as Example")) << "the unchanged, masked password was judged";
    c.act();
    settle();
    EXPECT_TRUE(shows("Weak")) << h->tree();
    EXPECT_TRUE(shows("Same password as Example"));
    ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact(std::string("editor-saved-login-") + c.how + ".png")));
    h.reset();
  }
}

// "Use it" fills the saved login's address as it was saved, checks the site line again
// at once and says so in the log.
TEST_F(PasswordsEditorSeamsPaneTest, UseItFillsTheSavedAddressAsItStands) {
  add(login("d", "Digital", "ann", "https://www.digital.example/in"));
  openAdd();
  typeInto("Website", "digital");
  h->key(Key::tab);
  settle();
  ASSERT_TRUE(shows("That isn't a website yet. Digital's address is https://www.digital.example/in.")) << h->tree();
  lines.clear();
  h->tap(ui::test::byText("Use it"));
  settle();
  EXPECT_EQ(editor()->website.peek(), "https://www.digital.example/in");
  EXPECT_TRUE(shows("You have a login for Digital. This adds a second.")) << h->tree();
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Passwords: website filled from a saved site's address (asked in place)"});
}

// Notes grow a line at a time up to eight, then keep that height and scroll.
TEST_F(PasswordsEditorSeamsPaneTest, NotesGrowToEightLinesThenScroll) {
  openAdd();
  h->tap(ui::test::byLabel("Notes"));
  settle();
  // The foot moves down as the notes grow.
  const auto foot = [&] { return h->get(ui::test::byText("Encrypted on this Mac.")).frame().minY(); };
  const double one = foot();
  std::vector<double> heights;
  for (int line = 2; line <= 12; ++line) {
    h->key(Key::returnKey);
    h->type("line " + std::to_string(line));
    settle();
    heights.push_back(foot() - one);
  }
  EXPECT_EQ(std::count(editor()->notes.peek().begin(), editor()->notes.peek().end(), '\n'), 11) << "Return breaks the line";
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-notes-8-lines.png")));
  EXPECT_GT(heights[1], heights[0]) << "the notes grow with their lines";
  const double eight = heights[6];  // line 8
  EXPECT_NEAR(eight - heights[5], 13.5 * 1.3333, 1.5);
  EXPECT_NEAR(heights.back(), eight, 0.5) << "past eight lines the notes scroll";
}

// Saved where the login goes: on this Mac alone, or syncing with the other Mac until the
// push is confirmed, then synced.
TEST_F(PasswordsEditorSeamsPaneTest, TheSavedBannerSaysWhereTheLoginWent) {
  std::optional<platform::Completion<bool>> push;
  auto& seams = editors->seams;
  seams.otherDevice = [] { return std::optional<std::string>("Studio"); };
  seams.pushed = [&push]() -> platform::Task<bool> {
    co_return co_await platform::awaitCompletion<bool>(
        [&push](platform::Completion<bool> done, const std::stop_token&) { push = std::move(done); });
  };
  claimsKeys = true;
  openAdd();
  EXPECT_TRUE(shows("Encrypted on this Mac, then synced with Studio."));
  typeInto("Website", "example.org");
  typeInto("Username", "bob");
  typeInto("Password", "A-long-new-one-42");
  typeInto("Notes", "Door code at the back");
  // The notes' brightest ink: white while they can change, the note ink once saved.
  const auto notesInk = [&] {
    const Rect r = h->get(ui::test::byLabel("Notes")).frame();
    double best = 0;
    for (double x = r.minX(); x < r.maxX(); x += 0.5)
      for (double y = r.minY(); y < r.maxY(); y += 0.5) best = std::max(best, h->pixel(x, y).g);
    return best;
  };
  EXPECT_GT(notesInk(), 0.9);
  h->tap(ui::test::byText("Save"));
  settle();
  ASSERT_TRUE(shows("Saved on this Mac. Syncing with Studio")) << h->tree();
  EXPECT_LT(notesInk(), 0.75) << "the saved notes stayed white";
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-saved-syncing.png")));
  for (const char* whole : {"Saved on this Mac. Syncing with Studio", "Add another"}) {
    const auto drawn = h->drawn(whole);
    ASSERT_TRUE(drawn) << whole;
    EXPECT_TRUE(drawn->whole()) << whole << ": cut beside free room";
    EXPECT_EQ(drawn->lines.size(), 1u) << whole;
  }
  // Done is drawn disabled while the push is awaited: Return, from the pane or the notch,
  // presses nothing.
  h->key(Key::returnKey);
  settle();
  ASSERT_TRUE(claimed);
  EXPECT_TRUE(claimed(KeyRouter::Return{}));
  settle();
  EXPECT_EQ(model->route().kind, PasswordsModel::Route::Case::add) << "Return pressed a disabled Done";
  ASSERT_TRUE(push);
  auto done = std::move(*push);
  done(true);
  settle();
  EXPECT_TRUE(shows("Saved and synced with Studio")) << h->tree();
  ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-saved-synced.png")));
  h->key(Key::returnKey);
  settle();
  EXPECT_EQ(model->route().kind, PasswordsModel::Route::Case::list) << "Return did not press Done";
}

// Every site line under the website, and the red ground of the row for the wrong ones.
TEST_F(PasswordsEditorSeamsPaneTest, EachSiteLineAndTheRedWashOfAWrongWebsite) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  struct Row {
    std::string typed, name;
    std::string line;
    bool red;
  };
  const std::vector<Row> table{
      {"ann@digital.example", "email", "That's an email address: it goes in Username.", true},
      {"nodot", "no-dot", "That isn't a website. Type its address, like example.com", true},
      {"digital", "nearly", "That isn't a website yet. Digital's address is", true},
      {"digital.example", "others", "You have a login for Digital. This adds a second.", false},
  };
  openAdd();
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    h->tap(ui::test::byLabel("Website"));
    for (int i = 0; i < 24; ++i) h->key(Key::backspace);
    h->type(row.typed);
    h->key(Key::tab);
    settle();
    ASSERT_TRUE(h->exists(ui::test::byTextContaining(row.line))) << h->tree();
    ASSERT_TRUE(h->writePNG(passwordsEditorPaneArtifact("editor-site-line-" + row.name + ".png")));
    // The wash: the website row's ground, left of its label, is reddish rather than grey.
    const Rect label = h->get(ui::test::byText("Website")).frame();
    const Color ground = h->pixel(label.minX() - 6, label.midY());
    EXPECT_EQ(ground.r > ground.g + 0.02, row.red) << ground.r << " " << ground.g;
  }
}

}  // namespace
}  // namespace halvo
