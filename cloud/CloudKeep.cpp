/*
 * Keeps a file or folder in the cloud: it clones the source where it can, lists it, reserves an
 * item, sends sealed headers, uploads sealed parts and asks the server to commit. A journal
 * carries the item through these stages and is saved as the server accepts work, so a later run
 * picks up at the recorded stage. One keep or resume round runs at a time behind a first-come
 * lock, while workers digest and seal parts and hand them back through a shared window. A failure
 * decides whether the journal stays for another try or goes together with its snapshot.
 */
#include "cloud/CloudKeep.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "cloud/CloudKeyCrypto.hpp"
#include "cloud/CloudPartLane.hpp"
#include "cloud/CloudPartSeal.hpp"
#include "cloud/CloudSealedFile.hpp"
#include "cloud/CloudText.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UnicodeText.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo {

namespace fs = std::filesystem;

namespace {

// Size and modified time are what a file is compared by later: if either differs from what was
// listed, the file counts as changed.
struct FileFacts {
  bool regular = false;
  std::int64_t size = 0;
  std::int64_t modified = 0;
};

// Seconds × 1,000 rounded half away from zero.
std::int64_t millisOf(const struct timespec& t) {
  // 5 s and 1,500,000 ns give 5,001.5, which becomes 5,002. Listing and later checks must both go
  // through this rounding, or an untouched file would look changed.
  long double ms = static_cast<long double>(t.tv_sec) * 1000.0L + static_cast<long double>(t.tv_nsec) / 1'000'000.0L;
  return static_cast<std::int64_t>(std::llround(ms));
}

std::optional<FileFacts> factsOf(const fs::path& file) {
  struct stat st {};
  // Follows links, unlike the walk, which uses `lstat`. Nothing comes back for any failure, and
  // callers read that differently: `entry` drops the file, while the change checks treat it as no
  // proof of a change.
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileFacts{S_ISREG(st.st_mode), static_cast<std::int64_t>(st.st_size), millisOf(st.st_mtim)};
}

bool isDenial(int error) { return error == EACCES || error == EPERM; }

// Every regular file below `folder`, links and ".DS_Store" skipped; a folder that will not
// list for want of permission is a denial. Only the top folder failing to list for another
// reason fails the walk: a subfolder gone or unreadable otherwise is passed over.
void walk(const fs::path& folder, const std::string& prefix, std::vector<std::pair<fs::path, std::string>>& out, bool& denied,
          bool& failed) {
  std::error_code ec;
  // The overload with an error code is used so that a folder that will not open is recorded in the
  // flags instead of throwing out of the recursion.
  fs::directory_iterator it(folder, ec);
  if (ec) {
    // A denial counts at any depth, because the whole keep is refused rather than kept with a hole
    // in it. Other errors count only where `prefix` is empty, which is true of the top folder
    // alone.
    if (isDenial(ec.value())) denied = true;
    else if (prefix.empty()) failed = true;
    return;
  }
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      if (isDenial(ec.value())) denied = true;
      break;
    }
    const fs::path& item = it->path();
    std::string leaf = item.filename().string();
    if (leaf == ".DS_Store") continue;
    // `lstat` looks at the link itself, so a link to a parent folder cannot send the walk round in
    // circles, and a link out of the folder does not pull in files from elsewhere.
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) {
      if (isDenial(errno)) denied = true;
      continue;
    }
    if (S_ISLNK(st.st_mode)) continue;
    // The path is relative to the kept folder and joined with "/": a file c.txt in subfolder b
    // becomes "b/c.txt". `fileOf` later joins it back onto the source.
    std::string relative = prefix.empty() ? leaf : prefix + "/" + leaf;
    if (S_ISDIR(st.st_mode)) {
      walk(item, relative, out, denied, failed);
    } else if (S_ISREG(st.st_mode)) {
      // Files alone are listed. An empty subfolder leaves no entry, and sockets, pipes and devices
      // are passed over without setting either flag.
      out.emplace_back(item, relative);
    }
  }
}

// Makes the copy with the FICLONE request, which shares the file's blocks until one side is
// written, so it takes little time or space. It works within one file system that supports it;
// otherwise it returns false and the caller reads the source in place.
bool cloneFile(const fs::path& source, const fs::path& destination) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_EXCL makes this fail if the name is already there. That is why the unlink on failure below
  // can only remove a file created by this call.
  int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = ::ioctl(out, FICLONE, in) == 0;
  struct stat st {};
  if (ok && ::fstat(in, &st) == 0) {
    // The clone gets the source's times because the entries are listed from the clone, and
    // `changedSince` compares them with the original afterwards. With the clone's own times each
    // file would seem changed.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
  }
  ::close(in);
  ::close(out);
  if (!ok) ::unlink(destination.c_str());
  return ok;
}

}  // namespace

// Clones depth first and gives up at the first failure, leaving what was already made in place;
// `prepare` then removes the whole scratch folder.
bool cloudCloneTree(const fs::path& source, const fs::path& destination) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return cloneFile(source, destination);
  // Links and special files are left out and still count as success, so one link in a folder does
  // not cost it the snapshot. The walk skips them too.
  if (!S_ISDIR(st.st_mode)) return true;
  if (::mkdir(destination.c_str(), 0700) != 0) return false;
  std::error_code ec;
  for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
    if (!cloudCloneTree(it->path(), destination / it->path().filename())) return false;
  }
  if (ec) return false;
  // Set after the children are in, since creating each of them moves the folder's own modified
  // time.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, destination.c_str(), times, 0);
  return true;
}

