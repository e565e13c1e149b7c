// The Drop client over real HTTP (the program's HTTP client and the sync transport)
// against the stand-in service: what is sent, what each kind of answer becomes, and a
// file sealed, uploaded, listed and fetched back by its recipient.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "drop/api/DropHTTP.hpp"
#include "drop/api/DropOperations.hpp"
#include "drop/api/DropWire.hpp"
#include "drop/crypto/DropChunks.hpp"
#include "drop/tests/DropCatalogue.hpp"
#include "drop/tests/DropStandIn.hpp"
#include "platform/Http.hpp"
#include "platform/Random.hpp"
#include "platform/RunLoop.hpp"
#include "platform/crypto/Base64.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using Fault = test::DropStandIn::Fault;
namespace fs = std::filesystem;

// Members are built in this order and destroyed in reverse, and the later ones lean on the
// earlier: transport takes curl and the service's origin, and http takes transport. Moving service
// or curl below them would have them read before they exist.
struct DropOverHttp : ::testing::Test {
  test::DropStandIn service;
  platform::RunLoop loop;
  platform::CurlHttp curl;
  HttpSyncTransport transport{curl, service.origin(), kDropTransportCeilingBytes};
  // The two lambdas handed to http read token and device through this, so a test changes who is
  // calling by assigning them; no new client is needed. An empty optional stands for having none
  // at hand.
  std::optional<std::string> token = "tokAda";
  std::optional<std::string> device = "devAda";
  DropHTTP http{{service.origin(), "macos/1.4.2 (812)"}, transport, dropSessionAtHand([this] { return token; }),
                dropDeviceAtHand([this] { return device; })};

  // The tokens follow the pattern that as() builds, "tok" plus the name, so as("Bob") sends tokBob
  // and meets the account pidBob. An account added here under another pattern could not be used
  // through as().
  void SetUp() override {
    service.addAccount({"pidAda", "Ada", 1234, "tokAda"});
    service.addAccount({"pidBob", "Bob", 77, "tokBob"});
  }

  // Turns an asynchronous call into a plain one: the task is spawned on the loop, its callback
  // fills out, and the loop runs until that has happened or 20 s have passed. On a timeout the
  // expectation fails and a bad reply with code -1 comes back, so the caller still has a reply to
  // compare.
  DropReply run(platform::Task<DropReply> task) {
    std::optional<DropReply> out;
    platform::spawn(loop, std::move(task), [&out](DropReply r) { out = std::move(r); });
    EXPECT_TRUE(loop.runUntil([&] { return out.has_value(); }, 20s));
    return out.value_or(DropReply::bad(-1, "did not finish"));
  }
  // Sends a call put together by hand, so a test can choose an outside address, the raw flag or a
  // short time limit. perform() below sends what DropOps builds instead.
  DropReply call(std::string method, std::string path, bool deviceAuth = false, bool raw = false,
                 std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    DropCall c;
    c.method = std::move(method);
    c.path = std::move(path);
    c.deviceAuth = deviceAuth;
    c.raw = raw;
    c.timeout = timeout;
    return run(http.send(std::move(c)));
  }
  // op is dereferenced without a check, so it must hold an operation. The halvo:: is needed
  // because the member of the same name would otherwise hide the free function.
  DropReply perform(const DropOpResult& op, platform::Bytes chunk = {}) { return run(halvo::perform(http, *op, platform::randomBytes, std::move(chunk))); }
  // The change of person stays after the call: following perform() and call() go out with the same
  // token and device until something sets them again.
  DropReply as(const std::string& who, const DropOpResult& op, platform::Bytes chunk = {}) {
    token = "tok" + who;
    device = "dev" + who;
    return perform(op, std::move(chunk));
  }
  // Leaves who as the current person, as as() does. The ASSERT returns from this helper only, so
  // after a failed registration the test that called it still goes on.
  void registerDevice(const std::string& who, std::int64_t version) {
    DropReply reply = as(who, DropOps::registerDevice("dev" + who, "agree" + who, "sign" + who, "mac", version, "list"));
    ASSERT_TRUE(reply.isOk()) << reply.description();
  }
  static std::string describe(const DropReply& reply) {
    return reply.kind == DropReply::Case::refused ? reply.server.description() : reply.description();
  }
};

