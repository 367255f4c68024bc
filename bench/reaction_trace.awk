# Reads a show's trace (--trace) and prints, for each clap the card converted, five times in
# milliseconds: when its capture block came, from the conversion's moment (less than 0: it was
# in hand before; more: the show's thread fetched it on waking, after the moment); from
# the conversion to the frame that first shows the new picture falling due; from that frame
# falling due to the window showing it; from the conversion to the window showing it; and from
# the conversion to the window showing the last frame of the new picture's paint (the last one
# shown within `paint_limit` ms of the clap, before the next).
# With -v blocks=1 it prints instead the median size in frames of the capture's deliveries (the
# blocks that came within 0.1 ms of each other: those that one fetch took) and the median time
# between them.
BEGIN { if (!paint_limit) paint_limit = 250 }
$1 == "capture" {
    cap_t[ncap] = $2; cap_end[ncap] = $3; ncap++
    if (ndel && $2 - del_last[ndel - 1] < 100000) { del_end[ndel - 1] = $3; del_last[ndel - 1] = $2; next }
    del_t[ndel] = del_last[ndel] = $2; del_end[ndel] = $3; ndel++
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
    part = sprintf("%.2f %.2f %.2f %.2f", (arrival - clap_t) / 1e6, (due - clap_t) / 1e6, ($2 - due) / 1e6, ($2 - clap_t) / 1e6)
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
    if (blocks && ndel > 2) {
        # The last delivery may be cut short by the trace's end.
        for (i = 1; i < ndel - 1; i++) { sizes[i - 1] = del_end[i] - del_end[i - 1]; gaps[i - 1] = (del_t[i] - del_t[i - 1]) / 1e6 }
        printf "%d frames, every %.2f ms\n", median(sizes, ndel - 2), median(gaps, ndel - 2)
    }
}
