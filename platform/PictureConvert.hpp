#pragma once
// Re-encoding pictures with gdk-pixbuf: a dragged picture's bytes, or a picture file, into
// PNG, JPEG or TIFF. Runs on any thread.
#include <optional>
#include <string>

#include "platform/Bytes.hpp"

namespace halvo::platform {

enum class PictureFormat { png, jpeg, tiff };

// The picture in `format`; none when the bytes are no picture this machine decodes or
// the encoder refuses it.
std::optional<Bytes> reencodedPicture(ByteView data, PictureFormat format);
std::optional<Bytes> reencodedPictureFile(const std::string& path, PictureFormat format);

}  // namespace halvo::platform
