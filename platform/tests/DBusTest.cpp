// The bus client: the in-memory bus the other tests use, and the real one (sd-bus)
// against a private dbus-daemon, each through the same DBus interface.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "platform/DBus.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "platform/tests/StandInSockets.hpp"
#include "platform/tests/TempDir.hpp"

using namespace halvo::platform;
using namespace std::chrono_literals;

namespace {

// The loop refers to the clock and the bus to the loop, so the order of these members matters:
// each is built after what it uses and destroyed before it. With the manual clock, time passes
// only when a test advances it.
struct InMemoryBus : ::testing::Test {
  ManualClock clock;
  RunLoop loop{clock};
  InMemoryDBus bus{loop};
};

TEST_F(InMemoryBus, CallsReachTheirHandlerAndAnswerOnALaterTurn) {
  bus.handle("org.example.Portal", "org.example.Settings", "Read", [](const DBusMessage& call) {
    // Answers with the number of arguments it received, wrapped in a variant. Two strings go in,
    // so the reply holds 2, and integer() reads it through the variant.
    return Result<DBusArgs, DBusError>(DBusArgs{DBusValue::variant(std::uint32_t(call.args.size()))});
  });
  std::optional<DBus::Reply> reply;
  // The token has to stay in scope until the reply is in, because dropping it cancels the answer.
  auto token = bus.call({"org.example.Portal", "/org/example", "org.example.Settings", "Read", {"ns", "key"}}, 1s,
                        [&](DBus::Reply r) { reply = std::move(r); });
  EXPECT_FALSE(reply) << "replies come as loop work, never inside call()";
  loop.runUntilIdle();
  ASSERT_TRUE(reply && *reply);
  EXPECT_EQ((*reply)->args.at(0).integer(), 2);
  ASSERT_EQ(bus.calls().size(), 1u);
  EXPECT_EQ(bus.calls()[0].signature(), "ss");
}

TEST_F(InMemoryBus, ErrorsSayWhatFailed) {
  // All three failures carry the code remote, so the error name is what tells them apart. The
  // cases share one bus, and handlers set up by an earlier case are still there for the later
  // ones.
  struct Case {
    const char* name;
    std::function<void()> setUp;
    DBusCall call;
    DBusErrorCode code;
    std::string errorName;
  } cases[] = {
      {"nobody owns the name", [] {}, {"org.example.Gone", "/", "org.example.X", "M", {}}, DBusErrorCode::remote,
       dbus_names::kServiceUnknown},
      {"the service lacks the method",
       [&] { bus.handle("org.example.Here", "org.example.X", "Other", [](auto&) { return Result<DBusArgs, DBusError>(DBusArgs{}); }); },
       {"org.example.Here", "/", "org.example.X", "M", {}}, DBusErrorCode::remote, dbus_names::kUnknownMethod},
      {"the handler refuses",
       [&] {
         bus.handle("org.example.Here", "org.example.X", "Refuse", [](auto&) {
           return Result<DBusArgs, DBusError>(std::unexpected(DBusError{DBusErrorCode::remote, "org.example.Error.No", "no"}));
         });
       },
       {"org.example.Here", "/", "org.example.X", "Refuse", {}}, DBusErrorCode::remote, "org.example.Error.No"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    std::optional<DBus::Reply> reply;
    auto token = bus.call(c.call, 1s, [&](DBus::Reply r) { reply = std::move(r); });
    loop.runUntilIdle();
    ASSERT_TRUE(reply);
    ASSERT_FALSE(*reply);
    EXPECT_EQ(reply->error().code, c.code);
    EXPECT_EQ(reply->error().name, c.errorName);
    EXPECT_NE(reply->error().sentence().find(c.errorName), std::string::npos);
  }
}

TEST_F(InMemoryBus, ASilentServiceTimesOutAtTheLimitOnTheLoopsClock) {
  bus.ignoreCalls("org.example.Silent");
  std::optional<DBus::Reply> reply;
  auto token = bus.call({"org.example.Silent", "/", "org.example.X", "M", {}}, 2s, [&](DBus::Reply r) { reply = std::move(r); });
  // Advancing the clock also runs the timers that fall due, so no separate turn of the loop is
  // needed. At 1999 ms the call is still open and at 2000 ms it has ended.
  clock.advance(1999ms);
  EXPECT_FALSE(reply);
  clock.advance(1ms);
  ASSERT_TRUE(reply);
  ASSERT_FALSE(*reply);
  EXPECT_EQ(reply->error().code, DBusErrorCode::timedOut);
}

TEST_F(InMemoryBus, DroppingTheTokenDropsTheAnswerAndTheMatch) {
  bus.handle("org.example.Here", "org.example.X", "M", [](auto&) { return Result<DBusArgs, DBusError>(DBusArgs{}); });
  int replies = 0, signals = 0;
  {
    // The call has been made by the time the block ends, but the loop has not run yet. The answer
    // is therefore still outstanding when its token goes.
    auto call = bus.call({"org.example.Here", "/", "org.example.X", "M", {}}, 1s, [&](DBus::Reply) { ++replies; });
    auto match = bus.match({.interface = "org.example.X"}, [&](const DBusMessage&) { ++signals; });
    EXPECT_EQ(bus.matchCount(), 1u);
  }
  bus.deliver({.sender = ":1.9", .path = "/", .interface = "org.example.X", .member = "Changed"});
  loop.runUntilIdle();
  EXPECT_EQ(replies, 0);
  EXPECT_EQ(signals, 0);
  EXPECT_EQ(bus.matchCount(), 0u);
}

TEST_F(InMemoryBus, SignalsReachTheMatchesTheyFit) {
  // The rule below names a well-known name while messages carry the sender's unique name. This
  // entry is what links the two.
  bus.setNameOwner("org.example.Login", ":1.5");
  std::vector<std::string> heard;
  auto byName = bus.match({.sender = "org.example.Login", .member = "Lock"},
                          [&](const DBusMessage& m) { heard.push_back("name:" + m.member); });
  auto byInterface = bus.match({.interface = "org.example.Session"},
                               [&](const DBusMessage& m) { heard.push_back("iface:" + m.member); });
  auto byArg = bus.match({.member = "Changed", .arg0 = "theme"},
                         [&](const DBusMessage& m) { heard.push_back("arg0:" + *m.textArg(1)); });
  // Fits both the name rule and the interface rule, so it is heard twice, in the order the matches
  // were made. The next message has the right member but the wrong sender and interface, and the
  // last one has the wrong first argument.
  bus.deliver({.sender = ":1.5", .path = "/s", .interface = "org.example.Session", .member = "Lock"});
  bus.deliver({.sender = ":1.6", .path = "/s", .interface = "org.example.Other", .member = "Lock"});
  bus.deliver({.sender = ":1.6", .path = "/s", .interface = "org.example.Other", .member = "Changed", .args = {"theme", "dark"}});
  bus.deliver({.sender = ":1.6", .path = "/s", .interface = "org.example.Other", .member = "Changed", .args = {"font", "x"}});
  loop.runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"name:Lock", "iface:Lock", "arg0:dark"}));
}

