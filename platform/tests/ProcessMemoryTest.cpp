#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ProcessMemory.hpp"

namespace halvo::platform {
namespace {

// The resident kB of this test program's own code, from its smaps.
long long residentCodeKb() {
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool code = false;
  long long kb = 0;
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
      kb += std::stoll(perms);
    }
  }
  return kb;
}

TEST(ProcessMemory, TheProgramsCodeIsGivenBackAndRunsOnWhereItIsNeeded) {
  const long long before = residentCodeKb();
  ASSERT_GT(before, 0);
  const auto released = releaseProgramCode();
  ASSERT_TRUE(released) << released.error().sentence;
  EXPECT_GT(*released, 0u);
  const long long after = residentCodeKb();
  EXPECT_LT(after, before) << "nothing of the code was given back";
  // The code given back runs again: this very test goes on.
  EXPECT_GT(residentCodeKb(), 0);
}

}  // namespace
}  // namespace halvo::platform
