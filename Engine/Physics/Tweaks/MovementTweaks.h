#pragma once

#include <cstdint>

class UdpMessage;

// The movement tuning values the scripts set in their table Tweak (and two
// in Cfg), one member per key, grouped by table. Defaults are the values a
// new physics engine has until a reader runs.
struct MovementTweaks
{
    struct PlayerMoveSet
    {
        float AbsoluteVerticalVelocityBelowWhichDoubleJumpHappens = 1.0f;
        float SecondsWhenYouCanBunnyHopAfterLanding = 0.2f;
        float SecondsWhenYouCanBunnyHopBeforeLanding = 0.2f;
        float PlayerSpeed = 9.0f;
        float BunnyHopAcceleration = 0.1f;
        float JumpStrength = 1.1f;
        float StairsUpSpeed = 1.0f;
        float StairsDownSpeed = 1.0f;
        float MaximalItemPushMass = 2500.0f;
        float MaximalBunnyHopSpeed = 40.0f;
        float SlowdownDuringJump = 20.0f;
        float StrongAirControl = 0.2f;
        float WeakAirControl = 0.002f;
        float IceSlideModifier = 0.1f;
        float IceSlideAngleModifier = 0.5f;
        float PlayerSpeedIce = 12.0f;
        float SlopeAngleToSlide = 45.0f;
        float ShockedTime = 0.5f;
        float ExplosionShockedTime = 0.1f;
        float OnLadderSpeed = 0.3f;
        float UnderwaterSpeed = 10.0f;
        float SpeedOfDecelerationUnderwater = 0.2f;
        bool NormalizeMovementVectorUnderwater = false;
    } PlayerMove;

    struct GlobalDataSet
    {
        float Gravity = 19.62f;
        float MinimalFallSpeedToDisableJump = -10.0f;
    } GlobalData;

    struct MultiPlayerMoveSet
    {
        float AbsoluteVerticalVelocityBelowWhichDoubleJumpHappens = 1.0f;
        float SecondsWhenYouCanBunnyHopAfterLanding = 0.2f;
        float SecondsWhenYouCanBunnyHopBeforeLanding = 0.2f;
        float PlayerSpeed = 9.0f;
        float AccelerationWhenWalking = 1.0f;
        float DecelerationWhenWalking = 1.0f;
        float BunnyHopAcceleration = 0.1f;
        float JumpStrength = 1.1f;
        float StairsUpSpeed = 1.0f;
        float StairsDownSpeed = 1.0f;
        float MaximalItemPushMass = 2500.0f;
        float MaximalBunnyHopSpeed = 40.0f;
        float SlowdownDuringJump = 20.0f;
        float StrongAirControl = 0.2f;
        float WeakAirControl = 0.002f;
        float SlopeAngleToSlide = 45.0f;
        float MinimalTimeBetweenBunnyHops = 0.3f;
        float BunnyHopDifficulty = 0.0f;
        float ShockedTime = 0.1f;
        float ExplosionShockedTime = 0.1f;
        float MinimalExplosionImpulse = 0.9f;
        float OnLadderSpeed = 0.3f;
        float PlayerMoveBackFactor = 1.0f;
        float PlayerMoveLeftRightFactor = 1.0f;
        float KnockbackMultiplier = 0.005f;
        float MaxStepHeightWhileInAir = 0.7f;
        float MaxStepHeight = 0.7f;
        float PhantomTolerance = 0.1f;
        float Overbounce = 1.01f;
        int32_t MaxTimeToZeroCamera = 300;
        float MinCameraCatchup = 0.02f;
        float MaxCameraDiff = 0.5f;
        float MaxCorrectPosSearchDist = 0.1f;
        bool AlternateRocketJump = false;
        bool AlternateRocketJumpOnlyMyRockets = false;
        float AlternateRocketJumpWorkAboveThisStrength = 0.0f;
    } MultiPlayerMove;
    // Only the tweak message changes it.
    float mpMinimalFallSpeedToDisableJump = -10.0f;

    struct CfgSet
    {
        bool NetcodeEnemyPredictionInterpolation = false;
        float NetcodeEnemyPredictionInterpolationFactor = 0.66f;
    } Cfg;

    struct PromodeSet
    {
        float PlayerSpeed = 8.0f;
        float StrafeSpeedModifier = 1.75f;
        float JumpStrength = 1.35f;
        float MinimalFallSpeedToDisableJump = -10.0f;
        float GroundFriction = 4.0f;
        float StopSpeedFactor = 0.5f;
        float GroundFrictionModifierNearFalls = 2.0f;
        float AirAcceleration = 10.0f;
        float GroundAcceleration = 10.0f;
        float AirMaxAccelerationSpeedModifier = 0.15f;
        float Gravity = 19.62f;
        bool DoubleJump = false;
        float SecondsYouHaveSameSpeedAfterLanding = 0.1f;
        float HorizontalSpeedAfterLandingMultiplier = 0.2f;
    } PromodePlayerMove;

    struct UnderwaterSet
    {
        float Gravity = 0.1f;
        float RaiseLinear = 2.0f;
        float RaiseAngular = 1.5f;
    } Underwater;

    struct GlassSet
    {
        float MinimalGlassBreakMass = 20.0f;
        float MinimalGlassBreakSpeed = 10.0f;
    } Glass;

    bool realisticGamePlayMode = false;

    // Reads every table from the script's Tweak (and Cfg), applying the
    // clamps of the readers. A missing table or key, or a value of another
    // type, keeps the current value.
    void ReadFromScript();
    // Reloads the starred single-player keys: set 0 from PlayerMove (with
    // OnLadderSpeed), set 1 from MechPlayerMove, anything else nothing.
    void ChangeFromScript(int set);

    // The multiplayer block of a server's connection message.
    static constexpr int kBlockLength = 164;
    // Appends the block at the write position; false when the message has
    // no room for it (nothing is written then).
    bool Pack(UdpMessage& message) const;
    // Reads a block at the read position. Fields a shorter block lacks keep
    // their values, a longer block's rest is skipped; non-finite floats are
    // refused and the script clamps apply again, each with a warning. A
    // block whose length is below 2 or reaches past the message's bytes
    // (less the trailing bytes that must follow it) is refused whole: false,
    // nothing changed, the read position stays.
    bool Unpack(UdpMessage& message, int trailing = 0);
};
