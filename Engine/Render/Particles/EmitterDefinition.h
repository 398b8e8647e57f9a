#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

// Bits of an emitter's flag word. Random normal, evolve, colour range, depth
// test and wrap come from the definition file; active and stopping are
// run-time state of an instance; the owner-kept bit belongs to the particle
// effect, which saves and restores it (it travels with the definition).
enum : uint32_t
{
    EmitterFlagActive = 0x01,
    EmitterFlagRandomNormal = 0x02,
    EmitterFlagOwnerKept = 0x04,
    EmitterFlagEvolve = 0x08,
    EmitterFlagColorRange = 0x10,
    EmitterFlagDepthTest = 0x20,
    EmitterFlagStopping = 0x40,
    EmitterFlagWrap = 0x80,
};

// Particle types.
enum : int32_t
{
    EmitterTypeSprite = 1,
    EmitterTypeSpark = 2,
    EmitterTypeBeam = 3,
};

// Blend modes of an emitter. Files may still hold the older codes 512, 128,
// 64 and 256, which reading maps onto 1, 2, 4 and 5.
enum : int32_t
{
    EmitterBlendAlpha = 1,
    EmitterBlendAdd = 2,
    EmitterBlendFilter = 4,
    EmitterBlendTranslucent = 5,
};

// The persistent half of a particle emitter: everything an emitter definition
// file ("../Data/Scripts/Emitters/<name>") holds. The constructor gives the
// values a new emitter starts with.
//
// File format: ConfigFile text (sections in brackets, "key = value" lines,
// "//" comments, everything lower-cased on reading). Save writes these
// sections and keys, in this order, integers with "%d" and floats with
// "%.2f":
//   [General]        Texture, Material (only when set), WarpTex (only when
//                    set), AtlasFrames, TileWidth, TileHeight, RandomFrame,
//                    TexAnimFPS (whole frames), Type, BlendMode,
//                    UseColorRange, DepthTest, UseRandomNormal, Evolve, Warp,
//                    MaxParticles, SpawnRate (particles a second), KillDist,
//                    StartTime
//   [EditorPosition] Pos.X, Pos.Y, Pos.Z
//   [PosRange]       Min.X .. Min.Z, Max.X .. Max.Z
//   [Velocity]       Min.*, Max.*, Acceleration.* (minimum), AccelMax.*
//   [VelocityEnd]    Min.*, Max.*
//   [Color]          Min.*, Max.* (X red, Y green, Z blue), AlphaMin,
//                    AlphaMax, AlphaMid, FadeTimeMin, FadeTimeMax,
//                    VelBlendMin, VelBlendMax, SpriteRotationMin,
//                    SpriteRotationMax, RotationMin, RotationMax
//   [SizeLife]       StartSizeMin, StartSizeMax, EndSizeMin, EndSizeMax,
//                    LifeTimeMin, LifeTimeMax, Immortal, Soft
//   [SparkEmitter]   ThicknessMin, ThicknessMax, LengthMin, LengthMax
class EmitterDefinition
{
public:
    EmitterDefinition() = default;

    // Reads the file at path (through GFileMan) over the values held now:
    // keys the file does not give keep their value, except those that have
    // a fall-back of their own (see the .cpp). 1 when read; 0 when the file
    // cannot be opened or is damaged (binary bytes, a line too long to be
    // read whole), and the definition is then untouched.
    int Load(String const& path);
    // Writes the definition to the disk path; 1 when written, 0 when the file
    // cannot be created. An earlier file of that name is replaced only by a
    // complete new one.
    int Save(String const& path) const;

    int32_t AtlasFrames = -1;
    int32_t TileWidth = -1;
    int32_t TileHeight = -1;
    int32_t Soft = 0;
    int32_t RandomFrame = 0;
    float StartTime = 0.0f;        // start delay in seconds
    int32_t Type = EmitterTypeSprite;
    Vector Origin{0, 0, 0};        // editor position; the spawn origin of an instance
    Vector PosMin{-1, -1, -1};     // spawn box relative to the origin
    Vector PosMax{1, 1, 1};
    Vector VelMin{-80, -6, 0};     // start velocity range
    Vector VelMax{-64, 6, 0};
    Vector VelEndMin{-80, -6, 0};  // end velocity range
    Vector VelEndMax{-64, 6, 0};
    Vector AccelMin{0, -0.1f, 0};
    Vector AccelMax{0, -0.1f, 0};
    Vector ColorMin{0.5f, 0.1f, 0}; // red, green, blue in 0..1
    Vector ColorMax{1, 0.5f, 0};
    float StartSizeMin = 2.0f;
    float StartSizeMax = 4.0f;
    float EndSizeMin = 8.0f;
    float EndSizeMax = 12.0f;
    float LifeMin = 0.5f;
    float LifeMax = 0.8f;
    float AlphaBirth = 0.8f;       // Color/AlphaMin
    float AlphaDeath = 0.0f;       // Color/AlphaMax
    float AlphaMid = 0.0f;         // set by every load
    float FadeInEnd = 0.0f;        // percent of life; set by every load
    float FadeOutStart = 0.0f;
    float VelBlendStart = 0.0f;    // percent of life; set by every load
    float VelBlendEnd = 0.0f;
    float SpriteAngleMin = 0.0f;   // degrees
    float SpriteAngleMax = 0.0f;
    float RotationMin = -1.0f;     // radians a second
    float RotationMax = 1.0f;
    int32_t Immortal = 0;
    float ThicknessMin = 0.3f;
    float ThicknessMax = 0.5f;
    float LengthMin = 0.3f;
    float LengthMax = 0.5f;
    float SpawnInterval = 0.01f;   // seconds a particle; infinite for a spawn rate of 0
    int32_t MaxParticles = 128;
    String TextureName;            // under "Particles/"
    String WarpTextureName;
    String MaterialName;
    float TexAnimFPS = 10.0f;
    float KillDistSq = 0.0f;       // squared
    int32_t BlendMode = 512;
    uint32_t Flags = EmitterFlagActive | EmitterFlagEvolve | EmitterFlagColorRange | EmitterFlagDepthTest;
};

// The blend code a file's value stands for: 64 -> 4, 128 -> 2, 256 -> 5,
// 512 -> 1, anything else unchanged.
int32_t MapEmitterBlendMode(int32_t code);
