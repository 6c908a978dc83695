// YM2610 (OPNB): four FM channels, three SSG channels, six ADPCM-A channels and one ADPCM-B
// channel, clocked at 8 MHz. One output frame is one FM sample (144 chip clocks); each frame
// carries three values: FM plus ADPCM left, FM plus ADPCM right, and SSG.
#pragma once
#include <cstdint>

struct ymchip;

// Sample-memory reads go through the host: ADPCM-A uses access class 1, ADPCM-B class 2.
enum : uint32_t { ymchip_access_adpcm_a = 1, ymchip_access_adpcm_b = 2 };

// The host's side of the chip. The chip calls these hooks; a host overrides what it needs.
// The default bodies keep the chip self-contained: mode writes and interrupt checks go
// straight back to the chip, timers are never started, the chip is never busy, the
// interrupt line goes nowhere and sample memory reads as zero.
class ymchip_interface {
public:
    ymchip *engine = nullptr;  // filled in by ymchip_construct

    virtual ~ymchip_interface();
    // Register 0x27 (timer control, channel-3 mode): a host may bring its time up to date
    // first; the default passes the byte on at once.
    virtual void sync_mode_write(uint8_t data);
    // The timer or status flags changed: the default re-evaluates the interrupt line now.
    virtual void sync_check_interrupts();
    // Timer 0 (A) or 1 (B) should expire after this many chip clocks; negative stops it.
    virtual void set_timer(uint32_t timer, int32_t clocks);
    // The chip is busy for this many chip clocks after a data write.
    virtual void set_busy_end(uint32_t clocks);
    virtual bool is_busy();
    virtual void update_irq(bool asserted);
    // One byte of sample memory for ADPCM-A (class 1) or ADPCM-B (class 2). An ADPCM-A sample
    // that crosses the top of the 24-bit space asks for 0x1000000 and up (to 0x10FFFFF): a host
    // answers 0 there, as for any address past its memory.
    virtual uint8_t external_read(uint32_t access_class, uint32_t address);
    // This chip's sample memory is read-only, so it never writes; the slot completes the set.
    virtual void external_write(uint32_t access_class, uint32_t address, uint8_t data);
};

// ---- chip state (held in place inside the host object) ----

struct ymchip_fm_op {
    uint32_t phase;       // 20-bit phase accumulator, top 10 bits index the sine
    uint32_t step;        // phase step per sample, vibrato included (moves with the LFO)
    uint16_t env;         // attenuation, 0 (loud) to 1023 (silent), 0.09375 dB units
    uint8_t env_state;    // attack, decay, sustain, release
    uint8_t keyed;        // 1 while keyed on
    uint8_t ssg_invert;   // SSG-EG output inverted: the attack bit at key-on, then as cycles end
    uint16_t tl;          // total level in envelope units (TL << 3)
    uint16_t sl;          // sustain level in envelope units
    uint8_t rate[4];      // attack, decay, sustain, release rates (0-63 after key scaling;
                          // an attack of 62 or 63 is held as 64, which never steps)
    // register fields
    uint8_t dt, mul, ks, ar, dr, sr, rr, am, ssg;
};

struct ymchip_fm_channel {
    ymchip_fm_op op[4];   // in algorithm order: operator 1, 2, 3, 4
    uint16_t fnum;        // 11-bit F-number
    uint8_t block;        // octave, 0-7
    uint8_t fb_shift;     // 0 for no feedback, else 10 - FB
    uint8_t algorithm;
    uint8_t ams, pms;
    uint8_t pan;          // bit 1 left, bit 0 right
    int16_t fb_out[2];    // last two outputs of operator 1
    uint8_t key_bits;     // last key-on register bits for operators 1-4 (bits 0-3)
};

// One SSG counter (a tone, the noise or the envelope prescaler), kept as step numbers so a
// frame only has to compare against the earliest firing.
struct ymchip_ssg_counter {
    uint64_t base;        // step at which the count was last 0
    uint64_t next;        // step at which the count next reaches the period
    uint32_t period;      // in 250 kHz steps
};

struct ymchip_ssg {
    ymchip_ssg_counter counter[5];  // tones A, B, C, noise, envelope
    uint64_t step;        // the next step to run
    uint64_t next_event;  // earliest firing among the live counters
    uint64_t next_other;  // earliest firing among the live counters other than the noise
    uint32_t amp[3];      // each channel's present level, 0 when silent
    uint32_t out;         // the open channels summed, as of the last step run
    uint32_t out_noise[2];  // what out is for a noise bit of 0 and of 1, the rest as it is
    uint32_t carry;       // the step two frames share: the odd frame counts it again
    uint8_t live;         // bit per counter: its firing can change the output now
    uint8_t odd;          // 1 when the next frame is the second of a pair
    uint8_t tone_out[3];
    uint8_t level[3];     // register value: bits 0-3 level, bit 4 follow the envelope
    uint8_t mixer;        // register 7, tone and noise bits only
    uint32_t noise_lfsr;
    uint8_t env_shape;
    uint8_t env_step;     // 0-31 within the current cycle
    uint8_t env_hold;     // 1 once a holding shape has stopped
    uint8_t env_invert;   // current direction flips for alternating shapes
    uint8_t env_volume;   // 0-31, the envelope's present output
};

struct ymchip_adpcm_a_channel {
    uint32_t end;         // last byte played, as the end registers give it now (the start is
                          // read from its registers at key on)
    uint32_t addr;        // byte being played; past 0xFFFFFF it goes on to 0x1000000 and up
    uint8_t nibble;       // 0 high nibble next, 1 low
    uint8_t playing;
    uint8_t stop_next;    // 1: dumped, the next step stops the channel
    int8_t step_index;
    uint8_t level;        // instrument level register (pan and level)
    uint8_t gain_mul;     // output = (acc x gain_mul) >> gain_shift, low two bits cleared;
    uint8_t gain_shift;   // gain_mul 0: silent (from the levels and total level)
    int16_t acc;          // 12-bit signed accumulator, 0 while silent
    uint8_t cur_byte;
};

