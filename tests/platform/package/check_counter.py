"""Checks that a 2-channel 32-bit WAV file holds the virtual counter signal
of device channels 0 and 1 from frame 0: channel c at frame n is
c * 2**24 + n.
    check_counter.py FILE FRAMES"""
import struct
import sys

data = open(sys.argv[1], 'rb').read()
frames = int(sys.argv[2])
assert data[:4] == b'RIFF' and data[8:12] == b'WAVE', 'not a WAV file'
at = 12
while data[at:at + 4] != b'data':
    at += 8 + struct.unpack('<I', data[at + 4:at + 8])[0]
size = struct.unpack('<I', data[at + 4:at + 8])[0]
samples = struct.unpack('<%di' % (size // 4), data[at + 8:at + 8 + size])
assert len(samples) == 2 * frames, '%d samples, not %d' % (len(samples), 2 * frames)
for n in range(frames):
    assert samples[2 * n] == n and samples[2 * n + 1] == (1 << 24) + n, 'frame %d' % n
