#pragma once
// Small pure helpers of the codes feature.
#include <string>
#include <string_view>

namespace halvo::CodesMath {

// The tag that stands for an item id (or a scanned payload) in codes log lines: the last
// eight lower-case hex digits of the text's 64-bit FNV-1a hash, written without leading
// zeros (the whole form when shorter).
std::string shortHash(std::string_view text);

}  // namespace halvo::CodesMath
