// Writes the sample emitter definitions (through the engine's emitter
// writer) and the sample particle effect file (through the editor's effect
// writer) into a data tree's Scripts folder:
//     Emitters/sparks.ini  short bright sparks that fall
//     Emitters/smoke.ini   slow grey puffs, alpha blended
//     Emitters/haze.ini    a heat haze drawn with the warp material
//     Effects/campfire.pfx the three together
// Usage:
//     ParticleEffects <Data/Scripts folder>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Editor/EffectFile.h"
#include "Render/Particles/EmitterDefinition.h"

namespace
{
EmitterDefinition Sparks()
{
    EmitterDefinition d;
    d.TextureName = "white.tga";
    d.Type = EmitterTypeSpark;
    d.BlendMode = EmitterBlendAdd;
    d.MaxParticles = 48;
    // With one particle per interval and a longest life of 0.9 s, about 0.9 * 30 = 27 sparks live
    // at once, which the limit of 48 leaves room for.
    d.SpawnInterval = 1.0f / 30.0f;
    d.PosMin = Vector(-0.1f, 0, -0.1f);
    d.PosMax = Vector(0.1f, 0.1f, 0.1f);
    d.VelMin = Vector(-0.8f, 1.5f, -0.8f);
    d.VelMax = Vector(0.8f, 3.0f, 0.8f);
    // Start and end ranges are equal, so the change of speed is left to the acceleration. The
    // copies must come after VelMin and VelMax are set.
    d.VelEndMin = d.VelMin;
    d.VelEndMax = d.VelMax;
    d.AccelMin = d.AccelMax = Vector(0, -4.0f, 0);
    d.ColorMin = Vector(1.0f, 0.9f, 0.5f);
    d.ColorMax = Vector(1.0f, 0.4f, 0.1f);
    d.AlphaBirth = 1.0f;
    d.AlphaMid = 0.8f;
    d.AlphaDeath = 0.0f;
    d.StartSizeMin = d.StartSizeMax = 0.05f;
    d.EndSizeMin = d.EndSizeMax = 0.02f;
    d.LifeMin = 0.4f;
    d.LifeMax = 0.9f;
    d.ThicknessMin = 0.02f;
    d.ThicknessMax = 0.04f;
    d.LengthMin = 0.1f;
    d.LengthMax = 0.2f;
    return d;
}

EmitterDefinition Smoke()
{
    EmitterDefinition d;
    d.TextureName = "glow.tga";
    d.BlendMode = EmitterBlendAlpha;
    d.MaxParticles = 40;
    d.SpawnInterval = 0.1f;
    d.PosMin = Vector(-0.2f, 0.2f, -0.2f);
    d.PosMax = Vector(0.2f, 0.4f, 0.2f);
    d.VelMin = Vector(-0.1f, 0.4f, -0.1f);
    d.VelMax = Vector(0.1f, 0.8f, 0.1f);
    // Compared with the start, the end range is wider sideways (0.3 against 0.1) and slower
    // upwards (0.2 to 0.4 against 0.4 to 0.8), so puffs spread out as their rise slows.
    d.VelEndMin = Vector(-0.3f, 0.2f, -0.3f);
    d.VelEndMax = Vector(0.3f, 0.4f, 0.3f);
    d.AccelMin = d.AccelMax = Vector(0, 0, 0);
    d.ColorMin = Vector(0.5f, 0.5f, 0.5f);
    d.ColorMax = Vector(0.2f, 0.2f, 0.2f);
    d.AlphaBirth = 0.0f;
    d.AlphaMid = 0.5f;
    d.AlphaDeath = 0.0f;
    d.FadeInEnd = 20;
    d.FadeOutStart = 70;
    d.StartSizeMin = 0.3f;
    d.StartSizeMax = 0.4f;
    d.EndSizeMin = 0.9f;
    d.EndSizeMax = 1.2f;
    d.LifeMin = 2.0f;
    d.LifeMax = 3.0f;
    return d;
}

EmitterDefinition Haze()
{
    // Motion, sizes, life and fade are taken from Smoke, so a change there also changes the haze.
    EmitterDefinition d = Smoke();
    d.TextureName = "glow.tga";
    d.WarpTextureName = "warp.tga";
    d.MaterialName = "particle_warp";
    d.BlendMode = EmitterBlendAdd;
    d.Flags |= EmitterFlagWrap;
    d.MaxParticles = 16;
    // Half the rate of Smoke: with lives up to 3.0 s, 3.0 / 0.2 = 15 live at once, just under the
    // limit of 16.
    d.SpawnInterval = 0.2f;
    return d;
}

// Sets the height and leaves the rest of the position at its default. The file is a bare name
// matching one that main saves under Emitters, so the two are renamed together.
EffectFile::Slot Slot(char const* file, float y, float start)
{
    EffectFile::Slot s;
    s.file = file;
    s.position[1] = y;
    s.startTime = start;
    return s;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: ParticleEffects <scripts folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    std::error_code ec;
    // With ec passed in, a failure here does not throw; it shows up when a save into the missing
    // folder fails.
    std::filesystem::create_directories(root + "/Emitters", ec);
    std::filesystem::create_directories(root + "/Effects", ec);
    bool ok = Sparks().Save(String((root + "/Emitters/sparks.ini").c_str())) == 1;
    // ok stands last so that this save is tried even after an earlier one failed.
    ok = Smoke().Save(String((root + "/Emitters/smoke.ini").c_str())) == 1 && ok;
    ok = Haze().Save(String((root + "/Emitters/haze.ini").c_str())) == 1 && ok;
    std::string text;
    // Write fills text, and only when it succeeds does WriteReplacing run. The smoke sits 0.3 up
    // and starts 0.5 after the other two.
    ok = EffectFile::Write({Slot("sparks.ini", 0, 0), Slot("smoke.ini", 0.3f, 0.5f), Slot("haze.ini", 0.5f, 0)}, false,
                           text) &&
         EffectFile::WriteReplacing(root + "/Effects/campfire.pfx", text) && ok;
    if (!ok)
    {
        std::fprintf(stderr, "ParticleEffects: cannot write into %s\n", root.c_str());
        return 1;
    }
    return 0;
}
