/*
 * Turns the raw bytes of an attached picture into a picture ready to send, or into a problem that
 * says why not. The leading bytes choose the PNG or the JPEG path, while the file name shapes just
 * the output name and, for unknown bytes, the type shown. Both paths read the dimensions first,
 * then either pass the input through unchanged or scale it to fit the longest side and encode it
 * again. The byte limit is applied last, to whichever bytes would be sent. No state is kept
 * between calls.
 */
#include "feedback/FeedbackPicture.hpp"

#include <cairo.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace halvo {

namespace {

using Problem = FeedbackPictureProblem;

// Input shorter than the magic is no match; testing that first keeps the indexing below within the
// data.
bool startsWith(platform::ByteView data, std::initializer_list<unsigned char> magic) {
  if (data.size() < magic.size()) return false;
  std::size_t i = 0;
  for (unsigned char m : magic)
    if (data[i++] != m) return false;
  return true;
}
bool isPNG(platform::ByteView d) { return startsWith(d, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}); }
bool isJPEG(platform::ByteView d) { return startsWith(d, {0xFF, 0xD8, 0xFF}); }
bool isTIFF(platform::ByteView d) { return startsWith(d, {'I', 'I', 42, 0}) || startsWith(d, {'M', 'M', 0, 42}); }
// The first four bytes hold the box size, which varies, so the comparison covers bytes 4 to 11:
// the box type "ftyp" and the major brand.
bool isHEIC(platform::ByteView d) {
  if (d.size() < 12) return false;
  const std::string brand(reinterpret_cast<const char*>(d.data()) + 4, 8);
  return brand == "ftypheic" || brand == "ftypheix" || brand == "ftypmif1" || brand == "ftyphevc";
}

// Replaces what follows the last dot: "a.b.jpeg" with "jpg" gives "a.b.jpg". A dot in first place
// belongs to the name, so ".x" becomes ".x.png", and an empty name becomes "Picture.png".
std::string withExtension(const std::string& name, const char* ext) {
  std::string base = name;
  if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.erase(dot);
  if (base.empty()) base = "Picture";
  base += ".";
  base += ext;
  return base;
}

Problem unreadable(platform::ByteView data, const std::string& name) {
  return {Problem::Kind::unreadable, feedbackPictureTypeName(data, name)};
}

// Keeps the proportions and never enlarges: 5120 x 2880 has the factor 0.5 and gives 2560 x 1440.
// The floor of 1 matters for very thin pictures: for 10000 x 1 the short side is 0.256, which
// would round to 0.
std::pair<int, int> shrunkSize(int w, int h) {
  const int longest = std::max(w, h);
  if (longest <= kFeedbackPictureLongestSide) return {w, h};
  const double s = double(kFeedbackPictureLongestSide) / longest;
  return {std::max(1, int(std::lround(w * s))), std::max(1, int(std::lround(h * s)))};
}

Problem tooLarge(std::size_t bytes) {
  FeedbackPreparedPicture p;
  p.data.resize(bytes);
  return {Problem::Kind::tooLarge, p.megabytesText()};
}

