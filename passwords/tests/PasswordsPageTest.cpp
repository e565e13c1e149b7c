// The passwords page's root and its add-a-code route: the band of every route as a table
// and where its way back leads, the pane of each phase and route, the no-vault state, a
// pairing request over everything, drops, and a found code joining its login, once,
// through the harness on the manual clock. Pictures go to passwords-screens/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "codes/CodesLock.hpp"
#include "codes/InMemoryCodesVault.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "passwords/bridge/PasswordsPairingPane.hpp"
#include "passwords/editor/PasswordsAddCodePane.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "passwords/list/PasswordsScreenBand.hpp"
#include "passwords/models/PasswordsEditor.hpp"
#include "passwords/models/PasswordsImportScreenModel.hpp"
#include "passwords/tests/PasswordsArtifacts.hpp"
#include "passwords/tests/PasswordsModelFixture.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/Workspace.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace std::chrono;
using testing::PasswordsModelFixture;
using Case = PasswordsModel::Route::Case;
using CodesRoute = CodesModel::Route;
using AddStep = CodesModel::AddStep;

std::string passwordsPageArtifact(const std::string& name) { return testing::passwordsArtifact(name); }

platform::Task<CodesScreenLook> noShots() { co_return CodesScreenLook::of({}); }

CodesImportPreview foundCode(std::string issuer, std::string account, std::int64_t digits = 6, std::int64_t period = 30) {
  CodesImportPreview p;
  p.origin = CodesImportPreview::Origin::qrCode;
  CodesImportPreview::Entry e;
  e.id = "e1";
  e.issuer = std::move(issuer);
  e.account = std::move(account);
  e.digits = digits;
  e.period = period;
  p.entries.push_back(std::move(e));
  return p;
}

class PasswordsPageTest : public PasswordsModelFixture {
 protected:
  platform::MemoryWorkspace workspace;
  platform::ScriptedOwnerAuthentication owner;
  std::shared_ptr<InMemoryCodesVault> codesVault = std::make_shared<InMemoryCodesVault>();
  std::shared_ptr<CodesLock> codesLock;
  std::shared_ptr<CodesModel> codes;
  std::unique_ptr<ui::test::Harness> h;
  std::shared_ptr<PasswordsEditorSessions> editors = std::make_shared<PasswordsEditorSessions>(PasswordsEditor::Seams::unwired());
  std::vector<std::pair<std::string, std::string>> attached;  // (code, login)
  std::optional<PasswordsWriteError> attachFails;
  std::shared_ptr<PasswordsPairingPrompt> pairing;
  PasswordsPanel panel;

  void SetUp() override {
    codesLock = CodesLock::make({[] { return false; },
                                 [this](std::string reason) {
                                   return CodesLock::liveAuthenticate(owner, [](const std::string&) {}, std::move(reason));
                                 },
                                 [this] { return clock.wallNow(); }, [](const std::string&) {}},
                                workspace.sessionEvents(), loop);
    CodesModel::Seams s;
    s.now = [this] { return clock.wallNow(); };
    s.clockSkew = [] { return std::nullopt; };
    s.schedule = [this](double seconds, std::function<void()> work) {
      loop.after(duration_cast<platform::Clock::Duration>(duration<double>(seconds)), std::move(work));
    };
    s.start = [this](platform::Task<void> task) { platform::spawn(loop, std::move(task)); };
    s.log = [this](const std::string& l) { lines.push_back(l); };
    s.scanner.access = [] { return CodesScreenAccess::granted; };
    s.scanner.look = [] { return noShots(); };
    s.scanner.mark = [](const CodesScanMark&) {};
    s.chime = [] {};
    s.surface = [] { return std::optional<bool>(true); };
    s.stepAside = [] { return false; };
    codes = CodesModel::make(codesVault, codesLock, std::make_shared<MemoryCodesSecretPasteboard>(), s);
    auto& seams = editors->seams;
    seams.codes = [this] { return codes; };
    seams.attachCode = [this](std::string code, std::string loginID) { return attach(this, std::move(code), std::move(loginID)); };
    panel.log = [this](const std::string& l) { lines.push_back(l); };
    panel.editors = editors;
  }
  void TearDown() override { h.reset(); }
  static platform::Task<PasswordsWriteResult<>> attach(PasswordsPageTest* self, std::string code, std::string loginID) {
    self->attached.emplace_back(code, loginID);
    if (self->attachFails) co_return std::unexpected(*self->attachFails);
    co_return co_await self->vault->setCode(std::move(loginID), std::move(code));
  }

