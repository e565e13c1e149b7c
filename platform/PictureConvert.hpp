#pragma once
// Re-encoding pictures with gdk-pixbuf: a dragged picture's bytes, or a picture file, into
// PNG, JPEG or TIFF. Runs on any thread.
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

enum class PictureFormat { png, jpeg, tiff };

// Why a picture did not come out: its bytes are no picture this machine decodes, or it
// decoded and the encoder refused it (JPEG's 65,500-pixel side, for one).
enum class PictureConvertError { notAPicture, notEncoded };
std::string_view sentence(PictureConvertError e);

// The picture in `format`.
Result<Bytes, PictureConvertError> reencodedPicture(ByteView data, PictureFormat format);
Result<Bytes, PictureConvertError> reencodedPictureFile(const std::string& path, PictureFormat format);

}  // namespace halvo::platform
