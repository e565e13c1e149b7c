// What every bus shares: values, rules, error sentences, and the helpers over call().
#include "platform/DBus.hpp"

#include <unistd.h>

namespace halvo::platform {

// The inner value sits behind a pointer because a DBusValue cannot contain itself by value. It is
// const, so copies of the variant can share it.
DBusValue DBusValue::variant(DBusValue inner) {
  DBusValue v;
  v.storage_ = Variant{std::make_shared<const DBusValue>(std::move(inner))};
  return v;
}

DBusValue DBusValue::array(std::string elementSignature, std::vector<DBusValue> items) {
  DBusValue v;
  v.storage_ = Array{std::move(elementSignature), std::move(items)};
  return v;
}

DBusValue DBusValue::structure(std::vector<DBusValue> fields) {
  DBusValue v;
  v.storage_ = Struct{std::move(fields)};
  return v;
}

DBusValue DBusValue::dictEntry(DBusValue key, DBusValue value) {
  DBusValue v;
  v.storage_ = DictEntry{std::make_shared<const DBusValue>(std::move(key)),
                         std::make_shared<const DBusValue>(std::move(value))};
  return v;
}

DBusUnixFd DBusUnixFd::adopt(int fd) {
  // The deleter runs once, when the last copy goes. A negative number is held like any other but
  // never closed; only its storage is freed.
  return {std::shared_ptr<const int>(new int(fd), [](const int* owned) {
    if (*owned >= 0) ::close(*owned);
    delete owned;
  })};
}

DBusValue DBusValue::dictionary(std::vector<std::pair<std::string, DBusValue>> entries) {
  std::vector<DBusValue> items;
  items.reserve(entries.size());
  for (auto& [key, value] : entries) {
    // The element type {sv} demands a variant, so each plain value is wrapped here; one that is
    // already a variant ends up nested twice. Repeated keys are kept, and lookup() then finds the
    // first.
    items.push_back(dictEntry(std::move(key), variant(std::move(value))));
  }
  return array("{sv}", std::move(items));
}

// Builds the type text by recursion through the containers: a struct of an int32 and a string
// gives "(is)", and a dictionary gives "a{sv}".
std::string DBusValue::signature() const {
  struct Visitor {
    std::string operator()(bool) const { return "b"; }
    std::string operator()(std::uint8_t) const { return "y"; }
    std::string operator()(std::int16_t) const { return "n"; }
    std::string operator()(std::uint16_t) const { return "q"; }
    std::string operator()(std::int32_t) const { return "i"; }
    std::string operator()(std::uint32_t) const { return "u"; }
    std::string operator()(std::int64_t) const { return "x"; }
    std::string operator()(std::uint64_t) const { return "t"; }
    std::string operator()(double) const { return "d"; }
    std::string operator()(const std::string&) const { return "s"; }
    std::string operator()(const DBusObjectPath&) const { return "o"; }
    std::string operator()(const DBusSignature&) const { return "g"; }
    std::string operator()(const Variant&) const { return "v"; }
    // Uses the declared element type and never looks at the items, so whoever builds the array
    // must keep the two in agreement.
    std::string operator()(const Array& a) const { return "a" + a.elementSignature; }
    std::string operator()(const Struct& s) const {
      std::string out = "(";
      for (auto& f : s.fields) out += f.signature();
      return out + ")";
    }
// g++ 12 at -O3 sees overlapping copies in the inlined "{" + ... (a known false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    std::string operator()(const DictEntry& e) const { return "{" + e.key->signature() + e.value->signature() + "}"; }
#pragma GCC diagnostic pop
    std::string operator()(const DBusUnixFd&) const { return "h"; }
  };
  return std::visit(Visitor{}, storage_);
}

// Follows nested variants to the first value that is not one: a variant of a variant of 5 yields
// the 5. The reference points into this value's own tree, so it must not outlive it.
const DBusValue& DBusValue::unwrapped() const {
  const DBusValue* v = this;
  while (auto* inner = v->as<Variant>()) v = inner->inner.get();
  return *v;
}

std::optional<bool> DBusValue::boolean() const {
  if (auto* b = unwrapped().as<bool>()) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> DBusValue::integer() const {
  return std::visit(
      [](const auto& v) -> std::optional<std::int64_t> {
        using T = std::decay_t<decltype(v)>;
        // bool counts as an integral type in C++, so it is ruled out by name; otherwise true would
        // read as 1.
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
          if constexpr (std::is_same_v<T, std::uint64_t>) {
            // The upper half of the unsigned 64-bit range has no int64 equivalent and would turn
            // negative, so it reads as nullopt.
            if (v > std::uint64_t(INT64_MAX)) return std::nullopt;
          }
          return std::int64_t(v);
        } else {
          return std::nullopt;
        }
      },
      unwrapped().storage_);
}

std::optional<std::string> DBusValue::text() const {
  const auto& v = unwrapped();
  if (auto* s = v.as<std::string>()) return *s;
  if (auto* o = v.as<DBusObjectPath>()) return o->value;
  if (auto* g = v.as<DBusSignature>()) return g->value;
  return std::nullopt;
}

// Scans in order and returns the first match. Null means this is not an array, an item is not a
// dict entry, or no key fits. The result points into this value and lives no longer than it does;
// an empty array simply finds nothing.
const DBusValue* DBusValue::lookup(std::string_view key) const {
  auto* a = unwrapped().as<Array>();
  if (!a) return nullptr;
  for (auto& item : a->items) {
    auto* e = item.as<DictEntry>();
    if (!e) return nullptr;
    if (auto k = e->key->text(); k && *k == key) return &e->value->unwrapped();
  }
  return nullptr;
}

bool DBusValue::operator==(const DBusValue& other) const {
  // Comparing the alternatives first lets the std::get below succeed, and makes equality strict
  // about type: an int32 5 differs from a uint32 5, and a variant of 5 from a bare 5.
  if (storage_.index() != other.storage_.index()) return false;
  return std::visit(
      [&](const auto& a) -> bool {
        using T = std::decay_t<decltype(a)>;
        const auto& b = std::get<T>(other.storage_);
        if constexpr (std::is_same_v<T, Variant>) {
          // Compares what the pointers lead to, since two equal values built separately hold
          // different pointers.
          return *a.inner == *b.inner;
        } else if constexpr (std::is_same_v<T, Array>) {
          return a.elementSignature == b.elementSignature && a.items == b.items;
        } else if constexpr (std::is_same_v<T, Struct>) {
          return a.fields == b.fields;
        } else if constexpr (std::is_same_v<T, DictEntry>) {
          return *a.key == *b.key && *a.value == *b.value;
        } else {
          return a == b;
        }
      },
      storage_);
}

std::string DBusMessage::signature() const {
  std::string out;
  for (auto& a : args) out += a.signature();
  return out;
}

std::optional<bool> DBusMessage::boolArg(std::size_t i) const {
  return i < args.size() ? args[i].boolean() : std::nullopt;
}

std::optional<std::string> DBusMessage::textArg(std::size_t i) const {
  return i < args.size() ? args[i].text() : std::nullopt;
}

// Empty fields are left out, so a rule with only member "Ping" becomes
// type='signal',member='Ping', and an entirely empty rule asks for every signal.
std::string DBusMatchRule::text() const {
  std::string out = "type='signal'";
  auto add = [&](const char* key, const std::string& value) {
    if (value.empty()) return;
    // Rule values are quoted; a quote inside one is written '\'' as the bus expects.
    out += std::string(",") + key + "='";
    // The quoted run is closed, an escaped quote written, and a new run opened: it's becomes
    // it'\''s.
    for (char c : value) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += "'";
  };
  add("sender", sender);
  add("path", path);
  add("interface", interface);
  add("member", member);
  add("arg0", arg0);
  return out;
}

// Tests a signal on this side against every field but sender, which may be a well-known name in
// the rule while the message carries a unique one. arg0 needs a plain string as first argument;
// unlike textArg(), a variant or an object path does not match here.
bool DBusMatchRule::matches(const DBusMessage& signal) const {
  auto same = [](const std::string& want, const std::string& have) { return want.empty() || want == have; };
  return same(path, signal.path) && same(interface, signal.interface) && same(member, signal.member) &&
         (arg0.empty() || (!signal.args.empty() && signal.args[0].as<std::string>() &&
                           *signal.args[0].as<std::string>() == arg0));
}

std::string DBusError::sentence() const {
  std::string base;
  switch (code) {
    case DBusErrorCode::unreachable: base = "The message bus is not reachable."; break;
    case DBusErrorCode::disconnected: base = "The message bus connection was lost."; break;
    case DBusErrorCode::timedOut: base = "The service did not answer in time."; break;
    case DBusErrorCode::remote: base = "The service answered with an error."; break;
    case DBusErrorCode::badMessage: base = "The message could not be written or read."; break;
    case DBusErrorCode::notOnQueue: base = "A blocking bus call ran outside the bus's queue."; break;
  }
  // Joins whichever of name and message are present: name "E" and message "gone" add " (E: gone)"
  // to the base sentence, a message alone adds " (gone)", and with neither the base stands by
  // itself.
  std::string detail = name;
  if (!message.empty()) detail += (detail.empty() ? "" : ": ") + message;
  return detail.empty() ? base : base + " (" + detail + ")";
}

// The flags must go out as a uint32, hence the u suffix; a plain 4 would be sent as a signed
// integer. A name held by someone else reaches done as the value `exists`, not as an error.
Subscription DBus::requestName(std::string name, std::function<void(Result<DBusNameReply, DBusError>)> done) {
  // Flags 4: do not queue; a name another owns fails with `exists`.
  return call({dbus_names::kBus, dbus_names::kBusPath, dbus_names::kBus, "RequestName", {std::move(name), 4u}},
              kDefaultCallLimit, [done = std::move(done)](Reply r) {
                if (!r) return done(std::unexpected(r.error()));
                auto n = r->args.empty() ? std::nullopt : r->args[0].integer();
                // The range is checked before the cast, so done only ever gets one of the four
                // named enumerators. An answer of 0 or 5, or one without a number, becomes
                // badMessage.
                if (!n || *n < 1 || *n > 4)
                  return done(std::unexpected(DBusError{DBusErrorCode::badMessage, "", "RequestName's answer"}));
                done(DBusNameReply(std::uint32_t(*n)));
              });
}

Subscription DBus::releaseName(std::string name, std::function<void(Result<void, DBusError>)> done) {
  return call({dbus_names::kBus, dbus_names::kBusPath, dbus_names::kBus, "ReleaseName", {std::move(name)}},
              kDefaultCallLimit, [done = std::move(done)](Reply r) {
                // Success means the bus replied; the number in its answer is not passed on.
                if (!r) return done(std::unexpected(r.error()));
                done({});
              });
}

Subscription DBus::nameOwner(std::string name,
                             std::function<void(Result<std::optional<std::string>, DBusError>)> done) {
  return call({dbus_names::kBus, dbus_names::kBusPath, dbus_names::kBus, "GetNameOwner", {std::move(name)}},
              kDefaultCallLimit, [done = std::move(done)](Reply r) {
                if (!r) {
                  // Having no owner is an ordinary answer to this question, though the bus sends
                  // it as an error, so it becomes an empty optional. Other errors go through
                  // unchanged.
                  if (r.error().code == DBusErrorCode::remote && r.error().name == dbus_names::kNameHasNoOwner)
                    return done(std::optional<std::string>());
                  return done(std::unexpected(r.error()));
                }
                auto owner = r->textArg(0);
                if (!owner) return done(std::unexpected(DBusError{DBusErrorCode::badMessage, "", "GetNameOwner's answer"}));
                done(std::optional<std::string>(*owner));
              });
}

Subscription DBus::property(std::string destination, std::string path, std::string interface, std::string name,
                            std::chrono::milliseconds limit, std::function<void(Result<DBusValue, DBusError>)> done) {
  return call({std::move(destination), std::move(path), dbus_names::kProperties, "Get",
               {std::move(interface), std::move(name)}},
              limit, [done = std::move(done)](Reply r) {
                if (!r) return done(std::unexpected(r.error()));
                // The variant is checked first because unwrapped() would hand back a bare value
                // without complaint. The size test has to come before the index.
                if (r->args.empty() || !r->args[0].as<DBusValue::Variant>())
                  return done(std::unexpected(DBusError{DBusErrorCode::badMessage, "", "Get's answer is not a variant"}));
                done(r->args[0].unwrapped());
              });
}

// Hears changes only, not who owns the name at the moment of the call; nameOwner() answers that.
// The signal carries the name, the old owner and the new owner, so argument 2 is the one reported.
Subscription DBus::watchNameOwner(std::string name, std::function<void(const std::string&)> onChange) {
  return match({.sender = dbus_names::kBus, .path = dbus_names::kBusPath, .interface = dbus_names::kBus,
                .member = "NameOwnerChanged", .arg0 = std::move(name)},
               [onChange = std::move(onChange)](const DBusMessage& m) {
                 if (auto owner = m.textArg(2)) onChange(*owner);
               });
}

}  // namespace halvo::platform
