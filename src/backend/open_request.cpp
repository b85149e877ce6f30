/*
 * Validates an open request and translates it into the per-side form drivers read.
 * checkOpenRequest runs checkSide on the input, then on the output, and the first error ends the
 * check, so a refused request may be left partly filled. Rate, buffer size and flags are not
 * touched here.
 */
#include "backend/open_request.h"

#include "backend/backend.h"

namespace kemo::backend {
namespace {

PaError checkSide(const PaStreamParameters& p, bool input, ChannelCountOf channelCount, SideRequest& side) {
    const int deviceChannels = channelCount(p.device, input);
    if (deviceChannels < 0) return paInvalidDevice;
    if (p.channelCount <= 0 || p.channelCount > deviceChannels) return paInvalidChannelCount;

    // The side keeps a pointer to the caller's parameters, not a copy, so they must outlive its
    // use.
    side.parameters = &p;
    side.device = p.device;
    side.channels = p.channelCount;
    side.format = p.sampleFormat;
    side.selectors.resize(static_cast<std::size_t>(p.channelCount));
    // Each stream channel starts on the device channel of the same number, which stands unless
    // selectors replace it below.
    for (int i = 0; i < p.channelCount; ++i) side.selectors[static_cast<std::size_t>(i)] = i;

    if (p.hostApiSpecificStreamInfo == nullptr) return paNoError;
    const auto* info = static_cast<const AsioStreamInfo*>(p.hostApiSpecificStreamInfo);
    if (info->size != sizeof(AsioStreamInfo) || info->hostApiType != paASIO || info->version != kAsioStreamInfoVersion)
        return paIncompatibleHostApiSpecificStreamInfo;
    if ((info->flags & kAsioUseChannelSelectors) == 0) return paNoError;
    if (info->channelSelectors == nullptr) return paIncompatibleHostApiSpecificStreamInfo;
    // Selectors may come in any order and may repeat: with two channels on an 8-channel device,
    // {5, 2} puts stream channel 0 on device channel 5, while {8, 0} is refused.
    for (int i = 0; i < p.channelCount; ++i) {
        const int selector = info->channelSelectors[i];
        if (selector < 0 || selector >= deviceChannels) return paInvalidChannelCount;
        side.selectors[static_cast<std::size_t>(i)] = selector;
    }
    return paNoError;
}

}  // namespace

PaError checkOpenRequest(const PaStreamParameters* input, const PaStreamParameters* output, ChannelCountOf channelCount,
                         OpenRequest& request) {
    if (input == nullptr && output == nullptr) return paInvalidDevice;
    if (input != nullptr) {
        if (PaError e = checkSide(*input, true, channelCount, request.input); e != paNoError) return e;
    }
    if (output != nullptr) {
        if (PaError e = checkSide(*output, false, channelCount, request.output); e != paNoError) return e;
    }
    return paNoError;
}

}  // namespace kemo::backend
