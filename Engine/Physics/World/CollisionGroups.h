#pragma once

#include <cstdint>

// The fixed collision matrix of every physics world: row i, bit j set when
// groups i and j collide. Symmetric.
void BuildCollisionMatrix(uint32_t rows[32]);

// A body's filter word: the group in the low 5 bits, a system group in the
// upper 16.
inline uint32_t FilterGroup(uint32_t filter) { return filter & 31u; }
