#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <random>
#include <new>
#include <set>
#include <stdexcept>

#include "vault/VaultBytes.hpp"
#include "vault/tests/FailingQueue.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "platform/BytesOrder.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo::testing {
namespace {

using Case = VaultStoreStatus::Case;

// ---- opening ----

TEST_F(VaultStoreTest, OpeningWithoutVaultsOrKeysEndsInOneStatusAndLine) {
  makeStore(mac);
  load(mac);
  EXPECT_TRUE(mac.store->status().is(Case::notSetUp));
  EXPECT_TRUE(mac.lines.empty());

  // Codes files without their keychain items: keys missing, one line naming them.
  VaultCacheFile file(mac.folder);
  auto vaultId = randomData(16);
  auto key = *VaultKey::make(1, randomData(32));
  ASSERT_TRUE(file.write(VaultCacheContents::fresh(vaultId, 1, key.keyCheck(vaultId))));
  load(mac);
  EXPECT_TRUE(mac.store->status().is(Case::keysMissing));
  EXPECT_TRUE(mac.logged("Halvo Codes: 1 cache file(s) present, keychain items gone (" + shortHashHex(vaultId) + ")"));
}

TEST_F(VaultStoreTest, KeychainRefusalsBecomeTheirStatus) {
  makeStore(mac);
  struct Row {
    InMemoryKeyStore::Mode mode;
    Case status;
  };
  for (const auto& row : std::vector<Row>{{InMemoryKeyStore::Mode::locked(), Case::keychainLocked},
                                          {InMemoryKeyStore::Mode::missingEntitlement(), Case::notSignedForKeychain},
                                          {InMemoryKeyStore::Mode::failing(-50), Case::keychainFailed}}) {
    mac.keys->setMode(row.mode);
    load(mac);
    EXPECT_TRUE(mac.store->status().is(row.status)) << mac.store->status().description();
    EXPECT_TRUE(mac.store->liveItems().empty());
  }
}

TEST_F(VaultStoreTest, AnUnreadableCodesFileIsMovedAsideNeverDeleted) {
  setUpVault(mac);
  auto id = *mac.store->add(draft("GitHub"), false);
  loop.runUntilIdle();
  auto vaultId = mac.store->binding()->vaultId;
  auto path = mac.folder / VaultCacheFile::fileName(vaultId);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "not a codes file";
  }
  makeStore(mac);
  load(mac);
  ASSERT_TRUE(mac.store->status().is(Case::storeUnreadable));
  auto aside = mac.store->status().setAsideAs;
  EXPECT_TRUE(aside.starts_with("cache-" + hexString(vaultId) + ".unreadable-"));
  EXPECT_TRUE(std::filesystem::exists(mac.folder / aside));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(mac.store->item(id));
}

// A writer killed between creating its temporary file and the rename leaves that file;
// the next open removes it and keeps the cache file as it was.
TEST_F(VaultStoreTest, AWriterKilledMidWriteLeavesNothingAfterTheNextOpen) {
  setUpVault(mac);
  ASSERT_TRUE(mac.store->add(draft("GitHub"), false));
  loop.runUntilIdle();
  const auto contents = *mac.store->cache();
  for (int kill = 0; kill < 3; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Half the bytes, then the process dies the way a kill ends it: no unwinding, no cleanup.
      auto calls = VaultCacheFile::Syscalls::system();
      calls.write = [](int fd, const void* data, std::size_t size) {
        (void)::write(fd, data, size / 2);
        ::raise(SIGKILL);
        return -1L;
      };
      (void)VaultCacheFile(mac.folder, calls).write(contents);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  auto names = [&] {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(mac.folder)) out.insert(e.path().filename().string());
    return out;
  };
  const auto cacheName = VaultCacheFile::fileName(mac.store->binding()->vaultId);
  ASSERT_EQ(names().size(), 4u);  // the cache file and three temporaries

  makeStore(mac);
  load(mac);
  ASSERT_TRUE(mac.store->status().is(Case::ready));
  EXPECT_EQ(names(), std::set<std::string>{cacheName});
  EXPECT_EQ(mac.store->liveItems().size(), 1u);
}

TEST_F(VaultStoreTest, ACodesFileFromANewerFormatIsLeftInPlace) {
  setUpVault(mac);
  auto vaultId = mac.store->binding()->vaultId;
  auto path = mac.folder / VaultCacheFile::fileName(vaultId);
  auto contents = *mac.store->cache();
  contents.format = 3;
  auto bytes = *VaultCacheFile::encode(contents);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  makeStore(mac);
  load(mac);
  ASSERT_TRUE(mac.store->status().is(Case::storeUnreadable));
  EXPECT_EQ(mac.store->status().setAsideAs, "kept in place");
  std::ifstream in(path, std::ios::binary);
  Bytes after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, bytes);
}

// ---- the change guard and the log queue ----

TEST_F(VaultStoreTest, AChangeThatAltersNothingSavesNothingButLogsItsLines) {
  setUpVault(mac);
  int fired = 0;
  auto sub = mac.store->changes().connect([&] { ++fired; });
  auto g0 = mac.store->generation();
  ASSERT_TRUE(mac.store->mutate("look", [](VaultStore::Stage& stage) -> VaultStore::Result<> {
    stage.lines.push_back("Halvo Codes: looked");
    return {};
  }));
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(mac.store->generation(), g0 + 2);
  EXPECT_TRUE(mac.logged("Halvo Codes: looked"));
  EXPECT_TRUE(mac.store->isFullySaved());
}