  void mount(Size size = {560, 520}) {
    View page = View(PasswordsScreen{model, panel, pairing}).padding(EdgeInsets{20, 22, 16, 22}).frame(size.width, size.height, Alignment::topLeading());
    h = std::make_unique<ui::test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), size);
    h->clock().advance(clock.wallNow() - h->clock().wallNow());
    settle();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      loop.runUntilIdle();
      h->settle();
    }
    h->advance(0.6);
    loop.runUntilIdle();
    h->settle();
  }
  bool shows(const std::string& text) const { return h->exists(ui::test::byText(text)); }
  long count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }
  void seed() {
    add(login("d", "Digital", "ann", "https://digital.example"));
    add(login("g1", "GitHub", "ann", "https://github.com"));
    add(login("g2", "GitHub work", "bob@work.example", "https://github.com"));
    add(login("g3", "GitHub three", "carol", "https://github.com"));
    PasswordsRowItem own;
    own.id = "c-only";
    own.kind = PasswordsRowItem::Kind::codeOnly;
    own.name = "GitHub";
    own.website = "https://github.com";
    codeOnly = {own};
    unlocked();
    makeAndRefresh();
  }
};

// Each route's band: the way back's label, the title, and where going back lands.
TEST_F(PasswordsPageTest, EveryRouteHasItsBandAndItsWayBack) {
  seed();
  struct Row {
    Case route;
    std::string id;
    PasswordsModel::Filter filter;
    std::optional<std::string> back, title;
    std::optional<PasswordsModel::Route> lands;  // none: no way back
  };
  using F = PasswordsModel::Filter;
  const auto detail = [](std::string id) { return PasswordsModel::Route::detail(std::move(id)); };
  const std::vector<Row> table{
      {Case::list, "", F::all, std::nullopt, "Passwords", std::nullopt},
      {Case::list, "", F::codes, std::nullopt, "Authenticator", std::nullopt},
      {Case::list, "", F::watch, std::nullopt, "Passwords", std::nullopt},
      {Case::detail, "d", F::all, "Passwords", "Digital", PasswordsModel::Route::list()},
      {Case::detail, "d", F::codes, "Codes", "Digital", PasswordsModel::Route::list()},
      {Case::detail, "gone", F::all, "Passwords", std::nullopt, PasswordsModel::Route::list()},
      {Case::conflict, "d", F::all, "Passwords", "Digital", PasswordsModel::Route::list()},
      {Case::reveal, "d", F::all, "Digital", "Password", detail("d")},
      {Case::reveal, "gone", F::codes, "Passwords", "Password", detail("gone")},
      {Case::history, "d", F::all, "Digital", "History", detail("d")},
      {Case::history, "gone", F::all, "Passwords", "History", detail("gone")},
      // Three logins on github.com; the code-only row there does not count.
      {Case::twoLogins, "g1", F::all, "GitHub", "3 logins", detail("g1")},
      // A login alone on its site still reads as two.
      {Case::twoLogins, "d", F::all, "Digital", "2 logins", detail("d")},
      {Case::twoLogins, "gone", F::codes, "Codes", "2 logins", detail("gone")},
      {Case::edit, "d", F::codes, "Codes", "Edit login", PasswordsModel::Route::list()},
      {Case::add, "", F::all, "Passwords", "Add a login", PasswordsModel::Route::list()},
      // The codes flow has no band of its own while it is not adding.
      {Case::addCode, "", F::all, "Passwords", "Add a code", PasswordsModel::Route::list()},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(std::to_string(static_cast<int>(row.route)) + " " + row.id);
    model->setFilter(row.filter);
    model->setRoute(PasswordsModel::Route::of(row.route, row.id));
    const auto band = passwordsScreenBand(model, nullptr, editors);
    ASSERT_TRUE(band);
    EXPECT_EQ(band->back, row.back);
    EXPECT_EQ(band->title, row.title);
    EXPECT_FALSE(band->beat || band->bare || band->shape);
    ASSERT_EQ(static_cast<bool>(band->goBack), row.lands.has_value());
    if (!row.lands) continue;
    band->goBack();
    EXPECT_EQ(model->route(), *row.lands);
  }
  model->setRoute(PasswordsModel::Route::of(Case::importing));
  EXPECT_FALSE(passwordsScreenBand(model, codes, editors)) << "the import brings its own band";

  // While the codes flow stands at a step with a band of its own, the page publishes it.
  model->setRoute(PasswordsModel::Route::of(Case::addCode));
  codes->setRoute(CodesRoute::adding(AddStep::of(AddStep::Kind::typeKey)));
  const auto own = passwordsScreenBand(model, codes, editors);
  const auto codesOwn = codesScreenBand(codes);
  ASSERT_TRUE(own && codesOwn);
  EXPECT_TRUE(own->sameLook(*codesOwn));
  EXPECT_EQ(own->title, "Add a code");
  EXPECT_EQ(own->back, "Back");

  // A band outliving its model does nothing.
  model->setRoute(PasswordsModel::Route::detail("d"));
  auto goBack = passwordsScreenBand(model, nullptr, editors)->goBack;
  model.reset();
  goBack();
}