TEST_F(InMemoryBus, NamesPropertiesAndEmittedSignals) {
  std::vector<std::string> owners;
  auto watch = bus.watchNameOwner("org.example.App", [&](const std::string& owner) { owners.push_back(owner); });
  std::optional<Result<DBusNameReply, DBusError>> first, second;
  auto a = bus.requestName("org.example.App", [&](auto r) { first = r; });
  // Lets the first request finish before the second is made, so that the second finds the name
  // already held by this connection.
  loop.runUntilIdle();
  auto b = bus.requestName("org.example.App", [&](auto r) { second = r; });
  bus.setNameOwner("org.example.Taken", ":1.8");
  std::optional<Result<DBusNameReply, DBusError>> taken;
  auto c = bus.requestName("org.example.Taken", [&](auto r) { taken = r; });
  std::optional<Result<std::optional<std::string>, DBusError>> owner, none;
  auto d = bus.nameOwner("org.example.Taken", [&](auto r) { owner = r; });
  auto e = bus.nameOwner("org.example.Nobody", [&](auto r) { none = r; });
  loop.runUntilIdle();
  EXPECT_EQ(first->value(), DBusNameReply::primaryOwner);
  EXPECT_EQ(second->value(), DBusNameReply::alreadyOwner);
  EXPECT_EQ(taken->value(), DBusNameReply::exists);
  EXPECT_EQ(owner->value(), std::optional<std::string>(":1.8"));
  // A name without an owner is a successful answer holding nothing, not an error. Callers have to
  // check both levels.
  EXPECT_EQ(none->value(), std::nullopt);
  // One entry only: asking again for a name already held changes no owner, so the watcher is not
  // called a second time.
  EXPECT_EQ(owners, (std::vector<std::string>{":1.1"}));

  bus.setProperty("org.example.Power", "/org/example/Power", "org.example.Power", "ActiveProfile", "balanced");
  std::optional<Result<DBusValue, DBusError>> profile;
  auto f = bus.property("org.example.Power", "/org/example/Power", "org.example.Power", "ActiveProfile", 1s,
                        [&](auto r) { profile = r; });
  loop.runUntilIdle();
  EXPECT_EQ(profile->value().text(), "balanced");

  int heard = 0;
  auto own = bus.match({.interface = "org.example.App"}, [&](const DBusMessage&) { ++heard; });
  // The signal is recorded in emitted() and also delivered through the loop to matching rules,
  // with this connection's unique name as its sender.
  EXPECT_TRUE(bus.emit({"/org/example/App", "org.example.App", "Ping", {true}}).has_value());
  loop.runUntilIdle();
  ASSERT_EQ(bus.emitted().size(), 1u);
  EXPECT_EQ(bus.emitted()[0].sender, ":1.1");
  EXPECT_EQ(heard, 1) << "a broadcast reaches this connection's own matches, as on the real bus";
}

