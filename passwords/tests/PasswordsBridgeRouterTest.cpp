// The router over an in-memory vault: who may send what, the page rules, and the
// fill, code, save and search answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "passwords/bridge/PasswordsBridgeRouter.hpp"
#include "passwords/bridge/PasswordsChromiumPairing.hpp"
#include "passwords/vault/FakePasswordsVault.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// Has the form of a Chromium extension id, 32 letters from a to p. It is the one id the router's
// config accepts, so a request from a Chromium peer must carry kOrigin, which is built from it.
constexpr const char* kPinned = "abcdefghijklmnopabcdefghijklmnop";
const std::string kOrigin = std::string("chrome-extension://") + kPinned + "/";
// 32 bytes of base64url, the way an extension sends its key.
constexpr const char* kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

// Records the login ids it is asked for, so an empty `asked` proves that the router answered
// without going to the code source.
class StubCodes final : public PasswordsBridgeCodeSource {
 public:
  std::vector<std::string> asked;
  platform::Task<PasswordsResult<PasswordsBridgeCode>> code(std::string loginID, std::string, bool) override {
    asked.push_back(loginID);
    co_return PasswordsBridgeCode{"123456", PasswordsDate{} + 1800s};
  }
};

// Records the length as the router passes it on, after any limiting, which is how the test of
// "generate" sees what became of the number in the request.
class StubMaker final : public PasswordsBridgePasswordMaker {
 public:
  std::vector<std::pair<std::optional<int>, bool>> asked;
  std::optional<std::string> make(std::optional<int> length, bool words) override {
    asked.emplace_back(length, words);
    return "made-password";
  }
};

// SetUp() leaves the router without services, and wire() adds them; a test that skips wire() sees
// the router as it answers before the vault is open. The pairing and the router log into the same
// `lines`, while the vault keeps its own.
struct RouterFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<FakePasswordsVault> vault;
  std::shared_ptr<PasswordsChromiumPairing::MemoryPairs> pairs = std::make_shared<PasswordsChromiumPairing::MemoryPairs>();
  std::shared_ptr<PasswordsChromiumPairing> pairing;
  std::shared_ptr<StubCodes> codes = std::make_shared<StubCodes>();
  std::shared_ptr<StubMaker> maker = std::make_shared<StubMaker>();
  std::unique_ptr<PasswordsBridgeRouter> router;
  std::vector<std::string> lines;
  std::string loginID, otherID;

  PasswordsBridgePeer autofill{PasswordsBridgePeer::Client::autofill, std::nullopt, std::nullopt};
  PasswordsBridgePeer safari{PasswordsBridgePeer::Client::safari, PasswordsBrowser::safari, "17.4.1"};
  PasswordsBridgePeer chrome{PasswordsBridgePeer::Client::chromium, PasswordsBrowser::chrome, "131.0.6778.86"};
  // A Chromium host whose browser is not known. It may still ping, but a question about a page is
  // refused.
  PasswordsBridgePeer strayHost{PasswordsBridgePeer::Client::chromium, std::nullopt, std::nullopt};

  void SetUp() override {
    FakePasswordsVault::Contents c;
    vault = std::make_shared<FakePasswordsVault>(c, [this] { return clock.wallNow(); });
    // The capital in "Ann" matters: the save test later offers " ANN " and expects it to count as
    // the same user.
    loginID = run(vault->save(draft("Example", "https://example.com", "Ann")))->id;
    otherID = run(vault->save(draft("Other", "https://other.org", "bob")))->id;
    pairing = std::make_shared<PasswordsChromiumPairing>(
        pairs, [this] { return clock.wallNow(); }, [] { return platform::Bytes(16, 7); },
        [this](const std::string& l) { lines.push_back(l); });
    PasswordsBridgeRouter::Config config{pairing, [this] { return clock.wallNow(); }, "1.2 (34)", {kPinned},
                                         [this](const std::string& l) { lines.push_back(l); }};
    router = std::make_unique<PasswordsBridgeRouter>(config);
  }
  // One vault serves as reader, writer and gate, so the unlock state is shared between them.
  // copySecret and isLookalike stay unset; the tests that need them pass in a Services of their
  // own.
  void wire() {
    PasswordsBridgeRouter::Services s;
    s.reader = vault;
    s.writer = vault;
    s.gate = vault;
    s.codes = codes;
    s.maker = maker;
    router->setServices(s);
  }
  // Drains the loop once and unwraps the result, so the task must finish without the clock being
  // advanced.
  template <class T>
  T run(platform::Task<T> task) {
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&out](T v) { out = std::move(v); });
    loop.runUntilIdle();
    return std::move(*out);
  }
  // The peer is handed over beside the request and is not read from its JSON, so a test can send
  // the same message as different clients.
  Json ask(Json request, const PasswordsBridgePeer& peer) { return run(router->route(std::move(request), peer)); }
  static PasswordsLoginDraft draft(std::string title, std::string site, std::string user) {
    PasswordsLoginDraft d;
    d.title = std::move(title);
    d.websites = {std::move(site)};
    d.username = std::move(user);
    // Reads d.title because the parameter `title` has been moved from by now. The login titled
    // "Example" gets the password "pw-Example", which the fill test expects back.
    d.password = "pw-" + d.title;
    return d;
  }
  bool logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

}  // namespace

