#pragma once
// Small pictures made on the spot: a PNG of a given size through cairo, and the first
// bytes of a type the feedback cannot read.
#include <cairo.h>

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

inline platform::Bytes tiffHeader() { return {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}; }

}  // namespace halvo::test
