#include "script_gen.h"

#include <algorithm>
#include <cstdio>

namespace {

// Frames per second of the chip at 8 MHz (144 clocks a frame).
constexpr uint32_t fps = 55556;

struct builder {
    std::mt19937_64 rng;
    gen_script *s;

    uint32_t u(uint32_t n) { return n ? (uint32_t)(rng() % n) : 0; }
    uint32_t range(uint32_t lo, uint32_t hi) { return lo + u(hi - lo + 1); }
    bool chance(uint32_t percent) { return u(100) < percent; }
    uint8_t byte() { return (uint8_t)u(256); }

    void w(uint32_t frame, uint32_t part, uint32_t reg, uint32_t value)
    {
        s->items.push_back({frame, 0, (uint8_t)part, (uint8_t)reg, (uint8_t)value});
    }
    void read(uint32_t frame, uint32_t port) { s->items.push_back({frame, 2, 0, (uint8_t)port, 0}); }
    void port(uint32_t frame, uint32_t p, uint32_t value)
    {
        s->items.push_back({frame, 1, 0, (uint8_t)p, (uint8_t)value});
    }

    // FM channel 1, 2, 4 or 5 as (part, slot 0-2) and key-on code.
    static uint32_t ch_part(int ch) { return ch >= 3 ? 1 : 0; }
    static uint32_t ch_sel(int ch) { return (uint32_t)(ch % 3); }
    static uint32_t ch_code(int ch) { return (uint32_t)(ch_sel(ch) | (ch >= 3 ? 4 : 0)); }
    int live_channel() { static const int c[4] = {1, 2, 4, 5}; return c[u(4)]; }
    // Operator register of channel ch: base 0x30-0x90, operator slot 0-3 (register order).
    void op_reg(uint32_t f, int ch, uint32_t base, uint32_t slot, uint32_t v)
    {
        w(f, ch_part(ch), base + slot * 4 + ch_sel(ch), v);
    }
    void fnum(uint32_t f, int ch, uint32_t block, uint32_t fn)
    {
        w(f, ch_part(ch), 0xA4 + ch_sel(ch), (block << 3) | (fn >> 8));
        w(f, ch_part(ch), 0xA0 + ch_sel(ch), fn & 0xFF);
    }
    void key(uint32_t f, int ch, uint32_t mask) { w(f, 0, 0x28, (mask << 4) | ch_code(ch)); }
    // A register value as a piece of music would write it (the bits masked in), or now and then
    // any byte at all, unused bits included.
    uint8_t value(uint32_t usual) { return chance(15) ? byte() : (uint8_t)usual; }

    // A sample's first 256-byte unit: mostly inside the pack's sample memory, else anywhere in
    // the 24-bit space or among its last units, from where a sample crosses the top.
    uint32_t start_unit()
    {
        uint32_t k = u(20);
        if (k < 12)
            return u(0x40);
        if (k < 17)
            return 0xFFF0 + u(16);
        return u(0x10000);
    }
    // Its last unit: a few units on (across the top of the space too), or anywhere.
    uint32_t end_unit(uint32_t start) { return chance(85) ? (start + u(8)) & 0xFFFF : u(0x10000); }
    // ADPCM-A's total level and each channel's, with both outputs on, from the first frame.
    void adpcm_a_levels()
    {
        w(0, 1, 0x01, range(0x30, 0x3F));
        for (uint32_t i = 0; i < 6; i++)
            w(0, 1, 0x08 + i, 0xC0 | range(16, 31));
    }
    void adpcm_a_range(uint32_t f, uint32_t ch, uint32_t start, uint32_t end)
    {
        w(f, 1, 0x10 + ch, start & 0xFF); w(f, 1, 0x18 + ch, start >> 8);
        w(f, 1, 0x20 + ch, end & 0xFF); w(f, 1, 0x28 + ch, end >> 8);
    }
    void adpcm_b_range(uint32_t f, uint32_t start, uint32_t end)
    {
        w(f, 0, 0x12, start & 0xFF); w(f, 0, 0x13, start >> 8);
        w(f, 0, 0x14, end & 0xFF); w(f, 0, 0x15, end >> 8);
    }

