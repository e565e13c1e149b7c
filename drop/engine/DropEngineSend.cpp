// Sending: a pick becomes one file (as it is, or a zip in the Outbox), a job with its own
// drop id, file key (kept only in the keychain) and sealed header; one task per job holds
// it off while it cannot go on, creates the drop once from a stored request (the same
// bytes and operation id after a lost answer or a relaunch), uploads the missing chunks
// one at a time and completes it. Links, cancel and unsend, and pausing at sleep and quit.
#include <sys/stat.h>
#include <cxxabi.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <system_error>
#include <typeinfo>

#include "drop/api/DropOperations.hpp"
#include "drop/crypto/DropChunks.hpp"
#include "drop/crypto/DropKeys.hpp"
#include "drop/crypto/DropWrap.hpp"
#include "drop/engine/DropEngine.hpp"
#include "platform/PercentDecoding.hpp"
#include "drop/engine/DropEngineText.hpp"
#include "drop/engine/DropMime.hpp"
#include "drop/engine/DropVersions.hpp"
#include "drop/model/DropTexts.hpp"
#include "platform/CannotHappen.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {

namespace fs = std::filesystem;
using Code = DropServerCode;
using Stage = DropJob::Stage;
using dropengine::codeOf;
using dropengine::fromMillis;

namespace {

// A chunk sealed on a worker while the one before it is on the wire: its result, or the
// sending task waiting for it. The worker holds what it reads (the sealer, the path), so
// a send that stops meanwhile leaves nothing dangling.
struct DropSendSealAhead {
  // Guards both fields below. The worker and the sending task each take it once, and whichever
  // comes second finds what the first left: a result in sealed, or a callback in waiting. The two
  // are not both filled.
  std::mutex lock;
  std::optional<DropFileResult<platform::Bytes>> sealed;
  std::function<void(DropFileResult<platform::Bytes>)> waiting;

  // Posts the sealing and returns at once. The posted job shares ownership of the object, so it
  // can deliver its result even when the sending task has already let go of it.
  static std::shared_ptr<DropSendSealAhead> start(platform::Executor& worker, std::shared_ptr<const DropSealer> sealer,
                                                  fs::path source, std::int64_t index) {
    auto ahead = std::make_shared<DropSendSealAhead>();
    worker.post([ahead, sealer = std::move(sealer), source = std::move(source), index] {
      DropFileResult<platform::Bytes> result = sealer->openFileForSealing(source, index);
      std::unique_lock hold(ahead->lock);
      // The task got here first and is waiting. The lock is released before the callback runs,
      // because the callback wakes other code and must not do so while holding a mutex that code
      // could want.
      if (auto waiter = std::move(ahead->waiting)) {
        ahead->waiting = nullptr;
        hold.unlock();
        waiter(std::move(result));
        return;
      }
      // Nobody is waiting yet, so the result is parked here until upload's takeSealed collects it.
      ahead->sealed = std::move(result);
    });
    return ahead;
  }
};

// Sealed chunks a send holds at once by the in-flight budget: the one on the wire and
// those sealed ahead of it.
constexpr std::int64_t kDropSendChunksHeld = std::max<std::int64_t>(1, kDropInFlightBudgetBytes / kDropSealedChunkBytes);

// Stands where a receiver's name would for link jobs: as toName, as the receiver text given to
// prepare, and in failure and log texts.
constexpr std::string_view kLinkName = "a link";

// Text for logs and failures: a handle named ana with tag 42 gives ana#42. Jobs without a handle,
// such as those to a group, fall back to toName.
std::string receiverOf(const DropJob& job) {
  if (job.toHandle) return job.toHandle->name + "#" + std::to_string(job.toHandle->tag);
  return job.toName;
}

// The stages in which a job still has work to do. resumeJobs starts tasks for these, runJob waits
// for the network in them, and applyOutgoing lets a server-side cancel change these alone.
bool live(Stage stage) { return stage == Stage::preparing || stage == Stage::uploading; }


// Turns fractional seconds into the clock's own unit. The cast cuts toward zero, so a part smaller
// than one tick is lost.
platform::Clock::Duration lengthOf(double secondsLong) {
  return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(secondsLong));
}

// What stat tells of a file. When readable is false, size and modified keep their -1, so callers
// look at readable before using either number.
struct Attributes {
  bool readable = false;
  std::int64_t size = -1;
  double modified = -1;
};
// Follows symbolic links, unlike dropRegularFile below. The time is seconds since the epoch with
// the nanoseconds as a fraction; a double cannot hold present-day times to the nanosecond, so
// compare two of them with a tolerance, as sourceUnchanged does.
Attributes attributesOf(const fs::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {true, static_cast<std::int64_t>(st.st_size),
          static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9};
}

// A regular file, not a link: the only item sent from where it lies. A fifo, socket or
// device would hold the worker that reads it.
bool dropRegularFile(const fs::path& item) {
  // lstat looks at the link itself, so a link to a regular file answers false here and goes
  // through Prepare to Share.
  struct stat st{};
  return ::lstat(item.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Gives a code for both kinds of failure: a crypto error has its own, and any other is first
// wrapped as a crypto error of the file case, with its description inside.
std::string cryptoCodeOf(const DropFileFailure& failure) {
  if (const auto* crypto = std::get_if<DropCryptoError>(&failure)) return std::string(crypto->code());
  return std::string(DropCryptoError::make(DropCryptoError::Case::file, describe(failure)).code());
}

// What a task of an engine that went away ends with; nobody reads it.
DropFailure goneFailure() { return DropFailure::of(DropFailure::Case::signedOut); }

bool dropEngineSendLooksLikeURL(const std::string& text) {
  const auto scheme = text.find("://");
  if (scheme == std::string::npos || scheme == 0) return false;
  for (std::size_t i = 0; i < scheme; ++i)
    if (!std::isalpha(static_cast<unsigned char>(text[i]))) return false;
  return scheme + 3 < text.size() && text.find_first_of(" \t\r\n") == std::string::npos;
}

}  // namespace

// ---- small pieces ----

std::int64_t DropEngine::sizeOnDisk(const fs::path& file) {
  // An unreadable file counts as 0 bytes, so the -1 of Attributes does not reach sums or failure
  // texts.
  const Attributes a = attributesOf(file);
  return a.readable ? a.size : 0;
}

// The name comes from the first pick, its kind and the number of picks. Bytes that are not valid
// text are replaced before the name goes into a header or a message.
std::string DropEngine::archiveName(const DropPaths& files) {
  if (files.empty()) return "Untitled.zip";
  const fs::path& first = files.front();
  const bool folder = PrepareToShare::itemKind(first) == PrepareToShare::ItemKind::folder;
  return PrepareToShare::zipBaseName(platform::withEachBadByteReplaced(first.filename().string()), folder, files.size()) +
         ".zip";
}

// A quick summary from names and sizes, made before anything is zipped, so that early failures can
// name the file. For a zip the size is the sum of the picked items; prepare measures the finished
// archive and uses that instead.
DropFile DropEngine::fileFor(const DropPaths& files) {
  if (files.empty()) return {"Untitled", 0, DropFile::kindForName("Untitled")};
  if (files.size() == 1 && dropRegularFile(files[0])) {
    const std::string name = platform::withEachBadByteReplaced(files[0].filename().string());
    return {name, sizeOnDisk(files[0]), DropFile::kindForName(name)};
  }
  std::int64_t total = 0;
  for (const auto& f : files) total += PrepareToShare::byteSize(f);
  return {archiveName(files), total, DropFileKind::zip};
}

// Compares the file on disk with the size and time newJob recorded. Times less than a millisecond
// apart count as equal, which absorbs rounding in the stored double. A file that cannot be read
// counts as changed.
bool DropEngine::sourceUnchanged(const DropJob& job) const {
  const Attributes a = attributesOf(job.sourcePath);
  if (!a.readable) return false;
  return a.size == job.sourceBytes && std::abs(a.modified - job.sourceModified) < 0.001;
}

// Failures worth trying again with the same chunk: no answer, an answer that could not be read, or
// a server that reports trouble of its own. upload deals with a Mac that is offline before it asks
// this.
bool DropEngine::isTransient(const DropCallFailure& failure) {
  if (failure.kind == DropReply::Case::noAnswer || failure.kind == DropReply::Case::bad) return true;
  const auto code = codeOf(failure);
  return code == Code::storage_unavailable || code == Code::server_error;
}

std::string DropEngine::linkLabel(const std::optional<std::string>& url) {
  if (!url || !dropEngineSendLooksLikeURL(*url)) return "no link yet";
  const std::string& text = *url;
  const std::size_t hostAt = text.find("://") + 3;
  // The search starts after the scheme. Without a ? or # the text is taken to its end.
  std::size_t end = text.find_first_of("?#", hostAt);
  if (end == std::string::npos) end = text.size();
  const std::string hostPath = text.substr(hostAt, end - hostAt);
  const std::size_t slash = hostPath.find('/');
  // Without a slash find gives npos, and substr then returns the whole text as the host.
  std::string host = hostPath.substr(0, slash);
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  // The URL's host alone: no port, an IP literal without its brackets.
  if (!host.empty() && host.front() == '[') {
    // An IPv6 literal has colons of its own, so it is cut at the bracket and not at the first
    // colon. An opening bracket that is never closed gives no label.
    const auto close = host.find(']');
    if (close == std::string::npos) return "no link yet";
    host = host.substr(1, close - 1);
  } else if (auto colon = host.find(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty()) return "no link yet";
  const std::string path = slash == std::string::npos ? std::string() : hostPath.substr(slash);
  return platform::percentDecodedOrSame(host) + platform::percentDecodedOrSame(path);
}

// Where file reading, zipping and sealing run. Without a worker of its own the engine uses the
// off-loop threads.
platform::Executor& DropEngine::worker() const { return env_.worker ? *env_.worker : offLoop(); }

// There is nothing further to fall back to, so an engine must be made with these threads.
// pauseForQuit also relies on them, because it blocks the loop while they send.
platform::Executor& DropEngine::offLoop() const {
  if (!env_.offLoop) platform::cannotHappen("a Drop engine made without its off-loop threads");
  return *env_.offLoop;
}

// The keychain holds the key as base64 text, so the bytes read are turned into a string and
// decoded. The length is not checked here; publishJob checks it before it builds a link from the
// key.
std::optional<platform::Bytes> DropEngine::fileKey(const std::string& dropId) const {
  if (!env_.keychain) return std::nullopt;
  auto stored = env_.keychain->read(env_.keychainService, std::string(kDropFileKeyPrefix) + dropId);
  if (!stored) return std::nullopt;
  return platform::base64Decode(std::string(stored->begin(), stored->end()));
}

// Writes what fileKey reads back: same service, same prefix plus drop id, base64 text. False means
// the key is kept nowhere, and newJob then makes no job.
bool DropEngine::keepFileKey(const std::string& dropId, platform::ByteView key) const {
  if (!env_.keychain) return false;
  const std::string text = platform::base64Encode(key);
  const platform::Bytes value(text.begin(), text.end());
  return env_.keychain->write(env_.keychainService, std::string(kDropFileKeyPrefix) + dropId, value) ==
         platform::KeychainStatus::success;
}

// The environment's own way of forgetting keys goes first when it is set; otherwise the entry is
// removed directly. The result of the removal is ignored, as the callers have nothing left to
// undo.
void DropEngine::forgetKeyOf(const std::string& dropId) const {
  const std::string account = std::string(kDropFileKeyPrefix) + dropId;
  if (env_.forgetFileKey) env_.forgetFileKey(account);
  else if (env_.keychain) (void)env_.keychain->remove(env_.keychainService, account);
}

// Removes the whole folder around the source, not just the file. So ownsSource may be true only
// for an archive in a staging folder of its own; set on a file sent from where it lies, it would
// delete the user's folder.
void DropEngine::discardStagedSource(const DropJob& job) const {
  if (!job.ownsSource) return;
  std::error_code ec;
  fs::remove_all(fs::path(job.sourcePath).parent_path(), ec);
}

// Clears what an ended job leaves outside the journal: its key and its staged file. The journal
// entry stays, and it must still be there when this runs, since it tells whether there is a staged
// file to remove.
void DropEngine::cleanUpEnded(const std::string& dropId) {
  if (DropJob* job = journal_.job(dropId)) {
    forgetKeyOf(dropId);
    discardStagedSource(*job);
  }
  offlineJobs_.erase(dropId);
}

platform::Task<std::optional<std::string>> DropEngine::thumbnailOf(fs::path file) {
  if (!env_.thumbnail) co_return std::nullopt;
  // The lambda refers to this coroutine's own copy of the path, which lives in the coroutine frame
  // until the await below is over.
  auto make = [this, &file] { return env_.thumbnail(file); };
  std::optional<std::string> thumb = co_await platform::onWorker(worker(), std::move(make));
  co_return thumb;
}

// Gathers what DropFailure::from needs to turn a failed call into words for the user. chunk is 0
// for calls that are not about one chunk, and route is the pattern of the call, without the real
// id.
DropFailureContext DropEngine::failureContext(const DropJob& job, std::string route, std::int64_t chunk) const {
  DropFailureContext context;
  context.file = job.file;
  context.to = job.kind == DropJob::Kind::link ? std::string(kLinkName) : receiverOf(job);
  context.who = job.toHandle;
  context.route = std::move(route);
  context.version = env_.config.appVersion();
  context.limits = limits_;
  context.keptUntil = now();
  context.chunk = chunk;
  context.what = job.kind == DropJob::Kind::link ? "link" : "drop";
  context.now = now();
  return context;
}

// ---- preparing a pick ----

std::optional<DropFailure> DropEngine::fileLimitFailure(const std::string& name, std::int64_t bytes, DropFileKind kind,
                                                        const std::string& receiverText) const {
  // The limit itself is allowed: a file of exactly bytesPerFile passes and one byte more is
  // refused.
  if (bytes <= limits_.bytesPerFile) return std::nullopt;
  return DropFailure::tooBig({name, bytes, kind}, receiverText, limits_.bytesPerFile);
}

// Joins the parts that apply, for example "2 gone before it was read and 1 link pointing outside
// it". When nothing was left out, no line is written.
void DropEngine::logLeftOut(const PrepareToShare::LeftOut& leftOut, const std::string& name) const {
  std::vector<std::string> parts;
  if (!leftOut.gone.empty()) parts.push_back(std::to_string(leftOut.gone.size()) + " gone before it was read");
  if (!leftOut.links.empty()) {
    const std::size_t m = leftOut.links.size();
    parts.push_back(std::to_string(m) + " link" + (m == 1 ? "" : "s") + " pointing outside it");
  }
  if (parts.empty()) return;
  std::string joined = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) joined += " and " + parts[i];
  log("Halvo Drop: " + dropengine::quoted(name) + " is sent without " + joined +
      " (links are never followed out of what was picked)");
}

namespace {
// A thrown error is told by its domain and numeric code: a system error's category and value,
// any other error's type with code 1.
std::string dropEnginePrepareErrorWhy(const std::exception& error) {
  // A system error in the generic category for a missing file gives "generic 2" on macOS, while a
  // failed allocation takes the path below and gives "std::bad_alloc 1".
  if (const auto* system = dynamic_cast<const std::system_error*>(&error))
    return std::string(system->code().category().name()) + " " + std::to_string(system->code().value());
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, so it is released with free and not delete. If
  // demangling fails, the raw type name is used.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status),
                                              std::free);
  return std::string(status == 0 && name ? name.get() : typeid(error).name()) + " 1";
}
}  // namespace

