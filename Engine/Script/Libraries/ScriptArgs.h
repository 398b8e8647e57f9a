#pragma once

// The one way glue functions read their arguments and push their results.
//
// A glue function names the kinds of its arguments, in order, with their
// defaults, in one declaration:
//
//     auto [po, enable, a, b] = ReadArgs<Arg::Body, Arg::Bool<true>, Arg::Float<1, 2>, Arg::Float<1>>(L);
//
// Kinds take their positions one after another from argument 1 (a vector
// takes three, a quaternion four); `Arg::Skip<N>` passes over N positions.
// Every kind reads through the typed readers of `Script`, so absent and nil
// give the default, numbers and numeric strings convert, and any other value
// raises the script's argument error naming the position and the function.
// Arguments are read left to right before the function does anything, so an
// argument error never leaves work half done.
//
// Handles resolve as the world's entity table does: a handle names an
// entity only when it is above 0, below the table's size and its slot is
// full; otherwise the kind reads as null and the function pushes its
// defaults. `Arg::Body` is the named entity's current physics object,
// `Arg::Kind<K>` the entity when it is of kind K, `Arg::AModel` a model
// with a mesh.
//
// Results: `PushArgs(L, values...)` pushes each value (a vector as three
// numbers, a quaternion as four, a null text as nil, `nullptr` as nil) and
// returns how many it pushed, so a glue function ends with
// `return PushArgs(L, ...)`.

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include <lua.hpp>

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Script/Libraries/PackedColour.h"
#include "Script/Script.h"

class Entity;
class Model;
class PhysicsObject;

