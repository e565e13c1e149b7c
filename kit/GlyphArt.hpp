#pragma once
// Path data of the glyph set's drawings, looked up by symbol name.
#include <string_view>
#include <vector>

namespace halvo {

// Layers of one drawing on the 24-unit grid, or null for an unknown name.
const std::vector<std::string_view>* glyphArt(std::string_view symbol);

}  // namespace halvo
