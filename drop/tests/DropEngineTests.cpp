// The engine's core against the stand-in service in-process, on the manual clock:
// registering this Mac in the account's signed list, trusting and pinning other accounts'
// lists, the account refresh with its coalescing, what a Me answer sets, signing out and
// another account signing in, the wake-ups, the waits, and version texts.
#include <gtest/gtest.h>

#include "drop/engine/DropEngine.hpp"
#include "drop/engine/DropVersions.hpp"
#include "drop/tests/DropEngineFixture.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {
namespace {

using droptest::DropEngineFixture;
using droptest::DropMacUnderTest;
using Fault = test::DropStandIn::Fault;

// A Mac of another account (or an old one of this account): its id and keys.
DropDevice newDevice(int n) {
  // The store starts empty, so the call makes new keys instead of loading some. The number only
  // names the keychain item: two calls with the same n give two different devices.
  platform::MemoryKeychainStore store;
  return *DropDeviceKeys::loadOrCreate(store, "other" + std::to_string(n),
                                       [](std::size_t count) { return platform::randomBytes(count); });
}

// A device together with the two forms the tests need of it: the entry that goes into a signed
// list and the record the service keeps beside that list. It holds either newly made keys or a
// copy of an engine's own device, which lets a test sign or describe a list for that engine's Mac.
struct OtherMac {
  DropDevice device;
  explicit OtherMac(int n) : device(newDevice(n)) {}
  explicit OtherMac(DropDevice d) : device(std::move(d)) {}
  DropDeviceList::Entry entry() const {
    // The raw keys are held in locals so that begin() and end() refer to the same object. Only the
    // public halves go into an entry.
    const auto dk = device.keys.agreement.publicKey().raw();
    const auto ds = device.keys.signing.publicKey().raw();
    return {device.id, platform::Bytes(dk.begin(), dk.end()), platform::Bytes(ds.begin(), ds.end())};
  }
  // Built from entry(), so the id and keys in the service's record match those in the signed list.
  // The family is the text from which notices such as "an iMac" are made.
  test::DropStandIn::Device record(std::string family = "iMac") const {
    const auto e = entry();
    return {platform::base64URLEncode(e.deviceId), platform::base64URLEncode(e.DK), platform::base64URLEncode(e.DS),
            std::move(family)};
  }
};

// Signs a list for pid and returns it in the form the server hands out. The signer is separate
// from the listed Macs, so a test can choose who signs. The pid and version are taken as given,
// which lets a test build a list with an old version or for another account.
std::string listBlob(const std::string& pid, std::uint32_t version, const std::vector<const OtherMac*>& macs,
                     const OtherMac& signer) {
  std::vector<DropDeviceList::Entry> entries;
  for (const auto* m : macs) entries.push_back(m->entry());
  // EXPECT rather than ASSERT, because gtest's fatal assertions can be used only in functions that
  // return void.
  auto list = DropDeviceList::sign(pid, version, entries, signer.device.id, signer.device.keys);
  EXPECT_TRUE(list);
  return platform::base64URLEncode(list->bytes);
}

// The constructor spells out the pids that the members below hold, so the two places have to be
// changed together.
struct DropEngineRegistration : DropEngineFixture {
  DropEngineRegistration() {
    service.addAccount({"pidAda0000000000000000", "ada", 1234, "tokAda"});
    service.addAccount({"pidBen0000000000000000", "ben", 5678, "tokBen"});
  }
  const std::string ada = "pidAda0000000000000000";
  const std::string ben = "pidBen0000000000000000";
};

TEST_F(DropEngineRegistration, AFirstMacGetsVersionOneAfterNotFound) {
  DropMacUnderTest mac(loop, service, "tokAda");
  // With no list on the server there is no version to build on, so this Mac signs version 1 with
  // itself as the single entry.
  service.script("GET", "/v1/devices/" + ada, Fault::answerWith(404, R"({"error":"not_found"})"));
  ASSERT_TRUE(run(mac.engine->registerThisMac(ada)));
  EXPECT_TRUE(mac.engine->registered());
  EXPECT_EQ(mac.count("Halvo Drop: this Mac turned on Drop (device list version 1, 1 Mac)"), 1u);
  EXPECT_EQ(service.deviceListVersion(ada), 1);
  // The uploaded list is pinned, and reads as this account's, signed by this Mac.
  auto pinned = mac.engine->pinnedList(ada);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->version, 1u);
  ASSERT_EQ(pinned->entries.size(), 1u);
  EXPECT_EQ(pinned->entries[0].deviceId, mac.engine->device()->id);
  // Known now: a second call and a new engine over the same keychain and journal send nothing.
  const std::size_t posts = requestsTo("POST", "/v1/devices");
  // Builds a new engine while the keychain and journal stay. The keys and the pin are found again,
  // so the unchanged POST count shows that registration is recognised without another upload.
  mac.make();
  ASSERT_TRUE(run(mac.engine->registerThisMac(ada)));
  EXPECT_TRUE(mac.engine->registered());
  EXPECT_EQ(requestsTo("POST", "/v1/devices"), posts);
}

