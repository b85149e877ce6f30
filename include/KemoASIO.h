/*
 * KemoASIO: record from and play to multichannel audio interfaces.
 *
 * The host calls the fourteen ASIO_* functions below, attaches stream buffer
 * records of its own (Rwbl, one per stereo pair and direction) to a device,
 * and exchanges audio through the byte ring buffer at the head of each record
 * (see KemoASIO_RingBuffer.h for the operations on that ring buffer).
 *
 * Usable from C and C++. Every argument and result is a 32-bit integer or a
 * pointer; enumerations travel as 32-bit integers. In C the enumerators are
 * prefixed constants (KEMO_SRC_MIC, KEMO_DEST_ANALOG12, ...); in C++ they are
 * scoped enums with the plain names (kemoasio::InputSource::Mic, ...).
 *
 * Conventions that hold for every function:
 *  - No function throws or raises anything; results are return values.
 *  - 0 is success and -1 failure unless a function says otherwise.
 *  - Only ASIO_Initialize and ASIO_Terminate check that the library is
 *    initialised; call ASIO_Initialize first.
 *  - The functions may be called from any host thread, one call at a time:
 *    they share the log buffer and the device tables, so the host lets each
 *    call return before it makes the next, on whichever thread. Start-up on
 *    a UI thread, streams opened, started and stopped on a worker, and
 *    ASIO_Terminate at exit on a third thread is a right use. The library
 *    makes every call into the audio drivers on one thread of its own,
 *    started by ASIO_Initialize and ended by ASIO_Terminate (on Windows a COM
 *    single-threaded apartment), so an ASIO driver is always called on the
 *    thread that loaded it, and the host's threads are left as they were
 *    (COM is not initialised on them).
 *  - When two calls do overlap (a host that breaks the rule above), the
 *    library takes them in turn: every function but ASIO_Version and
 *    ASIO_SetLogging holds one lock while it runs, so a call that arrives
 *    while another runs on another thread waits for it. A call that would
 *    wait longer than about 2 s (the back end's stop deadline) does nothing
 *    and returns its function's failure result (-3 for ASIO_Initialize, -1
 *    for the others; ASIO_ShowStats writes only this line) with the line
 *    "<function>: Error...another call is still running". A call made from
 *    inside the log callback is refused at once, with that failure result
 *    and no line, never a deadlock. Such races leave no damage behind: the
 *    next ASIO_Initialize, open, start, close and ASIO_Terminate work.
 *  - Unloading (dlclose, FreeLibrary) after ASIO_Terminate is allowed, also
 *    after one that returned -1 because a stop missed its deadline in a hung
 *    driver: the library then stays in memory until its back-end thread has
 *    returned from that stop (on Windows the thread holds a reference to
 *    the DLL; elsewhere the library keeps itself loaded for the rest of the
 *    process once a stop has missed its deadline). A load of the library
 *    meanwhile gets the same library, whose ASIO_Initialize returns -3
 *    while the stop still runs, and which starts afresh once it has returned.
 *  - Exiting without ASIO_Terminate (returning from main, or exit() on any
 *    thread) while streams run is allowed: the process ends promptly with
 *    its own exit status, also while a stop is stuck in a hung driver. The
 *    library stops and joins none of its threads at exit; the system ends
 *    them with the process. On Linux the library's exit handler, set up by
 *    the first ASIO_Initialize and so run before the destructors of every
 *    static object made before that call, shuts every stream first: from
 *    then on no callback touches a record (it waits for a buffer pass in
 *    progress, at most one buffer). On Windows, ExitProcess ends every other
 *    thread before the library hears of the exit. Until then records must
 *    stay valid: in static storage or on the heap, not in main's own frame
 *    (gone as main returns), and not freed by a static destructor (on
 *    Linux, of an object made after the first ASIO_Initialize; on Windows,
 *    of any object, since the host's static destructors run before
 *    ExitProcess).
 *  - While logging is on (ASIO_SetLogging), every function reports its steps
 *    and failures as single lines ending in a newline, handed to the host's
 *    callback on the calling thread. Each line begins with the function's
 *    name and ": ". Back-end failures name PortAudio's error enumerator, as in
 *    "ASIO_StartStream: Error -9988 (paBadStreamPtr) calling Pa_StartStream()".
 *    Record addresses are printed in hexadecimal, eight places wide (the
 *    "%8x" of the lines below); a 64-bit build prints the whole address,
 *    which may take up to sixteen places ("%8" PRIxPTR of uintptr_t).
 *  - What happens to a stream between the host's calls is told by the next
 *    call that logs (every function but ASIO_SetLogging and ASIO_Version),
 *    before its own lines, as "<function>: <device name>: <what>" (never on
 *    the audio thread or the library's own thread):
 *      "... the driver asked for a reset: the stream was opened again and restarted, at least 2352 frames lost"
 *      "... the driver changed its buffer size: the stream was opened again" (a stopped stream)
 *      "... the driver asked for a reset; the stream is stopped: the device no longer runs at 48000 Hz"
 *        (or "...: the device no longer has the channels the stream uses",
 *        "...: it cannot be opened again (paXxx)")
 *      "... the driver reports 1 resync (it lost samples); the stream goes on"
 *      "... the driver reports new latencies; the stream goes on as it is"
 *      "... 2 dropouts, 512 frames lost"
 *      "... no audio has come from the driver for 1.0 s" (see ASIO_StreamActive)
 *      "... audio comes from the driver again after 8.0 s without"
 *  - Driver resets. An ASIO driver that asks its host for a reset
 *    (kAsioResetRequest: the user changed its buffer size or clock source)
 *    or reports a new buffer size (kAsioBufferSizeChange) has the device's
 *    stream closed and opened again with the same settings by the library's
 *    own thread, within about 20 ms and without a call of the host's; a
 *    stream that ran is started again. The records stay attached and keep
 *    what they hold; the frames between the request and the restart are
 *    lost (the line gives how many from the moment the library acted, which
 *    may come up to 20 ms after the request: under Wine on the virtual ASIO
 *    driver about 120 more, 2.5 ms; on JACK about 2400, 50 ms). From the
 *    request to the reopen the stream plays silence and delivers nothing,
 *    so no record sees frames of the old setting. When the device cannot
 *    serve the stream any more (its rate is no longer 48000 Hz, channels are
 *    gone, the open fails) the stream is stopped: ASIO_StreamActive answers
 *    0 and ASIO_StartStream tries to open it again. Resync and latency
 *    messages (kAsioResyncRequest, kAsioLatenciesChanged) are logged and
 *    change nothing.
 */
