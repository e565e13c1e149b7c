#!/usr/bin/env bash
# The hand-read checker (scripts/lint-setting-reads.pl) over a small tree, run as the CTest test
# "lint_setting_reads": each line below is written into a file of the tree, and the checker must
# report exactly the ones marked; then an allow list keeps a file at its count, names one over
# its count, and tells a file with fewer reads, or none, to lower its count or leave the list.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lint-test-lib.sh"
lint_test_start lint-setting-reads.pl lint_setting_reads

# file | line | reads by hand on it ("-": none)
cases=(
  "notch/Look.cpp|auto t = defaults_->stringForKey(Settings::lookKey);|1"
  "notch/Look.cpp|if (defaults.boolForKey(k) && defaults.boolForKey(j)) {}|2"
  "notch/Look.cpp|auto v = s_.defaults->object(key);|1"
  "notch/Look.cpp|auto v = store->defaults().object(kCategoryKey);|1"
  "notch/Look.cpp|auto n = d.integerForKey(key);|1"
  "notch/Look.cpp|auto l = p_.defaults.stringArrayForKey(key);|1"
  "notch/Look.cpp|bool on = Settings::read(*defaults_, Settings::glow);|-"
  "notch/Look.cpp|auto look = Settings::stored(defaults_, Settings::look);|-"
  "notch/Look.cpp|// not defaults->boolForKey(k), which reads a Bool only|-"
  "notch/Look.cpp|defaults_->set(Settings::lookKey, std::string(\"glass\"));|-"
  "vault/Cache.cpp|const Value& o = r.object(v);|-"
  "app/Wiring.hpp|return defaults->dataForKey(key);|1"
  "features/tests/LookTest.cpp|EXPECT_EQ(defaults->stringForKey(k), \"glass\");|-"
  "features/fuzz/look_fuzz.cc|(void)defaults->stringForKey(k);|-"
  "platform/UserDefaults.cpp|auto v = object(key); return v ? v->asBool() : std::nullopt; // boolForKey(|-"
  "settings/store/Store.cpp|auto s = defaults_.stringForKey(Settings::lookKey);|-"
  "settingkeys/Read.hpp|return defaults.stringForKey(s.key).value_or(s.fallback);|-"
  "bench/look.cpp|(void)defaults->stringForKey(k);|-"
  "notes/Reads.md|defaults->stringForKey(k)|-"
)
expected=()
for row in "${cases[@]}"; do
  IFS='|' read -r file text reads <<<"$row"
  put "$file" "$text"
  if [[ "$reads" != - ]]; then
    for ((n = 0; n < reads; n++)); do expected+=("$file:$(wc -l <"$file"): reads the user defaults by hand"); done
  fi
done

check "every hand read" "" "${expected[@]}"

# notch/Look.cpp has 7 reads: kept at 7 it is quiet; app/Wiring.hpp's 1 over a count of 0 is
# not allowed by the list; the others read less than the list says.
put extra/Gone.cpp 'int gone = 0;'
printf '%s\n' '# a comment line' 'notch/Look.cpp 7  # why it may' 'extra/Gone.cpp 2' 'moved/Away.cpp 1' >allow.txt
check "with an allow list at its counts" allow.txt \
  "app/Wiring.hpp:1: reads the user defaults by hand" \
  "allow.txt:3: extra/Gone.cpp reads no setting by hand now: take it off the list" \
  "allow.txt:4: moved/Away.cpp reads no setting by hand now: take it off the list"

printf '%s\n' 'notch/Look.cpp 9' 'app/Wiring.hpp 1' >allow.txt
check "a count above what is left" allow.txt "allow.txt:1: notch/Look.cpp has 7 hand reads now: lower its count to 7"

printf '%s\n' 'notch/Look.cpp 6' 'app/Wiring.hpp 1' >allow.txt
lookReads=()
for line in "${expected[@]}"; do [[ "$line" == notch/Look.cpp:* ]] && lookReads+=("$line"); done
check "a read more than the list keeps" allow.txt "notch/Look.cpp: 7 hand reads where the allow list keeps 6" "${lookReads[@]}"
exit $failed
