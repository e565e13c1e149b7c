#pragma once
// Small pictures made on the spot: a PNG of a given size through cairo, a JPEG through
// libturbojpeg, and the first bytes of types the feedback cannot read.
#include <cairo.h>
#include <turbojpeg.h>

#include <vector>

#include "platform/Bytes.hpp"

namespace halvo::test {

inline platform::Bytes pngOf(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.2, 0.5, 0.9);
  cairo_paint(cr);
  cairo_destroy(cr);
  platform::Bytes out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* o, const unsigned char* d, unsigned int n) {
        auto* b = static_cast<platform::Bytes*>(o);
        b->insert(b->end(), d, d + n);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

inline platform::Bytes jpegOf(int w, int h) {
  std::vector<unsigned char> rgb(std::size_t(w) * std::size_t(h) * 3, 128);
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, 0);
  platform::Bytes out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

inline platform::Bytes tiffHeader() { return {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}; }

}  // namespace halvo::test
