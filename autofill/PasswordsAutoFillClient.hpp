#pragma once
// halvo-autofill's side of the bridge: one https page from the addresses it is given,
// the four requests it sends (list, lock state, fill, code), each run through the wire
// with a fixed time-out, and every answer, error and failure folded into a small result.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "passwords/bridge/PasswordsBridgeWire.hpp"

namespace halvo {

struct PasswordsAutoFillClient {
  PasswordsAutoFillClient() = delete;
  using Json = nlohmann::json;
  using Exchange = std::function<PasswordsBridgeWire::Result<Json>(const Json& request, int timeoutSeconds)>;

  struct PageAddress {
    enum class Case { https, http, none };
    Case kind = Case::none;
    std::string address;  // https
    bool operator==(const PageAddress&) const = default;
  };
  struct Row {
    std::string id, title, website, username;
    bool hasCode = false;
    bool operator==(const Row&) const = default;
  };
  struct ListResult {
    enum class Case { logins, failed, none, lookalike, insecure, unreachable };
    Case kind = Case::none;
    std::vector<Row> rows;
    bool locked = true;
    std::string reason;  // failed
    bool operator==(const ListResult&) const = default;
  };
  struct FillResult {
    enum class Case { credential, code, failed, locked, cancelled, notFound, insecure, unreachable };
    Case kind = Case::failed;
    std::string username, password;  // credential
    std::string digits;              // code
    std::string reason;              // failed
    bool operator==(const FillResult&) const = default;
  };
  struct Lock {
    enum class Case { failed, locked, unlocked, unreachable };
    Case kind = Case::failed;
    std::string reason;
    bool operator==(const Lock&) const = default;
  };

  static constexpr int listTimeoutSeconds = 2;
  static constexpr int fillTimeoutSeconds = 60;

  // The exchange over the socket at `path`.
  static Exchange wire(std::string path);

  static PageAddress pageURL(const std::string& identifier, bool isURL);
  static PageAddress firstPage(const std::vector<std::pair<std::string, bool>>& identifiers);
  static Json listRequest(const std::string& page);
  static Json lockRequest(const std::string& page);
  static Json fillRequest(const std::string& page, const std::string& loginID);
  static Json codeRequest(const std::string& page, const std::string& loginID);

  static ListResult list(const std::string& page, const Exchange& roundTrip);
  static Lock lockState(const std::string& page, const Exchange& roundTrip);
  static FillResult fill(const std::string& page, const std::string& loginID, const Exchange& roundTrip);
  static FillResult code(const std::string& page, const std::string& loginID, const Exchange& roundTrip);
  static ListResult codesOnly(ListResult result);

  static bool isUnreachable(const PasswordsBridgeWireError& error);
  static std::string errorClass(const PasswordsBridgeWireError& error);
};

}  // namespace halvo