#ifndef KEMOASIO_H
#define KEMOASIO_H

#include <stdint.h>

#if defined(_WIN32)
#define KEMOASIO_CALL __cdecl
#else
#define KEMOASIO_CALL
#endif

#if defined(KEMOASIO_BUILDING_LIBRARY) && !defined(_WIN32)
#define KEMOASIO_API __attribute__((visibility("default")))
#else
#define KEMOASIO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * Records that cross the interface. Layouts are fixed byte for byte: 32-bit
 * little-endian integers and no gaps other than the ones named here.
 * ------------------------------------------------------------------------- */

/*
 * RingBuffer: the head of every stream buffer record. A byte ring buffer with
 * one writing end and one reading end; sizes are powers of two so that
 * wrapping is a mask. Indices run modulo 2 * bufferSize, which tells a full
 * ring buffer from an empty one without a separate count.
 */
typedef struct RingBuffer {
    int32_t bufferSize;    /* storage size in bytes, a power of two          */
    int32_t writeIndex;    /* next byte to write, modulo 2 * bufferSize      */
    int32_t readIndex;     /* next byte to read, modulo 2 * bufferSize       */
    int32_t bigMask;       /* 2 * bufferSize - 1                             */
    int32_t smallMask;     /* bufferSize - 1                                 */
    unsigned char* buffer; /* the storage, bufferSize bytes, owned by the host */
} RingBuffer;