// A change that throws (memory running out in its body, a lifecycle step) fails alone: what
// it queued is logged, nothing of its stage is kept, and the next change goes through. A log
// hook that throws once the change is in does not answer it as failed: it stands.
TEST_F(VaultStoreTest, AChangeThatThrowsFailsAloneAndTheNextOneGoesThrough) {
  setUpVault(mac);
  bool hookThrows = false;
  mac.onLine = [&](const std::string& line) {
    if (hookThrows && line == "Halvo Codes: told") {
      hookThrows = false;
      throw std::bad_alloc();
    }
  };
  auto throwingBody = [&](std::function<void()> raise) {
    return [&, raise] {
      (void)mac.store->mutate("run out", [&](VaultStore::Stage& stage) -> VaultStore::Result<> {
        mac.store->log("Halvo Codes: queued before the throw");
        if (!stage.items.empty()) stage.erase(stage.items.begin()->first);
        raise();
        return {};
      });
    };
  };
  const struct {
    const char* name;
    std::function<void()> change;
    bool commits;
  } cases[] = {
      {"a body out of memory", throwingBody([] { throw std::bad_alloc(); }), false},
      {"a body that throws otherwise", throwingBody([] { throw std::runtime_error("no"); }), false},
      {"a log hook out of memory",
       [&] {
         hookThrows = true;
         (void)mac.store->mutate("tell", [](VaultStore::Stage& stage) -> VaultStore::Result<> {
           stage.lines.push_back("Halvo Codes: told");
           stage.lines.push_back("Halvo Codes: told after");
           return {};
         });
       },
       true},
      {"a lifecycle step out of memory",
       [&] {
         mac.store->lifecycle(
             "step", false, [](VaultStore::Done) { throw std::bad_alloc(); }, [](VaultStore::Result<>) {});
       },
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto live = mac.store->liveItems().size();
    const auto g0 = mac.store->generation();
    if (c.commits) {
      EXPECT_NO_THROW(c.change());
      EXPECT_GT(mac.store->generation(), g0);
    } else {
      EXPECT_ANY_THROW(c.change());
      EXPECT_EQ(mac.store->generation(), g0);
    }
    EXPECT_EQ(mac.store->liveItems().size(), live);
    ++n;
    auto added = mac.store->add(draft("After " + std::to_string(n), secretFor(n)), false);
    EXPECT_TRUE(added) << (added ? "" : added.error().description());
    EXPECT_EQ(mac.store->liveItems().size(), live + 1);
  }
  EXPECT_TRUE(mac.logged("Halvo Codes: queued before the throw"));
  EXPECT_TRUE(mac.logged("Halvo Codes: told after"));
  loop.runUntilIdle();
  EXPECT_TRUE(mac.store->isFullySaved());
}

// Memory running out fails saves as well as changes. A save that failed is handed over
// again with no later change needed: once at once, and once a change that ran out of
// memory has let go; so every acknowledged change is in the file a later launch reads.
TEST_F(VaultStoreTest, AnAcknowledgedChangeWhoseSaveRanOutOfMemoryIsThereAfterAReopen) {
  const struct {
    const char* name;
    int failingFlushes;  // -1: every flush until the change that runs out lets go
  } cases[] = {{"one save runs out", 1}, {"saves run out until a change that ran out lets go", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreMac m;
    int failing = 0;
    m.fileCalls.fsync = [&failing](int fd) {
      if (failing != 0) {
        if (failing > 0) --failing;
        throw std::bad_alloc();
      }
      return ::fsync(fd);
    };
    setUpVault(m);
    loop.runUntilIdle();
    failing = c.failingFlushes;
    auto id = m.store->add(draft("Acknowledged"), false);
    ASSERT_TRUE(id);
    loop.runUntilIdle();
    if (c.failingFlushes < 0) {
      EXPECT_TRUE(m.store->saveFailure());
      EXPECT_ANY_THROW((void)m.store->mutate("run out", [&](VaultStore::Stage&) -> VaultStore::Result<> {
        failing = 0;  // what the change held goes as it unwinds
        throw std::bad_alloc();
      }));
      loop.runUntilIdle();
    }
    EXPECT_FALSE(m.store->saveFailure());
    EXPECT_TRUE(m.loggedContaining("Halvo Codes: could not save the codes file (write failed (errno 5"));
    EXPECT_TRUE(m.logged("Halvo Codes: the codes file saved again"));
    for (const auto& e : std::filesystem::directory_iterator(m.folder)) {
      EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path() << " left behind";
    }
    makeStore(m);
    load(m);
    ASSERT_TRUE(m.store->status().is(Case::ready));
    EXPECT_TRUE(m.store->item(*id));
  }
}

// A save the writer's queue cannot take (no memory for the task) does not make the change
// fail, nor hold every later save back: the change stands and is written after.
TEST_F(VaultStoreTest, AChangeWhoseSaveCouldNotBeQueuedStandsAndIsWrittenAfter) {
  FailingQueue writer(loop);
  mac.writerQueue = &writer;
  setUpVault(mac);
  loop.runUntilIdle();
  writer.failing = 1;
  auto id = mac.store->add(draft("Queued later"), false);
  ASSERT_TRUE(id);
  EXPECT_TRUE(mac.store->saveFailure());
  loop.runUntilIdle();
  EXPECT_TRUE(mac.store->isFullySaved());
  makeStore(mac);
  load(mac);
  EXPECT_TRUE(mac.store->item(*id));
}

// A wait for the saves ends with the save that was newest when it began: a save handed
// over between that save's write and its answer on the main loop is not waited for.
TEST_F(VaultStoreTest, SettlingWaitsForTheNewestSaveThenAndNotForOneHandedOverLater) {
  HeldWriterQueue writer(loop);
  mac.writerQueue = &writer;
  setUpVault(mac);
  loop.runUntilIdle();
  writer.holding = true;
  ASSERT_TRUE(mac.store->add(draft("First"), false));
  ASSERT_FALSE(writer.held.empty());
  std::optional<std::optional<std::string>> settled;
  mac.store->settleSaves([&](std::optional<std::string> failure) { settled = failure; });
  while (!writer.held.empty()) writer.runOne();  // the first save is written; its answer waits on the main loop
  ASSERT_TRUE(mac.store->add(draft("Second", secretFor(2)), false));
  ASSERT_FALSE(writer.held.empty()) << "the second save is handed over, not yet written";
  loop.runUntilIdle();
  ASSERT_TRUE(settled) << "the awaited save ended";
  EXPECT_EQ(*settled, std::nullopt);
  for (loop.runUntilIdle(); !writer.held.empty(); loop.runUntilIdle()) writer.runOne();
  EXPECT_TRUE(mac.store->isFullySaved());
}

TEST_F(VaultStoreTest, ReentryFromABodyOrALogHookIsRefusedBusyWithOneLinePerSpell) {
  setUpVault(mac);
  std::vector<VaultStore::Result<>> inner;
  auto outer = mac.store->mutate("outer", [&](VaultStore::Stage&) -> VaultStore::Result<> {
    for (int i = 0; i < 3; ++i) inner.push_back(mac.store->mutate("inner", [](VaultStore::Stage&) { return VaultStore::Result<>{}; }));
    return {};
  });
  EXPECT_TRUE(outer);
  ASSERT_EQ(inner.size(), 3u);
  for (const auto& r : inner) EXPECT_EQ(r.error(), VaultStoreError::busy("inner"));
  auto refusals = std::count_if(mac.lines.begin(), mac.lines.end(), [](const auto& l) {
    return l == "Halvo Codes: inner refused (busy: inner attempted during another change; another codes change is being prepared)";
  });
  EXPECT_EQ(refusals, 1);

  std::optional<VaultStore::Result<Bytes>> fromHook;
  mac.onLine = [&](const std::string&) {
    if (!fromHook) fromHook = mac.store->add(draft("Hook"), false);
  };
  mac.store->log("Halvo Codes: hello");
  mac.onLine = nullptr;
  ASSERT_TRUE(fromHook);
  EXPECT_EQ(fromHook->error(), VaultStoreError::busy("add"));
  EXPECT_TRUE(mac.loggedContaining("attempted from a log line; log hooks never change the codes"));
}

TEST_F(VaultStoreTest, ALogHookThatKeepsLoggingIsCutOffAfterItsBudget) {
  setUpVault(mac);
  mac.lines.clear();
  int calls = 0;
  mac.onLine = [&](const std::string&) {
    ++calls;
    mac.store->log("Halvo Codes: again");
  };
  mac.store->log("Halvo Codes: first");
  mac.onLine = nullptr;
  EXPECT_EQ(calls, 65 + 1);  // 1 queued + 64, then the dropped line itself
  EXPECT_EQ(mac.lines.back(), "Halvo Codes: 1 log lines dropped (a log hook kept logging)");
}

TEST_F(VaultStoreTest, ABodyThatFailsWritesNothingAndItsStagedLinesAreDropped) {
  setUpVault(mac);
  auto before = *mac.store->cache();
  auto r = mac.store->mutate("fail", [&](VaultStore::Stage& stage) -> VaultStore::Result<> {
    stage.lines.push_back("Halvo Codes: staged");
    (void)mac.store->insertCode(stage, *VaultOTPItem::make(draft("X"), 1, {1, 0, ""}, "m"), "added");
    return std::unexpected(VaultStoreError::make(VaultStoreError::Case::notDuplicates));
  });
  EXPECT_FALSE(r);
  EXPECT_EQ(*mac.store->cache(), before);
  EXPECT_TRUE(mac.store->items().empty());
  EXPECT_FALSE(mac.logged("Halvo Codes: staged"));
}

// ---- the write path ----

TEST_F(VaultStoreTest, WritesBeforeAPushReplaceTheWaitingOneAndKeepItsRevision) {
  setUpVault(mac);
  auto id = *mac.store->add(draft("GitHub"), false);
  auto fingerprint = shortHashHex(id);
  EXPECT_TRUE(mac.logged("Halvo Codes: item " + fingerprint + " added (revision 1, 1 waiting)"));
  ASSERT_TRUE(mac.store->edit(id, "GitHub Inc", "me@example.com"));
  ASSERT_TRUE(mac.store->edit(id, "GitHub Inc", "work@example.com"));
  const auto& outbox = mac.store->cache()->outbox;
  ASSERT_EQ(outbox.size(), 1u);
  EXPECT_EQ(outbox[0].baseRevision, 0u);
  EXPECT_EQ(mac.store->item(id)->revision, 1u);
  // Only the account changed in the second edit: its clock is newer than the issuer's.
  const auto& c = code(mac.store, id);
  EXPECT_LT(*c.clock(VaultField::issuer), *c.clock(VaultField::account));

  // Once the write is sent, the next one is based on its revision.
  auto push = mac.store->preparePush();
  ASSERT_TRUE(push && *push);
  ASSERT_TRUE(mac.store->setPinned(id, true));
  ASSERT_EQ(mac.store->cache()->outbox.size(), 2u);
  EXPECT_EQ(mac.store->cache()->outbox[1].baseRevision, 1u);
  EXPECT_EQ(mac.store->item(id)->revision, 2u);
}

TEST_F(VaultStoreTest, EditRefusalsNameTheirCauseAndWriteNothing) {
  setUpVault(mac);
  auto totp = *mac.store->add(draft("A"), false);
  auto hotpDraft = draft("B", secretFor(2));
  hotpDraft.kind = VaultOTPKind::hotp;
  hotpDraft.period.reset();
  hotpDraft.counter = VaultJSON::maxInteger - 1;
  auto hotp = *mac.store->add(hotpDraft, false);
  auto waiting = mac.store->unsentChangeCount();

  EXPECT_EQ(mac.store->advanceCounter(totp).error(), VaultStoreError::invalid(VaultItemError::invalid("counter")));
  EXPECT_TRUE(mac.loggedContaining("advance counter refused (invalid counter; not an HOTP code)"));
  EXPECT_EQ(*mac.store->advanceCounter(hotp), VaultJSON::maxInteger);
  EXPECT_FALSE(mac.store->advanceCounter(hotp));
  EXPECT_TRUE(mac.loggedContaining("; counter at its limit)"));
  EXPECT_FALSE(mac.store->edit(totp, std::string(257, 'x'), "me"));
  EXPECT_TRUE(mac.store->edit(totp, std::string(256, 'x'), "me"));
  EXPECT_EQ(mac.store->restore(totp).error(), VaultStoreError::notInTrash(shortHashHex(totp)));
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(totp));
  EXPECT_EQ(mac.store->moveToRecentlyDeleted(totp).error(), VaultStoreError::notFound(shortHashHex(totp)));
  EXPECT_TRUE(mac.loggedContaining("move to Recently deleted refused (item " + shortHashHex(totp) +
                                   " not found; in Recently deleted)"));
  EXPECT_EQ(mac.store->unsentChangeCount(), waiting);  // each item still has one waiting write
}

TEST_F(VaultStoreTest, AddRefusesALiveDuplicateAndTheItemLimit) {
  setUpVault(mac, 2);
  auto first = *mac.store->add(draft("A"), false);
  auto dup = mac.store->add(draft("Other name"), false);
  EXPECT_EQ(dup.error(), VaultStoreError::duplicate(first, "A"));
  EXPECT_TRUE(mac.logged("Halvo Codes: add refused (duplicate; duplicate of item " + shortHashHex(first) + ")"));
  ASSERT_TRUE(mac.store->add(draft("Other name"), true));
  EXPECT_EQ(mac.store->add(draft("C", secretFor(3)), false).error(), VaultStoreError::limitReached(2));
}

TEST_F(VaultStoreTest, ImportSkipsRepeatsAndCountsLikelyDuplicates) {
  setUpVault(mac);
  ASSERT_TRUE(mac.store->add(draft("x"), false));
  auto a = draft("x");
  auto aOther = draft("x");
  aOther.account = "z";
  auto b = draft("p", secretFor(9));
  auto result = mac.store->importCodes({a, aOther, b, b});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->ids.size(), 2u);
  EXPECT_EQ(result->repeats, 2);
  EXPECT_EQ(result->likelyDuplicates, 1);
  EXPECT_TRUE(mac.logged("Halvo Codes: import of 4: 2 added, 2 repeats skipped, 1 likely duplicates"));
}

