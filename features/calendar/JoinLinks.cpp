#include "features/calendar/JoinLinks.hpp"

#include <algorithm>
#include <cctype>

#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// ASCII bytes that end a link run: controls (white space among them) and the delimiters
// around links.
bool endsLinkRunASCII(unsigned char c) {
  return c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"' || c == '`' || c == '{' || c == '}' || c == '|' ||
         c == '\\' || c == '^';
}

// The length of what ends a link run at byte `i`, 0 when the run goes on: besides the
// ASCII ones, any white space or line break (a no-break or ideographic space, U+0085,
// U+2028, U+2029) and the other controls. A byte that starts no well-formed sequence
// goes on with the run.
std::size_t linkRunEndAt(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return endsLinkRunASCII(c) ? 1 : 0;
  std::size_t next = i;
  const auto cp = platform::nextCodePoint(text, next);
  if (!cp || (!platform::isUnicodeWhiteSpace(*cp) && !platform::isControl(*cp))) return 0;
  return next - i;
}

bool holdsLinkRunEnd(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (linkRunEndAt(text, i) > 0) return true;
  return false;
}

bool isSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

std::string_view trimTrailingPunctuation(std::string_view run) {
  while (!run.empty() && std::string_view(".,;:!?'()[]").find(run.back()) != std::string_view::npos) {
    // A closing bracket that the link itself opened stays.
    if (run.back() == ')' && std::count(run.begin(), run.end(), '(') >= std::count(run.begin(), run.end(), ')')) break;
    run.remove_suffix(1);
  }
  return run;
}

// "zoom.us", "meet.google.com": labels of letters, digits and hyphens, a last one of
// two or more letters.
bool looksLikeHost(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  std::size_t labels = 0, start = 0;
  while (start <= host.size()) {
    auto dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    const auto label = host.substr(start, dot - start);
    if (label.empty()) return false;
    for (char c : label)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    ++labels;
    if (dot == host.size()) {
      if (label.size() < 2) return false;
      for (char c : label)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
      break;
    }
    start = dot + 1;
  }
  return labels >= 2;
}

// The link a run of link characters holds, if any.
std::optional<std::string> linkOfRun(std::string_view run) {
  if (const auto sep = run.find("://"); sep != std::string_view::npos) {
    auto begin = sep;
    while (begin > 0 && isSchemeChar(run[begin - 1])) --begin;
    while (begin < sep && !std::isalpha(static_cast<unsigned char>(run[begin]))) ++begin;
    const auto link = trimTrailingPunctuation(run.substr(begin));
    if (begin == sep || link.size() <= sep - begin + 3) return std::nullopt;
    return std::string(link);
  }
  while (!run.empty() && std::string_view("([<'").find(run.front()) != std::string_view::npos) run.remove_prefix(1);
  run = trimTrailingPunctuation(run);
  if (run.empty()) return std::nullopt;
  const auto hostEnd = std::min(run.find_first_of("/?#:"), run.size());
  const auto host = run.substr(0, hostEnd);
  if (host.find('@') != std::string_view::npos) return std::nullopt;
  const bool www = platform::asciiLowered(run.substr(0, 4)) == "www.";
  if (!www && !looksLikeHost(host)) return std::nullopt;
  if (www && host.size() <= 4) return std::nullopt;
  return "http://" + std::string(run);
}

// Line breaks as a text can hold them: LF, CR, VT, FF, U+0085, U+2028, U+2029.
std::size_t lineBreakAt(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == '\r') return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
  if (c == '\n' || c == '\v' || c == '\f') return 1;
  if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return 2;
  if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
    return 3;
  return 0;
}

bool onKnownHost(const LinkParts& p) {
  return std::any_of(knownMeetingServices().begin(), knownMeetingServices().end(),
                     [&](const MeetingService& s) { return hostMatches(p.host, s.host); });
}

}  // namespace

