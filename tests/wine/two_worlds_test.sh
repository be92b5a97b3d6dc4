# One script, two worlds (scripts/two-worlds.sh, docs/two-worlds.md): each road played as a
# rehearsal and on the real MartSetup.exe under Wine against the same tree, without a
# difference. A second run starts from the first run's kept end state in both worlds.
#
# Sourced by scripts/test-wine.sh; uses its pass, fail, log, now, since, $ROOT and $OUT.

# road NAME SCRIPT PC [two-worlds.sh options...]: one road, kept in $OUT/two-worlds/NAME.
two_worlds_road() {
  local name=$1 script=$2 pc=$3 t rc
  shift 3
  t=$(now)
  mkdir -p "$OUT/two-worlds"
  bash "$ROOT/scripts/two-worlds.sh" "$ROOT/$script" "$ROOT/$pc" --keep "$OUT/two-worlds/$name" "$@" \
    >"$OUT/two-worlds/$name.txt" 2>&1
  rc=$?
  if [ "$rc" = 0 ] && grep -qx 'two worlds: no difference' "$OUT/two-worlds/$name.txt"; then
    pass "two worlds, $name: no difference ($(since "$t") s)"
  else
    fail "two worlds, $name: exit $rc (see $OUT/two-worlds/$name.txt):"
    grep -E '^(---|[-+] |two worlds:)' "$OUT/two-worlds/$name.txt" | head -40 | sed 's/^/    /' >&2
  fi
}

two_worlds_test() {
  local pc=examples/machines/korean-win7-sp1-64bit roads=tests/wine/two-worlds k
  k=$OUT/two-worlds
  # The typical first install: back-office, POS, VAN, the 2005 engine and the database.
  two_worlds_road typical examples/scripts/typical-first-install.txt "$pc"
  # Again on its end state: the database file's overwrite question answered Yes, then No.
  two_worlds_road again-database-yes "$roads/again-database-yes.txt" "$pc" --from "$k/typical"
  two_worlds_road again-database-no "$roads/again-database-no.txt" "$pc" --from "$k/typical"
  # Unattended, the same components, then /uninstall of it.
  two_worlds_road quiet "$roads/nothing.txt" "$pc" --args '/quiet /components=back,pos,van,engine,db /engine=2005 /dir=D:\POS'
  two_worlds_road uninstall "$roads/uninstall-yes.txt" "$pc" --from "$k/quiet" --args '/uninstall D:\POS\'
  # The programs alone, and again into another folder (the folder question, Yes and No).
  two_worlds_road programs examples/scripts/install-programs.txt "$pc"
  two_worlds_road again-folder-yes "$roads/again-other-folder-yes.txt" "$pc" --from "$k/programs"
  two_worlds_road again-folder-no "$roads/again-other-folder-no.txt" "$pc" --from "$k/programs"
}
