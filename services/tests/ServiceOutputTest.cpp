// The services' output as a reader that stops sees it: lines wait up to their limit, one
// past it is dropped (never waited for), and the next line written says how many went.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "services/ServiceOutput.hpp"

namespace halvo::services {
namespace {

TEST(ServiceOutput, LinesWaitUpToTheirLimitAndOnePastIsDroppedAndTold) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // The pipe is full before the first line: its reader has stopped.
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const std::string filler(4096, 'f');
  std::size_t filled = 0;
  for (ssize_t n; (n = ::write(ends[1], filler.data(), filler.size())) > 0;) filled += static_cast<std::size_t>(n);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);
  {
    ServiceOutput out(ends[1]);
    const std::string line(1023, 'l');  // 1 KiB with its newline
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kMaxOutputPendingBytes / 1024; ++i) out.say(line);
    EXPECT_EQ(out.dropped(), 0u) << "a line within the limit was dropped";
    out.say(line);
    EXPECT_EQ(out.dropped(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "saying waited on the reader";
    // The reader comes back: what waited comes out, then a line that tells of the one dropped.
    std::string got;
    char buf[65536];
    const std::size_t want = filled + kMaxOutputPendingBytes;
    while (got.size() < want) {
      const ssize_t n = ::read(ends[0], buf, sizeof buf);
      ASSERT_GT(n, 0);
      got.append(buf, static_cast<std::size_t>(n));
    }
    out.say("after");
    while (got.find("after\n") == std::string::npos) {
      const ssize_t n = ::read(ends[0], buf, sizeof buf);
      ASSERT_GT(n, 0);
      got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got.substr(want), "(1 lines dropped: nobody read them)\nafter\n");
  }
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace halvo::services
