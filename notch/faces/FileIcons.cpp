#include "notch/faces/FileIcons.hpp"

#include <filesystem>
#include <unordered_map>

#include "platform/CannotHappen.hpp"
#include "platform/DesktopSettings.hpp"
#include "platform/FileIconTheme.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

struct FileIcons::Core {
  Reader reader;
  platform::Executor* queue = nullptr;
  platform::Executor* main = nullptr;
  std::unordered_map<std::string, std::shared_ptr<const ui::ImageBitmap>> icons;
  std::unordered_map<std::string, bool> reading;
  // Who asked for a path: told when its icon lands, and only then.
  std::unordered_map<std::string, platform::detail::Observed> askers;

  void land(const std::string& key, std::shared_ptr<const ui::ImageBitmap> image) {
#ifndef NDEBUG
    // The maps are the main loop's alone; a read landing anywhere else would race the views.
    if (platform::RunLoop::hasMain() && !platform::RunLoop::main().isLoopThread())
      platform::cannotHappen("Halvo file icons: an icon landed off the main loop's thread");
#endif
    reading.erase(key);
    if (!image) {
      // Nothing kept: the next ask reads again.
      askers.erase(key);
      return;
    }
    if (icons.size() >= kCapacity) {
      // Full: start over rather than track who was shown last. Views keep what they drew
      // until they ask again, so more than a cache's worth on screen does not read in a loop.
      for (const auto& [path, _] : icons)
        if (path != key) askers.erase(path);
      icons.clear();
    }
    icons.insert_or_assign(key, std::move(image));
    if (auto a = askers.find(key); a != askers.end()) a->second.noteChanged();
  }
};

FileIcons::FileIcons(Reader reader, platform::Executor& queue, platform::Executor& main)
    : core_(std::make_shared<Core>()) {
  core_->reader = std::move(reader);
  core_->queue = &queue;
  core_->main = &main;
}

FileIcons::~FileIcons() = default;

std::shared_ptr<const ui::ImageBitmap> FileIcons::icon(const std::optional<std::string>& file) {
  if (!file || file->empty()) return nullptr;
  auto& c = *core_;
  const std::string& key = *file;
  c.askers[key].noteRead();
  if (auto it = c.icons.find(key); it != c.icons.end()) return it->second;
  if (!c.reading.emplace(key, true).second) return nullptr;
  std::weak_ptr<Core> weak = core_;
  auto reader = c.reader;
  auto* main = c.main;
  c.queue->post([weak, key, reader, main] {
    auto image = reader ? reader(key) : nullptr;
    main->post([weak, key, image] {
      // A cache that is gone drops the result.
      if (auto core = weak.lock()) core->land(key, image);
    });
  });
  return nullptr;
}

std::shared_ptr<const ui::ImageBitmap> FileIcons::kept(const std::string& path) const {
  auto it = core_->icons.find(path);
  return it == core_->icons.end() ? nullptr : it->second;
}

bool FileIcons::isReading(const std::string& path) const { return core_->reading.contains(path); }

std::size_t FileIcons::count() const { return core_->icons.size(); }

namespace {

// Made on the icon queue's first read, so it would be destroyed at exit before the queue, whose
// destructor waits for a read that may still be using it: it lives as long as the process.
const platform::IconTheme& desktopTheme() {
  static const auto* settings = new platform::GioDesktopSettings;
  static const auto* theme = new platform::IconTheme(platform::IconTheme::desktop(*settings));
  return *theme;
}

std::shared_ptr<const ui::ImageBitmap> bitmapOf(const std::optional<platform::RgbaPicture>& picture) {
  if (!picture) return nullptr;
  auto b = std::make_shared<ui::ImageBitmap>();
  b->width = picture->width;
  b->height = picture->height;
  b->pixels.resize(static_cast<std::size_t>(b->width) * static_cast<std::size_t>(b->height));
  for (std::size_t i = 0; i < b->pixels.size(); ++i) {
    const auto* p = &picture->rgba[i * 4];
    b->pixels[i] = (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
  }
  return b;
}

}  // namespace

std::shared_ptr<const ui::ImageBitmap> readDesktopFileIcon(const std::string& path, int pixels) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return nullptr;
  return bitmapOf(platform::fileIconPicture(path, pixels, desktopTheme()));
}

std::shared_ptr<const ui::ImageBitmap> readDesktopFileTypeIcon(const std::string& name, int pixels) {
  return bitmapOf(platform::fileTypeIconPicture(name, pixels, desktopTheme()));
}

std::string FileIcons::typeKey(const std::string& fileName) {
  // The last dot of the last path component, not a leading one (".profile" has no extension).
  const auto slash = fileName.find_last_of('/');
  const std::string last = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const auto dot = last.find_last_of('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return "file";
  return "file" + platform::asciiLowered(last.substr(dot));
}

namespace {
// Lands reads on the main loop when there is one (a process without one drops them).
class MainHop final : public platform::Executor {
 public:
  void post(std::function<void()> work) override {
    if (platform::RunLoop::hasMain()) platform::RunLoop::main().post(std::move(work));
  }
};

// Both caches read on the one queue, over a worker of its own. The queue, its worker and
// the caches are never destroyed: a read still running when the process exits must not
// find them gone.
platform::SerialQueue& iconQueue() {
  static auto* queue = new platform::SerialQueue("halvo.file-icons", *new platform::WorkerPool(1));
  return *queue;
}
MainHop& mainHop() {
  static auto* main = new MainHop();
  return *main;
}
}  // namespace

namespace {
// Hands reads to the icons' queue, which is made at the first of them.
class IconQueueAtFirstRead final : public platform::Executor {
 public:
  void post(std::function<void()> work) override { iconQueue().post(std::move(work)); }
};
platform::Executor& readsAtFirst() {
  static auto* firstRead = new IconQueueAtFirstRead();
  return *firstRead;
}
}  // namespace

std::shared_ptr<FileIcons> FileIcons::desktop() {
  return std::make_shared<FileIcons>([](const std::string& path) { return readDesktopFileIcon(path, kPixels); },
                                     readsAtFirst(), mainHop());
}

std::shared_ptr<FileIcons> FileIcons::desktopByType() {
  return std::make_shared<FileIcons>([](const std::string& key) { return readDesktopFileTypeIcon(key, kPixels); },
                                     readsAtFirst(), mainHop());
}

}  // namespace halvo