namespace Arg
{
// Resolves an entity handle read as an integer (the argument error of any
// other value included); null when the handle names no entity.
Entity* EntityAt(Script& s, int position);
// The named entity when it is of the kind, else null.
Entity* EntityOfKind(Script& s, int position, int kind);
// The named entity's current physics object, else null.
PhysicsObject* BodyAt(Script& s, int position);
// The named model when it has a mesh, else null.
Model* ModelAt(Script& s, int position);

template <int Def = 0>
struct Int
{
    using Type = int;
    static constexpr int width = 1;
    static Type Read(Script& s, int p) { return s.GetInt(p, Def); }
};

// Number defaults are given as a fraction Num / Den (Float<1, 2> for 0.5),
// as not every compiler the engine is built with takes a float as a
// template argument. The quotient of the two is the float nearest the
// fraction, as the literal would be.
template <int Num = 0, int Den = 1>
struct Float
{
    using Type = float;
    static constexpr int width = 1;
    static constexpr float Def = float(Num) / float(Den);
    static Type Read(Script& s, int p) { return s.GetFloat(p, Def); }
};

template <bool Def = false>
struct Bool
{
    using Type = bool;
    static constexpr int width = 1;
    static Type Read(Script& s, int p) { return s.GetBool(p, Def); }
};

// A packed colour (0xAARRGGBB) or other unsigned word: absent or nil give
// the default; a number up to 0xFFFFFFFF or a negative 32-bit value give
// those bits; anything else is 0.
template <uint32_t Def = 0>
struct Word
{
    using Type = uint32_t;
    static constexpr int width = 1;
    static Type Read(Script& s, int p)
    {
        lua_State* L = s.GetState();
        return lua_isnoneornil(L, p) ? Def : PackedColour(L, p);
    }
};

// A text, null when absent or nil.
struct Text
{
    using Type = char const*;
    static constexpr int width = 1;
    static Type Read(Script& s, int p) { return s.GetString(p, nullptr); }
};

// A text, "" when absent or nil.
struct Name
{
    using Type = char const*;
    static constexpr int width = 1;
    static Type Read(Script& s, int p) { return s.GetString(p, ""); }
};

struct LightUD
{
    using Type = void*;
    static constexpr int width = 1;
    static Type Read(Script& s, int p) { return s.GetLightUD(p, nullptr); }
};

// Three numbers x, y, z.
template <int Num = 0, int Den = 1>
struct Vec
{
    using Type = Vector;
    static constexpr int width = 3;
    static constexpr float Def = float(Num) / float(Den);
    static Type Read(Script& s, int p)
    {
        const float x = s.GetFloat(p, Def), y = s.GetFloat(p + 1, Def), z = s.GetFloat(p + 2, Def);
        return Vector(x, y, z);
    }
};

// Four numbers w, x, y, z.
template <int NumW = 1, int DenW = 1>
struct Quat
{
    using Type = Quaternion;
    static constexpr int width = 4;
    static constexpr float DefW = float(NumW) / float(DenW);
    static Type Read(Script& s, int p)
    {
        const float w = s.GetFloat(p, DefW), x = s.GetFloat(p + 1, 0), y = s.GetFloat(p + 2, 0),
                    z = s.GetFloat(p + 3, 0);
        return Quaternion(w, x, y, z);
    }
};

struct Handle
{
    using Type = Entity*;
    static constexpr int width = 1;
    static Type Read(Script& s, int p) { return EntityAt(s, p); }
};

template <int K>
struct Kind
{
    using Type = Entity*;
    static constexpr int width = 1;
    static Type Read(Script& s, int p) { return EntityOfKind(s, p, K); }
};

struct Body
{
    using Type = PhysicsObject*;
    static constexpr int width = 1;
    static Type Read(Script& s, int p) { return BodyAt(s, p); }
};

struct AModel
{
    using Type = Model*;
    static constexpr int width = 1;
    static Type Read(Script& s, int p) { return ModelAt(s, p); }
};

// Passes over N positions (read by hand, or not at all).
template <int N = 1>
struct Skip
{
    struct Type
    {
    };
    static constexpr int width = N;
    static Type Read(Script&, int) { return {}; }
};

namespace detail
{
template <class... K>
constexpr int Offset(std::size_t index)
{
    constexpr int widths[] = {K::width..., 0};
    int at = 0;
    for (std::size_t i = 0; i < index; ++i)
        at += widths[i];
    return at;
}

template <class... K, std::size_t... I>
std::tuple<typename K::Type...> ReadAll([[maybe_unused]] Script& s, [[maybe_unused]] int first,
                                        std::index_sequence<I...>)
{
    // A braced list is evaluated left to right: arguments are read in order.
    return std::tuple<typename K::Type...>{K::Read(s, first + Offset<K...>(I))...};
}

inline int PushOne(Script& s, int v)
{
    s.PushInt(v);
    return 1;
}
inline int PushOne(Script& s, unsigned v)
{
    s.PushNumber(double(v));
    return 1;
}
inline int PushOne(Script& s, float v)
{
    s.PushFloat(v);
    return 1;
}
inline int PushOne(Script& s, double v)
{
    s.PushNumber(v);
    return 1;
}
inline int PushOne(Script& s, bool v)
{
    s.PushBool(v);
    return 1;
}
inline int PushOne(Script& s, char const* v)
{
    s.PushString(v);
    return 1;
}
inline int PushOne(Script& s, std::nullptr_t)
{
    s.PushNil();
    return 1;
}
inline int PushOne(Script& s, void* v)
{
    if (v)
        s.PushLightUD(v);
    else
        s.PushNil();
    return 1;
}
inline int PushOne(Script& s, const Vector& v)
{
    s.PushFloat(v.x);
    s.PushFloat(v.y);
    s.PushFloat(v.z);
    return 3;
}
inline int PushOne(Script& s, const Quaternion& q)
{
    s.PushFloat(q.w);
    s.PushFloat(q.x);
    s.PushFloat(q.y);
    s.PushFloat(q.z);
    return 4;
}
} // namespace detail
} // namespace Arg

// Reads the kinds from position `first` (1 unless given) on.
template <class... K>
std::tuple<typename K::Type...> ReadArgs(lua_State* L, int first = 1)
{
    Script s(L, 0);
    return Arg::detail::ReadAll<K...>(s, first, std::index_sequence_for<K...>{});
}

// Pushes the values in order and returns how many Lua values that made.
template <class... V>
int PushArgs(lua_State* L, const V&... values)
{
    Script s(L, 0);
    int n = 0;
    ((n += Arg::detail::PushOne(s, values)), ...);
    return n;
}
