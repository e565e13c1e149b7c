#include "features/clipboard/ClipboardManager.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "features/clipboard/ClipAge.hpp"
#include "features/lists/LogNames.hpp"
#include "features/lists/StoredRows.hpp"
#include "platform/DurableFile.hpp"
#include "platform/FileURL.hpp"
#include "platform/Log.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

namespace {

std::string trimmedHorizontal(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

// At most `limit` code points, never cutting one in two.
std::string cutToCharacters(const std::string& s, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (count++ == limit) return s.substr(0, i);
  }
  return s;
}

ClipboardManager::Kind kindOf(const std::string& text) {
  const auto t = trimmedHorizontal(text);
  if (clipColor(t)) return ClipboardManager::Kind::color;
  const bool oneWord = t.find_first_of(" \t\r\n") == std::string::npos;
  if (oneWord && (t.starts_with("http://") || t.starts_with("https://"))) return ClipboardManager::Kind::link;
  return ClipboardManager::Kind::text;
}

std::size_t characters(const std::string& s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

constexpr ClipboardManager::Kind kAllKinds[] = {ClipboardManager::Kind::text,  ClipboardManager::Kind::link,
                                                ClipboardManager::Kind::image, ClipboardManager::Kind::file,
                                                ClipboardManager::Kind::color, ClipboardManager::Kind::code};

// A stored optional field: absent (or null) is none.
const nlohmann::json* present(const nlohmann::json& row, const char* key) {
  const auto it = row.find(key);
  return it == row.end() || it->is_null() ? nullptr : &*it;
}

bool absolutePath(const std::string& p) {
  return !p.empty() && p.front() == '/' && p.find('\0') == std::string::npos &&
         p.size() <= ClipboardManager::kMaxPathBytes;
}

// A name that stays inside the pictures folder and is no hidden or half-written file.
bool plainName(const std::string& n) {
  return !n.empty() && n.size() <= ClipboardManager::kMaxNameBytes && n.front() != '.' &&
         n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
}

platform::Result<std::optional<std::string>, RowProblem> optionalText(const nlohmann::json& row, std::size_t index,
                                                                      const char* key) {
  const auto* v = present(row, key);
  if (!v) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(rows::wrong(key, "is not text", index));
  return std::optional<std::string>(v->get<std::string>());
}

platform::Result<ClipboardManager::Item, RowProblem> clipOf(const nlohmann::json& row, std::size_t index) {
  using Item = ClipboardManager::Item;
  Item clip;
  auto id = rows::text(row, index, "id");
  if (!id) return std::unexpected(id.error());
  const auto uuid = platform::Uuid::parse(*id);
  if (!uuid) return std::unexpected(rows::wrong("id", "is not a UUID", index));
  clip.id = *uuid;
  auto kind = rows::text(row, index, "kind");
  if (!kind) return std::unexpected(kind.error());
  const auto* k = std::find_if(std::begin(kAllKinds), std::end(kAllKinds),
                               [&](ClipboardManager::Kind c) { return ClipboardManager::kindName(c) == *kind; });
  if (k == std::end(kAllKinds)) return std::unexpected(rows::wrong("kind", "is not a kind of clip", index));
  clip.kind = *k;
  auto date = rows::date(row, index, "date");
  if (!date) return std::unexpected(date.error());
  clip.date = *date;
  auto text = optionalText(row, index, "text");
  if (!text) return std::unexpected(text.error());
  if (*text && characters(**text) > ClipboardManager::kTextCharacters)
    return std::unexpected(
        rows::wrong("text", "is longer than " + std::to_string(ClipboardManager::kTextCharacters) + " characters", index));
  clip.text = *text;
  if (const auto* paths = present(row, "filePaths")) {
    if (!paths->is_array()) return std::unexpected(rows::wrong("filePaths", "is not a list", index));
    std::vector<std::string> list;
    for (const auto& p : *paths) {
      if (!p.is_string() || !absolutePath(p.get<std::string>()))
        return std::unexpected(rows::wrong("filePaths", "holds no absolute path", index));
      list.push_back(p.get<std::string>());
    }
    clip.filePaths = std::move(list);
  }
  auto image = optionalText(row, index, "imageFile");
  if (!image) return std::unexpected(image.error());
  if (*image && !plainName(**image)) return std::unexpected(rows::wrong("imageFile", "is not a file name", index));
  clip.imageFile = *image;
  if (const auto* hash = present(row, "contentHash")) {
    if (hash->is_number_unsigned()) clip.contentHash = static_cast<std::int64_t>(hash->get<std::uint64_t>());
    else if (hash->is_number_integer()) clip.contentHash = hash->get<std::int64_t>();
    else return std::unexpected(rows::wrong("contentHash", "is not a whole number", index));
  }
  if (const auto* pinned = present(row, "pinned")) {
    if (!pinned->is_boolean()) return std::unexpected(rows::wrong("pinned", "is not true or false", index));
    clip.pinned = pinned->get<bool>();
  }
  auto app = optionalText(row, index, "app");
  if (!app) return std::unexpected(app.error());
  clip.app = *app;
  if (const auto* caption = present(row, "caption")) {
    auto at = rows::date(*caption, index, "date");
    if (!at) return std::unexpected(rows::wrong("caption", "has no date", index));
    auto from = optionalText(*caption, index, "app");
    if (!from) return std::unexpected(rows::wrong("caption", "names no app", index));
    clip.caption = ClipboardManager::Caption{*at, *from};
  }
  return clip;
}

nlohmann::json rowOf(const ClipboardManager::Item& clip) {
  nlohmann::json row = {{"id", clip.id.toString()},
                        {"kind", ClipboardManager::kindName(clip.kind)},
                        {"date", rows::secondsSince2001(clip.date)}};
  if (clip.text) row["text"] = *clip.text;
  if (clip.filePaths) row["filePaths"] = *clip.filePaths;
  if (clip.imageFile) row["imageFile"] = *clip.imageFile;
  if (clip.contentHash) row["contentHash"] = *clip.contentHash;
  row["pinned"] = clip.pinned;
  if (clip.app) row["app"] = *clip.app;
  if (clip.caption) {
    nlohmann::json caption = {{"date", rows::secondsSince2001(clip.caption->date)}};
    if (clip.caption->app) caption["app"] = *clip.caption->app;
    row["caption"] = std::move(caption);
  }
  return row;
}

// A white-space character that is no line break becomes a plain space.
bool lineBreak(UChar32 c) { return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029; }

std::string_view trimmedQuery(std::string_view q) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!q.empty() && space(q.front())) q.remove_prefix(1);
  while (!q.empty() && space(q.back())) q.remove_suffix(1);
  return q;
}

}  // namespace

