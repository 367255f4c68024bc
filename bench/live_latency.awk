# Reads a trace written by `sndshow --trace FILE` during a capture run and prints, for every
# loud sound that changed the picture, the delay from the moment its first loud frame was
# captured by the sound server to the moment the window showed the first frame of the next
# picture, and the median of these delays.
#
# A frame's capture moment is the arrival of the block that holds it, less the frames after it
# in that block. A trigger is a rise of more than 80 in the card's 8-bit samples (gain 0). The
# first frame of the next picture is the first one shown that falls due after the slide
# loader has read the new colours (1,078 bytes at the disk rate, default 1,000,000 a second).
# Only triggers that brought a picture count: those after which sampling pauses for the load.
#
# Usage: awk -v disk_rate=1000000 -f live_latency.awk TRACE...
BEGIN {
    if (!disk_rate) disk_rate = 1000000
    palette_delay = 1078 * 1e9 / disk_rate
    n = 0
}
FNR == 1 {
    if (NR > 1) match_run()
    previous = 0; pending = 0
    blocks = 0; triggers = 0; presents = 0
    split("", read_frame)
}
$1 == "capture" { block_time[blocks] = $2; block_end[blocks] = $3; rate = $4; blocks++ }
$1 == "read" { read_frame[$2] = $3 }
$1 == "conversion" {
    if (pending && $2 - trigger_time[triggers] > 50e6) triggers++
    pending = 0
    sample = int(($3 - ($3 % 256 + 256) % 256) / 256) + 128
    if (sample - previous > 80 && ($2 in read_frame)) {
        trigger_time[triggers] = $2
        trigger_frame[triggers] = read_frame[$2]
        pending = 1
    }
    previous = sample
    delete read_frame[$2]
}
$1 == "present" { present_time[presents] = $2; present_frame[presents] = $3; presents++ }
function frame_due(number) { return int((number * 1e9 + 69) / 70) }
function match_run(    b, p, t, frame, captured, delay) {
    b = 0; p = 0
    for (t = 0; t < triggers; t++) {
        frame = trigger_frame[t]
        while (b < blocks && block_end[b] <= frame) b++
        if (b == blocks) break
        captured = block_time[b] - (block_end[b] - 1 - frame) * 1e9 / rate
        while (p < presents && frame_due(present_frame[p]) <= trigger_time[t] + palette_delay) p++
        if (p == presents) break
        delay = (present_time[p] - captured) / 1e6
        printf "loud sound %d: captured %.1f ms, converted +%.1f ms, shown +%.1f ms: %.1f ms\n", \
            n + 1, captured / 1e6, (trigger_time[t] - captured) / 1e6, (present_time[p] - trigger_time[t]) / 1e6, delay
        delays[n++] = delay
    }
}
END {
    match_run()
    if (n == 0) { print "no loud sound changed the picture"; exit 1 }
    for (i = 1; i < n; i++) for (j = i; j > 0 && delays[j - 1] > delays[j]; j--) { x = delays[j]; delays[j] = delays[j - 1]; delays[j - 1] = x }
    median = n % 2 ? delays[(n - 1) / 2] : (delays[n / 2 - 1] + delays[n / 2]) / 2
    printf "delay from capture to picture: median %.1f ms, min %.1f ms, max %.1f ms over %d loud sounds\n", median, delays[0], delays[n - 1], n
}