// Turns a pick into one file to send. A single regular file is used in place; anything else goes
// through Prepare to Share on the worker, which gives a zip or says that one item can go as it is.
// The caller gets the path, the measured size and whether the file belongs to the job.
platform::Task<DropOutcome<DropEngine::Prepared>> DropEngine::prepare(DropPaths files, std::string receiverText) {
  // A shared flag that outlives the engine. After an await the engine may be gone, so the flag is
  // read through this local copy before any member is touched. The other coroutines here do the
  // same.
  const auto gone = gone_;
  const DropFile summary = fileFor(files);
  if (files.empty()) co_return std::unexpected(logFailure(DropFailure::cantRead(summary, "no file was given")));
  for (const auto& f : files) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is missing still counts as
    // present and is left for Prepare to Share to judge.
    if (!fs::exists(fs::symlink_status(f, ec)))
      co_return std::unexpected(logFailure(DropFailure::cantRead(summary, "the file is not there anymore")));
  }
  if (files.size() == 1 && dropRegularFile(files[0])) {
    // Asked now, while the user is still looking at the pick, and not when the first chunk is
    // read.
    if (::access(files[0].c_str(), R_OK) != 0)
      co_return std::unexpected(logFailure(DropFailure::cantRead(summary, "this Mac can't read it")));
    const Attributes a = attributesOf(files[0]);
    Prepared prepared;
    prepared.url = files[0];
    prepared.file.name = platform::withEachBadByteReplaced(files[0].filename().string());
    prepared.file.bytes = a.readable ? std::max<std::int64_t>(a.size, 0) : 0;
    prepared.file.kind = DropFile::kindForName(prepared.file.name);
    prepared.modified = a.readable ? std::max(a.modified, 0.0) : 0;
    // The file stays the user's: discardStagedSource must not remove the folder around it.
    prepared.owns = false;
    // Checked before the thumbnail, so no time is spent drawing one for a file that will be
    // refused.
    if (auto tooBig = fileLimitFailure(prepared.file.name, prepared.file.bytes, prepared.file.kind, receiverText))
      co_return std::unexpected(logFailure(*tooBig));
    prepared.thumb = co_await thumbnailOf(files[0]);
    if (gone->load()) co_return std::unexpected(goneFailure());
    co_return prepared;
  }
  // A random folder name for each pick keeps two sends at the same time out of each other's files,
  // and lets a failed one be cleared by removing one folder.
  const fs::path staging = env_.staging / dropUUIDText(env_.random(16));
  DropRandom random = env_.random;
  PrepareToShare::Doors doors =
      env_.prepareDoors ? *env_.prepareDoors : PrepareToShare::liveDoors();
  // The generator is copied into the door, so making names on the worker does not reach back into
  // the engine's environment.
  if (!doors.uuid) doors.uuid = [random] { return dropUUIDText(random(16)); };
  auto run = [&files, &staging, &doors]() -> platform::Result<PrepareToShare::Made, PrepareToShare::Failure> {
    ShareCancel never;
    // An exception on the worker is turned into a Failure value, so that the code after the await
    // has one error path, which also clears the staging folder.
    try {
      return PrepareToShare::prepare(files, staging, doors, never);
    } catch (const std::exception& error) {
      PrepareToShare::Failure failure;
      failure.why = dropEnginePrepareErrorWhy(error);
      return std::unexpected(failure);
    }
  };
  auto made = co_await platform::onWorker(worker(), std::move(run));
  if (gone->load()) co_return std::unexpected(goneFailure());
  std::error_code ec;
  if (!made) {
    fs::remove_all(staging, ec);
    co_return std::unexpected(
        logFailure(DropFailure::cantRead(summary, "Prepare to Share stopped: " + made.error().logReason())));
  }
  // The pick came down to one item that needs no zip. The staging folder holds nothing to send
  // then, so it goes before the item is prepared again on its own.
  if (auto* asIs = std::get_if<PrepareToShare::Made::AsIs>(&made->made)) {
    fs::remove_all(staging, ec);
    if (!dropRegularFile(asIs->url)) {
      // The zip could not take it either (a copy of it is not supported): asked again,
      // the same item would only come back as it is.
      PrepareToShare::Failure unreadable;
      unreadable.kind = PrepareToShare::Failure::Case::unreadable;
      unreadable.names = {platform::withEachBadByteReplaced(asIs->url.filename().string())};
      unreadable.why = std::generic_category().message(ENOTSUP);
      co_return std::unexpected(logFailure(DropFailure::cantRead(summary, "Prepare to Share stopped: " + unreadable.logReason())));
    }
    logLeftOut(asIs->leftOut, platform::withEachBadByteReplaced(asIs->url.filename().string()));
    DropPaths one{asIs->url};
    // The item was just seen to be a regular file, so this second pass takes the branch at the top
    // of prepare, with its access check, size limit and thumbnail. The check above stops any other
    // item from coming round again and again.
    auto again = co_await prepare(std::move(one), receiverText);
    co_return again;
  }
  const auto& zip = std::get<PrepareToShare::Made::Zip>(made->made);
  const std::string name = platform::withEachBadByteReplaced(zip.url.filename().string());
  logLeftOut(zip.leftOut, name);
  // Size and time come from the finished archive: compression makes the sum in the summary useless
  // for the header, the chunk count and the limit.
  const Attributes a = attributesOf(zip.url);
  Prepared prepared;
  prepared.url = zip.url;
  prepared.file = {name, a.readable ? std::max<std::int64_t>(a.size, 0) : 0, DropFileKind::zip};
  // From here the job owns the staging folder, and discardStagedSource removes it when the job
  // ends.
  prepared.owns = true;
  prepared.modified = a.readable ? std::max(a.modified, 0.0) : 0;
  if (auto tooBig = fileLimitFailure(name, prepared.file.bytes, DropFileKind::zip, receiverText)) {
    fs::remove_all(staging, ec);
    co_return std::unexpected(logFailure(*tooBig));
  }
  co_return prepared;
}