// ---- reopening ----

TEST_F(VaultStoreTest, ReopeningShowsTheSameItemsAndWaitingWrites) {
  setUpVault(mac);
  auto a = *mac.store->add(draft("A"), false);
  auto b = *mac.store->add(draft("B", secretFor(1)), false);
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(b));
  loop.runUntilIdle();
  auto items = mac.store->items();
  makeStore(mac);
  load(mac);
  ASSERT_TRUE(mac.store->status().is(Case::ready));
  ASSERT_EQ(mac.store->items().size(), items.size());
  EXPECT_EQ(*mac.store->items().at(a), *items.at(a));
  EXPECT_EQ(*mac.store->items().at(b), *items.at(b));
  EXPECT_TRUE(mac.loggedContaining("Halvo Codes: ready, 1 codes, 1 in Recently deleted, 2 waiting"));
}

// A vault this large keeps its items in a block of memory mapped for it, given back when
// the last item of the store that read it goes.
TEST_F(VaultStoreTest, ALargeVaultReopensWhole) {
  setUpVault(mac);
  std::vector<VaultOTPDraft> drafts;
  for (int i = 0; i < 4000; ++i) drafts.push_back(draft("Code " + std::to_string(i), secretFor(i)));
  ASSERT_TRUE(mac.store->importCodes(drafts));
  loop.runUntilIdle();
  auto items = mac.store->items();
  ASSERT_EQ(items.size(), 4000u);
  for (int round = 0; round < 2; ++round) {
    makeStore(mac);
    load(mac);
    ASSERT_TRUE(mac.store->status().is(Case::ready)) << round;
    ASSERT_EQ(mac.store->items().size(), items.size()) << round;
    for (const auto& [id, item] : items) ASSERT_EQ(*mac.store->items().at(id), *item) << round;
  }
  // Items kept past the store that read them still read.
  auto kept = mac.store->items();
  makeStore(mac);
  for (const auto& [id, item] : items) ASSERT_EQ(*kept.at(id), *item);
}

