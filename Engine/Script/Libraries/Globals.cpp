// The engine's global script functions: the error reporter and message
// boxes, running further script text, number and pointer conversions,
// integer bit and byte operations, build flags, and the quaternion and
// vector math the scripts use.

#include "Script/Libraries/Globals.h"

#include "Script/LuaCompat.h"
#include "Script/Script.h"
#include "Script/DataPresence.h"

#include "System/EngineGame.h"
#include "System/VyxSystem.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/PhysicsObject.h"
#include "Script/Libraries/PhysicsGlue.h"

#include "Core/Math/MathRoutines.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Platform/Window/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Reads arguments from the Lua stack through a Script wrapper, computes a value or asks the
// engine, and pushes the results, whose number each function returns to Lua. U and S carry
// integers to unsigned and back, so that the bit functions shift and wrap without signed overflow.
// The vector and quaternion helpers fix the argument layout of the math functions: three slots for
// x, y, z and four for w, x, y, z. Code that needs GEngine tests it first. RegisterGlobalFunctions
// finally binds the names in kGlobals to these functions.
std::uint32_t U(int v) { return static_cast<std::uint32_t>(v); }
int S(std::uint32_t v) { return static_cast<int>(v); }

// "_ALERT" and "MsgBox": the engine's default reporter of script errors.
int Alert(lua_State* L)
{
    Script s(L, 0);
    char const* text = s.GetString(1, nullptr);
    ShowMessageBox(text, "Script Message", MessageBoxOk | MessageBoxTopmost);
    // The time spent in the box is not frame time.
    if (GEngine)
        GEngine->ResetTimer();
    return 0;
}

// Gives one value in all cases: true for yes, false for no, and nil for any other outcome, so a
// script can tell a refusal from a missing answer.
int Prompt(lua_State* L)
{
    Script s(L, 0);
    char const* text = s.GetString(1, nullptr);
    char const* caption = s.GetString(2, nullptr);
    int answer = ShowMessageBox(text, caption, MessageBoxYesNo | MessageBoxTopmost);
    // Keeps the wait for the answer out of the frame time, as in Alert.
    if (GEngine)
        GEngine->ResetTimer();
    if (answer == MessageBoxAnswerYes)
        s.PushBool(true);
    else if (answer == MessageBoxAnswerNo)
        s.PushBool(false);
    else
        s.PushNil();
    return 1;
}

// Stands behind Log and the luaProfiler names, so scripts can call them with any arguments and get
// nothing back.
int Nothing(lua_State*) { return 0; }

int ToLightUD(lua_State* L)
{
    Script s(L, 0);
    std::int32_t address = s.GetInt(1, 0);
    // The cast to intptr_t extends the sign: with 64-bit pointers -16 becomes 0xFFFFFFFFFFFFFFF0,
    // which ToNumber turns back into -16.
    s.PushLightUD(reinterpret_cast<void*>(static_cast<std::intptr_t>(address)));
    return 1;
}

int ToNumber(lua_State* L)
{
    Script s(L, 0);
    void* p = s.GetLightUD(1, nullptr);
    // Keeps the low 32 bits. ToLightUD can restore the address only if it fits a signed 32-bit
    // number.
    s.PushInt(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(p)));
    return 1;
}

int GetGCCount(lua_State* L)
{
    Script s(L, 0);
    s.PushInt(s.GetGCCount());
    return 1;
}

int SetGCThreshold(lua_State* L)
{
    Script s(L, 0);
    s.SetGCThreshold(s.GetInt(1, 20000));
    return 0;
}

int AddBitFlag(lua_State* L)
{
    Script s(L, 0);
    s.PushInt(S(U(s.GetInt(1, 0)) | U(s.GetInt(2, 0))));
    return 1;
}

// The inverted mask keeps all other bits: 7 without 2 gives 5. Bits that are not set to begin with
// do no harm.
int RemoveBitFlag(lua_State* L)
{
    Script s(L, 0);
    s.PushInt(S(U(s.GetInt(1, 0)) & ~U(s.GetInt(2, 0))));
    return 1;
}

int ReplaceBitFlag(lua_State* L)
{
    Script s(L, 0);
    std::uint32_t a = U(s.GetInt(1, 0));
    std::uint32_t mask = U(s.GetInt(2, 0));
    std::uint32_t bits = U(s.GetInt(3, 0));
    // Clears the masked bits and then sets the new ones: 0xFF with mask 0x0F and bits 0x03 gives
    // 0xF3. The new bits are not limited to the mask, so any outside it are set as well.
    s.PushInt(S((a & ~mask) | bits));
    return 1;
}

