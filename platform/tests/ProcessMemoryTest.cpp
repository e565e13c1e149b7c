#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/ProcessMemory.hpp"

namespace halvo::platform {
namespace {

// The resident kB of this test program's own code, from its smaps. All of it: the suite
// runs this same program in several processes at once, and what no other process maps
// grows whenever one of them ends, so only the whole mapping is this process's to read.
struct ResidentCode {
  long long kb = 0;
  long long cachedKb = 0;  // in the page cache, mapped here or not
};

// The kB of [from, to) whose file pages the page cache holds.
long long cachedKbOf(unsigned long long from, unsigned long long to) {
  const auto page = static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> held((to - from + page - 1) / page);
  if (::mincore(reinterpret_cast<void*>(from), to - from, held.data()) != 0) return 0;
  long long pages = 0;
  for (const unsigned char h : held) pages += h & 1;
  return pages * static_cast<long long>(page / 1024);
}
ResidentCode residentCode() {
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool code = false;
  ResidentCode out;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string first, perms;
    fields >> first >> perms;
    if (first.find('-') != std::string::npos && !first.ends_with(':')) {
      std::string offset, device, inode, path;
      fields >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      code = perms.size() > 2 && perms[2] == 'x' && path == self;
      if (code) {
        const auto dash = first.find('-');
        out.cachedKb += cachedKbOf(std::stoull(first.substr(0, dash), nullptr, 16), std::stoull(first.substr(dash + 1), nullptr, 16));
      }
    } else if (code && first == "Rss:") {
      out.kb += std::stoll(perms);
    }
  }
  return out;
}

TEST(ProcessMemory, TheProgramsCodeIsGivenBackAndRunsOnWhereItIsNeeded) {
  const ResidentCode before = residentCode();
  ASSERT_GT(before.kb, 0);
  const auto released = releaseProgramCode();
  ASSERT_TRUE(released) << released.error().sentence;
  EXPECT_GT(*released, 0u);
  const ResidentCode after = residentCode();
  // What runs between the release and the reading maps back in: a few pages at most.
  constexpr long long kMappedBackKb = 64;
  // This process's pages go whether or not another one maps them too.
  EXPECT_LT(after.kb, before.kb / 2 + kMappedBackKb) << "nothing of the code was given back";
  // Given back to the page cache, not dropped from it: what runs again maps back in without
  // waiting for a read.
  EXPECT_GE(after.cachedKb + kMappedBackKb, before.cachedKb) << "the code given back left the page cache";
  // The code given back runs again: this very test goes on.
  EXPECT_GT(residentCode().kb, 0);
}

}  // namespace
}  // namespace halvo::platform