ClipboardManager::ClipboardManager(platform::Pasteboard& pasteboard, const platform::UserDefaults* defaults,
                                   const platform::Clock& clock, std::filesystem::path folder)
    : pasteboard_(pasteboard), defaults_(defaults), clock_(clock), folder_(std::move(folder)) {}

ClipboardManager::~ClipboardManager() { copiedEnd_.cancel(); }

void ClipboardManager::line(const std::string& text) const {
  if (log) log(text);
  else platform::Log::line(text);
}

platform::Clock::WallTime ClipboardManager::moment() const { return now ? now() : clock_.wallNow(); }

StoredList* ClipboardManager::store() {
  if (folder_.empty()) return nullptr;
  if (!store_) {
    auto seams = rows::heldListSeams(
        alive_,
        [this] {
          nlohmann::json array = nlohmann::json::array();
          for (const auto& clip : items.peek()) array.push_back(rowOf(clip));
          return array;
        },
        &later, [this](const std::string& l) { line(l); });
    store_ = std::make_unique<StoredList>(folder_ / "clipboard.json", "clipboard", "clip", "the history",
                                          std::move(seams.contents), std::move(seams.later), std::move(seams.log));
  }
  return store_.get();
}

OwnedFolder ClipboardManager::picturesFolder() const {
  return OwnedFolder{folder_.empty() ? std::filesystem::path{} : folder_ / "ClipboardImages",
                     "clipboard",
                     "picture",
                     "the history",
                     [this](const std::string& l) { line(l); },
                     trashHome,
                     [this] { return moment(); }};
}

