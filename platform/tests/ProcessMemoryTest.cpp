#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ProcessMemory.hpp"

namespace halvo::platform {
namespace {

// The resident kB of this test program's own code, from its smaps: all of it, and what no
// other process maps (the kernel pages out only those; the suite runs this same program in
// several processes at once, which share the rest).
struct ResidentCode {
  long long kb = 0, privateKb = 0;
};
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
    } else if (code && first == "Rss:") {
      out.kb += std::stoll(perms);
    } else if (code && (first == "Private_Clean:" || first == "Private_Dirty:")) {
      out.privateKb += std::stoll(perms);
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
  if (before.privateKb > kMappedBackKb) {
    EXPECT_LT(after.privateKb, before.privateKb) << "nothing of the code was given back";
  }
  // The code given back runs again: this very test goes on.
  EXPECT_GT(residentCode().kb, 0);
}

}  // namespace
}  // namespace halvo::platform
