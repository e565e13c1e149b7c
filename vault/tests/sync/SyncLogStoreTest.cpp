// The on-disk log: staging and publishing under manifest generations, loading against the
// pin with every integrity value, damaged frames and manifests, the legacy file, setting
// aside with its evidence housekeeping and warnings, sweeping, two writers of one folder,
// and a crash at every step of a publish and of a set-aside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/Uuid.hpp"
#include "platform/crypto/Base64.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/sync/SyncLogChain.hpp"
#include "vault/sync/SyncLogStore.hpp"

using namespace halvo;
using namespace halvo::testing;
namespace fs = std::filesystem;

namespace {

// The real calls, until a chosen mutating call: that one and every later one fail as if
// the process had died there.
class CrashingDisk final : public SyncLogDisk {
 public:
  // The index counts from 0. With crashAt = 2 the calls numbered 0 and 1 go through and the third
  // fails.
  int crashAt = -1;  // the index of the mutating call that fails; -1 never
  int calls = 0;
  // Exactly crashAt successful calls leave calls equal to crashAt, which is not yet a crash. The
  // loops below rely on this: a run that never reaches the chosen index ran to its end, and the
  // loop can stop there.
  bool crashed() const { return crashAt >= 0 && calls > crashAt; }

  // Failures are negative errno values, the convention both test disks keep. The -EIO here stands
  // for whatever a dead process would have left undone.
  int createExclusive(const fs::path& p) override { return step() ? real.createExclusive(p) : -EIO; }
  // Opening, reading, listing and closing never fail by the crash. The code under test may still
  // look at the folder after it, but it can no longer change it.
  int openRead(const fs::path& p) override { return real.openRead(p); }
  int openFolder(const fs::path& p) override { return real.openFolder(p); }
  std::int64_t write(int fd, const std::uint8_t* b, std::size_t n) override { return step() ? real.write(fd, b, n) : -EIO; }
  std::int64_t read(int fd, std::uint8_t* b, std::size_t n) override { return real.read(fd, b, n); }
  int sync(int fd) override { return step() ? real.sync(fd) : -EIO; }
  int close(int fd) override { return real.close(fd); }
  int rename(const fs::path& a, const fs::path& b) override { return step() ? real.rename(a, b) : -EIO; }
  // An unlink fails once the crash has happened but does not count as a step, so no run crashes
  // exactly at an unlink. The loops over k therefore advance through the other mutating calls, and
  // a file due for removal after the crash stays on disk.
  int unlink(const fs::path& p) override { return crashed() ? -EIO : real.unlink(p); }
  int makeFolder(const fs::path& p) override { return step() ? real.makeFolder(p) : -EIO; }
  int removeTree(const fs::path& p) override { return step() ? real.removeTree(p) : -EIO; }
  bool exists(const fs::path& p) override { return real.exists(p); }
  std::vector<std::string> list(const fs::path& f) override { return real.list(f); }

 private:
  // The order matters: with crashAt negative the counter is not touched at all. Otherwise it goes
  // up on failing calls too, so once past crashAt it stays past it and every later step fails as
  // well.
  bool step() { return crashAt < 0 || calls++ < crashAt; }
  PosixSyncLogDisk real;
};

// The real calls, with chosen ones failing with a chosen errno.
class FaultDisk final : public SyncLogDisk {
 public:
  int renameErrno = 0;        // every rename
  int openAsideErrno = 0;     // opening an aside folder to flush it
  bool unlinkKeeps = false;   // an unlink that reports success and leaves the file
  // Tests set this to a descriptor they read from a stage. The real close still runs first, so the
  // simulated failure leaks no descriptor into the rest of the test run.
  int closeFailsFd = -1;      // this descriptor's close fails with EIO (and closes it)
  std::vector<std::string> trace;  // "close <fd>" and "read <name>", in call order

  int createExclusive(const fs::path& p) override { return real.createExclusive(p); }
  int openRead(const fs::path& p) override {
    trace.push_back("read " + p.filename().string());
    return real.openRead(p);
  }
  int openFolder(const fs::path& p) override {
    // Matching the name's prefix lets the store's own folder open as usual, so the failure hits
    // the flush of the evidence folder and nothing before it.
    return openAsideErrno && p.filename().string().starts_with("aside-") ? -openAsideErrno : real.openFolder(p);
  }
  std::int64_t write(int fd, const std::uint8_t* b, std::size_t n) override { return real.write(fd, b, n); }
  std::int64_t read(int fd, std::uint8_t* b, std::size_t n) override { return real.read(fd, b, n); }
  int sync(int fd) override { return real.sync(fd); }
  int close(int fd) override {
    trace.push_back("close " + std::to_string(fd));
    int r = real.close(fd);
    return fd == closeFailsFd ? -EIO : r;
  }
  int rename(const fs::path& a, const fs::path& b) override { return renameErrno ? -renameErrno : real.rename(a, b); }
  // Reporting success while the file stays makes the caller find out for itself that the removal
  // had no effect. The "clear" case further down depends on it.
  int unlink(const fs::path& p) override { return unlinkKeeps ? 0 : real.unlink(p); }
  int makeFolder(const fs::path& p) override { return real.makeFolder(p); }
  int removeTree(const fs::path& p) override { return real.removeTree(p); }
  bool exists(const fs::path& p) override { return real.exists(p); }
  std::vector<std::string> list(const fs::path& f) override { return real.list(f); }

 private:
  PosixSyncLogDisk real;
};

// Each test gets its own folder, a chain of entries for one vault, and a store on the real disk.
// Most checks write through a store and read back through loaded(), which sees just what reached
// the disk.
class SyncLogStoreTest : public ::testing::Test {
 protected:
  // The members are initialised in the order they are declared. The store comes last because it
  // takes the folder, the chain's vault id and the disk, which must exist by then.
  fs::path parent = freshFolder();
  SyncLogChain chain{Bytes(16, 0xaa)};
  std::shared_ptr<PosixSyncLogDisk> posix = std::make_shared<PosixSyncLogDisk>();
  SyncLogFolder store{parent, chain.vaultId(), posix};