struct ymchip_adpcm_b {
    uint32_t start, end;  // byte addresses; end is the last byte played
    uint32_t addr;
    uint8_t nibble;
    uint8_t playing;
    uint8_t control;      // register 0x10
    uint8_t pan;          // bit 1 left, bit 0 right
    uint8_t cur_byte;
    uint8_t level;
    uint8_t clear_flag;   // a control write takes the end flag down at the next frame
    uint16_t delta_n;
    uint32_t pos;         // 16-bit fraction of the way to the next nibble
    int32_t acc;          // current decoded value
    int32_t prev;         // previous decoded value, for interpolation
    int32_t delta;        // step size
    int32_t out[2];       // present output, left and right; held while stopped
};

struct ymchip {
    ymchip_interface *intf;
    uint8_t fm_mask;        // bit n set: FM channel n sounds
    // Every setting steps FM and ADPCM once per frame (144 chip clocks). 2 (the usual) shows the
    // SSG averaged over the frame's 4.5 SSG steps; 1 shows its last step only.
    uint8_t output_rate;
    uint8_t address;        // register address last written, on either part
    uint8_t address_part;   // the part it was written on: 0 = A, 1 = B
    uint8_t regs[512];      // last value written, part A then part B

    // derived from output_rate by ymchip_apply_rate
    uint8_t ssg_average;    // 1: SSG averaged over each frame, 0: sampled at its end

    // FM
    ymchip_fm_channel fm[6];
    uint8_t ch3_mode;       // register 0x27 bits 6-7: 1 separate frequencies, 2 also CSM
    uint8_t fm_keys_pending;  // bit per channel: key bits written, not yet seen by its operators
    uint8_t fm_ssg_off_pending;  // an SSG-EG register written with SSG-EG off since the last sample
    uint8_t csm_key;        // 0xF from a CSM expiry until the next sample: channel 3's operators keyed
    uint8_t csm_held;       // channel-3 operators keyed by CSM and not by the key register
    uint32_t fm_since_keys; // samples since the key states were last looked at (saturates)
    uint16_t ch3_fnum[3];   // channel-3 special mode F-numbers for operators 1, 2, 3
    uint8_t ch3_block[3];
    // F-number high bytes waiting for their low byte, bit 7 set while one waits. Each part
    // has one for its channels' 0xA4-0xA6 and one for the channel-3 operator registers
    // 0xAC-0xAE: index part x 2, plus 1 for the latter.
    uint8_t fm_fnum_latch[4];
    uint32_t eg_counter;    // envelope clock count
    uint8_t eg_sub;         // the envelope clocks once every three samples
    uint8_t lfo_enable;
    uint8_t lfo_rate;
    uint8_t lfo_step;       // 0-127; held at 0 (deepest tremolo, no vibrato) while off
    uint32_t lfo_count;     // samples towards the next step, from 1 after each step

    // SSG
    ymchip_ssg ssg;

    // ADPCM-A
    ymchip_adpcm_a_channel adpcm_a[6];
    uint8_t adpcm_a_total;  // total level register, 6 bits
    uint8_t adpcm_a_sub;    // ADPCM-A steps once every three samples
    int32_t adpcm_a_out[2]; // output of all channels, kept up to date at every change

    // ADPCM-B
    ymchip_adpcm_b adpcm_b;

    // status
    uint8_t end_flags;      // bits 0-5 ADPCM-A channels, bit 7 ADPCM-B
    uint8_t end_mask;       // flag control register: set bits clear flags and hide them
    uint8_t timer_flags;    // bit 0 timer A, bit 1 timer B
    uint8_t timer_b_phase;  // frames since reset, mod 16: timer B counts on that grid
    uint8_t mode;           // last register 0x27 value
    uint8_t irq;
};

struct ymchip_output {
    int32_t data[3];        // FM+ADPCM left, FM+ADPCM right, SSG
};

// Builds the chip in place and makes it the interface's engine. Bit n of fm_channel_mask lets
// FM channel n (0-5) sound; channels 0 and 3 do not exist on this chip, so 0x36 is usual.
void ymchip_construct(ymchip *chip, ymchip_interface *intf, uint8_t fm_channel_mask);
// Puts chip->output_rate into effect.
void ymchip_apply_rate(ymchip *chip);
// Everything back to power-on: FM, SSG, ADPCM-A, ADPCM-B and status.
void ymchip_reset(ymchip *chip);
// Offsets 0 and 2 latch the register address for part A or B (one latch for both); 1 and 3
// write data to the latched register when it was latched for that part, else nothing.
void ymchip_write(ymchip *chip, uint32_t offset, uint8_t data);
// Offset 0: timer flags and busy; 1: the latched part-A register (SSG registers as written,
// 0x0E/0x0F 0xFF, 0xFF the chip's id 0x01, others 0; 0 when latched for part B); 2: ADPCM end
// flags under their mask; 3: 0.
uint8_t ymchip_read(ymchip *chip, uint32_t offset);
void ymchip_generate(ymchip *chip, ymchip_output *out, uint32_t count);

// Called back through the interface defaults, or by a host that synchronises first.
void ymchip_mode_write(ymchip *chip, uint8_t data);
void ymchip_check_interrupts(ymchip *chip);
// A host that runs the timers tells the chip when one expires (0 = A, 1 = B).
void ymchip_timer_expired(ymchip *chip, uint32_t timer);