TEST_F(DropEngineRegistration, StaleListsAreRetriedTwice) {
  DropMacUnderTest mac(loop, service, "tokAda");
  // One stale answer for the first try and one for each of the two retries. Every 409 logs its
  // line, including the last, which is not followed by another POST. That gives three lines and
  // three requests.
  for (int v : {4, 5, 6})
    service.script("POST", "/v1/devices",
                   Fault::answerWith(409, R"({"error":"device_list_stale","version":)" + std::to_string(v) + "}"));
  ASSERT_TRUE(run(mac.engine->registerThisMac(ada)));
  // Running out of retries does not fail the run itself. It shows only in registered() staying
  // false.
  EXPECT_FALSE(mac.engine->registered());
  EXPECT_EQ(mac.countStarting("Halvo Drop: device list retry (another Mac changed it first; now version "), 3u);
  EXPECT_EQ(mac.count("Halvo Drop: device list retry (another Mac changed it first; now version 6)"), 1u);
  EXPECT_EQ(requestsTo("POST", "/v1/devices"), 3u);
}

// The limit is ten Macs including this one. Ten others plus this Mac would be eleven, so nothing
// is uploaded and version 3 stays. Nine others plus this Mac are ten, which fits, and the list
// becomes version 4.
TEST_F(DropEngineRegistration, TenOtherMacsLeaveNoRoomNineDo) {
  for (int others : {10, 9}) {
    SCOPED_TRACE(others);
    std::vector<OtherMac> macs;
    for (int i = 0; i < others; ++i) macs.emplace_back(i);
    std::vector<const OtherMac*> listed;
    std::vector<test::DropStandIn::Device> records;
    // Pointers into the vector are taken only after it is complete, since growing it could move
    // the elements and leave earlier pointers dangling.
    for (const auto& m : macs) {
      listed.push_back(&m);
      records.push_back(m.record());
    }
    service.setDeviceList(ada, 3, listBlob(ada, 3, listed, macs[0]), records);
    DropMacUnderTest mac(loop, service, "tokAda");
    ASSERT_TRUE(run(mac.engine->registerThisMac(ada)));
    const std::string full = "Halvo Drop: this Mac is not registered (the account already has 10 Macs on Drop)";
    EXPECT_EQ(mac.count(full), others == 10 ? 1u : 0u);
    EXPECT_EQ(mac.engine->registered(), others == 9);
    EXPECT_EQ(service.deviceListVersion(ada), others == 9 ? 4 : 3);
    if (others == 9) {
      EXPECT_EQ(mac.count("Halvo Drop: this Mac turned on Drop (device list version 4, 10 Macs)"), 1u);
    }
  }
}

// The account's list as the server shows it after this Mac pinned version 6 (this Mac and
// two others), and the code it is distrusted with (none: unreadable, so no line).
struct UntrustedOwnList {
  const char* what;
  std::function<std::string(const std::string& pid, const std::vector<const OtherMac*>& others, const std::string& pinned)> blob;
  std::optional<std::string> code;
};

