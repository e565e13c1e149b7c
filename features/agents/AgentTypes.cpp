/*
 * Turns the agents' plain values into display text, and plain text back into values: names and
 * state labels one way, steps and previews the other. The functions keep no state.
 */
#include "features/agents/AgentTypes.hpp"

#include "platform/UnicodeText.hpp"

namespace halvo {

std::string_view rawValue(AgentKind kind) {
  switch (kind) {
    case AgentKind::zeruziCode: return "Zeruzi Code";
    case AgentKind::codex: return "Codex";
    case AgentKind::copilot: return "Copilot CLI";
  }
  // Reached only by a value outside the enum; the switch has no default, so compilers can warn
  // about a new kind left out.
  return "Zeruzi Code";
}

std::string_view shortName(AgentKind kind) {
  switch (kind) {
    case AgentKind::zeruziCode: return "Zeruzi";
    case AgentKind::codex: return "Codex";
    case AgentKind::copilot: return "Copilot";
  }
  return "Zeruzi";
}

std::string AgentWorking::State::label() const {
  switch (kind) {
    case Kind::sent: return "Sent";
    case Kind::allowed: return "Allowed";
    case Kind::denied: return "Denied";
    case Kind::working: return "Working";
    case Kind::done:
      // Zero or less shows no count; 1 gives "1 file" and 2 gives "2 files" after the dot.
      if (filesChanged <= 0) return "Done";
      return "Done \u00B7 " + std::to_string(filesChanged) + (filesChanged == 1 ? " file" : " files");
  }
  return "Working";
}

AgentWorking::Step AgentWorking::Step::fromLine(std::string_view line) {
  const std::string_view t = platform::trimmed(line);
  constexpr std::string_view running = "Running ";
  // "Running tests" becomes a run step with the object "tests". The match minds case, and a line
  // with nothing after the word stays prose.
  if (t.size() > running.size() && t.starts_with(running))
    return Step{Kind::run, std::string(t.substr(running.size())), std::nullopt};
  return Step{Kind::prose, std::string(t), std::nullopt};
}

ApprovalDetail::Preview ApprovalDetail::previewLines(std::string_view text, std::size_t limit) {
  Preview out;
  std::size_t count = 0;
  for (std::size_t from = 0;;) {
    const auto end = text.find('\n', from);
    if (count < limit) out.lines.emplace_back(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    // Counting goes on past the limit to learn what is hidden: "a\nb\nc" with limit 2 gives a, b
    // and 1 hidden. An empty text is one empty line, and a final line feed adds one.
    ++count;
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  out.hidden = static_cast<int>(count - out.lines.size());
  return out;
}

}  // namespace halvo
