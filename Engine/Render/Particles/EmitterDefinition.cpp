/*
 * Reads a particle emitter's settings from a sectioned text file and writes them back. Load first
 * scans the raw file for damage, then parses it with ConfigFile and pulls out each section through
 * a small Reader. A key missing from the file normally leaves the member as it was, so values set
 * before Load act as defaults; the names, fade times, rotations, middle alpha and end velocities
 * have rules of their own. Some members are held in another form than in the file, such as spawn
 * rate as an interval and kill distance squared, and Save converts them back.
 */
#include "Render/Particles/EmitterDefinition.h"

#include "Core/Files/ConfigFile.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// ConfigFile reads at most this many characters of a line; a longer line
// ends its reading early, so such a file would load only in part.
constexpr int MaxLineLength = 1023;

// A decimal number at the start of the text, as far as it is numeric: sign,
// digits, a fraction and an exponent. Anything else (including the words
// "inf" and "nan" and hexadecimal forms) reads as 0, and numbers beyond the
// float range become the largest float of their sign.
float ParseFloat(char const* s)
{
    // Collects only the accepted characters, so strtod never sees the words or hexadecimal forms
    // it would otherwise take: "0x10" stops at the x and gives 0. One byte is kept free for the
    // terminator.
    char buffer[64];
    int n = 0;
    auto put = [&](char c) {
        if (n < static_cast<int>(sizeof(buffer)) - 1)
            buffer[n++] = c;
    };
    while (*s == ' ' || *s == '\t')
        ++s;
    if (*s == '+' || *s == '-')
        put(*s++);
    bool digits = false;
    while (*s >= '0' && *s <= '9') {
        put(*s++);
        digits = true;
    }
    if (*s == '.') {
        put(*s++);
        while (*s >= '0' && *s <= '9') {
            put(*s++);
            digits = true;
        }
    }
    // A lone sign or point is not a number; ".5" and "5." both are.
    if (!digits)
        return 0.0f;
    // The exponent is taken only if a digit follows it, so "2e+" reads as 2 and "1.5e3" as 1500.
    if (*s == 'e' || *s == 'E') {
        char const* e = s + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (*e >= '0' && *e <= '9') {
            put(*s++);
            if (*s == '+' || *s == '-')
                put(*s++);
            while (*s >= '0' && *s <= '9')
                put(*s++);
        }
    }
    buffer[n] = '\0';
    double const v = std::strtod(buffer, nullptr);
    // The clamp is made on the double, because converting a value outside the float range would
    // not be defined. "1e99" becomes FLT_MAX.
    if (v > FLT_MAX)
        return FLT_MAX;
    if (v < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(v);
}

// Truncation towards zero that stays defined for any float.
int32_t TruncateToInt(float f)
{
    // Only NaN differs from itself, and it becomes 0.
    if (!(f == f))
        return 0;
    // This is the largest float below 2^31, as floats there lie 128 apart. What passes both limits
    // fits the integer, so the cast is defined; -2.7 gives -2.
    if (f >= 2147483520.0f)
        return INT_MAX;
    if (f <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int32_t>(f);
}

// Typed access to one section of a ConfigFile. The reading methods write to their output only if
// the key is present, which is how Load keeps earlier values. It holds a reference and a bare
// pointer, so the ConfigFile and the section name must outlive it.
class Reader
{
public:
    Reader(ConfigFile const& cfg, char const* section) : m_cfg(cfg), m_section(section) {}

    char const* Text(char const* key) const { return m_cfg.GetString(m_section, key); }
    bool Has(char const* key) const { return Text(key) != nullptr; }

    void Int(char const* key, int32_t& out) const
    {
        // Tested first, so that an absent key cannot replace the held value with whatever GetInt
        // gives for it.
        if (Has(key))
            out = m_cfg.GetInt(m_section, key);
    }
    void Float(char const* key, float& out) const
    {
        if (char const* t = Text(key))
            out = ParseFloat(t);
    }
    // A 0/1 key sets or clears its flag bit from the lowest bit of the value.
    void Flag(char const* key, uint32_t& flags, uint32_t bit) const
    {
        if (!Has(key))
            return;
        // A value of 3 sets the bit and 2 clears it, since only the lowest bit counts.
        if (m_cfg.GetInt(m_section, key) & 1)
            flags |= bit;
        else
            flags &= ~bit;
    }
    void Name(char const* key, String& out) const
    {
        if (char const* t = Text(key))
            out = String(t);
    }
    // key + ".X", ".Y", ".Z"
    void Vec(char const* key, Vector& out) const
    {
        Float(Suffixed(key, ".x"), out.x);
        Float(Suffixed(key, ".y"), out.y);
        Float(Suffixed(key, ".z"), out.z);
    }
    // As Vec, each absent component taken from the fall-back.
    void VecOr(char const* key, Vector& out, Vector const& fallback) const
    {
        // `out` takes the whole fall-back first, then the components found in the file replace
        // their own axis.
        out = fallback;
        Vec(key, out);
    }

private:
    // Builds the name in the one shared buffer, so the result is good only until the next call;
    // Vec uses each name before asking for another. Key, suffix and terminator must fit in 64
    // characters.
    char const* Suffixed(char const* key, char const* suffix) const
    {
        std::strcpy(m_key, key);
        std::strcat(m_key, suffix);
        return m_key;
    }

    ConfigFile const& m_cfg;
    char const* m_section;
    // Mutable because the const reading methods build their key names in it.
    mutable char m_key[64];
};

// A definition file is refused when it cannot be text: a zero byte, or a
// line longer than the reader takes in one piece (the rest of the file would
// silently be lost).
bool LooksDamaged(char const* path)
{
    GFile* f = GFileMan.CreateFileReader(path, "rb");
    if (!f)
        return false; // the load reports the missing file itself
    bool damaged = false;
    // Kept outside the block loop so that a line running across two 4096-byte blocks is counted in
    // full. A line of 1023 characters passes and one of 1024 is refused; line ends are not
    // counted.
    int lineLength = 0;
    char block[4096];
    for (;;) {
        int const n = f->Read(block, sizeof(block));
        if (n <= 0)
            break;
        for (int i = 0; i < n && !damaged; ++i) {
            char const c = block[i];
            if (c == '\0')
                damaged = true;
            else if (c == '\n' || c == '\r')
                lineLength = 0;
            else if (++lineLength > MaxLineLength)
                damaged = true;
        }
        if (damaged)
            break;
    }
    GFileMan.Close(f);
    return damaged;
}

// Values are rounded to two decimals on saving: 0.333 is written as 0.33.
String FormatFloat(float f)
{
    return String::Sprintf("%.2f", static_cast<double>(f));
}

String FormatInt(int32_t i)
{
    return String::Sprintf("%d", i);
}

} // namespace

// Turns the four file codes into the engine's modes and returns other values unchanged. Save
// writes the mapped value, so this function meets its own results again when a saved file is
// loaded.
int32_t MapEmitterBlendMode(int32_t code)
{
    switch (code) {
    case 64: return EmitterBlendFilter;
    case 128: return EmitterBlendAdd;
    case 256: return EmitterBlendTranslucent;
    case 512: return EmitterBlendAlpha;
    default: return code;
    }
}

// Returns 1 when the file was read and 0 otherwise. The failing exits come before the first member
// is written, so a refused file leaves the definition untouched.
int EmitterDefinition::Load(String const& path)
{
    char const* name = path.Size() ? path.AsChar() : nullptr;
    if (!name)
        return 0;
    if (LooksDamaged(name)) {
        GFileManager::LogFileError("ERROR: emitter definition %s is damaged and was not read\n", name);
        return 0;
    }
    ConfigFile cfg;
    if (!cfg.Load(name))
        return 0;

    Reader general(cfg, "general");
    // The three names are cleared, unlike most members, so that loading over a used definition
    // does not keep a texture or material the new file does not mention.
    TextureName = String("");
    MaterialName = String("");
    WarpTextureName = String("");
    general.Name("texture", TextureName);
    general.Name("material", MaterialName);
    general.Name("warptex", WarpTextureName);
    // Read as a whole number, then held as a float. The test keeps the old rate when the key is
    // absent.
    if (general.Has("texanimfps")) {
        int32_t fps = 0;
        general.Int("texanimfps", fps);
        TexAnimFPS = static_cast<float>(fps);
    }
    general.Int("type", Type);
    general.Int("blendmode", BlendMode);
    general.Flag("usecolorrange", Flags, EmitterFlagColorRange);
    general.Flag("userandomnormal", Flags, EmitterFlagRandomNormal);
    general.Flag("depthtest", Flags, EmitterFlagDepthTest);
    general.Flag("evolve", Flags, EmitterFlagEvolve);
    general.Flag("warp", Flags, EmitterFlagWrap);
    general.Int("maxparticles", MaxParticles);
    if (general.Has("spawnrate")) {
        float rate = 0.0f;
        general.Float("spawnrate", rate);
        // A rate of 20 gives an interval of 0.05. A rate of 0 would divide by zero, so it becomes
        // an endless interval.
        SpawnInterval = rate != 0.0f ? 1.0f / rate : INFINITY;
    }
    // The distance is held squared. A file without the key keeps the held
    // distance (not its square squared again); no distance at all is 512.
    float killDist = std::sqrt(KillDistSq);
    general.Float("killdist", killDist);
    // A key of 100 is held as 10000, and a key of 0 as 512 * 512 = 262144.
    if (killDist == 0.0f)
        killDist = 512.0f;
    KillDistSq = killDist * killDist;
    general.Int("atlasframes", AtlasFrames);
    general.Int("tilewidth", TileWidth);
    general.Int("tileheight", TileHeight);
    general.Int("randomframe", RandomFrame);
    general.Float("starttime", StartTime);

    // "warp" is the name under which TextureAtlasCache::CreateWarpTexture files its noise texture.
    // A name given in the file takes precedence.
    if (MaterialName == String("particle_warp") && WarpTextureName.Len() == 0)
        WarpTextureName = String("warp");
    BlendMode = MapEmitterBlendMode(BlendMode);

    Reader(cfg, "editorposition").Vec("pos", Origin);
    Reader posRange(cfg, "posrange");
    posRange.Vec("min", PosMin);
    posRange.Vec("max", PosMax);
    Reader velocity(cfg, "velocity");
    velocity.Vec("min", VelMin);
    velocity.Vec("max", VelMax);
    // Acceleration.* sets both ends of its axis, AccelMax.* then the maximum.
    Vector accel = AccelMin;
    // Remembers which axes the file names, because an axis without the key must keep its own
    // AccelMin and AccelMax, which may differ.
    bool const has[3] = {velocity.Has("acceleration.x"), velocity.Has("acceleration.y"),
                         velocity.Has("acceleration.z")};
    velocity.Vec("acceleration", accel);
    for (int axis = 0; axis < 3; ++axis)
        if (has[axis])
            AccelMin[axis] = AccelMax[axis] = accel[axis];
    // Has to come after the loop, which would otherwise overwrite it. With acceleration.z = -10
    // and accelmax.z = -5 the range is -10 to -5; without the second key both ends are -10.
    velocity.Vec("accelmax", AccelMax);

    // Read after the velocity section, whose fresh values are the fall-back. If the file gives
    // only min.x here, y and z come from VelMin.
    Reader velocityEnd(cfg, "velocityend");
    velocityEnd.VecOr("min", VelEndMin, VelMin);
    velocityEnd.VecOr("max", VelEndMax, VelMax);

    Reader color(cfg, "color");
    color.Vec("min", ColorMin);
    color.Vec("max", ColorMax);
    color.Float("alphamin", AlphaBirth);
    color.Float("alphamax", AlphaDeath);
    // Set after alphamax is read, so a file without alphamid uses that file's value: alphamin 0
    // and alphamax 1 give a middle of 1.
    AlphaMid = AlphaDeath;
    color.Float("alphamid", AlphaMid);
    // These four go back to 100 on each load, so a file without the keys does not inherit values
    // from an earlier one. The rotations below go back to 0 in the same way.
    FadeInEnd = FadeOutStart = VelBlendStart = VelBlendEnd = 100.0f;
    color.Float("fadetimemin", FadeInEnd);
    color.Float("fadetimemax", FadeOutStart);
    color.Float("velblendmin", VelBlendStart);
    color.Float("velblendmax", VelBlendEnd);
    SpriteAngleMin = SpriteAngleMax = RotationMin = RotationMax = 0.0f;
    color.Float("spriterotationmin", SpriteAngleMin);
    color.Float("spriterotationmax", SpriteAngleMax);
    color.Float("rotationmin", RotationMin);
    color.Float("rotationmax", RotationMax);

    Reader sizeLife(cfg, "sizelife");
    sizeLife.Float("startsizemin", StartSizeMin);
    sizeLife.Float("startsizemax", StartSizeMax);
    sizeLife.Float("endsizemin", EndSizeMin);
    sizeLife.Float("endsizemax", EndSizeMax);
    sizeLife.Float("lifetimemin", LifeMin);
    sizeLife.Float("lifetimemax", LifeMax);
    sizeLife.Int("immortal", Immortal);
    sizeLife.Int("soft", Soft);

    // A file without this section leaves the four spark values as they were.
    Reader spark(cfg, "sparkemitter");
    spark.Float("thicknessmin", ThicknessMin);
    spark.Float("thicknessmax", ThicknessMax);
    spark.Float("lengthmin", LengthMin);
    spark.Float("lengthmax", LengthMax);
    return 1;
}

// Gathers the options in a new ConfigFile and returns what its Save returns, or 0 at once for an
// empty path. Keys and units must match what Load reads, so a change on one side needs the same
// change on the other.
int EmitterDefinition::Save(String const& path) const
{
    if (path.Len() == 0)
        return 0;
    ConfigFile cfg;
    auto add = [&cfg](char const* section, char const* key, String const& value) {
        cfg.AddOption(section, String(key), value);
    };
    // Writes one option per axis, "Min.X", "Min.Y" and "Min.Z" for "Min", the form Reader::Vec
    // looks up.
    auto addVec = [&](char const* section, char const* key, Vector const& v) {
        static char const* const axes[3] = {".X", ".Y", ".Z"};
        for (int axis = 0; axis < 3; ++axis)
            add(section, (String(key) + axes[axis]).AsChar(), FormatFloat(v[axis]));
    };
    auto bit = [this](uint32_t b) { return FormatInt((Flags & b) ? 1 : 0); };

    add("General", "Texture", TextureName.Size() ? TextureName : String(""));
    // Left out when empty, which loses nothing because Load clears both names before reading.
    if (MaterialName.Len() > 0)
        add("General", "Material", MaterialName);
    if (WarpTextureName.Len() > 0)
        add("General", "WarpTex", WarpTextureName);
    add("General", "AtlasFrames", FormatInt(AtlasFrames));
    add("General", "TileWidth", FormatInt(TileWidth));
    add("General", "TileHeight", FormatInt(TileHeight));
    add("General", "RandomFrame", FormatInt(RandomFrame));
    // Load reads this key as an integer, so the fraction is dropped here: 12.7 is saved as 12.
    add("General", "TexAnimFPS", FormatInt(TruncateToInt(TexAnimFPS)));
    add("General", "Type", FormatInt(Type));
    add("General", "BlendMode", FormatInt(BlendMode));
    add("General", "UseColorRange", bit(EmitterFlagColorRange));
    add("General", "DepthTest", bit(EmitterFlagDepthTest));
    add("General", "UseRandomNormal", bit(EmitterFlagRandomNormal));
    add("General", "Evolve", bit(EmitterFlagEvolve));
    add("General", "Warp", bit(EmitterFlagWrap));
    add("General", "MaxParticles", FormatInt(MaxParticles));
    // An infinite interval (no spawning) is written as a rate of 0.
    add("General", "SpawnRate", FormatFloat(SpawnInterval != 0.0f ? 1.0f / SpawnInterval : 0.0f));
    // Undoes the squaring, so a held 262144 is written as 512.00.
    add("General", "KillDist", FormatFloat(std::sqrt(KillDistSq)));
    add("General", "StartTime", FormatFloat(StartTime));

    addVec("EditorPosition", "Pos", Origin);
    addVec("PosRange", "Min", PosMin);
    addVec("PosRange", "Max", PosMax);
    addVec("Velocity", "Min", VelMin);
    addVec("Velocity", "Max", VelMax);
    // Load copies Acceleration to both ends of the axis and then applies AccelMax, so writing the
    // two keys brings back the full range.
    addVec("Velocity", "Acceleration", AccelMin);
    addVec("Velocity", "AccelMax", AccelMax);
    // Written in full even where it equals the start velocity, so a saved file does not depend on
    // the fall-back in Load.
    addVec("VelocityEnd", "Min", VelEndMin);
    addVec("VelocityEnd", "Max", VelEndMax);
    addVec("Color", "Min", ColorMin);
    addVec("Color", "Max", ColorMax);
    add("Color", "AlphaMin", FormatFloat(AlphaBirth));
    add("Color", "AlphaMax", FormatFloat(AlphaDeath));
    // Also written when it equals AlphaDeath, so a later edit of AlphaMax in the file does not
    // move the middle value.
    add("Color", "AlphaMid", FormatFloat(AlphaMid));
    add("Color", "FadeTimeMin", FormatFloat(FadeInEnd));
    add("Color", "FadeTimeMax", FormatFloat(FadeOutStart));
    add("Color", "VelBlendMin", FormatFloat(VelBlendStart));
    add("Color", "VelBlendMax", FormatFloat(VelBlendEnd));
    add("Color", "SpriteRotationMin", FormatFloat(SpriteAngleMin));
    add("Color", "SpriteRotationMax", FormatFloat(SpriteAngleMax));
    add("Color", "RotationMin", FormatFloat(RotationMin));
    add("Color", "RotationMax", FormatFloat(RotationMax));
    add("SizeLife", "StartSizeMin", FormatFloat(StartSizeMin));
    add("SizeLife", "StartSizeMax", FormatFloat(StartSizeMax));
    add("SizeLife", "EndSizeMin", FormatFloat(EndSizeMin));
    add("SizeLife", "EndSizeMax", FormatFloat(EndSizeMax));
    add("SizeLife", "LifeTimeMin", FormatFloat(LifeMin));
    add("SizeLife", "LifeTimeMax", FormatFloat(LifeMax));
    add("SizeLife", "Immortal", FormatInt(Immortal));
    add("SizeLife", "Soft", FormatInt(Soft));
    add("SparkEmitter", "ThicknessMin", FormatFloat(ThicknessMin));
    add("SparkEmitter", "ThicknessMax", FormatFloat(ThicknessMax));
    add("SparkEmitter", "LengthMin", FormatFloat(LengthMin));
    add("SparkEmitter", "LengthMax", FormatFloat(LengthMax));
    return cfg.Save(path);
}
