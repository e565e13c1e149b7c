// Finding a meeting's join link, the service behind it and the location shown, and the
// link rule and file format of the Halvo-only meetings.
#include "features/calendar/JoinLinks.hpp"

#include <gtest/gtest.h>

#include "features/calendar/ManualMeetings.hpp"

namespace halvo {
namespace {

TEST(JoinLinks, TheScannerFindsLinksInTextOrder) {
  struct Case {
    const char* text;
    std::vector<std::string> links;
  } cases[] = {
      {"Join: https://zoom.us/j/1, or dial in.", {"https://zoom.us/j/1"}},
      {"docs at www.example.com/doc then meet.google.com/abc-defg-hij.",
       {"http://www.example.com/doc", "http://meet.google.com/abc-defg-hij"}},
      {"(https://teams.microsoft.com/l/meetup-join/x)", {"https://teams.microsoft.com/l/meetup-join/x"}},
      {"mail bob@zoom.us or see v1.2", {}},
      {"zoommtg://zoom.us/join?confno=1", {"zoommtg://zoom.us/join?confno=1"}},
      {"<https://a.example/x>", {"https://a.example/x"}},
      {"wiki page https://en.example.org/Thing_(idea)", {"https://en.example.org/Thing_(idea)"}},
      {"no links here: 10:30, a.b", {}},
      // Any white space or line break ends a link, not only the ASCII ones: a pasted
      // invitation's no-break space keeps "Meeting ID" out of the link.
      {"https://zoom.us/j/123\u00A0Meeting ID: 123", {"https://zoom.us/j/123"}},
      {"会議 https://zoom.us/j/1\u3000パスコード", {"https://zoom.us/j/1"}},
      {"https://zoom.us/j/1\u2028dial in\u2029zoom.us/j/2\u0085end", {"https://zoom.us/j/1", "http://zoom.us/j/2"}},
      {"\u2003meet.google.com/abc-defg-hij\u202F", {"http://meet.google.com/abc-defg-hij"}},
      {"https://caf\u00e9.example/men\u00fc", {"https://caf\u00e9.example/men\u00fc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(linksIn(c.text), c.links) << c.text;
  EXPECT_FALSE(parsesAsURL("https://zoom.us/j/1\u00A0x")) << "a link with a space of any width in it is no URL";
}

TEST(JoinLinks, EachKnownServiceNamesItsHostsAndSubdomainsOnly) {
  struct Case {
    const char* link;
    std::optional<std::string> service;
  } cases[] = {
      {"https://zoom.us/j/1", "Zoom"},
      {"https://us02web.ZOOM.us/j/1", "Zoom"},
      {"https://meet.google.com/abc", "Google Meet"},
      {"https://teams.microsoft.com/l/x", "Teams"},
      {"https://teams.live.com/meet/1", "Teams"},
      {"https://acme.webex.com/meet/j", "Webex"},
      {"https://whereby.com/room", "Whereby"},
      {"https://evilzoom.us/j/1", std::nullopt},
      {"https://zoom.us.evil.example/j/1", std::nullopt},
      {"https://user@zoom.us:443/j/1", "Zoom"},
  };
  for (const auto& c : cases) EXPECT_EQ(serviceName(std::string(c.link)), c.service) << c.link;
  EXPECT_EQ(knownMeetingServices().size(), 6u);
}

TEST(JoinLinks, ATypedTextJoinsItsServiceLinkElseItsFirstWebLink) {
  struct Case {
    const char* text;
    std::optional<std::string> join;
  } cases[] = {
      {"agenda https://docs.example/a then https://zoom.us/j/9", "https://zoom.us/j/9"},
      {"only https://intranet.example/page", "https://intranet.example/page"},
      {"zoom.us/j/1", "http://zoom.us/j/1"},
      {"file:///etc/passwd", std::nullopt},
      {"smb://server/share and custom://zoom.us/j/1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(joinLink(c.text), c.join) << c.text;
}

TEST(JoinLinks, AnEventsJoinLinkComesFromItsTextsAndOnlyAWebURLField) {
  struct Case {
    const char* what;
    std::optional<std::string> location, notes, url;
    std::optional<std::string> join;
  } cases[] = {
      {"zoom in notes after a document", "Room 4", "Agenda https://docs.example/x\nJoin https://zoom.us/j/77", std::nullopt,
       "https://zoom.us/j/77"},
      {"another host in notes", std::nullopt, "https://intranet.example/page", std::nullopt, std::nullopt},
      {"another host in the URL field", std::nullopt, std::nullopt, "https://intranet.example/page",
       "https://intranet.example/page"},
      {"a file: URL field", std::nullopt, std::nullopt, "file:///etc/passwd", std::nullopt},
      {"an httpx: URL field", std::nullopt, std::nullopt, "httpx://intranet.example/page", std::nullopt},
      {"a URL field that is no address", std::nullopt, std::nullopt, "https://room 4", std::nullopt},
      {"an upper-case scheme", std::nullopt, std::nullopt, "HTTPS://a.example/x", "HTTPS://a.example/x"},
      {"a service link typed into the location", "meet.google.com/abc-defg-hij", std::nullopt, std::nullopt,
       "http://meet.google.com/abc-defg-hij"},
  };
  for (const auto& c : cases) {
    platform::CalendarEvent e;
    e.location = c.location;
    e.notes = c.notes;
    e.url = c.url;
    EXPECT_EQ(joinURL(e), c.join) << c.what;
  }
}

TEST(JoinLinks, TheLocationShowsItsServiceOrItsFirstLine) {
  struct Case {
    std::optional<std::string> location, join, shown;
  } cases[] = {
      {"https://meet.google.com/abc", std::nullopt, "Google Meet"},
      {"\n  Main Building  \nFloor 3", std::nullopt, "Main Building"},
      {"Hall A\xE2\x80\xA8Seat 12", std::nullopt, "Hall A"},
      {"  ", "https://teams.microsoft.com/l/x", "Teams"},
      // Spaces of every width trim as a space does.
      {"\u00a0\u3000\u2028", "https://teams.microsoft.com/l/x", "Teams"},
      {"\u3000Hall B\u00a0\nFloor 2", std::nullopt, "Hall B"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(displayLocation(c.location, c.join), c.shown) << c.location.value_or("none");
}

TEST(ManualMeetingsFile, LinksAreTrimmedAndGetHttpsWhenTheyHaveNoScheme) {
  struct Case {
    std::optional<std::string> typed, stored;
  } cases[] = {
      {"  zoom.us/j/1 \n", "https://zoom.us/j/1"},
      {"smb://server/share", "smb://server/share"},
      {" mailto:x ", "https://mailto:x"},
      {"   ", std::nullopt},
      {"\u00a0zoom.us/j/1\u3000\u2028", "https://zoom.us/j/1"},
      {"\u00a0\u3000\u2028", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizedLink(c.typed), c.stored) << c.typed.value_or("none");
}

TEST(ManualMeetingsFile, ARoundTripKeepsEveryFieldAndDropsUnknownKeys) {
  const auto read = decodeManualMeetings(
      R"([ {"title":"A/B","id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","start":700000000,"durationMinutes":0,"link":null,"extra":1},
           {"id":"0E2B3C4D-0000-4000-8000-000000000001","title":"B","start":1.5,"durationMinutes":45,"link":"https:\/\/zoom.us\/j\/1"} ])");
  ASSERT_TRUE(read) << read.error().sentence();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].start, 700000000 + kSecondsFrom1970To2001);
  EXPECT_FALSE((*read)[0].link);
  EXPECT_EQ((*read)[1].link, "https://zoom.us/j/1");
  const auto written = encodeManualMeetings(*read);
  EXPECT_EQ(written.find("extra"), std::string::npos);
  EXPECT_NE(written.find(R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("title":"A\/B")"), std::string::npos) << written;
  const auto again = decodeManualMeetings(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *read);
  EXPECT_EQ(encodeManualMeetings({}), "[]");
}

TEST(ManualMeetingsFile, AFileWithOneBadMeetingReadsNothing) {
  const char* good = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","start":1,"durationMinutes":5})";
  // Built by appending: g++ 12 at -O3 warns falsely on "[" + std::string.
  auto list = [](std::initializer_list<const char*> parts) {
    std::string out;
    for (const char* p : parts) out.append(p);
    return out;
  };
  // The reason is what the log line says of the file.
  const struct {
    std::string text;
    std::string reason;
  } bad[] = {
      {R"({"a":1})", "it is not a list"},
      {list({"[", good, R"(,{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","start":1}])"}),
       "meeting 2 has no \"durationMinutes\""},
      {R"([7])", "meeting 1 is not an object"},
      {R"([{"id":"not-a-uuid","title":"A","start":1,"durationMinutes":5}])", "meeting 1 has no valid \"id\""},
      {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":2,"start":1,"durationMinutes":5}])",
       "meeting 1 has no \"title\""},
      {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","start":"1","durationMinutes":5}])",
       "meeting 1 has no \"start\""},
      {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","start":1,"durationMinutes":1.5}])",
       "meeting 1's \"durationMinutes\" is not a whole number"},
      {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","start":1,"durationMinutes":-153722867280912931}])",
       "meeting 1's \"durationMinutes\" is too far below zero"},
      {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","start":1,"durationMinutes":153722867280912931}])",
       "meeting 1's \"durationMinutes\" is too large"},
      {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","start":1,"durationMinutes":5,"link":3}])",
       "meeting 1's \"link\" is not text"},
      {list({"[", good}), "it is not JSON"},
  };
  for (const auto& c : bad) {
    const auto read = decodeManualMeetings(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().sentence(), c.reason) << c.text;
  }
  EXPECT_TRUE(decodeManualMeetings(list({"[", good, "]"})));
  EXPECT_TRUE(decodeManualMeetings(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","start":1,"durationMinutes":153722867280912930}])"))
      << "the longest length that still fits in seconds";
  const auto negative =
      decodeManualMeetings(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","start":1,"durationMinutes":-30}])");
  ASSERT_TRUE(negative) << "a length below zero is kept as written";
  EXPECT_EQ((*negative)[0].durationMinutes, -30);
}

}  // namespace
}  // namespace halvo
