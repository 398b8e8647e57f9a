/*
 * Keeps the movement tuning values in step with the scripts and with a multiplayer server.
 * ReadFromScript and ChangeFromScript copy script keys into members of the same name. Pack and
 * Unpack carry a subset of those members in a binary block that starts with its length, and both
 * walk the one field list in ForEachBlockField, so the order of that list is the wire format.
 * ReadFromScript applies its limits after reading; Unpack checks what it received on a copy, which
 * replaces the object only at the end.
 */
#include "Physics/Tweaks/MovementTweaks.h"

#include "Core/System/Refusals.h"
#include "Net/Message/UdpMessage.h"
#include "Script/Script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// ReadFromScript and Unpack raise a ShockedTime of 0 or less to this; ExplosionShockedTime has no
// such floor.
constexpr float kShortestShock = 0.00001f;

// Keeps the current value unless the field holds a number (a boolean for
// the flags).
void Read(const ScriptObject& table, char const* key, float& value)
{
    ScriptObject v = table[key];
    if (v.IsNumber())
        value = v.GetFloat();
}
void Read(const ScriptObject& table, char const* key, int32_t& value)
{
    ScriptObject v = table[key];
    if (v.IsNumber())
        value = v.GetInt();
}
void Read(const ScriptObject& table, char const* key, bool& value)
{
    ScriptObject v = table[key];
    if (v.IsBool())
        value = v.GetBool();
}

// The member's name is also the script key: TW(t, p, PlayerSpeed) becomes Read(t, "PlayerSpeed",
// (p).PlayerSpeed), and the member's type picks the overload. Renaming a member therefore changes
// the key the scripts have to use.
#define TW(table, set, key) Read(table, #key, (set).key)

// The keys ChangeFromScript reloads from either movement set.
void ReadStarred(const ScriptObject& t, MovementTweaks::PlayerMoveSet& p)
{
    TW(t, p, AbsoluteVerticalVelocityBelowWhichDoubleJumpHappens);
    TW(t, p, SecondsWhenYouCanBunnyHopAfterLanding);
    TW(t, p, SecondsWhenYouCanBunnyHopBeforeLanding);
    TW(t, p, PlayerSpeed);
    TW(t, p, BunnyHopAcceleration);
    TW(t, p, JumpStrength);
    TW(t, p, StairsUpSpeed);
    TW(t, p, StairsDownSpeed);
    TW(t, p, MaximalItemPushMass);
    TW(t, p, MaximalBunnyHopSpeed);
    TW(t, p, SlowdownDuringJump);
    TW(t, p, StrongAirControl);
    TW(t, p, WeakAirControl);
    TW(t, p, IceSlideModifier);
    TW(t, p, IceSlideAngleModifier);
    TW(t, p, PlayerSpeedIce);
    TW(t, p, SlopeAngleToSlide);
    TW(t, p, ShockedTime);
    TW(t, p, ExplosionShockedTime);
}

ScriptObject Table(char const* name)
{
    ScriptObject tweak = GScript.Globals()["Tweak"];
    return tweak[name];
}

// One field of the network block, in block order.
struct BlockField
{
    enum Kind
    {
        F32,
        Byte
    } kind;
    // Points at a float for F32 and at a bool for Byte. Pack and Unpack cast by kind alone, so a
    // mismatch would read or write the wrong size.
    void* value;
    const char* name; // "Table.Key", for the warnings
};
} // namespace

