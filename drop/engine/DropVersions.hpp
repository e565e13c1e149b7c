#pragma once
// App version texts as the Drop service reports them ("6.4.1", "2.0-beta"), read as
// numbers and ordered: a friend older than the service's minimum is too old for Drop.
#include <cstdint>
#include <string_view>
#include <vector>

namespace halvo {

// Parts split on "."; empty parts dropped; each part's leading run of number characters
// (any Unicode number) read as a decimal integer, 0 when it is not plain 0-9 or too
// large, 0 when the part starts otherwise; padded with zeros to three.
std::vector<std::int64_t> versionComponents(std::string_view text);
// Compared position by position while both have one; equal prefixes are not older.
bool versionIsOlder(std::string_view a, std::string_view than);

}  // namespace halvo
