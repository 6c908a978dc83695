// I/O ports, status bytes and the system latches.
#pragma once
#include "base/types.h"

void io_reset(int system_type);
void io_set_inputs(const input_state &inputs);
uint8_t io_read8(uint32_t address);
void io_write8(uint32_t address, uint8_t value);