    void random_patch(uint32_t f, int ch)
    {
        for (uint32_t slot = 0; slot < 4; slot++) {
            op_reg(f, ch, 0x30, slot, value(byte() & 0x7F));
            op_reg(f, ch, 0x40, slot, value(chance(60) ? u(40) : u(128)));
            op_reg(f, ch, 0x50, slot, byte());
            op_reg(f, ch, 0x60, slot, value(byte() & 0x9F));
            op_reg(f, ch, 0x70, slot, value(u(32)));
            op_reg(f, ch, 0x80, slot, byte());
            op_reg(f, ch, 0x90, slot, value(chance(20) ? 8 + u(8) : (chance(10) ? u(16) : 0)));
        }
        w(f, ch_part(ch), 0xB0 + ch_sel(ch), value(u(64)));
        w(f, ch_part(ch), 0xB4 + ch_sel(ch), chance(70) ? (0xC0 | u(64)) : byte());
        fnum(f, ch, u(8), u(2048));
    }
    void random_ssg_write(uint32_t f)
    {
        uint32_t reg = chance(95) ? u(14) : 14 + u(2);  // 14 and 15: the I/O ports
        uint32_t v = byte();
        if (reg == 7)
            v = chance(70) ? (v | 0xC0) : v;
        w(f, 0, reg, v);
    }
    void random_adpcm_a(uint32_t f)
    {
        uint32_t ch = u(6);
        switch (u(7)) {
        case 0: w(f, 1, 0x00, chance(80) ? (1u << ch) : byte()); break;
        case 1: w(f, 1, 0x01, value(u(64))); break;
        case 2: w(f, 1, 0x08 + ch, byte()); break;
        case 3: w(f, 1, 0x10 + ch, u(0x40)); w(f, 1, 0x18 + ch, chance(85) ? 0 : byte()); break;
        case 4: w(f, 1, 0x20 + ch, u(0x40)); w(f, 1, 0x28 + ch, chance(85) ? 0 : byte()); break;
        default: {
            // A sample played from its start: in the pack's sample memory, or anywhere up to
            // the top of the space and across it.
            uint32_t start = start_unit();
            adpcm_a_range(f, ch, start, end_unit(start));
            w(f, 1, 0x08 + ch, 0xC0 | range(16, 31));
            w(f, 1, 0x00, 1u << ch);
        }
        }
    }
    void random_adpcm_b(uint32_t f)
    {
        switch (u(8)) {
        case 0: w(f, 0, 0x10, chance(70) ? (chance(50) ? 0x80 : 0x90) : byte()); break;
        case 1: w(f, 0, 0x11, byte()); break;
        case 2: w(f, 0, 0x12, u(0x40)); w(f, 0, 0x13, chance(85) ? 0 : byte()); break;
        case 3: w(f, 0, 0x14, u(0x40)); w(f, 0, 0x15, chance(85) ? 0 : byte()); break;
        case 4: w(f, 0, 0x19, byte()); w(f, 0, 0x1A, byte()); break;
        case 5: w(f, 0, 0x1B, byte()); break;
        case 6: w(f, 0, 0x1C, chance(50) ? 0 : byte()); break;
        default: {
            uint32_t start = start_unit();
            adpcm_b_range(f, start, chance(80) ? (start + range(0, 16)) & 0xFFFF : end_unit(start));
            w(f, 0, 0x19, byte()); w(f, 0, 0x1A, byte());
            w(f, 0, 0x11, 0xC0); w(f, 0, 0x1B, range(0x40, 0xFF));
            w(f, 0, 0x10, chance(30) ? 0x90 : 0x80);
        }
        }
    }
    void random_mode(uint32_t f)
    {
        static const uint8_t common[] = {0x15, 0x2A, 0x3F, 0x05, 0x0A, 0x40, 0x45, 0x80, 0x85, 0x95, 0xC5, 0x00};
        w(f, 0, 0x27, chance(70) ? common[u(sizeof common)] : byte());
    }
    void random_setup()
    {
        for (int ch : {1, 2, 4, 5})
            if (chance(80))
                random_patch(0, ch);
        if (chance(50))
            w(0, 0, 0x22, value(byte() & 0x0F));
        if (chance(60))
            for (int i = 0; i < 8; i++)
                random_ssg_write(0);
        if (chance(50)) {
            w(0, 1, 0x01, range(0x20, 0x3F));
            for (int i = 0; i < 4; i++)
                random_adpcm_a(0);
        }
        if (chance(40))
            for (int i = 0; i < 3; i++)
                random_adpcm_b(0);
    }
    // One random event at frame f, in the proportions of a busy piece of music plus the odd
    // corner.
    void random_event(uint32_t f)
    {
        uint32_t k = u(100);
        int ch = live_channel();
        if (k < 22) {
            key(f, ch, chance(70) ? (chance(50) ? 0xF : 0) : u(16));
        } else if (k < 38) {
            static const uint8_t bases[7] = {0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90};
            uint32_t base = bases[u(7)];
            op_reg(f, ch, base, u(4), base == 0x90 ? u(16) : byte());
        } else if (k < 46) {
            if (chance(80))
                fnum(f, ch, u(8), u(2048));
            else
                w(f, ch_part(ch), (chance(50) ? 0xA0 : 0xA4) + ch_sel(ch), byte());
        } else if (k < 50) {
            uint32_t sel = u(3);
            w(f, 0, 0xAC + sel, byte() & 0x3F);
            w(f, 0, 0xA8 + sel, byte());
        } else if (k < 53) {
            w(f, ch_part(ch), (chance(50) ? 0xB0 : 0xB4) + ch_sel(ch), byte());
        } else if (k < 57) {
            w(f, 0, 0x22, value(byte() & 0x0F));
        } else if (k < 62) {
            switch (u(4)) {
            case 0: w(f, 0, 0x24, byte()); break;
            case 1: w(f, 0, 0x25, byte()); break;
            case 2: w(f, 0, 0x26, byte()); break;
            default: random_mode(f);
            }
        } else if (k < 72) {
            random_ssg_write(f);
        } else if (k < 82) {
            random_adpcm_a(f);
        } else if (k < 90) {
            random_adpcm_b(f);
        } else if (k < 96) {
            if (chance(30))
                port(f, u(2) * 2, byte());
            read(f, u(4));
        } else {
            w(f, u(2), byte(), byte());
        }
    }
    void any_registers(uint32_t n, uint32_t frames)
    {
        for (uint32_t i = 0; i < n; i++)
            w(range(0, frames - 1), u(2), byte(), byte());
    }
};

void sort_items(gen_script *s)
{
    std::stable_sort(s->items.begin(), s->items.end(),
                     [](const gen_item &a, const gen_item &b) { return a.frame < b.frame; });
}

void make_random(builder &b, uint32_t frames, uint32_t events)
{
    b.s->end = frames;
    b.random_setup();
    for (uint32_t i = 0; i < events; i++)
        b.random_event(b.range(1, frames - 1));
    if (b.chance(20))
        b.any_registers(40, frames);
}

void make_random_short(builder &b, uint32_t)
{
    make_random(b, 16667, b.range(20, 600));
}

void make_random_long(builder &b, uint32_t)
{
    make_random(b, b.range(10, 12) * fps, b.range(200, 4000));
}

// One operator (or all four, each its own rate) of one channel at one envelope rate, held for
// seconds. index picks the state (attack, decay, sustain, release) and the rate in turn; the
// key code, key scaling, key-on time and the others vary with the seed.
void make_env(builder &b, uint32_t index)
{
    const uint32_t state = (index / 32) % 4, rate = index % 32;
    const int ch = b.live_channel();
    const uint32_t frames = fps * b.range(3, 6);
    b.s->end = frames;
    b.w(0, b.ch_part(ch), 0xB0 + b.ch_sel(ch), 0x07);
    b.w(0, b.ch_part(ch), 0xB4 + b.ch_sel(ch), 0xC0);
    b.fnum(0, ch, b.u(8), b.u(2048));
    const uint32_t ops = b.chance(50) ? 1 : 4;
    for (uint32_t slot = 0; slot < ops; slot++) {
        uint32_t ks = b.u(4), r = slot == 0 ? rate : b.u(32);
        uint32_t ar = 31, dr = b.u(32), sr = b.u(32), sl = b.u(16), rr = b.u(16);
        switch (state) {
        case 0: ar = r; break;
        case 1: dr = r; sl = b.chance(50) ? 15 : b.u(16); break;
        case 2: dr = b.range(20, 31); sl = b.u(8); sr = r; break;
        default: rr = r / 2; dr = b.u(8); sr = b.u(4); break;
        }
        b.op_reg(0, ch, 0x30, slot, 0x01);
        b.op_reg(0, ch, 0x40, slot, b.chance(70) ? 0 : b.u(20));
        b.op_reg(0, ch, 0x50, slot, (ks << 6) | ar);
        b.op_reg(0, ch, 0x60, slot, dr);
        b.op_reg(0, ch, 0x70, slot, sr);
        b.op_reg(0, ch, 0x80, slot, (sl << 4) | rr);
        b.op_reg(0, ch, 0x90, slot, b.chance(15) ? 8 + b.u(8) : 0);
    }
    const uint32_t on = b.u(4000);
    b.key(on, ch, ops == 1 ? 1 : 0xF);
    if (state == 3)
        b.key(on + b.range(10, 3000), ch, 0);
    else if (b.chance(30))
        b.key(b.range(frames / 2, frames - 1), ch, 0);
}

// A note with tremolo and vibrato while the LFO's rate and enable change under it.
void make_lfo(builder &b, uint32_t)
{
    const uint32_t frames = fps * b.range(1, 3);
    b.s->end = frames;
    int ch = b.live_channel();
    b.random_patch(0, ch);
    for (uint32_t slot = 0; slot < 4; slot++)
        b.op_reg(0, ch, 0x60, slot, (b.chance(60) ? 0x80 : 0) | b.u(8));
    b.w(0, b.ch_part(ch), 0xB4 + b.ch_sel(ch), 0xC0 | b.range(1, 3) << 4 | b.u(8));
    b.w(0, 0, 0x22, 0x08 | b.u(8));
    b.key(b.u(100), ch, 0xF);
    uint32_t n = b.range(5, 60);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t f = b.range(1, frames - 1);
        uint32_t k = b.u(10);
        if (k < 6)
            b.w(f, 0, 0x22, (b.chance(85) ? 0x08 : 0) | b.u(8));
        else if (k < 7)
            b.w(f, b.ch_part(ch), 0xB4 + b.ch_sel(ch), 0xC0 | b.u(64));
        else if (k < 8)
            b.key(f, ch, b.chance(50) ? 0xF : 0);
        else if (k < 9)
            b.fnum(f, ch, b.u(8), b.u(2048));
        else
            b.random_event(f);
    }
}

