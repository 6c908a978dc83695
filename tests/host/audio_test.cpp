// The SDL audio path on SDL's disk driver (it plays into a file at the device's real rate), so
// no sound card is needed: start level, trim policy, stall count, trace lines, no device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host/host_internal.h"
#include "tests/host/test_util.h"

namespace {

class Audio : public testing::Test {
protected:
    std::string dir = make_scratch_dir();
    void open_device(const char *driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
        ASSERT_EQ(SDL_Init(0), 0);
        sdl_audio_open();
    }
    void TearDown() override {
        sdl_audio_close();
        SDL_Quit();
        unsetenv("VT_AUDIO_TRACE");
    }
    // Waits until the started device has taken audio from its queue, as a playing device does.
    static void wait_until_taking(uint32_t queued) {
        SDL_AudioDeviceID d = sdl_audio_state().device;
        for (int i = 0; i < 400 && SDL_GetQueuedAudioSize(d) >= queued; i++) SDL_Delay(5);
        ASSERT_LT(SDL_GetQueuedAudioSize(d), queued);
    }
    static std::vector<stereo_frame> tone(size_t n) {
        std::vector<stereo_frame> v(n);
        for (size_t i = 0; i < n; i++) v[i] = {static_cast<int16_t>(i * 97), static_cast<int16_t>(i * 31)};
        return v;
    }
};

TEST(AudioThresholds, BytesOfTheGrantedFormat) {
    struct { int freq; SDL_AudioFormat format; int channels; double bps; uint32_t trim, aim, start; } cases[] = {
        {55555, AUDIO_S16LSB, 2, 222220, 33333, 17777, 13333},
        {48000, AUDIO_F32LSB, 2, 384000, 57600, 30720, 23040},
        {44100, AUDIO_S16LSB, 6, 529200, 79380, 42336, 31752},
        {22050, AUDIO_U8, 1, 22050, 3307, 1764, 1323},
    };
    for (const auto &c : cases) {
        audio_thresholds t = sdl_audio_thresholds(c.freq, c.format, c.channels);
        EXPECT_EQ(t.bytes_per_second, c.bps);
        EXPECT_EQ(t.trim, c.trim) << c.freq;
        EXPECT_EQ(t.aim, c.aim) << c.freq;
        EXPECT_EQ(t.start, c.start) << c.freq;
    }
}

TEST_F(Audio, PlaybackStartsOnceSixtyMillisecondsAreQueued) {
    open_device("disk");
    sdl_audio_info s = sdl_audio_state();
    ASSERT_NE(s.device, 0u);
    ASSERT_EQ(s.obtained.freq, 55555);  // the disk driver takes the source format unchanged
    EXPECT_EQ(SDL_GetAudioDeviceStatus(s.device), SDL_AUDIO_PAUSED);
    auto frames = tone(939);
    sdl_queue_audio(frames.data(), 0);  // nothing at all happens for an empty call
    EXPECT_EQ(sdl_audio_state().fed_frames, 0);
    for (int call = 1; call <= 4; call++) {
        sdl_queue_audio(frames.data(), frames.size());
        s = sdl_audio_state();
        EXPECT_EQ(s.playback_started, call == 4) << "call " << call;
        // Nothing plays while paused, so every converted byte is still queued.
        if (call < 4) {
            EXPECT_EQ(SDL_GetQueuedAudioSize(s.device), 3756u * call);
        }
    }
    EXPECT_EQ(SDL_GetAudioDeviceStatus(s.device), SDL_AUDIO_PLAYING);
    EXPECT_EQ(s.fed_frames, 4 * 939);
    EXPECT_EQ(s.stall_count, 0);
}

TEST_F(Audio, QueueIsHeldBetweenTheLimitsWhenFedTooFast) {
    // Feed ten times faster than the device plays: every call sees a queue above 150 ms and
    // cuts it back, keeping the newest audio.
    open_device("disk");
    auto frames = tone(939);
    const uint32_t call_bytes = 939 * 4;
    sdl_audio_info s = sdl_audio_state();
    uint32_t max_q = 0, min_after_trim = UINT32_MAX;
    int32_t stalls_seen = 0;
    for (int call = 0; call < 200; call++) {
        sdl_queue_audio(frames.data(), frames.size());
        uint32_t q = SDL_GetQueuedAudioSize(s.device);
        max_q = q > max_q ? q : max_q;
        if (sdl_audio_state().stall_count > stalls_seen) {
            stalls_seen = sdl_audio_state().stall_count;
            min_after_trim = q < min_after_trim ? q : min_after_trim;
        }
        SDL_Delay(call % 10 == 0 ? 2 : 0);
    }
    s = sdl_audio_state();
    RecordProperty("max_queued_bytes", static_cast<int>(max_q));
    RecordProperty("stalls", s.stall_count);
    EXPECT_GT(s.stall_count, 10);
    // Never more than the trim level plus the one call's audio queued after the trim.
    EXPECT_LE(max_q, s.limits.trim + call_bytes);
    // A trim leaves 80 ms (whole frames) plus the call's audio, less what played meanwhile.
    EXPECT_LE(min_after_trim, s.limits.aim + call_bytes);
    EXPECT_GE(min_after_trim, s.limits.aim / 2);
}

TEST_F(Audio, TrimKeepsTheNewestAudio) {
    // A counting signal, queued on a device held paused so nothing is consumed; the call that
    // finds more than 150 ms queued must leave the newest 80 ms (whole frames) followed by its
    // own audio. The disk driver then plays the queue into a file, which shows what was kept.
    open_device("disk");
    sdl_audio_info s = sdl_audio_state();
    std::vector<stereo_frame> ramp(16000);  // 288 ms: room for what plays before the pause
    for (size_t i = 0; i < ramp.size(); i++) ramp[i] = {static_cast<int16_t>(i + 1), static_cast<int16_t>(-(int)i)};
    sdl_queue_audio(ramp.data(), 10);       // starts nothing yet: below 60 ms
    SDL_ClearQueuedAudio(s.device);
    sdl_queue_audio(ramp.data(), ramp.size());  // starts playback: pause it once it plays
    wait_until_taking(64000);
    SDL_PauseAudioDevice(s.device, 1);
    SDL_Delay(50);
    uint32_t before = SDL_GetQueuedAudioSize(s.device);
    ASSERT_GT(before, s.limits.trim);
    sdl_queue_audio(ramp.data(), 10);
    EXPECT_EQ(sdl_audio_state().device_taking, 1);
    EXPECT_EQ(sdl_audio_state().stall_count, 1);
    const uint32_t kept = s.limits.aim / 4 * 4;  // 17,776 bytes: 4,444 frames
    ASSERT_EQ(SDL_GetQueuedAudioSize(s.device), kept + 40);
    SDL_PauseAudioDevice(s.device, 0);
    for (int i = 0; i < 200 && SDL_GetQueuedAudioSize(s.device) > 0; i++) SDL_Delay(5);
    SDL_Delay(60);
    sdl_audio_close();  // flushes and closes the driver's file
    std::string raw = read_file(dir + "/out.raw");
    const char *r = reinterpret_cast<const char *>(ramp.data());
    std::string newest(r + 4 * 16000 - kept, kept), older(r + 4 * 16000 - kept - 4, 4);
    size_t at = raw.rfind(newest);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(raw.substr(at + kept, 40), std::string(r, 40));  // then the new call's frames
    EXPECT_NE(raw.substr(at - 4, 4), older);                   // and nothing older just before
}

TEST_F(Audio, TrimOnlyAboveOneHundredFiftyMilliseconds) {
    // The device is started by a first feed and plays, then is held paused so the queue stays
    // as set here.
    open_device("disk");
    sdl_audio_info s = sdl_audio_state();
    ASSERT_EQ(s.limits.trim, 33333u);
    auto frames = tone(5000);
    sdl_queue_audio(frames.data(), frames.size());
    wait_until_taking(20000);
    sdl_queue_audio(frames.data(), 1);
    ASSERT_EQ(sdl_audio_state().device_taking, 1);
    SDL_PauseAudioDevice(s.device, 1);
    std::vector<uint8_t> silence(40000);
    struct { uint32_t queued; int trimmed; uint32_t after; } cases[] = {
        {33333, 0, 33333 + 4},
        {33334, 1, 17776 + 4},  // the newest 80 ms in whole frames, then the call's frame
    };
    for (const auto &c : cases) {
        SDL_ClearQueuedAudio(s.device);
        SDL_QueueAudio(s.device, silence.data(), c.queued);
        int32_t stalls = sdl_audio_state().stall_count;
        sdl_queue_audio(frames.data(), 1);
        EXPECT_EQ(sdl_audio_state().stall_count - stalls, c.trimmed) << c.queued;
        EXPECT_EQ(SDL_GetQueuedAudioSize(s.device), c.after) << c.queued;
    }
}

TEST_F(Audio, DeviceFramesThatDoNotDivideTheWorkBufferStillDrain) {
    // A read from the stream must be whole device frames; with 12- or 24-byte frames a read of
    // the whole 16 KB work buffer is refused, and the audio must still reach the device.
    struct { int freq; SDL_AudioFormat format; int channels; } cases[] = {
        {48000, AUDIO_F32LSB, 6}, {48000, AUDIO_S16LSB, 6}, {44100, AUDIO_F32LSB, 3}};
    auto frames = tone(3000);  // 54 ms: more than 16 KB in each of these formats, below the start level
    for (const auto &c : cases) {
        SCOPED_TRACE(c.channels);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
        ASSERT_EQ(SDL_Init(0), 0);
        sdl_audio_open_requesting(c.freq, c.format, c.channels);
        sdl_audio_info s = sdl_audio_state();
        ASSERT_NE(s.device, 0u);
        ASSERT_EQ(s.obtained.channels, c.channels);
        ASSERT_EQ(s.obtained.format, c.format);
        // What SDL's converter makes available from this audio: all of it must be queued.
        SDL_AudioStream *reference = SDL_NewAudioStream(AUDIO_S16LSB, 2, 55555, c.format, c.channels, c.freq);
        ASSERT_NE(reference, nullptr);
        ASSERT_EQ(SDL_AudioStreamPut(reference, frames.data(), static_cast<int>(frames.size() * 4)), 0);
        const int converted = SDL_AudioStreamAvailable(reference);
        SDL_FreeAudioStream(reference);
        ASSERT_GT(converted, 16384);
        sdl_queue_audio(frames.data(), frames.size());
        EXPECT_EQ(SDL_GetQueuedAudioSize(s.device), static_cast<uint32_t>(converted));
        EXPECT_EQ(sdl_audio_state().playback_started, 0);
        sdl_audio_close();
        SDL_Quit();
    }
}

TEST_F(Audio, DeviceThatTakesNothingAtFirstStartsOnTheNewestAudio) {
    // The disk driver sleeps this long after each buffer of 1,024 frames, and the first sleep
    // begins while the device is still paused: once started, it takes nothing for a while, as
    // a PulseAudio server may. A counting signal is fed faster than real time meanwhile: no
    // trim is counted, the queue stays at the start level plus one call, and what the device
    // plays first is the newest 60 ms queued before it began, going on without a gap.
    setenv("SDL_DISKAUDIODELAY", "250", 1);
    setenv("VT_AUDIO_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    open_device("disk");
    unsetenv("SDL_DISKAUDIODELAY");
    sdl_audio_info s = sdl_audio_state();
    ASSERT_EQ(s.obtained.freq, 55555);
    const int per_call = 939, most_calls = 300;
    std::vector<stereo_frame> count(static_cast<size_t>(most_calls) * per_call);
    for (size_t i = 0; i < count.size(); i++)
        count[i] = {static_cast<int16_t>((i + 1) & 0x7FFF), static_cast<int16_t>((i + 1) >> 15)};
    auto value = [](stereo_frame f) { return static_cast<int>(f.right) << 15 | f.left; };
    const uint32_t call_bytes = per_call * 4, start = s.limits.start / 4 * 4;
    uint32_t max_q = 0;
    int calls = 0;
    for (; calls < most_calls && !sdl_audio_state().device_taking; calls++) {
        sdl_queue_audio(count.data() + calls * per_call, per_call);
        uint32_t q = SDL_GetQueuedAudioSize(s.device);
        max_q = q > max_q ? q : max_q;
        SDL_Delay(10);
    }
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(sdl_audio_state().device_taking, 1);
    EXPECT_GE(calls, 8);  // it took nothing for a while
    EXPECT_EQ(sdl_audio_state().stall_count, 0);
    EXPECT_LE(max_q, start + call_bytes);
    EXPECT_EQ(count_of(err, "[audio-sdl] device took its first audio at "), 1) << err;
    // Let it play what is queued (a buffer every 250 ms), then read what it played.
    for (int i = 0; i < 300 && SDL_GetQueuedAudioSize(s.device) > 0; i++) SDL_Delay(10);
    SDL_Delay(300);
    sdl_audio_close();
    std::string raw = read_file(dir + "/out.raw");
    const auto *played = reinterpret_cast<const stereo_frame *>(raw.data());
    const size_t n = raw.size() / 4;
    size_t first = 0;
    while (first < n && value(played[first]) == 0) first++;  // the silence played while paused
    ASSERT_LT(first, n);
    // The last call that held the queue was the one before the call that saw the device take.
    const int newest = (calls - 2) * per_call;
    EXPECT_NEAR(value(played[first]), newest + 1 - static_cast<int>(start / 4), per_call) << calls;
    size_t run = 1;
    while (first + run < n && value(played[first + run]) == value(played[first + run - 1]) + 1) run++;
    EXPECT_GE(run, start / 4 + per_call) << "what was queued plays without a gap";
}

TEST_F(Audio, TraceLines) {
    setenv("VT_AUDIO_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    open_device("disk");
    auto frames = tone(939);
    for (int i = 0; i < 60; i++) sdl_queue_audio(frames.data(), frames.size());  // 56,340 frames
    std::string err = testing::internal::GetCapturedStderr();
    // (The disk driver announces itself on standard error too.)
    EXPECT_EQ(count_of(err, "[audio-sdl] device 55555 Hz, 2 ch, 16-bit, 1024-sample chunks; source 55555 Hz stereo\n"),
              1) << err;
    // One queue line, in the call that crossed 55,555 fed frames (the 60th: 56,340).
    EXPECT_EQ(count_of(err, "[audio-sdl] fed "), 1) << err;
    EXPECT_NE(err.find("[audio-sdl] fed 56340 frames, queued "), std::string::npos) << err;
}

TEST_F(Audio, NoDeviceWarnsAndStaysSilent) {
    testing::internal::CaptureStderr();
    open_device("no-such-driver");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("warning: no sound: ", 0), 0u) << err;
    EXPECT_EQ(count_of(err, "\n"), 1);
    auto frames = tone(939);
    sdl_queue_audio(frames.data(), frames.size());
    EXPECT_EQ(sdl_audio_state().device, 0u);
    EXPECT_EQ(sdl_audio_state().fed_frames, 0);
}

}  // namespace
