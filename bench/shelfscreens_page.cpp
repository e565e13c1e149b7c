// The Shelf page with 40 tiles: opened (built, laid out and painted), and redrawn after a
// shelf change (a tile's picture arriving). Its budget is 8 ms on one core.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "bench/page_bench.hpp"
#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/screens/ShelfScreen.hpp"
#include "platform/Clock.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;

namespace {

// Builds a Shelf page over real files in a temporary folder and times two things: opening it, and
// redrawing it after one thumbnail changes. ShelfPage owns the managers, the clock and the canvas,
// and open() returns a painted host that the change case keeps for its whole loop. Member order
// matters: the clipboard manager gets a raw pointer to defaults, so defaults is declared first and
// destroyed after it.
struct ShelfPage {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("shelf-bench-" + std::to_string(::getpid()));
  platform::ManualClock clock;
  platform::MemoryPasteboard pasteboard;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ShelfManager> shelf = std::make_shared<ShelfManager>(dir, clock);
  std::shared_ptr<ClipboardManager> clipboard = std::make_shared<ClipboardManager>(pasteboard, defaults.get(), clock);
  bench::Canvas canvas{640, 800};

  explicit ShelfPage(int tiles) {
    std::filesystem::create_directories(dir);
    shelf->log = [](const std::string&) {};
    for (int i = 0; i < tiles; ++i) {
      std::string name = "File ";
      name += std::to_string(i);
      name += ".txt";
      std::ofstream(dir / name) << name;
      shelf->add({(dir / name).string()});
    }
  }
  ~ShelfPage() {
    // The error_code form doesn't throw on a failed removal, which in a destructor would end the
    // process.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::unique_ptr<ui::Host> open() {
    ShelfScreen page;
    page.shelf = shelf;
    page.clipboard = clipboard;
    page.desk = std::make_shared<ShelfDesk>(shelf, clipboard);
    return bench::openPainted(ui::View(page), ui::Size{640, 800}, clock, canvas);
  }
};

void BM_ShelfPageOpen(benchmark::State& state) {
  ShelfPage page(static_cast<int>(state.range(0)));
  bench::timeOpening(state, page);
}

void BM_ShelfPageChange(benchmark::State& state) {
  ShelfPage page(static_cast<int>(state.range(0)));
  auto view = page.open();
  // Takes the first tile, so the page needs at least one.
  const auto id = page.shelf->items.peek().front().id;
  auto picture = std::make_shared<const platform::RgbaPicture>(
      platform::RgbaPicture{96, 72, std::vector<std::uint8_t>(96 * 72 * 4, 200)});
  bool with = false;
  for (auto _ : state) {
    // Flips between setting and erasing the picture, so every pass has a real change to draw.
    with = !with;
    page.shelf->thumbnails.modify([&](auto& m) {
      if (with) m[id] = picture;
      else m.erase(id);
    });
    view->update();
    view->renderChanged(page.canvas.cr);
  }
}

}  // namespace

// The argument is the number of tiles, read through range(0).
BENCHMARK(BM_ShelfPageOpen)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShelfPageChange)->Arg(40)->Unit(benchmark::kMillisecond);
