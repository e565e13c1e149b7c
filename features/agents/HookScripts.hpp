#pragma once
// The POSIX shell scripts that the coding agents run at their hook events, as texts,
// and the command lines that register them. The scripts meet the program in the
// rendezvous folder only (request, answer, alive and heartbeat files).
#include <filesystem>
#include <string>
#include <string_view>

namespace halvo {

// A path between single quotes for sh, each ' inside written as '\''.
std::string shellQuoted(std::string_view text);
// "sh " followed by the script's quoted path.
std::string hookCommand(const std::filesystem::path& script);

// The scripts, for a rendezvous folder; `reader` is the program that reads their payloads
// ("<reader> --hook-payload …", see HookPayload.hpp).
std::string preToolUseScript(const std::filesystem::path& approvals, const std::filesystem::path& reader);
std::string postToolUseScript(const std::filesystem::path& approvals, const std::filesystem::path& reader);
std::string codexHookScript(const std::filesystem::path& approvals, const std::filesystem::path& reader);
std::string copilotHookScript(const std::filesystem::path& approvals, const std::filesystem::path& reader);
// The status line of Zeruzi Code: keeps the payload's "rate_limits" and runs the user's own.
std::string statusLineScript(const std::filesystem::path& approvals);

// Writes a script atomically with mode 0755 (a failure to set the mode is ignored).
bool writeHookScript(const std::filesystem::path& file, const std::string& text);

}  // namespace halvo
