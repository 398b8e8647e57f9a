/*
 * Reads a decal definition from a text file into an effect and fetches the material and texture it
 * draws with. Load checks the name, scans the raw file for damage, parses it and hands the result
 * to Read, which checks values into locals and copies them to the fields only when none was
 * refused. Material and texture are then chosen from whatever the fields hold, so a missing or
 * refused file still leaves an effect with its earlier or default values. The parsing helpers
 * write their output only on success, which Read relies on.
 */
#include "Render/Decals/DecalEffect.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Core/Files/ConfigFile.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Render/Materials/MaterialSystem.h"

namespace
{
// The position in this table is the blend mode number, so the order matters: "translucent" is 5,
// the value Load tests for when it picks the material.
constexpr char const* kBlend[] = {"none",     "alpha",       "add",        "modulate",        "filter",
                                  "translucent", "invmodulate", "subtract", "revsubtract", "desttranslucent",
                                  "destalpha", "modulate2x", "separate_translucent"};
constexpr float kMaxNumber = 1.0e6f;
// ConfigFile stops at a line of 1024 characters, so such a file would be
// read only in part.
constexpr int kMaxLineLength = 1023;

// Copies the text without its outer blanks into the caller's buffer and returns that buffer; a
// trailing carriage return goes too. Text that doesn't fit is cut to size - 1 characters, so
// callers that must not accept a cut value check the length themselves.
char const* Trim(char const* s, char* buffer, size_t size)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r'))
        --n;
    if (n >= size)
        n = size - 1;
    std::memcpy(buffer, s, n);
    buffer[n] = '\0';
    return buffer;
}

bool ParseNumber(char const* text, float& out)
{
    char buffer[64];
    char const* s = Trim(text, buffer, sizeof buffer);
    // The length is taken from the untrimmed text, so padding counts towards the 60; anything that
    // passes fits the 64-byte buffer uncut.
    if (!*s || std::strlen(text) > 60)
        return false;
    // Decimal forms only: no hexadecimal, no words.
    for (char const* p = s; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+' || *p == 'e'))
            return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    // The end pointer must reach the terminator, so "1.5e" or "1-2" is refused although it starts
    // with a number. "1e6" is the largest power of ten that passes.
    if (end == s || *end != '\0' || !std::isfinite(v) || std::fabs(v) > kMaxNumber)
        return false;
    out = float(v);
    return true;
}

bool ParseInteger(char const* text, int32_t& out)
{
    char buffer[64];
    char const* s = Trim(text, buffer, sizeof buffer);
    if (!*s || std::strlen(text) > 60)
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but doesn't clear it on success, so a stale ERANGE would
    // refuse a good value.
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    // The bounds are symmetric: -2147483648 is refused although it would fit an int32_t. The
    // ERANGE test covers platforms where long has 32 bits and strtol clamps.
    if (end == s || *end != '\0' || errno == ERANGE || v < -2147483647L || v > 2147483647L)
        return false;
    out = int32_t(v);
    return true;
}

}

// Walks the name one slash-separated component at a time, so "a/../b" is refused while "a..b"
// passes. An empty name passes as well; Load gives it the built-in texture.
bool DecalEffect::IsSafeTextureName(char const* name)
{
    if (!name)
        return false;
    const size_t n = std::strlen(name);
    if (n > 255 || name[0] == '/' || std::strchr(name, '\\') || std::strchr(name, ':'))
        return false;
    // No ".." path component.
    for (char const* p = name; *p;)
    {
        char const* q = std::strchr(p, '/');
        const size_t len = q ? size_t(q - p) : std::strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.')
            return false;
        if (!q)
            break;
        p = q + 1;
    }
    for (char const* p = name; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20)
            return false;
    return true;
}

