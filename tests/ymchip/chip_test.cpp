// Chip level: the host hooks, timers and status, and reset back to power-on.
#include "adpcm_codec.h"
#include "rig.h"

#include <gtest/gtest.h>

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
    for (uint8_t mode : {(uint8_t)0x81, (uint8_t)0x41}) {  // CSM, then separate frequencies only
        rig r;
        fm_patch p = sine_patch();
        fm_load(r, 2, p);
        fm_frequency(r, 2, 1038, 4);  // operator 4 keeps the channel's own frequency
        r.write(0, 0x27, mode);
        EXPECT_EQ(peak(column(r.run(200), 0), 0, 200), 0);
        ymchip_timer_expired(&r.chip, 0);
        auto s = column(r.run(500), 0);
        // Keyed by the expiry, the operator attacks at once and holds until the mode register is
        // written again; then it releases (RR 15: silent after 384 frames).
        if (mode == 0x81) {
            EXPECT_EQ(peak(s, 0, 60), 4084);
            EXPECT_EQ(peak(s, 400, 500), 4084);
            r.write(0, 0x27, mode);
            EXPECT_LT(peak(column(r.run(500), 0), 400, 500), 1);
        } else {
            EXPECT_EQ(peak(s, 0, 500), 0);
        }
    }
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
