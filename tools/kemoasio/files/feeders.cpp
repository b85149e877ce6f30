#include "files/feeders.h"

#include <algorithm>
#include <utility>

namespace kemoasio_tool {

FilePairs::FilePairs(AudioReader& reader, size_t pairs) : reader_(reader), queues_(pairs) {}

bool FilePairs::readMore(int64_t frames) {
    if (ended_) return false;
    const int channels = reader_.channels();
    block_.resize(static_cast<size_t>(frames * channels));
    const int64_t got = reader_.read(block_.data(), frames);
    if (got <= 0) {
        ended_ = true;
        return false;
    }
    for (int64_t f = 0; f < got; ++f) {
        const int16_t* frame = block_.data() + f * channels;
        for (size_t k = 0; k < queues_.size(); ++k) {
            // A mono file plays on both channels of its pair; the last pair
            // of a file with an odd number of channels has silence on its right.
            const size_t first = 2 * k;
            const int16_t left = channels == 1 ? frame[0] : frame[first];
            const int16_t right = channels == 1                               ? frame[0]
                                  : first + 1 < static_cast<size_t>(channels) ? frame[first + 1]
                                                                              : int16_t{0};
            queues_[k].push_back(left);
            queues_[k].push_back(right);
        }
    }
    return true;
}

int64_t FilePairs::produce(size_t pair, int16_t* frames, int64_t max) {
    auto& queue = queues_[pair];
    while (static_cast<int64_t>(queue.size() / 2) < max && readMore(std::max<int64_t>(max, 4096))) {
    }
    const int64_t count = std::min<int64_t>(max, static_cast<int64_t>(queue.size() / 2));
    std::copy_n(queue.begin(), count * 2, frames);
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count * 2));
    return count;
}

PairJoiner::PairJoiner(Write write, size_t pairs) : write_(std::move(write)), queues_(pairs) {}

void PairJoiner::add(size_t pair, const int32_t* frames, int64_t count) {
    queues_[pair].insert(queues_[pair].end(), frames, frames + count * 2);
    flush();
}

void PairJoiner::flush() {
    size_t ready = SIZE_MAX;
    for (const auto& q : queues_) ready = std::min(ready, q.size() / 2);
    if (ready == 0 || ready == SIZE_MAX) return;
    const size_t pairs = queues_.size();
    block_.resize(ready * pairs * 2);
    for (size_t k = 0; k < pairs; ++k) {
        auto& q = queues_[k];
        for (size_t f = 0; f < ready; ++f) {
            block_[f * pairs * 2 + 2 * k] = q[2 * f];
            block_[f * pairs * 2 + 2 * k + 1] = q[2 * f + 1];
        }
        q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(ready * 2));
    }
    write_(block_.data(), static_cast<int64_t>(ready));
}

int64_t PairJoiner::leftOut() const {
    size_t most = 0;
    for (const auto& q : queues_) most = std::max(most, q.size() / 2);
    return static_cast<int64_t>(most);
}

}  // namespace kemoasio_tool
