#pragma once
// A JPEG of a given size, made through libturbojpeg.
#include <turbojpeg.h>

#include <vector>

#include "platform/Bytes.hpp"

namespace halvo::test {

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

}  // namespace halvo::test
