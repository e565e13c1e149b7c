#include "features/shelf/ShelfManager.hpp"

#include <algorithm>
#include <ctime>
#include <set>
#include <system_error>

#include "features/clipboard/ClipboardManager.hpp"
#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace {

std::string lastComponent(const std::string& path) {
  const auto name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

std::string quoted(const std::string& name) {
  std::string out = "\u2039";
  for (std::size_t i = 0; i < name.size();) {
    if (name.compare(i, 3, "\u2039") == 0) {
      out += '<';
      i += 3;
    } else if (name.compare(i, 3, "\u203a") == 0) {
      out += '>';
      i += 3;
    } else {
      out += name[i++];
    }
  }
  return out + "\u203a";
}

std::string quotedNames(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < 3; ++i) out += (i ? ", " : "") + quoted(names[i]);
  if (names.size() > 3) out += " and " + std::to_string(names.size() - 3) + " more";
  return out;
}

std::string countedFiles(std::size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

bool validUTF8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += len;
  }
  return true;
}

std::string xmlEscaped(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// "Image 2025-03-04 at 09.15.02" in the local zone.
std::string imageName(platform::Clock::WallTime at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "Image %Y-%m-%d at %H.%M.%S", &local);
  return buf;
}

}  // namespace

std::size_t ShelfDrop::itemCount() const {
  return files.size() + refusedFiles.size() + links.size() + (png.empty() ? 0 : 1) + (text ? 1 : 0);
}

std::string shelfLinkName(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return "Link";
  std::string host = url.substr(scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (const auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (host.starts_with('[')) return "Link";  // an address, not a name
  host = host.substr(0, host.find(':'));
  const bool plain = !host.empty() && host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                              "0123456789.-_") == std::string::npos &&
                     host.find_first_not_of('.') != std::string::npos;
  return plain ? host : "Link";
}

std::string weblocFile(const std::string& url) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n\t<key>URL</key>\n\t<string>" +
         xmlEscaped(url) + "</string>\n</dict>\n</plist>\n";
}

ShelfManager::ShelfManager(std::filesystem::path folder, const platform::Clock& clock)
    : drops_(std::move(folder) / "ShelfDrops"), clock_(clock) {}

const std::vector<std::string>& ShelfManager::dropTypes() {
  static const std::vector<std::string> types{"public.file-url", "public.image", "public.url", "public.plain-text",
                                              "public.utf8-plain-text"};
  return types;
}

void ShelfManager::line(const std::string& text) const {
  if (log) log(text);
  else platform::Log::line(text);
}

bool ShelfManager::owns(const std::string& path) const {
  const auto base = drops_.string() + "/";
  return path.size() > base.size() && path.starts_with(base);
}

std::vector<ShelfManager::Item> ShelfManager::add(const std::vector<std::string>& paths, bool isScreenshot) {
  auto list = items.peek();
  std::vector<Item> touched, made;
  const auto now = clock_.wallNow();
  for (const auto& path : paths) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || ec) {
      line("Halvo shelf: a file was not shelved (" + lastComponent(path) + " is no longer where it was dropped from)");
      continue;
    }
    auto it = std::find_if(list.begin(), list.end(), [&](const Item& i) { return i.path == path; });
    Item item;
    if (it != list.end()) {
      item = *it;
      list.erase(it);
      item.addedAt = now;
    } else {
      item = Item{platform::Uuid::random(), path, now, isScreenshot};
      made.push_back(item);
    }
    list.insert(list.begin(), item);
    touched.push_back(item);
  }
  if (touched.empty()) return {};
  std::vector<Item> gone;
  if (list.size() > maxItems) {
    gone.assign(list.begin() + maxItems, list.end());
    list.resize(maxItems);
  }
  if (!gone.empty()) {
    auto kept = thumbnails.peek();
    for (const auto& g : gone) kept.erase(g.id);
    thumbnails.set(std::move(kept));
  }
  items.set(list);
  for (const auto& m : made) requestPicture(m);
  release(gone);
  if (!gone.empty()) {
    std::vector<std::string> names;
    for (const auto& g : gone) names.push_back(lastComponent(g.path));
    line("Halvo shelf: let go of " + countedFiles(gone.size()) + " past the 40 the shelf holds (" + quotedNames(names) +
         ")");
  }
  std::vector<Item> out;
  for (const auto& t : touched)
    if (std::any_of(list.begin(), list.end(), [&](const Item& i) { return i.id == t.id; })) out.push_back(t);
  return out;
}

void ShelfManager::ingestCapture(const std::string& path) {
  const auto kept = add({path}, true);
  if (!kept.empty() && onCaptureIngested) onCaptureIngested();
}

