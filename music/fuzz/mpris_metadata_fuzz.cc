// A player's metadata as the bus hands it: fuzzer-made keys and values (strings of any
// bytes, lists, numbers) mapped to the adapter's line, which must read back as one reading.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/AdapterStream.hpp"
#include "music/MprisReader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using halvo::platform::DBusValue;
  static const char* keys[] = {"xesam:title", "xesam:artist", "xesam:album", "mpris:length", "mpris:artUrl", "mpris:trackid"};
  std::vector<std::pair<std::string, DBusValue>> entries;
  std::size_t i = 0;
  while (i + 2 <= size) {
    const std::uint8_t tag = data[i];
    const char* key = keys[tag % 6];
    const std::size_t n = std::min<std::size_t>(data[i + 1], size - i - 2);
    const std::string bytes(reinterpret_cast<const char*>(data + i + 2), n);
    i += 2 + n;
    switch (tag / 6 % 3) {
      case 0: entries.emplace_back(key, DBusValue::variant(DBusValue(bytes))); break;
      case 1: entries.emplace_back(key, DBusValue::variant(DBusValue::array("s", {DBusValue(bytes), DBusValue(bytes)}))); break;
      default: entries.emplace_back(key, DBusValue::variant(DBusValue(static_cast<std::int64_t>(n) * 1'000'003 - 7))); break;
    }
  }
  halvo::MprisPlayerState p;
  p.busName = "org.mpris.MediaPlayer2.fuzz";
  p.metadata = DBusValue::dictionary(std::move(entries));
  p.playbackStatus = size % 2 ? "Playing" : "Paused";
  p.positionMicros = static_cast<std::int64_t>(size) * 1000;
  const auto line = halvo::mprisLine(&p);
  halvo::AdapterStream stream;
  if (stream.feed(line + "\n", {}).size() != 1) __builtin_trap();
  return 0;
}
