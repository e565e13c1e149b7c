// The fold of two 5,000-item vaults: this Mac's codes and logins against an account vault
// of the same size, half of them the same items edited on both sides, a quarter exact
// repeats under other ids and a quarter new.
#include <benchmark/benchmark.h>

#include "vault/VaultFoldPlan.hpp"
#include "platform/BytesOrder.hpp"

using namespace halvo;

namespace {

// Times the making of a fold plan for two vaults whose overlap is set by the item number. Its
// remainder by 5 picks login or code and its remainder by 4 picks how the two sides relate, so
// every pairing of the two turns up in each run of 20 items. This vault's items are stamped 200
// and the joined ones 100.
constexpr int kItems = 5000;

// The side fills the bytes after the first two, so item 300 starts 1, 44 on both sides and still
// gets two different ids.
Bytes idOf(int i, std::uint8_t side) {
  Bytes id(16, side);
  id[0] = static_cast<std::uint8_t>(i >> 8);
  id[1] = static_cast<std::uint8_t>(i);
  return id;
}

std::string secretOf(int i) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string s = "JBSWY3DPEHPK";
  // Writes i in base 32, lowest digit first: 33 ends in BBAA. Four digits stay distinct up to
  // 1,048,575, well above the 9,999 reached by the items that are new.
  for (int k = 0, v = i; k < 4; ++k, v /= 32) s.push_back(alphabet[v % 32]);
  return s;
}

VaultOTPItem code(int i, std::int64_t wall, const std::string& issuer) {
  VaultOTPDraft draft;
  draft.secret = secretOf(i);
  draft.period = 30;
  draft.issuer = issuer;
  draft.account = "user" + std::to_string(i) + "@example.com";
  return *VaultOTPItem::make(draft, 1000 + i, VaultHLCStamp{wall, 0, "AQ"}, "m");
}

PasswordsLoginItem login(int i, std::int64_t wall, const std::string& title) {
  PasswordsLoginItem l;
  // Taken from i and not from the side, so a repeat under another id agrees in its creation time
  // too.
  l.createdAt = 1000 + i;
  l.origin = VaultJSON::object({{"via", VaultJSON::text("manual")}, {"at", VaultJSON::integer(1000 + i)}});
  l.title = title;
  l.username = "user" + std::to_string(i);
  l.password = "pw-" + std::to_string(i);
  l.urls = {"https://site" + std::to_string(i) + ".example"};
  for (auto& c : l.clocks) c = VaultHLCStamp{wall, 0, "Ag"};
  return l;
}

struct Vaults {
  VaultOwnVault own;
  platform::BytesMap<VaultLocalItem> joined;
  Vaults() {
    own.binding.vaultId = Bytes(16, 0xAB);
    for (int i = 0; i < kItems; ++i) {
      bool isLogin = i % 5 == 0;
      int group = i % 4;  // 0, 1: same id on both sides; 2: repeat under another id; 3: new here
      // Groups 2 and 3 both take an id the joined vault lacks; only the content put there tells a
      // repeat from a new item. Item 2 meets its own content under another id, while item 3 faces
      // that of 5003.
      Bytes mine = group <= 1 ? idOf(i, 1) : idOf(i, 2);
      Bytes theirs = idOf(i, 1);
      auto put = [](platform::BytesMap<VaultLocalItem>& into, const Bytes& id, VaultLocalItem::Content content) {
        into.emplace(id, VaultLocalItem{id, 1, 1, VaultRowState::live, std::move(content)});
      };
      if (isLogin) {
        put(own.items, mine, login(i, 200, group == 0 ? "edited here" : "same"));
        if (group != 3) put(joined, theirs, login(i, 100, "same"));
        else put(joined, theirs, login(i + kItems, 100, "other"));
      } else {
        put(own.items, mine, code(i, 200, group == 0 ? "edited here" : "same"));
        if (group != 3) put(joined, theirs, code(i, 100, "same"));
        else put(joined, theirs, code(i + kItems, 100, "other"));
      }
    }
  }
};

void BM_FoldTwoVaults(benchmark::State& state) {
  // Built once, before the timed loop, and only read by it.
  static const Vaults v;
  const platform::BytesMap<std::optional<VaultOTPItem>> noCodes;
  const platform::BytesMap<PasswordsLoginItem> noLogins;
  for (auto _ : state) {
    auto plan = VaultFoldPlan::make(v.own, v.joined, noCodes, noLogins);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_FoldTwoVaults)->Unit(benchmark::kMillisecond);

}  // namespace
