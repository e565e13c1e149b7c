#pragma once
// The model the zeruzi tool is asked to use; automatic passes none and leaves it to the tool.
#include <optional>
#include <string_view>

namespace halvo {

enum class ZeruziModel { automatic, haiku, sonnet, opus };
// "" for automatic, else the tool's model name.
std::string_view rawValue(ZeruziModel model);
std::optional<ZeruziModel> zeruziModelFrom(std::string_view raw);

}  // namespace halvo