TEST_F(VaultStoreTest, RowsThatBreakTheFileRulesAreShownDamagedAndKept) {
  setUpVault(mac);
  auto id = *mac.store->add(draft("A"), false);
  loop.runUntilIdle();
  auto vaultId = mac.store->binding()->vaultId;
  VaultCacheFile file(mac.folder);
  struct Row {
    std::string name;
    std::function<void(VaultCacheContents&)> tamper;
    std::string text;
  };
  std::vector<Row> rows = {
      {"two unsent writes", [&](VaultCacheContents& c) { auto op = c.outbox[0]; op.opId = randomData(16); c.outbox.push_back(op); },
       "several unsent writes"},
      {"a write out of order", [&](VaultCacheContents& c) { c.outbox[0].baseRevision = 3; },
       "write based on revision 3, expected 0"},
  };
  auto original = file.read(vaultId).contents;
  for (const auto& row : rows) {
    auto contents = original;
    row.tamper(contents);
    ASSERT_TRUE(file.write(contents));
    makeStore(mac);
    load(mac);
    ASSERT_TRUE(mac.store->status().is(Case::ready)) << row.name;
    auto item = mac.store->item(id);
    ASSERT_TRUE(item) << row.name;
    auto* damaged = std::get_if<VaultDamagedItem>(&item->content);
    ASSERT_TRUE(damaged) << row.name;
    EXPECT_EQ(damaged->detail, row.text) << row.name;
    // The file is not rewritten by opening.
    EXPECT_EQ(file.read(vaultId).contents, contents) << row.name;
  }
}

