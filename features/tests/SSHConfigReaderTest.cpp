/*
 * Writes ssh configurations into a temporary home, reads them back and compares the hosts, log
 * lines and file stamps that result. The fixture's helpers build on each other: aliases goes
 * through hosts, which overwrites .ssh/config and calls read, and read collects what the reader
 * logs. Tests about includes also place files beside the config or call the parser directly to
 * count how deep it goes. The final test runs the same configurations through the installed ssh
 * client and compares its answers with the reader's.
 */
#include "features/hosts/SSHConfigReader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using SSHConfigReader::Result;

// A temp home with its .ssh folder.
struct ConfigHome : ::testing::Test {
  // Must stay first: home is built from dir and ssh from home, in declaration order.
  platform::testing::TempDir dir;
  fs::path home = dir.path();
  fs::path ssh = home / ".ssh";
  // Grows over all reads of one test, so a test that counts lines relies on the earlier reads
  // being silent or clears it first.
  std::vector<std::string> log;
  ConfigHome() { fs::create_directories(ssh); }
  // Replaces whatever the file held. Binary mode keeps carriage returns and invalid bytes exactly
  // as the test spells them.
  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  SSHConfigReader::Read read() {
    return SSHConfigReader::read(ssh, home, [this](const std::string& l) { log.push_back(l); });
  }
  std::vector<SSHConfigHost> hosts(const std::string& config) {
    write(ssh / "config", config);
    auto r = read();
    // A failed read is reported with its reason but doesn't stop the test; the hosts found are
    // still returned.
    EXPECT_EQ(r.result.kind, Result::Kind::hosts) << r.result.reason;
    return r.result.hosts;
  }
  std::vector<std::string> aliases(const std::string& config) {
    std::vector<std::string> out;
    for (const auto& h : hosts(config)) out.push_back(h.alias);
    return out;
  }
};

// Hosts named on one line become separate entries that share the block's values.
TEST_F(ConfigHome, HostBlocksAndTheFirstValueWins) {
  EXPECT_EQ(hosts("Host web1 web2\n  HostName N\n  User U\n"),
            (std::vector<SSHConfigHost>{{"web1", "N", "U", std::nullopt}, {"web2", "N", "U", std::nullopt}}));
  EXPECT_EQ(hosts("Host a\n User first\nHost a\n User second\n Port 2200\n"),
            (std::vector<SSHConfigHost>{{"a", std::nullopt, "first", 2200}}))
      << "a later block only fills what the first left unset";
  EXPECT_EQ(hosts("Host *\n User U\nHost a\nMatch all\n User V\n"),
            (std::vector<SSHConfigHost>{{"a", std::nullopt, std::nullopt, std::nullopt}}))
      << "neither Host * nor a Match block sets anybody's user";
  // Keywords match in any case, and the equals sign may stand with or without blanks. In a
  // HostName, %h becomes the alias and %% one percent sign, in a single pass: %%h ends as the text
  // %h, not as % followed by the alias. Ports 0 and 70000 are out of range, so b keeps no port at
  // all.
  EXPECT_EQ(hosts("host a\n HOSTNAME %h.internal-suffix\n Port=2222\nHost b\n HostName 100%%\n Port 0\n Port = 70000\n"
                  "Host c\n HostName %%h\n port\t=\t2022\n"),
            (std::vector<SSHConfigHost>{{"a", "a.internal-suffix", std::nullopt, 2222},
                                        {"b", "100%", std::nullopt, std::nullopt},
                                        {"c", "%h", std::nullopt, 2022}}));
}