std::filesystem::path ClipboardManager::pictureFile(const std::string& name) const {
  if (folder_.empty() || !plainName(name)) return {};
  return folder_ / "ClipboardImages" / name;
}

void ClipboardManager::load() {
  heldPictures_.files.clear();
  auto* list = store();
  if (!list) return;
  std::vector<Item> loaded;
  (void)list->load([&](const nlohmann::json& row, std::size_t index) -> std::optional<RowProblem> {
    auto clip = clipOf(row, index);
    if (!clip) return clip.error();
    loaded.push_back(std::move(*clip));
    return std::nullopt;
  });
  std::vector<Item> kept;
  std::size_t gone = 0;
  for (auto& clip : loaded) {
    if (clip.kind == Kind::image) {
      std::error_code ec;
      const auto file = clip.imageFile ? pictureFile(*clip.imageFile) : std::filesystem::path{};
      if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
        ++gone;
        continue;
      }
    }
    kept.push_back(std::move(clip));
  }
  if (gone) line("Halvo clipboard: left out " + countedNoun(gone, "image clip") + " whose file is gone");
  searchKeys_.clear();
  picturesFolder().clearPartials();
  items.set(std::move(kept));
}

void ClipboardManager::saveNow() {
  if (auto* list = store()) list->saveNow();
}

void ClipboardManager::save(bool automatic) {
  auto* list = store();
  if (!list) return;
  list->changed(automatic);
  if (!list->canWrite() || heldPictures_.files.empty()) return;
  // The file now says which pictures are listed: the held ones no clip names go.
  std::vector<std::filesystem::path> unlisted;
  for (const auto& f : heldPictures_.files) {
    const auto name = f.filename().string();
    if (std::none_of(items.peek().begin(), items.peek().end(), [&](const Item& c) { return c.imageFile == name; }))
      unlisted.push_back(f);
  }
  heldPictures_.files.clear();
  picturesFolder().deleteFiles(unlisted);
}

void ClipboardManager::forget(const std::vector<Item>& gone) {
  if (gone.empty()) return;
  std::vector<std::filesystem::path> release;
  for (const auto& clip : gone) {
    if (!clip.imageFile) continue;
    const auto file = pictureFile(*clip.imageFile);
    const bool listed = std::any_of(items.peek().begin(), items.peek().end(),
                                    [&](const Item& c) { return c.imageFile == clip.imageFile; });
    if (!file.empty() && !listed && std::find(release.begin(), release.end(), file) == release.end())
      release.push_back(file);
  }
  if (auto* list = store(); list && !release.empty()) heldPictures_.release(release, picturesFolder(), *list);
  for (const auto& clip : gone) {
    if (copiedItemID.peek() == clip.id) copiedItemID.set(std::nullopt);
    pictures_.erase(clip.id);
    searchKeys_.erase(clip.id);
  }
}

std::string ClipboardManager::kindName(Kind kind) {
  switch (kind) {
    case Kind::text: return "text";
    case Kind::link: return "link";
    case Kind::image: return "image";
    case Kind::file: return "file";
    case Kind::color: return "color";
    case Kind::code: return "code";
  }
  return "text";
}

std::string ClipboardManager::describe(Kind kind) {
  return kind == Kind::image ? "an image clip" : "a " + kindName(kind) + " clip";
}

bool ClipboardManager::historyOn() const {
  if (!defaults_) return true;
  const auto v = defaults_->object("clipboard.history.v1");
  return !(v && v->isBool()) || *v->asBool();
}