// A read position over borrowed bytes, handed to cairo as the callback's closure. The bytes must
// outlive the decoding.
struct PngReader {
  platform::ByteView data;
  std::size_t at = 0;
  static cairo_status_t read(void* self, unsigned char* into, unsigned int length) {
    auto* r = static_cast<PngReader*>(self);
    // A request beyond the end fails whole instead of copying a part. Since `at` never passes the
    // size, the subtraction cannot wrap.
    if (r->data.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(into, r->data.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  }
};

// Cairo delivers the encoded PNG in pieces, so each is added at the end of the same buffer.
cairo_status_t appendTo(void* out, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<platform::Bytes*>(out);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

platform::Result<FeedbackPreparedPicture, Problem> preparePNG(platform::ByteView data, const std::string& name) {
  // IHDR's width and height sit at bytes 16..23, big-endian.
  if (data.size() < 24) return std::unexpected(unreadable(data, name));
  // Each byte is widened to unsigned before its shift, so a high top byte does not land in a sign
  // bit. The bytes 0, 0, 10, 0 give 2560.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) |
           (std::uint32_t(data[at + 2]) << 8) | std::uint32_t(data[at + 3]);
  };
  const long long w = be32(16), h = be32(20);
  if (w <= 0 || h <= 0 || w * h > kFeedbackPictureMaxPixels) {
    if (w * h > kFeedbackPictureMaxPixels) return std::unexpected(tooLarge(std::size_t(w * h * 4)));
    return std::unexpected(unreadable(data, name));
  }
  PngReader reader{data};
  // On failure cairo returns a surface in an error state, not null, so the status has to be asked
  // before the surface is used.
  Surface image(cairo_image_surface_create_from_png_stream(&PngReader::read, &reader), cairo_surface_destroy);
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return std::unexpected(unreadable(data, name));
  const int width = cairo_image_surface_get_width(image.get()), height = cairo_image_surface_get_height(image.get());
  const auto [sw, sh] = shrunkSize(width, height);
  FeedbackPreparedPicture out;
  out.type = "png";
  out.name = withExtension(name, "png");
  // A picture that already fits keeps its own bytes; the decoding above then served to prove that
  // it reads.
  if (sw == width && sh == height) {
    out.data.assign(data.begin(), data.end());
    out.pixelWidth = width;
    out.pixelHeight = height;
    out.preparation = FeedbackPreparedPicture::Preparation::asIs;
  } else {
    Surface small(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh), cairo_surface_destroy);
    cairo_t* cr = cairo_create(small.get());
    // The scale must come before the source is set, because cairo ties the source to the
    // transformation in force at that moment. Each axis has its own factor, as rounding can make
    // the two differ slightly.
    cairo_scale(cr, double(sw) / width, double(sh) / height);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    // The filter belongs to the pattern that setting the source has just created, so it cannot be
    // chosen earlier.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    if (cairo_surface_write_to_png_stream(small.get(), appendTo, &out.data) != CAIRO_STATUS_SUCCESS)
      return std::unexpected(unreadable(data, name));
    out.pixelWidth = sw;
    out.pixelHeight = sh;
    out.preparation = FeedbackPreparedPicture::Preparation::shrunk;
  }
  // This also refuses a picture passed through as it is: 2000 x 2000 pixels in a 5 MB file is not
  // encoded again to fit.
  if (out.data.size() > kFeedbackPictureMaxBytes) return std::unexpected(tooLarge(out.data.size()));
  return out;
}

platform::Result<FeedbackPreparedPicture, Problem> prepareJPEG(platform::ByteView data, const std::string& name) {
  // The deleter releases the handle on every return below.
  std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitDecompress(), tjDestroy);
  if (!tj) return std::unexpected(unreadable(data, name));
  int w = 0, h = 0, sub = 0, space = 0;
  auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (tjDecompressHeader3(tj.get(), bytes, static_cast<unsigned long>(data.size()), &w, &h, &sub, &space) != 0 || w <= 0 ||
      h <= 0)
    return std::unexpected(unreadable(data, name));
  if (static_cast<long long>(w) * h > kFeedbackPictureMaxPixels)
    return std::unexpected(tooLarge(std::size_t(static_cast<long long>(w) * h * 3)));
  const auto [sw, sh] = shrunkSize(w, h);
  FeedbackPreparedPicture out;
  out.type = "jpg";
  out.name = withExtension(name, "jpg");
  if (sw == w && sh == h) {
    out.data.assign(data.begin(), data.end());
    out.preparation = FeedbackPreparedPicture::Preparation::asIs;
  } else {
    // Decoding straight to the smaller size keeps the memory to what is sent.
    std::vector<unsigned char> pixels(std::size_t(sw) * std::size_t(sh) * 3);
    if (tjDecompress2(tj.get(), bytes, static_cast<unsigned long>(data.size()), pixels.data(), sw, 0, sh, TJPF_RGB,
                      TJFLAG_FASTDCT) != 0)
      return std::unexpected(unreadable(data, name));
    std::unique_ptr<void, decltype(&tjDestroy)> enc(tjInitCompress(), tjDestroy);
    // A null buffer with size 0 lets the library allocate the output itself, which is why it is
    // released with tjFree, on failure too.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (!enc || tjCompress2(enc.get(), pixels.data(), sw, 0, sh, TJPF_RGB, &jpeg, &size, TJSAMP_420, 85, 0) != 0) {
      if (jpeg) tjFree(jpeg);
      return std::unexpected(unreadable(data, name));
    }
    out.data.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    out.preparation = FeedbackPreparedPicture::Preparation::shrunk;
  }
  out.pixelWidth = sw;
  out.pixelHeight = sh;
  if (out.data.size() > kFeedbackPictureMaxBytes) return std::unexpected(tooLarge(out.data.size()));
  return out;
}

}  // namespace

// The bytes win over the name: TIFF data called "a.png" is "TIFF". Unrecognised data called
// "a.webp" is "WEBP", and a name with no dot, or with nothing after it, gives "unknown".
std::string feedbackPictureTypeName(platform::ByteView data, const std::string& name) {
  if (isPNG(data)) return "PNG";
  if (isJPEG(data)) return "JPEG";
  if (isTIFF(data)) return "TIFF";
  if (isHEIC(data)) return "HEIC";
  std::string ext;
  if (const auto dot = name.rfind('.'); dot != std::string::npos) ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  // Makes the extension agree with the name given for JPEG bytes.
  if (ext == "JPG") ext = "JPEG";
  return ext.empty() ? std::string("unknown") : ext;
}

platform::Result<FeedbackPreparedPicture, FeedbackPictureProblem> prepareFeedbackPicture(platform::ByteView data,
                                                                                         const std::string& name) {
  if (isPNG(data)) return preparePNG(data, name);
  if (isJPEG(data)) return prepareJPEG(data, name);
  // TIFF and HEIC end here as well: they are recognised so that the problem can name them, not
  // decoded.
  return std::unexpected(unreadable(data, name));
}

bool feedbackPasteboardHasPicture(const platform::Pasteboard& pasteboard) {
  namespace T = platform::PasteboardType;
  const auto types = pasteboard.types();
  auto has = [&](std::string_view t) { return std::find(types.begin(), types.end(), t) != types.end(); };
  // Text is tested first, so a copy that offers both text and an image pastes as text.
  if (has(T::string)) return false;
  if (has(T::png) || has(T::tiff) || has(T::jpeg) || has(FeedbackPasteboardType::heic)) return true;
  // Any file URL counts, whatever it points to, so true does not promise that the picture can be
  // prepared.
  return !pasteboard.readFileURLs().empty();
}

}  // namespace halvo