// Where the shell draws the band, the page hands it over, route by route, and draws none
// of its own: the list's band has no way back, so the shell's own goes back to the page.
TEST_F(PasswordsPageTest, UnderTheShellsBandThePageHandsItsBandOverAndDrawsNone) {
  seed();
  auto handed = std::make_shared<std::vector<std::optional<CodesPageBand>>>();
  panel.shellBand = [handed](View page, const std::optional<CodesPageBand>& band) {
    handed->push_back(band);
    return page;
  };
  mount();
  ASSERT_FALSE(handed->empty());
  ASSERT_TRUE(handed->back());
  EXPECT_EQ(handed->back()->back, std::nullopt);
  EXPECT_EQ(handed->back()->title, "Passwords");
  EXPECT_FALSE(handed->back()->goBack);
  EXPECT_FALSE(shows("Passwords")) << "the page drew a band of its own\n" << h->tree();

  model->setRoute(PasswordsModel::Route::detail("d"));
  settle();
  ASSERT_TRUE(handed->back());
  EXPECT_EQ(handed->back()->back, "Passwords");
  EXPECT_EQ(handed->back()->title, "Digital");
  EXPECT_FALSE(shows("Passwords")) << h->tree();
  ASSERT_TRUE(handed->back()->goBack);
  handed->back()->goBack();
  EXPECT_EQ(model->route(), PasswordsModel::Route::list());
}

// The page for each phase and route, and a pairing request over any of them.
TEST_F(PasswordsPageTest, ThePhaseAndRouteChooseThePaneAndAPairingRequestTakesOver) {
  seed();
  mount();
  EXPECT_TRUE(shows("Passwords")) << h->tree();
  model->setRoute(PasswordsModel::Route::of(Case::add));
  settle();
  EXPECT_TRUE(shows("New login"));
  EXPECT_TRUE(shows("Add a login"));
  model->setRoute(PasswordsModel::Route::of(Case::edit, "d"));
  settle();
  EXPECT_TRUE(shows("Edit login"));
  EXPECT_EQ(h->get(ui::test::byLabel("Username")).text(), "ann");
  model->setRoute(PasswordsModel::Route::detail("d"));
  settle();
  h->tap(ui::test::byText("Passwords"));  // the band's way back
  settle();
  EXPECT_EQ(model->route(), PasswordsModel::Route::list());

  // The import route without its model shows the list and says so once per showing.
  const std::string fallback = "Halvo Passwords: import route with no import model (shown the list)";
  model->setRoute(PasswordsModel::Route::of(Case::importing));
  settle();
  settle();
  EXPECT_TRUE(h->exists(ui::test::byLabel("Search")) || shows("Digital")) << h->tree();
  EXPECT_EQ(count(fallback), 1);
  model->setRoute(PasswordsModel::Route::list());
  settle();
  model->setRoute(PasswordsModel::Route::of(Case::importing));
  settle();
  EXPECT_EQ(count(fallback), 2);
  model->setRoute(PasswordsModel::Route::list());
  settle();
}

