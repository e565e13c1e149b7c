/*
 * Stands in for a media player in tests by holding plain state and building each D-Bus reply from
 * it when asked. Setters change that state first and then, if told to, emit the signal, so a
 * client that reads back on the signal finds the new values. Incoming requests all reach one
 * handler, which counts property reads and records other calls before deciding whether to refuse
 * them. Of the recorded calls only GoTo changes the state; after Play or Next a test sets the
 * outcome itself. Replies and signals travel over the bus the player owns.
 */
#pragma once
// A player of our own on a bus: it owns org.mpris.MediaPlayer2.<name>, answers the
// properties of the two MPRIS interfaces, records the transport calls it gets, and says
// PropertiesChanged when a test changes its state.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::testing {

class FakeMprisPlayer {
 public:
  struct Track {
    std::string title, artist, album;
    // Microseconds, as MPRIS counts time: three minutes is 180000000. Zero leaves mpris:length out
    // of the metadata.
    std::int64_t lengthMicros = 0;
    std::string artUrl;
    // Tracks in a list need ids of their own, since GoTo and GetTracksMetadata find them by id and
    // this default is the same for every track.
    std::string trackID = "/org/halvo/track/1";
  };

  FakeMprisPlayer(std::unique_ptr<platform::DBus> bus, std::string name, std::string desktopEntry)
      : bus_(std::move(bus)), name_("org.mpris.MediaPlayer2." + std::move(name)), desktopEntry_(std::move(desktopEntry)) {
    // The object is served before the name is asked for, so a client that sees the name appear can
    // read the properties at once. Both callbacks hold this, so the player must stay at the
    // address where it was built.
    served_ = bus_->serve("/org/mpris/MediaPlayer2", [this](const platform::DBusMessage& m) { return answer(m); });
    // named() stays false until the bus has answered, so a test has to let its loop run first.
    // quit() does not set it back.
    request_ = bus_->requestName(name_, [this](auto r) { named_ = r.has_value(); });
  }

  const std::string& busName() const { return name_; }
  bool named() const { return named_; }
  platform::DBus& bus() { return *bus_; }

  // With announce false the new track shows only to a client that reads the properties again. The
  // position is left as it was, here and when GoTo changes the track.
  void setTrack(Track t, bool announce = true) {
    track_ = std::move(t);
    if (announce) changed({{"Metadata", metadata()}});
  }
  void setStatus(std::string status, bool announce = true) {
    status_ = std::move(status);
    if (announce) changed({{"PlaybackStatus", platform::DBusValue(status_)}});
  }
  // Sends no signal, as in MPRIS, where Position changes without PropertiesChanged; a client
  // learns of it by reading or from Seeked.
  void setPosition(std::int64_t micros) { position_ = micros; }
  // Gives the player a track list (HasTrackList) playing tracks[current]; GoTo plays a row.
  void setTrackList(std::vector<Track> tracks, std::size_t current, std::string playlist = {}) {
    list_ = std::move(tracks);
    playlist_ = std::move(playlist);
    // An index past the end keeps the track that was playing. An empty list also turns
    // HasTrackList false.
    if (current < list_.size()) setTrack(list_[current]);
  }
  // GoTo answers this error name instead of playing (empty: it plays).
  void refuseGoTo(std::string errorName) { goToError_ = std::move(errorName); }
  // A transport call (Next, SetPosition, ...) answers this error name; empty takes it again.
  void refuse(const std::string& member, std::string errorName) { refusals_[member] = std::move(errorName); }
  // The position is stored before the signal goes out, so a read prompted by Seeked agrees with
  // it.
  void seeked(std::int64_t micros) {
    position_ = micros;
    saySeeked(micros);
  }
  // Notices whose contents are not its state: a property "changed" to `value`, a seek to
  // `micros`, while it goes on answering as before.
  void sayChanged(const std::string& property, platform::DBusValue value) { changed({{property, std::move(value)}}); }
  void saySeeked(std::int64_t micros) {
    (void)bus_->emit({"/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player", "Seeked", {micros}});
  }
  // Leaves the bus (as a quitting player does).
  void quit() {
    // Stops answering first, then gives up the name. The release is answered later, so its
    // subscription is kept in a member and outlives this function.
    served_.reset();
    auto release = bus_->releaseName(name_, [](auto) {});
    releases_.push_back(std::move(release));
  }

