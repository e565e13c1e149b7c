/*
 * Turns one JSON payload into sh variable assignments for a script to eval. runHookPayload gathers
 * stdin, hands the bytes to hookPayloadAssignments and writes either the finished text to stdout
 * or the refusal's one line to stderr. The text is built whole before a byte goes out, so a
 * refusal leaves stdout empty.
 */
#include "features/agents/HookPayload.hpp"

#include <unistd.h>

#include <cctype>
#include <cerrno>

#include <nlohmann/json.hpp>

namespace halvo {

std::string_view sentence(HookPayloadError e) {
  switch (e) {
    case HookPayloadError::notJson: return "The payload is not JSON.";
    case HookPayloadError::notAnObject: return "The payload is not a JSON object.";
    case HookPayloadError::missingField: return "The payload lacks a field the hook needs.";
    case HookPayloadError::badFieldName: return "A field name the hook asked for is not a plain name.";
    case HookPayloadError::tooLarge: return "The payload is larger than a hook reads.";
  }
  return "The payload is not JSON.";
}

std::string HookPayloadRefusal::line() const {
  std::string s = "Halvo hook: ";
  s += sentence(error);
  if (!field.empty()) s += " (\"" + field + "\")";
  return s + " The hook steps aside.";
}

namespace {

// The name goes unquoted into the left side of an assignment that sh evals, so a space, quote or
// semicolon must be refused. An empty name, as from a bare "?", is refused too.
bool plainName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Between single quotes for sh, each ' written '\''; control characters dropped (a shell
// variable holds no NUL, and the scripts keep none of the others).
std::string quotedValue(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

platform::Result<std::string, HookPayloadRefusal> hookPayloadAssignments(std::string_view payload,
                                                                         const std::vector<std::string>& wanted) {
  if (payload.size() > kMaxHookPayloadBytes) return std::unexpected(HookPayloadRefusal{HookPayloadError::tooLarge});
  // With exceptions off, a parse failure comes back as a discarded value, which is tested next.
  const auto json = nlohmann::json::parse(payload, nullptr, false);
  if (json.is_discarded()) return std::unexpected(HookPayloadRefusal{HookPayloadError::notJson});
  if (!json.is_object()) return std::unexpected(HookPayloadRefusal{HookPayloadError::notAnObject});
  std::string out;
  for (const auto& want : wanted) {
    const bool optional = want.starts_with('?');
    const std::string name = optional ? want.substr(1) : want;
    if (!plainName(name)) return std::unexpected(HookPayloadRefusal{HookPayloadError::badFieldName, name});
    const auto it = json.find(name);
    // A number, null or object under the name counts as missing: "?cwd" is passed over without a
    // line, while "cwd" ends in missingField.
    if (it == json.end() || !it->is_string()) {
      if (optional) continue;
      return std::unexpected(HookPayloadRefusal{HookPayloadError::missingField, name});
    }
    // A cwd of it's becomes f_cwd='it'\''s' and a line feed; inside the quotes sh expands neither
    // $ nor backticks.
    out += "f_" + name + "=" + quotedValue(it->get<std::string>()) + "\n";
  }
  return out;
}

int runHookPayload(const std::vector<std::string>& wanted) {
  std::string payload;
  char buffer[65536];
  for (;;) {
    const auto n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    payload.append(buffer, static_cast<std::size_t>(n));
    // One byte over the limit is enough: reading stops and hookPayloadAssignments refuses the size
    // before parsing.
    if (payload.size() > kMaxHookPayloadBytes) break;
  }
  auto assignments = hookPayloadAssignments(payload, wanted);
  if (!assignments) {
    const std::string line = assignments.error().line() + "\n";
    (void)!::write(2, line.data(), line.size());
    return 1;
  }
  std::size_t done = 0;
  // A pipe may take only part of the text, so the rest is sent from where the last write ended.
  while (done < assignments->size()) {
    const auto n = ::write(1, assignments->data() + done, assignments->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace halvo