// Rows lie in the file in the order they were made, not by id: opening groups them by id
// and judges each id in id order, whatever the order, the lengths of the ids or the seen
// revisions around them; a waiting write then judges its item again.
TEST_F(VaultStoreTest, ShuffledRowsAreJudgedByIdInIdOrder) {
  setUpVault(mac);
  std::vector<Bytes> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(*mac.store->add(draft("C" + std::to_string(i), secretFor(i)), false));
  loop.runUntilIdle();
  auto vaultId = mac.store->binding()->vaultId;
  VaultCacheFile file(mac.folder);
  auto contents = file.read(vaultId).contents;
  std::vector<VaultRow> rows;
  platform::BytesMap<VaultOutboxOp> ops;
  for (const auto& op : contents.outbox) {
    rows.push_back(VaultRow{op.itemId, 1, op.epoch, op.blob, op.state, op.madeAt});
    ops.emplace(op.itemId, op);
  }
  contents.outbox = {};
  platform::BytesMap<std::string> refusedText;   // what each refused id shows
  platform::BytesMap<std::string> failedText;    // ids whose blob fails to open
  platform::BytesMap<std::string> outboxRefusal;  // ids a waiting write makes damaged again
  auto problem = [](const VaultRecordProblem& p) { return p.description(); };
  rows.push_back(rows[2]);
  refusedText[ids[2]] = problem(VaultRecordProblem::duplicateRows());
  contents.highestSeen[hexString(ids[3])] = 5;
  refusedText[ids[3]] = problem(VaultRecordProblem::belowSeen(1, 5));
  contents.highestSeen[hexString(ids[4])] = 1;  // not below: opens
  contents.highestSeen["00"] = 9;
  contents.highestSeen["zz"] = 9;
  contents.highestSeen[hexString(randomData(16))] = 9;
  // Ids longer and shorter than sixteen bytes, starting as others do.
  auto longer = ids[5];
  longer.push_back(0);
  auto shorter = Bytes(ids[6].begin(), ids[6].end() - 1);
  auto zeros = Bytes(16, 0);
  auto zerosShort = Bytes(15, 0);
  for (const auto& odd : {longer, shorter, zeros, zerosShort}) {
    auto row = rows[0];
    row.itemId = odd;
    rows.push_back(row);
    if (odd.size() != 16) {
      refusedText[odd] = problem(VaultRecordProblem::itemId(static_cast<std::int64_t>(odd.size())));
    } else {
      failedText[odd] = "";  // another id's blob
    }
  }
  rows[7].blob.back() ^= 1;
  failedText[ids[7]] = "";
  // A waiting write that does not follow its row.
  contents.outbox.push_back(ops.at(ids[8]));
  outboxRefusal[ids[8]] = problem(VaultRecordProblem::outOfOrder(0, 1));
  std::shuffle(rows.begin(), rows.end(), std::mt19937(3));
  contents.rows = VaultRowList(rows);
  ASSERT_TRUE(file.write(contents));

  mac.lines.clear();
  makeStore(mac);
  load(mac);
  ASSERT_TRUE(mac.store->status().is(Case::ready));
  platform::BytesSet all(ids.begin(), ids.end());
  for (const auto& [id, text] : refusedText) all.insert(id);
  for (const auto& [id, text] : failedText) all.insert(id);
  ASSERT_EQ(mac.store->items().size(), all.size());
  std::vector<std::string> expectedLines;
  for (const auto& id : all) {
    auto item = mac.store->item(id);
    ASSERT_TRUE(item) << hexString(id);
    auto* damaged = std::get_if<VaultDamagedItem>(&item->content);
    if (refusedText.contains(id)) {
      ASSERT_TRUE(damaged) << hexString(id);
      EXPECT_EQ(damaged->detail, refusedText[id]);
      expectedLines.push_back("Halvo Codes: item " + shortHashHex(id) + " in the codes file refused (" + refusedText[id] +
                              "); shown as damaged, kept");
    } else if (failedText.contains(id)) {
      ASSERT_TRUE(damaged) << hexString(id);
      expectedLines.push_back("Halvo Codes: item " + shortHashHex(id) + " failed to open (" + damaged->detail +
                              "); shown as damaged, kept");
    } else if (outboxRefusal.contains(id)) {
      ASSERT_TRUE(damaged) << hexString(id);
      EXPECT_EQ(damaged->detail, outboxRefusal[id]);
    } else {
      ASSERT_TRUE(item->otp()) << hexString(id);
      auto index = std::find(ids.begin(), ids.end(), id) - ids.begin();
      EXPECT_EQ(item->otp()->issuer, "C" + std::to_string(index));
    }
  }
  for (const auto& [id, text] : outboxRefusal) {
    expectedLines.push_back("Halvo Codes: item " + shortHashHex(id) + " in the codes file refused (" + text +
                            "); shown as damaged, kept");
  }
  std::vector<std::string> itemLines;
  for (const auto& line : mac.lines) {
    if (line.starts_with("Halvo Codes: item ")) itemLines.push_back(line);
  }
  EXPECT_EQ(itemLines, expectedLines);
  EXPECT_TRUE(mac.logged("Halvo Codes: ready, " + std::to_string(mac.store->liveItems().size()) + " codes, " +
                         std::to_string(mac.store->trashedItems().size()) + " in Recently deleted, 1 waiting"));
}