// SSG-EG shapes written, cleared and rewritten while notes play.
void make_ssgeg(builder &b, uint32_t)
{
    const uint32_t frames = fps * b.range(1, 2);
    b.s->end = frames;
    int ch = b.live_channel();
    b.random_patch(0, ch);
    for (uint32_t slot = 0; slot < 4; slot++) {
        b.op_reg(0, ch, 0x90, slot, 8 + b.u(8));
        if (b.chance(50))
            b.op_reg(0, ch, 0x50, slot, b.range(8, 31));
    }
    b.key(b.u(100), ch, 0xF);
    uint32_t n = b.range(5, 60);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t f = b.range(1, frames - 1);
        uint32_t k = b.u(10);
        if (k < 5)
            b.op_reg(f, ch, 0x90, b.u(4), b.chance(40) ? 0 : b.u(16));
        else if (k < 7)
            b.key(f, ch, b.chance(60) ? 0xF : (b.chance(50) ? 0 : b.u(16)));
        else if (k < 9) {
            static const uint8_t bases[5] = {0x50, 0x60, 0x70, 0x80, 0x40};
            b.op_reg(f, ch, bases[b.u(5)], b.u(4), b.byte());
        } else
            b.fnum(f, ch, b.u(8), b.u(2048));
    }
}

