/*
 * Turns the engine's journal into JSON text and back, keeps its short lists within their limits,
 * and loads and saves it on disk. Encoding builds one JSON object out of the records and writes it
 * compactly; decoding reads it field by field, and one refused field refuses the whole journal.
 * Load before saving: a file that can't be used is moved aside, and if that move fails, a flag
 * makes later saves refuse so that they don't overwrite it. Both directions share the name tables
 * and the key spellings, so a change to one side needs the same change on the other.
 */
#include "drop/model/DropJournal.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "drop/model/DropJsonReads.hpp"
#include "platform/DurableFile.hpp"
#include "platform/JsonText.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {

using json = nlohmann::json;

namespace {

// In these three tables a name's position is the numeric value of its enumerator, both in toString
// and in dropJournalCase. Keep the order in step with the enums: an enumerator without an entry
// would index past the end. The spellings are what journals on disk contain, so renaming one makes
// existing files fail to decode.
constexpr std::array<std::string_view, 3> kKinds = {"friend", "group", "link"};
constexpr std::array<std::string_view, 7> kStages = {"preparing", "uploading", "uploaded", "cancelled",
                                                     "unsent",    "stopped",   "failed"};
constexpr std::array<std::string_view, 5> kHows = {"saved", "autoSaved", "draggedOut", "dismissed", "trashed"};

// The operation id and the body are raw bytes, which a JSON string can't carry as they are, so
// they travel as Base64. dropJournalRequest reads these same keys back.
json requestJson(const SyncStoredRequest& r) {
  return {{"opId", platform::base64Encode(r.opId)},
          {"method", r.method},
          {"path", r.path},
          {"body", platform::base64Encode(r.body)},
          {"deviceAuth", r.deviceAuth}};
}
// A field added here also needs its line in dropJournalJob, or its value is lost at the next load.
json jobJson(const DropJob& job) {
  json j = {{"dropId", job.dropId},
            {"kind", toString(job.kind)},
            {"toName", job.toName},
            {"people", job.people},
            {"file", job.file},
            {"sourcePath", job.sourcePath},
            {"sourceBytes", job.sourceBytes},
            {"sourceModified", job.sourceModified},
            {"ownsSource", job.ownsSource},
            {"header", platform::base64Encode(job.header)},
            {"stage", toString(job.stage)},
            {"created", job.created},
            {"startedAt", dropReferenceSeconds(job.startedAt)},
            {"uploadedBytes", job.uploadedBytes},
            {"encryptedBytes", job.encryptedBytes}};
  // An unset optional leaves its key out instead of writing null. dropJournalJob reads exactly
  // these keys through dropReadOptionalAt.
  if (job.recipient) j["recipient"] = *job.recipient;
  if (job.toHandle) j["toHandle"] = *job.toHandle;
  if (job.create) j["create"] = requestJson(*job.create);
  if (job.expiresAt) j["expiresAt"] = dropReferenceSeconds(*job.expiresAt);
  if (job.linkId) j["linkId"] = *job.linkId;
  if (job.linkURL) j["linkURL"] = *job.linkURL;
  if (job.failure) j["failure"] = *job.failure;
  if (job.receipts) j["receipts"] = *job.receipts;
  return j;
}

// Readers of the journal's own values; `key` names the value in the words.
DropRead<double> dropJournalNumber(const json& v, const char* key) {
  if (!v.is_number()) return dropReadRefuse({"'", key, "' is not a number"});
  return v.get<double>();
}
DropRead<DropDate> dropJournalDate(const json& v, const char* key) {
  auto seconds = dropJournalNumber(v, key);
  // The inner refusal is passed on unchanged, so its words still name the key that was being read.
  if (!seconds) return std::unexpected(std::move(seconds.error()));
  return dropDateFromReferenceSeconds(*seconds);
}
DropRead<platform::Bytes> dropJournalData(const json& v, const char* key) {
  auto text = dropReadText(v, key);
  if (!text) return std::unexpected(std::move(text.error()));
  auto bytes = platform::base64Decode(*text);
  if (!bytes) return dropReadRefuse({"'", key, "' is not Base64"});
  return std::move(*bytes);
}
DropRead<std::vector<std::string>> dropJournalTexts(const json& v, const char* key) {
  return dropReadList(v, key, dropReadText);
}
// An object whose every value `read` reads, by its key; `key` names the object in the words.
template <class T>
DropRead<std::map<std::string, T>> dropJournalMap(const json& v, const char* key, DropRead<T> (*read)(const json&, const char*)) {
  // One bad value refuses the whole map, and decode then refuses the journal. `read` receives the
  // map's own key, not the entry's, so a bad pin is described under "pins".
  if (!v.is_object()) return dropReadRefuse({"'", key, "' is not an object"});
  std::map<std::string, T> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto value = read(it.value(), key);
    if (!value) return std::unexpected(std::move(value.error()));
    out[it.key()] = std::move(*value);
  }
  return out;
}
DropRead<std::map<std::string, std::string>> dropJournalTextMap(const json& v, const char* key) {
  return dropJournalMap(v, key, dropReadText);
}
// Finds the text in the table and casts its index to the enum: "uploaded" stands at 2 in kStages
// and becomes the stage with value 2. Unknown text is refused, not replaced by a default, so a job
// can't come back in a stage nobody wrote.
template <class E, std::size_t N>
DropRead<E> dropJournalCase(const json& v, const char* key, const std::array<std::string_view, N>& names) {
  auto raw = dropReadText(v, key);
  if (!raw) return std::unexpected(std::move(raw.error()));
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == *raw) return static_cast<E>(i);
  return dropReadRefuse({"'", key, "' has no case ", *raw});
}
DropRead<DropJob::Kind> dropJournalKind(const json& v, const char* key) { return dropJournalCase<DropJob::Kind>(v, key, kKinds); }
DropRead<DropJob::Stage> dropJournalStage(const json& v, const char* key) {
  return dropJournalCase<DropJob::Stage>(v, key, kStages);
}
DropRead<DropSaveRecord::How> dropJournalHow(const json& v, const char* key) {
  return dropJournalCase<DropSaveRecord::How>(v, key, kHows);
}

