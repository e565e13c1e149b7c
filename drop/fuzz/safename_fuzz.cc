// libFuzzer target: a peer's file name always becomes one safe name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drop/disk/DropDisk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  std::string safe = halvo::PosixDropDisk::safeFileName(name);
  if (safe.empty() || safe.size() > 255 || safe == "." || safe == ".." || safe.find('/') != std::string::npos ||
      safe.find('\0') != std::string::npos)
    __builtin_trap();
  return 0;
}