/*
 * Rwbl: the stream buffer record, one per stereo pair and direction.
 *
 * 32-bit build (the Windows DLL): exactly 60 bytes, offsets
 *   0 bufferSize, 4 writeIndex, 8 readIndex, 12 bigMask, 16 smallMask,
 *   20 buffer, 24..35 host bytes, 36 direction, 40 chans, 44..47 host bytes,
 *   48 devId, 52 asioStream, 56 flushRequest.
 * 64-bit builds use the natural layout: buffer is an 8-byte pointer at offset
 * 24 (after 4 bytes of padding), and every later field moves 8 bytes up
 *   (direction 44, chans 48, devId 56, asioStream 60, flushRequest 64;
 *   sizeof 72).
 *
 * Input records carry frames of 8 bytes (two signed 32-bit samples, the
 * pair's first channel first); output records frames of 4 bytes (two signed
 * 16-bit samples). The host owns the record and its storage; the library
 * writes only devId, asioStream, flushRequest and its own ring buffer index
 * (both indices when it honours a flush), and never touches the host bytes.
 */
typedef struct Rwbl {
    RingBuffer ring;
    unsigned char hostBytes1[12];
    int32_t direction; /* StreamDirection: 0 Input, 1 Output             */
    int32_t chans;     /* ChannelPair carried by the record              */
    unsigned char hostBytes2[4];
    int32_t devId;        /* written by the open call                       */
    int32_t asioStream;   /* pair slot 0..3, written by the open call       */
    int32_t flushRequest; /* nonzero: empty the ring buffer at the next pass */
} Rwbl;

/* One device of GenericDeviceInfo: 4168 bytes. */
typedef struct GenericDevice {
    char name[64]; /* NUL-terminated, at most 63 characters */
    int32_t maxInputChannels;
    int32_t maxOutputChannels;
    char inputChannelNames[32][64];  /* slot c: name of input channel c     */
    char outputChannelNames[32][64]; /* slot c: name of output channel c    */
} GenericDevice;

/* Filled by ASIO_GetGenericDeviceInfo: 133,380 bytes on every platform. */
typedef struct GenericDeviceInfo {
    int32_t deviceCount;       /* as the back end reports; may exceed 32 */
    GenericDevice devices[32]; /* block k describes device k (devId k)   */
} GenericDeviceInfo;

/*
 * Read by ASIO_OpenGenericAudioStream: 168 bytes on every platform. Channel
 * numbers are 1-based (number c is the device's channel c - 1); entries 2k
 * and 2k+1 of a list form stereo pair k. Counts are read as unsigned and may
 * not exceed their list's size.
 */
typedef struct GenericDeviceSetup {
    int32_t deviceNumber; /* devId + 1                            */
    char name[68];        /* NUL-terminated; printed in a log line */
    int32_t micCount;     /* 0..8 */
    int32_t micChannels[8];
    int32_t lineCount; /* 0..2 */
    int32_t lineChannels[2];
    int32_t digitalCount; /* 0..2; the pair serves input and output */
    int32_t digitalChannels[2];
    int32_t analogOutCount; /* 0..8 */
    int32_t analogOutChannels[8];
} GenericDeviceSetup;

/* ---------------------------------------------------------------------------
 * Results and the stream every device is opened with.
 * ------------------------------------------------------------------------- */

#define KEMO_OK 0                     /* success                                  */
#define KEMO_ERROR (-1)               /* failure; the log says why                */
#define KEMO_BACKEND_UNAVAILABLE (-3) /* ASIO_Initialize: the back end cannot start */

#define KEMO_SAMPLE_RATE 48000     /* frames per second                        */
#define KEMO_FRAMES_PER_BUFFER 256 /* frames per callback pass                 */
#define KEMO_INPUT_SAMPLE_BYTES 4  /* input samples: signed 32-bit integers    */
#define KEMO_OUTPUT_SAMPLE_BYTES 2 /* output samples: signed 16-bit integers   */
#define KEMO_INPUT_FRAME_BYTES 8   /* one input pair in an input record        */
#define KEMO_OUTPUT_FRAME_BYTES 4  /* one output pair in an output record      */
#define KEMO_PAIR_SLOTS 4          /* records per direction and device         */

/* ---------------------------------------------------------------------------
 * Selection values. Each travels as a 32-bit signed integer.
 * ------------------------------------------------------------------------- */

/* InputSource: the src argument of the open functions. */
#define KEMO_SRC_NONE 0
#define KEMO_SRC_MIC 1
#define KEMO_SRC_LINE 2
#define KEMO_SRC_SPDIF 3
#define KEMO_SRC_AESEBU 4
#define KEMO_SRC_DIGITAL 5

