#pragma once

#include <cstdint>

// A network message buffer: its bytes, their count, and the read or write
// position. Blocks are written and read raw at the position, which moves
// past them.
struct UdpMessage
{
    uint8_t* buffer = nullptr;
    int32_t size = 0;     // bytes held (reading) or room (writing)
    int32_t position = 0; // next byte to read or write
};
