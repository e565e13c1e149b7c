/*
 * Turns host records into display text and ssh commands, and converts the saved profile list to
 * and from JSON. Each command comes in two forms built from the same parts: a line quoted for a
 * shell, and an argument vector left unquoted. HostEntry answers from whichever of its three
 * sources it holds. Encoding leaves unset optional fields out, and decoding keeps the defaults for
 * them, so the two must agree on keys and spellings. No function here keeps state between calls.
 */
#include "features/hosts/HostRecords.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// A word made only of these characters goes into a command bare. The tilde is among them, so a
// plain ~/.ssh/id stays open to the shell's home expansion.
constexpr std::string_view kSafe = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-@:/~";

std::string quoteEach(std::string_view w) {
  std::string out;
  for (char c : w) {
    // Nothing can be escaped inside single quotes, so this closes the quote, adds an escaped one
    // and reopens: it's becomes it'\''s. The caller supplies the outer pair.
    if (c == '\'') out.append("'\\''");
    else out.push_back(c);
  }
  return out;
}

std::string target(const std::string& user, const std::string& host) {
  if (user.empty()) return host;
  std::string t = user;
  t.append("@").append(host);
  return t;
}

}  // namespace

std::string SSHProfile::shellQuoted(std::string_view word) {
  if (word.find_first_not_of(kSafe) == std::string_view::npos) return std::string(word);
  std::string out;
  // A shell does not expand a quoted tilde, so the ~/ stays outside: ~/my key becomes ~/'my key'.
  if (word.starts_with("~/")) {
    out.append("~/'").append(quoteEach(word.substr(2))).append("'");
  } else {
    out.append("'").append(quoteEach(word)).append("'");
  }
  return out;
}

std::string_view SSHProfile::toString(Auth auth) {
  switch (auth) {
    case Auth::agent: return "agent";
    case Auth::key: return "key";
    case Auth::password: return "password";
  }
  return "agent";
}

// Accepts exactly the spellings toString writes, case included; a renamed one would make
// decodeProfiles refuse lists saved earlier.
std::optional<SSHProfile::Auth> SSHProfile::authFrom(std::string_view raw) {
  if (raw == "agent") return Auth::agent;
  if (raw == "key") return Auth::key;
  if (raw == "password") return Auth::password;
  return std::nullopt;
}

std::string SSHProfile::address() const {
  std::string a = target(user, host);
  if (port != 22) a.append(":").append(std::to_string(port));
  return a;
}

// Gives a port from 1 to 65535, or nothing for text that is empty, signed below zero, mixed with
// other characters or too large. "+22" gives 22, while "80a" and "70000" give nothing.
std::optional<int> SSHProfile::portSpelled(std::string_view text) {
  // Spaces of any width (a full-width one an input method types) and tabs off both ends.
  text = platform::trimmedOfSpaces(text);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  // std::from_chars refuses a leading plus, so the sign is taken off by hand.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Only digits may follow the sign. Without this test from_chars would take a second minus, and
  // "--5" would come out as 5.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A run of digits too long for long long is reported through ec and ends here, before the range
  // test.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<int>(value);
}

// Falls back to 22 for whatever portSpelled refuses, so a caller that must tell a mistake from a
// real 22 needs portSpelled.
int SSHProfile::portFromText(std::string_view text) { return portSpelled(text).value_or(22); }

std::string SSHProfile::sshCommand() const {
  std::string c = "ssh";
  if (port != 22) c.append(" -p ").append(std::to_string(port));
  if (auth == Auth::key && !keyPath.empty()) c.append(" -i ").append(shellQuoted(keyPath));
  c.append(" ").append(shellQuoted(target(user, host)));
  return c;
}

// Same parts as sshCommand, but each element is one literal argument. Quoting here would put the
// quote marks into the path or host itself.
std::vector<std::string> SSHProfile::sshArguments(std::string_view home) const {
  std::vector<std::string> argv{"ssh"};
  if (port != 22) {
    argv.emplace_back("-p");
    argv.push_back(std::to_string(port));
  }
  if (auth == Auth::key && !keyPath.empty()) {
    argv.emplace_back("-i");
    // No shell expands the tilde in an argument vector, so home replaces it. Dropping one
    // character keeps the slash: ~/k with /home/x gives /home/x/k.
    if (keyPath.starts_with("~/")) {
      std::string path(home);
      path.append(keyPath.substr(1));
      argv.push_back(std::move(path));
    } else {
      argv.push_back(keyPath);
    }
  }
  argv.push_back(target(user, host));
  return argv;
}