void MovementTweaks::ReadFromScript()
{
    if (!GScript.Initialized())
        return;
    {
        ScriptObject t = Table("PlayerMove");
        ReadStarred(t, PlayerMove);
        TW(t, PlayerMove, OnLadderSpeed);
        if (PlayerMove.ShockedTime <= 0.0f)
            PlayerMove.ShockedTime = kShortestShock;
    }
    {
        ScriptObject t = Table("MultiPlayerMove");
        auto& m = MultiPlayerMove;
        TW(t, m, AbsoluteVerticalVelocityBelowWhichDoubleJumpHappens);
        TW(t, m, SecondsWhenYouCanBunnyHopAfterLanding);
        TW(t, m, SecondsWhenYouCanBunnyHopBeforeLanding);
        TW(t, m, PlayerSpeed);
        TW(t, m, AccelerationWhenWalking);
        TW(t, m, DecelerationWhenWalking);
        TW(t, m, BunnyHopAcceleration);
        TW(t, m, JumpStrength);
        TW(t, m, StairsUpSpeed);
        TW(t, m, StairsDownSpeed);
        TW(t, m, MaximalItemPushMass);
        TW(t, m, MaximalBunnyHopSpeed);
        TW(t, m, SlowdownDuringJump);
        TW(t, m, StrongAirControl);
        TW(t, m, WeakAirControl);
        TW(t, m, SlopeAngleToSlide);
        TW(t, m, MinimalTimeBetweenBunnyHops);
        TW(t, m, BunnyHopDifficulty);
        TW(t, m, ShockedTime);
        TW(t, m, ExplosionShockedTime);
        TW(t, m, MinimalExplosionImpulse);
        TW(t, m, OnLadderSpeed);
        TW(t, m, PlayerMoveBackFactor);
        TW(t, m, PlayerMoveLeftRightFactor);
        TW(t, m, KnockbackMultiplier);
        TW(t, m, MaxStepHeightWhileInAir);
        TW(t, m, MaxStepHeight);
        TW(t, m, PhantomTolerance);
        TW(t, m, Overbounce);
        TW(t, m, MaxTimeToZeroCamera);
        TW(t, m, MinCameraCatchup);
        TW(t, m, MaxCameraDiff);
        TW(t, m, MaxCorrectPosSearchDist);
        TW(t, m, AlternateRocketJump);
        TW(t, m, AlternateRocketJumpOnlyMyRockets);
        TW(t, m, AlternateRocketJumpWorkAboveThisStrength);
        m.DecelerationWhenWalking = std::clamp(m.DecelerationWhenWalking, 0.0f, 1.0f);
        if (m.ShockedTime <= 0.0f)
            m.ShockedTime = kShortestShock;
    }
    {
        // Cfg is a global of its own and not a part of Tweak, so Table does not serve here.
        ScriptObject t = GScript.Globals()["Cfg"];
        TW(t, Cfg, NetcodeEnemyPredictionInterpolation);
        TW(t, Cfg, NetcodeEnemyPredictionInterpolationFactor);
        Cfg.NetcodeEnemyPredictionInterpolationFactor =
            std::clamp(Cfg.NetcodeEnemyPredictionInterpolationFactor, 0.0f, 1.0f);
    }
    {
        ScriptObject t = Table("GlobalData");
        TW(t, GlobalData, Gravity);
        TW(t, GlobalData, MinimalFallSpeedToDisableJump);
    }
    {
        ScriptObject t = Table("PromodePlayerMove");
        auto& p = PromodePlayerMove;
        TW(t, p, PlayerSpeed);
        TW(t, p, StrafeSpeedModifier);
        TW(t, p, JumpStrength);
        TW(t, p, MinimalFallSpeedToDisableJump);
        TW(t, p, GroundFriction);
        TW(t, p, StopSpeedFactor);
        TW(t, p, GroundFrictionModifierNearFalls);
        TW(t, p, AirAcceleration);
        TW(t, p, GroundAcceleration);
        TW(t, p, AirMaxAccelerationSpeedModifier);
        TW(t, p, Gravity);
        TW(t, p, DoubleJump);
        TW(t, p, SecondsYouHaveSameSpeedAfterLanding);
        TW(t, p, HorizontalSpeedAfterLandingMultiplier);
    }
    {
        ScriptObject t = Table("Underwater");
        TW(t, Underwater, Gravity);
        TW(t, Underwater, RaiseLinear);
        TW(t, Underwater, RaiseAngular);
        // HavokWorld::BuildCompoundBody derives damping as 1 - 1/Raise, which is zero at 1 and
        // would turn negative just below it.
        Underwater.RaiseLinear = std::max(Underwater.RaiseLinear, 1.0f);
        Underwater.RaiseAngular = std::max(Underwater.RaiseAngular, 1.0f);
        // These three PlayerMove keys are not in ReadStarred, so ChangeFromScript leaves them as
        // they were read here.
        ScriptObject p = Table("PlayerMove");
        TW(p, PlayerMove, UnderwaterSpeed);
        TW(p, PlayerMove, SpeedOfDecelerationUnderwater);
        TW(p, PlayerMove, NormalizeMovementVectorUnderwater);
    }
    {
        ScriptObject t = Table("Glass");
        TW(t, Glass, MinimalGlassBreakMass);
        TW(t, Glass, MinimalGlassBreakSpeed);
    }
}

// Both sets write into the same PlayerMove, so the values of set 1 stay until another read
// replaces them. A key missing from MechPlayerMove keeps what the previous read left, and
// OnLadderSpeed changes only with set 0.
void MovementTweaks::ChangeFromScript(int set)
{
    if (!GScript.Initialized())
        return;
    if (set == 0)
    {
        ScriptObject t = Table("PlayerMove");
        ReadStarred(t, PlayerMove);
        TW(t, PlayerMove, OnLadderSpeed);
    }
    else if (set == 1)
        ReadStarred(Table("MechPlayerMove"), PlayerMove);
}

