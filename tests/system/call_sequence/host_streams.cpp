// The host's stream calls on any record, closed ones included, and the
// records that a close hands back to the host.
#include "host.h"

namespace kemo::test::call_sequence {

void Host::streamCall() {
    Record* r = chance(95) ? anyRecord() : nullptr;
    Rwbl* rwbl = r ? r->rwbl.get() : nullptr;
    switch (pick(5)) {
    case 0:
        enter("ASIO_StartStream");
        ASIO_StartStream(rwbl);
        break;
    case 1:
        enter("ASIO_StreamActive");
        ASIO_StreamActive(rwbl);
        break;
    case 2:
        enter("ASIO_AbortStream");
        ASIO_AbortStream(rwbl);
        break;
    case 3:
        enter("ASIO_FlushStream");
        // An accepted flush empties the ring buffer: frames start afresh after it.
        if (ASIO_FlushStream(rwbl) == 0 && r != nullptr) r->partial.clear();
        break;
    default:
        if (r == nullptr) break;
        enter("ASIO_CloseAudioStream");
        ASIO_CloseAudioStream(rwbl);
        closeRecord(*r, "ASIO_CloseAudioStream");
        return;
    }
    // A closed record handed to a call again may be read (and a flush
    // may mark it) during the call; the promise holds from its return.
    if (r != nullptr && r->closed) r->copy();
}

void Host::closeRecord(Record& r, const char* by) {
    if (r.closed) {
        r.copy();
        return;
    }
    r.closed = true;
    r.closedBy = by;
    r.quarantine = 3 + pick(40);
    r.copy();
}

}  // namespace kemo::test::call_sequence
