// Starting, querying, aborting, flushing and closing a device's stream
// through one of its records. The record's devId names the device in the
// table whose routing slot holds the record (a record opened on a known
// model stays with it whatever was opened since); for a record no slot
// holds, in the table of the current apiMode.
#include "devices/stream_control.h"

#include <initializer_list>

#include "base/atomic.h"
#include "base/constants.h"
#include "base/log.h"
#include "base/names.h"
#include "backend/backend.h"
#include "devices/device_tables.h"
#include "devices/stream_reports.h"

namespace kemo::devices {
namespace {

using base::kSlotCount;

// The parts of a device entry the stream operations use.
struct Device {
    int32_t& streamOpen;
    PaStream*& paStream;
    IoInfo& ioInfo;
    const char* name;  // model name, or the back end's device name
    const char* tag;   // "KEMO" or "ASIO"
};

// The slot of the record's direction that its asioStream names.
Rwbl*& slotOf(IoInfo& io, const Rwbl* record) {
    return record->direction == KEMO_DIRECTION_INPUT ? io.inStreams[record->asioStream]
                                                     : io.outStreams[record->asioStream];
}

bool holds(IoInfo& io, const Rwbl* record) { return slotOf(io, record) == record; }

Device knownDevice(int devId) {
    KemoDevInfo& e = kemoDevInfo[devId];
    return Device{e.streamOpen, e.paStream, e.ioInfo, e.name, "KEMO"};
}

Device genericDevice(int devId) {
    AsioDevInfo& e = asioDevInfo[devId];
    return Device{e.streamOpen, e.paStream, e.ioInfo, deviceList[devId].name, "ASIO"};
}

// The device entry of an attached record: the known-device entry when its
// slot holds the record, else the generic one when that slot does, else
// the entry of the table apiMode names.
Device deviceOf(const Rwbl* stream) {
    const int devId = stream->devId;
    if (holds(kemoDevInfo[devId].ioInfo, stream)) return knownDevice(devId);
    if (holds(asioDevInfo[devId].ioInfo, stream)) return genericDevice(devId);
    return apiMode == ApiMode::Asio ? genericDevice(devId) : knownDevice(devId);
}

// Clears every slot of one routing block that holds the record; true when
// there was one.
bool detachFrom(IoInfo& io, const Rwbl* record) {
    bool found = false;
    for (int j = 0; j < kSlotCount; ++j) {
        for (Rwbl** slot : {&io.inStreams[j], &io.outStreams[j]}) {
            if (*slot != record) continue;
            audio::clearSlot(*slot);
            found = true;
        }
    }
    // A pass that loaded the record before the slot was cleared may still
    // be working on it; once this returns none is.
    if (found) io.gate.waitForPass();
    return found;
}

// Takes the record out of every routing slot of both tables, whatever its
// devId, asioStream and the state of the streams say, so that the host may
// free it once close has returned.
void detachEverywhere(const Rwbl* record) {
    for (auto& e : kemoDevInfo) detachFrom(e.ioInfo, record);
    for (auto& e : asioDevInfo) detachFrom(e.ioInfo, record);
}

// A record the open calls accepted has a device index and slot in range;
// anything else would index past the tables, so it is refused untouched.
bool attachedRecord(const char* exportName, const Rwbl* stream) {
    if (stream->devId >= 0 && stream->devId < kTableSize && stream->asioStream >= 0 && stream->asioStream < kSlotCount)
        return true;
    log::write("%s: Error...stream " KEMO_ADDR8 " was never attached (devId = %d, asioStream = %d)\n", exportName,
               log::address(stream), stream->devId, stream->asioStream);
    return false;
}

void logError(const char* exportName, PaError err, const char* doing) {
    if (log::enabled()) log::write("%s: Error %d (%s) %s\n", exportName, err, base::paErrorName(err), doing);
}

bool deviceHasNoRecords(const IoInfo& io) {
    for (int j = 0; j < kSlotCount; ++j)
        if (io.inStreams[j] != nullptr || io.outStreams[j] != nullptr) return false;
    return true;
}

}  // namespace

int startStream(Rwbl* stream) {
    log::write("ASIO_StartStream: stream = " KEMO_ADDR8 "\n", log::address(stream));
    if (stream == nullptr) return 0;
    if (!attachedRecord("ASIO_StartStream", stream)) return -1;
    const Device d = deviceOf(stream);
    log::write("ASIO_StartStream: device = %s (%s)\n", d.name, d.tag);
    const PaError err = backend::startStream(d.paStream);
    if (err == paNoError) return 0;
    logError("ASIO_StartStream", err, "calling Pa_StartStream()");
    return -1;
}

int streamActive(Rwbl* stream) {
    log::write("ASIO_StreamActive: stream = " KEMO_ADDR8 "\n", log::address(stream));
    if (stream == nullptr) return 0;
    if (!attachedRecord("ASIO_StreamActive", stream)) return -1;
    const Device d = deviceOf(stream);
    log::write("ASIO_StreamActive: device = %s (%s))\n", d.name, d.tag);
    const PaError r = backend::isStreamActive(d.paStream);
    // A stall this query found is told now, with its answer.
    logBackendNotes("ASIO_StreamActive");
    if (r == 0 || r == 1) return r;
    logError("ASIO_StreamActive", r, "calling Pa_IsStreamActive()");
    return -1;
}

int abortStream(Rwbl* stream) {
    log::write("ASIO_AbortStream: stream = " KEMO_ADDR8 "\n", log::address(stream));
    if (stream == nullptr) return 0;
    if (!attachedRecord("ASIO_AbortStream", stream)) return -1;
    const Device d = deviceOf(stream);
    // Stopped already, or no stream the back end knows: nothing to abort.
    if (backend::isStreamStopped(d.paStream) != 0) return 0;
    log::write("ASIO_AbortStream: device = %s (%s))\n", d.name, d.tag);
    const PaError err = backend::abortStream(d.paStream);
    if (err == paNoError) return 0;
    logError("ASIO_AbortStream", err, "calling Pa_AbortStream()");
    return -1;
}

int flushStream(Rwbl* stream) {
    if (stream == nullptr) return -1;
    if (!attachedRecord("ASIO_FlushStream", stream)) return -1;
    if (!holds(kemoDevInfo[stream->devId].ioInfo, stream) && !holds(asioDevInfo[stream->devId].ioInfo, stream)) {
        // No pass would ever clear the request.
        log::write("ASIO_FlushStream: Error...stream " KEMO_ADDR8 " is not attached to a device\n",
                   log::address(stream));
        return -1;
    }
    const Device d = deviceOf(stream);
    log::write("ASIO_FlushStream: %s (stream = " KEMO_ADDR8 ")\n", d.name, log::address(stream));
    // The transfer callback empties the ring buffer at its next pass and clears the flag.
    base::storeRelease(stream->flushRequest, int32_t{1});
    return 0;
}

int closeAudioStream(Rwbl* stream) {
    if (stream == nullptr) {
        log::write("ASIO_CloseAudioStream: Error...null stream\n");
        return -1;
    }
    if (!attachedRecord("ASIO_CloseAudioStream", stream)) return -1;
    const Device d = deviceOf(stream);
    log::write("ASIO_CloseAudioStream (%s): %s (stream = " KEMO_ADDR8 ")\n", d.tag, d.name, log::address(stream));
    detachEverywhere(stream);
    if (d.streamOpen == 0 || d.paStream == nullptr) {
        log::write("ASIO_CloseAudioStream: Error...Device %s not open\n", d.name);
        return -1;
    }
    // The stream goes on for the other records.
    if (!deviceHasNoRecords(d.ioInfo)) return 0;

    // Last record: closing the stream ends its callback for good.
    const PaError err = backend::closeStream(d.paStream);
    d.streamOpen = 0;
    d.paStream = nullptr;
    if (err == paNoError) return 0;
    logError("ASIO_CloseAudioStream", err, "closing stream");
    return -1;
}

}  // namespace kemo::devices
