/*
 * Drives the hosts page and its editor through a test harness and checks what they show, what they
 * store and what they hand to their callbacks. The fixture builds one store over a temporary
 * folder and in-memory services, and each page built from it shares that store, so saved hosts and
 * drafts outlast a harness. Tests fill the store or the ssh config first, build the page, then
 * tap, type or advance time and read back visible text, the profiles or the fake keychain.
 * Settling or advancing after an action lets the page catch up before it is queried.
 */
#include "notch/modules/HostsView.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/UserDefaults.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "platform/tests/TempDir.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace ui;

std::string hostsViewArtifact(const std::string& name) {
  return (halvo::platform::testing::artifactFolder("hosts") / name).string();
}

// A store over a temp ssh folder, in-memory defaults, key store and terminals.
struct HostsPage : ::testing::Test {
  // The store's config and home paths lie in this folder, so no test reads the real ssh config of
  // whoever runs it.
  platform::testing::TempDir dir;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  MemoryTerminalApps terminals;
  std::map<std::string, std::string> keychain;
  std::vector<std::string> opened;
  // Declared last so that it is the first member destroyed: its services keep raw pointers to the
  // defaults and terminals above, and its password callbacks capture this.
  std::shared_ptr<HostsStore> store;

  HostsPage() {
    fs::create_directories(dir / "ssh");
    // Terminals not marked here count as missing. Ghostty is left out, and the empty page test
    // depends on that when it taps it.
    terminals.installed[HostTerminal::terminal] = true;
    terminals.installed[HostTerminal::warp] = true;
    HostsStore::Services s;
    s.defaults = defaults.get();
    s.sshDirectory = dir / "ssh";
    s.home = dir.path();
    s.terminals = &terminals;
    // A missing account gives nullopt, not an empty string. That is how a password host with
    // nothing stored ends in the "No password stored" notice and not in a launch.
    s.readPassword = [this](const std::string& a) -> std::optional<std::string> {
      auto it = keychain.find(a);
      return it == keychain.end() ? std::nullopt : std::optional(it->second);
    };
    // A later write for the same account replaces the earlier one, and each write reports success,
    // so the store's failure path is not reached from this fixture.
    s.writePassword = [this](const std::string& v, const std::string& a) {
      keychain[a] = v;
      return true;
    };
    s.copySecret = [](const std::string&) { return true; };
    s.copyText = [](const std::string&) {};
    s.log = [](const std::string&) {};
    store = std::make_shared<HostsStore>(std::move(s));
  }
  // Each call makes a new harness over the same store, so view state starts afresh while hosts and
  // any open draft carry over. It settles before returning, so callers can query at once.
  std::unique_ptr<ui::test::Harness> page() {
    auto h = std::make_unique<ui::test::Harness>(
        ZStack(std::vector<View>{View(Color{0, 0, 0, 1}),
                                 View(HostsView{store, [this](const fs::path& p) { opened.push_back(p.string()); }})}),
        Size{520, 330});
    h->settle();
    return h;
  }
  SSHProfile saved(std::string host, std::string user, int port) {
    SSHProfile p;
    // The name must be copied before the next line moves the string away; with the two swapped it
    // would be read from a moved-from string.
    p.name = host;
    p.host = std::move(host);
    p.user = std::move(user);
    p.port = port;
    return p;
  }
};

TEST_F(HostsPage, EmptyPageKeepsItsFoot) {
  auto h = page();
  EXPECT_TRUE(h->exists(ui::test::byText("No hosts yet")));
  EXPECT_TRUE(h->exists(ui::test::byText("Save a server once; connect from the notch forever.")));
  EXPECT_TRUE(h->exists(ui::test::byText("Opens in")));
  EXPECT_FALSE(h->exists(ui::test::byText("Team")));
  EXPECT_TRUE(h->writePNG(hostsViewArtifact("page-empty.png")));
  // Ghostty is listed though not installed. Tapping it must leave the key unset, while the tap on
  // Warp below stores that terminal's identifier.
  h->tap(ui::test::byLabel("Ghostty"));
  EXPECT_EQ(defaults->stringForKey(HostsStore::kDefaultTerminalKey), std::nullopt) << "a missing terminal can't be chosen";
  h->tap(ui::test::byLabel("Warp"));
  h->settle();
  EXPECT_EQ(defaults->stringForKey(HostsStore::kDefaultTerminalKey), "dev.warp.Warp-Stable");
}

