// Chip level: the host hooks, timers and status, and reset back to power-on.
#include "adpcm_codec.h"
#include "rig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(ChipTimers, HostHooksSeeTimerStartsStopsAndTheInterruptLine)
{
    rig r;
    r.host.timers.clear();
    r.write(0, 0x24, 0xFF);
    r.write(0, 0x25, 0x03);
    r.write(0, 0x26, 0xFF);
    r.write(0, 0x27, 0x05);  // run A with its flag enabled
    r.write(0, 0x27, 0x07);  // and B; A keeps running
    r.write(0, 0x27, 0x00);
    const std::vector<std::pair<uint32_t, int32_t>> expect = {{0, 144}, {1, 2304}, {0, -1}, {1, -1}};
    ASSERT_EQ(r.host.timers.size(), expect.size());
    for (size_t i = 0; i < expect.size(); i++) {
        EXPECT_EQ(r.host.timers[i].timer, expect[i].first);
        EXPECT_EQ(r.host.timers[i].clocks, expect[i].second);
    }
    // NA = 0 and NB = 0 give the longest periods.
    r.host.timers.clear();
    r.write(0, 0x24, 0x00);
    r.write(0, 0x25, 0x00);
    r.write(0, 0x26, 0x00);
    r.write(0, 0x27, 0x03);
    ASSERT_EQ(r.host.timers.size(), 2u);
    EXPECT_EQ(r.host.timers[0].clocks, 1024 * 144);
    EXPECT_EQ(r.host.timers[1].clocks, 256 * 2304);

    r.write(0, 0x27, 0x07);  // timer A flag enabled
    ymchip_timer_expired(&r.chip, 1);  // B's flag is not enabled: nothing
    EXPECT_EQ(ymchip_read(&r.chip, 0), 0);
    ymchip_timer_expired(&r.chip, 0);
    EXPECT_EQ(ymchip_read(&r.chip, 0), 0x01);
    EXPECT_EQ(r.host.irq_changes, std::vector<int>{1});
    r.write(0, 0x27, 0x17);  // clear flag A
    EXPECT_EQ(ymchip_read(&r.chip, 0), 0);
    EXPECT_EQ((r.host.irq_changes), (std::vector<int>{1, 0}));
}

TEST(ChipTimers, CsmModeKeysChannelThreeOnEachTimerAExpiry)
{
    // CSM, then separate frequencies only: mode bits 01, and 11, which is not CSM
    for (uint8_t mode : {(uint8_t)0x81, (uint8_t)0x41, (uint8_t)0xC1}) {
        rig r;
        fm_patch p = sine_patch();
        fm_load(r, 2, p);
        fm_frequency(r, 2, 1038, 4);  // operator 4 keeps the channel's own frequency
        r.write(0, 0x27, mode);
        EXPECT_EQ(peak(column(r.run(200), 0), 0, 200), 0);
        ymchip_timer_expired(&r.chip, 0);
        auto out = r.run(1);
        r.write(0, 0x27, (uint8_t)(mode | 0x10));  // the driver acknowledges the flag
        auto rest = r.run(499);
        out.insert(out.end(), rest.begin(), rest.end());
        auto s = column(out, 0);
        // Keyed by the expiry, the operator attacks at once; the next mode-register write
        // releases it (RR 15: silent after 384 frames).
        if (mode == 0x81) {
            EXPECT_GT(peak(s, 0, 60), 1000);
            EXPECT_LT(peak(s, 400, 500), 1);
        } else {
            EXPECT_EQ(peak(s, 0, 500), 0) << "mode " << (int)mode;
        }
    }
}

TEST(ChipTimers, TimerBStartsOnItsSixteenFrameGrid)
{
    // Timer B counts every 16 frames from reset: started 8 frames past a tick, NB 255's first
    // period is 8 frames; the reload from its expiry asks for the whole 16.
    struct b_case {
        uint32_t frames_before;
        uint8_t nb;
        int32_t first_frames;
    };
    const b_case cases[] = {{1000, 255, 8}, {2048, 240, 256}, {3001, 254, 23}, {15, 0, 4081}};
    for (const auto &c : cases) {
        rig r;
        r.run(c.frames_before);
        r.write(0, 0x26, c.nb);
        r.host.timers.clear();
        r.write(0, 0x27, 0x0A);
        ASSERT_EQ(r.host.timers.size(), 1u);
        EXPECT_EQ(r.host.timers[0].timer, 1u);
        EXPECT_EQ(r.host.timers[0].clocks, c.first_frames * 144) << "started at " << c.frames_before;
        ymchip_timer_expired(&r.chip, 1);
        ASSERT_EQ(r.host.timers.size(), 2u);
        EXPECT_EQ(r.host.timers[1].clocks, (256 - c.nb) * 16 * 144);
        EXPECT_EQ(ymchip_read(&r.chip, 0), 0x02);
    }
}