// A fill answer is its case; only a credential answer also compares what it carries.
TEST(PasswordsFillAnswerEquality, TheCredentialCountsOnlyInACredentialAnswer) {
  using C = PasswordsFillAnswer::Case;
  const PasswordsCredential ann{"id-1", "ann", "pw"}, bob{"id-2", "bob", "pw"};
  EXPECT_EQ((PasswordsFillAnswer{C::credential, ann}), (PasswordsFillAnswer{C::credential, ann}));
  EXPECT_NE((PasswordsFillAnswer{C::credential, ann}), (PasswordsFillAnswer{C::credential, bob}));
  EXPECT_NE((PasswordsFillAnswer{C::credential, ann}), (PasswordsFillAnswer{C::locked, ann}));
  // Both answers are `locked`, so they are equal although one carries ann and the other bob.
  EXPECT_EQ((PasswordsFillAnswer{C::locked, ann}), (PasswordsFillAnswer{C::locked, bob}));
}

TEST_F(RouterFixture, EnvelopesAndClientRules) {
  wire();
  struct Case {
    const char* name;
    Json request;
    PasswordsBridgePeer* peer;
    Json answer;
  };
  const Json badRequest{{"error", "badRequest"}}, notAllowed{{"error", "notAllowed"}};
  // The version may be left out, but when present it must be the number 1: 2, 1.5 and the text "1"
  // are refused. The last row has a valid origin, key and address, so what is left to stop it is
  // the missing pairing.
  std::vector<Case> cases{
      {"no type", Json{{"url", "https://example.com"}}, &autofill, badRequest},
      {"empty type", Json{{"type", ""}}, &autofill, badRequest},
      {"number type", Json{{"type", 3}}, &autofill, badRequest},
      {"v of 2", Json{{"type", "ping"}, {"v", 2}}, &autofill, badRequest},
      {"v as text", Json{{"type", "ping"}, {"v", "1"}}, &autofill, badRequest},
      {"v of 1.5", Json{{"type", "ping"}, {"v", 1.5}}, &autofill, badRequest},
      {"unknown type", Json{{"type", "steal"}}, &autofill, badRequest},
      {"safari pairs", Json{{"type", "pair"}, {"pairKey", kKey}}, &safari, badRequest},
      {"autofill subscribes", Json{{"type", "subscribe"}}, &autofill, badRequest},
      {"chromium without origin", Json{{"type", "ping"}}, &chrome, notAllowed},
      {"chromium from another extension", Json{{"type", "ping"}, {"origin", "chrome-extension://evil/"}}, &chrome, notAllowed},
      {"host of no known browser", Json{{"type", "pageHasLogin"}, {"origin", kOrigin}, {"url", "https://example.com"}},
       &strayHost, notAllowed},
      {"unpaired fill", Json{{"type", "fill"}, {"origin", kOrigin}, {"pairKey", kKey}, {"url", "https://example.com"}, {"loginID", "x"}},
       &chrome, Json{{"error", "notPaired"}}},
  };
  for (auto& c : cases) EXPECT_EQ(ask(c.request, *c.peer), c.answer) << c.name;
  const auto pong = ask(Json{{"type", "ping"}, {"v", 1}}, autofill);
  EXPECT_EQ(pong, (Json{{"type", "pong"}, {"protocol", 1}, {"halvo", "1.2 (34)"}}));
  EXPECT_EQ(ask(Json{{"type", "ping"}, {"origin", kOrigin}}, strayHost)["paired"], false);
}

