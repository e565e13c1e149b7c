// The readers of the 1Password 1PUX export and of Bitwarden's CSV and JSON exports.
#include <nlohmann/json.hpp>

#include "codes/ImportJSON.hpp"
#include "passwords/import/PasswordsImport.hpp"
#include "passwords/import/PasswordsZip.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

using json = nlohmann::json;

const json& emptyObject() {
  static const json object = json::object();
  return object;
}
const json& objectMember(const json& o, const char* key) {
  const json* v = jsonMember(o, key);
  return v && v->is_object() ? *v : emptyObject();
}
const json* arrayMember(const json& o, const char* key) {
  const json* v = jsonMember(o, key);
  return v && v->is_array() ? v : nullptr;
}

std::optional<json> parsed(std::string_view text) {
  if (!jsonDepthWithinLimit(text)) return std::nullopt;
  auto value = json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string onePUXKind(const std::string& category) {
  if (category == "002") return "a card";
  if (category == "003") return "a note";
  if (category == "004") return "an identity";
  if (category == "006") return "a document";
  return "not a login";
}

}  // namespace

PasswordsImport::Result<PasswordsImportFile> PasswordsImport::readOnePUX(platform::ByteView zip, PasswordsDate date) {
  const auto format = PasswordsImportFormat::onePassword1PUX;
  auto entry = PasswordsZip::readEntry("export.data", zip, passwordsImportTextLimit);
  if (!entry) {
    using Z = PasswordsZip::Failure::Case;
    switch (entry.error().kind) {
      case Z::missing:
        return std::unexpected(PasswordsImportFailure::notAnExport(PasswordsImportApp::onePassword, "export.data", 0));
      case Z::tooLarge: return std::unexpected(PasswordsImportFailure::tooLarge(entry.error().bytes));
      case Z::unsupported: return std::unexpected(PasswordsImportFailure::damaged(format, "zip: " + entry.error().text));
      default: return std::unexpected(PasswordsImportFailure::damaged(format, "zip does not open"));
    }
  }
  auto doc = parsed(std::string_view(reinterpret_cast<const char*>(entry->data()), entry->size()));
  const json* accounts = doc && doc->is_object() ? arrayMember(*doc, "accounts") : nullptr;
  if (!accounts) return std::unexpected(PasswordsImportFailure::damaged(format, "export.data does not parse"));

  PasswordsImportFile file;
  file.format = format;
  std::int64_t line = 0;
  for (const auto& account : *accounts) {
    if (!account.is_object()) continue;
    const json* vaults = arrayMember(account, "vaults");
    if (!vaults) continue;
    for (const auto& vault : *vaults) {
      if (!vault.is_object()) continue;
      const json* items = arrayMember(vault, "items");
      if (!items) continue;
      for (const auto& item : *items) {
        if (!item.is_object()) continue;
        ++line;
        if (jsonText(item, "state") == "trashed") continue;
        const json& overview = objectMember(item, "overview");
        const json& details = objectMember(item, "details");
        auto category = jsonText(item, "categoryUuid");
        if (category != "001" && category != "005") {
          file.setAside.push_back({line, jsonText(overview, "title"),
                                   {PasswordsImportSetAside::Reason::Case::notALogin, onePUXKind(category), 0},
                                   std::nullopt});
          continue;
        }
        PasswordsImportFile::Fields f;
        f.title = jsonText(overview, "title");
        if (const json* urls = arrayMember(overview, "urls")) {
          for (const auto& u : *urls) {
            if (u.is_object() && jsonMember(u, "url") && jsonMember(u, "url")->is_string())
              f.websites.push_back(u["url"].get<std::string>());
          }
        }
        auto main = jsonText(overview, "url");
        if (!main.empty() && std::find(f.websites.begin(), f.websites.end(), main) == f.websites.end())
          f.websites.insert(f.websites.begin(), main);
        f.password = jsonText(details, "password");
        if (const json* fields = arrayMember(details, "loginFields")) {
          for (const auto& field : *fields) {
            if (!field.is_object()) continue;
            auto value = jsonText(field, "value");
            auto designation = jsonText(field, "designation");
            if (designation == "username" && f.username.empty()) f.username = value;
            if (designation == "password" && f.password.empty()) f.password = value;
          }
        }
        if (const json* sections = arrayMember(details, "sections")) {
          for (const auto& section : *sections) {
            if (!f.otp.empty()) break;
            if (!section.is_object()) continue;
            const json* fields = arrayMember(section, "fields");
            if (!fields) continue;
            for (const auto& field : *fields) {
              if (!f.otp.empty()) break;
              if (!field.is_object() || !jsonText(field, "id").starts_with("TOTP_")) continue;
              f.otp = jsonText(objectMember(field, "value"), "totp");
            }
          }
        }
        f.hadPasskey = jsonMember(details, "passkey") != nullptr;
        f.notes = jsonText(details, "notesPlain");
        if (f.websites.empty()) f.websites = {""};
        file.add(std::move(f), line, format, date);
      }
    }
  }
  return file;
}

