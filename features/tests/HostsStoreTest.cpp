/*
 * Drives HostsStore through its public calls, with every outside service replaced by something the
 * fixture holds: a temporary directory, a manual clock, in-memory preferences, a map as keychain
 * and recorded terminal starts. Edits go into the store's profiles and reach hosts.json after a
 * delay or a flush, and a second store on the same file shows what was kept. Other tests merge
 * saved, configured and team hosts into one list, or connect to an entry and check the result, the
 * arguments and the log. Time moves only when a test advances the clock, so the delays are exact.
 */
#include "features/hosts/HostsStore.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/Clock.hpp"
#include "platform/DurableFile.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ConnectKind = HostsStore::ConnectResult::Kind;

// Member order matters, as members are initialised in the order declared: the loop takes the
// clock, and the file path is built from the directory.
struct StoreFixture : ::testing::Test {
  platform::testing::TempDir dir;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  MemoryTerminalApps terminals;
  std::map<std::string, std::string> keychain;
  std::vector<std::string> copiedSecrets, copiedText, log;
  bool pasteboardRefuses = false;
  fs::path file = dir / "support" / "hosts.json";

  // Only Terminal starts out installed; tests that need another terminal add it themselves.
  StoreFixture() {
    fs::create_directories(file.parent_path());
    fs::create_directories(dir / "home" / ".ssh");
    terminals.installed[HostTerminal::terminal] = true;
  }
  // The services point into the fixture and the lambdas capture it, so a store must not be used
  // after the fixture is gone. Stores are locals of the tests, which end first.
  HostsStore::Services services() {
    HostsStore::Services s;
    s.loop = &loop;
    s.defaults = defaults.get();
    s.storeURL = file;
    s.sshDirectory = dir / "home" / ".ssh";
    s.home = dir / "home";
    s.readPassword = [this](const std::string& a) -> std::optional<std::string> {
      auto it = keychain.find(a);
      return it == keychain.end() ? std::nullopt : std::optional(it->second);
    };
    s.writePassword = [this](const std::string& v, const std::string& a) {
      // An empty value erases the entry. The store is given no separate delete service, so this is
      // how a removed password can leave the map empty.
      if (v.empty()) keychain.erase(a);
      else keychain[a] = v;
      return true;
    };
    s.copySecret = [this](const std::string& secret) {
      // Refuses before recording, so copiedSecrets holds only what really reached the clipboard.
      if (pasteboardRefuses) return false;
      copiedSecrets.push_back(secret);
      return true;
    };
    s.copyText = [this](const std::string& t) { copiedText.push_back(t); };
    s.terminals = &terminals;
    s.log = [this](const std::string& l) { log.push_back(l); };
    return s;
  }
  // Every store made here shares the file, preferences and keychain, so calling it again in a test
  // stands for a restart.
  std::shared_ptr<HostsStore> make() { return std::make_shared<HostsStore>(services()); }
  std::string fileText() const {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  SSHProfile host(std::string h, std::string user = "", int port = 22) {
    SSHProfile p;
    // The name must be copied before the next line moves h away.
    p.name = h;
    p.host = std::move(h);
    p.user = std::move(user);
    p.port = port;
    return p;
  }
  // The result arrives through a callback that writes to a local variable, so the loop runs until
  // idle before returning. If no result came, the expectation fails and a default result keeps the
  // test from reading an empty optional.
  HostsStore::ConnectResult connect(HostsStore& store, const HostEntry& e) {
    std::optional<HostsStore::ConnectResult> got;
    store.connectThen(e, [&](const HostsStore::ConnectResult& r) { got = r; });
    loop.runUntilIdle();
    EXPECT_TRUE(got);
    return got.value_or(HostsStore::ConnectResult{});
  }
};

TEST_F(StoreFixture, ABurstOfChangesIsOneWriteAfterTheLastOne) {
  auto store = make();
  EXPECT_TRUE(store->profiles.peek().empty());
  EXPECT_FALSE(store->loadFailure.peek()) << "a fresh installation starts silently";
  store->upsert(host("a"), std::nullopt);
  clock.advance(300ms);
  store->upsert(host("b"), std::nullopt);
  clock.advance(300ms);
  store->upsert(host("c"), std::nullopt);
  // The changes fall at 0, 300 and 600 ms, and each restarts the 400 ms wait. At 999 ms nothing is
  // written yet, at 1000 ms the file appears; a wait counted from the first change would have
  // written it at 400 ms.
  clock.advance(399ms);
  EXPECT_FALSE(fs::exists(file)) << "0.4 s after the last change, not before";
  clock.advance(1ms);
  ASSERT_TRUE(fs::exists(file));
  auto again = make();
  EXPECT_EQ(again->profiles.peek(), store->profiles.peek());
  EXPECT_EQ(again->profiles.peek().size(), 3u);

  // The clock stands still here, so only flush can have put the fourth host in the file.
  store->upsert(host("d"), std::nullopt);
  store->flush();
  EXPECT_EQ(make()->profiles.peek().size(), 4u) << "quitting writes the pending change at once";
}

TEST_F(StoreFixture, APasswordGoesWithItsHost) {
  auto store = make();
  // The order of a form's life: beginDraft fills the draft, the fields are edited, and saveDraft
  // turns it into a profile, stores the password and clears the draft.
  store->beginDraft(std::nullopt);
  auto d = *store->draft.peek();
  d.name = "  ";
  d.host = "H";
  d.auth = SSHProfile::Auth::password;
  store->draft = d;
  store->draftPassword = std::string("s3cret");
  store->saveDraft();
  ASSERT_EQ(store->profiles.peek().size(), 1u);
  const auto saved = store->profiles.peek().front();
  EXPECT_EQ(saved.name, "H") << "a blank name becomes the host";
  // The account name is spelled out once so that its stored form is pinned. If it changed,
  // passwords already in the keychain would no longer be found.
  EXPECT_EQ(keychain.at("host-" + saved.id.toString()), "s3cret");
  EXPECT_FALSE(store->draft.peek());

  // Opening an existing profile leaves the password field empty, so empty has to mean "unchanged"
  // on saving and not "delete".
  store->beginDraft(saved);
  EXPECT_FALSE(store->draftIsNew.peek());
  EXPECT_EQ(store->draftPassword.peek(), "") << "a stored password is never loaded into the form";
  store->saveDraft();
  EXPECT_EQ(keychain.at(saved.passwordAccount()), "s3cret") << "an empty field keeps the stored password";

  store->remove(saved.id);
  EXPECT_TRUE(store->profiles.peek().empty());
  EXPECT_TRUE(keychain.empty()) << "deleting a host removes its password";
}

TEST_F(StoreFixture, SavingIsRefusedForBlankOrDashedHosts) {
  struct Case {
    const char *host, *user;
    bool can;
  };
  // Blanks are trimmed before both checks, which is why " -x" is refused as dashed. A newline
  // isn't trimmed, so it counts as a host. The user is checked for a dash too, but may be empty.
  const Case cases[] = {{"h", "", true},           {" \t ", "", false},   {"\n", "", true},
                        {"-oProxyCommand=x", "", false}, {" -x", "", false}, {"h", "-oProxyCommand=x", false},
                        {"\u00a0\u3000", "", false},  // spaces of any width are no host
                        {"\u3000-x", "", false}};
  for (const auto& c : cases) {
    SSHProfile p;
    p.host = c.host;
    p.user = c.user;
    EXPECT_EQ(HostsStore::canSave(p), c.can) << c.host << " / " << c.user;
  }
  EXPECT_FALSE(HostsStore::canSave(std::nullopt));
  auto store = make();
  store->beginDraft(std::nullopt);
  // saveDraft applies the check itself, so a draft that can't be saved adds no profile even when
  // it is called directly.
  store->draft.modify([](auto& d) { d->host = "-oProxyCommand=touch /tmp/x"; });
  store->saveDraft();
  EXPECT_TRUE(store->profiles.peek().empty());
}

TEST_F(StoreFixture, AnUndecodableFileIsMovedAsideBeforeAnythingReplacesIt) {
  // The capital P makes auth invalid, and one bad value refuses the whole list, so the good host
  // name would be lost if the next save simply overwrote the file.
  std::ofstream(file) << R"([{"host":"kept","auth":"Password"}])";
  auto store = make();
  EXPECT_TRUE(store->profiles.peek().empty());
  EXPECT_EQ(store->loadFailure.peek(), "Halvo couldn't read your saved hosts. Saving a host starts the list again.");
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    if (e.path().filename().string().starts_with("hosts.json.unreadable-")) aside.push_back(e.path());
  // Exactly one copy, and it must still hold the original text, so that the hosts can be recovered
  // by hand.
  ASSERT_EQ(aside.size(), 1u);
  std::ifstream in(aside[0]);
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("kept"), std::string::npos);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("Halvo hosts: reading hosts.json failed ("), std::string::npos) << log[0];

  // The moved file doesn't block the store: the next change is written to hosts.json as usual once
  // the delay has passed.
  store->upsert(host("new"), std::nullopt);
  clock.advance(HostsStore::kSaveDelay);
  EXPECT_FALSE(store->loadFailure.peek()) << "a save clears the notice";
  EXPECT_NE(fileText().find("new"), std::string::npos);
}

