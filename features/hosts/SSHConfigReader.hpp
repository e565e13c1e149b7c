#pragma once
// Reads the hosts the user named in the ssh client configuration ("config" in the ssh
// folder and every file its Include lines name): each literal Host alias with the
// HostName, User and Port that apply to it. Only that subset of the language: a connect
// passes the alias alone, and ssh applies the rest itself. Every file and searched folder
// is stamped, so a later refresh reads again only when one changed. Never writes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "features/hosts/HostRecords.hpp"

namespace halvo::SSHConfigReader {

// Include lines nest at most this deep below "config" (depths 0 to 16 are read).
inline constexpr int kMaxIncludeDepth = 16;
// Files parsed in one read, the config file and its includes together: files that
// include each other more than once would otherwise be parsed exponentially often.
inline constexpr std::size_t kMaxFilesPerRead = 256;

struct Stamp {
  double modified = 0;  // seconds since 1970, nanoseconds kept
  std::int64_t size = 0;  // bytes
  bool operator==(const Stamp&) const = default;
  // The item itself (a symbolic link is not followed); none when it cannot be read.
  static std::optional<Stamp> of(const std::filesystem::path& path);
};
using Stamps = std::map<std::string, std::optional<Stamp>>;

// Why a file could not be read: its bytes, or the system's error.
struct ReadError {
  bool notText = false;  // the bytes are not UTF-8
  std::error_code cause{};
  bool operator==(const ReadError&) const = default;
};
// "it isn't UTF-8 text", "permission denied", else the system's text lower-cased.
std::string reason(const ReadError& error);

struct Result {
  enum class Kind { hosts, failed, missing };
  Kind kind = Kind::missing;
  std::vector<SSHConfigHost> hosts{};
  std::string reason{};  // failed
  bool operator==(const Result&) const = default;
};

struct Read {
  Result result;
  Stamps stamps;
};

using LineSink = std::function<void(const std::string&)>;

// `home` stands for a leading "~/" of an Include pattern.
Read read(const std::filesystem::path& directory, const std::filesystem::path& home, const LineSink& log);
// A fresh stamp for every path of the map.
Stamps signature(const Stamps& stamps);

// The hosts of one text, with Include followed through `include` (given a pattern and the
// depth of the file that holds the line). Exposed for the fuzzer and the tests.
struct ParseState {
  std::vector<std::size_t> current;  // indexes into hosts
  std::vector<SSHConfigHost> hosts;
  std::map<std::string, std::size_t> byAlias;
};
using IncludeFollower = std::function<void(std::string_view pattern, int depth, ParseState& state)>;
void parse(std::string_view text, int depth, ParseState& state, const IncludeFollower& include);

}  // namespace halvo::SSHConfigReader