/* OutputDestination: the dest argument of the open functions. */
#define KEMO_DEST_NONE 0
#define KEMO_DEST_ANALOG12 1
#define KEMO_DEST_ANALOG14 2
#define KEMO_DEST_ANALOG16 3
#define KEMO_DEST_ANALOG18 4
#define KEMO_DEST_SPDIF 5
#define KEMO_DEST_AC3 6
#define KEMO_DEST_AESEBU 7
#define KEMO_DEST_DIGITAL 8

/* ChannelPair: the chans field of a Rwbl. */
#define KEMO_CHANS_ANALOG12 0
#define KEMO_CHANS_ANALOG34 1
#define KEMO_CHANS_ANALOG56 2
#define KEMO_CHANS_ANALOG78 3
#define KEMO_CHANS_SPDIF 4
#define KEMO_CHANS_AC3 5
#define KEMO_CHANS_AESEBU 6
#define KEMO_CHANS_DIGITAL 7

/* StreamDirection: the direction field of a Rwbl. */
#define KEMO_DIRECTION_INPUT 0  /* device to host */
#define KEMO_DIRECTION_OUTPUT 1 /* host to device */

/* KnownDeviceId: the devId argument of ASIO_FindKemoDevice and ASIO_OpenKemoAudioStream. */
#define KEMO_DEVICE_TRAVELER 0     /* MOTU Traveler            */
#define KEMO_DEVICE_TRAVELER_MK3 1 /* MOTU TravelerMK3         */
#define KEMO_DEVICE_4PRE 2         /* MOTU 4Pre                */
#define KEMO_DEVICE_FTU 3          /* M-Audio Fast Track Ultra */
#define KEMO_DEVICE_USBPRE 4       /* Sound Devices USBPre     */
#define KEMO_DEVICE_USBPRE2 5      /* Sound Devices USBPre2    */

/* The host's log callback: called once per line; the text is valid until it returns. */
typedef void(KEMOASIO_CALL* KemoLogCallback)(const char* line);

/* ---------------------------------------------------------------------------
 * The fourteen functions (ordinals 1..14 in this order on Windows).
 * ------------------------------------------------------------------------- */

/*
 * Stops the stream of the record's device at once (queued buffers are dropped).
 * Returns 0 when stopped, when it was already stopped or the back end cannot
 * tell, and for a null stream; -1 when the back end's abort fails.
 * Lines: "ASIO_AbortStream: stream = %8x", then, for a running stream,
 * "ASIO_AbortStream: device = %s (KEMO))" or "(ASIO))", and on failure
 * "ASIO_AbortStream: Error %d (%s) calling Pa_AbortStream()".
 * Threads: any host thread, one call at a time; may be called while the stream
 * runs (that is its use). Blocks until the audio thread has left the callback,
 * and waits for the back end at most about 2 s: a back end that hangs (a dead
 * JACK server) gives -1 with "Error -9987 (paTimedOut)", and the library
 * never calls back into that stream's records again.
 */
KEMOASIO_API int KEMOASIO_CALL ASIO_AbortStream(Rwbl* stream);

/*
 * Detaches the record from every routing slot that holds it, on any device
 * and whatever the result; closes the device's stream when it was the last
 * record. Once it returns the library never touches the record again (while
 * a stream runs, it waits for the callback pass that may still hold it).
 * The device is the one whose slot holds the record (a known model's, else a
 * generic device's); for a record no slot holds, the family opened last.
 * Returns 0 when detached; -1 for a null record, a record that was never
 * attached (devId or asioStream out of range), a device without an open
 * stream, or a failing back-end close.
 * Lines: "ASIO_CloseAudioStream (KEMO): %s (stream = %8x)" (or "(ASIO)"),
 * "ASIO_CloseAudioStream: Error...Device %s not open",
 * "ASIO_CloseAudioStream: Error %d (%s) closing stream".
 * Threads: any host thread, one call at a time; may be called while the stream
 * runs. Blocks until no callback pass holds the record (at most one buffer,
 * about 5 ms) and, for the last record, until the back end has closed the
 * stream, or at most about 2 s ("Error -9987 (paTimedOut) closing stream";
 * the record is detached all the same).
 */
