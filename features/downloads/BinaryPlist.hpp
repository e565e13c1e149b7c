#pragma once
// A reader of binary property lists ("bplist00"), the form Safari often writes a download
// bundle's Info.plist in. The bytes are outside input: every offset, length and reference
// is checked against the file, a container that holds itself is refused, and the values
// read are bounded by the file's size.
#include <optional>
#include <string_view>

#include "platform/PropertyList.hpp"

namespace halvo::downloads {

// The top object of a binary property list: dictionaries (text keys), arrays, texts (ASCII
// and UTF-16), integers, reals, Booleans, dates and data. None when the bytes are not one.
std::optional<platform::PlistValue> binaryPlistValue(std::string_view bytes);

}  // namespace halvo::downloads
