/*
 * Turns the stream files into one run of moments merged by time. streamFiles finds each app's
 * files, ChainedLineReader cuts them into lines, and MomentIterator decodes and filters those,
 * holding one waiting moment per stream and handing out the earliest. QuorvoGraphReader uses that
 * sequence twice: retractions() runs it over bookkeeping moments, and the resulting index then
 * filters the run behind moments() and recent().
 */
#include "quorvokit/QuorvoGraphReader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "platform/UnicodeText.hpp"
#include "quorvokit/QuorvoGraph.hpp"

namespace halvo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLiveSuffix = ".moments.jsonl";

// Spaces, tabs and the other Unicode space separators; line breaks stay.
std::string_view trimmed(std::string_view text) { return platform::trimmedOfSpaces(text); }

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return platform::caseFolded(a) == platform::caseFolded(b);
}

}  // namespace

bool MomentQuery::matches(const Moment& m) const {
  if (m.sensitive && !includeSensitive) return false;
  // Bookkeeping moments need their kind named in the query; those from QuorvoGraphWriter are also
  // sensitive, so includeSensitive must be set as well.
  if (m.kind.isBookkeeping() && (!kinds || !kinds->contains(m.kind))) return false;
  if (apps && !apps->contains(m.app)) return false;
  if (kinds && !kinds->contains(m.kind)) return false;
  if (from && m.ts < *from) return false;
  if (to && m.ts > *to) return false;
  if (!entityName && !entityType) return true;
  // One entity has to meet both conditions: the right type on one and the right name on another is
  // no match.
  return std::ranges::any_of(m.entities, [&](const Moment::Entity& e) {
    return (!entityType || e.type == *entityType) && (!entityName || equalIgnoringCase(e.name, *entityName));
  });
}


ChainedLineReader::ChainedLineReader(std::vector<fs::path> files) : remainingURLs_(std::move(files)) {
  std::ranges::reverse(remainingURLs_);
}

ChainedLineReader::~ChainedLineReader() { closeFile(); }

void ChainedLineReader::closeFile() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
}

// For "ab\ncd" and newline 2 this returns "ab" and leaves "cd". The rest has not been searched
// yet, so scanned_ goes back to 0.
std::optional<std::string> ChainedLineReader::cutLine(std::size_t newline) {
  std::string line = platform::withReplacementCharacters(std::string_view(buffer_).substr(0, newline));
  buffer_.erase(0, newline + 1);
  scanned_ = 0;
  return line;
}

void ChainedLineReader::readChunk() {
  const std::size_t had = buffer_.size();
  buffer_.resize(had + chunkSize);
  ssize_t got;
  do {
    got = ::read(handle_, buffer_.data() + had, chunkSize);
  } while (got < 0 && errno == EINTR);
  buffer_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  // A read error ends the file just as its real end does, so bytes already buffered are still
  // used.
  if (got <= 0) fileExhausted_ = true;
}

bool ChainedLineReader::openNextFile() {
  closeFile();
  fileExhausted_ = false;
  while (!remainingURLs_.empty()) {
    const fs::path next = std::move(remainingURLs_.back());
    remainingURLs_.pop_back();
    handle_ = ::open(next.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle_ >= 0) return true;
  }
  return false;
}

std::optional<std::string> ChainedLineReader::nextLine() {
  for (;;) {
    if (!discardingOversizedLine_) {
      if (const auto nl = buffer_.find('\n', scanned_); nl != std::string::npos) return cutLine(nl);
      // The next search starts at the newly read bytes, so a long line is not searched again from
      // its start after each chunk.
      scanned_ = buffer_.size();
      if (buffer_.size() > maxLineBytes) discardingOversizedLine_ = true;
    }
    if (discardingOversizedLine_) {
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        buffer_.erase(0, nl + 1);
        scanned_ = 0;
        discardingOversizedLine_ = false;
        continue;
      }
      // Nothing of an over-long line is kept, so memory use stays bounded while the search for its
      // line feed goes on.
      buffer_.clear();
      scanned_ = 0;
    }
    if (handle_ >= 0 && !fileExhausted_) {
      readChunk();
      continue;
    }
    // The file has ended without a final line feed. Its last line is delivered before the next
    // file is opened, or it would join that file's first line.
    if (!buffer_.empty()) {
      std::string line = platform::withReplacementCharacters(buffer_);
      buffer_.clear();
      scanned_ = 0;
      return line;
    }
    if (!openNextFile()) return std::nullopt;
    // An over-long line that ran to the end of its file must not swallow the first line of the
    // next.
    discardingOversizedLine_ = false;
  }
}


MomentIterator::MomentIterator(std::vector<AppStream> streams, MomentQuery query, Moment::Retraction::Index retracted)
    : streams_(std::move(streams)), query_(std::move(query)), retracted_(std::move(retracted)) {
  for (auto& s : streams_) advanceStream(s);
}

void MomentIterator::advanceStream(AppStream& stream) {
  stream.head.reset();
  while (auto line = stream.lines->nextLine()) {
    const auto text = trimmed(*line);
    if (text.empty()) continue;
    auto moment = Moment::fromJsonLine(text);
    if (!moment) continue;
    if (!retracted_.isEmpty() && retracted_.claims(*moment)) continue;
    if (!query_.matches(*moment)) continue;
    stream.head = std::move(*moment);
    return;
  }
}

