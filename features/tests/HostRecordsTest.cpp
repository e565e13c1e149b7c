/*
 * Pins the host value types and the text and JSON forms they turn into. Small builders and tables
 * of cases feed pure functions, and the results are compared with literal strings, so a change to
 * quoting, wording or key order shows up here. One group follows a profile from its fields to its
 * address, its shell line and its argument list. Another sends profiles through encodeProfiles and
 * decodeProfiles, including input that must be refused as a whole. No state is shared between
 * tests.
 */
#include "features/hosts/HostRecords.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace halvo {
namespace {

// Leaves name, terminalID and lastUsedAt at their defaults; a test that depends on one of these,
// or on a known id, sets it on the returned profile.
SSHProfile profile(std::string user, std::string host, int port, SSHProfile::Auth auth = SSHProfile::Auth::agent,
                   std::string key = "") {
  SSHProfile p;
  p.user = std::move(user);
  p.host = std::move(host);
  p.port = port;
  p.auth = auth;
  p.keyPath = std::move(key);
  return p;
}

TEST(HostRecords, AddressesAndTitles) {
  EXPECT_EQ(profile("U", "H", 2222).address(), "U@H:2222");
  EXPECT_EQ(profile("", "H", 22).address(), "H");
  EXPECT_EQ(profile("U", "H", 0).address(), "U@H:0") << "a stored port outside the range is shown as it is";
  EXPECT_EQ(HostEntry{profile("", "H", 22)}.displayName(), "H") << "an empty name: the host";

  struct Case {
    SSHConfigHost host;
    const char* detail;
  };
  // The alias stands alone when nothing else is set. Port 22 is dropped as the default, so U, N
  // and 22 give "U@N", while 2022 is appended after a middle dot, with or without a user.
  const Case cases[] = {
      {{"a", std::nullopt, std::nullopt, std::nullopt}, "a"},
      {{"a", "N", "U", 22}, "U@N"},
      {{"a", "N", "U", 2022}, "U@N \u00b7 2022"},
      {{"a", "N", std::nullopt, 2022}, "N \u00b7 2022"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.host.detail(), c.detail);

  // Both entries display as "prod", so the inequality must come from the kind of host they hold.
  // The id carries that too: configured and team ids have a prefix, a saved one has none.
  const HostEntry saved{[] {
    auto p = profile("", "prod", 22);
    p.name = "prod";
    return p;
  }()};
  const HostEntry configured{SSHConfigHost{"prod", {}, {}, {}}};
  EXPECT_NE(saved, configured);
  EXPECT_NE(saved.id(), configured.id());
  EXPECT_EQ(configured.id(), "ssh-config:prod");
  // The extra parentheses are needed because the preprocessor would split the macro's arguments at
  // the commas inside the braces.
  EXPECT_EQ((HostEntry{TeamHost{"b1", "Build", "h", "ci", 2222}}.id()), "team:b1");
  EXPECT_EQ(saved.id().find(':'), std::string::npos) << "the UUID form never collides with the others";
}

TEST(HostRecords, PortFromText) {
  struct Case {
    const char* text;
    int port;
  };
  // Surrounding spaces and one leading plus are accepted, then the whole rest must be a number
  // from 1 to 65535. Anything else falls back to 22: 65536 is one too high, "22a" and "2 2" have
  // leftovers, and the twenty-digit value must not wrap round into the range.
  const Case cases[] = {{" 2222\t", 2222}, {"+2222", 2222}, {"70000", 22}, {"", 22}, {"0", 22},
                        {"65535", 65535}, {"65536", 22}, {"1", 1}, {"22a", 22}, {"-5", 22},
                        {"99999999999999999999", 22}, {"+", 22}, {"2 2", 22},
                        {"\u00a02222\u3000", 2222}, {"\u30002222", 2222}};  // spaces of any width
  for (const auto& c : cases) EXPECT_EQ(SSHProfile::portFromText(c.text), c.port) << c.text;
}

TEST(HostRecords, ShellQuoting) {
  struct Case {
    const char* word;
    const char* quoted;
  };
  // A word with only plain characters stays bare, and an empty one stays empty. Otherwise it is
  // wrapped in single quotes, where $(reboot) is just text. An inner quote closes the quoting,
  // adds \' and reopens it, so it's becomes 'it'\''s'. A leading ~/ stays outside the quotes
  // because a shell doesn't expand a quoted tilde.
  const Case cases[] = {
      {"u@host.example:22/~x", "u@host.example:22/~x"},
      {"", ""},
      {"my host", "'my host'"},
      {"it's", "'it'\\''s'"},
      {"~/My Keys/id", "~/'My Keys/id'"},
      {"~/.ssh/id ed", "~/'.ssh/id ed'"},
      {"$(reboot)", "'$(reboot)'"},
      {"caf\u00e9", "'caf\u00e9'"},
  };
  for (const auto& c : cases) EXPECT_EQ(SSHProfile::shellQuoted(c.word), c.quoted) << c.word;
}

TEST(HostRecords, CommandLineAndItsArgv) {
  // The same profile in two forms: the command is text for a shell to parse, so the key path is
  // quoted and keeps its tilde. The arguments bypass a shell, so the tilde is replaced by the
  // given home and the space needs no quotes.
  const auto p = profile("u", "h", 2222, SSHProfile::Auth::key, "~/.ssh/id ed");
  EXPECT_EQ(p.sshCommand(), "ssh -p 2222 -i ~/'.ssh/id ed' u@h");
  EXPECT_EQ(p.sshArguments("/home/ada"),
            (std::vector<std::string>{"ssh", "-p", "2222", "-i", "/home/ada/.ssh/id ed", "u@h"}));

  const auto plain = profile("", "it's here", 22, SSHProfile::Auth::agent, "~/unused");
  EXPECT_EQ(plain.sshCommand(), "ssh 'it'\\''s here'") << "agent auth never names a key";
  EXPECT_EQ(plain.sshArguments("/home/ada"), (std::vector<std::string>{"ssh", "it's here"}))
      << "one argument, quotes and spaces kept";

  // An empty string and nullopt differ for a team host's user: "" still writes the @, while
  // nullopt gives the bare host. Port 22 adds no -p here either.
  EXPECT_EQ(teamSSHCommand(TeamHost{"t", "T", "h", "", 2200}), "ssh -p 2200 @h") << "an empty user is still a user";
  EXPECT_EQ(teamSSHArguments(TeamHost{"t", "T", "h", std::nullopt, 22}), (std::vector<std::string>{"ssh", "h"}));

  // Both fields count because either can open the target: the host when the user is empty,
  // otherwise the user. ssh would read a target with a leading dash as an option. A dash further
  // in, as in h-1, is fine.
  EXPECT_TRUE(profile("", "-oProxyCommand=x", 22).startsWithDash());
  EXPECT_TRUE(profile("-oProxyCommand=x", "h", 22).startsWithDash());
  EXPECT_FALSE(profile("u", "h-1", 22).startsWithDash());
}

TEST(HostRecords, Terminals) {
  std::vector<std::string> names;
  // Each raw value must lead back to its own terminal, since that string is what a profile stores
  // as terminalID. The collected names also fix the order of the list.
  for (auto t : kAllHostTerminals) {
    names.emplace_back(name(t));
    EXPECT_EQ(hostTerminal(rawValue(t)), t);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Terminal", "iTerm2", "Ghostty", "Tabby", "Warp"}));
  EXPECT_EQ(rawValue(HostTerminal::terminal), "com.apple.Terminal");
  EXPECT_EQ(rawValue(HostTerminal::warp), "dev.warp.Warp-Stable");
  EXPECT_EQ(hostTerminal("com.example.unknown"), std::nullopt);
  EXPECT_EQ(unavailableNote(HostTerminal::ghostty), "Ghostty isn't installed");
}

TEST(HostsJson, WritesEveryKeyInOrderAndOptionalOnesOnlyWhenSet) {
  auto p = profile("u", "h", 2222, SSHProfile::Auth::password);
  // A fixed id makes the whole output comparable. It is parsed from lower case and written in
  // upper case.
  p.id = *platform::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  p.name = "n";
  std::string json = encodeProfiles({p});
  EXPECT_EQ(json,
            R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","host":"h","user":"u","port":2222,)"
            R"("auth":"password","keyPath":""}])");
  p.terminalID = "org.tabby";
  // Counted in seconds from the start of 2001 UTC: 9131 days of 86400 seconds make 788918400. The
  // half second is exact in a double, so the equality check after the round trip holds.
  p.lastUsedAt = 788918400.5;  // 2026-01-01 00:00:00.5 UTC
  json = encodeProfiles({p});
  EXPECT_NE(json.find(R"("keyPath":"","terminalID":"org.tabby","lastUsedAt":788918400.5})"), std::string::npos) << json;
  auto back = decodeProfiles(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, std::vector<SSHProfile>{p});
}

TEST(HostsJson, ReadsMissingAndNullKeysAsDefaults) {
  // Covers three cases at once: absent keys, keys present but null, and an unknown key that is
  // ignored on reading.
  auto read = decodeProfiles(R"([{"host":"H","terminalID":null,"port":null,"extra":{"kept":false}}])");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  const auto& p = read->front();
  EXPECT_EQ(p.host, "H");
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(p.port, 22);
  EXPECT_EQ(p.auth, SSHProfile::Auth::agent);
  EXPECT_FALSE(p.terminalID);
  EXPECT_FALSE(p.lastUsedAt);
  const auto written = nlohmann::json::parse(encodeProfiles(*read));
  // The seven are id, name, host, user, port, auth and keyPath.
  EXPECT_EQ(written[0].size(), 7u) << "every always-written key, no optional ones, no unknown ones: " << written.dump();
  EXPECT_EQ(decodeProfiles("[]").value(), std::vector<SSHProfile>{});
  auto two = decodeProfiles(R"([{"host":"a"},{"host":"b"}])");
  ASSERT_TRUE(two);
  EXPECT_NE((*two)[0].id, (*two)[1].id) << "each missing id is a fresh one";
}

TEST(HostsJson, RefusesTheWholeFileOnABadValue) {
  // The reason is what the log line says of the file.
  const struct {
    const char* json;
    const char* reason;
  } bad[] = {
      {"", "the file is not JSON"},
      {"[", "the file is not JSON"},
      {"{}", "the file is not a JSON array"},
      {R"([{"host":"h"},5])", "host 1 is not an object"},
      {R"([{"auth":"Password"}])", "host 0: \"auth\" \u2039Password\u203A is not agent, key or password"},
      {R"([{"auth":"telnet"}])", "host 0: \"auth\" \u2039telnet\u203A is not agent, key or password"},
      {R"([{"auth":1}])", "host 0: \"auth\" is not a string"},
      {R"([{"port":"22"}])", "host 0: \"port\" is not a whole number"},
      {R"([{"port":22.5}])", "host 0: \"port\" is not a whole number"},
      {R"([{"port":99999999999}])", "host 0: \"port\" is not a whole number"},
      {R"([{"id":"not-a-uuid"}])", "host 0: \"id\" \u2039not-a-uuid\u203A is not a UUID"},
      {R"([{"id":7}])", "host 0: \"id\" is not a string"},
      {R"([{"host":"a"},{"host":["h"]}])", "host 1: \"host\" is not a string"},
      {R"([{"lastUsedAt":"yesterday"}])", "host 0: \"lastUsedAt\" is not a number"},
      {R"([{"terminalID":2}])", "host 0: \"terminalID\" is not a string"},
      {"[{\"host\":\"\xff\"}]", "the file is not JSON"},
  };
  // One bad value refuses the list, even after a good host, and the index in the reason counts
  // from 0. Matching of auth is case-sensitive, and 99999999999 is refused rather than cut down to
  // fit. The lone \xff byte isn't UTF-8, so parsing fails before any host is looked at.
  for (const auto& c : bad) {
    auto read = decodeProfiles(c.json);
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error().sentence(), c.reason) << c.json;
  }
  // Decoding is looser about ports than portFromText: a stored 0 is kept as 0, while the typed
  // text "0" becomes 22.
  auto lower = decodeProfiles(R"([{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","port":0}])");
  ASSERT_TRUE(lower) << "either case of id, any whole port";
  EXPECT_EQ(lower->front().port, 0);
}

}  // namespace
}  // namespace halvo
