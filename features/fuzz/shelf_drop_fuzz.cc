// libFuzzer target: whatever links, picture bytes and text a drop carries, the shelf writes
// only inside its own folder, under names that stay there.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "features/shelf/ShelfManager.hpp"
#include "platform/Clock.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  namespace fs = std::filesystem;
  static const fs::path base = fs::temp_directory_path() / ("shelf-drop-fuzz-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::create_directories(base, ec);
  static platform::ManualClock clock;
  ShelfManager shelf(base, clock);
  shelf.log = [](const std::string&) {};
  // The input's lines are links; a line starting with "P" is picture bytes, with "T" text.
  ShelfDrop drop;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto end = text.find('\n', at);
    const auto line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.starts_with("P")) drop.png.assign(line.begin() + 1, line.end());
    else if (line.starts_with("T")) drop.text = line.substr(1);
    else if (!line.empty()) drop.links.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  (void)shelf.handleDrop(drop, true);
  for (const auto& item : shelf.items.peek()) {
    const auto made = fs::weakly_canonical(item.path, ec);
    if (made.parent_path() != fs::weakly_canonical(base / "ShelfDrops", ec)) __builtin_trap();
    if (made.filename().string().size() > 255 || made.filename().string().starts_with('.')) __builtin_trap();
  }
  for (const auto& entry : fs::directory_iterator(base, ec))
    if (entry.path().filename() != "ShelfDrops") __builtin_trap();
  return 0;
}
