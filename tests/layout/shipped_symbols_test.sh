#!/bin/bash
# The shipped program carries no test double: no in-memory line, no test
# terminal, no machine switches (they live in tests/support).
# Usage: shipped_symbols_test.sh <build dir> <source dir>
set -u
program="$1/pelzolog"
[ -x "$program" ] || { echo "no $program"; exit 1; }
symbols=$(nm -C "$program") || { echo "nm cannot read $program"; exit 1; }
[ -n "$symbols" ] || { echo "$program has no symbol table to check"; exit 1; }

doubles='MemoryLine|TestPty|MachineReset|SetCardModel|PlaceCard|SetCardIrq|SetBiosIdentity'
found=$(grep -E "platform::($doubles)" <<<"$symbols")
if [ -n "$found" ]; then
  echo "pelzolog holds test doubles:"
  echo "$found"
  exit 1
fi
# The check sees the program's own symbols at all (a stripped or renamed
# build would pass it for nothing).
grep -q 'platform::MachinePoll' <<<"$symbols" || { echo "no platform::MachinePoll in $program"; exit 1; }
echo "pelzolog holds no test double"