TEST_F(HostsPage, RowsOfEveryOriginWithTheirLinesAndNotices) {
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the page is built and reads it.
  std::ofstream(dir / "ssh" / "config") << "Host db\n HostName 10.0.0.7\n User me\n Port 2022\n";
  auto pw = saved("vault", "ada", 2222);
  pw.auth = SSHProfile::Auth::password;
  store->upsert(saved("build", "ci", 22), std::nullopt);
  store->upsert(pw, std::nullopt);
  store->setTeamHosts({TeamHost{"t1", "Team box", "box.example.net", "ops", 2200}});
  auto h = page();
  EXPECT_TRUE(h->exists(ui::test::byText("ssh config")));
  // A config host shows its port as a separate part, while the saved and team hosts below join
  // theirs to the address with a colon.
  EXPECT_TRUE(h->exists(ui::test::byText("me@10.0.0.7 \u00b7 2022 \u00b7 Terminal")));
  EXPECT_TRUE(h->exists(ui::test::byText("ada@vault:2222 \u00b7 Terminal")));
  EXPECT_TRUE(h->exists(ui::test::byText("Team")));
  EXPECT_TRUE(h->exists(ui::test::byText("ops@box.example.net:2200 \u00b7 Terminal")));

  // Vault signs in with a password and the fake keychain is still empty, so connecting shows a
  // notice.
  h->tap(ui::test::byLabel("Connect to vault"));
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("No password stored for this host. Edit the profile to set one.")));
  h->tap(ui::test::byLabel("Open ~/.ssh/config"));
  EXPECT_EQ(opened, std::vector<std::string>{(dir / "ssh" / "config").string()});
  EXPECT_TRUE(h->writePNG(hostsViewArtifact("page-rows-failure.png")));

  // Opening the file again truncates it, so the db entry is gone. The byte e9 starts a three-byte
  // UTF-8 sequence, but a newline follows it, which makes the text invalid.
  std::ofstream(dir / "ssh" / "config") << "Host caf\xe9\n";
  auto again = page();
  EXPECT_TRUE(again->exists(ui::test::byText("Couldn't read ~/.ssh/config: it isn't UTF-8 text")));
  EXPECT_TRUE(again->writePNG(hostsViewArtifact("page-config-notice.png")));
}

// A copied line lasts five seconds from its own connect; a later row's line replaces it,
// and the earlier wait leaves the later line alone; a launch clears any line at once.
TEST_F(HostsPage, FeedbackLinesAndTheirFiveSeconds) {
  auto a = saved("alpha", "", 22), b = saved("beta", "", 22);
  // The host's own terminal wins over the default one. For Warp the command is copied for pasting,
  // which gives the first kind of line; beta gives the second, as it has no stored password.
  a.terminalID = "dev.warp.Warp-Stable";
  b.auth = SSHProfile::Auth::password;
  store->upsert(a, std::nullopt);
  store->upsert(b, std::nullopt);
  auto h = page();
  const auto copied = ui::test::byText("Command copied, paste in Warp");
  const auto noPassword = ui::test::byText("No password stored for this host. Edit the profile to set one.");
  h->tap(ui::test::byLabel("Connect to alpha"));
  h->advance(3);
  EXPECT_TRUE(h->exists(copied));
  h->tap(ui::test::byLabel("Connect to beta"));
  h->settle();
  EXPECT_FALSE(h->exists(copied));
  EXPECT_TRUE(h->exists(noPassword));
  // Alpha was tapped at 0 s and beta at 3 s. This reaches 5.5 s, past alpha's end at 5 but before
  // beta's at 8; the next advance reaches 8.1 s, when beta's line must be gone.
  h->advance(2.5);
  EXPECT_TRUE(h->exists(noPassword)) << "alpha's five seconds leave beta's line";
  h->advance(2.6);
  EXPECT_FALSE(h->exists(noPassword));
  EXPECT_TRUE(h->writePNG(hostsViewArtifact("page-after-feedback.png")));

  h->tap(ui::test::byLabel("Connect to alpha"));
  h->settle();
  EXPECT_TRUE(h->exists(copied));
  EXPECT_TRUE(h->writePNG(hostsViewArtifact("page-feedback.png")));
  // Here b is the local copy that was handed to upsert. Its account has to equal that of the
  // stored profile, or the lookup would miss and the notice would show again.
  keychain[b.passwordAccount()] = "pw";
  h->tap(ui::test::byLabel("Connect to beta"));
  h->settle();
  EXPECT_FALSE(h->exists(copied)) << "a launch clears another row's line";
  EXPECT_TRUE(h->exists(ui::test::byText("Password copied, paste at the prompt")));
}

