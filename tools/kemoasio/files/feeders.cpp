/*
 * Splits a reader's interleaved frames into one queue per output pair, and joins frames arriving
 * pair by pair into whole interleaved blocks. The queues hold what one pair has ahead of the
 * others, so pairs may be served in uneven amounts.
 */
#include "files/feeders.h"

#include <algorithm>
#include <utility>

namespace kemoasio_tool {

FilePairs::FilePairs(AudioReader& reader, std::vector<int> map)
    : reader_(reader), map_(std::move(map)), queues_(map_.size() / 2) {}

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
        // A negative entry gives silence and a channel may repeat: map {0, 0, -1, 1} puts channel
        // 0 on both sides of pair 0.
        for (size_t out = 0; out < map_.size(); ++out)
            queues_[out / 2].push_back(map_[out] < 0 ? int16_t{0} : frame[map_[out]]);
    }
    return true;
}

int64_t FilePairs::produce(size_t pair, int16_t* frames, int64_t max) {
    auto& queue = queues_[pair];
    // Each read feeds every pair's queue, so a pair not asked for keeps growing. Fewer than max
    // frames come back only once the reader has ended.
    while (static_cast<int64_t>(queue.size() / 2) < max && readMore(std::max<int64_t>(max, 4096))) {
    }
    const int64_t count = std::min<int64_t>(max, static_cast<int64_t>(queue.size() / 2));
    std::copy_n(queue.begin(), count * 2, frames);
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count * 2));
    return count;
}

PairJoiner::PairJoiner(Write write, size_t pairs, int width)
    : write_(std::move(write)), width_(static_cast<size_t>(width)), queues_(pairs) {}

void PairJoiner::add(size_t pair, const int32_t* frames, int64_t count) {
    queues_[pair].insert(queues_[pair].end(), frames, frames + count * static_cast<int64_t>(width_));
    flush();
}

void PairJoiner::flush() {
    size_t ready = SIZE_MAX;
    for (const auto& q : queues_) ready = std::min(ready, q.size() / width_);
    // SIZE_MAX is left when there are no pairs.
    if (ready == 0 || ready == SIZE_MAX) return;
    const size_t frameWidth = queues_.size() * width_;
    block_.resize(ready * frameWidth);
    for (size_t k = 0; k < queues_.size(); ++k) {
        auto& q = queues_[k];
        // With two pairs of width 2, frame 1 of pair 1 starts at 1 * 4 + 1 * 2 = 6.
        for (size_t f = 0; f < ready; ++f)
            for (size_t c = 0; c < width_; ++c) block_[f * frameWidth + k * width_ + c] = q[f * width_ + c];
        q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(ready * width_));
    }
    write_(block_.data(), static_cast<int64_t>(ready));
}

// The slowest pair's queue is empty after a flush, so the longest queue counts the frames still
// lacking a partner.
int64_t PairJoiner::leftOut() const {
    size_t most = 0;
    for (const auto& q : queues_) most = std::max(most, q.size() / width_);
    return static_cast<int64_t>(most);
}

}  // namespace kemoasio_tool
