/*
 * Reads trail definitions from ini files into effects shared by name, and manages the device
 * stream behind the trails' vertex ring. CreateTrail looks the effect up in the library, loads it
 * on a miss, and builds a new Trail on it. The library serves lookups, while the effects array is
 * what Reload and the destructor walk. Reload reads into the existing objects, so pointers to
 * effects stay valid. Init should come before the first CreateTrail, because effects loaded
 * without a material system get no material or texture until a later Reload.
 */
#include "Render/Particles/TrailSystem.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Core/Files/ConfigFile.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Trail.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/MaterialSystem.h"

namespace
{
// The position in this table is the blend code, so entries must not be moved: Load picks its
// materials by codes 1, 2 and 5.
constexpr char const* kBlend[] = {"none",        "alpha",       "add",      "modulate",    "filter",
                                  "translucent", "invmodulate", "subtract", "revsubtract", "desttranslucent",
                                  "destalpha",   "modulate2x",  "separate_translucent"};

// A decimal number of modest size; anything else (words, hexadecimal,
// infinities) is not one.
bool ParseNumber(char const* s, float& out)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    if (!*s || std::strlen(s) > 60)
        return false;
    // strtod alone would accept "inf", "nan" and "0x10"; this list stops them first. It also
    // refuses a capital E, so "1e3" is read and "1E3" is not.
    for (char const* p = s; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+' || *p == 'e' || *p == ' ' ||
              *p == '\t' || *p == '\r'))
            return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    // Text such as "-" passes the character test but gives no number. Reading stops at the first
    // part that does not fit, so "12 34" gives 12. On failure out is left untouched.
    if (end == s || !std::isfinite(v) || std::fabs(v) > 1.0e6)
        return false;
    out = float(v);
    return true;
}

// A plain name that stays in the definitions' folder.
bool IsSafeName(char const* s)
{
    if (!s || !*s || s[0] == '/' || s[0] == '\\' || std::strchr(s, ':'))
        return false;
    // Two dots are refused anywhere in the name, so "a..b" fails as well as "../a".
    return std::strstr(s, "..") == nullptr;
}
} // namespace

int32_t TrailEffect::BlendCode(char const* word)
{
    if (!word)
        return -1;
    char buffer[256];
    std::strncpy(buffer, word, sizeof buffer - 1);
    // strncpy writes no terminator when the word fills the buffer; longer words are cut to 255
    // characters.
    buffer[sizeof buffer - 1] = '\0';
    size_t n = std::strlen(buffer);
    while (n > 0 && (buffer[n - 1] == ' ' || buffer[n - 1] == '\t' || buffer[n - 1] == '\r'))
        buffer[--n] = '\0';
    char const* w = buffer;
    while (*w == ' ' || *w == '\t')
        ++w;
    for (int i = 0; i < int(sizeof kBlend / sizeof kBlend[0]); ++i)
        if (strcasecmp(w, kBlend[i]) == 0)
            return i;
    return -1;
}

