/*
 * Sorts opened URLs into queued actions, serves the D-Bus object through which other programs hand
 * them over, and decides at launch whether this process is the running instance.
 * claimSingleInstance() asks for the bus name; on finding it taken, it picks the URLs out of the
 * arguments and sends them as Open, which ApplicationObject in the other process checks and passes
 * to its open action. Both ends filter with looksLikeURL(), and both the router and the sender
 * refuse text that is not UTF-8. The scheme handler entry is written separately.
 */
#include "desktop/OpenedUrls.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/DBus.hpp"
#include "platform/DesktopEntries.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UnicodeText.hpp"
#include "quorvokit/QuorvoSignIn.hpp"

namespace halvo {

using platform::DBusError;
using platform::DBusErrorCode;
using platform::DBusValue;

namespace {
// How long a launch waits for the session bus to greet it: a bus that works does in
// milliseconds, and the notch is not drawn until it has or this passed. A bus that greeted
// is there: its answer about the name is waited for up to kClaimLimit.
constexpr std::chrono::milliseconds kGreetingLimit{250};
constexpr std::chrono::milliseconds kClaimLimit{5000};
// How long a second launch waits for the running Halvo to take its URLs or reopen.
constexpr std::chrono::milliseconds kForwardLimit{5000};
}  // namespace

bool isPasswordsURL(std::string_view url) {
  auto parts = quorvo::splitUrl(url);
  if (!parts || parts->scheme.empty() || !parts->host) return false;
  return platform::asciiLowered(parts->scheme) == "halvo" && platform::asciiLowered(*parts->host) == "passwords";
}

// The text before the first colon must start with a letter and hold only letters, digits, '+', '-'
// and '.', so "/tmp/a:b" and "--name:x" are turned away before splitUrl() has to parse anything.
bool looksLikeURL(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  // The cast matters: isalpha and isalnum are undefined for negative values, which a plain char
  // outside ASCII can have. text[0] exists because the colon is at index 1 or later.
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return quorvo::splitUrl(text).has_value();
}

std::vector<std::string> urlArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> urls;
  // Index 0 is the program's own name.
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (looksLikeURL(arguments[i])) urls.push_back(arguments[i]);
  return urls;
}

void UrlRouter::routeOpenedURLs(const std::vector<std::string>& given) const {
  std::vector<std::string> urls;
  for (const auto& url : given) {
    if (platform::isValidUTF8(url)) urls.push_back(url);
    else if (log) log(std::string(kRefusedLinkLine));
  }
  // Two passes keep the order: for a sign-in return followed by a passwords link, the passwords
  // action is still queued first. A URL that matches neither test is dropped without a log line.
  for (const auto& url : urls) {
    if (!isPasswordsURL(url)) continue;
    // Copies, so the queued work does not depend on the router still existing. The opener is asked
    // for its hook only when the work runs, so it answers for that moment and not for when the
    // link arrived.
    post([openPasswords = openPasswords, log = log] {
      auto hook = openPasswords ? openPasswords() : std::function<bool()>{};
      if (hook && hook()) return;
      if (log) log("Halvo Passwords: halvo://passwords did not open the screen (no notch is on a screen)");
    });
  }
  for (const auto& url : urls) {
    if (!quorvo::signin::isAuthCallback(url)) continue;
    post([handle = handleSignInReturn, url] {
      if (handle) handle(url);
    });
  }
}

ApplicationObject::ApplicationObject(platform::DBus& bus, Actions actions) {
  served_ = bus.serve(kApplicationObjectPath, [actions = std::move(actions)](const platform::DBusMessage& call)
                                                  -> platform::Result<std::vector<DBusValue>, DBusError> {
    auto invalid = [&](std::string what) {
      return std::unexpected(DBusError{DBusErrorCode::remote, platform::dbus_names::kInvalidArgs, std::move(what)});
    };
    if (call.interface == "org.freedesktop.DBus.Introspectable" && call.member == "Introspect")
      return std::vector<DBusValue>{std::string(
          "<node><interface name=\"org.freedesktop.Application\">"
          "<method name=\"Activate\"><arg type=\"a{sv}\" direction=\"in\"/></method>"
          "<method name=\"Open\"><arg type=\"as\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/></method>"
          "</interface></node>")};
    // D-Bus lets a call leave its interface out, so an empty one is accepted and the member name
    // alone decides.
    if (call.interface != kApplicationInterface && !call.interface.empty())
      return std::unexpected(DBusError{DBusErrorCode::remote, platform::dbus_names::kUnknownMethod,
                                       call.interface + "." + call.member});
    const auto signature = call.signature();
    if (call.member == "Activate") {
      if (signature != "a{sv}") return invalid("Activate takes a{sv}, not " + signature);
      if (actions.activate) actions.activate();
      return std::vector<DBusValue>{};
    }
    if (call.member == "Open") {
      if (signature != "asa{sv}") return invalid("Open takes as a{sv}, not " + signature);
      std::vector<std::string> urls;
      // The signature check above guarantees that an array comes first, so args[0] and the array
      // pointer are used unchecked. Items that are not URLs are skipped, and open may get an empty
      // list.
      for (const auto& item : call.args[0].as<DBusValue::Array>()->items)
        if (auto text = item.text(); text && looksLikeURL(*text)) urls.push_back(*text);
      if (actions.open) actions.open(std::move(urls));
      return std::vector<DBusValue>{};
    }
    return std::unexpected(DBusError{DBusErrorCode::remote, platform::dbus_names::kUnknownMethod, call.member});
  });
}

