/*
 * Drives the account, security, Confirm, browser sign-in, mail and feedback routes through the
 * fixture's request helpers and checks the replies, the database rows and the mailbox files. State
 * runs through shared fixture members: clockMs is the time that tokens, codes and pauses are
 * measured against, peer is the local client a request comes from, and store and folder hold what
 * the services keep. A usual path is signIn for a session, confirmToken for a signed permission,
 * then the guarded route with that token in its header. Expiry is tested by adding to clockMs, so
 * the order of clock steps and requests within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>

#include "account/ConfirmClient.hpp"
#include "platform/crypto/Base32.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "platform/crypto/P256.hpp"
#include "services/AccountRoutes.hpp"
#include "services/tests/ServicesFixture.hpp"

namespace halvo::services {
namespace {

using nlohmann::json;
using testing::ServicesFixture;

// Helpers here check with EXPECT, not ASSERT: a fatal gtest assertion returns from the function
// without a value, which a helper returning a token or a reply cannot do. A failed step is
// reported, and the helper still hands back what it has, often an empty string.
class AccountRoutesTest : public ServicesFixture {
 protected:
  // One key pair for the whole test, since gtest builds a new fixture object for each one.
  // Registering the device again in the same test therefore sends the same public key.
  platform::P256PrivateKey deviceKey = platform::P256PrivateKey::generate();
  // The id goes into the signed message as well as into the request body, so both must use this
  // same value. Within one test only one account can hold it; another that tries to register it
  // gets 409.
  const std::string deviceId = "D3V1CE";

  // A Confirm token for the action, through the device key as ConfirmClient asks for one.
  std::string confirmToken(const std::string& session, ConfirmAction action) {
    // The key is registered on each call, so a test may ask for several tokens without tracking
    // whether the device is known. This works for repeated calls with sessions of the same
    // account.
    auto registered = post("/account/confirm/device/key",
                           {{"deviceId", deviceId}, {"label", "desk"}, {"pub", platform::base64Encode(deviceKey.publicKey().x963())}},
                           session);
    EXPECT_EQ(registered.status, 200) << registered.body;
    // The signature covers the device id, the action and the time, so the ts posted below must be
    // the very clockMs that was signed. Moving the clock between the two would make the message
    // and the body disagree.
    auto sig = deviceKey.sign(confirmMessage(deviceId, action, clockMs));
    auto r = post("/account/confirm/device",
                  {{"deviceId", deviceId}, {"action", std::string(rawValue(action))}, {"ts", clockMs},
                   {"sig", platform::base64Encode(sig)}},
                  session);
    EXPECT_EQ(r.status, 200) << r.body;
    // A reply without a token gives an empty string instead of throwing, so the failure shows in
    // the status check above and again in the route that the empty token is offered to.
    return parsed(r).value("token", "");
  }
  // Two-step turned on through the security routes; its key and backup codes.
  std::pair<platform::Bytes, std::vector<std::string>> turnOnTwoStep(const std::string& session) {
    // Starting needs a Confirm token for twostepOn, while enabling needs only the session and a
    // valid code. Two-step is on only after the second request, which is also the one that returns
    // the backup codes.
    auto started = post("/account/security/twostep/start", json::object(), session,
                        {{"x-halvo-confirm", confirmToken(session, ConfirmAction::twostepOn)}});
    EXPECT_EQ(started.status, 200) << started.body;
    auto key = platform::base32Decode(parsed(started).value("secret", ""));
    EXPECT_TRUE(key);
    // Codes are counted in steps of 30 seconds: at clockMs 90,000 the step is 3, and it stays 3
    // until 120,000. Dividing the fixture's clock instead of the real one keeps the code in step
    // with the service.
    auto enabled = post("/account/security/twostep/enable", {{"code", totpCode(*key, clockMs / 30'000)}}, session);
    EXPECT_EQ(enabled.status, 200) << enabled.body;
    return {*key, parsed(enabled)["backupCodes"].get<std::vector<std::string>>()};
  }
  // The browser door's page posted as its form posts: the fields as a form body.
  ServiceReply doorPost(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
    // Values are percent-encoded byte by byte, with only letters and digits left as they are:
    // "a@b" becomes "a%40b" and a space becomes "%20". Field names are written as given, so they
    // must need no encoding.
    std::string body;
    for (const auto& [name, value] : fields) {
      if (!body.empty()) body += '&';
      body += name + '=';
      // Reading the bytes as unsigned keeps std::isalnum defined for values above 127, and keeps
      // "%02X" to two digits so that the percent sign, the digits and the end byte fit in four
      // chars.
      for (unsigned char c : value) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        body += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
      }
    }
    return send("POST", path, body, {{"content-type", "application/x-www-form-urlencoded"}});
  }
  // The challenge is the base64url form of the verifier's SHA-256. The start page sees only this
  // hash, and the handoff later needs the verifier itself, which ties a code to whoever began the
  // sign-in.
  static std::string doorChallenge(const std::string& verifier) {
    return platform::base64URLEncode(platform::sha256(platform::Bytes(verifier.begin(), verifier.end())));
  }
  // The code the page hands out, or empty when it hands none out.
  static std::string doorCode(const ServiceReply& page) {
    // The marker is 18 characters long, which is where the 18 comes from. With the marker at 100
    // and the next double quote at 130, the code starts at 118 and is 12 characters long. The link
    // must therefore stand in a double-quoted attribute.
    auto at = page.body.find("halvo://auth?code=");
    if (at == std::string::npos) return {};
    return page.body.substr(at + 18, page.body.find('"', at) - at - 18);
  }
  // The path is a parameter because several doors take the same fields: the google and apple
  // starts and the app connect page are all posted through here.
  ServiceReply signInAtDoor(const std::string& path, const std::string& challenge, const std::string& email,
                            const std::string& password) {
    return doorPost(path, {{"app", "halvo"}, {"challenge", challenge}, {"email", email}, {"password", password}});
  }
  // Counts the sessions of all accounts together, so compare it only with a count taken earlier in
  // the same test. count(*) yields a row even for an empty table, so there is one to read.
  std::int64_t sessionsHeld() { return (*store->one("SELECT count(*) FROM sessions"))->integer(0); }
  // Needs an account whose password is "correct horse" and whose two-step is already on; otherwise
  // the login does not answer 403. Each call signs in anew and returns a fresh handle, which
  // matters because a handle is spent by a successful use.
  std::string pendingAfterPassword(const std::string& email) {
    auto r = post("/auth/login", {{"email", email}, {"password", "correct horse"}});
    EXPECT_EQ(r.status, 403) << r.body;
    EXPECT_EQ(parsed(r).value("error", ""), "twostep_needed");
    return parsed(r).value("pending", "");
  }
};

TEST_F(AccountRoutesTest, AFirstSignInMakesTheAccountAndLaterOnesCheckItsPassword) {
  // The address carries spaces and capitals on purpose: the reply must show it trimmed and
  // lower-cased, and the cases below sign in to the same account by the plain form.
  auto first = post("/auth/login", {{"email", " New@Example.com "}, {"password", "correct horse"}});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(parsed(first)["email"], "new@example.com");
  // This must stop the test when it fails: with nothing said, the loop that looks for the password
  // in the lines would pass without checking anything.
  ASSERT_FALSE(said.empty());
  // The account's line, then its sign-in alert's mail.
  EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                          [](const std::string& l) { return l.find("made the account new@example.com") != std::string::npos; }));
  for (const auto& line : said) EXPECT_EQ(line.find("correct horse"), std::string::npos) << "a password is never said";

  // A null error marks a case that should succeed, for which the loop wants a token instead of an
  // error name. Wrong types and missing fields expect 400, while an address or password that is
  // merely not acceptable expects the same 401 as a wrong password.
  struct Case {
    const char* name;
    json body;
    int status;
    const char* error;
  } cases[] = {
      {"the right password", {{"email", "new@example.com"}, {"password", "correct horse"}}, 200, nullptr},
      {"a wrong password", {{"email", "new@example.com"}, {"password", "wrong horse"}}, 401, "invalid_credentials"},
      {"a password that is a number", {{"email", "new@example.com"}, {"password", 12345678}}, 400, "bad_request"},
      {"no email", {{"password", "correct horse"}}, 400, "bad_request"},
      {"an email that is an array", {{"email", json::array({"a"})}, {"password", "correct horse"}}, 400, "bad_request"},
      {"no @ in the address", {{"email", "nobody"}, {"password", "correct horse"}}, 401, "invalid_credentials"},
      {"a new address with a short password", {{"email", "short@example.com"}, {"password", "abc"}}, 401, "invalid_credentials"},
      // Wide spaces and line separators trim as the app trims them: the same account, not a new one.
      {"the address between other spaces",
       {{"email", "\u00a0NEW@example.com\u3000\u2028"}, {"password", "wrong horse"}},
       401,
       "invalid_credentials"},
      {"the address between other spaces, the right password",
       {{"email", "\u3000New@Example.com\u00a0"}, {"password", "correct horse"}},
       200,
       nullptr},
  };
  // The order of the cases matters, since they share one account. The spaced address is tried with
  // a wrong password and then with the right one: a 200 alone could also come from a newly made
  // account, so it is the 401 that shows the existing one was found.
  for (const auto& c : cases) {
    auto r = post("/auth/login", c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    if (c.error) {
      EXPECT_EQ(parsed(r).value("error", ""), c.error) << c.name;
    }
    if (c.status == 200) {
      EXPECT_FALSE(parsed(r).value("token", "").empty()) << c.name;
    }
  }
  // The capital letter here is U+00CB, bytes C3 8B in UTF-8, and its lower case is U+00EB, bytes
  // C3 AB. Lowering only ASCII bytes would leave it unchanged and the address would not match.
  auto zoe = post("/auth/login", {{"email", "\u2028ZO\u00cb@Example.com\u00a0"}, {"password", "correct horse"}});
  ASSERT_EQ(zoe.status, 200) << zoe.body;
  EXPECT_EQ(parsed(zoe)["email"], "zo\u00eb@example.com") << "letters beyond ASCII lower-case too";
  auto body = send("POST", "/auth/login", "not json");
  EXPECT_EQ(body.status, 400);
}

TEST_F(AccountRoutesTest, WrongPasswordsInARowPauseSigningIn) {
  signIn("a@example.com");
  for (int i = 0; i < kPasswordWrongInARow - 1; ++i)
    EXPECT_EQ(post("/auth/login", {{"email", "a@example.com"}, {"password", "wrong horse"}}).status, 401);
  // The last wrong try that fills the count still answers 401; the pause shows only on the request
  // after it. If the limit were 5, tries one to five give 401 and the sixth gives 429.
  EXPECT_EQ(post("/auth/login", {{"email", "a@example.com"}, {"password", "wrong horse"}}).status, 401);
  // The right password is used here, so the 429 can only come from the pause and not from the
  // password check.
  auto paused = post("/auth/login", {{"email", "a@example.com"}, {"password", "correct horse"}});
  EXPECT_EQ(paused.status, 429);
  EXPECT_EQ(parsed(paused)["error"], "rate_limited");
  // One millisecond past the pause, so the test does not depend on whether the exact end still
  // counts as paused.
  clockMs += kPasswordPauseMs + 1;
  EXPECT_EQ(post("/auth/login", {{"email", "a@example.com"}, {"password", "correct horse"}}).status, 200);
}

// The pause keys on the address and the local client: a stranger's wrong tries pause the
// stranger alone, at either door, and the owner's right password still signs in.
TEST_F(AccountRoutesTest, AStrangersWrongPasswordsPauseOnlyTheStranger) {
  // Setting peer changes which local client the requests after it come from. The numbers only need
  // to differ from each other.
  peer = 1000;  // the owner
  signIn("own@example.com");
  peer = 2000;  // another local user
  for (int i = 0; i < kPasswordWrongInARow; ++i)
    EXPECT_EQ(post("/auth/login", {{"email", "own@example.com"}, {"password", "guess " + std::to_string(i)}}).status, 401);
  EXPECT_EQ(post("/auth/login", {{"email", "own@example.com"}, {"password", "correct horse"}}).status, 429) << "the stranger is paused";
  const std::string challenge = doorChallenge("v");
  // The pause earned at the email door holds at the browser door as well, so both must read the
  // same count for an address and client.
  EXPECT_EQ(signInAtDoor("/auth/oauth/google/start", challenge, "own@example.com", "correct horse").status, 429);
  peer = 1000;
  EXPECT_EQ(post("/auth/login", {{"email", "own@example.com"}, {"password", "correct horse"}}).status, 200) << "the owner was locked out";
  EXPECT_FALSE(doorCode(signInAtDoor("/auth/oauth/google/start", challenge, "own@example.com", "correct horse")).empty());
  // The owner's own count starts where it was: one short of the pause, then paused.
  for (int i = 0; i < kPasswordWrongInARow - 1; ++i) (void)post("/auth/login", {{"email", "own@example.com"}, {"password", "typo horse"}});
  // The right password still works after one wrong try fewer than the limit, which also shows that
  // none of the stranger's tries were added to the owner's count.
  EXPECT_EQ(post("/auth/login", {{"email", "own@example.com"}, {"password", "correct horse"}}).status, 200);
  // With no peer at all, wrong tries are still counted and lead to a pause. The owner's sign-in
  // after it shows that this count is kept apart from that of client 1000.
  peer = std::nullopt;  // a client the kernel does not name counts as one of its own
  for (int i = 0; i < kPasswordWrongInARow; ++i) (void)post("/auth/login", {{"email", "own@example.com"}, {"password", "typo horse"}});
  EXPECT_EQ(post("/auth/login", {{"email", "own@example.com"}, {"password", "correct horse"}}).status, 429);
  peer = 1000;
  EXPECT_EQ(post("/auth/login", {{"email", "own@example.com"}, {"password", "correct horse"}}).status, 200);
}

// Each local client has so many new accounts and anonymous writes in a window: one past the
// limit is refused, another client is not, and the next window opens again.
TEST_F(AccountRoutesTest, NewAccountsAndAnonymousWritesHaveALimitPerLocalClient) {
  // ask gets a running number so that a case can make its requests differ. It returns only the
  // status, which lets one loop serve routes with different bodies.
  struct Case {
    const char* name;
    int limit;
    std::function<int(int)> ask;  // the n-th ask's status
  };
  // Sign-ups use n to get a new address each time, as a repeated one would be a plain sign-in.
  // Reviews use n % 5 to keep stars within 0 to 4. The mail case repeats one address that has no
  // account here and still expects 200.
  const std::vector<Case> cases = {
      {"a sign-up", kMaxSignUpsPerClient,
       [&](int n) { return post("/auth/login", {{"email", "new" + std::to_string(n) + "@example.com"}, {"password", "correct horse"}}).status; }},
      {"a review", kMaxAnonymousWritesPerClient, [&](int n) { return post("/reviews", {{"stars", n % 5}}).status; }},
      {"a mail asked again", kMaxAnonymousWritesPerClient,
       [&](int) { return post("/auth/resend-verification", {{"email", "victim@example.com"}}).status; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The jump also clears what the case before it used up. Two of the cases share one limit
    // constant, so without it they could be counted together.
    clockMs += kClientWindowMs;  // each case in a fresh window
    peer = 3000;
    for (int n = 0; n < c.limit; ++n) ASSERT_EQ(c.ask(n), 200) << n;
    const int past = c.ask(c.limit);
    EXPECT_EQ(past, 429);
    peer = 1000;
    // Asked before the clock moves, so client 3000 is still shut out while this one is served. The
    // numbers limit + 1 and limit + 2 keep these sign-ups on addresses not used before.
    EXPECT_EQ(c.ask(c.limit + 1), 200) << "another client met the first one's limit";
    peer = 3000;
    clockMs += kClientWindowMs;
    EXPECT_EQ(c.ask(c.limit + 2), 200) << "the next window stayed shut";
  }
  // The refused sign-up made no account.
  EXPECT_FALSE(*store->one("SELECT 1 FROM accounts WHERE email = ?", {"new" + std::to_string(kMaxSignUpsPerClient) + "@example.com"}));
}

// Lock signs out everywhere: every session ends and its hint sockets are told; a new sign-in
// reaches only the unlock (status, a Confirm for it, the unlock), never a key for a new Mac;
// once unlocked, the account works again.
TEST_F(AccountRoutesTest, LockEndsEverySessionAndANewOneReachesOnlyTheUnlock) {
  // Collects the account ids passed to the fixture's hook, so the test can count how often a
  // sign-out was announced.
  std::vector<std::int64_t> signedOut;
  accountSignedOutTo = [&](std::int64_t account) { signedOut.push_back(account); };
  auto home = signIn("lock@example.com");
  (void)confirmToken(home, ConfirmAction::accountUnlock);  // this Mac's key is known before the lock
  // A second session of the same account, to show that the lock reaches sessions other than the
  // one that asked for it. The bystander is there to show that it stops at the account.
  auto other = signIn("lock@example.com");
  auto bystander = signIn("bystander@example.com");
  // Locking needs no Confirm token, only a session, whereas unlocking needs both.
  ASSERT_EQ(post("/account/security/lock", json::object(), home).status, 200);
  // Two sessions end but one call is expected: the hook is told about the account and not about
  // each session.
  EXPECT_EQ(signedOut.size(), 1u);
  for (const auto& session : {home, other}) {
    EXPECT_EQ(get("/account/security/status", session).status, 401);
    EXPECT_EQ(get("/v1/vault", session).status, 401);
  }
  EXPECT_EQ(get("/v1/vault", bystander).status, 200) << "another account was signed out";

  auto locked = signIn("lock@example.com");
  // The default error is the one most cases expect, so a row names its own only where it differs.
  // The error is compared only for 423 and is ignored in the row that expects 200.
  struct Case {
    const char* name;
    std::function<ServiceReply()> call;
    int status;
    const char* error = "account_locked";
  };
  // The requests are kept as functions and run in the loop below, so a failure can be reported
  // under the case's name. They hold references to locals, which is fine as long as they are
  // called within this test.
  const std::vector<Case> cases = {
      {"the status", [&] { return get("/account/security/status", locked); }, 200},
      {"a sync", [&] { return get("/v1/items?since=0", locked); }, 423},
      {"a Cloud look", [&] { return get("/v1/cloud/me", locked); }, 423},
      {"a Drop write", [&] { return post("/v1/me/name", {{"name", "x"}}, locked); }, 423},
      {"a feedback report", [&] { return get("/feedback/reports", locked); }, 423},
      {"a key for a new Mac",
       [&] {
         // The key is newly made and its device id unknown to the account. If a locked account
         // took it, that key could then sign for the unlock, and the lock would hold back no one
         // who knows the password.
         return post("/account/confirm/device/key",
                     {{"deviceId", "THIEF"}, {"pub", platform::base64Encode(platform::P256PrivateKey::generate().publicKey().x963())}},
                     locked);
       },
       423},
      {"a Confirm for another action",
       [&] {
         // Here the device is known and the signature is right, so the action alone is what gets
         // refused. This route answers "locked", unlike the "account_locked" of the other refused
         // cases.
         return post("/account/confirm/device",
                     {{"deviceId", deviceId}, {"action", "twostep_on"}, {"ts", clockMs},
                      {"sig", platform::base64Encode(deviceKey.sign(confirmMessage(deviceId, ConfirmAction::twostepOn, clockMs)))}},
                     locked);
       },
       423, "locked"},
  };
  for (const auto& c : cases) {
    auto r = c.call();
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    if (c.status == 423) {
      EXPECT_EQ(parsed(r)["error"], c.error) << c.name;
    }
  }
  EXPECT_TRUE(parsed(get("/account/security/status", locked)).contains("lockedAt"));
  // Built by hand instead of through confirmToken, since that helper first posts to the key route,
  // which a locked account may not use for a new device. The key registered before the lock is
  // enough.
  const auto sig = deviceKey.sign(confirmMessage(deviceId, ConfirmAction::accountUnlock, clockMs));
  auto confirmed = post("/account/confirm/device",
                        {{"deviceId", deviceId}, {"action", "account_unlock"}, {"ts", clockMs}, {"sig", platform::base64Encode(sig)}}, locked);
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  // The session opened while the account was locked goes on working after the unlock, so no
  // further sign-in is needed for the vault below.
  EXPECT_EQ(post("/account/security/unlock", json::object(), locked, {{"x-halvo-confirm", parsed(confirmed)["token"]}}).status, 200);
  EXPECT_EQ(get("/v1/vault", locked).status, 200);
  EXPECT_FALSE(parsed(get("/account/security/status", locked)).contains("lockedAt"));
}

// A mail goes to its file only once its request commits, and the files go on the services'
// clock, as long after as their lock link works; a file the services did not name stays.
TEST_F(AccountRoutesTest, MailIsWrittenOnlyForACommittedRequestAndPurgedOnTheServicesClock) {
  const auto mailbox = folder / "mailbox";
  // Counts all entries in the mailbox, whether mails or not. The error_code forms make a missing
  // folder count as 0 instead of throwing.
  const auto mails = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(mailbox, ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) ++n;
    return n;
  };
  signIn("mail@example.com");
  ASSERT_EQ(mails(), 1u);
  // A sign-in whose commit fails leaves no mail of a lock link that was never kept.
  ASSERT_TRUE(store->run("CREATE TRIGGER no_more_sessions BEFORE INSERT ON sessions BEGIN SELECT RAISE(ABORT, 'full'); END"));
  // The trigger makes the insert into sessions fail, so the whole request is undone and answers
  // 500. The unchanged count below shows that the mail was not written ahead of the commit.
  EXPECT_EQ(post("/auth/login", {{"email", "mail@example.com"}, {"password", "correct horse"}}).status, 500);
  EXPECT_EQ(mails(), 1u);
  ASSERT_TRUE(store->run("DROP TRIGGER no_more_sessions"));
  { std::ofstream(mailbox / "notes.txt") << "mine"; }
  // Keeps the first mail just inside its time. Were the keep time 100 and the sweep 10, that mail
  // is now 90 old and must still be there.
  clockMs += kMailKeepMs - kSweepEveryMs;
  signIn("mail@example.com");
  // Three entries: the first mail, notes.txt and the mail of this second sign-in.
  EXPECT_EQ(mails(), 3u);
  // In the same numbers the first mail is now 110 old and due to go, while the second is only 20.
  // What should be left is that second mail and notes.txt.
  clockMs += 2 * kSweepEveryMs;
  (void)get("/account");  // any request sweeps, on its minute
  EXPECT_EQ(mails(), 2u) << "the first mail outlived its link";
  EXPECT_TRUE(std::filesystem::exists(mailbox / "notes.txt"));
}

TEST_F(AccountRoutesTest, ASessionEndsAtSignOutForEveryService) {
  auto session = signIn("a@example.com");
  EXPECT_EQ(get("/account/security/status", session).status, 200);
  EXPECT_EQ(get("/v1/vault", session).status, 200);
  EXPECT_EQ(post("/auth/logout", json::object(), session).status, 200);
  // One path from each of several services, all asked with the token that has just been signed
  // out. A service that kept its own memory of sessions would still let it in.
  for (const char* path : {"/account/security/status", "/v1/vault", "/app/team", "/feedback/reports"}) {
    auto r = get(path, session);
    EXPECT_EQ(r.status, 401) << path;
  }
  // An unknown token and no token at all get the same 401 as an ended session.
  EXPECT_EQ(get("/v1/vault", "made-up").status, 401);
  EXPECT_EQ(get("/v1/vault").status, 401);
}

TEST_F(AccountRoutesTest, TwoStepSignInAsksForTheCodeAndChecksItBackupCodesAndThePause) {
  auto session = signIn("two@example.com");
  auto [key, backups] = turnOnTwoStep(session);
  ASSERT_EQ(backups.size(), static_cast<std::size_t>(kBackupCodes));
  auto status = parsed(get("/account/security/status", session));
  EXPECT_EQ(status["twostep"]["on"], true);
  EXPECT_EQ(status["backup"]["left"], kBackupCodes);

  // The right code, at the current step and one either side.
  for (int d : {-1, 0, 1}) {
    // Each round needs its own handle because a success spends it. The code may repeat: for d = 0
    // it is the same one that enabled two-step, and it is accepted again under a new handle.
    auto pending = pendingAfterPassword("two@example.com");
    auto r = post("/auth/twostep", {{"pending", pending}, {"code", totpCode(key, clockMs / 30'000 + d)}});
    EXPECT_EQ(r.status, 200) << d << ": " << r.body;
    EXPECT_EQ(parsed(r)["email"], "two@example.com");
    // A handle works once.
    EXPECT_EQ(parsed(post("/auth/twostep", {{"pending", pending}, {"code", totpCode(key, clockMs / 30'000)}}))["error"],
              "signin_expired");
  }
  // A code from a step eight minutes off says the clock is off.
  auto pending = pendingAfterPassword("two@example.com");
  // Sixteen steps of 30 seconds are 480 seconds, the 8 minutes expected in minutesOff. The code is
  // a real one for another time, which is how the service can tell a wrong clock from a wrong
  // code.
  auto off = post("/auth/twostep", {{"pending", pending}, {"code", totpCode(key, clockMs / 30'000 + 16)}});
  EXPECT_EQ(parsed(off)["error"], "twostep_clock");
  EXPECT_EQ(parsed(off)["minutesOff"], 8);

  // A backup code works once, typed either way.
  std::string typed = backups[0];
  // Removes the dashes and lowers the letters, as a person might type it. The same code is then
  // sent in its printed form and must count as used, so both forms have to be brought to one
  // before comparing.
  typed.erase(std::remove(typed.begin(), typed.end(), '-'), typed.end());
  std::transform(typed.begin(), typed.end(), typed.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_EQ(post("/auth/twostep", {{"pending", pendingAfterPassword("two@example.com")}, {"backup", typed}}).status, 200);
  EXPECT_EQ(parsed(post("/auth/twostep", {{"pending", pendingAfterPassword("two@example.com")}, {"backup", backups[0]}}))["error"],
            "backup_used");

  // Five wrong codes pause the account's two-step sign-in.
  pending = pendingAfterPassword("two@example.com");
  // One handle serves all the wrong tries, since a wrong code does not spend it. With a limit of
  // five, the first four answer "twostep_wrong" and the fifth already answers 429, unlike the
  // password pause, which shows only on the next request.
  for (int i = 1; i < kTwoStepWrongInARow; ++i)
    EXPECT_EQ(parsed(post("/auth/twostep", {{"pending", pending}, {"code", "000000"}}))["error"], "twostep_wrong");
  auto paused = post("/auth/twostep", {{"pending", pending}, {"code", "000000"}});
  EXPECT_EQ(paused.status, 429);
  EXPECT_EQ(parsed(paused)["error"], "twostep_paused");
  // The right code is refused too while the pause lasts, and with the same error, so the answer
  // does not tell whether the code was right.
  EXPECT_EQ(parsed(post("/auth/twostep", {{"pending", pending}, {"code", totpCode(key, clockMs / 30'000)}}))["error"],
            "twostep_paused");

  // An old handle is refused.
  clockMs += kTwoStepPendingMs + 1;
  // The code is worked out again for the moved clock, so it is a valid one and only the age of the
  // handle can be the reason for the refusal.
  EXPECT_EQ(parsed(post("/auth/twostep", {{"pending", pending}, {"code", totpCode(key, clockMs / 30'000)}}))["error"],
            "signin_expired");
}

TEST_F(AccountRoutesTest, LostTwoStepStartsTheSlowPathAndWritesTheMail) {
  auto session = signIn("lost@example.com");
  turnOnTwoStep(session);
  auto pending = pendingAfterPassword("lost@example.com");
  // No session is sent: a person without their codes has only the pending handle from the password
  // step to show.
  auto r = post("/auth/twostep/lost", {{"pending", pending}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(parsed(r)["offAt"], clockMs + kSlowPathMs);
  auto mailbox = folder / "mailbox";
  ASSERT_TRUE(std::filesystem::exists(mailbox));
  // One mail of the slow path, beside the sign-ins' alerts.
  int slowPathMails = 0;
  for (const auto& entry : std::filesystem::directory_iterator(mailbox)) {
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A mail without the sign-in alert's subject adds 1 and an alert adds 0, so the number of
    // alerts does not matter to the check.
    slowPathMails += text.find("Subject: New sign-in to your Halvo account") == std::string::npos;
  }
  EXPECT_EQ(slowPathMails, 1);
  // The next sign-in's answer names the slow path.
  auto again = post("/auth/login", {{"email", "lost@example.com"}, {"password", "correct horse"}});
  // The clock has not moved, so the same offAt as in the first answer is expected. Signing in
  // again neither restarts nor ends the waiting time.
  EXPECT_EQ(parsed(again)["slowPath"]["offAt"], clockMs + kSlowPathMs);
}

TEST_F(AccountRoutesTest, GuardedSecurityRoutesWantAConfirmTokenOfTheirActionUsedOnce) {
  auto session = signIn("guard@example.com");
  // With no Confirm header the answer is "confirm_needed", which tells a client to ask for a
  // token.
  EXPECT_EQ(parsed(post("/account/security/twostep/start", json::object(), session))["error"], "confirm_needed");
  // A token for another action does not open this one.
  auto other = confirmToken(session, ConfirmAction::backupNew);
  EXPECT_EQ(post("/account/security/twostep/start", json::object(), session, {{"x-halvo-confirm", other}}).status, 401);
  auto token = confirmToken(session, ConfirmAction::twostepOn);
  EXPECT_EQ(post("/account/security/twostep/start", json::object(), session, {{"x-halvo-confirm", token}}).status, 200);
  // The token was spent by the successful call just before, so the same request now fails.
  EXPECT_EQ(post("/account/security/twostep/start", json::object(), session, {{"x-halvo-confirm", token}}).status, 401);
  // Another account's session cannot use this account's token.
  auto stranger = signIn("stranger@example.com");
  auto mine = confirmToken(session, ConfirmAction::twostepOn);
  // The token is unused and for the right action; only the account differs. A token is therefore
  // tied to the account it was given to, not just to its action.
  EXPECT_EQ(post("/account/security/twostep/start", json::object(), stranger, {{"x-halvo-confirm", mine}}).status, 401);

  // A signature of another time, another action or another key is refused.
  struct Case {
    const char* name;
    std::int64_t ts;
    const char* action;
    bool otherKey;
    const char* error;
  } cases[] = {
      {"an hour ahead", clockMs + 3'600'000, "twostep_on", false, "confirm_clock"},
      {"signed for another action", clockMs, "backup_new", false, "device_unknown"},
      {"signed by another key", clockMs, "twostep_on", true, "device_unknown"},
  };
  for (const auto& c : cases) {
    auto key = c.otherKey ? platform::P256PrivateKey::generate() : deviceKey;
    // In the first row the signature is right for the time it names, so the refusal comes from the
    // hour's distance to the service's clock. The other two rows share "device_unknown", which
    // does not say whether the key or the action was at fault.
    auto sig = key.sign(confirmMessage(deviceId, *confirmActionFromRaw(c.action), c.ts));
    auto r = post("/account/confirm/device",
                  {{"deviceId", deviceId}, {"action", "twostep_on"}, {"ts", c.ts}, {"sig", platform::base64Encode(sig)}}, session);
    EXPECT_EQ(r.status, 401) << c.name;
    EXPECT_EQ(parsed(r)["error"], c.error) << c.name;
  }
  // A device id another account holds.
  auto taken = post("/account/confirm/device/key",
                    {{"deviceId", deviceId}, {"pub", platform::base64Encode(deviceKey.publicKey().x963())}}, stranger);
  // Even the same public key does not help: the id belongs to the first account, and registering
  // it elsewhere must not move it.
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(parsed(taken)["error"], "device_taken");
}

TEST_F(AccountRoutesTest, TheBrowserDoorsCodeHoldsOnlyWithItsVerifierAndOnlyOnce) {
  const std::string verifier = "a-verifier-of-the-programs-own-making-0123456789";
  const std::string challenge = doorChallenge(verifier);
  auto form = get("/auth/oauth/google/start?app=halvo&challenge=" + challenge + "&caps=paste");
  EXPECT_EQ(form.status, 200);
  EXPECT_NE(form.body.find("<form method=post"), std::string::npos);
  EXPECT_NE(form.body.find("type=password"), std::string::npos);
  auto page = signInAtDoor("/auth/oauth/google/start", challenge, "door@example.com", "correct horse");
  ASSERT_EQ(page.status, 200);
  // rfind with position 0 tests only the start of the string, so a charset after the type is
  // allowed.
  EXPECT_EQ(page.contentType.rfind("text/html", 0), 0u);
  std::string code = doorCode(page);
  ASSERT_FALSE(code.empty()) << page.body;
  EXPECT_NE(page.body.find(">Open Halvo</a>"), std::string::npos);

  // The first handoff shows the code with a wrong verifier. That must spend the code, or verifiers
  // could be tried one after another against the same code.
  EXPECT_EQ(parsed(post("/auth/oauth/handoff", {{"code", code}, {"verifier", "another"}}))["error"], "invalid_handoff");
  // The wrong verifier used the code up.
  EXPECT_EQ(post("/auth/oauth/handoff", {{"code", code}, {"verifier", verifier}}).status, 400);

  // A second code for the same account through the apple path, as the first is gone. The password
  // must now match the one the account was made with.
  code = doorCode(signInAtDoor("/auth/oauth/apple/start", challenge, "door@example.com", "correct horse"));
  auto done = post("/auth/oauth/handoff", {{"code", code}, {"verifier", verifier}});
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(parsed(done)["email"], "door@example.com");
  auto status = parsed(get("/account/security/status", parsed(done)["token"]));
  // Only apple is listed. The google page made the account, but its code was not redeemed, so
  // passing the page by itself does not leave google among the providers.
  EXPECT_EQ(status["providers"], json::array({"apple"}));
  EXPECT_EQ(parsed(post("/auth/oauth/handoff", {{"code", code}, {"verifier", verifier}}))["error"], "invalid_handoff");
  // The account the door made takes its password at the email door too.
  EXPECT_EQ(post("/auth/login", {{"email", "door@example.com"}, {"password", "correct horse"}}).status, 200);

  // A start link that is not whole, or an address to escape into the page.
  for (const std::string& bad : std::vector<std::string>{"/auth/oauth/google/start?app=other&challenge=" + challenge,
                          "/auth/oauth/google/start?app=halvo&challenge=short"}) {
    auto r = get(bad);
    EXPECT_EQ(r.status, 400) << bad;
  }
  // The address is not valid, so the page comes back with an error. If it repeats the address, it
  // must do so escaped, and the raw tag must not be found in the body.
  auto escaped = signInAtDoor("/auth/oauth/google/start", challenge, "<script>", "correct horse");
  EXPECT_EQ(escaped.status, 400);
  EXPECT_EQ(escaped.body.find("<script>"), std::string::npos);
  // The email value decodes to a quote, a closing bracket and a script tag. Put unescaped into the
  // form's value attribute, it would end the attribute and open a tag of its own.
  EXPECT_EQ(get("/auth/oauth/google/start?app=halvo&challenge=" + challenge + "&email=%22%3E%3Cscript%3E").body.find("<script>"),
            std::string::npos);
  // An expired code.
  code = doorCode(signInAtDoor("/auth/oauth/google/start", challenge, "late@example.com", "correct horse"));
  clockMs += kHandoffMs + 1;
  EXPECT_EQ(post("/auth/oauth/handoff", {{"code", code}, {"verifier", verifier}}).status, 400);
}

// The browser door signs in only as the email door does: the address with its password, and
// its two-step code where that is on. Nothing else hands out a code, so no session follows.
TEST_F(AccountRoutesTest, TheBrowserDoorNeverSignsInByAnAddressAlone) {
  const std::string verifier = "another-verifier-of-the-programs-own-making-42";
  const std::string challenge = doorChallenge(verifier);
  const std::string path = "/auth/oauth/google/start";
  // This account has a password other than the helpers' "correct horse", so pendingAfterPassword
  // does not work for it. The two-step part below goes through the door instead.
  auto owner = signIn("own@example.com", "the owners password");
  // Taken after the owner's own sign-in, so any growth in the count comes from the door.
  const std::int64_t before = sessionsHeld();
  // Each row holds the finished page, so the requests run while the table is built, in the order
  // written, before the loop looks at any of them.
  struct Case {
    const char* name;
    ServiceReply page;
    int status;
  } cases[] = {
      {"the address in the link", get(path + "?app=halvo&challenge=" + challenge + "&email=own%40example.com"), 200},
      {"the address posted without a password", doorPost(path, {{"app", "halvo"}, {"challenge", challenge}, {"email", "own@example.com"}}), 400},
      {"an empty password", signInAtDoor(path, challenge, "own@example.com", ""), 400},
      {"a wrong password", signInAtDoor(path, challenge, "own@example.com", "not the owners"), 401},
      {"another account's password", signInAtDoor(path, challenge, "own@example.com", "correct horse"), 401},
      {"the app door with a wrong password", signInAtDoor("/auth/app/connect", challenge, "own@example.com", "nope nope nope"), 401},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.page.status, c.status) << c.name << "\n" << c.page.body;
    EXPECT_TRUE(doorCode(c.page).empty()) << c.name;
  }
  EXPECT_EQ(sessionsHeld(), before);
  // Wrong passwords at the browser door count as they do at the email door.
  for (int i = 0; i < kPasswordWrongInARow - 3; ++i) signInAtDoor(path, challenge, "own@example.com", "still not it");
  // Three rows of the table gave a wrong password; the empty and the missing one answered 400 and
  // do not count. With a limit of 5 the loop adds two more, which makes five, and the right
  // password now meets the pause.
  EXPECT_EQ(signInAtDoor(path, challenge, "own@example.com", "the owners password").status, 429);
  // The pause must be over before the next part, which needs the right password to be accepted.
  clockMs += kPasswordPauseMs + 1;

  // With two-step on, the right password leads to the code's form alone.
  auto [key, backups] = turnOnTwoStep(owner);
  auto asked = signInAtDoor(path, challenge, "own@example.com", "the owners password");
  ASSERT_EQ(asked.status, 200) << asked.body;
  EXPECT_TRUE(doorCode(asked).empty());
  // The marker is 20 characters long and itself ends in a quote, so the search for the closing
  // quote starts at 20 past it. Starting at the marker would find the opening quote instead.
  auto at = asked.body.find("name=pending value=\"");
  ASSERT_NE(at, std::string::npos) << asked.body;
  const std::string pending = asked.body.substr(at + 20, asked.body.find('"', at + 20) - at - 20);
  const std::vector<std::pair<std::string, std::string>> carried{{"app", "halvo"}, {"challenge", challenge}, {"pending", pending}};
  // Copies the carried fields before adding the code, so each call posts the same pending value
  // with just its own code.
  auto with = [&](std::string code) {
    auto fields = carried;
    fields.push_back({"code", std::move(code)});
    return doorPost(path, fields);
  };
  // Forty steps are 20 minutes ahead, far outside the one step either side that is accepted.
  auto wrong = with(totpCode(key, clockMs / 30'000 + 40));
  EXPECT_EQ(wrong.status, 401);
  EXPECT_TRUE(doorCode(wrong).empty());
  EXPECT_TRUE(doorCode(doorPost(path, carried)).empty()) << "no code at all";
  EXPECT_TRUE(doorCode(doorPost(path, {{"app", "halvo"}, {"challenge", challenge}, {"pending", "tp_made-up"}, {"code", totpCode(key, clockMs / 30'000)}})).empty());
  // The same pending value still works after the wrong code and the post without one, so only a
  // success spends it. The page then hands out the code that the handoff turns into a session.
  const std::string code = doorCode(with(totpCode(key, clockMs / 30'000)));
  ASSERT_FALSE(code.empty());
  EXPECT_TRUE(doorCode(with(totpCode(key, clockMs / 30'000))).empty()) << "a pending sign-in is used once";
  auto done = post("/auth/oauth/handoff", {{"code", code}, {"verifier", verifier}});
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(parsed(done)["email"], "own@example.com");
}

TEST_F(AccountRoutesTest, SessionsEndAfterTheirSpanAndPendingRowsGoOnTheirClock) {
  // Two accounts with separate jobs: this session has to outlive the short-lived rows, while the
  // second account leaves behind a pending sign-in and an unused Confirm token. The door sign-in
  // below adds a code that is not redeemed.
  const std::string session = signIn("span@example.com");
  auto two = signIn("two@example.com");
  turnOnTwoStep(two);
  pendingAfterPassword("two@example.com");
  confirmToken(two, ConfirmAction::deleteNow);
  const std::string door = doorChallenge("a-verifier-of-the-programs-own-making-0123456789");
  ASSERT_FALSE(doorCode(signInAtDoor("/auth/oauth/google/start", door, "span@example.com", "correct horse")).empty());
  // SQL cannot bind a table name as a parameter, so it is joined into the text. Pass only names
  // written in this test.
  const auto rows = [&](const char* table) {
    return (*store->one(std::string("SELECT count(*) FROM ") + table))->integer(0);
  };
  // Shows that there is something to purge; otherwise the zeros expected later would prove
  // nothing.
  for (const char* table : {"twostep_pending", "handoffs", "confirm_tokens"}) EXPECT_GT(rows(table), 0) << table;
  // The longest of the three spans makes all the rows overdue, and the extra sweep interval makes
  // sure the next request is due to sweep.
  clockMs += std::max({kTwoStepPendingMs, kHandoffMs, kConfirmTokenMs}) + kSweepEveryMs;
  // This request does two jobs: it shows that the session is still good, and it sets off the
  // sweep. The counts below must therefore come after it.
  EXPECT_EQ(get("/account/security/status", session).status, 200);
  for (const char* table : {"twostep_pending", "handoffs", "confirm_tokens"}) EXPECT_EQ(rows(table), 0) << table;

  // An op id's answer is replayed for kReplayKeepMs, then its row goes.
  const auto challenge = [&] { return post("/v1/challenges", {{"purpose", "token"}}, session, {{"halvo-op", "op-kept"}}); };
  ASSERT_EQ(challenge().status, 200);
  // The one header is the sign of a replay; an answer made anew carries none, as the check after
  // the purge expects.
  EXPECT_EQ(challenge().headers.size(), 1u) << "replayed";
  clockMs += kReplayKeepMs + kSweepEveryMs;
  EXPECT_TRUE(challenge().headers.empty()) << "its replay row was purged";
  // The third call was worked out anew and stored its own answer, so one row is right and not
  // zero. Two challenges were made in all, by the first and third calls, and only the later one
  // should remain.
  EXPECT_EQ(rows("sync_replays"), 1);
  EXPECT_EQ(rows("sync_challenges"), 1) << "the week-old challenge went too";

  // Time has already passed since the sign-ins, so adding the whole span puts the sessions of both
  // accounts past their end.
  clockMs += kSessionMs;
  EXPECT_EQ(get("/account/security/status", session).status, 401) << "a session ends after its span";
  EXPECT_EQ(rows("sessions"), 0);
  // Only the sessions are gone. The account is still there and its password still signs in.
  EXPECT_EQ(post("/auth/login", {{"email", "span@example.com"}, {"password", "correct horse"}}).status, 200);
}

// A mail is written under a name of its own: one deleted from the mailbox is never a reason
// for the next to take another's place.
TEST_F(AccountRoutesTest, AMailNeverTakesAnotherMailsPlace) {
  const auto mailbox = folder / "mailbox";
  // Signing in makes the account and writes its alert, and the second request asks for another
  // mail. The ASSERT leaves only this lambda when it fails, not the whole test.
  const auto remind = [&](const std::string& who) {
    signIn(who);
    ASSERT_EQ(post("/auth/resend-verification", {{"email", who}}).status, 200);
  };
  for (const char* who : {"a@example.com", "b@example.com", "c@example.com"}) remind(who);
  for (const auto& entry : std::filesystem::directory_iterator(mailbox)) {
    std::ifstream in(entry.path());
    std::string first;
    std::getline(in, first);
    // The first line of a mail names its receiver, so this takes out all the mails to one address
    // and leaves a gap among the earliest files.
    if (first == "To: a@example.com") std::filesystem::remove(entry.path());
  }
  // Shows why a name must not come from a count. If each person had two mails in files 1 to 6 and
  // the first two were deleted, four would be left, and the next names, 5 and 6, would overwrite
  // both mails to c.
  remind("d@example.com");
  remind("e@example.com");
  // A set, because one address has more than one mail. Comparing it whole finds a receiver that
  // was lost as well as one that should be gone.
  std::set<std::string> to;
  for (const auto& entry : std::filesystem::directory_iterator(mailbox)) {
    std::ifstream in(entry.path());
    std::string first;
    std::getline(in, first);
    to.insert(first);
  }
  EXPECT_EQ(to, (std::set<std::string>{"To: b@example.com", "To: c@example.com", "To: d@example.com", "To: e@example.com"}));
}

// Sign-in alerts, on for a new account: each sign-in writes a mail with a lock link whose
// page asks first; its post locks the account once; with alerts off no mail is written.
TEST_F(AccountRoutesTest, ASignInAlertMailsALinkThatLocksTheAccountOnce) {
  const auto mailbox = folder / "mailbox";
  // Returns the links of the alert mails alone, passing over other kinds. Directory order is not
  // defined, so use the size, or the single link when there is just one.
  const auto alerts = [&] {
    std::vector<std::string> links;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(mailbox, ec)) {
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.find("Subject: New sign-in to your Halvo account") == std::string::npos) continue;
      // Cuts from the path to the end of the line. What stands before the path is dropped, so the
      // result can be given straight to get.
      const auto at = text.find("/account/lock-link?t=");
      if (at != std::string::npos) links.push_back(text.substr(at, text.find('\n', at) - at));
    }
    return links;
  };
  const auto session = signIn("alert@example.com");
  const auto links = alerts();
  ASSERT_EQ(links.size(), 1u);
  const auto page = get(links[0]);
  EXPECT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("Lock the account"), std::string::npos) << page.body;
  // Opening the link must change nothing, because mail programs and previews may fetch links by
  // themselves. Only the post below locks.
  EXPECT_FALSE(parsed(get("/account/security/status", session)).contains("lockedAt")) << "the page alone locked it";
  // The token starts two characters after the first "t=", which in this path is the query's own.
  // It is put into the form body as it is, so it must consist of characters that need no encoding
  // there.
  const std::string token = links[0].substr(links[0].find("t=") + 2);
  const auto locking = send("POST", "/account/lock-link", "t=" + token, {{"content-type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(locking.status, 200) << locking.body;
  EXPECT_EQ(get("/account/security/status", session).status, 401) << "the lock left the session signed in";
  // Signing in to a locked account is still possible, and it writes an alert as well. That is the
  // second of alert@'s two mails counted further down.
  EXPECT_TRUE(parsed(get("/account/security/status", signIn("alert@example.com"))).contains("lockedAt"));
  // A used token and a made-up one both answer 410, so the reply does not tell them apart.
  EXPECT_EQ(send("POST", "/account/lock-link", "t=" + token, {}).status, 410) << "a used link locked again";
  EXPECT_EQ(get("/account/lock-link?t=ll_made-up").status, 410);

  const auto quiet = signIn("quiet@example.com");
  ASSERT_EQ(alerts().size(), 3u);  // the two of alert@, quiet@'s first
  // Turned off after the first sign-in has already written its alert, so the count must stay at 3
  // through the next one.
  ASSERT_EQ(post("/account/security/alerts", {{"on", false}}, quiet).status, 200);
  (void)signIn("quiet@example.com");
  EXPECT_EQ(alerts().size(), 3u) << "a sign-in with alerts off wrote an alert";
}

TEST_F(AccountRoutesTest, ARestartKeepsAccountsSessionsAndTwoStep) {
  auto session = signIn("kept@example.com");
  auto [key, backups] = turnOnTwoStep(session);
  // The session and the key were taken before this call and are used after it, so they hold only
  // if the services read them back from what was stored. The pending handle is made afterwards;
  // whether one outlasts a restart is not tested.
  open();
  EXPECT_EQ(get("/account/security/status", session).status, 200);
  auto pending = pendingAfterPassword("kept@example.com");
  EXPECT_EQ(post("/auth/twostep", {{"pending", pending}, {"code", totpCode(key, clockMs / 30'000)}}).status, 200);
}

TEST_F(AccountRoutesTest, FeedbackPicturesAreKeptUnderNamesTheServiceMakes) {
  auto session = signIn("fb@example.com");
  // The report's id is chosen by the client and becomes part of the picture's path below, so the
  // service cannot take it as a file name.
  auto report = post("/feedback/reports", {{"id", "7f3a-0001"}, {"kind", "bug"}, {"subject", "the notch"}, {"text", "x"}}, session);
  ASSERT_EQ(report.status, 200) << report.body;
  auto list = parsed(get("/feedback/reports", session));
  ASSERT_EQ(list["reports"].size(), 1u);
  EXPECT_EQ(list["reports"][0]["status"], "received");
  EXPECT_EQ(send("PUT", "/feedback/reports/7f3a-0001/picture", "PNG", {{"authorization", "Bearer " + session},
                                                                       {"content-type", "image/png"}})
                .status,
            200);
  // A report id that climbs out of the folder names no report at all.
  for (const char* trick : {"/feedback/reports/..%2F..%2Fescape/picture", "/feedback/reports/../../escape/picture"}) {
    // One path has the slashes encoded and the other has them plain, since the two can take
    // different ways through path matching. The request is otherwise complete, so the 404 is about
    // the id and not about the session or the type.
    auto r = send("PUT", trick, "PNG", {{"authorization", "Bearer " + session}, {"content-type", "image/png"}});
    EXPECT_EQ(r.status, 404) << trick;
  }
  // A 404 alone would not show that nothing was written, so the whole folder is walked for a file
  // with that name.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find("escape"), std::string::npos) << entry.path();
  // Another account does not see or add to this one's reports.
  auto other = signIn("other@example.com");
  EXPECT_TRUE(parsed(get("/feedback/reports", other))["reports"].empty());
  // The same request worked for the owner. Answering 404 to another account makes the report look
  // like one that does not exist.
  EXPECT_EQ(send("PUT", "/feedback/reports/7f3a-0001/picture", "PNG", {{"authorization", "Bearer " + other},
                                                                       {"content-type", "image/png"}})
                .status,
            404);
}

TEST_F(AccountRoutesTest, ARouteNotServedAnswers501WithASentence) {
  auto session = signIn("a@example.com");
  // The first entry spells out std::pair to give the list its element type; the others are
  // converted to it. The last one is a path that is served for POST, so a method without a handler
  // gets 501 as an unknown path does.
  for (auto [method, path] : {std::pair{"GET", "/drop/v1/unknown"}, {"POST", "/cloud/v1/keep"}, {"DELETE", "/auth/login"}}) {
    // A valid session is sent, so that the 501 cannot be confused with the 401 of a request that
    // is not signed in.
    auto r = send(method, path, "{}", {{"authorization", "Bearer " + session}});
    EXPECT_EQ(r.status, 501) << path;
    EXPECT_NE(parsed(r).value("message", "").find("do not serve"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace halvo::services
