#include "feedback/FeedbackStore.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <system_error>

#include "platform/DurableFile.hpp"

namespace halvo {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

long long millisOf(FeedbackTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
FeedbackTime timeOf(long long ms) { return FeedbackTime(std::chrono::milliseconds(ms)); }

json pictureJson(const FeedbackPreparedPicture& p) {
  return {{"name", p.name}, {"type", p.type}, {"width", p.pixelWidth}, {"height", p.pixelHeight},
          {"preparation", p.preparation == FeedbackPreparedPicture::Preparation::shrunk    ? "shrunk"
                          : p.preparation == FeedbackPreparedPicture::Preparation::converted ? "converted"
                                                                                             : "asIs"}};
}

// Throws json errors on a wrong shape; the callers catch them.
std::optional<FeedbackPreparedPicture> pictureOf(const json& j) {
  if (j.is_null()) return std::nullopt;
  FeedbackPreparedPicture p;
  p.name = j.at("name").get<std::string>();
  p.type = j.at("type").get<std::string>();
  if (p.type != "png" && p.type != "jpg") throw std::invalid_argument("type");
  p.pixelWidth = j.at("width").get<int>();
  p.pixelHeight = j.at("height").get<int>();
  const auto prep = j.at("preparation").get<std::string>();
  p.preparation = prep == "shrunk"      ? FeedbackPreparedPicture::Preparation::shrunk
                  : prep == "converted" ? FeedbackPreparedPicture::Preparation::converted
                                        : FeedbackPreparedPicture::Preparation::asIs;
  return p;
}

json waitingJson(const FeedbackWaiting& w) {
  return {{"reason", std::string(feedbackWaitingName(w.kind))}, {"nextTry", millisOf(w.nextTry)},
          {"attempt", w.attempt}, {"until", millisOf(w.until)}, {"field", w.field}};
}

FeedbackWaiting waitingOf(const json& j) {
  const auto kind = feedbackWaitingNamed(j.at("reason").get<std::string>());
  if (!kind) throw std::invalid_argument("reason");
  FeedbackWaiting w;
  w.kind = *kind;
  w.nextTry = timeOf(j.at("nextTry").get<long long>());
  w.attempt = j.at("attempt").get<int>();
  w.until = timeOf(j.at("until").get<long long>());
  w.field = j.at("field").get<std::string>();
  return w;
}

FeedbackKind kindOf(const json& j) {
  const auto k = feedbackKindNamed(j.get<std::string>());
  if (!k) throw std::invalid_argument("kind");
  return *k;
}

std::optional<std::string> readText(const fs::path& file, bool& missing) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  missing = ec == std::errc::no_such_file_or_directory;
  if (ec || size > FeedbackStore::kMaxFileBytes) return std::nullopt;
  auto bytes = platform::readFile(file);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// A JSON file written durably, readable by its owner only.
platform::Result<void, FeedbackStoreError> writeJson(const fs::path& file, const json& j) {
  const std::string text = j.dump();
  if (auto w = platform::writeDurably(file, platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                      0600);
      !w)
    return std::unexpected(FeedbackStoreError{FeedbackStoreError::Kind::write, file.string(), w.error().message()});
  return {};
}

std::string outboxPicture(const FeedbackOutboxItem& item) {
  std::string name = "outbox-";
  name += item.id;
  name += ".";
  name += item.picture ? item.picture->type : std::string("png");
  return name;
}

bool safeId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace

std::string FeedbackStoreError::sentence() const {
  std::string s = kind == Kind::write ? "cannot write " : "cannot remove ";
  s += path;
  s += ": ";
  s += reason;
  return s;
}

FeedbackStore::FeedbackStore(fs::path folder, const platform::Clock& clock, std::function<void(const std::string&)> log)
    : folder_(std::move(folder)), clock_(clock), log_(std::move(log)) {}

template <class Parse>
auto FeedbackStore::readOrSetAside(std::string_view name, const std::string& why, Parse parse) const -> decltype(parse("")) {
  const fs::path file = folder_ / name;
  bool missing = false;
  const auto text = readText(file, missing);
  if (missing) return std::nullopt;
  auto value = text ? parse(*text) : std::nullopt;
  if (!value) setAside(file, why);
  return value;
}

void FeedbackStore::setAside(const fs::path& file, const std::string& why) const {
  auto moved = platform::moveAside(file, "unreadable", clock_.wallNow());
  std::string line = "Halvo Feedback: ";
  line += file.filename().string();
  line += " could not be read (";
  line += why;
  line += "), so it was set aside";
  if (moved) {
    line += " as ";
    line += moved->filename().string();
  } else {
    line += " failed too (";
    line += moved.error().message();
    line += ")";
  }
  if (log_) log_(line);
}

std::optional<FeedbackDraft> FeedbackStore::parseDraft(std::string_view text) {
  try {
    const json j = json::parse(text);
    FeedbackDraft d;
    d.kind = kindOf(j.at("kind"));
    d.subject = j.at("subject").get<std::string>();
    d.details = j.at("details").get<std::string>();
    d.includeDiagnostics = j.at("includeDiagnostics").get<bool>();
    d.savedAt = timeOf(j.at("savedAt").get<long long>());
    d.picture = pictureOf(j.value("picture", json()));
    return d;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<FeedbackDraft> FeedbackStore::readDraft() const {
  auto draft = readOrSetAside(kDraftFile, "not a draft this build can read", parseDraft);
  if (!draft) return std::nullopt;
  if (draft->picture) {
    bool gone = false;
    const auto bytes = readText(folder_ / (std::string(kDraftPicture) + draft->picture->type), gone);
    if (bytes) draft->picture->data.assign(bytes->begin(), bytes->end());
    else draft->picture.reset();
  }
  return draft;
}

platform::Result<void, FeedbackStoreError> FeedbackStore::writeDraft(const FeedbackDraft& draft) const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  json j{{"kind", std::string(feedbackKindName(draft.kind))},
         {"subject", draft.subject},
         {"details", draft.details},
         {"includeDiagnostics", draft.includeDiagnostics},
         {"savedAt", millisOf(draft.savedAt)},
         {"picture", draft.picture ? pictureJson(*draft.picture) : json()}};
  for (const char* type : {"png", "jpg"})
    if (!draft.picture || draft.picture->type != type) fs::remove(folder_ / (std::string(kDraftPicture) + type), ec);
  if (draft.picture) {
    const fs::path pic = folder_ / (std::string(kDraftPicture) + draft.picture->type);
    if (auto w = platform::writeDurably(pic, draft.picture->data, 0600); !w)
      return std::unexpected(FeedbackStoreError{FeedbackStoreError::Kind::write, pic.string(), w.error().message()});
  }
  return writeJson(folder_ / kDraftFile, j);
}

void FeedbackStore::clearDraft() const {
  std::error_code ec;
  fs::remove(folder_ / kDraftFile, ec);
  for (const char* type : {"png", "jpg"}) fs::remove(folder_ / (std::string(kDraftPicture) + type), ec);
}

std::optional<std::vector<FeedbackOutboxItem>> FeedbackStore::parseOutbox(std::string_view text) {
  try {
    const json j = json::parse(text);
    std::vector<FeedbackOutboxItem> items;
    for (const auto& e : j.at("reports")) {
      FeedbackOutboxItem item;
      item.id = e.at("id").get<std::string>();
      if (!safeId(item.id)) return std::nullopt;
      item.account = e.at("account").get<std::string>();
      item.kind = kindOf(e.at("kind"));
      item.subject = e.at("subject").get<std::string>();
      item.details = e.at("details").get<std::string>();
      item.text = e.at("text").get<std::string>();
      if (const auto& d = e.at("diagnostics"); !d.is_null()) item.diagnostics = d.get<std::string>();
      item.picture = pictureOf(e.value("picture", json()));
      item.createdAt = timeOf(e.at("createdAt").get<long long>());
      item.attempts = e.at("attempts").get<int>();
      item.triedBefore = e.at("triedBefore").get<bool>();
      if (const auto& w = e.value("waiting", json()); !w.is_null()) item.waiting = waitingOf(w);
      items.push_back(std::move(item));
    }
    return items;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<FeedbackOutboxItem> FeedbackStore::readOutbox() const {
  auto items = readOrSetAside(kOutboxFile, "not an outbox this build can read", parseOutbox);
  if (!items) return {};
  for (auto& item : *items) {
    if (!item.picture) continue;
    bool gone = false;
    const auto bytes = readText(folder_ / outboxPicture(item), gone);
    if (bytes) item.picture->data.assign(bytes->begin(), bytes->end());
    else item.picture.reset();
  }
  return *items;
}

platform::Result<void, FeedbackStoreError> FeedbackStore::writeOutbox(const std::vector<FeedbackOutboxItem>& items) const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  json list = json::array();
  std::vector<std::string> kept;
  for (const auto& item : items) {
    json e{{"id", item.id},
           {"account", item.account},
           {"kind", std::string(feedbackKindName(item.kind))},
           {"subject", item.subject},
           {"details", item.details},
           {"text", item.text},
           {"diagnostics", item.diagnostics ? json(*item.diagnostics) : json()},
           {"picture", item.picture ? pictureJson(*item.picture) : json()},
           {"createdAt", millisOf(item.createdAt)},
           {"attempts", item.attempts},
           {"triedBefore", item.triedBefore},
           {"waiting", item.waiting ? waitingJson(*item.waiting) : json()}};
    list.push_back(std::move(e));
    if (item.picture) {
      const fs::path pic = folder_ / outboxPicture(item);
      kept.push_back(pic.filename().string());
      if (!fs::exists(pic, ec))
        if (auto w = platform::writeDurably(pic, item.picture->data, 0600); !w)
          return std::unexpected(FeedbackStoreError{FeedbackStoreError::Kind::write, pic.string(), w.error().message()});
    }
  }
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("outbox-") && std::find(kept.begin(), kept.end(), name) == kept.end()) fs::remove(entry.path(), ec);
  }
  const fs::path file = folder_ / kOutboxFile;
  if (items.empty()) {
    fs::remove(file, ec);
    if (ec) return std::unexpected(FeedbackStoreError{FeedbackStoreError::Kind::remove, file.string(), ec.message()});
    return {};
  }
  return writeJson(file, json{{"reports", list}});
}

std::optional<FeedbackStore::SentTexts> FeedbackStore::parseSent(std::string_view text) {
  try {
    const json j = json::parse(text);
    SentTexts out;
    for (const auto& e : j.at("reports")) {
      auto id = e.at("id").get<std::string>();
      if (!safeId(id)) return std::nullopt;
      out.emplace_back(std::move(id), e.at("text").get<std::string>());
    }
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

FeedbackStore::SentTexts FeedbackStore::readSent() const {
  return readOrSetAside(kSentFile, "not a list of sent reports this build can read", parseSent).value_or(SentTexts{});
}

platform::Result<void, FeedbackStoreError> FeedbackStore::writeSent(const SentTexts& texts) const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  json list = json::array();
  const std::size_t from = texts.size() > kSentTextsKept ? texts.size() - kSentTextsKept : 0;
  for (std::size_t i = from; i < texts.size(); ++i) list.push_back({{"id", texts[i].first}, {"text", texts[i].second}});
  const fs::path file = folder_ / kSentFile;
  return writeJson(file, json{{"reports", list}});
}

}  // namespace halvo