TEST_F(StoreFixture, TheMergedList) {
  auto store = make();
  // Use times 100 and 200 put "later" before "used". Prod and second were never used, so they
  // follow in the order they were given.
  auto used = host("used");
  used.lastUsedAt = 100;
  auto later = host("later");
  later.lastUsedAt = 200;
  store->profiles = std::vector<SSHProfile>{host("Prod"), used, host("second"), later};
  // prod is hidden by the saved Prod, and B repeats b, so the first one stays. Of the rest, a (20)
  // and b (10) lead by latest use. The unused ones sort as a reader expects: É among the E's, and
  // File2 before file10 because 2 is less than 10.
  store->configHosts = std::vector<SSHConfigHost>{{"prod", {}, {}, {}}, {"file10", {}, {}, {}}, {"b", {}, {}, {}},
                                                  {"File2", {}, {}, {}}, {"B", "other", {}, {}}, {"a", {}, {}, {}},
                                                  {"\u00c9clair", {}, {}, {}}};
  store->configLastUsed = std::map<std::string, double>{{"b", 10}, {"a", 20}};
  // Team hosts keep their given order. t2 is dropped for its dashed target and the second t1 for
  // its repeated id. t3 stays although its host is prod: a saved host of that name doesn't hide
  // it.
  store->teamHosts = std::vector<TeamHost>{{"t1", "Build", "h", std::nullopt, std::nullopt},
                                           {"t2", "Evil", "-oProxyCommand=x", std::nullopt, std::nullopt},
                                           {"t1", "Again", "h2", std::nullopt, std::nullopt},
                                           {"t3", "Also prod", "prod", std::nullopt, std::nullopt}};
  std::vector<std::string> names;
  for (const auto& e : store->entries()) names.push_back(e.displayName());
  EXPECT_EQ(names, (std::vector<std::string>{"later", "used", "Prod", "second",  // saved: latest use first
                                             "a", "b", "\u00c9clair", "File2", "file10",  // a saved Prod hides prod; by the language
                                             "Build", "Also prod"}));           // team: ids once, no dash targets
}

