#pragma once

#include <cstdint>

// Lookup table of CRC-32 with the polynomial 0x04C11DB7, processed most
// significant bit first (the checksum of the POSIX cksum utility): entry i is
// the register after shifting the byte i, placed in the top 8 bits, through
// eight steps. Static data of the engine library, shared by the string hash,
// file checksums, the network layer and the editor.
extern std::uint32_t const GCRCTable[256];

// One step of the table-driven, most-significant-bit-first CRC: feeds byte b
// into the register crc.
inline std::uint32_t CRCUpdateByte(std::uint32_t crc, std::uint8_t b)
{
    return (crc << 8) ^ GCRCTable[((crc >> 24) ^ b) & 0xFFu];
}
