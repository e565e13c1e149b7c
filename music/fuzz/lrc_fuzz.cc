// LRC text and search answers from the lyrics service: any bytes. Lines come sorted and
// numbered in order; a match is synced or plain.
#include <cstddef>
#include <cstdint>
#include <string>

#include "music/Lyrics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto lines = halvo::LyricsManager::parseLRC(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].id != static_cast<int>(i)) __builtin_trap();
    if (i && lines[i].time < lines[i - 1].time) __builtin_trap();
  }
  if (auto m = halvo::LyricsManager::bestMatch(text, 200))
    if (m->kind != halvo::LyricsState::Kind::synced && m->kind != halvo::LyricsState::Kind::plain) __builtin_trap();
  (void)halvo::LyricsManager::cleanedTitle(text);
  return 0;
}