TEST(DBusBlocking, RunsOnlyOnTheBlockingQueue) {
  RunLoop loop;
  WorkerPool pool(1);
  SerialQueue queue("bus", pool);
  InMemoryDBus bus(loop, &queue);
  bus.handle("org.example.Here", "org.example.X", "M", [](auto&) { return Result<DBusArgs, DBusError>(DBusArgs{7}); });
  DBusCall call{"org.example.Here", "/", "org.example.X", "M", {}};
  // This is the loop's thread, not the queue, so the call must return an error at once and not
  // block the loop.
  auto onLoop = bus.callBlocking(call, 1s);
  ASSERT_FALSE(onLoop);
  EXPECT_EQ(onLoop.error().code, DBusErrorCode::notOnQueue);
  std::optional<DBus::Reply> onQueue;
  // The first function runs on the queue's worker and its result is handed to the second one on
  // the loop. The loop must be kept running for the reply to arrive, as the next line does.
  runThenPost(queue, [&] { return bus.callBlocking(call, 1s); }, loop, [&](DBus::Reply r) { onQueue = std::move(r); });
  ASSERT_TRUE(loop.runUntil([&] { return onQueue.has_value(); }, 10s));
  ASSERT_TRUE(*onQueue);
  EXPECT_EQ((*onQueue)->args.at(0).integer(), 7);
}

TEST(DBusValue, SignaturesAndLookThrough) {
  // The values have different types, so each is wrapped in a variant, which gives the v in a{sv}.
  auto dict = DBusValue::dictionary({{"color-scheme", std::uint32_t(1)}, {"name", "x"}});
  EXPECT_EQ(dict.signature(), "a{sv}");
  EXPECT_EQ(dict.lookup("color-scheme")->integer(), 1);
  EXPECT_EQ(dict.lookup("missing"), nullptr);
  EXPECT_EQ(DBusValue::structure({"a", 1, true, DBusObjectPath{"/x"}}).signature(), "(sibo)");
  // An empty array has no element to take a type from, so the element signature must be given
  // explicitly.
  EXPECT_EQ(DBusValue::array("s", {}).signature(), "as");
  EXPECT_EQ(DBusValue::variant(DBusValue::variant(true)).boolean(), true);
  EXPECT_EQ(DBusValue("text").integer(), std::nullopt);
  // The largest unsigned 64-bit value does not fit a signed one. It must come back as nothing and
  // not wrap round to −1.
  EXPECT_EQ(DBusValue(std::uint64_t(UINT64_MAX)).integer(), std::nullopt) << "not representable";
}

