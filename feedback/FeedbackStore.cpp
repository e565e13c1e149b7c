/*
 * Keeps the draft, the outbox and the sent texts as JSON files in one folder, with picture bytes
 * in files of their own beside them. Writing puts a picture on disk before the JSON that names it.
 * Reading goes the other way: the JSON is parsed whole or refused whole, and its ids and types
 * then lead to the pictures. A missing file reads as nothing, while one that cannot be used is
 * moved aside and logged. Nothing read is cached, so each call works from the disk.
 */
#include "feedback/FeedbackStore.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <limits>
#include <system_error>

#include "platform/DurableFile.hpp"
#include "platform/JsonText.hpp"

namespace halvo {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Times are stored as whole milliseconds since the clock's epoch; any finer part is lost on the
// way to disk and back.
long long millisOf(FeedbackTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
FeedbackTime timeOf(long long ms) { return FeedbackTime(std::chrono::milliseconds(ms)); }

// Describes the picture without its bytes, which go to a separate file. The preparation names must
// stay the ones feedbackStorePictureOf compares with.
json pictureJson(const FeedbackPreparedPicture& p) {
  return {{"name", p.name}, {"type", p.type}, {"width", p.pixelWidth}, {"height", p.pixelHeight},
          {"preparation", p.preparation == FeedbackPreparedPicture::Preparation::shrunk    ? "shrunk"
                          : p.preparation == FeedbackPreparedPicture::Preparation::converted ? "converted"
                                                                                             : "asIs"}};
}

// The readers never throw: each gives none for a value that is missing or of another type.
const json* feedbackStoreMember(const json& j, const char* key) {
  // Text that fails to parse yields a discarded value, which is not an object. It therefore ends
  // here as a missing member, and the parsers need no check of their own for it.
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  // The pointer leads into `j` and is good just as long as `j` lives and is unchanged.
  return it == j.end() ? nullptr : &*it;
}

// Moves a read value into its field and tells whether there was one, so that reads can be chained
// with && and stop at the first failure. The field is untouched when nothing was read. For an
// optional field the outer optional is the one tested, and the inner one, possibly empty, is
// assigned.
template <class Field, class T>
bool feedbackStoreTake(Field& field, std::optional<T> read) {
  if (!read) return false;
  field = std::move(*read);
  return true;
}

// The member `key` as `read` reads it.
template <class T>
std::optional<T> feedbackStoreAt(const json& j, const char* key, std::optional<T> (*read)(const json&)) {
  const json* v = feedbackStoreMember(j, key);
  if (!v) return std::nullopt;
  return read(*v);
}
// A member that may be missing or null: a none inside when it is, none when it is there
// and does not read.
template <class T>
std::optional<std::optional<T>> feedbackStoreMaybe(const json& j, const char* key, std::optional<T> (*read)(const json&)) {
  const json* v = feedbackStoreMember(j, key);
  // The outer optional has to be built in place around an empty inner one. Returning a plain
  // nullopt would mean that the member is there but does not read, and the whole record would be
  // refused.
  if (!v || v->is_null()) return std::optional<std::optional<T>>(std::in_place, std::nullopt);
  auto value = read(*v);
  if (!value) return std::nullopt;
  return std::optional<std::optional<T>>(std::in_place, std::move(value));
}

std::optional<std::string> feedbackStoreTextOf(const json& v) {
  // The type is tested first because get would throw on a value of another type.
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}
std::optional<bool> feedbackStoreFlagOf(const json& v) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}
// Whole numbers read as they always have: a fraction is cut off and a boolean counts as 0
// or 1; a number outside the type does not read.
template <class T>
std::optional<T> feedbackStoreWholeOf(const json& v) {
  if (v.is_boolean() || v.is_number_integer()) return v.get<T>();
  if (!v.is_number_float()) return std::nullopt;
  const double d = v.get<double>();
  // The lowest value is a power of two and exact as a double, whereas the highest long long would
  // be rounded up. Its negation therefore serves as an upper bound that is itself excluded: for
  // int, 2147483647.5 reads as 2147483647 and 2147483648.0 does not read. NaN fails both
  // comparisons.
  constexpr double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
  if (!(d >= lowest && d < -lowest)) return std::nullopt;
  return static_cast<T>(d);
}
std::optional<FeedbackKind> feedbackStoreKindOf(const json& v) {
  if (!v.is_string()) return std::nullopt;
  return feedbackKindNamed(v.get_ref<const std::string&>());
}

// Gives the description alone; `data` stays empty until the caller loads the picture's file.
std::optional<FeedbackPreparedPicture> feedbackStorePictureOf(const json& j) {
  FeedbackPreparedPicture p;
  std::string preparation;
  // The type is held to "png" or "jpg" here because it later becomes the extension of the file
  // that is opened.
  if (!(feedbackStoreTake(p.name, feedbackStoreAt(j, "name", feedbackStoreTextOf)) &&
        feedbackStoreTake(p.type, feedbackStoreAt(j, "type", feedbackStoreTextOf)) && (p.type == "png" || p.type == "jpg") &&
        feedbackStoreTake(p.pixelWidth, feedbackStoreAt(j, "width", feedbackStoreWholeOf<int>)) &&
        feedbackStoreTake(p.pixelHeight, feedbackStoreAt(j, "height", feedbackStoreWholeOf<int>)) &&
        feedbackStoreTake(preparation, feedbackStoreAt(j, "preparation", feedbackStoreTextOf))))
    return std::nullopt;
  // An unknown preparation counts as asIs and does not cost the record.
  p.preparation = preparation == "shrunk"      ? FeedbackPreparedPicture::Preparation::shrunk
                  : preparation == "converted" ? FeedbackPreparedPicture::Preparation::converted
                                               : FeedbackPreparedPicture::Preparation::asIs;
  return p;
}

// Each member is written whatever the kind, with defaults where the kind has no use for it,
// because feedbackStoreWaitingOf requires them all.
json waitingJson(const FeedbackWaiting& w) {
  return {{"reason", std::string(feedbackWaitingName(w.kind))}, {"nextTry", millisOf(w.nextTry)},
          {"attempt", w.attempt}, {"until", millisOf(w.until)}, {"field", w.field}};
}

std::optional<FeedbackWaiting> feedbackStoreWaitingOf(const json& j) {
  FeedbackWaiting w;
  std::string reason;
  long long nextTry = 0;
  long long until = 0;
  // The order matters: && runs from left to right, so `reason` is filled before it is looked up as
  // a kind. A reason with no matching kind refuses the record.
  if (!(feedbackStoreTake(reason, feedbackStoreAt(j, "reason", feedbackStoreTextOf)) &&
        feedbackStoreTake(w.kind, feedbackWaitingNamed(reason)) &&
        feedbackStoreTake(nextTry, feedbackStoreAt(j, "nextTry", feedbackStoreWholeOf<long long>)) &&
        feedbackStoreTake(w.attempt, feedbackStoreAt(j, "attempt", feedbackStoreWholeOf<int>)) &&
        feedbackStoreTake(until, feedbackStoreAt(j, "until", feedbackStoreWholeOf<long long>)) &&
        feedbackStoreTake(w.field, feedbackStoreAt(j, "field", feedbackStoreTextOf))))
    return std::nullopt;
  w.nextTry = timeOf(nextTry);
  w.until = timeOf(until);
  return w;
}

// Reads a whole file, JSON or picture bytes alike. None with `missing` true means there is no such
// file; none with `missing` false means it is too large or could not be read, which readOrSetAside
// treats as damage.
std::optional<std::string> readText(const fs::path& file, bool& missing) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  missing = ec == std::errc::no_such_file_or_directory;
  // The size is tested before loading, so an oversized file is not brought into memory. It has no
  // meaning when `ec` is set, hence the order.
  if (ec || size > FeedbackStore::kMaxFileBytes) return std::nullopt;
  auto bytes = platform::readFile(file);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// A JSON file written durably, readable by its owner only; a byte of outside text that is
// not UTF-8 is written as U+FFFD rather than stopping the write.
platform::Result<void, FeedbackStoreError> writeJson(const fs::path& file, const json& j) {
  const std::string text = platform::jsonText(j);
  if (auto w = platform::writeDurably(file, platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                      0600);
      !w)
    return std::unexpected(FeedbackStoreError{FeedbackStoreError::Kind::write, file.string(), w.error().message()});
  return {};
}

// The id "a1" with a jpg picture gives "outbox-a1.jpg". writeOutbox finds leftover pictures by the
// same "outbox-" prefix, so the two must change together. Both callers have checked that the item
// has a picture.
std::string outboxPicture(const FeedbackOutboxItem& item) {
  std::string name = "outbox-";
  name += item.id;
  name += ".";
  name += item.picture ? item.picture->type : std::string("png");
  return name;
}

// Ids become part of file names, so they are limited to 1 to 64 ASCII letters, digits and hyphens,
// which leaves no room for a dot or a path separator. Ids that are written must meet this too,
// since a single other one makes the whole file fail to read.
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

// The clock is held by reference and must outlive the store. The log function may be empty.
FeedbackStore::FeedbackStore(fs::path folder, const platform::Clock& clock, std::function<void(const std::string&)> log)
    : folder_(std::move(folder)), clock_(clock), log_(std::move(log)) {}

// `parse` must return an optional, since its type is also the result's. Unreadable text and
// refused text are treated alike: the file is moved away, so a later write under the same name
// does not replace the old bytes.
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

// A failed move is logged, not returned. The file then stays in place, and the next read will try
// again.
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
  // With exceptions turned off, broken text gives a discarded value instead of throwing.
  const json j = json::parse(text, nullptr, false);
  FeedbackDraft d;
  long long savedAt = 0;
  // All or nothing: one field that does not read refuses the draft. A picture that is missing or
  // null means a draft without one, but a malformed picture refuses the draft as well.
  if (!(feedbackStoreTake(d.kind, feedbackStoreAt(j, "kind", feedbackStoreKindOf)) &&
        feedbackStoreTake(d.subject, feedbackStoreAt(j, "subject", feedbackStoreTextOf)) &&
        feedbackStoreTake(d.details, feedbackStoreAt(j, "details", feedbackStoreTextOf)) &&
        feedbackStoreTake(d.includeDiagnostics, feedbackStoreAt(j, "includeDiagnostics", feedbackStoreFlagOf)) &&
        feedbackStoreTake(savedAt, feedbackStoreAt(j, "savedAt", feedbackStoreWholeOf<long long>)) &&
        feedbackStoreTake(d.picture, feedbackStoreMaybe(j, "picture", feedbackStorePictureOf))))
    return std::nullopt;
  d.savedAt = timeOf(savedAt);
  return d;
}

