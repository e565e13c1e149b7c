#pragma once
// The system prompt each question carries, by its route: an answer, a plan of actions, or
// the choice left to the model. The planner relies on the JSON shape the plan texts ask for.
#include <string>

namespace halvo {

enum class ZeruziRoute { automatic, act, ask };  // stored as "auto", "do", "ask"
std::string_view toString(ZeruziRoute route);

namespace zeruziprompts {

// `now` in seconds since 1970, written in `timeZone` (an IANA name; empty: the user's own) as an internet
// date-time: 2026-03-04T09:05:00+01:00, Z at offset zero.
std::string nowText(double now, const std::string& timeZone);
std::string systemPrompt(ZeruziRoute route, double now, const std::string& timeZone);

}  // namespace zeruziprompts
}  // namespace halvo
