/*
 * Drives the cloud routes of the services from the outside, sending requests and checking status,
 * JSON fields, raw bytes and the files left on disk. The fixture's helpers build requests that are
 * right in every respect, so a test changes one thing and knows what the answer is about. An
 * upload follows one path throughout: reserve an item with its file rows, put the sealed parts,
 * commit, and only then read, link, trash or delete. Time is the fixture's clockMs, which tests
 * move by hand to reach an expiry, and open() starts the services again over what was stored. Two
 * tests also go through a real listener on a local port.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "account/ConfirmClient.hpp"
#include "drop/crypto/DropChunks.hpp"
#include "drop/crypto/DropKeys.hpp"
#include "drop/crypto/DropMeta.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "platform/crypto/P256.hpp"
#include "services/CloudRoutes.hpp"
#include "services/ServiceStore.hpp"
#include "services/ServiceListener.hpp"
#include "services/tests/ServicesProcess.hpp"
#include "services/tests/LinkPageHarness.hpp"
#include "services/tests/ServicesFixture.hpp"

namespace halvo::services {
namespace {

using nlohmann::json;
using testing::ServicesFixture;

// GoogleTest builds a new fixture object for each test, so the device key and the operation
// counter below start afresh and nothing is carried from one test to the next.
class CloudRoutesTest : public ServicesFixture {
 protected:
  // The key that confirmToken registers under the device id DESK and signs with. It must stay the
  // same for a whole test, since each token asked for later is signed with it again.
  platform::P256PrivateKey deviceKey = platform::P256PrivateKey::generate();
  // Counts the operation ids cloudPost makes up: the first call of a test sends op-1, the next
  // op-2.
  int ops = 0;

  // Base64 in the URL alphabet, as the cloud routes take their binary fields. The account's
  // confirm routes get the ordinary alphabet instead, which is why confirmToken calls base64Encode
  // directly.
  static std::string b64(const std::string& text) {
    return platform::base64URLEncode(platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  // SHA-256 as hex, the form the x-sha256 header of a part carries. It is taken over the sealed
  // bytes as sent, not over the plain content.
  static std::string hexOf(const std::string& bytes) {
    return platform::toHex(platform::sha256(platform::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  }
  // Posts with an operation id. With op left empty each call is an operation of its own, so a test
  // can send the same commit twice and have the second one judged anew; naming an op is how the
  // replay test asks for the first answer again.
  ServiceReply cloudPost(const std::string& session, const std::string& path, const json& body, std::string op = {},
                         std::vector<std::pair<std::string, std::string>> more = {}) {
    if (op.empty()) op = "op-" + std::to_string(++ops);
    more.push_back({"halvo-op", op});
    return post(path, body, session, std::move(more));
  }
  // The digest header is right unless sha is given. The index is text rather than a number because
  // it goes straight into the path.
  ServiceReply putPart(const std::string& session, const std::string& file, const std::string& index, const std::string& bytes,
                       std::string sha = {}) {
    return send("PUT", "/v1/cloud/files/" + file + "/parts/" + index, bytes,
                {{"authorization", "Bearer " + session}, {"x-sha256", sha.empty() ? hexOf(bytes) : sha}});
  }
  // A sealed part of `plain` bytes: what the client sends adds 28 bytes of nonce and tag.
  static std::string sealed(std::int64_t plain, char fill) { return std::string(static_cast<std::size_t>(plain + kCloudPartSealBytes), fill); }
  // Builds a row whose three sizes agree. The part count rounds up and is at least 1, so an empty
  // file still has one part. A file of kCloudPartPlainBytes + 5 gives 2 parts and storedBytes of
  // realBytes + 56, as each part adds its own 28 bytes.
  static json fileRow(const std::string& id, std::int64_t realBytes) {
    const std::int64_t parts = std::max<std::int64_t>(1, (realBytes + kCloudPartPlainBytes - 1) / kCloudPartPlainBytes);
    return {{"fileId", id},       {"wrap", b64("wrap-" + id)}, {"headerBlob", b64("header-" + id)}, {"realBytes", realBytes},
            {"parts", parts},     {"storedBytes", realBytes + parts * kCloudPartSealBytes}, {"packing", "plain"}};
  }
  // Takes the row by value, so the caller's row keeps its old field and the one returned differs
  // in that field alone.
  static json with(json j, const char* key, json value) {
    j[key] = std::move(value);
    return j;
  }
  // An item reserved with its file rows, ready for parts.
  void reserve(const std::string& session, const std::string& item, const json& rows, const std::string& kind = "folder") {
    // ASSERT needs a function that returns void, and it leaves only this helper: after a failure
    // here the calling test goes on, and its later steps fail too.
    ASSERT_EQ(cloudPost(session, "/v1/cloud/items", {{"itemId", item}, {"kind", kind}, {"nameCt", b64("name")}}).status, 200);
    auto added = cloudPost(session, "/v1/cloud/items/" + item + "/files", {{"files", rows}});
    ASSERT_EQ(added.status, 200) << added.body;
  }
  // The x963 form of a P-256 public key is 65 bytes, a leading 4 and the two coordinates. Each
  // call makes a new key, so a test that compares it later has to hold on to the first result.
  static std::string tabPub() { return platform::base64URLEncode(platform::P256PrivateKey::generate().publicKey().x963()); }
  // A file kept whole: one part of `plain` bytes.
  void keep(const std::string& session, const std::string& item, const std::string& file, std::int64_t plain, char fill) {
    // Only part 0 is sent below, so plain must not be more than kCloudPartPlainBytes; a larger
    // file would have more parts and its commit would be refused with parts_missing.
    reserve(session, item, json::array({fileRow(file, plain)}), "file");
    ASSERT_EQ(putPart(session, file, "0", sealed(plain, fill)).status, 200);
    ASSERT_EQ(cloudPost(session, "/v1/cloud/items/" + item + "/commit", json::object()).status, 200);
  }
  // Registers the device's public key, then trades a signature over device, action and time for a
  // Confirm token bound to that action. Registering runs on each call, and a repeat with the same
  // key is expected to get 200 as well. EXPECT is used because ASSERT cannot be used in a function
  // that returns a value.
  std::string confirmToken(const std::string& session, ConfirmAction action) {
    EXPECT_EQ(post("/account/confirm/device/key",
                   {{"deviceId", "DESK"}, {"label", "desk"}, {"pub", platform::base64Encode(deviceKey.publicKey().x963())}}, session)
                  .status,
              200);
    // The time signed here and the ts sent below must be the same number, as the signature covers
    // it; clockMs is not moved between the two.
    auto sig = deviceKey.sign(confirmMessage("DESK", action, clockMs));
    auto r = post("/account/confirm/device",
                  {{"deviceId", "DESK"}, {"action", std::string(rawValue(action))}, {"ts", clockMs}, {"sig", platform::base64Encode(sig)}},
                  session);
    EXPECT_EQ(r.status, 200) << r.body;
    return parsed(r).value("token", "");
  }
};

// Walks the whole path of an upload: key record, reserve, parts out of order, a commit refused, a
// commit taken, then each byte read back after a restart.
TEST_F(CloudRoutesTest, AFolderIsKeptOnlyWhenEveryPartIsInAndComesBackByteForByteAfterARestart) {
  const std::string session = signIn("ana@example.com");
  auto key = send("PUT", "/v1/cloud/key", json{{"epoch", 1}, {"keyCheck", "KC"}}.dump(), {{"authorization", "Bearer " + session}});
  ASSERT_EQ(key.status, 200) << key.body;
  EXPECT_EQ(parsed(key)["stored"], true);
  // A second device's key record does not replace the first.
  auto again = parsed(send("PUT", "/v1/cloud/key", json{{"epoch", 1}, {"keyCheck", "OTHER"}}.dump(), {{"authorization", "Bearer " + session}}));
  EXPECT_EQ(again["stored"], false);
  EXPECT_EQ(again["key"]["keyCheck"], "KC");

  // Five bytes over a full part, so FA has two parts and the last one is short. That covers both
  // the full size and the remainder.
  const std::int64_t big = kCloudPartPlainBytes + 5;
  reserve(session, "ITEM1", json::array({fileRow("FA", big), fileRow("FB", 3)}));
  // Each part has its own fill letter, so a part stored under the wrong file or index would come
  // back visibly different.
  const std::string a0 = sealed(kCloudPartPlainBytes, 'a'), a1 = sealed(5, 'b'), b0 = sealed(3, 'c');
  // FA's last part goes first: parts may come in any order, and the refused commit below then has
  // to name index 0 and not just the count.
  ASSERT_EQ(putPart(session, "FA", "1", a1).status, 200);

  auto early = cloudPost(session, "/v1/cloud/items/ITEM1/commit", {{"manifestCt", b64("the manifest")}});
  EXPECT_EQ(early.status, 409);
  EXPECT_EQ(parsed(early)["error"], "parts_missing");
  // FA has parts 0 and 1 and only 1 is in, so 0 is missing; FB has a single part and it is missing
  // too. The client can send exactly these and commit again.
  EXPECT_EQ(parsed(early)["files"], json::parse(R"([{"fileId":"FA","indexes":[0]},{"fileId":"FB","indexes":[0]}])"));

  ASSERT_EQ(putPart(session, "FA", "0", a0).status, 200);
  auto stored = putPart(session, "FB", "0", b0);
  ASSERT_EQ(stored.status, 200);
  EXPECT_EQ(parsed(stored)["partsStored"], 1);
  // The same body as the refused commit, but under a new operation id from cloudPost. The refusal
  // left the item uploading, so it can be kept now.
  auto kept = cloudPost(session, "/v1/cloud/items/ITEM1/commit", {{"manifestCt", b64("the manifest")}});
  ASSERT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(parsed(kept)["checked"]["files"], 2);

  open();  // as a restarted process
  auto items = parsed(get("/v1/cloud/items", session))["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["state"], "kept");
  // The plain sizes of both files added up, kCloudPartPlainBytes + 5 + 3. The 28 bytes of each
  // sealed part are not counted here or in keptBytes.
  EXPECT_EQ(items[0]["realBytes"], big + 3);
  EXPECT_EQ(parsed(get("/v1/cloud/me", session))["usage"]["keptBytes"], big + 3);
  EXPECT_EQ(parsed(get("/v1/cloud/me", session))["key"]["keyCheck"], "KC");
  auto files = parsed(get("/v1/cloud/items/ITEM1", session));
  ASSERT_EQ(files["files"].size(), 2u);
  EXPECT_EQ(files["files"][0]["fileId"], "FA");
  EXPECT_EQ(files["files"][0]["wrap"], b64("wrap-FA"));
  // The manifest and the headers come back as raw bytes, though they were sent as base64 inside
  // JSON, so they are compared with the text before b64.
  EXPECT_EQ(get("/v1/cloud/items/ITEM1?manifest=1", session).body, "the manifest");
  EXPECT_EQ(get("/v1/cloud/files/FB/header", session).body, "header-FB");
  EXPECT_EQ(get("/v1/cloud/files/FA/parts/0?purpose=getback", session).body, a0);
  EXPECT_EQ(get("/v1/cloud/files/FA/parts/1?purpose=getback", session).body, a1);
  EXPECT_EQ(get("/v1/cloud/files/FB/parts/0?purpose=getback", session).body, b0);

  // Another account sees none of it.
  const std::string other = signIn("bo@example.com");
  EXPECT_TRUE(parsed(get("/v1/cloud/items", other))["items"].empty());
  // Someone else's file gets the same 404 as one that does not exist, so the answer does not tell
  // the other account that the id is in use.
  EXPECT_EQ(get("/v1/cloud/files/FA/parts/0", other).status, 404);
  EXPECT_EQ(get("/v1/cloud/items/ITEM1?manifest=1", other).status, 404);
}

// Sends one bad request after another at the same account and the same uploading item, then checks
// that the item is exactly as it was. As the state is shared, a request wrongly let through shows
// up in the checks after the loop as well.
TEST_F(CloudRoutesTest, HostileRequestsAreRefusedWithTheirStatusAndNothingIsKept) {
  const std::string session = signIn("ana@example.com");
  reserve(session, "ITEM1", json::array({fileRow("FA", 10)}), "file");
  // 38 bytes, 10 plain and 28 of seal: exactly what part 0 of FA must be. The cases spoil it one
  // way at a time.
  const std::string part = sealed(10, 'x');
  // what is only the text of a failure. error is compared just for JSON answers, so the link page
  // cases, which are asked for without a session, leave it empty.
  struct Case {
    const char* what;
    std::string method, target, body;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    const char* error;
  };
  const auto auth = std::pair<std::string, std::string>{"authorization", "Bearer " + session};
  // Each case aims at one check and keeps the rest right. The part of the wrong size is 39 bytes
  // with the true digest of those 39, so only its size can refuse it. The size past the limit
  // still says storedBytes 29, and the limit's 413 is expected before that mismatch counts. The
  // browser key of 65 bytes has the length and first byte of a real one, so a check of form alone
  // would let it in.
  const std::vector<Case> cases = {
      {"no session", "GET", "/v1/cloud/me", "", {}, 401, "unauthorized"},
      {"a made-up session", "GET", "/v1/cloud/me", "", {{"authorization", "Bearer nope"}}, 401, "unauthorized"},
      {"a body that is not JSON", "POST", "/v1/cloud/items", "{not json", {auth}, 400, "invalid"},
      {"an item id that is a number", "POST", "/v1/cloud/items", R"({"itemId":7})", {auth}, 400, "invalid"},
      {"an item id with a path in it", "POST", "/v1/cloud/items", R"({"itemId":"../../etc"})", {auth}, 400, "invalid"},
      {"an item id too long", "POST", "/v1/cloud/items", json{{"itemId", std::string(65, 'A')}}.dump(), {auth}, 400, "invalid"},
      {"an unknown kind", "POST", "/v1/cloud/items", R"({"itemId":"I2","kind":"disk"})", {auth}, 400, "invalid"},
      {"an item id used twice", "POST", "/v1/cloud/items", R"({"itemId":"ITEM1"})", {auth}, 409, "item_reused"},
      {"files that are not a list", "POST", "/v1/cloud/items/ITEM1/files", R"({"files":{}})", {auth}, 400, "invalid"},
      {"a negative size", "POST", "/v1/cloud/items/ITEM1/files",
       json{{"files", {with(fileRow("FN", 1), "realBytes", -1)}}}.dump(), {auth}, 400, "invalid"},
      {"a size past the file limit", "POST", "/v1/cloud/items/ITEM1/files",
       json{{"files", {with(fileRow("FN", 1), "realBytes", kCloudFileMaxBytes + 1)}}}.dump(), {auth}, 413, "file_too_big"},
      {"a part count that does not fit the size", "POST", "/v1/cloud/items/ITEM1/files",
       json{{"files", {with(fileRow("FN", 1), "parts", 5)}}}.dump(), {auth}, 400, "invalid"},
      {"a wrap that is not base64", "POST", "/v1/cloud/items/ITEM1/files",
       json{{"files", {with(fileRow("FN", 1), "wrap", "!!")}}}.dump(), {auth}, 400, "invalid"},
      {"files of an item not there", "POST", "/v1/cloud/items/NOPE/files", json{{"files", json::array()}}.dump(), {auth}, 404, "not_found"},
      {"a part index past the count", "PUT", "/v1/cloud/files/FA/parts/1", part, {auth, {"x-sha256", hexOf(part)}}, 400, "chunk_index"},
      {"a part index that is not digits", "PUT", "/v1/cloud/files/FA/parts/-1", part, {auth, {"x-sha256", hexOf(part)}}, 400, "chunk_index"},
      {"a part of the wrong size", "PUT", "/v1/cloud/files/FA/parts/0", part + "y", {auth, {"x-sha256", hexOf(part + "y")}}, 400, "chunk_size"},
      {"a part whose digest does not hold", "PUT", "/v1/cloud/files/FA/parts/0", part, {auth, {"x-sha256", hexOf("other")}}, 400, "part_mismatch"},
      {"a part with no digest", "PUT", "/v1/cloud/files/FA/parts/0", part, {auth}, 400, "part_mismatch"},
      {"a part of a file not there", "PUT", "/v1/cloud/files/NOPE/parts/0", part, {auth, {"x-sha256", hexOf(part)}}, 404, "not_found"},
      {"a file id with a path in it", "GET", "/v1/cloud/files/..%2F..%2Fservices.sqlite3/header", "", {auth}, 404, "not_found"},
      {"a header of a file not there", "GET", "/v1/cloud/files/NOPE/header", "", {auth}, 404, "not_found"},
      {"a manifest not sent", "GET", "/v1/cloud/items/ITEM1?manifest=1", "", {auth}, 404, "not_found"},
      {"a cursor that is not a number", "GET", "/v1/cloud/items/ITEM1?cursor=x", "", {auth}, 400, "invalid"},
      {"a manifest that is not base64", "POST", "/v1/cloud/items/ITEM1/commit", R"({"manifestCt":"%%"})", {auth}, 400, "invalid"},
      {"delete without a Confirm token", "DELETE", "/v1/cloud/items/ITEM1?now=1", "", {auth}, 401, "confirm_needed"},
      {"delete with a made-up Confirm token", "DELETE", "/v1/cloud/items/ITEM1?now=1", "", {auth, {"x-halvo-confirm", "forged"}}, 401, "confirm_needed"},
      {"a trash of an item still uploading", "POST", "/v1/cloud/items/ITEM1/trash", "{}", {auth, {"x-halvo-confirm", "forged"}}, 409, "gone"},
      {"an export id with a path in it", "POST", "/v1/cloud/exports", R"({"exportId":"a/b"})", {auth}, 400, "invalid"},
      {"a link without a length", "POST", "/v1/cloud/files/FA/link", "{}", {auth}, 400, "invalid"},
      {"a link of a length not offered", "POST", "/v1/cloud/files/FA/link", R"({"length":"2d"})", {auth}, 400, "invalid"},
      {"a link longer than an account's links last", "POST", "/v1/cloud/files/FA/link", R"({"length":"90d"})", {auth}, 400,
       "link_days_over"},
      {"a link of a file still uploading", "POST", "/v1/cloud/files/FA/link", R"({"length":"1d"})", {auth}, 404, "not_found"},
      {"a link job not there", "GET", "/v1/cloud/links/lj00", "", {auth}, 404, "not_found"},
      {"a link page not there", "GET", "/c/dl00", "", {}, 404, ""},
      {"a link page with a path in it", "GET", "/c/..%2Fservices.sqlite3", "", {}, 404, ""},
      {"a browser ask whose key is not a point", "POST", "/v1/cloud/web/requests",
       json{{"tabPub", b64(std::string(65, '\x04'))}, {"tabCommit", b64(std::string(32, 'c'))}}.dump(), {auth}, 400, "invalid"},
      {"a browser ask whose commitment is short", "POST", "/v1/cloud/web/requests",
       json{{"tabPub", tabPub()}, {"tabCommit", b64(std::string(31, 'c'))}}.dump(), {auth}, 400, "invalid"},
      {"a browser ask whose where line holds a line break", "POST", "/v1/cloud/web/requests",
       json{{"tabPub", tabPub()}, {"tabCommit", b64(std::string(32, 'c'))}, {"whereLine", "Firefox\nOK"}}.dump(), {auth}, 400, "invalid"},
      {"a browser ask whose where line is a number", "POST", "/v1/cloud/web/requests",
       json{{"tabPub", tabPub()}, {"tabCommit", b64(std::string(32, 'c'))}, {"whereLine", 5}}.dump(), {auth}, 400, "invalid"},
      {"a reveal of an ask not there", "POST", "/v1/cloud/web/requests/wr00/reveal", json{{"tabNonce", b64(std::string(32, 'n'))}}.dump(),
       {auth}, 404, "not_found"},
      {"a nonce for an ask not there", "POST", "/v1/cloud/web/approvals/wr00/nonce", json{{"macNonce", b64(std::string(32, 'n'))}}.dump(),
       {auth, {"halvo-device", "DESK"}}, 404, "not_found"},
      {"a nonce from no device", "POST", "/v1/cloud/web/approvals/wr00/nonce", json{{"macNonce", b64(std::string(32, 'n'))}}.dump(),
       {auth}, 400, "invalid"},
      {"an ask id with a path in it", "POST", "/v1/cloud/web/approvals/..%2Fx/answer", R"({"refuse":"words"})",
       {auth, {"halvo-device", "DESK"}}, 404, "not_found"},
      {"a route that is not there", "GET", "/v1/cloud/nothing", "", {auth}, 404, "not_found"},
  };
  // Uses EXPECT, so one case that fails does not hide the ones after it. The rows go through send
  // and carry no halvo-op header; their answers must not depend on one.
  for (const auto& c : cases) {
    auto r = send(c.method, c.target, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (r.contentType == "application/json") {
      EXPECT_EQ(parsed(r).value("error", ""), c.error) << c.what;
    }
  }
  EXPECT_TRUE(parsed(get("/v1/cloud/web/approvals", session))["approvals"].empty());
  // None of it left a part, a file row or a second item behind.
  auto files = parsed(get("/v1/cloud/items/ITEM1", session))["files"];
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(parsed(get("/v1/cloud/items", session))["items"].size(), 1u);
  // The item is there but part 0 is not: neither the part of the wrong size nor the ones with a
  // bad or absent digest was stored.
  EXPECT_EQ(get("/v1/cloud/files/FA/parts/0", session).status, 404);
  // The item can still be told what it lacks, which shows that the refused commit, trash and
  // deletes left it uploading.
  EXPECT_EQ(parsed(cloudPost(session, "/v1/cloud/items/ITEM1/commit", json::object()))["error"], "parts_missing");
}

// Follows one item through trash, restore and deletion for good, and checks which of these moves
// need a Confirm token. One item goes to the trash without a token, two at once need one for
// deleteItems, and deleting now needs one for deleteNow.
TEST_F(CloudRoutesTest, DeleteNowTakesAConfirmTokenOfItsOwnActionOnceAndTrashComesBack) {
  const std::string session = signIn("ana@example.com");
  reserve(session, "ITEM1", json::array({fileRow("FA", 2)}), "file");
  ASSERT_EQ(putPart(session, "FA", "0", sealed(2, 'z')).status, 200);
  ASSERT_EQ(cloudPost(session, "/v1/cloud/items/ITEM1/commit", json::object()).status, 200);

  // Times are milliseconds since 1970, as the client reads them.
  EXPECT_EQ(parsed(get("/v1/cloud/items", session))["items"][0]["keptAt"].get<std::int64_t>(), clockMs);
  auto trashed = cloudPost(session, "/v1/cloud/items/ITEM1/trash", json::object());
  ASSERT_EQ(trashed.status, 200) << trashed.body;
  EXPECT_EQ(parsed(trashed)["items"][0]["state"], "trashed");
  EXPECT_EQ(parsed(trashed)["items"][0]["backUntil"].get<std::int64_t>() - parsed(get("/v1/cloud/items", session))["items"][0]["trashedAt"].get<std::int64_t>(),
            kCloudTrashMs);
  EXPECT_EQ(parsed(cloudPost(session, "/v1/cloud/items/ITEM1/restore", json::object()))["items"][0]["state"], "kept");

  // Two at once need the owner's confirmation, used once, and only by a move that goes.
  keep(session, "ITEM2", "FB", 3, 'y');
  // The one token is used for three calls below: a move refused with 404, the move that goes, and
  // a repeat. Only the second may spend it.
  const std::string both = confirmToken(session, ConfirmAction::deleteItems);
  // The item in the path counts as well, so one id in others already makes a move of two items.
  const auto trashWith = [&](const json& others, const std::string& token) {
    return cloudPost(session, "/v1/cloud/items/ITEM1/trash", {{"itemIds", others}}, {}, {{"x-halvo-confirm", token}});
  };
  EXPECT_EQ(parsed(cloudPost(session, "/v1/cloud/items/ITEM1/trash", {{"itemIds", json::array({"ITEM2"})}}))["error"], "confirm_needed");
  EXPECT_EQ(trashWith(json::array({"ITEM2"}), "forged").status, 401);
  // NOPE does not exist, so the whole move is refused: ITEM2, named beside it, must still be kept,
  // and the token must still be good for the next call.
  EXPECT_EQ(trashWith(json::array({"ITEM2", "NOPE"}), both).status, 404);
  EXPECT_EQ(parsed(get("/v1/cloud/items", session))["items"][1]["state"], "kept");
  auto moved = trashWith(json::array({"ITEM2"}), both);
  ASSERT_EQ(moved.status, 200) << "the refused move used up the confirmation: " << moved.body;
  EXPECT_EQ(parsed(moved)["items"].size(), 2u);
  EXPECT_EQ(trashWith(json::array({"ITEM2"}), both).status, 401) << "a confirmation is used once";
  // Bringing items back needs no token, even for two at once. It also puts ITEM1 back to kept for
  // the deletion below.
  ASSERT_EQ(cloudPost(session, "/v1/cloud/items/ITEM1/restore", {{"itemIds", json::array({"ITEM2"})}}).status, 200);

  // A valid, unused token, but for deleteItems. Deleting for good takes one for deleteNow, so this
  // gets the same 401 as having no token.
  const std::string wrongAction = confirmToken(session, ConfirmAction::deleteItems);
  EXPECT_EQ(send("DELETE", "/v1/cloud/items/ITEM1?now=1", "", {{"authorization", "Bearer " + session}, {"x-halvo-confirm", wrongAction}}).status, 401);
  const std::string stranger = signIn("bo@example.com");
  const std::string token = confirmToken(session, ConfirmAction::deleteNow);
  // The item is looked for in the stranger's own account, hence 404. The call must not spend the
  // owner's token either, as the next line uses it.
  EXPECT_EQ(send("DELETE", "/v1/cloud/items/ITEM1?now=1", "", {{"authorization", "Bearer " + stranger}, {"x-halvo-confirm", token}}).status, 404);
  auto gone = send("DELETE", "/v1/cloud/items/ITEM1?now=1", "", {{"authorization", "Bearer " + session}, {"x-halvo-confirm", token}});
  ASSERT_EQ(gone.status, 200) << gone.body;
  EXPECT_EQ(parsed(gone)["state"], "deleted");
  // clockMs is still the time of ITEM1's keep, as this test has not moved it yet.
  EXPECT_EQ(parsed(gone)["freesAt"].get<std::int64_t>(), clockMs + kCloudSpaceFreesMs) << "its space frees 30 days after its keep";
  EXPECT_EQ(parsed(get("/v1/cloud/items", session))["items"].size(), 1u) << "ITEM2 alone is left";
  // Its 2 bytes still count, as deleted, until its space frees; ITEM2's 3 are kept.
  const auto usage = [&] { return parsed(get("/v1/cloud/me", session))["usage"]; };
  EXPECT_EQ(usage()["pendingFreeBytes"], 2);
  EXPECT_EQ(usage()["keptBytes"], 3);
  // Lands exactly on freesAt, and the 2 bytes must already be free then. A link differs: it still
  // works at the very millisecond of its expiresAt.
  clockMs += kCloudSpaceFreesMs;
  EXPECT_EQ(usage()["pendingFreeBytes"], 0);
  EXPECT_EQ(get("/v1/cloud/files/FA/parts/0", session).status, 404);
}

// An operation id stands for one request. Sent again with the same body it gets the stored answer,
// so a client that lost the reply can simply repeat; sent with another body it is refused with
// 409.
TEST_F(CloudRoutesTest, ARepeatedOperationGetsItsFirstAnswerAndAReusedOneIsRefused) {
  const std::string session = signIn("ana@example.com");
  auto first = cloudPost(session, "/v1/cloud/items", {{"itemId", "ITEM1"}}, "same-op");
  ASSERT_EQ(first.status, 200);
  // Without the shared id this would be a second use of ITEM1 and get 409 item_reused, so a 200
  // with an equal body shows the first answer was given back.
  auto replay = cloudPost(session, "/v1/cloud/items", {{"itemId", "ITEM1"}}, "same-op");
  EXPECT_EQ(replay.status, 200);
  EXPECT_EQ(replay.body, first.body);
  EXPECT_EQ(cloudPost(session, "/v1/cloud/items", {{"itemId", "ITEM2"}}, "same-op").status, 409);
  // ITEM2 was refused and the replay added nothing, so ITEM1 is alone.
  EXPECT_EQ(parsed(get("/v1/cloud/items", session))["items"].size(), 1u);
}

// A link is a copy of the file's sealed parts behind a page of the services: it stays whole
// when the file is deleted for good, ends at its time, and names nothing of another account.
TEST_F(CloudRoutesTest, ALinkServesTheSealedFileUntilItEndsEvenAfterTheFileIsDeleted) {
  const std::string session = signIn("ana@example.com");
  keep(session, "ITEM1", "FA", 10, 'q');
  auto made = cloudPost(session, "/v1/cloud/files/FA/link", {{"length", "1d"}});
  ASSERT_EQ(made.status, 200) << made.body;
  const json job = parsed(made);
  EXPECT_EQ(job["state"], "ready");
  EXPECT_EQ(job["parts"], 1);
  EXPECT_EQ(job["copied"], 1);
  // 86'400'000 ms is the one day asked for, counted from the time the link was made.
  EXPECT_EQ(job["expiresAt"].get<std::int64_t>(), clockMs + 86'400'000);
  const std::string url = job["url"];
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:1/c/")) << url;
  // get takes a path, so the origin in front is cut off and /c/ with the link's id is left.
  const std::string page = url.substr(std::string("http://127.0.0.1:1").size());
  // Compares the whole record, so asking for the job later must give the very fields and values
  // that making it gave.
  EXPECT_EQ(parsed(get("/v1/cloud/links/" + job["linkJob"].get<std::string>(), session)), job);
  EXPECT_EQ(get("/v1/cloud/links/" + job["linkJob"].get<std::string>(), signIn("bo@example.com")).status, 404);

  const std::string forGood = confirmToken(session, ConfirmAction::deleteNow);
  ASSERT_EQ(cloudPost(session, "/v1/cloud/items/ITEM1/trash", json::object()).status, 200);
  // The item goes from the trash to deleted before its time there is over; the deleteNow token was
  // made earlier, and the trash in between needs none.
  ASSERT_EQ(send("DELETE", "/v1/cloud/items/ITEM1?now=1", "", {{"authorization", "Bearer " + session}, {"x-halvo-confirm", forGood}}).status,
            200);
  // Asked for with no session, as a browser opening the link does.
  auto shown = get(page);
  EXPECT_EQ(shown.status, 200);
  EXPECT_EQ(shown.contentType.rfind("text/html", 0), 0u);
  EXPECT_NE(shown.body.find("A file shared from Halvo Cloud"), std::string::npos) << shown.body;
  EXPECT_EQ(get(page + "/header").body, "header-FA");
  EXPECT_EQ(get(page + "/parts/0").body, sealed(10, 'q'));
  // The file has one part, so index 1 is past its end.
  EXPECT_EQ(get(page + "/parts/1").status, 404);

  open();  // as a restarted process
  // This puts the clock exactly on expiresAt. The parts are still served there, and one
  // millisecond later the page and its parts both answer 410, so the client can tell an ended link
  // from one that never was, which gets 404.
  clockMs += 86'400'000;
  EXPECT_EQ(get(page + "/parts/0").status, 200) << "a link ends after its time, not at it";
  clockMs += 1;
  EXPECT_EQ(get(page).status, 410);
  EXPECT_EQ(get(page + "/parts/0").status, 410);
}

// The quota counts everything the account holds, however it is split into items, and a
// refused add takes back its rows: what the account was told it uses stays true.
TEST_F(CloudRoutesTest, TheQuotaIsTheAccountsAndARefusedAddLeavesNothingBehind) {
  const std::string ana = signIn("ana@example.com"), bo = signIn("bo@example.com");
  // The rows only declare their size and no bytes are sent. The quota must count them from the
  // moment they are reserved, or many uploads could start at once and pass it together.
  const auto rows = [](const std::string& prefix, int n) {
    json list = json::array();
    for (int i = 0; i < n; ++i) list.push_back(fileRow(prefix + std::to_string(i), kCloudFileMaxBytes));
    return list;
  };
  const auto uploading = [&](const std::string& session) {
    return parsed(get("/v1/cloud/me", session))["usage"]["uploadingBytes"].get<std::int64_t>();
  };
  reserve(ana, "ITEMA", rows("A", 3));
  ASSERT_EQ(uploading(ana), 3 * kCloudFileMaxBytes);
  ASSERT_EQ(cloudPost(ana, "/v1/cloud/items", {{"itemId", "ITEMB"}, {"kind", "folder"}, {"nameCt", b64("name")}}).status, 200);
  // Three files of the largest size are reserved, and three more would make six where the quota
  // holds five. The add is refused whole: it does not take the two that would fit.
  auto past = cloudPost(ana, "/v1/cloud/items/ITEMB/files", {{"files", rows("B", 3)}});
  EXPECT_EQ(past.status, 413);
  EXPECT_EQ(parsed(past)["error"], "quota_full");
  EXPECT_EQ(uploading(ana), 3 * kCloudFileMaxBytes) << "the refused rows are not counted";
  EXPECT_TRUE(parsed(get("/v1/cloud/items/ITEMB", ana))["files"].empty());
  // Up to the quota itself is still in; one byte more is not.
  ASSERT_EQ(cloudPost(ana, "/v1/cloud/items/ITEMB/files", {{"files", rows("B", 2)}}).status, 200);
  ASSERT_EQ(cloudPost(ana, "/v1/cloud/items", {{"itemId", "ITEMC"}, {"kind", "file"}, {"nameCt", b64("name")}}).status, 200);
  // A third item and a single byte: splitting the files over more items gives no more room.
  EXPECT_EQ(cloudPost(ana, "/v1/cloud/items/ITEMC/files", {{"files", json::array({fileRow("C", 1)})}}).status, 413);
  EXPECT_EQ(uploading(ana), kCloudQuotaBytes);
  // Another account's quota is its own.
  reserve(bo, "ITEMD", rows("D", 3));
  EXPECT_EQ(uploading(bo), 3 * kCloudFileMaxBytes);
}

// A part file lives as long as a row names it: a part sealed again, an aborted upload, a
// deleted item and an ended link each let theirs go, and files no row names (a run killed
// between a write and its commit) are swept when the services start.
TEST_F(CloudRoutesTest, PartFilesGoOnceNoRowNamesThemAndOrphansAreSweptAtStart) {
  const std::string session = signIn("ana@example.com");
  // Counts the regular files in the folder of stored parts. The files in this test have one part
  // each, so the count equals the number of parts on disk.
  const auto kept = [&] {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "files")) n += entry.is_regular_file();
    return n;
  };
  keep(session, "ITEM1", "FA", 10, 'a');
  ASSERT_EQ(kept(), 1u);
  reserve(session, "ITEM2", json::array({fileRow("FB", 10)}), "file");
  // Each put has other bytes of the same size, as a part sealed anew would. The last one replaces
  // the earlier four, whose files must go.
  for (char fill : {'1', '2', '3', '4', '5'}) ASSERT_EQ(putPart(session, "FB", "0", sealed(10, fill)).status, 200);
  EXPECT_EQ(kept(), 2u) << "a part sealed five times keeps one file";
  ASSERT_EQ(cloudPost(session, "/v1/cloud/items/ITEM2/abort", json::object()).status, 200);
  EXPECT_EQ(kept(), 1u) << "an aborted upload keeps none";

  auto link = cloudPost(session, "/v1/cloud/files/FA/link", {{"length", "1d"}});
  ASSERT_EQ(link.status, 200) << link.body;
  const std::string page = parsed(link)["url"].get<std::string>().substr(std::string("http://127.0.0.1:1").size());
  // ITEM1's own part and the link's copy of it. They are separate files, which is what lets the
  // link outlive the item below.
  EXPECT_EQ(kept(), 2u);
  const std::string token = confirmToken(session, ConfirmAction::deleteNow);
  ASSERT_EQ(send("DELETE", "/v1/cloud/items/ITEM1?now=1", "", {{"authorization", "Bearer " + session}, {"x-halvo-confirm", token}}).status,
            200);
  EXPECT_EQ(kept(), 1u) << "the link's copy alone";
  EXPECT_EQ(get(page + "/parts/0").body, sealed(10, 'a'));
  // Past the link's end by more than one sweep interval, so the ended link is also due for
  // cleaning.
  clockMs += 86'400'000 + kSweepEveryMs + 1;
  // The order matters: the files are counted after this request, the first since the clock moved.
  // The 410 shows that the link's record outlasts its copy.
  EXPECT_EQ(get(page).status, 410) << "an ended link still says it ended";
  EXPECT_EQ(kept(), 0u) << "and its copy is gone";

  keep(session, "ITEM3", "FC", 10, 'c');
  // A file in the parts folder with no row behind it, as a run killed before its commit would
  // leave. With FC's part there are now two files, and the start below must remove this one alone.
  ASSERT_TRUE(writeKeptFile(folder / "files" / "part-left-by-a-kill", "orphan"));
  open();
  EXPECT_EQ(kept(), 1u);
  EXPECT_EQ(get("/v1/cloud/files/FC/parts/0", session).body, sealed(10, 'c'));
  // Through the listener the part is handed over open and read after the services' lock is
  // let go, never read whole inside it.
  std::shared_ptr<const ServiceKeptFile> handed;
  ServiceRequest r;
  r.method = "GET";
  r.target = r.path = "/v1/cloud/files/FC/parts/0";
  r.headers["authorization"] = "Bearer " + session;
  r.sendsFile = &handed;
  auto reply = services->handle(r);
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.body.empty());
  ASSERT_TRUE(handed);
  // The size is that of the sealed part, 10 + 28 = 38 bytes.
  EXPECT_EQ(handed->size, 10 + kCloudPartSealBytes);
}

// A link's page opens the kept file in the browser with the key of the link's "#k=" as a
// Drop link's does (a Cloud file is sealed in the same format), and refuses another key.
TEST_F(CloudRoutesTest, ALinksPageOpensTheFileWithTheKeyOfItsFragment) {
  if (!testing::nodeInstalled()) GTEST_SKIP() << "node is not installed";
  // Port 0 lets the system pick a free one. The page's script runs in node and needs a real
  // address to fetch from. The handler looks up services at each call and uses this, so the
  // listener must not outlive the fixture; as a local of the test it goes first.
  auto l = ServiceListener::listen("127.0.0.1", 0, [this](const ServiceRequest& r) { return services->handle(r); }, {},
                                   store->spoolFolder());
  ASSERT_TRUE(l);
  const std::string session = signIn("ana@example.com");
  const platform::Bytes fileKey = platform::randomBytes(32), fileId = platform::randomBytes(16);
  auto keys = DropKeys::derive(fileKey, fileId);
  ASSERT_TRUE(keys);
  // A full part and 5 bytes more, so the page has to fetch, open and join two parts.
  platform::Bytes content(static_cast<std::size_t>(kCloudPartPlainBytes) + 5);
  // i * 17 alone repeats every 256 bytes; adding i >> 11 shifts the pattern every 2048, so parts
  // swapped or repeated would change the digest checked at the end.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 17 + (i >> 11));
  DropMeta meta;
  // The name has a character outside ASCII, so it also tests that the name survives sealing and is
  // decoded as UTF-8 in the page.
  meta.name = "notes \u2713.txt";
  meta.size = static_cast<std::int64_t>(content.size());
  meta.type = "text/plain";
  meta.from = {"Halvo Cloud", 0, std::nullopt};
  auto header = sealHeader(meta, *keys, platform::randomBytes(12));
  ASSERT_TRUE(header);
  // The route's id is made from the same 16 bytes the keys were derived with, so the row, the
  // header and the parts all belong to one id.
  const std::string file = platform::base64URLEncode(fileId);
  reserve(session, "ITEM1", json::array({with(fileRow(file, meta.size), "headerBlob", platform::base64URLEncode(*header))}), "file");
  // chunkCount must agree with the parts that fileRow declared, or the commit would find parts
  // missing. Here both give 2: index 0 with a full part and index 1 with the last 5 bytes.
  for (std::int64_t i = 0; i < chunkCount(meta.size); ++i) {
    const auto from = static_cast<std::size_t>(i * kCloudPartPlainBytes);
    // The index and the whole size go into the sealing with the keys, so each part is sealed for
    // its own place in this file.
    auto sealedPart = sealChunkData(platform::ByteView(content.data() + from, static_cast<std::size_t>(*chunkLength(meta.size, i))),
                                    i, meta.size, *keys);
    ASSERT_TRUE(sealedPart);
    auto put = putPart(session, file, std::to_string(i), std::string(sealedPart->begin(), sealedPart->end()));
    ASSERT_EQ(put.status, 200) << put.body;
  }
  ASSERT_EQ(cloudPost(session, "/v1/cloud/items/ITEM1/commit", json::object()).status, 200);
  auto made = cloudPost(session, "/v1/cloud/files/" + file + "/link", {{"length", "1d"}});
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string page = "/c/" + parsed(made)["linkId"].get<std::string>();
  const std::string shownPage = get(page).body;
  // Hides the fixture's open() for the rest of this test: from here open runs the page in node
  // with the given fragment and does not restart the services.
  const auto open = [&](const std::string& hash) {
    auto shown = testing::openLinkPage(folder, (*l)->origin(), page, shownPage, hash);
    EXPECT_FALSE(shown.is_null()) << "node did not run the page";
    return shown;
  };
  auto opened = open(*linkKeyFragment(fileKey));
  EXPECT_EQ(opened["opened"], true) << opened.dump();
  EXPECT_EQ(opened["name"], meta.name);
  // The digest is taken over the plain content, so it matches only if both parts were opened and
  // joined in order.
  EXPECT_EQ(opened["sha256"], platform::toHex(platform::sha256(content)));
  // A well formed fragment with a random key. The page must say the key is not this file's and
  // report no digest, which shows that it gave out no content.
  auto refused = open(*linkKeyFragment(platform::randomBytes(32)));
  EXPECT_EQ(refused["opened"], false) << refused.dump();
  EXPECT_NE(refused.value("state", "").find("not this file's"), std::string::npos) << refused.dump();
  EXPECT_FALSE(refused.contains("sha256"));
}

// A browser tab's ask and the home that lets it in, through every state: each step only in
// its turn, the answer only from the home that claimed it and only with a Confirm token of
// its own action; the tab's steps wake the account's homes, the home's own steps do not.
TEST_F(CloudRoutesTest, ABrowserAskMovesOnlyInItsOrderAndItsKeyGoesOnlyWithTheOwnersConfirmation) {
  const std::string session = signIn("ana@example.com");
  std::vector<std::pair<std::int64_t, std::string>> hints;
  // The hook holds a reference to hints, so hints has to be alive for each request that may send
  // one.
  hintTo = [&](std::int64_t account, const std::string& kind) { hints.emplace_back(account, kind); };
  // Plays the home: each call carries DESK as its device, the same id confirmToken registers. The
  // tab's own calls go through post with no device.
  const auto mac = [&](const std::string& path, const json& body, std::vector<std::pair<std::string, std::string>> more = {}) {
    more.push_back({"halvo-device", "DESK"});
    return post("/v1/cloud/web/approvals/" + path, body, session, more);
  };
  // The commitment and the nonces are filler of the right length. These steps are about sizes,
  // turns and confirmation, not about whether the values fit together.
  const std::string pub = tabPub(), commit = b64(std::string(32, 'c'));
  auto asked = post("/v1/cloud/web/requests", {{"tabPub", pub}, {"tabCommit", commit}, {"whereLine", "Firefox, Leeds, UK"}}, session);
  ASSERT_EQ(asked.status, 200) << asked.body;
  const std::string id = parsed(asked)["requestId"];
  EXPECT_EQ(parsed(asked)["expiresAt"].get<std::int64_t>(), clockMs + kCloudWebRequestMs);
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].second, "cloud_approval");
  auto listed = parsed(get("/v1/cloud/web/approvals", session))["approvals"];
  ASSERT_EQ(listed.size(), 1u);
  // Compares the whole record, so a field added to or dropped from the list fails here. Both
  // nonces are null until their step has been taken.
  EXPECT_EQ(listed[0], (json{{"requestId", id}, {"tabPub", pub}, {"tabCommit", commit}, {"whereLine", "Firefox, Leeds, UK"},
                             {"state", "waiting"}, {"expiresAt", clockMs + kCloudWebRequestMs}, {"macNonce", nullptr},
                             {"tabNonce", nullptr}}));
  EXPECT_TRUE(parsed(get("/v1/cloud/web/approvals", signIn("bo@example.com")))["approvals"].empty());

  const std::string macNonce = b64(std::string(32, 'm')), tabNonce = b64(std::string(32, 't'));
  // 129 bytes is the size the answer takes; one with 128 is refused below as invalid.
  const std::string sealedKey = b64(std::string(129, 's'));
  // send is a function so that each request is made in its turn. Had the table held replies, all
  // of them, and the Confirm tokens some steps ask for, would have been made while it was being
  // built.
  struct Step {
    const char* what;
    std::function<ServiceReply()> send;
    int status;
    const char* error;
  };
  // Order matters: the steps answered with 200 move the ask from waiting through the home's nonce
  // and the tab's reveal to approved, and the refused ones between them must leave it where it
  // was. The repeated nonce comes from DESK itself, so even the home that claimed the ask cannot
  // claim it twice. The badly formed answers carry no token and still get 400, so form is checked
  // before confirmation.
  const std::vector<Step> steps = {
      {"a reveal before any home claimed it",
       [&] { return post("/v1/cloud/web/requests/" + id + "/reveal", {{"tabNonce", tabNonce}}, session); }, 409, "approval_state"},
      {"a nonce of 31 bytes", [&] { return mac(id + "/nonce", {{"macNonce", b64(std::string(31, 'm'))}}); }, 400, "invalid"},
      {"an answer before the reveal", [&] { return mac(id + "/answer", {{"sealed", sealedKey}}); }, 409, "approval_state"},
      {"the home's nonce", [&] { return mac(id + "/nonce", {{"macNonce", macNonce}}); }, 200, ""},
      {"a second home's nonce", [&] { return mac(id + "/nonce", {{"macNonce", macNonce}}); }, 409, "approval_state"},
      {"a tab nonce that is not base64", [&] { return post("/v1/cloud/web/requests/" + id + "/reveal", {{"tabNonce", "%%"}}, session); },
       400, "invalid"},
      {"the tab's reveal", [&] { return post("/v1/cloud/web/requests/" + id + "/reveal", {{"tabNonce", tabNonce}}, session); }, 200, ""},
      {"an answer from another home",
       [&] { return post("/v1/cloud/web/approvals/" + id + "/answer", {{"sealed", sealedKey}}, session, {{"halvo-device", "LAPTOP"}}); },
       409, "approval_state"},
      {"a sealed key of the wrong size", [&] { return mac(id + "/answer", {{"sealed", b64(std::string(128, 's'))}}); }, 400, "invalid"},
      {"a refusal of another word", [&] { return mac(id + "/answer", {{"refuse", "bored"}}); }, 400, "invalid"},
      {"the key without a Confirm token", [&] { return mac(id + "/answer", {{"sealed", sealedKey}}); }, 401, "confirm_needed"},
      {"the key with a token of another action",
       [&] { return mac(id + "/answer", {{"sealed", sealedKey}}, {{"x-halvo-confirm", confirmToken(session, ConfirmAction::deleteNow)}}); },
       401, "confirm_needed"},
      {"the key with the owner's confirmation",
       [&] { return mac(id + "/answer", {{"sealed", sealedKey}}, {{"x-halvo-confirm", confirmToken(session, ConfirmAction::browserApprove)}}); },
       200, ""},
      {"a refusal once answered", [&] { return mac(id + "/answer", {{"refuse", "words"}}); }, 409, "approval_state"},
  };
  for (const auto& step : steps) {
    auto r = step.send();
    EXPECT_EQ(r.status, step.status) << step.what << ": " << r.body;
    if (step.status != 200) {
      EXPECT_EQ(parsed(r).value("error", ""), step.error) << step.what;
    }
  }
  // What the tab reads: the home's nonce, then the sealed key; the list no longer holds it.
  const json read = parsed(get("/v1/cloud/web/requests/" + id, session));
  EXPECT_EQ(read["state"], "approved");
  EXPECT_EQ(read["macNonce"], macNonce);
  EXPECT_EQ(read["sealed"], sealedKey);
  EXPECT_TRUE(parsed(get("/v1/cloud/web/approvals", session))["approvals"].empty());
  std::vector<std::string> kinds;
  for (const auto& [account, kind] : hints) kinds.push_back(kind);
  // One hint for the ask and one for the reveal. The home's nonce, its answer and all the refused
  // steps added none.
  EXPECT_EQ(kinds, (std::vector<std::string>{"cloud_approval", "cloud_approval"})) << "the ask and the reveal, no more";
}

// Limits the asks an account may have open, and checks both ways a place comes free: the tab
// closes its ask, or the ask runs out.
TEST_F(CloudRoutesTest, AnAskEndsAtItsTimeAndAnAccountHasFewWaitingAtOnce) {
  const std::string session = signIn("ana@example.com");
  const json ask = {{"tabPub", tabPub()}, {"tabCommit", b64(std::string(32, 'c'))}};
  const std::string first = parsed(post("/v1/cloud/web/requests", ask, session))["requestId"];
  // Starts at 1 because the first ask already takes a place. The asks share one body yet each
  // counts, as post sends no operation id that would make them repeats.
  for (std::size_t i = 1; i < kCloudWebRequestsOpen; ++i) ASSERT_EQ(post("/v1/cloud/web/requests", ask, session).status, 200) << i;
  auto over = post("/v1/cloud/web/requests", ask, session);
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(parsed(over)["error"], "rate_limited");
  // A tab that closes makes room.
  ASSERT_EQ(send("DELETE", "/v1/cloud/web/requests/" + first, "", {{"authorization", "Bearer " + session}}).status, 200);
  EXPECT_EQ(post("/v1/cloud/web/requests", ask, session).status, 200);
  // One closed and one added, so the account is at its limit again and not above it.
  EXPECT_EQ(parsed(get("/v1/cloud/web/approvals", session))["approvals"].size(), kCloudWebRequestsOpen);

  // One millisecond past the end of the newest ask, so all of them are over.
  clockMs += kCloudWebRequestMs + 1;
  EXPECT_TRUE(parsed(get("/v1/cloud/web/approvals", session))["approvals"].empty());
  // This ask was closed by its tab and its time has passed too. The answer is 409 and not 404: the
  // ask is still known, but it can no longer be claimed.
  auto claim = post("/v1/cloud/web/approvals/" + first + "/nonce", {{"macNonce", b64(std::string(32, 'm'))}}, session,
                    {{"halvo-device", "DESK"}});
  EXPECT_EQ(claim.status, 409) << "a closed tab's ask is not claimed";
  EXPECT_EQ(post("/v1/cloud/web/requests", ask, session).status, 200) << "ended asks leave room";
}

// A large part through the listener is written to its spool as it arrives and moved into
// place with the digest taken meanwhile; one whose digest does not hold leaves nothing.
TEST_F(CloudRoutesTest, ALargePartThroughTheListenerIsKeptFromItsSpool) {
  auto l = ServiceListener::listen("127.0.0.1", 0, [this](const ServiceRequest& r) { return services->handle(r); }, {},
                                   store->spoolFolder());
  ASSERT_TRUE(l);
  const std::string session = signIn("ana@example.com");
  // Exactly one full part: the rounding in fileRow gives 1 and not 2.
  reserve(session, "ITEM1", json::array({fileRow("FA", kCloudPartPlainBytes)}), "file");
  // These bytes are not truly sealed. A pattern of the right length will do, since the services
  // judge a part by its size and its digest.
  std::string part(static_cast<std::size_t>(kCloudPartPlainBytes + kCloudPartSealBytes), '\0');
  for (std::size_t i = 0; i < part.size(); ++i) part[i] = static_cast<char>(i * 13 + (i >> 10));
  const std::string bearer = "Authorization: Bearer " + session;
  // The error code makes a folder that does not exist count as 0 and not throw, so the check also
  // holds before a part was ever stored.
  const auto filesIn = [](const std::filesystem::path& dir) {
    std::error_code ec;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator(); ++it) ++count;
    return count;
  };
  // One flipped bit, sent with the digest of the good bytes. The size is right, so only the digest
  // taken while the part arrives can refuse it.
  std::string wrong = part;
  wrong[part.size() / 3] ^= 1;
  auto refused = testing::servicesSend((*l)->port(), "PUT", "/v1/cloud/files/FA/parts/0", wrong, {bearer, "X-Sha256: " + hexOf(part)});
  EXPECT_EQ(refused.first, 400);
  // Both folders are checked: the refused part must not stay behind in the spool, nor have been
  // moved among the stored parts.
  EXPECT_EQ(filesIn(store->spoolFolder()), 0u);
  EXPECT_EQ(filesIn(folder / "files"), 0u);
  auto stored = testing::servicesSend((*l)->port(), "PUT", "/v1/cloud/files/FA/parts/0", part, {bearer, "X-Sha256: " + hexOf(part)});
  ASSERT_EQ(stored.first, 200) << stored.second;
  // An empty spool beside one stored file shows that the part was moved and no second copy was
  // left.
  EXPECT_EQ(filesIn(store->spoolFolder()), 0u);
  EXPECT_EQ(filesIn(folder / "files"), 1u);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both parts in full when they differ.
  EXPECT_TRUE(get("/v1/cloud/files/FA/parts/0", session).body == part) << "the part came back other than it went";
}

}  // namespace
}  // namespace halvo::services
