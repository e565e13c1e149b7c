// One refresh of the meetings model over a folder calendar of 2,000 events, 50 of them
// weekly, as the worker runs it every 15 seconds (target under 20 ms). "Cold" reads every
// file afresh (the first refresh after launch); "warm" is the steady state, where only
// changed files are read again.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "features/calendar/MeetingManager.hpp"
#include "platform/CalendarStore.hpp"

using namespace halvo;

namespace {

std::string icsTime(std::time_t t) {
  std::tm parts{};
  gmtime_r(&t, &parts);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &parts);
  return buf;
}

struct Folder {
  std::filesystem::path root;
  double now = static_cast<double>(std::time(nullptr));
  Folder() {
    root = std::filesystem::temp_directory_path() / ("halvo-bench-calendar-" + std::to_string(::getpid()));
    const auto work = root / "work";
    std::filesystem::create_directories(work);
    for (int i = 0; i < 2000; ++i) {
      // Spread over a month back and a month ahead, so the 15-day window holds about half.
      const std::time_t start = static_cast<std::time_t>(now) - 30 * 86400 + i * 1296;
      std::ofstream ics(work / ("event-" + std::to_string(i) + ".ics"));
      ics << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\nUID:event-" << i
          << "\r\nSUMMARY:Event " << i << "\r\nDTSTART:" << icsTime(i < 50 ? start - 200 * 86400 : start)
          << "\r\nDTEND:" << icsTime((i < 50 ? start - 200 * 86400 : start) + 1800)
          << (i < 50 ? "\r\nRRULE:FREQ=WEEKLY" : "") << "\r\nLOCATION:Room " << i % 7
          << "\r\nDESCRIPTION:Agenda https://docs.example/" << i << " join https://zoom.us/j/" << i
          << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

void refreshOnce(MeetingManager& m, double now) {
  const auto events = m.loadCalendarEvents(now);
  static std::uint64_t generation = 0;
  m.applyRefresh(events, now, ++generation);
  benchmark::DoNotOptimize(m.upcomingEvents.peek().size());
}

void BM_RefreshCold(benchmark::State& state) {
  auto& f = folder();
  for (auto _ : state) {
    state.PauseTiming();
    auto store = platform::makeFolderCalendarStore(f.root, nullptr, {});
    MeetingManager::Services s;
    s.store = store.get();
    s.now = [&] { return f.now; };
    auto m = MeetingManager::make(std::move(s), std::nullopt);
    state.ResumeTiming();
    refreshOnce(*m, f.now);
  }
}
BENCHMARK(BM_RefreshCold)->Unit(benchmark::kMillisecond);

void BM_RefreshWarm(benchmark::State& state) {
  auto& f = folder();
  auto store = platform::makeFolderCalendarStore(f.root, nullptr, {});
  MeetingManager::Services s;
  s.store = store.get();
  s.now = [&] { return f.now; };
  auto m = MeetingManager::make(std::move(s), std::nullopt);
  refreshOnce(*m, f.now);
  for (auto _ : state) refreshOnce(*m, f.now);
}
BENCHMARK(BM_RefreshWarm)->Unit(benchmark::kMillisecond);

}  // namespace
