#include "platform/UserLocale.hpp"

#include <unicode/locid.h>

namespace halvo::platform {

std::string userLocale() {
  const char* name = icu::Locale::getDefault().getName();
  return name && *name ? name : "en_US";
}

}  // namespace halvo::platform