KEMOASIO_API int KEMOASIO_CALL ASIO_CloseAudioStream(Rwbl* stream);

/*
 * devId: a KnownDeviceId. Returns the model's back-end device index, or -1 when
 * the model is not present or devId is outside 0..5.
 * Lines: "ASIO_FindKemoDevice: %s Found. Device ID = %d." / "... Not Found. ...",
 * "ASIO_FindKemoDevice: unknown device ID %d".
 * Threads: any host thread, one call at a time; may be called while streams
 * run. Does not block.
 */
KEMOASIO_API int KEMOASIO_CALL ASIO_FindKemoDevice(int devId);

/*
 * Asks the transfer callback to empty the record's ring buffer at its next
 * pass over it; does not wait. Returns 0; -1 for a null record (no line) and
 * for a record no routing slot holds (no pass would ever clear the request).
 * Lines: "ASIO_FlushStream: %s (stream = %8x)",
 * "ASIO_FlushStream: Error...stream %8x is not attached to a device".
 * Threads: any host thread, one call at a time, while the stream runs or not.
 * Does not block; the host must not move the ring buffer's indices until the
 * callback has cleared flushRequest.
 */
KEMOASIO_API int KEMOASIO_CALL ASIO_FlushStream(Rwbl* stream);

/*
 * Fills *info with every device's name, channel counts and channel names
 * (only those bytes; the rest of the record keeps the host's content).
 * Returns 0; -1 when the back end cannot count its devices (not started).
 * Lines: "ASIO_GetGenericDeviceInfo: Getting ASIO device information",
 * "... %d devices present", "... device %d is %s",
 * "... device %d runs at %.0f Hz" (the rate the device runs at now, as its
 * driver reports it), followed, when that is not 48000 Hz, by
 * ", at which the library cannot stream (it streams at 48000 Hz)",
 * "... input channel %d name is %s", "... output channel %d name is %s".
 * Threads: any host thread, one call at a time; may be called while streams
 * run. Does not block beyond the back end's device queries.
 */
KEMOASIO_API int KEMOASIO_CALL ASIO_GetGenericDeviceInfo(GenericDeviceInfo* info);

/*
 * Starts the back end, lists the devices and recognises the known models.
 * Returns 0 when started or already started; -1 when the back end cannot
 * count its devices (the back end stays started; call again later); -3 when
 * the back end cannot start (nothing changed). -3 also while a stop that
 * missed its 2 s deadline before the last ASIO_Terminate is still running
 * in the back end (a hung driver or JACK server): this call waits for it at
 * most about 2 s; once it has returned, the next ASIO_Initialize starts the
 * back end afresh. (A back-end thread that has returned from all its calls
 * and is only leaving its COM apartment, which can take seconds under a
 * loaded Wine, is waited for up to 20 s more rather than reported.) -3
 * also, with nothing done, when another call still runs after about 2 s
 * (see the conventions at the top).
 * Lines: "ASIO_Initialize:", "ASIO_Initialize: KemoASIO (Rev 2.36.0.3) Started on: <asctime>",
 * the device listing ("ASIO_GetKemoDevInfo: ...", with each device's rate
 * as ASIO_GetGenericDeviceInfo gives it),
 * "ASIO_Initialize: Error initializing PortAudio (%s)", and after
 * "... (paTimedOut)" "ASIO_Initialize: Error...the back end is still stopping",
 * "ASIO_Initialize: Error getting ASIO device info",
 * "ASIO_Initialize: Successfully initialized ASIO".
 * Threads: any host thread, one call at a time, before any other call but
 * ASIO_SetLogging and ASIO_Version. Blocks while the back end starts and
 * lists its devices.
 */
KEMOASIO_API int KEMOASIO_CALL ASIO_Initialize(void);