int ExtractByte(lua_State* L)
{
    Script s(L, 0);
    int a = s.GetInt(1, 0);
    // Bytes count from 1 at the low end: byte 1 gives shift 0, byte 2 gives 8, byte 4 gives 24, so
    // byte 2 of 0x1234 is 0x12. The mask keeps the shift below 32, where it is defined; byte 5
    // wraps to byte 1 and byte 0 to byte 4.
    std::uint32_t shift = (8u * U(s.GetInt(2, 0)) - 8u) & 31u;
    // The shift is arithmetic, as for the signed value; the mask removes
    // the difference.
    s.PushInt(S((U(a) >> shift) & 255u));
    return 1;
}

int SetByte(lua_State* L)
{
    Script s(L, 0);
    std::uint32_t a = U(s.GetInt(1, 0));
    std::uint32_t value = U(s.GetInt(2, 0));
    std::uint32_t shift = (8u * U(s.GetInt(3, 0)) - 8u) & 31u;
    // Empties the byte, then fills it: 0x1234 with value 0xAB in byte 1 gives 0x12AB. The value is
    // not cut to eight bits, so callers must keep it from 0 to 255 or it also sets bits in higher
    // bytes.
    s.PushInt(S((a & ~(255u << shift)) | (value << shift)));
    return 1;
}

// One common bit is enough: 4 tested against 6 is true. A mask of 0 gives false.
int IsBitFlag(lua_State* L)
{
    Script s(L, 0);
    s.PushBool((U(s.GetInt(1, 0)) & U(s.GetInt(2, 0))) != 0);
    return 1;
}

int TurnOnBitFlag(lua_State* L)
{
    Script s(L, 0);
    std::uint32_t a = U(s.GetInt(1, 0));
    // Takes a bit number counted from 1, not a mask as AddBitFlag does: 3 sets the bit with value
    // 4. A missing number reads as 0 and wraps to bit 31.
    std::uint32_t bit = (U(s.GetInt(2, 0)) - 1u) & 31u;
    s.PushInt(S(a | (1u << bit)));
    return 1;
}

