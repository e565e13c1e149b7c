#include "platform/Log.hpp"

int main() {
  halvo::platform::Log::notice("App", "launched (version 0.1.0)");
  return 0;
}
