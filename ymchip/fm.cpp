// FM synthesis: six four-operator channel slots (the mask decides which sound), phase
// generators, envelope generators, the LFO and the eight operator connections.
#include "ymchip/internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

enum : uint8_t { eg_attack, eg_decay, eg_sustain, eg_release };

// The log-sine and exponent tables as an operator looks them up. sine_att: the sine's
// attenuation for each of the 1024 phases, plus 2^13 in the second half cycle, where the output
// is negative. The envelope adds at most 4092 and the sine's own attenuation stays below 2^12,
// so the sum indexes op_level without reaching into the other half: the output, 0 from
// 13 x 256 on, negated for indexes from 2^13.
constexpr uint32_t negative_half = 1 << 13;
uint16_t sine_att[1024];
int16_t op_level[2 * negative_half];
// Envelope increment per rate at each of the eight positions of the envelope clock. Row 64 is
// the attack at rates 62 and 63 (see op_update): no increment.
constexpr uint8_t attack_done = 64;
uint8_t eg_inc[65][8];
// Phase-step shift (rate / 4) for rates below 48; rates above clock every tick.
uint8_t eg_shift[65];
// Detune in phase-step units, per DT magnitude and key code.
const uint8_t detune_table[4][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};
// LFO step counts (128 steps per cycle): the first step comes this many samples after the LFO
// starts, every later one a sample sooner: 4.02, 5.64, 6.11, 6.48, 7.00, 9.86, 54.3, 86.8 Hz.
const uint8_t lfo_period[8] = {109, 78, 72, 68, 63, 45, 9, 6};
// Tremolo depth: right shift of the 0-126 LFO level for AMS 0-3 (off, 1.4, 5.9, 11.8 dB).
const uint8_t am_shift[4] = {8, 3, 1, 0};
// Vibrato: per PMS and position within the quarter cycle, up to two right shifts (7: no term)
// of the F-number's top seven bits, each term truncated on its own; their sum, shifted right
// by pm_scale, moves the F-number in half units. PMS 5, 6 and 7 share one row, each twice the
// one before.
const uint8_t pm_shifts[8][8][2] = {
    {{7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}},
    {{7, 7}, {7, 7}, {7, 7}, {7, 7}, {2, 7}, {2, 7}, {2, 7}, {2, 7}},
    {{7, 7}, {7, 7}, {7, 7}, {2, 7}, {2, 7}, {2, 7}, {1, 7}, {1, 7}},
    {{7, 7}, {7, 7}, {2, 7}, {2, 7}, {1, 7}, {1, 7}, {1, 2}, {1, 2}},
    {{7, 7}, {7, 7}, {2, 7}, {1, 7}, {1, 7}, {1, 7}, {1, 2}, {0, 7}},
    {{7, 7}, {7, 7}, {1, 7}, {1, 2}, {0, 7}, {0, 7}, {0, 2}, {0, 1}},
    {{7, 7}, {7, 7}, {1, 7}, {1, 2}, {0, 7}, {0, 7}, {0, 2}, {0, 1}},
    {{7, 7}, {7, 7}, {1, 7}, {1, 2}, {0, 7}, {0, 7}, {0, 2}, {0, 1}},
};
const uint8_t pm_scale[8] = {2, 2, 2, 2, 2, 2, 1, 0};
// Samples after the last look at the key states (at a register write) before the next one.
constexpr uint32_t csm_recheck = 4097;
bool tables_ready;

