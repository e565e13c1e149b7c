/*
 * Reads a player's track list, or jumps to a track in it, over D-Bus without blocking. Both
 * requests become a job that first looks for the player's bus name among the running ones. A read
 * then gathers the track ids, the current track and the playlist name side by side, and asks for
 * the details of a window of tracks; a jump makes a single call. Replies hold the job weakly and
 * all paths end in finish(), which delivers one outcome.
 */
#include "music/MprisQueue.hpp"

#include "music/MprisReader.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

using platform::DBusCall;
using platform::DBusValue;

// Only the two bus errors saying that nobody owns the name mean the player is not running. A
// remote error with another name, apart from a denied access, is told as other.
QueueOutcome::Kind queueFailureKind(const platform::DBusError& e) {
  using K = QueueOutcome::Kind;
  switch (e.code) {
    case platform::DBusErrorCode::timedOut: return K::timedOut;
    case platform::DBusErrorCode::unreachable:
    case platform::DBusErrorCode::disconnected: return K::couldNotRun;
    case platform::DBusErrorCode::remote:
      if (e.name == "org.freedesktop.DBus.Error.ServiceUnknown" || e.name == "org.freedesktop.DBus.Error.NameHasNoOwner")
        return K::notRunning;
      if (e.name == "org.freedesktop.DBus.Error.AccessDenied") return K::notAuthorized;
      return K::other;
    case platform::DBusErrorCode::badMessage:
    case platform::DBusErrorCode::notOnQueue: return K::other;
  }
  return K::other;
}

namespace {
QueueOutcome failed(const platform::DBusError& e) {
  QueueOutcome o;
  o.kind = queueFailureKind(e);
  o.message = e.sentence();
  return o;
}
QueueOutcome ofKind(QueueOutcome::Kind k) {
  QueueOutcome o;
  o.kind = k;
  return o;
}
// Text under a metadata key, whether sent as one string or as a list: artists "A", "" and "B" give
// "A, B". A missing key, another type or a list with no text in it gives none, but a single empty
// string is returned as it is.
std::optional<std::string> metaText(const DBusValue& meta, const char* key) {
  const DBusValue* v = meta.lookup(key);
  if (!v) return std::nullopt;
  if (auto t = v->unwrapped().text()) return t;
  if (const auto* list = v->unwrapped().as<DBusValue::Array>()) {
    std::string joined;
    for (const auto& item : list->items)
      if (auto t = item.unwrapped().text(); t && !t->empty()) joined += (joined.empty() ? "" : ", ") + *t;
    if (!joined.empty()) return joined;
  }
  return std::nullopt;
}
}  // namespace

// One request under way, held by jobs_. The callbacks keep only weak pointers, so a reply that
// comes after the job was erased finds nothing and returns.
struct MprisQueueSource::Job {
  std::uint64_t id = 0;
  std::string bundleID;
  std::function<void(QueueOutcome)> done;
  std::vector<platform::Subscription> calls;
  // Replies still due before the track details can be asked for.
  std::size_t waiting = 0;
  bool finished = false;
  // What the read has gathered.
  std::vector<std::string> trackIDs;
  std::string currentID;
  std::optional<std::string> playlist;
};

MprisQueueSource::MprisQueueSource(platform::DBus& bus, platform::RunLoop& loop) : bus_(bus), loop_(loop) {}
MprisQueueSource::~MprisQueueSource() { *alive_ = false; }

void MprisQueueSource::finish(const std::shared_ptr<Job>& job, QueueOutcome outcome) {
  // The first outcome wins: several calls can be open at once, and a later failure or answer must
  // not call done again.
  if (job->finished) return;
  job->finished = true;
  // Moved out and called last, when the job is already marked finished, so the callback may start
  // another request.
  auto done = std::move(job->done);
  // The calls' tokens go after this turn: one of them is running now.
  std::weak_ptr<bool> weak = alive_;
  const auto id = job->id;
  loop_.post([this, weak, id] {
    if (!weak.expired()) jobs_.erase(id);
  });
  if (done) done(std::move(outcome));
}

