// VARRAY: arrays of 3D points kept for scripts, and Bezier curves through
// them (camera paths and the like). Arrays cross as light user data and
// belong to the script that created them until VARRAY.Delete; a handle that
// is no live array is a script error.

#include "Script/Libraries/VARRAY.h"

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptHandles.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

#include <cmath>

Vector BezierPoint(DynamicArray<Vector> const& points, float t)
{
    int k = points.count;
    if (k == 0)
        return Vector(0, 0, 0);
    if (t >= 1.0f)
        return points.data[k - 1];

    // Bernstein form in double precision: (1 - t)^n first, then one factor
    // of (1 - t) less and one of t more for each next point, with the
    // binomial coefficient built in the same loop.
    int n = k - 1;
    double u = 1.0 - static_cast<double>(t);
    double tt = static_cast<double>(t);
    double x = 0, y = 0, z = 0;
    double uPower = std::pow(u, n);
    double tPower = 1.0;
    double binomial = 1.0;
    for (int i = 0; i <= n; ++i)
    {
        double weight = binomial * uPower * tPower;
        x += weight * points.data[i].x;
        y += weight * points.data[i].y;
        z += weight * points.data[i].z;
        // C(n, i + 1) = C(n, i) * (n - i) / (i + 1)
        binomial = binomial * (n - i) / (i + 1);
        uPower /= u; // u > 0: t >= 1 returned above
        tPower *= tt;
    }
    return Vector(LuaNumberToFloat(x), LuaNumberToFloat(y), LuaNumberToFloat(z));
}

namespace
{
using PointArray = DynamicArray<Vector>;

// The arrays handed out and not deleted yet.
ScriptHandles<PointArray>& Arrays()
{
    static ScriptHandles<PointArray> arrays;
    return arrays;
}

PointArray* ArrayArg(lua_State* L, char const* function)
{
    return Arrays().Arg(L, 1, function, "point array of VARRAY.Create");
}

int Create(lua_State* L)
{
    Script s(L, 0);
    s.PushLightUD(Arrays().Give(new PointArray()));
    return 1;
}

int Delete(lua_State* L)
{
    PointArray* array = ArrayArg(L, "VARRAY.Delete");
    Arrays().Take(array);
    delete array;
    return 0;
}

int AddPoint(lua_State* L)
{
    Script s(L, 0);
    PointArray* array = ArrayArg(L, "VARRAY.AddPoint");
    float x = s.GetFloat(2, 0);
    float y = s.GetFloat(3, 0);
    float z = s.GetFloat(4, 0);
    if (array)
        array->Add(Vector(x, y, z));
    return 0;
}

int GetBezierPoint(lua_State* L)
{
    Script s(L, 0);
    PointArray* array = ArrayArg(L, "VARRAY.GetBezierPoint");
    float t = s.GetFloat(2, 0);
    Vector p = array ? BezierPoint(*array, t) : Vector(0, 0, 0);
    s.PushFloat(p.x);
    s.PushFloat(p.y);
    s.PushFloat(p.z);
    return 3;
}

luaL_Reg const kVARRAY[] = {
    {"Create", Create},
    {"Delete", Delete},
    {"AddPoint", AddPoint},
    {"GetBezierPoint", GetBezierPoint},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetVARRAYLibrary() { return kVARRAY; }