// CSM: timer A keying channel 3 while key writes, timer rewrites, mode writes and other FM
// writes fall around its expiries.
void make_csm(builder &b, uint32_t)
{
    const uint32_t frames = fps / 2 * b.range(1, 4);
    b.s->end = frames;
    b.random_patch(0, 2);
    for (int ch : {1, 4, 5})
        if (b.chance(50))
            b.random_patch(0, ch);
    for (uint32_t sel = 0; sel < 3; sel++) {
        b.w(0, 0, 0xAC + sel, b.byte() & 0x3F);
        b.w(0, 0, 0xA8 + sel, b.byte());
    }
    uint32_t na = b.chance(50) ? b.range(900, 1023) : b.u(1024);
    b.w(0, 0, 0x24, na >> 2);
    b.w(0, 0, 0x25, na & 3);
    b.w(0, 0, 0x27, b.chance(50) ? 0x85 : 0x81 | (b.u(4) << 4) | (b.u(2) << 2));
    uint32_t n = b.range(10, 120);
    const uint32_t period = 1024 - na;
    for (uint32_t i = 0; i < n; i++) {
        // Often right at an expiry, or one frame after it.
        uint32_t f = b.chance(50) ? std::min(frames - 1, (b.u(frames / period + 1)) * period + b.u(3)) : b.range(1, frames - 1);
        uint32_t k = b.u(12);
        if (k < 3) {
            static const uint8_t codes[] = {2, 2, 2, 6, 1, 5, 0, 3, 4, 7};
            b.w(f, 0, 0x28, (b.u(16) << 4) | codes[b.u(sizeof codes)]);
        } else if (k < 5) {
            b.w(f, 0, b.chance(50) ? 0x24 : 0x25, b.byte());
        } else if (k < 7) {
            b.w(f, 0, 0x27, b.chance(70) ? (0x80 | b.u(64)) : b.byte());
        } else if (k < 9) {
            b.op_reg(f, 2, 0x30 + 0x10 * b.u(7), b.u(4), b.byte());
        } else if (k < 10) {
            b.read(f, 0);
        } else {
            b.random_event(f);
        }
    }
}