TEST_F(DropOverHttp, EachKindOfAnswerBecomesItsReply) {
  struct Row {
    std::string name;
    std::optional<Fault> fault;  // on GET /v1/me
    bool raw;
    DropReply::Case kind;
    std::string text;
  };
  // One byte over the limit: 2097153 spaces. The row below puts a brace in front, which makes the
  // 2097154 bytes its expected text names.
  std::string overCap(static_cast<std::size_t>(kDropJsonAnswerMaxBytes) + 1, ' ');
  // Only a header value of exactly 1 marks a reply as replayed, and a raw call reports plain ok
  // even then. A raw call also takes an empty 204, where the others need a JSON object. A refusal
  // whose max has the wrong type is not read as a refusal at all but becomes bad.
  std::vector<Row> rows = {
      {"the service's own answer", std::nullopt, false, DropReply::Case::ok, "ok"},
      {"replayed", Fault::answerWith(200, "{}", {{"Halvo-Replayed", "1"}}), false, DropReply::Case::ok, "ok (replayed)"},
      {"replayed true", Fault::answerWith(200, "{}", {{"Halvo-Replayed", "true"}}), false, DropReply::Case::ok, "ok"},
      {"replayed 01", Fault::answerWith(200, "{}", {{"Halvo-Replayed", "01"}}), false, DropReply::Case::ok, "ok"},
      {"replayed raw", Fault::answerWith(200, "{}", {{"Halvo-Replayed", "1"}}), true, DropReply::Case::ok, "ok"},
      {"a list", Fault::answerWith(200, " [1]"), false, DropReply::Case::bad, "bad answer 200: not a JSON object"},
      {"204", Fault::answerWith(204, ""), false, DropReply::Case::bad, "bad answer 204: not a JSON object"},
      {"204 raw", Fault::answerWith(204, ""), true, DropReply::Case::ok, "ok"},
      {"max as text", Fault::answerWith(409, R"({"error":"device_conflict","max":"3"})"), false, DropReply::Case::bad,
       "bad answer 409: no error code"},
      {"refusal", Fault::answerWith(409, R"({"error":"device_conflict","max":3})"), false, DropReply::Case::refused,
       "HTTP 409 device_conflict"},
      {"not JSON", Fault::answerWith(500, "oops"), false, DropReply::Case::bad, "bad answer 500: no error code"},
      {"redirect inside the origin", Fault::answerWith(302, "", {{"Location", "/v1/friends"}}), false, DropReply::Case::bad,
       "bad answer 0: redirect 302 refused"},
      {"over the cap", Fault::answerWith(200, "{" + overCap), false, DropReply::Case::bad,
       "bad answer 0: response_too_large: limit 2097152 bytes, declared 2097154"},
  };
  for (const Row& row : rows) {
    if (row.fault) service.script("GET", "/v1/me", *row.fault);
    DropReply reply = call("GET", "/v1/me", false, row.raw);
    EXPECT_EQ(reply.kind, row.kind) << row.name;
    EXPECT_EQ(describe(reply), row.text) << row.name;
  }
  // The redirect was not followed.
  EXPECT_TRUE(service.requestCount() == rows.size());
  for (const auto& request : service.requests()) EXPECT_EQ(request.path, "/v1/me");
}

TEST_F(DropOverHttp, NothingGoesOutWhereTheClientRefuses) {
  EXPECT_EQ(describe(call("GET", "http://127.0.0.2:1/v1/me")), "bad answer 0: request outside the Drop origin");
  // An empty token counts as no session: the 401 is made by the client, as the request count of 0
  // below shows.
  token = "";
  EXPECT_EQ(describe(call("GET", "/v1/me")), "HTTP 401 unauthorized");
  token = "tokAda";
  // The token is valid again here, so the missing device alone causes the refusal. The call asks
  // for device authorisation through its third argument.
  device.reset();
  EXPECT_EQ(describe(call("GET", "/v1/inbox", true)), "HTTP 409 device_unknown");
  EXPECT_EQ(service.requestCount(), 0u);
  // The service's own refusal of a session it does not know reads the same.
  token = "stale";
  EXPECT_EQ(describe(call("GET", "/v1/me")), "HTTP 401 unauthorized");
  EXPECT_EQ(service.requestCount(), 1u);
}

