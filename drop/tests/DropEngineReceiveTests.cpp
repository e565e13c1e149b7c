// Receiving end to end on the manual clock against the stand-in in-process: a friend's
// Mac seals a file and sends it to this account; this Mac polls, opens it, lists it,
// saves it into Downloads › Halvo Shared › the sender (by itself for an always-save
// friend on the receiving Mac) and posts its receipts; the chunk fetch's waits and
// pauses; what each failure of a save becomes.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "drop/api/DropOperations.hpp"
#include "drop/crypto/DropChunks.hpp"
#include "drop/crypto/DropKeys.hpp"
#include "drop/crypto/DropWrap.hpp"
#include "drop/disk/DropDisk.hpp"
#include "drop/engine/DropEngine.hpp"
#include "drop/tests/DropEngineFixture.hpp"
#include "platform/Random.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using droptest::DropEngineFixture;
using droptest::DropMacUnderTest;
using Fault = test::DropStandIn::Fault;
using ArrivalCase = DropArrivalState::Case;

// Checks what Ben's engine makes of files sent by Ada: the arrival's state, the file on disk, the
// log lines, the events and the receipts. Each test starts with two befriended accounts whose Macs
// are registered; send() plays the sender, and a refresh of Ben's engine brings the drop in. Steps
// that end on the loop alone go through run(), transfers through until(), and the chunk fetch
// tests step the manual clock themselves. A test that rebuilds Ben's engine with make() sets its
// tweak first and lets go of benWatch, which listens to the engine being replaced.
struct DropEngineReceive : DropEngineFixture {
  const std::string ada = "pidAda0000000000000000";
  const std::string ben = "pidBen0000000000000000";
  std::unique_ptr<DropMacUnderTest> adaMac, benMac;
  std::vector<DropEvent> benEvents;
  platform::Subscription benWatch;

  // The order matters: the accounts exist before the Macs that use their tokens, and both engines
  // refresh before anything reads device(). The receiving Mac is named last because its device id
  // comes from that refresh; Ben's engine can pick the choice up at the test's own refresh.
  DropEngineReceive() {
    service.addAccount({ada, "ada", 1234, "tokAda"});
    service.addAccount({ben, "ben", 5678, "tokBen"});
    service.acceptRequest(service.addRequest(ada, ben));
    adaMac = std::make_unique<DropMacUnderTest>(loop, service, "tokAda");
    benMac = std::make_unique<DropMacUnderTest>(loop, service, "tokBen");
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and can't be used
    // in a constructor.
    for (auto* mac : {adaMac.get(), benMac.get()}) EXPECT_TRUE(run(mac->engine->refresh()));
    // Ben's Mac is the account's receiving Mac.
    service.setMeExtras(ben, {{"profile", {{"pid", ben}, {"name", "ben"}, {"tag", 5678},
                                           {"receivingDeviceId", benMac->engine->device()->idText()}}},
                              {"capabilities", {{"friends", true}}}});
    benWatch = benMac->engine->events().connect([this](const DropEvent& e) { benEvents.push_back(e); });
  }