// Channel 3 in its own-frequencies mode with tremolo on, the LFO moving, and its frequency
// registers mixed with the ordinary ones.
void make_ch3am(builder &b, uint32_t)
{
    const uint32_t frames = fps * b.range(1, 2);
    b.s->end = frames;
    b.random_patch(0, 2);
    for (uint32_t slot = 0; slot < 4; slot++)
        b.op_reg(0, 2, 0x60, slot, (b.chance(70) ? 0x80 : 0) | b.u(16));
    b.w(0, 0, 0xB6, 0xC0 | b.range(1, 3) << 4 | b.u(8));
    b.w(0, 0, 0x22, 0x08 | b.u(8));
    for (uint32_t sel = 0; sel < 3; sel++) {
        b.w(0, 0, 0xAC + sel, b.byte() & 0x3F);
        b.w(0, 0, 0xA8 + sel, b.byte());
    }
    b.w(0, 0, 0x27, b.chance(80) ? 0x40 : 0xC0);
    b.key(b.u(50), 2, 0xF);
    uint32_t n = b.range(5, 60);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t f = b.range(1, frames - 1);
        uint32_t k = b.u(10);
        if (k < 2) {
            uint32_t sel = b.u(3);
            b.w(f, 0, 0xAC + sel, b.byte() & 0x3F);
            b.w(f, 0, 0xA8 + sel, b.byte());
        } else if (k < 4) {
            b.w(f, 0, 0x22, (b.chance(80) ? 0x08 : 0) | b.u(8));
        } else if (k < 5) {
            b.w(f, 0, 0x27, b.chance(70) ? 0x40 : b.byte() & 0xC0);
        } else if (k < 6) {
            b.fnum(f, 2, b.u(8), b.u(2048));
        } else if (k < 8) {
            b.key(f, 2, b.u(16));
        } else {
            b.random_event(f);
        }
    }
}