TEST_F(DropOverHttp, AnswersThatNeverComeWhole) {
  service.script("GET", "/v1/me", Fault::dropMidBody());
  DropReply cut = call("GET", "/v1/me");
  EXPECT_EQ(cut.kind, DropReply::Case::noAnswer) << cut.description();
  service.script("GET", "/v1/me", Fault::stall());
  // The limit of 300 ms has to run out well inside the 20 s that run() waits, so that the client's
  // own timeout is what ends the call.
  DropReply stalled = call("GET", "/v1/me", false, false, 300ms);
  EXPECT_EQ(stalled.kind, DropReply::Case::noAnswer);
  EXPECT_EQ(stalled.code, platform::kCallCodeTimedOut);
}

TEST_F(DropOverHttp, ExactHeadersOfAWrite) {
  registerDevice("Ada", 1);
  // The stored request fixes body and operation id before anything is sent, so the id in the
  // header can be compared with it afterwards.
  auto request = storedRequest(*DropOps::setReceiving("devAda"), platform::randomBytes);
  ASSERT_TRUE(request);
  // Of the caller's two extra headers Accept is sent as given, while Halvo-Op loses to the id of
  // the stored request; a caller cannot change the id that way.
  DropReply reply = run(http.sendStored(*request, {{"Accept", "application/x-test"}, {"Halvo-Op", "mine"}}));
  ASSERT_TRUE(reply.isOk()) << reply.description();
  auto sent = service.requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/v1/me/receiving");
  EXPECT_EQ(sent.header("authorization"), "Bearer tokAda");
  EXPECT_EQ(sent.header("halvo-client"), "macos/1.4.2 (812)");
  EXPECT_EQ(sent.header("accept"), "application/x-test");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header("halvo-op"), platform::base64URLEncode(request->opId));
  EXPECT_EQ(sent.header("halvo-device"), "");
  EXPECT_EQ(sent.body, R"({"deviceId":"devAda"})");
}

TEST_F(DropOverHttp, EveryOperationSendsItsMethodPathBodyAndDevice) {
  std::vector<test::DropCatalogueRow> rows = test::dropCatalogue();
  ASSERT_EQ(rows.size(), 32u);
  for (const auto& row : rows) {
    std::size_t before = service.requestCount();
    perform(row.op, platform::bytesOf("sealed"));
    ASSERT_EQ(service.requestCount(), before + 1) << row.path;
    auto sent = service.requests().back();
    EXPECT_EQ(sent.method, row.method) << row.path;
    EXPECT_EQ(sent.path, row.path);
    // The expected body is the row's own text if it has one, else the chunk given to perform() for
    // a PUT, else nothing.
    EXPECT_EQ(sent.body, row.body.value_or(row.method == "PUT" ? "sealed" : "")) << row.path;
    EXPECT_EQ(sent.header("halvo-device"), row.device ? "devAda" : "") << row.path;
    // An id of 16 bytes makes 128 bits, and at 6 bits a character that takes 22 characters without
    // padding. Among these rows only a POST carries one.
    EXPECT_EQ(sent.header("halvo-op").size(), row.method == "POST" ? 22u : 0u) << row.path;
  }
}

TEST_F(DropOverHttp, AnOperationIdReplaysOnlyItsOwnRequest) {
  registerDevice("Ada", 1);
  auto request = storedRequest(*DropOps::makeGroup("Team"), platform::randomBytes);
  ASSERT_TRUE(request);
  DropReply first = run(http.sendStored(*request));
  DropReply again = run(http.sendStored(*request));
  ASSERT_TRUE(first.isOk() && again.isOk());
  EXPECT_FALSE(first.replayed);
  EXPECT_TRUE(again.replayed);
  EXPECT_EQ(again.body, first.body);
  auto groups = DropWire::readAnswer<DropWire::Groups>(perform(DropOps::groups()), "Groups");
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->groups->size(), 1u);
  // The copy keeps the operation id while its body changes, and an id already used for another
  // body is refused.
  SyncStoredRequest other = *request;
  other.body = platform::bytesOf(R"({"name":"Other"})");
  EXPECT_EQ(describe(run(http.sendStored(other))), "HTTP 409 op_reused");
}