// Own deletions verify against this Mac's own key, which the trusted map never holds.
TEST_F(VaultStoreTest, AnOwnDeletionIsWrittenAndReadBackWithNoTrustedDevices) {
  setUpVault(mac);
  auto id = *mac.store->add(draft("A"), false);
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(id));
  ASSERT_TRUE(mac.store->deleteNow(id)) << mac.lines.back();
  auto item = mac.store->item(id);
  ASSERT_TRUE(item && item->tombstone());
  EXPECT_TRUE(mac.store->cache()->outbox.back().personConfirmed);
  loop.runUntilIdle();
  makeStore(mac);
  load(mac);
  auto reread = mac.store->item(id);
  ASSERT_TRUE(reread);
  EXPECT_TRUE(reread->tombstone()) << (std::holds_alternative<VaultDamagedItem>(reread->content)
                                           ? std::get<VaultDamagedItem>(reread->content).detail
                                           : "");
}

// A delete authorisation that cannot be signed refuses the deletion and leaves the item.
TEST_F(VaultStoreTest, ADeleteAuthorisationThatCannotBeSignedRefusesTheDeletion) {
  mac.sign = [](const platform::Ed25519PrivateKey&, ByteView) -> platform::CryptoResult<Bytes> {
    return std::unexpected(platform::CryptoError::internalFailure);
  };
  setUpVault(mac);
  auto id = *mac.store->add(draft("Doomed"), false);
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(id));
  const auto before = mac.store->cache()->outbox.size();
  auto deleted = mac.store->deleteNow(id);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), VaultStoreError::sealFailed("delete-auth signature: internalFailure"));
  ASSERT_FALSE(mac.lines.empty());
  EXPECT_TRUE(mac.lines.back().ends_with("refused (seal: delete-auth signature: internalFailure)")) << mac.lines.back();
  auto item = mac.store->item(id);
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->tombstone());
  EXPECT_EQ(mac.store->cache()->outbox.size(), before) << "nothing written";
}

// Opening raises the clock from the codes' field stamps, passing over one more than a day
// ahead; a login's stamps leave the clock as the file has it.
TEST_F(VaultStoreTest, OpeningRaisesTheClockFromTheCodesStampsOnly) {
  setUpVault(mac);
  const auto now = mac.store->nowMs();
  const auto hour = 3'600'000LL;
  auto code = *mac.store->add(draft("Example"), false);
  auto otp = *mac.store->items().at(code)->otp();
  for (auto& c : otp.clocks) c = VaultHLCStamp{now + hour, 1, "other"};
  otp.clocks[0] = VaultHLCStamp{now + 25 * hour, 9, "other"};
  otp.clocks[2] = VaultHLCStamp{now + 23 * hour, 3, "other"};
  PasswordsLoginItem login;
  login.createdAt = now;
  login.origin = VaultJSON::object({{"via", VaultJSON::text("manual")}, {"at", VaultJSON::integer(now)}});
  login.title = "Example";
  login.sortKey = "m";
  for (auto& c : login.clocks) c = VaultHLCStamp{now + 24 * hour, 7, "other"};
  auto loginId = randomData(16);
  ASSERT_TRUE(mac.store->mutate("stamp ahead", [&](VaultStore::Stage& stage) -> VaultStore::Result<> {
    if (auto r = mac.store->writeItem(stage, code, otp, false, "stamped"); !r) return r;
    return mac.store->writeItem(stage, loginId, login, false, "saved as a login");
  }));
  loop.runUntilIdle();
  VaultCacheFile file(mac.folder);
  auto contents = file.read(mac.store->binding()->vaultId).contents;
  contents.hlc = VaultHLC{};
  ASSERT_TRUE(file.write(contents));
  makeStore(mac);
  load(mac);
  ASSERT_TRUE(mac.store->items().at(loginId)->login());
  EXPECT_EQ(mac.store->cache()->hlc, (VaultHLC{now + 23 * hour, 3}))
      << "25 hours ahead passes, 23 hours ahead raises, the login's 24 hours counts not";
}

