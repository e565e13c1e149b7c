#include "platform/ProcessMemory.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace halvo::platform {

Result<std::size_t, ProcessMemoryError> releaseProgramCode() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ProcessMemoryError{"the program's file is not known (" + ec.message() + ")"});
  std::ifstream maps("/proc/self/maps");
  if (!maps) return std::unexpected(ProcessMemoryError{"the process's maps cannot be read"});
  std::size_t released = 0;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    if (!(fields >> range >> perms >> offset >> device >> inode)) continue;
    std::getline(fields >> std::ws, path);
    // Code only, never a writable mapping: a private one would lose what was written to it.
    if (perms.size() < 3 || perms[1] == 'w' || perms[2] != 'x' || path != self.string()) continue;
    const auto dash = range.find('-');
    if (dash == std::string::npos) continue;
    const auto from = std::stoull(range.substr(0, dash), nullptr, 16);
    const auto to = std::stoull(range.substr(dash + 1), nullptr, 16);
    // Unmapped, not paged out: the pages stay in the page cache, so code that runs again
    // maps back in at a minor fault, without waiting for a read (a wake-up of its own).
    if (::madvise(reinterpret_cast<void*>(static_cast<std::uintptr_t>(from)), to - from, MADV_DONTNEED) != 0)
      return std::unexpected(ProcessMemoryError{std::string("the kernel refused (") + std::strerror(errno) + ")"});
    released += to - from;
  }
  return released;
}

}  // namespace halvo::platform
