/*
 * Keeps one vault's log in a folder of segment files, with a manifest.json naming the segments
 * that count. A writer goes through stage, appendEntries and then publish or abandon; a segment
 * joins the log only when the new manifest is written. The manifest's generation links these
 * steps, since publish refuses a stage begun under a different one. load replays the listed
 * segments through SyncLogState and accepts the result only if it ends exactly at the caller's
 * pin. setAside retires a log by publishing a manifest without segments, and housekeepEvidence
 * moves the old files into an aside folder. SyncLogStore offers these operations as coroutines
 * that run on its lane, or directly when it has none.
 */
#include "vault/sync/SyncLogStore.hpp"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <variant>

#include "platform/Uuid.hpp"
#include "platform/crypto/Base64.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {

namespace fs = std::filesystem;
using platform::Bytes;
using platform::ByteView;

namespace {

constexpr std::string_view kMagic = "halvo-sync-log\n";
constexpr std::uint8_t kFormatByte = 2;
constexpr std::size_t kReadChunk = 65'536;

std::unexpected<SyncLogStoreError> diskError(SyncLogDiskError e) { return std::unexpected(SyncLogStoreError::of(std::move(e))); }
std::unexpected<SyncLogStoreError> storeError(SyncLogStoreError::Case c, std::int64_t n = 0) {
  return std::unexpected(SyncLogStoreError{c, {}, n});
}

// The magic is 15 bytes and the format byte one, so the vault id starts at offset 16 and the first
// frame follows it. load compares the whole header, so a segment of another vault or format byte
// is refused before a frame is read.
Bytes header(ByteView vaultId) {
  Bytes out(kMagic.begin(), kMagic.end());
  out.push_back(kFormatByte);
  out.insert(out.end(), vaultId.begin(), vaultId.end());
  return out;
}

// Why a frame did not read: cut short, or a length no frame has.
struct FrameError {
  enum class Kind { truncated, badLength } kind;
  std::uint32_t length = 0;  // badLength
  std::string sentence() const {
    return kind == Kind::truncated ? "frame truncated" : "frame of " + std::to_string(length) + " bytes";
  }
};

// Streams the frames of one segment through a bounded buffer.
class FrameReader {
 public:
  // Takes over the descriptor and closes it in the destructor, which is why load can return from
  // the middle of a segment without closing anything. Copying is deleted because two readers would
  // close the same descriptor.
  FrameReader(SyncLogDisk& disk, int fd) : disk_(disk), fd_(fd) {}
  ~FrameReader() { (void)disk_.close(fd_); }
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Makes at least that many unread bytes available without consuming them, and returns false if
  // the file ends first. It may move or reallocate the buffer, so a view from `take` is good only
  // until the next call.
  bool fill(std::size_t atLeast) {
    while (buffer_.size() - offset_ < atLeast && !atEnd_) {
      if (offset_ > 0) {
        // Dropping the consumed bytes before reading more keeps the buffer near the size of one
        // frame plus one chunk, however long the segment is.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
        offset_ = 0;
      }
      std::size_t had = buffer_.size();
      buffer_.resize(had + kReadChunk);
      std::int64_t n = disk_.read(fd_, buffer_.data() + had, kReadChunk);
      // An interrupted read delivered nothing, so the buffer goes back to its old size and the
      // read is tried again.
      if (n == -EINTR) {
        buffer_.resize(had);
        continue;
      }
      buffer_.resize(had + static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
      // A read error ends the stream just like the end of the file. Inside a frame it shows up as
      // a truncated frame; between frames it looks like a clean end, and load's comparison with
      // the manifest's count reports the shortfall.
      if (n <= 0) atEnd_ = true;
    }
    return buffer_.size() - offset_ >= atLeast;
  }
  // Does not check the length itself: call it only after `fill` returned true for at least `n`
  // bytes.
  ByteView take(std::size_t n) {
    ByteView out(buffer_.data() + offset_, n);
    offset_ += n;
    return out;
  }
  // The next frame's body; none at a clean end.
  platform::Result<std::optional<Bytes>, FrameError> next() {
    // Nothing left means a clean end; one to three leftover bytes are the start of a length prefix
    // that was cut off.
    if (!fill(4)) {
      if (buffer_.size() == offset_) return std::optional<Bytes>();
      return std::unexpected(FrameError{FrameError::Kind::truncated, 0});
    }
    std::uint32_t length = bigEndianUInt32(ByteView(buffer_.data() + offset_, 4), 0);
    // Checked before the body is requested, so a damaged prefix cannot make the reader buffer more
    // than one permitted frame.
    if (length == 0 || length > kSyncLogFrameMaxBytes)
      return std::unexpected(FrameError{FrameError::Kind::badLength, length});
    // The prefix is still unread here, so it is part of the request. For the prefix 00 00 00 05,
    // `fill` asks for 9 bytes, the offset skips 4 and `take` returns the 5 of the body.
    if (!fill(length + 4)) return std::unexpected(FrameError{FrameError::Kind::truncated, 0});
    offset_ += 4;
    ByteView body = take(length);
    return std::optional<Bytes>(Bytes(body.begin(), body.end()));
  }

 private:
  SyncLogDisk& disk_;
  int fd_;
  Bytes buffer_;
  std::size_t offset_ = 0;
  bool atEnd_ = false;
};

// JSON integers here are signed and limited, so a larger value is written as the maximum instead
// of wrapping to a negative one.
VaultJSON u64(std::uint64_t v) { return VaultJSON::integer(static_cast<std::int64_t>(std::min<std::uint64_t>(v, VaultJSON::maxInteger))); }

// Checks shape only: a missing key, a wrong type or a negative seq or generation gives no
// manifest. Version and vault id are returned as found, and the callers have to compare them.
std::optional<SyncLogManifest> decodeManifest(const VaultJSON& json) {
  auto integer = [&](const VaultJSON& o, const char* key) -> std::optional<std::int64_t> {
    const VaultJSON* m = o.member(key);
    return m ? m->asInt() : std::nullopt;
  };
  auto bytes = [&](const VaultJSON& o, const char* key) -> std::optional<Bytes> {
    const VaultJSON* m = o.member(key);
    return m && m->asString() ? platform::base64Decode(*m->asString()) : std::nullopt;
  };
  SyncLogManifest m;
  auto v = integer(json, "v");
  auto vault = bytes(json, "vaultId");
  auto generation = integer(json, "generation");
  const VaultJSON* segments = json.member("segments");
  if (!v || !vault || !generation || *generation < 0 || !segments || !segments->asArray()) return std::nullopt;
  m.v = *v;
  m.vaultId = *vault;
  m.generation = static_cast<std::uint64_t>(*generation);
  for (const auto& s : *segments->asArray()) {
    const VaultJSON* name = s.member("name");
    auto first = integer(s, "first"), last = integer(s, "last"), count = integer(s, "count"), size = integer(s, "bytes");
    auto hash = bytes(s, "lastHash");
    // "first" and "last" are seqs, so unsigned; "count" and "bytes" are plain integers, and a
    // count that does not match the file is for load to report.
    if (!name || !name->asString() || !first || !last || !count || !size || !hash || *first < 0 || *last < 0)
      return std::nullopt;
    m.segments.push_back({*name->asString(), static_cast<std::uint64_t>(*first), static_cast<std::uint64_t>(*last), *hash,
                          *count, *size});
  }
  // An absent key and an explicit null both mean that the log was not set aside; a value of
  // another type rejects the whole manifest.
  if (const VaultJSON* aside = json.member("setAside"); aside && !aside->isNull()) {
    if (!aside->asString()) return std::nullopt;
    m.setAside = *aside->asString();
  }
  return m;
}

}  // namespace

// `number` depends on the case: a size in bytes for frameTooLarge, a manifest version for
// newerFormat, and unused for the rest.
std::string SyncLogStoreError::description() const {
  switch (kind) {
    case Case::disk: return disk.description();
    case Case::frameTooLarge: return "frame of " + std::to_string(number) + " bytes";
    case Case::newerFormat: return "log written by a newer Halvo (version " + std::to_string(number) + ")";
    case Case::superseded: return "another sync published first";
    case Case::unreadableManifest: return "manifest unreadable";
  }
  return {};
}

// With step "rename", path "a", target "b" and code 13 this gives "rename a -> b failed (errno
// 13)"; without a target the arrow is left out.
std::string SyncLogEvidenceWarning::Failure::description() const {
  return step + " " + path + (to ? " -> " + *to : std::string()) + " failed (errno " + std::to_string(code) + ")";
}

std::string SyncLogEvidenceWarning::description() const {
  std::string list;
  for (const auto& f : failures) list += (list.empty() ? "" : "; ") + f.description();
  return "set-aside log evidence of vault " + vaultHash + " not fully moved (" + list + "; " + std::to_string(moved) +
         " moved), retried at the next launch";
}

std::string SyncLogManifest::encoded() const {
  // Keys in sorted order, byte strings in padded base64.
  VaultJSON::Array list;
  for (const auto& s : segments)
    list.push_back(VaultJSON::object({{"bytes", VaultJSON::integer(s.bytes)},
                                      {"count", VaultJSON::integer(s.count)},
                                      {"first", u64(s.first)},
                                      {"last", u64(s.last)},
                                      {"lastHash", VaultJSON::text(platform::base64Encode(s.lastHash))},
                                      {"name", VaultJSON::text(s.name)}}));
  VaultJSON::Object members{{"generation", u64(generation)}, {"segments", VaultJSON::array(std::move(list))}};
  // Added at this point, between "segments" and "v", because appending it last would break the key
  // order.
  if (setAside) members.emplace_back("setAside", VaultJSON::text(*setAside));
  members.emplace_back("v", VaultJSON::integer(v));
  members.emplace_back("vaultId", VaultJSON::text(platform::base64Encode(vaultId)));
  return VaultJSON::object(std::move(members)).encodedString();
}

SyncLogFolder::SyncLogFolder(fs::path parent, Bytes vaultId, std::shared_ptr<SyncLogDisk> disk)
    : folder_(parent / ("sync-log-" + hexString(vaultId))), vaultId_(std::move(vaultId)), disk_(std::move(disk)) {}

// Three outcomes: an empty optional when no manifest could be read, a manifest that passed the
// checks, or an error. stage and publish treat the empty one as generation 0.
SyncLogStoreResult<std::optional<SyncLogManifest>> SyncLogFolder::readManifest() {
  auto bytes = readWholeFile(*disk_, folder_ / "manifest.json");
  if (!bytes) return std::optional<SyncLogManifest>();
  auto json = VaultJSON::parse(*bytes);
  const VaultJSON* v = json ? json->member("v") : nullptr;
  if (!json || !json->asObject() || !v || !v->asInt()) return storeError(SyncLogStoreError::Case::unreadableManifest);
  // The version is judged before the rest is decoded. A newer layout may not decode here at all,
  // and would otherwise be reported as unreadable instead of newer.
  if (*v->asInt() > kSyncLogManifestVersion) return storeError(SyncLogStoreError::Case::newerFormat, *v->asInt());
  auto manifest = decodeManifest(*json);
  if (!manifest || manifest->v != kSyncLogManifestVersion || manifest->vaultId != vaultId_)
    return storeError(SyncLogStoreError::Case::unreadableManifest);
  return std::optional<SyncLogManifest>(std::move(*manifest));
}

SyncLogStoreResult<> SyncLogFolder::writeManifest(const SyncLogManifest& manifest) {
  std::string text = manifest.encoded();
  if (auto w = writeFileAtomically(*disk_, viewOf(text), folder_ / "manifest.json"); !w) return diskError(w.error());
  return {};
}

// The parent is flushed as well, because the new folder's name is an entry in the parent and could
// be lost in a crash without it.
SyncLogStoreResult<> SyncLogFolder::ensureFolder() {
  if (disk_->exists(folder_)) return {};
  if (auto made = syncFolderCreate(*disk_, folder_); !made) return diskError(made.error());
  if (auto flushed = fullSyncFolder(*disk_, folder_.parent_path()); !flushed) return diskError(flushed.error());
  return {};
}

// Opens a new file that no manifest lists yet. A caller that planned its entries against
// generation 3 passes 3 and gets `superseded` if the manifest is now at 4; without a value the
// check is skipped, as migrateV1 does.
SyncLogStoreResult<SyncLogStage> SyncLogFolder::stage(std::optional<std::uint64_t> expectedGeneration) {
  auto m = readManifest();
  if (!m) return std::unexpected(m.error());
  std::uint64_t current = *m ? (*m)->generation : 0;
  if (expectedGeneration && *expectedGeneration != current) return storeError(SyncLogStoreError::Case::superseded);
  if (auto made = ensureFolder(); !made) return std::unexpected(made.error());
  SyncLogStage s;
  s.path = folder_ / ("stage-" + platform::Uuid::random().toString() + ".log");
  int fd = disk_->createExclusive(s.path);
  if (fd < 0) return diskError({"create", -fd});
  s.fd = fd;
  // Remembered so that publish can tell whether another publish happened while this stage was
  // being filled.
  s.baseGeneration = current;
  // A stage is handed out only with its header complete; otherwise the descriptor is closed and
  // the file removed, leaving the caller nothing to abandon.
  if (auto w = writeAllBytes(*disk_, header(vaultId_), fd); !w) {
    (void)disk_->close(fd);
    s.fd.reset();
    (void)disk_->unlink(s.path);
    return diskError(w.error());
  }
  return s;
}

// Writes one frame and keeps the totals that publish copies into the manifest. It does not compare
// `seq` with the previous one; load checks the order when it reads the log back.
SyncLogStoreResult<> SyncLogFolder::appendFrame(ByteView body, std::uint64_t seq, std::optional<Bytes> hash,
                                               SyncLogStage& s) {
  // The descriptor is empty once publish or abandon has taken the stage, so a late append fails
  // here without touching the disk.
  if (!s.fd) return diskError({"write", EBADF});
  if (body.empty() || body.size() > kSyncLogFrameMaxBytes)
    return storeError(SyncLogStoreError::Case::frameTooLarge, static_cast<std::int64_t>(body.size()));
  Bytes frame = lengthPrefixedData(body);
  if (auto w = writeAllBytes(*disk_, frame, *s.fd); !w) return diskError(w.error());
  // A frame without a hash is one whose entry could not be parsed during migration. It is stored
  // and counted, but does not move the first and last positions.
  if (hash) {
    if (!s.first) s.first = seq;
    s.last = seq;
    s.lastHash = std::move(*hash);
  }
  // Reached only after the whole frame was written. `bytes` includes the 4-byte prefix, so a
  // 100-byte body adds 104; the segment header is not included.
  s.count += 1;
  s.bytes += static_cast<std::int64_t>(frame.size());
  return {};
}

// Stops at the first failure. Frames written before it stay in the stage and the failed one may be
// there in part, so the caller should abandon the stage rather than publish it.
SyncLogStoreResult<> SyncLogFolder::appendEntries(const std::vector<SyncLogEntry>& entries, SyncLogStage& s) {
  for (const auto& e : entries) {
    Bytes text = e.json().encoded();
    if (auto a = appendFrame(text, e.body.seq, e.body.hash, s); !a) return a;
  }
  return {};
}

// Can be called again on the same stage: the descriptor is closed once and the result of the
// removal is ignored.
void SyncLogFolder::abandon(SyncLogStage& s) {
  if (s.fd) (void)disk_->close(*s.fd);
  s.fd.reset();
  (void)disk_->unlink(s.path);
}

// Turns a stage into a live segment in a fixed order: flush and close the file, check the
// generation, rename, flush the folder, write the manifest. The stage's descriptor is given up
// whatever the outcome, so a failed publish has to begin again with a new stage.
SyncLogStoreResult<> SyncLogFolder::publish(SyncLogStage& s, bool replacing) {
  if (!s.fd) return diskError({"publish", EBADF});
  int fd = *s.fd;
  s.fd.reset();
  // The stage is durable and its descriptor gone before anything else is read, so no
  // later failure has an open descriptor left to close.
  if (auto synced = syncDescriptor(*disk_, fd); !synced) {
    (void)disk_->close(fd);
    (void)disk_->unlink(s.path);
    return diskError(synced.error());
  }
  // After a failed close the descriptor's state is uncertain, so it is not closed a second time;
  // only the file is removed.
  if (auto c = closeDescriptor(*disk_, fd); !c) {
    (void)disk_->unlink(s.path);
    return diskError(c.error());
  }
  // Once the rename has been tried, the file may be under either name, so the later failures pass
  // the segment path to have both removed.
  auto fail = [&](SyncLogStoreError e, std::optional<fs::path> also = std::nullopt) {
    (void)disk_->unlink(s.path);
    if (also) (void)disk_->unlink(*also);
    return std::unexpected(std::move(e));
  };
  auto m = readManifest();
  if (!m) return fail(m.error());
  std::uint64_t current = *m ? (*m)->generation : 0;
  // A stage begun at generation 3 may publish only while the manifest is still at 3. Otherwise its
  // entries could follow a log that has since grown or been replaced.
  if (current != s.baseGeneration) return fail({SyncLogStoreError::Case::superseded, {}, 0});
  // Nothing changes in this case: the generation stays, and with `replacing` the old segments stay
  // listed too.
  if (s.count < 1 || !s.first || !s.last) {  // nothing to publish
    (void)disk_->unlink(s.path);
    return {};
  }
  std::uint64_t generation = current + 1;
  fs::path segment = folder_ / ("seg-" + std::to_string(generation) + "-" + platform::Uuid::random().toString() + ".log");
  if (auto r = renameFile(*disk_, s.path, segment); !r) return fail(SyncLogStoreError::of(r.error()), segment);
  // The new name has to be durable before a manifest refers to it, or a crash could leave a
  // manifest that lists a missing file.
  if (auto f = fullSyncFolder(*disk_, folder_); !f) return fail(SyncLogStoreError::of(f.error()), segment);
  SyncLogManifest next;
  next.vaultId = vaultId_;
  next.generation = generation;
  // With two segments at generation 3, an ordinary publish writes generation 4 with three
  // segments, and a replacing one writes generation 4 with only the new segment.
  if (!replacing && *m) next.segments = (*m)->segments;
  next.segments.push_back({segment.filename().string(), *s.first, *s.last, s.lastHash, s.count, s.bytes});
  if (auto w = writeManifest(next); !w) {
    (void)disk_->unlink(segment);
    return w;
  }
  // The old files go only after the new manifest is in place, so an interruption before that still
  // leaves the old log whole. Failures are ignored because load opens only listed segments.
  if (replacing && *m && !(*m)->segments.empty()) {
    for (const auto& old : (*m)->segments) (void)disk_->unlink(folder_ / old.name);
    (void)fullSyncFolder(*disk_, folder_);
  }
  return {};
}

void SyncLogFolder::sweepStrayFiles() {
  if (!disk_->exists(folder_)) return;
  bool removed = false;
  // Every stage goes, also one a writer still fills: its publish then fails on the
  // missing file and says so, and nothing half-written is ever listed.
  for (const auto& name : disk_->list(folder_)) {
    const bool stage = name.starts_with("stage-");
    const bool temp = name.starts_with(".") && name.ends_with(".tmp");
    if (!stage && !temp) continue;
    // The unlink stands on the left so that it runs for each match; with the operands swapped, the
    // first success would stop the later removals.
    removed = disk_->unlink(folder_ / name) == 0 || removed;
  }
  if (removed) (void)fullSyncFolder(*disk_, folder_);
}

SyncLogStoreResult<> SyncLogFolder::removeFolder() {
  if (disk_->exists(folder_)) {
    if (auto r = removeFolderItem(*disk_, folder_); !r) return diskError(r.error());
  }
  // Looks again after the removal, so success is reported only when the folder is really absent. A
  // folder that never existed also counts as success.
  if (disk_->exists(folder_)) return diskError({"remove folder (still there)", EEXIST});
  if (disk_->exists(folder_.parent_path())) {
    if (auto f = fullSyncFolder(*disk_, folder_.parent_path()); !f) return diskError(f.error());
  }
  return {};
}

void SyncLogFolder::removeFiles(const std::vector<fs::path>& files) {
  for (const auto& f : files) (void)disk_->unlink(f);
  (void)fullSyncFolder(*disk_, folder_);
}

// Leaves a durable "pending" file which tells housekeepEvidence that this aside folder still has
// work. What counts is that the file exists; its text is never read here. Creation is exclusive,
// so callers must not mark a folder that is already marked.
SyncDiskResult<> SyncLogFolder::markHousekeeping(const fs::path& aside) {
  static constexpr std::string_view kPending = "evidence housekeeping pending\n";
  int fd = disk_->createExclusive(aside / "pending");
  if (fd < 0) return std::unexpected(SyncLogDiskError{"create", -fd});
  if (auto w = writeAllBytes(*disk_, viewOf(kPending), fd); !w) {
    (void)disk_->close(fd);
    return std::unexpected(w.error());
  }
  if (auto f = syncDescriptor(*disk_, fd); !f) {
    (void)disk_->close(fd);
    return std::unexpected(f.error());
  }
  return closeDescriptor(*disk_, fd);
}

// Order matters: copy the manifest into a new aside folder, mark it pending, write an empty live
// manifest, and only then move segments. An error means the log could not be retired; trouble with
// the moves afterwards comes back as a warning instead.
SyncLogStoreResult<std::optional<SyncLogEvidenceWarning>> SyncLogFolder::setAside(const SyncLogIntegrity& reason) {
  auto m = readManifest();  // an unreadable manifest counts as none
  std::optional<SyncLogManifest> old = m ? *m : std::nullopt;
  // Already retired: the first reason and its generation are kept, and only unfinished moves are
  // tried again.
  if (old && old->setAside) return housekeepEvidence();
  if (auto made = ensureFolder(); !made) return std::unexpected(made.error());
  fs::path aside = folder_ / ("aside-" + platform::Uuid::random().toString());
  if (auto made = syncFolderCreate(*disk_, aside); !made) return diskError(made.error());
  if (auto f = fullSyncFolder(*disk_, folder_); !f) return diskError(f.error());
  if (auto bytes = readWholeFile(*disk_, folder_ / "manifest.json")) {
    // The copy and the marker are durable before the live manifest stops listing the
    // segments, so the ones to move can always be found again.
    int fd = disk_->createExclusive(aside / "manifest.json");
    if (fd < 0) return diskError({"create", -fd});
    auto failed = [&](SyncLogDiskError e) {
      (void)disk_->close(fd);
      return diskError(std::move(e));
    };
    if (auto w = writeAllBytes(*disk_, *bytes, fd); !w) return failed(w.error());
    if (auto f = syncDescriptor(*disk_, fd); !f) return failed(f.error());
    if (auto p = markHousekeeping(aside); !p) return failed(p.error());
    if (auto f = fullSyncFolder(*disk_, aside); !f) return failed(f.error());
    if (auto c = closeDescriptor(*disk_, fd); !c) return diskError(c.error());
  }
  // `segments` stays empty, which makes the old files movable. When the old manifest was readable
  // the generation goes up by one, so a stage begun before this is refused by publish.
  SyncLogManifest next;
  next.vaultId = vaultId_;
  next.generation = (old ? old->generation : 0) + 1;
  next.setAside = reason.description();
  if (auto w = writeManifest(next); !w) return std::unexpected(w.error());
  return housekeepEvidence();
}

// Finishes the moves that setAside began and can be repeated after an interruption. It works in
// three passes: rename segments into their aside folders, flush the folders, then clear the
// markers. An empty result means that no step failed or that there was nothing it could do.
std::optional<SyncLogEvidenceWarning> SyncLogFolder::housekeepEvidence() {
  if (!disk_->exists(folder_)) return std::nullopt;
  std::vector<std::string> names = disk_->list(folder_);
  // Never move without knowing which segments are live.
  auto m = readManifest();
  if (!m) return std::nullopt;
  std::set<std::string> live, present(names.begin(), names.end());
  if (*m)
    for (const auto& s : (*m)->segments) live.insert(s.name);
  // If two aside copies list the same segment, the folder whose name sorts first receives it,
  // whatever order the disk listed them in.
  std::sort(names.begin(), names.end());
  SyncLogEvidenceWarning warning;
  warning.vaultHash = shortHashHex(vaultId_);
  auto failure = [&](std::string step, std::string path, std::optional<std::string> to, std::int32_t code) {
    warning.failures.push_back({std::move(step), std::move(path), std::move(to), code});
  };
  std::vector<std::pair<std::string, bool>> done;
  for (const auto& name : names) {
    if (!name.starts_with("aside-")) continue;
    const fs::path aside = folder_ / name;
    auto bytes = readWholeFile(*disk_, aside / "manifest.json");
    if (!bytes) continue;
    auto json = VaultJSON::parse(*bytes);
    auto copy = json ? decodeManifest(*json) : std::nullopt;
    // Without a decodable copy for this vault there is no list of what belongs in the folder, so
    // it is passed over and its files stay as they are.
    if (!copy || copy->vaultId != vaultId_) continue;
    std::vector<std::string> candidates;
    for (const auto& s : copy->segments) {
      const auto& n = s.name;
      // A candidate must be a plain segment name, still be in the log folder and not be listed by
      // the live manifest. "seg-4-x.log" can qualify, while "seg-a/b.log" is refused for its
      // slash, so a rename never leads out of the folder.
      if (!n.starts_with("seg-") || !n.ends_with(".log") || n.find('/') != std::string::npos ||
          n.find("..") != std::string::npos || !present.contains(n) || live.contains(n))
        continue;
      candidates.push_back(n);
    }
    // No marker and no candidates means this folder is finished. No marker but segments still
    // waiting means the work is open, so the marker is put back before anything moves.
    if (!disk_->exists(aside / "pending")) {
      if (candidates.empty()) continue;
      auto marked = markHousekeeping(aside);
      auto flushed = marked ? fullSyncFolder(*disk_, aside) : SyncDiskResult<>();
      if (!marked || !flushed) {
        failure("pending", name + "/pending", std::nullopt, !marked ? marked.error().code : flushed.error().code);
        continue;
      }
    }
    bool complete = true;
    for (const auto& n : candidates) {
      // The disk returns a negative errno, so it is negated for the warning. One failed rename
      // does not stop the others, but keeps this folder's marker in place.
      if (int r = disk_->rename(folder_ / n, aside / n); r == 0) {
        ++warning.moved;
        present.erase(n);  // another copy listing it finds it gone
      } else {
        failure("rename", n, name + "/" + n, -r);
        complete = false;
      }
    }
    done.emplace_back(name, complete);
  }
  std::vector<std::string> clearing;
  for (const auto& [name, complete] : done) {
    // Both sides of the renames are flushed, each aside folder here and the log folder after the
    // loop, before a marker goes. Clearing it earlier could leave lost moves with nothing to show
    // that they were unfinished.
    if (auto f = fullSyncFolder(*disk_, folder_ / name); !f) {
      failure("barrier", name + "/", std::nullopt, f.error().code);
    } else if (complete) {
      clearing.push_back(name);
    }
  }
  if (auto f = fullSyncFolder(*disk_, folder_); !f) {
    failure("barrier", "./", std::nullopt, f.error().code);
  } else {
    for (const auto& name : clearing) {
      const fs::path pending = folder_ / name / "pending";
      (void)disk_->unlink(pending);
      // Tests for the file instead of trusting the unlink result, so a marker that was already
      // absent counts as cleared.
      if (disk_->exists(pending)) {
        failure("clear", name + "/pending", std::nullopt, EEXIST);
      } else {
        (void)fullSyncFolder(*disk_, folder_ / name);
      }
    }
  }
  if (warning.failures.empty()) return std::nullopt;
  return warning;
}

// Converts the single-file log into a segment with a manifest. An empty result lets load go on to
// read the manifest; an error makes it report a storage failure.
std::optional<SyncLogStoreError> SyncLogFolder::migrateV1() {
  fs::path legacy = folder_ / "committed-v1.json";
  auto bytes = readWholeFile(*disk_, legacy);
  if (!bytes) return std::nullopt;
  auto m = readManifest();
  // A manifest is already there, so the new layout wins, for example when an earlier run published
  // but stopped before deleting the old file. Converting again could overwrite newer entries.
  if (m && *m) {
    removeFiles({legacy});
    return std::nullopt;
  }
  auto committed = SyncCommittedLog::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  auto asideManifest = [&](std::string reason) {
    SyncLogManifest next;
    next.vaultId = vaultId_;
    next.generation = 1;
    next.setAside = std::move(reason);
    return next;
  };
  if (!committed) {
    if (auto made = ensureFolder(); !made) return made.error();
    if (auto w = writeManifest(asideManifest("v1 log unreadable")); !w) return w.error();
    return std::nullopt;
  }
  // The old log had already been set aside, so only its reason is carried over and no segment is
  // written.
  if (committed->setAsideReason) {
    if (auto w = writeManifest(asideManifest(*committed->setAsideReason)); !w) return w.error();
    removeFiles({legacy});
    return std::nullopt;
  }
  auto s = stage(std::nullopt);
  if (!s) return s.error();
  // Each text is stored byte for byte and parsed only to learn its seq and hash. One that does not
  // parse is still written, so load meets it at its place and reports it instead of the log
  // silently getting shorter.
  for (const auto& text : committed->committed) {
    std::optional<std::uint64_t> seq;
    std::optional<Bytes> hash;
    if (auto json = VaultJSON::parse(text)) {
      if (auto entry = SyncLogEntry::fromJSON(*json)) {
        seq = entry->body.seq;
        hash = entry->body.hash;
      }
    }
    if (auto a = appendFrame(text, seq.value_or(0), hash, *s); !a) {
      abandon(*s);
      return a.error();
    }
  }
  if (s->count < 1 || !s->first) {
    abandon(*s);
  } else if (auto p = publish(*s, true); !p) {
    return p.error();
  }
  removeFiles({legacy});
  return std::nullopt;
}

// Rebuilds the state from disk and returns it only if each check holds: header, frame, seq order,
// entry rules, counts, and finally the pin's seq and hash. A failure returns at once without a
// state. `index` in an unreadable report is the number of entries accepted before the trouble.
SyncLogStoreLoad SyncLogFolder::load(const std::optional<SyncHead>& pin) {
  SyncLogStoreLoad out;
  auto integrity = [&](SyncLogIntegrity value) {
    out.kind = SyncLogStoreLoad::Case::integrity;
    out.integrity = std::move(value);
    return out;
  };
  auto unreadable = [&](std::int64_t index, std::string detail) {
    return integrity({SyncLogIntegrity::Case::unreadable, index, 0, std::nullopt, std::move(detail)});
  };
  // Has to come before the manifest is read, because the migration may write the manifest that the
  // next step looks for.
  if (disk_->exists(folder_ / "committed-v1.json")) {
    if (auto e = migrateV1()) {
      out.kind = SyncLogStoreLoad::Case::storage;
      out.error = *e;
      return out;
    }
  }
  auto read = readManifest();
  if (!read) {
    if (read.error().kind == SyncLogStoreError::Case::newerFormat) {
      out.kind = SyncLogStoreLoad::Case::newerFormat;
      out.version = read.error().number;
      return out;
    }
    return unreadable(0, "manifest: " + read.error().description());
  }
  const auto& m = *read;
  if (m && m->setAside) return integrity({SyncLogIntegrity::Case::setAside, 0, 0, std::nullopt, *m->setAside});
  std::int64_t total = 0;
  if (m)
    for (const auto& s : m->segments)
      if (__builtin_add_overflow(total, s.count, &total))  // no real log is that long
        return unreadable(0, "manifest: manifest unreadable");
  if (!pin) {
    if (total == 0) return out;  // empty
    return integrity({SyncLogIntegrity::Case::noPin, total, 0, std::nullopt, {}});
  }
  const std::uint64_t p = pin->seq;
  if (total == 0) return integrity({SyncLogIntegrity::Case::missingLog, 0, p, std::nullopt, {}});
  // total is signed: a negative count in the manifest leaves it below the pin, and the
  // segment's own count check reports it.
  if (std::cmp_greater(total - 1, p))
    return integrity({SyncLogIntegrity::Case::suffixAfterPin, static_cast<std::int64_t>(total - 1 - p), p, std::nullopt, {}});
  SyncLogState state(vaultId_);
  SyncLogUndo undo;
  std::int64_t i = 0;
  std::optional<Bytes> hashAtPin;
  const Bytes expectedHeader = header(vaultId_);
  for (const auto& segment : m->segments) {
    int fd = disk_->openRead(folder_ / segment.name);
    if (fd < 0) return unreadable(i, "segment missing or wrong header");
    FrameReader reader(*disk_, fd);
    if (!reader.fill(expectedHeader.size())) return unreadable(i, "segment missing or wrong header");
    ByteView got = reader.take(expectedHeader.size());
    if (!std::equal(got.begin(), got.end(), expectedHeader.begin())) return unreadable(i, "segment missing or wrong header");
    std::int64_t n = 0;
    for (;;) {
      auto frame = reader.next();
      if (!frame) return unreadable(i, frame.error().sentence());
      if (!*frame) break;
      auto json = VaultJSON::parse(**frame);
      if (!json) return unreadable(i, "not JSON");
      auto entry = SyncLogEntry::fromJSON(*json);
      // `i` runs on across segments: if the first holds three entries, the second has to begin
      // with seq 3. This catches gaps, repeats and segments listed in the wrong order.
      if (entry && entry->body.seq != static_cast<std::uint64_t>(i))
        return unreadable(i, "seq " + std::to_string(entry->body.seq) + " at index " + std::to_string(i));
      // A parse refusal is wrapped as a failed delta, so entries that do not parse and entries
      // that break a rule share the handling below.
      auto delta = entry ? state.delta(*entry) : platform::Result<SyncLogDelta, SyncProtocolRefusal>(std::unexpected(entry.error()));
      if (!delta) {
        // Kept apart from the integrity cases, since an entry that needs a newer version says
        // nothing about damage to the log.
        if (delta.error().kind == SyncProtocolRefusal::Case::updateRequired) {
          out.kind = SyncLogStoreLoad::Case::updateRequired;
          out.text = delta.error().description();
          return out;
        }
        return unreadable(i, delta.error().description());
      }
      state.apply(*delta, undo);
      // Undo steps matter only inside an open group, so dropping them at each boundary keeps the
      // record from growing with the log.
      if (state.atGroupBoundary()) undo.steps.clear();
      if (entry->body.seq == p) hashAtPin = entry->body.hash;
      ++i;
      ++n;
    }
    // `n` counts this segment alone, while `i` counts the whole log. A file that was cut exactly
    // between two frames reads cleanly and is noticed only here.
    if (n != segment.count)
      return unreadable(i, "segment holds " + std::to_string(n) + " entries, manifest says " + std::to_string(segment.count));
  }
  // An extra suffix was ruled out above and the counts agree, so a different head here means that
  // the log stops short of the pin.
  if (!state.headSeq || *state.headSeq != p)
    return integrity({SyncLogIntegrity::Case::endsBeforePin, 0, p, state.headSeq, {}});
  // `hashAtPin` is an optional, and an empty one never equals a hash, so this comparison cannot
  // pass by default.
  if (hashAtPin != pin->hash) return integrity({SyncLogIntegrity::Case::pinMismatch, 0, p, std::nullopt, {}});
  if (!state.atGroupBoundary()) return integrity({SyncLogIntegrity::Case::openGroupAtPin, 0, p, std::nullopt, {}});
  out.kind = SyncLogStoreLoad::Case::verified;
  out.state = std::move(state);
  return out;
}

SyncLogStore::SyncLogStore(fs::path parent, Bytes vaultId, std::shared_ptr<SyncLogDisk> disk, platform::Executor* lane)
    : folder_(std::make_shared<SyncLogFolder>(std::move(parent), std::move(vaultId), std::move(disk))), lane_(lane) {}

// Without a lane the work runs at once on the calling thread; with one, the coroutine waits for
// the result. The work must return a value, because the result is stored before it is passed on.
template <class F>
platform::Task<std::invoke_result_t<F&>> SyncLogStore::onLane(F work) {
  if (!lane_) co_return work();
  auto done = co_await platform::onWorker(*lane_, std::move(work));
  co_return done;
}

// Every body holds the folder by a shared pointer: a store gone while its lane still runs
// an operation leaves the folder to that operation.
platform::Task<SyncLogStoreLoad> SyncLogStore::load(std::optional<SyncHead> pin) {
  auto work = [f = folder_, pin] { return f->load(pin); };
  auto loaded = co_await onLane(std::move(work));
  co_return loaded;
}

platform::Task<SyncLogStoreResult<std::optional<SyncLogManifest>>> SyncLogStore::readManifest() {
  auto work = [f = folder_] { return f->readManifest(); };
  auto read = co_await onLane(std::move(work));
  co_return read;
}

platform::Task<SyncLogStoreResult<SyncLogStage>> SyncLogStore::stage(std::optional<std::uint64_t> expectedGeneration) {
  auto work = [f = folder_, expectedGeneration] { return f->stage(expectedGeneration); };
  auto staged = co_await onLane(std::move(work));
  co_return staged;
}

platform::Task<SyncLogStoreResult<>> SyncLogStore::appendEntries(std::vector<SyncLogEntry> entries, SyncLogStage& stage) {
  // Captured by reference: `entries` is a by-value parameter and lives in this coroutine's frame
  // until the work ends. `stage` belongs to the caller, who must keep it alive and leave it alone
  // until the task completes.
  auto work = [f = folder_, &entries, &stage] { return f->appendEntries(entries, stage); };
  auto appended = co_await onLane(std::move(work));
  co_return appended;
}

platform::Task<SyncLogStoreResult<>> SyncLogStore::publish(SyncLogStage& stage, bool replacing) {
  // The same rule as for appending holds here: the stage is changed on the lane, so the caller may
  // read it again only after awaiting the task.
  auto work = [f = folder_, &stage, replacing] { return f->publish(stage, replacing); };
  auto published = co_await onLane(std::move(work));
  co_return published;
}

platform::Task<> SyncLogStore::abandon(SyncLogStage& stage) {
  auto work = [f = folder_, &stage] {
    f->abandon(stage);
    // A placeholder value, since `onLane` stores what the work returns and could not store void.
    return std::monostate{};
  };
  (void)co_await onLane(std::move(work));
}

platform::Task<> SyncLogStore::sweepStrayFiles() {
  auto work = [f = folder_] {
    f->sweepStrayFiles();
    return std::monostate{};
  };
  (void)co_await onLane(std::move(work));
}

platform::Task<SyncLogStoreResult<>> SyncLogStore::removeFolder() {
  auto work = [f = folder_] { return f->removeFolder(); };
  auto removed = co_await onLane(std::move(work));
  co_return removed;
}

platform::Task<SyncLogStoreResult<std::optional<SyncLogEvidenceWarning>>> SyncLogStore::setAside(SyncLogIntegrity reason) {
  // Referring to `reason` is fine because it is a by-value parameter, kept in the coroutine frame
  // while the lane works.
  auto work = [f = folder_, &reason] { return f->setAside(reason); };
  auto aside = co_await onLane(std::move(work));
  co_return aside;
}

platform::Task<std::optional<SyncLogEvidenceWarning>> SyncLogStore::housekeepEvidence() {
  auto work = [f = folder_] { return f->housekeepEvidence(); };
  auto warning = co_await onLane(std::move(work));
  co_return warning;
}

}  // namespace halvo
