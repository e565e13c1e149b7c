/*
 * Checks three calls of the client against tables of inputs and the exact results wanted: the page
 * an identifier leads to, the answer to a code request, and the short reason given for a failed
 * exchange. Nothing here opens a socket, as the code request takes its exchange as a callable and
 * the errors are built by hand. The rows share no state, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "autofill/PasswordsAutoFillClient.hpp"

using namespace halvo;
using Client = PasswordsAutoFillClient;
using Page = Client::PageAddress;

namespace {

TEST(PasswordsAutoFillClient, EachIdentifierGivesOnePageOrNone) {
  struct Case {
    std::string identifier;
    bool isURL;
    Page want;
  };
  const Case cases[] = {
      {"  Example.COM \n", false, {Page::Case::https, "https://example.com/"}},
      {"b\u00dccher.de", false, {Page::Case::https, "https://b\u00fccher.de/"}},
      {"exa mple.com", false, {}},
      // Any white space inside the domain, not only the plain space.
      {"exa\u00a0mple.com", false, {}},
      {"exa\u3000mple.com", false, {}},
      {"exa\tmple.com", false, {}},
      {"example.com/login", false, {}},
      {"localhost", false, {}},
      {".example.com", false, {}},
      {"example.com.", false, {}},
      {"https://Example.com/Login?x=1", true, {Page::Case::https, "https://Example.com/Login?x=1"}},
      {"HTTPS://example.com/", true, {Page::Case::https, "HTTPS://example.com/"}},
      {"http://example.com/", true, {Page::Case::http, {}}},
      {"example.com://x", false, {}},
      {"ftp://example.com/", true, {}},
      // What does not parse as an address is none, not a page the bridge would refuse.
      {"https://ho st/", true, {}},
      {"https://host/%zz", true, {}},
      {"https:///path", true, {}},
      {"https:example.com", true, {}},
      {"   ", true, {}},
  };
  // The identifier is streamed into the failure message because every row fails at this same line.
  for (const auto& c : cases) EXPECT_EQ(Client::pageURL(c.identifier, c.isURL), c.want) << c.identifier;
}

TEST(PasswordsAutoFillClient, ACodeIsDigitsOfAnyScript) {
  struct Case {
    std::string digits;
    bool isCode;
  };
  const Case cases[] = {
      {"123456", true},
      {"\u0661\u0662\u0663\u0664\u0665\u0666", true},  // Arabic-Indic digits
      {"\uff11\uff12\uff13", true},                    // full-width digits
      {"12 34", false},
      {"12a4", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // The answer has the right type whatever was asked, so the digits alone decide between a code
    // and a failure.
    auto reply = [&](const nlohmann::json&, int) -> PasswordsBridgeWire::Result<nlohmann::json> {
      return nlohmann::json{{"type", "code"}, {"digits", c.digits}};
    };
    auto r = Client::code("https://example.com/", "id", reply);
    if (c.isCode) {
      EXPECT_EQ(r.kind, Client::FillResult::Case::code) << c.digits;
      // The digits come back as they were sent: full-width ones are accepted without being turned
      // into ASCII.
      EXPECT_EQ(r.digits, c.digits);
    } else {
      EXPECT_EQ(r.kind, Client::FillResult::Case::failed) << c.digits;
      EXPECT_EQ(r.reason, "unexpected reply");
    }
  }
}

// Each failed exchange's reason, a JSON failure named by its domain and number.
TEST(PasswordsAutoFillClient, AFailedExchangeIsNamedByItsClass) {
  using E = PasswordsBridgeWireError;
  // Sets the kind and leaves the other fields at their defaults; the socket and JSON errors need
  // more and are filled in below.
  auto error = [](E::Case kind) {
    E e;
    e.kind = kind;
    return e;
  };
  E socket = error(E::Case::socket);
  socket.call = "connect";
  socket.errnum = 13;
  // The text is set but does not appear in the wanted reason, which is "json 101" from the code
  // alone.
  E json = error(E::Case::json);
  json.text = "the reply is not a JSON object";
  json.code = 101;
  const std::pair<E, std::string> cases[] = {
      {error(E::Case::pathTooLong), "socket path too long"},
      {socket, "connect errno 13"},
      {error(E::Case::tooLarge), "reply over 64 KB"},
      {error(E::Case::closed), "Halvo closed the connection"},
      {error(E::Case::timedOut), "no answer in time"},
      {json, "json 101"},
  };
  for (const auto& [e, want] : cases) EXPECT_EQ(Client::errorClass(e), want);
}

}  // namespace
