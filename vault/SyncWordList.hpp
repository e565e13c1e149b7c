#pragma once
// The 2,048 words that word passwords and word codes are made of: the BIP-39 English
// list, lower case, "abandon" first and "zoo" last. An 11-bit value indexes it.
#include <array>
#include <string_view>

namespace halvo {

const std::array<std::string_view, 2048>& syncWordList();

}  // namespace halvo
