#include "drop/model/DropJournal.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/DurableFile.hpp"
#include "platform/JsonText.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {

using json = nlohmann::json;

namespace {

[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument(why); }

const json& need(const json& j, const char* key) {
  if (!j.is_object()) refuse("expected an object");
  auto it = j.find(key);
  if (it == j.end()) refuse(std::string("key '") + key + "' not found");
  return *it;
}
const json* maybe(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}
std::string text(const json& v, const char* key) {
  if (!v.is_string()) refuse(std::string("'") + key + "' is not a string");
  return v.get<std::string>();
}
std::int64_t integer(const json& v, const char* key) {
  if (!v.is_number_integer()) refuse(std::string("'") + key + "' is not an integer");
  return v.get<std::int64_t>();
}
bool flag(const json& v, const char* key) {
  if (!v.is_boolean()) refuse(std::string("'") + key + "' is not a boolean");
  return v.get<bool>();
}
double number(const json& v, const char* key) {
  if (!v.is_number()) refuse(std::string("'") + key + "' is not a number");
  return v.get<double>();
}
platform::Bytes data(const json& v, const char* key) {
  auto bytes = platform::base64Decode(text(v, key));
  if (!bytes) refuse(std::string("'") + key + "' is not Base64");
  return *bytes;
}
std::vector<std::string> texts(const json& v, const char* key) {
  if (!v.is_array()) refuse(std::string("'") + key + "' is not a list");
  std::vector<std::string> out;
  for (const json& item : v) out.push_back(text(item, key));
  return out;
}
std::map<std::string, std::string> textMap(const json& v, const char* key) {
  if (!v.is_object()) refuse(std::string("'") + key + "' is not an object");
  std::map<std::string, std::string> out;
  for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = text(it.value(), key);
  return out;
}
template <class E, std::size_t N>
E rawCase(const json& v, const char* key, const std::array<std::string_view, N>& names) {
  std::string raw = text(v, key);
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == raw) return static_cast<E>(i);
  refuse(std::string("'") + key + "' has no case " + raw);
}

constexpr std::array<std::string_view, 3> kKinds = {"friend", "group", "link"};
constexpr std::array<std::string_view, 7> kStages = {"preparing", "uploading", "uploaded", "cancelled",
                                                     "unsent",    "stopped",   "failed"};
constexpr std::array<std::string_view, 5> kHows = {"saved", "autoSaved", "draggedOut", "dismissed", "trashed"};

json requestJson(const SyncStoredRequest& r) {
  return {{"opId", platform::base64Encode(r.opId)},
          {"method", r.method},
          {"path", r.path},
          {"body", platform::base64Encode(r.body)},
          {"deviceAuth", r.deviceAuth}};
}
SyncStoredRequest requestFrom(const json& j) {
  SyncStoredRequest r;
  r.opId = data(need(j, "opId"), "opId");
  r.method = text(need(j, "method"), "method");
  r.path = text(need(j, "path"), "path");
  r.body = data(need(j, "body"), "body");
  r.deviceAuth = flag(need(j, "deviceAuth"), "deviceAuth");
  return r;
}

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

DropJob jobFrom(const json& j) {
  DropJob job;
  job.dropId = text(need(j, "dropId"), "dropId");
  job.kind = rawCase<DropJob::Kind>(need(j, "kind"), "kind", kKinds);
  if (const json* v = maybe(j, "recipient")) job.recipient = text(*v, "recipient");
  job.toName = text(need(j, "toName"), "toName");
  if (const json* v = maybe(j, "toHandle")) job.toHandle = v->get<DropHandle>();
  job.people = integer(need(j, "people"), "people");
  job.file = need(j, "file").get<DropFile>();
  job.sourcePath = text(need(j, "sourcePath"), "sourcePath");
  job.sourceBytes = integer(need(j, "sourceBytes"), "sourceBytes");
  job.sourceModified = number(need(j, "sourceModified"), "sourceModified");
  job.ownsSource = flag(need(j, "ownsSource"), "ownsSource");
  job.header = data(need(j, "header"), "header");
  if (const json* v = maybe(j, "create")) job.create = requestFrom(*v);
  job.stage = rawCase<DropJob::Stage>(need(j, "stage"), "stage", kStages);
  job.created = flag(need(j, "created"), "created");
  job.startedAt = dropDateFromReferenceSeconds(number(need(j, "startedAt"), "startedAt"));
  if (const json* v = maybe(j, "expiresAt")) job.expiresAt = dropDateFromReferenceSeconds(number(*v, "expiresAt"));
  if (const json* v = maybe(j, "linkId")) job.linkId = text(*v, "linkId");
  if (const json* v = maybe(j, "linkURL")) job.linkURL = text(*v, "linkURL");
  job.uploadedBytes = integer(need(j, "uploadedBytes"), "uploadedBytes");
  job.encryptedBytes = integer(need(j, "encryptedBytes"), "encryptedBytes");
  if (const json* v = maybe(j, "failure")) job.failure = text(*v, "failure");
  if (const json* v = maybe(j, "receipts")) job.receipts = v->get<DropReceipts>();
  return job;
}

template <class List>
void keepNewest(List& list, std::size_t most) {
  if (list.size() > most) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - most));
}

