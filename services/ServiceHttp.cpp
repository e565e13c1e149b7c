#include "services/ServiceHttp.hpp"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace halvo::services {

namespace {

std::string lowerServiceText(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isTokenChar(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<std::size_t> plainNumber(std::string_view text, std::size_t cap) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
    if (value > cap) return cap + 1;
  }
  return value;
}

std::string_view trimmedServiceText(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A chunked body from `at`: nullopt when more bytes are needed.
platform::Result<std::optional<std::pair<std::string, std::size_t>>, RequestError> dechunked(std::string_view bytes,
                                                                                             std::size_t at,
                                                                                             std::size_t limit) {
  std::string body;
  for (;;) {
    auto lineEnd = bytes.find("\r\n", at);
    if (lineEnd == std::string_view::npos) {
      if (bytes.size() - at > 32) return std::unexpected(RequestError::malformed);
      return std::nullopt;
    }
    std::string_view sizeText = bytes.substr(at, lineEnd - at);
    sizeText = sizeText.substr(0, sizeText.find(';'));
    sizeText = trimmedServiceText(sizeText);
    if (sizeText.empty() || sizeText.size() > 16) return std::unexpected(RequestError::malformed);
    std::size_t size = 0;
    for (char c : sizeText) {
      int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                              : -1;
      if (digit < 0) return std::unexpected(RequestError::malformed);
      size = size * 16 + static_cast<std::size_t>(digit);
      if (size > limit) return std::unexpected(RequestError::bodyTooLarge);
    }
    at = lineEnd + 2;
    if (size == 0) {
      // No trailers are read: the last chunk ends with its blank line.
      if (bytes.size() < at + 2) return std::nullopt;
      if (bytes.substr(at, 2) != "\r\n") return std::unexpected(RequestError::malformed);
      return std::optional(std::pair{std::move(body), at + 2});
    }
    if (body.size() + size > limit) return std::unexpected(RequestError::bodyTooLarge);
    if (bytes.size() < at + size + 2) return std::nullopt;
    body.append(bytes.substr(at, size));
    if (bytes.substr(at + size, 2) != "\r\n") return std::unexpected(RequestError::malformed);
    at += size + 2;
  }
}

}  // namespace

ServiceKeptFile::~ServiceKeptFile() {
  if (fd >= 0) ::close(fd);
}

std::string ServiceRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

std::string percentDecoded(std::string_view text, bool plusIsSpace, bool* ok) {
  std::string out;
  out.reserve(text.size());
  *ok = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plusIsSpace) {
      out += ' ';
    } else if (c == '%') {
      auto hex = [](char h) {
        return std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
               : (h >= 'a' && h <= 'f')                     ? h - 'a' + 10
               : (h >= 'A' && h <= 'F')                     ? h - 'A' + 10
                                                            : -1;
      };
      if (i + 2 >= text.size() || hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0) {
        *ok = false;
        return {};
      }
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> ServiceRequest::queryValue(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) != name) continue;
    if (eq == std::string_view::npos) return std::string();
    bool ok = true;
    auto value = percentDecoded(pair.substr(eq + 1), true, &ok);
    if (!ok) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::string ServiceRequest::bearer() const {
  std::string value = header("authorization");
  if (value.size() <= 7 || lowerServiceText(value.substr(0, 7)) != "bearer ") return {};
  return std::string(trimmedServiceText(std::string_view(value).substr(7)));
}

std::string_view sentence(RequestError e) {
  switch (e) {
    case RequestError::malformed: return "The request is not HTTP/1.1 this service can read.";
    case RequestError::headTooLarge: return "The request's headers are longer than this service takes.";
    case RequestError::bodyTooLarge: return "The request's body is larger than this service takes for it.";
    case RequestError::lengthRequired: return "The request has a body but does not say its length.";
    case RequestError::badLength: return "The request's Content-Length is not a plain number.";
  }
  return "The request was refused.";
}

int statusOf(RequestError e) {
  switch (e) {
    case RequestError::malformed: return 400;
    case RequestError::headTooLarge: return 431;
    case RequestError::bodyTooLarge: return 413;
    case RequestError::lengthRequired: return 411;
    case RequestError::badLength: return 400;
  }
  return 400;
}

std::size_t bodyLimitFor(std::string_view method, std::string_view path) {
  (void)path;
  return method == "PUT" ? kMaxUploadBodyBytes : kMaxRequestBodyBytes;
}

namespace {

// A request's head read, its body not yet: where the body starts and how it is sent.
struct ServiceHead {
  DecodedRequest decoded;
  std::size_t bodyStart = 0;
  std::size_t limit = 0;
  bool chunked = false;
  std::size_t length = 0;  // the declared body length, when not chunked
};

platform::Result<std::optional<ServiceHead>, RequestError> decodeServiceHead(std::string_view bytes) {
  // Not a request line at all (a TLS hello, say): refuse at once rather than wait.
  if (!bytes.empty() && !std::isupper(static_cast<unsigned char>(bytes.front())))
    return std::unexpected(RequestError::malformed);
  auto headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) {
    if (bytes.size() > kMaxRequestHeadBytes) return std::unexpected(RequestError::headTooLarge);
    return std::nullopt;
  }
  if (headEnd + 4 > kMaxRequestHeadBytes) return std::unexpected(RequestError::headTooLarge);
  std::string_view head = bytes.substr(0, headEnd);
  auto lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  auto sp1 = line.find(' ');
  auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || sp1 == 0)
    return std::unexpected(RequestError::malformed);
  DecodedRequest out;
  ServiceRequest& r = out.request;
  r.method = std::string(line.substr(0, sp1));
  r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string_view version = line.substr(sp2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::unexpected(RequestError::malformed);
  for (unsigned char c : r.method)
    if (!std::isupper(c)) return std::unexpected(RequestError::malformed);
  if (r.target.empty() || r.target.front() != '/') return std::unexpected(RequestError::malformed);
  for (unsigned char c : r.target)
    if (c <= 0x20 || c >= 0x7f) return std::unexpected(RequestError::malformed);
  auto q = r.target.find('?');
  r.path = r.target.substr(0, q);
  r.query = q == std::string::npos ? std::string() : r.target.substr(q + 1);

  std::size_t count = 0;
  std::size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view h = head.substr(pos, end - pos);
    pos = end + 2;
    if (++count > kMaxRequestHeaders) return std::unexpected(RequestError::headTooLarge);
    auto colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::unexpected(RequestError::malformed);
    for (unsigned char c : h.substr(0, colon))
      if (!isTokenChar(c)) return std::unexpected(RequestError::malformed);
    for (unsigned char c : h.substr(colon + 1))
      if ((c < 0x20 && c != '\t') || c == 0x7f) return std::unexpected(RequestError::malformed);
    r.headers.emplace(lowerServiceText(h.substr(0, colon)), std::string(trimmedServiceText(h.substr(colon + 1))));
  }

