#pragma once
// Reads the moments of every family app's stream as one lazy sequence, merged by time
// (ties by app slug), filtered by a query, with retracted moments left out on request.
// Streams are written by other apps and may be cut or edited while we read: torn, blank,
// over-long and undecodable lines and unreadable files are skipped, never reported.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quorvokit/Moment.hpp"

namespace halvo {

// Every absent field places no constraint.
struct MomentQuery {
  std::optional<std::set<std::string>> apps;
  std::optional<std::set<Moment::Kind>> kinds;
  std::optional<std::string> entityName;  // compared without regard to case
  std::optional<Moment::Entity::Kind> entityType;
  std::optional<Moment::Instant> from;  // inclusive
  std::optional<Moment::Instant> to;    // inclusive
  bool includeSensitive = false;

  // Bookkeeping moments only when asked for by kind.
  bool matches(const Moment& moment) const;
};

// Lines across a list of files as if they were one, without letting a line span two.
class ChainedLineReader {
 public:
  // Bytes asked for in each read, and the most a line may hold before it is dropped.
  static constexpr std::size_t chunkSize = 65'536;
  static constexpr std::size_t maxLineBytes = 16'777'216;

  explicit ChainedLineReader(std::vector<std::filesystem::path> files);
  ~ChainedLineReader();
  ChainedLineReader(const ChainedLineReader&) = delete;
  ChainedLineReader& operator=(const ChainedLineReader&) = delete;

  // The next line without its line feed, invalid UTF-8 replaced by U+FFFD; none at the end.
  std::optional<std::string> nextLine();

 private:
  std::optional<std::string> cutLine(std::size_t newline);
  bool openNextFile();
  void readChunk();
  void closeFile();

  std::vector<std::filesystem::path> remainingURLs_;  // reversed: the next file is at the back
  int handle_ = -1;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of the buffer known to hold no line feed
  bool fileExhausted_ = false;
  bool discardingOversizedLine_ = false;
};

class MomentIterator {
 public:
  struct AppStream {
    std::string app;
    std::unique_ptr<ChainedLineReader> lines;
    std::optional<Moment> head;
  };

  MomentIterator(std::vector<AppStream> streams, MomentQuery query, Moment::Retraction::Index retracted);
  std::optional<Moment> next();

 private:
  void advanceStream(AppStream& stream);
  std::vector<AppStream> streams_;
  MomentQuery query_;
  Moment::Retraction::Index retracted_;
};

// Lists the folder anew on every iteration.
class MomentSequence {
 public:
  struct StreamFiles {
    std::string app;
    std::vector<std::filesystem::path> urls;  // rolled file first, then the live file
  };

  MomentSequence(std::filesystem::path rootURL, MomentQuery query, Moment::Retraction::Index retracted);
  MomentIterator makeIterator() const;
  static std::vector<StreamFiles> streamFiles(const std::filesystem::path& rootURL);

  const MomentQuery& query() const { return query_; }
  const Moment::Retraction::Index& retracted() const { return retracted_; }

 private:
  std::filesystem::path rootURL_;
  MomentQuery query_;
  Moment::Retraction::Index retracted_;
};

class QuorvoGraphReader {
 public:
  explicit QuorvoGraphReader(std::filesystem::path rootURL) : rootURL_(std::move(rootURL)) {}
  const std::filesystem::path& rootURL() const { return rootURL_; }

  // With honorRetractions the retractions in force are read now, once.
  MomentSequence moments(const MomentQuery& query, bool honorRetractions = true) const;
  Moment::Retraction::Index retractions() const;
  // Slugs with a live stream, sorted.
  std::vector<std::string> appsPresent() const;
  // At most `limit` moments of the app with that slug (every app without one), newest
  // first, retracted and sensitive ones left out; equal times keep their reading order.
  // The whole stream is read once, holding no more than `limit` moments.
  std::vector<Moment> recent(int limit, const std::optional<std::string>& slug) const;

 private:
  std::filesystem::path rootURL_;
};

}  // namespace halvo
