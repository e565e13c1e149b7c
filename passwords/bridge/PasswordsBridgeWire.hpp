#pragma once
// The one definition of the bridge wire between Halvo and its password clients: where
// the socket is, how a connection is opened, how one message is framed (a 4-byte
// big-endian length and one JSON object), the size cap, the time-outs and the errors.
// Blocking and stateless; the same code runs in Halvo, halvo-autofill and the Chromium host.
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/Result.hpp"

namespace halvo {

struct PasswordsBridgeWireError {
  enum class Case { pathTooLong, socket, tooLarge, closed, timedOut, json };
  Case kind = Case::closed;
  std::int64_t count = 0;  // pathTooLong: bytes of the path; tooLarge: the frame length
  std::string call;        // socket: the failed call
  int errnum = 0;          // socket
  std::string text;        // json: the parser's or serialiser's message
  int code = 0;            // json: the JSON library's error number
  bool operator==(const PasswordsBridgeWireError&) const = default;
  std::string description() const;
};

struct PasswordsBridgeWire {
  PasswordsBridgeWire() = delete;
  template <class T = void>
  using Result = platform::Result<T, PasswordsBridgeWireError>;
  using Bytes = std::vector<std::uint8_t>;

  // The largest payload of one frame, in bytes.
  static constexpr std::size_t frameCap = 65536;
  // The longest socket path, in bytes: sun_path needs a terminating zero.
  static constexpr std::size_t pathCap = 103;
  // Time-outs of one exchange, in seconds, for requests that may wait on the user and the rest.
  static constexpr int gatedTimeoutSeconds = 60;
  static constexpr int plainTimeoutSeconds = 2;

  // The socket in the group container shared with the helpers: its file is "b".
  static std::filesystem::path socketPath(const std::filesystem::path& groupContainer);
  // $HALVO_HOME's or the user's group container, as every deliverable computes it.
  static std::filesystem::path socketPath();
  static Result<sockaddr_un> makeAddress(std::string_view path);
  // A connected stream socket with both time-outs set; the caller closes it.
  static Result<int> connect(std::string_view path, int timeoutSeconds);
  static Result<> writeFrame(int fd, const std::uint8_t* payload, std::size_t size);
  static Result<> writeFrame(int fd, std::string_view payload);
  static Result<Bytes> readExactly(int fd, std::size_t count);
  static Result<Bytes> readFrame(int fd);
  // One request and one reply on a connection of its own; a reply that is JSON but not
  // an object comes back as an empty object.
  static Result<nlohmann::json> roundTrip(const nlohmann::json& request, std::string_view path,
                                          std::optional<int> timeoutSeconds = std::nullopt);
  static const std::set<std::string, std::less<>>& gatedTypes();
  // The header of a payload of `size` bytes.
  static void putLength(std::uint8_t out[4], std::uint32_t size);
  static std::uint32_t getLength(const std::uint8_t in[4]);
};

}  // namespace halvo
