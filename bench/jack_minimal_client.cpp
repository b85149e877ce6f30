// The smallest JACK client that does what `kemoasio record --play` does on a
// JACK device: 8 inputs recorded into a 32-bit WAV file and 8 outputs played
// from a file, through a ring buffer each way (jack_ringbuffer) and a disk
// thread, the way JACK's own example recorder (jack_rec) is built: the
// process callback moves the samples and wakes the disk thread with a
// condition variable when the thread is waiting for it (a trylock, so that
// the callback never blocks). scripts/bench compares the CPU time of the
// tool with this client's over the same run on a dummy JACK server.
//   jack_minimal_client --seconds S --play in.wav --output take.wav [--name NAME]
// The server is JACK's default one (JACK_DEFAULT_SERVER); the client's
// ports are connected to system:capture_1..8 and system:playback_1..8.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <vector>

#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <sndfile.h>

namespace {

constexpr size_t kChannels = 8;
constexpr size_t kFrameBytes = kChannels * sizeof(float);
// As the tool's rings: about 1.4 s of input, 0.7 s of output.
constexpr size_t kInputRingFrames = 65536;
constexpr size_t kOutputRingFrames = 32768;

struct Client {
    jack_client_t* client = nullptr;
    jack_port_t* in[kChannels] = {};
    jack_port_t* out[kChannels] = {};
    jack_ringbuffer_t* inRing = nullptr;
    jack_ringbuffer_t* outRing = nullptr;
    std::vector<float> inFrames;   // the callback's interleaving buffer
    std::vector<float> outFrames;  // and de-interleaving buffer
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t ready = PTHREAD_COND_INITIALIZER;
    std::atomic<long> overruns{0};
    std::atomic<long> underruns{0};
};

int process(jack_nframes_t frames, void* arg) {
    Client& c = *static_cast<Client*>(arg);
    const size_t bytes = frames * kFrameBytes;
    if (bytes > c.inFrames.size() * sizeof(float)) return 0;
    if (jack_ringbuffer_write_space(c.inRing) >= bytes) {
        for (size_t ch = 0; ch < kChannels; ++ch) {
            const auto* samples = static_cast<const float*>(jack_port_get_buffer(c.in[ch], frames));
            for (jack_nframes_t n = 0; n < frames; ++n) c.inFrames[size_t{n} * kChannels + ch] = samples[n];
        }
        jack_ringbuffer_write(c.inRing, reinterpret_cast<const char*>(c.inFrames.data()), bytes);
    } else {
        c.overruns.fetch_add(1, std::memory_order_relaxed);
    }
    const bool full = jack_ringbuffer_read_space(c.outRing) >= bytes;
    if (full)
        jack_ringbuffer_read(c.outRing, reinterpret_cast<char*>(c.outFrames.data()), bytes);
    else
        c.underruns.fetch_add(1, std::memory_order_relaxed);
    for (size_t ch = 0; ch < kChannels; ++ch) {
        auto* samples = static_cast<float*>(jack_port_get_buffer(c.out[ch], frames));
        for (jack_nframes_t n = 0; n < frames; ++n) samples[n] = full ? c.outFrames[size_t{n} * kChannels + ch] : 0.0f;
    }
    if (pthread_mutex_trylock(&c.lock) == 0) {
        pthread_cond_signal(&c.ready);
        pthread_mutex_unlock(&c.lock);
    }
    return 0;
}

// Tops the output ring up from the file (silence after its end).
void fillOutput(Client& c, SNDFILE* play, std::vector<float>& block) {
    size_t frames = jack_ringbuffer_write_space(c.outRing) / kFrameBytes;
    while (frames > 0) {
        const size_t chunk = std::min(frames, block.size() / kChannels);
        sf_count_t got = play ? sf_readf_float(play, block.data(), static_cast<sf_count_t>(chunk)) : 0;
        if (got <= 0) {
            std::fill(block.begin(), block.end(), 0.0f);
            got = static_cast<sf_count_t>(chunk);
        }
        jack_ringbuffer_write(c.outRing, reinterpret_cast<const char*>(block.data()),
                              static_cast<size_t>(got) * kFrameBytes);
        frames -= static_cast<size_t>(got);
    }
}

bool connectPorts(Client& c) {
    for (size_t ch = 0; ch < kChannels; ++ch) {
        const std::string k = std::to_string(ch + 1);
        if (jack_connect(c.client, ("system:capture_" + k).c_str(), jack_port_name(c.in[ch])) != 0 ||
            jack_connect(c.client, jack_port_name(c.out[ch]), ("system:playback_" + k).c_str()) != 0)
            return false;
    }
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "jack_minimal_client: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    std::string playPath, outputPath = "take.wav", name = "kemo-minimal-client";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (option == "--play")
            playPath = argv[i + 1];
        else if (option == "--output")
            outputPath = argv[i + 1];
        else if (option == "--name")
            name = argv[i + 1];
        else
            return fail("unknown option " + option);
    }