TEST_F(DropEngineRegistration, AnUntrustedOwnListIsReplacedByOneOfThisMacAlone) {
  // These are declared before the cases because the lambdas capture them by reference and use them
  // while the cases run.
  OtherMac first(1), second(2);
  const std::vector<UntrustedOwnList> cases = {
      {"rolled back", [&](const std::string& pid, const auto& others, const std::string&) {
         // Version 2 is correctly signed but lies below the pinned 6, so it is the number alone
         // that gives it away.
         return listBlob(pid, 2, others, first);
       }, "device_list_rollback"},
      {"same version, other bytes", [&](const std::string& pid, const auto& others, const std::string&) {
         // The version equals the pin's, but the second Mac signs and this Mac is not listed, so
         // the bytes differ. Equal numbers with different content count as a rollback too.
         return listBlob(pid, 6, others, second);
       }, "device_list_rollback"},
      {"not base64url", [](const std::string&, const auto&, const std::string&) { return std::string("*not*a*list*"); },
       std::nullopt},
      {"tampered", [](const std::string&, const auto&, const std::string& pinned) {
         auto bytes = *platform::base64URLDecode(pinned);
         // XOR with a nonzero value always changes the byte, while the length stays the same. The
         // changed list is expected to be reported for its signature, not as a rollback.
         bytes[bytes.size() / 2] ^= 0x5A;
         return platform::base64URLEncode(bytes);
       }, "device_list_signature"},
      {"another account's", [&](const std::string&, const auto& others, const std::string&) {
         // This list is validly signed and its version 7 is above the pin, so neither of those
         // checks would catch it. It fails because it was signed for Ben's pid.
         return listBlob(ben, 7, others, first);
       }, "device_list_wrong_account"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts over: version 5 lists two other Macs, and registering adds this one, which
    // makes the pinned version 6 with three entries.
    service.setDeviceList(ada, 5, listBlob(ada, 5, {&first, &second}, first), {first.record(), second.record()});
    DropMacUnderTest mac(loop, service, "tokAda");
    ASSERT_TRUE(run(mac.engine->registerThisMac(ada)));
    ASSERT_EQ(mac.engine->pinnedList(ada)->entries.size(), 3u);

    // The service now says version 6 whatever the blob itself contains. The pin is passed in the
    // same text form as the server's lists, so a case can decode it and alter it.
    service.setDeviceList(ada, 6, c.blob(ada, {&first, &second}, mac.engine->journal().pins.at(ada)),
                          {first.record(), second.record()});
    // The new engine has to look at the server's list again, while the kept journal still has
    // version 6 pinned to compare it with.
    mac.make();
    ASSERT_TRUE(run(mac.engine->registerThisMac(ada)));
    EXPECT_TRUE(mac.engine->registered());
    // The new number follows from the service's 6, not from the blob. The blob carries 2 in the
    // rolled back case and 7 in the other account's, yet the result is 7 each time.
    EXPECT_EQ(service.deviceListVersion(ada), 7) << "the server's version plus one";
    const auto now = mac.engine->pinnedList(ada);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->version, 7u);
    ASSERT_EQ(now->entries.size(), 1u) << "the other Macs drop out until they register again";
    EXPECT_EQ(now->entries[0].deviceId, mac.engine->device()->id);
    EXPECT_EQ(mac.count("Halvo Drop: this Mac turned on Drop (device list version 7, 1 Mac)"), 1u);
    const std::string prefix = "Halvo Drop: this account's device list not trusted (";
    if (c.code) {
      EXPECT_EQ(mac.count(prefix + *c.code + "); this Mac signs a new one with only itself"), 1u);
    } else {
      EXPECT_EQ(mac.countStarting(prefix), 0u);
    }
  }
}

TEST_F(DropEngineRegistration, ADeviceConflictClosesTheGate) {
  DropMacUnderTest mac(loop, service, "tokAda");
  service.script("POST", "/v1/devices", Fault::answerWith(409, R"({"error":"device_conflict"})"));
  ASSERT_TRUE(run(mac.engine->registerThisMac(ada)));
  ASSERT_TRUE(mac.engine->gate());
  EXPECT_EQ(mac.engine->gate()->kind, DropFailure::Case::deviceConflict);
  EXPECT_EQ(mac.count(mac.engine->gate()->logLine({})), 1u);
  // The gate set by the conflict stops the second call before it uploads anything, so the POST
  // count below stays at 1.
  ASSERT_TRUE(run(mac.engine->registerThisMac(ada)));
  EXPECT_EQ(requestsTo("POST", "/v1/devices"), 1u);
}