// Coming back to the import page after its run finished lands on the done page; a run
// still going keeps its run page.
TEST_F(PasswordsPageTest, TheImportPaneSettlesAFinishedRunAsItShows) {
  seed();
  using ImportRoute = PasswordsImportScreenModel::Route;
  auto screen = std::make_shared<PasswordsImportScreenModel>(PasswordsImportScreenModel::Seams::defaults(loop), nullptr,
                                                             nullptr, ImportRoute::of(ImportRoute::Case::run));
  PasswordsImportScreenRun going;
  screen->run = going;
  model->importScreen = screen;
  model->setRoute(PasswordsModel::Route::of(Case::importing));
  mount();
  EXPECT_EQ(screen->route.peek().kind, ImportRoute::Case::run);
  model->setRoute(PasswordsModel::Route::list());
  settle();
  PasswordsImportScreenRun finished;
  finished.finished = true;
  screen->run = finished;
  model->importScreen = screen;
  model->setRoute(PasswordsModel::Route::of(Case::importing));
  settle();
  EXPECT_EQ(screen->route.peek().kind, ImportRoute::Case::done);
  model->setRoute(PasswordsModel::Route::list());
  settle();
}

// The refresh the page starts as it shows belongs to that showing: held until a later
// turn, it runs while the page stays and is dropped once the page has left; showing the
// page again starts a fresh one.
TEST_F(PasswordsPageTest, TheShowingsRefreshEndsWithThePage) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  struct Showing {
    const char* name;
    bool leaves;
    bool refreshed;
  };
  for (const Showing& c : {Showing{"stays", false, true}, Showing{"leaves", true, false}}) {
    SCOPED_TRACE(c.name);
    make();
    std::vector<platform::Task<void>> held;
    model->seams.start = [&held](platform::Task<void> task, std::stop_source) { held.push_back(std::move(task)); };
    platform::Published<bool> onScreen{true};
    struct Page {
      std::shared_ptr<PasswordsModel> model;
      PasswordsPanel panel;
      const platform::Published<bool>* on;
      View body(Ctx&) const { return on->get() ? View(PasswordsScreen{model, panel, nullptr}) : View(Color{0, 0, 0, 1}); }
    };
    h = std::make_unique<ui::test::Harness>(View(Page{model, panel, &onScreen}), Size{560, 520});
    h->settle();
    ASSERT_EQ(held.size(), 1u) << "one refresh per showing";
    if (c.leaves) {
      onScreen.set(false);
      h->settle();
    }
    for (auto& t : held) platform::spawn(loop, std::move(t));
    held.clear();
    loop.runUntilIdle();
    EXPECT_EQ(model->phase().kind == PasswordsModel::Phase::Case::ready, c.refreshed);
    if (c.leaves) {
      onScreen.set(true);
      h->settle();
      EXPECT_EQ(held.size(), 1u) << "showing again starts a new refresh";
    }
    h.reset();
  }
}

// While the vault opens the page waits whatever the route, its band still following
// the route; once read, the route's pane shows.
TEST_F(PasswordsPageTest, OpeningWaitsOverAnyRoute) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  make();
  facts->hold = true;
  model->setRoute(PasswordsModel::Route::of(Case::add));
  mount();
  EXPECT_TRUE(shows("Reading your codes from the keychain")) << h->tree();
  EXPECT_TRUE(shows("Add a login"));
  EXPECT_FALSE(shows("New login"));
  ASSERT_TRUE(h->writePNG(passwordsPageArtifact("page-opening.png")));
  facts->release();
  settle();
  EXPECT_TRUE(shows("New login")) << h->tree();
  EXPECT_FALSE(shows("Reading your codes from the keychain"));
}

TEST_F(PasswordsPageTest, APageWithoutAVaultSaysSoOncePerShowing) {
  mount();
  ASSERT_TRUE(shows("Halvo couldn't read your passwords on this Mac. Your codes are safe.")) << h->tree();
  ASSERT_TRUE(h->writePNG(passwordsPageArtifact("page-no-vault.png")));
  settle();
  EXPECT_EQ(count("Halvo Passwords: screen shown with no vault (this build has none wired)"), 1);
}