/*
 * Attaches rwblPtr to a generic device described by *setup, opening the
 * device's stream (or reopening it when the setting changed).
 * src: InputSource; dest: OutputDestination. On success *streamOut = rwblPtr;
 * when the back end refuses the stream *streamOut = NULL; other failures
 * leave it untouched. Returns 0 or -1. Lines begin "ASIO_OpenGenericAudioStream: ".
 * A record whose ring buffer head RingBuffer_Initialize would not have made
 * (size a power of two from 1 to 2^30, masks to match, storage, indices within
 * bigMask) is refused untouched: "...: Error...record %8x has no valid ring buffer".
 * Threads: any host thread, one call at a time; may be called while the
 * device's stream runs (other records keep being served). Blocks while the
 * back end closes a stream whose setting changed and opens the new one.
 */
KEMOASIO_API int KEMOASIO_CALL ASIO_OpenGenericAudioStream(GenericDeviceSetup* setup, int src, int dest, Rwbl* rwblPtr,
                                                           Rwbl** streamOut);

/*
 * Attaches rwblPtr to a known model (devId: KnownDeviceId), opening the
 * device's stream (or reopening it when the setting changed).
 * src: InputSource; dest: OutputDestination. *streamOut as for
 * ASIO_OpenGenericAudioStream. Returns 0 or -1.
 * Lines begin "ASIO_OpenKemoAudioStream: ".
 * Threads: as ASIO_OpenGenericAudioStream.
 */
KEMOASIO_API int KEMOASIO_CALL ASIO_OpenKemoAudioStream(int devId, int src, int dest, Rwbl* rwblPtr, Rwbl** streamOut);

/*
 * enable nonzero: every later line goes to callback (a NULL callback means
 * the lines go nowhere). enable 0: no line is formatted at all.
 * May be called at any time. Returns 0. Writes no line.
 * Threads: any host thread, at any time; it takes no turn (see the
 * conventions above), so a call on another thread that is writing lines
 * meanwhile goes on with the old or the new setting from line to line.
 * Does not block.
 * The callback is called on the thread of the function that logs, never on the
 * audio thread; it must not call back into the library (the line buffer and
 * the tables are in use while it runs: such a call is refused at once) and
 * should return quickly.
 */
KEMOASIO_API int KEMOASIO_CALL ASIO_SetLogging(int enable, KemoLogCallback callback);

/*
 * For each open stream with dropouts (frames its driver skipped: a buffer
 * whose time lies more than a buffer past the one before, or one flagged as
 * an input overflow or output underflow), one line
 * "ASIO_ShowStats: <device>: 2 dropouts, 512 frames lost since the stream was opened",
 * and for a stalled one "ASIO_ShowStats: <device>: no audio has come from the driver for 3.2 s".
 * With nothing to show, the one line "ASIO_ShowStats: Nothing to show at present".
 * Threads: any host thread, one call at a time. Does not block.
 */
KEMOASIO_API void KEMOASIO_CALL ASIO_ShowStats(void);

/*
 * Starts the stream of the record's device (all its records).
 * Returns 0 when started, and for a null stream; -1 when the back end refuses.
 * Lines: "ASIO_StartStream: stream = %8x", "ASIO_StartStream: device = %s (KEMO)"
 * (or "(ASIO)"), "ASIO_StartStream: Error %d (%s) calling Pa_StartStream()".
 * Threads: any host thread, one call at a time. Blocks while the back end
 * starts the stream; from then on the audio thread serves the records.
 */
KEMOASIO_API int KEMOASIO_CALL ASIO_StartStream(Rwbl* stream);

/*
 * Returns 1 when the stream of the record's device runs, 0 when it does not
 * (and for a null stream), -1 on a back-end error.
 * A started stream whose driver has stopped calling back reads 0 as well,
 * once no audio has come for 1 s (the longer of 1 s and 8 buffers; 8 of the
 * stream's 256-frame buffers are 43 ms): a dead or frozen driver or JACK
 * server. The library sees the callback's passes at its calls and infers
 * when the last one came from the stream's pace, so a stall shows at the
 * first call from 1 s after the last buffer on, and at most 0.25 s later
 * when that call comes soon after the stall began: with calls every 10 ms,
 * 1.0 to 1.25 s after the last buffer; a single call 1.5 s after it reads
 * 0 already. One line says so ("ASIO_StreamActive: <device>: no audio has come
 * from the driver for 1.0 s"); once buffers come again the answer is 1 again,
 * with "...: audio comes from the driver again after N s without".
 * Lines: "ASIO_StreamActive: stream = %8x", "ASIO_StreamActive: device = %s (KEMO))"
 * (or "(ASIO))"), "ASIO_StreamActive: Error %d (%s) calling Pa_IsStreamActive()".
 * The stall lines come after the device line.
 * Threads: any host thread, one call at a time, while the stream runs or not.
 * Does not block.
 */