TEST_F(DropOverHttp, AnswersComingBackInAnotherOrderMeetTheirOwnCalls) {
  registerDevice("Ada", 1);
  registerDevice("Bob", 1);
  token = "tokAda";
  service.script("GET", "/v1/devices/*", Fault::reverse(2));
  std::optional<DropReply> ada, bob;
  // Both calls are spawned before the loop is run for them, so the service can hold two answers
  // and give them back in the other order. The pid in each answer shows which call it belongs to.
  platform::spawn(loop, halvo::perform(http, *DropOps::devices("pidAda"), platform::randomBytes), [&](DropReply r) { ada = std::move(r); });
  platform::spawn(loop, halvo::perform(http, *DropOps::devices("pidBob"), platform::randomBytes), [&](DropReply r) { bob = std::move(r); });
  ASSERT_TRUE(loop.runUntil([&] { return ada && bob; }, 20s));
  EXPECT_EQ(DropWire::readAnswer<DropWire::Devices>(*ada, "Devices")->pid, "pidAda");
  EXPECT_EQ(DropWire::readAnswer<DropWire::Devices>(*bob, "Devices")->pid, "pidBob");
}

TEST_F(DropOverHttp, AStaleDeviceListIsRefusedWithTheCurrentVersion) {
  registerDevice("Ada", 1);
  // The list stands at version 1, so another list numbered 1 is stale; the refusal carries the
  // current number, and version 2 is accepted next.
  DropReply stale = as("Ada", DropOps::registerDevice("devAda2", "a", "s", "mac", 1, "list"));
  EXPECT_EQ(describe(stale), "HTTP 409 device_list_stale");
  EXPECT_EQ(stale.server.fields.version, DropLoose{"1"});
  registerDevice("Ada", 2);
  EXPECT_EQ(service.deviceListVersion("pidAda"), 2);
}

