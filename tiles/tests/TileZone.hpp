#pragma once
// The process's time zone set for one test and given back after it.
#include <cstdlib>
#include <ctime>
#include <string>

namespace halvo::tiletest {

struct TileZone {
  std::string before = std::getenv("TZ") ? std::getenv("TZ") : "";
  bool had = std::getenv("TZ") != nullptr;
  explicit TileZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TileZone() {
    if (had)
      ::setenv("TZ", before.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  TileZone(const TileZone&) = delete;
  TileZone& operator=(const TileZone&) = delete;
};

}  // namespace halvo::tiletest
