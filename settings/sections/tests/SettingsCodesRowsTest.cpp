// The codes section's rows over an in-memory codes vault and a scripted owner check: the
// header's words, opening the codes page first, and removing the codes from this Mac
// behind an inline confirmation and the owner check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "settings/sections/CodesSettingsRows.hpp"
#include "settings/sections/SettingsPane.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "kit/Glyph.hpp"
#include "platform/UserDefaults.hpp"
#include "settings/sections/tests/SectionArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace ui::test;

using halvo::test::writeSectionArtifact;

// Whether some pixel of the rectangle passes (every other point, glyphs being thin).
bool anyPixel(Harness& h, const Rect& r, const std::function<bool(const Color&)>& pass) {
  // Stops at the first pixel that passes; a rectangle with no width or height gives false.
  for (double y = r.minY(); y < r.maxY(); y += 1)
    for (double x = r.minX(); x < r.maxX(); x += 1)
      if (pass(h.pixel(x, y))) return true;
  return false;
}

// The base fixture brings the loop, the vault, the lock, the owner check, the model and the log
// lines. This one adds what the pane needs around them: a settings store over in-memory defaults,
// and the services that lead to both.
struct CodesSettings : testing::CodesModelFixture {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<SettingsStore> store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
  // Filled once, when the fixture is built, but codes is a function, so the pane gets whatever
  // model the fixture holds when it asks. The pane is given this member's address, so it has to
  // outlive every harness.
  SettingsServices services = [this] {
    SettingsServices s;
    s.store = store;
    s.codes = [this] { return model; };
    return s;
  }();
  std::unique_ptr<Harness> show(Size size = {640, 1000}) {
    auto h = std::make_unique<Harness>(View(SettingsPane{SettingsSection::codes, &services})
                                           .padding(22)
                                           .frame(FrameSpec{}.maxWidth(10000).maxHeight(10000).alignment(Alignment::topLeading()))
                                           .background(Shape::rect().fill(Color::rgb255(30, 30, 32))),
                                       size);
    h->settle();
    return h;
  }
  // Model tasks run on the fixture's loop; the harness then draws what they changed.
  void run(Harness& h) {
    // The order matters: drawing first would show the state from before the model's tasks ran.
    idle();
    h.settle();
  }
  // Counts the lines that contain the part, each line once however often it occurs there. Tests
  // compare with 1, so a sentence logged twice fails as well as one never logged.
  int said(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
};

TEST_F(CodesSettings, TheHeaderNamesTheCodesOrWhyThereAreNone) {
  using K = CodesVaultState::Kind;
  struct Case {
    const char* name;
    int codes;
    K kind;
    bool unlock;
    std::string title, subtitle;
  };
  // The count is the title only when the vault is ready: two codes while loading still read
  // "Authenticator". Locking leaves the title alone and changes the subtitle, and exactly one code
  // takes the singular.
  const std::vector<Case> cases{
      {"no codes", 0, K::ready, true, "0 codes", "On this Mac, encrypted"},
      {"one code", 1, K::ready, true, "1 code", "On this Mac, encrypted"},
      {"three codes, locked", 3, K::ready, false, "3 codes", "Hidden until Touch ID"},
      {"loading", 2, K::loading, false, "Authenticator", "Reading your codes from the keychain"},
      {"not set up", 0, K::notSetUp, false, "Authenticator", "Not set up on this Mac yet"},
      {"keys missing", 2, K::unavailable, false, "Authenticator",
       CodesFailure::of(CodesFailure::Kind::keysMissing).message()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one vault and one lock, so each starts by emptying the codes and then sets
    // the state and the lock itself; nothing may carry over from the row before.
    vault->live.clear();
    for (int i = 0; i < c.codes; ++i) {
      std::string id = "c", issuer = "Site ";
      id += std::to_string(i);
      issuer += std::to_string(i);
      addItem(id, issuer);
    }
    vault->vaultState = {c.kind, std::nullopt};
    if (c.kind == K::unavailable) vault->vaultState.failure = CodesFailure::of(CodesFailure::Kind::keysMissing);
    if (c.unlock) unlocked();
    else lock->hide("test");
    // The model learns of the new state through the change event and the loop's turn after it.
    // Without these two lines the words could still be those of the previous case.
    vault->emitChange();
    idle();
    EXPECT_EQ(CodesSettingsHeaderBody::words(*model), std::make_pair(c.title, c.subtitle));
  }
  // A model with no vault at all has its own sentence, and there is nothing for Remove to act on.
  auto none = makeModel(nullptr);
  EXPECT_EQ(CodesSettingsHeaderBody::words(*none),
            std::make_pair(std::string("Authenticator"), CodesFailure::of(CodesFailure::Kind::noVault).message()));
  EXPECT_FALSE(CodesSettingsRemoveBody::removeEnabled(*none));

  // The header's tile draws the plain key, not the mirrored one of the glyph set.
  auto h = show();
  const auto drawings = h->findAll(byType<GlyphDrawing>());
  ASSERT_FALSE(drawings.empty());
  // Takes the topmost drawing by its frame, so the check doesn't lean on the order in which
  // findAll returns them.
  const auto first = *std::min_element(drawings.begin(), drawings.end(),
                                       [](const NodeRef& a, const NodeRef& b) { return a.frame().minY() < b.frame().minY(); });
  // 22 is the padding show() puts round the pane, and 40 more leaves room for the glyph's inset
  // within its tile.
  EXPECT_LT(first.frame().minX(), 22 + 40) << "the header's tile comes first";
  EXPECT_EQ(first.scale(), 1) << "a mirrored key";
}

TEST_F(CodesSettings, RemoveIsOfferedOnlyWhereThereIsSomethingToRemove) {
  using K = CodesVaultState::Kind;
  using F = CodesFailure;
  struct Case {
    const char* name;
    K kind;
    // A function so that a row can leave it null; an empty std::function tests false, and the loop
    // below then sets no failure.
    std::function<F()> failure;
    bool stored;
    bool enabled;
  };
  // With the keychain locked, codes on disk decide: the same failure gives true with them and
  // false without. Missing keys allow removal even with none stored, and a vault that isn't set up
  // refuses it even with some.
  const std::vector<Case> cases{
      {"ready", K::ready, nullptr, true, true},
      {"loading with codes on disk", K::loading, nullptr, true, true},
      {"not set up", K::notSetUp, nullptr, true, false},
      {"keys missing", K::unavailable, [] { return F::of(F::Kind::keysMissing); }, false, true},
      {"keychain locked, codes on disk", K::unavailable, [] { return F::of(F::Kind::keychainLocked); }, true, true},
      {"keychain locked, nothing on disk", K::unavailable, [] { return F::of(F::Kind::keychainLocked); }, false, false},
      {"keychain refused, nothing on disk", K::unavailable,
       [] { return F::unexpected("keychain refused", "OSStatus -1"); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole state is replaced, failure included, so the failure of an earlier row can't reach
    // one that has none.
    vault->vaultState = {c.kind, std::nullopt};
    if (c.failure) vault->vaultState.failure = c.failure();
    vault->storedCodes = c.stored;
    // Asked directly, with no pane, change event or turn of the loop in between, so the answer has
    // to follow the vault's present state.
    EXPECT_EQ(CodesSettingsRemoveBody::removeEnabled(*model), c.enabled);
  }
}

// Every button that needs the codes page opens it first; without a notch nothing runs, the
// notice asks for the notch and one line names why.
TEST_F(CodesSettings, ButtonsOpenTheCodesPageFirstAndSayWhyWhenTheyCannot) {
  addItem("a1", "Acme");
  // One live code and one deleted one, so "1 code" stands twice in the pane: as the header's title
  // and as the label of the Recently deleted button.
  vault->trashed.push_back(InMemoryCodesVault::item("t1", "Old"));
  unlocked();
  auto h = show();
  EXPECT_TRUE(h->exists(byText("1 code")));
  EXPECT_TRUE(h->exists(byLabel("1 code")));  // the Recently deleted button

  // The answer has three values, each tried in turn: false for no notch on a screen, nullopt for
  // no notch yet, and true for a page that opens. The first two show the same notice but log
  // different reasons.
  surfaceAnswer = false;
  h->tap(byLabel("Export\u2026"));
  run(*h);
  // The route still being the list shows that the export did not start behind the closed notch.
  EXPECT_EQ(model->route(), CodesModel::Route::list());
  EXPECT_TRUE(h->exists(byText("Open the notch first, then try again.")));
  EXPECT_EQ(said("Halvo Codes: the codes screen could not open (no notch on a screen); nothing ran"), 1);

  surfaceAnswer = std::nullopt;
  lines.clear();
  h->tap(byLabel("Import\u2026"));
  run(*h);
  EXPECT_EQ(said("Halvo Codes: the codes screen could not open (no notch yet); nothing ran"), 1);
  EXPECT_EQ(model->route(), CodesModel::Route::list());
  writeSectionArtifact(*h, "codes-no-notch");

  surfaceAnswer = true;
  // The same kind of press now succeeds, and it also has to clear the notice that the two failed
  // ones left.
  h->tap(byLabel("1 code"));
  run(*h);
  EXPECT_EQ(model->route(), CodesModel::Route::trash());
  EXPECT_FALSE(model->notice.peek());
  EXPECT_FALSE(h->exists(byText("Open the notch first, then try again.")));
}

// Remove… asks under its row; Remove asks the owner; refused, the orange sentence shows and
// every code stays. Allowed, the vault is removed.
TEST_F(CodesSettings, RemovingAsksInlineThenTheOwnerAndARefusalDeletesNothing) {
  addItem("a1", "Acme");
  unlocked();
  auto h = show();
  EXPECT_FALSE(h->exists(byText("Remove Authenticator from this Mac?")));
  // The first round ends in Cancel, to show that the question comes and goes without the owner
  // being asked. "Remove…" with the ellipsis is the row's button, and plain "Remove" is the one
  // that confirms.
  h->tap(byLabel("Remove\u2026"));
  h->settle();
  ASSERT_TRUE(h->exists(byText("Remove Authenticator from this Mac?")));
  h->tap(byLabel("Cancel"));
  h->settle();
  EXPECT_FALSE(h->exists(byText("Remove Authenticator from this Mac?")));

  h->tap(byLabel("Remove\u2026"));
  h->settle();
  h->advance(1);
  // The confirm button is the palette's red.
  const auto confirm = h->get(byLabel("Remove")).frame();
  // Sampled 4 points in from the left edge at mid height, to hit the button's fill and not its
  // title.
  const Color red = h->pixel(confirm.minX() + 4, confirm.midY());
  EXPECT_GT(red.r, 0.8);
  EXPECT_LT(red.g, 0.45);
  EXPECT_LT(red.b, 0.4);
  writeSectionArtifact(*h, "codes-remove-confirm");

  // The owner's answer is scripted before the tap, because the check takes it while run() works
  // through the model's tasks.
  owner.script(platform::OwnerCheck::wrongPassword());
  h->tap(byLabel("Remove"));
  run(*h);
  // The question closes on a refusal too, so a second attempt has to start again from "Remove…",
  // as it does further down.
  EXPECT_FALSE(h->exists(byText("Remove Authenticator from this Mac?")));
  ASSERT_TRUE(model->problem.peek());
  EXPECT_EQ(model->problem.peek()->kind, CodesFailure::Kind::unlockRefused);
  const auto sentence = h->get(byText(model->problem.peek()->message()));
  h->advance(1);
  // The green range is what makes it orange: the confirm button's red stays below 0.45 there, and
  // the dark ground fails the red bound, with 30 / 255 being about 0.12.
  EXPECT_TRUE(anyPixel(*h, sentence.frame(), [](const Color& c) {
    return c.r > 0.85 && c.g > 0.45 && c.g < 0.75 && c.b < 0.3;
  })) << "the sentence is orange";
  // Two checks, because they fail differently: the vault must not even have been asked to remove,
  // and its one code must still be there.
  EXPECT_FALSE(vault->called("removeFromThisMac"));
  EXPECT_EQ(vault->live.size(), 1u);
  writeSectionArtifact(*h, "codes-remove-refused");

  // Runs in the same pane with the refusal still recorded, so an earlier refusal must not block a
  // later removal.
  owner.script(platform::OwnerCheck::allowed());
  h->tap(byLabel("Remove\u2026"));
  h->settle();
  h->tap(byLabel("Remove"));
  run(*h);
  EXPECT_TRUE(vault->called("removeFromThisMac"));
  EXPECT_EQ(said("Halvo Codes: removed from this Mac by the person (Settings)"), 1);
}

// Only the refused owner check shows under the removal row.
TEST_F(CodesSettings, OtherProblemsStayOffTheRemovalRow) {
  unlocked();
  // The same field that carries the refused check in the test above, with another kind in it. The
  // vault itself is ready, so the header has no reason to show this sentence either.
  model->problem = CodesFailure::of(CodesFailure::Kind::keysMissing);
  auto h = show();
  EXPECT_FALSE(h->exists(byText(CodesFailure::of(CodesFailure::Kind::keysMissing).message())));
}

}  // namespace
}  // namespace halvo