std::string errorText(const std::error_code& error) { return std::string(error.category().name()) + " " + std::to_string(error.value()); }

}  // namespace

std::string_view toString(DropJob::Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }
std::string_view toString(DropJob::Stage stage) { return kStages[static_cast<std::size_t>(stage)]; }
std::string_view toString(DropSaveRecord::How how) { return kHows[static_cast<std::size_t>(how)]; }

DropJob* DropJournal::job(std::string_view dropId) {
  for (DropJob& j : jobs)
    if (j.dropId == dropId) return &j;
  return nullptr;
}

void DropJournal::noteSeen(std::string id) {
  seenNotices.push_back(std::move(id));
  keepNewest(seenNotices, kDropSeenNoticesMost);
}

void DropJournal::noteAnnounced(std::string id) {
  announced.push_back(std::move(id));
  keepNewest(announced, kDropAnnouncedMost);
}

void DropJournal::noteRecipient(std::string key) {
  std::erase(recent, key);
  recent.insert(recent.begin(), std::move(key));
  if (recent.size() > kDropRecentMost) recent.resize(kDropRecentMost);
}

std::optional<platform::Bytes> DropJournal::pinnedList(const std::string& who) const {
  auto it = pins.find(who);
  if (it == pins.end()) return std::nullopt;
  const std::string& value = it->second;
  if (value.find_first_of("+/=") != std::string::npos || value.size() % 4 == 0)
    if (auto standard = platform::base64Decode(value)) return standard;
  return platform::base64URLDecode(value);
}

std::string DropJournal::encode() const {
  json jobsJson = json::array();
  for (const DropJob& job : jobs) jobsJson.push_back(jobJson(job));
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
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

platform::Result<DropJournal, DropTextError> DropJournal::decode(std::string_view textIn) {
  json parsed = json::parse(textIn, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(DropTextError{DropTextError::Kind::notJSON, {}});
  const json j = platform::withBytesReadBack(parsed);
  try {
    DropJournal journal;
    journal.version = integer(need(j, "version"), "version");
    if (const json* v = maybe(j, "pid")) journal.pid = text(*v, "pid");
    const json& jobList = need(j, "jobs");
    if (!jobList.is_array()) refuse("'jobs' is not a list");
    for (const json& job : jobList) journal.jobs.push_back(jobFrom(job));
    const json& saveMap = need(j, "saves");
    if (!saveMap.is_object()) refuse("'saves' is not an object");
    for (auto it = saveMap.begin(); it != saveMap.end(); ++it) {
      DropSaveRecord save;
      save.how = rawCase<DropSaveRecord::How>(need(it.value(), "how"), "how", kHows);
      if (const json* v = maybe(it.value(), "path")) save.path = text(*v, "path");
      save.at = dropDateFromReferenceSeconds(number(need(it.value(), "at"), "at"));
      journal.saves[it.key()] = save;
    }
    for (auto& id : texts(need(j, "alwaysSave"), "alwaysSave")) journal.alwaysSave.insert(std::move(id));
    journal.tellMeWhenSaved = flag(need(j, "tellMeWhenSaved"), "tellMeWhenSaved");
    journal.recent = texts(need(j, "recent"), "recent");
    journal.pins = textMap(need(j, "pins"), "pins");
    journal.seenNotices = texts(need(j, "seenNotices"), "seenNotices");
    journal.announced = texts(need(j, "announced"), "announced");
    journal.pendingReceipts = textMap(need(j, "pendingReceipts"), "pendingReceipts");
    return journal;
  } catch (const std::exception& failure) {
    return std::unexpected(DropTextError{DropTextError::Kind::wrongField, failure.what()});
  }
}

std::filesystem::path DropJournalFile::standardPath(const std::filesystem::path& applicationSupport) {
  return applicationSupport / "Drop" / "engine.json";
}

DropJournal DropJournalFile::load(const Log& log) {
  keepOff_ = false;
  auto read = platform::readFile(file_);
  if (!read && read.error() == std::errc::no_such_file_or_directory) return {};
  auto setAside = [&](std::string_view marker, const std::string& why) {
    auto aside = platform::moveAside(file_, marker, clock_->wallNow());
    std::string where = aside ? aside->filename().string() : "not moved: " + aside.error().message();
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
  if (journal->version != kDropJournalVersion) {
    auto aside = platform::moveAside(file_, "version-" + std::to_string(journal->version), clock_->wallNow());
    std::string where = aside ? aside->filename().string() : "not moved: " + aside.error().message();
    if (!aside) keepOff_ = true;
    if (log)
      log("Halvo Drop: journal not read (version " + std::to_string(journal->version) + "; this Halvo reads " +
          std::to_string(kDropJournalVersion) + "; kept aside as " + where + "); sends from before start again");
    return {};
  }
  return std::move(*journal);
}

std::optional<std::string> DropJournalFile::save(const DropJournal& journal) {
  if (keepOff_) return std::string("the journal that could not be read is still in its place");
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  if (error) return errorText(error);
  auto written = platform::writeDurably(file_, platform::bytesOf(journal.encode()), 0600);
  if (!written) return errorText(written.error());
  return std::nullopt;
}

}  // namespace halvo