// A drop that carries a file is taken whatever the model makes of it (here no import
// opens, so it says so); one from another host reaches the model without an address; a
// drop with no file is refused and reaches nobody.
TEST_F(PasswordsPageTest, ADropCarryingAFileIsTakenAndReachesTheModel) {
  seed();
  std::vector<DropPayload> read;
  panel.droppedFiles = [&read](const DropPayload& p) {
    read.push_back(p);
    std::vector<std::string> local;
    for (const auto& u : p.fileURLs)
      if (u.starts_with("file:///")) local.push_back(u.substr(7));
    return local;
  };
  mount();
  const std::string notImported = "Halvo Passwords: dropped file not imported (the import did not open)";
  struct Dropped {
    const char* what;
    DropPayload payload;
    bool taken;
    bool told;  // the model heard of the drop
  };
  DropPayload text;
  text.text = "a password in plain text";
  DropPayload remote;
  remote.fileURLs = {"file://elsewhere/export.csv"};
  DropPayload local;
  local.fileURLs = {"file:///home/ann/export.csv", "file:///home/ann/second.csv"};
  const std::vector<Dropped> cases{
      {"a text", text, false, false},
      {"a file of another host", remote, true, true},
      {"two local files", local, true, true},
  };
  for (const auto& c : cases) {
    const auto toldBefore = count(notImported);
    const auto readBefore = read.size();
    EXPECT_EQ(h->dragFiles(ui::test::byText("Passwords"), DragEvent::Kind::drop, c.payload), c.taken) << c.what;
    settle();
    EXPECT_EQ(count(notImported) - toldBefore, c.told ? 1 : 0) << c.what;
    EXPECT_EQ(read.size() - readBefore, c.told ? 1u : 0u) << c.what;
  }
  EXPECT_EQ(model->problem.peek(), "The import didn't open for that file. Choose Import passwords, then pick the file.");
}

TEST_F(PasswordsPageTest, AFoundCodeMatchesALoginByNameOrSitePreferringItsAccount) {
  seed();
  add(login("h", "Hub", "dora", "https://www.github.com/login"));
  codeOnly.push_back(codeOnly.front());
  codeOnly.back().id = "solo";
  codeOnly.back().name = "Solo";
  codeOnly.back().website = "https://solo.example";
  makeAndRefresh();
  struct Row {
    std::string issuer, account;
    std::optional<std::string> login;
  };
  const std::vector<Row> table{
      {" GitHub\t", "bob@work.example", "g2"},  // by site label, the account picks among three
      {"github", "CAROL", "g3"},                 // the account ignores case
      {"GitHub", "nobody", "g1"},                // no account matches: the first by order
      {"hub", "x", "h"},                         // by name
      {"digital", "", "d"},
      {"", "ann", std::nullopt},
      {"   ", "ann", std::nullopt},
      {"\u00a0GitHub\u3000", "bob@work.example", "g2"},  // wide spaces trim too
      {"\u00a0\u3000", "ann", std::nullopt},
      {"gitlab", "ann", std::nullopt},
      {"Solo", "", std::nullopt},  // only a code-only row has that name
  };
  for (const auto& r : table) {
    const auto found = model->loginMatching(r.issuer, r.account);
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, r.login) << "'" << r.issuer << "'";
  }
}