  struct Call {
    std::string member;
    std::vector<platform::DBusValue> args;
  };
  const std::vector<Call>& calls() const { return calls_; }
  // How many times its state (GetAll of the Player interface) was read, refused or not.
  int stateReads() const { return stateReads_; }
  // How many times any of its properties were read (Get or GetAll, any interface).
  int propertyReads() const { return propertyReads_; }
  // Searches from the newest call back and returns a copy, which later calls cannot disturb.
  std::optional<Call> last(const std::string& member) const {
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
      if (it->member == member) return *it;
    return std::nullopt;
  }

  platform::DBusValue metadata() const { return metadataOf(track_); }
  // Builds the a{sv} map used both for the playing track and for rows of the list. Title, artist
  // and album are present even when empty; the artist is an array of one string, because
  // xesam:artist is a list.
  static platform::DBusValue metadataOf(const Track& t) {
    std::vector<std::pair<std::string, platform::DBusValue>> m;
    if (!t.trackID.empty())  // a player may name no id
      m.emplace_back("mpris:trackid", platform::DBusValue::variant(platform::DBusObjectPath{t.trackID}));
    m.emplace_back("xesam:title", platform::DBusValue::variant(t.title));
    m.emplace_back("xesam:artist",
                   platform::DBusValue::variant(platform::DBusValue::array("s", {platform::DBusValue(t.artist)})));
    m.emplace_back("xesam:album", platform::DBusValue::variant(t.album));
    if (t.lengthMicros > 0) m.emplace_back("mpris:length", platform::DBusValue::variant(t.lengthMicros));
    if (!t.artUrl.empty()) m.emplace_back("mpris:artUrl", platform::DBusValue::variant(t.artUrl));
    return platform::DBusValue::dictionary(std::move(m));
  }

 private:
  using Answer = platform::Result<std::vector<platform::DBusValue>, platform::DBusError>;

  // Wraps each value in a variant unless it already is one, so none is wrapped twice. The signal
  // names the Player interface whatever the property, and its last argument, the invalidated
  // names, is empty.
  void changed(std::vector<std::pair<std::string, platform::DBusValue>> props) {
    std::vector<std::pair<std::string, platform::DBusValue>> wrapped;
    for (auto& [k, v] : props)
      wrapped.emplace_back(k, v.as<platform::DBusValue::Variant>() ? v : platform::DBusValue::variant(v));
    (void)bus_->emit({"/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "PropertiesChanged",
                      {"org.mpris.MediaPlayer2.Player", platform::DBusValue::dictionary(std::move(wrapped)),
                       platform::DBusValue::array("s", {})}});
  }

  platform::DBusValue playerProps() const {
    return platform::DBusValue::dictionary({{"PlaybackStatus", platform::DBusValue::variant(status_)},
                                            {"Rate", platform::DBusValue::variant(1.0)},
                                            {"Position", platform::DBusValue::variant(position_)},
                                            {"Metadata", platform::DBusValue::variant(metadata())},
                                            {"CanSeek", platform::DBusValue::variant(true)}});
  }
  platform::DBusValue rootProps() const {
    return platform::DBusValue::dictionary({{"DesktopEntry", platform::DBusValue::variant(desktopEntry_)},
                                            {"Identity", platform::DBusValue::variant(desktopEntry_)},
                                            {"HasTrackList", platform::DBusValue::variant(!list_.empty())}});
  }
  platform::DBusValue trackListProps() const {
    std::vector<platform::DBusValue> ids;
    for (const auto& t : list_) ids.emplace_back(platform::DBusObjectPath{t.trackID});
    return platform::DBusValue::dictionary({{"Tracks", platform::DBusValue::variant(platform::DBusValue::array("o", std::move(ids)))},
                                            {"CanEditTracks", platform::DBusValue::variant(false)}});
  }
  platform::DBusValue playlistProps() const {
    using V = platform::DBusValue;
    // The flag says whether a playlist is active. Without one it is false, but the inner id, name
    // and icon are still sent, so the type stays (b(oss)).
    return V::dictionary({{"ActivePlaylist",
                           V::variant(V::structure({V(!playlist_.empty()),
                                                    V::structure({V(platform::DBusObjectPath{"/org/halvo/playlist/1"}),
                                                                  V(playlist_), V(std::string())})}))}});
  }