// Names match whatever their alphabet's case: a saved "ÉCOLE" hides the configured "école",
// and a configured host written again in another case (Greek, Cyrillic) shows once, first
// as written.
TEST_F(StoreFixture, TheMergedListMatchesNamesInEveryAlphabetsCase) {
  auto store = make();
  store->profiles = std::vector<SSHProfile>{host("\u00c9COLE")};
  // Five configured hosts come down to two: école is hidden by the saved ÉCOLE, and the fourth and
  // fifth repeat the second and third in another case. Folding only ASCII letters would leave all
  // five.
  store->configHosts = std::vector<SSHConfigHost>{{"\u00e9cole", {}, {}, {}},
                                                  {"\u0394elta", {}, {}, {}},
                                                  {"\u0421\u0435\u0440\u0432\u0435\u0440", {}, {}, {}},
                                                  {"\u03b4elta", {}, {}, {}},
                                                  {"\u0421\u0415\u0420\u0412\u0415\u0420", {}, {}, {}}};
  // The use times settle the order of the two, so the expectation doesn't depend on how Greek and
  // Cyrillic sort against each other.
  store->configLastUsed = std::map<std::string, double>{{"\u0394elta", 20}, {"\u0421\u0435\u0440\u0432\u0435\u0440", 10}};
  std::vector<std::string> names;
  for (const auto& e : store->entries()) names.push_back(e.displayName());
  EXPECT_EQ(names, (std::vector<std::string>{"\u00c9COLE", "\u0394elta", "\u0421\u0435\u0440\u0432\u0435\u0440"}));
}