// ADPCM-A and ADPCM-B samples whose end registers move while they play, with the end flags
// read and cleared.
void make_adpcm(builder &b, uint32_t)
{
    const uint32_t frames = fps / 2 * b.range(1, 4);
    b.s->end = frames;
    b.adpcm_a_levels();
    uint32_t n = b.range(10, 80);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t f = b.range(0, frames - 1);
        uint32_t k = b.u(14);
        uint32_t ch = b.u(6);
        if (k < 3) {
            uint32_t start = b.chance(70) ? b.u(0x40) | (b.chance(85) ? 0 : b.byte() << 8) : b.start_unit();
            b.adpcm_a_range(f, ch, start, b.chance(70) ? (start + b.u(8)) & 0xFFFF : b.end_unit(start));
            if (b.chance(15))
                b.w(f, 1, 0x28 + ch, b.byte());
            b.w(f, 1, 0x00, b.chance(85) ? (1u << ch) : b.byte());
        } else if (k < 6) {
            // The end moved: near the start, far away, or in a high byte with any bits.
            b.w(f, 1, 0x20 + ch, b.u(0x40));
            if (b.chance(40))
                b.w(f, 1, 0x28 + ch, b.chance(50) ? b.u(2) << 4 : b.byte());
        } else if (k < 8) {
            uint32_t start = b.chance(70) ? b.u(0x40) | (b.chance(85) ? 0 : b.byte() << 8) : b.start_unit();
            b.adpcm_b_range(f, start, b.chance(70) ? (start + b.u(16)) & 0xFFFF : b.end_unit(start));
            if (b.chance(15))
                b.w(f, 0, 0x15, b.byte());
            b.w(f, 0, 0x19, b.byte()); b.w(f, 0, 0x1A, b.byte());
            b.w(f, 0, 0x11, 0xC0); b.w(f, 0, 0x1B, b.byte());
            b.w(f, 0, 0x10, b.chance(30) ? 0x90 : (b.chance(80) ? 0x80 : b.byte()));
        } else if (k < 10) {
            b.w(f, 0, 0x14, b.u(0x40));
            if (b.chance(40))
                b.w(f, 0, 0x15, b.byte());
        } else if (k < 12) {
            b.read(f, 2);
        } else if (k < 13) {
            b.w(f, 0, 0x1C, b.chance(50) ? 0 : b.byte());
        } else {
            b.random_adpcm_b(f);
        }
    }
}

// ADPCM-A and ADPCM-B samples in the last units of the 24-bit sample space, most of them running
// across its top, while ends move, channels are dumped and restarted, and the flags are read.
void make_top(builder &b, uint32_t)
{
    const uint32_t frames = fps * b.range(1, 3);
    b.s->end = frames;
    b.adpcm_a_levels();
    uint32_t n = b.range(5, 40);
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t f = b.range(0, frames - 1), ch = b.u(6), k = b.u(12);
        const uint32_t start = 0xFFF0 + b.u(16);
        // Mostly an end across the top (a low unit), else one before it.
        const uint32_t end = b.chance(70) ? b.u(16) : 0xFFF0 + b.u(16);
        if (k < 4) {
            b.adpcm_a_range(f, ch, start, end);
            b.w(f, 1, 0x00, 1u << ch);
        } else if (k < 6) {
            b.adpcm_b_range(f, start, end);
            const uint32_t dn = b.chance(50) ? 0xFFFF - b.u(0x100) : (b.chance(30) ? 0x8000 : b.u(0x10000));
            b.w(f, 0, 0x19, dn & 0xFF); b.w(f, 0, 0x1A, dn >> 8);
            b.w(f, 0, 0x11, 0xC0); b.w(f, 0, 0x1B, b.range(0x40, 0xFF));
            b.w(f, 0, 0x10, b.chance(30) ? 0x90 : 0x80);
        } else if (k < 8) {
            // An end moved while playing: to another low unit, or back before the top.
            if (b.chance(50)) {
                b.w(f, 1, 0x20 + ch, end & 0xFF); b.w(f, 1, 0x28 + ch, end >> 8);
            } else {
                b.w(f, 0, 0x14, end & 0xFF); b.w(f, 0, 0x15, end >> 8);
            }
        } else if (k < 9) {
            b.w(f, 1, 0x00, 0x80 | (1u << ch));
        } else if (k < 10) {
            b.w(f, 0, 0x1C, b.chance(50) ? 0 : b.byte());
        } else {
            b.read(f, 2);
        }
    }
}

