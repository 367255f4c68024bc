# Reads a show's trace (--trace) and prints, for each clap the card converted, five times in
# milliseconds: how long its capture block had been in hand when the card converted it; from
# the conversion to the frame that first shows the new picture falling due; from that frame
# falling due to the window showing it; from the conversion to the window showing it; and from
# the conversion to the window showing the last frame of the new picture's paint (the last one
# shown within `paint_limit` ms of the clap, before the next).
# With -v blocks=1 it prints instead the capture blocks' median size in frames and the median
# time between their arrivals.
BEGIN { if (!paint_limit) paint_limit = 250 }
$1 == "capture" {
    if (ncap) { sizes[ncap - 1] = $3 - cap_end[ncap - 1]; gaps[ncap - 1] = ($2 - cap_t[ncap - 1]) / 1e6 }
    cap_t[ncap] = $2; cap_end[ncap] = $3; ncap++
}
$1 == "read" { read_t = $2; read_f = $3 }
$1 == "conversion" {
    loud = ($3 > 16000)
    if (loud && !was_loud) { finish(); clap_t = $2; clap_f = (read_t == $2) ? read_f : -1; pending = 1 }
    was_loud = loud
}
$1 == "present" && painting {
    if ($2 - clap_t <= paint_limit * 1e6) last_shown = $2
}
$1 == "present" && pending {
    arrival = clap_t
    for (i = 0; i < ncap; i++) if (cap_end[i] > clap_f) { arrival = cap_t[i]; break }
    due = $3 * 1e9 / 70
    part = sprintf("%.2f %.2f %.2f %.2f", (clap_t - arrival) / 1e6, (due - clap_t) / 1e6, ($2 - due) / 1e6, ($2 - clap_t) / 1e6)
    last_shown = $2
    pending = 0; painting = 1
}
function finish() {
    if (painting && !blocks) printf "%s %.2f\n", part, (last_shown - clap_t) / 1e6
    painting = 0
}
function median(values, n,    i, j, x) {
    for (i = 1; i < n; i++) for (j = i; j > 0 && values[j - 1] > values[j]; j--) { x = values[j]; values[j] = values[j - 1]; values[j - 1] = x }
    return n % 2 ? values[(n - 1) / 2] : (values[n / 2 - 1] + values[n / 2]) / 2
}
END {
    finish()
    if (blocks && ncap > 1) printf "%d frames, every %.2f ms\n", median(sizes, ncap - 1), median(gaps, ncap - 1)
}