TEST(DBusMatchRule, QuotesValuesAsTheBusExpects) {
  EXPECT_EQ((DBusMatchRule{.interface = "org.example.X", .member = "M"}).text(),
            "type='signal',interface='org.example.X',member='M'");
  // A backslash does not escape inside single quotes in a match rule. The quoted text is closed,
  // an escaped apostrophe added and the quotes opened again, so it's becomes 'it'\''s'.
  EXPECT_EQ((DBusMatchRule{.arg0 = "it's"}).text(), "type='signal',arg0='it'\\''s'");
}

// The real client over a private dbus-daemon.
struct RealBus : ::testing::Test {
  halvo::platform::testing::PrivateBusDaemon daemon;
  RunLoop loop;
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a machine that cannot start the
    // daemon reports a skip and not a failure.
    if (!daemon.why().empty()) GTEST_SKIP() << daemon.why();
  }
  // A connection the bus has greeted: its unique name is known (it reads empty before).
  std::unique_ptr<DBus> connect(RunLoop& on, SerialQueue* blocking = nullptr) {
    // Failures are recorded without ending the test, since a fatal assertion cannot be used in a
    // function that returns a value. A failed connection gives null; one that connects but is
    // never greeted is still returned, with the failure noted.
    auto bus = DBus::connectAddress(on, daemon.address(), blocking);
    EXPECT_TRUE(bus) << (bus ? "" : bus.error().sentence());
    if (!bus) return nullptr;
    EXPECT_TRUE(on.runUntil([&] { return !(*bus)->uniqueName().empty(); }, 10s)) << "the bus never greeted";
    return std::move(*bus);
  }
};

TEST_F(RealBus, NamesSignalsAndValuesRoundTrip) {
  auto a = connect(loop), b = connect(loop);
  ASSERT_TRUE(a && b);
  std::vector<std::string> owners;
  auto watch = b->watchNameOwner("org.example.Halvo", [&](const std::string& o) { owners.push_back(o); });
  std::vector<DBusMessage> heard;
  auto match = b->match({.sender = "org.example.Halvo", .interface = "org.example.Halvo"},
                        [&](const DBusMessage& m) { heard.push_back(m); });
  // A reply on b's connection comes after its matches are in place at the bus.
  std::optional<Result<std::optional<std::string>, DBusError>> before;
  auto settle = b->nameOwner("org.example.Halvo", [&](auto r) { before = r; });
  ASSERT_TRUE(loop.runUntil([&] { return before.has_value(); }, 10s));
  // Nobody holds the name yet, so the owner reported to the watcher later must come from the
  // request below.
  EXPECT_EQ(before->value(), std::nullopt);
  std::optional<Result<DBusNameReply, DBusError>> named;
  auto request = a->requestName("org.example.Halvo", [&](auto r) { named = r; });
  // The reply goes to a and the owner change to b. These are separate connections and either may
  // arrive first, so both are awaited.
  ASSERT_TRUE(loop.runUntil([&] { return named && !owners.empty(); }, 10s))
      << "named " << named.has_value() << ", owners " << owners.size();
  ASSERT_TRUE(*named) << named->error().sentence();
  EXPECT_EQ(named->value(), DBusNameReply::primaryOwner);
  EXPECT_EQ(owners.at(0), a->uniqueName());

  std::optional<Result<std::optional<std::string>, DBusError>> owner;
  auto ask = b->nameOwner("org.example.Halvo", [&](auto r) { owner = r; });
  ASSERT_TRUE(loop.runUntil([&] { return owner.has_value(); }, 10s));
  EXPECT_EQ(owner->value(), std::optional<std::string>(a->uniqueName()));

  // Covers basic, nested and empty values. 2^40 would be cut short by a 32-bit path, and the empty
  // array has to keep its element type on the way across.
  std::vector<DBusValue> args{true,
                              std::int32_t(-5),
                              std::uint64_t(1) << 40,
                              2.5,
                              "text",
                              DBusObjectPath{"/org/example"},
                              DBusValue::dictionary({{"n", std::uint32_t(3)}, {"s", "v"}}),
                              DBusValue::structure({"x", std::int16_t(2)}),
                              DBusValue::array("s", {})};
  ASSERT_TRUE(a->emit({"/org/example/Halvo", "org.example.Halvo", "Changed", args}).has_value());
  ASSERT_TRUE(loop.runUntil([&] { return !heard.empty(); }, 10s));
  EXPECT_EQ(heard[0].member, "Changed");
  // The match was made with the well-known name, yet the message that arrives carries the unique
  // name of the owner.
  EXPECT_EQ(heard[0].sender, a->uniqueName());
  EXPECT_EQ(heard[0].args, args);

  std::optional<Result<std::optional<std::string>, DBusError>> nobody;
  auto gone = b->nameOwner("org.example.Nobody", [&](auto r) { nobody = r; });
  ASSERT_TRUE(loop.runUntil([&] { return nobody.has_value(); }, 10s));
  EXPECT_EQ(nobody->value(), std::nullopt);
}