bool TrailEffect::Load(String const& effectName, MaterialSystem* materials)
{
    name = effectName;
    bool read = false;
    if (!IsSafeName(effectName.AsChar()))
        GFileManager::LogFileError("ERROR: trail definition name \"%.80s\" is not a plain file name; not read\n",
                                   effectName.AsChar());
    else
    {
        const String path = String(Folder) + effectName + ".ini";
        ConfigFile cfg;
        if (cfg.Load(path))
        {
            read = true;
            // A key missing from the file leaves its field alone, so on a reload the value read
            // earlier stays.
            if (char const* t = cfg.GetString("general", "texture"))
                textureName = String(t);
            float v = 0;
            auto positive = [&](char const* key, float& field) {
                char const* text = cfg.GetString("general", key);
                if (!text)
                    return;
                // Zero, negative and unreadable values keep the present one and log a warning. The
                // frame rate below has no such lower limit.
                if (ParseNumber(text, v) && v > 0.0f)
                    field = v;
                else
                    GFileManager::LogFileError("WARNING trail definition %s: %s \"%.40s\" is not above 0; kept %g\n",
                                               path.AsChar(), key, text, double(field));
            };
            positive("lifetime", lifeTime);
            positive("width", width);
            if (char const* t = cfg.GetString("general", "fps"); t && ParseNumber(t, v))
                fps = v;
            if (char const* t = cfg.GetString("general", "blendmode"))
                blendMode = BlendCode(t);
            // The text is asked for first, to tell a missing key from one set to 0.
            if (cfg.GetString("general", "constlen"))
                constLen = cfg.GetInt("general", "constlen") != 0 ? 1 : 0;
        }
    }
    // Material and texture are resolved even when the file was not read, so a failed load still
    // leaves an effect with its default look.
    if (!materials)
        return read;
    char const* m = blendMode == 1   ? "def_emufvf_trails_alpha"
                    : blendMode == 2 ? "def_emufvf_trails_add"
                    : blendMode == 5 ? "def_emufvf_trails_trans"
                                     : "def_emufvf_trails";
    material = materials->FindMaterial(m);
    // The new texture is taken before the old one is given back, so that a
    // reload naming the same file keeps it loaded. (The default texture is
    // not counted by the cache; giving it back does nothing.)
    Texture* old = texture;
    MaterialSystem* oldOwner = textureOwner;
    texture = textureName.Len() > 0
                  ? materials->CreateTexture((String("Particles/") + textureName).AsChar(), 0, 0, false)
                  : materials->GetBuiltinTexture(MaterialSystem::BuiltinNoTex);
    // Remembered because a texture has to go back to the system that made it, even if a later load
    // passes another.
    textureOwner = materials;
    if (old && oldOwner)
        oldOwner->ReleaseTexture(old, false);
    return read;
}

void TrailEffect::ReleaseTexture()
{
    if (texture && textureOwner)
        textureOwner->ReleaseTexture(texture, false);
    // Cleared so that a second call does not give the same texture back twice.
    texture = nullptr;
    textureOwner = nullptr;
}

TrailSystem::~TrailSystem()
{
    // The ring's stream is given back by the graphics device while its
    // render device still lives; the device may be gone by now. The
    // graphics device deletes the trail system before its material system,
    // so the effects' textures still go back to it.
    for (int i = 0; i < effects.Size(); ++i)
    {
        effects[i]->ReleaseTexture();
        delete effects[i];
    }
}

int TrailSystem::Init(RenderDevice* d, MaterialSystem* m)
{
    device = d;
    materials = m;
    ring.device = d;
    ring.Next = ring.Start = 0;
    if (!d)
        return 0;
    // A repeated Init keeps the stream it already has and makes no second one.
    if (ring.stream == -1)
        ring.stream = d->CreateStream(nullptr, ring.Format, ring.Size, ring.Stride);
    return ring.stream == -1 ? 0 : 1;
}

void TrailSystem::RenderCleanup()
{
    if (ring.stream == -1 || !device)
        return;
    device->ReleaseResources(RenderResourceStreams, &ring.stream, 1);
    // With the id back at -1, another cleanup does nothing and a later Init makes a new stream.
    ring.stream = -1;
    device = nullptr;
    ring.device = nullptr;
}

TrailEffect* TrailSystem::LoadTrailEffect(String const& name)
{
    auto* e = new TrailEffect;
    e->Load(name, materials);
    return e;
}

TrailEffect* TrailSystem::FindEffect(char const* name)
{
    TrailEffect** found = library.Find(String(name ? name : ""));
    return found ? *found : nullptr;
}

Trail* TrailSystem::CreateTrail(char const* entityName, char const* effectName)
{
    const String key(effectName ? effectName : "");
    TrailEffect* effect = FindEffect(key.AsChar());
    if (!effect)
    {
        // The result of the load is not checked: an effect whose file is missing is stored too,
        // and the file is not tried again before Reload.
        effect = LoadTrailEffect(key);
        *library.Insert(key) = effect;
        effects.Add(effect);
    }
    // Each call makes a new trail, but trails of one effect name share the same effect. The trail
    // is not recorded here.
    auto* trail = new Trail(effect);
    trail->SetName(String(entityName ? entityName : ""));
    return trail;
}

void TrailSystem::Reload()
{
    for (int i = 0; i < effects.Size(); ++i)
        effects[i]->Load(effects[i]->name, materials);
}
