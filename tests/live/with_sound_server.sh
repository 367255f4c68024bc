#!/usr/bin/env bash
# with_sound_server.sh COMMAND [ARGUMENT...]: runs the command with a PulseAudio server of its
# own as the default sound system (a null sink and its monitor, see live_env.sh), and stops the
# server after it.
set -euo pipefail
source "$(dirname "$0")/live_env.sh"
trap stop_all EXIT
start_sound_server
"$@"