// ---- a new job ----

DropOutcome<DropJob> DropEngine::newJob(const Prepared& prepared, DropJob::Kind kind, std::optional<std::string> recipient,
                                        std::string toName, std::optional<DropHandle> toHandle, std::int64_t people,
                                        const DropMe& me) {
  // The drop id is a text form of the random file id, so a new id brings a new key with it. The
  // steps are ordered: seal the header, keep the key, then build the job. The caller puts the job
  // in the journal, so a failure here leaves no entry behind.
  const platform::Bytes fileId = env_.random(kDropFileIdBytes);
  const platform::Bytes key = env_.random(kDropFileKeyBytes);
  const std::string dropId = dropIdForm(fileId);
  DropMeta meta;
  meta.name = prepared.file.name;
  meta.size = prepared.file.bytes;
  std::string type = env_.mimeType ? env_.mimeType(meta.name) : dropMimeType(meta.name);
  // Cut to the longest type the header allows, counted in bytes.
  if (type.size() > DropMeta::maxTypeBytes) type.resize(DropMeta::maxTypeBytes);
  meta.type = type;
  meta.from.name = me.handle.name;
  meta.from.tag = me.handle.tag;
  // Gray stands for no colour chosen, so the field is left out of the header.
  if (me.hue != DropHue::gray) meta.from.color = std::string(toString(me.hue));
  // Seconds become whole milliseconds: 1700000000.5 is sent as 1700000000500.
  meta.modified = static_cast<std::int64_t>(prepared.modified * 1000);
  meta.thumb = prepared.thumb;
  const platform::Bytes nonce = env_.random(kDropNonceBytes);
  // A lambda because sealing may run twice. The second run uses the same key and nonce, which is
  // acceptable only because it follows a failed run that gave no sealed header.
  auto seal = [&]() -> DropCryptoResult<platform::Bytes> {
    auto keys = DropKeys::derive(key, fileId);
    if (!keys) return std::unexpected(keys.error());
    return sealHeader(meta, *keys, nonce);
  };
  auto header = seal();
  // The thumbnail is the part of the details a drop can do without, so it is given up before the
  // whole send is.
  if (!header && meta.thumb) {
    meta.thumb.reset();
    header = seal();
  }
  if (!header)
    return std::unexpected(logFailure(DropFailure::cantRead(
        prepared.file, "its details could not be sealed (" + std::string(header.error().code()) + ")")));
  // The key is written before the job exists, because the job does not carry it. After a relaunch,
  // createDrop and upload can get it from the keychain alone and fail the job if it is missing.
  if (!keepFileKey(dropId, key))
    return std::unexpected(logFailure(DropFailure::cantRead(prepared.file, "the keychain would not keep the file's key")));
  DropJob job;
  job.dropId = dropId;
  job.kind = kind;
  job.recipient = std::move(recipient);
  job.toName = std::move(toName);
  job.toHandle = std::move(toHandle);
  job.people = people;
  job.file = prepared.file;
  job.sourcePath = prepared.url.string();
  const Attributes a = attributesOf(prepared.url);
  job.sourceBytes = a.readable ? a.size : prepared.file.bytes;
  // The time seen in prepare, not a new one: a file saved again since then differs from it, and
  // sourceUnchanged refuses it before anything is created.
  job.sourceModified = prepared.modified;
  job.ownsSource = prepared.owns;
  job.header = std::move(*header);
  job.stage = Stage::preparing;
  job.created = false;
  job.startedAt = now();
  job.uploadedBytes = 0;
  // Sealing adds a fixed overhead to each chunk, so a file of three chunks is sent as its own size
  // plus three overheads. This total goes into the create request and is the full mark for
  // progress.
  job.encryptedBytes = prepared.file.bytes + kDropChunkOverheadBytes * chunkCount(prepared.file.bytes);
  return job;
}

// ---- send ----

DropOutcome<DropEngine::Receiver> DropEngine::resolveRecipient(const DropRecipient& to, const DropFile& file) {
  // Works from the friends and groups the engine holds, without asking the server. The first check
  // that fails decides the message: membership, then a Mac that is too old, then size.
  if (to.kind == DropRecipient::Case::friend_) {
    const auto it = std::ranges::find_if(friends_, [&](const DropFriend& f) { return f.id == to.id; });
    // A friend entry that exists but is not accepted is refused too. With no entry there is no
    // name to show, so the text says "them".
    if (it == friends_.end() || it->status != DropFriend::Status::friend_)
      return std::unexpected(
          logFailure(DropFailure::notFriends(file, it == friends_.end() ? DropHandle{"them", 0} : it->handle)));
    if (it->tooOldVersion)
      return std::unexpected(logFailure(DropFailure::tooOld(it->handle, *it->tooOldVersion, limits_.minimumVersion)));
    const std::string text = it->handle.name + "#" + std::to_string(it->handle.tag);
    if (auto tooBig = fileLimitFailure(file.name, file.bytes, file.kind, text)) return std::unexpected(logFailure(*tooBig));
    return Receiver{it->handle.name, it->handle, 1, it->id};
  }
  const auto it = std::ranges::find_if(groups_, [&](const DropGroup& g) { return g.id == to.id; });
  if (it == groups_.end()) return std::unexpected(logFailure(DropFailure::notInGroup(file)));
  if (auto tooBig = fileLimitFailure(file.name, file.bytes, file.kind, it->name)) return std::unexpected(logFailure(*tooBig));
  // The user's own account does not count among the people a group drop reaches.
  const auto others = it->membersExcept(profile_ ? profile_->pid : std::string());
  return Receiver{it->name, std::nullopt, static_cast<std::int64_t>(others.size()), it->id};
}

// Returns the drop id as soon as the job is in the journal and its task is started; the upload
// goes on by itself. Checks that need no disk work come first, so a refused receiver does not cost
// a zip.
platform::Task<DropOutcome<std::string>> DropEngine::send(DropPaths files, DropRecipient to) {
  const auto gone = gone_;
  const DropFile summary = fileFor(files);
  // Returned as it is, without going through logFailure as the other refusals do.
  if (gate_) co_return std::unexpected(*gate_);
  if (session_.kind != DropSession::Case::signedIn || !session_.me)
    co_return std::unexpected(logFailure(DropFailure::of(DropFailure::Case::signedOut)));
  // Copied before the await in prepare, because the session can change while a large pick is being
  // zipped.
  const DropMe me = *session_.me;
  const bool toGroup = to.kind == DropRecipient::Case::group;
  if (toGroup && !capabilities_.groups) co_return std::unexpected(logFailure(DropFailure::capabilityOff(DropCapability::groups)));
  if (!toGroup && !capabilities_.friends)
    co_return std::unexpected(logFailure(DropFailure::capabilityOff(DropCapability::friends)));
  auto receiver = resolveRecipient(to, summary);
  if (!receiver) co_return std::unexpected(receiver.error());
  const std::string text =
      receiver->handle ? receiver->handle->name + "#" + std::to_string(receiver->handle->tag) : receiver->name;
  auto prepared = co_await prepare(std::move(files), text);
  if (gone->load()) co_return std::unexpected(DropFailure::of(DropFailure::Case::signedOut));
  if (!prepared) co_return std::unexpected(prepared.error());
  auto job = newJob(*prepared, toGroup ? DropJob::Kind::group : DropJob::Kind::friend_, receiver->id, receiver->name,
                    receiver->handle, receiver->people, me);
  if (!job) co_return std::unexpected(job.error());
  const std::string dropId = job->dropId;
  const DropFile file = job->file;
  // The journal is kept newest first; restoreJobs counts on that order.
  journal_.jobs.insert(journal_.jobs.begin(), std::move(*job));
  noteRecent(receiver->id, toGroup);
  // Saved before the task starts, so a quit right after this still leaves a job that resumeJobs
  // can pick up.
  saveJournal();
  // A send to people is accepted offline and waits in holdOff. makeLink refuses in the same case,
  // because its caller is waiting for a URL.
  if (!network_.isOnline()) {
    offlineJobs_.insert(dropId);
    logOnce("offline:" + dropId, DropFailure::offline(file, text).logLine({}));
  }
  publishJob(dropId, false);
  startJob(dropId);
  co_return dropId;
}

// ---- links ----

platform::Task<DropOutcome<DropLink>> DropEngine::makeLink(DropPaths files) {
  // Unlike send, this waits until the server has created the drop, since the link's URL comes in
  // that answer. The upload still goes on after the return.
  const auto gone = gone_;
  const DropFile summary = fileFor(files);
  if (gate_) co_return std::unexpected(*gate_);
  if (session_.kind != DropSession::Case::signedIn || !session_.me)
    co_return std::unexpected(logFailure(DropFailure::of(DropFailure::Case::signedOut)));
  const DropMe me = *session_.me;
  if (!capabilities_.links) co_return std::unexpected(logFailure(DropFailure::capabilityOff(DropCapability::links)));
  if (!me.emailConfirmed) co_return std::unexpected(logFailure(DropFailure::of(DropFailure::Case::emailUnconfirmed)));
  if (!network_.isOnline()) co_return std::unexpected(logFailure(DropFailure::offline(summary, std::string(kLinkName))));
  auto prepared = co_await prepare(std::move(files), std::string(kLinkName));
  if (gone->load()) co_return std::unexpected(goneFailure());
  if (!prepared) co_return std::unexpected(prepared.error());
  auto job = newJob(*prepared, DropJob::Kind::link, std::nullopt, std::string(kLinkName), std::nullopt, 0, me);
  if (!job) co_return std::unexpected(job.error());
  const std::string dropId = job->dropId;
  journal_.jobs.insert(journal_.jobs.begin(), std::move(*job));
  saveJournal();
  publishJob(dropId, false);
  startJob(dropId);
  // Nothing is awaited between startJob and the registering in awaitCreated, and it should stay
  // so: resumeCreateWaiters drops an answer that nobody is waiting for yet, and this call would
  // then hang.
  std::optional<DropFailure> result = co_await awaitCreated(dropId);
  if (gone->load()) co_return std::unexpected(goneFailure());
  if (result) {
    // The caller gets the failure directly, so no failed link stays in the list.
    forgetJob(dropId);
    co_return std::unexpected(*result);
  }
  // createDrop publishes the link before it wakes the waiters, so the entry found here already has
  // what the answer brought.
  for (const auto& l : links_)
    if (l.id == dropId) co_return l;
  co_return std::unexpected(logFailure(DropFailure::serverError("POST /v1/drops link")));
}