TEST_F(ConfigHome, WordsQuotesAndComments) {
  struct Case {
    const char* config;
    std::vector<std::string> aliases;
  };
  // A # starts a comment only where a word would start, so a#b stays one alias. Negated names,
  // wildcards and names with a leading dash are dropped one by one, which leaves ok from its line.
  // An unclosed quote runs to the end of the line. A lone carriage return and the Unicode line
  // separator end a line just as a newline does.
  const Case cases[] = {
      {"Host \"my server\"\n", {"my server"}},
      {"Host a # comment\n", {"a"}},
      {"Host a#b\n", {"a#b"}},
      {"Host -oProxyCommand=x !bad db? ok\n", {"ok"}},
      {"Host \"open quote\n", {"open quote"}},
      {"Host \"\" b\n", {"", "b"}},
      {"  # only a comment\n\n\tHost\t x \r\n", {"x"}},
      {"Host a\rHost b\xe2\x80\xa8Host c\n", {"a", "b", "c"}},
      {"Host\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(aliases(c.config), c.aliases) << c.config;
}

TEST_F(ConfigHome, IncludesAreSortedStampedAndReadAgainWhenTouched) {
  // Written as b before a, so the expected order a, b can't come from the order of creation.
  write(ssh / "conf.d" / "b", "Host b\n");
  write(ssh / "conf.d" / "a", "Host a\n HostName from-a\n");
  // The wildcard matches this folder too; it must add no host and not fail the read.
  fs::create_directories(ssh / "conf.d" / "folder");
  write(home / "extra", "Host extra\n");
  write(ssh / "config", "Include conf.d/*\nInclude ~/extra ~/missing\nHost z\n");
  auto r = read();
  ASSERT_EQ(r.result.kind, Result::Kind::hosts);
  std::vector<std::string> got;
  for (const auto& h : r.result.hosts) got.push_back(h.alias);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "extra", "z"}));
  EXPECT_TRUE(r.stamps.contains((ssh / "conf.d").string())) << "the searched folder is watched";
  EXPECT_TRUE(r.stamps.contains((ssh / "conf.d" / "a").string()));
  EXPECT_FALSE(r.stamps.contains((home / "missing").string())) << "a pattern without wildcards that matches nothing";
  // Taking the signature of a set of stamps looks at the same paths again, so with nothing touched
  // it gives back an equal set.
  EXPECT_EQ(SSHConfigReader::signature(r.stamps), r.stamps);

  // The new text is longer as well as newer, so the file differs in size even if both writes fall
  // on the same clock tick.
  write(ssh / "conf.d" / "a", "Host a\n HostName from-a-longer\n");
  EXPECT_NE(SSHConfigReader::signature(r.stamps), r.stamps) << "a touched included file";
  write(ssh / "conf.d" / "c", "Host c\n");
  const auto again = read();
  EXPECT_NE(again.stamps.at((ssh / "conf.d").string()), r.stamps.at((ssh / "conf.d").string()))
      << "a file added to the folder changes its stamp";
}