    SF_INFO playInfo{};
    SNDFILE* play = playPath.empty() ? nullptr : sf_open(playPath.c_str(), SFM_READ, &playInfo);
    if (!playPath.empty() && (!play || playInfo.channels != static_cast<int>(kChannels)))
        return fail("cannot read '" + playPath + "' as an 8-channel file");
    SF_INFO recordInfo{};
    recordInfo.samplerate = 48000;
    recordInfo.channels = static_cast<int>(kChannels);
    recordInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_32;
    SNDFILE* record = sf_open(outputPath.c_str(), SFM_WRITE, &recordInfo);
    if (!record) return fail("cannot create '" + outputPath + "': " + sf_strerror(nullptr));

    Client c;
    jack_status_t status{};
    c.client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!c.client) return fail("no JACK server (status " + std::to_string(static_cast<int>(status)) + ")");
    if (jack_get_sample_rate(c.client) != 48000) return fail("the server does not run at 48000 Hz");
    for (size_t ch = 0; ch < kChannels; ++ch) {
        const std::string k = std::to_string(ch + 1);
        c.in[ch] = jack_port_register(c.client, ("in_" + k).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        c.out[ch] = jack_port_register(c.client, ("out_" + k).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!c.in[ch] || !c.out[ch]) return fail("cannot register the ports");
    }
    const size_t maxFrames = jack_get_buffer_size(c.client);
    c.inFrames.resize(maxFrames * kChannels);
    c.outFrames.resize(maxFrames * kChannels);
    c.inRing = jack_ringbuffer_create(kInputRingFrames * kFrameBytes);
    c.outRing = jack_ringbuffer_create(kOutputRingFrames * kFrameBytes);
    std::vector<float> block(4096 * kChannels);
    fillOutput(c, play, block);
    jack_set_process_callback(c.client, process, &c);

    // The disk thread is this one: it waits for the callback's signal with
    // the lock held, so that the callback's trylock succeeds only then.
    pthread_mutex_lock(&c.lock);
    if (jack_activate(c.client) != 0) return fail("cannot activate the client");
    if (!connectPorts(c)) return fail("cannot connect to system:capture_N and system:playback_N");
    const auto wanted = static_cast<sf_count_t>(seconds * 48000);
    sf_count_t recorded = 0;
    std::vector<float> frames(kInputRingFrames * kChannels);
    while (recorded < wanted) {
        pthread_cond_wait(&c.ready, &c.lock);
        size_t available = jack_ringbuffer_read_space(c.inRing) / kFrameBytes;
        available = std::min(available, static_cast<size_t>(wanted - recorded));
        if (available > 0) {
            jack_ringbuffer_read(c.inRing, reinterpret_cast<char*>(frames.data()), available * kFrameBytes);
            sf_writef_float(record, frames.data(), static_cast<sf_count_t>(available));
            recorded += static_cast<sf_count_t>(available);
        }
        fillOutput(c, play, block);
    }
    pthread_mutex_unlock(&c.lock);
    jack_deactivate(c.client);
    jack_client_close(c.client);
    sf_close(record);
    if (play) sf_close(play);
    jack_ringbuffer_free(c.inRing);
    jack_ringbuffer_free(c.outRing);
    std::fprintf(stderr, "jack_minimal_client: recorded %lld frames, overruns %ld, underruns %ld\n",
                 static_cast<long long>(recorded), c.overruns.load(), c.underruns.load());
    return 0;
}