void ShelfManager::remove(const platform::Uuid& id) {
  auto list = items.peek();
  std::vector<Item> gone;
  for (auto it = list.begin(); it != list.end();) {
    if (it->id == id) {
      gone.push_back(*it);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  if (gone.empty()) return;
  items.set(std::move(list));
  thumbnails.modify([&](auto& m) { m.erase(id); });
  release(gone);
}

void ShelfManager::clear() {
  auto gone = items.peek();
  items.set({});
  thumbnails.set({});
  release(gone);
}

void ShelfManager::release(const std::vector<Item>& gone) {
  for (const auto& g : gone) {
    if (!owns(g.path)) continue;
    std::error_code ec;
    std::filesystem::remove(g.path, ec);
  }
}

void ShelfManager::requestPicture(const Item& item) {
  std::weak_ptr<bool> alive = alive_;
  const auto id = item.id;
  auto answer = [this, alive, id, screenshot = item.isScreenshot](Picture picture) {
    if (!alive.lock()) return;
    if (screenshot) screenshotEvent.emit(picture);
    if (!picture) return;
    const auto& list = items.peek();
    if (std::none_of(list.begin(), list.end(), [&](const Item& i) { return i.id == id; })) return;
    thumbnails.modify([&](auto& m) { m[id] = std::move(picture); });
  };
  if (pictures) {
    pictures(item.path, std::move(answer));
    return;
  }
  auto made = platform::pictureThumbnail(item.path, kPicturePixels);
  answer(made ? std::make_shared<const platform::RgbaPicture>(std::move(*made)) : nullptr);
}

bool ShelfManager::keepDroppedFile(const std::vector<std::uint8_t>& data, const std::string& base,
                                   const std::string& ext, const std::string& wording) {
  std::error_code ec;
  std::filesystem::create_directories(drops_, ec);
  auto target = drops_ / (base + "." + ext);
  for (int n = 2; std::filesystem::exists(target, ec); ++n) target = drops_ / (base + " " + std::to_string(n) + "." + ext);
  auto written = platform::writeDurably(target, platform::ByteView(data.data(), data.size()));
  if (!written) {
    line("Halvo shelf: " + wording + " was not kept (could not write its file: " + written.error().message() + ")");
    return false;
  }
  add({target.string()});
  return true;
}

bool ShelfManager::takeFilesPicturesAndLinks(const ShelfDrop& drop) {
  bool took = false;
  for (const auto& why : drop.refusedFiles) line("Halvo shelf: a dropped file never loaded (" + why + ")");
  if (!drop.files.empty()) {
    add(drop.files);
    took = true;
  }
  if (!drop.png.empty()) {
    // Only a picture this machine decodes is kept; the drag's bytes are checked first.
    const auto probe = drops_ / ".probe.png";
    std::error_code ec;
    std::filesystem::create_directories(drops_, ec);
    bool decodes = false;
    if (platform::writeDurably(probe, platform::ByteView(drop.png.data(), drop.png.size())))
      decodes = platform::pictureThumbnail(probe.string(), 8).has_value();
    std::filesystem::remove(probe, ec);
    if (!decodes) line("Halvo shelf: a dropped image was not kept (it would not convert to PNG)");
    else if (keepDroppedFile(drop.png, imageName(clock_.wallNow()), "png", "a dropped image")) took = true;
  }
  for (const auto& link : drop.links) {
    if (link.find("://") == std::string::npos || !validUTF8(link)) {
      line("Halvo shelf: a dropped link never loaded (it is not a link)");
      continue;
    }
    const auto xml = weblocFile(link);
    std::string base = shelfLinkName(link);
    std::replace(base.begin(), base.end(), '/', '-');
    if (keepDroppedFile(std::vector<std::uint8_t>(xml.begin(), xml.end()), base, "webloc", "a dropped link"))
      took = true;
  }
  return took;
}

bool ShelfManager::handleDrop(const ShelfDrop& drop) {
  ShelfDrop noText = drop;
  noText.text.reset();
  return takeFilesPicturesAndLinks(noText);
}

bool ShelfManager::takeDrop(const ShelfDrop& drop, ShelfManager& shelf, ClipboardManager& clipboard) {
  const bool found = shelf.takeFilesPicturesAndLinks(drop);
  // A text counts only when nothing else came with it (a file's drag also offers its path as text).
  const bool hasText = drop.text && drop.files.empty() && drop.refusedFiles.empty() && drop.links.empty() &&
                       drop.png.empty();
  if (hasText) {
    if (!validUTF8(*drop.text)) {
      shelf.line("Halvo shelf: a dropped text never loaded (it is not UTF-8 text)");
    } else if (clipboard.historyOn()) {
      clipboard.keepDroppedText(*drop.text);
      return true;
    } else {
      shelf.line("Halvo shelf: a dropped text was not kept (the clipboard history is off in Settings)");
      return found;
    }
  }
  if (!found) {
    std::string types;
    for (const auto& t : drop.types) types += (types.empty() ? "" : ", ") + t;
    shelf.line("Halvo shelf: a " + std::to_string(drop.itemCount()) +
               "-item drop was not taken (no file, image, link or text among [" + types + "])");
    return false;
  }
  return true;
}

}  // namespace halvo
