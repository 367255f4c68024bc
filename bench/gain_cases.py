#!/usr/bin/env python3
"""The automatic gain judged as a viewer would, on real and synthetic sound: one figure for each
way it can fail people (a clap bringing two pictures or none, the circles ending early, quiet
passages, hiss, the pace on songs, a late echo). Each case is a whole headless show
(build/bench/sndshow_show_pace --timeline); the sounds are made with sox from a recorded hand
clap (hydrogen-data, and lmms-common's four when it is installed), pink room noise and songs
(frozen-bubble-data, and hyperrogue-music when it is installed).

Usage: bench/gain_cases.py [BUILD_DIR] [--gain DB|auto]"""
import os
import subprocess
import sys
import tempfile

CLAP = "/usr/share/hydrogen/data/drumkits/GMRockKit/HandClap.wav"
FROZEN = "/usr/share/games/frozen-bubble/snd"
HYPERROGUE = "/usr/share/hyperrogue/music"
LMMS_CLAPS = [f"/usr/share/lmms/samples/drums/clap0{n}.ogg" for n in range(1, 5)]
RATE = "22050"
FPS = 70


def sox(*args):
    subprocess.run(["sox", "-q", "-R", *map(str, args)], check=True)  # -R: the same noise each run


def room(path, seconds, db=-40, colour="pinknoise"):
    sox("-n", "-r", RATE, "-c", "1", "-b", "16", path, "synth", seconds, colour, "vol", f"{db}dB")


def clap_track(work, path, db, times, seconds, recording=CLAP):
    """Claps peaking at db (dB of full scale) at the given times, over room noise at -40 dB."""
    clap = os.path.join(work, f"clap{db}.wav")
    sox(recording, "-r", RATE, "-c", "1", "-b", "16", clap, "remix", "-", "norm", db)
    parts = []
    for n, t in enumerate(times):
        part = os.path.join(work, f"part{n}.wav")
        sox(clap, part, "pad", t)
        parts.append(part)
    noise = os.path.join(work, "room.wav")
    room(noise, seconds)
    args = ["-m", "-v", "1", noise]
    for part in parts:
        args += ["-v", "1", part]
    sox(*args, path, "trim", 0, seconds)
    for part in parts:
        os.remove(part)


def song_piece(path, song, seconds, start=0):
    sox(song, "-r", RATE, "-c", "1", "-b", "16", path, "remix", "-", "trim", start, seconds)


class Show:
    """A headless show's timeline: each frame's time, gain, picture, circles and loud sounds so far."""

    def __init__(self, build, sound, gain, echo=None):
        with tempfile.NamedTemporaryFile(suffix=".timeline") as timeline:
            command = [os.path.join(build, "bench/sndshow_show_pace"), "--gain", gain, "--timeline", timeline.name]
            if echo:
                command += ["--echo", str(echo)]
            subprocess.run(command + [sound], check=True, stdout=subprocess.DEVNULL)
            rows = [line.split() for line in open(timeline.name) if not line.startswith("#")]
        self.time = [float(r[0]) for r in rows]
        self.gain = [float(r[1]) for r in rows]
        self.picture = [int(r[2]) for r in rows]
        self.circles = [r[3] == "1" for r in rows]
        self.loud = [int(r[4]) for r in rows]

    def frame(self, t):
        return min(len(self.time) - 1, max(0, int(t * FPS)))

    def changes(self, start, end):
        """Slide changes (a picture to the next, or 9 to the circles) between two moments."""
        count = 0
        for f in range(self.frame(start) + 1, self.frame(end) + 1):
            count += self.picture[f - 1] >= 0 and self.picture[f] != self.picture[f - 1]
        return count

    def change_times(self):
        return [self.time[f] for f in range(1, len(self.time))
                if self.picture[f - 1] >= 0 and self.picture[f] != self.picture[f - 1]]

    def loud_sounds(self, start, end):
        return self.loud[self.frame(end)] - self.loud[self.frame(start)]

    def in_slides(self, t):
        return self.picture[self.frame(t)] >= 0

    def circles_spans(self):
        spans, start = [], None
        for f, on in enumerate(self.circles):
            if on and start is None:
                start = self.time[f]
            if not on and start is not None:
                spans.append((start, self.time[f]))
                start = None
        return spans


