#!/usr/bin/env bash
# The test script's clearing of JACK's registry, on a registry of its own:
# a server whose process is gone is cleared with its files; a live one, and
# the files of a live server whose name begins with a cleared one's, stay.
# This user's metadata store that a stopped client left unusable is
# removed; nothing else in /dev/shm is.
# The registry is touched only under JACK's lock (here a semaphore of the
# test's own, never the machine's), or, without the helper that takes it,
# only while no JACK server runs.
set -euo pipefail
clear=$1
export VN_JACK_REGISTRY_LOCK=$2
signal_at=$3
export VN_JACK_REGISTRY_KEY=$((0x56000000 + $$))
dir=$(mktemp -d)
holder=
command_pid=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; [ -n "$command_pid" ] && kill "$command_pid" 2>/dev/null; ipcrm -S "$VN_JACK_REGISTRY_KEY" 2>/dev/null; rm -rf "$dir"' EXIT
registry=$dir/jack-shm-registry
fails=0
alive() { local state; state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]; }
check() { if eval "$2"; then :; else echo "FAILED: $1"; fails=$((fails + 1)); fi; }

# A pid that surely names no process: one that just ended.
sleep 0 & gone=$!
wait "$gone"
alive=$$

# A number as the printf escapes of its four bytes, lowest first.
le32() { printf '\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
put() { printf "$2" | dd of="$registry" bs=1 seek="$1" conv=notrunc 2>/dev/null; }
slot() { put $((24 + $1 * 264)) "$(le32 "$2")$3"; }
pid_at() { od -An -t d4 -j $((24 + $1 * 264)) -N 4 "$registry" | tr -d ' '; }

head -c 70744 /dev/zero > "$registry"
put 0 "KCAJ"
put 16 "$(le32 2136)$(le32 268)"
slot 0 "$alive" "jack-0:vn_a_b:"
slot 2 "$gone" "jack-0:vn_a:"
slot 5 "$gone" "jack-1000:../x:"
touch "$dir/jack_sem.0_vn_a_freewheel" "$dir/jack_vn_a_0_0" \
      "$dir/jack_sem.0_vn_a_b_freewheel" "$dir/jack_vn_a_b_0_0" "$dir/jack-0-3"

bash "$clear" "$dir" >/dev/null
check "the live server stays"                 '[ "$(pid_at 0)" = "$alive" ]'
check "the dead server is cleared"            '[ "$(pid_at 2)" = 0 ]'
check "the dead server with an odd name too"  '[ "$(pid_at 5)" = 0 ]'
check "the dead server's semaphore goes"      '[ ! -e "$dir/jack_sem.0_vn_a_freewheel" ]'
check "the dead server's socket goes"         '[ ! -e "$dir/jack_vn_a_0_0" ]'
check "the live server's semaphore stays"     '[ -e "$dir/jack_sem.0_vn_a_b_freewheel" ]'
check "the live server's socket stays"        '[ -e "$dir/jack_vn_a_b_0_0" ]'
check "segments are left to JACK"             '[ -e "$dir/jack-0-3" ]'
check "the registry keeps its size"           '[ "$(stat -c %s "$registry")" = 70744 ]'

# Not a registry of the known layout: nothing is touched.
put 16 "$(le32 2000)"
slot 0 "$gone" "jack-0:vn_c:"
bash "$clear" "$dir" >/dev/null
check "another layout is left alone"          '[ "$(pid_at 0)" = "$gone" ]'
put 16 "$(le32 2136)"

# JACK's lock held elsewhere for the whole wait: nothing is cleared.
"$VN_JACK_REGISTRY_LOCK" 5 sleep 30 & holder=$!
for _ in $(seq 100); do
    [ -n "$(ipcs -s | awk -v k="$(printf '0x%08x' "$VN_JACK_REGISTRY_KEY")" '$1 == k')" ] && break
    sleep 0.05
done
said=$(VN_JACK_REGISTRY_WAIT=1 bash "$clear" "$dir" || true)
check "a held lock leaves the registry alone" '[ "$(pid_at 0)" = "$gone" ]'
check "and says so"                           '[[ $said == *"lock was not free"* ]]'
kill "$holder"; wait "$holder" 2>/dev/null || true; holder=

# Without the helper, while a JACK server program runs: nothing is cleared.
cp "$(command -v sleep)" "$dir/jackd"
"$dir/jackd" 30 & holder=$!
said=$(VN_JACK_REGISTRY_LOCK=$dir/none bash "$clear" "$dir" || true)
check "no helper and a jackd: left alone"     '[ "$(pid_at 0)" = "$gone" ]'
check "and says so"                           '[[ $said == *"a JACK server runs"* ]]'
kill "$holder"; wait "$holder" 2>/dev/null || true; holder=

# The lock free again: cleared.
bash "$clear" "$dir" >/dev/null
check "a free lock lets it clear"             '[ "$(pid_at 0)" = 0 ]'

# JACK's metadata store. Only this user's own (jack_db-<uid>, a folder of
# this user's) that a stopped client left half made (its region file empty,
# or without the other regions) goes, and only
# while it holds nothing but JACK's own files. Another user's store, a folder
# that only takes the name, a store that holds anything else (anyone may
# make such folders in /dev/shm), a working store, a symbolic link, and one a
# process has open (it is being made) stay with all they hold.
me=$(id -u)
other=$((me + 1000))
store=$dir/jack_db-$me
listing() { (cd "$1" 2>/dev/null && find . -printf '%p %s %u\n' | sort); }
store_case() {   # name, goes|stays, folder, what to make in it
    local name=$1 expected=$2 folder=$3 before
    rm -rf -- "$folder"
    mkdir "$folder"
    (cd "$folder" && eval "$4")
    before=$(listing "$folder")
    bash "$clear" "$dir" >/dev/null
    if [ "$expected" = goes ]; then
        check "$name goes" '[ ! -e "$folder" ] && [ ! -L "$folder" ]'
    else
        check "$name stays with all it holds" '[ -d "$folder" ] && [ "$(listing "$folder")" = "$before" ]'
    fi
    rm -rf -- "$folder"
}
store_case "this user's store left empty"          goes  "$store"              ': > __db.001; : > __db.002; : > __db.003; : > metadata.db'
store_case "one with only its empty region file"    goes  "$store"              ': > __db.001'
store_case "one with a full region file, the rest missing" goes "$store"        'head -c 352255 /dev/zero > __db.001'
store_case "one with a full region file and metadata"  goes "$store"           'head -c 352255 /dev/zero > __db.001; : > metadata.db'
store_case "a working store"                        stays "$store"              'echo region > __db.001; echo locks > __db.002; echo pool > __db.003; : > metadata.db'
store_case "another user's store"                   stays "$dir/jack_db-$other" ': > __db.001; echo data > metadata.db'
store_case "a folder that only takes the name"      stays "$dir/jack_db-notes"  ': > __db.001; echo chapter > thesis.txt'
store_case "this user's store holding another file" stays "$store"              ': > __db.001; : > metadata.db; echo chapter > thesis.txt'
store_case "this user's store holding a folder"     stays "$store"              ': > __db.001; mkdir drafts; echo chapter > drafts/thesis.txt'
store_case "a region file that is a link"           stays "$store"              ': > ../region; ln -s ../region __db.001'
if [ "$me" = 0 ]; then
    store_case "a folder of another user's under this user's name" stays "$store" ": > __db.001; chown $other . __db.001"
fi
rm -f "$dir/region"

# A symbolic link under the store's name, to a store left empty.
mkdir "$dir/linked"
: > "$dir/linked/__db.001"
ln -s "$dir/linked" "$store"
bash "$clear" "$dir" >/dev/null
check "a link under the store's name stays"   '[ -L "$store" ] && [ -e "$dir/linked/__db.001" ]'
rm -rf -- "$store" "$dir/linked"

# One being made: a process has its region file open.
mkdir "$store"
: > "$store/__db.001"
sleep 30 < "$store/__db.001" & holder=$!
for _ in $(seq 100); do
    [ "$(readlink "/proc/$holder/fd/0" 2>/dev/null)" = "$store/__db.001" ] && break
    sleep 0.05
done
bash "$clear" "$dir" >/dev/null
check "one being made stays"                  '[ -e "$store/__db.001" ]'
kill "$holder"; wait "$holder" 2>/dev/null || true; holder=
rm -f "$dir/jack-shm-registry"
bash "$clear" "$dir" >/dev/null
check "it goes without a registry too"        '[ ! -e "$store" ]'

# As JACK's clients meet it, in a /dev/shm of the test's own (a user and
# mount namespace): a store left empty holds every client's open for 18 s
# ("Cannot open DB environment"); once cleared, the next client opens it.
if unshare -r -m true 2>/dev/null && command -v jack_lsp >/dev/null; then
    said=$(unshare -r -m sh -c 'mount -t tmpfs vn-clear-test /dev/shm && mkdir /dev/shm/jack_db-0 &&
                                : > /dev/shm/jack_db-0/__db.001 && bash "$0" &&
                                JACK_NO_START_SERVER=1 jack_lsp -s vn-none 2>&1' "$clear" || true)
    check "a client opens the store once it is cleared" '[[ $said != *"Cannot open DB environment"* ]]'
    check "and reaches for the server"                  '[[ $said == *"Cannot connect to server"* ]]'
else
    echo "no user and mount namespaces or no jack_lsp here: the store as JACK's clients meet it is not tried"
fi

# The helper itself. A quit signal that comes once it holds the lock but
# before its command has started (here: just before its fork) ends the run:
# the command does not run.
for signal in 15 2 1; do
    rm -f "$dir/ran"
    status=0
    VN_SIGNAL_AT=fork:$signal LD_PRELOAD=$signal_at "$VN_JACK_REGISTRY_LOCK" 5 touch "$dir/ran" || status=$?
    check "signal $signal before the fork: the command does not run" '[ ! -e "$dir/ran" ]'
    check "signal $signal before the fork: the run ends by it"       '[ "$status" = $((128 + signal)) ]'
done

# The helper killed outright gives the lock back (SEM_UNDO): its command
# must not go on without it.
"$VN_JACK_REGISTRY_LOCK" 5 sleep 300 & holder=$!
for _ in $(seq 400); do
    command_pid=$(pgrep -P "$holder" -x sleep || true)
    [ -n "$command_pid" ] && break
    sleep 0.05
done
check "the command runs under the helper" '[ -n "$command_pid" ]'
kill -KILL "$holder"; wait "$holder" 2>/dev/null || true; holder=
for _ in $(seq 400); do
    [ -n "$command_pid" ] && alive "$command_pid" || break
    sleep 0.05
done
check "a killed helper's command ends with it" '[ -z "$command_pid" ] || ! alive "$command_pid"'
[ -n "$command_pid" ] && kill "$command_pid" 2>/dev/null
command_pid=
exit $((fails > 0))