// A found code of a saved login's service offers to join it; "Add code" adds it and the
// join runs once for that item, however often the added step is shown again.
TEST_F(PasswordsPageTest, AFoundCodeJoinsItsLoginOncePerAddedItem) {
  seed();
  codesVault->live.push_back(InMemoryCodesVault::item("c9", "  github ", "BOB@work.example"));
  model->setRoute(PasswordsModel::Route::of(Case::addCode));
  mount();
  EXPECT_EQ(codes->route().kind, CodesRoute::Kind::add) << "the pane starts the codes' add flow";
  codes->foundIn = std::string("Firefox");
  codes->setRoute(CodesRoute::adding(AddStep::found(foundCode("  github ", "BOB@work.example", 8, 60))));
  settle();
  ASSERT_TRUE(shows("Add it to your GitHub work login")) << h->tree();
  EXPECT_TRUE(shows("bob@work.example \u00b7 the notch fills the password, then this code"));
  EXPECT_TRUE(shows("In Codes, like GitHub, not tied to a login"));
  EXPECT_TRUE(shows("BOB@work.example \u00b7 8 digits, a new one every 60 seconds")) << "the code's own digits and period";
  EXPECT_TRUE(shows("found in Firefox"));
  EXPECT_TRUE(shows("Read from the window you picked."));
  ASSERT_TRUE(h->writePNG(passwordsPageArtifact("add-code-found.png")));

  // Picking the picked row says nothing; switching says so once each way.
  const auto site = row("g2").siteHash;
  h->tap(ui::test::byText("Add it to your GitHub work login"));
  settle();
  EXPECT_EQ(count("Halvo Passwords: the new code will join its login (site " + site + ")"), 0);
  h->tap(ui::test::byText("Keep it as a code on its own"));
  settle();
  ASSERT_TRUE(h->writePNG(passwordsPageArtifact("add-code-found-keep.png")));
  h->tap(ui::test::byText("Add it to your GitHub work login"));
  settle();
  EXPECT_EQ(count("Halvo Passwords: the new code will stay on its own (site " + site + ")"), 1);
  EXPECT_EQ(count("Halvo Passwords: the new code will join its login (site " + site + ")"), 1);

  h->tap(ui::test::byText("Add code"));
  settle();
  ASSERT_EQ(codes->route(), CodesRoute::adding(AddStep::added("c9"))) << h->tree();
  EXPECT_EQ(attached, (std::vector<std::pair<std::string, std::string>>{{"c9", "g2"}}));
  EXPECT_EQ(vault->contents().logins.at("g2").codeID, "c9");
  EXPECT_EQ(count("Halvo Passwords: added a code to its login (site " + site + ")"), 1);
  EXPECT_NE(std::find(facts->asked.begin(), facts->asked.end(), "codeID g2"), facts->asked.end()) << "the model was read again";

  // The same added step shown again joins nothing more.
  codes->setRoute(CodesRoute::adding(AddStep::found(foundCode("GitHub", "bob@work.example"))));
  settle();
  codes->setRoute(CodesRoute::adding(AddStep::added("c9")));
  settle();
  EXPECT_EQ(attached.size(), 1u);

  // The flow ending takes the page back to its list.
  codes->setRoute(CodesRoute::list());
  settle();
  EXPECT_EQ(model->route(), PasswordsModel::Route::list());
}

// Kept on its own, nothing is joined; a join that fails leaves the code in Codes and
// says so under the flow.
TEST_F(PasswordsPageTest, KeepingTheCodeJoinsNothingAndAFailedJoinSaysSo) {
  seed();
  codesVault->live.push_back(InMemoryCodesVault::item("c9", "Digital", "ann"));
  model->setRoute(PasswordsModel::Route::of(Case::addCode));
  mount();
  codes->setRoute(CodesRoute::adding(AddStep::found(foundCode("Digital", "ann"))));
  settle();
  h->tap(ui::test::byText("Keep it as a code on its own"));
  settle();
  h->tap(ui::test::byText("Add code"));
  settle();
  EXPECT_TRUE(attached.empty());

  attachFails = PasswordsWriteError::storeFailed("the disk is full");
  codesVault->live.push_back(InMemoryCodesVault::item("c10", "Digital", "ann"));
  codes->setRoute(CodesRoute::adding(AddStep::found(foundCode("Digital", "ann"))));
  settle();
  ASSERT_TRUE(shows("Add it to your Digital login")) << h->tree();
  h->tap(ui::test::byText("Add it to your Digital login"));
  codes->setRoute(CodesRoute::adding(AddStep::added("c10")));
  settle();
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_TRUE(shows("The code was added, but Halvo couldn't join it to the login. It's in Codes.")) << h->tree();
  EXPECT_EQ(count("Halvo Passwords: code added on its own, joining its login failed (site " + row("d").siteHash + "; " +
                  PasswordsWriteError::storeFailed("the disk is full").logText() + ")"),
            1);
  EXPECT_FALSE(vault->contents().logins.at("d").codeID);
  ASSERT_TRUE(h->writePNG(passwordsPageArtifact("add-code-join-failed.png")));
}

// Opened while the codes flow already stands at a found code: that code's login is the
// target, so adding it there joins it (it used to stay on its own though shown picked).
TEST_F(PasswordsPageTest, OpenedAtAFoundCodeJoinsThatCodesLogin) {
  seed();
  codes->setRoute(CodesRoute::adding(AddStep::found(foundCode("Digital", ""))));
  model->setRoute(PasswordsModel::Route::of(Case::addCode));
  mount();
  ASSERT_TRUE(shows("Add it to your Digital login")) << h->tree();
  EXPECT_TRUE(shows("6 digits, a new one every 30 seconds")) << "no account, no separator";
  codes->setRoute(CodesRoute::adding(AddStep::added("c11")));
  settle();
  EXPECT_EQ(attached, (std::vector<std::pair<std::string, std::string>>{{"c11", "d"}}));
}

}  // namespace
}  // namespace halvo
