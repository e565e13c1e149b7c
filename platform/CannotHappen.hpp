#pragma once
// The one way to stop on a broken invariant: a bug in this program, never bad input or
// a failing peer (those are errors the caller gets). Prints what failed and where, then
// aborts. Grep for cannotHappen to find every such place.
//
//   if (bound == 0) cannotHappen("randomBelow with a bound of zero");
#include <source_location>
#include <string_view>

namespace halvo::platform {

[[noreturn]] void cannotHappen(std::string_view what, std::source_location where = std::source_location::current());

}  // namespace halvo::platform