TEST_F(StoreFixture, ConfigurationRefreshReadsOnlyWhenSomethingChanged) {
  const auto config = dir / "home" / ".ssh" / "config";
  // The relative Include is looked up beside the config file, so the two files give the two hosts
  // a and x.
  std::ofstream(config) << "Include conf.d/*\nHost a\n";
  fs::create_directories(config.parent_path() / "conf.d");
  std::ofstream(config.parent_path() / "conf.d" / "x") << "Host x\n";
  auto store = make();
  store->refreshConfig();
  store->refreshConfig();
  EXPECT_EQ(store->configReads(), 1);
  EXPECT_EQ(store->configHosts.peek().size(), 2u);
  // Only the included file changes. A check that looked at the main config alone would miss it and
  // keep the old list.
  std::ofstream(config.parent_path() / "conf.d" / "x") << "Host x y\n";
  store->refreshConfig();
  EXPECT_EQ(store->configReads(), 2) << "a touched included file is read again";
  EXPECT_EQ(store->configHosts.peek().size(), 3u);

  // A lone \xe9 byte is not valid UTF-8. The three refreshes each try again, taking the count from
  // 2 to 5, but the repeated failure adds a single log line. The earlier hosts are dropped rather
  // than shown as current.
  std::ofstream(config) << "Host caf\xe9\n";
  for (int i = 0; i < 3; ++i) store->refreshConfig();
  EXPECT_EQ(store->configError.peek(), "Couldn't read ~/.ssh/config: it isn't UTF-8 text");
  EXPECT_TRUE(store->configHosts.peek().empty());
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.starts_with("Halvo hosts: reading ~/.ssh/config failed"); }),
            1) << "the same failure is logged once";
  EXPECT_EQ(store->configReads(), 5) << "after a failure every refresh reads";

  fs::remove(config);
  store->refreshConfig();
  EXPECT_FALSE(store->configError.peek()) << "a deleted file empties the list without a sentence";
  EXPECT_TRUE(store->configHosts.peek().empty());
}

TEST_F(StoreFixture, DefaultTerminal) {
  auto store = make();
  auto p = host("h");
  EXPECT_EQ(store->defaultTerminalID(), "com.apple.Terminal");
  EXPECT_EQ(store->terminal(HostEntry{p}), HostTerminal::terminal);
  // The choice falls through three steps: the host's own terminal, then the default, then
  // Terminal. An id that matches no known terminal is passed over at either step.
  store->setDefaultTerminalID("dev.warp.Warp-Stable");
  EXPECT_EQ(store->terminal(HostEntry{p}), HostTerminal::warp);
  p.terminalID = "org.tabby";
  EXPECT_EQ(store->terminal(HostEntry{p}), HostTerminal::tabby);
  p.terminalID = "com.example.unknown";
  EXPECT_EQ(store->terminal(HostEntry{p}), HostTerminal::warp) << "an unknown own terminal: the default";
  store->setDefaultTerminalID("com.example.unknown");
  EXPECT_EQ(store->terminal(HostEntry{SSHConfigHost{"a", {}, {}, {}}}), HostTerminal::terminal);
}

TEST_F(StoreFixture, ConnectingASavedHost) {
  auto store = make();
  auto key = host("h", "u", 2222);
  key.auth = SSHProfile::Auth::key;
  key.keyPath = "~/.ssh/id ed";
  store->upsert(key, std::nullopt);
  // A launch that succeeds carries the terminal and an empty sentence; sentences are for failures.
  EXPECT_EQ(connect(*store, HostEntry{key}), (HostsStore::ConnectResult{ConnectKind::launched, HostTerminal::terminal, {}}));
  ASSERT_EQ(terminals.starts.size(), 1u);
  // The words after -e are separate arguments, so the key path keeps its space unquoted and has
  // its tilde replaced by the fixture's home.
  EXPECT_EQ(terminals.starts[0].arguments,
            (std::vector<std::string>{"-e", "ssh", "-p", "2222", "-i", (dir / "home").string() + "/.ssh/id ed", "u@h"}));
  EXPECT_TRUE(store->profiles.peek().front().lastUsedAt) << "a launch marks the host used";

  // A password host must have its password on the clipboard before the terminal starts. A missing
  // password and a refused copy therefore both end with the count of starts still at 1, the launch
  // of the first host.
  auto pw = host("pw", "u");
  pw.auth = SSHProfile::Auth::password;
  store->upsert(pw, std::nullopt);
  auto r = connect(*store, HostEntry{pw});
  EXPECT_EQ(r, HostsStore::ConnectResult::failure("No password stored for this host. Edit the profile to set one."));
  EXPECT_EQ(HostsStore::feedback(r), (HostsReading::Feedback{r.sentence, true}));
  EXPECT_EQ(terminals.starts.size(), 1u) << "nothing starts without the password";
  EXPECT_TRUE(copiedSecrets.empty());

  keychain[pw.passwordAccount()] = "hunter2";
  pasteboardRefuses = true;
  EXPECT_EQ(connect(*store, HostEntry{pw}),
            HostsStore::ConnectResult::failure("Couldn't copy the password: macOS refused the clipboard. Try again."));
  EXPECT_EQ(terminals.starts.size(), 1u);
  pasteboardRefuses = false;
  r = connect(*store, HostEntry{pw});
  EXPECT_EQ(r.kind, ConnectKind::launchedPasswordCopied);
  EXPECT_EQ(HostsStore::feedback(r)->text, "Password copied, paste at the prompt");
  EXPECT_EQ(copiedSecrets, std::vector<std::string>{"hunter2"});
  EXPECT_TRUE(copiedText.empty()) << "the command is not on the clipboard";

  // The terminal is installed but its start fails, which gives a different sentence from one that
  // isn't installed.
  terminals.startsSucceed = false;
  EXPECT_EQ(connect(*store, HostEntry{key}),
            HostsStore::ConnectResult::failure("Terminal didn't answer. Try again, or pick another terminal."));
}