TEST_F(RealBus, APeerThatNeverAnswersTimesOutAtTheLimit) {
  // The silent peer takes its name on a loop of its own, which then never runs again.
  RunLoop silentLoop;
  auto silent = connect(silentLoop);
  ASSERT_TRUE(silent);
  std::optional<Result<DBusNameReply, DBusError>> named;
  auto request = silent->requestName("org.example.Silent", [&](auto r) { named = r; });
  // The peer stays connected and keeps its name, so the bus has somewhere to deliver the call.
  // Without an owner the call would end in an error from the bus and not in a timeout.
  ASSERT_TRUE(silentLoop.runUntil([&] { return named.has_value(); }, 10s));

  auto bus = connect(loop);
  std::optional<DBus::Reply> reply;
  // The limit under test is 100 ms. The 10 s below only bounds the wait if no reply comes at all.
  auto call = bus->call({"org.example.Silent", "/", "org.example.X", "M", {}}, 100ms,
                        [&](DBus::Reply r) { reply = std::move(r); });
  ASSERT_TRUE(loop.runUntil([&] { return reply.has_value(); }, 10s));
  ASSERT_FALSE(*reply);
  EXPECT_EQ(reply->error().code, DBusErrorCode::timedOut) << reply->error().sentence();
}

// A handler may keep its own call's token alive (a call that forgets itself once answered);
// a connection closed while such calls wait drops each of them once.
TEST_F(RealBus, ClosingWithCallsWhoseHandlersHoldTheirOwnTokensFreesEachOnce) {
  RunLoop silentLoop;
  auto silent = connect(silentLoop);
  ASSERT_TRUE(silent);
  std::optional<Result<DBusNameReply, DBusError>> named;
  auto request = silent->requestName("org.example.Quiet", [&](auto r) { named = r; });
  ASSERT_TRUE(silentLoop.runUntil([&] { return named.has_value(); }, 10s));

  auto bus = connect(loop);
  ASSERT_TRUE(bus);
  int answered = 0;
  for (int i = 0; i < 8; ++i) {
    // The handler holds a shared pointer to its own token, so the call outlives this turn of the
    // loop body. The token keeps the call alive, the call its handler, and the handler the token,
    // a circle that closing the connection has to break.
    auto self = std::make_shared<Subscription>();
    *self = bus->call({"org.example.Quiet", "/", "org.example.X", "M", {}}, 60s, [self, &answered](DBus::Reply) {
      ++answered;
      *self = {};
    });
  }
  loop.runUntilIdle();
  // The limit of 60 s is far off, so all eight calls are still waiting here. Releasing a handler
  // also releases the token for the same call, which must not free that call a second time.
  bus.reset();
  EXPECT_EQ(answered, 0) << "a call dropped at the close is not answered";
}

