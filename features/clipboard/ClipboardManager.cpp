#include "features/clipboard/ClipboardManager.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "features/clipboard/ClipAge.hpp"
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

}  // namespace

ClipboardManager::ClipboardManager(platform::Pasteboard& pasteboard, const platform::UserDefaults* defaults,
                                   const platform::Clock& clock)
    : pasteboard_(pasteboard), defaults_(defaults), clock_(clock) {}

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
    platform::Log::line("Halvo clipboard: a clip was not copied again (it is no longer in the history)");
    return CopyAgainResult::notInHistory;
  }
  const Item clip = *it;
  std::optional<std::string> gone;
  platform::PasteboardItem out;
  switch (clip.kind) {
    case Kind::image: {
      if (!clip.imageFile) {
        gone = "its image file is gone";
        break;
      }
      auto bytes = platform::readFile(*clip.imageFile);
      if (!bytes) gone = "its image file is gone";
      else if (bytes->empty()) gone = "its image file is empty";
      else out.set(platform::PasteboardType::png, platform::view(*bytes));
      break;
    }
    case Kind::file: {
      std::vector<platform::PasteboardItem> files;
      for (const auto& p : clip.filePaths.value_or(std::vector<std::string>{})) {
        std::error_code ec;
        if (!std::filesystem::exists(p, ec)) continue;
        if (auto url = platform::fileURLOfPath(p)) files.push_back(platform::PasteboardItem::fileURL(*url));
      }
      if (files.empty()) {
        gone = "none of its files exist any more";
        break;
      }
      pasteboard_.clearContents();
      if (!pasteboard_.writeObjects(files)) {
        platform::Log::line("Halvo clipboard: " + describe(clip.kind) +
                            " was not copied again (the pasteboard refused the write)");
        return CopyAgainResult::refused;
      }
      return CopyAgainResult::copied;
    }
    default:
      if (!clip.text) gone = "it has no text";
      else out = platform::PasteboardItem::text(*clip.text);
  }
  if (gone) {
    platform::Log::line("Halvo clipboard: " + describe(clip.kind) + " could not be copied again (" + *gone +
                        "); removed it from the history");
    remove(id);
    return CopyAgainResult::contentGone;
  }
  pasteboard_.clearContents();
  const std::vector<platform::PasteboardItem> one{out};
  if (!pasteboard_.writeObjects(one)) {
    platform::Log::line("Halvo clipboard: " + describe(clip.kind) +
                        " was not copied again (the pasteboard refused the write)");
    return CopyAgainResult::refused;
  }
  return CopyAgainResult::copied;
}

bool ClipboardManager::recordText(const std::string& text, const std::optional<std::string>& app) {
  if (blank(text)) return false;
  const auto kept = cutToCharacters(text, kTextCharacters);
  auto list = items.peek();
  std::erase_if(list, [&](const Item& i) { return !i.pinned && i.text == kept && i.kind != Kind::file; });
  Item clip;
  clip.id = platform::Uuid::random();
  clip.kind = kindOf(kept);
  clip.date = clock_.wallNow();
  clip.text = kept;
  clip.app = app;
  list.insert(list.begin(), std::move(clip));
  items.set(std::move(list));
  return true;
}

bool ClipboardManager::keepDroppedText(const std::string& text) {
  if (!historyOn()) {
    platform::Log::line("Halvo clipboard: a dropped text was not kept (the clipboard history is off in Settings)");
    return false;
  }
  if (recordText(text)) return true;
  platform::Log::line("Halvo clipboard: a dropped text was not kept (it is blank)");
  return false;
}

void ClipboardManager::remove(const platform::Uuid& id) {
  items.modify([&](auto& list) { std::erase_if(list, [&](const Item& i) { return i.id == id; }); });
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