const std::vector<MeetingService>& knownMeetingServices() {
  static const std::vector<MeetingService> services = {
      {"zoom.us", "Zoom"},           {"meet.google.com", "Google Meet"}, {"teams.microsoft.com", "Teams"},
      {"teams.live.com", "Teams"},   {"webex.com", "Webex"},             {"whereby.com", "Whereby"},
  };
  return services;
}

std::vector<std::string> linksIn(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    for (std::size_t end; i < text.size() && (end = linkRunEndAt(text, i)) > 0;) i += end;
    const auto start = i;
    while (i < text.size() && linkRunEndAt(text, i) == 0) ++i;
    if (i > start)
      if (auto link = linkOfRun(text.substr(start, i - start))) out.push_back(std::move(*link));
  }
  return out;
}

std::optional<LinkParts> linkParts(std::string_view link) {
  const auto sep = link.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  for (std::size_t k = 0; k < sep; ++k)
    if (!isSchemeChar(link[k]) || (k == 0 && !std::isalpha(static_cast<unsigned char>(link[k])))) return std::nullopt;
  auto authority = link.substr(sep + 3);
  authority = authority.substr(0, std::min(authority.find_first_of("/?#"), authority.size()));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.find(']') == std::string_view::npos)
    authority = authority.substr(0, colon);
  LinkParts parts{platform::asciiLowered(link.substr(0, sep)), platform::asciiLowered(authority), std::string(link)};
  return parts;
}

bool isWebLink(std::string_view link) {
  const auto p = linkParts(link);
  return p && (p->scheme == "http" || p->scheme == "https") && !p->host.empty();
}

bool parsesAsURL(std::string_view link) {
  if (!linkParts(link)) return false;
  return !holdsLinkRunEnd(link);
}

bool hostMatches(std::string_view host, std::string_view serviceHost) {
  const auto h = platform::asciiLowered(host);
  if (h == serviceHost) return true;
  return h.size() > serviceHost.size() && h.ends_with(serviceHost) && h[h.size() - serviceHost.size() - 1] == '.';
}

std::optional<std::string> joinLink(std::string_view text) {
  std::vector<LinkParts> web;
  for (const auto& link : linksIn(text))
    if (isWebLink(link)) web.push_back(*linkParts(link));
  if (web.empty()) return std::nullopt;
  for (const auto& p : web)
    if (onKnownHost(p)) return p.text;
  return web.front().text;
}

std::optional<std::string> joinURL(const platform::CalendarEvent& event) {
  std::string text;
  for (const auto& part : {event.location, event.notes, event.url}) {
    if (!part) continue;
    if (!text.empty()) text += '\n';
    text += *part;
  }
  for (const auto& link : linksIn(text))
    if (isWebLink(link) && onKnownHost(*linkParts(link))) return link;
  if (event.url && isWebLink(*event.url) && parsesAsURL(*event.url)) return *event.url;
  return std::nullopt;
}

std::optional<std::string> serviceName(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  const auto p = linkParts(*link);
  if (!p || p->host.empty()) return std::nullopt;
  for (const auto& s : knownMeetingServices())
    if (hostMatches(p->host, s.host)) return s.name;
  return std::nullopt;
}

std::optional<std::string> displayLocation(const std::optional<std::string>& location,
                                           const std::optional<std::string>& joinLinkOfEvent) {
  const std::string trimmed(platform::trimmed(location.value_or("")));
  if (trimmed.empty()) return serviceName(joinLinkOfEvent);
  if (auto name = serviceName(joinLink(trimmed))) return name;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= trimmed.size();) {
    const std::size_t brk = i < trimmed.size() ? lineBreakAt(trimmed, i) : 1;
    if (i == trimmed.size() || brk > 0) {
      const std::string line(platform::trimmedOfSpaces(std::string_view(trimmed).substr(start, i - start)));
      if (!line.empty()) return line;
      i += brk;
      start = i;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace halvo