// Port reads after every kind of address write, among writes of both parts.
void make_reads(builder &b, uint32_t)
{
    const uint32_t frames = fps / 4;
    b.s->end = frames;
    b.random_setup();
    uint32_t n = b.range(50, 300);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t f = b.range(0, frames - 1);
        if (b.chance(40)) {
            b.port(f, b.u(2) * 2, b.byte());
            b.read(f, b.u(4));
        } else if (b.chance(50)) {
            b.read(f, b.u(4));
        } else {
            b.random_event(f);
        }
    }
}

// Every register of both parts written with random values while notes, samples and tones play.
void make_regs(builder &b, uint32_t)
{
    const uint32_t frames = fps / 2;
    b.s->end = frames;
    b.random_setup();
    for (int ch : {1, 2, 4, 5})
        b.key(b.u(100), ch, 0xF);
    uint32_t rounds = b.range(1, 3);
    for (uint32_t r = 0; r < rounds; r++)
        for (uint32_t part = 0; part < 2; part++)
            for (uint32_t reg = 0; reg < 256; reg++)
                if (!(part == 0 && reg == 0x27 && b.chance(50)))
                    b.w(b.range(100, frames - 1), part, reg, b.byte());
    for (uint32_t i = 0; i < 100; i++)
        b.random_event(b.range(1, frames - 1));
}

// Each set with the function that makes its scripts.
struct gen_kind {
    gen_set set;
    void (*make)(builder &b, uint32_t index);
};
const gen_kind kinds[] = {
    {{"random", 5000, "random scripts of 0.3 s"}, make_random_short},
    {{"random_long", 200, "random scripts of 10 s"}, make_random_long},
    {{"env", 256, "each envelope state and rate held for 3-6 s"}, make_env},
    {{"lfo", 300, "LFO rate and enable changed during notes with AMS/PMS"}, make_lfo},
    {{"ssgeg", 300, "SSG-EG off, on and rewritten during notes"}, make_ssgeg},
    {{"csm", 300, "CSM with key writes, timer and mode rewrites"}, make_csm},
    {{"ch3am", 300, "channel-3 mode with tremolo and the LFO moving"}, make_ch3am},
    {{"adpcm", 300, "ADPCM-A/B with ends moved while playing, flags read"}, make_adpcm},
    {{"top", 300, "ADPCM-A/B from the last units of sample space, across its top"}, make_top},
    {{"reads", 200, "port reads after every kind of address write"}, make_reads},
    {{"regs", 200, "every register of both parts written during notes"}, make_regs},
};

}  // namespace

const std::vector<gen_set> &gen_sets()
{
    static const std::vector<gen_set> sets = [] {
        std::vector<gen_set> v;
        for (const gen_kind &k : kinds)
            v.push_back(k.set);
        return v;
    }();
    return sets;
}

int gen_make(const std::string &set, uint64_t seed, uint32_t index, gen_script *out)
{
    *out = gen_script{};
    for (const gen_kind &k : kinds) {
        if (set != k.set.name)
            continue;
        builder b{std::mt19937_64(seed * 1000003u + index * 7919u + std::hash<std::string>{}(set)), out};
        k.make(b, index);
        out->note = set + " seed " + std::to_string(seed) + " #" + std::to_string(index);
        sort_items(out);
        return 0;
    }
    return -1;
}

std::string gen_text(const gen_script &s)
{
    std::string t = "# end " + std::to_string(s.end) + " -- " + s.note + "\n";
    char line[64];
    for (const gen_item &i : s.items) {
        if (i.kind == 0) {
            std::snprintf(line, sizeof line, "%u %u 0x%02X\n%u %u 0x%02X\n", i.frame, i.part * 2u,
                          i.reg, i.frame, i.part * 2u + 1, i.value);
        } else if (i.kind == 1) {
            std::snprintf(line, sizeof line, "%u %u 0x%02X\n", i.frame, (unsigned)i.reg, i.value);
        } else {
            std::snprintf(line, sizeof line, "%u R %u\n", i.frame, (unsigned)i.reg);
        }
        t += line;
    }
    return t;
}
