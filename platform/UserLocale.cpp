/*
 * Both functions ask ICU for its current default locale on every call and cache nothing, so a
 * changed default shows in the next answer.
 */
#include "platform/UserLocale.hpp"

#include <unicode/locid.h>

#include <string_view>

namespace halvo::platform {

std::string userLocale() {
  const char* name = icu::Locale::getDefault().getName();
  return name && *name ? name : "en_US";
}

bool userLocaleIsUnchosen() {
  const icu::Locale& current = icu::Locale::getDefault();
  return std::string_view(current.getVariant()) == "POSIX" || std::string_view(current.getLanguage()).empty();
}

}  // namespace halvo::platform
