/*
 * Checks how this Mac confirms a sensitive account action and how the security store uses the
 * result. ConfirmClient loads or makes a device key, registers it with the server, asks the owner
 * through the panel, signs a short statement and gets a token back; AccountSecurityStore sends
 * that token with the action and turns replies into sheets, sentences and log lines. Real HTTP
 * runs against a loopback server, while the keychain, defaults and panel are in-memory or
 * scripted. A test queues server answers and panel outcomes before it runs a task, because both
 * are used up as the task goes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/AccountSecurityStore.hpp"
#include "account/ConfirmClient.hpp"
#include "account/ConfirmKey.hpp"
#include "platform/Http.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/P256.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using CK = ConfirmItsYouError::Kind;
using json = nlohmann::json;

namespace {

const std::string kConfirmService = "com.pelk27w.halvo.unbundled";

// The members form a chain: the key store refers to the keychain, defaults and panel, the client
// to the key store and HTTP, and the security store calls the client. They are built in the order
// declared, so a member must stay below the ones it uses.
struct Confirm : ::testing::Test {
  halvo::test::LoopbackHttpServer server;
  platform::RunLoop loop;
  platform::CurlHttp http;
  platform::MemoryKeychainStore store;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::ScriptedOwnerAuthentication panel;
  // The client, the key store and the security store log to this one list, so lines.back() is the
  // latest line from any of the three.
  std::vector<std::string> lines;
  std::vector<std::string> copied;
  AccountKeychain keychain = AccountKeychain::over(store, kConfirmService);
  KeychainConfirmKeyStore keys{keychain, *defaults, panel, [this](const std::string& l) { lines.push_back(l); }};
  std::optional<std::string> session = "sess";
  // Reads the member when the coroutine runs, so a test can change or clear the session between
  // two confirmations.
  platform::Task<std::optional<std::string>> sessionNow() { co_return session; }
  ConfirmClient client{ConfirmClient::Seams{
      .origins = {server.origin(), "https://halvo.app"},
      .session = [this] { return sessionNow(); },
      .keys = &keys,
      .http = &http,
      .now = [] { return std::chrono::system_clock::now(); },
      .label = "Ann's laptop",
      .touchID = [] { return touchIDState(); },
      .log = [this](const std::string& l) { lines.push_back(l); },
  }};
  // The confirm seam passes the phrase of the action on as the panel's reason. For backupNew that
  // is "make new backup codes", the text the panel is later checked for.
  AccountSecurityStore security{AccountSecurityStore::Seams{
      .http = &http,
      .origins = {server.origin(), "https://halvo.app"},
      .session = [this] { return session; },
      .confirm = [this](ConfirmAction a) { return client.confirm(a, std::string(phrase(a))); },
      .log = [this](const std::string& l) { lines.push_back(l); },
      .now = [] { return std::chrono::system_clock::now(); },
      .copyText = [this](const std::string& s) { copied.push_back(s); return true; },
      .timeZone = "Europe/London",
  }};

  template <class T>
  T run(platform::Task<T> task) {
    // Makes a blocking call out of a task: the callback stores the value, and the test's own
    // thread drives the loop until it is there, for 20 seconds at most. The optional tells "not
    // finished" apart from any value and spares T a default constructor.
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
  // The raw text of a keychain item, for checks on the stored format that would be hidden after
  // parsing.
  std::optional<std::string> item(std::string_view account) { return keychain.readString(account); }
  // A body with the fields the decoder insists on. It has no lockedAt, so a test that sees one
  // knows it did not come from here.
  static const std::string statusBody() {
    return R"({"twostep":{"on":true},"backup":{"left":10,"total":10},"passkeys":[],"alerts":true})";
  }
};

TEST_F(Confirm, NewBackupCodesRegisterConfirmAndCarryTheToken) {
  for (int i = 0; i < 2; ++i) panel.script(platform::OwnerCheck::allowed());
  server.answer("POST", "/account/confirm/device/key", 200, "{}");
  server.answer("POST", "/account/confirm/device", 200, R"({"token":"ctok","until":1767225600000})");
  server.answer("POST", "/account/security/backup/new", 200, R"({"backupCodes":["AAAA-BBBB","CCCC-DDDD"]})");
  server.answer("GET", "/account/security/status", 200, statusBody());
  // One call runs the whole chain: register the key, confirm, fetch the codes, then read the
  // status again, which is the fourth request below.
  run(security.makeNewBackupCodes());

  EXPECT_EQ(security.failure.peek(), std::nullopt);
  ASSERT_TRUE(security.sheet.peek());
  EXPECT_EQ(security.sheet.peek()->codes, (std::vector<std::string>{"AAAA-BBBB", "CCCC-DDDD"}));
  // These codes replace older ones and do not come from turning two-step on, so the flag is off.
  EXPECT_FALSE(security.sheet.peek()->withTurningOn);
  EXPECT_EQ(security.phase.peek().kind, AccountSecurityStore::Phase::Kind::loaded);

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].path, "/account/confirm/device/key");
  EXPECT_EQ(seen[1].path, "/account/confirm/device");
  EXPECT_EQ(seen[2].path, "/account/security/backup/new");
  // The token from the confirm reply travels in its own header next to the session. On the
  // register request, sent before there was a token, the same header is absent and reads as empty.
  EXPECT_EQ(seen[2].header("x-halvo-confirm"), "ctok");
  EXPECT_EQ(seen[2].header("authorization"), "Bearer sess");
  EXPECT_EQ(seen[0].header("x-halvo-confirm"), "");
  // The panel was asked once, although both a registration and a signature were needed.
  EXPECT_EQ(panel.reasons(), std::vector<std::string>{"make new backup codes"});

  // The published key verifies the signature of the statement, as any other party would.
  auto reg = json::parse(seen[0].body);
  auto conf = json::parse(seen[1].body);
  EXPECT_EQ(reg["label"], "Ann's laptop");
  auto pub = platform::base64Decode(reg["pub"].get<std::string>());
  auto sig = platform::base64Decode(conf["sig"].get<std::string>());
  ASSERT_TRUE(pub && sig);
  // A P-256 signature in raw form: r and s, 32 bytes each, with no DER wrapping.
  EXPECT_EQ(sig->size(), 64u);
  auto key = platform::P256PublicKey::fromX963(*pub);
  ASSERT_TRUE(key);
  std::string deviceId = conf["deviceId"];
  // Four characters for "mac-" and 24 after it.
  EXPECT_EQ(deviceId.size(), 28u);
  EXPECT_TRUE(deviceId.starts_with("mac-"));
  EXPECT_EQ(conf["action"], "backup_new");
  // The message is rebuilt from the id and time in the request body. It verifies only if the time
  // signed is the very time sent, so the client must not read the clock a second time in between.
  auto message = confirmMessage(deviceId, ConfirmAction::backupNew, conf["ts"].get<std::int64_t>());
  EXPECT_EQ(std::string(message.begin(), message.end()),
            "halvo-confirm/v1\n" + deviceId + "\nbackup_new\n" + std::to_string(conf["ts"].get<std::int64_t>()));
  EXPECT_TRUE(key->isValidSignature(*sig, message));
  // Flips the lowest bit of the last byte, which is the last digit of the time: a 4 becomes a 5, a
  // 5 becomes a 4. A statement off by one must no longer verify.
  message.back() ^= 1;
  EXPECT_FALSE(key->isValidSignature(*sig, message));

  auto stored = item(kConfirmKeyItem);
  ASSERT_TRUE(stored);
  // The item starts with the kind of key, here "sw" for a software key, then the device id, with
  // dots between the parts.
  EXPECT_TRUE(stored->starts_with("sw." + deviceId + "."));
  EXPECT_TRUE(keys.isRegistered(deviceId, *pub));

  // A second confirmation sends no register request: the key is known.
  panel.script(platform::OwnerCheck::allowed());
  // The confirm route had one answer queued and serves it again here: the last answer of a route
  // repeats until another is queued.
  auto again = run(client.confirm(ConfirmAction::twostepOff, "turn off"));
  EXPECT_TRUE(again);
  EXPECT_EQ(server.requestsTo("POST", "/account/confirm/device/key").size(), 1u);

  security.copyCodes(security.sheet.peek()->codes);
  EXPECT_EQ(copied, std::vector<std::string>{"AAAA-BBBB\nCCCC-DDDD"});
  // No log line may hold a backup code, the session or the signature. The session is "sess", so a
  // line with the word "session" in it would fail this too.
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("AAAA"), std::string::npos) << l;
    EXPECT_EQ(l.find("sess"), std::string::npos) << l;
    EXPECT_EQ(l.find(conf["sig"].get<std::string>()), std::string::npos) << l;
  }
}

TEST_F(Confirm, DeviceTakenRotatesOnceAndASecondRefusalEndsIt) {
  panel.script(platform::OwnerCheck::allowed());
  // The first registration is turned down because another account holds the device id. The client
  // then makes a new key under a new id and tries once more, which the two different ids below
  // show.
  server.answer("POST", "/account/confirm/device/key", 409, R"({"error":"device_taken"})");
  server.answer("POST", "/account/confirm/device/key", 200, "{}");
  server.answer("POST", "/account/confirm/device", 200, R"({"token":"t","until":1})");
  auto ok = run(client.confirm(ConfirmAction::deleteItems, "delete"));
  ASSERT_TRUE(ok) << ok.error().describe();
  auto regs = server.requestsTo("POST", "/account/confirm/device/key");
  ASSERT_EQ(regs.size(), 2u);
  EXPECT_NE(json::parse(regs[0].body)["deviceId"], json::parse(regs[1].body)["deviceId"]);
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.starts_with("Halvo Account: confirm key moved to a new device id (device "); }),
            lines.end());

  // Forgets that the key was registered but keeps the key, so the next confirmation has to
  // register again.
  keys.clearRegistered();
  // One queued 409 is enough for two refusals, as the last answer repeats. The client stops after
  // the second and does not go on making keys. It ends before the panel, so no outcome is
  // scripted.
  server.answer("POST", "/account/confirm/device/key", 409, R"({"error":"device_taken"})");
  auto twice = run(client.confirm(ConfirmAction::deleteItems, "delete"));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), ConfirmItsYouError::refusedFor("key refused twice"));
  EXPECT_EQ(lines.back(), "Halvo Account: confirm delete_items failed (the server refused this Mac's key twice)");
}

// The key store as the keychain meets it: each call that reaches the keychain notes the
// thread it runs on.
struct ThreadNotingKeys final : ConfirmKeyStore {
  explicit ThreadNotingKeys(ConfirmKeyStore& keys) : inner(keys) {}
  ConfirmKeyStore& inner;
  // Calls are noted on the keychain's worker thread while the list belongs to a test on another
  // thread, so adding to it is guarded.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::thread::id>> calls;
  void note(std::string what) {
    std::lock_guard lock(mutex);
    calls.emplace_back(std::move(what), std::this_thread::get_id());
  }
  std::optional<DeviceKey> load() override {
    note("load");
    return inner.load();
  }
  platform::Result<DeviceKey, ConfirmItsYouError> makeKey() override {
    note("makeKey");
    return inner.makeKey();
  }
  // Noted like the others but in neither expected list: makeKey stores the new key itself, so a
  // plain confirmation has no need of a separate keep.
  bool keep(const std::string& deviceId, const std::shared_ptr<ConfirmSigning>& signer) override {
    note("keep");
    return inner.keep(deviceId, signer);
  }
  void forget() override {
    note("forget");
    inner.forget();
  }
  // The registration marks are passed through without a note, so the lists compared below hold
  // just the load, makeKey, keep and forget calls.
  bool isRegistered(const std::string& deviceId, const platform::Bytes& publicKey) override {
    return inner.isRegistered(deviceId, publicKey);
  }
  void markRegistered(const std::string& deviceId, const platform::Bytes& publicKey) override {
    inner.markRegistered(deviceId, publicKey);
  }
  void clearRegistered() override { inner.clearRegistered(); }
  platform::Result<std::shared_ptr<ConfirmSigning>, ConfirmSignerError> makeSigner() override {
    return inner.makeSigner();
  }
};

// A confirmation waits for the keychain where it may take its time, never on the loop: the
// session is awaited, and the key is read, made, kept and forgotten on the keychain's queue.
TEST_F(Confirm, TheKeychainIsWaitedForOffTheLoop) {
  struct Case {
    const char* name;
    // Answers for the register route. With 409 and then 200 the expected calls follow step by
    // step: load finds nothing, makeKey, refused, forget, load finds nothing again, makeKey,
    // accepted.
    std::vector<std::pair<int, std::string>> registrations;  // status and body, in turn
    std::vector<std::string> calls;
  } cases[] = {
      {"a first confirmation", {{200, "{}"}}, {"load", "makeKey"}},
      {"a device id another account took",
       {{409, R"({"error":"device_taken"})"}, {200, "{}"}},
       {"load", "makeKey", "forget", "load", "makeKey"}},
  };
  // The queue runs on this pool and the client uses the queue, so both are declared before the
  // client and outlive it.
  platform::WorkerPool pool(1);
  platform::SerialQueue queue("account keychain", pool);
  ThreadNotingKeys noting(keys);
  std::vector<std::thread::id> sessionReaders;
  ConfirmClient offLoop{ConfirmClient::Seams{
      .origins = {server.origin(), "https://halvo.app"},
      .session = [&]() -> platform::Task<std::optional<std::string>> {
        // Answered from the keychain's queue, as the launch reads it.
        auto read = [&] {
          sessionReaders.push_back(std::this_thread::get_id());
          return session;
        };
        // The local lambda lives in the coroutine's frame across the wait. The captures of the
        // outer lambda live in the closure, not in the frame, so the client that holds the seam
        // has to exist until the task ends.
        co_return co_await platform::onWorker(queue, read);
      },
      .keys = &noting,
      .http = &http,
      .now = [] { return std::chrono::system_clock::now(); },
      .label = "Ann's laptop",
      .touchID = [] { return touchIDState(); },
      .log = [this](const std::string& l) { lines.push_back(l); },
      .keychainWork = &queue,
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a key. Otherwise the second would load the key of the first, and
    // makeKey would be missing from its calls. This goes to the inner store, past the noting one.
    keys.forget();
    keys.clearRegistered();
    noting.calls.clear();
    sessionReaders.clear();
    panel.script(platform::OwnerCheck::allowed());
    for (const auto& [status, body] : c.registrations) server.answer("POST", "/account/confirm/device/key", status, body);
    server.answer("POST", "/account/confirm/device", 200, R"({"token":"t","until":1})");
    auto r = run(offLoop.confirm(ConfirmAction::deleteItems, "delete"));
    ASSERT_TRUE(r) << r.error().describe();
    std::vector<std::string> names;
    for (const auto& [name, thread] : noting.calls) {
      names.push_back(name);
      // The test's thread is the one that drives the loop, so its id stands for the loop's thread.
      EXPECT_NE(thread, std::this_thread::get_id()) << name << " ran on the loop";
    }
    EXPECT_EQ(names, c.calls);
    ASSERT_FALSE(sessionReaders.empty());
    EXPECT_NE(sessionReaders.front(), std::this_thread::get_id());
    EXPECT_TRUE(item(kConfirmKeyItem)) << "the key made off the loop is kept";
  }
}

// Maps server replies, then panel outcomes, then session and connection trouble to the error a
// confirmation ends with. The order matters: the first case registers the key, and later ones go
// straight to the confirm route.
TEST_F(Confirm, ConfirmAnswersAndPanelOutcomes) {
  struct Case {
    int status;
    std::string body;
    ConfirmItsYouError expected;
  } cases[] = {
      {401, R"({"error":"confirm_clock"})", ConfirmItsYouError::clockOffBy(0)},
      {401, R"({"error":"confirm_clock","skewSeconds":-42})", ConfirmItsYouError::clockOffBy(-42)},
      {401, R"({"error":"confirm_clock","skewSeconds":1e300})", ConfirmItsYouError::clockOffBy(0)},
      {401, R"({"error":"unauthorized"})", ConfirmItsYouError::of(CK::signedOut)},
      {403, R"({"error":"twostep_required"})", ConfirmItsYouError::of(CK::twostepRequired)},
      {423, R"({"error":"whatever"})", ConfirmItsYouError::of(CK::locked)},
      {403, "{}", ConfirmItsYouError::refusedFor("http 403")},
      {200, R"({"token":"t"})", ConfirmItsYouError::refusedFor("http 200")},
      {200, R"({"token":"t","error":"odd"})", ConfirmItsYouError::refusedFor("odd")},
  };
  server.answer("POST", "/account/confirm/device/key", 200, "{}");
  // All answers are queued before the first confirmation, and the route serves them in that order,
  // one to a case.
  for (const auto& c : cases) server.answer("POST", "/account/confirm/device", c.status, c.body);
  for (const auto& c : cases) {
    panel.script(platform::OwnerCheck::allowed());
    auto r = run(client.confirm(ConfirmAction::changeEmail, "x"));
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.expected) << c.body;
  }
  // The sentence drops the sign. The blank before 42 in the searched text is what would catch
  // "-42".
  EXPECT_NE(ConfirmItsYouError::clockOffBy(-42).message().find(" 42 seconds off"), std::string::npos);

  struct Panel {
    platform::OwnerCheck check;
    ConfirmItsYouError expected;
  } panels[] = {
      {platform::OwnerCheck::cancelled(), ConfirmItsYouError::of(CK::cancelled)},
      {platform::OwnerCheck::wrongPassword(), ConfirmItsYouError::panel(-1)},
      {platform::OwnerCheck::unavailable("no password"), ConfirmItsYouError::of(CK::noMacPassword)},
  };
  // The count is taken here so that the check after the loop proves that a panel that does not
  // allow the action sends nothing to the confirm route.
  auto before = server.requestsTo("POST", "/account/confirm/device").size();
  for (const auto& p : panels) {
    panel.script(p.check);
    auto r = run(client.confirm(ConfirmAction::changeEmail, "x"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), p.expected);
  }
  EXPECT_EQ(server.requestsTo("POST", "/account/confirm/device").size(), before);

  // An empty session is treated like a missing one: signed out.
  session = "";
  EXPECT_EQ(run(client.confirm(ConfirmAction::changeEmail, "x")).error(), ConfirmItsYouError::of(CK::signedOut));
  session = "sess";
  // The connection closes with no reply at all, which has to read as offline and not as a refusal
  // by the server.
  server.drop("POST", "/account/confirm/device");
  panel.script(platform::OwnerCheck::allowed());
  EXPECT_EQ(run(client.confirm(ConfirmAction::changeEmail, "x")).error(), ConfirmItsYouError::of(CK::offline));
}

// Every request of this client fails in the transport as the test says.
struct RefusingHttp final : platform::Http {
  platform::HttpFailure failure;
  // Hands the failure back through the executor and does not call done inside send, so the caller
  // gets its answer later, as it would from a network. The failure is copied into the posted work
  // and does not depend on this object any more.
  void send(platform::HttpRequest, platform::Executor& back, platform::HttpDone done, std::stop_token) override {
    back.post([done = std::move(done), f = failure] { done(std::unexpected(f)); });
  }
};

TEST_F(Confirm, ATransportFailureIsOfflineAndItsLineNamesTheURLError) {
  using platform::HttpFailureKind;
  using platform::HttpTransportCause;
  struct Case {
    platform::HttpFailure failure;
    const char* line;
  };
  // All four end as offline for the user; only the log tells them apart. A timeout is known by its
  // kind, with no cause set, while the transport failures differ by cause, and the cause "other"
  // is logged as -1004.
  const std::vector<Case> cases = {
      {{HttpFailureKind::transport, "no route", HttpTransportCause::notConnected}, "Halvo Account: confirm request failed (URLError -1009)"},
      {{HttpFailureKind::timedOut, "", {}}, "Halvo Account: confirm request failed (URLError -1001)"},
      {{HttpFailureKind::transport, "reset", HttpTransportCause::connectionLost}, "Halvo Account: confirm request failed (URLError -1005)"},
      {{HttpFailureKind::transport, "refused", HttpTransportCause::other}, "Halvo Account: confirm request failed (URLError -1004)"},
  };
  // No registration ever succeeds here, so every round fails on the same first request and never
  // gets to the panel.
  for (const auto& c : cases) {
    RefusingHttp refusing;
    refusing.failure = c.failure;
    ConfirmClient offline{ConfirmClient::Seams{
        .origins = {server.origin(), "https://halvo.app"},
        .session = [this] { return sessionNow(); },
        .keys = &keys,
        .http = &refusing,
        .now = [] { return std::chrono::system_clock::now(); },
        .label = "Ann's laptop",
        .touchID = [] { return touchIDState(); },
        .log = [this](const std::string& l) { lines.push_back(l); },
    }};
    lines.clear();
    auto r = run(offline.confirm(ConfirmAction::changeEmail, "x"));
    ASSERT_FALSE(r) << c.line;
    EXPECT_EQ(r.error(), ConfirmItsYouError::of(CK::offline));
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
  }
}

TEST_F(Confirm, DeviceUnknownRegistersTheSameKeyAgain) {
  for (int i = 0; i < 2; ++i) panel.script(platform::OwnerCheck::allowed());
  server.answer("POST", "/account/confirm/device/key", 200, "{}");
  // The server no longer knows a device that has just registered. The client registers and
  // confirms once more.
  server.answer("POST", "/account/confirm/device", 401, R"({"error":"device_unknown"})");
  server.answer("POST", "/account/confirm/device", 200, R"({"token":"t","until":5})");
  auto r = run(client.confirm(ConfirmAction::deleteNow, "x"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->until, dateFromMillis(5));
  auto regs = server.requestsTo("POST", "/account/confirm/device/key");
  ASSERT_EQ(regs.size(), 2u);
  // Equal bodies mean the same id and the same public key: an unknown device is registered again
  // as it is, unlike a taken one, which gets a new id.
  EXPECT_EQ(regs[0].body, regs[1].body);
}

// The keep's line names what the keychain answered, so a locked keyring reads apart
// from a broken one.
TEST_F(Confirm, AKeyTheKeychainRefusesIsNotKeptAndTheLineSaysWhatItAnswered) {
  struct Case {
    platform::KeychainStatus status;
    const char* line;
  };
  // The test keychain refuses the write with the given status. A key that could not be stored must
  // not be handed out, since the next load would not find it, so makeKey fails as a whole.
  for (const Case c : {Case{platform::KeychainStatus::locked, "Halvo Account: confirm key not kept (the Keychain refused the write: failed(-25308))"},
                       Case{platform::KeychainStatus::ioError, "Halvo Account: confirm key not kept (the Keychain refused the write: failed(-36))"}}) {
    lines.clear();
    store.failWith(c.status);
    auto made = keys.makeKey();
    ASSERT_FALSE(made) << c.line;
    EXPECT_EQ(made.error(), ConfirmItsYouError::refusedFor("key not kept"));
    // Exactly one line per failed attempt, with the number of the keychain's answer in it: -25308
    // for locked, -36 for ioError.
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
  }
  // Lifts the forced failure, so the same store can now keep a key.
  store.failWith(platform::KeychainStatus::success);
  lines.clear();
  auto made = keys.makeKey();
  ASSERT_TRUE(made);
  ASSERT_EQ(lines.size(), 1u);
  // The line carries the short tag of the device, not its full id.
  EXPECT_EQ(lines[0], "Halvo Account: confirm key kept (device " + deviceTag(made->deviceId) + ", software, Mac password)");
  EXPECT_TRUE(keys.load());
}

TEST_F(Confirm, ATouchIDOnlyKeyIsReplacedBeforeThePanel) {
  // A key made where a Secure Enclave was: Touch ID never works here.
  auto soft = platform::P256PrivateKey::generate();
  platform::Bytes pub(soft.publicKey().x963().begin(), soft.publicKey().x963().end());
  // Filler bytes in place of an enclave key's handle. Nothing here can sign with them, so the
  // client has to notice the unusable key before it tries.
  platform::Bytes opaque(48, 0x5a);
  ASSERT_TRUE(keychain.write(composeConfirmKeyItem(ConfirmSigning::Kind::enclave, "mac-0a1b2c3d4e5f60718293a4b5", opaque, pub),
                             kConfirmKeyItem));
  // Marked as registered so that the first register request comes from the replacement and not
  // from the old key.
  keys.markRegistered("mac-0a1b2c3d4e5f60718293a4b5", pub);
  // The server refuses the replacement until the device has been confirmed in another way. The
  // user gets that as onceFirst, with the reason why Touch ID is gone.
  server.answer("POST", "/account/confirm/device/key", 401, R"({"error":"confirm_needed"})");
  auto r = run(client.confirm(ConfirmAction::browserApprove, "x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ConfirmItsYouError::onceFirst(TouchIDGone::notAvailable));
  // The new key is stored only after the server accepts it. Storing it earlier would lose the old
  // key on a refusal like this one.
  EXPECT_TRUE(item(kConfirmKeyItem)->starts_with("se.mac-0a1b2c3d4e5f60718293a4b5."));  // the old key stays

  server.answer("POST", "/account/confirm/device/key", 200, "{}");
  server.answer("POST", "/account/confirm/device", 200, R"({"token":"t","until":5})");
  panel.script(platform::OwnerCheck::allowed());
  auto ok = run(client.confirm(ConfirmAction::browserApprove, "x"));
  ASSERT_TRUE(ok) << ok.error().describe();
  // The kind changes from "se" to "sw" while the device id stays, so the server sees the same Mac
  // with another key.
  EXPECT_TRUE(item(kConfirmKeyItem)->starts_with("sw.mac-0a1b2c3d4e5f60718293a4b5."));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Halvo Account: confirm key replaced (device 0a1b, Touch ID notAvailable: the Touch ID only key "
                      "is now Touch ID or the Mac password)"),
            lines.end());
}

TEST(ConfirmKeyItem, OnlyWellFormedItemsLoad) {
  auto key = platform::P256PrivateKey::generate();
  platform::Bytes raw(key.raw().begin(), key.raw().end());
  platform::Bytes pub(key.publicKey().x963().begin(), key.publicKey().x963().end());
  auto other = platform::P256PrivateKey::generate();
  platform::Bytes otherPub(other.publicKey().x963().begin(), other.publicKey().x963().end());
  // The one valid item; the bad ones below depart from it in one way each.
  auto good = composeConfirmKeyItem(ConfirmSigning::Kind::software, "mac-1", raw, pub);
  ASSERT_TRUE(parseConfirmKeyItem(good));
  EXPECT_EQ(parseConfirmKeyItem(good)->deviceId, "mac-1");
  // An uncompressed X9.63 point is 65 bytes and starts with 0x04. This one is a byte short, and
  // the next starts with 0x02, the mark of a compressed point.
  platform::Bytes shortPub(pub.begin(), pub.end() - 1);
  platform::Bytes badPrefix = pub;
  badPrefix[0] = 0x02;
  const std::string b64raw = platform::base64Encode(raw), b64pub = platform::base64Encode(pub);
  // In turn: a part missing, an unknown kind, text that is not base64, a blank part where the
  // count looks right, a private key of 31 bytes where 32 are needed, the two malformed points,
  // and a public key that belongs to another private key.
  const std::string bad[] = {
      "sw.mac-1." + b64raw,
      "xx.mac-1." + b64raw + "." + b64pub,
      "sw.mac-1.!!!." + b64pub,
      "sw..mac-1." + b64raw,
      composeConfirmKeyItem(ConfirmSigning::Kind::software, "mac-1", platform::Bytes(31, 1), pub),
      composeConfirmKeyItem(ConfirmSigning::Kind::software, "mac-1", raw, shortPub),
      composeConfirmKeyItem(ConfirmSigning::Kind::software, "mac-1", raw, badPrefix),
      composeConfirmKeyItem(ConfirmSigning::Kind::software, "mac-1", raw, otherPub),
  };
  for (const auto& text : bad) EXPECT_FALSE(parseConfirmKeyItem(text)) << text;
  // The double dots give empty parts between the real ones. Once they are dropped, four parts
  // remain and the item is valid, while the bad item with a double dot is left with three.
  EXPECT_TRUE(parseConfirmKeyItem("sw..mac-1.." + b64raw + "." + b64pub));  // empty parts are dropped
  // The tag is the four characters after "mac-", short enough for a log line.
  EXPECT_EQ(deviceTag("mac-0a1b2c3d"), "0a1b");
  // The device id is part of the fingerprint, so the same key under another id counts as not
  // registered.
  EXPECT_NE(registrationFingerprint("mac-1", pub), registrationFingerprint("mac-2", pub));
  EXPECT_EQ(registrationFingerprint("mac-1", pub).size(), 6u + 16u);
}

// The software key stands in for one the service may read back from its X alone.
TEST(ConfirmKeyItem, MadeKeysAreCompactRepresentable) {
  platform::ScriptedOwnerAuthentication panel;
  // About half of all random P-256 keys have this property, so a single pass would prove little.
  // Thirty-two in a row by chance would happen about once in four billion runs.
  for (int i = 0; i < 32; ++i) {
    auto signer = LiveConfirmSigner::make(panel, {});
    auto key = platform::P256PublicKey::fromX963(signer->publicKey);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->isCompactRepresentable());
  }
}

// Code -4 is the one that needs the description: a text that mentions the clamshell means the lid
// is closed, any other that the system cancelled. Codes -2 and -9 both count as cancelled, and -1
// is passed on with its number.
TEST(ConfirmPanel, ErrorCodes) {
  struct Case {
    int code;
    const char* description;
    ConfirmItsYouError expected;
  } cases[] = {
      {-2, "", ConfirmItsYouError::of(CK::cancelled)},
      {-3, "", ConfirmItsYouError::noTouchIDFor(TouchIDGone::choseMacPassword)},
      {-4, "Lid CLAMSHELL closed", ConfirmItsYouError::noTouchIDFor(TouchIDGone::lidClosed)},
      {-4, "other", ConfirmItsYouError::of(CK::systemCancelled)},
      {-5, "", ConfirmItsYouError::of(CK::noMacPassword)},
      {-6, "", ConfirmItsYouError::noTouchIDFor(TouchIDGone::notAvailable)},
      {-7, "", ConfirmItsYouError::noTouchIDFor(TouchIDGone::notEnrolled)},
      {-8, "", ConfirmItsYouError::noTouchIDFor(TouchIDGone::lockedOut)},
      {-9, "", ConfirmItsYouError::of(CK::cancelled)},
      {-1, "", ConfirmItsYouError::panel(-1)},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfirmItsYouError::fromPanel(c.code, c.description), c.expected) << c.code;
}

// ---- the security store

TEST_F(Confirm, StatusReads) {
  struct Case {
    int status;
    std::string body;
    AccountSecurityStore::Phase::Kind kind;
    std::string sentence, line;
  } cases[] = {
      {200, statusBody(), AccountSecurityStore::Phase::Kind::loaded, "", ""},
      {200, R"({"twostep":{"on":true},"backup":{"left":1,"total":10},"passkeys":[]})",
       AccountSecurityStore::Phase::Kind::failed,
       "Halvo can't reach its server, so nothing was changed. Check the connection and try again.",
       "Halvo Account: security not loaded (the server answered 200 with a body this build can't read)"},
      {200, "not json", AccountSecurityStore::Phase::Kind::failed,
       "Halvo can't reach its server, so nothing was changed. Check the connection and try again.",
       "Halvo Account: security not loaded (the server answered 200 with a body this build can't read)"},
      {401, "{}", AccountSecurityStore::Phase::Kind::failed, "Sign in to your Halvo account on this Mac first.",
       "Halvo Account: security not loaded (the server answered 401)"},
  };
  for (const auto& c : cases) server.answer("GET", "/account/security/status", c.status, c.body);
  for (const auto& c : cases) {
    // Back to the initial phase, so a case can't pass on the status or sentence that the one
    // before it left.
    security.phase.set({});
    lines.clear();
    run(security.load());
    EXPECT_EQ(security.phase.peek().kind, c.kind) << c.body;
    EXPECT_EQ(security.phase.peek().sentence, c.sentence) << c.body;
    if (!c.line.empty()) {
      EXPECT_EQ(lines.back(), c.line);
    }
  }
}

TEST(SecurityStatus, Decoding) {
  // Has every optional part and one unknown field, "extra", which must be ignored. A total of 0 is
  // accepted and shown as 10.
  auto full = AccountSecurityStatus::decode(
      R"({"providers":["apple"],"twostep":{"on":false,"since":5},"backup":{"left":7,"total":0},"passkeys":[{"id":"p"}],
          "macs":[{"deviceId":"mac-1","label":"A"}],"alerts":false,"lockedAt":1767225600000,"slowPath":{"offAt":9},"extra":1})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->lockedAt, 1767225600000);
  EXPECT_EQ(full->slowPath->offAt, 9);
  EXPECT_EQ(AccountSecurityStore::backupCodesLine(full->backup.left, full->backup.total), "7 of 10 left. Each works once");
  // Each body has one fault: a text for a boolean, a fraction for a count, a passkey without an
  // id, a text for a time, a slowPath without its offAt, and an array at the top. Any of them
  // rejects the whole status.
  const char* bad[] = {
      R"({"twostep":{"on":"yes"},"backup":{"left":1,"total":1},"passkeys":[],"alerts":true})",
      R"({"twostep":{"on":true},"backup":{"left":1.5,"total":1},"passkeys":[],"alerts":true})",
      R"({"twostep":{"on":true},"backup":{"left":1,"total":1},"passkeys":[{"label":"x"}],"alerts":true})",
      R"({"twostep":{"on":true},"backup":{"left":1,"total":1},"passkeys":[],"alerts":true,"lockedAt":"now"})",
      R"({"twostep":{"on":true},"backup":{"left":1,"total":1},"passkeys":[],"alerts":true,"slowPath":{}})",
      R"([1])",
  };
  for (auto text : bad) EXPECT_FALSE(AccountSecurityStatus::decode(text)) << text;
  // This is 2 to the power of 53, plus 1, the first whole number a double can't hold exactly. Such
  // a time is dropped and the rest of the status stands, while a lockedAt of the wrong type
  // rejects everything.
  auto huge = AccountSecurityStatus::decode(
      R"({"twostep":{"on":true},"backup":{"left":1,"total":1},"passkeys":[],"alerts":true,"lockedAt":9007199254740993})");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->lockedAt, std::nullopt);
}

TEST_F(Confirm, ActionRefusalsAndTheSetupSheet) {
  struct Case {
    int status;
    std::string body;
    std::string sentence, line;
  } cases[] = {
      {401, "{}", "The server refused that, so nothing was changed. Try again.",
       "Halvo Account: sign-in alerts on refused (the server answered 401 without a reason)"},
      {400, R"({"error":"confirm_expired"})", "Cancelled, nothing was changed.",
       "Halvo Account: sign-in alerts on refused (the server answered 400 confirm_expired)"},
      {423, R"({"error":"account_locked"})",
       "Your account is locked, so nothing can be deleted, shared or changed in billing. Unlock it in Settings, Account.",
       ""},
      {400, R"({"error":"twostep_wrong"})",
       "That code didn't work. Codes change every 30 seconds, so type the one showing now.", ""},
  };
  for (const auto& c : cases) server.answer("POST", "/account/security/alerts", c.status, c.body);
  for (const auto& c : cases) {
    run(security.setAlerts(true));
    EXPECT_EQ(security.failure.peek(), c.sentence) << c.body;
    if (!c.line.empty()) {
      EXPECT_EQ(lines.back(), c.line);
    }
  }
  EXPECT_EQ(json::parse(server.requests().back().body), (json{{"on", true}}));

  // The setup sheet: five digits are refused here, six with spaces are sent bare.
  run(security.enableTwoStep());  // no sheet: nothing
  // Starting two-step needs a confirmation first, so a panel outcome and both confirm routes are
  // prepared along with the two-step ones.
  panel.script(platform::OwnerCheck::allowed());
  server.answer("POST", "/account/confirm/device/key", 200, "{}");
  server.answer("POST", "/account/confirm/device", 200, R"({"token":"t","until":5})");
  server.answer("POST", "/account/security/twostep/start", 200, R"({"secret":"JBSWY3DP","otpauth":"otpauth://x"})");
  server.answer("POST", "/account/security/twostep/enable", 200, "{}");
  server.answer("GET", "/account/security/status", 200, statusBody());
  run(security.startTwoStep());
  ASSERT_TRUE(security.sheet.peek());
  EXPECT_EQ(security.sheet.peek()->setupKey, "JBSWY3DP");
  // The count has to stay the same over the five-digit attempt, which shows that the code was
  // refused without asking the server.
  auto before = server.requestCount();
  security.setupCode.set("12345");
  run(security.enableTwoStep());
  EXPECT_EQ(security.failure.peek(), "Type all 6 digits the authenticator app shows.");
  EXPECT_EQ(server.requestCount(), before);
  security.setupCode.set("123 456");
  run(security.enableTwoStep());
  EXPECT_EQ(json::parse(server.requestsTo("POST", "/account/security/twostep/enable").at(0).body),
            (json{{"code", "123456"}}));
  // The enable reply held no codes. The sheet still moves on from setup to codes, with an empty
  // list and the flag that two-step was just turned on.
  ASSERT_TRUE(security.sheet.peek());
  EXPECT_EQ(security.sheet.peek()->kind, AccountSecurityStore::Sheet::Kind::codes);
  EXPECT_TRUE(security.sheet.peek()->codes.empty());
  EXPECT_TRUE(security.sheet.peek()->withTurningOn);
  // The setup key is a secret like the backup codes and must not get into the log.
  for (const auto& l : lines) EXPECT_EQ(l.find("JBSWY3DP"), std::string::npos) << l;

  // Lock rewrites the shown status in place.
  server.answer("POST", "/account/security/lock", 200, "{}");
  run(security.lock());
  ASSERT_TRUE(security.phase.peek().status);
  // The status body read before has no lockedAt, so this value was filled in by the store after
  // the lock succeeded.
  EXPECT_TRUE(security.phase.peek().status->lockedAt.has_value());
  security.closeSheet();
  EXPECT_EQ(security.sheet.peek(), std::nullopt);

  // Signed out, an action stops with a sentence for the user and a line for the log.
  session.reset();
  run(security.lock());
  EXPECT_EQ(security.failure.peek(), "Sign in to your Halvo account on this Mac first.");
  EXPECT_EQ(lines.back(), "Halvo Account: lock stopped (this Mac is signed out)");
}

}  // namespace

// The server signs and checks these exact action names: every action keeps its own and
// reads back from exactly it.
TEST(ConfirmActionText, EveryActionKeepsItsWireNameAndReadsBackOnlyFromIt) {
  // The names are written out here a second time on purpose of comparison: a rename in the code
  // then fails this test and can't silently change what goes to the server.
  const std::pair<ConfirmAction, std::string_view> wire[] = {
      {ConfirmAction::deleteItems, "delete_items"},     {ConfirmAction::deleteNow, "delete_now"},
      {ConfirmAction::changeEmail, "change_email"},     {ConfirmAction::twostepOff, "twostep_off"},
      {ConfirmAction::passkeyRemove, "passkey_remove"}, {ConfirmAction::backupNew, "backup_new"},
      {ConfirmAction::accountDelete, "account_delete"}, {ConfirmAction::browserApprove, "browser_approve"},
      {ConfirmAction::deviceAdd, "device_add"},         {ConfirmAction::twostepOn, "twostep_on"},
      {ConfirmAction::accountUnlock, "account_unlock"},
  };
  for (auto a : kAllConfirmActions) {
    // Looks the action up by the first half of each pair. An action added to the list without a
    // row here fails at once with its name.
    const auto pinned = std::ranges::find(wire, a, &std::pair<ConfirmAction, std::string_view>::first);
    ASSERT_NE(pinned, std::end(wire)) << "an action with no wire name: " << rawValue(a);
    EXPECT_EQ(rawValue(a), pinned->second);
    EXPECT_EQ(confirmActionFromRaw(pinned->second), a) << pinned->second;
    std::string upper(pinned->second);
    // toupper is undefined for negative values, so the characters go through unsigned char. The
    // upper-case name must not be read back, as matching is exact.
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(confirmActionFromRaw(upper), std::nullopt) << upper;
    EXPECT_FALSE(phrase(a).empty()) << pinned->second;
  }
  // Near misses: nothing, a blank for the underscore, a blank at the end, and the enumerator's own
  // spelling.
  for (std::string_view bad : {"", "delete items", "delete_items ", "deleteItems"})
    EXPECT_EQ(confirmActionFromRaw(bad), std::nullopt) << "[" << bad << "]";
}
