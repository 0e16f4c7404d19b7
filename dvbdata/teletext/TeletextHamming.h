#pragma once
// Bit-level decoding of teletext bytes as they arrive in DVB data units
// (EN 300 472 sends each byte with its first transmitted bit in the MSB).
// Hamming codes correct one flipped bit and reject two; a rejected byte
// decodes to -1 so that noise can never open pages or steer links.
#include <cstdint>

namespace teletext {

// Bit order reversed: bit 0 becomes bit 7.
uint8_t ReverseBits(uint8_t b);
// A character or control byte: reversed, parity bit (bit 7) dropped.
uint8_t DisplayByte(uint8_t raw);
// The same, but a byte whose odd parity fails becomes a space: a bit error
// must not show as another letter.
uint8_t CheckedDisplayByte(uint8_t raw);
// CheckedDisplayByte over a run of bytes: one call a row, not one a character.
void CheckedDisplayBytes(const uint8_t* raw, uint8_t* out, int count);
// Hamming 8/4: the four data bits 0..15, or -1 when the byte has two bit errors.
int Hamming84(uint8_t raw);
// Hamming 24/18 over three bytes: the 18 data bits with D1 as bit 0, or -1
// when the triplet has more errors than one.
int32_t Hamming2418(const uint8_t* raw3);

}  // namespace teletext
