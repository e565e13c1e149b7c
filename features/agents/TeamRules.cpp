#include "features/agents/TeamRules.hpp"

#include <fnmatch.h>

#include <nlohmann/json.hpp>

namespace halvo {

std::string TeamRule::phrase() const {
  std::string s = action == Action::allow ? "always " : "never ";
  switch (tool) {
    case Tool::shell: s += "run"; break;
    case Tool::edit: s += "edit"; break;
    case Tool::fetch: s += "fetch"; break;
    case Tool::any: s += "allow"; break;
  }
  return s + " " + pattern;
}

std::string TeamHost::sshTarget() const {
  std::string target = user ? *user + "@" + host : host;
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (port && *port != 22) target += ":" + std::to_string(*port);
#pragma GCC diagnostic pop
  return target;
}

namespace TeamRules {

TeamSubject::Kind toolClass(const std::string& tool) {
  static const std::set<std::string> edits{"Edit", "Write", "MultiEdit", "NotebookEdit", "edit", "write"};
  static const std::set<std::string> fetches{"WebFetch", "web_fetch", "WebSearch"};
  static const std::set<std::string> runs{"Bash", "bash"};
  if (edits.count(tool)) return TeamSubject::Kind::edit;
  if (fetches.count(tool)) return TeamSubject::Kind::fetch;
  if (runs.count(tool)) return TeamSubject::Kind::run;
  std::string lower;
  for (char c : tool) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("shell") != std::string::npos) return TeamSubject::Kind::run;
  return TeamSubject::Kind::other;
}

TeamSubject subject(const std::string& tool, const std::string& inputJson) {
  TeamSubject s;
  s.kind = toolClass(tool);
  auto input = nlohmann::json::parse(inputJson, nullptr, false);
  if (!input.is_object()) return s;
  for (const char* key : {"command", "file_path", "notebook_path", "url", "query", "path"}) {
    auto it = input.find(key);
    if (it == input.end()) continue;
    if (it->is_string()) s.texts.push_back(it->get<std::string>());
    else if (it->is_array()) {
      std::string joined;
      // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      for (const auto& part : *it)
        if (part.is_string()) joined += (joined.empty() ? "" : " ") + part.get<std::string>();
#pragma GCC diagnostic pop
      if (!joined.empty()) s.texts.push_back(joined);
    }
  }
  return s;
}

namespace {
bool ruleMatches(const TeamRule& rule, const TeamSubject& subject) {
  using T = TeamRule::Tool;
  using K = TeamSubject::Kind;
  if (rule.tool == T::shell && subject.kind != K::run) return false;
  if (rule.tool == T::edit && subject.kind != K::edit) return false;
  if (rule.tool == T::fetch && subject.kind != K::fetch) return false;
  for (const auto& text : subject.texts)
    if (::fnmatch(rule.pattern.c_str(), text.c_str(), 0) == 0) return true;
  return false;
}
}  // namespace

TeamDecision decide(const TeamSubject& subject, bool isQuestion, const TeamPolicy& policy, bool trusted) {
  if (isQuestion) return {};
  std::optional<TeamRule> allow;
  for (const auto& rule : policy.rules) {
    if (policy.switchedOff.count(rule.id) || !ruleMatches(rule, subject)) continue;
    if (rule.action == TeamRule::Action::deny) return {TeamDecision::Kind::deny, rule};
    if (!allow) allow = rule;
  }
  if (allow) return {TeamDecision::Kind::allow, allow};
  if (trusted) return {TeamDecision::Kind::trust, std::nullopt};
  return {};
}

}  // namespace TeamRules

}  // namespace halvo
