// The 68000's 24-bit address space: page tables, board decode, slow paths and access recording.
#pragma once
#include "base/types.h"

extern page_table read_pages;
extern page_table write_pages;
extern page_table saved_read_pages;
extern page_table saved_write_pages;
extern uint32_t bank_offset;

void bus_init(const cart_record &cart);
void bus_reset();
void bus_select_vector_page(int flag);
void bus_map_backup_ram(int lock);
void bus_write_bank_register(uint32_t address, uint32_t value);
void bus_remap_bank_window();

uint8_t bus_decode_read8(uint32_t address);
uint16_t bus_decode_read16(uint32_t address);
void bus_decode_write8(uint32_t address, uint8_t value);
void bus_decode_write16(uint32_t address, uint16_t value);

uint8_t *bus_work_ram();
uint8_t *bus_backup_ram();

// Slow paths: callers mask the address to 24 bits (and clear bit 0 for words) and call
// these only after finding the live page entry null.
uint8_t bus_read8_slow(uint32_t address);
uint16_t bus_read16_slow(uint32_t address);
void bus_write8_slow(uint32_t address, uint8_t value);
void bus_write16_slow(uint32_t address, uint16_t value);

void bus_record_begin();
uint64_t bus_record_end(const bus_access **log);
uint16_t bus_peek16(uint32_t address);
