// libFuzzer target: a page's own save, a 5.x stage and the custom modes as stored. Each
// reads or is refused without a crash; a page read from any of them is at most three
// rows, one of each kind, and reads back the same once written.
#include <cstddef>
#include <cstdint>
#include <set>

#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
#include "pager/SpacesMigration.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const platform::Bytes bytes(data, data + size);
  (void)decodeModes(std::string_view(reinterpret_cast<const char*>(data), size));
  for (int which = 0; which < 2; ++which) {
    SpacesMigration::Saved saved;
    (which == 0 ? saved.spaces : saved.rack) = platform::PlistValue(bytes);
    const auto read = SpacesMigration::read("home", saved);
    if (SpacesLayout::rows(read.widgets) > SpacesLayout::kMaxRows) __builtin_trap();
    std::set<WidgetKind> kinds;
    for (const auto& w : read.widgets)
      if (!kinds.insert(w.kind).second || !allows(w.kind, w.size)) __builtin_trap();
    SpacesMigration::Saved again;
    again.spaces = platform::PlistValue(SpacesMigration::encode(read.widgets));
    const auto back = SpacesMigration::read("home", again);
    if (back.widgets != read.widgets || !back.notes.empty()) __builtin_trap();
  }
  if (auto seats = HomeGridStore::decodeRack(bytes)) (void)HomeGridStore::cleanSeats(*seats);
  return 0;
}
