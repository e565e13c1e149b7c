/*
 * Appends moments to one app's stream and builds the paths and file names that writer and reader
 * share. record, append, retract and restore all end in appendLine, which refuses a foreign or
 * unpermitted moment, encodes it, and then, under the writer's lock, makes the folder, rolls a
 * full stream, mends a torn tail and writes. The refusals come before any disk access. The
 * stream's size and last byte are read from disk each time, not remembered between appends.
 */
#include "quorvokit/QuorvoGraph.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Paths.hpp"

namespace halvo {

namespace fs = std::filesystem;

namespace {

// Streams and their folder are the user's own: moments name meetings and people.
constexpr mode_t kStreamMode = 0600;
constexpr mode_t kFolderMode = 0700;

// Missing parents get the usual mode; the graph folder itself is private.
void createRoot(const fs::path& root) {
  std::error_code ec;
  // A folder that already exists keeps the mode it has. Errors are dropped here, since a folder
  // that could not be made shows up as cannotOpenStream in writeToStream.
  if (fs::is_directory(root, ec)) return;
  fs::create_directories(root.parent_path(), ec);
  ::mkdir(root.c_str(), kFolderMode);
}

}  // namespace

fs::path QuorvoGraph::root(const std::optional<fs::path>& dataHome, const fs::path& home) {
  return dataHome.value_or(home / ".local" / "share") / "HalvoQuorvo" / "graph";
}

fs::path QuorvoGraph::defaultRootURL() {
  using platform::Paths;
  // An empty HALVO_HOME counts as unset. With /data in it the result is /data/HalvoQuorvo/graph.
  if (auto halvoHome = Paths::halvoHome(); halvoHome && !halvoHome->empty()) return root(*halvoHome, Paths::homeFolder());
  return root(Paths::environmentFolder("XDG_DATA_HOME"), Paths::homeFolder());
}

// Slugs become file names, so the narrow alphabet keeps out '/' and '.', which could lead out of
// the graph folder or blur where the slug ends.
bool QuorvoGraph::isValidAppSlug(std::string_view slug) {
  if (slug.empty()) return false;
  for (char c : slug)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::string QuorvoGraph::liveFileName(std::string_view app) { return std::string(app) + ".moments.jsonl"; }
std::string QuorvoGraph::rolledFileName(std::string_view app) { return std::string(app) + ".moments.1.jsonl"; }

std::string QuorvoGraphError::errorDescription() const {
  switch (kind) {
    case Kind::invalidAppSlug:
      return "\"" + text + "\" is not a valid app slug: use lowercase letters and digits only (for example \"vidlo\").";
    case Kind::sensitiveNotEnabled:
      return "The " + text +
             " writer was not opted in to sensitive moments. Create it with allowsSensitive: true to record them.";
    case Kind::appMismatch:
      return "A moment stamped \"" + text + "\" cannot be appended to the \"" + writerApp +
             "\" stream: each app writes only its own history.";
    case Kind::cannotOpenStream:
      return "Could not open the graph stream at " + text + " for appending (POSIX error " +
             std::to_string(errorNumber) + ").";
    case Kind::shortWrite:
      return "A moment was only partially written to " + text +
             "; the stream may need repair (the reader skips broken lines).";
    case Kind::line: return std::string(describe(lineError));
  }
  return {};
}

// A limit of zero or less becomes 1, with which any append to a non-empty stream tries to roll it
// first.
QuorvoGraphWriter::QuorvoGraphWriter(std::string app, bool allowsSensitive, fs::path rootURL,
                                     std::int64_t maxStreamBytes)
    : app_(std::move(app)),
      allowsSensitive_(allowsSensitive),
      rootURL_(std::move(rootURL)),
      maxStreamBytes_(std::max<std::int64_t>(maxStreamBytes, 1)) {}

QuorvoGraphResult<std::unique_ptr<QuorvoGraphWriter>> QuorvoGraphWriter::make(std::string app, bool allowsSensitive,
                                                                              fs::path rootURL,
                                                                              std::int64_t maxStreamBytes) {
  if (!QuorvoGraph::isValidAppSlug(app)) return std::unexpected(QuorvoGraphError::invalidAppSlug(std::move(app)));
  return std::unique_ptr<QuorvoGraphWriter>(
      new QuorvoGraphWriter(std::move(app), allowsSensitive, std::move(rootURL), maxStreamBytes));
}

QuorvoGraphResult<Moment> QuorvoGraphWriter::record(Moment::Kind kind, std::string title,
                                                    std::optional<std::string> detail,
                                                    std::vector<Moment::Entity> entities, bool sensitive,
                                                    Moment::Instant ts) {
  Moment m(ts, app_, std::move(kind), std::move(title), std::move(detail), std::move(entities), sensitive);
  if (auto appended = appendLine(m, false); !appended) return std::unexpected(appended.error());
  return m;
}

QuorvoGraphResult<void> QuorvoGraphWriter::append(const Moment& moment) { return appendLine(moment, false); }

QuorvoGraphResult<Moment> QuorvoGraphWriter::retract(Moment::Instant at, std::optional<std::string> source,
                                                     Moment::Instant now) {
  return bookkeeping(Moment::Kind::retracted, at, std::move(source), now);
}

QuorvoGraphResult<Moment> QuorvoGraphWriter::restore(Moment::Instant at, std::optional<std::string> source,
                                                     Moment::Instant now) {
  return bookkeeping(Moment::Kind::restored, at, std::move(source), now);
}

QuorvoGraphResult<Moment> QuorvoGraphWriter::bookkeeping(Moment::Kind kind, Moment::Instant at,
                                                         std::optional<std::string> source, Moment::Instant now) {
  // The moment carries the time of the retraction or restoration itself; the Retraction inside
  // names the target. It is marked sensitive, so appendLine gets true to let it through a writer
  // without allowsSensitive.
  Moment m(now, app_, std::move(kind), "", std::nullopt, {}, true, std::nullopt,
           Moment::Retraction{app_, at, std::move(source)});
  if (auto appended = appendLine(m, true); !appended) return std::unexpected(appended.error());
  return m;
}

QuorvoGraphResult<void> QuorvoGraphWriter::appendLine(const Moment& moment, bool bookkeeping) {
  if (moment.app != app_) return std::unexpected(QuorvoGraphError::appMismatch(moment.app, app_));
  if (moment.sensitive && !allowsSensitive_ && !bookkeeping)
    return std::unexpected(QuorvoGraphError::sensitiveNotEnabled(app_));
  auto line = moment.jsonLine();
  if (!line) return std::unexpected(QuorvoGraphError::line(line.error()));
  std::string bytes = std::move(*line);
  bytes += '\n';

  std::lock_guard guard(lock_);
  createRoot(rootURL_);
  // Rolling must come before the newline check, because after a roll the live file is gone and
  // needs no leading newline.
  rollStreamIfNeeded(bytes.size());
  if (needsLeadingNewline()) bytes.insert(bytes.begin(), '\n');
  return writeToStream(bytes);
}

void QuorvoGraphWriter::rollStreamIfNeeded(std::size_t lineBytes) const {
  const fs::path live = liveFile();
  struct stat st {};
  if (::stat(live.c_str(), &st) != 0 || st.st_size <= 0) return;
  // With a limit of 100 and 90 bytes on disk, a 10-byte line still fits and an 11-byte line rolls
  // the stream. An empty stream never rolls, so a line longer than the limit is still written.
  if (st.st_size + static_cast<std::int64_t>(lineBytes) <= maxStreamBytes_) return;
  const fs::path rolled = rootURL_ / QuorvoGraph::rolledFileName(app_);
  // Only one rolled file is kept, so the older one is lost here. If it cannot be removed, the live
  // file stays and grows past the limit.
  if (::unlink(rolled.c_str()) != 0 && errno != ENOENT) return;
  ::rename(live.c_str(), rolled.c_str());
}

bool QuorvoGraphWriter::needsLeadingNewline() const {
  const int fd = ::open(liveFile().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool needs = false;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end > 0) {
    char last = 0;
    // A last byte other than a line feed means an earlier write was cut short; the added line feed
    // keeps the new moment off the broken line. A failed read counts as torn too, since the reader
    // skips a spare blank line.
    needs = ::pread(fd, &last, 1, end - 1) != 1 || last != '\n';
  }
  ::close(fd);
  return needs;
}

QuorvoGraphResult<void> QuorvoGraphWriter::writeToStream(const std::string& bytes) const {
  const std::string path = liveFile().string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kStreamMode);
  if (fd < 0) return std::unexpected(QuorvoGraphError::cannotOpenStream(path, errno));
  // O_APPEND places the bytes at the end of the file as it is now, and the moment and its line
  // feed go out in one call.
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (written != static_cast<ssize_t>(bytes.size())) return std::unexpected(QuorvoGraphError::shortWrite(path));
  return {};
}

}  // namespace halvo
