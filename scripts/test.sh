#!/usr/bin/env bash
# Runs every test: native, native under the address and undefined-behaviour sanitizers, and the
# Windows builds under Wine: the x86_64 one everywhere, and the shipping 32-bit one wherever this
# machine's kernel runs 32-bit programs (Wine's 32-bit loader is one). Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

for preset in native asan win64 win32; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

passed=0
failed=0
status=0
test_presets=(native asan win64)
if bash scripts/can-run-32bit.sh; then
  test_presets+=(win32)
else
  echo "== this machine cannot run 32-bit programs: the shipping 32-bit build is compiled but not run;"
  echo "   the Windows tests run the x86_64 build"
fi
if [ "${KESTRIN_WINE_ARCH:-}" = win64 ]; then
  echo "== KESTRIN_WINE_ARCH=win64: the win64 tests run in Wine prefixes without a 32-bit part"
fi
for preset in "${test_presets[@]}"; do
  echo "== test $preset"
  log=$(mktemp)
  # Wine's server has been seen to drop a client now and then ("wine client error:0: recvmsg:
  # Connection reset by peer"), which fails whichever test it hits: under Wine a failed test runs
  # once more, and both runs stand in the output.
  repeat=()
  [ "$preset" = native ] || [ "$preset" = asan ] || repeat=(--repeat until-pass:2)
  ctest --preset "$preset" "${repeat[@]}" 2>&1 | tee "$log" || status=1
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" || true)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  else
    status=1
  fi
  rm -f "$log"
done

echo "tests: $passed passed, $failed failed"
exit $status