def claps_case(build, work, gain, db, recording=CLAP):
    times = [0.3 + k for k in range(40)]
    sound = os.path.join(work, f"claps{db}.wav")
    clap_track(work, sound, db, times, 42, recording)
    show = Show(build, sound, gain)
    doubled = missed = slide_claps = 0
    for t in times:
        if not show.in_slides(t - 0.02):
            continue
        slide_claps += 1
        n = show.changes(t - 0.01, t + 0.9)
        doubled += n > 1
        missed += n == 0
    first = show.changes(0.29, 1.2) == 1
    spans = show.circles_spans()
    circle_claps = [sum(1 for t in times if a <= t < b) for a, b in spans if 0.5 < a and b < 41]
    per_clap = [show.loud_sounds(t - 0.01, t + 0.9) for t in times]
    return {
        "slide-phase claps": slide_claps, "doubled": doubled, "missed": missed,
        "first clap at 0.3 s": "counted" if first else "missed",
        "claps a circles phase lasts": circle_claps,
        "loud sounds a clap (max)": max(per_clap),
    }


AFTER_MUSIC = [0.2, 0.25, 0.3, 0.35, 0.4, 0.5, 0.6, 0.8, 1.0, 1.5, 2.0, 2.5]


def after_music_case(build, work, gain, song, dying=False):
    """The song's first 15 s, then the room, and one clap (hydrogen's, and lmms's third when it is
    installed) at 0, -15 and -30 dB, each alone so that it is the first after the music: for each
    level, the shortest time after the music from which every clap is heard (None: not even at
    2.5 s). Dying: the song's end dies away in a room's reverberation (about 23 dB a second)
    instead of stopping dead."""
    music = os.path.join(work, "music.wav")
    song_piece(music, song, 15)
    if dying:
        sox(music, music + ".dying.wav", "pad", 0, 3, "reverb", 60, 50, 100, 100, 0, 0)
        os.replace(music + ".dying.wav", music)
    recordings = [r for r in (CLAP, LMMS_CLAPS[2]) if os.path.exists(r)]
    shortest = {}
    for db in (0, -15, -30):
        heard = []
        for a in AFTER_MUSIC:
            all_heard = True
            for recording in recordings:
                claps = os.path.join(work, "after.wav")
                clap_track(work, claps, db, [a], 6, recording)
                sound = os.path.join(work, "music_then_clap.wav")
                if dying:
                    sox("-m", music, "-v", 1, f"|sox {claps} -p pad 15", sound, "trim", 0, 21)
                else:
                    sox(music, claps, sound)
                show = Show(build, sound, gain)
                all_heard = all_heard and show.loud_sounds(15 + a - 0.01, 15 + a + 0.3) == 1
            heard.append(all_heard)
        shortest[db] = next((a for n, a in enumerate(AFTER_MUSIC) if all(heard[n:])), None)
    return shortest


def drop_case(build, work, gain, song, drop):
    loud = os.path.join(work, "loud.wav")
    quiet = os.path.join(work, "quiet.wav")
    song_piece(loud, song, 30)
    song_piece(quiet, song, 90, 30)
    sox(quiet, os.path.join(work, "quieter.wav"), "vol", f"{-drop}dB")
    sound = os.path.join(work, "drop.wav")
    sox(loud, os.path.join(work, "quieter.wav"), sound)
    show = Show(build, sound, gain)
    after = [t - 30 for t in show.change_times() if t >= 30]
    return {"first change after the drop (s)": round(after[0], 1) if after else None,
            "changes a minute, 40-120 s": round(show.changes(40, 120) * 60 / 80, 1),
            "loud sounds a second, 40-120 s": round(show.loud_sounds(40, 120) / 80, 2)}