void build_tables()
{
    if (tables_ready)
        return;
    const double pi = 3.14159265358979323846;
    // Quarter sine as attenuation: -log2(sin) in 1/256 steps; the other three quarters are
    // mirrors. exp_table: 2^(-(i+1)/256) as an 11-bit mantissa (2042 down to 1024); the operator
    // output is it << 2, shifted right by the whole part of the attenuation.
    uint16_t sin_log[256], exp_table[256];
    for (int i = 0; i < 256; i++) {
        double s = std::sin((i + 0.5) * pi / 512.0);
        sin_log[i] = (uint16_t)std::lround(-std::log2(s) * 256.0);
        exp_table[i] = (uint16_t)std::lround(2048.0 * std::pow(2.0, -(i + 1) / 256.0));
    }
    for (uint32_t p = 0; p < 1024; p++)
        sine_att[p] = (uint16_t)(sin_log[(p & 256) ? 255 - (p & 255) : (p & 255)] + ((p & 512) ? negative_half : 0));
    for (uint32_t a = 0; a < negative_half; a++) {
        int16_t v = a >= 13 * 256 ? 0 : (int16_t)((exp_table[a & 255] << 2) >> (a >> 8));
        op_level[a] = v;
        op_level[negative_half + a] = (int16_t)-v;
    }
    static const uint8_t pattern[4][8] = {
        {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
    static const uint8_t fast[4][8] = {
        {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}};
    for (int r = 0; r <= attack_done; r++) {
        eg_shift[r] = r < 48 ? (uint8_t)(11 - (r >> 2) > 0 ? 11 - (r >> 2) : 0) : 0;
        for (int j = 0; j < 8; j++) {
            if (r < 2 || r == attack_done)
                eg_inc[r][j] = 0;
            else if (r < 8)  // rates 2-5 step as rate 8 does, 6 and 7 as rate 10
                eg_inc[r][j] = pattern[r < 6 ? 0 : 2][j];
            else if (r < 48)
                eg_inc[r][j] = pattern[r & 3][j];
            else if (r < 60)
                eg_inc[r][j] = (uint8_t)(fast[r & 3][j] << ((r - 48) >> 2));
            else
                eg_inc[r][j] = 8;
        }
    }
    tables_ready = true;
}

// The register order of the four slots is 1, 3, 2, 4.
const uint8_t slot_to_op[4] = {0, 2, 1, 3};

uint8_t keycode_of(uint16_t fnum, uint8_t block)
{
    uint32_t f11 = (fnum >> 10) & 1, f10 = (fnum >> 9) & 1, f9 = (fnum >> 8) & 1, f8 = (fnum >> 7) & 1;
    uint32_t n3 = (f11 & (f10 | f9 | f8)) | ((f11 ^ 1) & f10 & f9 & f8);
    return (uint8_t)((block << 2) | (f11 << 1) | n3);
}

// F-number offset in half units for the LFO's step: a triangle over the 128 steps, rising in
// the first half cycle and falling (negative) in the second, in eight levels per quarter.
int32_t pm_offset(uint16_t fnum, uint8_t pms, uint32_t lfo_step)
{
    uint32_t pos = (lfo_step >> 2) & 7;
    if (lfo_step & 32)
        pos ^= 7;
    uint32_t top = fnum >> 4;
    const uint8_t *sh = pm_shifts[pms][pos];
    uint32_t sum = (sh[0] == 7 ? 0 : top >> sh[0]) + (sh[1] == 7 ? 0 : top >> sh[1]);
    int32_t v = (int32_t)(sum >> pm_scale[pms]);
    return (lfo_step & 64) ? -v : v;
}

void op_update(ymchip_fm_op &op, uint16_t fnum, uint8_t block, int32_t pm)
{
    const uint32_t keycode = keycode_of(fnum, block);
    uint32_t fine = (((uint32_t)fnum << 1) + (uint32_t)pm) & 0xFFF;
    int32_t base = (int32_t)((fine << block) >> 2);
    int32_t det = detune_table[op.dt & 3][keycode];
    base = (op.dt & 4) ? base - det : base + det;
    base &= 0x1FFFF;
    op.step = op.mul ? (uint32_t)base * op.mul : (uint32_t)base >> 1;

    uint32_t ksv = keycode >> (3 - op.ks);
    auto rate = [ksv](uint32_t r) -> uint8_t {
        if (r == 0)
            return 0;
        uint32_t v = r * 2 + ksv;
        return (uint8_t)(v > 63 ? 63 : v);
    };
    // The two fastest attack rates finish the attack at key-on; an attack that reaches them
    // later, by a rate or key-code change, stands still.
    uint8_t ar = rate(op.ar);
    op.rate[eg_attack] = ar >= 62 ? attack_done : ar;
    op.rate[eg_decay] = rate(op.dr);
    op.rate[eg_sustain] = rate(op.sr);
    op.rate[eg_release] = rate(op.rr * 2 + 1);
}

void channel_update(ymchip *chip, int ch)
{
    ymchip_fm_channel &c = chip->fm[ch];
    for (int i = 0; i < 4; i++) {
        bool own = ch == 2 && chip->ch3_mode != 0 && i < 3;
        uint16_t fnum = own ? chip->ch3_fnum[i] : c.fnum;
        uint8_t block = own ? chip->ch3_block[i] : c.block;
        int32_t pm = c.pms ? pm_offset(fnum, c.pms, chip->lfo_step) : 0;
        op_update(c.op[i], fnum, block, pm);
    }
}

// Attenuation the operator sounds at, before total level and tremolo. An inverted SSG-EG
// envelope sounds at 0x200 less its level, modulo 0x400; past 0x380 (0x380 itself still
// sounds) the operator is silent.
inline uint32_t env_output(const ymchip_fm_op &op)
{
    if (!(op.ssg & 8) || op.env_state == eg_release || !op.ssg_invert)
        return op.env;
    return op.env > 0x380 ? 0x3FF : (0x200 - op.env) & 0x3FF;
}

void key_on(ymchip_fm_op &op)
{
    if (op.keyed)
        return;
    op.keyed = 1;
    op.phase = 0;
    // The note keeps this inversion until the end of an SSG-EG cycle changes it, whatever is
    // written to the register meanwhile.
    op.ssg_invert = (op.ssg & 8) ? (op.ssg >> 2) & 1 : 0;
    // Nothing to attack from full level (a note keyed again before its release has moved), or
    // at the two fastest rates: the decay follows at once, whatever the attack rate.
    if (op.rate[eg_attack] >= 62 || op.env == 0) {
        op.env = 0;
        op.env_state = eg_decay;
    } else {
        op.env_state = eg_attack;
    }
}

void key_off(ymchip_fm_op &op)
{
    if (!op.keyed)
        return;
    op.keyed = 0;
    // An inverted SSG-EG envelope releases from its level turned over, 0x200 less it modulo
    // 0x400, even where the inverted output was silent, and even with SSG-EG switched off
    // since the last sample.
    if (op.ssg_invert)
        op.env = (uint16_t)((0x200 - op.env) & 0x3FF);
    op.ssg_invert = 0;
    op.env_state = eg_release;
}

// One envelope clock for one operator. The decay gives way to the sustain at the clock that
// finds the level at the sustain level, not at the step that reaches it: a sustain level
// raised in between keeps the decay going.
void env_clock(ymchip_fm_op &op, uint32_t counter)
{
    if (op.env_state == eg_decay && op.env >= op.sl)
        op.env_state = eg_sustain;
    uint32_t rate = op.rate[op.env_state];
    uint32_t shift = eg_shift[rate];
    if (counter & ((1u << shift) - 1))
        return;
    uint32_t inc = eg_inc[rate][(counter >> shift) & 7];
    if (inc == 0)
        return;
    if (op.env_state == eg_attack) {
        int32_t e = op.env;
        e += (~e * (int32_t)inc) >> 4;
        if (e <= 0) {
            op.env = 0;
            op.env_state = eg_decay;
        } else {
            op.env = (uint16_t)e;
        }
        return;
    }
    if (op.ssg & 8) {
        // SSG-EG moves four times as fast until the end of its cycle, which its last step may
        // overrun.
        if (op.env < 0x200)
            op.env = (uint16_t)(op.env + inc * 4);
    } else {
        uint32_t e = op.env + inc;
        op.env = (uint16_t)(e > 0x3FF ? 0x3FF : e);
    }
}

// End of an SSG-EG cycle, checked every sample and in every state, the attack included: a
// holding shape takes the inversion it ends on; any other flips its inversion (alternate) or
// starts the phase over, once per sample for as long as the level stays past the end, and
// starts a new attack unless it is in one.
void ssg_check(ymchip_fm_op &op)
{
    if (op.env < 0x200)
        return;
    if (op.env_state == eg_release) {
        op.env = 0x3FF;  // a released operator falls silent at the end of the cycle
        return;
    }
    if (op.ssg & 1) {
        op.ssg_invert = ((op.ssg >> 2) ^ (op.ssg >> 1)) & 1;
        // Past the attack the level holds at the end of the cycle: full level at the top
        // (inverted), silence at the bottom.
        if (op.env_state != eg_attack)
            op.env = op.ssg_invert ? 0x200 : 0x3FF;
        return;
    }
    if (op.ssg & 2)
        op.ssg_invert ^= 1;
    else
        op.phase = 0;
    if (op.env_state != eg_attack) {
        op.env_state = eg_attack;
        if (op.rate[eg_attack] >= 62) {
            op.env = 0;
            op.env_state = eg_decay;
        }
    }
}

// One operator's output for a phase (its low ten bits index the sine) and an attenuation
// (0-1023).
inline int32_t op_compute(uint32_t phase_index, uint32_t att)
{
    return op_level[sine_att[phase_index & 1023] + (att << 2)];
}

// The vibrato moves every fourth LFO step: the phase steps of channels with PMS follow it.
void update_vibrato(ymchip *chip)
{
    for (int ch = 0; ch < 6; ch++)
        if (chip->fm[ch].pms)
            channel_update(chip, ch);
}

void lfo_advance(ymchip *chip)
{
    chip->lfo_count = 1;
    chip->lfo_step = (chip->lfo_step + 1) & 127;
    if ((chip->lfo_step & 3) == 0)
        update_vibrato(chip);
}

// The key bits written since the last sample take effect. Channel 3 also takes the key-on of
// a CSM expiry since then: that sample keys its operators whatever the key register holds,
// and the next sample after a register write hands them back to the register's bits.
void apply_keys(ymchip *chip)
{
    for (int ch = 0; ch < 6; ch++) {
        if (!(chip->fm_keys_pending & (1 << ch)))
            continue;
        ymchip_fm_channel &c = chip->fm[ch];
        const uint8_t bits = (uint8_t)(c.key_bits | (ch == 2 ? chip->csm_key : 0));
        for (int i = 0; i < 4; i++) {
            if (bits & (1 << i))
                key_on(c.op[i]);
            else
                key_off(c.op[i]);
        }
    }
    if (chip->fm_keys_pending & 4)
        chip->csm_held = chip->csm_key & (uint8_t)~chip->fm[2].key_bits;
    chip->fm_keys_pending = 0;
    chip->csm_key = 0;
    chip->fm_since_keys = 0;
}

// An operator released to full attenuation stays there, and silent, until it is keyed again:
// neither the envelope clock nor the SSG-EG check moves it.
inline bool op_at_rest(const ymchip_fm_op &op)
{
    return op.env_state == eg_release && op.env == 0x3FF;
}

bool channel_at_rest(const ymchip_fm_channel &c)
{
    return op_at_rest(c.op[0]) && op_at_rest(c.op[1]) && op_at_rest(c.op[2]) && op_at_rest(c.op[3]);
}

// A channel at rest only turns its phases: n frames of it at once. Operator 1 outputs 0, which
// moves into the feedback history.
void channel_skip(ymchip_fm_channel &c, uint32_t n)
{
    for (auto &op : c.op)
        op.phase = (op.phase + n * op.step) & 0xFFFFF;
    c.fb_out[1] = n >= 2 ? 0 : c.fb_out[0];
    c.fb_out[0] = 0;
}

// The channel's output for one frame, the operators connected by algorithm alg. o1 is
// operator 1's output (it feeds back, so the caller computes it).
template <int alg>
inline int32_t connect(const uint32_t *idx, const uint32_t *att, int32_t o1)
{
    int32_t o2, o3, o4;
    switch (alg) {
    case 0:
        o2 = op_compute(idx[1] + (uint32_t)(o1 >> 1), att[1]);
        o3 = op_compute(idx[2] + (uint32_t)(o2 >> 1), att[2]);
        return op_compute(idx[3] + (uint32_t)(o3 >> 1), att[3]) >> 1;
    case 1:
        o2 = op_compute(idx[1], att[1]);
        o3 = op_compute(idx[2] + (uint32_t)((o1 + o2) >> 1), att[2]);
        return op_compute(idx[3] + (uint32_t)(o3 >> 1), att[3]) >> 1;
    case 2:
        o2 = op_compute(idx[1], att[1]);
        o3 = op_compute(idx[2] + (uint32_t)(o2 >> 1), att[2]);
        return op_compute(idx[3] + (uint32_t)((o1 + o3) >> 1), att[3]) >> 1;
    case 3:
        o2 = op_compute(idx[1] + (uint32_t)(o1 >> 1), att[1]);
        o3 = op_compute(idx[2], att[2]);
        return op_compute(idx[3] + (uint32_t)((o2 + o3) >> 1), att[3]) >> 1;
    case 4:
        o2 = op_compute(idx[1] + (uint32_t)(o1 >> 1), att[1]);
        o3 = op_compute(idx[2], att[2]);
        o4 = op_compute(idx[3] + (uint32_t)(o3 >> 1), att[3]);
        return (o2 >> 1) + (o4 >> 1);
    case 5:
        o2 = op_compute(idx[1] + (uint32_t)(o1 >> 1), att[1]);
        o3 = op_compute(idx[2] + (uint32_t)(o1 >> 1), att[2]);
        o4 = op_compute(idx[3] + (uint32_t)(o1 >> 1), att[3]);
        return (o2 >> 1) + (o3 >> 1) + (o4 >> 1);
    case 6:
        o2 = op_compute(idx[1] + (uint32_t)(o1 >> 1), att[1]);
        o3 = op_compute(idx[2], att[2]);
        o4 = op_compute(idx[3], att[3]);
        return (o2 >> 1) + (o3 >> 1) + (o4 >> 1);
    default:
        o2 = op_compute(idx[1], att[1]);
        o3 = op_compute(idx[2], att[2]);
        o4 = op_compute(idx[3], att[3]);
        return (o1 >> 1) + (o2 >> 1) + (o3 >> 1) + (o4 >> 1);
    }
}

// Each operator's attenuation for the present envelope, total level and tremolo.
inline void attenuations(const ymchip_fm_channel &c, uint32_t am, uint32_t *att)
{
    for (int i = 0; i < 4; i++) {
        const ymchip_fm_op &op = c.op[i];
        uint32_t a = env_output(op) + op.tl + (op.am ? am : 0);
        att[i] = a > 1023 ? 1023 : a;
    }
}

// One envelope clock for the channel's operators. Returns true when they have all come to
// rest; else the attenuations are brought up to date.
bool channel_env_clock(ymchip_fm_channel &c, uint32_t counter, uint32_t am, uint32_t *att)
{
    for (auto &op : c.op)
        env_clock(op, counter);
    if (channel_at_rest(c))
        return true;
    attenuations(c, am, att);
    return false;
}

// n frames of one channel while the LFO holds still, added to left and right. The envelopes
// change only at an envelope clock or an SSG-EG cycle end, so the attenuations are worked out
// again only then; a channel whose operators have all come to rest skips ahead. The phases and
// the feedback history stay in locals for the run.
template <int alg>
void channel_play(ymchip *chip, ymchip_fm_channel &c, uint32_t am_level, int32_t *left, int32_t *right,
                  uint32_t n)
{
    const uint32_t am = am_level >> am_shift[c.ams];
    const int32_t left_mask = (c.pan & 2) ? -1 : 0, right_mask = (c.pan & 1) ? -1 : 0;
    const int32_t fb_mask = c.fb_shift ? -1 : 0, fb_shift = c.fb_shift;
    const bool ssg = ((c.op[0].ssg | c.op[1].ssg | c.op[2].ssg | c.op[3].ssg) & 8) != 0;
    uint32_t sub = chip->eg_sub, counter = chip->eg_counter;
    uint32_t phase[4], step[4], att[4];
    for (int k = 0; k < 4; k++) {
        phase[k] = c.op[k].phase;
        step[k] = c.op[k].step;
    }
    int32_t fb0 = c.fb_out[0], fb1 = c.fb_out[1];
    attenuations(c, am, att);
    uint32_t i = 0;
    for (; i < n; i++) {
        if (ssg) {
            for (int k = 0; k < 4; k++) {
                ymchip_fm_op &op = c.op[k];
                if (op.ssg & 8) {
                    op.phase = phase[k];
                    ssg_check(op);  // may start the phase over
                    phase[k] = op.phase;
                }
            }
        }
        if (++sub >= 3) {
            sub = 0;
            if (channel_env_clock(c, ++counter, am, att))
                break;
        } else if (ssg) {
            attenuations(c, am, att);  // after the SSG-EG check
        }

        uint32_t idx[4];
        for (int k = 0; k < 4; k++) {
            phase[k] = (phase[k] + step[k]) & 0xFFFFF;
            idx[k] = phase[k] >> 10;
        }
        int32_t fb = ((fb0 + fb1) >> fb_shift) & fb_mask;
        int32_t o1 = op_compute(idx[0] + (uint32_t)fb, att[0]);
        fb1 = fb0;
        fb0 = (int16_t)o1;
        int32_t out = connect<alg>(idx, att, o1);
        left[i] += out & left_mask;
        right[i] += out & right_mask;
    }
    for (int k = 0; k < 4; k++)
        c.op[k].phase = phase[k];
    c.fb_out[0] = (int16_t)fb0;
    c.fb_out[1] = (int16_t)fb1;
    if (i < n)
        channel_skip(c, n - i);
}

void channel_run(ymchip *chip, ymchip_fm_channel &c, uint32_t am_level, int32_t *left, int32_t *right,
                 uint32_t n)
{
    if (channel_at_rest(c)) {
        channel_skip(c, n);
        return;
    }
    switch (c.algorithm) {
    case 0: channel_play<0>(chip, c, am_level, left, right, n); break;
    case 1: channel_play<1>(chip, c, am_level, left, right, n); break;
    case 2: channel_play<2>(chip, c, am_level, left, right, n); break;
    case 3: channel_play<3>(chip, c, am_level, left, right, n); break;
    case 4: channel_play<4>(chip, c, am_level, left, right, n); break;
    case 5: channel_play<5>(chip, c, am_level, left, right, n); break;
    case 6: channel_play<6>(chip, c, am_level, left, right, n); break;
    default: channel_play<7>(chip, c, am_level, left, right, n); break;
    }
}

}  // namespace

void ymchip_fm_reset(ymchip *chip)
{
    build_tables();
    std::memset(chip->fm, 0, sizeof chip->fm);
    for (auto &c : chip->fm) {
        for (auto &op : c.op) {
            op.env = 0x3FF;
            op.env_state = eg_release;
        }
        c.pan = 3;
    }
    chip->ch3_mode = 0;
    chip->csm_key = 0;
    chip->csm_held = 0;
    chip->fm_since_keys = 0;
    chip->fm_keys_pending = 0;
    chip->fm_ssg_off_pending = 0;
    std::memset(chip->fm_fnum_latch, 0, sizeof chip->fm_fnum_latch);
    std::memset(chip->ch3_fnum, 0, sizeof chip->ch3_fnum);
    std::memset(chip->ch3_block, 0, sizeof chip->ch3_block);
    chip->eg_counter = 0;
    chip->eg_sub = 0;
    chip->lfo_enable = chip->lfo_rate = chip->lfo_step = 0;
    chip->lfo_count = 0;
    for (int ch = 0; ch < 6; ch++)
        channel_update(chip, ch);
}

void ymchip_fm_set_ch3_mode(ymchip *chip, uint8_t mode)
{
    chip->fm_keys_pending |= 4;  // a register write: channel 3's key state is looked at again
    if (mode == chip->ch3_mode)
        return;
    chip->ch3_mode = mode;
    channel_update(chip, 2);
}

void ymchip_fm_csm_key(ymchip *chip)
{
    chip->csm_key = 0xF;
    chip->fm_keys_pending |= 4;
}

void ymchip_fm_write(ymchip *chip, uint32_t part, uint8_t reg, uint8_t data)
{
    // Any FM register write has the next sample look at channel 3's key state again: the
    // operators a CSM expiry keyed go back to the key register's bits.
    chip->fm_keys_pending |= 4;
    if (reg < 0x30) {
        if (part != 0)
            return;
        if (reg == 0x22) {
            // The LFO keeps its count and step: the next sample steps it when the count has
            // reached the new rate's period (so a rate written in the sample a step was due can
            // put that step off), or resets it if it is off then.
            chip->lfo_enable = (data >> 3) & 1;
            chip->lfo_rate = data & 7;
        } else if (reg == 0x28) {
            uint32_t sel = data & 7;
            if ((sel & 3) == 3)
                return;
            int ch = (int)((sel & 3) + ((sel & 4) ? 3 : 0));
            // The operators see the key bits at their next sample: of several writes to one
            // channel between two samples only the last counts.
            chip->fm[ch].key_bits = data >> 4;
            chip->fm_keys_pending |= (uint8_t)(1 << ch);
        }
        return;
    }
    uint32_t sel = reg & 3;
    if (sel == 3)
        return;
    int ch = (int)(part * 3 + sel);
    ymchip_fm_channel &c = chip->fm[ch];
    if (reg < 0xA0) {
        ymchip_fm_op &op = c.op[slot_to_op[(reg >> 2) & 3]];
        switch (reg & 0xF0) {
        case 0x30: op.dt = (data >> 4) & 7; op.mul = data & 15; break;
        case 0x40: op.tl = (uint16_t)((data & 0x7F) << 3); return;
        case 0x50: op.ks = data >> 6; op.ar = data & 31; break;
        case 0x60: op.am = data >> 7; op.dr = data & 31; break;
        case 0x70: op.sr = data & 31; break;
        case 0x80: {
            uint32_t sl = data >> 4;
            op.sl = (uint16_t)((sl == 15 ? 31 : sl) << 5);
            op.rr = data & 15;
            break;
        }
        case 0x90:
            op.ssg = data & 15;
            // The next sample with SSG-EG off drops the inversion: switched on again, the note
            // sounds upright until the end of a cycle inverts it. Off and on again before that
            // sample keeps it.
            if (!(op.ssg & 8))
                chip->fm_ssg_off_pending = 1;
            return;
        }
        channel_update(chip, ch);
        return;
    }
    switch (reg & 0xFC) {
    case 0xA4:
    case 0xAC:
        // The high byte (block and F-number bits 8-10) waits for the next low-byte write to the
        // same group of registers: the part's ordinary ones, or its channel-3 operator ones.
        chip->fm_fnum_latch[part * 2 + ((reg >> 3) & 1)] = (uint8_t)(0x80 | (data & 0x3F));
        break;
    case 0xA0:
    case 0xA8: {
        // A low byte without a high byte since the last one is dropped.
        uint8_t &latch = chip->fm_fnum_latch[part * 2 + ((reg >> 3) & 1)];
        uint8_t high = latch;
        if (!(high & 0x80))
            break;
        latch = 0;
        uint16_t fnum = (uint16_t)(((high & 7) << 8) | data);
        uint8_t block = (high >> 3) & 7;
        if ((reg & 8) == 0) {
            c.fnum = fnum;
            c.block = block;
            channel_update(chip, ch);
        } else if (part == 0) {
            // A9 tunes operator 1, AA operator 2, A8 operator 3.
            static const int target[3] = {2, 0, 1};
            int i = target[sel];
            chip->ch3_fnum[i] = fnum;
            chip->ch3_block[i] = block;
            channel_update(chip, 2);
        }
        break;
    }
    case 0xB0:
        c.algorithm = data & 7;
        c.fb_shift = (data >> 3) & 7 ? (uint8_t)(10 - ((data >> 3) & 7)) : 0;
        break;
    case 0xB4:
        c.pan = (data >> 6) & 3;
        c.ams = (data >> 4) & 3;
        c.pms = data & 7;
        channel_update(chip, ch);
        break;
    default:
        break;
    }
}

void ymchip_fm_generate(ymchip *chip, int32_t *left, int32_t *right, uint32_t count)
{
    if (chip->fm_keys_pending)
        apply_keys(chip);
    if (chip->fm_ssg_off_pending) {
        chip->fm_ssg_off_pending = 0;
        for (auto &c : chip->fm)
            for (auto &op : c.op)
                if (!(op.ssg & 8))
                    op.ssg_invert = 0;
    }
    // A stopped LFO rests at step 0 from the first sample that finds it off: switched off and on
    // again between two samples, it runs on.
    if (!chip->lfo_enable && (chip->lfo_step || chip->lfo_count)) {
        chip->lfo_step = 0;
        chip->lfo_count = 0;
        update_vibrato(chip);
    }
    while (count > 0) {
        // The LFO steps at the start of the sample that finds its count at the period of the
        // rate then written (the first step lfo_period frames after the enabling write, the
        // later ones a frame sooner each): run up to there, so the tremolo level and the
        // vibrato's phase steps hold still within a run.
        uint32_t run = count;
        // Without register writes the key states are looked at again every csm_recheck
        // samples: channel-3 operators a CSM expiry keyed beyond the key register's bits go
        // back to them then.
        if (chip->fm_since_keys >= csm_recheck) {
            chip->fm_keys_pending = 4;
            apply_keys(chip);
        }
        if (chip->csm_held && csm_recheck - chip->fm_since_keys < run)
            run = csm_recheck - chip->fm_since_keys;
        const uint32_t period = lfo_period[chip->lfo_rate];
        if (chip->lfo_enable) {
            if (chip->lfo_count >= period)
                lfo_advance(chip);
            uint32_t to_step = period - chip->lfo_count;
            if (to_step < run)
                run = to_step;
        }
        // The tremolo starts at its deepest (also where a stopped LFO rests) and falls to none.
        uint32_t lfo = chip->lfo_step;
        uint32_t am_level = (lfo < 64 ? 63 - lfo : lfo - 64) * 2;
        for (int ch = 0; ch < 6; ch++)
            if (chip->fm_mask & (1 << ch))
                channel_run(chip, chip->fm[ch], am_level, left, right, run);

        uint32_t sub = chip->eg_sub + run;
        chip->eg_counter += sub / 3;
        chip->eg_sub = (uint8_t)(sub % 3);
        if (chip->lfo_enable)
            chip->lfo_count += run;
        chip->fm_since_keys = std::min(chip->fm_since_keys + run, csm_recheck);
        left += run;
        right += run;
        count -= run;
    }
}
