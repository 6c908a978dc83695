// SSG: three square-wave tones, one noise generator and the 32-level envelope, stepped at
// 250 kHz (chip clock / 32). A tone flips every TP steps, so it plays 8 MHz / (64 x TP); the
// noise shifts every 2 x NP steps and the envelope moves one level every EP steps. An output
// frame lasts 4.5 steps: two frames share nine steps, the middle one counted half in each, and
// a frame shows the weighted average of the steps it covers.
//
// The output only changes when a counter fires, so each counter keeps its next firing as an
// absolute step number and a frame without a firing in it costs one multiply. Counters whose
// firing cannot change the output (a disabled or silent tone, unused noise, a held or unused
// envelope) are left out of the frame loop and brought up to date at the next register write.
#include "ymchip/internal.h"

#include <cstring>

namespace {

enum : int { tone_a = 0, noise_counter = 3, env_counter = 4, counter_count = 5 };

// The 32 envelope levels as the chip sums them; fixed volume v (v > 0) is level 2v + 1. The
// frame output is two thirds of this scale, so three channels at the top level give 32764.
constexpr uint16_t level_table[32] = {
    0,    32,   78,   141,  178,  222,  262,  306,  369,  441,   509,   585,   701,   836,   965,   1112,
    1334, 1595, 1853, 2146, 2576, 3081, 3576, 4135, 5000, 6006, 7023, 8155, 9963, 11976, 14132, 16382};

constexpr uint64_t never = ~(uint64_t)0;
constexpr uint32_t noise_cycle = 131071;  // the 17-bit noise register repeats after 2^17 - 1 shifts

void env_restart(ymchip_ssg &s)
{
    s.env_step = 0;
    s.env_hold = 0;
    s.env_invert = 0;
    s.env_volume = (s.env_shape & 4) ? 0 : 31;
}

void env_advance(ymchip_ssg &s)
{
    if (s.env_hold)
        return;
    if (++s.env_step >= 32) {
        s.env_step = 0;
        uint8_t shape = s.env_shape;
        if (!(shape & 8)) {
            s.env_hold = 1;
            s.env_volume = 0;
            return;
        }
        if (shape & 1) {
            s.env_hold = 1;
            s.env_volume = (((shape >> 2) ^ (shape >> 1)) & 1) ? 31 : 0;
            return;
        }
        if (shape & 2)
            s.env_invert ^= 1;
    }
    uint8_t v = (s.env_shape & 4) ? s.env_step : (uint8_t)(31 - s.env_step);
    s.env_volume = s.env_invert ? (uint8_t)(31 - v) : v;
}

inline uint32_t noise_shifted(uint32_t lfsr)
{
    uint32_t bit = (lfsr ^ (lfsr >> 3)) & 1;
    return (lfsr >> 1) | (bit << 16);
}

// The effect of counter i firing m times: a tone, the noise or the envelope.
void apply_firings(ymchip_ssg &s, int i, uint64_t m)
{
    if (i < noise_counter) {
        s.tone_out[i] ^= (uint8_t)(m & 1);
    } else if (i == noise_counter) {
        for (uint32_t n = (uint32_t)(m % noise_cycle); n; n--)
            s.noise_lfsr = noise_shifted(s.noise_lfsr);
    } else {
        // Every repeating shape is back where it was after 64 steps; a holding one has
        // stopped by then.
        if (m >= 128)
            m = 64 + m % 64;
        for (; m && !s.env_hold; m--)
            env_advance(s);
    }
}

// Runs a counter that was left out of the frame loop up to (not including) step now.
void catch_up(ymchip_ssg &s, int i, uint64_t now)
{
    ymchip_ssg_counter &c = s.counter[i];
    if (c.next >= now)
        return;
    uint64_t m = (now - 1 - c.next) / c.period + 1;
    uint64_t last = c.next + (m - 1) * c.period;
    c.base = last + 1;
    c.next = last + c.period;
    apply_firings(s, i, m);
}

void set_period(ymchip_ssg &s, int i, uint32_t period)
{
    ymchip_ssg_counter &c = s.counter[i];
    c.period = period;
    // A count already at or past a shortened period fires on the next step.
    uint64_t due = c.base + period - 1;
    c.next = due > s.step ? due : s.step;
}

uint32_t channel_amp(const ymchip_ssg &s, int ch)
{
    uint8_t l = s.level[ch];
    if (l & 0x10)
        return level_table[s.env_volume];
    l &= 15;
    return l ? level_table[l * 2 + 1] : 0;
}

// The three channels summed for the present tone outputs, for either noise bit; out as the
// noise bit is now. A noise shift then only has to pick one of the two.
void update_output(ymchip_ssg &s)
{
    for (uint32_t noise = 0; noise < 2; noise++) {
        uint32_t out = 0;
        for (int ch = 0; ch < 3; ch++) {
            uint32_t tone_off = (s.mixer >> ch) & 1, noise_off = (s.mixer >> (ch + 3)) & 1;
            uint32_t open = (s.tone_out[ch] | tone_off) & (noise | noise_off);
            out += s.amp[ch] & (0u - open);
        }
        s.out_noise[noise] = out;
    }
    s.out = s.out_noise[s.noise_lfsr & 1];
}

void find_next_event(ymchip_ssg &s)
{
    uint64_t next = never;
    for (int i = 0; i < counter_count; i++)
        if (i != noise_counter && (s.live >> i) & 1 && s.counter[i].next < next)
            next = s.counter[i].next;
    s.next_other = next;
    const ymchip_ssg_counter &noise = s.counter[noise_counter];
    if ((s.live >> noise_counter) & 1 && noise.next < next)
        next = noise.next;
    s.next_event = next;
}

// Levels, the set of counters that matter and the output after a register write.
void refresh(ymchip_ssg &s)
{
    uint8_t live = 0;
    bool env_used = false;
    for (int ch = 0; ch < 3; ch++) {
        s.amp[ch] = channel_amp(s, ch);
        bool env = s.level[ch] & 0x10;
        env_used |= env;
        if (!env && !(s.level[ch] & 15))
            continue;  // silent whatever its tone and noise do
        if (!((s.mixer >> ch) & 1))
            live |= (uint8_t)(1 << (tone_a + ch));
        if (!((s.mixer >> (ch + 3)) & 1))
            live |= 1 << noise_counter;
    }
    if (env_used && !s.env_hold)
        live |= 1 << env_counter;
    s.live = live;
    update_output(s);
    find_next_event(s);
}

// Fires every live counter due at step k and updates the output.
void fire(ymchip_ssg &s, uint64_t k)
{
    for (int i = 0; i < counter_count; i++) {
        ymchip_ssg_counter &c = s.counter[i];
        if (!((s.live >> i) & 1) || c.next != k)
            continue;
        c.base = k + 1;
        c.next = k + c.period;
        if (i < noise_counter) {
            s.tone_out[i] ^= 1;
        } else if (i == noise_counter) {
            s.noise_lfsr = noise_shifted(s.noise_lfsr);
        } else {
            env_advance(s);
            for (int ch = 0; ch < 3; ch++)
                if (s.level[ch] & 0x10)
                    s.amp[ch] = level_table[s.env_volume];
            if (s.env_hold)
                s.live &= (uint8_t)~(1 << env_counter);
        }
    }
    update_output(s);
    find_next_event(s);
}

}  // namespace