// Calls found with a bus name, with empty text for a matching player that has no track list, or
// with none when no player matches. If the names cannot be listed it ends the job itself and found
// is not called.
void MprisQueueSource::findPlayer(const std::shared_ptr<Job>& job,
                                  std::function<void(std::optional<std::string>)> found) {
  std::weak_ptr<Job> weakJob = job;
  job->calls.push_back(bus_.call(
      {platform::dbus_names::kBus, platform::dbus_names::kBusPath, platform::dbus_names::kBus, "ListNames", {}},
      kMprisCallLimit, [this, weakJob, found](platform::DBus::Reply r) {
        auto j = weakJob.lock();
        if (!j) return;
        if (!r) return finish(j, failed(r.error()));
        std::vector<std::string> names;
        if (!r->args.empty())
          if (const auto* list = r->args[0].as<DBusValue::Array>())
            for (const auto& n : list->items)
              if (auto t = n.text(); t && t->starts_with(kMprisPrefix)) names.push_back(*t);
        // With no names there would be no reply to count down, and the job would never end.
        if (names.empty()) return found(std::nullopt);
        // Shared by the replies below, which may come in any order.
        auto left = std::make_shared<std::size_t>(names.size());
        auto hit = std::make_shared<std::optional<std::string>>();
        for (const auto& name : names) {
          j->calls.push_back(bus_.call(
              {name, kMprisPath, platform::dbus_names::kProperties, "GetAll", {"org.mpris.MediaPlayer2"}}, kMprisCallLimit,
              [weakJob, found, name, left, hit](platform::DBus::Reply all) {
                auto jj = weakJob.lock();
                if (!jj || jj->finished) return;
                // A player that fails to answer is passed over but still counted, so one that
                // hangs delays the search by its time limit at most and does not fail it.
                if (all && !all->args.empty()) {
                  MprisPlayerState p;
                  p.busName = name;
                  if (const DBusValue* d = all->args[0].lookup("DesktopEntry")) p.desktopEntry = d->text().value_or("");
                  const DBusValue* t = all->args[0].lookup("HasTrackList");
                  const bool hasList = t && t->boolean().value_or(false);
                  // The first matching reply is kept, in order of arrival and not of the list.
                  // Empty text counts as a hit, which keeps "no track list" apart from "not
                  // running".
                  if (mprisBundleID(p) == jj->bundleID && !*hit) *hit = hasList ? name : std::string();
                }
                // The answer waits for the last reply, even when a match came early.
                if (--*left == 0) {
                  if (!*hit) return found(std::nullopt);
                  found(**hit);
                }
              }));
        }
      }));
}

void MprisQueueSource::read(const std::string& bundleID, std::function<void(QueueOutcome)> done) {
  auto job = std::make_shared<Job>();
  job->id = nextJob_++;
  job->bundleID = bundleID;
  job->done = std::move(done);
  // This is the reference that keeps the job alive after read() returns; the callbacks below do
  // not.
  jobs_[job->id] = job;
  std::weak_ptr<Job> weakJob = job;
  findPlayer(job, [this, weakJob](std::optional<std::string> busName) {
    auto j = weakJob.lock();
    if (!j) return;
    if (!busName) return finish(j, ofKind(QueueOutcome::Kind::notRunning));
    if (busName->empty()) return finish(j, ofKind(QueueOutcome::Kind::noQueue));
    readTracks(j, *busName);
  });
}