KEMOASIO_API int KEMOASIO_CALL ASIO_StreamActive(Rwbl* stream);

/*
 * Stops the back end, which closes any stream still open.
 * Returns 0 when stopped or not initialised; -1 when the back end reports an
 * error while stopping (the library then counts as not initialised), and,
 * with nothing done, when another call still runs after about 2 s.
 * Lines: "ASIO_Terminate: Terminating ASIO operations",
 * "ASIO_Terminate: Error terminating PortAudio (%s)".
 * Threads: any host thread, one call at a time, after the host is done with
 * every record. Blocks until every stream is closed (no callback runs once it
 * returns), waiting for the back end at most about 2 s. Also stops a back end
 * that an ASIO_Initialize which returned -1 left started.
 */
KEMOASIO_API int KEMOASIO_CALL ASIO_Terminate(void);

/* Returns "2.36.0.3": the same constant pointer on every call, at any time. Writes no line. */
/* Threads: any thread, at any time. Does not block. */
KEMOASIO_API const char* KEMOASIO_CALL ASIO_Version(void);

#ifdef __cplusplus
} /* extern "C" */

namespace kemoasio {
enum class InputSource : int32_t { None = 0, Mic = 1, Line = 2, Spdif = 3, AesEbu = 4, Digital = 5 };
enum class OutputDestination : int32_t {
    None = 0,
    Analog12 = 1,
    Analog14 = 2,
    Analog16 = 3,
    Analog18 = 4,
    Spdif = 5,
    Ac3 = 6,
    AesEbu = 7,
    Digital = 8
};
enum class ChannelPair : int32_t {
    Analog12 = 0,
    Analog34 = 1,
    Analog56 = 2,
    Analog78 = 3,
    Spdif = 4,
    Ac3 = 5,
    AesEbu = 6,
    Digital = 7
};
enum class StreamDirection : int32_t { Input = 0, Output = 1 };
enum class KnownDeviceId : int32_t {
    Traveler = 0,
    TravelerMK3 = 1,
    Pre4 = 2,
    FastTrackUltra = 3,
    USBPre = 4,
    USBPre2 = 5
};
} /* namespace kemoasio */
#endif

/* ---------------------------------------------------------------------------
 * Layout checks, for C11 and C++ alike.
 * ------------------------------------------------------------------------- */
