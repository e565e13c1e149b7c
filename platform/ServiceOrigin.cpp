/*
 * Turns an environment variable's text into a service origin, or into none. originFromEnvironment
 * only fetches the variable; originFromVariable does the judging and needs no environment.
 */
#include "platform/ServiceOrigin.hpp"

#include <cstdlib>

#include "platform/Http.hpp"

namespace halvo::platform {

std::optional<std::string> originFromVariable(std::optional<std::string_view> value, std::string_view name,
                                              std::string_view service, const OriginLog& log, const OriginCheck& usable) {
  if (!value || value->empty()) return std::nullopt;
  std::string text(*value);
  while (!text.empty() && text.back() == '/') text.pop_back();
  // Trailing slashes are gone by now, so both checks see exactly the text that is returned. An
  // empty `usable` accepts whatever isAllowedHttpOrigin does.
  if (isAllowedHttpOrigin(text) && (!usable || usable(text))) return text;
  if (log)
    log(std::string(service) + ": " + std::string(name) +
        " was not used (an origin must be https, or http on this machine's loopback only)");
  return std::nullopt;
}

std::optional<std::string> originFromEnvironment(std::string_view name, std::string_view service, const OriginLog& log,
                                                 const OriginCheck& usable) {
  const char* value = std::getenv(std::string(name).c_str());
  return originFromVariable(value ? std::optional<std::string_view>(value) : std::nullopt, name, service, log, usable);
}

}  // namespace halvo::platform
