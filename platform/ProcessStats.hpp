#pragma once
// The texts of /proc this program reads, parsed in one place: the processor's ticks and
// the memory in use (the system monitor), a process's start time (so a reused pid is not
// taken for the process it had), its proportional memory and its real uid. Each reader
// takes the file's text, so tests give fixture texts; a text not as the kernel writes it
// is no reading.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace halvo::platform {

// The first line of /proc/stat: busy and all ticks of every processor (idle and iowait
// are the not-busy ones).
struct CpuTicks {
  std::uint64_t busy = 0, total = 0;
  bool operator==(const CpuTicks&) const = default;
};
std::optional<CpuTicks> cpuTicks(std::string_view procStat);
// The load between two tick readings; none when no time passed.
std::optional<double> cpuLoad(const CpuTicks& before, const CpuTicks& after);
// /proc/meminfo's MemTotal and MemTotal − MemAvailable, in bytes.
std::optional<std::pair<std::uint64_t, std::uint64_t>> memoryInUse(std::string_view meminfo);

// The start time (field 22) of /proc/<pid>/stat, in clock ticks after boot.
std::optional<std::uint64_t> processStartTicks(std::string_view pidStat);
// "Pss:" of /proc/<pid>/smaps_rollup, in bytes.
std::optional<std::uint64_t> processPssBytes(std::string_view smapsRollup);
// The real uid of /proc/<pid>/status.
std::optional<unsigned> processRealUid(std::string_view pidStatus);

}  // namespace halvo::platform
