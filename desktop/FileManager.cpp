/*
 * Asks the desktop's file manager over D-Bus to show files, and opens the first file's folder when
 * there is no bus or the call fails. Without files or a bus, `done` runs before reveal returns;
 * otherwise it runs from the reply. Pending calls are held in a shared State until they are
 * answered.
 */
#include "desktop/FileManager.hpp"

#include <map>
#include <optional>

#include "platform/DBus.hpp"
#include "platform/FileURL.hpp"

namespace halvo {

namespace {

using platform::DBusValue;

// The file manager may take a moment to start.
constexpr std::chrono::milliseconds kRevealCallLimit{5000};

}  // namespace

struct FileManager::State {
  std::uint64_t next = 0;
  std::map<std::uint64_t, platform::Subscription> calls;
};

FileManager::FileManager(Deps deps) : deps_(std::move(deps)), state_(std::make_shared<State>()) {}

FileManager::~FileManager() = default;

void FileManager::reveal(const std::filesystem::path& file, std::function<void(bool shown)> done) {
  reveal(std::vector<std::filesystem::path>{file}, std::move(done));
}

void FileManager::reveal(const std::vector<std::filesystem::path>& files, std::function<void(bool shown)> done) {
  if (files.empty()) {
    if (done) done(false);
    return;
  }
  // Captures copies and not `this`, as it may run later from the reply.
  auto fallback = [openURL = deps_.openURL, log = deps_.log, logName = deps_.logName, folder = files.front().parent_path(),
                   done](const std::string& why) {
    bool opened = openURL && openURL(platform::fileURLOfPath(folder.string()).value_or(std::string()));
    if (log)
      log(logName + ": no file manager showed the item (" + why + "); " +
          (opened ? std::string("opened its folder") : std::string("its folder did not open")));
    if (done) done(opened);
  };
  if (deps_.bus == nullptr || !deps_.bus->isConnected()) {
    fallback("no session bus");
    return;
  }
  std::uint64_t id = state_->next++;
  // Weak, because State owns the call whose callback holds this pointer; a strong one could keep
  // both alive.
  std::weak_ptr<State> weak = state_;
  std::vector<DBusValue> uris;
  for (const auto& file : files)
    if (auto url = platform::fileURLOfPath(file.string())) uris.emplace_back(*url);
  // ShowItems takes the URIs and a startup id, left empty here.
  platform::DBusCall call{kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
                          {DBusValue::array("s", uris), DBusValue("")}};
  state_->calls.emplace(id, deps_.bus->call(std::move(call), kRevealCallLimit, [weak, id, fallback, done](platform::DBus::Reply reply) {
    if (!reply) fallback(reply.error().sentence());
    else if (done) done(true);
    // Comes last, since erasing the subscription may release the running closure.
    if (auto state = weak.lock()) state->calls.erase(id);
  }));
}

}  // namespace halvo
