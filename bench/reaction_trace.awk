# Reads a show's trace (--trace) and prints, for each clap the card converted, four times in
# milliseconds: how long its capture block had been in hand when the card converted it; from
# the conversion to the frame that first shows the new picture falling due; from that frame
# falling due to the window showing it; and from the conversion to the window showing it.
$1 == "capture" { cap_t[ncap] = $2; cap_end[ncap] = $3; ncap++ }
$1 == "read" { read_t = $2; read_f = $3 }
$1 == "conversion" {
    loud = ($3 > 16000)
    if (loud && !was_loud) { clap_t = $2; clap_f = (read_t == $2) ? read_f : -1; pending = 1 }
    was_loud = loud
}
$1 == "present" && pending {
    arrival = clap_t
    for (i = 0; i < ncap; i++) if (cap_end[i] > clap_f) { arrival = cap_t[i]; break }
    due = $3 * 1e9 / 70
    printf "%.2f %.2f %.2f %.2f\n", (clap_t - arrival) / 1e6, (due - clap_t) / 1e6, ($2 - due) / 1e6, ($2 - clap_t) / 1e6
    pending = 0
}
