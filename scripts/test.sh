#!/usr/bin/env bash
# Runs every test: native, native under the address and undefined-behaviour sanitizers, and the
# Windows build under Wine. Installs what it needs first. Also compiles the shipping 32-bit
# Windows build, which Wine runs only where the kernel can execute 32-bit programs.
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
for preset in native asan win64; do
  echo "== test $preset"
  log=$(mktemp)
  ctest --preset "$preset" 2>&1 | tee "$log" || status=1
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
