#!/usr/bin/env bash
# Runs a program (with its arguments) beside a JACK server whose metadata
# store is damaged, as a client stopped while it made the store leaves it:
# every JACK client's open and close then waits some 18 s. All of it in a
# mount namespace with a /dev/shm of its own (and a user namespace when not
# root), so no other JACK program of the machine meets that store or that
# server. The store is damaged the way that never hurts a running server: a
# copy takes the place of the one jackd has mapped, and the copy's region
# file is emptied. With "--healthy" first, the store is left whole.
#     bash bench/jack-slow-start.sh [--healthy] ./build/bench/bench_JackScan [--saved]
set -euo pipefail
if [ -z "${VN_IN_PRIVATE_SHM:-}" ]; then
    as_user=()
    [ "$(id -u)" = 0 ] || as_user=(-r)
    exec env VN_IN_PRIVATE_SHM=1 unshare "${as_user[@]}" -m bash "$0" "$@"
fi
healthy=
if [ "${1:-}" = --healthy ]; then healthy=1; shift; fi

mount -t tmpfs vantrelo-bench /dev/shm
export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=vn-bench
log=$(mktemp)
jackd --no-realtime -n vn-bench -d dummy -r 48000 -p 256 >"$log" 2>&1 &
jackd_pid=$!
trap 'kill "$jackd_pid" 2>/dev/null; wait "$jackd_pid" 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 200); do
    [ "$(jack_wait -c -s vn-bench 2>/dev/null)" = running ] && break
    sleep 0.05
done
jack_lsp -s vn-bench >/dev/null   # makes the store
store=/dev/shm/jack_db-$(id -u)
if [ -z "$healthy" ]; then
    mv "$store" "$store.aside"
    cp -a "$store.aside" "$store"
    : > "$store/__db.001"
fi
"$@"
