#pragma once
// The coding agents' hook payloads, read as JSON for the hook scripts: the scripts hand
// the payload to this program ("halvo --hook-payload session_id ?cwd") and take back the
// top-level string members as sh assignments. Only top-level members count, so a prompt
// or a tool input that holds "session_id": … inside its text changes nothing.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.hpp"

namespace halvo {

inline constexpr const char* kHookPayloadFlag = "--hook-payload";
inline constexpr std::size_t kMaxHookPayloadBytes = 64 * 1024 * 1024;  // bytes of one payload on stdin

enum class HookPayloadError { notJson, notAnObject, missingField, badFieldName, tooLarge };
std::string_view sentence(HookPayloadError e);

struct HookPayloadRefusal {
  HookPayloadError error;
  std::string field{};  // the field missing, or the name refused
  // One line for the agent's log: "Halvo hook: … ; the hook steps aside."
  std::string line() const;
};

// For each wanted name ("name" must be there, "?name" may be missing), the payload's
// top-level member of that name when it is a string, as `f_name='value'` lines that sh
// can eval; control characters are dropped from the values. Names are [A-Za-z0-9_].
platform::Result<std::string, HookPayloadRefusal> hookPayloadAssignments(std::string_view payload,
                                                                         const std::vector<std::string>& wanted);

// The program's mode: reads the payload on stdin, prints the assignments and ends with
// 0; a refusal prints its line on stderr and ends with 1.
int runHookPayload(const std::vector<std::string>& wanted);

}  // namespace halvo