void PasswordsImport::addBitwardenCSVRow(PasswordsImportFile& file, std::span<const std::string_view> row,
                                         const std::vector<std::string>& header, std::int64_t line,
                                         PasswordsDate date) {
  auto cell = [&](std::string_view name) { return PasswordsCSV::cell(name, row, header); };
  // Trimmed of white space but not of new lines, then lower-cased.
  const std::string type = platform::lowercased(platform::trimmedOfSpaces(cell("type")));
  if (!type.empty() && type != "login") {
    file.setAside.push_back(
        {line, cell("name"), {PasswordsImportSetAside::Reason::Case::notALogin, kindText(type), 0}, std::nullopt});
    return;
  }
  PasswordsImportFile::Fields f;
  auto uris = cell("login_uri");
  std::size_t start = 0;
  while (start <= uris.size()) {
    auto comma = uris.find(',', start);
    auto piece = uris.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) f.websites.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (f.websites.empty()) f.websites = {""};
  std::string notes(platform::trimmed(cell("notes")));
  std::string extra(platform::trimmed(cell("fields")));
  if (!extra.empty()) notes = notes.empty() ? extra : notes + "\n\n" + extra;
  f.title = cell("name");
  f.username = cell("login_username");
  f.password = cell("login_password");
  f.notes = notes;
  f.otp = cell("login_totp");
  file.add(std::move(f), line, PasswordsImportFormat::bitwardenCSV, date);
}

PasswordsImport::Result<PasswordsImportFile> PasswordsImport::readBitwardenJSON(std::string_view text,
                                                                               PasswordsDate date) {
  const auto format = PasswordsImportFormat::bitwardenJSON;
  auto doc = parsed(text);
  if (!doc || !doc->is_object()) return std::unexpected(PasswordsImportFailure::damaged(format, "json does not parse"));
  auto isTrue = [&](const char* key) {
    const json* v = jsonMember(*doc, key);
    return v && v->is_boolean() && v->get<bool>();
  };
  if (isTrue("encrypted") || isTrue("passwordProtected"))
    return std::unexpected(PasswordsImportFailure::encrypted(PasswordsImportApp::bitwarden));
  const json* items = arrayMember(*doc, "items");
  if (!items) return std::unexpected(PasswordsImportFailure::unreadable("json without items"));
  PasswordsImportFile file;
  file.format = format;
  std::int64_t line = 0;
  for (const auto& item : *items) {
    ++line;
    if (!item.is_object()) continue;
    auto name = jsonText(item, "name");
    const json* type = jsonMember(item, "type");
    if (type && !type->is_boolean()) {
      if (auto n = jsonInteger(type); n && *n != 1) {
        file.setAside.push_back({line, name,
                                 {PasswordsImportSetAside::Reason::Case::notALogin, kindText(std::to_string(*n)), 0},
                                 std::nullopt});
        continue;
      }
    }
    const json& login = objectMember(item, "login");
    PasswordsImportFile::Fields f;
    if (const json* uris = arrayMember(login, "uris")) {
      for (const auto& u : *uris) {
        if (u.is_object() && jsonMember(u, "uri") && jsonMember(u, "uri")->is_string())
          f.websites.push_back(u["uri"].get<std::string>());
      }
    }
    if (f.websites.empty()) f.websites = {""};
    std::string notes(platform::trimmed(jsonText(item, "notes")));
    std::string lines;
    if (const json* fields = arrayMember(item, "fields")) {
      for (const auto& field : *fields) {
        if (!field.is_object()) continue;
        const json* fieldName = jsonMember(field, "name");
        if (!fieldName || !fieldName->is_string()) continue;
        if (!lines.empty()) lines += "\n";
        lines += fieldName->get<std::string>() + ": " + jsonText(field, "value");
      }
    }
    if (!lines.empty()) notes = notes.empty() ? lines : notes + "\n\n" + lines;
    const json* passkeys = arrayMember(login, "fido2Credentials");
    f.hadPasskey = passkeys && !passkeys->empty();
    f.title = name;
    f.username = jsonText(login, "username");
    f.password = jsonText(login, "password");
    f.otp = jsonText(login, "totp");
    f.notes = notes;
    file.add(std::move(f), line, format, date);
  }
  return file;
}

}  // namespace halvo
