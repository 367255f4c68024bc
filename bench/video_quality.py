#!/usr/bin/python3
"""Luma PSNR of a video of the show against the PNG frames of the same run.

Usage: bench/video_quality.py VIDEO FRAMES_DIR [FPS]

The video must be a whole multiple of 320 x 200 both ways (1600x1200 is 5 x 6): the sharp scaler
then draws each pixel as a block, as nearest-neighbour does, and the difference is the encoder's
alone. Video frame n shows VGA frame floor(n * 70 / FPS). The reference luma is BT.601
limited-range Y' of the PNG's colours, by the textbook's coefficients, in floating point.

Prints the PSNR of the circles' frames (mostly black: between 20 and 95 % of the pixels) and of
the slides' (the rest, less the black text-mode frames): the worst frame, the 5th percentile,
the median, and the PSNR of their mean squared error.
"""
import subprocess
import sys

import numpy as np

WIDTH, HEIGHT = 320, 200


def frames_of(command, size):
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as process:
        while True:
            data = process.stdout.read(size)
            if len(data) < size:
                return
            yield data


def main():
    video, frames = sys.argv[1], sys.argv[2]
    fps = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "stream=width,height",
                            "-of", "csv=p=0", video], capture_output=True, text=True, check=True).stdout.split(",")
    width, height = int(probe[0]), int(probe[1])
    sx, sy = width // WIDTH, height // HEIGHT
    if sx * WIDTH != width or sy * HEIGHT != height:
        sys.exit("the video's size must be a whole multiple of 320x200 both ways")
    pictures = frames_of(["ffmpeg", "-v", "error", "-i", f"{frames}/%06d.png", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         WIDTH * HEIGHT * 3)
    decoded = frames_of(["ffmpeg", "-v", "error", "-i", video, "-vsync", "0", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"],
                        width * height * 3 // 2)
    picture_index, picture = -1, None
    circles, slides = [], []
    for n, frame in enumerate(decoded):
        wanted = n * 70 // fps
        while picture_index < wanted:
            picture = next(pictures, None)
            picture_index += 1
            if picture is None:
                break
        if picture is None:
            break
        rgb = np.frombuffer(picture, np.uint8).reshape(HEIGHT, WIDTH, 3).astype(np.float64) / 255
        luma = 16 + 65.481 * rgb[..., 0] + 128.553 * rgb[..., 1] + 24.966 * rgb[..., 2]
        black = np.mean(np.all(rgb == 0, axis=2))
        if black > 0.999:
            continue  # text mode, or a black screen
        y = np.frombuffer(frame, np.uint8, width * height).reshape(HEIGHT, sy, WIDTH, sx).astype(np.float64)
        mse = np.mean((y - luma[:, None, :, None]) ** 2)
        (circles if 0.2 < black < 0.95 else slides).append(mse)

    def db(mse):
        return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)

    for name, errors in (("circles", circles), ("slides", slides)):
        if not errors:
            continue
        values = np.array([db(e) for e in errors])
        print(f"{name}: {len(errors)} frames, luma PSNR worst {values.min():.1f} dB, 5th percentile "
              f"{np.percentile(values, 5):.1f}, median {np.median(values):.1f}, of the mean error {db(np.mean(errors)):.1f}")


if __name__ == "__main__":
    main()
