#include "cloud/CloudDesktop.hpp"

#include <map>
#include <optional>

#include "platform/DBus.hpp"
#include "platform/FileURL.hpp"

namespace halvo {

namespace {

using platform::DBusValue;

// The file manager may take a moment to start; the chooser waits on the user.
constexpr std::chrono::milliseconds kRevealCallLimit{5000};
constexpr std::chrono::milliseconds kChooserCallLimit{30000};

// The portal's request object for a handle token: the sender's unique name without its
// colon, dots as underscores.
std::string requestPath(const std::string& uniqueName, const std::string& token) {
  std::string sender = uniqueName.starts_with(':') ? uniqueName.substr(1) : uniqueName;
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

}  // namespace

std::optional<std::filesystem::path> cloudFileURLPath(std::string_view url) {
  auto path = platform::pathOfFileURL(url, platform::localHostName());
  if (!path) return std::nullopt;
  return std::filesystem::path(*path).lexically_normal();
}

struct CloudDesktop::State {
  std::uint64_t next = 0;
  std::map<std::uint64_t, platform::Subscription> calls;
};

CloudDesktop::CloudDesktop(Deps deps) : deps_(std::move(deps)), state_(std::make_shared<State>()) {}

CloudDesktop::~CloudDesktop() = default;

void CloudDesktop::reveal(const std::filesystem::path& file, std::function<void(bool shown)> done) {
  reveal(std::vector<std::filesystem::path>{file}, std::move(done));
}

void CloudDesktop::reveal(const std::vector<std::filesystem::path>& files, std::function<void(bool shown)> done) {
  if (files.empty()) {
    if (done) done(false);
    return;
  }
  auto fallback = [openURL = deps_.openURL, log = deps_.log, folder = files.front().parent_path(), done](const std::string& why) {
    bool opened = openURL && openURL(platform::fileURLOfPath(folder.string()).value_or(std::string()));
    if (log)
      log("Halvo Cloud: no file manager showed the item (" + why + "); " +
          (opened ? std::string("opened its folder") : std::string("its folder did not open")));
    if (done) done(opened);
  };
  if (deps_.bus == nullptr || !deps_.bus->isConnected()) {
    fallback("no session bus");
    return;
  }
  std::uint64_t id = state_->next++;
  std::weak_ptr<State> weak = state_;
  std::vector<DBusValue> uris;
  for (const auto& file : files)
    if (auto url = platform::fileURLOfPath(file.string())) uris.emplace_back(*url);
  platform::DBusCall call{kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
                          {DBusValue::array("s", uris), DBusValue("")}};
  state_->calls.emplace(id, deps_.bus->call(std::move(call), kRevealCallLimit, [weak, id, fallback, done](platform::DBus::Reply reply) {
    if (!reply) fallback(reply.error().sentence());
    else if (done) done(true);
    if (auto state = weak.lock()) state->calls.erase(id);
  }));
}

platform::Task<CloudPicked> CloudDesktop::pickToKeep() {
  Chooser chooser{"Choose files to keep in Halvo Cloud.", "Keep in Cloud", true, false, {}};
  co_return co_await choose(chooser);
}

platform::Task<std::optional<std::filesystem::path>> CloudDesktop::pickFolder(std::filesystem::path start,
                                                                               FolderPrompt prompt) {
  Chooser chooser{std::move(prompt.message), std::move(prompt.accept), false, true, std::move(start)};
  CloudPicked chosen = co_await choose(chooser);
  if (chosen.paths.empty()) co_return std::nullopt;
  co_return chosen.paths.front();
}

platform::Task<CloudPicked> CloudDesktop::choose(Chooser chooser) {
  using Paths = CloudPicked;
  if (deps_.bus == nullptr || !deps_.bus->isConnected()) {
    if (deps_.log) deps_.log("Halvo Cloud: no file chooser (no session bus)");
    co_return Paths{{}, "no session bus"};
  }
  platform::DBus& bus = *deps_.bus;
  auto log = deps_.log;
  const std::string token = deps_.token ? deps_.token() : "halvo_cloud_" + std::to_string(state_->next);
  const std::uint64_t answerId = state_->next++;
  const std::uint64_t callId = state_->next++;
  std::weak_ptr<State> weak = state_;
  Paths chosen = co_await platform::awaitCompletion<Paths>([&](platform::Completion<Paths> done, std::stop_token) {
    auto finish = [weak, answerId, callId, done](Paths paths) {
      done(std::move(paths));
      if (auto state = weak.lock()) {
        state->calls.erase(answerId);
        state->calls.erase(callId);
      }
    };
    // The answer comes as a signal on the request object; listen before asking.
    platform::DBusMatchRule rule{.path = requestPath(bus.uniqueName(), token), .interface = kPortalRequest,
                                 .member = "Response"};
    state_->calls.emplace(answerId, bus.match(rule, [finish, log](const platform::DBusMessage& m) {
      Paths paths;
      // 1 is the person's cancel; anything else ended the panel before it could be used.
      const auto code = (m.args.empty() ? std::nullopt : m.args[0].integer()).value_or(2);
      if (code != 0 && code != 1) {
        paths.noChooser = "the file chooser ended without showing";
        if (log) log("Halvo Cloud: no file chooser (" + *paths.noChooser + ")");
      }
      if (code == 0 && m.args.size() > 1) {
        if (const DBusValue* uris = m.args[1].lookup("uris")) {
          if (const auto* list = uris->as<DBusValue::Array>()) {
            for (const auto& uri : list->items) {
              auto text = uri.text();
              auto path = text ? cloudFileURLPath(*text) : std::nullopt;
              if (path) paths.paths.push_back(std::move(*path));
              else if (log) log("Halvo Cloud: the file chooser gave a place that is not a file on this computer");
            }
          }
        }
      }
      finish(std::move(paths));
    }));
    std::vector<std::pair<std::string, DBusValue>> options{
        {"handle_token", DBusValue::variant(DBusValue(token))},
        {"accept_label", DBusValue::variant(DBusValue(chooser.accept))},
        {"multiple", DBusValue::variant(DBusValue(chooser.multiple))},
        {"modal", DBusValue::variant(DBusValue(true))}};
    if (chooser.directory) options.emplace_back("directory", DBusValue::variant(DBusValue(true)));
    if (!chooser.start.empty()) {
      // The portal takes the folder as bytes ending in a NUL.
      std::vector<DBusValue> bytes;
      for (unsigned char c : chooser.start.string()) bytes.emplace_back(std::uint8_t(c));
      bytes.emplace_back(std::uint8_t(0));
      options.emplace_back("current_folder", DBusValue::variant(DBusValue::array("y", std::move(bytes))));
    }
    platform::DBusCall call{kPortalName, kPortalPath, kPortalFileChooser, "OpenFile",
                            {DBusValue(""), DBusValue(chooser.title), DBusValue::dictionary(std::move(options))}};
    state_->calls.emplace(callId, bus.call(std::move(call), kChooserCallLimit, [finish, log](platform::DBus::Reply reply) {
      if (reply) return;  // the request object answers later
      if (log) log("Halvo Cloud: no file chooser (" + reply.error().sentence() + ")");
      finish(Paths{{}, reply.error().sentence()});
    }));
  });
  co_return chosen;
}

}  // namespace halvo
