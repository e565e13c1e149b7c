#pragma once
// halvo-chromium-host's relay: Chromium's native-messaging frames (a native-endian
// 32-bit length and a JSON object) on stdin and stdout to bridge frames on the socket,
// one connection per message. The "origin" member is the caller origin Chromium put in
// argv, whatever the extension wrote; a subscription's connection stays open and its
// pushes go to stdout.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace halvo {

struct PasswordsChromiumHostRelay {
  PasswordsChromiumHostRelay() = delete;
  using Bytes = std::vector<std::uint8_t>;

  struct NativeFrame {
    enum class Case { message, tooLarge, end };
    Case kind = Case::end;
    Bytes bytes;          // message
    std::uint64_t size = 0;  // tooLarge: the announced length
  };
  // Messages in flight at once; more wait for one to finish.
  static constexpr int inFlightCap = 8;

  // One frame from the browser. A frame over the bridge's cap is read and thrown away,
  // so the stream stays in step, and is never forwarded.
  static NativeFrame readNative(int fd);
  static bool writeNative(int fd, std::string_view payload);
  // The request to forward, or none for a message that is not a JSON object.
  static std::optional<nlohmann::json> request(const Bytes& message, const std::string& origin);
  // The bridge's answer to one request, or the error object the extension gets instead.
  static nlohmann::json exchange(const nlohmann::json& request, const std::string& socketPath, int* keepOpen);
  // Relays until stdin ends; returns the exit status.
  static int run(int in, int out, const std::string& origin, const std::string& socketPath);
};

}  // namespace halvo