  // Ada's Mac seals `content` as `name` for Ben's Mac and uploads it whole (or all but the
  // last chunk).
  std::string send(const std::string& name, const std::string& content, bool complete = true) {
    DropHTTP http{{service.origin(), "macos/6.7.0 (700)"}, adaMac->transport, dropSessionAtHand([] { return std::optional<std::string>("tokAda"); }),
                  dropDeviceAtHand([this] { return std::optional<std::string>(adaMac->engine->device()->idText()); })};
    // A fresh key and id for each call, so one test can send several files and tell them apart by
    // the id returned.
    platform::Bytes fileKey = platform::randomBytes(32), fileId = platform::randomBytes(16);
    DropMeta meta;
    meta.name = name;
    meta.size = static_cast<std::int64_t>(content.size());
    meta.from = {"ada", 1234, std::string("pink")};
    auto sealer = DropSealer::make(*DropKeys::derive(fileKey, fileId), meta, platform::randomBytes(12));
    // A function that returns a value can't use ASSERT, so a failure here is recorded and the code
    // runs on.
    EXPECT_TRUE(sealer);
    const DropDevice& from = *adaMac->engine->device();
    const DropDevice& to = *benMac->engine->device();
    auto wrap = DropWrap::seal(fileKey, sealer->header, from.id, from.keys, to.id, to.keys.agreement.publicKey().raw());
    EXPECT_TRUE(wrap);
    const std::string dropId = dropIdForm(fileId);
    DropCreateTo recipients;
    recipients.friends = std::vector<std::string>{ben};
    const std::int64_t count = chunkCount(meta.size);
    // The size announced is that of the sealed file: the plain bytes plus kDropChunkOverheadBytes
    // for each chunk. The file's name is not passed here; it was given only to the sealer.
    auto created = run(perform(http, *DropOps::createDrop(dropId, recipients, meta.size + kDropChunkOverheadBytes * count,
                                                          kDropSealedChunkBytes, count,
                                                          platform::base64URLEncode(sealer->header),
                                                          std::vector<DropWrapBody>{{ben, to.idText(),
                                                                                     platform::base64URLEncode(wrap->bytes())}}), platform::randomBytes));
    EXPECT_TRUE(created && created->isOk()) << (created ? created->description() : "no answer");
    const fs::path source = adaMac->home.path() / name;
    // The stream is a temporary and closes at the end of the statement, so sealFile finds the
    // whole file on disk.
    std::ofstream(source, std::ios::binary) << content;
    std::vector<platform::Bytes> chunks;
    EXPECT_TRUE(sealer->sealFile(source, {}, [&](std::int64_t, platform::Bytes& sealed) -> DropFileResult<void> {
      chunks.push_back(sealed);
      return {};
    }));
    // With complete false the last chunk is held back and the drop is never marked complete. A
    // file of two chunks then has chunk 0 on the service and chunk 1 missing.
    const std::size_t upTo = complete ? chunks.size() : chunks.size() - 1;
    for (std::size_t i = 0; i < upTo; ++i) {
      auto put = run(perform(http, *DropOps::putChunk(dropId, static_cast<std::int64_t>(i)), platform::randomBytes, chunks[i]));
      EXPECT_TRUE(put && put->isOk());
    }
    if (complete) {
      auto done = run(perform(http, *DropOps::onDrop(dropId, DropOps::DropAction::complete), platform::randomBytes));
      EXPECT_TRUE(done && done->isOk());
    }
    return dropId;
  }

  // The same size and seed give the same bytes on every run, since mt19937's sequence is fixed by
  // the standard. Each byte is the low eight bits of one draw.
  static std::string randomContent(std::size_t size, unsigned seed) {
    std::string content(size, '\0');
    std::mt19937 random(seed);
    for (char& c : content) c = static_cast<char>(random());
    return content;
  }
  // A file that can't be opened reads as an empty string, so a comparison with non-empty content
  // fails instead of throwing.
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Drives the loop (and the worker the transfer runs on) until `done` holds.
  bool until(const std::function<bool()>& done) { return loop.runUntil(done, std::chrono::seconds(30)); }
  // Hands back a copy, which stays valid when a later refresh changes the engine's list. It is
  // empty when the id isn't listed, so tests assert it before they look inside.
  std::optional<DropArrival> arrival(const std::string& id) const {
    for (const auto& a : benMac->engine->arrivals())
      if (a.id == id) return a;
    return std::nullopt;
  }
  // Counts what the service has recorded from Ben, not what the engine believes it sent. The id
  // must be one the service knows, because the drop is dereferenced unchecked.
  std::size_t receipts(const std::string& id, const std::string& kind) {
    auto drop = service.drop(id);
    return static_cast<std::size_t>(std::count(drop->receipts.begin(), drop->receipts.end(), std::pair{ben, kind}));
  }
  // Only builds the path. The folder exists once a save or the test itself has made it.
  fs::path sharedFolder() const { return benMac->home.path() / "Downloads" / "Halvo Shared" / "ada"; }
};