// ssh reads a target that starts with a dash as an option, and shell quoting doesn't change that,
// since the shell removes the quotes. The user counts too because it comes first in the target.
bool SSHProfile::startsWithDash() const { return host.starts_with('-') || user.starts_with('-'); }

std::string SSHConfigHost::detail() const {
  // Without a host name the alias stands alone, even when a user or port is set.
  if (!hostName) return alias;
  std::string d = user ? *user + "@" : std::string();
  d.append(*hostName);
  if (port && *port != 22) d.append(" \u00b7 ").append(std::to_string(*port));
  return d;
}

std::string teamTargetWord(const TeamHost& h) {
  if (!h.user) return h.host;
  std::string t = *h.user;
  t.append("@").append(h.host);
  return t;
}

std::string teamSSHCommand(const TeamHost& h) {
  std::string c = "ssh";
  if (h.port && *h.port != 22) c.append(" -p ").append(std::to_string(*h.port));
  c.append(" ").append(SSHProfile::shellQuoted(teamTargetWord(h)));
  return c;
}

std::vector<std::string> teamSSHArguments(const TeamHost& h) {
  std::vector<std::string> argv{"ssh"};
  if (h.port && *h.port != 22) {
    argv.emplace_back("-p");
    argv.push_back(std::to_string(*h.port));
  }
  argv.push_back(teamTargetWord(h));
  return argv;
}

// The prefixes keep a config alias and a team id of the same text apart: "web" gives
// ssh-config:web or team:web.
std::string HostEntry::id() const {
  if (auto* p = profile()) return p->id.toString();
  std::string out;
  if (auto* c = config()) return out.append("ssh-config:").append(c->alias);
  // With profile and config ruled out, the entry is taken to be a team host, so team() is
  // dereferenced untested.
  return out.append("team:").append(team()->id);
}

std::string HostEntry::displayName() const {
  if (auto* p = profile()) return p->name.empty() ? p->host : p->name;
  if (auto* c = config()) return c->alias;
  return team()->label;
}

std::string HostEntry::address() const {
  if (auto* p = profile()) return p->address();
  if (auto* c = config()) return c->detail();
  return team()->sshTarget();
}

// hostTerminal matches these strings exactly, so changing one makes values stored under the old
// spelling resolve to nothing.
std::string_view rawValue(HostTerminal t) {
  switch (t) {
    case HostTerminal::terminal: return "com.apple.Terminal";
    case HostTerminal::iterm: return "com.googlecode.iterm2";
    case HostTerminal::ghostty: return "com.mitchellh.ghostty";
    case HostTerminal::tabby: return "org.tabby";
    case HostTerminal::warp: return "dev.warp.Warp-Stable";
  }
  return "com.apple.Terminal";
}

std::string_view name(HostTerminal t) {
  switch (t) {
    case HostTerminal::terminal: return "Terminal";
    case HostTerminal::iterm: return "iTerm2";
    case HostTerminal::ghostty: return "Ghostty";
    case HostTerminal::tabby: return "Tabby";
    case HostTerminal::warp: return "Warp";
  }
  return "Terminal";
}

std::optional<HostTerminal> hostTerminal(std::string_view raw) {
  // Searching the list through rawValue keeps one table for both directions; a terminal left out
  // of kAllHostTerminals is never found.
  for (auto t : kAllHostTerminals)
    if (rawValue(t) == raw) return t;
  return std::nullopt;
}

std::string unavailableNote(HostTerminal t) {
  std::string note(name(t));
  return note.append(" isn't installed");
}

// ---- hosts.json -------------------------------------------------------------------

