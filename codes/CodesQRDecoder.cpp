/*
 * Turns a grey image into the texts of its QR codes. decode runs locate, where ZBar yields each
 * code's text and pixel box, then observation reduces each box to a normalised centre, and arrange
 * orders the texts and drops repeats. A caller that needs positions can stop after locate. No
 * state is kept between calls: each locate creates its own scanner and frees it on return.
 */
#include "codes/CodesQRDecoder.hpp"
#include "platform/Result.hpp"

#include <zbar.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <set>

namespace halvo {

GrayImage GrayImage::fromRGB32(const std::uint32_t* pixels, int width, int height, int strideBytes) {
  GrayImage image;
  // Bad input gives the 0 by 0 image, which locate later turns down as "bad image".
  if (!pixels || width <= 0 || height <= 0) return image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int row = 0; row < height; ++row) {
    // Rows advance by bytes, not pixels, so padding is stepped over: at width 3 and a stride of
    // 16, the last 4 bytes of each row are not read.
    auto line = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(pixels) +
                                                       static_cast<std::ptrdiff_t>(row) * strideBytes);
    for (int col = 0; col < width; ++col) {
      std::uint32_t p = line[col];
      unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      // The weights add up to 1000, so the result fits a byte: white gives 255000 / 1000 = 255,
      // pure red 76245 / 1000 = 76.
      image.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col)] =
          static_cast<std::uint8_t>((r * 299 + g * 587 + b * 114) / 1000);
    }
  }
  return image;
}

namespace CodesQRDecoder {

std::vector<std::size_t> readingOrder(const std::vector<Observation>& observations) {
  // Rows first, then order within each row: a consistent ordering, unlike comparing
  // pairs by "close enough" heights, which is not transitive.
  std::vector<std::size_t> byHeight(observations.size());
  std::iota(byHeight.begin(), byHeight.end(), 0);
  std::stable_sort(byHeight.begin(), byHeight.end(),
                   [&](std::size_t a, std::size_t b) { return observations[a].y > observations[b].y; });
  std::vector<std::vector<std::size_t>> rows;
  double rowTop = 0;
  for (std::size_t index : byHeight) {
    // Compared with the row's first and highest code, which stays fixed. Centres at 0.90, 0.87 and
    // 0.84 make two rows: 0.03 below the top stays, 0.06 starts a new row, although 0.84 is only
    // 0.03 below its neighbour.
    if (rows.empty() || rowTop - observations[index].y > rowTolerance) {
      rows.emplace_back();
      rowTop = observations[index].y;
    }
    rows.back().push_back(index);
  }
  std::vector<std::size_t> order;
  for (auto& row : rows) {
    // Detector order breaks ties, so sort the row's indices back first.
    std::sort(row.begin(), row.end());
    std::stable_sort(row.begin(), row.end(),
                     [&](std::size_t a, std::size_t b) { return observations[a].x < observations[b].x; });
    order.insert(order.end(), row.begin(), row.end());
  }
  return order;
}

platform::Result<std::vector<std::string>, Failure> arrange(std::vector<Observation> observations) {
  std::vector<std::string> texts;
  std::set<std::string> seen;
  for (std::size_t index : readingOrder(observations)) {
    auto& text = observations[index].text;
    // A text of exactly 4096 bytes still passes. Skipped texts do not enter seen.
    if (!text || text->size() > maxTextBytes) continue;
    // seen takes a copy first, and then the text is moved out of this function's own vector. The
    // order was worked out before the loop, so emptying an observation does not disturb it.
    if (seen.insert(*text).second) texts.push_back(std::move(*text));
  }
  // Also the answer when codes were found but each lacked a text or had one that was too long.
  if (texts.empty()) return std::unexpected(Failure{Failure::Kind::noneFound, {}});
  return texts;
}

platform::Result<std::vector<Located>, Failure> locate(const GrayImage& image) {
  const auto failed = [](const char* what) { return std::unexpected(Failure{Failure::Kind::visionFailed, what}); };
  // ZBar gets a bare pointer with the width and height, so a pixel count that disagrees with them
  // could make it read past the buffer.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
    return failed("bad image");
  std::unique_ptr<zbar::zbar_image_scanner_t, void (*)(zbar::zbar_image_scanner_t*)> scanner(
      zbar::zbar_image_scanner_create(), zbar::zbar_image_scanner_destroy);
  if (!scanner) return failed("zbar_image_scanner_create");
  // ZBAR_NONE addresses all symbologies at once. The order matters: turning everything off after
  // enabling QR would turn QR off again.
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  std::unique_ptr<zbar::zbar_image_t, void (*)(zbar::zbar_image_t*)> zimage(zbar::zbar_image_create(),
                                                                             zbar::zbar_image_destroy);
  if (!zimage) return failed("zbar_image_create");
  zbar::zbar_image_set_format(zimage.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(zimage.get(), static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
  // The null handler leaves the pixels owned by image, which has to stay unchanged until the scan
  // and the reading of its symbols are done.
  zbar::zbar_image_set_data(zimage.get(), image.pixels.data(), image.pixels.size(), nullptr);
  if (zbar::zbar_scan_image(scanner.get(), zimage.get()) < 0) return failed("zbar_scan_image");

  std::vector<Located> found;
  for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(zimage.get()); symbol;
       symbol = zbar::zbar_symbol_next(symbol)) {
    if (zbar::zbar_symbol_get_type(symbol) != zbar::ZBAR_QRCODE) continue;
    unsigned points = zbar::zbar_symbol_get_loc_size(symbol);
    // The limits start inside out, so the first corner replaces them all. With no corners they
    // would mean nothing, which is why the box is then left unset.
    double minX = image.width, maxX = 0, minY = image.height, maxY = 0;
    for (unsigned i = 0; i < points; ++i) {
      double px = zbar::zbar_symbol_get_loc_x(symbol, i), py = zbar::zbar_symbol_get_loc_y(symbol, i);
      minX = std::min(minX, px), maxX = std::max(maxX, px);
      minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
    Located l;
    if (points > 0) l.box = platform::Rect{minX, minY, maxX - minX, maxY - minY};
    const char* data = zbar::zbar_symbol_get_data(symbol);
    // The length is passed explicitly, so a zero byte inside the payload does not cut the text
    // short.
    if (data) l.text = std::string(data, zbar::zbar_symbol_get_data_length(symbol));
    found.push_back(std::move(l));
  }
  return found;
}

Observation observation(const Located& located, const GrayImage& image) {
  Observation o;
  // In a 200 by 100 image, a box centred on pixel (50, 25) becomes x = 0.25 and y = 1 - 0.25 =
  // 0.75. Without a box both stay 0, which sorts the code into the bottom row.
  if (located.box) {
    o.x = located.box->midX() / image.width;
    o.y = 1.0 - located.box->midY() / image.height;
  }
  o.text = located.text;
  return o;
}

platform::Result<std::vector<std::string>, Failure> decode(const GrayImage& image) {
  auto found = locate(image);
  if (!found) return std::unexpected(found.error());
  std::vector<Observation> observations;
  for (const Located& l : *found) observations.push_back(observation(l, image));
  return arrange(std::move(observations));
}


}  // namespace CodesQRDecoder

}  // namespace halvo
