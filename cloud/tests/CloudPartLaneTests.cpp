/*
 * Sends the same sealed part along two roads and requires them to agree. One goes through CloudAPI
 * and DropHTTP with the part held whole in memory, the other through CloudPartLane, which streams
 * it from the file straight to the HTTP client. Both use the same fake client, origin, config and
 * session, so a difference comes from the road itself. The first test compares requests and
 * answers over scripted replies; the second looks at how an answer over the size cap is described.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "cloud/CloudPartLane.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/tests/TempDir.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo {
namespace {

// A part sent sealed as it goes out, over the HTTP client directly, is the request the
// Drop road sends with the sealed part held whole (method, address, headers in order,
// body), and every kind of answer reads the same.
TEST(CloudPartLaneTest, AStreamedPartIsTheRequestAndAnswerOfAHeldOne) {
  platform::testing::TempDir dir;
  const std::int64_t size = 70'000;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 gen(4);
  for (auto& c : bytes) c = static_cast<char>(gen() & 0xFF);
  const auto file = dir / "part.bin";
  std::ofstream(file, std::ios::binary) << bytes;
  DropMeta meta;
  meta.name = "part.bin";
  // The sealer is made for a file of this size; if the file on disk had another, its digest and
  // sealing would fail with recordMismatch.
  meta.size = size;
  meta.from = {"Halvo Cloud", 0, std::nullopt};
  auto sealer = std::make_shared<const DropSealer>(*DropSealer::make(*DropKeys::derive(Bytes(32, 7), Bytes(16, 9)), meta, Bytes(12, 4)));

  const SyncOrigin origin{"https", "cloud.example", std::nullopt};
  const DropAPIConfig config{origin, "macos/1.0.0 (1)"};
  const DropSessionSource session = dropSessionAtHand([] { return std::optional<std::string>("tok"); });
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<platform::HttpFailure> failure;
  };
  // Where failure is set, the client gives no response, and the status and body of that row go
  // unused.
  const std::vector<Case> cases = {
      {"stored", 200, R"({"index":0,"partsStored":1,"bytesStored":70028})", std::nullopt},
      {"refused", 429, R"({"error":"rate_limited","retryAfter":3})", std::nullopt},
      {"not JSON", 200, "stored", std::nullopt},
      {"redirected", 302, "", std::nullopt},
      {"no answer", 0, "", platform::HttpFailure{platform::HttpFailureKind::timedOut, "slow"}},
      {"offline", 0, "", platform::HttpFailure{platform::HttpFailureKind::transport, "down", platform::HttpTransportCause::notConnected}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new loop and client per case keep the recorded requests down to the two this case sends.
    platform::RunLoop loop;
    platform::ScriptedHttp http;
    const std::string path = "/v1/cloud/files/f-1/parts/0";
    if (c.failure) http.fail("PUT", path, *c.failure);
    else http.answer("PUT", path, c.status, c.body);
    HttpSyncTransport transport(http, origin, kCloudTransportCeilingBytes);
    // The lane gets no device source, so the equal headers checked below also mean that "dev" is
    // not sent with a part.
    DropHTTP drop(config, transport, session, dropDeviceAtHand([] { return std::optional<std::string>("dev"); }));
    const CloudAPI api{drop};
    const CloudPartLane lane(http, config, session);

    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // The stamp is taken before the digest. In this order a file changed while it is being
    // digested no longer matches its stamp, and the stream fails instead of sealing other bytes
    // under that digest's nonce.
    const CloudFileStamp stamp = *cloudFileStamp(fd);
    DropFileResult<platform::Bytes> digest = cloudPartDigest(*sealer, 0, fd);
    ::close(fd);
    ASSERT_TRUE(digest);
    // The stream is given the path, not the descriptor, which is why the descriptor can already be
    // closed.
    auto stream = std::make_shared<CloudPartStream>(sealer, 0, file, *digest, stamp);
    DropFileResult<std::string> sha = cloudStreamedPartSha256(*stream);
    ASSERT_TRUE(sha);
    std::string held(static_cast<std::size_t>(stream->size()), '\0');
    ASSERT_EQ(stream->read(held.data(), held.size()), std::optional<std::size_t>(held.size()));
    // The read above left the stream at its end. Rewinding puts it back at the first byte, so that
    // the lane has the whole part to send.
    ASSERT_TRUE(stream->rewind());

    std::optional<CloudCallResult<CloudWire::PartStored>> viaDrop, viaLane;
    platform::spawn(loop, api.putSealedPart("f-1", 0, held, *sha), [&](auto r) { viaDrop = std::move(r); });
    // Running the loop to idle between the two calls fixes the order: sent[0] is the Drop road's
    // request and sent[1] the lane's.
    loop.runUntilIdle();
    platform::spawn(loop, lane.putStreamedPart("f-1", 0, stream, *sha), [&](auto r) { viaLane = std::move(r); });
    loop.runUntilIdle();
    ASSERT_TRUE(viaDrop && viaLane);
    EXPECT_EQ(*viaLane, *viaDrop);
    // Two equal failures would satisfy the comparison above, so the plain success case must also
    // really succeed. The name is turned into a string to compare its text rather than its
    // pointer.
    if (c.name == std::string("stored")) {
      EXPECT_TRUE(viaLane->has_value());
    }

    const auto sent = http.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].request.method, sent[0].request.method);
    EXPECT_EQ(sent[1].request.url, sent[0].request.url);
    EXPECT_EQ(sent[1].request.headers, sent[0].request.headers);
    EXPECT_EQ(sent[1].request.timeLimit, sent[0].request.timeLimit);
    EXPECT_EQ(sent[1].request.bodyCapBytes, sent[0].request.bodyCapBytes);
    // Compared inside EXPECT_TRUE so that a mismatch does not print some 70,000 binary bytes.
    EXPECT_TRUE(sent[1].request.body == held);
  }
}

// The client stops reading an answer over the cap before its body, by its stated length
// when it has one: the why names that length, as the Drop road's does; without one, what
// passed the cap.
TEST(CloudPartLaneTest, AnAnswerOverTheCapSaysWhatItDeclaredOrWhatCameIn) {
  // Gives a copy of one prepared response to each request and drops the request unread. The answer
  // is posted to the executor, so it arrives in a later turn of the loop and not inside send().
  struct OverCap final : platform::Http {
    platform::HttpResponse response;
    void send(platform::HttpRequest, platform::Executor& back, platform::HttpDone done, std::stop_token) override {
      back.post([done = std::move(done), r = response]() mutable { done(std::move(r)); });
    }
  };
  platform::testing::TempDir dir;
  const auto file = dir / "part.bin";
  std::ofstream(file, std::ios::binary) << "part";
  DropMeta meta;
  meta.name = "part.bin";
  meta.size = 4;
  meta.from = {"Halvo Cloud", 0, std::nullopt};
  auto sealer = std::make_shared<const DropSealer>(*DropSealer::make(*DropKeys::derive(Bytes(32, 7), Bytes(16, 9)), meta, Bytes(12, 4)));
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const CloudFileStamp stamp = *cloudFileStamp(fd);
  DropFileResult<platform::Bytes> digest = cloudPartDigest(*sealer, 0, fd);
  ::close(fd);
  ASSERT_TRUE(digest);
  // One stream serves all the cases, since the client above does not read a request's body.
  auto stream = std::make_shared<CloudPartStream>(sealer, 0, file, *digest, stamp);

  const SyncOrigin origin{"https", "cloud.example", std::nullopt};
  const DropAPIConfig config{origin, "macos/1.0.0 (1)"};
  const DropSessionSource session = dropSessionAtHand([] { return std::optional<std::string>("tok"); });
  struct Case {
    const char* name;
    std::optional<std::string> length;  // the answer's content-length
    std::size_t received;
    std::string why;
  };
  // The cap is 2,097,152 bytes, or 2 MiB. A stated length is named when it is a plain number above
  // that, like 3000000. "3e6" does not parse and 1000 would have fitted, so neither explains the
  // refusal, and the text gives the bytes received instead.
  const std::vector<Case> cases = {
      {"a stated length", "3000000", 0, "response_too_large: limit 2097152 bytes, declared 3000000"},
      {"no length", std::nullopt, 2'100'000, "response_too_large: limit 2097152 bytes, received over 2100000"},
      {"a length that is no number", "3e6", 2'100'000, "response_too_large: limit 2097152 bytes, received over 2100000"},
      {"a length within the cap", "1000", 2'100'000, "response_too_large: limit 2097152 bytes, received over 2100000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::RunLoop loop;
    OverCap http;
    http.response.status = 200;
    http.response.bodyOverCap = true;
    http.response.bodyReceived = c.received;
    if (c.length) http.response.headers.push_back({"content-length", *c.length});
    HttpSyncTransport transport(http, origin, kCloudTransportCeilingBytes);
    DropHTTP drop(config, transport, session, dropDeviceAtHand([] { return std::optional<std::string>("dev"); }));
    const CloudAPI api{drop};
    const CloudPartLane lane(http, config, session);
    std::optional<CloudCallResult<CloudWire::PartStored>> viaDrop, viaLane;
    // The two roads send different bodies here, and "00" is no real hash. Neither matters, because
    // this test compares answers alone.
    platform::spawn(loop, api.putSealedPart("f-1", 0, std::string(100, 'x'), "00"), [&](auto r) { viaDrop = std::move(r); });
    loop.runUntilIdle();
    platform::spawn(loop, lane.putStreamedPart("f-1", 0, stream, "00"), [&](auto r) { viaLane = std::move(r); });
    loop.runUntilIdle();
    ASSERT_TRUE(viaDrop && viaLane);
    ASSERT_FALSE(viaLane->has_value());
    EXPECT_EQ(viaLane->error().kind, CloudCallFailure::Case::bad);
    // The response carried status 200, but an answer cut off at the cap is reported with status 0,
    // so a caller cannot take it for a stored part.
    EXPECT_EQ(viaLane->error().status, 0);
    EXPECT_EQ(viaLane->error().why, c.why);
    EXPECT_EQ(*viaLane, *viaDrop);
  }
}

}  // namespace
}  // namespace halvo
