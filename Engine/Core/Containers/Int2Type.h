// Turns an integer constant into a distinct type, so that overloads can be
// chosen at compile time (DynamicArray: Int2Type<0> bitwise elements,
// Int2Type<1> element-wise elements).
#pragma once

template <int N>
struct Int2Type
{
    enum { value = N };
};
