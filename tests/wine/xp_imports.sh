#!/usr/bin/env bash
# Checks that a 32-bit executable loads on Windows XP SP2:
#   tests/wine/xp_imports.sh EXE [DENY-LIST]
# Lists its import table (objdump -p), fails on any DLL or function of the deny list
# (tests/wine/xp-missing-functions.txt), and on PE header versions above 5.1 (XP refuses to
# start an executable that asks for a newer system). Prints every import, by DLL.
set -euo pipefail
EXE=$1
LIST=${2:-$(dirname "$0")/xp-missing-functions.txt}
OBJDUMP=i686-w64-mingw32-objdump

dump=$("$OBJDUMP" -p "$EXE")
grep -q 'file format pei-i386' <<<"$("$OBJDUMP" -f "$EXE")" || { echo "$EXE is not a 32-bit PE file"; exit 1; }

# "dll<TAB>function" for every import.
imports=$(awk '
  /^\tDLL Name: / { dll = tolower($3); next }
  /^\tvma:/ { next }
  dll != "" && /^\t[0-9a-f]+\t *[0-9]+ +[^ ]+$/ { print dll "\t" $NF; next }
  /^$/ { }
' <<<"$dump" | sort -u)

bad=0
denied=$(awk -F'\t' '
  NR == FNR {
    if ($0 ~ /^[ \t]*(#|$)/) next
    split($0, f, " ")
    n++; ldll[n] = tolower(f[1]); lfn[n] = f[2]
    next
  }
  {
    dll = $1; fn = $2; base = dll; sub(/\.dll$/, "", base)
    for (i = 1; i <= n; i++) {
      d = ldll[i]
      if (d ~ /^\/.*\/$/) { if (dll !~ substr(d, 2, length(d) - 2)) continue }
      else if (d != dll && d != base) continue
      g = lfn[i]
      if (g == "*" || g == fn || (g ~ /^\/.*\/$/ && fn ~ substr(g, 2, length(g) - 2))) {
        print "NOT ON XP SP2: " dll " " fn " (deny list: " d " " g ")"
        break
      }
    }
  }
' "$LIST" - <<<"$imports")
if [ -n "$denied" ]; then
  echo "$denied"
  bad=1
fi

for field in MajorOSystemVersion MajorSubsystemVersion; do
  major=$(awk -v f="$field" '$1 == f { print $2 }' <<<"$dump")
  minor_field=${field/Major/Minor}
  minor=$(awk -v f="$minor_field" '$1 == f { print $2 }' <<<"$dump")
  echo "$field.$minor_field: $major.$minor"
  if ((major > 5 || (major == 5 && minor > 1))); then
    echo "NOT ON XP SP2: the PE header asks for Windows $major.$minor"
    bad=1
  fi
done

echo "imports of $(basename "$EXE"):"
awk -F'\t' '{ a[$1] = a[$1] " " $2 } END { for (d in a) print "  " d ":" a[d] }' <<<"$imports" | sort
exit $bad