// The fixed answer of IsFinalBuild and IsMPDemo in kGlobals; PushTrue does the same for
// IsConstPhysicsTick and IsNewNetcode.
int PushFalse(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

int PushTrue(lua_State* L)
{
    lua_pushboolean(L, 1);
    return 1;
}

int IsDedicatedServer(lua_State* L)
{
    // Without an engine the test stops at GEngine and the answer is false.
    lua_pushboolean(L, GEngine && GEngine->GetGameState() == EngineStateDedicatedServer);
    return 1;
}

int IsIWInstalledGlobal(lua_State* L)
{
    lua_pushboolean(L, IsIWInstalled());
    return 1;
}

int IsVauxInstalledGlobal(lua_State* L)
{
    lua_pushboolean(L, IsVauxInstalled());
    return 1;
}

int IsOnyxEditionGlobal(lua_State* L)
{
    lua_pushboolean(L, IsOnyxEdition());
    return 1;
}

// Ends the host's main loop after the current frame.
int Exit(lua_State*)
{
    if (GEngine)
        GEngine->Close();
    return 0;
}

// The single-player movement tweaks of the physics engine.
int GetSPPlayerSpeed(lua_State* L)
{
    Script s(L, 0);
    PhysicsEngine* physics = GEngine ? GEngine->physics : nullptr;
    s.PushFloat(physics ? physics->PlayerMove.PlayerSpeed : 0.0f);
    s.PushFloat(physics ? physics->PlayerMove.JumpStrength : 0.0f);
    return 2;
}

int SetSPPlayerSpeed(lua_State* L)
{
    Script s(L, 0);
    PhysicsEngine* physics = GEngine ? GEngine->physics : nullptr;
    float speed = s.GetFloat(1, 0.0f);
    // A missing jump strength keeps the present one, while a missing speed becomes 0.
    float jump = s.GetFloat(2, physics ? physics->PlayerMove.JumpStrength : 0.0f);
    if (!physics)
        return 0;
    physics->PlayerMove.PlayerSpeed = speed;
    physics->PlayerMove.JumpStrength = jump;
    physics->playerActionRan = false; // the pending restore of the speed is cancelled
    return 0;
}

// The multiplayer movement values of a player's movement controller; the
// physics engine's own without one.
PawnController* MovementControllerOf(Script& s)
{
    PhysicsObject* po = PhysicsGlue::ObjectOf(s, 1);
    return po ? po->GetPawnController() : nullptr;
}

// Tries the controller first, then the values shared by all of multiplayer, and pushes two zeros
// if there is no physics engine. Two numbers come back on each path.
int GetMPPlayerSpeed(lua_State* L)
{
    Script s(L, 0);
    PhysicsEngine* physics = GEngine ? GEngine->physics : nullptr;
    if (const PawnController* c = MovementControllerOf(s))
    {
        s.PushFloat(c->playerSpeed);
        s.PushFloat(c->jumpStrength);
        return 2;
    }
    s.PushFloat(physics ? physics->MultiPlayerMove.PlayerSpeed : 0.0f);
    s.PushFloat(physics ? physics->MultiPlayerMove.JumpStrength : 0.0f);
    return 2;
}

// A speed or jump strength that is not a number is refused (the call does
// nothing): every peer's movement must stay computable.
int SetMPPlayerSpeed(lua_State* L)
{
    Script s(L, 0);
    PawnController* c = MovementControllerOf(s);
    // The setter has no such fallback as GetMPPlayerSpeed: without a controller the engine's own
    // values stay untouched.
    if (!c)
        return 0;
    const float speed = s.GetFloat(2, 0.0f);
    const float jump = s.GetFloat(3, c->jumpStrength);
    // Both values are checked before either is stored, so a bad jump strength does not leave a new
    // speed behind.
    if (!std::isfinite(speed) || !std::isfinite(jump))
        return 0;
    c->playerSpeed = speed;
    c->jumpStrength = jump;
    if (GEngine && GEngine->physics)
        GEngine->physics->playerActionRan = false; // the pending restore of the speed is cancelled
    return 0;
}

int CreatePlayer(lua_State* L)
{
    Script s(L, 0);
    char const* model = s.GetString(1, "tempshit");
    bool keepRagdoll = s.GetBool(2, false);
    Entity* player = (GEngine && GEngine->game) ? GEngine->game->CreatePlayer(model, keepRagdoll) : nullptr;
    // Also runs with a null player, so the script gets one number even when there is no game.
    s.PushInt(ScriptEntityHandle(player));
    return 1;
}

// Runs the file in GScript, whichever state made the call, and hands none of its results back.
// Errors are reported unless argument 2 is false.
int DoFile(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    bool report = s.GetBool(2, true);
    GScript.DoFile(name, report);
    return 0;
}

// The text runs unchanged as one chunk named by its text; it is never used
// as a format.
int DoString(lua_State* L)
{
    Script s(L, 0);
    std::size_t length = 0;
    char const* text = nullptr;
    if (!lua_isnoneornil(L, 1))
    {
        s.GetString(1, nullptr); // the argument check
        // The length comes along so that zero bytes in the text do not cut it short. The pointer
        // is good as long as the string stays at stack position 1.
        text = lua_tolstring(L, 1, &length);
    }
    if (text)
        GScript.DoBuffer(text, length, text);
    return 0;
}

int GetRegistry(lua_State* L)
{
    // Pushes the registry table itself and not a copy, so changes made by the script act on the
    // live table.
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    return 1;
}

// The order w, x, y, z must match ReadQuaternion, because scripts feed the four results of one
// function into the next. Callers return 4.
void PushQuaternion(Script& s, Quaternion const& q)
{
    s.PushFloat(q.w);
    s.PushFloat(q.x);
    s.PushFloat(q.y);
    s.PushFloat(q.z);
}

void PushVector(Script& s, Vector const& v)
{
    s.PushFloat(v.x);
    s.PushFloat(v.y);
    s.PushFloat(v.z);
}

// Reads three neighbouring positions from first on; a missing component is 0.
Vector ReadVector(Script& s, int first)
{
    float x = s.GetFloat(first, 0);
    float y = s.GetFloat(first + 1, 0);
    float z = s.GetFloat(first + 2, 0);
    return Vector(x, y, z);
}

// Missing arguments give the all-zero quaternion, not the identity, which would need w = 1.
Quaternion ReadQuaternion(Script& s, int first)
{
    float w = s.GetFloat(first, 0);
    float x = s.GetFloat(first + 1, 0);
    float y = s.GetFloat(first + 2, 0);
    float z = s.GetFloat(first + 3, 0);
    return Quaternion(w, x, y, z);
}

int EulerToQuat(lua_State* L)
{
    Script s(L, 0);
    Vector a = ReadVector(s, 1);
    PushQuaternion(s, EulerToQuaternion(a.x, a.y, a.z));
    return 4;
}

int QuatToEuler(lua_State* L)
{
    Script s(L, 0);
    PushVector(s, QuaternionToEuler(ReadQuaternion(s, 1)));
    return 3;
}

// Goes through a matrix built from the normal and turns that into a quaternion. The normal is
// passed on as read, with no scaling to unit length here; the Y and Z versions work alike.
int NormalXToQuat(lua_State* L)
{
    Script s(L, 0);
    PushQuaternion(s, Quaternion::FromMatrix(Matrix::FromNormalX(ReadVector(s, 1))));
    return 4;
}

int NormalYToQuat(lua_State* L)
{
    Script s(L, 0);
    PushQuaternion(s, Quaternion::FromMatrix(Matrix::FromNormalY(ReadVector(s, 1))));
    return 4;
}

int NormalZToQuat(lua_State* L)
{
    Script s(L, 0);
    PushQuaternion(s, Quaternion::FromMatrix(Matrix::FromNormalZ(ReadVector(s, 1))));
    return 4;
}

// q times r (q on the left), r = (cos(angle/2), sin(angle/2) * axis); the
// axis is used as given.
int RotateQuatByAxisAngle(lua_State* L)
{
    // Arguments 1 to 4 are the quaternion, 5 the angle in radians and 6 to 8 the axis.
    Script s(L, 0);
    Quaternion q = ReadQuaternion(s, 1);
    float angle = s.GetFloat(5, 0);
    Vector axis = ReadVector(s, 6);
    float half = angle * 0.5f;
    float sn = std::sin(half);
    // With angle pi and axis (0, 0, 1) the half angle is pi/2, so r is about (0, 0, 0, 1).
    // Multiplied onto the identity this returns r itself. An axis that is not of unit length makes
    // r, and so the result, no unit quaternion.
    Quaternion r(std::cos(half), sn * axis.x, sn * axis.y, sn * axis.z);
    Quaternion p(q.w * r.w - q.x * r.x - q.y * r.y - q.z * r.z,
                 q.w * r.x + q.x * r.w + q.y * r.z - q.z * r.y,
                 q.w * r.y - q.x * r.z + q.y * r.w + q.z * r.x,
                 q.w * r.z + q.x * r.y - q.y * r.x + q.z * r.w);
    PushQuaternion(s, p);
    return 4;
}

int VectorRotate(lua_State* L)
{
    Script s(L, 0);
    Vector p = ReadVector(s, 1);
    Vector a = ReadVector(s, 4);
    // The point comes from arguments 1 to 3, the angles from 4 to 6.
    PushVector(s, TransformCoord(p, Matrix::FromEulerAngles(a.x, a.y, a.z)));
    return 3;
}

int VectorRotateByQuat(lua_State* L)
{
    Script s(L, 0);
    Vector p = ReadVector(s, 1);
    Quaternion q = ReadQuaternion(s, 4);
    // The quaternion is used as given; VectorInverseRotateByQuat brings it to unit length first.
    PushVector(s, p * q.ToMatrix());
    return 3;
}

int VectorInverseRotateByQuat(lua_State* L)
{
    Script s(L, 0);
    Vector p = ReadVector(s, 1);
    Quaternion q = ReadQuaternion(s, 4);
    float lengthSquared = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    // Only for a unit quaternion is the conjugate also the inverse, hence the scaling: (2, 0, 0,
    // 0) becomes (1, 0, 0, 0). A zero quaternion cannot be divided by its length and is replaced
    // by the identity, which leaves the vector unturned.
    if (lengthSquared == 0.0f)
        q = Quaternion(1, 0, 0, 0);
    else if (lengthSquared != 1.0f)
    {
        float length = std::sqrt(lengthSquared);
        q = Quaternion(q.w / length, q.x / length, q.y / length, q.z / length);
    }
    Quaternion conjugate(q.w, -q.x, -q.y, -q.z);
    PushVector(s, p * conjugate.ToMatrix());
    return 3;
}

// Scaling both vectors to unit length makes their dot product the cosine of the angle. (1, 0, 0)
// and (0, 2, 0) give 0 and so about 1.571; results are radians from 0 to pi, without a direction
// of turn.
int VectorAngle(lua_State* L)
{
    Script s(L, 0);
    Vector a = ReadVector(s, 1);
    Vector b = ReadVector(s, 4);
    a.Normalize();
    b.Normalize();
    // Rounding can carry the dot product of parallel unit vectors just past
    // 1, where the arc cosine is undefined.
    float d = std::clamp(Dot(a, b), -1.0f, 1.0f);
    s.PushFloat(std::acos(d));
    return 1;
}

int GetEngineVersionString(lua_State* L)
{
    lua_pushliteral(L, "1.4");
    return 1;
}

// The global functions in the engine's registration order. Those whose
// engine parts are not part of this build yet are absent from the list.
struct GlobalFunction
{
    char const* name;
    lua_CFunction function;
};

// One function may serve several names, as Alert does for "_ALERT" and "MsgBox", so a change to it
// reaches them all.
GlobalFunction const kGlobals[] = {
    {"_ALERT", Alert},
    {"_PROMPT", Prompt},
    {"Log", Nothing},
    {"ToLightUD", ToLightUD},
    {"ToNumber", ToNumber},
    {"GetGCCount", GetGCCount},
    {"SetGCThreshold", SetGCThreshold},
    {"AddBitFlag", AddBitFlag},
    {"RemoveBitFlag", RemoveBitFlag},
    {"ReplaceBitFlag", ReplaceBitFlag},
    {"ExtractByte", ExtractByte},
    {"SetByte", SetByte},
    {"IsBitFlag", IsBitFlag},
    {"TurnOnBitFlag", TurnOnBitFlag},
    {"IsDedicatedServer", IsDedicatedServer},
    {"IsFinalBuild", PushFalse},
    {"IsConstPhysicsTick", PushTrue},
    {"IsMPDemo", PushFalse},
    {"IsNewNetcode", PushTrue},
    {"IsIWInstalled", IsIWInstalledGlobal},
    {"IsVauxInstalled", IsVauxInstalledGlobal},
    {"IsOnyxEdition", IsOnyxEditionGlobal},
    {"DoFile", DoFile},
    {"DoString", DoString},
    {"MsgBox", Alert},
    {"Exit", Exit},
    {"getregistry", GetRegistry},
    {"EulerToQuat", EulerToQuat},
    {"NormalXToQuat", NormalXToQuat},
    {"NormalYToQuat", NormalYToQuat},
    {"NormalZToQuat", NormalZToQuat},
    {"QuatToEuler", QuatToEuler},
    {"RotateQuatByAxisAngle", RotateQuatByAxisAngle},
    {"VectorRotate", VectorRotate},
    {"VectorRotateByQuat", VectorRotateByQuat},
    {"VectorInverseRotateByQuat", VectorInverseRotateByQuat},
    {"VectorAngle", VectorAngle},
    {"GetSPPlayerSpeed", GetSPPlayerSpeed},
    {"SetSPPlayerSpeed", SetSPPlayerSpeed},
    {"GetMPPlayerSpeed", GetMPPlayerSpeed},
    {"SetMPPlayerSpeed", SetMPPlayerSpeed},
    {"CreatePlayer", CreatePlayer},
    {"GetEngineVersionString", GetEngineVersionString},
    {"luaProfiler_LOGIC1", Nothing},
    {"luaProfiler_LOGIC2a", Nothing},
    {"luaProfiler_LOGIC2b", Nothing},
    {"luaProfiler_LOGIC2c", Nothing},
    {"luaProfiler_LOGIC3a", Nothing},
    {"luaProfiler_LOGIC3b", Nothing},
    {"luaProfiler_LOGIC3c", Nothing},
    {"luaProfiler_LOGIC4a", Nothing},
    {"luaProfiler_LOGIC5", Nothing},
    {"luaProfiler_LUA1", Nothing},
    {"luaProfiler_LUA2", Nothing},
    {"luaProfiler_LUA3", Nothing},
    {"luaProfiler_LUA4", Nothing},
    {"luaProfiler_LUA5", Nothing},
};
} // namespace

void RegisterGlobalFunctions(Script& script)
{
    // The loop takes the length from the array itself, so kGlobals needs no closing null row as
    // the luaL_Reg tables do.
    for (GlobalFunction const& g : kGlobals)
        script.RegisterFunction(g.name, g.function);
}