TEST_F(ConfigHome, IncludeFollowsMatchesUntilTheLimits) {
  // An included file's Host line carries on in the including file.
  write(ssh / "inner", "Host inner\n");
  EXPECT_EQ(hosts("Include inner\nUser U\n"), (std::vector<SSHConfigHost>{{"inner", std::nullopt, "U", std::nullopt}}));

  // A file including itself: depths 0 to 16, then it stops.
  write(ssh / "self", "Include self\nHost self\n");
  int reads = 0;
  SSHConfigReader::ParseState state;
  // The type is spelled out because the lambda passes itself on to parse. The outer parse at depth
  // 0 counts as one read and follow adds 16 more, which makes 17. All of them name the same host,
  // so the state ends with one entry.
  std::function<void(std::string_view, int, SSHConfigReader::ParseState&)> follow =
      [&](std::string_view, int depth, SSHConfigReader::ParseState& s) {
        ++reads;
        SSHConfigReader::parse("Include self\nHost self\n", depth + 1, s, follow);
      };
  ++reads;
  SSHConfigReader::parse("Include self\nHost self\n", 0, state, follow);
  EXPECT_EQ(reads, 17);
  EXPECT_EQ(state.hosts.size(), 1u);
  EXPECT_EQ(aliases("Include self\n"), std::vector<std::string>{"self"});
  EXPECT_TRUE(log.empty());

  // Two self-includes would be 2^17 parses: the read stops at the file limit and says so.
  write(ssh / "config", "Include config config\nHost twice\n");
  auto r = read();
  ASSERT_EQ(r.result.kind, Result::Kind::hosts);
  EXPECT_EQ(r.result.hosts, (std::vector<SSHConfigHost>{{"twice", std::nullopt, std::nullopt, std::nullopt}}));
  // The reads before this one logged nothing, so this line is its own: the limit is reported once,
  // however many includes are still left over.
  ASSERT_EQ(log.size(), 1u);
  std::string cap = "after ";
  cap.append(std::to_string(SSHConfigReader::kMaxFilesPerRead)).append(" files");
  EXPECT_NE(log[0].find(cap), std::string::npos);

  // One under the limit reads everything: limit - 1 included files plus the config.
  for (std::size_t i = 0; i + 1 < SSHConfigReader::kMaxFilesPerRead; ++i) {
    // Counting from 1000 gives the numbers equal width, so sorting by name keeps them in numeric
    // order.
    std::string name = "f", text = "Host h";
    name.append(std::to_string(1000 + i));
    text.append(std::to_string(i)).append("\n");
    write(ssh / "many" / name, text);
  }
  log.clear();
  EXPECT_EQ(hosts("Include many/*\n").size(), SSHConfigReader::kMaxFilesPerRead - 1);
  EXPECT_TRUE(log.empty());
  // Sorts after all the f names, so this is the file left over once the config and the others have
  // used up the limit.
  write(ssh / "many" / "g-one-more", "Host last\n");
  EXPECT_EQ(hosts("Include many/*\n").size(), SSHConfigReader::kMaxFilesPerRead - 1);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(ConfigHome, ReadFailures) {
  EXPECT_EQ(read().result.kind, Result::Kind::missing);
  EXPECT_TRUE(log.empty()) << "a missing file is silent";

  // A lone \xe9 is é in Latin-1 but an incomplete sequence in UTF-8. In the main config that fails
  // the whole read.
  write(ssh / "config", "Host caf\xe9\n");
  EXPECT_EQ(read().result, (Result{Result::Kind::failed, {}, "it isn't UTF-8 text"}));
  EXPECT_EQ(log.size(), 1u);

  write(ssh / "config", "Include bad\nHost ok\n");
  // An overlong encoding of a slash, which strict UTF-8 decoding must refuse.
  write(ssh / "bad", "Host \xc0\xaf\n");
  const auto skipped = read();
  EXPECT_EQ(skipped.result.hosts, (std::vector<SSHConfigHost>{{"ok", std::nullopt, std::nullopt, std::nullopt}}))
      << "an unreadable include is skipped, the rest is read";

  fs::remove(ssh / "config");
  fs::create_symlink("loop-b", ssh / "loop-a");
  fs::create_symlink("loop-a", ssh / "loop-b");
  ::mkfifo((ssh / "pipe").c_str(), 0600);
  // A plain blocking open of a pipe that nobody writes to would wait forever, so a reader that
  // tried it would hang here instead of failing.
  write(ssh / "config", "Include loop-a pipe\nHost fine\n");
  EXPECT_EQ(read().result.hosts.size(), 1u) << "symlink loops and pipes are not configurations";

  // Root reads files whatever their mode, so the check means something only for other users.
  if (::geteuid() != 0) {
    ::chmod((ssh / "config").c_str(), 0);
    EXPECT_EQ(read().result, (Result{Result::Kind::failed, {}, "permission denied"}));
  }
}

// The reader's subset agrees with ssh itself for these configurations.
TEST_F(ConfigHome, AgreesWithSshDashG) {
  if (::access("/usr/bin/ssh", X_OK) != 0) GTEST_SKIP() << "no ssh client";
  // ssh takes a relative Include against the real ~/.ssh: this one names its file whole.
  const auto withInclude = "Host a\nInclude " + (ssh / "part").string() + "\nUser after\n";
  const std::string configs[] = {
      "Host web1 web2\n HostName n.example\n User u\n Port 2200\n",
      "Host a\n User first\nHost a\n User second\n Port 2201\n",
      "Host a\n HostName %h.internal\n",
      "Host a\n Port=2222\n Port 2300\n",
      "Host a\n HostName = 100%%\n",
      "Host \"my server\" a\n HostName quoted.example\n",
      "Host a # trailing\n User\tcommented\n",
      withInclude,
  };
  // Has to exist before the loop, since the configuration with the Include names it by its full
  // path.
  write(ssh / "part", "Host a\n HostName from-part\n");
  for (const auto& config : configs) {
    write(ssh / "config", config);
    const auto r = read();
    ASSERT_EQ(r.result.kind, Result::Kind::hosts) << config;
    for (const auto& h : r.result.hosts) {
      if (h.alias.find(' ') != std::string::npos) continue;  // ssh would read two words
      // With -G ssh prints the options it settled on and doesn't connect; -F makes it use this
      // file in place of the user's and the system's own.
      const auto cmd = "/usr/bin/ssh -G -F '" + (ssh / "config").string() + "' '" + h.alias + "' 2>/dev/null";
      FILE* pipe = ::popen(cmd.c_str(), "r");
      ASSERT_NE(pipe, nullptr);
      std::string out;
      char buf[4096];
      while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
      ::pclose(pipe);
      // A line such as "port 2200" is split at its first space. A key that never came reads as an
      // empty string below, so the comparison fails rather than passing by accident.
      std::map<std::string, std::string> g;
      std::istringstream lines(out);
      for (std::string line; std::getline(lines, line);) {
        const auto sp = line.find(' ');
        if (sp != std::string::npos) g.emplace(line.substr(0, sp), line.substr(sp + 1));
      }
      // Without a HostName ssh connects to the alias itself, and without a Port to 22, so unset
      // values are compared as those.
      EXPECT_EQ(h.hostName.value_or(h.alias), g["hostname"]) << config;
      // With no User set, ssh prints the local account's name, which the reader doesn't report; so
      // only a configured user is compared.
      if (h.user) {
        EXPECT_EQ(*h.user, g["user"]) << config;
      }
      EXPECT_EQ(std::to_string(h.port.value_or(22)), g["port"]) << config;
    }
  }
}

}  // namespace
}  // namespace halvo
