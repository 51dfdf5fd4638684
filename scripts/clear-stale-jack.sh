#!/usr/bin/env bash
# Clears the JACK servers a killed jackd left in JACK's registry in shared
# memory (by default /dev/shm, or the folder given). JACK reuses a server's
# slot only under the same name, so after eight killed test servers (each
# with a name of its own) no server can start ("Too many servers already
# active").
#
# It also removes the running user's own JACK metadata store when a stopped
# client left it unusable (see below), and nothing else.
#
# The registry ("jack-shm-registry") begins with a header: a magic number
# "JACK", the protocol, the shm type, the segment size, the header's length
# and an entry's length (six fields, 24 bytes), then 8 server slots of 264
# bytes: the server's pid (4 bytes) and its name, "jack-<uid>:<server>:"
# (up to 257 bytes, NUL-terminated). A slot whose pid no longer names a
# process (JACK's own test for a server that is gone) is zeroed, and that
# server's semaphores and socket files are removed. A server whose process is
# still there, of any user, is left alone, as is a server seen from another
# pid namespace whose pid happens to name a process here. Segments that dead
# processes allocated are freed by JACK itself when the next server starts.
#
# The registry is read and changed only under JACK's own lock (a System V
# semaphore that bash can't take): the script runs itself again under
# jack-registry-lock, which the build makes (build/jack-registry-lock, or
# the path in VN_JACK_REGISTRY_LOCK). Without that helper it clears nothing
# while any JACK server program runs, since one could be changing the
# registry at that moment.
set -euo pipefail

dir=${1:-/dev/shm}
registry=$dir/jack-shm-registry

# JACK's metadata store (jack_db-<uid>, a Berkeley DB environment) whose
# first region file is empty, or is there without the other two regions: a
# client stopped or killed while it was making the store leaves it so, and
# every JACK client of that user then waits 18 s on it before it goes on
# without metadata. jackd itself removes the store's files
# (__db.001 to __db.003 and metadata.db) and then its folder whenever it
# ends; so does this, for the store of the user who runs it alone, in a
# folder of that user's own (not a link) that holds nothing but those files,
# and none of them open in any process (one that is making it right now).
# Anyone may make folders of that name pattern in /dev/shm: another user's
# store, or a folder that only takes the name, is never touched. Not under
# the registry's lock, which the store does not use: once, before it is
# taken.
jack_store_files=(__db.001 __db.002 __db.003 metadata.db)
if [ -z "${VN_JACK_REGISTRY_LOCKED:-}" ]; then
    uid=$(id -u)
    store=$dir/jack_db-$uid
    if [ -d "$store" ] && [ ! -L "$store" ] && [ "$(stat -c %u -- "$store")" = "$uid" ] \
       && [ -f "$store/__db.001" ] && [ ! -L "$store/__db.001" ] \
       && { [ ! -s "$store/__db.001" ] || [ ! -e "$store/__db.002" ] || [ ! -e "$store/__db.003" ]; }; then
        # Anything but JACK's own files, as plain files: the store stays.
        not_jack=(-mindepth 1 -maxdepth 1 -not \( -type f \( -false)
        for name in "${jack_store_files[@]}"; do not_jack+=(-o -name "$name"); done
        not_jack+=(\) \))
        other=$(find "$store" "${not_jack[@]}" -print -quit 2>/dev/null || echo unreadable)
        # (find says 1 for the processes it may not look into.)
        held=$(find /proc/[0-9]*/fd -lname "$store/*" -print -quit 2>/dev/null || true)
        # (A region a process has mapped, with its file closed, is held too.)
        [ -n "$held" ] || held=$(grep -lsF -- "$store/" /proc/[0-9]*/maps 2>/dev/null | head -n 1 || true)
        if [ -z "$other" ] && [ -z "$held" ]; then
            for name in "${jack_store_files[@]}"; do rm -f -- "$store/$name"; done
            # Something put into it meanwhile keeps it.
            if rmdir -- "$store" 2>/dev/null; then
                echo "Removed JACK's metadata store ${store##*/}: it was left half made"
            fi
        fi
    fi
fi

[ -f "$registry" ] || exit 0

if [ -z "${VN_JACK_REGISTRY_LOCKED:-}" ]; then
    helper=${VN_JACK_REGISTRY_LOCK:-$(dirname "$0")/../build/jack-registry-lock}
    if [ -x "$helper" ]; then
        status=0
        VN_JACK_REGISTRY_LOCKED=1 "$helper" "${VN_JACK_REGISTRY_WAIT:-10}" bash "$0" "$dir" || status=$?
        [ "$status" = 75 ] && echo "JACK's registry stays as it is: its lock was not free"
        exit "$status"
    fi
    if pgrep -x 'jackd|jackdbus' >/dev/null; then
        echo "JACK's registry stays as it is: a JACK server runs and $helper (built with the project) isn't there to take JACK's lock"
        exit 0
    fi
fi

u32() { od -An -t u4 -j "$1" -N 4 "$registry" | tr -d ' '; }

size=$(stat -c %s "$registry")
[ "$size" -ge 2136 ] || exit 0
[ "$(u32 0)" = 1245791051 ] || exit 0       # "JACK"
[ "$(u32 16)" = 2136 ] || exit 0            # a header of the layout above

name_at() { dd if="$registry" bs=1 skip=$(($1 + 4)) count=257 2>/dev/null | tr '\0' '\n' | head -n 1 || true; }

# "jack-<uid>:<server>:" as the start of its file names: its semaphores are
# jack_sem.<uid>_<server>_*, its sockets jack_<server>_<uid>_*. Empty for a
# name that could reach another folder.
prefixes() {
    if [[ $1 =~ ^jack-([0-9]+):([^/]+):$ ]] && [[ ${BASH_REMATCH[2]} != *..* ]]; then
        echo "jack_sem.${BASH_REMATCH[1]}_${BASH_REMATCH[2]}_"
        echo "jack_${BASH_REMATCH[2]}_${BASH_REMATCH[1]}_"
    fi
}

live=() dead=()
for slot in 0 1 2 3 4 5 6 7; do
    offset=$((24 + slot * 264))
    pid=$(od -An -t d4 -j "$offset" -N 4 "$registry" | tr -d ' ')
    [ "$pid" -gt 0 ] || continue
    if [ -e "/proc/$pid" ]; then
        live+=("$(name_at "$offset")")
    else
        dead+=("$offset:$pid")
    fi
done

mapfile -t kept < <(for name in "${live[@]}"; do prefixes "$name"; done)
for entry in "${dead[@]}"; do
    offset=${entry%%:*} pid=${entry#*:}
    name=$(name_at "$offset")
    dd if=/dev/zero of="$registry" bs=1 seek="$offset" count=264 conv=notrunc 2>/dev/null
    echo "Cleared the stale JACK server entry \"$name\" (pid $pid)"

    # Its files, except those a live server's name also begins (a server
    # "a" beside a live "a_b").
    while IFS= read -r prefix; do
        for file in "$dir/$prefix"*; do
            [ -e "$file" ] || continue
            base=${file##*/} mine=1
            for other in "${kept[@]}"; do
                [ ${#other} -gt ${#prefix} ] && [[ $base == "$other"* ]] && mine=0
            done
            [ "$mine" = 1 ] && rm -f -- "$file"
        done
    done < <(prefixes "$name")
done
