#pragma once
// The user's locale, for dates, times and week starts written the user's way.
#include <string>

namespace halvo::platform {

// ICU's default locale ("de_DE", "en_GB"), which ICU takes from LC_ALL, LC_MESSAGES or LANG;
// the C locale reads as "en_US_POSIX".
std::string userLocale();

// The user's locale is C/POSIX or names no language: no choice was made.
bool userLocaleIsUnchosen();

}  // namespace halvo::platform