TEST_F(RouterFixture, PairingByFourWordsThenRequestsPass) {
  wire();
  std::optional<PasswordsChromiumPairing::Request> shown;
  // The handler keeps the request that would be shown to the person; its id is needed for
  // approve() below. `shown` is captured by reference and has to outlive the asks that trigger the
  // handler.
  pairing->setOnRequest([&](const PasswordsChromiumPairing::Request& r) { shown = r; });
  const Json pair{{"type", "pair"}, {"origin", kOrigin}, {"pairKey", kKey}};
  const auto first = ask(pair, chrome);
  ASSERT_EQ(first["type"], "pairing");
  ASSERT_EQ(first["words"].size(), 4u);
  ASSERT_TRUE(shown);
  EXPECT_EQ(ask(pair, chrome)["words"], first["words"]) << "the same key within 300 s keeps its words";
  EXPECT_EQ(ask(Json{{"type", "pair"}, {"origin", kOrigin}, {"pairKey", "short"}}, chrome), (Json{{"error", "badRequest"}}));
  // Stands in for the person accepting the words. From here on the same origin and key are enough,
  // so pairStatus says "paired" and pageHasLogin gets through.
  EXPECT_EQ(pairing->approve(shown->id), PasswordsChromiumPairing::Approval::paired);
  EXPECT_EQ(ask(Json{{"type", "pairStatus"}, {"origin", kOrigin}, {"pairKey", kKey}}, chrome)["type"], "paired");
  const auto logins = ask(Json{{"type", "pageHasLogin"}, {"origin", kOrigin}, {"pairKey", kKey}, {"url", "https://www.example.com/login"}}, chrome);
  EXPECT_EQ(logins["type"], "logins");
  // The log shortens the peer's version 131.0.6778.86 to its first number.
  EXPECT_TRUE(logged("Chrome extension paired (Chrome 131)"));
}

TEST_F(RouterFixture, NotReadyUntilTheVaultIsWired) {
  EXPECT_EQ(ask(Json{{"type", "popupState"}}, autofill), (Json{{"error", "notReady"}}));
  EXPECT_TRUE(logged("bridge answered not ready (popupState from AutoFill; the vault is not open yet)"));
  // A ping needs no vault, so it is answered even before the services are set.
  EXPECT_EQ(ask(Json{{"type", "ping"}}, autofill)["type"], "pong");
}

TEST_F(RouterFixture, PagesAndTheirLogins) {
  wire();
  const auto page = [](const char* url) { return Json{{"type", "pageHasLogin"}, {"url", url}}; };
  // The site has a saved login, yet over http the answer is "insecure" and names none.
  EXPECT_EQ(ask(page("http://example.com/login"), autofill), (Json{{"type", "insecure"}}));
  EXPECT_TRUE(logged("served over http, AutoFill"));
  EXPECT_EQ(ask(page("not an address"), autofill), (Json{{"error", "badRequest"}}));
  EXPECT_EQ(ask(Json{{"type", "pageHasLogin"}}, autofill), (Json{{"error", "badRequest"}}));
  EXPECT_EQ(ask(page("https://nothing.test/"), autofill), (Json{{"type", "none"}}));
  // A subdomain finds the login saved for example.com. The list comes back while the vault is
  // still locked, so it must hold nothing secret: neither the password nor the site hash is in it.
  const auto found = ask(page("https://login.example.com/"), autofill);
  ASSERT_EQ(found["type"], "logins");
  ASSERT_EQ(found["logins"].size(), 1u);
  EXPECT_EQ(found["logins"][0]["id"], loginID);
  EXPECT_FALSE(found["logins"][0].contains("password"));
  EXPECT_FALSE(found["logins"][0].contains("siteHash"));
  EXPECT_TRUE(found["locked"].get<bool>());
  // Runs after all the asks above, so it covers the lines logged for the refused and the http
  // pages as well.
  for (const auto& l : lines) EXPECT_EQ(l.find("example.com"), std::string::npos) << "a site in the clear: " << l;
}