// Compares heads only, so the result is in time order as far as each stream is. Heads at 12, 10
// and 10 give one of the 10s, the one with the lesser slug.
std::optional<Moment> MomentIterator::next() {
  AppStream* chosen = nullptr;
  for (auto& s : streams_) {
    if (!s.head) continue;
    if (!chosen || s.head->ts < chosen->head->ts || (s.head->ts == chosen->head->ts && s.app < chosen->app))
      chosen = &s;
  }
  if (!chosen) return std::nullopt;
  Moment out = std::move(*chosen->head);
  advanceStream(*chosen);
  return out;
}

MomentSequence::MomentSequence(fs::path rootURL, MomentQuery query, Moment::Retraction::Index retracted)
    : rootURL_(std::move(rootURL)), query_(std::move(query)), retracted_(std::move(retracted)) {}

std::vector<MomentSequence::StreamFiles> MomentSequence::streamFiles(const fs::path& rootURL) {
  std::error_code ec;
  std::vector<std::string> names;
  // A missing or unreadable folder gives an empty list instead of an exception.
  for (fs::directory_iterator it(rootURL, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::ranges::sort(names);
  std::vector<StreamFiles> out;
  for (const auto& name : names) {
    // A rolled file ends in ".moments.1.jsonl" and fails this test; it is added below, ahead of
    // its live file because its lines were written earlier.
    if (!name.ends_with(kLiveSuffix)) continue;
    const std::string slug = name.substr(0, name.size() - kLiveSuffix.size());
    if (!QuorvoGraph::isValidAppSlug(slug)) continue;
    StreamFiles files{slug, {}};
    const fs::path rolled = rootURL / QuorvoGraph::rolledFileName(slug);
    if (fs::exists(rolled, ec)) files.urls.push_back(rolled);
    files.urls.push_back(rootURL / name);
    out.push_back(std::move(files));
  }
  return out;
}

MomentIterator MomentSequence::makeIterator() const {
  std::vector<MomentIterator::AppStream> streams;
  for (auto& files : streamFiles(rootURL_)) {
    if (query_.apps && !query_.apps->contains(files.app)) continue;
    streams.push_back({files.app, std::make_unique<ChainedLineReader>(std::move(files.urls)), std::nullopt});
  }
  return MomentIterator(std::move(streams), query_, retracted_);
}

MomentSequence QuorvoGraphReader::moments(const MomentQuery& query, bool honorRetractions) const {
  return MomentSequence(rootURL_, query, honorRetractions ? retractions() : Moment::Retraction::Index{});
}

Moment::Retraction::Index QuorvoGraphReader::retractions() const {
  MomentQuery bookkeeping;
  bookkeeping.kinds = std::set<Moment::Kind>{Moment::Kind::retracted, Moment::Kind::restored};
  bookkeeping.includeSensitive = true;
  struct Latest {
    Moment::Retraction retraction;
    bool retracted;
  };
  std::unordered_map<std::string, Latest> latest;
  auto it = MomentSequence(rootURL_, bookkeeping, {}).makeIterator();
  while (auto m = it.next()) {
    if (!m->retracts) continue;
    const auto& r = *m->retracts;
    // Each bookkeeping moment replaces the one before with the same key: retracted at 10 and
    // restored at 20 leaves nothing in force, and a retraction at 30 counts again. The key uses
    // the source when there is one, else the time, so a restore undoes only a retraction that
    // named its target the same way.
    const std::string key = r.app + "|" + (r.source ? *r.source : Moment::formatTimestamp(r.ts));
    latest.insert_or_assign(key, Latest{r, m->kind == Moment::Kind::retracted});
  }
  Moment::Retraction::Index index;
  for (const auto& [key, entry] : latest)
    if (entry.retracted) index.insert(entry.retraction);
  return index;
}

std::vector<std::string> QuorvoGraphReader::appsPresent() const {
  std::vector<std::string> out;
  for (const auto& files : MomentSequence::streamFiles(rootURL_)) out.push_back(files.app);
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<Moment> QuorvoGraphReader::recent(int limit, const std::optional<std::string>& slug) const {
  if (limit < 1) return {};
  MomentQuery query;
  if (slug) query.apps = std::set<std::string>{*slug};
  auto it = moments(query, true).makeIterator();
  std::vector<Moment> kept;  // oldest first
  const auto cap = static_cast<std::size_t>(limit);
  while (auto m = it.next()) {
    // The list stays sorted, so its front is the oldest. With a limit of 2 and times 5, 9, 7, the
    // 7 pushes out the 5 and goes in before the 9, and the final reverse gives 9, 7.
    if (kept.size() == cap) {
      if (m->ts <= kept.front().ts) continue;
      kept.erase(kept.begin());
    }
    auto at = std::find_if(kept.begin(), kept.end(), [&](const Moment& k) { return k.ts > m->ts; });
    kept.insert(at, std::move(*m));
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

}  // namespace halvo
