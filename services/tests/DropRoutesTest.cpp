/*
 * Drives the Drop routes with hand-made JSON bodies and checks the status, the answer and the
 * files left on disk. The usual path is home() to sign an account in, befriend() to tie two of
 * them, newDrop() and putChunk() to send, a complete call to make the drop ready, then the
 * recipient's inbox and chunks. That order matters: a drop to a stranger, or a complete with a
 * chunk missing, is refused with 409. Time is the fixture's clockMs, which a case moves by hand,
 * and open() starts the services again over the kept state. Two cases add a real listener where a
 * socket is needed.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "drop/crypto/DropChunks.hpp"
#include "drop/crypto/DropKeys.hpp"
#include "drop/crypto/DropMeta.hpp"
#include "platform/Random.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "services/DropRoutes.hpp"
#include "services/ServiceListener.hpp"
#include "services/tests/LinkPageHarness.hpp"
#include "services/tests/ServicesFixture.hpp"
#include "services/tests/ServicesProcess.hpp"

namespace halvo::services {
namespace {

using nlohmann::json;
using testing::ServicesFixture;
using testing::servicesSend;

// Holds the request helpers the cases share. Each helper takes the Home it acts for, so one test
// can switch between accounts from line to line, and what it keeps itself is the counter for
// operation ids.
class DropRoutesTest : public ServicesFixture {
 protected:
  // One account as a client sees it: session and device go into the request headers, pid names the
  // account in bodies and paths, and handle is what a friend request is addressed to.
  struct Home {
    std::string session, device, pid, handle;  // handle: name#tag
  };
  // Gives each post an operation id of its own ("op-1", "op-2" and so on). Were an id used twice,
  // the second post would be taken as a replay or refused with op_reused.
  int ops = 0;
  // Leave op empty for an ordinary write. Pass one to send the same operation again, or to reuse
  // its id for another body.
  ServiceReply dropPost(const Home& h, const std::string& path, const json& body, std::string op = {}) {
    if (op.empty()) op = "op-" + std::to_string(++ops);
    return post(path, body, h.session, {{"halvo-op", op}, {"halvo-device", h.device}});
  }
  // Reads carry the device as well as the session: the inbox, for one, answers 409 to a device
  // that is not the account's.
  ServiceReply dropGet(const Home& h, const std::string& path) { return get(path, h.session, {{"halvo-device", h.device}}); }
  // A signed-in home with its device registered and a name picked.
  Home home(const std::string& email, const std::string& name) {
    Home h{signIn(email), "dev-" + name, {}, {}};
    // This is an EXPECT because gtest's ASSERT macros return without a value and so cannot stand
    // in a function that returns a Home.
    EXPECT_EQ(dropPost(h, "/v1/devices", {{"deviceId", h.device}, {"agreeKey", "A"}, {"signKey", "S"}, {"family", "mac"},
                                          {"list", {{"version", 1}, {"blob", "list"}}}})
                  .status,
              200);
    // The services pick the pid and the tag, so both are read from the answer. For a tag of 1234,
    // "Ada" gets the handle "Ada#1234".
    auto named = parsed(dropPost(h, "/v1/me/name", {{"name", name}}));
    h.pid = named["profile"]["pid"];
    h.handle = name + "#" + std::to_string(named["profile"]["tag"].get<int>());
    return h;
  }
  // Sends the request from a and accepts it as b. It expects exactly one request waiting for b, so
  // b must have none pending beforehand. A failed ASSERT ends this helper alone and the calling
  // test goes on, so look for the first failure in the output.
  void befriend(const Home& a, const Home& b) {
    ASSERT_EQ(dropPost(a, "/v1/friends/requests", {{"to", b.handle}}).status, 200);
    auto incoming = parsed(dropGet(b, "/v1/friends"))["incoming"];
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0]["from"]["pid"], a.pid);
    auto accepted = dropPost(b, "/v1/friends/requests/" + incoming[0]["requestId"].get<std::string>() + "/accept", json::object());
    ASSERT_EQ(accepted.status, 200) << accepted.body;
  }
  static std::string hexOf(const std::string& bytes) {
    return platform::toHex(platform::sha256(platform::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  }
  // Sends a chunk under the session alone, with neither a device nor an operation id. The digest
  // header is the true one unless sha is given, so a refusal of a plain call is not about the
  // checksum.
  ServiceReply putChunk(const Home& h, const std::string& drop, int index, const std::string& bytes, std::string sha = {}) {
    return send("PUT", "/v1/drops/" + drop + "/chunks/" + std::to_string(index), bytes,
                {{"authorization", "Bearer " + h.session}, {"halvo-chunk-sha256", sha.empty() ? hexOf(bytes) : sha}});
  }
  // Takes the object by value, so the caller's body stays as it was and a table of cases can each
  // change one field of the same good drop. A key that is not there yet is added.
  static json with(json j, const char* key, json value) {
    j[key] = std::move(value);
    return j;
  }
  // A valid drop to one friend in chunks of four bytes. The count is rounded up: size 7 gives (7 +
  // 3) / 4 = 2 chunks and size 3 gives 6 / 4 = 1. Callers that change size or chunkBytes
  // afterwards must set chunkCount to match, or the create is refused.
  json newDrop(const Home& to, const std::string& id, std::int64_t size = 7) {
    return {{"dropId", id}, {"size", size}, {"chunkBytes", 4}, {"chunkCount", (size + 3) / 4}, {"meta", "sealed"},
            {"to", {{"friends", json::array({to.pid})}}}, {"wraps", json::array({{{"deviceId", to.device}, {"wrap", "W"}}})}};
  }
};

// Follows one drop from the friend request to the receipt, with an early complete and a repeated
// chunk on the way.
TEST_F(DropRoutesTest, TwoAccountsBecomeFriendsAndAFileArrivesByteForByte) {
  auto ada = home("ada@example.com", "Ada");
  auto bo = home("bo@example.com", "Bo");
  befriend(ada, bo);
  EXPECT_EQ(parsed(dropGet(ada, "/v1/friends"))["friends"][0]["pid"], bo.pid);

  auto made = dropPost(ada, "/v1/drops", newDrop(bo, "drop-1"));
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(putChunk(ada, "drop-1", 0, "abcd").status, 200);
  auto early = dropPost(ada, "/v1/drops/drop-1/complete", json::object());
  EXPECT_EQ(early.status, 409);
  // Just chunk 0 of the two is there, so the refusal lists index 1. The upload can go on after it,
  // and the same call succeeds once the chunk has come.
  EXPECT_EQ(parsed(early)["missing"], json::array({1}));
  EXPECT_EQ(putChunk(ada, "drop-1", 1, "efg").status, 200);
  // A chunk sent again with the same bytes is answered as replayed and not as an error, so a
  // client that lost the answer can simply repeat it.
  EXPECT_EQ(parsed(putChunk(ada, "drop-1", 1, "efg"))["replayed"], true);
  ASSERT_EQ(dropPost(ada, "/v1/drops/drop-1/complete", json::object()).status, 200);

  auto inbox = parsed(dropGet(bo, "/v1/inbox"));
  ASSERT_EQ(inbox["incoming"].size(), 1u);
  EXPECT_EQ(inbox["incoming"][0]["wrap"], "W");
  EXPECT_EQ(inbox["incoming"][0]["from"]["pid"], ada.pid);
  EXPECT_EQ(inbox["incoming"][0]["state"], "ready");
  std::string got;
  for (int i = 0; i < 2; ++i) {
    auto chunk = dropGet(bo, "/v1/drops/drop-1/chunks/" + std::to_string(i));
    ASSERT_EQ(chunk.status, 200);
    EXPECT_EQ(chunk.contentType, "application/octet-stream");
    got += chunk.body;
  }
  EXPECT_EQ(got, "abcdefg");
  ASSERT_EQ(dropPost(bo, "/v1/drops/drop-1/receipts", {{"kind", "saved"}}).status, 200);
  EXPECT_EQ(parsed(dropGet(ada, "/v1/inbox"))["outgoing"][0]["recipients"][0]["state"], "saved");
  // Nobody else reads it.
  auto cy = home("cy@example.com", "Cy");
  // An outsider gets 404, the answer for something that is not there, and so does not learn that
  // the drop exists.
  EXPECT_EQ(dropGet(cy, "/v1/drops/drop-1/chunks/0").status, 404);
  EXPECT_TRUE(parsed(dropGet(cy, "/v1/inbox"))["incoming"].empty());
}

// Counts the direct entries of a folder without going into subfolders. A folder that cannot be
// opened counts as empty, because the error code is set and the loop does not start.
std::size_t filesIn(const std::filesystem::path& folder) {
  std::error_code ec;
  std::size_t count = 0;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator(); ++it) ++count;
  return count;
}

// A large chunk through the listener is written to the spool as it arrives and moved into
// place, its digest taken meanwhile; one that does not match leaves nothing behind, and a
// kept chunk goes back out of its file byte for byte.
TEST_F(DropRoutesTest, ALargeChunkThroughTheListenerIsKeptFromItsSpoolAndReadBackWhole) {
  // Port 0 lets the system choose a free port, read back below with port(). The spool folder is
  // handed to the listener, since it is the listener that writes a large body to disk as it
  // arrives.
  auto l = ServiceListener::listen("127.0.0.1", 0, [this](const ServiceRequest& r) { return services->handle(r); }, {},
                                   store->spoolFolder());
  ASSERT_TRUE(l);
  auto ada = home("ada@example.com", "Ada");
  auto bo = home("bo@example.com", "Bo");
  befriend(ada, bo);
  // Larger than the socket's buffers, so a client that leaves is left while the file goes out.
  const std::int64_t chunkBytes = 12 * 1024 * 1024 + 5;
  // The size is 12,582,917 + 3 = 12,582,920 bytes. newDrop() counted chunks of four, so both
  // fields are set anew: one chunk of 12,582,917 bytes and a last one of 3.
  json drop = newDrop(bo, "big", chunkBytes + 3);
  drop["chunkBytes"] = chunkBytes;
  drop["chunkCount"] = 2;
  ASSERT_EQ(dropPost(ada, "/v1/drops", drop).status, 200);
  std::string chunk(static_cast<std::size_t>(chunkBytes), '\0');
  // i * 7 alone repeats every 256 bytes. Adding i >> 12 shifts the pattern by one every 4096
  // bytes, so two neighbouring blocks written in the wrong order would change the content.
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 7 + (i >> 12));
  const std::string bearer = "Authorization: Bearer " + ada.session;
  const int port = (*l)->port();

  std::string wrong = chunk;
  // One flipped bit keeps the length right, so the digest is the one thing that can refuse this
  // body. The header carries the digest of the unchanged chunk.
  wrong[chunk.size() / 2] ^= 1;
  auto refused = servicesSend(port, "PUT", "/v1/drops/big/chunks/0", wrong, {bearer, "Halvo-Chunk-Sha256: " + hexOf(chunk)});
  EXPECT_EQ(refused.first, 409);
  EXPECT_EQ(json::parse(refused.second)["error"], "checksum_mismatch");
  // The refusal has to clear the spool file and must not have moved it into place, hence both
  // folders are counted.
  EXPECT_EQ(filesIn(store->spoolFolder()), 0u);
  EXPECT_EQ(filesIn(folder / "files"), 0u);

  EXPECT_EQ(servicesSend(port, "PUT", "/v1/drops/big/chunks/0", chunk, {bearer, "Halvo-Chunk-Sha256: " + hexOf(chunk)}).first, 200);
  EXPECT_EQ(putChunk(ada, "big", 1, "xyz").status, 200);
  auto replayed = servicesSend(port, "PUT", "/v1/drops/big/chunks/0", chunk, {bearer, "Halvo-Chunk-Sha256: " + hexOf(chunk)});
  EXPECT_EQ(json::parse(replayed.second)["replayed"], true);
  EXPECT_EQ(filesIn(store->spoolFolder()), 0u);
  // Two chunks make two files: the replay of chunk 0 was received whole again, yet it adds no file
  // and leaves nothing in the spool.
  EXPECT_EQ(filesIn(folder / "files"), 2u);
  ASSERT_EQ(dropPost(ada, "/v1/drops/big/complete", json::object()).status, 200);

  // A client that goes away while the chunk goes out ends neither the services nor the next answer.
  {
    // A bare socket is used because this client must stop in the middle of an answer, which
    // servicesSend, returning a finished answer, does not do.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string ask = "GET /v1/drops/big/chunks/0 HTTP/1.1\r\nAuthorization: Bearer " + bo.session + "\r\nHalvo-Device: " +
                            bo.device + "\r\n\r\n";
    ASSERT_EQ(::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
    char first[256];
    // Waits for the first bytes, so the answer is known to be on its way when the connection is
    // cut. A cut before that could end the request without touching the sending of the file.
    ASSERT_GT(::read(fd, first, sizeof first), 0);
    linger cut{1, 0};  // closed with a reset, not a drained goodbye
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &cut, sizeof cut);
    ::close(fd);
  }
  auto back = servicesSend(port, "GET", "/v1/drops/big/chunks/0", "", {"Authorization: Bearer " + bo.session, "Halvo-Device: " + bo.device});
  EXPECT_EQ(back.first, 200);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings of 12 MiB when they
  // differ.
  EXPECT_TRUE(back.second == chunk);
  EXPECT_EQ(servicesSend(port, "GET", "/v1/drops/big/chunks/1", "", {"Authorization: Bearer " + bo.session, "Halvo-Device: " + bo.device}).second,
            "xyz");
}

// Each refused case differs from a good request in one respect, so that its status and error can
// be put down to that respect.
TEST_F(DropRoutesTest, ChunksAndDropsThatDoNotHoldAreRefusedWithTheirReason) {
  auto ada = home("ada@example.com", "Ada");
  auto bo = home("bo@example.com", "Bo");
  auto stranger = home("st@example.com", "Stranger");
  befriend(ada, bo);
  ASSERT_EQ(dropPost(ada, "/v1/drops", newDrop(bo, "d2")).status, 200);
  // An empty sha means the true digest of the bytes is sent, so just the first case is about the
  // checksum. Index and bytes are text, which lets a case put in an index that is no number.
  struct ChunkCase {
    const char* name;
    std::string index, bytes, sha;
    int status;
    const char* error;
  } chunks[] = {
      {"a digest that is not the bytes'", "0", "abcd", std::string(64, '0'), 409, "checksum_mismatch"},
      {"a chunk of the wrong size", "0", "abc", {}, 409, "chunk_size"},
      {"the last chunk too long", "1", "efgh", {}, 409, "chunk_size"},
      {"an index past the count", "2", "abcd", {}, 409, "chunk_index"},
      {"an index that is not a number", "-1", "abcd", {}, 409, "chunk_index"},
      {"an index that climbs out", "..%2F..%2Fx", "abcd", {}, 409, "chunk_index"},
  };
  for (const auto& c : chunks) {
    // Built by hand because putChunk() takes the index as an int and could not send "-1" as text
    // from the table or a path like "..%2F..%2Fx".
    auto r = send("PUT", "/v1/drops/d2/chunks/" + c.index, c.bytes,
                  {{"authorization", "Bearer " + ada.session}, {"halvo-chunk-sha256", c.sha.empty() ? hexOf(c.bytes) : c.sha}});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(parsed(r)["error"], c.error) << c.name;
  }
  ASSERT_EQ(putChunk(ada, "d2", 0, "abcd").status, 200);
  // "abce" has the right length and its own true digest. It is refused because chunk 0 is already
  // kept with other bytes, and a kept chunk is not overwritten.
  EXPECT_EQ(parsed(putChunk(ada, "d2", 0, "abce"))["error"], "chunk_conflict");
  EXPECT_EQ(putChunk(bo, "d2", 0, "abcd").status, 404) << "only the sender uploads";

  // Seven bytes in chunks of four need exactly two, so the table tries 3 and 1. The cases have ids
  // of their own, apart from the one that reuses "d2", so a used id cannot be the reason for the
  // others.
  struct DropCase {
    const char* name;
    json body;
    int status;
  } drops[] = {
      {"to a stranger", newDrop(stranger, "d3"), 409},
      {"an id that is a path", newDrop(bo, "../../etc"), 400},
      {"a size as text", with(newDrop(bo, "d4"), "size", "7"), 400},
      {"more chunks than the size needs", with(newDrop(bo, "d5"), "chunkCount", 3), 400},
      {"too few chunks for the size", with(newDrop(bo, "d6"), "chunkCount", 1), 400},
      {"chunks past the upload limit", with(newDrop(bo, "d7"), "chunkBytes", std::int64_t(kMaxUploadBodyBytes) + 1), 400},
      {"a drop id used before", newDrop(bo, "d2"), 409},
      {"no recipient", with(newDrop(bo, "d8"), "to", json::object()), 400},
  };
  for (const auto& c : drops) EXPECT_EQ(dropPost(ada, "/v1/drops", c.body).status, c.status) << c.name;
  // Another device than the account's own is not one that sends.
  Home spoof = ada;
  // The session is still ada's and valid; the device id is the sole difference, so these refusals
  // show that the device is checked against the account.
  spoof.device = "someone-elses";
  EXPECT_EQ(dropPost(spoof, "/v1/drops", newDrop(bo, "d9")).status, 409);
  EXPECT_EQ(dropGet(spoof, "/v1/inbox").status, 409);
}

// An operation id stands for one request: the same id with the same body repeats the first answer,
// and with another body it is an error.
TEST_F(DropRoutesTest, AReplayedOperationGetsItsFirstAnswerAndAReusedOneIsRefused) {
  auto ada = home("ada@example.com", "Ada");
  auto bo = home("bo@example.com", "Bo");
  befriend(ada, bo);
  auto first = dropPost(ada, "/v1/drops", newDrop(bo, "d1"), "op-same");
  auto again = dropPost(ada, "/v1/drops", newDrop(bo, "d1"), "op-same");
  EXPECT_EQ(again.status, 200);
  // Were the second create carried out, it would be refused because "d1" is taken. The same body
  // with status 200 shows that the kept answer was returned.
  EXPECT_EQ(again.body, first.body);
  ASSERT_EQ(again.headers.size(), 1u);
  // The header is how a client can tell a repeated answer from a first one, since the bodies are
  // equal.
  EXPECT_EQ(again.headers[0].first, "Halvo-Replayed");
  EXPECT_EQ(parsed(dropPost(ada, "/v1/drops", newDrop(bo, "d2"), "op-same"))["error"], "op_reused");
  // Uses post() directly, as dropPost() would fill in an operation id.
  EXPECT_EQ(post("/v1/drops", newDrop(bo, "d3"), ada.session, {{"halvo-device", ada.device}}).status, 400) << "no op id";
}

// A refused drop leaves no row behind, so the same drop id sent again put right is made.
TEST_F(DropRoutesTest, ARefusedDropLeavesNoRowsAndItsCorrectedRetryIsMade) {
  auto ada = home("ada@example.com", "Ada");
  auto bo = home("bo@example.com", "Bo");
  befriend(ada, bo);
  // Three shapes that fail at different depths: wraps that is no list, a list entry whose device
  // id is a number, and a list entry that is not an object. Each try uses the id "d1" again.
  for (const json& wraps : {json("not a list"), json::array({{{"deviceId", 7}, {"wrap", "W"}}}), json::array({"W"})}) {
    auto refused = dropPost(ada, "/v1/drops", with(newDrop(bo, "d1"), "wraps", wraps));
    EXPECT_EQ(refused.status, 400) << wraps.dump() << ": " << refused.body;
  }
  EXPECT_TRUE(parsed(dropGet(ada, "/v1/inbox"))["outgoing"].empty()) << "no drop was kept";
  // Had one of the refused tries kept a row, this create would be answered drop_id_reused.
  auto made = dropPost(ada, "/v1/drops", newDrop(bo, "d1"));
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(parsed(made)["drop"]["dropId"], "d1");
}

// Stops halfway through an upload on purpose, so the restart has to bring back the friendship, the
// drop and the chunk that was already there.
TEST_F(DropRoutesTest, ARestartKeepsFriendsAndAQueuedDropWithItsChunks) {
  auto ada = home("ada@example.com", "Ada");
  auto bo = home("bo@example.com", "Bo");
  befriend(ada, bo);
  ASSERT_EQ(dropPost(ada, "/v1/drops", newDrop(bo, "kept")).status, 200);
  ASSERT_EQ(putChunk(ada, "kept", 0, "abcd").status, 200);
  // Starts the services again over the same state. The sessions of ada and bo are used further
  // without a new sign-in, so they have to last as well.
  open();
  auto upload = parsed(get("/v1/drops/kept/upload", ada.session));
  // This list tells a client where to go on after a break: chunk 0 is kept, so just chunk 1 is
  // sent.
  EXPECT_EQ(upload["chunksReady"], json::array({0}));
  ASSERT_EQ(putChunk(ada, "kept", 1, "efg").status, 200);
  ASSERT_EQ(dropPost(ada, "/v1/drops/kept/complete", json::object()).status, 200);
  EXPECT_EQ(dropGet(bo, "/v1/drops/kept/chunks/0").body, "abcd");
  EXPECT_EQ(parsed(dropGet(bo, "/v1/friends"))["friends"][0]["pid"], ada.pid);
}

// A drop id is its sender's own: a create with an id another account holds is answered as
// a fresh id is, and the two drops never meet. A recipient given both reaches only the first.
TEST_F(DropRoutesTest, AnotherAccountsDropIdIsAnsweredAsAFreshOneAndNeverReachesItsDrop) {
  auto ada = home("ada@example.com", "Ada"), bo = home("bo@example.com", "Bo"), cy = home("cy@example.com", "Cy"),
       mal = home("mal@example.com", "Mal");
  befriend(ada, bo);
  befriend(mal, bo);
  befriend(mal, cy);
  // Mal needs ada as a friend too, because the later drops go to ada and bo at once and a drop to
  // someone who is not a friend is refused.
  befriend(mal, ada);
  ASSERT_EQ(dropPost(ada, "/v1/drops", newDrop(bo, "ada-1")).status, 200);
  ASSERT_EQ(putChunk(ada, "ada-1", 0, "abcd").status, 200);

  // Word for word the answer of an id nobody holds (the clock stands still).
  auto foreign = dropPost(mal, "/v1/drops", newDrop(cy, "ada-1"));
  auto fresh = dropPost(mal, "/v1/drops", newDrop(cy, "mal-1"));
  ASSERT_EQ(foreign.status, 200) << foreign.body;
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  // Takes the answer for the fresh id, puts "ada-1" in its place and compares the text.
  // nlohmann::json keeps object keys sorted, so equal content gives equal text. A difference would
  // tell mal that someone else holds the id.
  EXPECT_EQ(foreign.body, with(parsed(fresh), "drop", with(parsed(fresh)["drop"], "dropId", "ada-1")).dump());
  EXPECT_EQ(foreign.headers, fresh.headers);
  // Only an id of one's own is reused.
  EXPECT_EQ(parsed(dropPost(mal, "/v1/drops", newDrop(cy, "ada-1")))["error"], "drop_id_reused");
  // Ada's own second create is refused as well, so mal's drop of the same id has not taken the
  // place of hers.
  EXPECT_EQ(parsed(dropPost(ada, "/v1/drops", newDrop(bo, "ada-1")))["error"], "drop_id_reused");

  // Each sender's calls reach its own drop of the id.
  EXPECT_EQ(parsed(get("/v1/drops/ada-1/upload", mal.session))["chunksReady"], json::array());
  EXPECT_EQ(parsed(get("/v1/drops/ada-1/upload", ada.session))["chunksReady"], json::array({0}));
  // Mal's chunks have the same lengths as ada's, 4 and 3 bytes, so a mix-up of the two drops would
  // pass the size check and show in the content alone.
  ASSERT_EQ(putChunk(mal, "ada-1", 0, "MMMM").status, 200);
  ASSERT_EQ(putChunk(mal, "ada-1", 1, "MMM").status, 200);
  ASSERT_EQ(putChunk(ada, "ada-1", 1, "efg").status, 200);
  ASSERT_EQ(dropPost(ada, "/v1/drops/ada-1/complete", json::object()).status, 200);
  ASSERT_EQ(dropPost(mal, "/v1/drops/ada-1/complete", json::object()).status, 200);
  EXPECT_EQ(dropGet(bo, "/v1/drops/ada-1/chunks/0").body, "abcd");
  EXPECT_EQ(dropGet(cy, "/v1/drops/ada-1/chunks/0").body, "MMMM");
  ASSERT_EQ(dropPost(mal, "/v1/drops/ada-1/cancel", json::object()).status, 200);
  EXPECT_EQ(dropGet(bo, "/v1/drops/ada-1/chunks/1").body, "efg") << "a cancel of the other drop of the id";
  // Cy was given mal's drop and finds it cancelled, while bo still reads ada's drop of the same id
  // just above.
  EXPECT_EQ(dropGet(cy, "/v1/drops/ada-1/chunks/1").status, 410);

  // Given a drop of an id it already has (sent or received), a recipient never sees the later one.
  // Mal's ada-3 comes before ada's own, so it is hers and bo's that they see.
  auto toBoth = [&](const std::string& id) {
    // newDrop() makes the body for ada with a wrap for her device; bo is then added to the
    // friends, and no wrap for his device is given.
    auto body = newDrop(ada, id);
    body["to"]["friends"].push_back(bo.pid);
    return body;
  };
  // The order of these four creates is the case itself. For "ada-2" ada is first and mal second;
  // for "ada-3" mal is first and ada second.
  ASSERT_EQ(dropPost(ada, "/v1/drops", newDrop(bo, "ada-2")).status, 200);
  ASSERT_EQ(dropPost(mal, "/v1/drops", toBoth("ada-2")).status, 200);
  ASSERT_EQ(dropPost(mal, "/v1/drops", toBoth("ada-3")).status, 200);
  ASSERT_EQ(dropPost(ada, "/v1/drops", newDrop(bo, "ada-3")).status, 200);
  ASSERT_EQ(putChunk(ada, "ada-2", 0, "abcd").status, 200);
  ASSERT_EQ(putChunk(mal, "ada-2", 0, "MMMM").status, 200);
  // Joins id and sender, as in "ada-2<Ada", because the id alone would not show whose drop of that
  // id was listed.
  const auto idsIn = [](const json& list) {
    std::vector<std::string> ids;
    for (const auto& d : list) ids.push_back(d["dropId"].get<std::string>() + "<" + d["from"]["name"].get<std::string>());
    return ids;
  };
  EXPECT_EQ(idsIn(parsed(dropGet(bo, "/v1/inbox"))["incoming"]),
            (std::vector<std::string>{"ada-1<Ada", "ada-2<Ada", "ada-3<Mal"}));
  // Ada has sent an "ada-2" herself, so mal's drop of that id is kept from her inbox. Mal's
  // "ada-3" is listed because it came before she made her own.
  EXPECT_EQ(idsIn(parsed(dropGet(ada, "/v1/inbox"))["incoming"]), (std::vector<std::string>{"ada-3<Mal"}));
  EXPECT_EQ(dropGet(bo, "/v1/drops/ada-2/chunks/0").body, "abcd");
  ASSERT_EQ(dropPost(bo, "/v1/drops/ada-2/receipts", {{"kind", "saved"}}).status, 200);
  // Looks up bo's state on one drop in the sender's outgoing list. "none" means that the drop or
  // bo's entry in it was not found, which keeps that apart from any state the services give.
  const auto boOn = [&](const Home& from, const std::string& id) {
    const json inbox = parsed(dropGet(from, "/v1/inbox"));
    for (const auto& d : inbox["outgoing"])
      if (d["dropId"] == id)
        for (const auto& r : d["recipients"])
          if (r["pid"] == bo.pid) return r["state"].get<std::string>();
    return std::string("none");
  };
  EXPECT_EQ(boOn(ada, "ada-2"), "saved");
  // Bo's receipt named just the id, and both senders have a drop of it. It must count for the drop
  // he was shown, and leave mal's where it was.
  EXPECT_EQ(boOn(mal, "ada-2"), "uploading") << "no receipt of bo's on it";
}

// A state folder from before drop ids were each sender's: its drops keep their ids, their
// chunks and their recipients, and take more chunks.
TEST_F(DropRoutesTest, DropsKeptBeforeIdsWereEachSendersOwnReadBackWhole) {
  // The drop is made and half uploaded with the present tables first, and its rows are then
  // rewritten by hand to the old layout, in which chunks, recipients and wraps refer to the drop
  // by its public id.
  auto ada = home("ada@example.com", "Ada"), bo = home("bo@example.com", "Bo");
  befriend(ada, bo);
  ASSERT_EQ(dropPost(ada, "/v1/drops", newDrop(bo, "kept")).status, 200);
  ASSERT_EQ(putChunk(ada, "kept", 0, "abcd").status, 200);
  // Back to the old table: the id was the key, and nothing else named the drop.
  for (const char* sql : {"DROP INDEX drop_drops_mine", "DROP INDEX drop_drops_public",
                          "CREATE TABLE old_drops (id TEXT PRIMARY KEY, from_account INTEGER NOT NULL, size INTEGER NOT NULL, "
                          "chunk_bytes INTEGER NOT NULL, chunk_count INTEGER NOT NULL, meta TEXT NOT NULL, state TEXT NOT NULL, "
                          "created_at INTEGER NOT NULL, expires_at INTEGER)",
                          "INSERT INTO old_drops SELECT public_id, from_account, size, chunk_bytes, chunk_count, meta, state, "
                          "created_at, expires_at FROM drop_drops",
                          "UPDATE drop_chunks SET drop_id = 'kept'", "UPDATE drop_recipients SET drop_id = 'kept'",
                          "UPDATE drop_wraps SET drop_id = 'kept'", "DROP TABLE drop_drops", "ALTER TABLE old_drops RENAME TO drop_drops"})
    ASSERT_TRUE(store->run(sql)) << sql;
  // Opening the services over the old table is the step under test: they have to bring it to the
  // present layout and carry over the rows that point to it.
  open();
  EXPECT_EQ(parsed(get("/v1/drops/kept/upload", ada.session))["chunksReady"], json::array({0}));
  ASSERT_EQ(putChunk(ada, "kept", 1, "efg").status, 200);
  ASSERT_EQ(dropPost(ada, "/v1/drops/kept/complete", json::object()).status, 200);
  auto incoming = parsed(dropGet(bo, "/v1/inbox"))["incoming"];
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(incoming[0]["dropId"], "kept");
  EXPECT_EQ(incoming[0]["wrap"], "W");
  // Chunk 0 was kept before the change of layout and chunk 1 after it, so reading both shows that
  // old and new chunks belong to the same drop.
  EXPECT_EQ(dropGet(bo, "/v1/drops/kept/chunks/0").body + dropGet(bo, "/v1/drops/kept/chunks/1").body, "abcdefg");
  // The carried-over id still counts as used by its sender.
  EXPECT_EQ(parsed(dropPost(ada, "/v1/drops", newDrop(bo, "kept")))["error"], "drop_id_reused");
}

TEST_F(DropRoutesTest, NamesAndFriendRequestsAreChecked) {
  auto ada = home("ada@example.com", "Ada");
  // Empty, one byte over the limit, with the '#' that parts name from tag, not text, and with a
  // control character. The next step then takes a name of exactly the limit.
  for (json bad : {json{{"name", ""}}, json{{"name", std::string(kMaxDropNameBytes + 1, 'a')}}, json{{"name", "a#1"}},
                   json{{"name", 7}}, json{{"name", "tab\there"}}})
    EXPECT_EQ(parsed(dropPost(ada, "/v1/me/name", bad))["error"], "name_invalid") << bad.dump();
  EXPECT_EQ(dropPost(ada, "/v1/me/name", {{"name", std::string(kMaxDropNameBytes, 'a')}}).status, 200);
  for (const char* to : {"nobody", "Bo#", "Bo#12x", "#1234"})
    EXPECT_EQ(parsed(dropPost(ada, "/v1/friends/requests", {{"to", to}}))["error"], "tag_invalid") << to;
  // This handle is well formed but held by no one, so it is a 404 and not the tag_invalid of the
  // malformed ones above.
  EXPECT_EQ(dropPost(ada, "/v1/friends/requests", {{"to", "Nobody#1234"}}).status, 404);
  // Ada was renamed to the long name above, so ada.handle is out of date. Her present name and tag
  // are read back to build a request to herself.
  auto me = parsed(dropGet(ada, "/v1/me"));
  EXPECT_EQ(parsed(dropPost(ada, "/v1/friends/requests",
                            {{"to", me["profile"]["name"].get<std::string>() + "#" + std::to_string(me["profile"]["tag"].get<int>())}}))["error"],
            "self");
}

// A tag held for an account made by command is the one its first picked name gets, while
// no one else with that name holds it; a name picked again keeps the tag it has.
TEST_F(DropRoutesTest, AHeldTagIsTheOneAPickedNameGets) {
  // An empty name with a tag holds the number for whatever name the account picks first.
  ASSERT_TRUE(services->makeAccount("kite@example.com", "correct horse", DropHandleChoice{"", 4242}));
  // This home is built by hand because home() would pick a name at once. Its device is not
  // registered, and the name can be picked all the same.
  Home kite{signIn("kite@example.com"), "dev-kite", {}, {}};
  auto named = parsed(dropPost(kite, "/v1/me/name", {{"name", "kite.flyer"}}));
  EXPECT_EQ(named["profile"]["tag"], 4242);
  EXPECT_EQ(parsed(dropPost(kite, "/v1/me/name", {{"name", "kite"}}))["profile"]["tag"], 4242);

  // A handle someone holds is not made twice, and a held tag yields to the one who has the name.
  auto taken = services->makeAccount("other@example.com", "correct horse", DropHandleChoice{"kite", 4242});
  // kite#4242 came about by picking a name, not by command, and it still counts as taken.
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), AccountMakeError::handleTaken);
  EXPECT_EQ(post("/auth/login", {{"email", "other@example.com"}, {"password", "wrong password"}}).status, 200)
      << "the refused account was not left half made: this sign-in makes it";
  // Two accounts end up wanting one handle: the first merely holds 3101 for a later name, the
  // second gets moss#3101 outright. When the first then picks "moss", the held tag is no longer
  // free for it and it gets another of at least 1000.
  ASSERT_TRUE(services->makeAccount("moss@example.com", "correct horse", DropHandleChoice{"", 3101}));
  ASSERT_TRUE(services->makeAccount("kite2@example.com", "correct horse", DropHandleChoice{"moss", 3101}));
  Home moss{signIn("moss@example.com"), "dev-moss", {}, {}};
  auto mossNamed = parsed(dropPost(moss, "/v1/me/name", {{"name", "moss"}}));
  EXPECT_NE(mossNamed["profile"]["tag"], 3101);
  EXPECT_GE(mossNamed["profile"]["tag"].get<int>(), 1000);

  // In turn: no '#', no digits after it, a tag of zero, a tag of seven digits, two '#' and a
  // control character in the name.
  for (const char* bad : {"kite", "kite#", "kite#0", "kite#1234567", "a#b#12", "tab\there#12"})
    EXPECT_FALSE(dropHandleFromText(bad)) << bad;
  // Text with nothing before the '#' is accepted. It is the written form of a held tag without a
  // name, like the one kite was given above.
  EXPECT_EQ(dropHandleFromText("#4242")->tag, 4242);
  EXPECT_EQ(dropHandleFromText("kite.flyer#42")->name, "kite.flyer");
  auto bad = services->makeAccount("bad@example.com", "correct horse", DropHandleChoice{"a#b", 12});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), AccountMakeError::badHandle);
}

// A drop made to a link goes to no one in particular: anyone who holds the link reads its
// page and fetches its sealed parts, without a session, until the link ends on the
// services' clock.
TEST_F(DropRoutesTest, ALinkIsFetchedByWhoeverHoldsItUntilItEnds) {
  auto ada = home("ada@example.com", "Ada");
  // newDrop() is used for its shape alone. The recipient is replaced by the link, and the wraps
  // must go because a link that has them is refused.
  json body = newDrop(ada, "to-link");
  body["to"] = {{"link", true}};
  body.erase("wraps");
  auto made = dropPost(ada, "/v1/drops", body);
  ASSERT_EQ(made.status, 200) << made.body;
  const json link = parsed(made)["link"];
  const std::string id = link["linkId"];
  EXPECT_EQ(link["url"], "http://127.0.0.1:1/d/" + id);
  // The drop in the answer carries the same link object, so a client finds the address in either
  // place.
  EXPECT_EQ(parsed(made)["drop"]["link"], link);
  EXPECT_EQ(parsed(made)["drop"]["recipients"], json::array());
  EXPECT_GE(id.size(), 20u) << "a link's id is its only secret from the page's point of view";

  // From here the requests under /d/ carry no session. The page answers while the upload is still
  // under way and says how far it is; a part that has not come is reported as not_uploaded.
  auto early = get("/d/" + id);
  EXPECT_EQ(early.status, 200);
  EXPECT_EQ(early.contentType, "text/html; charset=utf-8");
  EXPECT_NE(early.body.find("0 of 2 parts are here"), std::string::npos) << early.body;
  EXPECT_EQ(parsed(get("/d/" + id + "/chunks/0"))["detail"], "not_uploaded");

  ASSERT_EQ(putChunk(ada, "to-link", 0, "abcd").status, 200);
  ASSERT_EQ(putChunk(ada, "to-link", 1, "efg").status, 200);
  // The minute between create and complete tells the two starting points apart: an end counted
  // from the create would come 60,000 ms too early.
  clockMs += 60'000;
  auto done = dropPost(ada, "/v1/drops/to-link/complete", json::object());
  ASSERT_EQ(done.status, 200) << done.body;
  const std::int64_t until = clockMs + kDropLinkMs;
  EXPECT_EQ(parsed(done)["drop"]["expiresAt"], until) << "a link works from the end of its upload";

  EXPECT_EQ(get("/d/" + id + "/meta").body, "sealed");
  EXPECT_EQ(get("/d/" + id + "/chunks/0").body + get("/d/" + id + "/chunks/1").body, "abcdefg");
  // Both parts were fetched and count as one download. The early try for part 0, the page view and
  // the meta added nothing to it.
  EXPECT_EQ(parsed(dropGet(ada, "/v1/inbox"))["outgoing"][0]["link"]["downloads"], 1);
  EXPECT_EQ(parsed(dropGet(ada, "/v1/me"))["capabilities"]["links"], true);

  // The link ends at the very millisecond it names, not one later.
  clockMs = until;
  auto ended = get("/d/" + id);
  EXPECT_EQ(ended.status, 410);
  EXPECT_NE(ended.body.find("This link has ended"), std::string::npos);
  auto gone = get("/d/" + id + "/chunks/0");
  EXPECT_EQ(gone.status, 410);
  // Compared whole, so the answer holds the error and the time of the end and nothing besides.
  EXPECT_EQ(parsed(gone), json({{"error", "gone"}, {"endedAt", until}}));
  EXPECT_EQ(parsed(dropGet(ada, "/v1/inbox"))["outgoing"][0]["state"], "expired");
  EXPECT_EQ(filesIn(folder / "files"), 0u) << "an ended link's parts are let go";
}

// The link's page opens the file in the browser with the key of the fragment, as a Mac
// sealed it, across more than one part; a wrong key or none opens nothing. The page's own
// script runs in node against the services over loopback.
TEST_F(DropRoutesTest, ALinksPageOpensTheFileWithTheKeyOfItsFragment) {
  if (!testing::nodeInstalled()) GTEST_SKIP() << "node is not installed";
  // The page's script runs in a process of its own and fetches the parts over HTTP, so the
  // services have to listen on a real port.
  auto l = ServiceListener::listen("127.0.0.1", 0, [this](const ServiceRequest& r) { return services->handle(r); }, {},
                                   store->spoolFolder());
  ASSERT_TRUE(l);
  auto ada = home("ada@example.com", "Ada");
  const platform::Bytes fileKey = platform::randomBytes(32), fileId = platform::randomBytes(16);
  auto keys = DropKeys::derive(fileKey, fileId);
  ASSERT_TRUE(keys);
  // Five bytes more than 8 MiB gives two parts, one of 8,388,608 bytes and one of 5. The page
  // therefore has to join parts and cope with a short last one.
  platform::Bytes content(8 * 1024 * 1024 + 5);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
  DropMeta meta;
  // The name holds a character outside ASCII, so the check of the opened name also covers its
  // encoding on the way through the header and the page.
  meta.name = "plan \u2713.txt";
  meta.size = static_cast<std::int64_t>(content.size());
  meta.type = "text/plain";
  meta.from = {"Ada", 1234, std::nullopt};
  auto header = sealHeader(meta, *keys, platform::randomBytes(12));
  ASSERT_TRUE(header);
  std::vector<std::string> parts;
  std::int64_t sealedBytes = 0;
  for (std::int64_t i = 0; i < chunkCount(meta.size); ++i) {
    // The start of part i counts in plain bytes: part 0 begins at 0 and part 1 at 8,388,608. The
    // factor has to agree with the part length that chunkLength() gives, or parts would overlap or
    // leave a gap.
    const auto from = static_cast<std::size_t>(i) * 8'388'608;
    const auto length = static_cast<std::size_t>(*chunkLength(meta.size, i));
    // Each part is sealed with its index and the size of the whole file, so the calls must pass
    // the values that the header and the upload order have.
    auto sealed = sealChunkData(platform::ByteView(content.data() + from, length), i, meta.size, *keys);
    ASSERT_TRUE(sealed);
    parts.emplace_back(sealed->begin(), sealed->end());
    sealedBytes += static_cast<std::int64_t>(sealed->size());
  }
  ASSERT_EQ(parts.size(), 2u);
  // Size and chunkBytes are those of the sealed parts, since these are the bytes the services
  // receive and measure. The plain size is in the sealed header.
  json body{{"dropId", "sealed-link"}, {"size", sealedBytes}, {"chunkBytes", static_cast<std::int64_t>(parts[0].size())},
            {"chunkCount", 2}, {"meta", platform::base64URLEncode(*header)}, {"to", {{"link", true}}}};
  auto made = dropPost(ada, "/v1/drops", body);
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string page = "/d/" + parsed(made)["link"]["linkId"].get<std::string>();
  for (int i = 0; i < 2; ++i) ASSERT_EQ(putChunk(ada, "sealed-link", i, parts[static_cast<std::size_t>(i)]).status, 200);
  ASSERT_EQ(dropPost(ada, "/v1/drops/sealed-link/complete", json::object()).status, 200);

  // The page is fetched once and reused for each key. The key sits in the fragment, which a
  // browser does not send, so the served page cannot depend on it.
  const std::string shownPage = get(page).body;
  const auto open = [&](const std::string& hash) {
    auto shown = testing::openLinkPage(folder, (*l)->origin(), page, shownPage, hash);
    EXPECT_FALSE(shown.is_null()) << "node did not run the page";
    return shown;
  };
  auto key = *linkKeyFragment(fileKey);
  auto opened = open(key);
  EXPECT_EQ(opened["opened"], true) << opened.dump();
  EXPECT_EQ(opened["name"], meta.name);
  EXPECT_EQ(opened["hidden"], false);
  // The digest of what the page opened is compared with that of the plain content, which covers
  // the order of the parts and their bytes.
  EXPECT_EQ(opened["sha256"], platform::toHex(platform::sha256(content)));

  // A wrong key of the right length, no key, and a key one character short. The short one is
  // reported as no key at all, while the wrong one is found out by the file it does not open.
  struct Refused {
    std::string hash, says;
  } refused[] = {
      {*linkKeyFragment(platform::randomBytes(32)), "not this file's"},
      {"", "has no key"},
      {key.substr(0, key.size() - 1), "has no key"},
  };
  for (const auto& c : refused) {
    auto answer = open(c.hash);
    EXPECT_EQ(answer["opened"], false) << c.hash << " " << answer.dump();
    EXPECT_NE(answer.value("state", "").find(c.says), std::string::npos) << answer.dump();
    // No digest may be present, which shows that no content came out along with the refusal.
    EXPECT_FALSE(answer.contains("sha256"));
  }
}

TEST_F(DropRoutesTest, LinksThatDoNotHoldAreRefused) {
  auto ada = home("ada@example.com", "Ada");
  auto bo = home("bo@example.com", "Bo");
  befriend(ada, bo);
  json body = newDrop(ada, "L1");
  body["to"] = {{"link", true}};
  body.erase("wraps");
  // The four bodies use the id "L1", and the good create after them does too. It succeeds, so the
  // refused ones left nothing behind.
  struct CreateCase {
    const char* name;
    json body;
  } creates[] = {
      {"link false", with(body, "to", {{"link", false}})},
      {"link as text", with(body, "to", {{"link", "yes"}})},
      {"a link and friends", with(body, "to", {{"link", true}, {"friends", json::array({bo.pid})}})},
      {"a link with wraps", with(body, "wraps", json::array({{{"deviceId", bo.device}, {"wrap", "W"}}}))},
  };
  for (const auto& c : creates) {
    auto r = dropPost(ada, "/v1/drops", c.body);
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
    EXPECT_EQ(parsed(r)["error"], "invalid") << c.name;
  }
  auto made = dropPost(ada, "/v1/drops", body);
  ASSERT_EQ(made.status, 200);
  const std::string id = parsed(made)["link"]["linkId"];
  // The drop has two parts, so index 2 is the first past the end. Unknown, malformed and overlong
  // ids get the same 404, while a known link asked with another method than GET gets 405.
  struct PathCase {
    const char* method;
    std::string target;
    int status;
  } paths[] = {
      {"GET", "/d/", 404},
      {"GET", "/d/unknownLinkIdThatNoOneHas", 404},
      {"GET", "/d/..%2Fv1%2Fme", 404},
      {"GET", "/d/" + std::string(kMaxDropLinkIdBytes + 1, 'L'), 404},
      {"GET", "/d/" + id + "/chunks/-1", 404},
      {"GET", "/d/" + id + "/chunks/2", 404},
      {"GET", "/d/" + id + "/chunks/99999999999", 404},
      {"GET", "/d/" + id + "/wraps", 404},
      {"POST", "/d/" + id, 405},
      {"PUT", "/d/" + id + "/chunks/0", 405},
  };
  for (const auto& c : paths) EXPECT_EQ(send(c.method, c.target, "abcd").status, c.status) << c.method << " " << c.target;
  // Its sender takes it back: the page says so, and its parts are gone.
  ASSERT_EQ(putChunk(ada, "L1", 0, "abcd").status, 200);
  ASSERT_EQ(dropPost(ada, "/v1/drops/L1/cancel", json::object()).status, 200);
  auto removed = get("/d/" + id);
  EXPECT_EQ(removed.status, 410);
  EXPECT_NE(removed.body.find("This link was removed"), std::string::npos);
  // The link keeps answering after the cancel, with 410 for page and parts, so a holder can tell a
  // removed link from one that was never there.
  EXPECT_EQ(parsed(get("/d/" + id + "/chunks/0"))["error"], "gone");
}

// A drop to a friend waits a week from the end of its upload, on the services' clock; then
// its parts are let go and reading it is answered 410 "gone" with when it ended.
// Taken back or cancelled, a drop is gone for its recipients at once, and its parts with it.
TEST_F(DropRoutesTest, ADropTakenBackIsGoneForItsRecipients) {
  // Taking back and cancelling are run through the same steps on a finished drop. Each round has
  // its own id, as an id its sender has used is refused.
  auto ada = home("ada@example.com", "Ada");
  auto bo = home("bo@example.com", "Bo");
  befriend(ada, bo);
  for (const char* how : {"unsend", "cancel"}) {
    const std::string id = std::string("taken-") + how;
    ASSERT_EQ(dropPost(ada, "/v1/drops", newDrop(bo, id)).status, 200);
    ASSERT_EQ(putChunk(ada, id, 0, "abcd").status, 200);
    ASSERT_EQ(putChunk(ada, id, 1, "efg").status, 200);
    ASSERT_EQ(dropPost(ada, "/v1/drops/" + id + "/complete", json::object()).status, 200);
    // Read once before it is taken back, so the 410 that follows comes from the withdrawal and not
    // from a drop that could not be read anyway.
    ASSERT_EQ(dropGet(bo, "/v1/drops/" + id + "/chunks/0").status, 200);
    ASSERT_EQ(dropPost(ada, "/v1/drops/" + id + "/" + how, json::object()).status, 200);
    auto gone = dropGet(bo, "/v1/drops/" + id + "/chunks/0");
    EXPECT_EQ(gone.status, 410) << how;
    // Unlike an expired drop, one taken back has no endedAt in its answer. The whole body is
    // compared so that an added field would show.
    EXPECT_EQ(parsed(gone), json({{"error", "gone"}})) << how;
    EXPECT_EQ(filesIn(folder / "files"), 0u) << how;
  }
}

TEST_F(DropRoutesTest, ADropEndsOnTheServicesClock) {
  // Checks both sides of the end: one millisecond before it the drop is read, at the end itself it
  // is gone. A second drop that is never completed is followed along with it.
  auto ada = home("ada@example.com", "Ada");
  auto bo = home("bo@example.com", "Bo");
  befriend(ada, bo);
  ASSERT_EQ(dropPost(ada, "/v1/drops", newDrop(bo, "d1")).status, 200);
  ASSERT_EQ(putChunk(ada, "d1", 0, "abcd").status, 200);
  ASSERT_EQ(putChunk(ada, "d1", 1, "efg").status, 200);
  ASSERT_EQ(dropPost(ada, "/v1/drops/d1/complete", json::object()).status, 200);
  // The clock has not moved since the complete call, so the expected end is simply the present
  // clock plus kDropKeepMs.
  const std::int64_t until = clockMs + kDropKeepMs;
  EXPECT_EQ(parsed(dropGet(bo, "/v1/inbox"))["incoming"][0]["expiresAt"], until);
  EXPECT_EQ(parsed(dropGet(ada, "/v1/me"))["limits"]["keepMs"], kDropKeepMs);
  // A drop that never finished uploading ends as well.
  ASSERT_EQ(dropPost(ada, "/v1/drops", newDrop(bo, "unfinished")).status, 200);
  ASSERT_EQ(putChunk(ada, "unfinished", 0, "abcd").status, 200);

  clockMs = until - 1;
  EXPECT_EQ(dropGet(bo, "/v1/drops/d1/chunks/0").body, "abcd");
  clockMs = until;
  open();  // the end holds across a restart
  auto gone = dropGet(bo, "/v1/drops/d1/chunks/0");
  EXPECT_EQ(gone.status, 410);
  EXPECT_EQ(parsed(gone), json({{"error", "gone"}, {"endedAt", until}}));
  auto incoming = parsed(dropGet(bo, "/v1/inbox"))["incoming"];
  // Expired drops stay in the list with their state, so the recipient can be told what became of
  // them. Just their parts are removed.
  ASSERT_EQ(incoming.size(), 2u);
  EXPECT_EQ(incoming[0]["state"], "expired");
  EXPECT_EQ(incoming[0]["expiresAt"], until);
  EXPECT_EQ(incoming[1]["state"], "expired");
  // An upload cannot be taken up again after its end, either by sending the missing chunk or by
  // completing it.
  EXPECT_EQ(parsed(putChunk(ada, "unfinished", 1, "efg"))["error"], "gone");
  EXPECT_EQ(dropPost(ada, "/v1/drops/unfinished/complete", json::object()).status, 410);
  EXPECT_EQ(filesIn(folder / "files"), 0u);
}

TEST_F(DropRoutesTest, AGroupDropReachesTheMembersWhoAcceptedAndOnlyThem) {
  auto ada = home("ada@example.com", "Ada"), bo = home("bo@example.com", "Bo"), cy = home("cy@example.com", "Cy"),
       dee = home("dee@example.com", "Dee");
  // Dee is left out on purpose: she is the one who is no friend of ada's and no member of the
  // group.
  befriend(ada, bo);
  befriend(ada, cy);
  auto made = dropPost(ada, "/v1/groups", {{"name", "Studio"}});
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string group = parsed(made)["group"]["groupId"];
  EXPECT_EQ(parsed(made)["group"]["owner"], ada.pid);
  ASSERT_EQ(dropPost(ada, "/v1/groups/" + group + "/members", {{"pid", bo.pid}}).status, 200);
  ASSERT_EQ(dropPost(ada, "/v1/groups/" + group + "/members", {{"pid", cy.pid}}).status, 200);
  // Only a friend is invited, and a group its caller is not in is not there for it.
  EXPECT_EQ(parsed(dropPost(ada, "/v1/groups/" + group + "/members", {{"pid", dee.pid}}))["error"], "not_friends");
  EXPECT_EQ(dropPost(dee, "/v1/groups/" + group + "/accept", json::object()).status, 404);
  EXPECT_EQ(parsed(dropGet(dee, "/v1/groups"))["groups"], json::array());
  // An invited friend neither invites nor gets the group's drops until it accepts.
  EXPECT_EQ(parsed(dropPost(bo, "/v1/groups/" + group + "/members", {{"pid", ada.pid}}))["error"], "not_member");
  ASSERT_EQ(dropPost(bo, "/v1/groups/" + group + "/accept", json::object()).status, 200);
  // Cy has been invited but has not accepted. He can see the group and its three members, himself
  // included, and that he is "invited".
  auto listed = parsed(dropGet(cy, "/v1/groups"))["groups"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["me"], "invited");
  EXPECT_EQ(listed[0]["members"].size(), 3u);

  // Size 3 makes it a single chunk. The recipient in the body is then replaced by the group, while
  // the wrap stays the one for bo's device.
  json drop = newDrop(bo, "to-group", 3);
  drop["to"] = {{"group", group}};
  ASSERT_EQ(dropPost(ada, "/v1/drops", drop).status, 200);
  ASSERT_EQ(putChunk(ada, "to-group", 0, "xyz").status, 200);
  ASSERT_EQ(dropPost(ada, "/v1/drops/to-group/complete", json::object()).status, 200);
  auto inbox = parsed(dropGet(bo, "/v1/inbox"))["incoming"];
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0]["group"], json({{"groupId", group}, {"name", "Studio"}}));
  EXPECT_EQ(dropGet(bo, "/v1/drops/to-group/chunks/0").body, "xyz");
  // Cy is on the member list but had not accepted when the drop was made, so neither the inbox nor
  // the chunk is open to him.
  EXPECT_TRUE(parsed(dropGet(cy, "/v1/inbox"))["incoming"].empty());
  EXPECT_EQ(dropGet(cy, "/v1/drops/to-group/chunks/0").status, 404);
  // A drop to a group needs its sender in it.
  drop["dropId"] = "from-outside";
  EXPECT_EQ(dropPost(dee, "/v1/drops", drop).status, 404);

  // Only the owner removes others; an owner who leaves hands the group on.
  EXPECT_EQ(parsed(dropPost(bo, "/v1/groups/" + group + "/members/" + ada.pid + "/remove", json::object()))["error"], "not_owner");
  ASSERT_EQ(dropPost(ada, "/v1/groups/" + group + "/leave", json::object()).status, 200);
  listed = parsed(dropGet(bo, "/v1/groups"))["groups"];
  ASSERT_EQ(listed.size(), 1u);
  // Bo is the only one left who has accepted, so the group passes to him and not to cy. The next
  // step shows that he holds the owner's right to remove.
  EXPECT_EQ(listed[0]["owner"], bo.pid);
  ASSERT_EQ(dropPost(bo, "/v1/groups/" + group + "/members/" + cy.pid + "/remove", json::object()).status, 200);
  EXPECT_EQ(parsed(dropGet(cy, "/v1/groups"))["groups"], json::array());
}

TEST_F(DropRoutesTest, GroupNamesAndSizesHoldAtTheirLimits) {
  auto ada = home("ada@example.com", "Ada");
  for (json bad : {json{{"name", ""}}, json{{"name", std::string(kMaxDropGroupNameBytes + 1, 'g')}}, json{{"name", 7}},
                   json{{"name", "new\nline"}}, json::object()})
    EXPECT_EQ(parsed(dropPost(ada, "/v1/groups", bad))["error"], "name_invalid") << bad.dump();
  // The limit counts bytes and is itself allowed: kMaxDropGroupNameBytes passes here, and one more
  // was refused above.
  auto made = dropPost(ada, "/v1/groups", {{"name", std::string(kMaxDropGroupNameBytes, 'g')}});
  ASSERT_EQ(made.status, 200);
  const std::string group = parsed(made)["group"]["groupId"];
  // The owner and kMaxDropGroupMembers - 1 friends fill it; one more is refused.
  for (std::int64_t i = 0; i <= kMaxDropGroupMembers - 1; ++i) {
    // Appended, not "f" + to_string: g++ 12 at -O3 misreads that insert at the front as overlapping.
    const std::string n = std::to_string(i);
    // Each round makes a new account, as the same friend invited twice would not add a member.
    std::string address = "f", name = "F";
    address.append(n).append("@example.com");
    name.append(n);
    auto friend_ = home(address, name);
    befriend(ada, friend_);
    auto invited = dropPost(ada, "/v1/groups/" + group + "/members", {{"pid", friend_.pid}});
    // The owner takes one place, so the friends 0 to kMaxDropGroupMembers - 2 fill the rest. With
    // a limit of 4 the rounds 0, 1 and 2 would be answered 200 and round 3 would be refused.
    // Invited friends count although none has accepted.
    EXPECT_EQ(invited.status, i < kMaxDropGroupMembers - 1 ? 200 : 409) << i;
    if (i == kMaxDropGroupMembers - 1) {
      EXPECT_EQ(parsed(invited)["error"], "group_full");
    }
  }
}

TEST_F(DropRoutesTest, ABlockEndsTheFriendshipAndKeepsTheOthersRequestsAwayUntilLifted) {
  // Follows a block from both sides: what ada sees in her lists, and what bo is told when he
  // writes to her.
  auto ada = home("ada@example.com", "Ada"), bo = home("bo@example.com", "Bo");
  befriend(ada, bo);
  ASSERT_EQ(dropPost(ada, "/v1/friends/" + bo.pid + "/block", json::object()).status, 200);
  auto friends = parsed(dropGet(ada, "/v1/friends"));
  EXPECT_TRUE(friends["friends"].empty());
  ASSERT_EQ(friends["blocked"].size(), 1u);
  EXPECT_EQ(friends["blocked"][0]["pid"], bo.pid);
  // The block ended the friendship, so bo's drop is refused with the same 409 as one to a
  // stranger.
  EXPECT_EQ(dropPost(bo, "/v1/drops", newDrop(ada, "after-block")).status, 409);
  // Bo's request is answered as sent but never reaches Ada; Ada's own is refused until she lifts it.
  EXPECT_EQ(dropPost(bo, "/v1/friends/requests", {{"to", ada.handle}}).status, 200);
  EXPECT_TRUE(parsed(dropGet(ada, "/v1/friends"))["incoming"].empty());
  // Ada is told of the block because it is her own; bo's request above was answered 200 and gave
  // him no sign of it.
  EXPECT_EQ(parsed(dropPost(ada, "/v1/friends/requests", {{"to", bo.handle}}))["error"], "blocked");
  ASSERT_EQ(dropPost(ada, "/v1/blocks/" + bo.pid + "/unblock", json::object()).status, 200);
  EXPECT_TRUE(parsed(dropGet(ada, "/v1/friends"))["blocked"].empty());
  // befriend() expects exactly one waiting request, so this also shows that the one bo sent during
  // the block is not delivered once it is lifted.
  befriend(bo, ada);
}

TEST_F(DropRoutesTest, AWriteWakesThoseItConcernsEvenWhenItEndsTheirTie) {
  std::vector<std::int64_t> woken;
  // Collects the account number of each hint. It is set before the first sign-in, and the list is
  // cleared before each step so that it holds that step's hints alone.
  hintTo = [&](std::int64_t account, const std::string&) { woken.push_back(account); };
  auto ada = home("ada@example.com", "Ada"), bo = home("bo@example.com", "Bo"), cy = home("cy@example.com", "Cy");
  befriend(ada, bo);
  befriend(ada, cy);
  const std::string group = parsed(dropPost(ada, "/v1/groups", {{"name", "G"}}))["group"]["groupId"];
  for (const auto* h : {&bo, &cy}) {
    ASSERT_EQ(dropPost(ada, "/v1/groups/" + group + "/members", {{"pid", h->pid}}).status, 200);
    ASSERT_EQ(dropPost(*h, "/v1/groups/" + group + "/accept", json::object()).status, 200);
  }
  // Accounts are numbered in the order they signed in: ada 1, bo 2, cy 3.
  woken.clear();
  // The operation id is given by hand so the very same request can be sent again at the end.
  ASSERT_EQ(dropPost(cy, "/v1/groups/" + group + "/leave", json::object(), "leave").status, 200);
  // The order of the hints is not part of the rule, so they are sorted. Comparing whole lists
  // still shows an account that was woken twice, and cy must be among them although he has just
  // left.
  std::sort(woken.begin(), woken.end());
  EXPECT_EQ(woken, (std::vector<std::int64_t>{1, 2, 3}));
  woken.clear();
  ASSERT_EQ(dropPost(ada, "/v1/friends/" + bo.pid + "/block", json::object()).status, 200);
  // Looks for bo alone and leaves open who else is woken. He must be found although the friendship
  // is over by the time the answer comes.
  EXPECT_NE(std::find(woken.begin(), woken.end(), 2), woken.end()) << "the one blocked hears of it";
  // A replay changes nothing and wakes no one.
  woken.clear();
  ASSERT_EQ(dropPost(cy, "/v1/groups/" + group + "/leave", json::object(), "leave").status, 200);
  // The replay is answered 200 from the kept answer, so an empty list shows that the leave was not
  // carried out a second time.
  EXPECT_TRUE(woken.empty());
}

}  // namespace
}  // namespace halvo::services