  // The stage is opened against the generation just read, with 0 standing for a folder that has no
  // manifest yet. Each successful call raises the generation by one, which several tests count on.
  // The ASSERTs leave this helper and not the calling test, so a failure here is recorded while
  // the test goes on.
  void publish(SyncLogFolder& s, const std::vector<SyncLogEntry>& entries, bool replacing = false) {
    auto m = s.readManifest();
    ASSERT_TRUE(m);
    auto stage = s.stage(*m ? std::optional((*m)->generation) : std::optional<std::uint64_t>(0));
    ASSERT_TRUE(stage) << stage.error().description();
    ASSERT_TRUE(s.appendEntries(entries, *stage));
    auto published = s.publish(*stage, replacing);
    ASSERT_TRUE(published) << published.error().description();
  }
  // Loading goes through a new SyncLogFolder, so nothing the publishing store holds in memory can
  // hide what is on disk. The result is flattened to one string so that a test can compare any
  // outcome. The call is not a pure read: a load also moves a legacy file into the new format.
  std::string loaded(const std::optional<SyncHead>& pin) {
    SyncLogFolder fresh(parent, chain.vaultId(), posix);
    auto l = fresh.load(pin);
    switch (l.kind) {
      case SyncLogStoreLoad::Case::verified: return "verified at " + std::to_string(*l.state->headSeq);
      case SyncLogStoreLoad::Case::empty: return "empty";
      case SyncLogStoreLoad::Case::integrity: return l.integrity.description();
      case SyncLogStoreLoad::Case::updateRequired: return l.text;
      case SyncLogStoreLoad::Case::newerFormat: return "newer " + std::to_string(l.version);
      case SyncLogStoreLoad::Case::storage: return l.error.description();
    }
    return {};
  }
  // The seq doubles as the index into the chain, whose entries start at 0 without gaps. The chain
  // must have grown past it: pinAt(2) needs at least three entries.
  SyncHead pinAt(std::uint64_t seq) { return {seq, chain.entries()[seq].body.hash}; }
  // Returns the first match in directory order, which is unspecified, so the caller must know that
  // one match exists at most. No match gives an empty path, which callers check before using it.
  fs::path only(const std::string& prefix) {
    for (const auto& e : fs::directory_iterator(store.folder()))
      if (e.path().filename().string().starts_with(prefix)) return e.path();
    return {};
  }
  std::vector<fs::path> all(const std::string& prefix) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(store.folder()))
      if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    return out;
  }
  // A live log of two segments, entries 0 and 1; the names of its segments.
  std::vector<std::string> twoSegments() {
    chain.grow(2);
    publish(store, {chain.entries()[0]});
    publish(store, {chain.entries()[1]});
    return segmentNames();
  }
  std::vector<std::string> segmentNames() {
    auto m = store.readManifest();
    std::vector<std::string> names;
    for (const auto& s : (*m)->segments) names.push_back(s.name);
    return names;
  }
  // Set-aside tests look for the text of this reason, "entry at the pin seq 1 has another hash",
  // in a later load. That shows the reason was stored on disk with the log.
  const SyncLogIntegrity reason{SyncLogIntegrity::Case::pinMismatch, 0, 1, std::nullopt, {}};
  void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace

