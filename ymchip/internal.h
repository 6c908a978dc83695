// Entry points shared between the chip's own files; hosts use ymchip.h only.
#pragma once
#include "ymchip/ymchip.h"

// FM
void ymchip_fm_reset(ymchip *chip);
void ymchip_fm_write(ymchip *chip, uint32_t part, uint8_t reg, uint8_t data);
void ymchip_fm_set_ch3_mode(ymchip *chip, uint8_t mode);
// CSM: timer A keys every operator of channel 3 on for the next sample; the first sample after
// a write to an FM register (the mode and timer registers included) gives them back to the
// key register.
void ymchip_fm_csm_key(ymchip *chip);
// count FM samples of every unmasked channel, added to left[] and right[].
void ymchip_fm_generate(ymchip *chip, int32_t *left, int32_t *right, uint32_t count);

// SSG: the output for count frames, the three channels summed (0 to 32764).
void ymchip_ssg_reset(ymchip *chip);
void ymchip_ssg_write(ymchip *chip, uint8_t reg, uint8_t data);
void ymchip_ssg_generate(ymchip *chip, int32_t *out, uint32_t count);

// ADPCM-A (part B registers 0x00-0x2F) and ADPCM-B (part A registers 0x10-0x1B).
void ymchip_adpcm_reset(ymchip *chip);
void ymchip_adpcm_a_write(ymchip *chip, uint8_t reg, uint8_t data);
void ymchip_adpcm_b_write(ymchip *chip, uint8_t reg, uint8_t data);
// count frames of both ADPCM units, added to left[] and right[].
void ymchip_adpcm_generate(ymchip *chip, int32_t *left, int32_t *right, uint32_t count);
// Raises end flags, masked or not: a masked flag shows once its mask bit is cleared.
void ymchip_set_end_flag(ymchip *chip, uint8_t bit);
