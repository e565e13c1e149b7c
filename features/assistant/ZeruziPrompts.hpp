#pragma once
// The system prompt each question carries, by its route: an answer, a plan of actions, or
// the choice left to the model. The planner relies on the JSON shape the plan texts ask for.
#include <unicode/uversion.h>

#include <memory>
#include <string>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace halvo {

enum class ZeruziRoute { automatic, act, ask };  // stored as "auto", "do", "ask"
std::string_view toString(ZeruziRoute route);

namespace zeruziprompts {

// The zone the host is in at this moment, read at each call (a zone changed while Halvo runs
// counts): $TZ without its leading ':', else the zone /etc/localtime links to, else the zone
// ICU found at start.
std::unique_ptr<icu::TimeZone> hostTimeZone();
// `timeZone` by its IANA name; empty: the host's, as `hostTimeZone` reads it.
std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& timeZone);

// `now` in seconds since 1970, written in `timeZone` (an IANA name; empty: the user's own) as an internet
// date-time: 2026-03-04T09:05:00+01:00, Z at offset zero.
std::string nowText(double now, const std::string& timeZone);
std::string systemPrompt(ZeruziRoute route, double now, const std::string& timeZone);

}  // namespace zeruziprompts
}  // namespace halvo
