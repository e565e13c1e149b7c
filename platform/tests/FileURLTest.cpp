// File URLs read back to this computer's paths, and only to them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileURL.hpp"

namespace halvo::platform {
namespace {

// Runs a table of URLs through pathOfFileURL under the fixed host name thishost, then sends paths
// out through fileURLOfPath and back, which holds the reader and the writer to the same escaping.
TEST(FileURL, PathsOfThisComputerOnly) {
  using R = FileURLRefusal;
  struct Case {
    const char* what;
    // An owned string rather than a char pointer, so the row with a raw NUL keeps all 11 of its
    // bytes instead of ending at the NUL.
    std::string url;
    std::optional<std::string> path;
    // Each row sets exactly one of path and refusal; the loop dereferences refusal whenever path
    // is empty, so a new row must not leave both out.
    std::optional<R> refusal;
  };
  // Segments are judged after decoding: %2E%2e becomes .. and is refused as a climb. An escaped
  // slash is refused outright, since once decoded it would pass for a separator. Decoding happens
  // once only: %252F gives the text %2F, which stays part of the name.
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
      {"bytes that are not UTF-8 name no sure file", "file:///latin%E9", {}, R::notUTF8},
      {"a cut UTF-8 sequence", "file:///caf%C3", {}, R::notUTF8},
      {"not UTF-8 as written", "file:///latin\xE9", {}, R::notUTF8},
      {"a climb", "file:///a/../b", {}, R::climbs},
      {"an escaped climb", "file:///a/%2E%2e/b", {}, R::climbs},
      {"a climb at the end", "file://localhost/a/..", {}, R::climbs},
      {"a climb from the root", "file:///../etc/passwd", {}, R::climbs},
      {"dots in a name are the name's", "file:///a/..b/...", "/a/..b/...", {}},
      {"'.' segments and repeated slashes go", "file:///a%20b/./c//d", "/a b/c/d", {}},
      {"a folder's last slash stays", "file:///a/b/", "/a/b/", {}},
      {"UTF-8 escapes", "file:///caf%C3%A9", "/caf\u00e9", {}},
      {"an escaped ? and # stay in the name", "file:///a%3Fc%23d", "/a?c#d", {}},
      {"an escaped separator is refused", "file:///home%2F..%2Fetc/passwd", {}, R::escapedSeparator},
      {"an escaped separator without case", "file:///tmp/a%2fb", {}, R::escapedSeparator},
      {"an escaped separator as the last name", "file://thishost/tmp%2F", {}, R::escapedSeparator},
      {"an escaped percent before a 2F is no separator", "file:///a%252Fb", "/a%2Fb", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The name is given in lower case while one row writes ThisHost, so the comparison has to
    // ignore case.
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
                                 "/tmp/two\r\nlines?x=1&y", "/tmp/keep-._~", "/tmp/..x"}) {
    // Written raw, the # or ? in these paths would be refused as a fragment or query, and a bare %
    // as a bad escape, so the writer must escape them. The name ..x only begins with dots and is
    // no climb.
    const auto url = fileURLOfPath(path);
    ASSERT_TRUE(url) << path;
    EXPECT_EQ(pathOfFileURL(*url, "thishost"), path) << *url;
  }
}

// The file as a path reads as the path does: one rule for both.
TEST(FileURL, LocalFilesReadByTheOneRule) {
  // localFileOfURL takes no host name, so the path side is given this machine's own name to make
  // both judge by the same one.
  const std::string here = localHostName();
  for (const std::string& url : std::vector<std::string>{"file:///a%20b/./c", "file://localhost/x", "file:///a/../b", "file:///latin%E9", "file://host/x", "http:///x",
        "file:///a%00b", "file:///a%2", "file:///a?b", "file:///%C3%A9", "file://" + here + "/a/x", "file:///a%2F..%2Fb",
        "FILE:///A", "file:///a//b/"}) {
    const auto path = pathOfFileURL(url, here);
    const auto file = localFileOfURL(url);
    // Stops the test on a mismatch, so file is known to hold a value when it is dereferenced
    // below.
    ASSERT_EQ(file.has_value(), path.has_value()) << url;
    if (path) {
      EXPECT_EQ(file->string(), *path) << url;
    }
  }
  // Fixed answers, because the loop above would also pass if both functions were wrong in the same
  // way.
  EXPECT_EQ(localFileOfURL("file:///a%20b/./c"), std::filesystem::path("/a b/c"));
  EXPECT_EQ(localFileOfURL(*fileURLOfPath("/a b/#%/é")), std::filesystem::path("/a b/#%/é"));
}

TEST(FileURL, FileURLsByTheirSchemeWithoutCase) {
  // Only the scheme counts here, so true does not promise a usable path: pathOfFileURL still
  // refuses some file URLs, such as one with a query.
  for (const char* url : {"file:///a", "FILE:///a", "File://localhost/a", "file:/a"}) EXPECT_TRUE(isFileURL(url)) << url;
  // The scheme must match whole and end in its colon: files: is too long and file has no colon.
  for (const char* url : {"https://a/", "files:///a", "file", "", "/a"}) EXPECT_FALSE(isFileURL(url)) << url;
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

  // No URIs give an empty text, not a lone line end; otherwise each URI, the last included, is
  // closed by CRLF.
  EXPECT_EQ(uriListOf({}), "");
  EXPECT_EQ(uriListOf({"file:///a", "https://b/"}), "file:///a\r\nhttps://b/\r\n");
  // The line break has to leave fileURLOfPath escaped, or uriListLines would split that one URI
  // into two.
  const std::vector<std::string> uris{*fileURLOfPath("/tmp/two\r\nlines"), *fileURLOfPath("/tmp/#not a comment")};
  EXPECT_EQ(uriListLines(uriListOf(uris)), uris);
}

}  // namespace
}  // namespace halvo::platform
