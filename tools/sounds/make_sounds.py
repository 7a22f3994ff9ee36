#!/usr/bin/env python3
"""Writes the talk screen's and the shell's short sounds as 16-bit mono WAV files at 16 kHz into
Classes/Resources/Sounds/: tones shaped with short fades, so that they start and end softly."""

import math
import os
import struct
import sys
import wave

RATE = 16000

# name -> list of (frequency in Hz, milliseconds); frequency 0 is a pause.
SOUNDS = {
    "SOT": [(880, 60), (0, 20), (1320, 80)],          # start of own talk
    "WSOT": [(660, 60), (0, 20), (990, 80)],          # start of own whisper
    "WSOR": [(990, 60), (0, 20), (660, 80)],          # start of an incoming whisper
    "EOT": [(1320, 50), (0, 15), (880, 70)],          # end of another's talk
    "NACK": [(300, 120), (0, 30), (300, 120)],        # refused
    "voteout": [(520, 90), (390, 90), (260, 160)],    # voted out
    "connect": [(660, 80), (880, 80), (1100, 120)],   # back on frequency
    "disconnect": [(1100, 80), (880, 80), (660, 120)],  # connection lost
}


def tone(frequency, milliseconds):
    count = RATE * milliseconds // 1000
    fade = min(count // 4, RATE // 200)
    for index in range(count):
        if frequency == 0:
            yield 0
            continue
        gain = min(1.0, index / fade if fade else 1.0, (count - 1 - index) / fade if fade else 1.0)
        yield int(0.45 * 32767 * gain * math.sin(2 * math.pi * frequency * index / RATE))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "Classes", "Resources", "Sounds")
    os.makedirs(folder, exist_ok=True)
    for name, parts in SOUNDS.items():
        samples = [value for frequency, milliseconds in parts for value in tone(frequency, milliseconds)]
        with wave.open(os.path.join(folder, name + ".wav"), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(struct.pack("<%dh" % len(samples), *samples))


if __name__ == "__main__":
    main()
