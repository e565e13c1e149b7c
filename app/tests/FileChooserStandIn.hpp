/*
 * Answers portal calls on a connection served by its own thread while the test reads the results
 * from another. The constructor returns once the loop exists and the connection has been tried;
 * the destructor posts the quit to that loop and joins. A call is recorded, answered with a
 * request path and followed by a Response signal on that path carrying the URI. The mutex guards
 * the records and the answer; the atomics can be polled without it.
 */
#pragma once
// A stand-in for the desktop portal's file chooser on a private session bus, for launch
// tests: it owns "org.freedesktop.portal.Desktop", answers every OpenFile, SaveFile and
// Screenshot at once with the file (or folder) it was given, and records what each call
// asked. It runs on a thread of its own.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::test {

class FileChooserStandIn {
 public:
  // One call as it came.
  struct Ask {
    std::string member;  // "OpenFile", "SaveFile" or "Screenshot"
    std::string parent, title;
    std::optional<std::string> acceptLabel, currentName;
    bool modal = false, folders = false;
    // Each filter's name and globs.
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
  };

  FileChooserStandIn(std::string address, std::filesystem::path answer) : answer_(std::move(answer)) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, &ready] {
      platform::RunLoop loop;
      loop_ = &loop;
      auto bus = platform::DBus::connectAddress(loop, address);
      // Without a bus the thread still reports ready and runs the loop, so the constructor returns
      // and the destructor's quit has a loop to reach; named() stays false.
      if (bus) {
        bus_ = std::move(*bus);
        name_ = bus_->requestName("org.freedesktop.portal.Desktop", [this](auto r) { named_ = bool(r); });
        served_ = bus_->serve("/org/freedesktop/portal/desktop", [this](const platform::DBusMessage& call) { return open(call); });
      }
      ready.set_value();
      loop.run();
      // The subscriptions and the connection go here, on the loop's thread and while the loop, a
      // local of this lambda, still exists.
      served_ = {};
      name_ = {};
      bus_.reset();
    });
    started.wait();
  }
  ~FileChooserStandIn() {
    loop_->post([this] { loop_->quit(); });
    thread_.join();
  }
  FileChooserStandIn(const FileChooserStandIn&) = delete;
  FileChooserStandIn& operator=(const FileChooserStandIn&) = delete;

  bool named() const { return named_; }
  int asked() const { return asked_; }
  // The last call's title.
  std::string title() const {
    std::lock_guard guard(lock_);
    return asks_.empty() ? std::string() : asks_.back().title;
  }
  bool askedForFolders() const { return folders_; }
  std::vector<Ask> asks() const {
    std::lock_guard guard(lock_);
    return asks_;
  }
  // What the next calls answer with.
  void answerWith(std::filesystem::path answer) {
    std::lock_guard guard(lock_);
    answer_ = std::move(answer);
  }

 private:
  using Values = std::vector<platform::DBusValue>;

  static std::optional<std::string> textOption(const platform::DBusValue& options, const char* key) {
    const platform::DBusValue* v = options.lookup(key);
    if (!v) return std::nullopt;
    return v->text();
  }

  // Each filter is a struct of a name and an array of globs, and a glob's second field is its
  // pattern: ("Images", [(0, "*.png"), (0, "*.jpg")]) becomes {"Images", {"*.png", "*.jpg"}}. A
  // filter whose globs are no array is kept with none.
  static std::vector<std::pair<std::string, std::vector<std::string>>> filtersOf(const platform::DBusValue& options) {
    using platform::DBusValue;
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    const DBusValue* filters = options.lookup("filters");
    const auto* list = filters ? filters->as<DBusValue::Array>() : nullptr;
    if (!list) return out;
    for (const auto& f : list->items) {
      const auto* s = f.as<DBusValue::Struct>();
      if (!s || s->fields.size() < 2) continue;
      std::pair<std::string, std::vector<std::string>> one{s->fields[0].text().value_or(""), {}};
      if (const auto* globs = s->fields[1].as<DBusValue::Array>())
        for (const auto& g : globs->items)
          if (const auto* gs = g.as<DBusValue::Struct>(); gs && gs->fields.size() >= 2)
            one.second.push_back(gs->fields[1].text().value_or(""));
      out.push_back(std::move(one));
    }
    return out;
  }

  platform::Result<Values, platform::DBusError> open(const platform::DBusMessage& call) {
    using platform::DBusValue;
    // The screenshot portal's Screenshot(parent, options) answers with one "uri" the same way.
    const bool screenshot = call.member == "Screenshot" && call.args.size() >= 2;
    // A Screenshot with one argument ends here too, as does an OpenFile with two. They get an
    // empty reply and are neither recorded nor counted; the size checks are what allow the
    // indexing below.
    if (!screenshot && ((call.member != "OpenFile" && call.member != "SaveFile") || call.args.size() < 3)) return Values{};
    const DBusValue& options = call.args[screenshot ? 1 : 2];
    Ask ask;
    ask.member = call.member;
    ask.parent = call.args[0].text().value_or("");
    if (!screenshot) ask.title = call.args[1].text().value_or("");
    ask.acceptLabel = textOption(options, "accept_label");
    ask.currentName = textOption(options, "current_name");
    if (const DBusValue* modal = options.lookup("modal")) ask.modal = modal->boolean().value_or(false);
    if (const DBusValue* directory = options.lookup("directory")) ask.folders = directory->boolean().value_or(false);
    ask.filters = filtersOf(options);
    folders_ = ask.folders;
    const DBusValue* token = options.lookup("handle_token");
    // By the portal's convention the request path holds the caller's unique name without its colon
    // and with dots as underscores: sender ":1.42" and token "h7" give ".../request/1_42/h7". A
    // caller can therefore listen there before it calls.
    std::string sender = call.sender.substr(call.sender.starts_with(':') ? 1 : 0);
    for (char& c : sender)
      if (c == '.') c = '_';
    const std::string request =
        "/org/freedesktop/portal/desktop/request/" + sender + "/" + (token ? token->text().value_or("t") : std::string("t"));
    std::string uri;
    {
      // The URI is taken together with the record, so a later answerWith changes only the calls
      // that follow this one.
      std::lock_guard guard(lock_);
      asks_.push_back(std::move(ask));
      uri = "file://" + answer_.string();
    }
    // Counted after the record is stored, so a test that sees asked() reach 2 finds two entries in
    // asks().
    ++asked_;
    // Posted rather than emitted here, so the handler can return the request path first. The
    // captures are copies because the locals are gone by then.
    loop_->post([this, request, uri, screenshot] {
      (void)bus_->emit({request, "org.freedesktop.portal.Request", "Response",
                        {DBusValue(std::uint32_t(0)),
                         screenshot ? DBusValue::dictionary({{"uri", DBusValue::variant(DBusValue(uri))}})
                                    : DBusValue::dictionary({{"uris", DBusValue::variant(DBusValue::array("s", {DBusValue(uri)}))}})}});
    });
    return Values{DBusValue(platform::DBusObjectPath{request})};
  }

  std::filesystem::path answer_;
  std::thread thread_;
  platform::RunLoop* loop_ = nullptr;
  std::unique_ptr<platform::DBus> bus_;
  platform::Subscription name_, served_;
  std::atomic<bool> named_{false}, folders_{false};
  std::atomic<int> asked_{0};
  mutable std::mutex lock_;
  std::vector<Ask> asks_;
};

}  // namespace halvo::test