def fade_case(build, work, gain, song):
    """The song from -40 dB up in steps of 5 dB every 8 s."""
    parts = []
    for step in range(9):
        part = os.path.join(work, f"fade{step}.wav")
        song_piece(part, song, 8, 8 * step)
        sox(part, part + ".v.wav", "vol", f"{-40 + 5 * step}dB")
        parts.append(part + ".v.wav")
    sound = os.path.join(work, "fade.wav")
    sox(*parts, sound)
    show = Show(build, sound, gain)
    times = show.change_times()
    first = next((t for t in times if t > 0.5), None)
    return {"first change (s)": round(first, 1) if first else None,
            "song level then (dB)": -40 + 5 * int(first // 8) if first else None}


def noise_case(build, work, gain, colour, db):
    sound = os.path.join(work, "noise.wav")
    if colour == "hum":
        sox("-n", "-r", RATE, "-c", "1", "-b", "16", sound, "synth", 60, "sine", 50, "sine", 150, "sine", 250,
            "remix", "-", "norm", db)
    else:
        room(sound, 60, db, colour)
    show = Show(build, sound, gain)
    return show.loud_sounds(1, 59.9)


def song_case(build, gain, song, echo=None):
    show = Show(build, song, gain, echo)
    end = min(show.time[-1], 150)
    spans = show.circles_spans()
    times = show.change_times()
    return {"loud sounds a second": round(show.loud_sounds(0, end) / end, 2),
            "changes a minute": round(show.changes(0, end) * 60 / end, 1),
            "circles phase (s)": [round(b - a, 1) for a, b in spans if 0.5 < a and b < end][:4],
            "median gain (dB)": round(sorted(show.gain)[len(show.gain) // 2], 1),
            "holds under 0.1 s": sum(1 for a, b in zip(times, times[1:]) if b - a < 0.1)}


def main():
    args = sys.argv[1:]
    gain = "auto"
    if "--gain" in args:
        i = args.index("--gain")
        gain = args[i + 1]
        del args[i:i + 2]
    build = os.path.abspath(args[0] if args else "build")
    songs = [os.path.join(FROZEN, s) for s in ("frozen-mainzik-1p.ogg", "frozen-mainzik-2p.ogg", "introzik.ogg")]
    if os.path.isdir(HYPERROGUE):
        songs += [os.path.join(HYPERROGUE, s) for s in ("hr3-caves.ogg", "hr3-hell.ogg", "hr3-jungle.ogg", "hr-savino-ocean.ogg")]
    with tempfile.TemporaryDirectory() as work:
        print("1, 2, 7. Claps over pink room noise at -40 dB, once a second from 0.3 s")
        for db in (0, -15, -30):
            print(f"  claps at {db} dB:", claps_case(build, work, gain, db))
        for recording in LMMS_CLAPS:
            if os.path.exists(recording):
                for db in (0, -15, -30):
                    print(f"  {recording.split('/')[-1]} at {db} dB:", claps_case(build, work, gain, db, recording))
        print("3. Quiet passages")
        print("  claps after music stops, by level: from how many seconds after it every one is heard")
        for song in songs:
            print(f"    {song.split('/')[-1]}:", after_music_case(build, work, gain, song))
        print("  the same, the song dying away in a room's reverberation (seconds after its dry end)")
        for song in songs:
            print(f"    {song.split('/')[-1]}:", after_music_case(build, work, gain, song, dying=True))
        for drop in (20, 30):
            print(f"  {songs[0].split('/')[-1]} dropping {drop} dB at 30 s:", drop_case(build, work, gain, songs[0], drop))
        print("  fade in from -40 dB:", fade_case(build, work, gain, songs[0]))
        print("4. Steady noise: loud sounds from 1 s to 60 s")
        for colour in ("pinknoise", "whitenoise", "brownnoise", "hum"):
            print(f"  {colour}:", {db: noise_case(build, work, gain, colour, db) for db in (-60, -40, -20, -6)})
        print("5. Songs, first 150 s")
        for song in songs:
            print(f"  {song.split('/')[-1]}:", song_case(build, gain, song))
        print("6. A copy of the input late")
        for echo in (0.18, 0.2, 0.3):
            print(f"  the demo beat and itself {echo} s later:", song_case(build, gain, "--demo", echo))
        print(f"  {songs[0].split('/')[-1]} and itself 0.2 s later:", song_case(build, gain, songs[0], 0.2))


if __name__ == "__main__":
    main()
