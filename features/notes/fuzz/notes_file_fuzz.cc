// libFuzzer target: the "notes.json" reader; whatever it keeps must save and read back as
// the same notes, and an unreadable file must still be there, untouched.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "features/notes/QuickNotesStore.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

// The scratch folder outlives a single input, so what one run leaves behind must be cleared or
// overwritten by the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  namespace fs = std::filesystem;
  // Made once per process. mkdtemp writes the chosen name over the X's in place, so the pattern
  // must be a mutable string.
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "notes-fuzz-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  fs::remove_all(folder / "notes.unreadable");
  const fs::path file = folder / "notes.json";
  const std::string given(reinterpret_cast<const char*>(data), size);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << given;

  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  auto log = [](const std::string&) {};
  QuickNotesStore store(loop, file, {}, log);
  const auto kept = store.notes();
  if (store.failure()) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream now;
    now << in.rdbuf();
    if (now.str() != given) __builtin_trap();
  }
  // The second store reads the same path, so the save has to come before it is built.
  store.saveNow();
  QuickNotesStore again(loop, file, {}, log);
  const auto& back = again.notes();
  // Sizes are compared first because the loop indexes both lists by the kept one's length.
  if (back.size() != kept.size()) __builtin_trap();
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (back[i].id != kept[i].id || back[i].text != kept[i].text || back[i].category != kept[i].category) __builtin_trap();
  return 0;
}