#undef TW

namespace
{
// The block's fields after its length, in order.
// The table of a member spelled as in ForEachBlockField ("m.", "p.",
// "t.PlayerMove.", ...), and its key.
const char* TableOf(const char* spelled)
{
    // The spelling comes from #v in the macros below, so m, p and t must keep these names in
    // ForEachBlockField. t.PlayerMove.IceSlideModifier yields PlayerMove, its prefix being 13
    // characters long, and a direct member such as t.realisticGamePlayMode falls through to Tweak.
    if (spelled[0] == 'm' && spelled[1] == '.')
        return "MultiPlayerMove";
    if (spelled[0] == 'p' && spelled[1] == '.')
        return "PromodePlayerMove";
    if (std::strncmp(spelled, "t.PlayerMove.", 13) == 0)
        return "PlayerMove";
    if (std::strncmp(spelled, "t.GlobalData.", 13) == 0)
        return "GlobalData";
    return "Tweak";
}
const char* KeyOf(const char* spelled)
{
    const char* dot = std::strrchr(spelled, '.');
    return dot ? dot + 1 : spelled;
}

// The list holds 40 floats of 4 bytes and 2 flags of 1, which with the length field makes
// kBlockLength: 160 + 2 + 2 = 164. Pack fills a buffer of exactly that size without checking, so a
// new field needs kBlockLength raised with it. One added at the end leaves the earlier offsets
// alone; one inserted before that shifts all that follow it, and both sides must then agree.
template <class Tweaks, class F>
void ForEachBlockField(Tweaks& t, F&& f)
{
    auto& m = t.MultiPlayerMove;
    auto& p = t.PromodePlayerMove;
    auto field = [&](BlockField::Kind kind, auto& v, const char* table, const char* key) {
        // One buffer per thread, rewritten for each field: the name holds only during the call,
        // and the visitor must not keep the pointer.
        static thread_local char name[96];
        std::snprintf(name, sizeof name, "%s.%s", table, key);
        f(BlockField{kind, const_cast<void*>(static_cast<const void*>(&v)), name});
    };
// A macro with parameters expands only before a parenthesis, so BlockField::F32 in the expansion
// stays the enumerator.
#define F32(v) field(BlockField::F32, v, TableOf(#v), KeyOf(#v))
#define Byte(v) field(BlockField::Byte, v, TableOf(#v), KeyOf(#v))
    F32(m.AbsoluteVerticalVelocityBelowWhichDoubleJumpHappens);
    F32(m.SecondsWhenYouCanBunnyHopAfterLanding);
    F32(m.SecondsWhenYouCanBunnyHopBeforeLanding);
    F32(m.PlayerSpeed);
    F32(m.AccelerationWhenWalking);
    F32(m.BunnyHopAcceleration);
    F32(m.JumpStrength);
    F32(m.StairsUpSpeed);
    F32(m.StairsDownSpeed);
    F32(m.MaximalItemPushMass);
    F32(m.MaximalBunnyHopSpeed);
    F32(t.GlobalData.Gravity);
    F32(t.mpMinimalFallSpeedToDisableJump);
    F32(m.SlowdownDuringJump);
    F32(m.StrongAirControl);
    F32(m.WeakAirControl);
    // MultiPlayerMoveSet has no ice member, so the block carries the single-player value and
    // Unpack changes PlayerMove with it.
    F32(t.PlayerMove.IceSlideModifier);
    F32(m.SlopeAngleToSlide);
    F32(m.MinimalTimeBetweenBunnyHops);
    F32(m.BunnyHopDifficulty);
    F32(m.ShockedTime);
    F32(m.ExplosionShockedTime);
    F32(m.MinimalExplosionImpulse);
    F32(m.OnLadderSpeed);
    F32(p.PlayerSpeed);
    F32(p.StrafeSpeedModifier);
    F32(p.JumpStrength);
    F32(p.MinimalFallSpeedToDisableJump);
    F32(p.GroundFriction);
    F32(p.StopSpeedFactor);
    F32(p.GroundFrictionModifierNearFalls);
    F32(p.AirAcceleration);
    F32(p.GroundAcceleration);
    F32(p.AirMaxAccelerationSpeedModifier);
    F32(p.Gravity);
    Byte(p.DoubleJump);
    F32(p.SecondsYouHaveSameSpeedAfterLanding);
    F32(p.HorizontalSpeedAfterLandingMultiplier);
    F32(m.DecelerationWhenWalking);
    Byte(t.realisticGamePlayMode);
    F32(m.PlayerMoveBackFactor);
    F32(m.PlayerMoveLeftRightFactor);
}
#undef F32
#undef Byte
} // namespace