TEST_F(RealBus, BlockingCallsRunOnTheQueue) {
  WorkerPool pool(1);
  SerialQueue queue("bus", pool);
  auto bus = connect(loop, &queue);
  ASSERT_TRUE(bus);
  // Asks the bus who owns its own name. The bus answers with that same name, so the expected reply
  // is known without any other peer.
  DBusCall call{dbus_names::kBus, dbus_names::kBusPath, dbus_names::kBus, "GetNameOwner", {dbus_names::kBus}};
  EXPECT_EQ(bus->callBlocking(call, 1s).error().code, DBusErrorCode::notOnQueue);
  std::optional<DBus::Reply> reply;
  runThenPost(queue, [&] { return bus->callBlocking(call, 5s); }, loop, [&](DBus::Reply r) { reply = std::move(r); });
  ASSERT_TRUE(loop.runUntil([&] { return reply.has_value(); }, 10s));
  ASSERT_TRUE(*reply) << reply->error().sentence();
  EXPECT_EQ((*reply)->textArg(0), dbus_names::kBus);
}

TEST(DBusConnect, AnAddressWithNoBusIsUnreachable) {
  RunLoop loop;
  // Nothing exists at this path, so the failure is returned by connectAddress itself and needs no
  // turn of the loop.
  auto bus = DBus::connectAddress(loop, "unix:path=/nonexistent/halvo-bus");
  ASSERT_FALSE(bus);
  EXPECT_EQ(bus.error().code, DBusErrorCode::unreachable);
}

}  // namespace

TEST_F(RealBus, AServedObjectAnswersItsCallsAndErrorsUntilItsTokenGoes) {
  auto server = connect(loop), peer = connect(loop);
  ASSERT_TRUE(server && peer);
  std::vector<std::string> members;
  auto served = server->serve("/org/example/Obj", [&](const DBusMessage& m) -> Result<std::vector<DBusValue>, DBusError> {
    members.push_back(m.member);
    // Returning the arguments unchanged lets the caller compare what it sent with what came back
    // after two crossings of the bus.
    if (m.member == "Echo") return m.args;
    return std::unexpected(DBusError{DBusErrorCode::remote, dbus_names::kInvalidArgs, "no " + m.member});
  });
  // Makes one call and runs the loop until it is answered. Server and peer share that loop, so
  // this also gives the server its chance to run the handler. A call without any answer becomes a
  // default error, which spares the callers a second level of checking.
  auto ask = [&](std::string member, std::vector<DBusValue> args, std::string path = "/org/example/Obj") {
    std::optional<DBus::Reply> reply;
    auto call = peer->call({server->uniqueName(), path, "org.example.Obj", member, std::move(args)}, 5s,
                           [&](DBus::Reply r) { reply = std::move(r); });
    EXPECT_TRUE(loop.runUntil([&] { return reply.has_value(); }, 10s));
    return reply.value_or(DBus::Reply(std::unexpected(DBusError{})));
  };
  auto echoed = ask("Echo", {"a", std::uint32_t(7), DBusValue::dictionary({{"k", true}})});
  ASSERT_TRUE(echoed) << echoed.error().sentence();
  EXPECT_EQ(echoed->args, (std::vector<DBusValue>{"a", std::uint32_t(7), DBusValue::dictionary({{"k", true}})}));
  auto refused = ask("Other", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().name, dbus_names::kInvalidArgs);
  EXPECT_EQ(refused.error().message, "no Other");
  EXPECT_FALSE(ask("Echo", {}, "/org/example/Elsewhere")) << "another path is not served";
  served.reset();
  // The object is gone but the server is still connected, so the caller gets an error and does not
  // have to wait for the limit.
  EXPECT_FALSE(ask("Echo", {})) << "the token went";
  // Neither the call to the other path nor the one after the token was dropped appears here, which
  // shows that the handler was not run for them.
  EXPECT_EQ(members, (std::vector<std::string>{"Echo", "Other"}));
}