std::string encodeProfiles(const std::vector<SSHProfile>& profiles) {
  // The ordered variant writes keys in the order they are set below; plain nlohmann::json would
  // sort them.
  auto list = nlohmann::ordered_json::array();
  for (const auto& p : profiles) {
    nlohmann::ordered_json o;
    o["id"] = p.id.toString();
    o["name"] = p.name;
    o["host"] = p.host;
    o["user"] = p.user;
    o["port"] = p.port;
    o["auth"] = std::string(SSHProfile::toString(p.auth));
    o["keyPath"] = p.keyPath;
    if (p.terminalID) o["terminalID"] = *p.terminalID;
    if (p.lastUsedAt) o["lastUsedAt"] = *p.lastUsedAt;
    list.push_back(std::move(o));
  }
  // By default dump throws on a string that isn't valid UTF-8; with replace, the bad bytes become
  // replacement characters and the list is still written.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

using Decoded = platform::Result<SSHProfile, ProfilesDecodeError>;

using K = ProfilesDecodeError::Kind;

// A missing key and an explicit null both give nullptr, so either one leaves the profile's default
// in place. The pointer is into o and lives no longer than it.
const nlohmann::json* field(const nlohmann::json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  return &*it;
}

// A string field into `out`; false when it holds another type.
bool text(const nlohmann::json& o, const char* key, std::string& out) {
  const auto* v = field(o, key);
  if (!v) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool wholeInt(const nlohmann::json& v) {
  if (!v.is_number_integer()) return false;
  // The parser stores non-negative integers as unsigned, so they are compared unsigned; read as
  // int64, a value above its range would turn negative and could slip through. 2147483648 is
  // refused, and so is 22.0, which is a float.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  const auto n = v.get<std::int64_t>();
  return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
}

// Builds one profile over SSHProfile's defaults and stops at the first field that is wrong, naming
// its key and the host's index. Unknown keys are ignored.
Decoded decodeOne(const nlohmann::json& o, std::size_t index) {
  const auto refused = [index](K kind, std::string key = {}, std::string value = {}) {
    return std::unexpected(ProfilesDecodeError{kind, index, std::move(key), std::move(value)});
  };
  if (!o.is_object()) return refused(K::hostNotAnObject);
  SSHProfile p;
  if (const auto* v = field(o, "id")) {
    if (!v->is_string()) return refused(K::notAString, "id");
    auto id = platform::Uuid::parse(v->get<std::string>());
    if (!id) return refused(K::notAUUID, "id", v->get<std::string>());
    p.id = *id;
  }
  for (auto [key, out] : {std::pair{"name", &p.name}, {"host", &p.host}, {"user", &p.user}, {"keyPath", &p.keyPath}})
    if (!text(o, key, *out)) return refused(K::notAString, key);
  if (const auto* v = field(o, "port")) {
    if (!wholeInt(*v)) return refused(K::notAWholeNumber, "port");
    p.port = static_cast<int>(v->get<std::int64_t>());
  }
  if (const auto* v = field(o, "auth")) {
    if (!v->is_string()) return refused(K::notAString, "auth");
    auto auth = SSHProfile::authFrom(v->get<std::string>());
    if (!auth) return refused(K::unknownAuth, "auth", v->get<std::string>());
    p.auth = *auth;
  }
  if (const auto* v = field(o, "terminalID")) {
    if (!v->is_string()) return refused(K::notAString, "terminalID");
    p.terminalID = v->get<std::string>();
  }
  if (const auto* v = field(o, "lastUsedAt")) {
    if (!v->is_number() || !std::isfinite(v->get<double>())) return refused(K::notANumber, "lastUsedAt");
    p.lastUsedAt = v->get<double>();
  }
  return p;
}

}  // namespace

std::string ProfilesDecodeError::sentence() const {
  // The index counts from zero, so a bad port in the first entry reads: host 0: "port" is not a
  // whole number.
  const std::string at = "host " + std::to_string(host);
  const std::string field = at + ": \"" + key + "\"";
  switch (kind) {
    case Kind::notJSON: return "the file is not JSON";
    case Kind::notAnArray: return "the file is not a JSON array";
    case Kind::hostNotAnObject: return at + " is not an object";
    case Kind::notAString: return field + " is not a string";
    case Kind::notAUUID: return field + " " + platform::quotedName(value) + " is not a UUID";
    case Kind::notAWholeNumber: return field + " is not a whole number";
    case Kind::unknownAuth: return field + " " + platform::quotedName(value) + " is not agent, key or password";
    case Kind::notANumber: return field + " is not a number";
  }
  return {};
}

platform::Result<std::vector<SSHProfile>, ProfilesDecodeError> decodeProfiles(std::string_view json) {
  // With exceptions turned off, malformed text, empty text included, comes back as a discarded
  // value, which must be tested before any other use.
  const auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(ProfilesDecodeError{ProfilesDecodeError::Kind::notJSON, 0, {}, {}});
  if (!doc.is_array()) return std::unexpected(ProfilesDecodeError{ProfilesDecodeError::Kind::notAnArray, 0, {}, {}});
  std::vector<SSHProfile> out;
  out.reserve(doc.size());
  for (std::size_t i = 0; i < doc.size(); ++i) {
    auto one = decodeOne(doc[i], i);
    // One refused host refuses the whole list, so a caller never gets a shortened list that it
    // might save over the full one. An empty array is a valid, empty list.
    if (!one) return std::unexpected(one.error());
    out.push_back(std::move(*one));
  }
  return out;
}

}  // namespace halvo
