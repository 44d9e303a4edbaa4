#!/bin/bash
# The shipped programs carry no test code. Test-only declarations live in
# headers named *_testing.h, and those live with the tests (tests/support),
# never among the shipped sources; what they declare is defined there too.
# The check, by that rule and not by a list of names:
#  - no file under src/ or tools/ is named *_testing.* or includes one;
#  - every function or variable that a *_testing.h header declares (as the
#    compiler recorded it in the debug information of the code that uses
#    it), and every symbol the test-support library defines, is defined in
#    neither pelzolog nor dropfile nor any library they are linked from.
# Usage: test_only_symbols_test.sh <build dir> <source dir>
set -u
build=$(cd "$1" && pwd) || exit 1
source=$(cd "$2" && pwd) || exit 1
status=0

shipped_files=$(cd "$source" && find src tools -name '*_testing.*' | sort)
if [ -n "$shipped_files" ]; then
  echo "test-only headers among the shipped sources:"; echo "$shipped_files"; status=1
fi
included=$(cd "$source" && grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^">]*_testing\.h[">]' src tools)
if [ -n "$included" ]; then
  echo "shipped sources include test-only headers:"; echo "$included"; status=1
fi

command -v llvm-dwarfdump >/dev/null || { echo "llvm-dwarfdump is needed to read the declarations"; exit 1; }

# The declarations of the test-only headers, from every object built from a
# file that includes one: DWARF names the header a declaration came from.
declared() {
  local src obj
  while IFS= read -r src; do
    while IFS= read -r obj; do
      llvm-dwarfdump --debug-info "$obj" | awk '
        /^0x[0-9a-f]+: +DW_TAG/ { testing = 0 }
        /DW_AT_decl_file/ { testing = ($0 ~ /_testing\.h"\)/) }
        /DW_AT_linkage_name/ && testing { sub(/.*\("/, ""); sub(/"\).*/, ""); print }'
    done < <(find "$build" -path "*/CMakeFiles/*" -name "$(basename "$src").o")
  done < <(cd "$source" && grep -rlE '#[[:space:]]*include[[:space:]]*"[^"]*_testing\.h"' tests bench | sed "s|^|$source/|")
}
declared_names=$(declared | sort -u)
[ -n "$declared_names" ] || { echo "no declaration of a *_testing.h header found (a build without debug information?)"; exit 1; }

support="$build/tests/libpelzo_test_support.a"
[ -f "$support" ] || { echo "no $support"; exit 1; }
# Strong definitions only: the weak ones are inline functions and template
# instances that test and shipped code share by right.
support_names=$(nm -g --defined-only "$support" | awk 'NF == 3 && $2 ~ /^[TDBRu]$/ {print $3}' | sort -u)
test_only=$(sort -u <(echo "$declared_names") <(echo "$support_names") | sed '/^$/d')

# The libraries as the build names them (ctest passes them); by hand, every
# archive in the build directory.
if [ -n "${PELZO_SHIPPED_LIBRARIES:-}" ]; then
  IFS=: read -ra libraries <<< "$PELZO_SHIPPED_LIBRARIES"
else
  libraries=("$build"/libpelzo_*.a)
fi
for shipped in "$build/pelzolog" "$build/dropfile" "${libraries[@]}"; do
  [ -e "$shipped" ] || { echo "no $shipped"; status=1; continue; }
  defined=$(nm --defined-only "$shipped" 2>/dev/null | awk 'NF == 3 {print $3}' | sort -u)
  [ -n "$defined" ] || { echo "$shipped has no symbol table to check"; status=1; continue; }
  while IFS= read -r symbol; do
    [ -n "$symbol" ] || continue
    echo "$(basename "$shipped") defines the test-only $(c++filt "$symbol")"
    status=1
  done < <(comm -12 <(echo "$test_only") <(echo "$defined"))
done
[ "$status" = 0 ] && echo "the shipped programs hold none of the $(wc -l <<<"$test_only") test-only symbols"
exit $status
