/*
 * Turns a stream of JSON lines, arriving in chunks of any size, into snapshots of what is playing.
 * feed() collects bytes until a newline, mergeLine() folds each complete line into one kept
 * dictionary, and every accepted line yields a snapshot of the whole dictionary. Lines may carry
 * only changes, so they must be merged in the order they arrive. The decoded cover is kept between
 * snapshots next to a key that tells when to decode again.
 */
#include "music/AdapterStream.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "music/ArtworkDecode.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/JsonText.hpp"

namespace halvo {

struct AdapterStream::State {
  nlohmann::json dict = nlohmann::json::object();
};

AdapterStream::AdapterStream() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete, because the unique_ptr needs the full type to delete it.
AdapterStream::~AdapterStream() = default;

bool AdapterStream::mergeLine(std::string_view line) {
  if (line.empty()) return false;
  // The last argument turns exceptions off: bad JSON comes back as discarded and the line is
  // ignored, leaving the dictionary as it was.
  auto parsed = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return false;
  auto type = parsed.find("type");
  if (type == parsed.end() || !type->is_string() || type->get_ref<const std::string&>() != "data") return false;
  auto payload = parsed.find("payload");
  if (payload == parsed.end() || !payload->is_object()) return false;
  auto diff = parsed.find("diff");
  const bool isDiff = diff != parsed.end() && diff->is_boolean() && diff->get<bool>();
  if (!isDiff) {
    state_->dict = std::move(*payload);
    return true;
  }
  // In a diff, null removes a key and absent keys keep their values. {title: A, artist: B} merged
  // with {title: C, artist: null} leaves {title: C}.
  for (auto& [key, value] : payload->items()) {
    if (value.is_null())
      state_->dict.erase(key);
    else
      state_->dict[key] = value;
  }
  return true;
}

std::vector<MediaSnapshot> AdapterStream::feed(std::string_view chunk, platform::Clock::WallTime now) {
  std::vector<MediaSnapshot> out;
  buffer_.append(chunk);
  // Checked before any line is cut, so going over the cap also drops complete lines waiting in
  // this buffer. The merged dictionary is kept.
  if (buffer_.size() > kAdapterBufferCap) {
    buffer_.clear();
    return out;
  }
  std::size_t start = 0;
  for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n', start)) {
    const std::string_view line(buffer_.data() + start, nl - start);
    start = nl + 1;
    if (mergeLine(line)) out.push_back(snapshot(now));
  }
  // Erased once, after the loop, because the line views point into the buffer. "a\nb" leaves "b"
  // to be completed by the next chunk.
  buffer_.erase(0, start);
  return out;
}

namespace {
std::optional<double> number(const nlohmann::json& d, const char* key) {
  auto it = d.find(key);
  if (it == d.end()) return std::nullopt;
  if (it->is_number()) {
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional(v) : std::nullopt;
  }
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    // strtod reads nothing from an empty string, which would pass the end check below as a 0.
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The whole string must be a number: "12s" is refused, and so is "1e999", which overflows to
    // infinity.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  }
  return std::nullopt;
}
std::optional<std::string> text(const nlohmann::json& d, const char* key) {
  auto it = d.find(key);
  if (it == d.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
}  // namespace

MediaSnapshot AdapterStream::snapshot(platform::Clock::WallTime now) {
  const auto& d = state_->dict;
  MediaSnapshot s;
  auto title = text(d, "title");
  // No title means no session. Clearing the key along with the cover makes the next artwork decode
  // afresh.
  if (!title) {
    s.timestamp = now;
    artwork_.reset();
    artworkKey_.reset();
    return s;
  }
  s.title = std::move(title);
  s.hasSession = true;
  s.artist = text(d, "artist");
  s.album = text(d, "album");
  if (auto p = d.find("playing"); p != d.end() && p->is_boolean()) s.isPlaying = p->get<bool>();
  if (auto v = number(d, "elapsedTimeMicros"))
    s.elapsed = *v / 1e6;
  else
    s.elapsed = number(d, "elapsedTime");
  if (auto v = number(d, "durationMicros"))
    s.duration = *v / 1e6;
  else
    s.duration = number(d, "duration");
  // A missing rate follows the play state, so isPlaying has to be set before this.
  s.playbackRate = number(d, "playbackRate").value_or(s.isPlaying ? 1.0 : 0.0);
  if (auto t = number(d, "timestampEpochMicros"))
    s.timestamp = platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(
        std::chrono::duration<double, std::micro>(*t)));
  else
    s.timestamp = now;
  s.bundleID = text(d, "bundleIdentifier");
  if (!s.bundleID) s.bundleID = text(d, "parentApplicationBundleIdentifier");
  s.player = text(d, "mprisPlayer");
  s.trackID = text(d, "mprisTrackId");
  // A new track without a cover of its own does not wear the last one.
  const std::string track = s.trackKey();
  if (track != artworkTrack_) {
    artworkTrack_ = track;
    if (auto art = text(d, "artworkData"); !art || art->empty()) {
      artwork_.reset();
      artworkKey_.reset();
    }
  }
  if (auto art = text(d, "artworkData"); art && !art->empty()) {
    // Length and first 48 characters stand for the picture, so a snapshot with the same key skips
    // both decoding steps.
    std::string key = std::to_string(art->size()) + ":" + art->substr(0, 48);
    if (key != artworkKey_) {
      artworkKey_ = std::move(key);
      if (auto bytes = platform::base64Decode(*art))
        if (auto image = decodeArtwork(*bytes)) artwork_ = std::move(image);
    }
  }
  s.artwork = artwork_;
  s.artworkID = artworkKey_;
  return s;
}

std::string AdapterStream::stateText() const { return platform::jsonText(state_->dict); }

}  // namespace halvo