// The always-save choice is made before the file is sent, so the first refresh that lists the drop
// also starts its save. Nobody calls save() here.
TEST_F(DropEngineReceive, AnAlwaysSaveFriendsFileSavesItselfOnTheReceivingMac) {
  ASSERT_TRUE(run(benMac->engine->setAlwaysSave(true, ada)));
  const std::string content = randomContent(20'000'000, 1);
  const std::string id = send("photo.raw", content);
  // Nothing has been saved yet, and an ofstream doesn't create folders. The older file must be in
  // place before the refresh to force the second name.
  fs::create_directories(sharedFolder());
  std::ofstream(sharedFolder() / "photo.raw") << "an older file of that name";
  ASSERT_TRUE(run(benMac->engine->refresh()));
  // The refresh returns without waiting for the transfer, so the test waits for both signs of its
  // end: the journal holds the record and the engine no longer counts the id as saving.
  ASSERT_TRUE(until([&] { return benMac->engine->journal().saves.count(id) && !benMac->engine->saving(id); }));
  const fs::path landed = sharedFolder() / "photo 2.raw";  // the older file is never overwritten
  EXPECT_EQ(benMac->engine->journal().saves.at(id).path, landed.string());
  EXPECT_EQ(benMac->engine->journal().saves.at(id).how, DropSaveRecord::How::autoSaved);
  EXPECT_TRUE(read(landed) == content);
  EXPECT_EQ(read(sharedFolder() / "photo.raw"), "an older file of that name");
  // The file saved by itself still carries the quarantine mark.
  EXPECT_TRUE(DropQuarantine::read(landed));
  ASSERT_TRUE(arrival(id));
  EXPECT_EQ(arrival(id)->state, (DropArrivalState{ArrivalCase::autoSaved, 0, 0, landed.string(), std::nullopt}));
  // The hue comes from the "pink" that send() puts into the sealed meta.
  EXPECT_EQ(arrival(id)->hue, DropHue::pink);
  EXPECT_EQ(arrival(id)->fromHandle, (DropHandle{"ada", 1234}));
  EXPECT_EQ(receipts(id, "delivered"), 1u);
  EXPECT_EQ(receipts(id, "saved"), 1u);
  // A receipt leaves the journal once the service has taken it.
  EXPECT_TRUE(benMac->engine->journal().pendingReceipts.empty());
  // Announced once, when its save ended; a later refresh neither announces nor saves again.
  const auto announced = std::count_if(benEvents.begin(), benEvents.end(),
                                       [](const DropEvent& e) { return std::holds_alternative<DropEvent::Arrived>(e.what); });
  EXPECT_EQ(announced, 1);
  ASSERT_TRUE(run(benMac->engine->refresh()));
  EXPECT_EQ(std::count_if(benEvents.begin(), benEvents.end(),
                          [](const DropEvent& e) { return std::holds_alternative<DropEvent::Arrived>(e.what); }),
            1);
  EXPECT_EQ(receipts(id, "saved"), 1u);
  // This is the name a second save would have taken, as "photo.raw" and "photo 2.raw" are both in
  // use.
  EXPECT_FALSE(fs::exists(sharedFolder() / "photo 3.raw"));
}

// Two exceptions to saving by itself, both for an always-save friend on the receiving Mac: an app
// goes to asks, and an ordinary file on a constrained network stays new_ until someone saves it.
TEST_F(DropEngineReceive, AnAppAsksAndALowDataNetworkWaits) {
  ASSERT_TRUE(run(benMac->engine->setAlwaysSave(true, ada)));
  const std::string app = send("Tool.AppImage", "#!/bin/sh\n");
  ASSERT_TRUE(run(benMac->engine->refresh()));
  ASSERT_TRUE(arrival(app));
  EXPECT_EQ(arrival(app)->state.kind, ArrivalCase::asks);
  EXPECT_FALSE(benMac->engine->saving(app));

  // Set before the photo is sent, so the engine sees the constrained network the first time it
  // lists the drop.
  benMac->network.constrained = true;
  const std::string photo = send("beach.jpg", "jpeg bytes");
  // Refreshed twice to show that the waiting line is logged once and not at each listing.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(run(benMac->engine->refresh()));
  ASSERT_TRUE(arrival(photo));
  EXPECT_EQ(arrival(photo)->state.kind, ArrivalCase::new_);
  EXPECT_EQ(benMac->count("Halvo Drop: \u2039beach.jpg\u203A from \u2039ada#1234\u203A waits for Save (Low Data Mode is on; it "
                          "saves by itself only on a normal network)"),
            1u);
  const auto arrived = std::count_if(benEvents.begin(), benEvents.end(),
                                     [](const DropEvent& e) { return std::holds_alternative<DropEvent::Arrived>(e.what); });
  // One event for the app and one for the photo; the repeated refreshes add none.
  EXPECT_EQ(arrived, 2);
}

TEST_F(DropEngineReceive, WithTheNotchClosedOnArrivalTheArrivalIsAChange) {
  benWatch.reset();
  // The hook takes effect only in an engine built afterwards, so make() has to follow.
  benMac->tweak = [](DropEngineEnvironment& env) { env.opensOnArrival = [] { return false; }; };
  benMac->make();  // the same home, keychain and journal
  // Leaves only the events of the rebuilt engine to be counted.
  benEvents.clear();
  benWatch = benMac->engine->events().connect([this](const DropEvent& e) { benEvents.push_back(e); });
  const std::string id = send("notes.txt", "hello");
  ASSERT_TRUE(run(benMac->engine->refresh()));
  // Counts by kind and id: the drop has to show up as ArrivalChanged, the event that doesn't
  // announce it as Arrived.
  const auto changed = std::count_if(benEvents.begin(), benEvents.end(), [&](const DropEvent& e) {
    auto* c = std::get_if<DropEvent::ArrivalChanged>(&e.what);
    return c && c->arrival.id == id;
  });
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(benMac->count("Halvo Drop: \u2039notes.txt\u203A arrived from \u2039ada#1234\u203A (the notch stays closed: Open "
                          "the notch when a file arrives is off)"),
            1u);
}