// Unparsable text stores 22 and empties the field to its placeholder; any number stays as
// typed, range or not, and so does "22" on the way to 2222.
TEST_F(HostsPage, ThePortFieldReadsBackWhatItStored) {
  struct Case {
    const char* typed;
    int port;
    bool keepsText;
  };
  // Typed a character at a time.
  const Case cases[] = {{"22a", 22, false}, {"2a", 22, false},        {"-", 22, false},
                        {"0", 0, true},     {"70000", 70000, true}, {"22", 22, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto h = page();
    h->tap(ui::test::byLabel("Add a host"));
    h->settle();
    h->tap(ui::test::byText("22"));
    h->type(c.typed);
    h->settle();
    EXPECT_EQ(store->draft.peek()->port, c.port);
    EXPECT_EQ(h->exists(ui::test::byText(c.typed)), c.keepsText);
    EXPECT_TRUE(h->exists(ui::test::byText(c.keepsText ? c.typed : "22"))) << "the placeholder shows once emptied";
    // The store outlives this turn's harness, so the draft is dropped here and the next case
    // starts with a new one.
    store->cancelDraft();
  }
}

TEST_F(HostsPage, TheEditorAddsEditsAndDeletes) {
  auto h = page();
  h->tap(ui::test::byLabel("Add a host"));
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("New host")));
  EXPECT_FALSE(h->exists(ui::test::byLabel("Delete this host")));
  // Kept to compare with the edit form further down, which has a delete button that this form
  // lacks.
  const double nameRowNew = h->get(ui::test::byText("Name")).frame().minY();
  // Stops the test if no draft is open, since the change below dereferences it.
  ASSERT_TRUE(store->draft.peek());
  store->draft.modify([](auto& d) {
    d->host = "h.example.net";
    d->user = "u";
    d->auth = SSHProfile::Auth::password;
  });
  h->advance(1);
  EXPECT_TRUE(h->exists(ui::test::byText("Password")));
  EXPECT_TRUE(h->writePNG(hostsViewArtifact("editor-new.png")));
  store->draftPassword = std::string("s3cret");
  h->tap(ui::test::byText("Add host"));
  h->settle();
  ASSERT_EQ(store->profiles.peek().size(), 1u);
  const auto p = store->profiles.peek().front();
  // The draft's name was never filled in, so the saved profile takes its host as the name.
  EXPECT_EQ(p.name, "h.example.net");
  EXPECT_EQ(keychain.at(p.passwordAccount()), "s3cret");
  EXPECT_TRUE(h->exists(ui::test::byText("u@h.example.net \u00b7 Terminal")));

  h->tap(ui::test::byLabel("Edit host"));
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("Edit host")));
  EXPECT_TRUE(h->exists(ui::test::byText("Save")));
  EXPECT_TRUE(h->writePNG(hostsViewArtifact("editor-edit.png")));
  // The delete button sits in the label's own line: the rows start where a new host's do.
  EXPECT_NEAR(h->get(ui::test::byText("Name")).frame().minY(), nameRowNew, 0.5);
  // One tap deletes, with no confirming step, and the page goes back from the editor to the empty
  // list.
  h->tap(ui::test::byLabel("Delete this host"));
  h->settle();
  EXPECT_TRUE(store->profiles.peek().empty());
  EXPECT_TRUE(h->exists(ui::test::byText("No hosts yet")));
}

// A long list builds only the hosts near its view; the last comes when scrolled to.
TEST_F(HostsPage, ALongListBuildsOnlyTheHostsInView) {
  constexpr int kHosts = 300;
  for (int i = 0; i < kHosts; ++i) {
    std::string host = "host";
    // Counting from 1000 gives every name four digits, host1000 to host1299, so sorting them as
    // text or by number gives the same order.
    host += std::to_string(1000 + i);
    store->upsert(saved(host, "ada", 22), std::nullopt);
  }
  auto h = page();
  std::vector<std::string> names;
  for (const auto& e : store->entries()) names.push_back(e.displayName());
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kHosts));
  EXPECT_TRUE(h->exists(ui::test::byText(names.front())));
  EXPECT_FALSE(h->exists(ui::test::byText(names.back())));
  EXPECT_LT(h->findAll(ui::test::byTextContaining("ada@host")).size(), 40u);
  // Taken before scrolling, because the first row may no longer be built once it leaves the view;
  // its centre stays the pointer position for every scroll.
  const Rect top = h->get(ui::test::byText(names.front())).frame();
  // The limit of 100 turns makes a last row that never appears fail the assertion below instead of
  // looping forever.
  for (int i = 0; i < 100 && !h->exists(ui::test::byText(names.back())); ++i) {
    h->host().scroll({Point{top.midX(), top.midY()}, 0, 2000, 0});
    h->settle();
  }
  ASSERT_TRUE(h->exists(ui::test::byText(names.back())));
  EXPECT_TRUE(h->exists(ui::test::byText("Opens in"))) << "the foot stays under the list";
  EXPECT_TRUE(h->writePNG(hostsViewArtifact("page-long-end.png")));
}

// With no draft the editor's sign-in choice reads Agent, as a new host starts.
TEST_F(HostsPage, TheEditorWithoutADraftChoosesTheAgent) {
  ASSERT_FALSE(store->draft.peek());
  ui::test::Harness h(ZStack(std::vector<View>{View(Color{0, 0, 0, 1}), View(HostEditView{store})}), Size{520, 330});
  h.advance(0.5);
  const auto lit = [&](const char* option) {
    const Rect r = h.get(ui::test::byLabel(option)).frame();
    // Samples the red channel three points inside the segment's left edge, to read its ground and
    // not its label.
    return h.pixel(r.minX() + 3, r.midY()).r;
  };
  // Agent must be brighter by more than 0.02 while the other two agree within 0.01, so just one
  // segment reads as chosen.
  EXPECT_GT(lit("Agent"), lit("Key") + 0.02) << "the chosen segment has its own ground";
  EXPECT_NEAR(lit("Key"), lit("Password"), 0.01);
}

}  // namespace
}  // namespace halvo
