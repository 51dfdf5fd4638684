#!/usr/bin/env bash
# Runs a command on a private, headless PipeWire desktop, as a new user's:
# a session bus, pipewire and wireplumber in a runtime folder of their own,
# a null sink standing for the card's output ("Null output") and a virtual
# source standing for its input ("Virtual source"), fed 660 Hz on its left
# channel and 1000 Hz on its right, each at amplitude 0.5. ALSA programs
# reach it through PipeWire's ALSA plug-in, the default device of the run's
# own ~/.asoundrc in a home of its own, whatever the machine's ALSA setup
# says. With VN_PIPEWIRE_PULSE=1 PipeWire's PulseAudio server runs too.
#
#   InPipeWire.sh [--jack] command [arguments...]
#
# With --jack the command runs under pw-jack (PipeWire's JACK library).
# Either way it runs in a /dev/shm of its own, as every JACK case of the
# suite does, so no JACK server of the machine is found. Without the parts
# (pipewire, wireplumber, ...) it exits 77, which ctest counts as a skip,
# or fails under VN_TEST_EVERY_PART=1.
set -u

if [ "${1:-}" != "--inside" ]; then
    for tool in dbus-run-session pipewire wireplumber pw-cli pw-cat pw-link pw-jack sox unshare; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "InPipeWire.sh: $tool is missing (scripts/deps.sh installs it)"
            [ "${VN_TEST_EVERY_PART:-}" = 1 ] && exit 1
            exit 77
        fi
    done
    dir=$(mktemp -d /tmp/vn-pipewire.XXXXXX)
    trap 'rm -rf "$dir"' EXIT
    mkdir -m 700 "$dir/run"
    mkdir "$dir/home"
    # What PipeWire's ALSA package sets up, in this home only.
    cat > "$dir/home/.asoundrc" <<'EOF'
pcm.!default {
    type pipewire
    playback_node "-1"
    capture_node "-1"
    hint {
        show on
        description "Default ALSA Output (currently PipeWire Media Server)"
    }
}
ctl.!default {
    type pipewire
}
EOF
    export VN_PIPEWIRE_DIR="$dir"
    dbus-run-session -- bash ${VN_PIPEWIRE_TRACE:+-x} "$0" --inside "$@"
    exit $?
fi

shift
dir=$VN_PIPEWIRE_DIR
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run"
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PULSE_SERVER JACK_DEFAULT_SERVER

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT

# Waits (at most 30 s) until the command succeeds.
waitFor() {
    for _ in $(seq 300); do
        if eval "$1" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "InPipeWire.sh: gave up waiting for: $1"
    for log in "$dir"/*.log; do echo "--- $log"; tail -20 "$log"; done
    exit 1
}

pipewire >"$dir/pipewire.log" 2>&1 &
pids+=($!)
waitFor 'pw-cli info 0'
wireplumber >"$dir/wireplumber.log" 2>&1 &
pids+=($!)
if [ "${VN_PIPEWIRE_PULSE:-}" = 1 ]; then
    pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
    pids+=($!)
fi

pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=vn-test-sink node.description="Null output" media.class=Audio/Sink object.linger=true audio.position=[FL FR] }' >/dev/null
pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=vn-test-source node.description="Virtual source" media.class=Audio/Source/Virtual object.linger=true audio.position=[FL FR] }' >/dev/null
waitFor 'pw-link -o | grep -q "^vn-test-source:capture_FR"'
waitFor 'pw-link -i | grep -q "^vn-test-sink:playback_FR"'

# The feed, for as long as the run lasts. A program's output is linked to a
# sink by the session manager, so the feed is linked to the source by hand.
sox -q -n -t raw -r 48000 -c 2 -e float -b 32 -L - synth 3600 sine 660 sine 1000 vol 0.5 2>/dev/null \
    | pw-cat --playback --target 0 -P "{ node.name=vn-test-feed }" --rate 48000 --channels 2 --format f32 --latency 1024 - \
        >"$dir/feed.log" 2>&1 &
pids+=($!)
waitFor 'pw-link -o | grep -q "^vn-test-feed:output_FR"'
pw-link vn-test-feed:output_FL vn-test-source:input_FL
pw-link vn-test-feed:output_FR vn-test-source:input_FR
waitFor 'pw-link -l | grep -A1 "^vn-test-source:input_FR" | grep -q "vn-test-feed:output_FR"'

if [ "${1:-}" = "--jack" ]; then
    shift
    unshare -m sh -c 'mount -t tmpfs tmpfs /dev/shm && exec pw-jack "$@"' _ "$@"
else
    unshare -m sh -c 'mount -t tmpfs tmpfs /dev/shm && exec "$@"' _ "$@"
fi