// The unnamed parameter is there only to fit the signature that the generic readers call. The &&
// chain stops at the first field that `take` turns down, and take.failure() then carries the
// refusal to the caller.
DropRead<SyncStoredRequest> dropJournalRequest(const json& j, const char*) {
  SyncStoredRequest r;
  DropReadFields take;
  if (take(r.opId, dropReadAt(j, "opId", dropJournalData)) && take(r.method, dropReadAt(j, "method", dropReadText)) &&
      take(r.path, dropReadAt(j, "path", dropReadText)) && take(r.body, dropReadAt(j, "body", dropJournalData)) &&
      take(r.deviceAuth, dropReadAt(j, "deviceAuth", dropReadFlag)))
    return r;
  return take.failure();
}

// The job is returned only when every field was accepted; a partly filled one is dropped along
// with the refusal. The keys and their encodings must match jobJson, for example Base64 for the
// header and reference seconds for the dates.
DropRead<DropJob> dropJournalJob(const json& j, const char*) {
  DropJob job;
  DropReadFields take;
  if (take(job.dropId, dropReadAt(j, "dropId", dropReadText)) && take(job.kind, dropReadAt(j, "kind", dropJournalKind)) &&
      take(job.recipient, dropReadOptionalAt(j, "recipient", dropReadText)) &&
      take(job.toName, dropReadAt(j, "toName", dropReadText)) &&
      take(job.toHandle, dropReadOptionalAt(j, "toHandle", dropReadRecord<DropHandle>)) &&
      take(job.people, dropReadAt(j, "people", dropReadInteger)) &&
      take(job.file, dropReadAt(j, "file", dropReadRecord<DropFile>)) &&
      take(job.sourcePath, dropReadAt(j, "sourcePath", dropReadText)) &&
      take(job.sourceBytes, dropReadAt(j, "sourceBytes", dropReadInteger)) &&
      take(job.sourceModified, dropReadAt(j, "sourceModified", dropJournalNumber)) &&
      take(job.ownsSource, dropReadAt(j, "ownsSource", dropReadFlag)) &&
      take(job.header, dropReadAt(j, "header", dropJournalData)) &&
      take(job.create, dropReadOptionalAt(j, "create", dropJournalRequest)) &&
      take(job.stage, dropReadAt(j, "stage", dropJournalStage)) && take(job.created, dropReadAt(j, "created", dropReadFlag)) &&
      take(job.startedAt, dropReadAt(j, "startedAt", dropJournalDate)) &&
      take(job.expiresAt, dropReadOptionalAt(j, "expiresAt", dropJournalDate)) &&
      take(job.linkId, dropReadOptionalAt(j, "linkId", dropReadText)) &&
      take(job.linkURL, dropReadOptionalAt(j, "linkURL", dropReadText)) &&
      take(job.uploadedBytes, dropReadAt(j, "uploadedBytes", dropReadInteger)) &&
      take(job.encryptedBytes, dropReadAt(j, "encryptedBytes", dropReadInteger)) &&
      take(job.failure, dropReadOptionalAt(j, "failure", dropReadText)) &&
      take(job.receipts, dropReadOptionalAt(j, "receipts", dropReadRecord<DropReceipts>)))
    return job;
  return take.failure();
}
DropRead<std::vector<DropJob>> dropJournalJobs(const json& v, const char* key) { return dropReadList(v, key, dropJournalJob); }

