"""Checks a recording of the virtual counter signal (device channel c at
frame n holds c * 2**24 + n) sample by sample, as the tool's Linux sample
table does: integers as rounding to the file's bits gives them (to the
nearest step, halves upwards, saturated), floats as value / 2**31 within one
16-bit step. Reads WAV (plain and extensible), RF64 and W64 itself, so that
no library the tool shares can hide a mistake.
    check_samples.py FILE BITS(16|24|32|float) CHANNELS FRAMES"""
import math
import struct
import sys

path, bits, channels, frames = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(path, 'rb').read()
W64_RIFF = b'riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00'
W64_DATA = b'data\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a'


def samples_of():
    if data.startswith(W64_RIFF):  # chunks of a 16-byte GUID and an 8-byte size, 8-byte aligned
        at = 40
        while data[at:at + 16] != W64_DATA:
            at += (struct.unpack('<Q', data[at + 16:at + 24])[0] + 7) & ~7
        size = struct.unpack('<Q', data[at + 16:at + 24])[0] - 24
        return data[at + 24:at + 24 + size]
    assert data[:4] in (b'RIFF', b'RF64') and data[8:12] == b'WAVE', 'not a WAV, RF64 or W64 file'
    at, big = 12, None
    while data[at:at + 4] != b'data':
        if data[at:at + 4] == b'ds64':
            big = struct.unpack('<Q', data[at + 16:at + 24])[0]
        at += 8 + ((struct.unpack('<I', data[at + 4:at + 8])[0] + 1) & ~1)
    size = struct.unpack('<I', data[at + 4:at + 8])[0]
    return data[at + 8:at + 8 + (big if size == 0xFFFFFFFF and big is not None else size)]


raw = samples_of()
width = {'16': 2, '24': 3, '32': 4, 'float': 4}[bits]
assert len(raw) == frames * channels * width, '%d bytes of samples, not %d' % (len(raw), frames * channels * width)
wrong = 0
for i in range(frames * channels):
    n, c = divmod(i, channels)
    counter = c * (1 << 24) + n
    chunk = raw[i * width:(i + 1) * width]
    if bits == 'float':
        ok = abs(struct.unpack('<f', chunk)[0] * 2.0**31 - counter) <= 65536
    else:
        step = 1 << (32 - 8 * width)
        want = min(math.floor(counter / step + 0.5), (1 << (8 * width - 1)) - 1)
        ok = int.from_bytes(chunk, 'little', signed=True) == want
    wrong += not ok
assert wrong == 0, '%d of %d samples wrong' % (wrong, frames * channels)