namespace {

CloudFailure checkingFailure() {
  return CloudFailure::notAnswering("Halvo Cloud: server did not answer (the commit kept answering checking)");
}

// Refusals that may pass with time, for which the journal is kept. A refusal without a known code
// compares unequal to each of these and so ends the keep.
bool resumable(std::optional<CloudServerCode> code) {
  return code == CloudServerCode::capacity_paused || code == CloudServerCode::rate_limited ||
         code == CloudServerCode::storage_unavailable || code == CloudServerCode::server_error ||
         code == CloudServerCode::auth_unavailable;
}

std::string folderOrFile(bool isFolder) { return isFolder ? "folder" : "file"; }

std::string lastComponent(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string displayName(const CloudKeepEntry& entry, const CloudKeepJournal& journal) {
  // The entry of a single kept file has an empty path, so its name comes from the journal. For
  // "b/c.txt" in a folder this gives "c.txt".
  return entry.path.empty() ? journal.name : lastComponent(entry.path);
}

std::string abortPath(const std::string& itemId) { return "/v1/cloud/items/" + CloudAPI::pathId(itemId) + "/abort"; }

// The path is taken by value because `abandon` spawns this and returns: a reference would point at
// a string already gone. The API object must outlive the request.
platform::Task<void> sendAbort(const CloudAPI* api, std::string path) {
  DropReply ignored = co_await api->postReply(std::move(path), CloudWire::Empty{}.json());
  (void)ignored;  // the answer of an abort changes nothing here
}

}  // namespace


bool cloudIsScratchName(std::string_view name) {
  // Two hex digits stand for each byte, in lower case only. `cleanLitter` deletes folders by this
  // test, so loosening it widens what may be deleted.
  if (name.size() != 2 * kCloudScratchNameBytes) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<fs::path> cloudScratchFolder(const fs::path& root, const fs::path& source, std::string_view name) {
  std::error_code ec;
  fs::create_directories(root, ec);
  struct stat a {}, b {};
  // A clone cannot cross file systems, so the folder is made only where the root and the source
  // share a device. This also catches a root that could not be created, whose error code was not
  // looked at.
  if (::stat(root.c_str(), &a) != 0 || ::stat(source.c_str(), &b) != 0 || a.st_dev != b.st_dev) return std::nullopt;
  fs::path folder = root / std::string(name);
  // `mkdir` fails on an existing name, so a snapshot starts in an empty folder and never mixes
  // with another keep's.
  if (::mkdir(folder.c_str(), 0700) != 0) return std::nullopt;
  return folder;
}

std::string CloudKeep::logTag(std::string_view id) { return cloudItemLogTag(id); }

// A first-come lock for coroutines: a free engine is taken at once, a busy one queues the caller.
// The state has no mutex, so it must be used from one thread. Each acquire needs one matching
// release.
platform::Task<void> CloudKeep::acquire() {
  if (!busy_) {
    busy_ = true;
    co_return;
  }
  co_await platform::awaitCompletion<void>(
      [this](platform::Completion<void> done, std::stop_token) { waiting_.push_back(std::move(done)); });
}

void CloudKeep::release() {
  if (waiting_.empty()) {
    busy_ = false;
    return;
  }
  // The lock is handed over with `busy_` still true, so a new caller cannot slip in ahead of the
  // one waiting. The completion leaves the queue before it is called, because the resumed
  // coroutine may come back to this queue.
  platform::Completion<void> next = std::move(waiting_.front());
  waiting_.pop_front();
  next();
}

void CloudKeep::setProgress(std::optional<CloudKeepProgress> progress) {
  // Equal progress is dropped, so the listener hears about changes only. The new value is stored
  // before the call, and a listener that reads the progress sees the new one.
  if (progress == progress_) return;
  progress_ = std::move(progress);
  if (onProgress) onProgress(progress_);
}

void CloudKeep::reportProgress(CloudKeepProgress::Stage stage, std::int64_t done, const CloudKeepJournal& journal) {
  CloudKeepProgress p;
  p.itemId = journal.itemId;
  p.name = journal.name;
  p.isFolder = journal.isFolder;
  p.files = static_cast<std::int64_t>(journal.entries.size());
  p.realBytes = journal.realBytes();
  p.uploadBytes = journal.storedBytes();
  p.parts = journal.totalParts();
  p.stage = stage;
  p.done = done;
  p.paused = false;
  setProgress(std::move(p));
}

// Logs the failure, settles the progress and returns the same failure, so callers can wrap it
// directly. An offline failure leaves the progress up, marked paused, and arms the retry; the
// others clear it. Call it once for a failure, or it is logged twice.
CloudFailure CloudKeep::fail(CloudFailure failure) {
  if (deps_.log) deps_.log(failure.log);
  if (failure.kind == CloudFailure::Kind::offline) {
    if (progress_) {
      CloudKeepProgress paused = *progress_;
      paused.paused = true;
      setProgress(std::move(paused));
    }
    retryLater();
  } else {
    setProgress(std::nullopt);
  }
  return failure;
}

CloudFailure CloudKeep::changedFailure(const CloudKeepEntry& entry, const CloudKeepJournal& journal) const {
  return CloudFailure{CloudFailure::Kind::changed,
                      displayName(entry, journal) +
                          " changed while it was being kept, so Halvo kept nothing. Keep it again once it's saved.",
                      "Keep the new version", CloudFailure::Action::keepNewVersion,
                      "Halvo Cloud: file " + logTag(entry.fileId) +
                          " changed during the upload (read in place, no snapshot; nothing kept)"};
}

// Gives the folder name to show and the place for the log. With home /home/u, a file under
// /home/u/Documents gives "Documents" and "~/Documents"; /home/u/work/a.txt matches none of the
// known names and gives its parent, "work" and "~/work".
std::pair<std::string, std::string> CloudKeep::privacyPlace(const fs::path& source) const {
  const std::string path = source.lexically_normal().string();
  const std::string& home = deps_.homeFolder;
  for (const char* name : {"Documents", "Desktop", "Downloads", "Pictures", "Movies", "Music"}) {
    if (!home.empty() && path.rfind(home + "/" + name, 0) == 0) return {name, std::string("~/") + name};
  }
  fs::path parent = source.lexically_normal().parent_path();
  std::string place = parent.string();
  if (!home.empty()) {
    // g++ 12 at -O3 takes a short string's replace for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (std::size_t at = place.find(home); at != std::string::npos; at = place.find(home, at + 1)) place.replace(at, home.size(), "~");
#pragma GCC diagnostic pop
  }
  return {parent.filename().string(), place};
}

CloudFailure CloudKeep::readFailure(const fs::path& source, const std::string& itemId, bool folder) const {
  auto [shown, place] = privacyPlace(source);
  return CloudFailure{CloudFailure::Kind::read,
                      "Halvo can't read " + source.filename().string() + ", because macOS hasn't let Halvo into your " + shown +
                          " folder.",
                      "Open Privacy settings", CloudFailure::Action::openPrivacy,
                      "Halvo Cloud: " + folderOrFile(folder) + " " + logTag(itemId) + " not kept (macOS denied read access to " +
                          place + ")"};
}

void CloudKeep::removeSnapshot(const std::string& source, bool snapshot) const {
  if (!snapshot || deps_.scratchRoot.empty()) return;
  // A snapshot's source is the scratch root, then one scratch folder, then the item's name. So for
  // root /s and source /s/ab/Doc the folder to remove is /s/ab, and its parent must be exactly /s.
  fs::path folder = fs::path(source).lexically_normal().parent_path();
  // Only a scratch folder of our own is ever removed, whatever a journal says.
  if (folder.parent_path() != deps_.scratchRoot.lexically_normal() || folder.filename().empty()) return;
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// Fixes the size and modified time the rest of the keep relies on: part counts, stored bytes and
// change checks all come from this entry, not from the file as it is later. The file id and header
// nonce are drawn here too, and the journal keeps them so that a resumed run sends the same ones.
std::optional<CloudKeepEntry> CloudKeep::entry(const fs::path& file, std::string path) {
  auto facts = factsOf(file);
  if (!facts || !facts->regular) return std::nullopt;
  CloudKeepEntry e;
  e.path = std::move(path);
  e.size = facts->size;
  e.modified = facts->modified;
  e.fileId = base64URLEncode(deps_.random(16));
  e.headerNonce = base64URLEncode(deps_.random(12));
  e.partsDone = 0;
  return e;
}

// Builds the journal without asking the server anything, so an unreadable source fails before a
// reservation exists. It returns either a journal or a failure, and on failure any snapshot it
// made is already removed.
platform::Result<CloudKeepJournal, CloudFailure> CloudKeep::prepare(const fs::path& source, const std::string& itemId,
                                                                    std::uint32_t epoch) {
  std::error_code ec;
  auto status = fs::status(source, ec);
  if (ec || !fs::exists(status)) return std::unexpected(readFailure(source, itemId, false));
  const bool isFolder = fs::is_directory(status);
  const std::string name = source.filename().string();

  // Everything after this reads from `readURL`. It stays the source itself when there is no
  // scratch folder or the clone fails; `snapshot` is then false, and the upload has to check the
  // files for changes as it goes.
  fs::path readURL = source;
  bool snapshot = false;
  if (deps_.scratch) {
    if (auto folder = deps_.scratch(source)) {
      fs::path destination = *folder / name;
      if (deps_.clone && deps_.clone(source, destination)) {
        readURL = destination;
        snapshot = true;
      } else {
        // A clone that failed halfway may have left files behind. No journal will name this
        // folder, so it is removed now.
        fs::remove_all(*folder, ec);
      }
    }
  }
  // Takes the snapshot away before reporting, since no journal has been written yet that could
  // lead back to it. The message names the original source, not the scratch copy.
  auto failWith = [&](bool folderWord) -> platform::Result<CloudKeepJournal, CloudFailure> {
    removeSnapshot(readURL.string(), snapshot);
    return std::unexpected(readFailure(source, itemId, folderWord));
  };

  std::vector<CloudKeepEntry> entries;
  if (!isFolder) {
    if (auto e = entry(readURL, "")) entries.push_back(std::move(*e));
  } else {
    std::vector<std::pair<fs::path, std::string>> files;
    bool denied = false, failed = false;
    walk(readURL, "", files, denied, failed);
    if (denied || failed) return failWith(true);
    for (auto& [file, relative] : files) {
      // A file that vanished or stopped being regular between the walk and this look is left out.
      // The keep goes on with the rest.
      if (auto e = entry(file, relative)) entries.push_back(std::move(*e));
    }
  }
  // An empty folder ends here as well: with no files there is nothing to reserve or commit.
  if (entries.empty()) return failWith(isFolder);
  for (const CloudKeepEntry& e : entries) {
    fs::path file = isFolder ? readURL / e.path : readURL;
    // Asks about every file up front. Without this, a file that may not be read would come to
    // light only in the middle of the upload, after a reservation had been made.
    if (::access(file.c_str(), R_OK) != 0) return failWith(isFolder);
  }
  // Directory listings come in no set order. Sorting fixes one before the journal is saved, and
  // from then on positions matter: `filesAdded` counts entries from the front, so the list must
  // not be reordered later.
  std::stable_sort(entries.begin(), entries.end(), [](const CloudKeepEntry& a, const CloudKeepEntry& b) {
    return platform::canonicalForm(a.path) < platform::canonicalForm(b.path);
  });

  CloudKeepJournal journal;
  journal.v = 1;
  journal.itemId = itemId;
  journal.epoch = epoch;
  journal.name = name;
  journal.isFolder = isFolder;
  journal.original = source.string();
  journal.source = readURL.string();
  journal.snapshot = snapshot;
  journal.entries = std::move(entries);
  journal.stage = CloudKeepJournal::Stage::reserve;
  journal.filesAdded = 0;
  return journal;
}

void CloudKeep::saveQuietly(const CloudKeepJournal& journal) {
  auto saved = deps_.journals->save(journal);
  (void)saved;  // a later step's failed save is ignored: the part counts as done for this run
}

// The journal goes first. If the program ends between the two steps, what is left is a scratch
// folder that no journal names, which `cleanLitter` removes; the other order could leave a journal
// pointing at a missing snapshot.
void CloudKeep::forget(const CloudKeepJournal& journal) {
  deps_.journals->remove(journal.itemId);
  removeSnapshot(journal.source, journal.snapshot);
}

// Gives the item up for good: journal and snapshot go, and the abort is sent without waiting for
// its answer. The caller's journal in memory stays usable for building messages. Without a loop or
// an API no abort goes out.
void CloudKeep::abandon(const CloudKeepJournal& journal) {
  forget(journal);
  if (deps_.api != nullptr && deps_.loop != nullptr) {
    platform::spawn(*deps_.loop, sendAbort(deps_.api, abortPath(journal.itemId)));
  }
}

CloudFailure CloudKeep::report(const CloudCallFailure& failure, const CloudKeepJournal& journal) {
  return fail(CloudFailure::keep(failure, journal.name, journal.itemId, journal.isFolder, journal.bytesUp(),
                                 journal.storedBytes(), static_cast<std::int64_t>(journal.entries.size())));
}

// Holds the engine for the whole keep. `userKeep_` is cleared before the release, so the next
// holder does not start with this keep's id in it.
platform::Task<CloudKeepOutcome> CloudKeep::keep(fs::path url) {
  co_await acquire();
  CloudKeepOutcome outcome = co_await keepLocked(std::move(url));
  userKeep_.reset();
  release();
  // Cloud answers again: the keeps paused for want of an answer need not wait their turn.
  if (outcome && retry_.isPending()) {
    retry_.cancel();
    retryNow();
  }
  co_return outcome;
}

platform::Task<CloudKeepOutcome> CloudKeep::keepLocked(fs::path url) {
  // The key is asked for first: without one, nothing is listed, cloned or journaled.
  CloudKeyAnswer key = co_await deps_.keys->key();
  if (!key) co_return std::unexpected(fail(CloudFailure::keyMissing(key.error())));
  std::string itemId = base64URLEncode(deps_.random(16));
  userKeep_ = itemId;
  auto journal = prepare(url, itemId, key->epoch);
  if (!journal) co_return std::unexpected(fail(journal.error()));
  // A journal that will not save does not stop the keep. It runs on from memory and only loses the
  // chance to resume.
  if (auto saved = deps_.journals->save(*journal); !saved) {
    if (deps_.log) {
      deps_.log("Halvo Cloud: keep of " + folderOrFile(journal->isFolder) + " " + logTag(itemId) + " not journaled (" +
                std::to_string(saved.error().value()) + "); it can't resume if Halvo quits");
    }
  }
  CloudKeepOutcome outcome = co_await run(std::move(*journal), std::move(*key), true);
  co_return outcome;
}

// Enters at the journal's stage and goes on from there: reserve, files, parts, commit. Each stage
// ends by calling the next, so one call carries the item to its end. The journal and key live in
// this frame, and the later stages hold references to them, so those must be awaited and not
// spawned.
platform::Task<CloudKeepOutcome> CloudKeep::run(CloudKeepJournal journal, CloudKey key, bool mayStartAgain) {
  auto itemBytes = base64URLDecode(journal.itemId);
  // Checked before any stage because sealing the name and the manifest both use the decoded id,
  // and `commit` uses it without testing again. A journal that fails this can never succeed, so it
  // is forgotten.
  if (!itemBytes || itemBytes->size() != kCloudIdBytes) {
    forget(journal);
    co_return std::unexpected(fail(CloudFailure::notAnswering("Halvo Cloud: server did not answer (a journal with a bad item id)")));
  }
  reportProgress(CloudKeepProgress::Stage::encrypt, 0, journal);
  if (journal.stage == CloudKeepJournal::Stage::reserve) {
    auto nameBox = cloudSealName(key, journal.name, *itemBytes);
    if (!nameBox) co_return std::unexpected(fail(CloudFailure::notAnswering("Halvo Cloud: server did not answer (the name would not seal)")));
    CloudWire::Reserve body;
    body.itemId = journal.itemId;
    body.kind = journal.isFolder ? "folder" : "file";
    body.nameCt = base64URLEncode(*nameBox);
    body.files = static_cast<std::int64_t>(journal.entries.size());
    body.realBytes = journal.realBytes();
    body.storedBytes = journal.storedBytes();
    // The largest single file goes into the reservation, so a file over the limit is refused here,
    // before any upload.
    for (const auto& e : journal.entries) body.maxFileBytes = std::max(body.maxFileBytes, e.size);
    body.keyEpoch = key.epoch;
    DropReply reply = co_await deps_.api->postReply("/v1/cloud/items", body.json());
    auto reserved = readCloudAnswer<CloudWire::Reserved>(reply);
    if (!reserved) {
      const CloudCallFailure& f = reserved.error();
      auto code = f.serverCode();
      bool keepJournal = false;
      if (f.kind == CloudCallFailure::Case::refused && code == CloudServerCode::file_too_big && !journal.entries.empty()) {
        // The refusal is about the item, so the file to name is found here. The comparison is
        // strict: of files with equal size the first in the list is named.
        const CloudKeepEntry* largest = &journal.entries.front();
        for (const auto& e : journal.entries)
          if (e.size > largest->size) largest = &e;
        forget(journal);
        co_return std::unexpected(
            fail(CloudFailure::tooBig(displayName(*largest, journal), largest->fileId, largest->size, f.server.fields.max)));
      }
      // After a refusal the code decides whether the journal stays. With no answer it is unknown
      // whether the reservation was made, so the journal stays and a later run asks again with the
      // same item id. A malformed answer leaves `keepJournal` false.
      if (f.kind == CloudCallFailure::Case::refused) keepJournal = resumable(code);
      if (f.kind == CloudCallFailure::Case::noAnswer) keepJournal = true;
      if (!keepJournal) forget(journal);
      co_return std::unexpected(report(f, journal));
    }
    // The stage moves on only after the server has accepted. If the program ends before the save,
    // the next run repeats the reservation with the same id.
    journal.stage = CloudKeepJournal::Stage::files;
    saveQuietly(journal);
  }
  if (journal.stage == CloudKeepJournal::Stage::files) {
    // All headers can be in while the stage still says files, when the program ended between the
    // last batch's save and the save of the new stage. That case goes straight on to the parts.
    if (journal.filesAdded < static_cast<std::int64_t>(journal.entries.size())) {
      CloudKeepOutcome outcome = co_await headerBatches(journal, key, mayStartAgain);
      co_return outcome;
    }
    journal.stage = CloudKeepJournal::Stage::parts;
    saveQuietly(journal);
  }
  if (journal.stage == CloudKeepJournal::Stage::parts) {
    CloudKeepOutcome outcome = co_await partsLoop(journal, key, mayStartAgain);
    co_return outcome;
  }
  CloudKeepOutcome outcome = co_await commit(journal, key, mayStartAgain);
  co_return outcome;
}

// Sends the headers in order, a batch at a time, checking for Stop before each. With 250 entries
// and a batch of 100, the batches would be 0 to 99, 100 to 199 and 200 to 249.
platform::Task<CloudKeepOutcome> CloudKeep::headerBatches(CloudKeepJournal& journal, const CloudKey& key, bool mayStartAgain) {
  const auto count = static_cast<std::int64_t>(journal.entries.size());
  while (journal.filesAdded < count) {
    if (stopping.contains(journal.itemId)) {
      CloudKeepOutcome stopped = co_await stopNow(journal);
      co_return stopped;
    }
    std::int64_t first = journal.filesAdded;
    std::int64_t last = std::min(count, first + kCloudHeaderBatchFiles);
    // The batch's headers are sealed on their worker (on the loop without one).
    auto seal = [&journal, &key, first, last]() -> std::optional<CloudWire::FilesBody> {
      CloudWire::FilesBody rows;
      for (std::int64_t i = first; i < last; ++i) {
        auto row = cloudFileRow(journal.entries[static_cast<std::size_t>(i)], journal, key);
        if (!row) return std::nullopt;
        rows.files.push_back(std::move(*row));
      }
      return rows;
    };
    std::optional<CloudWire::FilesBody> sealed;
    if (deps_.headers != nullptr) sealed = co_await platform::onWorker(*deps_.headers, std::move(seal));
    else sealed = seal();
    if (!sealed) {
      // The journal stays as the server last accepted it, with `filesAdded` at the last
      // batch taken: a later run starts again from that batch.
      co_return std::unexpected(fail(CloudFailure::notAnswering("Halvo Cloud: server did not answer (a file's header would not seal)")));
    }
    const CloudWire::FilesBody body = std::move(*sealed);
    DropReply reply = co_await deps_.api->postReply("/v1/cloud/items/" + CloudAPI::pathId(journal.itemId) + "/files", body.json());
    auto added = readCloudAnswer<CloudWire::FilesAdded>(reply);
    if (!added) {
      CloudKeepOutcome outcome = co_await handleCallFailure(added.error(), journal, mayStartAgain, key, false);
      co_return outcome;
    }
    // Moves only after the server has taken the batch. A failure before this leaves the count at
    // the last accepted batch, which is where the next run begins.
    journal.filesAdded = last;
    saveQuietly(journal);  // failed: the batch is sent again after a relaunch, and replayed
    std::int64_t stored = 0;
    for (std::int64_t i = 0; i < last; ++i) stored += cloudStoredBytes(journal.entries[static_cast<std::size_t>(i)].size);
    reportProgress(CloudKeepProgress::Stage::encrypt, stored, journal);
  }
  journal.stage = CloudKeepJournal::Stage::parts;
  saveQuietly(journal);
  CloudKeepOutcome outcome = co_await partsLoop(journal, key, mayStartAgain);
  co_return outcome;
}

// Goes through the files in order and passes over those whose parts are all stored, which is how a
// resumed run continues. A run of small files is handed to `smallFiles`; any other file goes alone
// through `uploadParts`, starting at its `partsDone`.
platform::Task<CloudKeepOutcome> CloudKeep::partsLoop(CloudKeepJournal& journal, const CloudKey& key, bool mayStartAgain) {
  reportProgress(CloudKeepProgress::Stage::upload, journal.bytesUp(), journal);
  for (std::size_t i = 0; i < journal.entries.size(); ++i) {
    const CloudKeepEntry& e = journal.entries[i];
    if (e.partsDone >= e.parts()) continue;
    PartResult sent;
    if (sendsSmallFilesTogether() && isSmallFile(e)) {
      platform::Result<std::size_t, PartFailure> reached = co_await smallFiles(journal, i, key);
      if (reached) {
        // `smallFiles` answers with the first index it did not take, and the loop's own increment
        // follows. If it reaches 9, `i` becomes 8 and then 9. It takes at least the file at `i`,
        // so the subtraction cannot go below zero.
        i = *reached - 1;
        continue;
      }
      sent = std::unexpected(std::move(reached.error()));
    } else {
      sent = co_await uploadParts(journal, i, key, e.partsDone, std::nullopt);
    }
    if (sent) continue;
    // One of the three fields is set. A stop and a changed file have been logged and cleaned up
    // already and are passed on as they are; a failed call has not, so it goes to
    // `handleCallFailure`, which decides about the journal.
    PartFailure failure = std::move(sent.error());
    if (failure.stopped) co_return std::move(*failure.stopped);
    if (failure.changed) co_return std::unexpected(std::move(*failure.changed));
    CloudKeepOutcome outcome = co_await handleCallFailure(std::move(*failure.call), journal, mayStartAgain, key, false);
    co_return outcome;
  }
  journal.stage = CloudKeepJournal::Stage::commit;
  saveQuietly(journal);
  CloudKeepOutcome outcome = co_await commit(journal, key, mayStartAgain);
  co_return outcome;
}

bool CloudKeep::sendsSmallFilesTogether() const {
  // Needs a loop to spawn the requests on, lanes that seal while sending, and room for more than
  // one request. Otherwise small files take the same road as large ones.
  return deps_.loop != nullptr && !deps_.partStreams.empty() && deps_.smallFilesInFlight > 1;
}

bool CloudKeep::isSmallFile(const CloudKeepEntry& entry) const { return entry.parts() == 1 && entry.size <= kCloudSmallFileBytes; }

// `original` picks the user's own file instead of the one being read. The two are the same path
// when there is no snapshot.
fs::path CloudKeep::fileOf(const CloudKeepEntry& entry, const CloudKeepJournal& journal, bool original) const {
  fs::path base = original ? fs::path(journal.original) : fs::path(journal.source);
  return journal.isFolder ? base / entry.path : base;
}

namespace {

// Turns a failure into a short word for the log: the crypto error's code, "errno_" with the
// number, such as "errno_5", or "read_failed" for the rest. No path or file name gets in.
std::string sealFailureWords(const DropFileFailure& why) {
  if (const auto* crypto = std::get_if<DropCryptoError>(&why)) return std::string(crypto->code());
  if (const auto* system = std::get_if<std::error_code>(&why)) return "errno_" + std::to_string(system->value());
  return "read_failed";
}

// A small file's one part, ready to go out, or why not: changed since it was listed, its
// sealer not made, or its read failed (the words for the log).
struct SmallPart {
  bool changed = false;
  bool unsealed = false;
  std::optional<std::string> unread;
  std::shared_ptr<CloudPartStream> stream;
  std::string sha;
};

// Small enough to read and seal in one go, through once for the part's digest and once for
// its X-Sha256; the lane seals it again as it goes out. A file kept in place (no snapshot)
// is looked at first: one changed since it was listed is not sealed.
SmallPart prepareSmallPart(const CloudKeepEntry& entry, const CloudKeepJournal& journal, const CloudKey& key,
                           const fs::path& file) {
  SmallPart out;
  if (!journal.snapshot) {
    // A file that cannot be looked at is not called changed here. It goes on to the open below,
    // which fails and gives the error number for the log.
    auto facts = factsOf(file);
    if (facts && (facts->modified != entry.modified || facts->size != entry.size)) {
      out.changed = true;
      return out;
    }
  }
  auto made = cloudSealer(entry, journal, key);
  if (!made) {
    out.unsealed = true;
    return out;
  }
  auto sealer = std::make_shared<const DropSealer>(std::move(*made));
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.unread = "errno_" + std::to_string(errno);
    return out;
  }
  // The stamp is taken from the open descriptor, so it belongs to the very file the digest reads,
  // even if the path is replaced meanwhile. It travels with the digest into the stream, which
  // opens the file by path again.
  const CloudFileStamp stamp = cloudFileStamp(fd).value_or(CloudFileStamp{-1, 0, 0});
  DropFileResult<platform::Bytes> digest = cloudPartDigest(*sealer, 0, fd);
  ::close(fd);
  if (!digest) {
    out.unread = sealFailureWords(digest.error());
    return out;
  }
  auto stream = std::make_shared<CloudPartStream>(sealer, 0, file, std::move(*digest), stamp);
  DropFileResult<std::string> sha = cloudStreamedPartSha256(*stream);
  if (!sha) {
    out.unread = sealFailureWords(sha.error());
    return out;
  }
  out.stream = std::move(stream);
  out.sha = std::move(*sha);
  return out;
}

}  // namespace

// The parts of one file between being read and being sent, shared with the workers: each
// has its plaintext digested first (no part-sized memory), then, once a part's buffer is
// free, is sealed into one. The keep sleeps on `waiter` until a worker or an answer
// moves something.
struct CloudPartAhead {
  // One part's slot, filled by workers and emptied by the keep. The results are written and read
  // under the window's lock. `sealing` is different: the keep alone sets and reads it, to know
  // whether a sealed result is on its way.
  std::int64_t index = 0;
  bool digested = false;  // these under the window's lock
  bool sealing = false;
  std::optional<DropFileResult<platform::Bytes>> digest;
  std::optional<CloudFileStamp> digestedAt;
  std::optional<DropFileResult<CloudSealedPart>> sealed;
};

// Lets workers wake the keep without losing a wake. If no one is waiting, `moved` remembers the
// call and the next wait returns at once; several such calls fold into one, so after waking the
// keep must look at everything again.
struct CloudPartsWindow {
  std::mutex lock;
  bool moved = false;
  std::optional<platform::Completion<void>> waiter;

  void wake() {
    std::optional<platform::Completion<void>> next;
    {
      std::lock_guard guard(lock);
      next = std::exchange(waiter, std::nullopt);
      if (!next) moved = true;
    }
    // Called with the lock released, because the resumed keep may take the same lock straight away
    // and a `std::mutex` cannot be taken twice by one thread.
    if (next) (*next)();
  }
};

// The answers of the parts being sent, as they come (all on the keep's loop).
struct CloudPartBoard {
  std::deque<std::pair<std::int64_t, CloudCallResult<CloudWire::PartStored>>> answers;
  std::optional<std::string> bodyFailed;  // a body sealed as it went out could not be made
};

namespace {

// Sleeps until something moves, or returns at once if it has moved since the last wait. The flag
// is tested and the waiter stored under one lock; split, a wake landing between the two would be
// lost and the keep could sleep for good.
platform::Task<void> somethingMoved(std::shared_ptr<CloudPartsWindow> window) {
  CloudPartsWindow* slot = window.get();  // the parameter keeps it alive
  auto wait = [slot](platform::Completion<void> done, std::stop_token) {
    bool now = false;
    {
      std::lock_guard guard(slot->lock);
      now = std::exchange(slot->moved, false);
      if (!now) slot->waiter = std::move(done);
    }
    if (now) done();
  };
  co_await platform::awaitCompletion<void>(std::move(wait));
}

using PartSlot = std::shared_ptr<CloudPartAhead>;

// The digest taken ahead for a part, if any, and the file's stamp when it was read.
std::pair<std::optional<DropFileResult<platform::Bytes>>, std::optional<CloudFileStamp>> takeDigest(CloudPartsWindow& window,
                                                                                                     CloudPartAhead& part) {
  // Moves the digest out of the slot, so it can be taken once for each part. A digest not ready
  // yet comes back as nothing, and the caller then takes its own.
  std::lock_guard guard(window.lock);
  if (!part.digested) return {std::nullopt, std::nullopt};
  // A digest read without a stamp is never taken for the sealed bytes'.
  return {std::move(part.digest), part.digestedAt.value_or(CloudFileStamp{-1, 0, 0})};
}

}  // namespace

// Digests one or two parts of a file on a worker. Slots and window are held by shared pointers, so
// a worker that finishes after the keep has stopped writes into memory that is still there.
void CloudKeep::startDigests(std::shared_ptr<CloudPartsWindow> window, std::vector<PartSlot> parts,
                             std::shared_ptr<const DropSealer> sealer, fs::path file) {
  auto work = [window, parts = std::move(parts), sealer = std::move(sealer), file = std::move(file)] {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Kept at once, since later library calls may overwrite `errno`. It is used only when the open
    // failed.
    const int openError = errno;
    const std::optional<CloudFileStamp> stamp = fd < 0 ? std::nullopt : cloudFileStamp(fd);
    std::vector<DropFileResult<platform::Bytes>> digests;
    if (fd < 0) {
      // Each part gets the failure, not just the first. The keep waits for `digested` on every
      // slot, so one left unfilled would never be sealed.
      for (std::size_t n = 0; n < parts.size(); ++n)
        digests.emplace_back(std::unexpected(DropFileFailure(std::error_code(openError, std::generic_category()))));
    } else if (parts.size() == 2) {
      for (auto& digest : cloudPartDigests(*sealer, {parts[0]->index, parts[1]->index}, fd)) digests.push_back(std::move(digest));
    } else {
      for (const PartSlot& part : parts) digests.push_back(cloudPartDigest(*sealer, part->index, fd));
    }
    if (fd >= 0) ::close(fd);
    {
      // All results of the pair appear together. The lock ends with this block because `wake`
      // takes the same lock.
      std::lock_guard guard(window->lock);
      for (std::size_t n = 0; n < parts.size(); ++n) {
        parts[n]->digest = std::move(digests[n]);
        parts[n]->digestedAt = stamp;
        parts[n]->digested = true;
      }
    }
    window->wake();
  };
  if (deps_.digesting != nullptr) deps_.digesting->post(std::move(work));
  else work();
}

// Seals parts in one of two ways. With streaming lanes, a part is hashed here and sealed again as
// it goes out, so no sealed body is held; without them, each part is sealed whole into its own
// buffer by `sealWhole`. Either way the result lands in the slot's `sealed`, followed by a wake.
void CloudKeep::startSealing(std::shared_ptr<CloudPartsWindow> window, std::vector<PartSlot> parts,
                             std::shared_ptr<const DropSealer> sealer, fs::path file) {
  if (!deps_.partStreams.empty()) {
    // No buffer: each part is sealed through once for its X-Sha256 (two side by side) and
    // again as it is sent.
    auto streamed = [window, parts = std::move(parts), sealer = std::move(sealer), file = std::move(file)] {
      std::vector<DropFileResult<CloudSealedPart>> out;
      std::vector<std::shared_ptr<CloudPartStream>> streams;
      for (const PartSlot& part : parts) {
        auto [digest, digestedAt] = takeDigest(*window, *part);
        if (!digest) {  // no digest taken ahead: taken here
          const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
          if (fd < 0) {
            digest = std::unexpected(DropFileFailure(std::error_code(errno, std::generic_category())));
          } else {
            digestedAt = cloudFileStamp(fd).value_or(CloudFileStamp{-1, 0, 0});
            digest = cloudPartDigest(*sealer, part->index, fd);
            ::close(fd);
          }
        }
        if (!*digest) {
          out.emplace_back(std::unexpected(std::move(digest->error())));
          // An empty stream keeps the lists aligned: `out`, `streams`, `shas` and `parts` are all
          // matched by position below.
          streams.push_back(nullptr);
        } else {
          // A placeholder to hold the position. It is replaced below by the sealed part or by the
          // error from hashing.
          out.emplace_back(std::unexpected(DropFileFailure(std::error_code())));
          streams.push_back(std::make_shared<CloudPartStream>(sealer, part->index, file, std::move(**digest), *digestedAt));
        }
      }
      std::vector<DropFileResult<std::string>> shas;
      if (streams.size() == 2 && streams[0] && streams[1]) {
        for (auto& sha : cloudStreamedPartSha256s(*streams[0], *streams[1])) shas.push_back(std::move(sha));
      } else {
        for (const auto& stream : streams) shas.push_back(stream ? cloudStreamedPartSha256(*stream) : std::string());
      }
      for (std::size_t n = 0; n < parts.size(); ++n) {
        if (!streams[n]) continue;
        // The body stays empty: what is passed on is the hash and the stream that will produce the
        // same bytes while sending.
        if (shas[n]) out[n] = CloudSealedPart{{}, std::move(*shas[n]), std::move(streams[n])};
        else out[n] = std::unexpected(std::move(shas[n].error()));
      }
      {
        std::lock_guard guard(window->lock);
        for (std::size_t n = 0; n < parts.size(); ++n) parts[n]->sealed = std::move(out[n]);
      }
      window->wake();
    };
    if (deps_.sealing != nullptr) deps_.sealing->post(std::move(streamed));
    else streamed();
    return;
  }
  for (PartSlot& part : parts) sealWhole(window, std::move(part), sealer, file);
}

void CloudKeep::sealWhole(std::shared_ptr<CloudPartsWindow> window, PartSlot part, std::shared_ptr<const DropSealer> sealer,
                          fs::path file) {
  // The part's buffer is taken here, on the keep's own thread, not on the worker: a
  // buffer freed after its upload then goes back where the next one comes from, instead
  // of each worker's allocator keeping a part's worth of memory. It is not cleared: the
  // sealing writes every byte of it.
  const std::optional<std::int64_t> length = chunkLength(sealer->meta.size, part->index);
  std::string buffer;
  // An index outside the file has no length. The buffer then stays empty, and the sealing call is
  // what reports the outcome.
  if (length)
    buffer.resize_and_overwrite(static_cast<std::size_t>(*length + kDropChunkOverheadBytes),
                                [](char*, std::size_t n) { return n; });
  platform::Executor* hashing = deps_.hashing;
  auto work = [window, part, sealer = std::move(sealer), file = std::move(file), buffer = std::move(buffer), hashing]() mutable {
    // Each path through the work calls this once. It owns the window and the slot, so it can run
    // after the work itself has returned, which matters because it is handed on together with the
    // hashing executor.
    auto finished = [window, part](DropFileResult<CloudSealedPart> out) {
      {
        std::lock_guard guard(window->lock);
        part->sealed = std::move(out);
      }
      window->wake();
    };
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      finished(std::unexpected(DropFileFailure(std::error_code(errno, std::generic_category()))));
      return;
    }
    // Without a digest taken ahead, the sealing takes it as it reads the part in.
    auto [digest, digestedAt] = takeDigest(*window, *part);
    if (digest && !*digest) {
      ::close(fd);
      finished(std::unexpected(std::move(digest->error())));
      return;
    }
    const platform::Bytes none;
    cloudSealPart(*sealer, part->index, fd, digest ? **digest : none, std::move(buffer), hashing, std::move(finished),
                  digestedAt);
    ::close(fd);
  };
  if (deps_.sealing != nullptr) deps_.sealing->post(std::move(work));
  else work();
}

// Takes in the answers that have arrived and moves the file's `partsDone`. It stops at the first
// failure and returns it, leaving later answers on the board; each answer it takes frees one place
// in `inFlight`, failed or not.
std::optional<CloudCallFailure> CloudKeep::takeAnswers(CloudPartBoard& board, CloudKeepJournal& journal, std::size_t index,
                                                       std::set<std::int64_t>& stored, std::size_t& inFlight, bool resending) {
  while (!board.answers.empty()) {
    const std::int64_t n = board.answers.front().first;
    CloudCallResult<CloudWire::PartStored> answer = std::move(board.answers.front().second);
    board.answers.pop_front();
    --inFlight;
    if (!answer) return std::move(answer.error());
    // Parts sent a second time are already in `partsDone`. Counting them again would push it past
    // the truth.
    if (resending) continue;
    stored.insert(n);
    // `partsDone` covers an unbroken run from the front, while answers come in any order. At 2, an
    // answer for part 3 waits in `stored` and changes nothing; when part 2 comes, both are erased
    // and the count goes to 4. A resumed run can therefore start at `partsDone` without leaving a
    // gap.
    std::int64_t done = journal.entries[index].partsDone;
    while (stored.erase(done) > 0) ++done;
    if (done == journal.entries[index].partsDone) continue;
    journal.entries[index].partsDone = done;
    if (progress_ && progress_->itemId == journal.itemId) {
      CloudKeepProgress next = *progress_;
      next.stage = CloudKeepProgress::Stage::upload;
      next.done = journal.bytesUp();
      setProgress(std::move(next));
    }
  }
  return std::nullopt;
}

// Sends one file's parts, either from `firstPart` to the end or just the indexes in `only`. Each
// round takes in answers, starts digests and seals ahead, sends the front part if it is ready and
// a place is free, and otherwise sleeps until something moves.
platform::Task<CloudKeep::PartResult> CloudKeep::uploadParts(CloudKeepJournal& journal, std::size_t index, const CloudKey& key,
                                                             std::int64_t firstPart, std::optional<std::set<std::int64_t>> only) {
  // A copy, so the size and ids stay put while the journal's own entry changes its `partsDone`.
  const CloudKeepEntry entry = journal.entries.at(index);
  auto made = cloudSealer(entry, journal, key);
  if (!made) co_return std::unexpected(PartFailure{CloudCallFailure::bad(0, "a file would not seal"), std::nullopt, std::nullopt});
  auto sealer = std::make_shared<const DropSealer>(std::move(*made));
  const std::int64_t parts = entry.parts();
  std::vector<std::int64_t> list;
  if (only) {
    // The indexes come from the server's answer, so any outside the file are dropped before they
    // are used.
    for (std::int64_t n : *only)
      if (n >= 0 && n < parts) list.push_back(n);
  } else {
    for (std::int64_t n = firstPart; n < parts; ++n) list.push_back(n);
  }
  const fs::path file = fileOf(entry, journal, false);
  // Parts are digested and sealed on the workers a bounded window ahead and sent a few
  // at a time; the journal's `partsDone` only moves over parts all stored before it.
  // What is left in the window when the keep stops is dropped unsent; a request still out
  // finishes unheard.
  const bool streaming = !deps_.partStreams.empty();
  // Without a loop there is nothing to spawn on, so parts go one at a time and are awaited in
  // place. Otherwise the matching setting applies, raised to at least 1 so that the loop can move.
  const std::size_t uploads =
      deps_.loop != nullptr ? std::max<std::size_t>(streaming ? deps_.streamsInFlight : deps_.uploadsInFlight, 1) : 1;
  // How many parts may be sealed or under way together. It is never less than `uploads`, or some
  // places for sending could not be filled.
  const std::size_t inHand = streaming ? uploads + kCloudStreamsHashedAhead : std::max(deps_.partsInHand, uploads);
  const std::size_t digestsAhead = deps_.digesting != nullptr ? inHand + deps_.digestsAhead : 0;
  auto board = std::make_shared<CloudPartBoard>();
  auto window = std::make_shared<CloudPartsWindow>();
  std::deque<PartSlot> ahead;  // from the next part to send, in order
  std::set<std::int64_t> stored;
  // `sent` ≤ `sealsStarted` ≤ `queued`, all counted in `list`. The front of `ahead` is the part at
  // `sent`, so the part at position p sits at `ahead[p - sent]`, and each send must pop exactly
  // one slot to keep this true.
  std::size_t queued = 0, sealsStarted = 0, sent = 0, inFlight = 0;
  // A crash between two writes costs the parts since sent again, never a wrong count.
  std::int64_t savedDone = journal.entries[index].partsDone;
  // Writes the journal only if the count has grown by at least `every` since the last write. With
  // 4 and a last write at 10, a count of 13 is not written and 14 is. Passing 1 writes any
  // progress left over.
  auto saveDone = [&](std::int64_t every) {
    if (journal.entries[index].partsDone - savedDone < every) return;
    saveQuietly(journal);  // failed: the part counts as done for this run
    savedDone = journal.entries[index].partsDone;
  };
  // A part that would not read or seal: the file changed (or its snapshot failed).
  auto readFailed = [&](const std::string& why) {
    abandon(journal);
    CloudFailure failure = journal.snapshot
                               ? CloudFailure::notAnswering("Halvo Cloud: server did not answer (the snapshot would not read (" + why +
                                                            "))")
                               : changedFailure(entry, journal);
    return PartFailure{std::nullopt, std::nullopt, fail(std::move(failure))};
  };
  while (sent < list.size() || inFlight > 0) {
    // Looked at before the answers: a body that broke off also makes its request fail, and the
    // file's failure must be the one reported.
    if (board->bodyFailed) co_return std::unexpected(readFailed(*board->bodyFailed));
    std::optional<CloudCallFailure> refused = takeAnswers(*board, journal, index, stored, inFlight, only.has_value());
    if (refused) {
      // Parts stored so far are written down before leaving, so a resumed run does not send them
      // again.
      saveDone(1);
      co_return std::unexpected(PartFailure{std::move(*refused), std::nullopt, std::nullopt});
    }
    saveDone(kCloudJournalEveryParts);
    if (sent < list.size() && inFlight < uploads) {
      const std::int64_t n = list[sent];
      if (stopping.contains(journal.itemId)) {
        CloudKeepOutcome stopped = co_await stopNow(journal);
        co_return std::unexpected(PartFailure{std::nullopt, std::move(stopped), std::nullopt});
      }
      if (!journal.snapshot) {
        if (auto changed = changedInPlace(entry, journal)) {
          co_return std::unexpected(PartFailure{std::nullopt, std::nullopt, std::move(*changed)});
        }
      }
      // Digests run further ahead than seals: they hold no part's memory. They go two at
      // a time (one more than the window, so that pairs stay pairs as it opens by one).
      while (queued < list.size() && queued - sent < digestsAhead) {
        std::vector<PartSlot> pair;
        for (int k = 0; k < 2 && queued < list.size(); ++k) {
          auto part = std::make_shared<CloudPartAhead>();
          part->index = list[queued];
          ahead.push_back(part);
          pair.push_back(std::move(part));
          ++queued;
        }
        startDigests(window, std::move(pair), sealer, file);
      }
      // Parts sealed as they are sent hold no part's memory either, so they too go two at
      // a time; parts sealed whole into a buffer, one at a time within the window.
      const std::size_t together = streaming ? 2 : 1;
      // Parts sealed but not sent, plus those on their way, must stay under `inHand`. With a limit
      // of 4, 5 seals started, 3 parts sent and 1 still out, that is 2 + 1 = 3, so one more start
      // is allowed.
      while (sealsStarted < list.size() && (sealsStarted - sent) + inFlight < inHand) {
        std::vector<PartSlot> pair;
        for (std::size_t k = 0; k < together && sealsStarted + k < list.size(); ++k) {
          const std::size_t at = sealsStarted + k - sent;
          if (at == ahead.size()) {  // no digest ahead: the seal takes it
            auto part = std::make_shared<CloudPartAhead>();
            part->index = list[sealsStarted + k];
            ahead.push_back(part);
            ++queued;
          } else {
            std::lock_guard guard(window->lock);
            // A digest still being taken ends the pair here instead of being waited for. The
            // worker's wake brings the loop round again, and parts keep their order.
            if (!ahead[at]->digested) break;
          }
          pair.push_back(ahead[at]);
        }
        if (pair.empty()) break;
        for (const PartSlot& part : pair) part->sealing = true;
        sealsStarted += pair.size();
        startSealing(window, std::move(pair), sealer, file);
      }
      std::optional<DropFileResult<CloudSealedPart>> part;
      // Only the front slot is looked at, so parts go out in list order even if a later one was
      // sealed sooner. `n` above names this same part.
      if (!ahead.empty() && ahead.front()->sealing) {
        std::lock_guard guard(window->lock);
        if (ahead.front()->sealed) part = std::move(ahead.front()->sealed);
      }
      if (part) {
        ahead.pop_front();
        if (!*part) co_return std::unexpected(readFailed(sealFailureWords(part->error())));
        if (streaming) {
          // Parts go to the lanes in turn: with 3 lanes, parts 0, 1, 2 and 3 go to lanes 0, 1, 2
          // and 0.
          const CloudPartSending* lane = deps_.partStreams[sent % deps_.partStreams.size()];
          ++sent;
          ++inFlight;
          std::shared_ptr<CloudPartStream> stream = (*part)->stream;
          platform::Task<CloudCallResult<CloudWire::PartStored>> put =
              lane->putStreamedPart(entry.fileId, n, stream, std::move((*part)->sha256Hex));
          // The answer of a body that failed on its way out is the file's failure, not the call's.
          auto arrived = [board, window, n, stream](CloudCallResult<CloudWire::PartStored> answer) {
            if (stream->failure()) board->bodyFailed = sealFailureWords(*stream->failure());
            board->answers.emplace_back(n, std::move(answer));
            window->wake();
          };
          if (uploads == 1) {
            CloudCallResult<CloudWire::PartStored> answer = co_await std::move(put);
            arrived(std::move(answer));
          } else {
            platform::spawn(*deps_.loop, std::move(put), std::move(arrived));
          }
          // Goes round at once instead of sleeping, since another place may be free and another
          // part ready.
          continue;
        }
        const CloudAPI* api = deps_.partApis.empty() ? deps_.api : deps_.partApis[sent % deps_.partApis.size()];
        ++sent;
        ++inFlight;
        platform::Task<CloudCallResult<CloudWire::PartStored>> put =
            api->putSealedPart(entry.fileId, n, std::move((*part)->body), std::move((*part)->sha256Hex));
        if (uploads == 1) {
          CloudCallResult<CloudWire::PartStored> answer = co_await std::move(put);
          board->answers.emplace_back(n, std::move(answer));
        } else {
          platform::spawn(*deps_.loop, std::move(put), [board, window, n](CloudCallResult<CloudWire::PartStored> answer) {
            board->answers.emplace_back(n, std::move(answer));
            window->wake();
          });
        }
        continue;
      }
    }
    // The answers taken above may have been the last ones. Sleeping now would wait for a wake that
    // nothing is left to give.
    if (sent == list.size() && inFlight == 0) break;
    if (board->answers.empty()) {
      platform::Task<void> next = somethingMoved(window);
      co_await std::move(next);
    }
  }
  saveDone(1);
  // Parts were read ahead of their sending: a file changed after the last check but
  // before its last read is caught here, once every part is in.
  if (!journal.snapshot && !list.empty()) {
    if (auto changed = changedInPlace(entry, journal)) {
      co_return std::unexpected(PartFailure{std::nullopt, std::nullopt, std::move(*changed)});
    }
  }
  co_return PartResult{};
}

// Asks the server to check and commit until it says the item is kept, refuses, or `commitCalls` is
// used up. With 3 allowed, a third "checking" answer ends in a failure, but the journal stays at
// this stage so a resumed run can ask again.
platform::Task<CloudKeepOutcome> CloudKeep::commit(CloudKeepJournal& journal, const CloudKey& key, bool mayStartAgain) {
  auto itemBytes = base64URLDecode(journal.itemId);
  auto manifest = cloudManifest(journal, key, *itemBytes);
  if (!manifest) co_return std::unexpected(fail(manifest.error()));
  if (deps_.commitCalls <= 0) co_return std::unexpected(fail(checkingFailure()));
  CloudWire::CommitBody body;
  body.manifestCt = *manifest;
  const std::int64_t totalParts = journal.totalParts();
  int attempt = 0;
  std::int64_t checkedParts = 0;
  bool resent = false;
  platform::Clock::Duration wait = kCloudCommitFirstWait;
  for (;;) {
    if (stopping.contains(journal.itemId)) {
      CloudKeepOutcome stopped = co_await stopNow(journal);
      co_return stopped;
    }
    reportProgress(CloudKeepProgress::Stage::check, checkedParts, journal);
    DropReply reply = co_await deps_.api->postReply("/v1/cloud/items/" + CloudAPI::pathId(journal.itemId) + "/commit", body.json());
    auto committed = readCloudAnswer<CloudWire::Committed>(reply);
    if (committed && !committed->checking.value_or(false)) {
      reportProgress(CloudKeepProgress::Stage::kept, totalParts, journal);
      // The keep is final on the server by now, so journal and snapshot can go. The comparison
      // that follows needs neither: it looks at the originals and at the entries in memory.
      forget(journal);
      std::vector<CloudFailure> changed = changedSince(journal);
      const std::string who = folderOrFile(journal.isFolder) + " " + logTag(journal.itemId);
      if (deps_.log) {
        deps_.log("Halvo Cloud: kept " + who + " (" + cloudBytesText(journal.realBytes()) + " real, " + cloudBytesText(journal.storedBytes()) +
                  " up, " + std::to_string(totalParts) + " parts)");
        deps_.log("Halvo Cloud: checked " + who + " (every part arrived, " + std::to_string(committed->checked.files) + " files)");
      }
      co_return CloudKept{journal.itemId, journal.name, journal.isFolder, static_cast<std::int64_t>(journal.entries.size()),
                          journal.realBytes(), totalParts, committed->keptAt, std::move(changed)};
    }
    if (committed) {
      // Each answer reports how many parts it checked, and these add up. The cap stops the
      // progress from passing the total if a part is counted twice.
      checkedParts = std::min(totalParts, checkedParts + committed->checked.parts.value_or(0));
      if (attempt + 1 >= deps_.commitCalls) co_return std::unexpected(fail(checkingFailure()));
      ++attempt;
      // A check can take longer than a second: the next ask waits on the engine clock.
      if (deps_.loop != nullptr) {
        bool slept = co_await platform::sleepFor(*deps_.loop, wait);
        (void)slept;  // a cancelled wait asks at once; Stop is seen before the next commit
      }
      // The wait doubles from its first value up to the longest one, so a long check is asked
      // about less and less often.
      wait = std::min<platform::Clock::Duration>(wait * 2, kCloudCommitLongestWait);
      continue;
    }
    const CloudCallFailure& failure = committed.error();
    // Missing parts are sent again once in a run. A second such refusal falls through to
    // `handleCallFailure`, so the two sides cannot go round for ever.
    if (failure.isRefused(CloudServerCode::parts_missing) && !resent) {
      const auto& missing = failure.server.fields.files;
      if (deps_.log) {
        deps_.log("Halvo Cloud: the check found parts missing in " + logTag(journal.itemId) + " (" +
                  std::to_string(missing ? missing->size() : 0) + " files; sending them again)");
      }
      if (missing) {
        for (const CloudErrorFields::Missing& record : *missing) {
          auto at = std::find_if(journal.entries.begin(), journal.entries.end(),
                                 [&](const CloudKeepEntry& e) { return e.fileId == record.fileId; });
          if (at == journal.entries.end()) continue;
          // The set sorts the indexes and drops repeats, so no part is sent twice in this round.
          std::set<std::int64_t> indexes(record.indexes.begin(), record.indexes.end());
          PartResult sent = co_await uploadParts(journal, static_cast<std::size_t>(at - journal.entries.begin()), key, 0,
                                                 std::move(indexes));
          if (sent) continue;
          PartFailure f = std::move(sent.error());
          if (f.stopped) co_return std::move(*f.stopped);
          if (f.changed) co_return std::unexpected(std::move(*f.changed));
          // The last argument marks a resend: an upload that has expired at this point is given
          // up, not started over.
          CloudKeepOutcome outcome = co_await handleCallFailure(std::move(*f.call), journal, mayStartAgain, key, true);
          co_return outcome;
        }
      }
      if (attempt + 1 >= deps_.commitCalls) co_return std::unexpected(fail(checkingFailure()));
      resent = true;
      ++attempt;
      continue;
    }
    CloudKeepOutcome outcome = co_await handleCallFailure(failure, journal, mayStartAgain, key, false);
    co_return outcome;
  }
}

// Decides what a failed call leaves behind. An expired upload starts again once under new ids; a
// refusal that may pass and a missing answer leave the journal for a resumed run; other refusals
// and malformed answers give the item up.
platform::Task<CloudKeepOutcome> CloudKeep::handleCallFailure(CloudCallFailure failure, CloudKeepJournal journal, bool mayStartAgain,
                                                              CloudKey key, bool resend) {
  auto code = failure.serverCode();
  if (failure.kind == CloudCallFailure::Case::refused) {
    if (code == CloudServerCode::upload_expired && mayStartAgain && !resend) {
      if (deps_.log) {
        deps_.log("Halvo Cloud: keep of " + folderOrFile(journal.isFolder) + " " + logTag(journal.itemId) +
                  " started again (its 48 hours passed; a new reservation)");
      }
      // Removes the journal alone, not through `forget`: the fresh journal still reads from the
      // same snapshot, which `forget` would delete.
      deps_.journals->remove(journal.itemId);
      CloudKeepJournal fresh = journal;
      fresh.itemId = base64URLEncode(deps_.random(16));
      // The new item gets new file ids and header nonces, so nothing is sealed twice under the old
      // ones. Zero parts done makes every file go up again. Sizes and times stay as listed, so a
      // source changed since then is still noticed.
      for (CloudKeepEntry& e : fresh.entries) {
        e.fileId = base64URLEncode(deps_.random(16));
        e.headerNonce = base64URLEncode(deps_.random(12));
        e.partsDone = 0;
      }
      fresh.stage = CloudKeepJournal::Stage::reserve;
      fresh.filesAdded = 0;
      if (userKeep_ == journal.itemId) userKeep_ = fresh.itemId;
      saveQuietly(fresh);
      // Passing false here means a second expiry is not restarted, which limits this to one start
      // over.
      CloudKeepOutcome outcome = co_await run(std::move(fresh), std::move(key), false);
      co_return outcome;
    }
    if (resumable(code)) co_return std::unexpected(report(failure, journal));
    abandon(journal);
    co_return std::unexpected(report(failure, journal));
  }
  if (failure.kind == CloudCallFailure::Case::bad) abandon(journal);
  co_return std::unexpected(report(failure, journal));
}

// Ends a keep the user stopped. The request is taken out of `stopping` first, then the abort is
// awaited before the journal goes. It does not pass through `fail`, so progress is cleared and no
// retry is armed.
platform::Task<CloudKeepOutcome> CloudKeep::stopNow(CloudKeepJournal journal) {
  stopping.erase(journal.itemId);
  if (deps_.api != nullptr) {
    DropReply ignored = co_await deps_.api->postReply(abortPath(journal.itemId), CloudWire::Empty{}.json());
    (void)ignored;  // Stop goes on whether the abort is answered or not
  }
  forget(journal);
  if (deps_.log) {
    deps_.log("Halvo Cloud: keep of " + folderOrFile(journal.isFolder) + " " + logTag(journal.itemId) +
              " stopped (you pressed Stop; the reservation is freed, nothing kept)");
  }
  setProgress(std::nullopt);
  co_return std::unexpected(CloudFailure{CloudFailure::Kind::server, "Stopped. Nothing was kept.", "Keep it again",
                                         CloudFailure::Action::tryAgain, "Halvo Cloud: keep stopped"});
}

// Sends a run of one-part files with several requests out together, starting at `first`, and
// returns the index of the first file it did not take. Each round takes in the answers, then
// prepares and sends one file if there is room, or else sleeps until an answer comes.
platform::Task<platform::Result<std::size_t, CloudKeep::PartFailure>> CloudKeep::smallFiles(CloudKeepJournal& journal, std::size_t first,
                                                                                          const CloudKey& key) {
  using Reached = platform::Result<std::size_t, PartFailure>;
  // The answers come on the loop into a board the requests share, so one still out when
  // the keep stops lands there unheard; each file's one part is counted as its answer comes.
  struct Answered {
    std::size_t index = 0;
    CloudCallResult<CloudWire::PartStored> answer;
    std::optional<std::string> bodyFailed;
  };
  struct Board {
    std::deque<Answered> answers;
    std::shared_ptr<CloudPartsWindow> window = std::make_shared<CloudPartsWindow>();
  };
  auto board = std::make_shared<Board>();
  std::size_t next = first, inFlight = 0, lane = 0;
  // Written every so many stored parts, and when the run ends done or for want of an
  // answer; a run given up or stopped has no journal left to write.
  std::int64_t unsaved = 0, upBytes = journal.bytesUp();
  const auto saveRest = [&] {
    // Used when the run ends well or a call fails. After `abandon` or `stopNow` it must not be
    // called: saving would bring back the journal they have just removed.
    if (unsaved > 0) saveQuietly(journal);
    unsaved = 0;
  };
  auto readFailed = [&](const CloudKeepEntry& entry, const std::string& why) {
    abandon(journal);
    CloudFailure failure = journal.snapshot
                               ? CloudFailure::notAnswering("Halvo Cloud: server did not answer (the snapshot would not read (" + why +
                                                            "))")
                               : changedFailure(entry, journal);
    return PartFailure{std::nullopt, std::nullopt, fail(std::move(failure))};
  };
  const auto done = [&](std::size_t i) { return journal.entries[i].partsDone >= journal.entries[i].parts(); };
  // Files already done are let through whatever their size, so one of them in the middle does not
  // end the run. They are skipped below without a request.
  const auto small = [&](std::size_t i) { return i < journal.entries.size() && (done(i) || isSmallFile(journal.entries[i])); };
  while (small(next) || inFlight > 0) {
    while (!board->answers.empty()) {
      Answered got = std::move(board->answers.front());
      board->answers.pop_front();
      --inFlight;
      const CloudKeepEntry& entry = journal.entries[got.index];
      if (got.bodyFailed) co_return Reached(std::unexpected(readFailed(entry, *got.bodyFailed)));
      if (!got.answer) {
        // A failed call may be resumed later, so what has been stored is written down first.
        saveRest();
        co_return Reached(std::unexpected(PartFailure{std::move(got.answer.error()), std::nullopt, std::nullopt}));
      }
      // Read before its sending: a file changed after its check and before its read is caught here.
      if (!journal.snapshot)
        if (auto changed = changedInPlace(entry, journal)) co_return Reached(std::unexpected(PartFailure{std::nullopt, std::nullopt, std::move(*changed)}));
      journal.entries[got.index].partsDone = 1;
      if (++unsaved >= kCloudJournalSmallPartsPerSave) saveRest();  // failed: the part counts as done for this run
      // Its one part whole: the bytes up grow by the file's stored bytes, not summed afresh
      // over every file of the folder at each answer.
      upBytes += cloudStoredBytes(entry.size);
      if (progress_ && progress_->itemId == journal.itemId) {
        CloudKeepProgress moved = *progress_;
        moved.stage = CloudKeepProgress::Stage::upload;
        moved.done = upBytes;
        setProgress(std::move(moved));
      }
    }
    if (small(next) && inFlight < deps_.smallFilesInFlight) {
      const std::size_t i = next++;
      const CloudKeepEntry& entry = journal.entries[i];
      if (done(i)) continue;
      if (stopping.contains(journal.itemId)) {
        CloudKeepOutcome stopped = co_await stopNow(journal);
        co_return Reached(std::unexpected(PartFailure{std::nullopt, std::move(stopped), std::nullopt}));
      }
      // Looked at, read and sealed on the sealing's worker (on the loop without one): a
      // folder of many small files would otherwise spend the loop on them.
      const fs::path file = fileOf(entry, journal, false);
      // The references hold because this coroutine waits for the worker before going on. Answers
      // arriving meanwhile only land on the board, so the journal's entries do not change under
      // the worker.
      auto prepare = [&entry, &journal, &key, &file] { return prepareSmallPart(entry, journal, key, file); };
      SmallPart prepared;
      if (deps_.sealing != nullptr) prepared = co_await platform::onWorker(*deps_.sealing, std::move(prepare));
      else prepared = prepare();
      if (prepared.changed) {
        abandon(journal);
        co_return Reached(std::unexpected(PartFailure{std::nullopt, std::nullopt, fail(changedFailure(entry, journal))}));
      }
      if (prepared.unsealed)
        co_return Reached(std::unexpected(PartFailure{CloudCallFailure::bad(0, "a file would not seal"), std::nullopt, std::nullopt}));
      if (prepared.unread) co_return Reached(std::unexpected(readFailed(entry, *prepared.unread)));
      std::shared_ptr<CloudPartStream> stream = std::move(prepared.stream);
      const CloudPartSending* sending = deps_.partStreams[lane++ % deps_.partStreams.size()];
      ++inFlight;
      platform::spawn(*deps_.loop, sending->putStreamedPart(entry.fileId, 0, stream, std::move(prepared.sha)),
                      [board, i, stream](CloudCallResult<CloudWire::PartStored> answer) {
                        std::optional<std::string> bodyFailed;
                        if (stream->failure()) bodyFailed = sealFailureWords(*stream->failure());
                        board->answers.push_back(Answered{i, std::move(answer), std::move(bodyFailed)});
                        board->window->wake();
                      });
      continue;
    }
    // With nothing out and no small file next, no wake would come, so the loop ends here.
    if (inFlight == 0) break;
    if (board->answers.empty()) {
      platform::Task<void> moved = somethingMoved(board->window);
      co_await std::move(moved);
    }
  }
  saveRest();
  co_return Reached(next);
}

// Compares a file read in place with its entry. Nothing comes back if it is unchanged or cannot be
// looked at. On a change it has already given up the item and reported the failure, so the caller
// must stop and pass the result on.
std::optional<CloudFailure> CloudKeep::changedInPlace(const CloudKeepEntry& entry, const CloudKeepJournal& journal) {
  auto facts = factsOf(fileOf(entry, journal, false));
  if (!facts) return std::nullopt;
  if (facts->modified == entry.modified && facts->size == entry.size) return std::nullopt;
  abandon(journal);
  return fail(changedFailure(entry, journal));
}

// For a keep made from a snapshot, lists the originals that differ from what was kept. The keep
// itself succeeded, so these are logged here directly and not sent through `fail`, which would
// clear the progress. An original that is gone is passed over.
std::vector<CloudFailure> CloudKeep::changedSince(const CloudKeepJournal& journal) {
  std::vector<CloudFailure> out;
  if (!journal.snapshot) return out;
  for (const CloudKeepEntry& e : journal.entries) {
    auto facts = factsOf(fileOf(e, journal, true));
    if (!facts) continue;
    if (facts->modified == e.modified && facts->size == e.size) continue;
    const std::string kept = cloudClockText(e.modified);
    const std::string now = cloudClockText(facts->modified);
    CloudFailure f{CloudFailure::Kind::changed,
                   displayName(e, journal) + " changed while it was being kept. Halvo kept the " + kept +
                       " version and can keep the new one too.",
                   "Keep the new version", CloudFailure::Action::keepNewVersion,
                   "Halvo Cloud: file " + logTag(e.fileId) + " changed during the upload (modified " + now + "; kept the " + kept +
                       " version)"};
    if (deps_.log) deps_.log(f.log);
    out.push_back(std::move(f));
  }
  return out;
}

// Removes scratch folders that no journal refers to, such as those left when the program ended
// early. It must run with the engine held: a keep in progress makes its snapshot before saving its
// journal, and that folder would look like litter.
void CloudKeep::cleanLitter(const std::vector<CloudKeepJournal>& journals) const {
  if (deps_.scratchRoot.empty()) return;
  std::set<fs::path> named;
  for (const auto& j : journals) {
    // A journal names the item inside the scratch folder, so the parent is the folder to spare.
    // Both sides are normalised, as the comparison is by path text.
    if (j.snapshot) named.insert(fs::path(j.source).lexically_normal().parent_path());
  }
  std::error_code ec;
  for (fs::directory_iterator it(deps_.scratchRoot, ec), end; !ec && it != end; it.increment(ec)) {
    fs::path folder = it->path().lexically_normal();
    if (named.contains(folder)) continue;
    // Only a snapshot folder of our own: a real folder (never a link) under the name a keep gives it.
    std::error_code kind;
    if (!cloudIsScratchName(folder.filename().string()) || !it->is_directory(kind) || it->is_symlink(kind)) continue;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}

// Clears the shared flag before stopping the timer. Callbacks hold their own pointer to the flag
// and read it before touching the engine, so one that still runs later does nothing.
CloudKeep::~CloudKeep() {
  *alive_ = false;
  stopRetrying();
}

void CloudKeep::retryLater() {
  // One timer at a time: several offline failures in a round share it and lengthen the wait only
  // once.
  if (deps_.loop == nullptr || retry_.isPending()) return;
  // This round uses the current wait and stores the doubled one for the next, up to the longest.
  // Starting from w, the waits run w, 2w, 4w and so on.
  const auto wait = retryWait_;
  retryWait_ = std::min(retryWait_ * 2, kCloudRetryLongestWait);
  retryAt_ = deps_.loop->clock().now() + wait;
  // The flag is captured beside `this` because it outlives the engine, and only the flag can tell
  // whether `this` still points at anything.
  retry_ = deps_.loop->after(wait, [this, alive = alive_] {
    if (*alive) retryNow();
  });
}

namespace {
// The engine may be gone by the time the round's first step runs; once it runs, the engine
// is busy and outlives it.
platform::Task<std::vector<CloudKeepOutcome>> cloudKeepRetryRound(CloudKeep* engine, std::shared_ptr<bool> alive) {
  if (!*alive) co_return std::vector<CloudKeepOutcome>{};
  co_return co_await engine->resumeAll();
}
}  // namespace

void CloudKeep::retryNow() {
  platform::spawn(*deps_.loop, cloudKeepRetryRound(this, alive_), [this, alive = alive_](std::vector<CloudKeepOutcome>) {
    // Each resumed keep has logged its own end; one that found no answer again waits longer.
    if (*alive && !retry_.isPending()) retryWait_ = kCloudRetryFirstWait;
  });
}

// Runs the journaled keeps one after another under a single hold of the engine, and one that fails
// does not stop the next. The results cover the keeps that were run; journals dropped for their
// key epoch add none.
platform::Task<std::vector<CloudKeepOutcome>> CloudKeep::resumeAll() {
  co_await acquire();
  std::vector<CloudKeepOutcome> results;
  std::vector<CloudKeepJournal> journals = deps_.journals->all();
  cleanLitter(journals);
  for (CloudKeepJournal& journal : journals) {
    CloudKeyAnswer key = co_await deps_.keys->key();
    if (!key) {
      // The key asked of a Cloud that did not answer: the journals wait for it as a keep would.
      const CloudKeyProblem& p = key.error();
      if (p.kind == CloudKeyProblem::Case::server &&
          p.failure.kind == CloudCallFailure::Case::noAnswer)
        retryLater();
      // Without a key none of the remaining journals can be sealed, so the round ends with them
      // left in place.
      break;
    }
    // The manifest and the file headers of one item must be sealed with one key. A journal from
    // another epoch cannot be finished with the present key, so it is forgotten further down.
    if (key->epoch == journal.epoch) {
      CloudKeepOutcome outcome = co_await run(std::move(journal), *key, true);
      results.push_back(std::move(outcome));
      continue;
    }
    if (deps_.log) {
      deps_.log("Halvo Cloud: a keep from Cloud key epoch " + std::to_string(journal.epoch) + " was dropped (the key is epoch " +
                std::to_string(key->epoch) + " now; nothing kept)");
    }
    forget(journal);
  }
  release();
  co_return results;
}

}  // namespace halvo