TEST_F(VaultStoreTest, ThePurgeDeletesWhatWasTrashedThirtyDaysAgoAndNoLater) {
  setUpVault(mac);
  auto old = *mac.store->add(draft("Old"), false);
  auto young = *mac.store->add(draft("Young", secretFor(4)), false);
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(old));
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(young));
  clock.advance(std::chrono::milliseconds(2592000000 - 1));
  EXPECT_EQ(mac.store->purgeExpiredTrash(), 1);
  EXPECT_TRUE(mac.store->item(old)->tombstone());
  EXPECT_FALSE(mac.store->item(young)->tombstone());
  EXPECT_FALSE(mac.store->cache()->outbox.back().personConfirmed);
}

TEST_F(VaultStoreTest, TheFirstCloudKeyStoredIsTheOneKept) {
  setUpVault(mac, 1);
  ASSERT_TRUE(mac.store->add(draft("A"), false));  // the item limit does not hold the Cloud key back
  CloudKey first{12, randomData(32)};
  auto kept = mac.store->storeCloudKey(first);
  ASSERT_TRUE(kept) << kept.error().description();
  EXPECT_EQ(*kept, first);
  EXPECT_TRUE(mac.loggedContaining(" stored the Cloud key, epoch 12 (revision 1, 2 waiting)"));
  int fired = 0;
  auto sub = mac.store->changes().connect([&] { ++fired; });
  auto again = mac.store->storeCloudKey(CloudKey{13, randomData(32)});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, first);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(mac.store->cloudKeys(), std::vector<CloudKey>{first});
}

// ---- set-up and removal ----

TEST_F(VaultStoreTest, ASetUpThatCannotReachTheKeychainLeavesNoFileAndCanBeRetried) {
  makeStore(mac);
  load(mac);
  auto recovery = mac.store->setUp();
  ASSERT_TRUE(recovery);
  mac.keys->setMode(InMemoryKeyStore::Mode::locked());
  auto failed = await([&](VaultStore::Done d) { mac.store->finishSetup(d); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, VaultStoreError::Case::keychain);
  EXPECT_TRUE(mac.store->status().is(Case::notSetUp));
  EXPECT_TRUE(std::filesystem::is_empty(mac.folder));
  mac.keys->setMode(InMemoryKeyStore::Mode::normal());
  ASSERT_TRUE(await([&](VaultStore::Done d) { mac.store->finishSetup(d); }));
  EXPECT_TRUE(mac.store->status().is(Case::ready));
}

TEST_F(VaultStoreTest, RemovingTwiceFinishesWhatTheFirstLeft) {
  setUpVault(mac);
  auto binding = *mac.store->binding();
  ASSERT_TRUE(await([&](VaultStore::Done d) { mac.store->removeVault(binding, d); }));
  EXPECT_TRUE(mac.store->status().is(Case::notSetUp));
  EXPECT_TRUE(mac.logged("Halvo Codes: vault " + shortHashHex(binding.vaultId) + " removed from this Mac"));
  ASSERT_TRUE(await([&](VaultStore::Done d) { mac.store->removeVault(binding, d); }));
  EXPECT_TRUE(mac.logged("Halvo Codes: what a removal left of vault " + shortHashHex(binding.vaultId) +
                         " is gone (keys and cache file)"));
  EXPECT_FALSE(await([&](VaultStore::Done d) { mac.store->removeFromThisMac(d); }));
  EXPECT_TRUE(mac.keys->items().empty());
}

TEST_F(VaultStoreTest, ASecondLifecycleCallWaitsForTheFirst) {
  makeStore(mac);
  std::vector<std::string> order;
  int fired = 0;
  auto sub = mac.store->changes().connect([&] { ++fired; });
  mac.store->lifecycle(
      "first", false,
      [&](VaultStore::Done done) {
        order.push_back("first starts");
        loop.post([&, done] {
          order.push_back("first ends");
          done({});
        });
      },
      [&](VaultStore::Result<>) { order.push_back("first done"); });
  EXPECT_EQ(mac.store->add(draft("A"), false).error(), VaultStoreError::busy("add"));
  // Whose keys are trusted waits too: the step running may be a join or a removal.
  EXPECT_EQ(mac.store->trustDeviceKeys({}).error(), VaultStoreError::busy("trust device keys"));
  mac.store->lifecycle(
      "second", false,
      [&](VaultStore::Done done) {
        order.push_back("second starts");
        done({});
      },
      [&](VaultStore::Result<>) { order.push_back("second done"); });
  loop.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"first starts", "first ends", "first done", "second starts", "second done"}));
  EXPECT_EQ(fired, 2);
}