  const std::size_t limit = bodyLimitFor(r.method, r.path);
  const std::size_t bodyStart = headEnd + 4;
  const bool chunked = lowerServiceText(r.header("transfer-encoding")).find("chunked") != std::string::npos;
  std::size_t length = 0;
  if (!chunked && r.headers.contains("content-length")) {
    auto n = plainNumber(r.header("content-length"), limit);
    if (!n) return std::unexpected(RequestError::badLength);
    if (*n > limit) return std::unexpected(RequestError::bodyTooLarge);
    length = *n;
  } else if (!chunked && (r.method == "POST" || r.method == "PUT" || r.method == "PATCH")) {
    // Curl sends an empty POST with "Content-Length: 0"; none at all and bytes behind it is a fault.
    if (bytes.size() > bodyStart) return std::unexpected(RequestError::lengthRequired);
  }
  return std::optional(ServiceHead{std::move(out), bodyStart, limit, chunked, length});
}

}  // namespace

platform::Result<std::optional<DecodedRequest>, RequestError> decodeRequest(std::string_view bytes) {
  auto head = decodeServiceHead(bytes);
  if (!head) return std::unexpected(head.error());
  if (!*head) return std::nullopt;
  DecodedRequest& out = (*head)->decoded;
  const std::size_t bodyStart = (*head)->bodyStart;
  if ((*head)->chunked) {
    auto body = dechunked(bytes, bodyStart, (*head)->limit);
    if (!body) return std::unexpected(body.error());
    if (!*body) return std::nullopt;
    out.request.body = std::move((*body)->first);
    out.used = (*body)->second;
    return std::optional(std::move(out));
  }
  const std::size_t length = (*head)->length;
  if (bytes.size() < bodyStart + length) return std::nullopt;
  out.request.body = std::string(bytes.substr(bodyStart, length));
  out.used = bodyStart + length;
  return std::optional(std::move(out));
}

platform::Result<std::optional<ServiceBodyToCome>, RequestError> bodyToCome(std::string_view bytes) {
  auto head = decodeServiceHead(bytes);
  if (!head) return std::unexpected(head.error());
  if (!*head || (*head)->chunked) return std::nullopt;
  return std::optional(ServiceBodyToCome{(*head)->bodyStart, (*head)->length});
}

platform::Result<DecodedRequest, RequestError> decodeRequest(std::string_view head, std::string body) {
  auto decoded = decodeServiceHead(head);
  if (!decoded) return std::unexpected(decoded.error());
  if (!*decoded || (*decoded)->chunked || (*decoded)->bodyStart != head.size() || (*decoded)->length != body.size())
    return std::unexpected(RequestError::malformed);
  DecodedRequest& out = (*decoded)->decoded;
  out.request.body = std::move(body);
  out.used = head.size() + out.request.body.size();
  return std::move(out);
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 423: return "Locked";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string encodeReplyHead(const ServiceReply& reply, std::size_t length) {
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reasonPhrase(reply.status)) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  if (!reply.contentType.empty()) out += "Content-Type: " + reply.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  return out;
}

std::string encodeReply(const ServiceReply& reply) { return encodeReplyHead(reply, reply.body.size()) + reply.body; }

std::string htmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

ServiceReply jsonError(int status, std::string_view code, std::string_view message) {
  nlohmann::json body{{"error", std::string(code)}};
  if (!message.empty()) body["message"] = std::string(message);
  return ServiceReply{status, body.dump(), "application/json", {}};
}

}  // namespace halvo::services
