#!/usr/bin/env python3
"""Records one second from microphone pair 1-2 of a Fast Track Ultra, from Python.

The host of examples/first_host.c written with ctypes alone: the fourteen
functions come from the KemoASIO library, the ring buffer functions for the
host's end of the record from the KemoASIORingBuffer shared library, and the
records are declared as ctypes structures, which take the C compiler's
layout for the platform's pointer size (60-byte records in a 32-bit process,
72 bytes in a 64-bit one: see KemoASIO.h).

    python3 python_host.py [KEMOASIO_LIBRARY RING_BUFFER_LIBRARY]

Without arguments the libraries are loaded by name, from the loader's search
path (libKemoASIO.so.2 and libKemoASIORingBuffer.so.2 on Linux, KemoASIO.dll
and KemoASIORingBuffer.dll on Windows).
"""
import ctypes
import sys
import time

FRAMES = 48000  # one second at 48000 Hz
FRAME_BYTES = 8  # input frames: two signed 32-bit samples
KEMO_DEVICE_FTU = 3
KEMO_SRC_MIC = 1
KEMO_DEST_ANALOG12 = 1
KEMO_CHANS_ANALOG12 = 0
KEMO_DIRECTION_INPUT = 0


class RingBuffer(ctypes.Structure):
    _fields_ = [
        ("bufferSize", ctypes.c_int32),
        ("writeIndex", ctypes.c_int32),
        ("readIndex", ctypes.c_int32),
        ("bigMask", ctypes.c_int32),
        ("smallMask", ctypes.c_int32),
        ("buffer", ctypes.c_void_p),  # 4 bytes at 20, or 8 at 24 after padding
    ]


class Rwbl(ctypes.Structure):
    _fields_ = [
        ("ring", RingBuffer),
        ("hostBytes1", ctypes.c_ubyte * 12),
        ("direction", ctypes.c_int32),
        ("chans", ctypes.c_int32),
        ("hostBytes2", ctypes.c_ubyte * 4),
        ("devId", ctypes.c_int32),
        ("asioStream", ctypes.c_int32),
        ("flushRequest", ctypes.c_int32),
    ]


# The layouts KemoASIO.h fixes, checked before anything is handed over.
assert ctypes.sizeof(Rwbl) == (60 if ctypes.sizeof(ctypes.c_void_p) == 4 else 72)
assert Rwbl.flushRequest.offset == (56 if ctypes.sizeof(ctypes.c_void_p) == 4 else 64)


def load(kemoasio_path, ring_path):
    """The two libraries, with the argument and result types of what is called."""
    if sys.platform == "win32":
        # cdecl, as every export: ctypes.CDLL, not WinDLL (stdcall).
        kemoasio_path = kemoasio_path or "KemoASIO.dll"
        ring_path = ring_path or "KemoASIORingBuffer.dll"
    else:
        kemoasio_path = kemoasio_path or "libKemoASIO.so.2"
        ring_path = ring_path or "libKemoASIORingBuffer.so.2"
    asio, ring = ctypes.CDLL(kemoasio_path), ctypes.CDLL(ring_path)
    rwbl_p = ctypes.POINTER(Rwbl)
    for name, args in [("ASIO_Initialize", []), ("ASIO_Terminate", []), ("ASIO_FindKemoDevice", [ctypes.c_int]),
                       ("ASIO_OpenKemoAudioStream",
                        [ctypes.c_int, ctypes.c_int, ctypes.c_int, rwbl_p, ctypes.POINTER(rwbl_p)]),
                       ("ASIO_StartStream", [rwbl_p]), ("ASIO_AbortStream", [rwbl_p]),
                       ("ASIO_CloseAudioStream", [rwbl_p])]:
        getattr(asio, name).argtypes = args
        getattr(asio, name).restype = ctypes.c_int
    ring_p = ctypes.POINTER(RingBuffer)
    ring.RingBuffer_Initialize.argtypes = [ring_p, ctypes.c_int32, ctypes.c_void_p]
    ring.RingBuffer_Initialize.restype = ctypes.c_int32
    ring.RingBuffer_Read.argtypes = [ring_p, ctypes.c_void_p, ctypes.c_int32]
    ring.RingBuffer_Read.restype = ctypes.c_int32
    return asio, ring


def main(argv):
    asio, ring = load(*(argv[1:3] if len(argv) >= 3 else (None, None)))
    storage = (ctypes.c_ubyte * (1 << 17))()  # the record's ring buffer: a power of two, 16384 frames
    take = (ctypes.c_int32 * (FRAMES * 2))()  # one second, two 32-bit samples a frame
    # Both stay referenced until the end: the library writes into them while the stream runs.
    mic = Rwbl(direction=KEMO_DIRECTION_INPUT, chans=KEMO_CHANS_ANALOG12)
    stream = ctypes.POINTER(Rwbl)()
    frames = 0

    if asio.ASIO_Initialize() != 0:
        return 1
    print("Fast Track Ultra: device %d" % asio.ASIO_FindKemoDevice(KEMO_DEVICE_FTU))
    ring.RingBuffer_Initialize(ctypes.byref(mic.ring), ctypes.sizeof(storage), storage)
    # The open names the device's whole setting: microphones in, analog outputs 1-2 out.
    if asio.ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, ctypes.byref(mic),
                                     ctypes.byref(stream)) == 0:
        if asio.ASIO_StartStream(stream) == 0:
            while frames < FRAMES:  # the audio thread fills the ring buffer; the host empties it
                time.sleep(0.01)
                into = ctypes.addressof(take) + frames * FRAME_BYTES
                frames += ring.RingBuffer_Read(ctypes.byref(mic.ring), into, (FRAMES - frames) * FRAME_BYTES) // FRAME_BYTES
        asio.ASIO_AbortStream(stream)
        asio.ASIO_CloseAudioStream(ctypes.byref(mic))  # its last record closes the device's stream
    asio.ASIO_Terminate()
    print("recorded %d frames from mic 1-2" % frames)
    last = 2 * (FRAMES - 1)
    print("first frame %d %d, last frame %d %d" % (take[0], take[1], take[last], take[last + 1]))
    return 0 if frames == FRAMES else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