void ymchip_ssg_reset(ymchip *chip)
{
    ymchip_ssg &s = chip->ssg;
    std::memset(&s, 0, sizeof s);
    s.noise_lfsr = 1;
    // The envelope comes out of reset running shape 0 from its top level, as if the shape
    // register had been written with 0: a channel switched to envelope mode before any shape
    // write hears that decay.
    env_restart(s);
    set_period(s, tone_a + 0, 1);
    set_period(s, tone_a + 1, 1);
    set_period(s, tone_a + 2, 1);
    set_period(s, noise_counter, 2);
    set_period(s, env_counter, 1);
    refresh(s);
}

void ymchip_ssg_write(ymchip *chip, uint8_t reg, uint8_t data)
{
    if (reg > 13)
        return;  // the I/O port registers: nothing here sounds
    ymchip_ssg &s = chip->ssg;
    const uint8_t *r = chip->regs;
    // Counters left out of the frame loop catch up first, under the settings they ran with.
    for (int i = 0; i < counter_count; i++)
        catch_up(s, i, s.step);
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
        int ch = reg >> 1;
        uint32_t p = r[ch * 2] | ((r[ch * 2 + 1] & 15) << 8);
        set_period(s, tone_a + ch, p ? p : 1);
        break;
    }
    case 6:
        set_period(s, noise_counter, (data & 31) ? (data & 31) * 2u : 2u);
        break;
    case 7:
        s.mixer = data & 0x3F;  // bits 6-7 set the I/O port directions
        break;
    case 8: case 9: case 10:
        s.level[reg - 8] = data & 0x1F;
        break;
    case 11: case 12: {
        uint32_t p = r[11] | (r[12] << 8);
        set_period(s, env_counter, p ? p : 1);
        break;
    }
    case 13:
        // The shape starts over; the step prescaler keeps its count.
        s.env_shape = data & 15;
        env_restart(s);
        break;
    default:
        break;
    }
    refresh(s);
}

void ymchip_ssg_generate(ymchip *chip, int32_t *out, uint32_t count)
{
    ymchip_ssg &s = chip->ssg;
    ymchip_ssg_counter &noise = s.counter[noise_counter];
    const bool average = chip->ssg_average;
    // What every frame reads and writes stays in locals; fire() gets it through the struct.
    uint64_t step = s.step, next_event = s.next_event;
    uint32_t level = s.out, carry = s.carry, lfsr = s.noise_lfsr, odd = s.odd;
    for (uint32_t i = 0; i < count; i++) {
        const uint64_t end = step + (odd ? 4 : 5);
        uint32_t sum;
        if (next_event >= end) {
            sum = level * (uint32_t)(end - step);
        } else {
            sum = 0;
            uint64_t pos = step;
            while (next_event < end) {
                uint64_t k = next_event;
                sum += level * (uint32_t)(k - pos);
                pos = k;
                if (k < s.next_other) {
                    // The noise alone fires (the usual case: it fires most often).
                    noise.base = k + 1;
                    noise.next = k + noise.period;
                    lfsr = noise_shifted(lfsr);
                    level = s.out_noise[lfsr & 1];
                    next_event = noise.next < s.next_other ? noise.next : s.next_other;
                } else {
                    s.noise_lfsr = lfsr;
                    s.out = level;
                    fire(s, k);
                    lfsr = s.noise_lfsr;
                    level = s.out;
                    next_event = s.next_event;
                }
            }
            sum += level * (uint32_t)(end - pos);
        }
        step = end;
        // In half steps: an even frame has four whole steps and the first half of the fifth,
        // the odd frame the other half of it and four more.
        uint32_t halves;
        if (odd) {
            halves = carry + 2 * sum;
        } else {
            halves = 2 * sum - level;
            carry = level;
        }
        odd ^= 1;
        out[i] = average ? (int32_t)(halves * 2 / 27) : (int32_t)(level * 2 / 3);
    }
    s.step = step;
    s.next_event = next_event;
    s.out = level;
    s.carry = carry;
    s.noise_lfsr = lfsr;
    s.odd = (uint8_t)odd;
}