// Two accounts, each with a registered Mac: Ada's Mac checks Ben's list.
TEST_F(DropEngineRegistration, OtherAccountsListsArePinnedAndARollbackIsRefused) {
  DropMacUnderTest adaMac(loop, service, "tokAda");
  DropMacUnderTest benMac(loop, service, "tokBen");
  // Both Macs register first, so that there is a list of Ben's to check and Ada's own pinned list
  // for the last step.
  ASSERT_TRUE(run(adaMac.engine->registerThisMac(ada)));
  ASSERT_TRUE(run(benMac.engine->registerThisMac(ben)));

  auto first = run(adaMac.engine->deviceList(ben, false));
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<DropListCheck::Verified>(first->outcome));
  EXPECT_TRUE(adaMac.engine->journal().pins.count(ben));
  std::vector<DropEvent> events;
  auto sub = adaMac.engine->events().connect([&](const DropEvent& e) { events.push_back(e); });

  // Ben adds a second Mac, signed by the first: Ada's Mac notes the new Mac.
  OtherMac second(7);
  const auto pinnedBen = *adaMac.engine->pinnedList(ben);
  std::vector<DropDeviceList::Entry> entries = pinnedBen.entries;
  // Ben's pinned entries are copied and extended, and his first Mac signs version 2. Ada's Mac
  // already has that signer in its pin, so the growth brings a notice but no warning about the
  // signer.
  entries.push_back(second.entry());
  auto grown = DropDeviceList::sign(ben, 2, entries, benMac.engine->device()->id, benMac.engine->device()->keys);
  ASSERT_TRUE(grown);
  // Wraps Ben's existing device instead of making one, so that the service's record carries the
  // same id and keys as the signed list.
  OtherMac benFirst(*benMac.engine->device());
  service.setDeviceList(ben, 2, platform::base64URLEncode(grown->bytes), {benFirst.record("MacBook Pro"), second.record("iMac")});
  auto again = run(adaMac.engine->deviceList(ben, true));
  ASSERT_TRUE(again && std::holds_alternative<DropListCheck::Verified>(again->outcome));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (DropEvent{DropFriendAddedMac{ben, "an iMac"}}));
  ASSERT_EQ(adaMac.engine->macNotices().size(), 1u);

  // Back to version 1: refused, its line once per version, the pin kept.
  service.setDeviceList(ben, 1, platform::base64URLEncode(pinnedBen.bytes), {benFirst.record()});
  for (int i = 0; i < 2; ++i) {
    auto refused = run(adaMac.engine->deviceList(ben, true));
    ASSERT_TRUE(refused);
    ASSERT_TRUE(std::holds_alternative<DropListCheck::Refused>(refused->outcome));
    // The refusal carries the version that was offered, not the pinned one.
    EXPECT_EQ(std::get<DropListCheck::Refused>(refused->outcome).version, 1);
  }
  EXPECT_EQ(adaMac.countStarting("Halvo Drop: \u2039a friend\u203A device list not trusted ("), 1u);
  EXPECT_EQ(adaMac.engine->pinnedList(ben)->version, 2u);

  // A third Mac signs the list that adds it: noted, and a line asks to compare the words.
  OtherMac third(8);
  // The entries already hold Ben's two Macs, so version 3 lists three. Its signer is in the new
  // list but not in the pinned one. That is still verified and noted, with an extra line in the
  // log instead of a refusal.
  entries.push_back(third.entry());
  auto signedByNew = DropDeviceList::sign(ben, 3, entries, third.device.id, third.device.keys);
  ASSERT_TRUE(signedByNew);
  service.setDeviceList(ben, 3, platform::base64URLEncode(signedByNew->bytes),
                        {benFirst.record("MacBook Pro"), second.record("iMac"), third.record("Mac mini (2023)")});
  auto byNew = run(adaMac.engine->deviceList(ben, true));
  ASSERT_TRUE(byNew && std::holds_alternative<DropListCheck::Verified>(byNew->outcome));
  // Still only two events: the two refusals above sent none.
  ASSERT_EQ(events.size(), 2u);
  // The notice drops the bracketed year from "Mac mini (2023)" and adds the article.
  EXPECT_EQ(events[1], (DropEvent{DropFriendAddedMac{ben, "a Mac mini"}}));
  EXPECT_EQ(adaMac.count("Halvo Drop: \u2039a friend\u203A device list was signed by a Mac this Mac had not seen "
                         "(compare the four words before sending)"),
            1u);

  // Ada's own list offered as Ben's: another account's list is refused.
  service.setDeviceList(ben, 3, adaMac.engine->journal().pins.at(ada), {});
  auto foreign = run(adaMac.engine->deviceList(ben, true));
  ASSERT_TRUE(foreign && std::holds_alternative<DropListCheck::Refused>(foreign->outcome));
}