TEST_F(StoreFixture, ConnectOutcomesByTerminal) {
  auto store = make();
  terminals.installed[HostTerminal::warp] = true;
  terminals.installed[HostTerminal::ghostty] = true;
  auto p = host("it's h", "u");
  p.terminalID = "dev.warp.Warp-Stable";
  store->upsert(p, std::nullopt);
  auto r = connect(*store, HostEntry{p});
  // Warp isn't handed the command to run, so the shell line is copied for pasting. Being text for
  // a shell, it is quoted as a whole: u@it's h becomes 'u@it'\''s h'. The copy still marks the
  // host as used.
  EXPECT_EQ(r.kind, ConnectKind::commandCopied);
  EXPECT_EQ(HostsStore::feedback(r)->text, "Command copied, paste in Warp");
  EXPECT_EQ(copiedText, std::vector<std::string>{"ssh 'u@it'\\''s h'"});
  EXPECT_TRUE(store->profiles.peek().front().lastUsedAt);

  // The profile is changed here but not saved again, so the terminal must come from the entry
  // passed in and not from the stored copy.
  p.terminalID = "com.mitchellh.ghostty";
  EXPECT_EQ(connect(*store, HostEntry{p}).kind, ConnectKind::launched);
  EXPECT_EQ(terminals.starts.back().arguments, (std::vector<std::string>{"-e", "ssh", "u@it's h"}))
      << "Ghostty gets the words, not the quoted line split at spaces";

  // The advice depends on where the terminal came from: a host's own choice is changed on that
  // host, while the default is changed below the list.
  p.terminalID = "com.googlecode.iterm2";
  EXPECT_EQ(connect(*store, HostEntry{p}),
            HostsStore::ConnectResult::failure("iTerm2 isn't installed. Pick another terminal for this host."));
  store->setDefaultTerminalID("org.tabby");
  EXPECT_EQ(connect(*store, HostEntry{SSHConfigHost{"a", {}, {}, {}}}),
            HostsStore::ConnectResult::failure("Tabby isn't installed. Pick another terminal below."));
  EXPECT_NE(log.back().find("connecting to \u2039a\u203a failed (Tabby isn't installed"), std::string::npos) << log.back();
}

TEST_F(StoreFixture, ConfiguredAndTeamHostsPassTheirTargetAlone) {
  auto store = make();
  // Only the alias is passed, since ssh reads address, user and port for it from its own
  // configuration. The team host below has no such entry, so its port and user must be spelled
  // out.
  EXPECT_EQ(connect(*store, HostEntry{SSHConfigHost{"db", "10.0.0.1", "me", 2200}}).kind, ConnectKind::launched);
  EXPECT_EQ(terminals.starts.back().arguments, (std::vector<std::string>{"-e", "ssh", "db"}));
  // A configured host has no saved profile to mark, so its last use is kept by alias.
  EXPECT_TRUE(store->configLastUsed.peek().contains("db"));
  EXPECT_EQ(connect(*store, HostEntry{TeamHost{"t", "T", "h", "ci", 2222}}).kind, ConnectKind::launched);
  EXPECT_EQ(terminals.starts.back().arguments, (std::vector<std::string>{"-e", "ssh", "-p", "2222", "ci@h"}));
}

TEST_F(StoreFixture, ADashedHostFromAHandEditedFileNeverReachesSsh) {
  // Loading accepts both hosts, one with a dashed host and one with a dashed user, because
  // decoding doesn't look for dashes. Such a file never passes canSave, so connecting has to check
  // again before it builds any arguments.
  std::ofstream(file) << R"([{"host":"-oProxyCommand=touch /tmp/pwned","name":"x"},{"host":"h","user":"-oX"}])";
  auto store = make();
  ASSERT_EQ(store->profiles.peek().size(), 2u);
  for (const auto& p : store->profiles.peek())
    EXPECT_EQ(connect(*store, HostEntry{p}),
              HostsStore::ConnectResult::failure("This host can't start with a dash. Edit the profile to fix it."));
  EXPECT_TRUE(terminals.starts.empty());
}

}  // namespace
}  // namespace halvo
