// The smallest ASIO host: loads a registered ASIO driver by its COM class,
// opens 8 input and 8 output channels of 256 frames at 48000 Hz and runs
// it, with a buffer switch that does nothing or that copies the driver's
// buffers plainly, for the ASIO path benchmark's two reference figures.
#pragma once

namespace kemo::asio_bench {

enum class SwitchWork {
    Nothing,    // returns at once: what the driver's switch costs by itself
    PlainCopy,  // copies every input channel's buffer out and every output channel's buffer in
};

// Runs the driver registered under HKEY_LOCAL_MACHINE\SOFTWARE\ASIO with
// the description `driverName` for `milliseconds`. False, with a line on
// stderr, when the driver cannot be loaded or run.
bool runRawHost(const char* driverName, SwitchWork work, unsigned milliseconds);

}  // namespace kemo::asio_bench