// A file descriptor crosses the bus as the peer's own copy (logind hands out inhibitors
// this way): the far end sees the end of the pipe once both copies are closed.
TEST_F(RealBus, AFileDescriptorCrossesAsItsOwnCopy) {
  auto server = connect(loop), peer = connect(loop);
  ASSERT_TRUE(server && peer);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  auto served = server->serve("/org/example/Fd", [&](const DBusMessage&) -> Result<std::vector<DBusValue>, DBusError> {
    // adopt takes over the descriptor it is given, so it gets a duplicate. The test keeps ends[1]
    // as its own and closes it separately; 3 is the lowest number the duplicate may have.
    return std::vector<DBusValue>{DBusValue(DBusUnixFd::adopt(::fcntl(ends[1], F_DUPFD_CLOEXEC, 3)))};
  });
  std::optional<DBus::Reply> reply;
  auto call = peer->call({server->uniqueName(), "/org/example/Fd", "org.example.Fd", "Take", {}}, 5s,
                         [&](DBus::Reply r) { reply = std::move(r); });
  ASSERT_TRUE(loop.runUntil([&] { return reply.has_value(); }, 10s));
  ASSERT_TRUE(*reply) << reply->error().sentence();
  ASSERT_EQ((*reply)->args.size(), 1u);
  EXPECT_EQ((*reply)->args[0].signature(), "h");
  DBusUnixFd received = *(*reply)->args[0].as<DBusUnixFd>();
  ASSERT_GE(received.get(), 0);
  EXPECT_NE(received.get(), ends[1]);
  ::close(ends[1]);
  // The test's own write end is closed by now, so this write can succeed only if the received
  // descriptor is independent of it.
  ASSERT_EQ(::write(received.get(), "x", 1), 1);
  char c = 0;
  EXPECT_EQ(::read(ends[0], &c, 1), 1);
  // The reply and the variable can both keep the received descriptor open, so both are let go
  // before the end of the pipe is expected.
  reply.reset();
  received = {};
  pollfd p{ends[0], POLLIN, 0};
  // Waits up to a second for the pipe to hang up, which poll reports even though only POLLIN was
  // asked for. A plain read would block for good if some write end were still open.
  EXPECT_EQ(::poll(&p, 1, 1000), 1);
  EXPECT_EQ(::read(ends[0], &c, 1), 0) << "every copy of the write end is closed";
  ::close(ends[0]);
}

