/*
 * Drives AccountSignIn against a loopback HTTP server and in-memory key stores, and checks what is
 * sent, stored, published and logged. The base fixture wires the server's origin, the store and
 * the run loop into one account object. A test scripts the server's answers first, then turns the
 * loop until a task ends, then reads back the requests and the stored items. Two derived fixtures
 * change the keychain side: one refuses writes or removals on demand, the other holds writes on a
 * queue until released. The last tests cover an oversized answer and the plain functions for
 * origins and referral links.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "account/AccountSignIn.hpp"
#include "account/TwoStepSignInModel.hpp"
#include "platform/Http.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

// The fixtures configure with this name and read back under it, so a lookup in a test finds what
// the sign-in wrote.
const std::string kService = "com.pelk27w.halvo.unbundled";

// Members are destroyed in reverse order, so signIn, declared last, goes before the client, store,
// loop and vectors that its dependencies point to or capture. Put a new dependency above it.
struct SignIn : ::testing::Test {
  halvo::test::LoopbackHttpServer server;
  platform::RunLoop loop;
  platform::CurlHttp http;
  platform::MemoryKeychainStore store;
  std::vector<std::string> lines;
  std::vector<std::string> opened;
  // Read through a lambda at the time of asking, so a test can set it after SetUp has configured
  // the object.
  bool homebrew = false;
  AccountSignIn signIn;

  void SetUp() override { configure(); }
  void configure() {
    AccountSignInDependencies deps;
    deps.http = &http;
    deps.keychain = AccountKeychain::over(store, kService);
    deps.installedWithHomebrew = [this] { return homebrew; };
    deps.origins.service = server.origin();
    deps.origins.site = "https://halvo.app";
    deps.openURL = [this](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    deps.log = [this](const std::string& l) { lines.push_back(l); };
    // Both logs land in one vector, told apart by the prefix. A search for a leaked secret thus
    // covers the flow's lines too, and lines.back() may come from either.
    deps.flowLog = [this](const std::string& l) { lines.push_back("QuorvoSignIn: " + l); };
    signIn.configure(std::move(deps), loop, store, kService);
  }
  // An absent item and a failed read both give nullopt, so a test that has to tell them apart must
  // read the store itself.
  std::optional<std::string> item(std::string_view account) {
    auto r = store.read(kService, account);
    if (!r) return std::nullopt;
    return std::string(r->begin(), r->end());
  }
  void put(std::string_view account, std::string value) {
    (void)store.write(kService, account, platform::Bytes(value.begin(), value.end()));
  }
  template <class T>
  T run(platform::Task<T> task) {
    // The optional is both the result and the done flag, so T needs no default constructor. The
    // loop is turned on the test's own thread until the callback fills it, for 20 seconds at most.
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&](T v) { out = std::move(v); });
    EXPECT_TRUE(loop.runUntil([&] { return out.has_value(); }, 20s));
    return std::move(*out);
  }
  void run(platform::Task<void> task) {
    bool done = false;
    platform::spawn(loop, std::move(task), [&] { done = true; });
    EXPECT_TRUE(loop.runUntil([&] { return done; }, 20s));
  }
  nlohmann::json body(const halvo::test::LoopbackHttpServer::Request& r) { return nlohmann::json::parse(r.body); }
};

TEST_F(SignIn, AnEmailIsSentStoredAndPublishedTrimmedAndLowerCased) {
  server.answer("POST", "/auth/login", 200, R"({"token":"sess-1"})");
  std::vector<std::optional<std::string>> published;
  // Connecting does not replay the current value: the list checked below holds just the one e-mail
  // the sign-in publishes, with no nullopt in front.
  auto sub = signIn.accountEmailValues().connect([&](const std::optional<std::string>& e) { published.push_back(e); });
  auto result = run(signIn.signIn(" Ann@X.com \n", "  pass word "));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->email, "ann@x.com");
  auto sent = server.requestsTo("POST", "/auth/login").at(0);
  EXPECT_EQ(body(sent), (nlohmann::json{{"email", "ann@x.com"}, {"password", "  pass word "}}));
  EXPECT_EQ(sent.header("authorization"), "");
  EXPECT_EQ(item(kAccountSessionItem), "sess-1");
  EXPECT_EQ(item(kAccountEmailItem), "ann@x.com");
  EXPECT_EQ(published, (std::vector<std::optional<std::string>>{"ann@x.com"}));
  ASSERT_TRUE(signIn.signInFlow()->outcome());
  EXPECT_EQ(signIn.signInFlow()->outcome()->sentence, "Signed in as ann@x.com.");
}

// The error code in the body decides the kind, so invalid_credentials means the same under 401 and
// 500. The two-step answer is stricter: it needs status 403 and a handle that is not empty, or it
// counts as a server fault. A 200 without a token is a server fault as well.
TEST_F(SignIn, RefusalsAreReadByTheirCode) {
  using K = SignInError::Kind;
  struct Case {
    int status;
    std::string body;
    K kind;
  } cases[] = {
      {401, R"({"error":"invalid_credentials"})", K::invalidCredentials},
      {500, R"({"error":"invalid_credentials"})", K::invalidCredentials},
      {403, R"({"error":"email_unverified"})", K::emailUnverified},
      {429, R"({"error":"rate_limited"})", K::rateLimited},
      {429, R"({"error":"too_many_attempts"})", K::rateLimited},
      {200, R"({"email":"a@b"})", K::server},
      {200, "not json", K::server},
      {401, R"({"error":"twostep_needed","pending":"h"})", K::server},
      {403, R"({"error":"twostep_needed","pending":""})", K::server},
      {403, R"({"error":"twostep_needed","pending":"h1"})", K::twostepNeeded},
  };
  // The answers for one path are queued and given out in order, one to a request, so the loop
  // below meets them in the table's order.
  for (const auto& c : cases) server.answer("POST", "/auth/login", c.status, c.body);
  for (const auto& c : cases) {
    auto result = run(signIn.signIn("a@b.c", "pw"));
    ASSERT_FALSE(result) << c.body;
    EXPECT_EQ(result.error().kind, c.kind) << c.body;
  }
  // This is the line of the table's last row, the 403 with handle "h1". A row added after it would
  // change what lines.back() holds.
  EXPECT_EQ(lines.back(), "Halvo Account: sign-in waits for the two-step code (the password was right)");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Halvo Account: sign-in asked for two-step without a handle (status 401); treated as a server fault"),
            lines.end());
  EXPECT_FALSE(item(kAccountSessionItem));

  server.drop("POST", "/auth/login");
  EXPECT_EQ(run(signIn.signIn("a@b.c", "pw")).error().kind, K::network);
  // A blank e-mail or an empty password is refused before anything is sent: the kind is the same
  // as for wrong credentials, but the request count stays where it was.
  auto before = server.requestCount();
  EXPECT_EQ(run(signIn.signIn("   ", "pw")).error().kind, K::invalidCredentials);
  EXPECT_EQ(run(signIn.signIn("a@b.c", "")).error().kind, K::invalidCredentials);
  EXPECT_EQ(server.requestCount(), before);
}

TEST_F(SignIn, TwoStepLeadsToTheModelAndSendsTheDigits) {
  server.answer("POST", "/auth/login", 403, R"({"error":"twostep_needed","pending":"handle-1","ways":["code"]})");
  server.answer("POST", "/auth/twostep", 200, R"({"token":"sess-2"})");
  auto first = run(signIn.signIn("Ann@X.com", "pw"));
  ASSERT_FALSE(first);
  ASSERT_EQ(first.error().kind, SignInError::Kind::twostepNeeded);
  std::optional<SignInResult> finished;
  // The handle from the refusal is what ties the second request to the password already checked.
  // The e-mail goes in as typed, so the lower-cased item found in the store below shows that this
  // road normalises it too.
  auto model = TwoStepSignInModel::over(signIn, *first.error().pending, "Ann@X.com",
                                        [&](const SignInResult& r) { finished = r; });
  // The space, as people type a code in two groups, is dropped before sending: "123 456" goes out
  // as "123456".
  model->code.set("123 456");
  run(model->submit(TwoStepAnswer::fromCode(model->code.peek())));
  ASSERT_TRUE(finished && *finished);
  EXPECT_EQ(body(server.requestsTo("POST", "/auth/twostep").at(0)),
            (nlohmann::json{{"pending", "handle-1"}, {"code", "123456"}}));
  EXPECT_EQ(item(kAccountSessionItem), "sess-2");
  EXPECT_EQ(item(kAccountEmailItem), "ann@x.com");  // the typed e-mail when the answer has none
  EXPECT_EQ(model->code.peek(), "");
  EXPECT_EQ(lines.back(), "Halvo Account: signed in (the password, then the two-step code)");
  // The handle stands for a password that was already accepted, so no log line may carry it.
  for (const auto& l : lines) EXPECT_EQ(l.find("handle-1"), std::string::npos) << l;
}

TEST_F(SignIn, TwoStepRefusalsAndLostCodes) {
  TwoStepPending pending{"h", {}, {"code", "backup"}, std::nullopt};
  server.answer("POST", "/auth/twostep", 401, R"({"error":"backup_used"})");
  // Queued behind the 401 on the same path, so it meets the second submitTwoStep at the end of the
  // test. The twoStepLost call in between has a path of its own and does not use it up.
  server.drop("POST", "/auth/twostep");
  server.answer("POST", "/auth/twostep/lost", 200, R"({"offAt":1772615100000})");
  auto refused = run(signIn.submitTwoStep(pending, "a@b", {TwoStepAnswer::Kind::backup, "7VN4-PJ3R"}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().failure.kind, TwoStepFailure::Kind::backupUsed);
  EXPECT_EQ(lines.back(), "Halvo Account: backup code refused (used before; each works once; status 401)");
  auto lost = run(signIn.twoStepLost(pending));
  ASSERT_TRUE(lost);
  // offAt counts milliseconds since 1970 in UTC. 1772615100 seconds are 20516 days and 32700
  // seconds, which is 09:05 on 4 March 2026, the time the log line spells out.
  EXPECT_EQ(millisFromDate(*lost), 1772615100000);
  EXPECT_EQ(lines.back(),
            "Halvo Account: two-step recovery started (email path; turns off 2026-03-04T09:05:00Z unless cancelled)");
  // A lost connection says nothing about the code, so it is reported as a network failure and
  // logged as not checked, unlike the refusal above.
  auto offline = run(signIn.submitTwoStep(pending, "a@b", {TwoStepAnswer::Kind::code, "123456"}));
  EXPECT_EQ(offline.error().failure.kind, TwoStepFailure::Kind::network);
  EXPECT_EQ(lines.back(), "Halvo Account: two-step code not checked (no answer from the server)");
}

TEST_F(SignIn, SignOutRemovesBothItemsAndTellsTheServiceWithTheOldSession) {
  put(kAccountSessionItem, "old-session");
  put(kAccountEmailItem, "ann@x.com");
  // The fixture's own signIn was configured while the store was still empty. A second object,
  // configured after the items are put there, shows the account being restored at launch.
  AccountSignIn restored;
  {
    AccountSignInDependencies deps;
    deps.http = &http;
    deps.keychain = AccountKeychain::over(store, kService);
    deps.origins.service = server.origin();
    deps.log = [](const std::string&) {};
    deps.flowLog = [](const std::string&) {};
    restored.configure(std::move(deps), loop, store, kService);
  }
  EXPECT_EQ(restored.accountEmail(), "ann@x.com");
  server.answer("POST", "/auth/logout", 200, "{}");
  // Both items and the published e-mail are gone as soon as this returns, with no turn of the loop
  // in between. Just the request to the service is left for later.
  restored.signOut();
  EXPECT_FALSE(item(kAccountSessionItem));
  EXPECT_FALSE(item(kAccountEmailItem));
  EXPECT_EQ(restored.accountEmail(), std::nullopt);
  // The request goes in the background; the server records it on its own thread.
  for (int i = 0; i < 5000 && server.requestsTo("POST", "/auth/logout").empty(); ++i)
    loop.runUntil([] { return false; }, 1ms);
  ASSERT_EQ(server.requestsTo("POST", "/auth/logout").size(), 1u);
  auto logout = server.requestsTo("POST", "/auth/logout").at(0);
  // The session is already out of the store when the request is sent, so signOut has to take hold
  // of it before removing the item.
  EXPECT_EQ(logout.header("authorization"), "Bearer old-session");
  EXPECT_EQ(logout.body, "{}");

  auto before = server.requestCount();
  restored.signOut();  // nothing stored: nothing sent
  // The condition is never true, so this turns the loop for the full 50 ms and gives a stray
  // request time to arrive before the count is compared.
  loop.runUntil([] { return false; }, 50ms);
  EXPECT_EQ(server.requestCount(), before);
}

// A key store that reads, but refuses to store or to remove when told to, as a locked or
// broken keychain does.
struct RefusingKeychainStore final : platform::KeychainStore {
  // Reached directly by the tests, so an item can be seeded or looked at whatever the two flags
  // say.
  platform::MemoryKeychainStore items;
  // The two flags are separate, so a test can refuse new values while old items can still be
  // removed, or the other way round.
  bool refusesWrites = false;
  bool refusesRemovals = false;
  platform::Result<platform::Bytes, platform::KeychainStatus> read(std::string_view service,
                                                                   std::string_view account) override {
    return items.read(service, account);
  }
  platform::KeychainStatus write(std::string_view service, std::string_view account, platform::ByteView value) override {
    return refusesWrites ? platform::KeychainStatus::unavailable : items.write(service, account, value);
  }
  // A swap stores a value too, so it follows the same flag as write. Without that a value could
  // still get in while writes are being refused.
  platform::KeychainStatus compareAndSwap(std::string_view service, std::string_view account,
                                          std::optional<platform::ByteView> expected, platform::ByteView value) override {
    return refusesWrites ? platform::KeychainStatus::unavailable : items.compareAndSwap(service, account, expected, value);
  }
  platform::KeychainStatus remove(std::string_view service, std::string_view account) override {
    return refusesRemovals ? platform::KeychainStatus::unavailable : items.remove(service, account);
  }
  platform::Result<std::vector<std::string>, platform::KeychainStatus> accounts(std::string_view service) override {
    return items.accounts(service);
  }
};

// What the keychain refuses at a sign-out or a sign-in is told and logged, and the session
// it kept is never used again: not in this run, and not at the next launch.
struct SignInOverARefusingKeychain : SignIn {
  RefusingKeychainStore refusing;
  // Besides the keychain, this is the one store that successive account objects share, as settings
  // outlive a run. When the keychain will not let an item go, the knowledge that it is no longer
  // to be used has to survive here.
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  AccountSignIn live;

  // Replaces the base SetUp, so the inherited signIn stays unconfigured here. Tests use live, or
  // an object of their own passed to over().
  void SetUp() override { over(live); }
  void over(AccountSignIn& account) {
    AccountSignInDependencies deps;
    deps.http = &http;
    deps.keychain = AccountKeychain::over(refusing, kService);
    deps.origins.service = server.origin();
    deps.log = [this](const std::string& l) { lines.push_back(l); };
    deps.flowLog = [](const std::string&) {};
    deps.defaults = defaults.get();
    account.configure(std::move(deps), loop, refusing, kService);
  }
  // Writes past the refusing layer, so seeding works even with refusesWrites set.
  void keep(std::string_view account, std::string value) {
    (void)refusing.items.write(kService, account, platform::Bytes(value.begin(), value.end()));
  }
  // A launch after this one, over the same keychain and defaults.
  std::optional<std::string> emailAtTheNextLaunch() {
    // A new object has none of the earlier one's memory, so the answer comes from the shared
    // keychain and defaults alone. A session held just for this run cannot show up here.
    AccountSignIn next;
    over(next);
    return next.accountEmail();
  }
  std::optional<std::string> sessionAtTheNextLaunch() {
    AccountSignIn next;
    over(next);
    return next.storedSession();
  }
  // What Cloud, Drop and feedback read in this run, as the launch hands it to them.
  std::optional<std::string> sessionForFeatures(const AccountSignIn& account) {
    auto keychain = AccountKeychain::over(refusing, kService);
    // Goes round storedSession() and gives the free function the same three sources: the session
    // in memory, the keychain reader and the defaults. Tests compare both, since the two ways of
    // reading must agree.
    return storedAccountSession(account.sessionThisRun(), keychain.readString, defaults.get());
  }
  std::vector<halvo::test::LoopbackHttpServer::Request> logoutsSent(std::size_t expected) {
    // The request goes in the background; the server records it on its own thread.
    for (int i = 0; i < 5000 && server.requestsTo("POST", "/auth/logout").size() < expected; ++i)
      loop.runUntil([] { return false; }, 1ms);
    // The wait ends early once enough have arrived and gives up after 5000 turns of about 1 ms.
    // Whatever came is returned, so the caller has to check the size before indexing.
    return server.requestsTo("POST", "/auth/logout");
  }
};

TEST_F(SignInOverARefusingKeychain, ASignOutTheKeychainWillNotRemoveIsToldAndItsSessionIsNeverUsedAgain) {
  keep(kAccountSessionItem, "old-session");
  keep(kAccountEmailItem, "ann@x.com");
  AccountSignIn restored;
  over(restored);
  ASSERT_EQ(restored.accountEmail(), "ann@x.com");
  // Set only after the restore, so the object starts out signed in as usual and the refusal meets
  // the sign-out alone.
  refusing.refusesRemovals = true;
  restored.signOut();
  EXPECT_TRUE(refusing.items.read(kService, kAccountSessionItem)) << "the keychain kept the item";
  EXPECT_EQ(restored.accountEmail(), std::nullopt);
  ASSERT_TRUE(restored.signInFlow()->outcome());
  EXPECT_EQ(restored.signInFlow()->outcome()->kind, quorvo::QuorvoSignInFlow::Outcome::Kind::failed);
  EXPECT_EQ(restored.signInFlow()->outcome()->sentence, AccountSignIn::kSignOutNotRemovedSentence);
  // Counts exact matches, so the checks below want one line for each item: a missing line and a
  // repeated one both fail. The status number is taken from the enum rather than written out.
  const auto refusedLine = [&](std::string_view item) {
    return std::count(lines.begin(), lines.end(),
                      "Halvo Account: sign-out could not remove " + std::string(item) +
                          " from the keychain (failed(" +
                          std::to_string(platform::statusCode(platform::KeychainStatus::unavailable)) +
                          ")); it is not used again");
  };
  EXPECT_EQ(refusedLine(kAccountSessionItem), 1);
  EXPECT_EQ(refusedLine(kAccountEmailItem), 1);
  EXPECT_EQ(restored.storedSession(), std::nullopt);
  EXPECT_EQ(sessionForFeatures(restored), std::nullopt);
  EXPECT_EQ(emailAtTheNextLaunch(), std::nullopt) << "a person who signed out stays signed out";
}

TEST_F(SignInOverARefusingKeychain, ASessionTheKeychainWillNotKeepLastsThisRunAndTheOldOneIsNotUsed) {
  keep(kAccountSessionItem, "old-session");
  keep(kAccountEmailItem, "old@x.com");
  refusing.refusesWrites = true;
  server.answer("POST", "/auth/login", 200, R"({"token":"new-session"})");
  auto result = run(live.signIn("ann@x.com", "pw"));
  ASSERT_TRUE(result) << result.error().message();
  // A refused write does not fail the sign-in: the server accepted it, so the result is a success
  // that carries sessionKept as false.
  EXPECT_FALSE(result->sessionKept);
  EXPECT_EQ(live.accountEmail(), "ann@x.com");
  ASSERT_TRUE(live.signInFlow()->outcome());
  EXPECT_EQ(live.signInFlow()->outcome()->sentence,
            "Signed in as ann@x.com. " + std::string(AccountSignIn::kSessionNotKeptSentence));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Halvo Account: the keychain did not keep the session (failed(" +
                          std::to_string(platform::statusCode(platform::KeychainStatus::unavailable)) +
                          ")); signed in until Halvo quits"),
            lines.end());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("e-mail") != std::string::npos; }),
            0)
      << "the keychain's own line says a refused write; the sign-in adds none";
  // The session in memory goes before the keychain. If the order were turned round, "old-session"
  // would be read and requests would go out under the earlier account.
  EXPECT_EQ(live.storedSession(), "new-session");
  EXPECT_EQ(sessionForFeatures(live), "new-session") << "this sign-in's session, not the earlier account's";
  // The next launch finds nobody: the new session was never stored, and the old one must not come
  // back in its place.
  EXPECT_EQ(sessionAtTheNextLaunch(), std::nullopt);
  EXPECT_EQ(emailAtTheNextLaunch(), std::nullopt);

  // A sign-in the keychain keeps is stored and read again, in place of the one in memory.
  refusing.refusesWrites = false;
  server.answer("POST", "/auth/login", 200, R"({"token":"kept-session"})");
  auto kept = run(live.signIn("ann@x.com", "pw"));
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->sessionKept);
  EXPECT_EQ(live.signInFlow()->outcome()->sentence, "Signed in as ann@x.com.");
  // Once the keychain has the session, the copy in memory is dropped. One left behind would hide
  // the stored value, as the checks above show that memory is read first.
  EXPECT_EQ(live.sessionThisRun(), std::nullopt);
  EXPECT_EQ(live.storedSession(), "kept-session");
  EXPECT_EQ(sessionForFeatures(live), "kept-session");
  EXPECT_EQ(sessionAtTheNextLaunch(), "kept-session");
  EXPECT_EQ(emailAtTheNextLaunch(), "ann@x.com");
}

TEST_F(SignInOverARefusingKeychain, ASignOutEndsTheSessionKeptForThisRunAndTellsTheServiceWithIt) {
  keep(kAccountSessionItem, "old-session");
  refusing.refusesWrites = true;
  server.answer("POST", "/auth/login", 200, R"({"token":"new-session"})");
  ASSERT_TRUE(run(live.signIn("ann@x.com", "pw")));
  ASSERT_EQ(live.storedSession(), "new-session");
  server.answer("POST", "/auth/logout", 200, "{}");
  live.signOut();
  EXPECT_EQ(live.sessionThisRun(), std::nullopt);
  // With the copy in memory gone, a reader turns to the keychain, where "old-session" was seeded.
  // It must not surface there either, or signing out would bring back an earlier session.
  EXPECT_EQ(live.storedSession(), std::nullopt);
  EXPECT_EQ(sessionForFeatures(live), std::nullopt);
  const auto logouts = logoutsSent(1);
  ASSERT_EQ(logouts.size(), 1u);
  // The service has to end the session that was in use, so the header carries the one from memory
  // and not the seeded one.
  EXPECT_EQ(logouts[0].header("authorization"), "Bearer new-session");
}

TEST_F(SignIn, TheBrowserRoadSignsInOnceAndTheSameCallbackIsNotExchangedAgain) {
  auto flow = signIn.signInFlow();
  homebrew = true;
  ASSERT_EQ(flow->begin(quorvo::signin::Provider::google), std::nullopt);
  ASSERT_EQ(opened.size(), 1u);
  // begin() stores the verifier before the browser comes back, so that the callback can be matched
  // to it. It is decoded here because the expected challenge and the exchange body are both worked
  // out from it.
  auto doc = item(kProviderSignInPendingItem).value_or("");
  auto stored = quorvo::signin::PendingStore::decode(platform::Bytes(doc.begin(), doc.end()));
  ASSERT_TRUE(stored && stored->size() == 1);
  auto challenge = quorvo::signin::challengeFor(stored->front().verifier);
  // The browser is given just the challenge derived from the verifier. The verifier itself first
  // leaves in the exchange below, so seeing this address is not enough to redeem the code.
  EXPECT_EQ(opened[0], server.origin() + "/auth/oauth/google/start?app=halvo&challenge=" + challenge +
                           "&caps=paste&ref=brew");

  server.answer("POST", "/auth/oauth/handoff", 200, R"({"token":"sess-3","email":"Ann@X.com"})");
  const std::string url = "halvo://auth?code=tCode_123456789";
  ASSERT_TRUE(flow->accepts(url));
  auto handled = run(flow->handleCallback(url));
  EXPECT_EQ(handled.kind, quorvo::QuorvoSignInFlow::Handled::Kind::finished);
  EXPECT_EQ(handled.outcome->sentence, "Signed in as ann@x.com.");
  auto exchange = server.requestsTo("POST", "/auth/oauth/handoff");
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_EQ(body(exchange[0]),
            (nlohmann::json{{"code", "tCode_123456789"}, {"verifier", stored->front().verifier}}));
  EXPECT_EQ(item(kAccountSessionItem), "sess-3");
  EXPECT_EQ(signIn.accountEmail(), "ann@x.com");
  EXPECT_FALSE(item(kProviderSignInPendingItem));

  // Finishing removed the pending item, so the same address no longer matches a waiting sign-in.
  // Handling it anyway is ignored and sends no second exchange.
  EXPECT_FALSE(flow->accepts(url));
  EXPECT_EQ(run(flow->handleCallback(url)).kind, quorvo::QuorvoSignInFlow::Handled::Kind::ignored);
  EXPECT_EQ(server.requestsTo("POST", "/auth/oauth/handoff").size(), 1u);
  for (const auto& l : lines) EXPECT_EQ(l.find(stored->front().verifier), std::string::npos) << l;
}

TEST_F(SignIn, ResendVerification) {
  // The result is the HTTP status, or nullopt when the trimmed e-mail is empty and no request is
  // made.
  EXPECT_EQ(run(signIn.resendVerification("  ")), std::nullopt);
  EXPECT_EQ(server.requestCount(), 0u);
  server.answer("POST", "/auth/resend-verification", 202, "");
  EXPECT_EQ(run(signIn.resendVerification(" A@B ")), 202);
  EXPECT_EQ(server.requests().back().body, R"({"email":"a@b"})");
  // Trimming goes beyond ASCII: a no-break space, an ideographic space and a line separator leave
  // nothing to send.
  EXPECT_EQ(run(signIn.resendVerification("\u00a0\u3000\u2028")), std::nullopt);
  // Lower-casing goes beyond ASCII too: U+00C9 becomes U+00E9, so "ÉVA@B" is sent as "éva@b".
  EXPECT_EQ(run(signIn.resendVerification("\u3000\u00c9VA@B\u00a0\u2028")), 202);
  EXPECT_EQ(server.requests().back().body, "{\"email\":\"\u00e9va@b\"}");
}

// A queue that holds what is posted until the test lets it run, on a thread of its own.
struct HeldQueue final : platform::Executor {
  std::mutex mutex;
  std::vector<std::function<void()>> held;
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex);
    held.push_back(std::move(work));
  }
  bool holding() {
    std::lock_guard lock(mutex);
    return !held.empty();
  }
  void release() {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(mutex);
      // The work is taken out under the lock and run without it. A piece of work that posts again
      // would otherwise wait for a mutex its own caller holds; what it posts is kept for the next
      // release. The join means all the work taken has run when this returns.
      work.swap(held);
    }
    std::thread([&work] {
      for (auto& w : work) w();
    }).join();
  }
};

// A sign-in's keychain writes run on the queue the sign-in is given, never on the loop: a
// slow keychain is awaited there, and the sign-in goes on once they have answered. A
// sign-out that comes while they are on their way stands.
struct SignInOffTheLoop : SignIn {
  HeldQueue queue;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::mutex threadsMutex;
  std::vector<std::thread::id> writers;  // the thread of every write that stores a value
  AccountSignIn account;

  void SetUp() override {
    AccountSignInDependencies deps;
    deps.http = &http;
    auto keychain = AccountKeychain::over(store, kService);
    deps.keychain.readString = keychain.readString;
    // Wraps the real write to note the thread it runs on. Calls with an empty value pass through
    // unrecorded, so one made on the loop's thread does not trip the thread check. The inner
    // function is copied in, as the local keychain ends with SetUp.
    deps.keychain.write = [this, write = keychain.write](std::string_view value, std::string_view item) {
      if (!value.empty()) {
        std::lock_guard lock(threadsMutex);
        writers.push_back(std::this_thread::get_id());
      }
      return write(value, item);
    };
    deps.origins.service = server.origin();
    deps.log = [this](const std::string& l) { lines.push_back(l); };
    deps.flowLog = [](const std::string&) {};
    deps.defaults = defaults.get();
    deps.keychainQueue = &queue;
    account.configure(std::move(deps), loop, store, kService);
  }
};

TEST_F(SignInOffTheLoop, TheKeychainWritesAreAwaitedOffTheLoop) {
  struct Case {
    const char* name;
    bool signOutMeanwhile;
    std::optional<std::string> email;    // published once the writes answered
    std::optional<std::string> session;  // as every account-bound reader finds it
  } cases[] = {
      {"kept", false, "ann@x.com", "sess-1"},
      {"signed out meanwhile", true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    writers.clear();
    server.answer("POST", "/auth/login", 200, R"({"token":"sess-1"})");
    server.answer("POST", "/auth/logout", 200, "{}");
    std::optional<SignInResult> out;
    platform::spawn(loop, account.signIn("Ann@X.com", "pw"), [&](SignInResult r) { out = std::move(r); });
    // Stops at whichever comes first. If the sign-in finished without using the queue, the next
    // line fails at once instead of after the 20 seconds.
    ASSERT_TRUE(loop.runUntil([&] { return queue.holding() || out.has_value(); }, 20s));
    ASSERT_TRUE(queue.holding()) << "the writes were not handed to the queue";
    EXPECT_FALSE(out) << "the sign-in went on before the keychain answered";
    EXPECT_EQ(account.accountEmail(), std::nullopt);
    // Comes while the session write is still held, so the write lands after the sign-out. The late
    // value must neither be published nor be found by a reader, and the sign-in ends in an error.
    if (c.signOutMeanwhile) account.signOut();
    queue.release();
    ASSERT_TRUE(loop.runUntil([&] { return out.has_value(); }, 20s));
    ASSERT_EQ(out->has_value(), !c.signOutMeanwhile) << "a sign-in the sign-out overtook is no success";
    if (c.signOutMeanwhile) {
      EXPECT_EQ(out->error().message(), AccountSignIn::kSignedOutMeanwhileSentence);
    }
    EXPECT_TRUE(std::none_of(writers.begin(), writers.end(),
                             [](std::thread::id id) { return id == std::this_thread::get_id(); }))
        << "a write ran on the loop";
    EXPECT_FALSE(writers.empty());
    EXPECT_EQ(account.accountEmail(), c.email);
    EXPECT_EQ(account.storedSession(), c.session);
    auto outcome = account.signInFlow()->outcome();
    EXPECT_EQ(outcome && outcome->kind == quorvo::QuorvoSignInFlow::Outcome::Kind::signedIn, !c.signOutMeanwhile);
    if (!c.signOutMeanwhile) {
      EXPECT_EQ(outcome->sentence, "Signed in as ann@x.com.");
    }
    // Both rows share one account, and the next one expects no e-mail before its writes have run,
    // so each row ends signed out.
    account.signOut();
  }
}

}  // namespace

namespace {

TEST_F(SignIn, AnAnswerOverTheBodyCapReadsAsAnEmptyObject) {
  // The padding alone fills the cap, so the JSON around it pushes the body over. The token is
  // there and well formed, yet the answer counts as having none: a server fault, with nothing
  // stored.
  std::string big = R"({"token":"sess","pad":")" + std::string(platform::kHttpDefaultBodyCapBytes, 'x') + "\"}";
  server.answer("POST", "/auth/login", 200, big);
  auto result = run(signIn.signIn("a@b.c", "pw"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SignInError::Kind::server);
  EXPECT_FALSE(item(kAccountSessionItem));
}

TEST(AccountOriginsTest, OverridesMustBeHttpsOrLoopback) {
  struct Case {
    const char* value;
    std::string expected;
  } cases[] = {
      {"http://127.0.0.1:8123/", "http://127.0.0.1:8123"},
      {"https://staging.example", "https://staging.example"},
      {"http://staging.example", std::string(AccountOrigins::defaultService)},
      {"https://x.example/path", std::string(AccountOrigins::defaultService)},
  };
  // A trailing slash is dropped and plain http is taken for this machine only. An override with
  // another host over http, or with a path, falls back to the default service.
  for (const auto& c : cases) {
    ::setenv("HALVO_ACCOUNT_ORIGIN", c.value, 1);
    std::vector<std::string> lines;
    auto origins = AccountOrigins::fromEnvironment([&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(origins.service, c.expected) << c.value;
    // A refused override is logged and an accepted one is silent, so the log is empty exactly when
    // the expected value is not the default.
    EXPECT_EQ(lines.empty(), c.expected != AccountOrigins::defaultService) << c.value;
  }
  ::unsetenv("HALVO_ACCOUNT_ORIGIN");
  AccountOrigins o;
  // The joining slash is added when the path lacks one and not doubled when it has one, as the
  // next line shows.
  EXPECT_EQ(o.serviceURL("auth/login"), std::string(AccountOrigins::defaultService) + "/auth/login");
  EXPECT_EQ(o.siteURL("/account?goto=signup"), std::string(AccountOrigins::defaultSite) + "/account?goto=signup");
  EXPECT_EQ(o.accountPageText(), "halvo.app/account");
  // A site on a port of this machine is named with it: without it the page is not there.
  o.site = "http://127.0.0.1:4567";
  EXPECT_EQ(o.accountPageText(), "127.0.0.1:4567/account");
  // The domain leaves the port out, unlike the page text above, so the two cannot stand in for
  // each other.
  EXPECT_EQ(o.siteDomain(), "127.0.0.1");
}

TEST(BrewReferral, EveryRefIsReplacedByOne) {
  EXPECT_EQ(withBrewReferral("https://a.example/s?app=halvo"), "https://a.example/s?app=halvo&ref=brew");
  // Both ref values go, wherever they stand in the query, and a single one is added at the end;
  // app keeps its value.
  EXPECT_EQ(withBrewReferral("https://a.example/s?ref=x&app=halvo&ref=y"), "https://a.example/s?app=halvo&ref=brew");
  // The query has to come before the fragment, so the parameter goes in front of "#f" rather than
  // at the end of the text.
  EXPECT_EQ(withBrewReferral("https://a.example/s#f"), "https://a.example/s?ref=brew#f");
  EXPECT_EQ(withBrewReferral("not a url"), "not a url");
}

}  // namespace
