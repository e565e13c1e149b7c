/*
 * Turns the MPRIS players on the bus into one followed player and reports it as a JSON line or as
 * a MediaSnapshot. Answers and notices land in the players map, current() picks the followed
 * entry, and emit() renders it and drops a line equal to the last one. A refresh lists the names,
 * asks each listed player for its state and identity, and holds its result while the followed
 * player's cover is being read. Covers are read on the worker and posted back to the loop, where
 * the shared state is changed. The modes given to start() decide whether notices change the
 * players or are merely announced, and which covers are read.
 */
#include "music/MprisReader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <set>
#include <utility>
#include <nlohmann/json.hpp>

#include "music/ArtworkDecode.hpp"
#include "platform/FileURL.hpp"
#include "platform/Http.hpp"
#include "platform/RunLoop.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {

using platform::DBusCall;
using platform::DBusMatchRule;
using platform::DBusMessage;
using platform::DBusValue;

namespace {

// A plain string comes back as it is, even when empty, so callers that need content must test for
// it. Empty names in a list are skipped: ["A", "", "B"] gives "A, B", and a list with nothing but
// empty names gives nullopt.
std::optional<std::string> mprisReaderMetaText(const DBusValue& meta, const char* key) {
  const DBusValue* v = meta.lookup(key);
  if (!v) return std::nullopt;
  if (auto t = v->text()) return t;
  // xesam:artist is a list of names.
  if (const auto* list = v->as<DBusValue::Array>()) {
    std::string joined;
    for (const auto& item : list->items)
      if (auto t = item.unwrapped().text(); t && !t->empty()) joined += (joined.empty() ? "" : ", ") + *t;
    if (!joined.empty()) return joined;
  }
  return std::nullopt;
}

std::int64_t epochMicros(platform::Clock::WallTime t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

}  // namespace

// The desktop entry wins; until it is known the id is cut from the bus name, so it can change once
// the identity answer arrives. What follows the prefix is kept up to ".instance": "vlc.instance77"
// gives "vlc".
std::string mprisBundleID(const MprisPlayerState& p) {
  if (!p.desktopEntry.empty()) return p.desktopEntry;
  // The min keeps substr in range: a name shorter than the prefix gives an empty id instead of
  // throwing out_of_range.
  std::string rest = p.busName.substr(std::min(p.busName.size(), std::string_view(kMprisPrefix).size()));
  // A second instance says ".instance1234" after the player's name.
  if (auto dot = rest.find(".instance"); dot != std::string::npos) rest.resize(dot);
  return rest;
}

// Falls back from track id to URL to title and artist, taking the first that is not empty. The bus
// name in front keeps two players apart when they use the same track id.
std::string mprisArtworkKey(const MprisPlayerState& p) {
  const auto& m = p.metadata;
  std::string track;
  if (const DBusValue* id = m.lookup("mpris:trackid"))
    if (auto t = id->text(); t && *t != kMprisNoTrack) track = *t;
  if (track.empty()) track = mprisReaderMetaText(m, "xesam:url").value_or("");
  // The \x01 between the two keeps their border visible, so title "ab" with artist "c" and title
  // "a" with artist "bc" give different keys.
  if (track.empty())
    track = mprisReaderMetaText(m, "xesam:title").value_or("") + '\x01' + mprisReaderMetaText(m, "xesam:artist").value_or("");
  return p.busName + ":" + track;
}

// A null player or one without a title gives a snapshot that holds just the timestamp. The cover
// is passed in by the caller because this function reads no shared state.
MediaSnapshot mprisReading(const MprisPlayerState* p, Artwork cover, platform::Clock::WallTime now) {
  MediaSnapshot s;
  s.timestamp = now;
  // A player without a title in its metadata plays nothing to show.
  if (!p || !mprisReaderMetaText(p->metadata, "xesam:title")) return s;
  const auto& m = p->metadata;
  // Empty texts become nullopt here. The test above accepts an empty title, so such a track still
  // has a session, with no title in it.
  auto field = [&m](const char* key) {
    auto t = mprisReaderMetaText(m, key);
    return t && !t->empty() ? t : std::nullopt;
  };
  s.hasSession = true;
  s.title = field("xesam:title");
  s.artist = field("xesam:artist");
  s.album = field("xesam:album");
  s.isPlaying = p->playbackStatus == "Playing";
  // A length of zero or less is treated as unknown and leaves duration unset; 215000000
  // microseconds become 215.0 seconds.
  if (const DBusValue* len = m.lookup("mpris:length"))
    if (auto micros = len->integer(); micros && *micros > 0) s.duration = double(*micros) / 1e6;
  // elapsed and timestamp belong together: the position was true at positionAt, so the timestamp
  // moves back from now to that moment. A reader that adds the time since then would otherwise
  // lag. Negative positions count as 0.
  if (p->positionMicros) {
    s.elapsed = double(std::max<std::int64_t>(0, *p->positionMicros)) / 1e6;
    s.timestamp = p->positionAt;
  }
  // An infinite or NaN rate would spoil any arithmetic done with it, so it is read as normal
  // speed. A player that is not playing reports 0 whatever its own rate says.
  const double rate = std::isfinite(p->rate) ? p->rate : 1.0;
  s.playbackRate = s.isPlaying ? rate : 0.0;
  s.bundleID = mprisBundleID(*p);
  s.player = p->busName;
  // kMprisNoTrack is passed on unchanged here, unlike in the artwork key; seekTo() is where it is
  // treated as no id.
  if (const DBusValue* id = m.lookup("mpris:trackid"))
    if (auto t = id->text(); t && !t->empty()) s.trackID = *t;
  s.artwork = std::move(cover);
  s.artworkID = mprisArtworkKey(*p);
  return s;
}

// Builds the complete state each time, not a difference. Without a player or a title the payload
// stays an empty object, which is how a line says that nothing is shown.
std::string mprisLine(const MprisPlayerState* p) {
  nlohmann::json payload = nlohmann::json::object();
  if (p) {
    const auto& m = p->metadata;
    if (auto title = mprisReaderMetaText(m, "xesam:title")) {
      payload["title"] = *title;
      if (auto artist = mprisReaderMetaText(m, "xesam:artist")) payload["artist"] = *artist;
      if (auto album = mprisReaderMetaText(m, "xesam:album")) payload["album"] = *album;
      payload["playing"] = p->playbackStatus == "Playing";
      if (const DBusValue* len = m.lookup("mpris:length"))
        if (auto micros = len->integer(); micros && *micros > 0) payload["durationMicros"] = *micros;
      // The time written is that of the position, not of this call. Unchanged state therefore
      // gives the same text again, which emit() relies on to drop repeats.
      if (p->positionMicros) {
        payload["elapsedTimeMicros"] = std::max<std::int64_t>(0, *p->positionMicros);
        payload["timestampEpochMicros"] = epochMicros(p->positionAt);
      }
      const double rate = std::isfinite(p->rate) ? p->rate : 1.0;
      payload["playbackRate"] = p->playbackStatus == "Playing" ? rate : 0.0;
      payload["bundleIdentifier"] = mprisBundleID(*p);
      payload["mprisPlayer"] = p->busName;
      if (const DBusValue* id = m.lookup("mpris:trackid"))
        if (auto t = id->text(); t && !t->empty()) payload["mprisTrackId"] = *t;
      if (!p->artworkBase64.empty()) payload["artworkData"] = p->artworkBase64;
    }
  }
  nlohmann::json line = {{"type", "data"}, {"diff", false}, {"payload", std::move(payload)}};
  // Indent -1 keeps the JSON on one line. Players can send text that is not valid UTF-8; the
  // replace handler substitutes those bytes where the default one would throw.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Reads a whole cover file, or gives nullopt for a remote address, a relative path, an empty or
// oversized file, or a failed read. It blocks on the disk, so both callers run it on the worker.
std::optional<platform::Bytes> readLocalArt(const std::string& url) {
  std::string path;
  if (platform::isFileURL(url)) {
    // Only this computer's files.
    auto local = platform::pathOfFileURL(url, platform::localHostName());
    if (!local) return std::nullopt;
    path = std::move(*local);
  } else if (url.starts_with("/")) {
    path = url;
  } else {
    return std::nullopt;
  }
  // O_NONBLOCK so a FIFO never holds the reader; only regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  // The checks go through the open descriptor, not the path, so they describe the very file that
  // is read below even if the path is replaced meanwhile.
  struct stat st {};
  std::optional<platform::Bytes> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::size_t>(st.st_size) <= kArtworkMaxBytes) {
    platform::Bytes bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // read() may return fewer bytes than asked, hence the loop. An error or an early end of file
    // leaves got short, and a partial picture is then discarded.
    while (got < bytes.size()) {
      const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == bytes.size()) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

// Holds the state behind MprisReader. Work done on the worker comes back through loop.post before
// it changes anything here, so the members carry no lock.
struct MprisReader::Impl {
  platform::DBus& bus;
  platform::RunLoop& loop;
  platform::Executor& worker;
  platform::Http* http;
  std::function<void(const std::string&)> onLine;
  std::function<void()> onAnnounced;
  MprisPositionReads positionReads = MprisPositionReads::eachSecond;
  MprisFollows follows = MprisFollows::anyPlayer;
  MprisCovers covers = MprisCovers::eachPlayersBytes;
  MprisNotices notices = MprisNotices::taken;
  std::chrono::milliseconds callLimit;
  ArtworkDecoder decode;
  // Callbacks look their player up again by name, since an entry can be erased while a call is
  // under way. The map's name order also settles ties in current() and the order of refusals.
  std::map<std::string, MprisPlayerState> players;  // by bus name
  std::vector<platform::Subscription> watches;
  struct InFlight {
    platform::Subscription reply;
    bool forRefresh = false;  // a refresh's: its answer is still taken after stop()
  };
  // Keeps the subscription of every call under way; stop() drops those that are not a refresh's.
  std::map<std::uint64_t, InFlight> calls;
  std::uint64_t nextCall = 0;
  // Counts the starts of playback over all players, so the highest playSequence marks the one that
  // began last.
  std::uint64_t sequence = 0;
  std::string lastLine;
  std::string followed;  // the bus name the last line was about
  // The covers being read: bus name → the mpris:artUrl asked for.
  std::map<std::string, std::string> coverReads;
  // Refreshes that ended, waiting for the cover of the track they read: that player and
  // that cover; a read replaced by another one ends the wait without it.
  struct CoverWait {
    std::string busName, sought;
    std::function<void()> then;
  };
  std::vector<CoverWait> afterCover;
  // followedTracksPicture: the one picture kept, the track it belongs to and the address
  // it was read from; `read` tells a late answer of an earlier read from the current one.
  struct TrackCover {
    std::string key, url;
    Artwork picture;
    bool reading = false;
    std::uint64_t read = 0;
  };
  TrackCover trackCover;
  // Lives outside trackCover so that it goes on counting when trackCover is reset. Numbers start
  // at 1, so a late answer cannot match the 0 of a reset cover or the number of a newer read.
  std::uint64_t coverReadsAsked = 0;
  platform::WorkItem poll;
  // Callbacks hold this weakly and give up once it has expired; the bool's value is not what they
  // test. Being declared after calls and watches, it is destroyed before them.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  bool running = false;

  Impl(platform::DBus& b, platform::RunLoop& l, platform::Executor& w, platform::Http* h,
       std::chrono::milliseconds limit, ArtworkDecoder d)
      : bus(b), loop(l), worker(w), http(h), callLimit(limit), decode(std::move(d)) {}
  ~Impl() {
    *alive = false;
    poll.cancel();
  }

  // Sends a call with the common time limit and keeps its subscription until the answer was
  // handled. done is skipped once this object is gone, so it may use captured pointers to it.
  void ask(DBusCall call, std::function<void(platform::DBus::Reply)> done, bool forRefresh = false) {
    const auto id = nextCall++;
    std::weak_ptr<bool> weak = alive;
    calls[id] = {bus.call(std::move(call), callLimit,
                          [this, id, weak, done = std::move(done)](platform::DBus::Reply r) {
                            if (weak.expired()) return;
                            done(std::move(r));
                            // The entry is erased in a later turn of the loop, because erasing it
                            // here would destroy the subscription whose callback is still running.
                            loop.post([this, id, weak] {
                              if (!weak.expired()) calls.erase(id);
                            });
                          }),
                 forRefresh};
  }

  // A player said that it changed: before its change is taken.
  void announced() {
    // Announcements stop with stop(), even for a notice already on its way.
    if (running && onAnnounced) onAnnounced();
  }

  // Signals carry the sender's unique connection name while players are keyed by their well-known
  // name, so the match goes through owner. If one connection owns two player names, the first in
  // name order is found.
  MprisPlayerState* byOwner(const std::string& owner) {
    for (auto& [name, p] : players)
      if (p.owner == owner) return &p;
    return nullptr;
  }

  // Paused counts as a reading; a stopped player or one without a title does not.
  bool hasReading(const MprisPlayerState& p) const {
    return p.playbackStatus != "Stopped" && mprisReaderMetaText(p.metadata, "xesam:title").has_value();
  }

  // A playing player beats one that is not, whatever their order of starting: B playing with
  // sequence 3 wins over A paused with sequence 5. Between equals the later start wins, and a tie
  // keeps the first by name. The pointer leads into players and ends with its entry.
  const MprisPlayerState* current() const {
    const MprisPlayerState* best = nullptr;
    for (const auto& [name, p] : players) {
      if (follows == MprisFollows::withReading && !hasReading(p)) continue;
      const bool playing = p.playbackStatus == "Playing";
      if (!best) {
        best = &p;
        continue;
      }
      const bool bestPlaying = best->playbackStatus == "Playing";
      if (playing != bestPlaying) {
        if (playing) best = &p;
        continue;
      }
      if (p.playSequence > best->playSequence) best = &p;
    }
    return best;
  }

  static std::string coverUrlOf(const MprisPlayerState& p) {
    return mprisReaderMetaText(p.metadata, "mpris:artUrl").value_or("");
  }

  // The cover a refresh waits on for this player: its address, or its track and address.
  std::string coverSought(const MprisPlayerState& p) const {
    // The two modes identify a cover differently, and coverPending() compares against the same
    // form, so both must be changed together.
    if (covers == MprisCovers::eachPlayersBytes) return p.artUrl;
    return mprisArtworkKey(p) + '\x01' + coverUrlOf(p);
  }

  // That cover (coverSought) of that player is being read.
  bool coverPending(const std::string& busName, const std::string& sought) const {
    // The bus name is not compared in this mode because the key already begins with it.
    if (covers == MprisCovers::followedTracksPicture)
      return trackCover.reading && trackCover.key + '\x01' + trackCover.url == sought;
    auto it = coverReads.find(busName);
    return it != coverReads.end() && !sought.empty() && it->second == sought;
  }

  // The picture kept for this player's track and cover address, if it is in.
  Artwork pictureFor(const MprisPlayerState* p) const {
    // No picture is given while a read is running. Key and address are both compared, since the
    // player asked about may have moved to another track than the one the picture was read for.
    if (!p || covers != MprisCovers::followedTracksPicture || trackCover.reading) return nullptr;
    return trackCover.key == mprisArtworkKey(*p) && trackCover.url == coverUrlOf(*p) ? trackCover.picture : nullptr;
  }

  // Runs the refreshes whose cover is no longer being read. They are collected first and called
  // afterwards, because a callback may start another refresh and so add to afterCover while it is
  // being walked.
  void settleCovers() {
    std::vector<std::function<void()>> ready;
    std::erase_if(afterCover, [&](CoverWait& w) {
      if (coverPending(w.busName, w.sought)) return false;
      ready.push_back(std::move(w.then));
      return true;
    });
    for (auto& then : ready) then();
  }

  // The followed track's cover, read once for its key and address: a new track (or the
  // player naming another address for it) reads it again, the same one never; the picture
  // is made on the worker and only handed to the loop.
  void readTrackCover(const MprisPlayerState& p) {
    auto key = mprisArtworkKey(p);
    auto url = coverUrlOf(p);
    // This also holds after a failed read: the key and address stay recorded with a null picture,
    // so a broken cover is not fetched again at every refresh.
    if (key == trackCover.key && url == trackCover.url) return;
    // Replaced before the early returns below, so a track without a readable cover drops the
    // picture of the track before it and leaves reading false, with nothing to wait for.
    trackCover = {std::move(key), url, nullptr, false, ++coverReadsAsked};
    if (url.empty()) return;
    const bool overHttp = url.starts_with("http://") || url.starts_with("https://");
    if (overHttp && !http) return;
    trackCover.reading = true;
    std::weak_ptr<bool> weak = alive;
    const auto read = trackCover.read;
    // Every outcome has to end here, a failure with a null picture: reading would otherwise stay
    // true and the refreshes waiting on it would not be answered.
    auto made = [this, weak, read](Artwork picture) {
      loop.post([this, weak, read, picture = std::move(picture)] {
        // A newer read has replaced this one when the numbers differ; its late picture must not
        // land under the new track.
        if (weak.expired() || trackCover.read != read) return;
        trackCover.picture = picture;
        trackCover.reading = false;
        settleCovers();
      });
    };
    // Copied so that the worker uses its own decoder and does not reach into this object for it.
    auto decodeIt = decode;
    if (overHttp) {
      platform::HttpRequest request;
      request.url = url;
      request.bodyCapBytes = kArtworkMaxBytes;
      request.timeLimit = std::chrono::seconds(10);
      http->send(std::move(request), worker, [made, decodeIt](platform::HttpResult r) {
        if (r && r->status == 200 && !r->bodyOverCap && !r->body.empty())
          made(decodeIt(platform::ByteView(reinterpret_cast<const std::uint8_t*>(r->body.data()), r->body.size())));
        else
          made(nullptr);
      });
      return;
    }
    worker.post([made, decodeIt, url] {
      const auto bytes = readLocalArt(url);
      made(bytes ? decodeIt(*bytes) : nullptr);
    });
  }

  // Called after each change to the players. It records who is followed and adjusts the position
  // poll even when nobody takes lines or the line turns out the same.
  void emit() {
    if (!running) return;
    const auto* c = current();
    followed = c ? c->busName : std::string();
    schedulePoll();
    if (!onLine) return;
    auto line = mprisLine(c);
    if (line == lastLine) return;
    // Stored before the callback, so that an emit() caused by it compares against this line.
    lastLine = line;
    if (onLine) onLine(line);
  }

  // Keeps one timer running while the followed player plays, and cancels it otherwise. The timer
  // reads the position and calls this again, so the poll carries on by itself.
  void schedulePoll() {
    const auto* c = current();
    const bool wanted =
        running && positionReads == MprisPositionReads::eachSecond && c && c->playbackStatus == "Playing";
    if (!wanted) {
      poll.cancel();
      return;
    }
    // A pending timer is left alone; restarting it at each emit() would put the poll off for as
    // long as changes keep coming.
    if (poll.isPending()) return;
    std::weak_ptr<bool> weak = alive;
    poll = loop.after(kMprisPositionPoll, [this, weak] {
      if (weak.expired()) return;
      if (const auto* cur = current()) readPosition(cur->busName);
      schedulePoll();
    });
  }

  // Asks for the position alone. The player may be gone by the time of the answer, which is then
  // ignored, as is a failed call.
  void readPosition(const std::string& name) {
    ask({name, kMprisPath, platform::dbus_names::kProperties, "Get", {kMprisPlayer, "Position"}},
        [this, name](platform::DBus::Reply r) {
          auto it = players.find(name);
          if (it == players.end() || !r || r->args.empty()) return;
          if (auto micros = r->args[0].unwrapped().integer()) {
            auto& p = it->second;
            const auto now = loop.clock().wallNow();
            // Only a position off the estimate says something new.
            if (p.positionMicros && p.playbackStatus == "Playing") {
              // With 10000000 stored two seconds ago at rate 1.0 the estimate is 12000000. An
              // answer of 12100000 is within a quarter second and is dropped; 12400000 is taken. A
              // dropped answer leaves the stored position and time as they were, so slow drift
              // adds up until it counts.
              const double est = double(*p.positionMicros) +
                                 p.rate * double(std::chrono::duration_cast<std::chrono::microseconds>(now - p.positionAt).count());
              if (std::abs(est - double(*micros)) < 250'000) return;
            }
            p.positionMicros = *micros;
            p.positionAt = now;
            // A player that is not followed keeps its new position, but there is no line to write
            // for it.
            if (name == followed || current() == &p) emit();
          }
        });
  }

  // Takes both a GetAll answer and the changed part of a PropertiesChanged notice, so a property
  // that is not in it keeps its value. It writes no line; the callers call emit() once afterwards.
  void applyPlayerProperties(MprisPlayerState& p, const DBusValue& changed) {
    const auto* items = changed.as<DBusValue::Array>();
    if (!items) return;
    bool statusOrTrack = false;
    for (const auto& entry : items->items) {
      const auto* e = entry.as<DBusValue::DictEntry>();
      if (!e || !e->key || !e->value) continue;
      const auto key = e->key->text().value_or("");
      const DBusValue& value = e->value->unwrapped();
      if (key == "Metadata") {
        p.metadata = value;
        statusOrTrack = true;
        if (covers == MprisCovers::eachPlayersBytes) updateArt(p);
      } else if (key == "PlaybackStatus") {
        const auto status = value.text().value_or("Stopped");
        // Compared before playbackStatus is overwritten below: only the step into Playing counts
        // as a start. A player repeating "Playing" does not move ahead of one that started later.
        if (status == "Playing" && p.playbackStatus != "Playing") p.playSequence = ++sequence;
        if (status != p.playbackStatus) statusOrTrack = true;
        p.playbackStatus = status;
      } else if (key == "Rate") {
        if (const auto* d = value.as<double>()) p.rate = *d;
      } else if (key == "Position") {
        if (auto micros = value.integer()) {
          p.positionMicros = *micros;
          p.positionAt = loop.clock().wallNow();
        }
      }
    }
    // A new track or state says no position: it is read after it. Where only refreshes
    // read the players, the state they read carries it.
    if (statusOrTrack && notices == MprisNotices::taken) readPosition(p.busName);
  }

  // Reads the cover bytes when the address changes. The old bytes are cleared at once, so the new
  // track is not shown with the previous cover while the read runs.
  void updateArt(MprisPlayerState& p) {
    const auto url = mprisReaderMetaText(p.metadata, "mpris:artUrl").value_or("");
    if (url == p.artUrl) return;
    p.artUrl = url;
    p.artworkBase64.clear();
    if (url.empty()) return;
    std::weak_ptr<bool> weak = alive;
    const std::string name = p.busName;
    // Read or not, the read ends: a refresh waiting on it goes on without it.
    auto deliver = [this, weak, name, url](std::optional<platform::Bytes> bytes) {
      loop.post([this, weak, name, url, bytes = std::move(bytes)] {
        if (weak.expired()) return;
        // The entry goes only if it still names this address; a newer read for the same player has
        // overwritten it and is still under way.
        if (auto read = coverReads.find(name); read != coverReads.end() && read->second == url) coverReads.erase(read);
        auto it = players.find(name);
        // The bytes are kept only while the player still names this address. A late answer for an
        // earlier track is dropped, but the waiting refreshes are settled all the same.
        if (bytes && it != players.end() && it->second.artUrl == url) {
          it->second.artworkBase64 = platform::base64Encode(*bytes);
          emit();
        }
        settleCovers();
      });
    };
    if (url.starts_with("http://") || url.starts_with("https://")) {
      // artUrl is already recorded but no read is entered in coverReads, so a refresh does not
      // wait for a cover that nobody fetches.
      if (!http) return;
      platform::HttpRequest request;
      request.url = url;
      request.bodyCapBytes = kArtworkMaxBytes;
      request.timeLimit = std::chrono::seconds(10);
      // Entered before the request goes out, so that the read counts as pending from the start. It
      // replaces an earlier address of this player, which ends a wait for that one at the next
      // settleCovers().
      coverReads[name] = url;
      http->send(std::move(request), worker, [deliver](platform::HttpResult r) {
        if (r && r->status == 200 && !r->bodyOverCap && !r->body.empty())
          deliver(platform::Bytes(r->body.begin(), r->body.end()));
        else
          deliver(std::nullopt);
      });
      return;
    }
    coverReads[name] = url;
    worker.post([deliver, url] { deliver(readLocalArt(url)); });
  }

  // `answered` is a refresh's tally: the player's calls are then the refresh's own, and it
  // runs once its state and its identity were answered and taken, with the state's refusal.
  void addPlayer(const std::string& name, const std::string& owner,
                 std::function<void(std::optional<platform::DBusError>)> answered = nullptr) {
    const bool forRefresh = static_cast<bool>(answered);
    struct Answers {
      // Two stands for the state and the identity call. The owner lookup is not counted, so a
      // refresh can end before the owner is known.
      int left = 2;
      std::optional<platform::DBusError> refused;
      std::function<void(std::optional<platform::DBusError>)> answered;
    };
    auto answers = forRefresh ? std::make_shared<Answers>(Answers{2, std::nullopt, std::move(answered)}) : nullptr;
    auto oneIn = [answers](std::optional<platform::DBusError> refused) {
      if (!answers) return;
      if (refused) answers->refused = std::move(refused);
      if (--answers->left == 0) answers->answered(std::move(answers->refused));
    };
    // Creates the entry or reuses it; on a refresh the previous state stays readable until the new
    // answer comes. The reference is used just in this function, and the callbacks search again.
    auto& p = players[name];
    p.busName = name;
    if (!owner.empty()) p.owner = owner;
    // The owner matches a player's notices to it; notices that are only announced need none.
    if (p.owner.empty() && notices == MprisNotices::taken)
      ask({platform::dbus_names::kBus, platform::dbus_names::kBusPath, platform::dbus_names::kBus, "GetNameOwner", {name}},
          [this, name](platform::DBus::Reply r) {
            auto it = players.find(name);
            if (it != players.end() && r && !r->args.empty()) it->second.owner = r->args[0].text().value_or("");
          },
          forRefresh);
    ask({name, kMprisPath, platform::dbus_names::kProperties, "GetAll", {kMprisPlayer}},
        [this, name, oneIn](platform::DBus::Reply r) {
          if (auto it = players.find(name); it != players.end() && r && !r->args.empty()) {
            auto& pl = it->second;
            const DBusValue& all = r->args[0];
            // Players found already playing count in the order they were found.
            applyPlayerProperties(pl, all);
            if (pl.playbackStatus == "Playing" && pl.playSequence == 0) pl.playSequence = ++sequence;
            emit();
          } else if (it != players.end() && !r) {
            // Refused or silent: what it said before is no reading of it now.
            auto& pl = it->second;
            // Empty metadata has no title, so both the line and the snapshot show nothing for this
            // player. Its entry, owner and identity stay for the next refresh.
            pl.metadata = DBusValue::array("{sv}", {});
            pl.playbackStatus = "Stopped";
            pl.positionMicros.reset();
            emit();
          }
          // Counted even if the player has left meanwhile; the tally would otherwise not reach
          // zero and the refresh would not end.
          oneIn(r ? std::nullopt : std::optional<platform::DBusError>(r.error()));
        },
        forRefresh);
    ask({name, kMprisPath, platform::dbus_names::kProperties, "GetAll", {"org.mpris.MediaPlayer2"}},
        [this, name, oneIn](platform::DBus::Reply r) {
          if (auto it = players.find(name); it != players.end() && r && !r->args.empty()) {
            if (const DBusValue* d = r->args[0].lookup("DesktopEntry")) it->second.desktopEntry = d->text().value_or("");
            if (const DBusValue* t = r->args[0].lookup("HasTrackList")) it->second.hasTrackList = t->boolean().value_or(false);
            // The desktop entry can change the bundle id that an earlier line derived from the bus
            // name, so the line is built again.
            emit();
          }
          // Its identity unread is no refusal of its state.
          oneIn(std::nullopt);
        },
        forRefresh);
  }

  // The watches are set before the first refresh, so that a change during the listing is still
  // noticed.
  void start() {
    running = true;
    watches.push_back(bus.match({.sender = platform::dbus_names::kBus, .interface = platform::dbus_names::kBus,
                                 .member = "NameOwnerChanged"},
                                [this](const DBusMessage& m) {
                                  // The arguments of NameOwnerChanged are the name, the old owner
                                  // and the new owner. An empty new owner means that the name left
                                  // the bus.
                                  const auto name = m.textArg(0).value_or("");
                                  if (!name.starts_with(kMprisPrefix)) return;
                                  const auto owner = m.textArg(2).value_or("");
                                  announced();
                                  // The next refresh lists the players.
                                  if (notices == MprisNotices::onlyAnnounce) return;
                                  if (owner.empty()) {
                                    players.erase(name);
                                    emit();
                                  } else {
                                    // Another process now has the name, so what the old one
                                    // reported is dropped and the player is read from scratch.
                                    players.erase(name);
                                    addPlayer(name, owner);
                                  }
                                }));
    watches.push_back(bus.match({.path = kMprisPath, .interface = platform::dbus_names::kProperties,
                                 .member = "PropertiesChanged"},
                                [this](const DBusMessage& m) {
                                  // The first argument names the interface that changed. The same
                                  // object also reports changes of other interfaces, which say
                                  // nothing about playback.
                                  if (m.args.size() < 2 || m.textArg(0).value_or("") != kMprisPlayer) return;
                                  // Any player's, known yet or not: the refresh reads them all.
                                  if (notices == MprisNotices::onlyAnnounce) return announced();
                                  auto* p = byOwner(m.sender);
                                  if (!p) return;
                                  announced();
                                  applyPlayerProperties(*p, m.args[1]);
                                  emit();
                                }));
    // MPRIS does not report Position through PropertiesChanged, so a jump within a track is told
    // by this signal, which carries the new position.
    watches.push_back(bus.match({.path = kMprisPath, .interface = kMprisPlayer, .member = "Seeked"},
                                [this](const DBusMessage& m) {
                                  if (notices == MprisNotices::onlyAnnounce) return announced();
                                  auto* p = byOwner(m.sender);
                                  if (!p || m.args.empty()) return;
                                  announced();
                                  if (auto micros = m.args[0].integer()) {
                                    p->positionMicros = *micros;
                                    p->positionAt = loop.clock().wallNow();
                                    emit();
                                  }
                                }));
    // Where notices only announce, the refreshes asked for read the players, the first too.
    if (notices == MprisNotices::taken) refresh(nullptr);
  }

  // One poll's answers: done runs when the last player answered and the followed player's
  // new cover was read, with each player's refusal in the players' order (by bus name),
  // whichever answered first.
  struct PollTally {
    std::size_t waiting = 0;
    std::vector<std::optional<Refusal>> byPlayer;
    std::function<void(Refreshed)> done;
  };

  // Ends a refresh in order: gather the refusals, copy the followed player, start its cover read
  // if one is due, then answer now or once the cover is settled.
  void finish(const std::shared_ptr<PollTally>& tally) {
    // The refresh made by start() has no done; it fills the players and stops here, so it starts
    // no read of the followed track's picture.
    if (!tally->done) return;
    std::vector<Refusal> refusals;
    for (auto& r : tally->byPlayer)
      if (r) refusals.push_back(std::move(*r));
    // The followed player as this refresh read it: what comes after is for the next one.
    const auto* c = current();
    // A copy, because the answer may wait for the cover while notices go on changing or erasing
    // the entry.
    auto read = c ? std::make_shared<const MprisPlayerState>(*c) : nullptr;
    if (covers == MprisCovers::followedTracksPicture) {
      // Nothing to follow: the kept picture goes, so the same track later is read anew.
      if (read)
        readTrackCover(*read);
      else
        trackCover = {};
      // A wait on a cover read that this one replaced ends without it.
      settleCovers();
    }
    // The picture is looked up when this runs, not when it is made, so that a cover that arrived
    // during the wait is included. If another track has taken its place, the reading goes out
    // without one.
    auto give = [this, tally, read, refusals = std::move(refusals)] {
      tally->done({refusals, mprisReading(read.get(), pictureFor(read.get()), loop.clock().wallNow())});
    };
    // This test must come after readTrackCover(), which is what marks a new cover as being read.
    if (read && coverPending(read->busName, coverSought(*read)))
      afterCover.push_back({read->busName, coverSought(*read), std::move(give)});
    else
      give();
  }

  // Lists the names, then reads each player. Every refresh has its own tally, so overlapping ones
  // are counted apart.
  void refresh(std::function<void(Refreshed)> done) {
    auto tally = std::make_shared<PollTally>();
    tally->done = std::move(done);
    ask({platform::dbus_names::kBus, platform::dbus_names::kBusPath, platform::dbus_names::kBus, "ListNames", {}},
        [this, tally](platform::DBus::Reply r) {
          const auto* names = r && !r->args.empty() ? r->args[0].as<DBusValue::Array>() : nullptr;
          // When the listing fails, the result is built from the players as they are already
          // known, with no refusal recorded.
          if (!names) {
            finish(tally);
            return;
          }
          // The set removes duplicates and sorts by name, which gives each player its fixed place
          // in byPlayer.
          std::set<std::string> seen;
          for (const auto& n : names->items)
            if (auto name = n.text(); name && name->starts_with(kMprisPrefix)) seen.insert(*name);
          // The full count is set before the first player is asked, so an early answer cannot
          // bring it to zero while others are still to be asked.
          tally->waiting = seen.size();
          tally->byPlayer.resize(seen.size());
          std::size_t at = 0;
          for (const auto& name : seen)
            addPlayer(name, players.contains(name) ? players[name].owner : std::string(),
                      [this, tally, name, at = at++](std::optional<platform::DBusError> refused) {
                        if (refused) tally->byPlayer[at] = Refusal{name, std::move(*refused)};
                        if (--tally->waiting == 0) finish(tally);
                      });
          // Players no longer listed are removed, and the emit() below makes them vanish from the
          // line without waiting for the others' answers.
          for (auto it = players.begin(); it != players.end();)
            it = seen.contains(it->first) ? std::next(it) : players.erase(it);
          emit();
          // With no player there is no answer to count down on, so the refresh ends here.
          if (seen.empty()) finish(tally);
        },
        /*forRefresh=*/true);
  }
};

MprisReader::MprisReader(platform::DBus& bus, platform::RunLoop& loop, platform::Executor& worker, platform::Http* http,
                         std::chrono::milliseconds callLimit, ArtworkDecoder decode)
    : impl_(std::make_unique<Impl>(bus, loop, worker, http, callLimit, std::move(decode))) {}
// Defined here because the unique_ptr needs the complete Impl to delete it.
MprisReader::~MprisReader() = default;

// The callbacks and modes are stored before Impl::start(), which already uses the notice mode to
// decide on the first refresh.
void MprisReader::start(std::function<void(const std::string&)> onLine, std::function<void()> onAnnounced,
                        MprisPositionReads positions, MprisFollows follows, MprisCovers covers,
                        MprisNotices notices) {
  impl_->onLine = std::move(onLine);
  impl_->onAnnounced = std::move(onAnnounced);
  impl_->positionReads = positions;
  impl_->follows = follows;
  impl_->covers = covers;
  impl_->notices = notices;
  impl_->start();
}

// running goes false first, so late answers write no line. Position reads and the commands of
// sendTo() and seekTo() are dropped with the rest; a refresh's calls stay so that its done is
// still reached. The known players are kept.
void MprisReader::stop() {
  impl_->running = false;
  impl_->poll.cancel();
  impl_->watches.clear();
  std::erase_if(impl_->calls, [](const auto& c) { return !c.second.forRefresh; });
}

// Before start() or after stop() nothing is asked and done is not called.
void MprisReader::refresh(std::function<void(Refreshed)> done) {
  if (impl_->running) impl_->refresh(std::move(done));
}

namespace {
// The prefix alone names no player, so something must follow it.
bool isMprisName(const std::string& busName) {
  return busName.starts_with(kMprisPrefix) && busName.size() > std::string_view(kMprisPrefix).size();
}
}  // namespace

namespace {
// The reply of a call whose answer carries nothing, as the call's outcome.
void mprisCallEnded(const MprisReader::CallDone& done, const platform::DBus::Reply& r) {
  if (!done) return;
  if (r)
    done({});
  else
    done(std::unexpected(r.error()));
}
}  // namespace

// A name that is not a player's returns at once and done is not called. Commands do not depend on
// start(), as they need nothing from the players map.
void MprisReader::sendTo(const std::string& busName, MediaCommand command, CallDone done) {
  if (!isMprisName(busName)) return;
  const char* member = "PlayPause";
  switch (command) {
    case MediaCommand::playPause: member = "PlayPause"; break;
    case MediaCommand::play: member = "Play"; break;
    case MediaCommand::pause: member = "Pause"; break;
    case MediaCommand::next: member = "Next"; break;
    case MediaCommand::previous: member = "Previous"; break;
  }
  impl_->ask({busName, kMprisPath, kMprisPlayer, member, {}},
             [done = std::move(done)](platform::DBus::Reply r) { mprisCallEnded(done, r); });
}

// Takes an absolute target; a negative one counts as the start of the track. With a usable id
// SetPosition names track and target together. Without one it takes two calls, a position read and
// then a relative Seek.
void MprisReader::seekTo(const std::string& busName, const std::string& trackID, std::int64_t micros, CallDone done) {
  if (!isMprisName(busName)) return;
  micros = std::max<std::int64_t>(0, micros);
  if (!trackID.empty() && trackID != kMprisNoTrack) {
    // SetPosition expects an object path as its first argument, so the id is wrapped; a plain
    // string would have the wrong D-Bus type.
    impl_->ask({busName, kMprisPath, kMprisPlayer, "SetPosition", {platform::DBusObjectPath{trackID}, micros}},
               [done = std::move(done)](platform::DBus::Reply r) { mprisCallEnded(done, r); });
    return;
  }
  // A track without an id cannot be named to SetPosition: seek by the offset from where it is.
  auto* impl = impl_.get();
  // The raw pointer is used inside a callback of ask(), which is skipped once Impl is gone.
  impl->ask({busName, kMprisPath, platform::dbus_names::kProperties, "Get", {kMprisPlayer, "Position"}},
            [impl, busName, micros, done = std::move(done)](platform::DBus::Reply r) {
              const auto at = r && !r->args.empty() ? r->args[0].unwrapped().integer() : std::nullopt;
              // Without a position there is no offset to work out, so no Seek is sent. A failed
              // call passes its own error on; an answer without a usable number is reported as
              // badMessage.
              if (!at) {
                if (!done) return;
                if (!r) return done(std::unexpected(r.error()));
                return done(std::unexpected(platform::DBusError{platform::DBusErrorCode::badMessage, {},
                                                                "the player gave no position to seek from"}));
              }
              // The offset is the target minus the position: 60000000 from 45000000 seeks 15000000
              // forward, and 30000000 from there seeks 15000000 back. The playback that goes by
              // between the two calls is not made up for.
              impl->ask({busName, kMprisPath, kMprisPlayer, "Seek", {static_cast<std::int64_t>(micros - *at)}},
                        [done](platform::DBus::Reply moved) { mprisCallEnded(done, moved); });
            });
}

const MprisPlayerState* MprisReader::current() const { return impl_->current(); }

// Null for an unknown name. Like current(), it points into the map, so the pointer must not be
// kept beyond the player's entry.
const MprisPlayerState* MprisReader::player(const std::string& busName) const {
  auto it = impl_->players.find(busName);
  return it == impl_->players.end() ? nullptr : &it->second;
}

std::vector<std::string> MprisReader::players() const {
  std::vector<std::string> out;
  for (const auto& [name, p] : impl_->players) out.push_back(name);
  return out;
}

}  // namespace halvo