// Takes one arrival through its states in turn: new_, failed after a damaged chunk, saved on the
// second try, and deleted once its file is in the Trash.
TEST_F(DropEngineReceive, SavingByHandAndWhatEachFailureBecomes) {
  const std::string content = randomContent(3'000'000, 2);
  const std::string id = send("plan.pdf", content);
  ASSERT_TRUE(run(benMac->engine->refresh()));
  ASSERT_TRUE(arrival(id));
  EXPECT_EQ(arrival(id)->state.kind, ArrivalCase::new_);

  // A chunk damaged on the way: nothing is saved and no partial file is left.
  service.script("GET", "/v1/drops/" + id + "/chunks/0", Fault::corrupt());
  std::optional<DropOutcome<fs::path>> tampered;
  // save() is spawned and waited for with until(), because the transfer runs on a worker that
  // needs real time.
  platform::spawn(loop, benMac->engine->save(id), [&](DropOutcome<fs::path> r) { tampered = std::move(r); });
  ASSERT_TRUE(until([&] { return tampered.has_value(); }));
  ASSERT_FALSE(*tampered);
  EXPECT_EQ(tampered->error().kind, DropFailure::Case::saveFailed);
  EXPECT_EQ(tampered->error().text, "chunk_tampered, nothing was saved");
  // is_empty throws for a missing path, so this also shows that the sender's folder was made
  // before the save failed.
  EXPECT_TRUE(fs::is_empty(sharedFolder()));
  EXPECT_EQ(arrival(id)->state.kind, ArrivalCase::failed);

  // Saved by hand: a failed arrival can be saved again.
  std::optional<DropOutcome<fs::path>> saved;
  // The scripted fault was spent on the first request, so this fetch gets the real chunk.
  platform::spawn(loop, benMac->engine->save(id), [&](DropOutcome<fs::path> r) { saved = std::move(r); });
  ASSERT_TRUE(until([&] { return saved.has_value(); }));
  ASSERT_TRUE(*saved) << saved->error().logLine({});
  EXPECT_EQ(**saved, sharedFolder() / "plan.pdf");
  EXPECT_TRUE(read(**saved) == content);
  EXPECT_EQ(arrival(id)->state.kind, ArrivalCase::saved);
  // Saving again hands back the saved file.
  auto again = run(benMac->engine->save(id));
  // run() gives an optional around the outcome: the first test says the task ended, the second
  // that it worked.
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, sharedFolder() / "plan.pdf");

  // To the Trash: the arrival shows deleted.
  auto trashed = run(benMac->engine->moveToTrash(id));
  ASSERT_TRUE(trashed && *trashed);
  EXPECT_FALSE(fs::exists(sharedFolder() / "plan.pdf"));
  EXPECT_EQ(arrival(id)->state.kind, ArrivalCase::deleted);
}