namespace
{
// Scans the raw bytes before ConfigFile sees them, looking for a zero byte or a line that is too
// long. The line length carries over from one 4096-byte block to the next, so a long line across
// the boundary is still found; 1023 characters pass and the next one fails.
bool LooksDamaged(char const* path)
{
    GFile* f = GFileMan.CreateFileReader(path, "rb");
    if (!f)
        return false; // missing: the load keeps the values
    bool damaged = false;
    int lineLength = 0;
    char block[4096];
    for (;;)
    {
        const int n = f->Read(block, sizeof block);
        if (n <= 0)
            break;
        for (int i = 0; i < n && !damaged; ++i)
        {
            const char c = block[i];
            if (c == '\0')
                damaged = true;
            else if (c == '\n' || c == '\r')
                lineLength = 0;
            else if (++lineLength > kMaxLineLength)
                damaged = true;
        }
        if (damaged)
            break;
    }
    GFileMan.Close(f);
    return damaged;
}
} // namespace

int DecalBlendModeFromKeyword(char const* text)
{
    if (!text)
        return -1;
    char buffer[256];
    // strncpy writes no terminator when the text fills the count, hence the explicit zero in the
    // last byte.
    std::strncpy(buffer, text, 255);
    buffer[255] = '\0';
    char trimmed[256];
    Trim(buffer, trimmed, sizeof trimmed);
    for (int i = 0; i < int(sizeof kBlend / sizeof kBlend[0]); ++i)
        if (strcasecmp(trimmed, kBlend[i]) == 0)
            return i;
    return -1;
}

// A leading dot is refused whatever follows it, and so are two dots in a row anywhere: "a.b"
// passes, "a..b" and ".a" don't. With no slash among the allowed characters, the name can't change
// the folder.
bool DecalEffect::IsSafeName(char const* n)
{
    if (!n || !*n || std::strlen(n) > 64 || n[0] == '.')
        return false;
    for (char const* p = n; *p; ++p)
    {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok || (c == '.' && p[1] == '.'))
            return false;
    }
    return true;
}

bool DecalEffect::Read(ConfigFile const& file, String* error, String* warning)
{
    if (warning)
        *warning = String();
    // Everything is checked into locals first: a bad value changes nothing.
    float sc = scale, zs = 0.0f, cull = -1.0f, life = lifeTime, decay = decayTime, anim = animationTime, rate = fps;
    // Most locals start from the current fields, so an absent key keeps its value. The depth scale
    // and the culling limit start from 0 and -1 instead, so a file without those keys resets them.
    int32_t blend = blendMode, frames = atlasFrames, tw = tileWidth, th = tileHeight, cut = cutTris ? 1 : 0;
    String tex = textureName;
    char const* bad = nullptr;
    char const* badValue = "";

    auto text = [&](char const* key) { return file.GetString("general", key); };
    // Returns whether the key is present, not whether its value was good. Once a key is refused,
    // later ones are no longer parsed, so the error names the first bad key.
    auto number = [&](char const* key, float& out, float lo, float hi) {
        char const* t = text(key);
        if (!t || bad)
            return t != nullptr;
        float v = 0.0f;
        if (!ParseNumber(t, v) || v < lo || v > hi)
        {
            bad = key;
            badValue = t;
            return true;
        }
        out = v;
        return true;
    };
    auto integer = [&](char const* key, int32_t& out, int32_t lo, int32_t hi) {
        char const* t = text(key);
        if (!t || bad)
            return;
        int32_t v = 0;
        if (!ParseInteger(t, v) || v < lo || v > hi)
        {
            bad = key;
            badValue = t;
            return;
        }
        out = v;
    };

    if (char const* t = text("texture"))
    {
        if (!DecalEffect::IsSafeTextureName(t))
        {
            bad = "texture";
            badValue = t;
        }
        else
            tex = String(t);
    }
    number("scale", sc, 1.0e-4f, 1.0e4f);
    number("lifetime", life, -kMaxNumber, kMaxNumber);
    // Must come before the AnimationTime read: DecayTime 2 alone makes both times 2, while a file
    // that also has AnimationTime 0.5 ends with 2 and 0.5.
    if (number("decaytime", decay, 0.0f, kMaxNumber) && !bad)
        anim = decay;
    number("animationtime", anim, 0.0f, kMaxNumber);
    number("zscale", zs, 0.0f, 1.0e4f);
    number("cullbackfaces", cull, -1.0f, 1.0f);
    number("fps", rate, 0.0f, 1000.0f);
    // A word that names no blend mode reads as -1, as with no key at all
    // (the batched material); the rest of the file is still taken.
    String unknownBlend;
    if (char const* t = text("blendmode"); t && !bad)
    {
        blend = DecalBlendModeFromKeyword(t);
        if (blend < 0)
            unknownBlend = String::Sprintf("BlendMode \"%.64s\" names no blend mode; read as none given", t);
    }
    integer("cuttris", cut, -2147483647, 2147483647);
    integer("tilewidth", tw, 1, 16384);
    integer("tileheight", th, 1, 16384);
    integer("atlasframes", frames, -1, 65536);

    // Nothing has been written to the effect's settings up to here, so returning now leaves them
    // as they were.
    if (bad)
    {
        if (error)
            *error = String::Sprintf("bad value \"%.64s\" for key %s", badValue, bad);
        return false;
    }
    scale = sc;
    depthScale = zs;
    cullBackFaces = cull;
    lifeTime = life;
    decayTime = decay;
    animationTime = anim;
    fps = rate;
    blendMode = blend;
    cutTris = cut != 0;
    tileWidth = tw;
    tileHeight = th;
    atlasFrames = frames;
    textureName = tex;
    if (warning)
        *warning = unknownBlend;
    return true;
}

