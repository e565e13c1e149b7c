/*
 * Fetches a song's lyrics over HTTP and publishes them as one observable state. load answers from
 * the cache or a pending retry wait when it can; otherwise it asks for the exact song and then
 * works through ever looser searches until one matches, one fails or none is left. currentKey_
 * names the song whose answer may be shown, and each result carries its own key, so a late answer
 * can fill the cache without replacing what is on screen. Bodies are parsed where they arrive,
 * while the shared fields change on the loop.
 */
#include "music/Lyrics.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/Http.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/TextPattern.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {
std::string trimmedSpaces(const std::string& s) { return std::string(platform::trimmedOfSpacesAndTabs(s)); }

// The text's lines, cut at every newline: LF, CR, CR LF (one break), VT, FF, NEL, and the
// line and paragraph separators.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::size_t breakLength = 0;
    if (c == '\n' || c == '\v' || c == '\f') {
      breakLength = 1;
    } else if (c == '\r') {
      // CR LF is taken as one break, or each such line would be followed by an empty one.
      breakLength = i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    } else if (text.compare(i, 2, "\xC2\x85") == 0) {
      breakLength = 2;
    } else if (text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0) {
      breakLength = 3;
    }
    if (breakLength == 0) {
      line += c;
      continue;
    }
    lines.push_back(std::move(line));
    // A moved-from string has no promised content, so it is emptied before reuse.
    line.clear();
    i += breakLength - 1;
  }
  // The last piece is added even when empty, so empty text gives one empty line.
  lines.push_back(std::move(line));
  return lines;
}

// Percent-encodes byte by byte, so UTF-8 text needs no decoding: a space becomes %20 and é becomes
// %C3%A9. The unsigned char matters, because isalnum is undefined for negative values.
std::string encoded(const std::string& v) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : v) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Every match taken out; the text as it came when the pattern does not compile.
std::string removeAll(const std::string& text, const char* pattern, bool caseInsensitive) {
  const auto p = platform::TextPattern::compile(pattern, {.caseInsensitive = caseInsensitive});
  if (!p) return text;
  return p->replaceAll(text, "").value_or(text);
}

// A tag's group of decimal digits of any script read as its number; 0 when it reads as none.
double lrcNumber(std::string_view digits) {
  double value = 0;
  for (std::size_t at = 0; at < digits.size();) {
    const auto c = platform::nextCodePoint(digits, at);
    const auto digit = c ? platform::decimalDigitValue(*c) : std::nullopt;
    if (!digit) return 0;
    value = value * 10 + *digit;
  }
  return value;
}