// Ada seals a file of three chunks, sends it to her friend Bob, and Bob's Mac lists it in
// its inbox, fetches every chunk and writes the same bytes.
TEST_F(DropOverHttp, AFileSentToAFriendArrivesWhole) {
  registerDevice("Ada", 1);
  registerDevice("Bob", 1);
  ASSERT_TRUE(as("Ada", DropOps::requestFriend("Bob", 77)).isOk());
  auto friends = DropWire::readAnswer<DropWire::Friends>(as("Bob", DropOps::friends()), "Friends");
  ASSERT_TRUE(friends && friends->incoming && friends->incoming->size() == 1u);
  ASSERT_TRUE(as("Bob", DropOps::onRequest(friends->incoming->front().requestId, DropOps::RequestAction::accept)).isOk());

  fs::path folder = fs::temp_directory_path() / ("drop-http-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  fs::path source = folder / "photo.raw";
  // Two full chunks and 1000 bytes make three chunks with a short last one.
  std::string content(2 * kDropChunkBytes + 1000, '\0');
  std::mt19937 random(5);
  for (char& c : content) c = static_cast<char>(random());
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // it is sealed.
  std::ofstream(source, std::ios::binary) << content;
  Bytes fileKey(32, 3), fileId(16, 8);
  DropMeta meta;
  meta.name = "photo.raw";
  meta.size = static_cast<std::int64_t>(content.size());
  meta.from = {"Ada", 1234, std::nullopt};
  auto sealer = DropSealer::make(*DropKeys::derive(fileKey, fileId), meta, Bytes(12, 1));
  ASSERT_TRUE(sealer);
  std::string dropId = dropIdForm(fileId);
  DropCreateTo to;
  to.friends = std::vector<std::string>{"pidBob"};
  std::int64_t count = chunkCount(meta.size);
  std::int64_t sealedSize = meta.size + kDropChunkOverheadBytes * count;
  std::string header = platform::base64URLEncode(sealer->header);
  ASSERT_TRUE(as("Ada", DropOps::createDrop(dropId, to, sealedSize, kDropSealedChunkBytes, count, header,
                                             std::vector<DropWrapBody>{{"pidBob", "devBob", "wrapForBob"}}))
                  .isOk());

  std::vector<Bytes> chunks;
  ASSERT_TRUE(sealer->sealFile(source, {}, [&](std::int64_t, Bytes& sealed) -> DropFileResult<void> {
    chunks.push_back(sealed);
    return {};
  }));
  ASSERT_EQ(chunks.size(), 3u);
  DropReply early = as("Ada", DropOps::onDrop(dropId, DropOps::DropAction::complete));
  EXPECT_EQ(describe(early), "HTTP 409 chunks_missing");
  EXPECT_EQ(early.server.fields.missing, (std::vector<std::int64_t>{0, 1, 2}));
  // A chunk whose bytes do not match its digest is refused and not kept.
  service.script("PUT", "/v1/drops/" + dropId + "/chunks/1", Fault::answerWith(409, R"({"error":"checksum_mismatch","index":1})"));
  EXPECT_EQ(describe(perform(DropOps::putChunk(dropId, 1), chunks[1])), "HTTP 409 checksum_mismatch");
  // Chunk 1 goes up again here, and replayed being false shows that the refused attempt left
  // nothing stored.
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    auto answer = DropWire::readAnswer<DropWire::ChunkAnswer>(perform(DropOps::putChunk(dropId, static_cast<std::int64_t>(i)), chunks[i]),
                                                              "ChunkAnswer");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->replayed, false);
  }
  auto again = DropWire::readAnswer<DropWire::ChunkAnswer>(perform(DropOps::putChunk(dropId, 2), chunks[2]), "ChunkAnswer");
  EXPECT_EQ(again->replayed, true);
  Bytes other = chunks[2];
  // One flipped bit is enough: the same index with other bytes is a conflict, while the same bytes
  // again were a replay.
  other[40] ^= 1;
  EXPECT_EQ(describe(perform(DropOps::putChunk(dropId, 2), other)), "HTTP 409 chunk_conflict");
  ASSERT_TRUE(perform(DropOps::onDrop(dropId, DropOps::DropAction::complete)).isOk());

  auto inbox = DropWire::readAnswer<DropWire::Inbox>(as("Bob", DropOps::inbox()), "Inbox");
  ASSERT_TRUE(inbox && inbox->incoming && inbox->incoming->size() == 1u);
  // A reference into inbox, which therefore has to outlive each use of arrival below.
  const DropWire::InDrop& arrival = inbox->incoming->front();
  EXPECT_EQ(arrival.state, "ready");
  EXPECT_EQ(arrival.wrap, "wrapForBob");
  EXPECT_EQ(arrival.from.pid, "pidAda");
  auto sealedHeader = platform::base64URLDecode(*arrival.meta);
  ASSERT_TRUE(sealedHeader);
  auto reader = DropReader::open(fileKey, *sealedHeader, {arrival.dropId, arrival.size, arrival.chunkCount, arrival.chunkBytes});
  ASSERT_TRUE(reader) << reader.error().description();
  fs::path landed = folder / "received.raw";
  // Fetches as Bob, whose token and device as() left in place at the inbox call. A failed reply
  // becomes an error, so the reader never takes an error text for chunk bytes.
  auto fetch = [&](std::int64_t index) -> DropFetchResult {
    DropReply chunk = perform(DropOps::getChunk(arrival.dropId, index));
    if (!chunk.isOk()) return std::unexpected(DropFetchError{chunk.description()});
    return platform::bytesOf(chunk.body);
  };
  // A chunk damaged on the way fails its check; nothing is left behind.
  service.script("GET", "/v1/drops/" + dropId + "/chunks/1", Fault::corrupt());
  auto damaged = reader->write({landed, false, {}}, fetch);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(halvo::describe(damaged.error()), "chunk_tampered: chunk 1 of 3 failed its check");
  EXPECT_FALSE(fs::exists(landed));
  // The one entry left is photo.raw, so no partly written file stays under another name either.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  auto written = reader->write({landed, false, {}}, fetch);
  ASSERT_TRUE(written) << halvo::describe(written.error());
  std::ifstream in(landed, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(got == content);
  ASSERT_TRUE(perform(DropOps::receipt(arrival.dropId, "delivered")).isOk());
  EXPECT_EQ(service.drop(dropId)->receipts, (std::vector<std::pair<std::string, std::string>>{{"pidBob", "delivered"}}));
  // A stranger cannot fetch it.
  token = "tokAda";
  device = "devAda";
  // Ada is the sender but no recipient, and her fetch is answered with 404.
  EXPECT_EQ(describe(perform(DropOps::getChunk(arrival.dropId, 0))), "HTTP 404 not_found");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace halvo