bool DecalEffect::Load(char const* effectName, MaterialSystem* materials)
{
    name = String(effectName ? effectName : "");
    bool read = false;
    if (!IsSafeName(effectName))
    {
        GFileManager::LogFileError("ERROR: decal definition name \"%.80s\" is not a plain file name; not read\n",
                                   effectName ? effectName : "");
    }
    else
    {
        const String path = String(Folder) + effectName + ".ini";
        // A missing file isn't reported as damaged; it falls through to ConfigFile, and when that
        // fails to load, nothing is logged here and the values stay.
        if (LooksDamaged(path.AsChar()))
            GFileManager::LogFileError("ERROR: decal definition %s is damaged and was not read\n", path.AsChar());
        else
        {
            ConfigFile cfg;
            if (cfg.Load(path))
            {
                String why, warning;
                if (Read(cfg, &why, &warning))
                {
                    read = true;
                    if (warning.Len() > 0)
                        GFileManager::LogFileError("WARNING: decal definition %s: %s\n", path.AsChar(),
                                                   warning.AsChar());
                }
                else
                    GFileManager::LogFileError("ERROR: decal definition %s refused: %s\n", path.AsChar(),
                                               why.AsChar());
            }
        }
    }

    if (!materials)
        return read;
    // Only these two modes choose a material here; with another mode the pointer keeps what it
    // held.
    if (blendMode == -1 || blendMode == 5)
    {
        Material* m = materials->FindMaterial(blendMode == 5 ? "decal_batched_trans" : "decal_batched");
        // The old material is given back only once the new one has been found, so a failed lookup
        // keeps the old one in use.
        if (material && m)
            materials->ReleaseMaterial(material);
        if (m)
            material = m;
    }
    // Gives back the texture of an earlier Load before the pointer is overwritten, and clears the
    // ownership flag, which the built-in branch below doesn't touch.
    ReleaseResources(materials);
    if (textureName.Len() < 2)
        texture = materials->GetBuiltinTexture(MaterialSystem::BuiltinNoTex);
    else
    {
        texture = materials->CreateTexture((String("Decals/") + textureName).AsChar(), 0, 0, false);
        // CreateTexture may return the shared built-in texture; that one isn't marked as owned, so
        // ReleaseResources won't release it.
        ownsTexture = texture && texture != materials->GetBuiltinTexture(MaterialSystem::BuiltinNoTex);
    }
    return read;
}

void DecalEffect::ReleaseResources(MaterialSystem* materials)
{
    if (ownsTexture && texture && materials)
        materials->ReleaseTexture(texture, false);
    ownsTexture = false;
    texture = nullptr;
}
