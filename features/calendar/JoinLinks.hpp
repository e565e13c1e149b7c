#pragma once
// Finding the link that joins a meeting: our own scanner over a text finds its links in
// text order; the first one on a known video-meeting host wins. Only http and https
// links found in a text or an event join: a file:, smb: or custom link an invitation
// carries stays text, so its sender cannot pick what a Join click starts. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CalendarStore.hpp"

namespace halvo {

// A link's scheme (lower case), host (lower case, without user or port) and the link.
struct LinkParts {
  std::string scheme, host, text;
  bool operator==(const LinkParts&) const = default;
};

struct MeetingService {
  std::string host, name;
};
// Zoom, Google Meet, Teams (work and personal), Webex, Whereby, searched in this order.
const std::vector<MeetingService>& knownMeetingServices();

// The links of a text, in text order: "scheme://" runs as written, "www." runs and
// host/path runs ("zoom.us/j/1") with "http://" in front.
std::vector<std::string> linksIn(std::string_view text);
// None when the text has no "scheme://" with a host after it.
std::optional<LinkParts> linkParts(std::string_view link);
// http or https in any case, with a host.
bool isWebLink(std::string_view link);
// A whole "scheme://" address of any scheme, with nothing a URL cannot hold (white
// space, controls, quotes, angle brackets...).
bool parsesAsURL(std::string_view link);
// The host is the service's host or a subdomain of it.
bool hostMatches(std::string_view host, std::string_view serviceHost);

// The first link on a known service's host, else the first http(s) link.
std::optional<std::string> joinLink(std::string_view text);
// Location, notes and URL field: a known service's link found in them, else the URL
// field when it is a web link.
std::optional<std::string> joinURL(const platform::CalendarEvent& event);
std::optional<std::string> serviceName(const std::optional<std::string>& link);
// The service's name for a location that is a meeting link, else its first non-empty
// line; an empty location shows the join link's service, or nothing.
std::optional<std::string> displayLocation(const std::optional<std::string>& location,
                                           const std::optional<std::string>& joinLink);

}  // namespace halvo