// A volume that keeps no attributes refuses the mark: the saved files stay, unmarked, and
// it is said once for the volume; any other refusal removes the file and fails the save.
TEST_F(DropEngineReceive, AVolumeWithoutAttributesKeepsTheFilesUnmarkedAndSaysItOnce) {
  // What the replaced quarantine hook answers. Empty would mean the mark was set; a text is the
  // reason it was refused.
  std::optional<std::string> refusal;
  std::vector<fs::path> marked;
  benWatch.reset();
  benMac->tweak = [&](DropEngineEnvironment& env) {
    // The hook notes each file it is asked to mark, so the test can check which path the engine
    // passed, and marks nothing itself.
    env.quarantine = [&](const fs::path& file, DropDate) {
      marked.push_back(file);
      return refusal;
    };
  };
  benMac->make();
  // Returns the finished outcome, or an empty optional if the time limit passed.
  const auto saveByHand = [&](const std::string& id) {
    std::optional<DropOutcome<fs::path>> saved;
    platform::spawn(loop, benMac->engine->save(id), [&](DropOutcome<fs::path> r) { saved = std::move(r); });
    EXPECT_TRUE(until([&] { return saved.has_value(); }));
    return saved;
  };
  struct Save {
    const char* name;
    std::string refusal;
    bool stays;
  };
  // Both texts have the same form and differ only in the system's message: ENOTSUP is the volume
  // that keeps no attributes, EPERM an example of any other refusal.
  const std::string unsupported = "setxattr failed (" + std::generic_category().message(ENOTSUP) + ")";
  const std::string refused = "setxattr failed (" + std::generic_category().message(EPERM) + ")";
  // Two files meet the unsupported volume, so a line logged per file would show up as a count of
  // two.
  const std::vector<Save> saves = {{"one.txt", unsupported, true}, {"two.txt", unsupported, true}, {"three.txt", refused, false}};
  for (const Save& c : saves) {
    SCOPED_TRACE(c.name);
    const std::string content = randomContent(2'000, 6);
    const std::string id = send(c.name, content);
    ASSERT_TRUE(run(benMac->engine->refresh()));
    // Set after the refresh and before the save, which is when the hook is called.
    refusal = c.refusal;
    auto outcome = saveByHand(id);
    ASSERT_TRUE(outcome);
    const DropOutcome<fs::path>& saved = *outcome;
    const fs::path landed = sharedFolder() / c.name;
    ASSERT_FALSE(marked.empty());
    // The mark is asked for under the file's final name, so by then the file is already in the
    // shared folder and a refusal has to remove it again.
    EXPECT_EQ(marked.back(), landed);
    EXPECT_EQ(fs::exists(landed), c.stays);
    if (c.stays) {
      ASSERT_TRUE(saved) << saved.error().logLine({});
      EXPECT_EQ(*saved, landed);
      EXPECT_TRUE(read(landed) == content);
      ASSERT_TRUE(benMac->engine->journal().saves.count(id));
      EXPECT_EQ(benMac->engine->journal().saves.at(id).path, landed.string());
      EXPECT_EQ(arrival(id)->state.kind, ArrivalCase::saved);
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().kind, DropFailure::Case::saveFailed);
      EXPECT_EQ(saved.error().text, "the quarantine flag could not be set (" + refused + "); the file was removed");
      // A save undone this way leaves no record, so the journal doesn't point at a file that is
      // gone.
      EXPECT_FALSE(benMac->engine->journal().saves.count(id));
    }
  }
  // The log line names the real volume, so its name is read from the folder the files went to. The
  // folder exists by now because two files stayed in it.
  auto volume = PosixDropDisk{}.freeSpace(sharedFolder());
  ASSERT_TRUE(volume);
  EXPECT_EQ(benMac->count("Halvo Drop: saved files on \u2039" + volume->name +
                          "\u203A carry no quarantine mark (the volume keeps no attributes)"),
            1u);
}