// Records how long each data write keeps the chip busy.
class busy_host : public test_host {
public:
    std::vector<uint32_t> busy;
    void set_busy_end(uint32_t clocks) override { busy.push_back(clocks); }
};

TEST(ChipPorts, OneAddressLatchReadBackAndBusy)
{
    busy_host host;
    ymchip chip;
    ymchip_construct(&chip, &host, 0x36);
    auto write = [&](uint32_t port, uint8_t v) { ymchip_write(&chip, port, v); };
    const uint8_t ssg[14] = {0x12, 0xAF, 0x34, 0x5A, 0x56, 0xF5, 0xFF, 0xFF,
                             0xEF, 0x30, 0xC4, 0x78, 0x9A, 0xF0};
    for (uint8_t reg = 0; reg < 14; reg++) {
        write(0, reg);
        write(1, ssg[reg]);
    }
    // Every data write is busy for 192 clocks; address writes are not.
    EXPECT_EQ(host.busy, std::vector<uint32_t>(14, 192));

    // Port 1 reads the latched part-A register: SSG registers as written, the I/O ports
    // 0xFF, the id register 0x01, everything else 0.
    struct read_case {
        uint8_t reg, value;
    };
    std::vector<read_case> reads;
    for (uint8_t reg = 0; reg < 14; reg++)
        reads.push_back({reg, ssg[reg]});
    for (read_case c : {read_case{0x0E, 0xFF}, {0x0F, 0xFF}, {0x10, 0}, {0x1C, 0}, {0x27, 0},
                        {0x28, 0}, {0xFF, 0x01}})
        reads.push_back(c);
    for (const read_case &c : reads) {
        write(0, c.reg);
        EXPECT_EQ(ymchip_read(&chip, 1), c.value) << "register " << (int)c.reg;
    }

    // Data on port 1 after a part-B address goes nowhere (and port 1 then reads 0); so does
    // data on port 3 after a part-A address. Neither makes the chip busy.
    host.busy.clear();
    write(0, 0x08);
    write(2, 0x01);
    EXPECT_EQ(ymchip_read(&chip, 1), 0);
    write(1, 0x05);
    write(0, 0x08);
    EXPECT_EQ(ymchip_read(&chip, 1), 0xEF);
    write(2, 0x01);
    write(3, 0x3F);  // ADPCM-A total level
    write(0, 0x08);
    write(3, 0x00);  // lands nowhere: the total level stays 0x3F
    EXPECT_EQ(chip.adpcm_a_total, 0x3F);
    EXPECT_EQ(ymchip_read(&chip, 1), 0xEF);
    EXPECT_EQ(host.busy, std::vector<uint32_t>{192});
    EXPECT_EQ(ymchip_read(&chip, 3), 0);
}

TEST(ChipOutput, FmAndAdpcmSumIsLimitedToSixteenBits)
{
    // Six ADPCM-A channels in phase at full level reach about 6 x 15,000: the sum is held
    // to -32768..32767 and passes through unchanged below that.
    rig r;
    r.host.memory[1] = encode_adpcm_a(sine_pcm(4096, 0.01, 2000));
    for (uint8_t ch = 0; ch < 6; ch++) {
        r.write(1, (uint8_t)(0x10 + ch), 0x00);
        r.write(1, (uint8_t)(0x18 + ch), 0x00);
        r.write(1, (uint8_t)(0x20 + ch), 0x07);
        r.write(1, (uint8_t)(0x28 + ch), 0x00);
        r.write(1, (uint8_t)(0x08 + ch), 0xDF);
    }
    r.write(1, 0x01, 0x3F);
    r.write(1, 0x00, 0x3F);
    auto loud = r.run(3000);
    for (int side = 0; side < 2; side++) {
        auto s = column(loud, side);
        EXPECT_EQ(*std::max_element(s.begin(), s.end()), 32767);
        EXPECT_EQ(*std::min_element(s.begin(), s.end()), -32768);
    }
    // One channel alone stays inside and keeps its own value.
    rig one;
    one.host.memory[1] = r.host.memory[1];
    one.script({{1, 0x10, 0x00}, {1, 0x18, 0x00}, {1, 0x20, 0x07}, {1, 0x28, 0x00},
                {1, 0x08, 0xDF}, {1, 0x01, 0x3F}, {1, 0x00, 0x01}});
    auto s = column(one.run(3000), 0);
    double top = *std::max_element(s.begin(), s.end());
    EXPECT_GT(top, 14000);
    EXPECT_LT(top, 32767);
    for (size_t i = 0; i < s.size(); i++)
        ASSERT_EQ(loud[i].data[0], std::max(-32768.0, std::min(32767.0, 6 * s[i])))
            << "frame " << i;
}

