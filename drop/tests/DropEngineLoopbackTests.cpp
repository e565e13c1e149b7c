// The engine over the real HTTP client against the stand-in on loopback: two Macs join
// their accounts' lists, and a file sent from one is saved whole on the other.
#include <gtest/gtest.h>

#include <fstream>

#include "drop/api/DropOperations.hpp"
#include "drop/crypto/DropChunks.hpp"
#include "drop/crypto/DropKeys.hpp"
#include "drop/crypto/DropWrap.hpp"
#include "drop/engine/DropEngine.hpp"
#include "drop/tests/DropEngineFixture.hpp"
#include "platform/Http.hpp"
#include "platform/Random.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using droptest::DropMacUnderTest;

// Runs one transfer over real sockets: the test plays Ada's side with DropOps calls, and Ben's
// engine fetches, opens and saves the result. One RunLoop carries both engines and the hand-made
// requests, so each asynchronous step is spawned on it and the loop runs until the step answers or
// a time limit passes. Both devices must be registered before the key is wrapped, and the drop
// must be created, filled and completed before Ben's second refresh.
TEST(DropEngineLoopback, AFileSentFromOneMacIsSavedOnTheOther) {
  test::DropStandIn service;
  platform::RunLoop loop;
  platform::CurlHttp curl;
  HttpSyncTransport transport{curl, service.origin(), kDropTransportCeilingBytes};
  const std::string ada = "pidAda0000000000000000", ben = "pidBen0000000000000000";
  service.addAccount({ada, "ada", 1234, "tokAda"});
  service.addAccount({ben, "ben", 5678, "tokBen"});
  service.acceptRequest(service.addRequest(ada, ben));
  const auto finish = [&](platform::Task<void> task) {
    bool done = false;
    platform::spawn(loop, std::move(task), [&] { done = true; });
    return loop.runUntil([&] { return done; }, 20s);
  };
  DropMacUnderTest adaMac(loop, service, "tokAda");
  DropMacUnderTest benMac(loop, service, "tokBen");
  for (auto* mac : {&adaMac, &benMac}) {
    // Set ahead of make(), which builds the engine that is to use the curl transport.
    mac->over = &transport;
    mac->make();
    ASSERT_TRUE(finish(mac->engine->refresh()));
    ASSERT_TRUE(mac->engine->registered());
  }

  // Ada's Mac seals three chunks for Ben's Mac, over the same loopback client.
  std::string content(static_cast<std::size_t>(2 * kDropChunkBytes + 1000), '\0');
  // The byte pattern starts 7, 38, 69 and wraps past 255 (byte 8 is 255, byte 9 is 30), so missing
  // or zeroed stretches show up in the final comparison.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
  DropHTTP http{{service.origin(), "macos/6.7.0 (700)"}, transport, dropSessionAtHand([] { return std::optional<std::string>("tokAda"); }),
                dropDeviceAtHand([&] { return std::optional<std::string>(adaMac.engine->device()->idText()); })};
  // Like finish, but keeps the reply. A timeout is recorded as a failure and turned into a bad
  // reply, so callers have a value to check.
  const auto call = [&](platform::Task<DropReply> task) {
    std::optional<DropReply> out;
    platform::spawn(loop, std::move(task), [&](DropReply r) { out = std::move(r); });
    EXPECT_TRUE(loop.runUntil([&] { return out.has_value(); }, 20s));
    return out.value_or(DropReply::bad(-1, "did not finish"));
  };
  const platform::Bytes fileKey(32, 5), fileId(16, 6);
  DropMeta meta;
  meta.name = "film.mov";
  meta.size = static_cast<std::int64_t>(content.size());
  meta.from = {"ada", 1234, std::nullopt};
  auto sealer = DropSealer::make(*DropKeys::derive(fileKey, fileId), meta, platform::Bytes(12, 2));
  ASSERT_TRUE(sealer);
  const DropDevice& from = *adaMac.engine->device();
  const DropDevice& to = *benMac.engine->device();
  // The wrap takes the sealed header as input, so the sealer has to exist first. It is made out to
  // Ben's device by its id and public agreement key.
  auto wrap = DropWrap::seal(fileKey, sealer->header, from.id, from.keys, to.id, to.keys.agreement.publicKey().raw());
  ASSERT_TRUE(wrap);
  const std::string id = dropIdForm(fileId);
  DropCreateTo recipients;
  recipients.friends = std::vector<std::string>{ben};
  const std::int64_t count = chunkCount(meta.size);
  // The declared size is the sealed one: the file's bytes plus the overhead once for each of the
  // three chunks.
  ASSERT_TRUE(call(perform(http, *DropOps::createDrop(id, recipients, meta.size + kDropChunkOverheadBytes * count,
                                                      kDropSealedChunkBytes, count, platform::base64URLEncode(sealer->header),
                                                      std::vector<DropWrapBody>{{ben, to.idText(),
                                                                                 platform::base64URLEncode(wrap->bytes())}}), platform::randomBytes))
                  .isOk());
  const auto source = adaMac.home.path() / "film.mov";
  // The temporary stream closes at the end of this statement, so the bytes are on disk before
  // sealFile reads them.
  std::ofstream(source, std::ios::binary) << content;
  std::vector<platform::Bytes> chunks;
  ASSERT_TRUE(sealer->sealFile(source, {}, [&](std::int64_t, platform::Bytes& sealed) -> DropFileResult<void> {
    chunks.push_back(sealed);
    return {};
  }));
  for (std::size_t i = 0; i < chunks.size(); ++i)
    ASSERT_TRUE(call(perform(http, *DropOps::putChunk(id, static_cast<std::int64_t>(i)), platform::randomBytes, chunks[i])).isOk());
  ASSERT_TRUE(call(perform(http, *DropOps::onDrop(id, DropOps::DropAction::complete), platform::randomBytes)).isOk());

  ASSERT_TRUE(finish(benMac.engine->refresh()));
  ASSERT_EQ(benMac.engine->arrivals().size(), 1u);
  std::optional<DropOutcome<std::filesystem::path>> saved;
  // Two layers: the optional says the save has ended, the outcome inside says whether it worked.
  // Hence the double dereference below.
  platform::spawn(loop, benMac.engine->save(id), [&](DropOutcome<std::filesystem::path> r) { saved = std::move(r); });
  ASSERT_TRUE(loop.runUntil([&] { return saved.has_value(); }, 30s));
  ASSERT_TRUE(*saved) << saved->error().logLine({});
  EXPECT_EQ(**saved, benMac.home.path() / "Downloads" / "Halvo Shared" / "ada" / "film.mov");
  std::ifstream in(**saved, std::ios::binary);
  const std::string got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print both files.
  EXPECT_TRUE(got == content);
  auto drop = service.drop(id);
  // Exactly one receipt of each kind: a missing one and a repeated one both fail.
  EXPECT_EQ(std::count(drop->receipts.begin(), drop->receipts.end(), std::pair{ben, std::string("saved")}), 1);
  EXPECT_EQ(std::count(drop->receipts.begin(), drop->receipts.end(), std::pair{ben, std::string("delivered")}), 1);
}

}  // namespace
}  // namespace halvo