namespace {

// A peer that never answers, met both ways a call is made: on the loop (call) and on the
// bus's blocking queue (callBlocking). Each ends with the typed timeout once its limit has
// passed, the blocking one on the queue's worker, and the loop keeps running meanwhile.
TEST_F(RealBus, ASilentPeerEndsEachKindOfCallWithATimeoutAtItsDeadlineWhileTheLoopRuns) {
  RunLoop silentLoop;
  auto silent = connect(silentLoop);
  ASSERT_TRUE(silent);
  std::optional<Result<DBusNameReply, DBusError>> named;
  auto request = silent->requestName("org.example.Stuck", [&](auto r) { named = r; });
  ASSERT_TRUE(silentLoop.runUntil([&] { return named.has_value(); }, 10s));

  WorkerPool pool(1);
  SerialQueue queue("bus", pool);
  auto bus = connect(loop, &queue);
  ASSERT_TRUE(bus);
  const DBusCall stuck{"org.example.Stuck", "/", "org.example.X", "M", {}};
  constexpr auto kLimit = 300ms;
  struct Case {
    const char* name;
    bool blocking;
  } cases[] = {{"on the loop", false}, {"on the blocking queue", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ticks = 0;
    // Counts turns of the loop while the call waits. At 10 ms each, a 300 ms limit allows about
    // 30; more than 5 is asked for, which leaves room for a slow machine.
    auto ticker = loop.every(10ms, [&] { ++ticks; });
    std::optional<DBus::Reply> reply;
    bool onWorker = false;
    // Declared outside the branch below so that the token lasts until the reply has come. Inside
    // it, the call would be cancelled at once.
    Subscription pending;
    const auto start = std::chrono::steady_clock::now();
    if (c.blocking) {
      runThenPost(
          queue,
          [&] {
            // Noted on the worker and read by the test only after the reply has been posted to the
            // loop, so the write comes first.
            onWorker = queue.isCurrent() && !loop.isLoopThread();
            return bus->callBlocking(stuck, kLimit);
          },
          loop, [&](DBus::Reply r) { reply = std::move(r); });
    } else {
      pending = bus->call(stuck, kLimit, [&](DBus::Reply r) { reply = std::move(r); });
    }
    ASSERT_TRUE(loop.runUntil([&] { return reply.has_value(); }, 10s));
    const auto took = std::chrono::steady_clock::now() - start;
    ticker.cancel();
    ASSERT_FALSE(*reply);
    EXPECT_EQ(reply->error().code, DBusErrorCode::timedOut) << reply->error().sentence();
    // The lower bound catches a call that gives up early or fails for another reason. The upper
    // one is loose, so that delays in scheduling do not count as a failure.
    EXPECT_GE(took, kLimit);
    EXPECT_LT(took, kLimit + 5s) << "the timeout came long after its limit";
    EXPECT_GT(ticks, 5) << "the loop did not run while the call waited";
    if (c.blocking) {
      EXPECT_TRUE(onWorker) << "the blocking call ran off the queue's worker";
    }
  }
}

// A bus that takes the connection and never says a word (a daemon stuck at its start, a
// stale socket): connecting does not wait for it, a call on the loop and one on the blocking
// queue each end with the timeout at their limit, and letting the connection go returns at
// once instead of waiting for the greeting.
TEST(DBusStuckBus, CallsTimeOutAtTheirLimitAndTheConnectionClosesAtOnce) {
  // Holds the socket's path, so it is declared before the listener and removed after it.
  halvo::platform::testing::TempDir dir;
  auto stuck = halvo::platform::testing::SilentListener::unixAt(dir / "bus");
  ASSERT_TRUE(stuck);
  RunLoop loop;
  WorkerPool pool(1);
  SerialQueue queue("bus", pool);
  auto connected = DBus::connectAddress(loop, stuck->busAddress(), &queue);
  // Connecting succeeds although no greeting has come, so a caller cannot take a connection as
  // proof that the bus answers.
  ASSERT_TRUE(connected) << connected.error().sentence();
  std::shared_ptr<DBus> bus = std::move(*connected);
  const DBusCall getId{dbus_names::kBus, dbus_names::kBusPath, dbus_names::kBus, "GetId", {}};
  constexpr auto kLimit = 300ms;
  // Both rounds use the same connection, so the second also shows that a timed-out call leaves it
  // usable for another that ends at its own limit.
  for (const bool blocking : {false, true}) {
    SCOPED_TRACE(blocking ? "on the blocking queue" : "on the loop");
    std::optional<DBus::Reply> reply;
    Subscription pending;
    const auto start = std::chrono::steady_clock::now();
    if (blocking)
      runThenPost(queue, [&] { return bus->callBlocking(getId, kLimit); }, loop,
                  [&](DBus::Reply r) { reply = std::move(r); });
    else
      pending = bus->call(getId, kLimit, [&](DBus::Reply r) { reply = std::move(r); });
    ASSERT_TRUE(loop.runUntil([&] { return reply.has_value(); }, 10s)) << "the call outlived its limit";
    EXPECT_GE(std::chrono::steady_clock::now() - start, kLimit);
    ASSERT_FALSE(*reply);
    EXPECT_EQ(reply->error().code, DBusErrorCode::timedOut) << reply->error().sentence();
  }

  // Closed on a thread of its own: a close that waits for the greeting would hold it for good.
  auto closed = std::make_shared<std::promise<void>>();
  // The promise is shared with the thread, so it still exists if the wait below gives up and the
  // test returns before the thread is done.
  auto over = closed->get_future();
  // The connection is moved in, which makes the thread its only owner and the reset the point
  // where it closes. The thread is detached because joining it would hang the test in the very
  // case being checked.
  std::thread([bus = std::move(bus), closed]() mutable {
    bus.reset();
    closed->set_value();
  }).detach();
  EXPECT_EQ(over.wait_for(3s), std::future_status::ready) << "the connection was still closing 3 s later";
}

}  // namespace