DropRead<DropSaveRecord> dropJournalSave(const json& j, const char*) {
  DropSaveRecord save;
  DropReadFields take;
  // Only the path is optional, because encode writes it only for saves that have one.
  if (take(save.how, dropReadAt(j, "how", dropJournalHow)) && take(save.path, dropReadOptionalAt(j, "path", dropReadText)) &&
      take(save.at, dropReadAt(j, "at", dropJournalDate)))
    return save;
  return take.failure();
}
DropRead<std::map<std::string, DropSaveRecord>> dropJournalSaves(const json& v, const char* key) {
  return dropJournalMap(v, key, dropJournalSave);
}

// Expects the oldest entries at the front. With five entries and a limit of three, the first two
// go. The size test also keeps the unsigned subtraction from wrapping round on a shorter list.
template <class List>
void keepNewest(List& list, std::size_t most) {
  if (list.size() > most) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - most));
}

// Gives the category and number, such as "generic 12", so the text doesn't depend on the system's
// own message wording.
std::string errorText(const std::error_code& error) { return std::string(error.category().name()) + " " + std::to_string(error.value()); }

}  // namespace

std::string_view toString(DropJob::Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }
std::string_view toString(DropJob::Stage stage) { return kStages[static_cast<std::size_t>(stage)]; }
std::string_view toString(DropSaveRecord::How how) { return kHows[static_cast<std::size_t>(how)]; }

// The pointer leads into the `jobs` vector, so adding or removing jobs can leave it dangling; look
// the job up again after such a change. Null means that no job has this id.
DropJob* DropJournal::job(std::string_view dropId) {
  for (DropJob& j : jobs)
    if (j.dropId == dropId) return &j;
  return nullptr;
}

// Appends without looking for the id first, so an id noted twice takes two places under the limit.
void DropJournal::noteSeen(std::string id) {
  seenNotices.push_back(std::move(id));
  keepNewest(seenNotices, kDropSeenNoticesMost);
}

void DropJournal::noteAnnounced(std::string id) {
  announced.push_back(std::move(id));
  keepNewest(announced, kDropAnnouncedMost);
}

void DropJournal::noteRecipient(std::string key) {
  // Unlike the two lists above, this one runs newest first. Erasing the key before inserting it
  // moves a known recipient to the front instead of listing it twice: noting "c" in a, b, c gives
  // c, a, b. The resize then cuts the oldest from the back.
  std::erase(recent, key);
  recent.insert(recent.begin(), std::move(key));
  if (recent.size() > kDropRecentMost) recent.resize(kDropRecentMost);
}

std::optional<platform::Bytes> DropJournal::pinnedList(const std::string& who) const {
  auto it = pins.find(who);
  if (it == pins.end()) return std::nullopt;
  const std::string& value = it->second;
  // Pins may be in either Base64 alphabet. Unpadded text for 32 bytes has 43 characters, not a
  // multiple of four, so without "+", "/" or "=" it goes straight to the URL form. A padded one
  // has 44 and is tried as standard first. A value that merely happens to have such a length still
  // reaches the URL decoder if the standard one refuses it.
  if (value.find_first_of("+/=") != std::string::npos || value.size() % 4 == 0)
    if (auto standard = platform::base64Decode(value)) return standard;
  return platform::base64URLDecode(value);
}

