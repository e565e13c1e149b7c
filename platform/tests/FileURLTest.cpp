// File URLs read back to this computer's paths, and only to them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

TEST(FileURL, LocalFilesInNormalForm) {
  struct Case {
    std::string url;
    std::optional<std::filesystem::path> path;
  } cases[] = {
      {"file:///a%20b/c", "/a b/c"},        {"file://localhost/x", "/x"},      {"file:///a/../b", "/b"},
      {"file://host/x", std::nullopt},      {"http:///x", std::nullopt},       {"file:///a%00b", std::nullopt},
      {"file:///a%2", std::nullopt},        {"file:///a?b", std::nullopt},     {"file:///%C3%A9", "/\u00e9"},
      {"file://" + localHostName() + "/a/x", "/a/x"},  // this computer by its name
      {"file:///a%2F..%2Fb", std::nullopt},  // an escaped slash is no separator
  };
  for (const auto& c : cases) EXPECT_EQ(localFileOfURL(c.url), c.path) << c.url;
  EXPECT_EQ(localFileOfURL(*fileURLOfPath("/a b/#%/é")), std::filesystem::path("/a b/#%/é"));
}

// A uri-list as other programs write it reads back to its URIs, and a list written here
// reads back to the URIs it was made of, a path with a line break still one URI.
TEST(FileURL, UriListsSplitAtLinesAndJoinWithCRLF) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> uris;
  } cases[] = {
      {"empty", "", {}},
      {"CRLF lines", "file:///a\r\nhttps://b/\r\n", {"file:///a", "https://b/"}},
      {"bare LF, no last line end", "file:///a\nfile:///b", {"file:///a", "file:///b"}},
      {"comments and empty lines", "# from a file manager\r\n\r\nfile:///a\r\n\n", {"file:///a"}},
      {"only the one CR before a LF", "file:///a\r\r\n", {"file:///a\r"}},
      {"a '#' inside a line is the line's", "file:///a#b\r\n", {"file:///a#b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(uriListLines(c.text), c.uris) << c.what;

  EXPECT_EQ(uriListOf({}), "");
  EXPECT_EQ(uriListOf({"file:///a", "https://b/"}), "file:///a\r\nhttps://b/\r\n");
  const std::vector<std::string> uris{*fileURLOfPath("/tmp/two\r\nlines"), *fileURLOfPath("/tmp/#not a comment")};
  EXPECT_EQ(uriListLines(uriListOf(uris)), uris);
}

}  // namespace
}  // namespace halvo::platform