  Answer answer(const platform::DBusMessage& m) {
    if (m.interface == "org.freedesktop.DBus.Properties") {
      const auto iface = m.textArg(0).value_or("");
      // An interface not listed here gets the Player's properties.
      const auto props = iface == "org.mpris.MediaPlayer2"                    ? rootProps()
                         : iface == "org.mpris.MediaPlayer2.TrackList" ? trackListProps()
                         : iface == "org.mpris.MediaPlayer2.Playlists" ? playlistProps()
                                                                        : playerProps();
      // Counted ahead of the refusal below, so a test can see a client retry.
      if (m.member == "Get" || m.member == "GetAll") ++propertyReads_;
      if (m.member == "GetAll") {
        if (iface == "org.mpris.MediaPlayer2.Player") ++stateReads_;
        // refuse("GetAll", ...) refuses reading the player's state.
        if (auto it = refusals_.find("GetAll");
            iface == "org.mpris.MediaPlayer2.Player" && it != refusals_.end() && !it->second.empty())
          return std::unexpected(platform::DBusError{platform::DBusErrorCode::remote, it->second, "refused"});
        return std::vector<platform::DBusValue>{props};
      }
      if (m.member == "Get") {
        const auto key = m.textArg(1).value_or("");
        if (const auto* v = props.lookup(key)) return std::vector<platform::DBusValue>{platform::DBusValue::variant(*v)};
      }
      return std::unexpected(platform::DBusError{platform::DBusErrorCode::remote,
                                                 "org.freedesktop.DBus.Error.InvalidArgs", "no such property"});
    }
    // Recorded before the refusal check, so calls() includes refused ones. Property requests
    // returned above and never get here.
    calls_.push_back({m.member, m.args});
    if (auto it = refusals_.find(m.member); it != refusals_.end() && !it->second.empty())
      return std::unexpected(platform::DBusError{platform::DBusErrorCode::remote, it->second, "refused"});
    if (m.interface == "org.mpris.MediaPlayer2.TrackList" && m.member == "GetTracksMetadata") {
      std::vector<platform::DBusValue> out;
      // Answers in the order of the ids asked for; an unknown id is left out, and one asked for
      // twice is answered twice.
      if (!m.args.empty())
        if (const auto* ids = m.args[0].as<platform::DBusValue::Array>())
          for (const auto& id : ids->items)
            for (const auto& t : list_)
              if (t.trackID == id.text().value_or("")) out.push_back(metadataOf(t));
      return std::vector<platform::DBusValue>{platform::DBusValue::array("a{sv}", std::move(out))};
    }
    if (m.interface == "org.mpris.MediaPlayer2.TrackList" && m.member == "GoTo") {
      if (!goToError_.empty())
        return std::unexpected(platform::DBusError{platform::DBusErrorCode::remote, goToError_, "refused"});
      const auto id = m.args.empty() ? std::string() : m.args[0].text().value_or("");
      // Each match is set and announced before the reply is returned. If two rows share an id,
      // both are set in turn and the second stays.
      for (const auto& t : list_)
        if (t.trackID == id) setTrack(t);
    }
    return std::vector<platform::DBusValue>{};
  }

  // Declared first and so destroyed last: the subscriptions below end while the bus still exists.
  std::unique_ptr<platform::DBus> bus_;
  std::string name_, desktopEntry_;
  Track track_;
  std::vector<Track> list_;
  std::string playlist_, goToError_;
  // Error name by member. An empty name means no refusal, which is why lookups test for it as
  // well.
  std::map<std::string, std::string> refusals_;
  std::string status_ = "Stopped";
  std::int64_t position_ = 0;
  bool named_ = false;
  int stateReads_ = 0, propertyReads_ = 0;
  std::vector<Call> calls_;
  platform::Subscription served_, request_;
  std::vector<platform::Subscription> releases_;
};

}  // namespace halvo::testing