std::string DropJournal::encode() const {
  json jobsJson = json::array();
  for (const DropJob& job : jobs) jobsJson.push_back(jobJson(job));
  // Starts as an explicit object because a default json value is null, which dropJournalMap would
  // refuse when a journal without saves is read back. The jobs start as an explicit array for a
  // similar reason.
  json savesJson = json::object();
  for (const auto& [id, save] : saves) {
    json s = {{"how", toString(save.how)}, {"at", dropReferenceSeconds(save.at)}};
    if (save.path) s["path"] = *save.path;
    savesJson[id] = s;
  }
  json j = {{"version", version},
            {"jobs", jobsJson},
            {"saves", savesJson},
            {"alwaysSave", alwaysSave},
            {"tellMeWhenSaved", tellMeWhenSaved},
            {"recent", recent},
            {"pins", pins},
            {"seenNotices", seenNotices},
            {"announced", announced},
            {"pendingReceipts", pendingReceipts}};
  if (pid) j["pid"] = *pid;
  // nlohmann's objects keep their keys sorted; the file escapes "/" inside strings, the
  // only place a "/" can stand in JSON.
  std::string compact = platform::withBytesKept(j).dump();
  std::string out;
  out.reserve(compact.size() + 16);
  for (char c : compact) {
    // "a/b" is written as "a\/b". JSON parsers read both spellings as the same text, so decode has
    // nothing to undo. The 16 spare bytes reserved above are only a hint; more slashes just make
    // the string grow.
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

platform::Result<DropJournal, DropTextError> DropJournal::decode(std::string_view text) {
  // With exceptions switched off, malformed text gives a discarded value, which the next line
  // turns into an ordinary error.
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(DropTextError{DropTextError::Kind::notJSON, {}});
  const json j = platform::withBytesReadBack(parsed);
  DropJournal journal;
  // Read into a vector first, since that is what dropJournalTexts returns, and inserted into the
  // journal's own container once all the fields are accepted.
  std::vector<std::string> alwaysSave;
  DropReadFields take;
  if (take(journal.version, dropReadAt(j, "version", dropReadInteger)) &&
      take(journal.pid, dropReadOptionalAt(j, "pid", dropReadText)) && take(journal.jobs, dropReadAt(j, "jobs", dropJournalJobs)) &&
      take(journal.saves, dropReadAt(j, "saves", dropJournalSaves)) &&
      take(alwaysSave, dropReadAt(j, "alwaysSave", dropJournalTexts)) &&
      take(journal.tellMeWhenSaved, dropReadAt(j, "tellMeWhenSaved", dropReadFlag)) &&
      take(journal.recent, dropReadAt(j, "recent", dropJournalTexts)) &&
      take(journal.pins, dropReadAt(j, "pins", dropJournalTextMap)) &&
      take(journal.seenNotices, dropReadAt(j, "seenNotices", dropJournalTexts)) &&
      take(journal.announced, dropReadAt(j, "announced", dropJournalTexts)) &&
      take(journal.pendingReceipts, dropReadAt(j, "pendingReceipts", dropJournalTextMap))) {
    journal.alwaysSave.insert(alwaysSave.begin(), alwaysSave.end());
    return journal;
  }
  return take.failure();
}

std::filesystem::path DropJournalFile::standardPath(const std::filesystem::path& applicationSupport) {
  // Only composes the path; the "Drop" folder is created by save.
  return applicationSupport / "Drop" / "engine.json";
}

DropJournal DropJournalFile::load(const Log& log) {
  // Each load starts afresh, so a later load that succeeds, or manages to move the file, allows
  // saving again.
  keepOff_ = false;
  auto read = platform::readFile(file_);
  // No file is the normal first start: an empty journal, with nothing to move and nothing to log.
  // Any other read error falls through to be set aside.
  if (!read && read.error() == std::errc::no_such_file_or_directory) return {};
  auto setAside = [&](std::string_view marker, const std::string& why) {
    auto aside = platform::moveAside(file_, marker, clock_->wallNow());
    std::string where = aside ? aside->filename().string() : "not moved: " + aside.error().message();
    // The file still stands where save would write, so saving stays blocked to preserve its
    // contents.
    if (!aside) keepOff_ = true;
    if (log) log("Halvo Drop: journal not read (" + why + "; kept aside as " + where + ")");
  };
  if (!read) {
    setAside("unreadable", "it could not be read: " + errorText(read.error()));
    return {};
  }
  auto journal = DropJournal::decode(platform::stringOf(*read));
  if (!journal) {
    setAside("unreadable", "it did not decode");
    return {};
  }
  // This is reached only if the text decoded, so a file of another version whose fields also
  // differ is set aside as "unreadable" instead. One that decodes and says version 7 gets the
  // marker "version-7".
  if (journal->version != kDropJournalVersion) {
    auto aside = platform::moveAside(file_, "version-" + std::to_string(journal->version), clock_->wallNow());
    std::string where = aside ? aside->filename().string() : "not moved: " + aside.error().message();
    if (!aside) keepOff_ = true;
    if (log)
      log("Halvo Drop: journal not read (version " + std::to_string(journal->version) + "; this Halvo reads " +
          std::to_string(kDropJournalVersion) + "; kept aside as " + where + "); sends from before start again");
    return {};
  }
  // Moves the journal out of the result; returning *journal alone would copy all its jobs and
  // maps.
  return std::move(*journal);
}

std::optional<std::string> DropJournalFile::save(const DropJournal& journal) {
  // Short of memory the old file stays (the write replaces it last) and the answer says so,
  // in a text short enough to need no memory of its own ("generic 12").
  try {
    // An empty answer means saved and a text says why not. This test comes before anything on disk
    // is touched.
    if (keepOff_) return std::string("the journal that could not be read is still in its place");
    std::error_code error;
    // The error_code form reports failure without throwing, and a folder that already exists is
    // not an error.
    std::filesystem::create_directories(file_.parent_path(), error);
    if (error) return errorText(error);
    // Mode 0600 lets only the owning account read and write the file, which holds source paths,
    // link URLs and stored requests.
    auto written = platform::writeDurably(file_, platform::bytesOf(journal.encode()), 0600);
    if (!written) return errorText(written.error());
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return errorText(std::make_error_code(std::errc::not_enough_memory));
  }
}

}  // namespace halvo