// Suspends until the job's creation is decided. An empty result means created; otherwise it holds
// the reason it was not.
platform::Task<std::optional<DropFailure>> DropEngine::awaitCreated(std::string dropId) {
  auto start = [this, &dropId](platform::Completion<std::optional<DropFailure>> done, std::stop_token) {
    createWaiters_[dropId].push_back(std::move(done));
  };
  std::optional<DropFailure> result = co_await platform::awaitCompletion<std::optional<DropFailure>>(std::move(start));
  co_return result;
}

void DropEngine::resumeCreateWaiters(const std::string& dropId, const std::optional<DropFailure>& result) {
  auto it = createWaiters_.find(dropId);
  if (it == createWaiters_.end()) return;
  // The list is taken out of the map before anyone is called, because a woken waiter may register
  // again or change the map. A second call for the same id finds nothing, so finishJob can call
  // this after createDrop has done so.
  auto waiters = std::move(it->second);
  createWaiters_.erase(it);
  for (auto& done : waiters) done(result);
}

// ---- views ----

DropReceipts DropEngine::receipts(const DropJob& job) const {
  // Three sources in order: the server's current recipient list, the counts last kept in the
  // journal, and zeros for at least one person.
  auto out = wireOutgoing_.find(job.dropId);
  if (out == wireOutgoing_.end() || !out->second.recipients)
    return job.receipts.value_or(DropReceipts{std::max<std::int64_t>(job.people, 1), 0, 0, 0, std::nullopt});
  const auto& list = *out->second.recipients;
  DropReceipts r;
  r.people = list.empty() ? 1 : static_cast<std::int64_t>(list.size());
  std::optional<std::int64_t> lastSaved;
  for (const auto& who : list) {
    // Saving implies delivery. With three people in the states delivered, saved and dismissed, the
    // counts are 2 delivered, 1 saved and 1 dismissed.
    if (who.state == "delivered" || who.state == "saved") ++r.delivered;
    if (who.state == "saved") {
      ++r.saved;
      // Keeps the latest time among those who saved; a recipient without a time is still counted
      // above.
      if (who.at && (!lastSaved || *who.at > *lastSaved)) lastSaved = who.at;
    }
    if (who.state == "dismissed") ++r.dismissed;
  }
  if (lastSaved) r.lastSavedAt = fromMillis(*lastSaved);
  return r;
}

