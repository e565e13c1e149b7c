// The login editor over the in-memory vault: opening, the site line as the user types
// and leaves the field, saving and its refusals, the push that follows, failed writes,
// the generator card, the derived lines, the questions before leaving, and the sessions.
#include <gtest/gtest.h>

#include <new>
#include <utility>

#include "passwords/models/PasswordsEditor.hpp"
#include "passwords/tests/PasswordsModelFixture.hpp"

using namespace halvo;
using namespace halvo::testing;

namespace {

using Editor = PasswordsEditor;
using EPhase = Editor::Phase;
using Line = Editor::SiteLine;
using Field = Editor::Field;
using Kind = PasswordsGeneratorSettings::Kind;
using Option = PasswordsGeneratorSettings::Option;

// Forwards to the vault, or fails every save and update with the error set.
class FailingWriting final : public PasswordsVaultWriting {
 public:
  explicit FailingWriting(std::shared_ptr<FakePasswordsVault> vault) : vault_(std::move(vault)) {}
  // Unlike throws, this stays set until a test resets it, so repeated writes keep failing with the
  // same error.
  std::optional<PasswordsWriteError> fails;
  bool throws = false;  // the next save throws, as one that runs out of memory
  // Drafts are recorded after the failure checks and before the vault answers, so an empty list
  // shows that no write got past this wrapper.
  std::vector<PasswordsLoginDraft> written;
  platform::Task<PasswordsWriteResult<PasswordsLoginSummary>> save(PasswordsLoginDraft d) override {
    return saveVia(this, std::move(d));
  }
  platform::Task<PasswordsWriteResult<>> update(std::string id, PasswordsLoginDraft d) override {
    return updateVia(this, std::move(id), std::move(d));
  }
  platform::Task<void> markUsed(std::string id, PasswordsBrowser b) override { return vault_->markUsed(id, b); }
  platform::Task<PasswordsWriteResult<>> trash(std::string id) override { return vault_->trash(id); }
  platform::Task<PasswordsWriteResult<>> restore(std::string id) override { return vault_->restore(id); }
  platform::Task<PasswordsWriteResult<>> deleteForGood(std::string id) override { return vault_->deleteForGood(id); }

 private:
  // A static coroutine keeps its own copy of the pointer and of the draft in its frame; the
  // wrapper itself must stay alive until the task ends.
  static platform::Task<PasswordsWriteResult<PasswordsLoginSummary>> saveVia(FailingWriting* self,
                                                                             PasswordsLoginDraft d) {
    // The exchange clears the flag before throwing, so the save after this one goes through. The
    // throw is inside the coroutine body, so it reaches the task's promise and not the caller of
    // save().
    if (std::exchange(self->throws, false)) throw std::bad_alloc();
    if (self->fails) co_return std::unexpected(*self->fails);
    // The copy has to come before the next line, which moves the draft away.
    self->written.push_back(d);
    co_return co_await self->vault_->save(std::move(d));
  }
  static platform::Task<PasswordsWriteResult<>> updateVia(FailingWriting* self, std::string id,
                                                          PasswordsLoginDraft d) {
    // Updates honour fails but not throws; a test that needs a throwing write has to go through
    // save.
    if (self->fails) co_return std::unexpected(*self->fails);
    self->written.push_back(d);
    co_return co_await self->vault_->update(std::move(id), std::move(d));
  }
  std::shared_ptr<FakePasswordsVault> vault_;
};

// The model reads from the fake vault directly and writes through the failing wrapper around that
// same vault, so a write that gets through shows up in the next read. Tests change the plain
// fields below to steer the seams, which read them when they are called.
struct PasswordsEditorTest : PasswordsModelFixture {
  std::shared_ptr<FailingWriting> writing;
  std::optional<std::string> device;
  bool pushAnswer = true;
  // Number of candidates made so far. It is part of the candidate's text, so two candidates never
  // match, and a test can tell from it whether a call made a new one.
  int generated = 0;
  bool generatorWired = true;
  // Answers of the same-password seam, held until the test releases them.
  std::vector<std::pair<std::string, platform::Completion<bool>>> twinAsks;