ClipboardManager::CopyAgainResult ClipboardManager::copyAgain(const platform::Uuid& id) {
  const auto& list = items.peek();
  const auto it = std::find_if(list.begin(), list.end(), [&](const Item& i) { return i.id == id; });
  if (it == list.end()) {
    line("Halvo clipboard: a clip was not copied again (it is no longer in the history)");
    return CopyAgainResult::notInHistory;
  }
  const Item clip = *it;
  std::optional<std::string> gone;
  std::vector<platform::PasteboardItem> out;
  switch (clip.kind) {
    case Kind::image: {
      const auto file = clip.imageFile ? pictureFile(*clip.imageFile) : std::filesystem::path{};
      std::optional<std::vector<std::uint8_t>> bytes;
      if (!file.empty())
        if (auto read = platform::readFile(file)) bytes = std::move(*read);
      if (!bytes) gone = "its image file is gone";
      else if (bytes->empty()) gone = "its image file is empty";
      else {
        platform::PasteboardItem picture;
        picture.set(platform::PasteboardType::png, platform::view(*bytes));
        out.push_back(std::move(picture));
      }
      break;
    }
    case Kind::file: {
      for (const auto& p : clip.filePaths.value_or(std::vector<std::string>{})) {
        std::error_code ec;
        if (!std::filesystem::exists(p, ec)) continue;
        if (auto url = platform::fileURLOfPath(p)) out.push_back(platform::PasteboardItem::fileURL(*url));
      }
      if (out.empty()) gone = "none of its files exist any more";
      break;
    }
    default:
      if (!clip.text) gone = "it has no text";
      else out.push_back(platform::PasteboardItem::text(*clip.text));
  }
  if (gone) {
    line("Halvo clipboard: " + describe(clip.kind) + " could not be copied again (" + *gone +
         "); removed it from the history");
    remove(id);
    return CopyAgainResult::contentGone;
  }
  pasteboard_.clearContents();
  if (!pasteboard_.writeObjects(out)) {
    line("Halvo clipboard: " + describe(clip.kind) + " was not copied again (the pasteboard refused the write)");
    return CopyAgainResult::refused;
  }
  changeCount = pasteboard_.changeCount();
  copiedItemID.set(id);
  copiedEnd_.cancel();
  if (later) {
    std::weak_ptr<bool> alive = alive_;
    copiedEnd_ = later(kCopiedSeconds, [this, alive, id] {
      if (alive.lock() && copiedItemID.peek() == id) copiedItemID.set(std::nullopt);
    });
  }
  return CopyAgainResult::copied;
}

