/*
 * Tests sign-in from its PKCE values and page addresses, through callbacks, pasted texts and the
 * exchange with the service, to the list of pending flows. Several tests walk a table of inputs
 * and expected results. Exchange sends real HTTP requests to a loopback server, while Store drives
 * a PendingStore over a manual clock and a vault in memory, so the test itself sets ages and
 * refused writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/KeychainStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "quorvokit/QuorvoSignIn.hpp"
#include "quorvokit/QuorvoSignInStore.hpp"

using namespace halvo;
using namespace halvo::quorvo;
using namespace halvo::quorvo::signin;
using namespace std::chrono_literals;

namespace {

// A verifier of 43 characters is what 32 bytes make in base64url without padding: 256 bits in
// groups of 6 need 43 characters.
TEST(SignInPkce, VerifierChallengeAndBase64url) {
  auto a = makeVerifier(), b = makeVerifier();
  EXPECT_EQ(a.size(), 43u);
  EXPECT_EQ(a.find_first_of("+/="), std::string::npos);
  EXPECT_NE(a, b);
  // RFC 7636, Appendix B.
  EXPECT_EQ(challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // The bits split into the groups 62, 63 and 60, that is "-", "_" and "8": the two characters
  // that differ from plain base64, and no "=" at the end.
  const std::uint8_t bytes[] = {0xFB, 0xFF};
  EXPECT_EQ(base64url(bytes), "-_8");
}

TEST(SignInUrls, StartAndConnectPages) {
  const std::string b = "https://svc.example";
  EXPECT_EQ(startURL(b, Provider::apple, "halvo", "CH"), b + "/auth/oauth/apple/start?app=halvo&challenge=CH");
  // caps joins the address only when the list has something in it; the empty list below gives the
  // same address as no list.
  EXPECT_EQ(startURL(b, Provider::apple, "halvo", "CH", {"paste"}),
            b + "/auth/oauth/apple/start?app=halvo&challenge=CH&caps=paste");
  EXPECT_EQ(startURL(b, Provider::google, "halvo", "CH", {}), b + "/auth/oauth/google/start?app=halvo&challenge=CH");
  EXPECT_EQ(connectURL(b + "/", "halvo", "CH"), b + "/auth/app/connect?app=halvo&challenge=CH");
  EXPECT_EQ(providerFromRaw("google"), Provider::google);
  EXPECT_EQ(providerFromRaw("Google"), std::nullopt);
}

TEST(SignInUrls, CallbacksAreRecognisedAndRead) {
  struct Case {
    const char* url;
    bool callback;
    std::optional<std::string> code, outcome;
  } cases[] = {
      {"halvo://auth?code=abc", true, "abc", std::nullopt},
      {"halvo://AUTH/?code=abc", true, "abc", std::nullopt},
      {"halvo://auth/other?code=abc", false, "abc", std::nullopt},
      {"halvo://passwords", false, std::nullopt, std::nullopt},
      {"halvo:auth?code=abc", false, "abc", std::nullopt},
      {"halvo://auth?code=&outcome=expired", true, std::nullopt, "expired"},
      {"halvo://auth?code=first&code=second", true, "first", std::nullopt},
      {"halvo://auth?code&outcome=x%20y", true, std::nullopt, "x y"},
      {"halvo://auth", true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isAuthCallback(c.url), c.callback) << c.url;
    auto cb = parseCallback(c.url);
    EXPECT_EQ(cb.code, c.code) << c.url;
    EXPECT_EQ(cb.outcome, c.outcome) << c.url;
  }
}

TEST(SignInFailures, Sentences) {
  const std::string page = "halvo.app/account";
  // A refusal word is matched exactly, so "Expired" gets the general sentence. An exchange code
  // without a sentence of its own is quoted in brackets. A cancelled sign-in has nothing to say,
  // hence the optional.
  struct Case {
    Failure failure;
    std::optional<std::string> sentence;
  } cases[] = {
      {Failure::providerRefused("expired"), "That sign-in took too long or was interrupted. Try again."},
      {Failure::providerRefused("failed"), "We could not finish that sign-in. Try again, or use your email and password."},
      {Failure::providerRefused("Expired"), "We could not finish that sign-in. Try again, or use your email and password."},
      {Failure::exchangeFailed("rate_limited"),
       "Too many sign-in attempts from this network. Wait a few minutes, then try again."},
      {Failure::exchangeFailed("http_502"),
       "We could not finish signing you in (http_502). Try again, or use your email and password."},
      {Failure::of(Failure::Kind::cancelled), std::nullopt},
      {Failure::of(Failure::Kind::couldNotOpenBrowser),
       "We could not open your browser. Sign in at halvo.app/account instead, then come back."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.failure.errorDescription(page), c.sentence) << c.failure.code;
}

struct Exchange : ::testing::Test {
  test::LoopbackHttpServer server;
  platform::RunLoop loop;
  platform::CurlHttp http;

  // Makes a plain call of the asynchronous exchange: the task is spawned on the loop, which is
  // then driven until the callback has filled out, for 20 seconds at most.
  ExchangeResult run() {
    std::optional<ExchangeResult> out;
    platform::spawn(loop, exchange(http, "tcode", "verif", server.origin()),
                    [&](ExchangeResult r) { out = std::move(r); });
    EXPECT_TRUE(loop.runUntil([&] { return out.has_value(); }, 20s));
    return *out;
  }
};

TEST_F(Exchange, AnswersAsTheServiceGivesThem) {
  // A 200 is not enough for success: an empty token fails, under the service's own error word
  // where there is one and under "http_" and the status otherwise. A missing email is an empty
  // string, not a failure.
  struct Case {
    int status;
    std::string body;
    ExchangeResult expected;
  } cases[] = {
      {200, R"({"token":"s1"})", Exchanged{"s1", ""}},
      {200, R"({"token":"s1","email":"a@b"})", Exchanged{"s1", "a@b"}},
      {200, R"({"token":""})", std::unexpected(ExchangeError{Failure::exchangeFailed("http_200"), {}})},
      {200, R"({"token":"","error":"nope"})", std::unexpected(ExchangeError{Failure::exchangeFailed("nope"), {}})},
      {429, R"({"error":"rate_limited"})", std::unexpected(ExchangeError{Failure::exchangeFailed("rate_limited"), {}})},
      {502, "<html>bad gateway</html>", std::unexpected(ExchangeError{Failure::exchangeFailed("http_502"), {}})},
  };
  // The answers are queued on one path and used up in order, one for each run, so both loops must
  // walk the table the same way. The drop queued behind them meets the seventh run.
  for (const auto& c : cases) server.answer("POST", "/auth/oauth/handoff", c.status, c.body);
  server.drop("POST", "/auth/oauth/handoff");
  for (const auto& c : cases) EXPECT_EQ(run(), c.expected) << c.body;
  auto sent = server.requests().back();
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.body, R"({"code":"tcode","verifier":"verif"})");
  EXPECT_EQ(run(), std::unexpected(ExchangeError{Failure::of(Failure::Kind::offline), {}}));
}

// g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
TEST(SignInPaste, CodeShape) {
  // A code is "t" and then 10 to 200 ASCII letters, digits, "-" or "_". A closing line break is
  // refused, as isCode does no trimming. The literals with hex escapes are split because the
  // escape would take the "f" that follows as one more digit.
  struct Case {
    std::string text;
    bool code;
  } cases[] = {
      {"t" + std::string(10, 'a'), true},
      {"t" + std::string(9, 'a'), false},
      {"t" + std::string(200, 'a'), true},
      {"t" + std::string(201, 'a'), false},
      {"T" + std::string(10, 'a'), false},
      {"t-_09aZbcde", true},
      {"tabcd\xC3\xA9" "fghij", false},
      {"tabcd fghijk", false},
      {"tabcdefghij\r\n", false},
      {"tabcde\xD9\xA3" "fghij", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isCode(c.text), c.code) << c.text;
}
#pragma GCC diagnostic pop

TEST(SignInPaste, PastedTextsAreReadStrictly) {
  const std::string code = "tAbC-_0123456";
  const std::string api = "https://svc.example";
  using K = Pasted::Kind;
  // Blanks, quotes and angle brackets come off both ends, but a quote inside the code is refused.
  // A link of another known app is named as such, while "other" is nothing at all. A code of the
  // wrong shape spoils the whole text: "code=abc&outcome=expired" is not read as the refusal. On
  // the return page the fields count only after "#".
  struct Case {
    std::string text;
    Pasted expected;
  } cases[] = {
      {code, {K::code, code}},
      {"  \n\"" + code + "\"\t", {K::code, code}},
      {"\xE2\x80\x9C<" + code + ">\xE2\x80\x9D", {K::code, code}},
      {"tAbC\"-_0123456", {}},
      {"halvo://auth?code=" + code, {K::code, code}},
      {"HALVO://auth?code=" + code, {K::code, code}},
      {"vidlo://auth?code=" + code, {K::otherApp, "vidlo"}},
      {"halvo://auth?outcome=expired", {K::refusal, "expired"}},
      {"halvo://auth?code=abc&outcome=expired", {}},
      {"halvo://auth", {}},
      {"halvo://passwords?code=" + code, {}},
      {"other://auth?code=" + code, {}},
      {"https://svc.example/auth/oauth/return#app=halvo&code=" + code, {K::code, code}},
      {"https://SVC.example/auth/oauth/return#app=HALVO&code=" + code, {K::code, code}},
      {"https://svc.example/auth/oauth/return#app=parlo&code=" + code, {K::otherApp, "parlo"}},
      {"https://svc.example/auth/oauth/return#code=" + code, {}},
      {"https://evil.example/auth/oauth/return#app=halvo&code=" + code, {}},
      {"https://svc.example/auth/other#app=halvo&code=" + code, {}},
      {"https://svc.example/auth/oauth/return?app=halvo&code=" + code, {}},
      {"https://svc.example/auth/oauth/return#app=halvo&outcome=cancelled", {K::refusal, "cancelled"}},
      {"", {}},
      {"  \"' ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsePasted(c.text, "halvo", api), c.expected) << c.text;
  EXPECT_EQ(appName("halvo"), "Halvo");
  EXPECT_EQ(copy::pasteUnrecognised("Halvo"),
            "That doesn't look like a sign-in code. On the page, right-click Open Halvo, copy the link, and paste that.");
}

TEST(SignInLog, WordsFromOutside) {
  EXPECT_EQ(logWord("invalid_handoff"), "invalid_handoff");
  EXPECT_EQ(logWord(std::string(41, 'a')), std::string(40, 'a'));
  EXPECT_EQ(logWord("a-b"), "unreadable");
  EXPECT_EQ(logWord("a.b"), "unreadable");
  EXPECT_EQ(logWord("a b"), "unreadable");
  EXPECT_EQ(logWord("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(logWord(""), "");
  // Characters as seen: a letter with its combining mark is one letter, and counts once.
  const std::string decomposed = "e\u0301";
  EXPECT_EQ(logWord("caf" + decomposed), "caf" + decomposed);
  std::string many;
  // Each piece is 3 bytes but one character, so the cut after 40 characters leaves 120 of the 123
  // bytes. A cut at 40 bytes would split a character.
  for (int i = 0; i < 41; ++i) many += decomposed;
  EXPECT_EQ(logWord(many), many.substr(0, 40 * decomposed.size()));
  EXPECT_EQ(logWord("\u0915\u093F"), "\u0915\u093F") << "a consonant with its vowel sign";
  EXPECT_EQ(logWord(std::string(40, 'a') + "\xFF"), std::string(40, 'a')) << "past the cut nothing is judged";
  EXPECT_EQ(logWord("a\xFF"), "unreadable");
}

// ---- pending store

struct Store : ::testing::Test {
  platform::ManualClock clock;
  MemorySignInVault vault;
  std::vector<std::string> lines;
  // Declared last, so that the clock, vault and lines it reaches are built before it and destroyed
  // after it.
  PendingStore store{vault, [this] { return clock.wallNow(); }, [this](const std::string& l) { lines.push_back(l); }};
  StoredFlow flow(std::string v, std::optional<Provider> p = Provider::google) {
    return StoredFlow::make(std::move(v), p, clock.wallNow());
  }
};

TEST_F(Store, LifetimeIsNineHundredSecondsEitherWay) {
  store.push(flow("a"));
  // Exactly 900 seconds is still alive and 900.001 is not. Once the last flow has gone the vault
  // holds no item, rather than an empty list.
  clock.advance(900s);
  EXPECT_EQ(store.flows().size(), 1u);
  clock.advance(1ms);
  EXPECT_TRUE(store.flows().empty());
  EXPECT_EQ(lines.back(), "dropped 1 sign-in flow(s) that ran out");
  EXPECT_FALSE(vault.data.has_value());

  // A start 960 seconds ahead is dropped like one that far behind, so a clock set back does not
  // lengthen a flow's life without limit.
  store.push(StoredFlow::make("future", Provider::apple, clock.wallNow() + 16min));
  EXPECT_TRUE(store.flows().empty());
}

TEST_F(Store, KeepsTheThreeNewestAndRestampsToTheFront) {
  for (auto v : {"a", "b", "c", "d"}) store.push(flow(v));
  auto list = store.flows();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].verifier, "d");
  EXPECT_EQ(list[2].verifier, "b");
  auto decoded = PendingStore::decode(*vault.data);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), 3u);

  // restamp renews startedAt and moves the flow to the front but keeps createdAt. The order is
  // then b, d, c, and pushing c again gives c, b, d with no fourth entry.
  auto created = list[2].createdAt;
  clock.advance(10s);
  auto restamped = store.restamp("b");
  ASSERT_TRUE(restamped);
  EXPECT_EQ(restamped->createdAt, created);
  EXPECT_EQ(restamped->startedAt, clock.wallNow());
  EXPECT_EQ(store.flows().front().verifier, "b");
  EXPECT_EQ(store.restamp("zz"), std::nullopt);

  store.push(flow("c"));  // the same verifier replaces and moves first
  EXPECT_EQ(store.flows().front().verifier, "c");
  EXPECT_EQ(store.flows().size(), 3u);
  store.removeAll();
  EXPECT_FALSE(vault.data.has_value());
}

TEST_F(Store, UnreadableDocumentsStartClean) {
  // Each of these documents gives an empty list and one logged line with the reason. A single bad
  // flow costs the whole list.
  struct Case {
    std::string doc, reason;
  } cases[] = {
      {R"({"v":1,"flows":[]})", "layout version 1, expected 2"},
      {R"({"v":2,"flows":[{"verifier":"a","provider":"github","createdAt":1}]})", "a flow names an unknown provider"},
      {"not json", "the data is not a JSON object"},
  };
  for (const auto& c : cases) {
    vault.data = platform::Bytes(c.doc.begin(), c.doc.end());
    lines.clear();
    EXPECT_TRUE(store.flows().empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "the stored sign-in flows could not be read (" + c.reason + "); starting clean");
  }
}

TEST_F(Store, ARefusingVaultKeepsTheListInMemoryUntilItTakesWritesAgain) {
  // While writes are refused the list lives in the store object alone. The next push that gets
  // through writes the whole list, so the flow pushed during the refusal is saved too.
  vault.refusesWrites = true;
  store.push(flow("a"));
  EXPECT_EQ(lines.back(), "the Keychain refused the sign-in flows; keeping them in memory, so a relaunch will lose them");
  EXPECT_EQ(store.flows().size(), 1u);
  EXPECT_FALSE(vault.data.has_value());
  vault.refusesWrites = false;
  store.push(flow("b"));
  ASSERT_TRUE(vault.data.has_value());
  EXPECT_EQ(PendingStore::decode(*vault.data)->size(), 2u);
}

// The keychain's item: a refused write leaves no item behind, so a relaunch cannot bring
// back the list from before it.
TEST(KeychainSignInVaultTest, ARefusedWriteLeavesNoOlderItem) {
  // Passes each call to the store in memory, except that write fails while refuse is set. remove
  // keeps working then, so the vault is able to delete the older item.
  struct WritesRefused final : platform::KeychainStore {
    platform::MemoryKeychainStore inner;
    bool refuse = false;
    platform::Result<platform::Bytes, platform::KeychainStatus> read(std::string_view s, std::string_view a) override {
      return inner.read(s, a);
    }
    platform::KeychainStatus write(std::string_view s, std::string_view a, platform::ByteView v) override {
      return refuse ? platform::KeychainStatus::ioError : inner.write(s, a, v);
    }
    platform::KeychainStatus compareAndSwap(std::string_view s, std::string_view a,
                                            std::optional<platform::ByteView> e, platform::ByteView v) override {
      return inner.compareAndSwap(s, a, e, v);
    }
    platform::KeychainStatus remove(std::string_view s, std::string_view a) override { return inner.remove(s, a); }
    platform::Result<std::vector<std::string>, platform::KeychainStatus> accounts(std::string_view s) override {
      return inner.accounts(s);
    }
  } store;
  KeychainSignInVault vault(store, "svc", "halvoProviderSignInPending");
  const platform::Bytes older{'a'}, newer{'b'};
  EXPECT_TRUE(vault.save(older));
  EXPECT_EQ(vault.load(), older);
  EXPECT_TRUE(vault.save(newer));
  EXPECT_EQ(vault.load(), newer);
  store.refuse = true;
  // The item held "b" before this call. Afterwards neither value is there: a failed save costs the
  // old one as well.
  EXPECT_FALSE(vault.save(older));
  EXPECT_EQ(vault.load(), std::nullopt);
  EXPECT_TRUE(vault.save(std::nullopt)) << "no item to delete is a success";
}

TEST_F(Store, BrowserDoorRecordsHaveNoProvider) {
  // The log id is the first 8 characters of the challenge, so the verifier stays out of the log.
  auto f = flow("v", std::nullopt);
  EXPECT_EQ(f.door(), "browser");
  EXPECT_EQ(f.pending(), std::nullopt);
  EXPECT_EQ(f.logID(), f.challenge().substr(0, 8));
  store.push(f);
  // A missing provider is left out of the document, not written as null.
  std::string doc(vault.data->begin(), vault.data->end());
  EXPECT_EQ(doc.find("provider"), std::string::npos);
  EXPECT_EQ(store.flows().front(), f);
}

}  // namespace