class deferring_host : public test_host {
public:
    std::vector<uint8_t> mode_writes;
    void sync_mode_write(uint8_t data) override { mode_writes.push_back(data); }
};

TEST(ChipHooks, ModeWritesWaitForTheHostAndDefaultsStandAlone)
{
    deferring_host host;
    ymchip chip;
    ymchip_construct(&chip, &host, 0x36);
    EXPECT_EQ(host.engine, &chip);
    host.timers.clear();
    ymchip_write(&chip, 0, 0x27);
    ymchip_write(&chip, 1, 0x01);
    EXPECT_EQ(host.mode_writes, std::vector<uint8_t>{0x01});
    EXPECT_TRUE(host.timers.empty());
    ymchip_mode_write(&chip, 0x01);
    ASSERT_EQ(host.timers.size(), 1u);
    EXPECT_EQ(host.timers[0].clocks, 1024 * 144);

    // The plain interface: no sample memory, never busy, mode writes go through at once.
    ymchip_interface plain;
    ymchip quiet;
    ymchip_construct(&quiet, &plain, 0x36);
    ymchip_write(&quiet, 2, 0x10);
    ymchip_write(&quiet, 3, 0x0F);
    ymchip_write(&quiet, 2, 0x00);
    ymchip_write(&quiet, 3, 0x01);  // ADPCM-A channel 0 from address 0: reads zeros
    ymchip_output out[300];
    ymchip_generate(&quiet, out, 300);
    EXPECT_EQ(ymchip_read(&quiet, 0) & 0x80, 0);
    EXPECT_EQ(plain.external_read(1, 0), 0);
}

// Every unit busy: two FM voices, an SSG tone, ADPCM-A and ADPCM-B.
void busy_script(rig &r, const std::vector<uint8_t> &a_bytes, const std::vector<uint8_t> &b_bytes)
{
    r.host.memory[1] = a_bytes;
    r.host.memory[2] = b_bytes;
    fm_patch p = sine_patch();
    p.fb_alg = 0x3C;
    p.op[2].tl = 10;
    fm_load(r, 1, p);
    fm_frequency(r, 1, 700, 4);
    fm_key(r, 1, 0xF0);
    fm_load(r, 5, sine_patch());
    fm_frequency(r, 5, 900, 3);
    fm_key(r, 5, 0xF0);
    r.script({{0, 0x00, 0x80}, {0, 0x07, 0x3E}, {0, 0x08, 0x0C},
              {1, 0x10, 0x00}, {1, 0x18, 0x00}, {1, 0x20, 0x03}, {1, 0x28, 0x00},
              {1, 0x08, 0xDF}, {1, 0x01, 0x3F}, {1, 0x00, 0x01},
              {0, 0x12, 0x00}, {0, 0x13, 0x00}, {0, 0x14, 0x03}, {0, 0x15, 0x00},
              {0, 0x19, 0x00}, {0, 0x1A, 0x80}, {0, 0x1B, 0xFF}, {0, 0x11, 0xC0}, {0, 0x10, 0x80}});
}

TEST(ChipReset, ReturnsEveryUnitToPowerOn)
{
    auto a = encode_adpcm_a(sine_pcm(2048, 0.01, 1500));
    auto b = encode_adpcm_b(sine_pcm(2048, 0.01, 12000));
    rig r;
    busy_script(r, a, b);
    auto first = r.run(5000);
    EXPECT_NE(ymchip_read(&r.chip, 2), 0);  // both ADPCM units reached their ends
    for (int c = 0; c < 3; c++)
        EXPECT_GT(peak(column(first, c), 0, 5000), 1000) << "output " << c;

    ymchip_reset(&r.chip);
    EXPECT_EQ(ymchip_read(&r.chip, 2), 0);
    auto silent = r.run(500);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(peak(column(silent, c), 0, 500), 0) << "output " << c;

    // The same script from power-on renders the same frames a fresh chip does.
    rig fresh;
    ymchip_reset(&r.chip);
    busy_script(r, a, b);
    busy_script(fresh, a, b);
    auto again = r.run(5000), expect = fresh.run(5000);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(column(again, c), column(expect, c)) << "output " << c;
}

}  // namespace
