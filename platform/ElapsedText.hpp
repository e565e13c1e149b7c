#pragma once
// The clock text of a span of seconds: "m:ss" below an hour, "h:mm:ss" from an hour on,
// the seconds cut toward zero; a negative or non-finite span reads "0:00".
#include <string>

namespace halvo::platform {

std::string formatElapsed(double seconds);

}  // namespace halvo::platform
