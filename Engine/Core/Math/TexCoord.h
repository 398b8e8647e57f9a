#pragma once

// A texture coordinate: u, v as 32-bit floats, 8 bytes.
class TexCoord
{
public:
    float u, v;

    TexCoord() = default;
    constexpr TexCoord(float tu, float tv) : u(tu), v(tv) {}

    constexpr int operator==(const TexCoord& o) const { return u == o.u && v == o.v; }
    TexCoord& operator+=(const TexCoord& o) { u += o.u; v += o.v; return *this; }
    constexpr TexCoord operator+(const TexCoord& o) const { return TexCoord(u + o.u, v + o.v); }
};

static_assert(sizeof(TexCoord) == 8);