bool MovementTweaks::Pack(UdpMessage& msg) const
{
    if (!msg.GetBuffer() || msg.GetCapacity() - msg.GetPos() < kBlockLength)
        return false;
    uint8_t block[kBlockLength];
    uint8_t* const start = block;
    uint8_t* p = start + 2;
    ForEachBlockField(*this, [&p](const BlockField& f) {
        if (f.kind == BlockField::F32)
        {
            // memcpy, because p need not be aligned: the float after DoubleJump starts at the odd
            // offset 143. The bytes go out in the machine's own order, while the length is put low
            // byte first.
            std::memcpy(p, f.value, 4);
            p += 4;
        }
        else
            *p++ = *static_cast<const bool*>(f.value) ? 1 : 0;
    });
    // The length counts its own two bytes, so a full block stores 164 as the bytes 164 and 0.
    const uint16_t length = uint16_t(p - start);
    start[0] = uint8_t(length);
    start[1] = uint8_t(length >> 8);
    msg.WriteData(reinterpret_cast<const char*>(block), length);
    return true;
}

bool MovementTweaks::Unpack(UdpMessage& msg, int trailing)
{
    // With 170 bytes remaining and 6 trailing, the block may use 164. A negative trailing counts
    // as 0 and cannot widen that.
    const int left = msg.Remaining() - std::max(trailing, 0);
    if (!msg.GetBuffer() || left < 2)
    {
        ReportRefusal("WARNING: a movement tweak block without its length was refused; the current tweaks stay\n");
        return false;
    }
    const uint8_t* const start = reinterpret_cast<const uint8_t*>(msg.GetBuffer()) + msg.GetPos();
    const int length = start[0] | start[1] << 8;
    // A block that claims more bytes than the message holds, or fewer than
    // its own length field, is damaged: none of it is taken.
    if (length < 2 || length > left)
    {
        ReportRefusal("WARNING: a movement tweak block of length %d in %d bytes was refused; the current tweaks stay\n",
                   length, left);
        return false;
    }
    const uint8_t* const end = start + length;
    const uint8_t* p = start + 2;
    bool stopped = false;
    // Starting from the current values is what lets absent or refused fields keep theirs.
    MovementTweaks received = *this;
    ForEachBlockField(received, [&](const BlockField& f) {
        if (stopped)
            return;
        const int width = f.kind == BlockField::F32 ? 4 : 1;
        if (end - p < width)
        {
            // The walk cannot be left early, so the flag silences the rest of it. Without it, a
            // block with only 2 payload bytes would pass over the floats and then put the first of
            // those bytes into DoubleJump.
            stopped = true;
            return;
        }
        if (f.kind == BlockField::F32)
        {
            float v;
            std::memcpy(&v, p, 4);
            if (std::isfinite(v))
                *static_cast<float*>(f.value) = v;
            else
                ReportRefusal("WARNING: the tweak %s arrived as %g and was refused\n", f.name, double(v));
        }
        else
            *static_cast<bool*>(f.value) = *p != 0;
        // Moves on after a refused float too, or the later fields would be read from the wrong
        // offset.
        p += width;
    });
    // The readers' clamps hold for a sender's values too.
    auto& m = received.MultiPlayerMove;
    if (m.ShockedTime <= 0.0f)
    {
        ReportRefusal("WARNING: the tweak MultiPlayerMove.ShockedTime arrived as %g and was raised to %g\n",
                   double(m.ShockedTime), double(kShortestShock));
        m.ShockedTime = kShortestShock;
    }
    const float deceleration = std::clamp(m.DecelerationWhenWalking, 0.0f, 1.0f);
    if (deceleration != m.DecelerationWhenWalking)
    {
        ReportRefusal("WARNING: the tweak MultiPlayerMove.DecelerationWhenWalking arrived as %g and was bounded to %g\n",
                   double(m.DecelerationWhenWalking), double(deceleration));
        m.DecelerationWhenWalking = deceleration;
    }
    // The negated test would catch a NaN as well. The old value is put back instead of a bound,
    // which works because *this is not overwritten until the checks are done.
    if (!(received.PlayerMove.IceSlideModifier < 1.0f))
    {
        ReportRefusal("WARNING: the tweak PlayerMove.IceSlideModifier arrived as %g and was refused\n",
                   double(received.PlayerMove.IceSlideModifier));
        received.PlayerMove.IceSlideModifier = PlayerMove.IceSlideModifier;
    }
    *this = received;
    // Skips by the declared length and not by p: of a 170-byte block the last 6 bytes go unread,
    // and the next read still starts behind the block.
    msg.Seek(msg.GetPos() + length);
    return true;
}
