#pragma once
// Finding a row of a peek under the closed notch in the launched program. Include after
// HalvoLaunch.hpp.
#include <chrono>
#include <functional>

namespace halvo::test {

// With the pointer resting on the notch (moving a little), the lowest height of a peek
// where `row` holds, once found at the same height twice (the peek has finished
// growing); 0 when it never settles.
inline int settledPeekRow(DesktopDriver& desk, std::chrono::seconds limit, const std::function<bool(int)>& row) {
  const int mid = desk.width() / 2;
  int last = 0, step = 0;
  const bool still = DesktopDriver::waitFor([&] {
    desk.moveTo(mid + (step++ % 2 ? 3 : -3), 12);
    int found = 0;
    for (int y = 400; y > 40 && !found; y -= 2)
      if (row(y)) found = y;
    const bool same = found > 0 && found == last;
    last = found;
    return same;
  }, limit);
  return still ? last : 0;
}

}  // namespace halvo::test
