#pragma once
// What the desktop's shared MIME database knows of a file name's extension.
#include <string>

namespace halvo::platform {

// Whether the type the desktop gives a file name of this extension (without the dot) is a
// kind of plain text (source code and marked-up text included), PDF or RTF. False when
// the extension has no known type.
bool extensionIsTextLike(const std::string& extension);

}  // namespace halvo::platform