TEST_F(SyncLogStoreTest, ALogIsCheckedAgainstItsPin) {
  EXPECT_EQ(loaded(std::nullopt), "empty");
  // A pin with nothing stored is an integrity failure, while no pin and no entries is just a new
  // vault. The two must not be confused, or a deleted log would pass for a new one.
  EXPECT_EQ(loaded(SyncHead{5, Bytes(32, 0)}), "pin at seq 5 with no stored entries");
  chain.grow(3);
  publish(store, chain.entries());
  // Three entries carry seq 0 to 2, so the pin at 2 is the one that matches the end. The cases
  // after it take the pin away, put it one entry short, past the end, and at the right seq with
  // another hash.
  EXPECT_EQ(loaded(pinAt(2)), "verified at 2");
  EXPECT_EQ(loaded(std::nullopt), "3 entries without a pin");
  EXPECT_EQ(loaded(pinAt(1)), "1 entries after the pin at seq 1");
  EXPECT_EQ(loaded(SyncHead{5, Bytes(32, 0)}), "stored log ends at seq 2 before the pin at seq 5");
  EXPECT_EQ(loaded(SyncHead{2, Bytes(32, 9)}), "entry at the pin seq 2 has another hash");
  // A second segment goes on from the first.
  publish(store, chain.grow(2));
  EXPECT_EQ(loaded(pinAt(4)), "verified at 4");
  auto m = store.readManifest();
  // The first publish went from generation 0 to 1 and the second to 2. The new segment's name
  // carries the generation that added it, hence "seg-2-", and its range 3 to 4 follows on from the
  // last seq of the first segment.
  EXPECT_EQ((*m)->generation, 2u);
  ASSERT_EQ((*m)->segments.size(), 2u);
  EXPECT_EQ((*m)->segments[1].first, 3u);
  EXPECT_EQ((*m)->segments[1].last, 4u);
  EXPECT_TRUE((*m)->segments[1].name.starts_with("seg-2-"));
  // Replacing leaves one segment and removes the old files.
  auto oldName = (*m)->segments[0].name;
  // All five entries are written again as one segment, so the pin at 4 still verifies. The old
  // name is taken from the manifest read earlier, because the new manifest no longer lists it.
  publish(store, chain.entries(), true);
  EXPECT_EQ(loaded(pinAt(4)), "verified at 4");
  EXPECT_EQ((*store.readManifest())->segments.size(), 1u);
  EXPECT_FALSE(fs::exists(store.folder() / oldName));
  EXPECT_EQ(fs::status(store.folder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(SyncLogStoreTest, DamagedSegmentsAndManifests) {
  chain.grow(3);
  publish(store, chain.entries());
  auto segment = store.folder() / (*store.readManifest())->segments[0].name;
  const std::string good = readFile(segment);
  auto manifest = readFile(store.folder() / "manifest.json");
  struct Case {
    std::function<void()> damage;
    std::string text;
  };
  // A segment is a 32-byte header followed by frames, each a 4-byte big-endian length and then its
  // payload. If frame 0 held 500 bytes, frame 1 would start at 32 + 4 + 500 = 536. The lengths are
  // read from the undamaged copy, so the offsets hold whatever the file contains at the moment.
  auto frameStart = [&](int n) {  // the offset of frame n
    std::size_t at = 32;
    for (int k = 0; k < n; ++k) at += 4 + bigEndianUInt32(viewOf(good), at);
    return at;
  };
  // The first two cases differ in where the cut falls. Losing 3 bytes leaves the last frame
  // shorter than its length says. Cutting right at a frame boundary leaves two whole frames, and
  // the missing third shows only against the count in the manifest.
  for (const auto& c : std::vector<Case>{
           {[&] { writeFile(segment, good.substr(0, good.size() - 3)); }, "entry 2 failed: frame truncated"},
           {[&] { writeFile(segment, good.substr(0, frameStart(2))); }, "entry 2 failed: segment holds 2 entries, manifest says 3"},
           {[&] {
              std::string s = good;
              // The length 4 is passed explicitly because a string built from the literal alone
              // would end at its first zero byte and replace the field with nothing.
              s.replace(frameStart(1), 4, std::string("\0\0\0\0", 4));
              writeFile(segment, s);
            },
            "entry 1 failed: frame of 0 bytes"},
           {[&] {
              std::string s = good;
              // 0x2cf0 is 44 * 256 + 240 = 11504, one byte more than the largest frame allowed.
              // The length is refused as such, before the question of whether the file holds that
              // many bytes.
              s.replace(frameStart(1), 4, std::string("\0\0\x2c\xf0", 4));  // 11,504
              writeFile(segment, s);
            },
            "entry 1 failed: frame of 11504 bytes"},
           {[&] {
              std::string s = good;
              s[15] = 3;
              writeFile(segment, s);
            },
            "entry 0 failed: segment missing or wrong header"},
           {[&] {
              std::string s = good;
              // The 4 steps over the length field to the first byte of the payload. The frame
              // keeps its size, so it is read whole and fails at parsing.
              s[frameStart(1) + 4] = 'x';
              writeFile(segment, s);
            },
            "entry 1 failed: not JSON"},
           {[&] { fs::remove(segment); }, "entry 0 failed: segment missing or wrong header"},
       }) {
    c.damage();
    EXPECT_EQ(loaded(pinAt(2)), c.text);
    // Writing the good bytes back also recreates the file after the case that removed it, so the
    // cases do not depend on their order.
    writeFile(segment, good);
  }
  auto withV = [&](const std::string& v) {
    std::string m = manifest;
    // Five characters, the quotes, the v, the colon and the digit, are replaced in a fresh copy of
    // the original manifest. The changes therefore do not pile up from one call to the next.
    m.replace(m.find("\"v\":2"), 5, "\"v\":" + v);
    writeFile(store.folder() / "manifest.json", m);
  };
  withV("3");
  EXPECT_EQ(loaded(pinAt(2)), "newer 3");
  // Staging refuses a newer format too, even without an expected generation. Otherwise an older
  // program could publish over a log it cannot read.
  auto stageTooNew = store.stage(std::nullopt);
  ASSERT_FALSE(stageTooNew);
  EXPECT_EQ(stageTooNew.error().description(), "log written by a newer Halvo (version 3)");
  withV("1");
  EXPECT_EQ(loaded(pinAt(2)), "entry 0 failed: manifest: manifest unreadable");
  // A seq is unsigned, so a negative one makes the manifest unreadable; a count is a plain
  // integer, so a negative one is read and found not to match.
  struct Field {
    std::string from, to;
    std::optional<SyncHead> pin;
    std::string text;
  };
  // Without a pin the entry total is taken from the manifest, so the negative count shows up in
  // the text itself. With a pin the segment is read, its 3 entries are counted, and the mismatch
  // is reported at entry 3, the position after the last one read.
  for (const auto& f : std::vector<Field>{
           {"\"first\":0", "\"first\":-1", pinAt(2), "entry 0 failed: manifest: manifest unreadable"},
           {"\"last\":2", "\"last\":-2", std::nullopt, "entry 0 failed: manifest: manifest unreadable"},
           {"\"count\":3", "\"count\":-1", std::nullopt, "-1 entries without a pin"},
           {"\"count\":3", "\"count\":-1", pinAt(2), "entry 3 failed: segment holds 3 entries, manifest says -1"},
           {"\"count\":3", "\"count\":-9007199254740991", pinAt(0),
            "entry 3 failed: segment holds 3 entries, manifest says -9007199254740991"},
       }) {
    std::string m = manifest;
    ASSERT_NE(m.find(f.from), std::string::npos) << m;
    m.replace(m.find(f.from), f.from.size(), f.to);
    writeFile(store.folder() / "manifest.json", m);
    EXPECT_EQ(loaded(f.pin), f.text) << f.to;
  }
  {  // counts whose sum would not fit
    // The text between the brackets is the single segment's record, repeated here to 1101 records.
    // Each count is 2^53 - 1, so the sum is about 9.9e18, above the signed 64-bit limit of about
    // 9.2e18. Such a manifest has to be refused as a whole, since a wrapped sum could look like a
    // plausible total.
    auto open = manifest.find('[') + 1, close = manifest.find(']');
    std::string one = manifest.substr(open, close - open);
    one.replace(one.find("\"count\":3"), 9, "\"count\":9007199254740991");
    std::string list = one;
    for (int k = 0; k < 1100; ++k) list += "," + one;
    writeFile(store.folder() / "manifest.json", manifest.substr(0, open) + list + manifest.substr(close));
    EXPECT_EQ(loaded(std::nullopt), "entry 0 failed: manifest: manifest unreadable");
  }
  writeFile(store.folder() / "manifest.json", manifest);
  SyncLogFolder other(parent, chain.vaultId(), posix);
  fs::rename(store.folder(), parent / "moved");
  // The manifest copied here was restored to its good bytes a few lines above. What makes it
  // unreadable is that it names another vault than the store that loads it.
  SyncLogFolder foreign(parent, Bytes(16, 0xbb), posix);
  fs::create_directories(foreign.folder());
  fs::copy_file(parent / "moved" / "manifest.json", foreign.folder() / "manifest.json");
  EXPECT_EQ(foreign.load(std::nullopt).integrity.description(), "entry 0 failed: manifest: manifest unreadable");
}

TEST_F(SyncLogStoreTest, FramesHaveTheirBounds) {
  auto stage = store.stage(0);
  ASSERT_TRUE(stage);
  // The range is 1 to 11,503 bytes, both ends included. The accepted frame is a run of one letter,
  // so appending checks the size and leaves the content to the load.
  EXPECT_EQ(store.appendFrame({}, 0, std::nullopt, *stage).error().description(), "frame of 0 bytes");
  EXPECT_EQ(store.appendFrame(Bytes(11'504, 'a'), 0, std::nullopt, *stage).error().description(), "frame of 11504 bytes");
  EXPECT_TRUE(store.appendFrame(Bytes(11'503, 'a'), 0, std::nullopt, *stage));
  // An empty stage publishes nothing.
  auto empty = store.stage(0);
  ASSERT_TRUE(empty);
  ASSERT_TRUE(store.publish(*empty, false));
  EXPECT_FALSE(*store.readManifest());
  EXPECT_FALSE(fs::exists(empty->path));
  store.abandon(*stage);
}

TEST_F(SyncLogStoreTest, TwoStoresOfOneFolderPublishOnceAgainstOneGeneration) {
  chain.grow(2);
  publish(store, {chain.entries()[0]});
  SyncLogFolder second(parent, chain.vaultId(), posix);
  // Both stages are opened against generation 1 and both succeed, because staging reserves
  // nothing. The decision falls at publish: the first one moves the folder to generation 2, and
  // the second finds that its expected 1 no longer holds.
  auto a = store.stage(1);
  auto b = second.stage(1);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(store.appendEntries({chain.entries()[1]}, *a));
  ASSERT_TRUE(second.appendEntries({chain.entries()[1]}, *b));
  ASSERT_TRUE(store.publish(*a, false));
  auto late = second.publish(*b, false);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().description(), "another sync published first");
  EXPECT_FALSE(fs::exists(b->path));
  EXPECT_EQ(loaded(pinAt(1)), "verified at 1");
  EXPECT_EQ((*store.readManifest())->generation, 2u);
  // Here the generation is already out of date when the stage is asked for, so the refusal comes
  // before any entry is written.
  auto stale = second.stage(1);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, SyncLogStoreError::Case::superseded);
}

// Writers of one folder are kept apart by the manifest's generation alone: a lock held on
// the folder by someone else holds up none of the store's writes, and none of them fails.
TEST_F(SyncLogStoreTest, ALockHeldOnTheFolderHoldsUpNoWrite) {
  chain.grow(2);
  publish(store, {chain.entries()[0]});
  // An flock belongs to the open file description and not to the process. A store that opened the
  // folder and tried to lock it would therefore be held up by this descriptor even inside one
  // process, which makes the test meaningful on a single thread.
  const int held = ::open(store.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  publish(store, {chain.entries()[1]});
  EXPECT_EQ(loaded(pinAt(1)), "verified at 1");
  writeFile(store.folder() / "stage-stray.log", "x");
  store.sweepStrayFiles();
  EXPECT_FALSE(fs::exists(store.folder() / "stage-stray.log"));
  auto aside = store.setAside(reason);
  ASSERT_TRUE(aside) << aside.error().description();
  // A set-aside that succeeds may still carry a warning about evidence it could not move. Nothing
  // here means that the housekeeping finished as well.
  EXPECT_EQ(*aside, std::nullopt);
  EXPECT_EQ(store.housekeepEvidence(), std::nullopt);
  EXPECT_EQ(all("seg-").size(), 0u) << "the segments moved into the aside folder";
  ::close(held);
}

// A sweep at another store's load removes a stage still being written: that publish
// fails on the missing file and says so, and the log stays as it was.
TEST_F(SyncLogStoreTest, ASweepRemovesAStageStillBeingWrittenAndItsPublishFails) {
  chain.grow(2);
  publish(store, {chain.entries()[0]});
  auto stage = store.stage(1);
  ASSERT_TRUE(stage);
  ASSERT_TRUE(store.appendEntries({chain.entries()[1]}, *stage));
  SyncLogFolder(parent, chain.vaultId(), posix).sweepStrayFiles();
  EXPECT_FALSE(fs::exists(stage->path));
  auto published = store.publish(*stage, false);
  ASSERT_FALSE(published);
  // The kind is disk and not superseded: the generation still matches, and what fails is the work
  // on the file that is gone. A caller can tell this apart from losing to another writer.
  EXPECT_EQ(published.error().kind, SyncLogStoreError::Case::disk);
  EXPECT_EQ((*store.readManifest())->generation, 1u);
  EXPECT_EQ(loaded(pinAt(0)), "verified at 0");
  for (const auto& name : posix->list(store.folder())) EXPECT_FALSE(name.starts_with("seg-2-")) << name;
}

// A publish is done with its stage's descriptor before it reads the manifest, and a close
// that fails publishes nothing and leaves no file behind.
TEST_F(SyncLogStoreTest, APublishClosesItsStageBeforeReadingTheManifest) {
  chain.grow(2);
  publish(store, {chain.entries()[0]});
  for (bool closeFails : {false, true}) {
    SCOPED_TRACE(closeFails ? "close fails" : "close succeeds");
    auto disk = std::make_shared<FaultDisk>();
    SyncLogFolder traced(parent, chain.vaultId(), disk);
    auto stage = traced.stage(1);
    ASSERT_TRUE(stage);
    ASSERT_TRUE(traced.appendEntries({chain.entries()[1]}, *stage));
    // The number is copied now because publish clears the stage's descriptor, on failure as well
    // as on success. A failed close must not be repeated, since the number may already belong to
    // another file.
    int fd = *stage->fd;
    if (closeFails) disk->closeFailsFd = fd;
    // Staging reads the manifest too. Clearing the trace drops that read, so what remains was done
    // by publish.
    disk->trace.clear();
    auto published = traced.publish(*stage, false);
    EXPECT_FALSE(stage->fd);
    // The search takes the first close of this number. Later files may be given the same number
    // again, and their closes must not count for the stage's.
    auto closed = std::find(disk->trace.begin(), disk->trace.end(), "close " + std::to_string(fd));
    ASSERT_NE(closed, disk->trace.end());
    if (closeFails) {
      ASSERT_FALSE(published);
      EXPECT_EQ(published.error().description(), "close failed (errno 5)");
      EXPECT_EQ(std::count(disk->trace.begin(), disk->trace.end(), "read manifest.json"), 0);
      EXPECT_FALSE(fs::exists(stage->path));
      EXPECT_TRUE(all("seg-2-").empty());
      EXPECT_EQ((*store.readManifest())->generation, 1u);
      EXPECT_EQ(loaded(pinAt(0)), "verified at 0");
    } else {
      ASSERT_TRUE(published) << published.error().description();
      auto read = std::find(disk->trace.begin(), disk->trace.end(), "read manifest.json");
      ASSERT_NE(read, disk->trace.end());
      EXPECT_LT(closed - disk->trace.begin(), read - disk->trace.begin()) << "the stage was closed after the manifest read";
      EXPECT_EQ(loaded(pinAt(1)), "verified at 1");
      // The next round stages against generation 1. Publishing once more on the old folder would
      // give 3, so the folder is removed and the count starts again.
      fs::remove_all(store.folder());  // back to the one-entry log for the next case
      publish(store, {chain.entries()[0]});
    }
  }
}

TEST_F(SyncLogStoreTest, ACrashAtEveryStepOfAPublishLosesNoListedEntry) {
  chain.grow(2);
  publish(store, {chain.entries()[0]});
  // The loop has no fixed end: k grows until a publish needs fewer mutating calls than k + 1,
  // which is the run without a crash. New steps added to publishing are covered without touching
  // the test.
  for (int k = 0;; ++k) {
    auto disk = std::make_shared<CrashingDisk>();
    disk->crashAt = k;
    SyncLogFolder crashing(parent, chain.vaultId(), disk);
    auto stage = crashing.stage(std::nullopt);
    bool done = false;
    if (stage && crashing.appendEntries({chain.entries()[1]}, *stage)) done = crashing.publish(*stage, false).has_value();
    // A run that crashed before publish took over the descriptor leaves it open. It is closed
    // directly, as a process that dies would have its descriptors closed.
    if (stage && stage->fd) (void)::close(*stage->fd);
    if (!disk->crashed()) {
      ASSERT_TRUE(done);
      EXPECT_EQ(loaded(pinAt(1)), "verified at 1");
      break;
    }
    // Either the old log stands or the new one does; after a sweep nothing is left over.
    auto old = loaded(pinAt(0));
    auto now = loaded(pinAt(1));
    EXPECT_TRUE(old == "verified at 0" || now == "verified at 1") << "crash at " << k << ": " << old << " / " << now;
    SyncLogFolder(parent, chain.vaultId(), posix).sweepStrayFiles();
    for (const auto& e : fs::directory_iterator(store.folder())) {
      auto name = e.path().filename().string();
      EXPECT_FALSE(name.starts_with("stage-") || name.ends_with(".tmp")) << name;
    }
    // If the old log still stands, the next round can use it as it is. After a successful swap
    // entry 1 is already in the log and could not be appended again.
    if (now == "verified at 1") {  // published: put the old log back for the next step
      fs::remove_all(store.folder());
      publish(store, {chain.entries()[0]});
    }
  }
}

TEST_F(SyncLogStoreTest, SettingAsideKeepsTheEvidenceAndTheNextPublishEndsIt) {
  auto segments = twoSegments();
  std::string manifestBefore = readFile(store.folder() / "manifest.json");
  auto aside = store.setAside(reason);
  ASSERT_TRUE(aside) << aside.error().description();
  EXPECT_FALSE(*aside);
  EXPECT_EQ(loaded(pinAt(1)), "set aside earlier (entry at the pin seq 1 has another hash)");
  auto m = *store.readManifest();
  // Two publishes gave generation 2, and setting aside writes a manifest of its own with the next
  // number and no segments. A writer that staged before the set-aside therefore finds its
  // generation out of date.
  EXPECT_EQ(m->generation, 3u);
  EXPECT_TRUE(m->segments.empty());
  auto folder = only("aside-");
  ASSERT_FALSE(folder.empty());
  // The 6 is the length of "aside-"; the remaining 36 characters are the UUID.
  auto uuid = folder.filename().string().substr(6);
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_EQ(uuid, platform::Uuid::parse(uuid)->toString());  // upper case
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(readFile(folder / "manifest.json"), manifestBefore);
  EXPECT_FALSE(fs::exists(folder / "pending"));
  for (const auto& name : segments) {
    EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_FALSE(fs::exists(store.folder() / name)) << name;
  }

  // Already set aside: nothing is written, only housekeeping runs.
  std::string manifestAside = readFile(store.folder() / "manifest.json");
  ASSERT_TRUE(store.setAside(reason));
  EXPECT_EQ(readFile(store.folder() / "manifest.json"), manifestAside);
  EXPECT_EQ(all("aside-").size(), 1u);

  // The set-aside manifest lists no segments, so the whole chain is published from entry 0 as an
  // ordinary append, without replacing.
  publish(store, chain.entries());
  EXPECT_EQ(loaded(pinAt(1)), "verified at 1");
  EXPECT_TRUE(fs::exists(folder / segments[0]));  // evidence outlives the publish
}

TEST_F(SyncLogStoreTest, ACrashAtEveryStepOfASetAsideIsFinishedByTheNextHousekeeping) {
  auto segments = twoSegments();
  std::string manifestBefore = readFile(store.folder() / "manifest.json");
  // The segment names and the manifest are read again after each rebuild, because the checks
  // compare them with what that very log contained, and names from an earlier round need not come
  // back.
  auto reset = [&] {
    fs::remove_all(store.folder());
    publish(store, {chain.entries()[0]});
    publish(store, {chain.entries()[1]});
    segments = segmentNames();
    manifestBefore = readFile(store.folder() / "manifest.json");
  };
  for (int k = 0;; ++k) {
    auto disk = std::make_shared<CrashingDisk>();
    disk->crashAt = k;
    SyncLogFolder crashing(parent, chain.vaultId(), disk);
    auto result = crashing.setAside(reason);
    bool finished = !disk->crashed();
    // The next launch: housekeeping on a sound disk.
    SyncLogFolder next(parent, chain.vaultId(), posix);
    EXPECT_EQ(next.housekeepEvidence(), std::nullopt) << "crash at " << k;
    auto now = loaded(pinAt(1));
    if (now == "verified at 1") {
      // The old log stands whole; an aside folder made before the crash holds no segment.
      EXPECT_FALSE(result) << "crash at " << k;
      for (const auto& name : segments) EXPECT_TRUE(fs::exists(store.folder() / name)) << k << " " << name;
    } else {
      EXPECT_EQ(now, "set aside earlier (entry at the pin seq 1 has another hash)") << "crash at " << k;
      // Every segment the old manifest listed is in the aside folder beside its copy.
      fs::path holding;
      // An aside folder without a manifest copy is passed over, since it cannot say which segments
      // it should hold.
      for (const auto& a : all("aside-"))
        if (fs::exists(a / "manifest.json")) holding = a;
      ASSERT_FALSE(holding.empty()) << "crash at " << k;
      EXPECT_EQ(readFile(holding / "manifest.json"), manifestBefore) << "crash at " << k;
      for (const auto& name : segments) EXPECT_TRUE(fs::exists(holding / name)) << k << " " << name;
    }
    for (const auto& a : all("aside-")) EXPECT_FALSE(fs::exists(a / "pending")) << "crash at " << k;
    if (finished) {
      ASSERT_TRUE(result) << result.error().description();
      EXPECT_EQ(now, "set aside earlier (entry at the pin seq 1 has another hash)");
      break;
    }
    reset();
  }
}

TEST_F(SyncLogStoreTest, HousekeepingMovesOnlyWhatASetAsideLogListed) {
  // The log stays live throughout this test, so its own two segments appear both in the live
  // manifest and in the copies. Being live wins: housekeeping must leave them in place even where
  // an aside copy lists them.
  auto segments = twoSegments();
  auto read = store.readManifest();
  SyncLogManifest live = read->value();
  auto asideFolder = [&](const std::string& name, const std::string& manifest, bool pending) {
    fs::create_directories(store.folder() / name);
    writeFile(store.folder() / name / "manifest.json", manifest);
    if (pending) writeFile(store.folder() / name / "pending", "evidence housekeeping pending\n");
    return store.folder() / name;
  };
  // A copy naming the live segments and some that may never move.
  SyncLogManifest listed = live;
  // One name contains "..", one has a slash, and one lacks the "seg-" prefix. None of these may be
  // used as a file to move, whatever the copy says. "seg-9-gone.log" is a valid name with no file
  // behind it, and "seg-8-loose.log" is the one that should move.
  for (const char* name : {"seg-..-x.log", "seg-a/b.log", "other-1.log", "seg-9-gone.log", "seg-8-loose.log"})
    listed.segments.push_back({name, 0, 0, {}, 1, 1});
  writeFile(store.folder() / "seg-..-x.log", "x");
  writeFile(store.folder() / "other-1.log", "x");
  writeFile(store.folder() / "seg-8-loose.log", "x");
  auto a = asideFolder("aside-A", listed.encoded(), true);
  SyncLogManifest foreign = listed;
  foreign.vaultId = Bytes(16, 0xbb);
  auto b = asideFolder("aside-B", foreign.encoded(), false);
  auto c = asideFolder("aside-C", "not a manifest", true);

  EXPECT_EQ(store.housekeepEvidence(), std::nullopt);
  for (const auto& name : segments) EXPECT_TRUE(fs::exists(store.folder() / name)) << name;  // live
  EXPECT_TRUE(fs::exists(store.folder() / "seg-..-x.log"));
  EXPECT_TRUE(fs::exists(store.folder() / "other-1.log"));
  EXPECT_TRUE(fs::exists(a / "seg-8-loose.log"));
  // The marker goes although "seg-9-gone.log" was never found. A listed segment that is absent
  // counts as done, or the work would be retried at each launch without end.
  EXPECT_FALSE(fs::exists(a / "pending"));
  // The copy in aside-B names another vault, so its list has no say over this folder and it is not
  // given a marker either.
  EXPECT_FALSE(fs::exists(b / "seg-8-loose.log"));
  EXPECT_FALSE(fs::exists(b / "pending"));
  EXPECT_TRUE(fs::exists(c / "pending"));  // unreadable: left alone

  // A copy without its marker whose segment is still here gets the marker back, then moves.
  writeFile(store.folder() / "seg-7-late.log", "x");
  SyncLogManifest late = live;
  late.segments = {{"seg-7-late.log", 0, 0, {}, 1, 1}};
  auto d = asideFolder("aside-D", late.encoded(), false);
  EXPECT_EQ(store.housekeepEvidence(), std::nullopt);
  EXPECT_TRUE(fs::exists(d / "seg-7-late.log"));
  EXPECT_FALSE(fs::exists(d / "pending"));

  // An unreadable live manifest stops everything.
  writeFile(store.folder() / "seg-6-x.log", "x");
  late.segments = {{"seg-6-x.log", 0, 0, {}, 1, 1}};
  auto e = asideFolder("aside-E", late.encoded(), true);
  // Without a readable live manifest there is no telling which segments are in use, so nothing may
  // move. The marker stays, and the work can be taken up once the manifest can be read.
  writeFile(store.folder() / "manifest.json", "{");
  EXPECT_EQ(store.housekeepEvidence(), std::nullopt);
  EXPECT_TRUE(fs::exists(store.folder() / "seg-6-x.log"));
  EXPECT_TRUE(fs::exists(e / "pending"));
}

TEST_F(SyncLogStoreTest, WhatHousekeepingCannotDoIsWarnedAndRetried) {
  auto segments = twoSegments();
  const std::string vault = shortHashHex(chain.vaultId());
  struct Case {
    const char* name;
    std::function<void(FaultDisk&)> fault;
    std::function<std::string(const std::string& aside)> text;
  };
  // The errno values are EXDEV 18, EACCES 13 and EEXIST 17. In the rename case both moves are
  // tried although the first fails. In the barrier case both files have moved, but the folder
  // could not be flushed, so the marker must stay. In the clear case the disk reports success, so
  // the 17 comes from the store noticing that the marker is still there.
  std::vector<Case> cases{
      {"rename", [](FaultDisk& d) { d.renameErrno = EXDEV; },
       [&](const std::string& aside) {
         return "rename " + segments[0] + " -> " + aside + "/" + segments[0] + " failed (errno 18); rename " + segments[1] +
                " -> " + aside + "/" + segments[1] + " failed (errno 18); 0 moved";
       }},
      {"barrier", [](FaultDisk& d) { d.openAsideErrno = EACCES; },
       [](const std::string& aside) { return "barrier " + aside + "/ failed (errno 13); 2 moved"; }},
      {"clear", [](FaultDisk& d) { d.unlinkKeeps = true; },
       [](const std::string& aside) { return "clear " + aside + "/pending failed (errno 17); 2 moved"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto disk = std::make_shared<FaultDisk>();
    SyncLogFolder sound(parent, chain.vaultId(), posix);
    SyncLogFolder faulty(parent, chain.vaultId(), disk);
    // Set aside without its housekeeping: a crash right after the new manifest.
    for (int k = 0;; ++k) {
      auto crash = std::make_shared<CrashingDisk>();
      crash->crashAt = k;
      SyncLogFolder crashing(parent, chain.vaultId(), crash);
      (void)crashing.setAside(reason);
      if (loaded(pinAt(1)) != "verified at 1") break;
      for (const auto& a : all("aside-")) fs::remove_all(a);
    }
    auto folder = only("aside-");
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(fs::exists(folder / "pending"));
    auto name = folder.filename().string();
    c.fault(*disk);
    auto warning = faulty.housekeepEvidence();
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->vaultHash, vault);
    EXPECT_EQ(warning->description(),
              "set-aside log evidence of vault " + vault + " not fully moved (" + c.text(name) + "), retried at the next launch");
    // The marker is what makes the retry happen, so it must outlast every kind of failure here,
    // including those where both segments have already moved.
    EXPECT_TRUE(fs::exists(folder / "pending"));
    // The next launch finishes it.
    EXPECT_EQ(sound.housekeepEvidence(), std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "pending"));
    for (const auto& s : segments) EXPECT_TRUE(fs::exists(folder / s)) << s;
    fs::remove_all(store.folder());
    publish(store, {chain.entries()[0]});
    publish(store, {chain.entries()[1]});
    segments = segmentNames();
  }
}

TEST_F(SyncLogStoreTest, TheLegacyFileIsMigrated) {
  chain.grow(2);
  fs::create_directories(store.folder());
  SyncCommittedLog legacy;
  for (const auto& e : chain.entries()) legacy.committed.push_back(e.json().encoded());
  writeFile(store.folder() / "committed-v1.json", legacy.encoded());
  // The load itself performs the move: the two listed entries become generation 1 and the old file
  // is removed. Without a manifest the loader must look for this file, or an existing log would be
  // reported as empty.
  EXPECT_EQ(loaded(pinAt(1)), "verified at 1");
  EXPECT_FALSE(fs::exists(store.folder() / "committed-v1.json"));
  EXPECT_EQ((*store.readManifest())->generation, 1u);

  fs::remove_all(store.folder());
  fs::create_directories(store.folder());
  legacy.setAsideReason = "pin mismatch";
  writeFile(store.folder() / "committed-v1.json", legacy.encoded());
  EXPECT_EQ(loaded(pinAt(1)), "set aside earlier (pin mismatch)");

  fs::remove_all(store.folder());
  fs::create_directories(store.folder());
  writeFile(store.folder() / "committed-v1.json", "not json");
  EXPECT_EQ(loaded(pinAt(1)), "set aside earlier (v1 log unreadable)");
  // The first load turns the unreadable file into a set-aside manifest, and the second reads that
  // manifest. Both must give the same answer, or the reason would be lost after one launch.
  EXPECT_EQ(loaded(pinAt(1)), "set aside earlier (v1 log unreadable)");
  EXPECT_FALSE(fs::exists(store.folder() / "committed-v1.json"));
  EXPECT_FALSE(SyncCommittedLog::decode(R"({"setAside":[]})"));
  // A list of entries is enough by itself. A log without a set-aside reason is encoded without any
  // trace of one, so decoding and encoding gives back the same text.
  auto only = SyncCommittedLog::decode(R"({"committed":[]})");
  ASSERT_TRUE(only);
  EXPECT_EQ(only->encoded(), R"({"committed":[]})");
}

// A crash at every step of moving the legacy file: the next launch reaches what an
// uninterrupted move gives, with every listed entry, and the legacy file goes.
TEST_F(SyncLogStoreTest, ACrashAtEveryStepOfTheLegacyMoveIsFinishedByTheNextLoad) {
  chain.grow(2);
  SyncCommittedLog listed;
  for (const auto& e : chain.entries()) listed.committed.push_back(e.json().encoded());
  SyncCommittedLog asideEarlier = listed;
  asideEarlier.setAsideReason = "pin mismatch";
  struct Case {
    const char* name;
    std::string legacy;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a listed log", listed.encoded(), "verified at 1"},
      {"a log set aside", asideEarlier.encoded(), "set aside earlier (pin mismatch)"},
      {"an unreadable file", "not json", "set aside earlier (v1 log unreadable)"},
  };
  for (const auto& c : cases) {
    for (int k = 0;; ++k) {
      // Each round starts from the legacy file alone, because a crashed load may have left a
      // stage, a temporary file or a finished manifest behind.
      fs::remove_all(store.folder());
      fs::create_directories(store.folder());
      writeFile(store.folder() / "committed-v1.json", c.legacy);
      auto disk = std::make_shared<CrashingDisk>();
      disk->crashAt = k;
      (void)SyncLogFolder(parent, chain.vaultId(), disk).load(pinAt(1));
      if (!disk->crashed()) {
        EXPECT_EQ(loaded(pinAt(1)), c.expected) << c.name;
        break;
      }
      EXPECT_EQ(loaded(pinAt(1)), c.expected) << c.name << ", crash at " << k;
      // The first of the two loads finishes the interrupted move, and this one reads its result.
      // An entry taken over twice, or a reason dropped on the way, would show up in one of them.
      EXPECT_EQ(loaded(pinAt(1)), c.expected) << c.name << ", crash at " << k << ", loaded again";
      EXPECT_FALSE(fs::exists(store.folder() / "committed-v1.json")) << c.name << ", crash at " << k;
      // Bounds the loop, so that a load that kept adding steps would fail the test instead of
      // running forever.
      ASSERT_LT(k, 100) << c.name;
    }
  }
}

TEST_F(SyncLogStoreTest, SweepingRemovesStagesAndTemporariesOnly) {
  chain.grow(1);
  publish(store, chain.entries());
  // The first two names are the ones that must go. An unlisted segment stays, because it may be
  // evidence that housekeeping has yet to move into an aside folder.
  for (const char* name : {"stage-X.log", ".manifest.json.Y.tmp", "seg-9-Z.log", "aside-Q", "committed-v1.json.keep"})
    writeFile(store.folder() / name, "x");
  store.sweepStrayFiles();
  EXPECT_FALSE(fs::exists(store.folder() / "stage-X.log"));
  EXPECT_FALSE(fs::exists(store.folder() / ".manifest.json.Y.tmp"));
  for (const char* name : {"seg-9-Z.log", "aside-Q", "committed-v1.json.keep", "manifest.json"})
    EXPECT_TRUE(fs::exists(store.folder() / name)) << name;
  ASSERT_TRUE(store.removeFolder());
  EXPECT_FALSE(fs::exists(store.folder()));
  // Removing a folder that is already gone succeeds, so a removal can be repeated.
  EXPECT_TRUE(store.removeFolder());
}

TEST(SyncLogDiskPrimitives, FailuresNameTheirStep) {
  PosixSyncLogDisk disk;
  auto missing = fullSyncFolder(disk, "/nonexistent-halvo-folder");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().description(), "open folder failed (errno 2)");
  // A missing item counts as removed, while flushing a missing folder is an error, as the check
  // above shows.
  EXPECT_TRUE(removeFolderItem(disk, "/nonexistent-halvo-folder"));
  struct ZeroWrites final : SyncLogDisk {
    int calls = 0;
    int createExclusive(const fs::path&) override { return -1; }
    int openRead(const fs::path&) override { return -1; }
    int openFolder(const fs::path&) override { return -1; }
    // The first write is interrupted and every later one takes no bytes. Each needs its own
    // treatment: an interruption is repeated, but repeating a write that makes no progress would
    // never end, so it is reported as EIO, which is the errno 5 expected below.
    std::int64_t write(int, const std::uint8_t*, std::size_t) override { return ++calls == 1 ? -EINTR : 0; }
    std::int64_t read(int, std::uint8_t*, std::size_t) override { return 0; }
    int sync(int) override { return 0; }
    int close(int) override { return 0; }
    int rename(const fs::path&, const fs::path&) override { return 0; }
    int unlink(const fs::path&) override { return 0; }
    int makeFolder(const fs::path&) override { return 0; }
    int removeTree(const fs::path&) override { return 0; }
    bool exists(const fs::path&) override { return false; }
    std::vector<std::string> list(const fs::path&) override { return {}; }
  } zero;
  EXPECT_TRUE(writeAllBytes(zero, {}, 3));
  EXPECT_EQ(zero.calls, 0);
  auto stuck = writeAllBytes(zero, Bytes(4, 1), 3);
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().description(), "write failed (errno 5)");
  EXPECT_EQ(zero.calls, 2);  // the interrupted write was repeated, the empty one ended it

  auto folder = freshFolder() / "a" / "b";
  ASSERT_TRUE(syncFolderCreate(disk, folder));
  // The parent is checked, and not just the last folder, because both levels were created by the
  // one call and both have to be closed to other users.
  EXPECT_EQ(fs::status(folder.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_TRUE(writeFileAtomically(disk, Bytes{'1'}, folder / "f.json"));
  ASSERT_TRUE(writeFileAtomically(disk, Bytes{'2'}, folder / "f.json"));
  EXPECT_EQ(*readWholeFile(disk, folder / "f.json"), Bytes{'2'});
  EXPECT_EQ(fs::status(folder / "f.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // One entry after two writes: the second replaced the file, and neither left its temporary file
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}