// Guards the reads in fromObject and bestMatch: indexing a const JSON object needs the key to
// exist, and get_ref needs it to be a string.
bool nonEmptyText(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// A missing or non-numeric duration reads as -1, so against a 200 second song it measures 201
// seconds off.
double durationOf(const nlohmann::json& o) {
  auto it = o.find("duration");
  if (it != o.end() && it->is_number()) return it->get<double>();
  return -1;
}

// Synced lyrics win, but only if at least one time tag parses; otherwise the plain text is tried.
LyricsState fromObject(const nlohmann::json& o) {
  if (nonEmptyText(o, "syncedLyrics")) {
    auto lines = LyricsManager::parseLRC(o["syncedLyrics"].get<std::string>());
    if (!lines.empty()) return {LyricsState::Kind::synced, std::move(lines), {}};
  }
  if (nonEmptyText(o, "plainLyrics")) {
    LyricsState s = LyricsState::of(LyricsState::Kind::plain);
    const auto& text = o["plainLyrics"].get_ref<const std::string&>();
    std::size_t start = 0;
    // Cuts at LF alone and keeps blank lines, so verses stay apart: "a", an empty line and "b"
    // give three entries.
    for (auto nl = text.find('\n'); ; nl = text.find('\n', start)) {
      s.text.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return s;
  }
  return LyricsState::of(LyricsState::Kind::unavailable);
}
}  // namespace

LyricsManager::LyricsManager(platform::Http& http, platform::RunLoop& loop, platform::Executor& answers,
                             std::string origin)
    : http_(http), loop_(loop), answers_(answers), origin_(std::move(origin)) {}

// Stops the running request. Tasks already posted to the loop hold a weak pointer to alive_ and
// drop out once it has expired, which holds only if the manager is destroyed on the loop too.
LyricsManager::~LyricsManager() {
  *alive_ = false;
  if (task_) task_->request_stop();
}

// Gives one entry per time tag, sorted by time. Lines without a tag, such as title or artist
// headers, are skipped.
std::vector<LyricLine> LyricsManager::parseLRC(const std::string& text) {
  // A time tag: [m:ss], [mm:ss.x], [mm:ss.xx], [mm:ss:xxx]..., its digits those of any script.
  // Compiled once for the process: it is a constant, and every line of every song reads it.
  static const auto tag = platform::TextPattern::compile("\\[(\\d{1,2}):(\\d{2})(?:[.:](\\d{1,3}))?\\]");
  std::vector<LyricLine> out;
  if (!tag) return out;
  for (auto line : linesOf(text)) {
    // The matches' offsets are of the repaired text.
    if (!platform::isValidUTF8(line)) line = platform::withReplacementCharacters(line);
    const auto tags = tag->allMatches(line);
    if (tags.empty()) continue;
    // Words start after the last tag, and every tag on the line shares them: "[00:12.50][01:05]La"
    // gives La at 12.5 and at 65 seconds.
    const std::string words = trimmedSpaces(line.substr(tags.back().end));
    for (const auto& m : tags) {
      double t = lrcNumber(m.text(1)) * 60 + lrcNumber(m.text(2));
      if (const auto fraction = m.text(3); !fraction.empty())
        t += lrcNumber(fraction) / std::pow(10.0, double(platform::codePointCount(fraction)));
      out.push_back({0, t, words});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const LyricLine& a, const LyricLine& b) { return a.time < b.time; });
  // Numbered after the sort, so an id equals the line's position. The stable sort keeps lines with
  // equal times in file order.
  for (std::size_t i = 0; i < out.size(); ++i) out[i].id = static_cast<int>(i);
  return out;
}

// Drops bracketed parts first, then a dash suffix that names a guest or a kind of recording: "Song
// (Remastered) - Live" becomes "Song". None means that nothing was left or nothing changed, which
// spares searchAttempts a repeated title.
std::optional<std::string> LyricsManager::cleanedTitle(const std::string& title) {
  std::string t = removeAll(title, "\\s*[(\\[][^)\\]]*[)\\]]", false);
  t = removeAll(t,
                "\\s*-\\s*((feat\\.?|ft\\.?|with)\\s.*|.*\\b(remaster(ed)?|live|version|edit|mix|acoustic|demo|mono|"
                "stereo)\\b.*)$",
                true);
  t = trimmedSpaces(t);
  if (t.empty() || t == title) return std::nullopt;
  return t;
}

// Ordered from strict to loose. "Song (Live)" with an artist gives four attempts: the full title
// with and without the artist, then "Song" with and without. An empty artist counts as none.
std::vector<LyricsManager::SearchAttempt> LyricsManager::searchAttempts(const std::string& title,
                                                                        const std::optional<std::string>& artist) {
  std::optional<std::string> a = artist && !artist->empty() ? artist : std::nullopt;
  std::vector<std::string> titles{title};
  if (auto c = cleanedTitle(title)) titles.push_back(*c);
  std::vector<SearchAttempt> out;
  for (const auto& t : titles) {
    out.push_back({t, a});
    if (a) out.push_back({t, std::nullopt});
  }
  return out;
}

// Parsing with exceptions turned off yields a discarded value for bad JSON, which is treated as no
// lyrics.
LyricsState LyricsManager::stateFromAnswer(const std::string& object) {
  auto o = nlohmann::json::parse(object, nullptr, false);
  if (o.is_discarded() || !o.is_object()) return LyricsState::of(LyricsState::Kind::unavailable);
  return fromObject(o);
}

// None tells search to go on to its next attempt. Answers without any lyrics are dropped, then, if
// the song's length is known, those too far from it.
std::optional<LyricsState> LyricsManager::bestMatch(const std::string& answers, std::optional<double> duration) {
  auto arr = nlohmann::json::parse(answers, nullptr, false);
  if (arr.is_discarded() || !arr.is_array()) return std::nullopt;
  // These pointers lead into arr, which must stay alive and unchanged until the winner is
  // converted.
  std::vector<const nlohmann::json*> kept;
  for (const auto& o : arr)
    if (o.is_object() && (nonEmptyText(o, "syncedLyrics") || nonEmptyText(o, "plainLyrics"))) kept.push_back(&o);
  const bool known = duration && *duration > 0;
  if (known)
    std::erase_if(kept, [&](const nlohmann::json* o) { return std::abs(durationOf(*o) - *duration) > kDurationSlack; });
  if (kept.empty()) return std::nullopt;
  const nlohmann::json* best = kept.front();
  for (std::size_t i = 1; i < kept.size(); ++i) {
    const bool s1 = nonEmptyText(*kept[i], "syncedLyrics"), s0 = nonEmptyText(*best, "syncedLyrics");
    // Having synced lyrics outranks closeness: among answers within the slack, a synced one a
    // second off beats a plain one of the exact length. Length decides only between answers of the
    // same sort, and a tie keeps the earlier one.
    if (s1 != s0) {
      if (s1) best = kept[i];
      continue;
    }
    if (known && std::abs(durationOf(*kept[i]) - *duration) < std::abs(durationOf(*best) - *duration)) best = kept[i];
  }
  return fromObject(*best);
}

// Duration is left out, so a length that arrives late or changes does not reload the same song. A
// missing artist or album gives the same key as an empty one.
std::string LyricsManager::songKey(const Request& r) {
  return r.title + "|" + r.artist.value_or("") + "|" + r.album.value_or("");
}

void LyricsManager::load(const std::optional<std::string>& title, const std::optional<std::string>& artist,
                         const std::optional<std::string>& album, std::optional<double> duration) {
  if (!title || title->empty()) {
    currentKey_.reset();
    state.set(LyricsState::of(LyricsState::Kind::unavailable));
    return;
  }
  const Request r{*title, artist, album, duration};
  const auto key = songKey(r);
  // Repeated updates for the song already loading or shown stop here and do not restart its
  // request.
  if (currentKey_ == key) return;
  currentKey_ = key;
  if (task_) task_->request_stop();
  task_.reset();
  lastRequest_ = r;
  const auto now = loop_.clock().wallNow();
  auto retry = retryAfter_.find(key);
  if (retry == retryAfter_.end() || retry->second <= now) isOffline.set(false);
  // The cache is looked at before the retry wait, so a known answer is shown even while a wait
  // runs.
  if (auto c = cache_.find(key); c != cache_.end()) {
    state.set(c->second);
    return;
  }
  if (retry != retryAfter_.end() && retry->second > now) {
    // Forgets the song so that the same load after the wait is not taken for a repeat and ignored.
    currentKey_.reset();
    state.set(LyricsState::of(LyricsState::Kind::unavailable));
    return;
  }
  retryAfter_.erase(key);
  state.set(LyricsState::of(LyricsState::Kind::loading));
  // The exact request needs an artist; without one the title searches start at once.
  if (artist && !artist->empty())
    exact(r, key);
  else
    search(searchAttempts(r.title, std::nullopt), r.duration, key);
}

// The answers are read and matched where they arrive, off the loop; delivering, failing
// and the next attempt's task are the loop's.
void LyricsManager::exact(const Request& r, const std::string& key) {
  std::string q = "/api/get?artist_name=" + encoded(r.artist.value_or("")) + "&track_name=" + encoded(r.title);
  if (r.album && !r.album->empty()) q += "&album_name=" + encoded(*r.album);
  // Sent as whole seconds: 215.6 becomes 216.
  if (r.duration && *r.duration > 0) q += "&duration=" + std::to_string(static_cast<long long>(std::round(*r.duration)));
  std::weak_ptr<bool> weak = alive_;
  auto* loop = &loop_;
  send(q, key, [this, weak, loop, r, key](int status, std::string body, std::optional<std::string> error) {
    std::optional<LyricsState> found;
    if (status != 404 && !error && !body.empty()) {
      auto s = stateFromAnswer(body);
      // Anything without usable lyrics, an error included, leads on to the searches, so it is
      // their result that decides between unavailable and offline.
      if (s.kind == LyricsState::Kind::synced || s.kind == LyricsState::Kind::plain) found = std::move(s);
    }
    loop->post([this, weak, r, key, found = std::move(found)] {
      // Tested on the loop before any member is touched, since the manager may have gone while the
      // task was queued.
      if (weak.expired()) return;
      if (found)
        deliver(*found, key);
      else
        search(searchAttempts(r.title, r.artist), r.duration, key);
    });
  });
}

// Uses up one attempt per call and calls itself with the rest, so requests run one after another.
// A match ends the chain, and so does a failure; only a proper answer without a match moves on.
void LyricsManager::search(std::vector<SearchAttempt> attempts, std::optional<double> duration, const std::string& key) {
  if (attempts.empty()) {
    // Delivered like any answer, so the lack of lyrics is cached and the song is not asked for
    // again.
    deliver(LyricsState::of(LyricsState::Kind::unavailable), key);
    return;
  }
  const auto a = attempts.front();
  attempts.erase(attempts.begin());
  std::string q = "/api/search?track_name=" + encoded(a.title);
  if (a.artist) q += "&artist_name=" + encoded(*a.artist);
  std::weak_ptr<bool> weak = alive_;
  auto* loop = &loop_;
  send(q, key,
       [this, weak, loop, attempts = std::move(attempts), duration, key](int status, std::string body,
                                                                         std::optional<std::string> error) {
         std::optional<LyricsState> match;
         std::optional<std::string> failure;
         // A body over the cap arrives here as empty and so counts as a failure even with status
         // 200.
         if (!error && status == 200 && !body.empty())
           match = bestMatch(body, duration);
         else
           failure = error ? *error : "LRCLIB answered " + std::to_string(status);
         loop->post([this, weak, attempts, duration, key, match = std::move(match), failure = std::move(failure)] {
           if (weak.expired()) return;
           if (match)
             deliver(*match, key);
           else if (failure)
             fail(key, *failure);
           else
             search(attempts, duration, key);
         });
       });
}

void LyricsManager::send(const std::string& pathAndQuery, const std::string& key,
                         std::function<void(int, std::string, std::optional<std::string>)> done) {
  platform::HttpRequest request;
  request.url = origin_ + pathAndQuery;
  request.timeLimit = kTimeLimit;
  request.bodyCapBytes = kBodyCap;
  request.headers.push_back({"User-Agent", "Halvo (https://halvo.app)"});
  std::stop_source stop;
  // A request for a song that is no longer current never replaces the current task.
  if (currentKey_ == key) {
    if (task_) task_->request_stop();
    // Copies of a stop source share one state, so stopping task_ reaches the token handed to the
    // request below.
    task_ = stop;
  }
  http_.send(std::move(request), answers_,
             [done = std::move(done)](platform::HttpResult r) {
               if (!r) {
                 // Status 0 marks a request that got no HTTP answer; the sentence becomes the
                 // failure's reason.
                 done(0, {}, r.error().sentence());
                 return;
               }
               done(r->status, r->bodyOverCap ? std::string() : r->body, std::nullopt);
             },
             stop.get_token());
}

// Caches the answer for whichever song it belongs to, but changes the display only if that song is
// still current.
void LyricsManager::deliver(const LyricsState& s, const std::string& key) {
  cache_[key] = s;
  if (currentKey_ == key) {
    state.set(s);
    isOffline.set(false);
  }
}

// Starts the song's wait even when it is no longer current; only the current song's failure is
// logged and shown.
void LyricsManager::fail(const std::string& key, const std::string& reason) {
  retryAfter_[key] = loop_.clock().wallNow() + std::chrono::seconds(static_cast<int>(kRetryAfter));
  if (currentKey_ != key) return;
  const std::string line = "Halvo music: fetching lyrics failed (" + reason + ")";
  if (log)
    log(line);
  else
    platform::Log::line(line);
  state.set(LyricsState::of(LyricsState::Kind::unavailable));
  isOffline.set(true);
  // Without this, load would take the next call for the same song as a repeat and never retry it.
  currentKey_.reset();
}

void LyricsManager::clear() {
  // Nothing is set when already idle. After a failure the key is empty too, but the state is
  // unavailable, so the reset still happens.
  if (!currentKey_ && state.peek().kind == LyricsState::Kind::idle) return;
  if (task_) task_->request_stop();
  task_.reset();
  currentKey_.reset();
  state.set(LyricsState::of(LyricsState::Kind::idle));
  isOffline.set(false);
}

// Lifts both things that would make load return early, the wait and the current key. A cached
// answer is still used. lastRequest_ survives clear, so a retry works after it as well.
void LyricsManager::retry() {
  if (!lastRequest_) return;
  // Copied because load takes references and assigns lastRequest_ while it runs.
  const auto r = *lastRequest_;
  retryAfter_.erase(songKey(r));
  currentKey_.reset();
  load(r.title, r.artist, r.album, r.duration);
}

}  // namespace halvo
