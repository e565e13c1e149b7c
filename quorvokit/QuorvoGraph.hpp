#pragma once
// The moments graph: one folder shared by the family's apps, one append-only JSON-lines
// stream per app ("<app>.moments.jsonl", rolled once into "<app>.moments.1.jsonl" at its
// size limit). Each app appends only to its own stream; every app may read all of them.
// The folder is made 0700 and the streams 0600: moments name meetings and people, and the
// family apps all run as the one user.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.hpp"
#include "quorvokit/Moment.hpp"

namespace halvo {

namespace QuorvoGraph {
// The roll-over size a family app gives its writer, in bytes (5 MiB).
inline constexpr std::int64_t defaultMaxStreamBytes = 5'242'880;
// "<dataHome>/HalvoQuorvo/graph", with ~/.local/share when there is no data folder.
std::filesystem::path root(const std::optional<std::filesystem::path>& dataHome, const std::filesystem::path& home);
// From the environment, on every call: $HALVO_HOME when set, else $XDG_DATA_HOME, else the
// home folder's ~/.local/share.
std::filesystem::path defaultRootURL();
// Lowercase letters and digits, at least one.
bool isValidAppSlug(std::string_view slug);
// "<app>.moments.jsonl" and "<app>.moments.1.jsonl".
std::string liveFileName(std::string_view app);
std::string rolledFileName(std::string_view app);
}  // namespace QuorvoGraph

struct QuorvoGraphError {
  enum class Kind { invalidAppSlug, sensitiveNotEnabled, appMismatch, cannotOpenStream, shortWrite, line };
  Kind kind;
  std::string text;       // the slug, the writer's or moment's app, or the live file's path
  std::string writerApp;  // appMismatch: the writer's app
  std::int32_t errorNumber = 0;                // cannotOpenStream
  Moment::LineError lineError = Moment::LineError::notUTF8;  // line: the codec's refusal

  static QuorvoGraphError invalidAppSlug(std::string slug) { return {Kind::invalidAppSlug, std::move(slug), {}, 0, Moment::LineError::notUTF8}; }
  static QuorvoGraphError sensitiveNotEnabled(std::string app) {
    return {Kind::sensitiveNotEnabled, std::move(app), {}, 0, Moment::LineError::notUTF8};
  }
  static QuorvoGraphError appMismatch(std::string momentApp, std::string writerApp) {
    return {Kind::appMismatch, std::move(momentApp), std::move(writerApp), 0, Moment::LineError::notUTF8};
  }
  static QuorvoGraphError cannotOpenStream(std::string path, std::int32_t errorNumber) {
    return {Kind::cannotOpenStream, std::move(path), {}, errorNumber, Moment::LineError::notUTF8};
  }
  static QuorvoGraphError shortWrite(std::string path) { return {Kind::shortWrite, std::move(path), {}, 0, Moment::LineError::notUTF8}; }
  static QuorvoGraphError line(Moment::LineError error) { return {Kind::line, {}, {}, 0, error}; }

  std::string errorDescription() const;
  bool operator==(const QuorvoGraphError&) const = default;
};

template <class T>
using QuorvoGraphResult = platform::Result<T, QuorvoGraphError>;

// Appends one app's moments to its stream. Holds no open file between appends; appends
// through one writer are serialised, from the roll-over check to the end of the write.
class QuorvoGraphWriter {
 public:
  static QuorvoGraphResult<std::unique_ptr<QuorvoGraphWriter>> make(
      std::string app, bool allowsSensitive, std::filesystem::path rootURL,
      std::int64_t maxStreamBytes = QuorvoGraph::defaultMaxStreamBytes);

  const std::string& app() const { return app_; }
  bool allowsSensitive() const { return allowsSensitive_; }
  const std::filesystem::path& rootURL() const { return rootURL_; }
  std::int64_t maxStreamBytes() const { return maxStreamBytes_; }
  std::filesystem::path liveFile() const { return rootURL_ / QuorvoGraph::liveFileName(app_); }

  QuorvoGraphResult<Moment> record(Moment::Kind kind, std::string title,
                                                 std::optional<std::string> detail = std::nullopt,
                                                 std::vector<Moment::Entity> entities = {}, bool sensitive = false,
                                                 Moment::Instant ts = std::chrono::system_clock::now());
  QuorvoGraphResult<void> append(const Moment& moment);
  // Bookkeeping moments (sensitive, so readers hide them) that any writer may append for
  // its own app's moments.
  QuorvoGraphResult<Moment> retract(Moment::Instant at, std::optional<std::string> source,
                                                  Moment::Instant now);
  QuorvoGraphResult<Moment> restore(Moment::Instant at, std::optional<std::string> source,
                                                  Moment::Instant now);

 private:
  QuorvoGraphWriter(std::string app, bool allowsSensitive, std::filesystem::path rootURL, std::int64_t maxStreamBytes);
  QuorvoGraphResult<void> appendLine(const Moment& moment, bool bookkeeping);
  QuorvoGraphResult<Moment> bookkeeping(Moment::Kind kind, Moment::Instant at, std::optional<std::string> source,
                                        Moment::Instant now);
  void rollStreamIfNeeded(std::size_t lineBytes) const;
  bool needsLeadingNewline() const;
  QuorvoGraphResult<void> writeToStream(const std::string& bytes) const;

  std::string app_;
  bool allowsSensitive_;
  std::filesystem::path rootURL_;
  std::int64_t maxStreamBytes_;
  std::mutex lock_;
};

}  // namespace halvo