std::optional<FeedbackDraft> FeedbackStore::readDraft() const {
  auto draft = readOrSetAside(kDraftFile, "not a draft this build can read", parseDraft);
  if (!draft) return std::nullopt;
  if (draft->picture) {
    bool gone = false;
    const auto bytes = readText(folder_ / (std::string(kDraftPicture) + draft->picture->type), gone);
    // The draft's text matters more than its picture: when the picture file is missing, too large
    // or unreadable, the draft is still returned, without a picture.
    if (bytes) draft->picture->data.assign(bytes->begin(), bytes->end());
    else draft->picture.reset();
  }
  return draft;
}

platform::Result<void, FeedbackStoreError> FeedbackStore::writeDraft(const FeedbackDraft& draft) const {
  std::error_code ec;
  // An error here is not looked at, because the writes below fail and report it if the folder is
  // not there.
  fs::create_directories(folder_, ec);
  json j{{"kind", std::string(feedbackKindName(draft.kind))},
         {"subject", draft.subject},
         {"details", draft.details},
         {"includeDiagnostics", draft.includeDiagnostics},
         {"savedAt", millisOf(draft.savedAt)},
         {"picture", draft.picture ? pictureJson(*draft.picture) : json()}};
  // Leaves at most the file of the current type: going from png to jpg removes
  // "draft-picture.png", and a draft without a picture removes both.
  for (const char* type : {"png", "jpg"})
    if (!draft.picture || draft.picture->type != type) fs::remove(folder_ / (std::string(kDraftPicture) + type), ec);
  // The picture goes first. If it cannot be written, the function returns before "draft.json" is
  // replaced.
  if (draft.picture) {
    const fs::path pic = folder_ / (std::string(kDraftPicture) + draft.picture->type);
    if (auto w = platform::writeDurably(pic, draft.picture->data, 0600); !w)
      return std::unexpected(FeedbackStoreError{FeedbackStoreError::Kind::write, pic.string(), w.error().message()});
  }
  return writeJson(folder_ / kDraftFile, j);
}

