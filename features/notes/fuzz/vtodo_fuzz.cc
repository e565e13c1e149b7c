// libFuzzer target: the task lists' VTODO reader over any file another program may leave
// in a list's folder: whatever tasks it answers all belong to that list.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/CalendarStore.hpp"
#include "platform/RunLoop.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  namespace fs = std::filesystem;
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "vtodo-fuzz-XXXXXX").string();
    const fs::path made(::mkdtemp(pattern.data()));
    fs::create_directories(made / "inbox");
    std::ofstream(made / "inbox" / "displayname") << "Inbox\n";
    std::ofstream(made / "inbox" / "components") << "VTODO\n";
    return made;
  }();
  std::ofstream(root / "inbox" / "task.ics", std::ios::binary | std::ios::trunc)
      << std::string(reinterpret_cast<const char*>(data), size);
  auto store = platform::makeFolderCalendarStore(root, nullptr, [](const std::string&) {});
  for (const auto& t : store->tasks())
    if (t.listID != "inbox") __builtin_trap();
  return 0;
}