  // The logins are added before the vault is built over them, and the refresh runs last so that
  // the model has its rows when a test begins. Two logins share github.com and one has
  // example.com, which gives the counts of 2 and 1 that the site line tests expect.
  void SetUp() override {
    add(login("gh1", "GitHub", "Ann@Work", "github.com"));
    add(login("gh2", "GitHub", "bob", "github.com"));
    add(login("ex", "Example", "me", "example.com"));
    unlocked();
    vault = std::make_shared<FakePasswordsVault>(contents, [this] { return clock.wallNow(); });
    writing = std::make_shared<FailingWriting>(vault);
    model = PasswordsModel::make(vault, writing, facts, pasteboard, seams());
    run(model->refresh());
  }

  // Starts from the unwired set and replaces what the tests need; samePassword is left as it was,
  // and the one test about it sets its own. The lambdas hold this, so an editor must not call them
  // after the fixture is gone.
  Editor::Seams wired() {
    auto s = Editor::Seams::unwired();
    // The candidate spells out its count and the asked length: the first one at length 20 is
    // "gen1-20", which is 7 characters long whatever length was asked for.
    s.generate = [this](const PasswordsGeneratorSettings& g) -> platform::Result<std::string, Editor::GenerateFailure> {
      if (!generatorWired) return std::unexpected(Editor::GenerateFailure{std::string("no randomness")});
      return "gen" + std::to_string(++generated) + "-" + std::to_string(g.length);
    };
    // A predictable score from the length alone: an 11-character password gives 11 % 7 = 4.
    s.strength = [](const std::string& p) { return std::optional<int>(static_cast<int>(p.size() % 7)); };
    s.otherDevice = [this] { return device; };
    s.pushed = [this] { return answerPush(this); };
    s.calendar = PasswordsCalendar::utc();
    return s;
  }
  static platform::Task<bool> answerPush(PasswordsEditorTest* t) { co_return t->pushAnswer; }
  // Suspends until the test completes the stored ask, then answers with the text it was asked
  // about, so a test can see which ask an answer belongs to. The bool passed on completion is
  // ignored. The text is taken by value because the coroutine outlives the seam call that started
  // it.
  static platform::Task<std::optional<std::string>> heldTwin(PasswordsEditorTest* t, std::string typed) {
    auto start = [t, typed](platform::Completion<bool> done, std::stop_token) {
      t->twinAsks.emplace_back(typed, std::move(done));
    };
    (void)co_await platform::awaitCompletion<bool>(start);
    co_return "GitHub uses " + typed;
  }