void FeedbackStore::clearDraft() const {
  std::error_code ec;
  // The JSON goes first, so stopping halfway leaves a stray picture and not a draft that names a
  // lost one.
  fs::remove(folder_ / kDraftFile, ec);
  for (const char* type : {"png", "jpg"}) fs::remove(folder_ / (std::string(kDraftPicture) + type), ec);
}

// One report that does not read refuses the entire list, and readOutbox then sets the whole file
// aside. An empty "reports" array is valid and gives an empty list.
std::optional<std::vector<FeedbackOutboxItem>> FeedbackStore::parseOutbox(std::string_view text) {
  const json j = json::parse(text, nullptr, false);
  const json* reports = feedbackStoreMember(j, "reports");
  if (!reports || !reports->is_array()) return std::nullopt;
  std::vector<FeedbackOutboxItem> items;
  for (const json& e : *reports) {
    FeedbackOutboxItem item;
    long long createdAt = 0;
    // The diagnostics' key is always written, null for none.
    if (!(feedbackStoreTake(item.id, feedbackStoreAt(e, "id", feedbackStoreTextOf)) && safeId(item.id) &&
          feedbackStoreTake(item.account, feedbackStoreAt(e, "account", feedbackStoreTextOf)) &&
          feedbackStoreTake(item.kind, feedbackStoreAt(e, "kind", feedbackStoreKindOf)) &&
          feedbackStoreTake(item.subject, feedbackStoreAt(e, "subject", feedbackStoreTextOf)) &&
          feedbackStoreTake(item.details, feedbackStoreAt(e, "details", feedbackStoreTextOf)) &&
          feedbackStoreTake(item.text, feedbackStoreAt(e, "text", feedbackStoreTextOf)) && feedbackStoreMember(e, "diagnostics") &&
          feedbackStoreTake(item.diagnostics, feedbackStoreMaybe(e, "diagnostics", feedbackStoreTextOf)) &&
          feedbackStoreTake(item.picture, feedbackStoreMaybe(e, "picture", feedbackStorePictureOf)) &&
          feedbackStoreTake(createdAt, feedbackStoreAt(e, "createdAt", feedbackStoreWholeOf<long long>)) &&
          feedbackStoreTake(item.attempts, feedbackStoreAt(e, "attempts", feedbackStoreWholeOf<int>)) &&
          feedbackStoreTake(item.triedBefore, feedbackStoreAt(e, "triedBefore", feedbackStoreFlagOf)) &&
          feedbackStoreTake(item.waiting, feedbackStoreMaybe(e, "waiting", feedbackStoreWaitingOf))))
      return std::nullopt;
    item.createdAt = timeOf(createdAt);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<FeedbackOutboxItem> FeedbackStore::readOutbox() const {
  auto items = readOrSetAside(kOutboxFile, "not an outbox this build can read", parseOutbox);
  if (!items) return {};
  for (auto& item : *items) {
    if (!item.picture) continue;
    bool gone = false;
    const auto bytes = readText(folder_ / outboxPicture(item), gone);
    // A report whose picture cannot be loaded stays in the outbox without it. If the list is then
    // written back, the picture's file, no longer claimed by an item, is deleted.
    if (bytes) item.picture->data.assign(bytes->begin(), bytes->end());
    else item.picture.reset();
  }
  return *items;
}

// Works in three steps: write the pictures that are not on disk yet, delete those that no item
// claims, then replace the JSON. A picture that fails to write ends the call before anything is
// deleted.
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
      // An existing file is taken to hold this picture already, so pictures are not rewritten each
      // time the list is saved. New bytes under the same id and type would not be stored.
      if (!fs::exists(pic, ec))
        if (auto w = platform::writeDurably(pic, item.picture->data, 0600); !w)
          return std::unexpected(FeedbackStoreError{FeedbackStoreError::Kind::write, pic.string(), w.error().message()});
    }
  }
  // If the folder cannot be listed, the error overload gives an end iterator and the clean-up is
  // skipped.
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    // "outbox.json" has a dot where the prefix has a hyphen, so it is not matched.
    if (name.starts_with("outbox-") && std::find(kept.begin(), kept.end(), name) == kept.end()) fs::remove(entry.path(), ec);
  }
  const fs::path file = folder_ / kOutboxFile;
  if (items.empty()) {
    // Removing a file that does not exist is not an error, so saving an empty outbox twice
    // succeeds both times.
    fs::remove(file, ec);
    if (ec) return std::unexpected(FeedbackStoreError{FeedbackStoreError::Kind::remove, file.string(), ec.message()});
    return {};
  }
  return writeJson(file, json{{"reports", list}});
}

