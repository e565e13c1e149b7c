#pragma once
// Numbers inside log lines: the shortest decimal that reads back as the same double,
// with ".0" after whole numbers; nan, inf and -inf for the rest.
#include <string>

namespace halvo {

std::string logNumber(double value);

}  // namespace halvo
