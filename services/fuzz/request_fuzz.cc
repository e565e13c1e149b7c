// Bytes off a connection: decoded, and a request that decodes is answered by the services
// over a database of the fuzzer's own. Nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include <unistd.h>

#include "services/ServiceHttp.hpp"
#include "services/ServiceStore.hpp"
#include "services/Services.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo::services;
  static std::unique_ptr<ServiceStore> store = [] {
    auto folder = std::filesystem::temp_directory_path() / ("halvo-services-fuzz-" + std::to_string(::getpid()));
    auto opened = ServiceStore::open(folder);
    if (!opened) std::abort();
    return std::move(*opened);
  }();
  static std::unique_ptr<Services> services = [] {
    auto made = Services::make(*store, {[] { return std::int64_t{1'767'225'600'000}; }, [](const std::string&) {}, ""});
    if (!made) std::abort();
    return std::move(*made);
  }();
  auto decoded = decodeRequest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (decoded && *decoded) {
    ServiceReply reply = services->handle((*decoded)->request);
    if (reply.status < 100 || reply.status > 599) std::abort();
    (void)encodeReply(reply);
  }
  return 0;
}