ApplicationObject::~ApplicationObject() = default;

std::string schemeHandlerEntry(const std::filesystem::path& executable) {
  return "[Desktop Entry]\nType=Application\nName=Halvo\nNoDisplay=true\nExec=" + platform::execQuoted(executable.string()) +
         " %u\nMimeType=x-scheme-handler/halvo;\n";
}

platform::Result<void, platform::FileError> writeSchemeHandlerEntry(const std::filesystem::path& folder,
                                                                   const std::filesystem::path& executable) {
  using platform::FileError;
  const auto file = folder / "halvo.desktop";
  const auto wanted = schemeHandlerEntry(executable);
  // A file that is missing or cannot be read counts as different and is written.
  if (auto now = platform::readFile(file); now && platform::stringOf(*now) == wanted) return {};
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(FileError{FileError::Step::makeFolder, folder, ec});
  const auto bytes = platform::bytesOf(wanted);
  if (auto w = platform::writeDurably(file, platform::view(bytes)); !w)
    return std::unexpected(FileError{FileError::Step::write, file, w.error()});
  return {};
}

InstanceClaim claimSingleInstance(platform::RunLoop& loop, platform::DBus& bus,
                                  const std::vector<std::string>& arguments,
                                  const std::function<void(const std::string&)>& log) {
  std::optional<platform::Result<platform::DBusNameReply, DBusError>> claimed;
  auto pending = bus.requestName(kApplicationBusName, [&](auto r) { claimed = std::move(r); });
  loop.runUntil([&] { return claimed.has_value() || !bus.uniqueName().empty(); }, kGreetingLimit);
  // A non-empty unique name means the bus has greeted. Without it the launch goes on after 250 ms;
  // with it the name may take up to 5000 ms more, because giving up early could let two instances
  // run.
  if (!claimed && !bus.uniqueName().empty()) loop.runUntil([&] { return claimed.has_value(); }, kClaimLimit);
  if (!claimed || !*claimed) {
    log("Halvo: the session bus did not answer for " + std::string(kApplicationBusName) + " (" +
        (claimed ? claimed->error().sentence() : std::string("no answer")) + "); running without the one-instance check");
    return InstanceClaim::noBus;
  }
  if (**claimed == platform::DBusNameReply::primaryOwner || **claimed == platform::DBusNameReply::alreadyOwner)
    return InstanceClaim::primary;
  // Another halvo runs: it gets the URLs, or a reopen. A link it would refuse is refused
  // here, as it would say, and never sent.
  std::vector<std::string> urls;
  std::size_t refused = 0;
  for (auto& url : urlArguments(arguments)) {
    if (platform::isValidUTF8(url)) {
      urls.push_back(std::move(url));
    } else {
      ++refused;
      log(std::string(kRefusedLinkLine));
    }
  }
  // With only refused links there is nothing to send, and falling through would send Activate and
  // reopen the other instance. The caller still gets forwarded.
  if (urls.empty() && refused > 0) return InstanceClaim::forwarded;
  platform::DBusCall call{kApplicationBusName, kApplicationObjectPath, kApplicationInterface, "Activate",
                          {DBusValue::dictionary({})}};
  if (!urls.empty()) {
    std::vector<DBusValue> items(urls.begin(), urls.end());
    call.member = "Open";
    call.args = {DBusValue::array("s", std::move(items)), DBusValue::dictionary({})};
  }
  std::optional<platform::DBus::Reply> reply;
  auto sent = bus.call(call, kForwardLimit, [&](platform::DBus::Reply r) { reply = std::move(r); });
  // Waits 500 ms past the call's own limit, so a timeout can arrive as a reply with its error text
  // rather than as no answer.
  loop.runUntil([&] { return reply.has_value(); }, kForwardLimit + std::chrono::milliseconds(500));
  if (!reply || !*reply) {
    log("Halvo: another Halvo runs but did not take the " + call.member + " (" +
        (reply ? reply->error().sentence() : std::string("no answer")) + ")");
    return InstanceClaim::forwardFailed;
  }
  log("Halvo: handed " + (urls.empty() ? std::string("a reopen") : std::to_string(urls.size()) + " URL(s)") +
      " to the Halvo that already runs");
  return InstanceClaim::forwarded;
}

}  // namespace halvo