  // No id means a new login. These editors are used without open(), which editing() below has to
  // run to fill the fields from the vault.
  std::shared_ptr<Editor> adding(Editor::Seams s) { return Editor::make(model, std::nullopt, std::move(s)); }
  std::shared_ptr<Editor> adding() { return adding(wired()); }
  std::shared_ptr<Editor> editing(const std::string& id) {
    auto e = Editor::make(model, id, wired());
    run(e->open());
    return e;
  }
  // Copies the log lines from an index taken earlier with lines.size(); the index must not be past
  // the end.
  std::vector<std::string> since(std::size_t from) const { return {lines.begin() + from, lines.end()}; }
};

TEST_F(PasswordsEditorTest, OpeningAnEditReadsTheLoginOrSaysWhyNot) {
  auto e = editing("gh2");
  EXPECT_EQ(e->phase(), EPhase::of(EPhase::Case::ready));
  EXPECT_EQ(e->website(), "github.com");
  EXPECT_EQ(e->username(), "bob");
  EXPECT_EQ(e->password(), "secret-gh2");
  EXPECT_FALSE(e->shown());
  EXPECT_FALSE(e->hasUnsavedChanges());

  // The editor is made without complaint for an id that no login has; the failure appears when
  // open() runs, and until then the phase is opening.
  auto gone = Editor::make(model, std::string("deleted-elsewhere"), wired());
  EXPECT_EQ(gone->phase(), EPhase::of(EPhase::Case::opening));
  run(gone->open());
  EXPECT_EQ(gone->phase(), EPhase::unopened("That login isn't here anymore: another device may have deleted it."));
  EXPECT_EQ(gone->website(), "");
  EXPECT_TRUE(logged("Halvo Passwords: edit could not open the login (" + PasswordsWriteError::notFound().logText() +
                     ")"));
  EXPECT_FALSE(gone->canSave());

  // The lock's answer is logged as what it said, and the pane asks for an unlock.
  struct Case {
    FakePasswordsVault::Panel panel;
    const char* logged;
  };
  const Case refusals[] = {
      {{FakePasswordsVault::Panel::Case::cancels, ""}, "store failed: cancelled"},
      {{FakePasswordsVault::Panel::Case::refuses, "pam: Authentication failure"},
       "store failed: refused(\"pam: Authentication failure\")"},
  };
  for (const auto& c : refusals) {
    // Locking again in each round makes open() go through the unlock panel, whose answer the next
    // line sets.
    run(vault->lock());
    vault->setPanel(c.panel);
    auto shut = Editor::make(model, std::string("gh2"), wired());
    run(shut->open());
    // Both answers lead to the same sentence on screen; the log line is what tells a cancel from a
    // refusal.
    EXPECT_EQ(shut->phase(), EPhase::unopened("Passwords are locked. Show them with Touch ID, then try again.")) << c.logged;
    EXPECT_TRUE(logged(std::string("Halvo Passwords: edit could not open the login (") + c.logged + ")")) << c.logged;
  }
}

TEST_F(PasswordsEditorTest, TheSiteLineWaitsForTheFieldToBeLeftThenFollowsTyping) {
  auto e = adding();
  e->setWebsite("githu");
  EXPECT_FALSE(e->siteLine()) << "nothing shows while a website is typed for the first time";
  e->commitWebsite();
  auto refused = Line::of(Line::Case::refused);
  refused.refusal = PasswordsSiteCheck::Refusal::noDot;
  EXPECT_EQ(e->siteLine(), refused);
  EXPECT_EQ(lines.back(), "Halvo Passwords: website not accepted in the editor (no dot; 5 characters)");
  // Characters as a person counts them: an accent typed after its letter adds none.
  for (const auto& [typed, line] : std::vector<std::pair<std::string, std::string>>{
           {"cafe\u0301.example", "(characters; 12 characters)"},
           {"\U0001F1EB\U0001F1F7.example", "(characters; 9 characters)"},
       }) {
    // The first text has 13 code points, but the e and its accent count as one character, so 4 + 8
    // gives 12. The flag is two code points counted as one, so 1 + 8 gives 9. Counting bytes would
    // give 14 and 16.
    e->setWebsite(typed);
    e->commitWebsite();
    EXPECT_EQ(lines.back(), "Halvo Passwords: website not accepted in the editor " + line) << typed;
  }
  // There is no commit after this one: once the field has been left, the line is worked out again
  // as the text changes.
  e->setWebsite("github");
  auto nearly = Line::of(Line::Case::nearly);
  nearly.name = "GitHub";
  nearly.website = "github.com";
  EXPECT_EQ(e->siteLine(), nearly) << "a saved login's name offers its website";
  // Scheme, letter case, www, port, path, query and fragment all go when the field is left.
  e->setWebsite("HTTPS://WWW.GitHub.com:443/settings?tab=1#x");
  e->commitWebsite();
  EXPECT_EQ(e->website(), "github.com") << "a pasted address becomes the bare host";
  auto others = Line::of(Line::Case::others);
  others.count = 2;
  others.name = "GitHub";
  EXPECT_EQ(e->siteLine(), others);
  EXPECT_EQ(e->title(), "GitHub");
  // Spaces around the name and letter case are ignored in the comparison, so this matches
  // "Ann@Work" of gh1, and the line turns from a count of logins into the one that matches.
  e->setUsername(" ann@WORK ");
  auto already = Line::of(Line::Case::alreadyIn);
  already.id = "gh1";
  EXPECT_EQ(e->siteLine(), already) << "the same username in another case is the same login";
}

TEST_F(PasswordsEditorTest, AnEditKeepsItsSiteQuietUntilTheWebsiteMoves) {
  auto e = editing("gh1");
  e->commitWebsite();
  EXPECT_FALSE(e->siteLine()) << "github.com has another login, but this one still belongs there";
  e->setWebsite("gist.github.com");
  e->commitWebsite();
  EXPECT_FALSE(e->siteLine()) << "a subdomain is still covered";
  // Moving to a site the login did not belong to brings the line back; the count is 1 because ex
  // is the one login there.
  e->setWebsite("example.com");
  auto others = Line::of(Line::Case::others);
  others.count = 1;
  others.name = "Example";
  EXPECT_EQ(e->siteLine(), others);
}

TEST_F(PasswordsEditorTest, RefusedSavesWriteNothingAndSayWhy) {
  struct Case {
    const char* website;
    const char* user;
    const char* password;
    const char* reasons;
    Field focus;
  };
  // Reasons are joined in field order and the focus goes to the first field at fault, as the last
  // row shows with two reasons. The "BOB" row has valid fields and is refused because gh2 already
  // has that username on github.com.
  const Case cases[] = {
      {"intranet", "", "pw", "website: no dot", Field::website},
      {"", "", "pw", "website: empty", Field::website},
      {"example.com", "", "", "password: empty", Field::password},
      {"github.com", "BOB", "pw", "already in Passwords", Field::website},
      {"my site.com", "", "", "website: spaces; password: empty", Field::website},
  };
  for (const auto& c : cases) {
    auto e = adding();
    e->setWebsite(c.website);
    e->setUsername(c.user);
    e->setPassword(c.password);
    const auto from = lines.size();
    run(e->save());
    // Comparing the whole vector also checks that a refusal logs one line and nothing more.
    EXPECT_EQ(since(from), (std::vector<std::string>{"Halvo Passwords: not saved yet (" + std::string(c.reasons) + ")"}))
        << c.website;
    EXPECT_EQ(e->focusRequest(), c.focus) << c.website;
    EXPECT_EQ(e->phase(), EPhase::of(EPhase::Case::ready));
    EXPECT_EQ(e->passwordEmpty(), std::string(c.password).empty());
  }
  EXPECT_TRUE(writing->written.empty());
}

TEST_F(PasswordsEditorTest, AnAddWritesTheLoginAndFollowsThePush) {
  struct Case {
    std::optional<std::string> device;
    bool pushed;
    Editor::Saved ends;
    bool pushLine, notConfirmedLine;
  };
  // Without another device the push result makes no difference: the login is saved here and no
  // push line is logged. With one, a confirmed push ends as synced under that device's name, and
  // an unconfirmed one ends as here with its own log line.
  const Case cases[] = {
      {std::nullopt, true, {Editor::Saved::Case::here, {}}, false, false},
      {"Studio", true, {Editor::Saved::Case::synced, "Studio"}, true, false},
      {"Studio", false, {Editor::Saved::Case::here, {}}, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    device = c.device;
    pushAnswer = c.pushed;
    auto e = adding();
    // The vault keeps the logins of earlier rounds, so each round needs its own site; the same
    // site with the same username would be refused as already saved.
    const std::string site = "site" + std::to_string(++n) + ".org";
    e->setWebsite("https://" + site + "/join");
    e->setUsername("  new user  ");
    e->setPassword(" pass word ");
    e->setNotes(" a note ");
    ASSERT_TRUE(e->canSave());
    const auto from = lines.size();
    run(e->submit());
    EXPECT_EQ(e->phase(), EPhase::savedAs(c.ends));
    ASSERT_TRUE(e->savedHash());
    const auto tag = *e->savedHash();
    auto got = since(from);
    ASSERT_FALSE(got.empty());
    // The typed password " pass word " has 11 characters with its spaces, hence the 11 % 7.
    EXPECT_EQ(got.front(), "Halvo Passwords: added a login (site " + tag + "; password typed, " +
                               Editor::strengthText(11 % 7) + "; with a username; encrypted on this Mac)");
    EXPECT_EQ(std::count(got.begin(), got.end(), PasswordsEditorTexts::pushedLogLine(tag, true)), c.pushLine ? 1 : 0);
    EXPECT_EQ(std::count(got.begin(), got.end(),
                         "Halvo Passwords: saved on this Mac, push not confirmed yet (site " + tag +
                             "; it syncs on the next push)"),
              c.notConfirmedLine ? 1 : 0);
    // The draft carries the bare host and a trimmed username, while password and notes keep their
    // outer spaces, since a space can be part of a password.
    const auto& record = writing->written.back();
    EXPECT_EQ(record.websites, std::vector<std::string>{site});
    EXPECT_EQ(record.username, "new user");
    EXPECT_EQ(record.password, " pass word ");
    EXPECT_EQ(record.notes, " a note ");
    EXPECT_EQ(record.source, PasswordsSource::manual());
    EXPECT_FALSE(e->busy());
    EXPECT_TRUE(std::any_of(model->rows().begin(), model->rows().end(),
                            [&](const PasswordsRowItem& r) { return r.id == *e->savedID(); }))
        << "the list is read again after the save";
    // The field still shows the username with its spaces: trimming happens in the draft and not in
    // what was typed.
    e->setUsername("late");
    EXPECT_EQ(e->username(), "  new user  ") << "a saved editor takes no more typing";
    EXPECT_FALSE(e->hasUnsavedChanges());
  }
  auto again = adding();
  again->addAnother();
  EXPECT_EQ(again->focusRequest(), Field::website);
}

TEST_F(PasswordsEditorTest, AnEditLogsWhatChanged) {
  auto e = editing("gh2");
  EXPECT_FALSE(e->canSave()) << "nothing changed yet";
  e->setNotes("recovery codes in the safe");
  auto from = lines.size();
  run(e->save());
  EXPECT_EQ(since(from).front(), "Halvo Passwords: saved a login (site " + row("gh2").siteHash + "; notes changed)");

  auto f = editing("ex");
  f->setPassword("new-secret");
  f->setUsername("someone");
  EXPECT_EQ(f->historyNote(),
            "The old password goes into History, so nothing is lost. Change it on example.com too.");
  // Building a draft writes nothing, so the changes can be compared with the opened login without
  // a save.
  const auto record = f->makeDraft();
  EXPECT_EQ(f->changes(record),
            (std::vector<std::string>{"password changed, the old one kept in History", "username changed"}));
  EXPECT_EQ(record.title, "Example");
  EXPECT_EQ(record.websites, std::vector<std::string>{"example.com"});
  // The comparison is with the saved value and not with whether the field was touched, so no
  // History entry would be promised here.
  f->setPassword("secret-ex");
  EXPECT_FALSE(f->passwordSet()) << "typing the saved password back is no new password";
}

// A login saved with a full address (an import, a browser) is the same site as its host:
// opening it changes nothing, and a save of its other fields keeps the address as written.
TEST_F(PasswordsEditorTest, AFullSavedAddressIsNoChangeOfSite) {
  PasswordsLoginDraft draft;
  draft.title = "Mail";
  draft.websites = {"https://mail.example.com/inbox"};
  draft.username = "ann";
  draft.password = "old-secret";
  // Saved straight into the vault, because typing the address into an editor would cut it down to
  // its host.
  auto saved = run(vault->save(draft));
  ASSERT_TRUE(saved);
  const std::string id = saved->id;
  auto e = editing(id);
  EXPECT_FALSE(e->hasUnsavedChanges()) << "nothing was typed";
  EXPECT_FALSE(e->canSave());
  e->setPassword("a-new-secret-9");
  auto record = e->makeDraft();
  EXPECT_EQ(record.websites, std::vector<std::string>{"https://mail.example.com/inbox"});
  EXPECT_EQ(e->changes(record), std::vector<std::string>{"password changed, the old one kept in History"});

  struct Case {
    std::string typed;
    bool changed;
    std::string first;
  };
  // Hosts are compared without regard to case or scheme. The same host keeps the saved address
  // with its path, and a different host replaces it with what was typed.
  const Case cases[] = {
      {"mail.example.com", false, "https://mail.example.com/inbox"},
      {"https://Mail.Example.com", false, "https://mail.example.com/inbox"},
      {"other.example", true, "other.example"},
  };
  for (const auto& c : cases) {
    auto f = editing(id);
    f->setWebsite(c.typed);
    EXPECT_EQ(f->hasUnsavedChanges(), c.changed) << c.typed;
    EXPECT_EQ(f->makeDraft().websites.front(), c.first) << c.typed;
  }
}

TEST_F(PasswordsEditorTest, FailedWritesKeepTheFieldsAndTheBannerButtonFixes) {
  auto e = adding();
  e->setWebsite("shop.example.org");
  e->setPassword("hunter22");
  writing->fails = PasswordsWriteError::tooLarge(70000);
  run(e->save());
  EXPECT_EQ(e->problem()->text(), "This login is too long to sync. Shorten its notes, then try again.");
  EXPECT_EQ(lines.back(), "Halvo Passwords: save a new login failed (" +
                              PasswordsWriteError::tooLarge(70000).logText() + ")");
  EXPECT_EQ(e->phase(), EPhase::of(EPhase::Case::ready));
  EXPECT_EQ(e->password(), "hunter22");
  // What the button does depends on the failure: too large moves to the notes, a full account
  // copies the password, and a failed store saves again.
  run(e->fixProblem());
  EXPECT_EQ(e->focusRequest(), Field::notes);

  writing->fails = PasswordsWriteError::overLimit(1000, 1000);
  run(e->save());
  run(e->fixProblem());
  EXPECT_EQ(pasteboard->copies.back().secret, "hunter22") << "a full account keeps the password on the clipboard";
  EXPECT_EQ(lines.back(), "Halvo Passwords: copied a password (site " + e->logSite() +
                              ", concealed, from the editor, account full)");

  writing->fails = PasswordsWriteError::storeFailed("disk full");
  run(e->save());
  // The error has to be cleared before the button is pressed, since the button runs the save again
  // and would meet the same failure.
  writing->fails.reset();
  run(e->fixProblem());
  EXPECT_FALSE(e->problem());
  EXPECT_TRUE(e->phase().is(EPhase::Case::saved)) << "the banner's button tries again";
}

// A save whose write throws ends with the editor free again: the next save goes through.
TEST_F(PasswordsEditorTest, ASaveThatThrowsLeavesTheEditorFreeForTheNext) {
  auto e = adding();
  e->setWebsite("shop.example.org");
  e->setPassword("hunter22");
  writing->throws = true;
  run(e->save());
  EXPECT_FALSE(e->busy.peek());
  // The throw comes before the draft is recorded, so the count of 1 further down belongs to the
  // second save alone.
  EXPECT_TRUE(writing->written.empty());
  run(e->save());
  EXPECT_EQ(writing->written.size(), 1u);
  EXPECT_TRUE(e->phase().is(EPhase::Case::saved));
}

TEST_F(PasswordsEditorTest, TheGeneratorCard) {
  auto e = adding();
  e->setWebsite("example.net");
  e->generateButton();
  ASSERT_TRUE(e->generator());
  EXPECT_EQ(*e->generator(), PasswordsGeneratorSettings::defaults(Kind::characters));
  EXPECT_EQ(e->candidate(), "gen1-20");
  EXPECT_EQ(lines.back(), "Halvo Passwords: made a password (random, 20 characters, numbers, symbols; " +
                              Editor::strengthText(7 % 7) + ")");

  const auto made = generated;
  e->setGeneratorLength(20);
  EXPECT_EQ(generated, made) << "the length already set does not make another";
  struct Len {
    int asked, got;
  };
  // Lengths are held between 8 and 64 for this kind. The loop ends on 100, which leaves 64 set,
  // and the checks below rely on that.
  for (auto c : {Len{4, 8}, Len{100, 64}}) {
    e->setGeneratorLength(c.asked);
    EXPECT_EQ(e->generator()->length, c.got);
  }
  const auto from = lines.size();
  const auto before = *e->generator();
  e->toggleGeneratorOption(Option::capitals);
  EXPECT_EQ(*e->generator(), before);
  EXPECT_EQ(lines.size(), from) << "an option the kind does not offer logs nothing";
  e->toggleGeneratorOption(Option::symbols);
  // A match at position 0 checks the start of the line; the strength text after it depends on the
  // candidate.
  EXPECT_EQ(lines.back().rfind("Halvo Passwords: symbols off (random, 64 characters, numbers; ", 0), 0u);

  e->switchGeneratorKind(Kind::words);
  EXPECT_EQ(e->generator()->length, 5);
  e->setGeneratorLength(7);
  e->toggleGeneratorOption(Option::number);
  EXPECT_EQ(lines.back().rfind("Halvo Passwords: a number on (words, 7 joined by hyphens, a number; ", 0), 0u);
  // Each kind keeps its own settings, so going back finds 64 characters here and 7 words after the
  // next switch, not the defaults of 20 and 5.
  e->switchGeneratorKind(Kind::characters);
  EXPECT_EQ(e->generator()->length, 64) << "the characters settings come back as they were";
  e->switchGeneratorKind(Kind::words);
  EXPECT_EQ(e->generator()->length, 7);
  e->makeAnother();
  EXPECT_EQ(e->generator()->attempt, 1);

  // Return with the card open puts the candidate into the field instead of saving.
  const auto candidate = *e->candidate();
  run(e->submit());
  EXPECT_EQ(e->password(), candidate);
  EXPECT_TRUE(e->generated());
  EXPECT_TRUE(e->passwordSet());
  EXPECT_FALSE(e->generator());
  EXPECT_TRUE(writing->written.empty());
  // With the card closed, the same call now saves, and the login is marked as generated since the
  // password came from the card.
  run(e->submit());
  EXPECT_EQ(writing->written.back().source, PasswordsSource::generated());
}

TEST_F(PasswordsEditorTest, AGeneratorThatIsMissingOrFailingIsReportedOnTheCard) {
  auto e = adding(Editor::Seams::unwired());
  const std::string notWired =
      "Halvo Passwords: generator unavailable (not wired in this build: lane L2's generator comes at integration)";
  // Three rounds on one editor show that the missing generator is logged once, while each closing
  // of the card is logged.
  for (int i = 0; i < 3; ++i) {
    e->generateButton();
    EXPECT_EQ(e->generatorProblem(), std::string(Editor::unwiredSentence));
    EXPECT_FALSE(e->candidate());
    e->escape();
    EXPECT_FALSE(e->generator());
  }
  EXPECT_EQ(std::count(lines.begin(), lines.end(), notWired), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Halvo Passwords: generator closed (Escape)"), 3);
  for (const auto& l : lines) EXPECT_EQ(l.find("made a password"), std::string::npos);

  // A wired generator that fails is different: it has its own sentence and is logged at each
  // attempt. Opening the card is the first, and changing the length from 20 to 30 is the second.
  generatorWired = false;
  auto f = adding();
  f->generateButton();
  f->setGeneratorLength(30);
  EXPECT_EQ(f->generatorProblem(), std::string(Editor::failedSentence));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Halvo Passwords: generator unavailable (no randomness)"), 2);
  f->generateButton();
  EXPECT_EQ(lines.back(), "Halvo Passwords: generator closed (Generate pressed again)");
}

TEST_F(PasswordsEditorTest, LinesQuestionsAndLeaving) {
  auto e = adding();
  EXPECT_EQ(e->headerLine(), "Type the website first");
  e->setWebsite("news.example.com");
  EXPECT_EQ(e->headerLine(), "No username yet");
  e->setUsername(" reader ");
  EXPECT_EQ(e->headerLine(), "reader");
  EXPECT_EQ(e->title(), "Example");
  // With no generator card open, Escape means leaving, and unsaved typing turns that into a
  // question.
  e->escape();
  EXPECT_EQ(e->ask(), Editor::Ask::leave);
  EXPECT_EQ(lines.back(), "Halvo Passwords: asked before leaving the editor (changes are not saved)");
  e->discardAndLeave();
  EXPECT_EQ(model->route(), PasswordsModel::Route::list());

  auto f = editing("gh1");
  f->setPassword("changed");
  const auto from = lines.size();
  f->leave();
  // Leaving again while the question is already up asks nothing new, so one line is logged for the
  // two calls.
  f->leave();
  EXPECT_EQ(since(from),
            (std::vector<std::string>{"Halvo Passwords: asked before leaving the editor (a new password is not saved)"}));
  f->discardAndLeave();
  // Discarding an edit goes back to that login's details, while discarding a new login, above,
  // goes back to the list.
  EXPECT_EQ(model->route(), PasswordsModel::Route::detail("gh1"));

  auto g = editing("gh2");
  // The removal is asked first and then confirmed; it stays a mark in the editor, and nothing is
  // written here.
  g->askRemoveCode();
  g->removeCode();
  EXPECT_TRUE(g->hasUnsavedChanges()) << "a code marked for removal is an unsaved change";
  g->leave();
  EXPECT_EQ(g->ask(), Editor::Ask::leave);

  // An id with no login is still logged, with the site given as 0000.
  g->openSaved("no-such-login");
  EXPECT_EQ(lines.back(), "Halvo Passwords: opened the login already saved (site 0000; nothing added)");
}

TEST_F(PasswordsEditorTest, OnlyTheNewestSamePasswordAnswerLands) {
  auto s = wired();
  s.samePassword = [this](std::string typed, std::optional<std::string>) { return heldTwin(this, typed); };
  auto e = adding(s);
  e->setPassword("first");
  e->setPassword("second");
  // Lets both lookups run up to the point where they store their completion; the asks are indexed
  // below, so the count has to be asserted first.
  loop.runUntilIdle();
  ASSERT_EQ(twinAsks.size(), 2u);
  auto asks = std::move(twinAsks);
  // The newer ask is answered first, so the older answer arrives late and would overwrite the
  // right one if arrival order decided.
  asks[1].second(true);
  loop.runUntilIdle();
  EXPECT_EQ(e->twin(), "GitHub uses second");
  asks[0].second(true);
  loop.runUntilIdle();
  EXPECT_EQ(e->twin(), "GitHub uses second") << "the answer for an older password is dropped";
  e->setPassword("");
  EXPECT_FALSE(e->twin());
}

TEST_F(PasswordsEditorTest, SessionsKeepOneEditorPerModel) {
  PasswordsEditorSessions sessions(wired());
  auto a = sessions.editor(model, std::nullopt);
  a->setPassword("typed");
  EXPECT_EQ(sessions.editor(model, std::nullopt), a) << "a redrawn screen finds its typing";
  auto b = sessions.editor(model, std::string("gh1"));
  EXPECT_NE(b, a);
  // The test still holds a, so it can be read after the sessions have replaced it.
  EXPECT_EQ(a->password(), "") << "the replaced editor forgets its secrets";
  EXPECT_EQ(sessions.current(model), b);
  // Dropping takes effect if the editor passed in is the current one, so the order in which
  // screens close does not matter.
  sessions.dropped(a);
  EXPECT_EQ(sessions.current(model), b) << "an old screen going away leaves the current editor";
  sessions.dropped(b);
  EXPECT_FALSE(sessions.current(model));
}

}  // namespace