void MprisQueueSource::readTracks(const std::shared_ptr<Job>& job, const std::string& busName) {
  std::weak_ptr<Job> weakJob = job;
  // One for each property asked for below. Only the track list is essential: its failure ends the
  // job, while the other two count down even when they fail.
  job->waiting = 3;
  auto next = [this, weakJob, busName] {
    auto j = weakJob.lock();
    if (!j || j->finished || --j->waiting > 0) return;
    if (j->trackIDs.empty()) return finish(j, ofKind(QueueOutcome::Kind::noQueue));
    // Positions count from 1, and 0 means the current track is not in the list: with ids a, b, c
    // and b playing, current is 2. If an id appears twice, the later place is taken.
    int current = 0;
    for (std::size_t i = 0; i < j->trackIDs.size(); ++i)
      if (j->trackIDs[i] == j->currentID) current = static_cast<int>(i) + 1;
    // Both ends are positions from 1 and included, so 3 to 5 reads indexes 2, 3 and 4.
    const auto [first, last] = queueWindow(static_cast<int>(j->trackIDs.size()), current);
    std::vector<DBusValue> ids;
    for (int i = first; i <= last; ++i) ids.emplace_back(platform::DBusObjectPath{j->trackIDs[i - 1]});
    j->calls.push_back(bus_.call(
        {busName, kMprisPath, kMprisTrackList, "GetTracksMetadata", {DBusValue::array("o", std::move(ids))}},
        kQueueReadLimit, [this, weakJob, first, last, current](platform::DBus::Reply r) {
          auto jj = weakJob.lock();
          if (!jj) return;
          if (!r) return finish(jj, failed(r.error()));
          QueueOutcome o;
          o.playlist = jj->playlist;
          o.start = first;
          o.current = current;
          // Players answer in any order and may leave tracks out: each row by its id.
          std::map<std::string, const DBusValue*> byID;
          if (!r->args.empty())
            if (const auto* list = r->args[0].as<DBusValue::Array>())
              for (const auto& m : list->items)
                if (auto id = metaText(m, "mpris:trackid")) byID[*id] = &m;
          // Rows follow the track list, not the reply. A track the player left out keeps its row
          // with its id but no title, so the positions from start still hold. The pointers in byID
          // reach into the reply and are good only within this callback.
          for (int i = first; i <= last; ++i) {
            QueueTrack t;
            t.id = jj->trackIDs[i - 1];
            if (auto it = byID.find(t.id); it != byID.end()) {
              // A length comes in microseconds, 83250000 being 83.25 s; zero or less leaves the
              // duration unset.
              const DBusValue& m = *it->second;
              t.title = metaText(m, "xesam:title").value_or("");
              t.artist = metaText(m, "xesam:artist").value_or("");
              if (const DBusValue* len = m.lookup("mpris:length"))
                if (auto micros = len->unwrapped().integer(); micros && *micros > 0) t.duration = double(*micros) / 1e6;
            }
            o.tracks.push_back(std::move(t));
          }
          finish(jj, std::move(o));
        }));
  };
  job->calls.push_back(bus_.property(busName, kMprisPath, kMprisTrackList, "Tracks", kQueueReadLimit,
                                     [this, weakJob, next](platform::Result<DBusValue, platform::DBusError> v) {
                                       auto j = weakJob.lock();
                                       if (!j) return;
                                       if (!v) return finish(j, failed(v.error()));
                                       if (const auto* list = v->as<DBusValue::Array>())
                                         for (const auto& id : list->items)
                                           if (auto t = id.text()) j->trackIDs.push_back(*t);
                                       next();
                                     }));
  job->calls.push_back(bus_.property(busName, kMprisPath, kMprisPlayer, "Metadata", kMprisCallLimit,
                                     [weakJob, next](platform::Result<DBusValue, platform::DBusError> v) {
                                       // On failure currentID stays empty and the read goes on
                                       // without a known current track.
                                       if (auto j = weakJob.lock(); j && v) j->currentID = metaText(*v, "mpris:trackid").value_or("");
                                       next();
                                     }));
  // ActivePlaylist is (b(oss)): whether one is active, then its path, name and icon.
  job->calls.push_back(bus_.property(busName, kMprisPath, "org.mpris.MediaPlayer2.Playlists", "ActivePlaylist",
                                     kMprisCallLimit, [weakJob, next](platform::Result<DBusValue, platform::DBusError> v) {
                                       // A player without playlists answers with an error, which
                                       // only leaves the name out.
                                       auto j = weakJob.lock();
                                       if (j && v)
                                         if (const auto* s = v->as<DBusValue::Struct>(); s && s->fields.size() == 2 &&
                                                                                       s->fields[0].boolean().value_or(false))
                                           if (const auto* p = s->fields[1].as<DBusValue::Struct>(); p && p->fields.size() >= 2)
                                             if (auto name = p->fields[1].text(); name && !name->empty()) j->playlist = name;
                                       next();
                                     }));
}

// Takes the same path to the player as read(), then makes one call in place of the three.
void MprisQueueSource::play(const std::string& bundleID, const std::string& trackID,
                            std::function<void(QueueOutcome)> done) {
  auto job = std::make_shared<Job>();
  job->id = nextJob_++;
  job->bundleID = bundleID;
  job->done = std::move(done);
  jobs_[job->id] = job;
  std::weak_ptr<Job> weakJob = job;
  findPlayer(job, [this, weakJob, trackID](std::optional<std::string> busName) {
    auto j = weakJob.lock();
    if (!j) return;
    if (!busName) return finish(j, ofKind(QueueOutcome::Kind::notRunning));
    // Empty text is not a valid D-Bus object path, so an empty id is turned away before the call.
    if (busName->empty() || trackID.empty()) return finish(j, ofKind(QueueOutcome::Kind::noQueue));
    j->calls.push_back(bus_.call({*busName, kMprisPath, kMprisTrackList, "GoTo", {platform::DBusObjectPath{trackID}}},
                                 kQueuePlayLimit, [this, weakJob](platform::DBus::Reply r) {
                                   auto jj = weakJob.lock();
                                   if (!jj) return;
                                   // Success means the call was answered without an error; the
                                   // track now playing is not read back.
                                   finish(jj, r ? ofKind(QueueOutcome::Kind::ok) : failed(r.error()));
                                 }));
  });
}

}  // namespace halvo