// The engine let go between a save's start and its body: the waiting caller is answered.
TEST_F(DropEngineReceive, ASaveWhoseEngineIsGoneAnswersNotOnServer) {
  const std::string id = send("notes.txt", randomContent(1'000, 4));
  ASSERT_TRUE(run(benMac->engine->refresh()));
  ASSERT_TRUE(arrival(id));
  // The save shows as saving before its body is posted: let the engine go in between.
  auto letGo = benMac->engine->events().connect([&](const DropEvent& e) {
    // Posted to the loop instead of done here: this handler is called by the engine, which must
    // not be destroyed while it is still handing out the event.
    auto* c = std::get_if<DropEvent::ArrivalChanged>(&e.what);
    if (c && c->arrival.id == id && c->arrival.state.kind == ArrivalCase::saving)
      loop.post([&] {
        // The fixture's subscription goes before the engine it listens to.
        benWatch = {};
        benMac->engine.reset();
      });
  });
  std::optional<DropOutcome<fs::path>> saved;
  platform::spawn(loop, benMac->engine->save(id), [&](DropOutcome<fs::path> r) { saved = std::move(r); });
  ASSERT_TRUE(until([&] { return saved.has_value(); }));
  EXPECT_FALSE(benMac->engine);
  ASSERT_FALSE(*saved);
  EXPECT_EQ(saved->error().kind, DropFailure::Case::notOnServer);
  // With the engine gone the answer can't describe the arrival, so it carries a general name and a
  // size of zero instead of "notes.txt" and 1,000 bytes.
  EXPECT_EQ(saved->error().file.name, "the file");
  EXPECT_EQ(saved->error().file.bytes, 0);
}

// The drop is listed once while it is alive, so the engine knows its name and size when it ends,
// and only then does the clock move.
TEST_F(DropEngineReceive, AnEndedDropFailsAsEndedBeforeSaved) {
  const std::string id = send("big.mov", randomContent(1'000, 3));
  ASSERT_TRUE(run(benMac->engine->refresh()));
  // The services' clock passes the drop's end: they let it go themselves.
  const std::int64_t endsAt = service.drop(id)->expiresAt;
  // Makes sure the step below moves the clock forward.
  ASSERT_GT(endsAt, service.nowMs());
  // Moves the clock to exactly expiresAt, so reaching the end already counts as ended, not only
  // passing it.
  service.advanceClock(endsAt - service.nowMs());
  ASSERT_TRUE(run(benMac->engine->refresh()));
  ASSERT_TRUE(arrival(id));
  EXPECT_EQ(arrival(id)->state.kind, ArrivalCase::failed);
  const DropFailure ended = DropFailure::endedBeforeSaved({"big.mov", 1'000, DropFileKind::video}, {"ada", 1234}, 7,
                                                          DropDate{} + std::chrono::milliseconds(endsAt));
  // The whole failure is compared, including the file, the sender and the end time, not just its
  // kind.
  EXPECT_EQ(arrival(id)->state.failure, ended);
  EXPECT_EQ(benMac->count(ended.logLine({})), 1u);
  // Saving an ended arrival gives back the same failure that the list shows.
  auto refused = run(benMac->engine->save(id));
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(refused->error(), ended);
}

// The file is only 1,000 bytes; it is the margin that makes it too large for the disk.
TEST_F(DropEngineReceive, TooLittleRoomIsRefusedBeforeAnyChunk) {
  // Sent before the engine is rebuilt. That does no harm, as the drop waits on the service until
  // the new engine refreshes.
  const std::string id = send("big.mov", randomContent(1'000, 4));
  benWatch.reset();
  auto space = PosixDropDisk{}.freeSpace(benMac->home.path());
  ASSERT_TRUE(space);
  // Far more than there is room for, with the margin (the shared disk's free space moves).
  benMac->tweak = [&](DropEngineEnvironment& env) { env.diskMargin = space->freeBytes + 100'000'000'000; };
  benMac->make();
  ASSERT_TRUE(run(benMac->engine->refresh()));
  auto full = run(benMac->engine->save(id));
  ASSERT_TRUE(full && !*full);
  EXPECT_EQ(full->error().kind, DropFailure::Case::diskFull);
  // Room is checked ahead of the transfer, so the service has seen no request even for the first
  // chunk.
  EXPECT_EQ(requestsTo("GET", "/v1/drops/" + id + "/chunks/0"), 0u);
  EXPECT_FALSE(fs::exists(sharedFolder() / "big.mov"));
}

// The engine asks its disk for the room and the Trash: free space of exactly the file and
// the margin passes, a byte less is diskFull with that disk's figures and no chunk asked
// for; the Trash takes the saved file, or refuses with its error.
TEST_F(DropEngineReceive, TheDiskDecidesTheRoomAndTheTrash) {
  droptest::MemoryDropDisk disk;
  benWatch.reset();
  benMac->tweak = [&](DropEngineEnvironment& env) {
    // The engine gets its figures and its Trash from this object, while the saved file itself
    // still goes to the real folder.
    env.disk = &disk;
    env.diskMargin = 1'000;
  };
  benMac->make();
  const std::string content = randomContent(2'000, 8);
  const std::string id = send("room.bin", content);
  ASSERT_TRUE(run(benMac->engine->refresh()));
  // The need is 2,000 bytes of file plus 1,000 of margin, 3,000 in all. The disk offers 2,999.
  disk.space = DropVolumeSpace{2'000 + 1'000 - 1, "Scratch"};
  auto full = run(benMac->engine->save(id));
  ASSERT_TRUE(full && !*full);
  EXPECT_EQ(full->error().kind, DropFailure::Case::diskFull);
  // other holds the free bytes the disk reported and detail the volume's name.
  EXPECT_EQ(full->error().other, 2'999);
  EXPECT_EQ(full->error().detail, "Scratch");
  EXPECT_EQ(requestsTo("GET", "/v1/drops/" + id + "/chunks/0"), 0u);

  // Now exactly 3,000 bytes are free, so the limit itself is enough. The disk is asked afresh at
  // each save, and an arrival refused for lack of room can be tried again.
  disk.space = DropVolumeSpace{2'000 + 1'000, "Scratch"};
  std::optional<DropOutcome<fs::path>> saved;
  platform::spawn(loop, benMac->engine->save(id), [&](DropOutcome<fs::path> r) { saved = std::move(r); });
  ASSERT_TRUE(until([&] { return saved.has_value(); }));
  ASSERT_TRUE(*saved) << saved->error().logLine({});
  EXPECT_EQ(**saved, sharedFolder() / "room.bin");

  // The refusal is handed out by the disk object; the saved file is not touched.
  disk.trashRefusal = std::make_error_code(std::errc::permission_denied);
  auto refused = run(benMac->engine->moveToTrash(id));
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(refused->error().kind, DropFailure::Case::saveFailed);
  // permission_denied has the value EACCES, and the message carries that number.
  EXPECT_EQ(refused->error().text, "could not move it to the Trash (POSIX " + std::to_string(EACCES) + ")");
  EXPECT_TRUE(disk.trashed.empty());

  // A refused move leaves the arrival as it was, so the same call can be made again.
  disk.trashRefusal.reset();
  auto trashed = run(benMac->engine->moveToTrash(id));
  ASSERT_TRUE(trashed && *trashed);
  EXPECT_EQ(disk.trashed, std::vector<fs::path>{sharedFolder() / "room.bin"});
  EXPECT_TRUE(fs::exists(sharedFolder() / "room.bin")) << "the test's Trash leaves the file";
  // The state follows the disk's answer, since the file itself is still there.
  EXPECT_EQ(arrival(id)->state.kind, ArrivalCase::deleted);
}

// ---- the chunk fetch ----

TEST_F(DropEngineReceive, ABusyServerIsRetriedWithGrowingPausesThenGivenUp) {
  // One byte makes one chunk, so every request of the fetch goes to the same path.
  const std::string id = send("a.bin", "x");
  ASSERT_TRUE(run(benMac->engine->refresh()));
  const std::string path = "/v1/drops/" + id + "/chunks/0";
  // Seven refusals: one for the first try and six for the retries after it.
  for (int i = 0; i < 7; ++i) service.script("GET", path, Fault::answerWith(503, R"({"error":"storage_unavailable"})"));
  std::optional<DropChunkOutcome> got;
  platform::spawn(loop, benMac->engine->fetchChunk(id, 0), [&](DropChunkOutcome r) { got = std::move(r); });
  loop.runUntilIdle();
  EXPECT_EQ(requestsTo("GET", path), 1u);
  std::size_t expected = 1;
  // The pause doubles from 5 to 40 seconds and then stays at 60. The six add up to 195 seconds,
  // which pass only on the manual clock.
  for (int pause : {5, 10, 20, 40, 60, 60}) {
    // Stops one millisecond short to show that no request goes out early. In the first round the
    // count is still 1 at 4.999 s and becomes 2 at 5 s.
    clock.advance(std::chrono::seconds(pause) - std::chrono::milliseconds(1));
    loop.runUntilIdle();
    EXPECT_EQ(requestsTo("GET", path), expected) << "before the " << pause << " s pause ended";
    clock.advance(std::chrono::milliseconds(1));
    loop.runUntilIdle();
    EXPECT_EQ(requestsTo("GET", path), ++expected);
  }
  // The seventh refusal ends the fetch without another pause, and the error keeps the code from
  // the service's answer.
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().kind, DropChunkFetchError::Case::refused);
  EXPECT_EQ(got->error().server.rawCode, "storage_unavailable");
}

// One fetch goes through two kinds of wait, each ended by its own signal: inboxApplied() for a
// chunk not yet uploaded, the network's return for being offline.
TEST_F(DropEngineReceive, AChunkNotUploadedWaitsForTheNextInboxAndOfflineWaitsForTheNetwork) {
  // Ten bytes more than one chunk make two chunks. The false keeps chunk 1, the one asked for
  // below, off the service.
  const std::string id = send("two.bin", randomContent(static_cast<std::size_t>(kDropChunkBytes) + 10, 5), false);
  ASSERT_TRUE(run(benMac->engine->refresh()));
  std::optional<DropChunkOutcome> got;
  platform::spawn(loop, benMac->engine->fetchChunk(id, 1), [&](DropChunkOutcome r) { got = std::move(r); });
  loop.runUntilIdle();
  EXPECT_FALSE(got);  // not uploaded: waiting for the inbox
  // Both are switched off before inboxApplied() wakes the fetch: the transport so that its new
  // request fails, the network so that the engine sees it is offline.
  benMac->transport.offline = true;
  benMac->network.online = false;
  benMac->engine->inboxApplied();
  loop.runUntilIdle();
  EXPECT_FALSE(got);  // offline now: waiting for the network
  // The transport has to work again before the network's return sets the fetch going.
  benMac->transport.offline = false;
  // Chunk 1 was never uploaded, so a scripted answer takes its place.
  service.script("GET", "/v1/drops/" + id + "/chunks/1", Fault::answerWith(200, "sealed"));
  benMac->network.set(true);
  loop.runUntilIdle();
  ASSERT_TRUE(got && *got);
  // fetchChunk hands back the body as it came. Opening it is a later step, or this plain text
  // would have been turned down.
  EXPECT_EQ(platform::Bytes(**got), platform::bytesOf("sealed"));
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// Receipts are done on an answer or a final refusal, kept otherwise; a newer kind queued
// meanwhile stays.
TEST_F(DropEngineReceive, ReceiptsDoneOrKept) {
  const std::string id = send("r.txt", "receipt");
  ASSERT_TRUE(run(benMac->engine->refresh()));
  // The refresh itself posts the first receipt, so the cases below start with nothing pending.
  EXPECT_EQ(receipts(id, "delivered"), 1u);
  EXPECT_TRUE(benMac->engine->journal().pendingReceipts.empty());

  // One answer of the service and whether it settles the receipt; done means that it leaves the
  // journal.
  struct ReceiveCase {
    int status;
    const char* body;
    bool done;
  };
  // 404, 410 and 400 are final. A 503 keeps the receipt, and so does a 409, with a known code or
  // an unknown one.
  const std::vector<ReceiveCase> cases = {{404, R"({"error":"not_found"})", true},  {410, R"({"error":"gone"})", true},
                                   {400, R"({"error":"invalid"})", true},    {503, R"({"error":"storage_unavailable"})", false},
                                   {409, R"({"error":"device_unknown"})", false}, {409, R"({"error":"whatever"})", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Scripted before the engine is rebuilt, so the answer is ready for whichever request posts
    // the receipt first.
    service.script("POST", "/v1/drops/" + id + "/receipts", Fault::answerWith(c.status, c.body));
    // Queue one through a save record's receipt: a fresh engine over the same journal file.
    DropJournal stored = benMac->journalFile->load({});
    // Written into the stored journal before make(), because the new engine takes its pending
    // receipts from there. A receipt kept by the case before is simply overwritten.
    stored.pendingReceipts[id] = "saved";
    // save() returns an error, if any, so false means it was written.
    ASSERT_FALSE(benMac->journalFile->save(stored));
    benWatch.reset();
    benMac->make();
    ASSERT_TRUE(run(benMac->engine->sendPendingReceipts()));
    // For the 404 the entry is gone and done is true; for the 503 it is still there and done is
    // false.
    EXPECT_EQ(benMac->engine->journal().pendingReceipts.count(id) == 0, c.done);
  }
}

// A drop this Mac cannot open: its line once however many answers list it.
TEST_F(DropEngineReceive, DropsThatDoNotOpenAreSaidOnce) {
  // The first drop has no wrap at all, which gets its own line about a key that was never wrapped
  // for this Mac.
  DropWire::InDrop noWrap;
  noWrap.dropId = "AAAAAAAAAAAAAAAAAAAAAA";
  // The name contains the marks that the log puts around names. The lines expected below show them
  // as < and >, so a name can't appear to end early.
  noWrap.from = {ada, "a\u2039d\u203Aa", {"1234"}};
  noWrap.meta = "AAAA";
  noWrap.state = "ready";
  // The second drop differs in having a wrap, and in an id that isn't valid base64, so it fails
  // while being opened.
  DropWire::InDrop badWrap = noWrap;
  badWrap.dropId = "not*base64";
  badWrap.wrap = "AAAA";
  DropWire::Inbox inbox;
  inbox.incoming = std::vector<DropWire::InDrop>{noWrap, badWrap};
  // The same inbox is applied three times, as polling would do while the drops stay listed.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run(benMac->engine->applyInbox(inbox)));
  EXPECT_EQ(benMac->count("Halvo Drop: a file from \u2039a<d>a#1234\u203A can't open on this Mac (no key was wrapped for it; "
                          "it was sent before this Mac turned on Drop)"),
            1u);
  // The file is shown as ? because its meta was never opened. Only the start is matched, which
  // leaves the reason in the brackets free to change.
  EXPECT_EQ(benMac->countStarting("Halvo Drop: could not open \u2039?\u203A from \u2039a<d>a#1234\u203A ("), 1u);
  // A drop that doesn't open never becomes an arrival; the log line is the only sign of it.
  EXPECT_TRUE(benMac->engine->arrivals().empty());
  EXPECT_FALSE(benMac->engine->isOpened(noWrap.dropId));
}

}  // namespace
}  // namespace halvo
