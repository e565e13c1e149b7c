// The Cloud client's own requests and decoders against the services over loopback: a file
// kept and got back through the calls the program makes, each answer read as its record.
#include <gtest/gtest.h>

#include "cloud/CloudAPI.hpp"
#include "cloud/CloudScreenRules.hpp"
#include "platform/Http.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/crypto/Base64.hpp"
#include "services/CloudRoutes.hpp"
#include "services/ServiceListener.hpp"
#include "services/tests/LoopbackServicesFixture.hpp"
#include "services/tests/ServicesProcess.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo::services {
namespace {

using namespace std::chrono_literals;

// The fixture signs one account in as the device "desk" and holds a CloudAPI over the loopback
// services. A test reaches the services through it in two ways: by the client's own calls, such as
// putPart and items, or by post<T> for a path whose answer it wants decoded as a given record.
class CloudClientTest : public testing::LoopbackServicesFixture {
 protected:
  CloudClientTest() : LoopbackServicesFixture(kCloudTransportCeilingBytes) {}
  std::unique_ptr<CloudAPI> api;
  void SetUp() override {
    LoopbackServicesFixture::SetUp();
    // The base SetUp has to run first, because signIn and httpOf are inherited and the new session
    // goes straight into the client.
    api = std::make_unique<CloudAPI>(CloudAPI{httpOf(signIn("ana@example.com"), "desk")});
  }
  void TearDown() override {
    // The client goes before the base takes the services down, in the reverse order of SetUp.
    api.reset();
    LoopbackServicesFixture::TearDown();
  }
  // postReply gives the raw reply, and readCloudAnswer<T> turns it into either a T or a failure. A
  // refusal therefore comes back as an error to examine and doesn't end the test by itself.
  template <class T>
  CloudCallResult<T> post(const std::string& path, VaultJSON body) {
    return readCloudAnswer<T>(run(api->postReply(path, std::move(body))));
  }
  // The encoder takes unsigned bytes, so the string's characters are viewed as such. Nothing is
  // encrypted in these tests: the text "header FB" goes in this way and is read back as "header
  // FB".
  static std::string b64(const std::string& text) {
    return platform::base64URLEncode(platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  static platform::Bytes bytesOf(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }
};

TEST_F(CloudClientTest, TheClientReadsEveryAnswerOfAKeepAndAGetBack) {
  auto me = run(api->me());
  ASSERT_TRUE(me) << me.error().description();
  EXPECT_EQ(me->ent.quotaBytes, kCloudQuotaBytes);
  // The key is put under 1, the same number the reserve below names as its keyEpoch.
  auto key = run(api->putKey(CloudWire::Key{1, "KC", std::nullopt}));
  ASSERT_TRUE(key) << key.error().description();
  EXPECT_TRUE(key->stored);

  CloudWire::Reserve reserve;
  reserve.itemId = "ITEM1";
  reserve.kind = "folder";
  reserve.nameCt = b64("sealed name");
  // The reserve announces two files before either is described. The rows for FA and FB then make
  // up exactly that number, and the commit's checked.files is held to it too.
  reserve.files = 2;
  reserve.keyEpoch = 1;
  auto reserved = post<CloudWire::Reserved>("/v1/cloud/items", reserve.json());
  ASSERT_TRUE(reserved) << reserved.error().description();
  EXPECT_EQ(reserved->state, "uploading");
  CloudWire::FilesBody rows;
  for (const char* id : {"FA", "FB"})
    rows.files.push_back(CloudWire::FileRow{id, b64(std::string("wrap ") + id), b64(std::string("header ") + id), 4, 32, 1, "plain"});
  auto added = post<CloudWire::FilesAdded>("/v1/cloud/items/ITEM1/files", rows.json());
  ASSERT_TRUE(added) << added.error().description();
  EXPECT_EQ(added->files, 2);

  // Each part is 32 bytes long, the same 32 that stands in both file rows.
  const std::string partA(32, 'a'), partB(32, 'b');
  auto stored = run(api->putPart("FA", 0, bytesOf(partA)));
  ASSERT_TRUE(stored) << stored.error().description();
  EXPECT_EQ(stored->partsStored, 1);
  // Only FA has its part at this point, so the commit must be refused with parts_missing.
  auto early = post<CloudWire::Committed>("/v1/cloud/items/ITEM1/commit", CloudWire::CommitBody{b64("manifest")}.json());
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().isRefused(CloudServerCode::parts_missing)) << early.error().description();
  ASSERT_TRUE(run(api->putPart("FB", 0, bytesOf(partB))));
  // The same commit body goes through once FB's part is stored, which shows that the early refusal
  // left the upload open.
  auto committed = post<CloudWire::Committed>("/v1/cloud/items/ITEM1/commit", CloudWire::CommitBody{b64("manifest")}.json());
  ASSERT_TRUE(committed) << committed.error().description();
  EXPECT_EQ(committed->checked.files, 2);

  auto items = run(api->items(std::nullopt));
  ASSERT_TRUE(items) << items.error().description();
  ASSERT_EQ(items->items.size(), 1u);
  // The item has moved from "uploading" at the reserve to "kept" after the commit; the trash
  // request below takes it to "trashed".
  EXPECT_EQ(items->items[0].state, "kept");
  auto files = run(api->itemFiles("ITEM1", std::nullopt));
  ASSERT_TRUE(files) << files.error().description();
  ASSERT_EQ(files->files.size(), 2u);
  EXPECT_EQ(files->files[1].fileId, "FB");
  // value_or turns a failed call into empty bytes, so a failure shows as a mismatch here and no
  // error is read as a value. The manifest was sent as base64url text and comes back as the plain
  // bytes.
  EXPECT_EQ(platform::stringOf(run(api->manifest("ITEM1")).value_or(platform::Bytes{})), "manifest");
  EXPECT_EQ(platform::stringOf(run(api->fileHeader("FB")).value_or(platform::Bytes{})), "header FB");
  EXPECT_EQ(platform::stringOf(run(api->part("FA", 0, std::nullopt)).value_or(platform::Bytes{})), partA);

  // trashRequest only builds the request; sendStored sends it and gives a raw reply, decoded in
  // the same way as in post<T>.
  auto trashed = readCloudAnswer<CloudWire::Moved>(run(api->sendStored(CloudAPI::trashRequest("ITEM1", {}), std::nullopt)));
  ASSERT_TRUE(trashed) << trashed.error().description();
  ASSERT_EQ(trashed->items.size(), 1u);
  EXPECT_EQ(trashed->items[0].state, "trashed");
  // The item is in the trash by now, so sending a part for one of its files must be refused as
  // gone.
  auto refused = run(api->putPart("FA", 5, bytesOf(partA)));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().isRefused(CloudServerCode::gone)) << refused.error().description();
}

// Runs one task to its end on the given loop. The callback fills the optional, which both tells
// runUntil when to stop and spares T from needing a default constructor.
template <class T>
T cloudRestartRun(platform::RunLoop& loop, platform::Task<T> task) {
  std::optional<T> out;
  platform::spawn(loop, std::move(task), [&](T r) { out = std::move(r); });
  EXPECT_TRUE(loop.runUntil([&] { return out.has_value(); }, 20s));
  return std::move(*out);
}

// The client against halvo-services as a process, killed in the middle of a keep and started
// again on its port: the client is told Cloud didn't answer, then the keep goes on.
TEST(CloudClientAgainstAKilledProcess, HearsNoAnswerAndTheKeepFinishesAfterTheRestart) {
  // Both processes are given this folder. It is what carries the account, the key, the reserved
  // item and FA's part across the kill.
  const auto state = testing::freshServicesFolder("CloudClientAgainstAKilledProcess");
  auto process = std::make_unique<testing::ServicesProcess>(std::vector<std::string>{"--state", state.string()});
  // The first process is given no port, so the test reads back the one it got. The client's origin
  // is built from it, which is why the restart must ask for the same number.
  const int port = process->port();
  ASSERT_GT(port, 0) << process->output();
  auto [status, body] = testing::servicesCall(port, "POST", "/auth/login", R"({"email":"ana@example.com","password":"open-sesame7"})");
  ASSERT_EQ(status, 200);
  // This one token serves the whole test: the client never signs in again after the restart.
  const std::string session = nlohmann::json::parse(body)["token"];
  platform::RunLoop loop;
  platform::CurlHttp curl;
  const SyncOrigin origin{"http", "127.0.0.1", port};
  HttpSyncTransport transport(curl, origin, kCloudTransportCeilingBytes);
  CloudAPI api{DropHTTP(DropAPIConfig{origin, "linux/0.1.0 (1)", 30'000ms, 30'000ms}, transport,
                        dropSessionAtHand([session] { return std::optional<std::string>(session); }),
                        dropDeviceAtHand([] { return std::optional<std::string>("desk"); }))};
  const auto run = [&loop](auto task) { return cloudRestartRun(loop, std::move(task)); };
  const auto b64 = [](const std::string& text) {
    return platform::base64URLEncode(platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  const std::string partA(32, 'a'), partB(32, 'b');
  const auto bytesOf = [](const std::string& text) { return platform::Bytes(text.begin(), text.end()); };

  ASSERT_TRUE(run(api.putKey(CloudWire::Key{1, "KC", std::nullopt})));
  CloudWire::Reserve reserve;
  reserve.itemId = "KEPT";
  reserve.kind = "folder";
  reserve.nameCt = b64("name");
  reserve.files = 2;
  reserve.keyEpoch = 1;
  ASSERT_TRUE(readCloudAnswer<CloudWire::Reserved>(run(api.postReply("/v1/cloud/items", reserve.json()))));
  CloudWire::FilesBody rows;
  for (const char* id : {"FA", "FB"}) rows.files.push_back(CloudWire::FileRow{id, b64("wrap"), b64("header"), 4, 32, 1, "plain"});
  ASSERT_TRUE(readCloudAnswer<CloudWire::FilesAdded>(run(api.postReply("/v1/cloud/items/KEPT/files", rows.json()))));
  ASSERT_TRUE(run(api.putPart("FA", 0, bytesOf(partA))));
  // SIGKILL can't be caught, so the process gets no chance to save anything on its way out. Its
  // number is 9, so the expected status is 128 + 9 = 137.
  EXPECT_EQ(process->endWith(SIGKILL), 128 + SIGKILL);

  auto unreached = run(api.putPart("FB", 0, bytesOf(partB)));
  ASSERT_FALSE(unreached);
  // A refused connection is no answer (the Mac itself is online), in the words the Cloud screen shows.
  EXPECT_EQ(unreached.error().kind, CloudCallFailure::Case::noAnswer) << unreached.error().description();
  EXPECT_EQ(cloudAccountLoadBanner(unreached.error()).sentence,
            "Halvo Cloud didn't answer just now. Your files are safe; try again in a moment.");

  // The new process is built before the assignment destroys the old object. That works on the same
  // port because the old process was already killed above.
  process = std::make_unique<testing::ServicesProcess>(
      std::vector<std::string>{"--state", state.string(), "--port", std::to_string(port)});
  ASSERT_EQ(process->port(), port) << process->output();
  // Only the part that got no answer is sent again. The item, its rows and FA's part aren't
  // repeated, so the commit below succeeds only if they outlived the kill.
  ASSERT_TRUE(run(api.putPart("FB", 0, bytesOf(partB))));
  auto committed = readCloudAnswer<CloudWire::Committed>(
      run(api.postReply("/v1/cloud/items/KEPT/commit", CloudWire::CommitBody{b64("manifest")}.json())));
  ASSERT_TRUE(committed) << committed.error().description();
  EXPECT_EQ(platform::stringOf(run(api.part("FA", 0, std::nullopt)).value_or(platform::Bytes{})), partA);
  EXPECT_EQ(platform::stringOf(run(api.part("FB", 0, std::nullopt)).value_or(platform::Bytes{})), partB);
  // The process object goes before its state folder is deleted.
  process.reset();
  std::filesystem::remove_all(state);
}

}  // namespace
}  // namespace halvo::services