// A free function and not a capturing lambda coroutine: its by-value parameters are kept in the
// coroutine's frame, whereas a lambda's captures stay in the closure object, which may be gone
// when the task runs.
platform::Task<bool> keptSecret(std::vector<std::string>* into, std::string secret) {
  into->push_back(std::move(secret));
  co_return true;
}

// A "copy" that names an address copies only from that page's logins: an address no page
// can be made of (no scheme, over the longest address read) is refused, not read as a copy
// that names none, which would copy from every login.
TEST_F(RouterFixture, ACopyNamingAnAddressNoPageCanBeMadeOfIsRefused) {
  wire();
  std::vector<std::string> copied;
  // Starts from the services already wired and adds copySecret, so the vault and its gate stay in
  // place.
  PasswordsBridgeRouter::Services s = router->services();
  s.copySecret = [&copied](std::string secret) { return keptSecret(&copied, std::move(secret)); };
  router->setServices(s);
  struct Case {
    const char* name;
    std::optional<std::string> url;  // none: no "url" member
    Json answer;
  };
  // The long address has 20 + 8200 = 8220 characters. Text with spaces is not taken for an address
  // at all, so "not an address" is answered like a request without "url", while
  // "example.com/login" and "/login" are refused.
  const std::vector<Case> cases{
      {"no scheme", std::string("example.com/login"), Json{{"error", "badRequest"}}},
      {"a relative path", std::string("/login"), Json{{"error", "badRequest"}}},
      {"over the longest address", "https://example.com/" + std::string(8200, 'a'), Json{{"error", "badRequest"}}},
      {"not an address at all", std::string("not an address"), Json{{"type", "copied"}}},
      {"the page's own address", std::string("https://example.com/login"), Json{{"type", "copied"}}},
      {"no address", std::nullopt, Json{{"type", "copied"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    copied.clear();
    Json request{{"type", "copy"}, {"loginID", loginID}};
    if (c.url) request["url"] = *c.url;
    EXPECT_EQ(ask(request, autofill), c.answer);
    // Checks the effect as well as the answer: a refusal must have copied nothing, and a success
    // exactly one secret.
    EXPECT_EQ(copied.size(), c.answer.contains("error") ? 0u : 1u);
  }
}

TEST_F(RouterFixture, FillsOnlyTheSitesLoginAndCarriesItToTheCode) {
  wire();
  const auto fill = [&](const std::string& id, const char* url) {
    return ask(Json{{"type", "fill"}, {"url", url}, {"loginID", id}}, autofill);
  };
  // The login exists, but it belongs to other.org. The mismatch has to be found before the gate is
  // reached, or the person would be prompted for a fill that cannot happen.
  EXPECT_EQ(fill(otherID, "https://example.com/"), (Json{{"type", "notFound"}})) << "another site's login";
  EXPECT_TRUE(vault->asked().empty()) << "the vault was asked for a login of another site";
  const auto got = fill(loginID, "https://example.com/");
  EXPECT_EQ(got, (Json{{"type", "credential"}, {"loginID", loginID}, {"username", "Ann"}, {"password", "pw-Example"}}));
  // The code follows the login just filled on the site, for 300 seconds.
  vault->contents();
  // The request names no login, so the router takes the one it carries for the site from the fill
  // above. That login has no code linked to it, and the code source is not asked.
  const Json code{{"type", "code"}, {"url", "https://example.com/"}};
  EXPECT_EQ(ask(code, autofill), (Json{{"type", "notFound"}})) << "the login has no linked code";
  EXPECT_TRUE(codes->asked.empty());
  EXPECT_EQ(router->carriedLogin("example.com"), loginID);
  // One second past the 300, so the carried login is forgotten.
  clock.advance(301s);
  EXPECT_EQ(router->carriedLogin("example.com"), std::nullopt);
}

TEST_F(RouterFixture, SearchSaveGenerateAndPopup) {
  wire();
  ASSERT_TRUE(run(vault->save(draft("Café Crème", "https://cafe.test", "zoe"))));
  // Matching ignores outer spaces, case and accents: "  CAFE creme " finds "Café Crème".
  const auto found = ask(Json{{"type", "search"}, {"q", "  CAFE creme "}}, autofill);
  ASSERT_EQ(found["logins"].size(), 1u);
  EXPECT_EQ(found["logins"][0]["title"], "Café Crème");
  EXPECT_EQ(ask(Json{{"type", "search"}, {"q", "   "}}, autofill), (Json{{"error", "badRequest"}}));
  // A no-break space, an ideographic space and a line separator. All three are trimmed like plain
  // spaces, so a query made of them alone is empty and is refused.
  EXPECT_EQ(ask(Json{{"type", "search"}, {"q", "\u00a0\u3000\u2028"}}, autofill), (Json{{"error", "badRequest"}}));
  EXPECT_EQ(ask(Json{{"type", "search"}, {"q", "\u3000CAFE creme\u00a0\u2028"}}, autofill)["logins"].size(), 1u);

  const Json save{{"type", "save"}, {"url", "https://example.com/signup"}, {"username", " ANN "}, {"password", "new"}};
  EXPECT_EQ(ask(save, autofill)["type"], "exists") << "the user name differs only in case";
  Json wide = save;
  wide["username"] = "\u00a0ANN\u3000\u2028";
  EXPECT_EQ(ask(wide, autofill)["type"], "exists") << "the user name trims wide spaces too";
  // Without a title or a user name in the request, the title is taken from the host and the user
  // name is saved as empty.
  const Json fresh{{"type", "save"}, {"url", "https://fresh.test/"}, {"password", "new"}};
  const auto saved = ask(fresh, safari);
  ASSERT_EQ(saved["type"], "saved");
  EXPECT_EQ(saved["login"]["title"], "fresh.test");
  EXPECT_EQ(saved["login"]["username"], "");

  // Whole lengths are held between 8 and 64: 4 gives 8, 1e2 is 100 and gives 64, -3.0 gives 8. A
  // fraction, a text or a number as large as 1e300 counts as no length given. 18446744073709551615
  // is the largest unsigned 64-bit value and must give 64; read as a signed number it would be -1
  // and give 8.
  for (auto [asked, given] : std::vector<std::pair<Json, std::optional<int>>>{
           {Json{{"length", 4}}, 8},
           {Json{{"length", 100}}, 64},
           {Json::object(), std::nullopt},
           // A number written with a fraction counts when it is whole.
           {Json::parse(R"({"length": 12.0})"), 12},
           {Json::parse(R"({"length": 1e2})"), 64},
           {Json::parse(R"({"length": -3.0})"), 8},
           {Json::parse(R"({"length": 12.5})"), std::nullopt},
           {Json::parse(R"({"length": 1e300})"), std::nullopt},
           {Json::parse(R"({"length": 18446744073709551615})"), 64},
           {Json{{"length", "12"}}, std::nullopt}}) {
    maker->asked.clear();
    EXPECT_EQ(ask(Json{{"type", "generate"}, {"rules", asked}}, autofill)["password"], "made-password");
    ASSERT_EQ(maker->asked.size(), 1u);
    EXPECT_EQ(maker->asked[0].first, given) << asked.dump();
  }
  // Comes from the requests that reached the maker without a length. The 20 is not measured on the
  // result, as the stub's "made-password" has 13 characters.
  EXPECT_TRUE(logged("generated a password (20 characters, numbers and symbols)"));

  const auto popup = ask(Json{{"type", "popupState"}, {"url", "http://example.com/"}}, autofill);
  EXPECT_EQ(popup["type"], "popup");
  // The saves and searches above have not unlocked anything, so the popup reports a locked vault
  // and has no unlockedSince.
  EXPECT_EQ(popup["lock"], "locked");
  EXPECT_TRUE(popup["siteLogins"].empty()) << "an http page is not refused, it just has no site logins";
  EXPECT_FALSE(popup.contains("unlockedSince"));
}

TEST_F(RouterFixture, UnlockCancelledAtTouchID) {
  wire();
  vault->setPanel({FakePasswordsVault::Panel::Case::cancels, ""});
  // Cancelling is an ordinary answer with a "type", not an "error", so the sender can tell it from
  // a failed request.
  EXPECT_EQ(ask(Json{{"type", "unlock"}}, safari), (Json{{"type", "cancelled"}}));
  EXPECT_TRUE(logged("Halvo Passwords: did not unlock (cancelled at Touch ID)"));
}

// A page that only resembles a saved site is answered "lookalike", never with its logins.
TEST_F(RouterFixture, APageThatOnlyLooksLikeASavedSiteIsSaidToBeALookalike) {
  wire();
  PasswordsBridgeRouter::Services s;
  s.reader = vault;
  s.writer = vault;
  s.gate = vault;
  // Built over the same vault, so pages are compared with the two sites saved in SetUp(),
  // example.com and other.org.
  s.isLookalike = PasswordsBridgeRouter::vaultLookalike(vault);
  router->setServices(s);
  // The real site and its www form must still get their logins. A saved name inside the registered
  // name, as in example-login.net, is a lookalike, but example.org.evil.test, where it is merely a
  // leading label, is not.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"https://example.com/login", "logins"},
      {"https://www.example.com/", "logins"},
      {"https://examp1e.com/", "lookalike"},       // a one for the l
      {"https://exarnple.com/", "lookalike"},      // "rn" for "m"
      {"https://exampie.com/", "lookalike"},       // an i for the l
      {"https://0ther.org/", "lookalike"},         // a zero for the o
      {"https://example-login.net/", "lookalike"}, // the saved name inside another
      {"https://example.net/", "lookalike"},       // the same name under another suffix
      {"https://example.org.evil.test/", "none"},
      {"https://unrelated.net/", "none"},
  };
  for (const auto& [url, type] : cases) {
    const Json answer = ask(Json{{"type", "pageHasLogin"}, {"url", url}}, autofill);
    // value() falls back to an empty string, so an error answer, which has no "type", fails the
    // comparison and does not throw.
    EXPECT_EQ(answer.value("type", ""), type) << url << " " << answer.dump();
  }
  // Letters of other scripts ("ex\u0430mple", "\u0435x\u0430mpl\u0435") come as punycode, which
  // the site match never converts: such a page never gets the saved site's logins.
  for (const char* url : {"https://xn--exmple-4nf.com/", "https://xn--xmpl-53d2af.com/"})
    EXPECT_NE(ask(Json{{"type", "pageHasLogin"}, {"url", url}}, autofill).value("type", ""), "logins") << url;
  EXPECT_TRUE(logged("Halvo Passwords: no offer (site "));
}

// The keychain's failures are logged with the status code a person can look up, for a
// read and for a write.
TEST(PasswordsChromiumKeychainPairs, FailuresAreLoggedWithTheKeychainsStatusCode) {
  struct Case {
    platform::KeychainStatus status;
    const char* code;
  };
  const Case cases[] = {{platform::KeychainStatus::ioError, "-36"},
                        {platform::KeychainStatus::locked, "-25308"},
                        {platform::KeychainStatus::badPermissions, "-25293"}};
  // The keychain and the lines are new for each status, so the final comparison expects exactly
  // two lines: one from the read and one from the write.
  for (const auto& c : cases) {
    platform::MemoryKeychainStore keychain;
    std::vector<std::string> lines;
    PasswordsChromiumPairing::KeychainPairs pairs(keychain, [&](const std::string& l) { lines.push_back(l); });
    // Set before both calls, so the read and the write meet the same status and must log the same
    // code.
    keychain.failWith(c.status);
    EXPECT_FALSE(pairs.read()) << c.code;
    EXPECT_FALSE(pairs.write({{"aGFzaA==", "chrome", 1.0}})) << c.code;
    EXPECT_EQ(lines, (std::vector<std::string>{
                         std::string("Halvo Passwords: Chrome pairings unreadable (keychain ") + c.code + ")",
                         std::string("Halvo Passwords: Chrome pairings not written (keychain ") + c.code + ")"}));
  }
}
