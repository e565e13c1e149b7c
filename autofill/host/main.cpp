// halvo-chromium-host: the native-messaging host a Chromium-family browser starts for
// Halvo's extension. Chromium gives the caller's origin as the first argument.
#include <unistd.h>

#include <string>

#include "passwords/bridge/PasswordsBridgeWire.hpp"
#include "passwords/bridge/PasswordsChromiumHostRelay.hpp"

int main(int argc, char** argv) {
  const std::string origin = argc > 1 ? argv[1] : "";
  return halvo::PasswordsChromiumHostRelay::run(STDIN_FILENO, STDOUT_FILENO, origin,
                                                halvo::PasswordsBridgeWire::socketPath().string());
}
