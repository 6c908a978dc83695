// Sound through an SDL device in queue mode: no code of ours runs on SDL's audio thread. An
// SDL audio stream converts 55,555 Hz 16-bit stereo into whatever the device granted; we move
// the converted bytes into the device queue and keep its latency between 60 and 150 ms.
//
// SDL cannot take bytes back out of a playback queue (SDL_DequeueAudio only serves capture
// devices), so a trim clears the queue and queues again the newest 80 ms, which we keep in a
// copy of the bytes most recently queued. The queue keeps its freshest audio and loses the
// backlog, which is what the trim is for.
//
// A device may take nothing for a while after it is started (a PulseAudio server: 0.3 s to 2 s
// on a null sink), and the trims made then went on, one every few frames, until it did. Until
// the queue is seen to shrink between two calls, nothing has been heard, so the backlog is
// dropped quietly instead: the device starts on the newest 60 ms, as one that takes audio at
// once does, and the 150 ms trims, each a skip in what is heard, are left for a device that
// plays.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_internal.h"

namespace {
constexpr int source_rate = 55555;

SDL_AudioDeviceID audio_device = 0;
SDL_AudioStream *audio_stream = nullptr;
SDL_AudioSpec obtained_spec{};
audio_thresholds limits{};
int64_t fed_frames = 0;
int64_t max_queued = 0;
int32_t stall_count = 0;
int playback_started = 0;
int device_taking = 0;          // the queue has shrunk between two calls: the device plays
uint32_t queued_after_last = 0;  // the queue at the end of the previous call
int64_t dropped_unheard = 0;     // bytes dropped before the device took any audio
int sdl_audio_trace = 0;
uint8_t work[16384];
// Bytes asked of the stream per read: the work buffer in whole device frames. SDL refuses a
// read of part of a frame, and 16,384 is not a multiple of every frame size (6 channels of
// 16 or 32 bits), so asking for the whole buffer would stop the draining for good.
int read_size = sizeof work;

// The newest queued bytes, a ring of `tail_size` bytes (80 ms, whole device frames).
uint8_t *tail = nullptr;
uint32_t tail_size = 0, tail_pos = 0, tail_fill = 0;
uint32_t start_size = 0;  // the 60 ms start level in whole device frames

void remember(const uint8_t *p, uint32_t n) {
    if (!tail_size) return;
    if (n >= tail_size) {
        memcpy(tail, p + (n - tail_size), tail_size);
        tail_pos = 0;
        tail_fill = tail_size;
        return;
    }
    uint32_t first = tail_size - tail_pos < n ? tail_size - tail_pos : n;
    memcpy(tail + tail_pos, p, first);
    memcpy(tail, p + first, n - first);
    tail_pos = (tail_pos + n) % tail_size;
    tail_fill = tail_fill + n > tail_size ? tail_size : tail_fill + n;
}

int queue(const uint8_t *p, uint32_t n) {
    if (SDL_QueueAudio(audio_device, p, n) != 0) return -1;
    remember(p, n);
    return 0;
}

// Leaves the newest `keep` bytes (at most the ring's 80 ms) in the device queue.
void trim_to_newest(uint32_t keep) {
    SDL_ClearQueuedAudio(audio_device);
    uint32_t n = keep < tail_fill ? keep : tail_fill;
    if (!n) return;
    uint32_t start = (tail_pos + tail_size - n) % tail_size;
    uint32_t first = tail_size - start < n ? tail_size - start : n;
    // Straight from the ring into SDL's queue; the ring itself is left as it was, since the
    // bytes it holds are still the newest ones queued.
    SDL_QueueAudio(audio_device, tail + start, first);
    if (n > first) SDL_QueueAudio(audio_device, tail, n - first);
}
}  // namespace

audio_thresholds sdl_audio_thresholds(int freq, SDL_AudioFormat format, int channels) {
    int frame_bytes = SDL_AUDIO_BITSIZE(format) / 8 * channels;
    double bps = static_cast<double>(freq) * frame_bytes;
    return {bps, static_cast<uint32_t>(bps * 0.15), static_cast<uint32_t>(bps * 0.08),
            static_cast<uint32_t>(bps * 0.06)};
}

void sdl_audio_open() { sdl_audio_open_requesting(source_rate, AUDIO_S16LSB, 2); }

