#pragma once
// The records of the SSH hosts: a saved host and its hosts.json form, a host named in the
// user's ssh configuration, a team's host, the row that merges them, the terminals a host
// opens in and the feedback line under a row after a connect.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "features/agents/TeamRules.hpp"
#include "platform/Result.hpp"
#include "platform/Uuid.hpp"
#include "platform/Clock.hpp"

namespace halvo {

using platform::kSecondsFrom1970To2001;  // the file counts dates from 2001

struct SSHProfile {
  enum class Auth { agent, key, password };
  static std::string_view toString(Auth auth);
  static std::optional<Auth> authFrom(std::string_view raw);

  platform::Uuid id = platform::Uuid::random();
  std::string name{};
  std::string host{};
  std::string user{};
  int port = 22;
  Auth auth = Auth::agent;
  std::string keyPath{};
  std::optional<std::string> terminalID{};
  std::optional<double> lastUsedAt{};  // seconds since 2001-01-01 UTC
  bool operator==(const SSHProfile&) const = default;

  // Quotes one word for a POSIX shell: unchanged when every character is safe,
  // "~/'rest'" for a word under the home folder, else in single quotes.
  static std::string shellQuoted(std::string_view word);

  // "user@host:port", without the user when empty and the port when 22.
  std::string address() const;
  // The port field's text: a whole number in 1...65535, else 22.
  static int portFromText(std::string_view text);
  // The port the text spells itself (trimmed, signed, 1 to 65,535), absent where 22 stands in.
  static std::optional<int> portSpelled(std::string_view text);
  // The Keychain account of the host's password.
  std::string passwordAccount() const { return "host-" + id.toString(); }
  // The command line for the clipboard: "ssh -p 2222 -i ~/'My Keys/id' u@h".
  std::string sshCommand() const;
  // The same words as argv, no shell in between: a leading "~/" of the key path becomes
  // `home`.
  std::vector<std::string> sshArguments(std::string_view home) const;
  // A host or user that begins with "-" would reach ssh as an option.
  bool startsWithDash() const;
};

struct SSHConfigHost {
  std::string alias{};
  std::optional<std::string> hostName{};
  std::optional<std::string> user{};
  std::optional<int> port{};
  bool operator==(const SSHConfigHost&) const = default;
  // The second line of the row: "user@hostName · port", or the alias without a HostName.
  std::string detail() const;
};

// A team host's command line and its argv (user@host when a user is given, even empty).
std::string teamSSHCommand(const TeamHost& host);
std::vector<std::string> teamSSHArguments(const TeamHost& host);
// user@host, or the host when no user is given: what a team row would pass to ssh.
std::string teamTargetWord(const TeamHost& host);

// One row of the merged list.
struct HostEntry {
  enum class Origin { halvo, config, team };
  std::variant<SSHProfile, SSHConfigHost, TeamHost> value;
  bool operator==(const HostEntry&) const = default;

  Origin origin() const { return static_cast<Origin>(value.index()); }
  const SSHProfile* profile() const { return std::get_if<SSHProfile>(&value); }
  const SSHConfigHost* config() const { return std::get_if<SSHConfigHost>(&value); }
  const TeamHost* team() const { return std::get_if<TeamHost>(&value); }
  // The profile's UUID, "ssh-config:" + alias, or "team:" + the team host's id.
  std::string id() const;
  // The row title: the name (else the host), the alias, or the team's label.
  std::string displayName() const;
  // The row's address line.
  std::string address() const;
};

// The terminals a host opens in, in the order every picker shows them. The raw values are
// what hosts.json and "hostsDefaultTerminal" store.
enum class HostTerminal { terminal, iterm, ghostty, tabby, warp };
inline constexpr HostTerminal kAllHostTerminals[] = {HostTerminal::terminal, HostTerminal::iterm,
                                                     HostTerminal::ghostty, HostTerminal::tabby, HostTerminal::warp};
std::string_view rawValue(HostTerminal t);
std::string_view name(HostTerminal t);
std::optional<HostTerminal> hostTerminal(std::string_view raw);
// "Ghostty isn't installed"
std::string unavailableNote(HostTerminal t);

namespace HostsReading {
struct Feedback {
  std::string text;
  bool isFailure = false;
  bool operator==(const Feedback&) const = default;
};
}  // namespace HostsReading

// hosts.json: a JSON array of saved hosts, keys in a fixed order, written compactly.
std::string encodeProfiles(const std::vector<SSHProfile>& profiles);
// What in hosts.json does not read: the file's form, or which host's field and why.
struct ProfilesDecodeError {
  enum class Kind { notJSON, notAnArray, hostNotAnObject, notAString, notAUUID, notAWholeNumber, unknownAuth, notANumber } kind;
  std::size_t host = 0;  // counted from 0
  std::string key;       // the field
  std::string value;     // notAUUID, unknownAuth: the text found
  std::string sentence() const;  // names quoted
  bool operator==(const ProfilesDecodeError&) const = default;
};
platform::Result<std::vector<SSHProfile>, ProfilesDecodeError> decodeProfiles(std::string_view json);

}  // namespace halvo