// ---- refresh ----

struct DropEngineRefresh : DropEngineRegistration {};

TEST_F(DropEngineRefresh, APassSignsInRegistersAndAppliesTheAccount) {
  // The limits arrive in milliseconds and are shown in larger units. Keeping for 3'600'000 ms is
  // one hour, which shows as 1 day and not 0. Links last 172'800'000 / 3'600'000 = 48 hours. The
  // capability that is not mentioned stays false.
  service.setMeExtras(ada, {{"capabilities", {{"friends", true}, {"links", true}}},
                            {"limits", {{"keepMs", 3'600'000}, {"linkTtlMs", 172'800'000}, {"fileBytesMax", 5'000}}},
                            {"account", {{"verified", true}}}});
  DropMacUnderTest mac(loop, service, "tokAda");
  EXPECT_EQ(mac.engine->session().kind, DropSession::Case::signedOut);
  EXPECT_EQ(mac.engine->limits(), DropLimits{});
  EXPECT_TRUE(mac.engine->timeline().empty());
  ASSERT_TRUE(run(mac.engine->refresh()));
  ASSERT_EQ(mac.engine->session().kind, DropSession::Case::signedIn);
  const DropMe me = *mac.engine->session().me;
  EXPECT_EQ(me.id, ada);
  EXPECT_EQ(me.handle, (DropHandle{"ada", 1234}));
  EXPECT_EQ(me.hue, dropHueForKey(ada));
  EXPECT_TRUE(me.emailConfirmed);
  // The own list, checked after registering, names this Mac.
  ASSERT_EQ(me.macs.size(), 1u);
  EXPECT_TRUE(me.macs[0].isThisMac);
  EXPECT_EQ(me.macs[0].name, "MacBook Air");
  EXPECT_EQ(mac.engine->capabilities(), (DropCapabilities{true, true, false}));
  EXPECT_EQ(mac.engine->limits().keptDays, 1);
  EXPECT_EQ(mac.engine->limits().linkHours, 48);
  EXPECT_EQ(mac.engine->limits().bytesPerFile, 5'000);
  EXPECT_EQ(mac.engine->limits().minimumVersion, "");  // the record lacks it
  EXPECT_EQ(mac.engine->journal().pid, ada);
  // A first sign-in with no earlier account in the journal does not count as a change of account.
  EXPECT_EQ(mac.countStarting("Halvo Drop: another account signed in"), 0u);
}

// Counts the engine's asks for this Mac's keys, which a keychain may answer with a prompt.
struct CountedSecrets final : DropSecrets {
  DropSecrets& inner;
  int asks = 0;
  explicit CountedSecrets(DropSecrets& s) : inner(s) {}
  std::optional<DropDevice> device() override {
    ++asks;
    return inner.device();
  }
  std::optional<DropDevice> device(const DropRandom& random) override {
    ++asks;
    return inner.device(random);
  }
};

TEST_F(DropEngineRefresh, ThisMacsKeysWaitUntilDropIsReached) {
  DropMacUnderTest mac(loop, service, "tokAda");
  CountedSecrets counted(mac.secrets);
  mac.token.reset();
  // The token and the secrets are changed before make(), because the engine built along with mac
  // already took the plain ones. Only the rebuilt engine asks through the counter.
  mac.tweak = [&](DropEngineEnvironment& env) { env.secrets = &counted; };
  mac.make();
  // A launch signed out: started, refreshed, woken; the keychain is never asked.
  mac.engine->start();
  ASSERT_TRUE(run(mac.engine->refresh()));
  EXPECT_EQ(mac.engine->session().kind, DropSession::Case::signedOut);
  EXPECT_EQ(counted.asks, 0);
  EXPECT_EQ(mac.keychain.read("halvo-test", kDropDeviceAccount).error(), platform::KeychainStatus::itemNotFound);
  // Signing in reaches Drop: the keys are made then, once, and this Mac registers with them.
  mac.token = "tokAda";
  ASSERT_TRUE(run(mac.engine->refresh()));
  ASSERT_EQ(mac.engine->session().kind, DropSession::Case::signedIn);
  EXPECT_TRUE(mac.engine->registered());
  // Registering and everything after it in the pass share one ask, so the engine has to keep the
  // device it was given.
  EXPECT_EQ(counted.asks, 1);
  auto stored = mac.keychain.read("halvo-test", kDropDeviceAccount);
  ASSERT_TRUE(stored);
  EXPECT_EQ(dropDeviceFromItem(platform::stringOf(*stored))->id, mac.engine->device()->id);
}

TEST_F(DropEngineRefresh, RequestsDuringAPassCostOneMorePass) {
  DropMacUnderTest mac(loop, service, "tokAda");
  mac.transport.hold = true;
  int done = 0;
  platform::spawn(loop, mac.engine->refresh(), [&done] { ++done; });
  loop.runUntilIdle();
  ASSERT_EQ(mac.transport.held(), 1u);  // the pass waits on GET /v1/me
  // All three calls arrive while the first pass is held, so they share a single follow-up pass.
  // Four callers finish, but GET /v1/me is sent only twice.
  for (int i = 0; i < 3; ++i) platform::spawn(loop, mac.engine->refresh(), [&done] { ++done; });
  // The transport keeps holding, so each new request of a pass needs another release. The limit of
  // 50 rounds makes a stuck pass fail the expectation below instead of hanging the test.
  for (int i = 0; i < 50 && done < 4; ++i) {
    loop.runUntilIdle();
    mac.transport.release();
  }
  EXPECT_EQ(done, 4);
  EXPECT_EQ(requestsTo("GET", "/v1/me"), 2u);
}

TEST_F(DropEngineRefresh, SignedOutUnauthorizedAndUpdateRequired) {
  DropMacUnderTest mac(loop, service, "tokAda");
  ASSERT_TRUE(run(mac.engine->refresh()));
  ASSERT_EQ(mac.engine->session().kind, DropSession::Case::signedIn);

  std::vector<DropEvent> events;
  auto sub = mac.engine->events().connect([&](const DropEvent& e) { events.push_back(e); });
  // Two scripted answers for two refreshes: the gate is set by the first and its line must not be
  // logged again by the second. The third refresh finds nothing scripted and gets the service's
  // normal answer.
  service.script("GET", "/v1/me", Fault::answerWith(426, R"({"error":"update_required","minimum":"7.0"})"));
  service.script("GET", "/v1/me", Fault::answerWith(426, R"({"error":"update_required","minimum":"7.0"})"));
  ASSERT_TRUE(run(mac.engine->refresh()));
  ASSERT_TRUE(run(mac.engine->refresh()));
  ASSERT_TRUE(mac.engine->gate());
  // 6.7.0 is the version this engine runs as, and 7.0 is the minimum taken from the answer's body.
  EXPECT_EQ(*mac.engine->gate(), DropFailure::updateRequired("6.7.0", "7.0"));
  EXPECT_EQ(mac.count(DropFailure::updateRequired("6.7.0", "7.0").logLine({})), 1u);
  ASSERT_TRUE(run(mac.engine->refresh()));  // answered again: the gate opens
  EXPECT_FALSE(mac.engine->gate());

  events.clear();
  service.script("GET", "/v1/me", Fault::answerWith(401, R"({"error":"unauthorized"})"));
  // The line count is taken before the refresh because a rejected token signs the account out
  // without logging anything.
  const std::size_t lines = mac.lines.size();
  ASSERT_TRUE(run(mac.engine->refresh()));
  EXPECT_EQ(mac.engine->session().kind, DropSession::Case::signedOut);
  EXPECT_EQ(mac.lines.size(), lines);
  EXPECT_EQ(events.size(), 2u);  // the sign-out's and the pass's

  // No session: signed out again with nothing left to clear, only the pass's changed.
  mac.token.reset();
  events.clear();
  ASSERT_TRUE(run(mac.engine->refresh()));
  EXPECT_EQ(events.size(), 1u);

  // A failure of another kind is logged once per reason.
  mac.token = "tokAda";
  service.script("GET", "/v1/me", Fault::answerWith(500, R"({"error":"server_error"})"));
  service.script("GET", "/v1/me", Fault::answerWith(500, R"({"error":"server_error"})"));
  // Taken after the sign-out steps, so that the two equal failures below add exactly one line to
  // it. The offline pass then has to leave the total where it is.
  const std::size_t before = mac.lines.size();
  ASSERT_TRUE(run(mac.engine->refresh()));
  ASSERT_TRUE(run(mac.engine->refresh()));
  EXPECT_EQ(mac.lines.size(), before + 1);

  // Offline: nothing logged.
  mac.transport.offline = true;
  ASSERT_TRUE(run(mac.engine->refresh()));
  EXPECT_EQ(mac.lines.size(), before + 1);
}

TEST_F(DropEngineRefresh, NoNameMeansNeedsName) {
  DropMacUnderTest mac(loop, service, "tokAda");
  // The answer is a success but contains no handle. The session stops at choosing a name, and
  // registration is not reached, which is why no device list is requested.
  service.script("GET", "/v1/me", Fault::answerWith(200, R"({"serverTime":1})"));
  ASSERT_TRUE(run(mac.engine->refresh()));
  EXPECT_EQ(mac.engine->session().kind, DropSession::Case::needsName);
  EXPECT_EQ(requestsTo("GET", "/v1/devices/" + ada), 0u);
}

TEST_F(DropEngineRefresh, AnotherAccountClearsTheLastOnesHistory) {
  DropMacUnderTest mac(loop, service, "tokAda");
  ASSERT_TRUE(run(mac.engine->refresh()));
  // The token changes before the engine is told, since accountChanged() starts the work that signs
  // in with it. That work is not awaited here, so the loop has to run until idle before anything
  // is checked.
  mac.token = "tokBen";
  mac.engine->accountChanged();
  loop.runUntilIdle();
  EXPECT_EQ(mac.engine->journal().pid, ben);
  EXPECT_EQ(mac.count("Halvo Drop: another account signed in (this Mac's Drop history of the last one was cleared)"), 1u);
  // Ada's pin goes along with the rest of the old account's history, so the new account doesn't
  // inherit it.
  EXPECT_FALSE(mac.engine->journal().pins.count(ada));
  EXPECT_TRUE(mac.engine->registered());  // registered again for the new account
  EXPECT_EQ(mac.engine->session().me->id, ben);
}

// ---- wake-ups and waits ----

TEST_F(DropEngineRefresh, StartOnceAndTheWakeUps) {
  DropMacUnderTest mac(loop, service, "tokAda");
  mac.engine->start();
  // The second start must do nothing: one clock, one hint connection and one refresh in total.
  mac.engine->start();
  loop.runUntilIdle();
  EXPECT_EQ(mac.clockwork.starts, 1);
  EXPECT_EQ(mac.hints.starts, 1);
  EXPECT_EQ(requestsTo("GET", "/v1/me"), 1u);

  int approvals = 0;
  auto sub = mac.engine->cloudApprovalHints().connect([&] { ++approvals; });
  // This kind is passed on as a signal and costs no refresh, so the GET count stays at 1.
  mac.hints.onHint("cloud_approval");
  loop.runUntilIdle();
  EXPECT_EQ(approvals, 1);
  EXPECT_EQ(requestsTo("GET", "/v1/me"), 1u);
  mac.hints.onHint("drop");
  loop.runUntilIdle();
  EXPECT_EQ(requestsTo("GET", "/v1/me"), 2u);
  // The codes' hint pokes their sync, and refreshes Drop like any other kind.
  int syncs = 0;
  auto syncSub = mac.engine->syncHints().connect([&] { ++syncs; });
  mac.hints.onHint("sync");
  loop.runUntilIdle();
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(requestsTo("GET", "/v1/me"), 3u);
  // A tick does two things: it pings the hint connection and it refreshes, which brings the count
  // from 3 to 4.
  mac.clockwork.tick();
  loop.runUntilIdle();
  EXPECT_EQ(mac.hints.pings, 1);
  EXPECT_EQ(requestsTo("GET", "/v1/me"), 4u);
  // Going offline is a network change too, but it must not start a pass.
  mac.network.set(false);
  loop.runUntilIdle();
  EXPECT_EQ(requestsTo("GET", "/v1/me"), 4u);
  mac.engine->stop();
  EXPECT_EQ(mac.clockwork.stops, 1);
  EXPECT_EQ(mac.hints.stops, 1);
}

TEST_F(DropEngineRefresh, WaitersResumeInOrderOnceOnline) {
  DropMacUnderTest mac(loop, service, "tokAda");
  std::vector<int> order;
  ASSERT_TRUE(run(mac.engine->waitUntilOnline()));  // online: at once
  // Sets the state directly, without reporting a change, so both waiters find the network down and
  // suspend.
  mac.network.online = false;
  platform::spawn(loop, mac.engine->waitUntilOnline(), [&] { order.push_back(1); });
  platform::spawn(loop, mac.engine->waitUntilOnline(), [&] { order.push_back(2); });
  loop.runUntilIdle();
  // A reported change that still says offline must not wake the waiters. Only the later set(true)
  // resumes them, in the order they began to wait.
  mac.network.set(false);
  loop.runUntilIdle();
  EXPECT_TRUE(order.empty());
  mac.network.set(true);
  loop.runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));

  int lists = 0;
  platform::spawn(loop, mac.engine->waitForList("a"), [&] { ++lists; });
  platform::spawn(loop, mac.engine->waitForList("b"), [&] { ++lists; });
  loop.runUntilIdle();
  EXPECT_EQ(lists, 0);
  // One call resumes both waiters although they asked for different lists. Being resumed therefore
  // doesn't prove that the wanted list has arrived.
  mac.engine->inboxApplied();
  loop.runUntilIdle();
  EXPECT_EQ(lists, 2);
}

// ---- version texts ----

TEST(DropVersions, ComponentsAndOrder) {
  // Text is split at the dots and empty pieces are skipped, so "1..2" reads as 1, 2, 0. A piece
  // gives its leading number, so "3b" is 3, and "beta2" is 0 because it starts with a letter.
  // Short results are padded to three numbers, while a fourth is kept. Digits outside ASCII don't
  // yield a value, and a number too large for 64 bits becomes 0.
  const std::vector<std::pair<std::string, std::vector<std::int64_t>>> parts = {
      {"1.2", {1, 2, 0}},     {"", {0, 0, 0}},        {"2.0-beta", {2, 0, 0}}, {"beta2", {0, 0, 0}},
      {"1..2", {1, 2, 0}},    {".3.", {3, 0, 0}},     {"3b.rc1", {3, 0, 0}},   {"1.2.3.4", {1, 2, 3, 4}},
      {"1\u00B2", {0, 0, 0}}, {"\u0661.2", {0, 2, 0}}, {"99999999999999999999", {0, 0, 0}}};
  for (const auto& [text, numbers] : parts) EXPECT_EQ(versionComponents(text), numbers) << text;
  struct Case {
    const char *a, *b;
    bool older;
  };
  const std::vector<Case> cases = {{"1.2", "1.2.0", false}, {"1.2.0", "1.2", false}, {"1.9", "1.10", true},
                                   {"1.10", "1.9", false},  {"", "0.0.0", false},   {"1.2.3", "1.2.3.4", false},
                                   {"1.2.3.4", "1.2.3", false}, {"beta2", "0.1", true}, {"6.4.1", "6.6", true}};
  for (const auto& c : cases) EXPECT_EQ(versionIsOlder(c.a, c.b), c.older) << c.a << " < " << c.b;
}

}  // namespace
}  // namespace halvo