// Rebuilds the list entry of a job from the journal and sends an event if it differs from the one
// shown. It can be called after any change, as an equal entry causes no event. quiet updates the
// lists without an event, for restoring at launch.
void DropEngine::publishJob(const std::string& dropId, bool quiet) {
  const DropJob* job = journal_.job(dropId);
  if (!job) return;
  if (job->kind == DropJob::Kind::link) {
    DropLink link;
    link.id = job->dropId;
    link.file = job->file;
    link.phase = linkPhase(*job);
    // The full link is put together here from the server's URL and the key in the keychain, so the
    // journal holds the URL without its key. If the key is missing or has the wrong length, the
    // entry has no URL.
    if (job->linkURL)
      if (auto key = fileKey(dropId); key && key->size() == kDropFileKeyBytes)
        if (auto fragment = linkKeyFragment(*key); fragment && dropEngineSendLooksLikeURL(*job->linkURL + *fragment))
          link.url = *job->linkURL + *fragment;
    auto it = std::ranges::find_if(links_, [&](const DropLink& l) { return l.id == dropId; });
    if (it != links_.end() && *it == link) return;
    // A known entry is replaced where it stands, so progress does not reorder the list; a new one
    // goes to the front.
    if (it != links_.end()) *it = link;
    else links_.insert(links_.begin(), link);
    if (!quiet) subject_.emit(DropEvent{link});
    return;
  }
  DropTransfer t;
  t.id = job->dropId;
  t.file = job->file;
  t.to = {job->kind == DropJob::Kind::group ? DropRecipient::Case::group : DropRecipient::Case::friend_,
          job->recipient.value_or("")};
  t.toName = job->toName;
  t.toHandle = job->toHandle;
  t.hue = dropHueForKey(job->recipient ? *job->recipient : job->dropId);
  t.people = std::max<std::int64_t>(job->people, 1);
  t.phase = sendPhase(*job);
  t.startedAt = job->startedAt;
  // Until the server gives an expiry, one is worked out from the start: 7 kept days would be 7 *
  // 86,400 = 604,800 seconds.
  t.keptUntil = job->expiresAt ? *job->expiresAt : job->startedAt + std::chrono::seconds(limits_.keptDays * 86'400);
  auto it = std::ranges::find_if(transfers_, [&](const DropTransfer& x) { return x.id == dropId; });
  if (it != transfers_.end() && *it == t) return;
  if (it != transfers_.end()) *it = t;
  else transfers_.insert(transfers_.begin(), t);
  if (!quiet) subject_.emit(DropEvent{t});
}

// Removes the job from the journal and the lists. It leaves the key and the staged file alone;
// cleanUpEnded takes care of those and needs the journal entry, so mergeOutgoing calls it first.
void DropEngine::forgetJob(const std::string& dropId) {
  std::erase_if(journal_.jobs, [&](const DropJob& j) { return j.dropId == dropId; });
  std::erase_if(transfers_, [&](const DropTransfer& t) { return t.id == dropId; });
  std::erase_if(links_, [&](const DropLink& l) { return l.id == dropId; });
  jobFailures_.erase(dropId);
  saveJournal();
  changed();
}

// Run on a loaded journal. Failed jobs are not brought back: their keys and staged files are
// cleared while the entries still say where they are, and then the entries go.
void DropEngine::restoreJobs() {
  for (const auto& job : journal_.jobs) {
    if (job.stage != Stage::failed) continue;
    forgetKeyOf(job.dropId);
    discardStagedSource(job);
    offlineJobs_.erase(job.dropId);
  }
  std::erase_if(journal_.jobs, [](const DropJob& j) { return j.stage == Stage::failed; });
  std::vector<std::string> ids;
  for (const auto& job : journal_.jobs) ids.push_back(job.dropId);
  // Newest first in the journal; publishing inserts at the front, so go from the oldest.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) publishJob(*it, true);
}

void DropEngine::resumeJobs() {
  // The ids are collected first, because starting a task changes jobTasks_, which this loop reads,
  // and the task itself may change the journal.
  std::vector<std::string> ids;
  for (const auto& job : journal_.jobs)
    if (live(job.stage) && !jobTasks_.count(job.dropId)) ids.push_back(job.dropId);
  for (const auto& id : ids) startJob(id);
}

// ---- the job runner ----

void DropEngine::startJob(const std::string& dropId) {
  // One task per drop. A second one would send the same chunks and compete over the job's stage.
  if (jobTasks_.count(dropId)) return;
  std::stop_source stop;
  // Stored before the task is spawned, so that cancel can stop it from the start and the task can
  // find its own entry when it ends.
  jobTasks_[dropId] = stop;
  platform::spawn(*env_.loop, runJobTask(dropId), {}, stop);
}

platform::Task<void> DropEngine::runJobTask(std::string dropId) {
  const auto gone = gone_;
  const std::stop_token mine = co_await platform::currentStopToken();
  co_await runJob(dropId);
  if (gone->load()) co_return;
  auto it = jobTasks_.find(dropId);
  // cancel may have erased the entry, and a newer task for the same drop may have put in its own.
  // Comparing tokens keeps an old task from removing the new one's entry.
  if (it != jobTasks_.end() && it->second.get_token() == mine) jobTasks_.erase(it);
}

// Reads the job from the journal again on each turn and acts on its stage. createDrop and upload
// answer true when their part is settled and false when the loop should look again. Leaving the
// loop leads to finishJob, so that waiters get an answer.
platform::Task<void> DropEngine::runJob(std::string dropId) {
  const auto gone = gone_;
  const std::stop_token stop = co_await platform::currentStopToken();
  // Counts the creation tries that ended in false. wraps and the devices_changed branch change
  // what they do by it.
  int attempt = 0;
  for (;;) {
    if (gone->load()) co_return;
    if (stop.stop_requested() || !profile_ || session_.kind != DropSession::Case::signedIn) break;
    const DropJob* found = journal_.job(dropId);
    if (!found) break;
    // A copy, because other code may add or remove journal entries during the awaits, and a
    // pointer into the list would then dangle.
    const DropJob job = *found;
    if (!network_.isOnline() && live(job.stage)) {
      co_await holdOff(job);
      continue;
    }
    if (job.stage == Stage::uploading) {
      const bool done = co_await upload(job);
      if (done) break;
      continue;
    }
    if (job.stage == Stage::preparing) {
      const bool done = co_await createDrop(job, attempt);
      if (gone->load()) co_return;
      if (!done) {
        ++attempt;
        continue;
      }
      // True from createDrop can mean created, failed or replaced by another job. The stage in the
      // journal tells which, and only uploading goes round again.
      const DropJob* after = journal_.job(dropId);
      if (!stop.stop_requested() && after && after->stage == Stage::uploading) continue;
      break;
    }
    break;
  }
  if (gone->load()) co_return;
  finishJob(dropId);
}

// Answers anyone still waiting for creation when the task ends. A created drop counts as success
// even if its upload stopped. Otherwise the recorded failure is given, or a plain "stopped" when
// there is none, as after a cancel.
void DropEngine::finishJob(const std::string& dropId) {
  const DropJob* job = journal_.job(dropId);
  std::optional<DropFailure> result;
  if (!job || !job->created) {
    if (auto f = jobFailures_.find(dropId); f != jobFailures_.end()) result = f->second;
    else if (job) result = DropFailure::uploadStopped(job->file, "stopped");
    else result = DropFailure::uploadStopped({"the file", 0, DropFile::kindForName("the file")}, "stopped");
  }
  resumeCreateWaiters(dropId, result);
}

// Holds a job that cannot go on at the moment. If the Mac is online, the trouble is elsewhere and
// it sleeps for a growing time; if offline, it waits for the network and shows the job as waiting.
// Callers then try again.
platform::Task<void> DropEngine::holdOff(DropJob job) {
  const auto gone = gone_;
  const std::string dropId = job.dropId;
  if (network_.isOnline()) {
    auto it = retryWaits_.find(dropId);
    // The stored wait doubles each time: first, twice, four times, up to the most allowed. The
    // offline path erases it, so after a network loss the count starts over.
    const double pause = it == retryWaits_.end() ? kDropHoldOffFirstSeconds : it->second;
    retryWaits_[dropId] = std::min(pause * 2, kDropHoldOffMostSeconds);
    (void)co_await platform::sleepFor(*env_.loop, lengthOf(pause));
    co_return;
  }
  retryWaits_.erase(dropId);
  offlineJobs_.insert(dropId);
  logOnce("offline:" + dropId, DropFailure::offline(job.file, receiverOf(job)).logLine({}));
  publishJob(dropId, false);
  // The server knows the drop only once it is created, so only then is it told of the pause. The
  // reply is ignored, because without a network it may well not get there.
  if (job.created) {
    auto op = DropOps::onDrop(dropId, DropOps::DropAction::pause);
    if (op) {
      DropReply ignored = co_await perform(*http_, std::move(*op), env_.random);
      (void)ignored;
      if (gone->load()) co_return;
    }
  }
  co_await waitUntilOnline();
  if (gone->load()) co_return;
  offlineJobs_.erase(dropId);
  // Forgets that the line was logged, so that the next time offline is logged again.
  loggedOnce_.erase("offline:" + dropId);
  publishJob(dropId, false);
}

// ---- failing and finishing ----

void DropEngine::failJob(const std::string& dropId, DropFailure failure) {
  // The common end for a job that cannot go on. The full failure stays in memory, the journal
  // keeps its reason as text, and then the list entry and any creation waiter hear of it. It also
  // serves when the job has already left the journal.
  logFailure(failure);
  jobFailures_[dropId] = failure;
  if (DropJob* job = journal_.job(dropId)) {
    job->stage = Stage::failed;
    job->failure = failure.reason({});
  }
  saveJournal();
  publishJob(dropId, false);
  resumeCreateWaiters(dropId, failure);
}

void DropEngine::finishUpload(const DropJob& given, std::optional<DropDate> expiresAt) {
  DropJob* job = journal_.job(given.dropId);
  if (!job) return;
  job->stage = Stage::uploaded;
  // Sets progress to the full total, even if the last count from the server was lower or this run
  // sent no chunk.
  job->uploadedBytes = job->encryptedBytes;
  // An earlier expiry is kept when the caller has none, as when upload finds the drop already
  // complete.
  if (expiresAt) job->expiresAt = expiresAt;
  const DropJob done = *job;
  // The journal first: a Mac that stops between the two must not find an uploading job
  // without its key at the next launch.
  saveJournal();
  // A link keeps its key, because publishJob needs it to show the URL again. For other kinds the
  // receivers have the key in their wraps.
  if (done.kind != DropJob::Kind::link) forgetKeyOf(done.dropId);
  discardStagedSource(done);
  const std::string target = done.kind == DropJob::Kind::link ? std::string(kLinkName) : dropengine::quoted(receiverOf(done));
  log("Halvo Drop: " + dropengine::quoted(done.file.name) + " uploaded to " + target + " (" + dropByteCountText(done.encryptedBytes) +
      " in " + std::to_string(chunkCount(done.file.bytes)) + " chunks)");
  publishJob(done.dropId, false);
}

// ---- wraps ----

std::optional<DropHandle> DropEngine::handle(const std::string& pid) const {
  // Friends are searched before group members, so someone who is in both is shown as in the
  // friends list.
  for (const auto& f : wireFriends_)
    if (f.pid == pid) return DropHandle{f.name, dropengine::tagNumber(f.tag.text)};
  for (const auto& g : wireGroups_)
    if (g.members)
      for (const auto& m : *g.members)
        if (m.pid == pid) return DropHandle{m.name, dropengine::tagNumber(m.tag.text)};
  return std::nullopt;
}

// Seals the file key once for each Mac of each receiver. One account whose list cannot be
// confirmed fails the whole set, so a drop is not created for just some of its people. createDrop
// treats an offline failure as a reason to wait and any other as final.
platform::Task<platform::Result<std::vector<DropWrapBody>, DropFailure>> DropEngine::wraps(DropJob job,
                                                                                             platform::Bytes key,
                                                                                             int attempt) {
  const auto gone = gone_;
  using Out = platform::Result<std::vector<DropWrapBody>, DropFailure>;
  if (!thisMac()) co_return Out(std::unexpected(DropFailure::cantRead(job.file, "this Mac's Drop keys could not be kept in the keychain")));
  std::vector<std::string> accounts;
  if (job.kind == DropJob::Kind::group) {
    for (const auto& g : wireGroups_)
      if (job.recipient && g.groupId == *job.recipient) {
        // Invited people have not joined yet and get no key, and the user's own account is left
        // out.
        for (const auto& m : g.members.value_or(std::vector<DropWire::Member>{}))
          if (m.state != "invited" && !(profile_ && m.pid == profile_->pid)) accounts.push_back(m.pid);
        break;
      }
  } else {
    accounts.push_back(job.recipient.value_or(""));
  }
  std::vector<DropWrapBody> out;
  for (const auto& pid : accounts) {
    const DropHandle who = handle(pid).value_or(job.toHandle.value_or(DropHandle{job.toName, 0}));
    // From the second try on the flag is true, since a retry may follow the server's word that a
    // device list has changed.
    DropListCheck check = co_await deviceList(pid, attempt > 0);
    if (gone->load()) co_return Out(std::unexpected(goneFailure()));
    if (const auto* refused = std::get_if<DropListCheck::Refused>(&check.outcome))
      co_return Out(std::unexpected(DropFailure::macsUnconfirmed(job.file, who, refused->version)));
    if (const auto* failed = std::get_if<DropCallFailure>(&check.outcome)) {
      if (failed->kind == DropReply::Case::noAnswer && failed->offline)
        co_return Out(std::unexpected(DropFailure::offline(job.file, receiverOf(job))));
      if (codeOf(*failed) == Code::not_found) co_return Out(std::unexpected(DropFailure::notFriends(job.file, who)));
      auto mapped = DropFailure::from(*failed, failureContext(job, "GET /v1/devices/:id", 0));
      co_return Out(std::unexpected(mapped.value_or(DropFailure::serverError("GET /v1/devices/:id"))));
    }
    const auto& verified = std::get<DropListCheck::Verified>(check.outcome);
    const auto version = static_cast<std::int64_t>(verified.list.version);
    for (const auto& mac : verified.devices) {
      // Macs below the minimum version are passed over on tries 0 and 1. From try 2 on they are
      // given a wrap like the others.
      if (attempt < 2 && mac.version && !mac.version->empty() && versionIsOlder(*mac.version, limits_.minimumVersion))
        continue;
      // The server's record for a Mac is matched by id with the verified list. Both of its public
      // keys must then equal those in the list, or the whole set is refused.
      const auto entry = std::ranges::find_if(verified.list.entries, [&](const DropDeviceList::Entry& e) {
        return platform::base64URLEncode(e.deviceId) == mac.deviceId;
      });
      auto agree = platform::base64URLDecode(mac.agreeKey);
      auto sign = platform::base64URLDecode(mac.signKey);
      if (entry == verified.list.entries.end() || !agree || !sign || *agree != entry->DK || *sign != entry->DS)
        co_return Out(std::unexpected(DropFailure::macsUnconfirmed(job.file, who, version)));
      // The key is sealed to the key in the verified entry, not to the one in the server's record.
      // The header goes in as well, so the wrap is made for this drop's header.
      auto wrap = DropWrap::seal(key, job.header, device_->id, device_->keys, entry->deviceId, entry->DK);
      if (!wrap) co_return Out(std::unexpected(DropFailure::macsUnconfirmed(job.file, who, version)));
      out.push_back({pid, mac.deviceId, platform::base64URLEncode(wrap->bytes())});
    }
  }
  co_return Out(std::move(out));
}

// ---- creating the drop ----

platform::Task<bool> DropEngine::createDrop(DropJob job, int attempt) {
  // Gets the drop onto the server. True means settled, in success or failure; false asks runJob
  // for another turn with a higher attempt.
  const auto gone = gone_;
  const std::string dropId = job.dropId;
  // The header already holds the file's size, so a file that has changed since then would no
  // longer match it.
  if (!sourceUnchanged(job)) {
    failJob(dropId, DropFailure::cantRead(job.file, "it changed on disk while it was sending"));
    co_return true;
  }
  auto key = fileKey(dropId);
  if (!key) {
    failJob(dropId, DropFailure::cantRead(job.file, "its key was not in the keychain anymore"));
    co_return true;
  }
  // A stored request is sent again unchanged. Wrapping and building happen only for a job that has
  // none, or whose request was dropped after devices_changed.
  if (!job.create) {
    std::optional<std::vector<DropWrapBody>> bodies;
    if (job.kind != DropJob::Kind::link) {
      auto made = co_await wraps(job, *key, attempt);
      if (gone->load()) co_return true;
      if (!made) {
        if (made.error().kind == DropFailure::Case::offline) {
          co_await holdOff(job);
          co_return false;
        }
        failJob(dropId, made.error());
        co_return true;
      }
      bodies = std::move(*made);
    }
    DropCreateTo to;
    if (job.kind == DropJob::Kind::friend_) to.friends = std::vector<std::string>{job.recipient.value_or("")};
    else if (job.kind == DropJob::Kind::group) to.group = job.recipient.value_or("");
    else to.link = true;
    auto op = DropOps::createDrop(dropId, to, job.encryptedBytes, kDropCreateChunkBytes, chunkCount(job.file.bytes),
                                  platform::base64URLEncode(job.header), bodies);
    auto stored = op ? storedRequest(*op, env_.random) : platform::Result<SyncStoredRequest, DropReply>(std::unexpected(op.error()));
    if (!stored) {
      failJob(dropId, DropFailure::serverError("POST /v1/drops"));
      co_return true;
    }
    // Looked up again after the await in wraps, because the job may have been removed meanwhile;
    // there is then nothing to create.
    DropJob* held = journal_.job(dropId);
    if (!held) co_return true;
    held->create = *stored;
    // Must come before the send. If the app quit between a send and a later save, the next launch
    // would build another request for a drop the server may already have.
    saveJournal();
    job.create = std::move(*stored);
  }
  DropReply reply = co_await http_->sendStored(*job.create);
  if (gone->load()) co_return true;
  auto answer = DropWire::readAnswer<DropWire::CreateAnswer>(reply, "CreateAnswer");
  if (answer) {
    if (DropJob* held = journal_.job(dropId)) {
      held->stage = Stage::uploading;
      held->created = true;
      // The upload part of the answer goes first, then the drop's own count, then 0. A repeated
      // creation can thus come back with chunks already counted.
      held->uploadedBytes = (answer->upload && answer->upload->uploadedBytes) ? *answer->upload->uploadedBytes
                                                                               : answer->drop.uploadedBytes.value_or(0);
      const std::optional<DropWire::LinkInfo> link = answer->link ? answer->link : answer->drop.link;
      held->linkId = link ? std::optional<std::string>(link->linkId) : std::nullopt;
      held->linkURL = link ? std::optional<std::string>(link->url) : std::nullopt;
      held->expiresAt = answer->drop.expiresAt ? std::optional<DropDate>(fromMillis(*answer->drop.expiresAt)) : std::nullopt;
      const DropJob now = *held;
      saveJournal();
      if (now.kind == DropJob::Kind::link && now.linkURL)
        log("Halvo Drop: link for " + dropengine::quoted(now.file.name) + " ready to copy (" + linkLabel(now.linkURL) +
            "; the key stays in the #fragment)");
    }
    publishJob(dropId, false);
    resumeCreateWaiters(dropId, std::nullopt);
    co_return true;
  }
  const DropCallFailure failure = *answer.error().failure();
  const auto code = codeOf(failure);
  if (failure.kind == DropReply::Case::noAnswer) {
    // A drop to people waits and tries again with the stored request. A link fails at once,
    // because makeLink is holding its caller.
    if (job.kind != DropJob::Kind::link) {
      co_await holdOff(job);
      co_return false;
    }
    failJob(dropId, DropFailure::offline(job.file, std::string(kLinkName)));
    co_return true;
  }
  // The refresh runs as a task of its own, tied to the engine's lifetime and not to this job,
  // which ends here.
  if (code == Code::unauthorized) {
    failJob(dropId, DropFailure::of(DropFailure::Case::signedOut));
    platform::spawn(*env_.loop, refreshInBackground(), {}, lifetime_);
    co_return true;
  }
  // The server does not know this Mac. It is registered again, and on success false leads to
  // another try with the same stored request; otherwise the job fails.
  if (code == Code::device_unknown) {
    registered_ = false;
    if (profile_) {
      const std::string pid = profile_->pid;
      co_await registerThisMac(pid);
      if (gone->load()) co_return true;
    }
    if (registered_) co_return false;
    failJob(dropId, DropFailure::of(DropFailure::Case::deviceConflict));
    co_return true;
  }
  if (code == Code::devices_changed) {
    const std::string pid = failure.server.fields.pid.value_or(job.recipient.value_or(""));
    const std::int64_t version =
        failure.server.fields.version ? dropengine::tagNumber(failure.server.fields.version->text) : 0;
    log("Halvo Drop: " + dropengine::quoted(job.file.name) + " to " + dropengine::quoted(handleText(pid)) +
        " re-wrapping (their device list moved to version " + std::to_string(version) + ")");
    // The checked list and the stored request both rest on the old device list. Both are dropped,
    // so the next try fetches the list and wraps for the Macs it names then.
    checked_.erase(pid);
    if (DropJob* held = journal_.job(dropId)) held->create.reset();
    saveJournal();
    // Tries 0 and 1 go round again; a third answer of this kind, with attempt at 2, ends the job.
    if (attempt < 2) co_return false;
    failJob(dropId, DropFailure::macsUnconfirmed(job.file, handle(pid).value_or(job.toHandle.value_or(DropHandle{job.toName, 0})),
                                                 version));
    co_return true;
  }
  if (code == Code::drop_id_reused) {
    log("Halvo Drop: drop id reused with other content (new id made)");
    // The id cannot be used, so the old job is taken out entirely and the same file goes into a
    // new job with a new id, key and header. The staged archive must survive this, as the new job
    // takes it over.
    forgetKeyOf(dropId);
    offlineJobs_.erase(dropId);
    const DropJob old = job;
    std::erase_if(journal_.jobs, [&](const DropJob& j) { return j.dropId == dropId; });
    std::erase_if(transfers_, [&](const DropTransfer& t) { return t.id == dropId; });
    std::erase_if(links_, [&](const DropLink& l) { return l.id == dropId; });
    saveJournal();
    if (session_.kind == DropSession::Case::signedIn && session_.me) {
      const DropMe me = *session_.me;
      Prepared again;
      again.url = old.sourcePath;
      again.file = old.file;
      again.owns = old.ownsSource;
      again.modified = old.sourceModified;
      // A job does not keep its thumbnail, so a file sent in place has it drawn again. Archives
      // had none to begin with.
      if (!old.ownsSource) {
        again.thumb = co_await thumbnailOf(old.sourcePath);
        if (gone->load()) co_return true;
      }
      auto fresh = newJob(again, old.kind, old.recipient, old.toName, old.toHandle, old.people, me);
      if (fresh) {
        const std::string newId = fresh->dropId;
        journal_.jobs.insert(journal_.jobs.begin(), std::move(*fresh));
        saveJournal();
        publishJob(newId, false);
        if (auto waiting = createWaiters_.find(dropId); waiting != createWaiters_.end()) {
          auto& moved = createWaiters_[newId];
          for (auto& w : waiting->second) moved.push_back(std::move(w));
          createWaiters_.erase(dropId);
        }
        startJob(newId);
      }
    } else {
      // Nobody is signed in to send the file again, so no job will own the staged archive.
      discardStagedSource(old);
    }
    changed();
    co_return true;
  }
  if (code == Code::rate_limited) {
    // The server's wait is used if it gives one. The max in the sleep below turns a negative
    // number into no wait.
    const std::int64_t wait = failure.server.fields.retryAfter.value_or(kDropRateLimitedWaitSeconds);
    (void)co_await platform::sleepFor(*env_.loop, std::chrono::seconds(std::max<std::int64_t>(wait, 0)));
    if (gone->load()) co_return true;
  }
  auto mapped = DropFailure::from(failure, failureContext(job, "POST /v1/drops", 0));
  failJob(dropId, mapped.value_or(DropFailure::serverError("POST /v1/drops")));
  co_return true;
}

// ---- uploading ----

platform::Task<bool> DropEngine::upload(DropJob job) {
  // Asks the server which chunks it has, sends the rest in order and then completes the drop. True
  // means settled; false makes runJob call it again, which starts with a new question, so the
  // server's list decides what is missing and no local record of chunks is needed.
  const auto gone = gone_;
  const std::string dropId = job.dropId;
  const std::stop_token stop = co_await platform::currentStopToken();
  auto key = fileKey(dropId);
  if (!key) {
    failJob(dropId, DropFailure::cantRead(job.file, "its key was not in the keychain anymore"));
    co_return true;
  }
  auto query = DropOps::upload(dropId);
  if (!query) {
    failJob(dropId, DropFailure::serverError("GET /v1/drops/:id/upload"));
    co_return true;
  }
  DropReply reply = co_await perform(*http_, std::move(*query), env_.random);
  if (gone->load()) co_return true;
  auto state = DropWire::readAnswer<DropWire::Upload>(reply, "Upload");
  if (!state) {
    const DropCallFailure failure = *state.error().failure();
    if (failure.kind == DropReply::Case::noAnswer) {
      co_await holdOff(job);
      co_return false;
    }
    if (codeOf(failure) == Code::not_found) {
      failJob(dropId, DropFailure::uploadStopped(job.file, "gone from the server"));
      co_return true;
    }
    auto mapped = DropFailure::from(failure, failureContext(job, "GET /v1/drops/:id/upload", 0));
    failJob(dropId, mapped.value_or(DropFailure::serverError("GET /v1/drops/:id/upload")));
    co_return true;
  }
  // The drop was completed earlier, for instance when the answer to that call was lost. Only the
  // local ending is left to do.
  if (state->state == "ready" || state->state == "done") {
    finishUpload(job, std::nullopt);
    co_return true;
  }
  // An answer without a state is taken as still uploading. Any other state is passed on as the
  // reason the upload stopped.
  if (state->state && *state->state != "uploading" && *state->state != "paused") {
    failJob(dropId, DropFailure::uploadStopped(job.file, *state->state));
    co_return true;
  }
  const std::vector<std::int64_t> ready = state->chunksReady.value_or(std::vector<std::int64_t>{});
  if (state->uploadedBytes)
    if (DropJob* held = journal_.job(dropId)) held->uploadedBytes = *state->uploadedBytes;

  // The sealer again, from the stored header and the key.
  auto rebuild = [&]() -> DropCryptoResult<DropSealer> {
    auto frame = DropHeaderFrame::parse(job.header);
    const platform::Bytes fileId = frame ? frame->fileId : platform::Bytes(kDropFileIdBytes, 0);
    auto keys = DropKeys::derive(*key, fileId);
    if (!keys) return std::unexpected(keys.error());
    // Opening the stored header shows that the key from the keychain belongs to it, and gives back
    // the details the sealer needs.
    auto meta = openHeader(job.header, *keys);
    if (!meta) return std::unexpected(meta.error());
    return DropSealer::make(*keys, *meta, env_.random(kDropNonceBytes));
  };
  auto sealer = rebuild();
  if (!sealer) {
    failJob(dropId, DropFailure::cantRead(job.file, "its sealed details did not open (" +
                                                        std::string(sealer.error().code()) + ")"));
    co_return true;
  }
  // Counted from the size inside the sealed header, not from the file on disk, so the chunks agree
  // with what the receivers will read.
  const std::int64_t count = chunkCount(sealer->meta.size);
  const fs::path source = job.sourcePath;
  auto sharedSealer = std::make_shared<const DropSealer>(std::move(*sealer));
  std::vector<std::int64_t> pending;
  // With four chunks and 0 and 2 already there, pending becomes 1 and 3.
  for (std::int64_t i = 0; i < count; ++i)
    if (std::ranges::find(ready, i) == ready.end()) pending.push_back(i);
  // The chunks after this one are sealed on the worker while it is sent, within the budget.
  std::deque<std::shared_ptr<DropSendSealAhead>> ahead;
  for (std::size_t at = 0; at < pending.size(); ++at) {
    const std::int64_t i = pending[at];
    if (stop.stop_requested()) co_return true;
    const DropJob* now = journal_.job(dropId);
    // A cancel or a merge of the server's list may have ended the job during an await. The task
    // then leaves without failing it.
    if (!now || now->stage != Stage::uploading) co_return true;
    // Looked at again before each chunk, so that a file edited during a long upload ends the send
    // instead of mixing old and new content.
    if (!sourceUnchanged(*now)) {
      failJob(dropId, DropFailure::cantRead(job.file, "it changed on disk while it was sending"));
      co_return true;
    }
    // The queue is empty on the first turn, and on every turn if the budget allows just one chunk;
    // the chunk is then sealed on demand.
    if (ahead.empty()) ahead.push_back(DropSendSealAhead::start(worker(), sharedSealer, source, i));
    std::shared_ptr<DropSendSealAhead> sealing = std::move(ahead.front());
    ahead.pop_front();
    // Named, not a temporary in the awaiting expression: g++ 12 destroys those twice, and
    // with them the shared hand-over.
    auto takeSealed = [sealing](platform::Completion<DropFileResult<platform::Bytes>> done, std::stop_token) {
      std::unique_lock hold(sealing->lock);
      // Either the worker is done and its result is taken at once, or the callback is left for it.
      // Both happen under the same lock, so a result that arrives in between is not missed.
      if (sealing->sealed) {
        auto result = std::move(*sealing->sealed);
        hold.unlock();
        done(std::move(result));
        return;
      }
      sealing->waiting = [done](DropFileResult<platform::Bytes> result) { done(std::move(result)); };
    };
    DropFileResult<platform::Bytes> sealed = co_await platform::awaitCompletion<DropFileResult<platform::Bytes>>(std::move(takeSealed));
    if (gone->load()) co_return true;
    // Refills the queue, which already holds the chunks right after this one. With pending 1, 3,
    // 4, 6 and room for three: while 1 is sent, 3 and 4 are sealed; on the next turn 3 is taken, 4
    // is still queued, and next starts at index 3, which is chunk 6.
    for (std::size_t next = at + 1 + ahead.size(); sealed && next < pending.size() && static_cast<std::int64_t>(ahead.size()) + 1 < kDropSendChunksHeld;
         ++next)
      ahead.push_back(DropSendSealAhead::start(worker(), sharedSealer, source, pending[next]));
    if (!sealed) {
      failJob(dropId, DropFailure::cantRead(job.file, "chunk " + std::to_string(i) + " could not be read (" +
                                                          cryptoCodeOf(sealed.error()) + ")"));
      co_return true;
    }
    // These three start anew for each chunk, so a chunk that was slow to go through does not
    // shorten the patience for the next.
    int resends = 0;
    double backOff = kDropStorageWaitFirstSeconds;
    std::optional<DropDate> waitingSince;
    for (;;) {
      if (stop.stop_requested()) co_return true;
      const DropJob* current = journal_.job(dropId);
      if (!current || current->stage != Stage::uploading) co_return true;
      // A copy, because putChunk takes the bytes over and a later try must send the same sealed
      // chunk.
      platform::Bytes body = *sealed;
      DropReply put = co_await http_->putChunk(dropId, i, std::move(body));
      if (gone->load()) co_return true;
      auto received = DropWire::readAnswer<DropWire::ChunkAnswer>(put, "ChunkAnswer");
      if (received) {
        if (DropJob* held = journal_.job(dropId))
          held->uploadedBytes = received->uploadedBytes.value_or(held->uploadedBytes + static_cast<std::int64_t>(sealed->size()));
        // The chunk went through, so a storage or capacity failure noted while waiting no longer
        // applies and is dropped before the entry is published.
        jobFailures_.erase(dropId);
        saveJournal();
        publishJob(dropId, false);
        break;
      }
      const DropCallFailure failure = *received.error().failure();
      const auto code = codeOf(failure);
      // Only a Mac without a network comes here; it waits in holdOff and sends the same chunk
      // again. An unanswered call while online falls to the branch below.
      if (failure.kind == DropReply::Case::noAnswer && failure.offline) {
        co_await holdOff(job);
        if (gone->load()) co_return true;
        continue;
      }
      if (isTransient(failure)) {
        if (!waitingSince) waitingSince = env_.loop->clock().wallNow();
        logOnce("storage:" + dropId + ":" + std::to_string(i), "Halvo Drop: chunk " + std::to_string(i) + " of " +
                                                                  dropengine::quoted(job.file.name) + " waiting (storage did not answer)");
        // After this long the trouble is shown to the user, but the job is not failed and the
        // tries go on. It is logged once, unless another failure was noted in between.
        if (std::chrono::duration<double>(env_.loop->clock().wallNow() - *waitingSince).count() >= kDropStorageDownSeconds) {
          const DropFailure down = DropFailure::storageDown(job.file, i);
          auto held = jobFailures_.find(dropId);
          if (held == jobFailures_.end() || held->second != down) {
            logFailure(down);
            jobFailures_[dropId] = down;
            publishJob(dropId, false);
          }
        }
        const bool slept = co_await platform::sleepFor(*env_.loop, lengthOf(backOff));
        if (gone->load()) co_return true;
        // A sleep cut short means the task was stopped, so it leaves without sending again.
        if (!slept) co_return true;
        backOff = std::min(backOff * 2, kDropStorageWaitMostSeconds);
        continue;
      }
      if (code == Code::unauthorized) {
        failJob(dropId, DropFailure::of(DropFailure::Case::signedOut));
        platform::spawn(*env_.loop, refreshInBackground(), {}, lifetime_);
        co_return true;
      }
      if (code == Code::capacity_paused) {
        logOnce("capacity:" + dropId, "Halvo Drop: chunk " + std::to_string(i) + " of " + dropengine::quoted(job.file.name) +
                                          " waiting (the server paused uploads for today)");
        const DropFailure paused = DropFailure::capacityPaused(job.file);
        auto held = jobFailures_.find(dropId);
        if (held == jobFailures_.end() || held->second != paused) {
          logFailure(paused);
          jobFailures_[dropId] = paused;
          publishJob(dropId, false);
        }
        const auto after = failure.server.fields.retryAfter;
        // Without a time from the server the longest wait is used. A given time is held between
        // the two bounds, so 0 does not cause a rush of calls and a huge number does not stall the
        // job for good.
        const std::int64_t wait = !after ? kDropCapacityWaitMostSeconds
                                         : std::clamp(*after, kDropCapacityWaitLeastSeconds, kDropCapacityWaitMostSeconds);
        const bool slept = co_await platform::sleepFor(*env_.loop, std::chrono::seconds(wait));
        if (gone->load()) co_return true;
        if (!slept) co_return true;
        continue;
      }
      if (code == Code::checksum_mismatch) {
        log("Halvo Drop: chunk " + std::to_string(i) + " of " + dropengine::quoted(job.file.name) +
            " re-sent (its checksum did not match what arrived)");
        // Tested before counting up, so the chunk is sent once plus the allowed number of resends:
        // with a limit of 2, the third mismatch would end the job.
        if (resends == kDropChecksumResendsMost) {
          failJob(dropId, DropFailure::uploadRefused(job.file, i, DropFailure::UploadRefusal::checksum));
          co_return true;
        }
        ++resends;
        continue;
      }
      auto mapped = DropFailure::from(failure, failureContext(job, "PUT /v1/drops/:id/chunks/:n", i));
      failJob(dropId, mapped.value_or(DropFailure::serverError("PUT /v1/drops/:id/chunks/:n")));
      co_return true;
    }
  }
  const bool done = co_await complete(job);
  co_return done;
}

// Tells the server that all chunks are sent. False sends runJob back to upload, which asks again
// what is there.
platform::Task<bool> DropEngine::complete(DropJob job) {
  const auto gone = gone_;
  const std::string dropId = job.dropId;
  auto op = DropOps::onDrop(dropId, DropOps::DropAction::complete);
  if (!op) {
    failJob(dropId, DropFailure::serverError("POST /v1/drops/:id/complete"));
    co_return true;
  }
  // A pause that reached the server after the completion would leave the finished drop
  // paused, and its receivers waiting, for good.
  completing_.insert(dropId);
  DropReply reply = co_await perform(*http_, std::move(*op), env_.random);
  if (gone->load()) co_return true;
  // The mark is taken off once an answer or a failure is in, so that pauseRequests covers the drop
  // again if its upload goes on.
  completing_.erase(dropId);
  auto answer = DropWire::readAnswer<DropWire::DropAnswer>(reply, "DropAnswer");
  if (answer) {
    finishUpload(job, answer->drop.expiresAt ? std::optional<DropDate>(fromMillis(*answer->drop.expiresAt)) : std::nullopt);
    co_return true;
  }
  const DropCallFailure failure = *answer.error().failure();
  // The completion may have worked with only its answer lost. After the wait, upload asks for the
  // state and finishes if the drop is ready.
  if (failure.kind == DropReply::Case::noAnswer) {
    co_await holdOff(job);
    co_return false;
  }
  if (codeOf(failure) == Code::chunks_missing) {
    const auto& fields = failure.server.fields;
    // The number for the log: the server's count, else the length of its list, else 0. The chunks
    // to send come from the next question in upload.
    const std::int64_t n = fields.count ? *fields.count
                                        : fields.missing ? static_cast<std::int64_t>(fields.missing->size()) : 0;
    log("Halvo Drop: " + dropengine::quoted(job.file.name) + " still uploading (" + std::to_string(n) + " chunks missing)");
    co_return false;
  }
  auto mapped = DropFailure::from(failure, failureContext(job, "POST /v1/drops/:id/complete", 0));
  failJob(dropId, mapped.value_or(DropFailure::serverError("POST /v1/drops/:id/complete")));
  co_return true;
}

// ---- cancel and unsend ----

platform::Task<void> DropEngine::cancel(std::string dropId) {
  // Works for jobs that are running or failed; one that has been uploaded needs unsend. The job is
  // cancelled locally whatever the server answers.
  const auto gone = gone_;
  const DropJob* found = journal_.job(dropId);
  if (!found) co_return;
  const DropJob job = *found;
  if (!live(job.stage) && job.stage != Stage::failed) co_return;
  // The task is asked to stop and its entry is removed at once. runJobTask later sees that the
  // entry is not its own and leaves the map as it is.
  if (auto task = jobTasks_.find(dropId); task != jobTasks_.end()) {
    task->second.request_stop();
    jobTasks_.erase(task);
  }
  // Set and saved before the server is called: an upload loop that wakes during that call sees the
  // stage and leaves, and a relaunch does not resume the job.
  if (DropJob* held = journal_.job(dropId)) held->stage = Stage::cancelled;
  saveJournal();
  // A stored request without a confirmed creation may still have reached the server, so the cancel
  // is sent in that case too.
  if (job.created || job.create) {
    auto op = DropOps::onDrop(dropId, DropOps::DropAction::cancel);
    if (op) {
      DropReply reply = co_await perform(*http_, std::move(*op), env_.random);
      if (gone->load()) co_return;
      if (reply.kind == DropReply::Case::refused) {
        const auto code = dropServerCodeFromRaw(reply.server.rawCode);
        // Both codes mean there is nothing left to cancel on the server, so they are not worth a
        // line.
        if (code != Code::not_found && code != Code::drop_state)
          log("Halvo Drop: " + dropengine::quoted(job.file.name) + " cancel not confirmed (" + reply.server.description() +
              "; the server ends it after 48 hours)");
      }
    }
  }
  log("Halvo Drop: " + dropengine::quoted(job.file.name) + " to " + dropengine::quoted(receiverOf(job)) + " cancelled (nothing reached them)");
  // mergeOutgoing may have cleaned up and forgotten the job during the await, so it is looked up
  // again.
  if (journal_.job(dropId)) cleanUpEnded(dropId);
  publishJob(dropId, false);
}

platform::Task<DropOutcome<void>> DropEngine::unsend(std::string dropId) {
  // Takes a drop back after it was sent. In contrast to cancel, the stage changes only once the
  // server has confirmed, because until then the receivers may still have the file.
  const auto gone = gone_;
  const DropJob* found = journal_.job(dropId);
  if (!found) co_return std::unexpected(logFailure(DropFailure::notOnServer({"the file", 0, DropFile::kindForName("the file")})));
  const DropJob job = *found;
  auto op = DropOps::onDrop(dropId, DropOps::DropAction::unsend);
  // If the request could not be built, its error takes the place of a reply and goes through the
  // same failure path below.
  DropReply reply = op ? DropReply{} : op.error();
  if (op) {
    reply = co_await perform(*http_, std::move(*op), env_.random);
    if (gone->load()) co_return std::unexpected(goneFailure());
  }
  auto answer = DropWire::readAnswer<DropWire::UnsendAnswer>(reply, "UnsendAnswer");
  if (!answer) {
    DropFailureContext context = failureContext(job, "POST /v1/drops/:id/unsend", 0);
    context.what = "request";
    auto mapped = DropFailure::from(*answer.error().failure(), context);
    co_return std::unexpected(logFailure(mapped.value_or(DropFailure::serverError("POST /v1/drops/:id/unsend"))));
  }
  if (DropJob* held = journal_.job(dropId)) held->stage = Stage::unsent;
  saveJournal();
  // If the answer has no count, everyone the drop was sent to is taken as the number.
  const std::int64_t removed = answer->removedFor ? answer->removedFor->count : job.people;
  const std::int64_t saved = answer->alreadySaved ? answer->alreadySaved->count : 0;
  log("Halvo Drop: " + dropengine::quoted(job.file.name) + " unsent (removed for " + std::to_string(removed) + "; " +
      std::to_string(saved) + " had saved it)");
  publishJob(dropId, false);
  co_return DropOutcome<void>{};
}

// ---- the server's view of sent drops ----

void DropEngine::applyOutgoing(const DropWire::OutDrop& out, DropJob& job) const {
  // Takes the server's state into the job. Cancelled applies to live jobs alone, unsent to any,
  // and removed stops a link but leaves the stage of other kinds as it was.
  if (out.expiresAt) job.expiresAt = fromMillis(*out.expiresAt);
  if (out.state == "cancelled") {
    if (live(job.stage)) job.stage = Stage::cancelled;
  } else if (out.state == "unsent") {
    job.stage = Stage::unsent;
  } else if (out.state == "removed") {
    if (job.kind == DropJob::Kind::link) job.stage = Stage::stopped;
  }
}

// Brings the journal in line with the server's list of sent drops. Listed jobs take over its state
// and are published; created jobs that have ended and are no longer listed are forgotten.
void DropEngine::mergeOutgoing(const std::vector<DropWire::OutDrop>& outgoing) {
  wireOutgoing_.clear();
  for (const auto& out : outgoing) wireOutgoing_[out.dropId] = out;
  // The loop runs over a copy, because forgetJob erases entries from the journal while it goes on.
  const std::vector<DropJob> copy = journal_.jobs;
  for (const auto& listed : copy) {
    const std::string& dropId = listed.dropId;
    auto found = wireOutgoing_.find(dropId);
    if (found != wireOutgoing_.end()) {
      const DropWire::OutDrop& out = found->second;
      DropJob* job = journal_.job(dropId);
      const std::optional<Stage> before = job ? std::optional<Stage>(job->stage) : std::nullopt;
      if (job) applyOutgoing(out, *job);
      if (job && out.recipients && job->stage == Stage::uploaded) {
        // The counts are kept in the journal, so that receipts can still show them when there is
        // no recipient list to read.
        const DropReceipts next = receipts(*job);
        if (job->receipts != next) job->receipts = next;
      }
      // The link no longer works, so its key has no further use, even though its entry may stay in
      // the list.
      if (job && job->kind == DropJob::Kind::link && (out.state == "expired" || out.state == "removed")) forgetKeyOf(dropId);
      job = journal_.job(dropId);
      // Compared with the stage before the merge, so the task is stopped and the cleanup done when
      // the job ends, and not again on each later list.
      if (job && job->stage != before &&
          (job->stage == Stage::cancelled || job->stage == Stage::unsent || job->stage == Stage::stopped)) {
        if (auto task = jobTasks_.find(dropId); task != jobTasks_.end()) task->second.request_stop();
        cleanUpEnded(dropId);
      }
      publishJob(dropId, false);
      continue;
    }
    const bool ended = listed.stage == Stage::uploaded || listed.stage == Stage::cancelled ||
                       listed.stage == Stage::unsent || listed.stage == Stage::stopped;
    // Live and failed jobs are kept even if the server does not list them, so a list without a
    // drop does not remove a job that is still being worked on.
    if (listed.created && ended) {
      if (journal_.job(dropId)) cleanUpEnded(dropId);
      forgetJob(dropId);
    }
  }
}

// ---- pausing ----

std::vector<SyncStoredRequest> DropEngine::pauseRequests() const {
  // Builds a complete request for each upload under way, so that it can be sent later without the
  // job or the journal. Drops being completed are passed over, and so is one whose request cannot
  // be built.
  std::vector<SyncStoredRequest> out;
  for (const auto& job : journal_.jobs) {
    if (job.stage != Stage::uploading || !job.created || completing_.count(job.dropId)) continue;
    auto op = DropOps::onDrop(job.dropId, DropOps::DropAction::pause);
    if (!op) continue;
    auto stored = storedRequest(*op, env_.random);
    if (!stored) continue;
    out.push_back(std::move(*stored));
  }
  return out;
}

platform::Task<void> DropEngine::sendPause(SyncStoredRequest request, std::shared_ptr<std::function<void()>> sent) {
  const auto gone = gone_;
  // Any reply counts as sent, a failed one as well, so that the caller's countdown still reaches
  // zero.
  DropReply ignored = co_await http_->sendStored(std::move(request));
  (void)ignored;
  if (gone->load()) co_return;
  if (sent && *sent) (*sent)();
}

void DropEngine::pauseUploadsNow(std::function<void()> sent) {
  // Used while the loop keeps running. With nothing to pause, the callback runs at once; otherwise
  // it runs after the last reply.
  auto requests = pauseRequests();
  if (requests.empty()) {
    if (sent) sent();
    return;
  }
  // Shared by all the pauses and counted down on the loop, so it needs no lock: with three
  // requests it goes 2, 1, 0, and the last one calls sent.
  auto left = std::make_shared<std::size_t>(requests.size());
  auto each = std::make_shared<std::function<void()>>([left, sent] {
    if (--*left == 0 && sent) sent();
  });
  for (auto& request : requests) platform::spawn(*env_.loop, sendPause(std::move(request), each), {}, lifetime_);
}

namespace {

// Counts the pauses still open at quit. It is held through a shared pointer, because an answer
// after the deadline still has to find it. Unlike the counter in pauseUploadsNow it is used from
// several threads, so left is read and changed under the mutex.
struct QuitWait {
  std::mutex mutex;
  std::condition_variable done;
  std::size_t left = 0;
};

platform::Task<void> sendForQuit(std::shared_ptr<DropHTTP> http, SyncStoredRequest request, std::shared_ptr<QuitWait> wait) {
  DropReply ignored = co_await http->sendStored(std::move(request));
  (void)ignored;
  std::lock_guard lock(wait->mutex);
  // A failed reply counts down too: the quit waits for the calls to end, not for them to succeed.
  if (--wait->left == 0) wait->done.notify_all();
}

std::string secondsText(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

}  // namespace

// Blocks the loop on purpose, since the app is about to go. The requests are gathered before
// stop(), from the jobs as they were still running.
void DropEngine::pauseForQuit(double waitSeconds) {
  auto requests = pauseRequests();
  stop();
  if (requests.empty()) return;
  const std::size_t n = requests.size();
  auto wait = std::make_shared<QuitWait>();
  // Set before the first request goes out, as an early answer would otherwise count down from
  // zero.
  wait->left = n;
  // The pauses go out together off the loop, which waits here with a deadline.
  auto http = std::make_shared<DropHTTP>(*http_);
  for (auto& request : requests) platform::spawn(offLoop(), sendForQuit(http, std::move(request), wait));
  // The steady clock does not jump when the system time is changed. A negative wait is treated as
  // zero.
  const auto deadline = std::chrono::steady_clock::now() + lengthOf(std::max(waitSeconds, 0.0));
  std::unique_lock lock(wait->mutex);
  // The condition is tested before waiting, so answers that came in before this line are not
  // missed. The result tells whether all of them ended in time.
  const bool inTime = wait->done.wait_until(lock, deadline, [&] { return wait->left == 0; });
  lock.unlock();
  const std::string uploads = std::to_string(n) + " upload" + (n == 1 ? "" : "s");
  if (inTime) log("Halvo Drop: " + uploads + " paused for the quit (they resume at the next launch)");
  else
    log("Halvo Drop: quit before the server heard " + uploads + " paused (waited " + secondsText(waitSeconds) +
        " s; it reads paused by itself after 45 s)");
}

// Writes 16 random bytes as an upper-case version 4 UUID. Fewer bytes are filled up with zeros and
// more are cut off, so the result has its full length.
std::string dropUUIDText(const std::vector<std::uint8_t>& random16) {
  std::vector<std::uint8_t> b = random16;
  b.resize(16, 0);
  // The upper half of byte 6 becomes the version, and the top two bits of byte 8 the variant: FF
  // turns into 4F and BF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the usual groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
  return out;
}

}  // namespace halvo