std::optional<FeedbackStore::SentTexts> FeedbackStore::parseSent(std::string_view text) {
  const json j = json::parse(text, nullptr, false);
  const json* reports = feedbackStoreMember(j, "reports");
  if (!reports || !reports->is_array()) return std::nullopt;
  SentTexts out;
  for (const json& e : *reports) {
    std::string id;
    std::string sent;
    // The id follows the same rule as in the outbox, and one bad entry refuses the whole list.
    if (!(feedbackStoreTake(id, feedbackStoreAt(e, "id", feedbackStoreTextOf)) && safeId(id) &&
          feedbackStoreTake(sent, feedbackStoreAt(e, "text", feedbackStoreTextOf))))
      return std::nullopt;
    out.emplace_back(std::move(id), std::move(sent));
  }
  return out;
}

FeedbackStore::SentTexts FeedbackStore::readSent() const {
  // A missing file and one set aside both come back as an empty list.
  return readOrSetAside(kSentFile, "not a list of sent reports this build can read", parseSent).value_or(SentTexts{});
}

platform::Result<void, FeedbackStoreError> FeedbackStore::writeSent(const SentTexts& texts) const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // Made an array explicitly: with no texts, a default json value would be written as null, which
  // parseSent refuses. Unlike the outbox, an empty list is still written.
  json list = json::array();
  // With 53 texts `from` is 3, so the three oldest, at the front, are dropped. The comparison is
  // needed because the unsigned subtraction would wrap for fewer than 50.
  const std::size_t from = texts.size() > kSentTextsKept ? texts.size() - kSentTextsKept : 0;
  for (std::size_t i = from; i < texts.size(); ++i) list.push_back({{"id", texts[i].first}, {"text", texts[i].second}});
  const fs::path file = folder_ / kSentFile;
  return writeJson(file, json{{"reports", list}});
}

}  // namespace halvo