#if defined(__cplusplus)
#define KEMOASIO_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define KEMOASIO_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
#include <stddef.h>
KEMOASIO_STATIC_ASSERT(sizeof(GenericDevice) == 4168, "GenericDevice is 4168 bytes");
KEMOASIO_STATIC_ASSERT(offsetof(GenericDevice, maxInputChannels) == 64, "GenericDevice layout");
KEMOASIO_STATIC_ASSERT(offsetof(GenericDevice, maxOutputChannels) == 68, "GenericDevice layout");
KEMOASIO_STATIC_ASSERT(offsetof(GenericDevice, inputChannelNames) == 72, "GenericDevice layout");
KEMOASIO_STATIC_ASSERT(offsetof(GenericDevice, outputChannelNames) == 2120, "GenericDevice layout");
KEMOASIO_STATIC_ASSERT(sizeof(GenericDeviceInfo) == 133380, "GenericDeviceInfo is 133,380 bytes");
KEMOASIO_STATIC_ASSERT(offsetof(GenericDeviceInfo, devices) == 4, "GenericDeviceInfo layout");
KEMOASIO_STATIC_ASSERT(sizeof(GenericDeviceSetup) == 168, "GenericDeviceSetup is 168 bytes");
KEMOASIO_STATIC_ASSERT(offsetof(GenericDeviceSetup, name) == 4, "GenericDeviceSetup layout");
KEMOASIO_STATIC_ASSERT(offsetof(GenericDeviceSetup, micCount) == 72, "GenericDeviceSetup layout");
KEMOASIO_STATIC_ASSERT(offsetof(GenericDeviceSetup, micChannels) == 76, "GenericDeviceSetup layout");
KEMOASIO_STATIC_ASSERT(offsetof(GenericDeviceSetup, lineCount) == 108, "GenericDeviceSetup layout");
KEMOASIO_STATIC_ASSERT(offsetof(GenericDeviceSetup, lineChannels) == 112, "GenericDeviceSetup layout");
KEMOASIO_STATIC_ASSERT(offsetof(GenericDeviceSetup, digitalCount) == 120, "GenericDeviceSetup layout");
KEMOASIO_STATIC_ASSERT(offsetof(GenericDeviceSetup, digitalChannels) == 124, "GenericDeviceSetup layout");
KEMOASIO_STATIC_ASSERT(offsetof(GenericDeviceSetup, analogOutCount) == 132, "GenericDeviceSetup layout");
KEMOASIO_STATIC_ASSERT(offsetof(GenericDeviceSetup, analogOutChannels) == 136, "GenericDeviceSetup layout");
KEMOASIO_STATIC_ASSERT(offsetof(RingBuffer, bufferSize) == 0, "RingBuffer layout");
KEMOASIO_STATIC_ASSERT(offsetof(RingBuffer, writeIndex) == 4, "RingBuffer layout");
KEMOASIO_STATIC_ASSERT(offsetof(RingBuffer, readIndex) == 8, "RingBuffer layout");
KEMOASIO_STATIC_ASSERT(offsetof(RingBuffer, bigMask) == 12, "RingBuffer layout");
KEMOASIO_STATIC_ASSERT(offsetof(RingBuffer, smallMask) == 16, "RingBuffer layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
KEMOASIO_STATIC_ASSERT(offsetof(RingBuffer, buffer) == 20, "RingBuffer layout (32-bit)");
KEMOASIO_STATIC_ASSERT(sizeof(RingBuffer) == 24, "RingBuffer is 24 bytes (32-bit)");
KEMOASIO_STATIC_ASSERT(offsetof(Rwbl, hostBytes1) == 24, "Rwbl layout (32-bit)");
KEMOASIO_STATIC_ASSERT(offsetof(Rwbl, direction) == 36, "Rwbl layout (32-bit)");
KEMOASIO_STATIC_ASSERT(offsetof(Rwbl, chans) == 40, "Rwbl layout (32-bit)");
KEMOASIO_STATIC_ASSERT(offsetof(Rwbl, hostBytes2) == 44, "Rwbl layout (32-bit)");
KEMOASIO_STATIC_ASSERT(offsetof(Rwbl, devId) == 48, "Rwbl layout (32-bit)");
KEMOASIO_STATIC_ASSERT(offsetof(Rwbl, asioStream) == 52, "Rwbl layout (32-bit)");
KEMOASIO_STATIC_ASSERT(offsetof(Rwbl, flushRequest) == 56, "Rwbl layout (32-bit)");
KEMOASIO_STATIC_ASSERT(sizeof(Rwbl) == 60, "Rwbl is 60 bytes (32-bit)");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
KEMOASIO_STATIC_ASSERT(offsetof(RingBuffer, buffer) == 24, "RingBuffer layout (64-bit)");
KEMOASIO_STATIC_ASSERT(sizeof(RingBuffer) == 32, "RingBuffer is 32 bytes (64-bit)");
KEMOASIO_STATIC_ASSERT(offsetof(Rwbl, direction) == 44, "Rwbl layout (64-bit)");
KEMOASIO_STATIC_ASSERT(offsetof(Rwbl, chans) == 48, "Rwbl layout (64-bit)");
KEMOASIO_STATIC_ASSERT(offsetof(Rwbl, devId) == 56, "Rwbl layout (64-bit)");
KEMOASIO_STATIC_ASSERT(offsetof(Rwbl, asioStream) == 60, "Rwbl layout (64-bit)");
KEMOASIO_STATIC_ASSERT(offsetof(Rwbl, flushRequest) == 64, "Rwbl layout (64-bit)");
KEMOASIO_STATIC_ASSERT(sizeof(Rwbl) == 72, "Rwbl is 72 bytes (64-bit)");
#endif

#endif /* KEMOASIO_H */
