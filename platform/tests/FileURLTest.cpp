// File URLs read back to this computer's paths, and only to them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/FileURL.hpp"

namespace halvo::platform {
namespace {

TEST(FileURL, PathsOfThisComputerOnly) {
  using R = FileURLRefusal;
  struct Case {
    const char* what;
    std::string url;
    std::optional<std::string> path;
    std::optional<R> refusal;
  };
  const Case cases[] = {
      {"no host", "file:///home/ann/My%20File.pdf", "/home/ann/My File.pdf", {}},
      {"localhost", "file://localhost/tmp/a", "/tmp/a", {}},
      {"scheme and host without case", "FILE://LocalHost/tmp/a", "/tmp/a", {}},
      {"this computer's name", "file://ThisHost/tmp/b", "/tmp/b", {}},
      {"another computer", "file://otherhost/x", {}, R::anotherHost},
      {"another computer named like a path", "file://otherhost//x", {}, R::anotherHost},
      {"not a file URL", "https://example.com/x", {}, R::notFileURL},
      {"too short", "file:/", {}, R::notFileURL},
      {"a host and no path", "file://localhost", {}, R::noPath},
      {"a bad escape", "file:///bad%zz", {}, R::badEscape},
      {"a cut escape", "file:///cut%2", {}, R::cutEscape},
      {"an escaped NUL", "file:///nul%00x", {}, R::nul},
      {"a NUL as written", std::string("file:///a\0b", 11), {}, R::nul},
      {"a query", "file:///a?b=1", {}, R::queryOrFragment},
      {"a fragment", "file:///a#b", {}, R::queryOrFragment},
      {"bytes that are not UTF-8 are a path's all the same", "file:///latin%E9", "/latin\xE9", {}},
      {"UTF-8 escapes", "file:///caf%C3%A9", "/caf\u00e9", {}},
      {"an escaped ? and # stay in the name", "file:///a%3Fc%23d", "/a?c#d", {}},
      {"an escaped separator is refused", "file:///home%2F..%2Fetc/passwd", {}, R::escapedSeparator},
      {"an escaped separator without case", "file:///tmp/a%2fb", {}, R::escapedSeparator},
      {"an escaped separator as the last name", "file://thishost/tmp%2F", {}, R::escapedSeparator},
      {"an escaped percent before a 2F is no separator", "file:///a%252Fb", "/a%2Fb", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = pathOfFileURL(c.url, "thishost");
    if (c.path) {
      ASSERT_TRUE(got) << sentence(got.error());
      EXPECT_EQ(*got, *c.path);
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error(), *c.refusal);
    }
  }
  EXPECT_EQ(pathOfFileURL("file://thishost/x", {}).error(), R::anotherHost) << "a host name only when the caller knows it";
  EXPECT_EQ(sentence(R::anotherHost), "a file of another host");

  // Every path of this computer goes out as a URL and reads back as itself.
  for (const std::string path : {"/tmp/report.pdf", "/tmp/a b#%.txt", "/home/anna/R\u00e9sum\u00e9.pdf",
                                 "/tmp/two\r\nlines?x=1&y", "/tmp/keep-._~", "/latin\xE9"}) {
    const auto url = fileURLOfPath(path);
    ASSERT_TRUE(url) << path;
    EXPECT_EQ(pathOfFileURL(*url, "thishost"), path) << *url;
  }
}

}  // namespace
}  // namespace halvo::platform