// Two steps wait behind a first; as the first ends, a third takes the gate before the woken
// waiter runs. The waiter waits again ahead of the one that came after it, and is not
// refused for what the gate checks on arrival, here a log line being delivered as it wakes.
TEST_F(VaultStoreTest, AWaiterWokenWhileTheGateIsTakenAgainKeepsItsPlaceAndIsNotCheckedAgain) {
  struct Waking {
    const char* name;
    bool duringLogLine;  // else woken on a turn of the loop of its own
  } cases[] = {{"on the loop", false}, {"during a log line", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeStore(mac);
    std::vector<std::string> order;
    VaultStore::Done firstEnds, thirdEnds;
    const auto step = [&order](std::string name, VaultStore::Done* held) {
      return [&order, name, held](VaultStore::Done d) {
        order.push_back(name + " starts");
        if (held) {
          *held = std::move(d);
        } else {
          d({});
        }
      };
    };
    const auto answer = [&order](std::string name) {
      return [&order, name](VaultStore::Result<> r) { order.push_back(name + (r ? " done" : " refused")); };
    };
    mac.store->lifecycle("first", false, step("first", &firstEnds), [&](VaultStore::Result<>) {
      order.push_back("first done");
      mac.store->lifecycle("third", false, step("third", &thirdEnds), answer("third"));
    });
    mac.store->lifecycle("second", false, step("second", nullptr), answer("second"));
    mac.store->lifecycle("fourth", false, step("fourth", nullptr), answer("fourth"));
    ASSERT_TRUE(firstEnds);
    firstEnds({});  // the second is woken, the third already holds the gate
    if (c.duringLogLine) {
      mac.onLine = [&](const std::string&) {
        mac.onLine = nullptr;
        loop.runUntilIdle();
      };
      EXPECT_FALSE(mac.store->add(draft("A"), false));  // refused busy, with a line
      mac.onLine = nullptr;
    }
    loop.runUntilIdle();
    ASSERT_TRUE(thirdEnds);
    thirdEnds({});
    loop.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"first starts", "first done", "third starts", "third done",
                                               "second starts", "second done", "fourth starts", "fourth done"}));
  }
}

}  // namespace
}  // namespace halvo::testing

namespace halvo::testing {
namespace {

// ---- this Mac's own vault brought into a joined one ----

TEST_F(VaultStoreTest, ThisMacsOwnCodesAreReadBesideAndBroughtIntoTheJoinedVault) {
  setUpVault(mac);
  auto a = *mac.store->add(draft("Own A"), false);
  auto b = *mac.store->add(draft("Own B", secretFor(8)), false);
  loop.runUntilIdle();
  auto ownVault = mac.store->binding()->vaultId;
  auto ownStore = mac.store;

  // The joined vault, on the same Mac: its own binding and codes file beside the own ones.
  auto binding = *mac.store->binding();
  binding.vaultId = randomData(16);
  auto key = *VaultKey::make(1, randomData(32));
  VaultKeyring keyring(*mac.keys, [](std::string) {});
  ASSERT_TRUE(keyAnswer(keyring.save(binding, {key}, randomData(32), randomData(32))));
  ASSERT_TRUE(VaultCacheFile(mac.folder).write(VaultCacheContents::fresh(binding.vaultId, 1, key.keyCheck(binding.vaultId))));
  auto joined = makeStore(mac);
  ASSERT_TRUE(await([&](VaultStore::Done d) {
    joined->lifecycle(
        "load", false, [&](VaultStore::Done step) { joined->open(account, binding.vaultId, [step] { step({}); }); }, d);
  }));
  ASSERT_TRUE(joined->status().is(VaultStoreStatus::Case::ready));
  mac.lines.clear();

  std::optional<VaultOwnRead> read;
  joined->readOwnVault(ownVault, [&](VaultOwnRead r) { read = std::move(r); });
  loop.runUntilIdle();
  ASSERT_TRUE(read);
  ASSERT_EQ(read->kind, VaultOwnRead::Case::vault);
  EXPECT_EQ(read->vault->items.size(), 2u);
  ASSERT_FALSE(mac.lines.empty());
  for (const auto& line : mac.lines) EXPECT_TRUE(line.ends_with(" (this Mac's own vault, read to bring its codes in)")) << line;

  auto plan = joined->bringCodesIn(*read->vault);
  ASSERT_TRUE(plan) << plan.error().description();
  EXPECT_EQ(plan->writes.size(), 2u);
  EXPECT_EQ(joined->liveItems().size(), 2u);
  EXPECT_TRUE(mac.loggedContaining("this Mac's codes from vault " + shortHashHex(ownVault) + " brought in (0 merged, 2 added"));
  // A second time finds them already in and writes nothing.
  auto again = joined->bringCodesIn(*read->vault);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->isEmpty());
  EXPECT_TRUE(mac.loggedContaining("were already in ("));
  (void)a;
  (void)b;

  // The own vault itself cannot take its own codes.
  auto refused = ownStore->bringCodesIn(*read->vault);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, VaultStoreError::Case::notReady);
  EXPECT_TRUE(mac.loggedContaining("; this store does not hold the joined vault)"));
}

}  // namespace
}  // namespace halvo::testing
