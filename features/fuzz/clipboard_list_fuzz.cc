// libFuzzer target: a clipboard.json of any bytes loads without crashing, keeps no clip
// whose picture lies outside ClipboardImages, leaves the file as it was, and what it kept
// writes back and reads again whole after the user's next change.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "features/clipboard/ClipboardManager.hpp"
#include "platform/Clock.hpp"
#include "platform/Pasteboard.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  namespace fs = std::filesystem;
  static const fs::path base = fs::temp_directory_path() / ("clipboard-list-fuzz-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::create_directories(base / "ClipboardImages", ec);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(base / "clipboard.json", std::ios::binary) << bytes;
  static platform::ManualClock clock;
  platform::MemoryPasteboard pasteboard;
  ClipboardManager history(pasteboard, nullptr, clock, base);
  history.log = [](const std::string&) {};
  history.load();
  for (const auto& clip : history.items.peek())
    if (auto file = history.pictureURL(clip); file && file->parent_path() != base / "ClipboardImages") __builtin_trap();
  history.saveNow();
  {
    std::ifstream in(base / "clipboard.json", std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(in), {}) != bytes) __builtin_trap();
  }
  const auto kept = history.items.peek().size();
  if (!history.recordText("fuzz")) __builtin_trap();
  history.saveNow();
  ClipboardManager again(pasteboard, nullptr, clock, base);
  again.log = [](const std::string&) {};
  again.load();
  // The text recorded may have replaced an equal unpinned one.
  if (again.items.peek().size() != history.items.peek().size() || history.items.peek().size() > kept + 1)
    __builtin_trap();
  return 0;
}