void sdl_audio_open_requesting(int freq, SDL_AudioFormat format, int channels) {
    SDL_AudioSpec want{};
    want.freq = freq;
    want.format = format;
    want.channels = static_cast<uint8_t>(channels);
    want.samples = 1024;
    want.callback = nullptr;
    audio_device = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
        audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &obtained_spec,
                                           SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                                               SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (!audio_device) {
        fprintf(stderr, "warning: no sound: %s\n", SDL_GetError());
    } else {
        audio_stream = SDL_NewAudioStream(AUDIO_S16LSB, 2, source_rate, obtained_spec.format,
                                          obtained_spec.channels, obtained_spec.freq);
        if (!audio_stream) {
            fprintf(stderr, "warning: no sound: %s\n", SDL_GetError());
            SDL_CloseAudioDevice(audio_device);
            audio_device = 0;
        }
    }
    fed_frames = max_queued = 0;
    stall_count = 0;
    playback_started = 0;
    device_taking = 0;
    queued_after_last = 0;
    dropped_unheard = 0;
    if (audio_device) {
        limits = sdl_audio_thresholds(obtained_spec.freq, obtained_spec.format, obtained_spec.channels);
        uint32_t frame_bytes = SDL_AUDIO_BITSIZE(obtained_spec.format) / 8 * obtained_spec.channels;
        tail_size = frame_bytes ? limits.aim / frame_bytes * frame_bytes : 0;
        start_size = frame_bytes ? limits.start / frame_bytes * frame_bytes : 0;
        read_size = frame_bytes ? static_cast<int>(sizeof work / frame_bytes * frame_bytes) : 0;
        tail = tail_size ? static_cast<uint8_t *>(malloc(tail_size)) : nullptr;
        if (!tail) tail_size = 0;  // then a trim can only clear the queue
        tail_pos = tail_fill = 0;
    }
    sdl_audio_trace = getenv("VT_AUDIO_TRACE") != nullptr;
    if (sdl_audio_trace && audio_device) {
        fprintf(stderr, "[audio-sdl] device %d Hz, %d ch, %d-bit, %u-sample chunks; source %d Hz stereo\n",
                obtained_spec.freq, obtained_spec.channels, obtained_spec.format & 0xFF,
                static_cast<unsigned>(obtained_spec.samples), source_rate);
        fflush(stderr);
    }
}

void sdl_queue_audio(const stereo_frame *frames, uint64_t count) {
    if (!audio_device || count == 0 || !audio_stream) return;
    // The stream takes an int byte count; a frame's audio is a few thousand frames, but stay safe.
    for (uint64_t done = 0; done < count;) {
        uint64_t piece = count - done < (1u << 20) ? count - done : (1u << 20);
        if (SDL_AudioStreamPut(audio_stream, frames + done, static_cast<int>(piece * 4)) != 0) return;
        done += piece;
        fed_frames += static_cast<int64_t>(piece);
    }

    uint32_t q = SDL_GetQueuedAudioSize(audio_device);
    if (playback_started && !device_taking && q < queued_after_last) {
        device_taking = 1;
        if (sdl_audio_trace)
            fprintf(stderr, "[audio-sdl] device took its first audio at %lld frames fed; %.1f ms dropped unheard "
                            "before\n", static_cast<long long>(fed_frames),
                    dropped_unheard * 1000.0 / limits.bytes_per_second);
    }
    if (device_taking && q > limits.trim) {
        trim_to_newest(tail_size);
        stall_count++;
    } else if (playback_started && !device_taking && q > limits.start) {
        trim_to_newest(start_size);
        dropped_unheard += q - SDL_GetQueuedAudioSize(audio_device);
    }

    int available = SDL_AudioStreamAvailable(audio_stream);
    while (available > 0) {
        int want = available < read_size ? available : read_size;
        int got = SDL_AudioStreamGet(audio_stream, work, want);
        if (got <= 0) break;
        if (queue(work, static_cast<uint32_t>(got)) != 0) break;
        available -= got;
    }

    queued_after_last = SDL_GetQueuedAudioSize(audio_device);
    if (!playback_started && queued_after_last >= limits.start) {
        SDL_PauseAudioDevice(audio_device, 0);
        playback_started = 1;
    }

    if (sdl_audio_trace) {
        int64_t s = queued_after_last;
        if (s > max_queued) max_queued = s;
        if (static_cast<uint64_t>(fed_frames % source_rate) < count)
            fprintf(stderr, "[audio-sdl] fed %lld frames, queued %.1f ms, max %.1f ms, stalls %d\n",
                    static_cast<long long>(fed_frames), s * 1000.0 / limits.bytes_per_second,
                    max_queued * 1000.0 / limits.bytes_per_second, stall_count);
    }
}

void sdl_audio_close() {
    if (audio_stream) SDL_FreeAudioStream(audio_stream);
    audio_stream = nullptr;
    if (audio_device) SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
    free(tail);
    tail = nullptr;
    tail_size = tail_pos = tail_fill = 0;
}

sdl_audio_info sdl_audio_state() {
    return {audio_device, obtained_spec, limits, fed_frames, stall_count, playback_started, device_taking};
}