bool ClipboardManager::recordText(const std::string& text, const std::optional<std::string>& app) {
  if (blank(text)) return false;
  const auto kept = cutToCharacters(text, kTextCharacters);
  auto list = items.peek();
  std::vector<Item> gone;
  for (auto it = list.begin(); it != list.end();) {
    if (!it->pinned && it->text == kept && it->kind != Kind::file) {
      gone.push_back(*it);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  Item clip;
  clip.id = platform::Uuid::random();
  clip.kind = kindOf(kept);
  clip.date = moment();
  clip.text = kept;
  clip.app = app;
  list.insert(list.begin(), std::move(clip));
  items.set(std::move(list));
  save(false);
  forget(gone);
  return true;
}

bool ClipboardManager::keepDroppedText(const std::string& text) {
  if (!historyOn()) {
    line("Halvo clipboard: a dropped text was not kept (the clipboard history is off in Settings)");
    return false;
  }
  if (recordText(text)) return true;
  line("Halvo clipboard: a dropped text was not kept (it is blank)");
  return false;
}

void ClipboardManager::remove(const platform::Uuid& id) {
  std::vector<Item> gone;
  auto list = items.peek();
  std::erase_if(list, [&](const Item& i) {
    if (i.id != id) return false;
    gone.push_back(i);
    return true;
  });
  if (gone.empty()) return;
  items.set(std::move(list));
  save(false);
  forget(gone);
}

void ClipboardManager::clear() {
  auto gone = items.peek();
  items.set({});
  pictures_.clear();
  save(false);
  forget(gone);
}

ClipboardManager::Picture ClipboardManager::thumbnail(const Item& clip) {
  if (clip.kind != Kind::image || !clip.imageFile) return nullptr;
  if (const auto cached = pictures_.find(clip.id); cached != pictures_.end()) return cached->second;
  const auto file = pictureFile(*clip.imageFile);
  Picture picture;
  if (!file.empty())
    if (auto made = platform::pictureThumbnail(file.string(), kThumbnailPixels))
      picture = std::make_shared<const platform::RgbaPicture>(std::move(*made));
  // A file that does not read is not read again while the clip lives.
  pictures_[clip.id] = picture;
  return picture;
}

std::optional<std::filesystem::path> ClipboardManager::pictureURL(const Item& clip) const {
  if (clip.kind != Kind::image || !clip.imageFile) return std::nullopt;
  const auto file = pictureFile(*clip.imageFile);
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

std::string ClipboardManager::searchFold(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = U_SUCCESS(status) ? icu::Normalizer2::getNFCInstance(status) : nullptr;
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(u, status) : u;
  if (U_FAILURE(status)) decomposed = u;
  icu::UnicodeString kept;
  for (std::int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    kept.append(u_isUWhiteSpace(c) && !lineBreak(c) ? UChar32(' ') : c);
  }
  kept.foldCase();
  UErrorCode composing = U_ZERO_ERROR;
  icu::UnicodeString composed = nfc ? nfc->normalize(kept, composing) : kept;
  if (U_FAILURE(composing)) composed = kept;
  std::string out;
  composed.toUTF8String(out);
  return out;
}

const std::string& ClipboardManager::searchKey(const Item& clip) {
  std::string made = clip.kind == Kind::image ? clipSummary(clip.kind, clip.text, clip.filePaths) : clip.text.value_or("");
  if (clip.kind == Kind::file)
    for (const auto& p : clip.filePaths.value_or(std::vector<std::string>{})) {
      if (!made.empty()) made += '\0';
      made += std::filesystem::path(p).filename().string();
    }
  if (clip.app) {
    made += '\0';
    made += *clip.app;
  }
  // Keys of clips that left go once the cache outgrows the history.
  if (searchKeys_.size() > items.peek().size() + 1) {
    std::erase_if(searchKeys_, [&](const auto& entry) {
      return std::none_of(items.peek().begin(), items.peek().end(), [&](const Item& c) { return c.id == entry.first; });
    });
  }
  auto& key = searchKeys_[clip.id];
  if (key.key.empty() || key.made != made) {
    key.key = searchFold(made);
    key.made = std::move(made);
  }
  return key.key;
}

std::vector<ClipboardManager::Item> ClipboardManager::filter(const std::vector<Item>& list, std::string_view query) {
  const auto trimmed = trimmedQuery(query);
  if (trimmed.empty()) return list;
  auto needle = searchFold(trimmed);
  // Fields are joined by NUL: a query never matches across two of them.
  std::erase(needle, '\0');
  if (needle.empty()) return list;
  std::vector<Item> out;
  for (const auto& clip : list)
    if (searchKey(clip).find(needle) != std::string::npos) out.push_back(clip);
  return out;
}

std::string clipSummary(ClipboardManager::Kind kind, const std::optional<std::string>& text,
                        const std::optional<std::vector<std::string>>& filePaths) {
  using Kind = ClipboardManager::Kind;
  if (kind == Kind::image) return "Image";
  if (kind == Kind::file) {
    if (!filePaths || filePaths->empty()) return "Files";
    const auto first = std::filesystem::path(filePaths->front()).filename().string();
    if (filePaths->size() == 1) return first;
    return first + " +" + std::to_string(filePaths->size() - 1);
  }
  std::string line = text.value_or("");
  std::replace(line.begin(), line.end(), '\n', ' ');
  line = trimmedHorizontal(line);
  return line.empty() ? "Text" : line;
}

}  // namespace halvo
