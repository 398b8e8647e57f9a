/*
 * Builds and owns the materials and ties them to textures and effects. Init loads the built-in
 * textures, then the effects, then the scripts that define materials; shaders are created into the
 * passes while the effects are loaded, and the effects are released afterwards. materialList owns
 * the materials, while the materials map finds the current one of a name. Texture calls go through
 * to the cache, and TextureOnDisk turns names into files by quality setting. Tick advances one
 * clock that drives stage matrices and texture animation.
 */
#include "Render/Materials/MaterialSystem.h"

#include <strings.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "System/VyxSystem.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/System/LogBuffer.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/ShaderScriptParser.h"
#include "Render/Materials/Texture.h"
#include "Render/Materials/TextureAtlasCache.h"
#include "Script/CfgValues.h"
#include "Script/Script.h"
#include "World/World.h"

namespace
{
constexpr char const* kScriptFolder = "../Data/Materials/Scripts/";
constexpr char const* kShaderFolder = "../Data/Materials/";
constexpr char const* kNotFound = "TEX. NOT FOUND";

ScriptObject CfgValue(char const* key)
{
    return GScript.Globals()["Cfg"][key];
}

// A missing or non-string value gives an empty string, so callers can compare the result without a
// null test.
String CfgString(char const* key)
{
    const ScriptObject v = CfgValue(key);
    char const* s = v.IsString() ? v.GetString() : nullptr;
    return String(s ? s : "");
}

// Reads a whole file of the virtual file system; false when it cannot be
// opened. The buffer gets a zero byte after the content.
bool ReadWholeFile(char const* path, DynamicArray<char>& out)
{
    GFile* file = GFileMan.CreateFileReader(path, "rb");
    if (!file)
        return false;
    const int32_t size = file->GetSize();
    out.Clear(0);
    if (size > 0)
    {
        out.Grow(size + 1);
        const int got = file->Read(out.data, size);
        // Counts the bytes really read plus the zero byte: a 10-byte file gives 11, and callers
        // pass count - 1 as the size. A failed read counts as an empty file.
        out.count = (got > 0 ? got : 0) + 1;
    }
    else
        out.Grow(1);
    out.data[out.count - 1] = 0;
    GFileMan.Close(file);
    return true;
}

// Looks for the key first, so that a repeated key overwrites its value instead of being inserted
// again.
template <class V, int N>
void SetValue(HashMapPtr<String, V, N>& map, String const& key, V const& value)
{
    if (V* slot = map.Find(key))
        *slot = value;
    else
        *map.Insert(key) = value;
}
} // namespace

// ---------------------------------------------------------------- life

MaterialSystem::MaterialSystem() = default;

// Materials are deleted through materialList and not through the map, because a name entered twice
// leaves the older material in the list alone. nullMaterial is in that list too, so its pointer is
// merely cleared. The cache is destroyed last, after the materials and effects.
MaterialSystem::~MaterialSystem()
{
    if (cache)
        cache->PurgeUnused();
    for (int i = 0; i < materialList.Size(); ++i)
        delete materialList[i];
    materialList.Clear(0);
    materials.Clear();
    nullMaterial = nullptr;
    ReleaseEffects();
    if (cache)
    {
        cache->DestroyAll();
        delete cache;
        cache = nullptr;
    }
}

// Reference counts are stored by position in materialList, which works because EnterMaterial
// appends.
MaterialSystem::Checkpoint MaterialSystem::MakeCheckpoint() const
{
    Checkpoint mark;
    mark.materialCount = materialList.Size();
    for (int i = 0; i < materialList.Size(); ++i)
        mark.references.Add(materialList[i]->RefCount);
    mark.materials = materials;
    mark.pathCache = pathCache;
    if (cache)
        mark.textures = cache->MakeCheckpoint();
    return mark;
}

// Removes materials from the end down to the marked count, so the remaining positions match the
// stored references. Copying the maps back drops names of deleted materials and restores entries
// that were overwritten since the mark.
void MaterialSystem::RollBack(Checkpoint const& mark)
{
    while (materialList.Size() > mark.materialCount)
    {
        delete materialList[materialList.Size() - 1];
        materialList.RemoveLast();
    }
    for (int i = 0; i < materialList.Size(); ++i)
        materialList[i]->RefCount = mark.references[i];
    materials = mark.materials;
    pathCache = mark.pathCache;
    if (cache)
        cache->RollBack(mark.textures);
}

RenderDevice* MaterialSystem::Device()
{
    return GEngine && GEngine->graphics ? GEngine->graphics->device : nullptr;
}

int MaterialSystem::Init()
{
    // Must exist before SetTextureLOD, which may reload textures, and before the first built-in is
    // created.
    if (!cache)
        cache = new TextureAtlasCache(this);
    SetTextureLOD();
    textureFolder = "../data/textures/";
    // The position in this list is the index in builtins, so the order must agree with the Builtin
    // constants. The calls go straight to the cache because the fallback of CreateTexture is
    // itself one of these entries.
    static constexpr char const* builtinNames[] = {"special/notex", "special/white", "special/gray", "special/black",
                                                   "special/nobump"};
    for (int i = 0; i < 5; ++i)
        builtins[i] = cache->CreateTexture(builtinNames[i], 0x400A, 0, false);
    if (!nullMaterial)
    {
        nullMaterial = new Material;
        nullMaterial->Name = "null";
        EnterMaterial(String("null"), nullMaterial);
    }
    builtins[BuiltinAtten] = cache->CreateTexture("Special/atten.dds", 0x400A, 0, false);
    builtins[BuiltinWarp] = cache->CreateWarpTexture();
    // Effects come before scripts: LoadScripts ends with ApplyTechniqueMaterials, which needs both
    // the loaded effects and the script materials.
    LoadEffects();
    LoadScripts();
    if (RenderDevice* device = Device())
        device->RebuildStateObjects(0);
    // The passes now hold shader ids, so the effect entries have done their work. ReloadEffects
    // reads the files again.
    ReleaseEffects();
    // Runs last because it goes over the stages of the materials entered above.
    SetTexFiltering();
    return 1;
}

// ---------------------------------------------------------------- materials

void MaterialSystem::EnterMaterial(String const& name, Material* material)
{
    // The list takes ownership. Entering a name again only redirects the map; the older material
    // lives on in the list, so pointers to it stay valid.
    materialList.Add(material);
    SetValue(materials, name, material);
}

// Adds no reference and looks the name up as given, so callers lower-case it where the key was
// lower-cased.
Material* MaterialSystem::LookupMaterial(char const* name) const
{
    if (!name)
        return nullptr;
    Material* const* found = materials.Find(String(name));
    return found ? *found : nullptr;
}

// Counts a reference for the caller, to be given back with ReleaseMaterial.
Material* MaterialSystem::FindMaterial(char const* name)
{
    Material* m = LookupMaterial(name);
    if (m)
        ++m->RefCount;
    return m;
}

// The caller holds one more reference whether the material was found or made. A new one has no
// passes until they are filled in.
Material* MaterialSystem::CreateMaterial(char const* name)
{
    if (!name)
        return nullptr;
    if (Material* m = FindMaterial(name))
        return m;
    Material* m = new Material;
    EnterMaterial(String(name), m);
    ++m->RefCount;
    return m;
}

// Makes or remakes a material as a copy of a template in which the draw's colour and normal maps
// are replaced by fixed textures. Gives null when the name is null or empty, when the template is
// null or unknown, or when the name belongs to a material not made here. Adds no reference for the
// caller.
Material* MaterialSystem::DefineMaterial(char const* nameIn, char const* templateIn, char const* colourMap,
                                         char const* normalMap)
{
    if (!nameIn || !nameIn[0] || !templateIn)
        return nullptr;
    const String name = String(nameIn).LowerCase();
    String templateName(templateIn);
    DefinedMaterial* entry = nullptr;
    // If b was made from a, then defining c from b copies a. Stages already replaced in b no
    // longer carry the colour or normal code that the loop at the end looks for.
    for (int i = 0; i < defined.Size(); ++i)
    {
        if (defined[i].material->Name == name)
            entry = &defined[i];
        // A defined material stands for what it was made from, so that the
        // textures replaced are always the draw's own.
        if (defined[i].material->Name == String(templateIn).LowerCase())
            templateName = defined[i].templateName;
    }
    Material* source = LookupMaterial(templateName.AsChar());
    if (!source)
        source = LookupMaterial(templateName.LowerCase().AsChar());
    // Without an entry the name must be free, so a material from a script or effect cannot be
    // overwritten here.
    if (!source || (!entry && LookupMaterial(name.AsChar())))
        return nullptr;
    // source is not null at this point, so a first definition passes; only copying a material onto
    // itself is refused.
    if (source == (entry ? entry->material : nullptr))
        return nullptr;
    // A texture from its file; null (the draw's own texture stays) for no
    // name or a file that is not there.
    auto take = [&](char const* file) -> Texture* {
        if (!file || !file[0])
            return nullptr;
        if (!IsTextureOnDisk(String(file), 0))
        {
            GLog.Print("WARNING: material %s: no texture %s\n", name.AsChar(), file);
            return nullptr;
        }
        Texture* t = CreateTexture(file, 0, 0, false);
        // CreateTexture gives the not-found texture instead of null. Turning it back into null
        // keeps it from replacing the draw's own map.
        return t == builtins[BuiltinNoTex] ? nullptr : t;
    };
    // Taken before the old maps are released below, so a map used by both definitions is still
    // held when it is asked for again.
    Texture* colour = take(colourMap);
    Texture* normal = take(normalMap);
    if (!entry)
    {
        Material* made = new Material;
        made->Name = name;
        EnterMaterial(name, made);
        DefinedMaterial d;
        d.material = made;
        defined.Add(d);
        // The pointer is taken after Add, since adding may move the array.
        entry = &defined[defined.Size() - 1];
    }
    else
    {
        if (entry->colourMap)
            ReleaseTexture(entry->colourMap, false);
        if (entry->normalMap)
            ReleaseTexture(entry->normalMap, false);
    }
    Material* m = entry->material;
    // The template is assigned over the existing object, so pointers to a redefined material stay
    // valid. The assignment also overwrites the name and the reference count, which is why the
    // count is saved here and both are set again after it.
    const int refs = m->RefCount;
    *m = *source;
    m->Name = name;
    m->RefCount = refs;
    entry->templateName = templateName;
    entry->colourMap = colour;
    entry->normalMap = normal;
    for (int p = 0; p < m->PassCount && p < Material::PassMax; ++p)
    {
        MaterialPass& pass = m->Passes[p];
        for (int i = 0; i < MaterialPass::StageMax; ++i)
        {
            MaterialPass::Source& s = pass.Sources[i];
            Texture* own = s.Code == TextureSourceColorMap ? colour : s.Code == TextureSourceNormalMap ? normal : nullptr;
            if (own)
            {
                // From now on SourceTexture returns s.Tex for this stage, whatever the draw's
                // input holds and whichever maps the view shows.
                s.Code = TextureSourceOwn;
                s.Tex = own;
            }
        }
    }
    return m;
}

// Stops at zero and deletes nothing: a material stays in materialList until the destructor or
// RollBack removes it. The second argument has no effect.
void MaterialSystem::ReleaseMaterial(Material* material, bool)
{
    if (material && material->RefCount > 0)
        --material->RefCount;
}

// Appends effect technique names as the effect files spell them; materials that exist only in
// scripts are not listed. The names outlast ReleaseEffects, so this also works after Init.
void MaterialSystem::GetMaterials(DynamicArray<String>& out)
{
    for (int i = 0; i < techniqueNames.Size(); ++i)
        out.Add(techniqueNames[i]);
}

// Matrices are computed from the running total and not from dt, so a material added late moves in
// step with the others.
void MaterialSystem::Tick(float dt)
{
    clock += dt;
    for (int i = 0; i < materialList.Size(); ++i)
    {
        Material* m = materialList[i];
        for (int p = 0; p < m->PassCount && p < Material::PassMax; ++p)
            for (TextureStage& stage : m->Passes[p].Stages)
                ComputeStageMatrix(stage, clock);
    }
    if (cache)
        cache->TickAnimations(clock);
}

void MaterialSystem::SetTexFiltering()
{
    const String setting = CfgString("TextureFiltering");
    // An unset or unknown setting keeps this value.
    uint8_t filter = 3;
    if (std::strcmp(setting.AsChar(), "Anisotropic") == 0)
        filter = 5;
    else if (std::strcmp(setting.AsChar(), "Trilinear") == 0)
        filter = 4;
    for (int i = 0; i < materialList.Size(); ++i)
    {
        Material* m = materialList[i];
        for (int p = 0; p < m->PassCount && p < Material::PassMax; ++p)
        {
            MaterialPass& pass = m->Passes[p];
            for (int s = 0; s < pass.StageCount && s < MaterialPass::StageMax; ++s)
            {
                TextureStage& stage = pass.Stages[s];
                // Stages with Filter 2 or SkipFilter are exempt from the setting. The values
                // written here are 3 to 5, so a later change reaches the same stages again: 4
                // under Trilinear becomes 5 under Anisotropic.
                if (stage.Filter != 2 && !stage.SkipFilter)
                    stage.Filter = filter;
            }
        }
    }
    if (RenderDevice* device = Device())
        device->RebuildStateObjects(0);
}

// Returns 1 when a changed setting made the textures reload, 0 when nothing changed or there is no
// device.
int MaterialSystem::SetTextureLOD()
{
    RenderDevice* device = Device();
    if (!device)
        return 0;
    static constexpr char const* keys[] = {"TextureQualityArchitecture", "TextureQualityWeapons",
                                           "TextureQualityCharacters"};
    bool changed = false;
    for (int i = 0; i < 3; ++i)
    {
        const int value = CfgInt(keys[i]);
        if (device->TextureQuality[i + 1] != value)
            changed = true;
        // Quality groups count from 1: architecture 1, weapons 2, characters 3, the numbers
        // TextureOnDisk takes. All three are stored before the reload, which then runs once with
        // the complete set.
        device->TextureQuality[i + 1] = value;
    }
    if (!changed)
        return 0;
    ReloadTextures();
    return 1;
}

// ---------------------------------------------------------------- scripts

bool MaterialSystem::ParseScript(char const* text, int size)
{
    ShaderScriptParser parser(this, text, size);
    return parser.Parse();
}

void MaterialSystem::LoadScripts()
{
    DynamicArray<String> files;
    GFileMan.FindFiles((String(kScriptFolder) + "*.shader").AsChar(), files, 2);
    DynamicArray<char> text;
    auto parseFile = [&](String const& file) {
        // The size leaves out the added zero byte. A file that cannot be opened is skipped, and
        // the buffer is reused for the next one.
        if (ReadWholeFile((String(kScriptFolder) + file).AsChar(), text))
            ParseScript(text.data, text.count - 1);
    };
    // Parsed ahead of the others, whatever order FindFiles returns, so that what it defines is
    // there when they are read.
    for (int i = 0; i < files.Size(); ++i)
        if (std::strcmp(files[i].AsChar(), "default.shader") == 0)
            parseFile(files[i]);
    for (int i = 0; i < files.Size(); ++i)
        if (std::strcmp(files[i].AsChar(), "default.shader") != 0)
            parseFile(files[i]);
    // Waits for all scripts, because a technique may name a material from any of them.
    ApplyTechniqueMaterials();
}

// Gives rising numbers so that classes can be compared: NV20 is 2, NV25 3, R200 4, NV30 5 and NV40
// 6. Case is ignored; null or an unknown name gives 0.
int MaterialSystem::HWClassOfName(char const* name)
{
    static constexpr char const* names[] = {"NV20", "NV25", "R200", "NV30", "NV40"};
    for (int i = 0; i < 5; ++i)
        if (name && strcasecmp(name, names[i]) == 0)
            return i + 2;
    return 0;
}

// A single name is a minimum, and two names joined by a hyphen are an inclusive range. "NV30-NV40"
// means 5 to 6, so class 5 passes and class 4 does not; "NV25" alone passes from 3 up. A range is
// cut at its hyphen, so the caller's string comes back shortened.
bool MaterialSystem::CheckHWClass(String& range)
{
    RenderDevice* device = Device();
    const int hw = device ? device->HWClass : 0;
    if (range.Size() == 0)
        return hw >= 0;
    char* hyphen = std::strchr(range.AsChar(), '-');
    if (!hyphen)
        return hw >= HWClassOfName(range.AsChar());
    *hyphen = 0;
    const int low = HWClassOfName(range.AsChar());
    const int high = HWClassOfName(hyphen + 1);
    return low <= hw && hw <= high;
}

// ---------------------------------------------------------------- effects

String MaterialSystem::EffectsFolder()
{
    const bool first = GEngine && GEngine->graphics && GEngine->graphics->DeviceType == 1;
    // The result ends in a slash, so that a pattern or file name can be appended. With shadows off
    // and a device type other than 1 it is ../Data/Materials/Effects10/no_sh/.
    String folder(first ? "../Data/Materials/Effects/" : "../Data/Materials/Effects10/");
    RenderDevice* device = Device();
    if (CfgInt("Shadows") == 0)
        folder += "no_sh/";
    else if (device && (device->Caps & CAPS_HW_SHADOW_DEPTH))
        folder += "sh_hw/";
    else
        folder += "sh/";
    return folder;
}

RenderEffect* MaterialSystem::LoadEffect(char const* path)
{
    RenderDevice* device = Device();
    DynamicArray<char> bytes;
    if (!device || !ReadWholeFile(path, bytes))
        return nullptr;
    // The size leaves out the zero byte added by ReadWholeFile, because EffectSource::Parse
    // refuses text that contains one.
    return device->CreateEffect(0, bytes.data, bytes.count - 1);
}

void MaterialSystem::LoadEffects()
{
    const String folder = EffectsFolder();
    DynamicArray<String> files;
    GFileMan.FindFiles((folder + "*.fxo").AsChar(), files, 2);
    for (int i = 0; i < files.Size(); ++i)
    {
        // Added to the list before loading, so that ReleaseEffects frees the entry even when the
        // file fails.
        FXEntry* entry = new FXEntry;
        effects.Add(entry);
        entry->Effect = LoadEffect((folder + files[i]).AsChar());
        if (!entry->Effect || !entry->Effect->EnumerateTechniques(&entry->Techniques))
            continue;
        for (int t = 0; t < entry->Techniques.Size(); ++t)
        {
            EffectTechnique const& technique = entry->Techniques[t];
            if (technique.PassCount <= 0)
                continue;
            techniqueNames.Add(technique.Name);
            String material;
            // A technique that names a material is handled by ForEachMaterialTechnique; only the
            // others can be found through FindEffect. A later technique with the same lower-case
            // name replaces the earlier one.
            if (!entry->Effect->GetAnnotationString(technique.Handle, "Material", &material))
                SetValue(effectMap, technique.Name.LowerCase(), entry);
        }
    }
}

// Effects and technique lists go back to the device before their entries are deleted. Shader ids
// stored in passes are not touched.
void MaterialSystem::ReleaseEffects()
{
    RenderDevice* device = Device();
    for (int i = 0; i < effects.Size(); ++i)
    {
        FXEntry* entry = effects[i];
        if (device)
        {
            device->ReleaseEffect(entry->Effect);
            device->ReleaseEffectTechniques(&entry->Techniques);
        }
        delete entry;
    }
    effects.Clear(0);
    // The entries are gone; a later FindEffect must not hand one out.
    effectMap.Clear();
}

// Finds something only between LoadEffects and ReleaseEffects. The keys are lower case and the
// argument is not converted, so pass it in lower case.
FXEntry* MaterialSystem::FindEffect(char const* technique)
{
    if (!technique)
        return nullptr;
    FXEntry* const* found = effectMap.Find(String(technique));
    return found ? *found : nullptr;
}

// Reads the technique's first pass, so the caller must have checked that PassCount is above zero.
// pass.Streams has to be set beforehand, because the vertex shader is created for those formats.
// An absent program gives -1.
void MaterialSystem::SetTechniqueShaders(MaterialPass& pass, EffectTechnique const& technique, FXEntry*)
{
    RenderDevice* device = Device();
    if (!device)
        return;
    EffectPass const& first = technique.Passes[0];
    char const* name = first.Name.Size() ? first.Name.AsChar() : "";
    pass.VertexShader = first.VertexCode
                            ? device->CreateShader(ShaderKindVertex, first.VertexCode, pass.Streams.Formats,
                                                   pass.Streams.Count, name)
                            : -1;
    pass.PixelShader = first.PixelCode ? device->CreateShader(ShaderKindPixel, first.PixelCode, nullptr, 0, name) : -1;
}

// Calls f for each technique that can become a material: its effect loaded, it has passes, the
// device fits its HWClass and it names a material. ApplyTechniqueMaterials and RebuildMaterials
// share this so that both select by the same rules.
template <class F>
void MaterialSystem::ForEachMaterialTechnique(F&& f)
{
    for (int e = 0; e < effects.Size(); ++e)
    {
        FXEntry* entry = effects[e];
        if (!entry->Effect)
            continue;
        for (int t = 0; t < entry->Techniques.Size(); ++t)
        {
            EffectTechnique const& technique = entry->Techniques[t];
            if (technique.PassCount <= 0)
                continue;
            String annotation;
            // A technique without an HWClass string fits whatever the device is. CheckHWClass may
            // shorten the string, which is local to this turn of the loop.
            if (entry->Effect->GetAnnotationString(technique.Handle, "HWClass", &annotation) &&
                !CheckHWClass(annotation))
                continue;
            String materialName;
            if (!entry->Effect->GetAnnotationString(technique.Handle, "Material", &materialName))
                continue;
            f(entry, technique, materialName);
        }
    }
}

// Describes a single stream, with the format from the StreamDef annotation or 0x3233 when there is
// none. The streams are filled in before the shaders that are created from them.
void MaterialSystem::SetTechniquePass(MaterialPass& pass, EffectTechnique const& technique, FXEntry* entry)
{
    String streamDef;
    pass.Streams = StreamDef();
    pass.Streams.Formats[0] = entry->Effect->GetAnnotationString(technique.Handle, "StreamDef", &streamDef)
                                  ? ShaderScriptParser::StreamFormatCode(streamDef.Size() ? streamDef.AsChar() : "")
                                  : 0x3233;
    pass.Streams.Count = 1;
    SetTechniqueShaders(pass, technique, entry);
}

void MaterialSystem::ApplyTechniqueMaterials()
{
    ForEachMaterialTechnique([this](FXEntry* entry, EffectTechnique const& technique, String const& materialName) {
        Material* source = LookupMaterial(materialName.LowerCase().AsChar());
        if (!source)
            return;
        // The copy brings the states, stages and texture sources along; the technique supplies
        // only the first pass's streams and shaders.
        Material* m = new Material(*source);
        MaterialPass& pass = m->Passes[0];
        SetTechniquePass(pass, technique, entry);
        // Emptied so that the first loop of RebuildMaterials skips this material; the second loop
        // finds it by its technique's name.
        pass.Technique = "";
        EnterMaterial(technique.Name.LowerCase(), m);
    });
}

// Gives existing materials new shaders in place, so pointers to them stay valid. The first loop
// serves materials whose first pass records a technique name, and looks up each pass by its own
// name. The second serves those made by ApplyTechniqueMaterials. The effects must be loaded when
// this runs.
void MaterialSystem::RebuildMaterials()
{
    for (int i = 0; i < materials.pairs.Size(); ++i)
    {
        Material* m = materials.pairs[i].value;
        if (!m)
            continue;
        if (m->Passes[0].Technique.Len() == 0)
            continue;
        for (int p = 0; p < m->PassCount && p < Material::PassMax; ++p)
        {
            MaterialPass& pass = m->Passes[p];
            const String wanted = pass.Technique.Size() ? pass.Technique : String("");
            bool done = false;
            for (int e = 0; e < effects.Size() && !done; ++e)
            {
                FXEntry* entry = effects[e];
                for (int t = 0; t < entry->Techniques.Size() && !done; ++t)
                {
                    EffectTechnique const& technique = entry->Techniques[t];
                    // Only the technique's name is lower-cased, so a pass must record its name in
                    // lower case to match. The first match ends both loops; without one the pass
                    // keeps its shaders.
                    if (technique.PassCount <= 0 || !(technique.Name.LowerCase() == wanted))
                        continue;
                    SetTechniqueShaders(pass, technique, entry);
                    done = true;
                }
            }
        }
    }
    ForEachMaterialTechnique([this](FXEntry* entry, EffectTechnique const& technique, String const&) {
        if (Material* m = LookupMaterial(technique.Name.LowerCase().AsChar()))
            SetTechniquePass(m->Passes[0], technique, entry);
    });
}

// The names are cleared first because LoadEffects appends, and GetMaterials would otherwise list
// them twice. RebuildMaterials has to run before the effects are released, since it creates
// shaders from their code.
void MaterialSystem::ReloadEffects()
{
    effectMap.Clear();
    techniqueNames.Clear(0);
    if (RenderDevice* device = Device())
        device->ResetStateCache();
    LoadEffects();
    RebuildMaterials();
    ReleaseEffects();
}

// Any extension in name gives way to the one for the kind: blur.vso asked for as a pixel shader is
// read from ../Data/Materials/blur.pso. Gives -1 for a null name, another kind, no device or an
// unreadable file.
ShaderId MaterialSystem::LoadShader(char const* name, int kind, StreamDef const* streams)
{
    if (!name || (kind != ShaderKindVertex && kind != ShaderKindPixel))
        return -1;
    RenderDevice* device = Device();
    if (!device)
        return -1;
    const String path =
        String(kShaderFolder) + String::StripExtension(String(name)) + (kind == ShaderKindVertex ? ".vso" : ".pso");
    DynamicArray<char> code;
    if (!ReadWholeFile(path.AsChar(), code))
        return -1;
    // No size is passed on, so the zero byte added by ReadWholeFile marks the end of the code.
    return device->CreateShader(kind, code.data, streams ? streams->Formats : nullptr, streams ? streams->Count : 0,
                                nullptr);
}

ShaderId MaterialSystem::CreateShader(char const* name, int kind)
{
    if (!name)
        return -1;
    if (kind == ShaderKindVertex)
    {
        // One stream of the format that SetTechniquePass also falls back to.
        StreamDef streams;
        streams.Formats[0] = 0x3233;
        streams.Count = 1;
        return LoadShader((String(name) + ".vso").AsChar(), ShaderKindVertex, &streams);
    }
    return LoadShader((String(name) + ".pso").AsChar(), ShaderKindPixel, nullptr);
}

// ---------------------------------------------------------------- textures

Texture* MaterialSystem::CreateTexture(char const* name, unsigned long flags, int qualityGroup, bool cached)
{
    // A failure gives the not-found texture, so after Init the result can be used without a null
    // test. To detect a miss, compare it with builtins[BuiltinNoTex] as DefineMaterial does.
    Texture* t = cache ? cache->CreateTexture(name, static_cast<uint32_t>(flags), qualityGroup, cached) : nullptr;
    return t ? t : builtins[BuiltinNoTex];
}

Texture* MaterialSystem::CreateCubeMap(char const* name, unsigned long flags, int qualityGroup)
{
    Texture* t = cache ? cache->CreateCubeMap(name, static_cast<uint32_t>(flags), qualityGroup) : nullptr;
    return t ? t : builtins[BuiltinNoTex];
}

Texture* MaterialSystem::CreateEmptyTexture(char const* name, int width, int height, int bitsPerPixel,
                                            unsigned long flags)
{
    Texture* t =
        cache ? cache->CreateEmptyTexture(name, width, height, bitsPerPixel, static_cast<uint32_t>(flags)) : nullptr;
    return t ? t : builtins[BuiltinNoTex];
}

// Passes on the cache's answer without the fallback of CreateTexture, so a null test is needed
// here.
Texture* MaterialSystem::FindTexture(char const* name)
{
    return cache ? cache->FindTexture(name) : nullptr;
}

Texture* MaterialSystem::ReplaceTexture(char const* name, char const* newName)
{
    return cache ? cache->ReplaceTexture(name, newName) : nullptr;
}

void MaterialSystem::ReleaseTexture(Texture* texture, bool force)
{
    if (cache)
        cache->ReleaseTexture(texture, force);
}

int MaterialSystem::ReloadTextures()
{
    return cache ? cache->ReloadTextures() : 1;
}

void MaterialSystem::EnumerateTextures(DynamicArray<String>& out)
{
    if (cache)
        cache->EnumerateTextures(out);
}

void MaterialSystem::CleanupFrozenStuff()
{
    if (cache)
        cache->PurgeUnused();
}

// Remembers hits and misses in pathCache, with an empty path for a miss, so the file system is
// searched once per name. A file that appears later goes unseen while its miss is remembered.
bool MaterialSystem::TextureOnDiskExt(String const& relativeName, String& path, int)
{
    if (String const* cached = pathCache.Find(relativeName))
    {
        path = *cached;
        return cached->Len() > 0;
    }
    // The .dds file wins when both exist. walls/Brick is looked for as
    // ../data/textures/walls/brick.dds, while the cache key keeps the name as given.
    for (char const* ext : {".dds", ".tga"})
    {
        const String candidate = (textureFolder + relativeName + ext).LowerCase();
        if (GFileMan.FileExist(candidate.AsChar()))
        {
            SetValue(pathCache, relativeName, candidate);
            path = candidate;
            return true;
        }
    }
    SetValue(pathCache, relativeName, String(""));
    path = textureFolder + relativeName;
    return false;
}

// Groups 1 to 3 use a quality folder and fallbacks; other groups try the name alone. For group 1
// at quality 1, walls/brick.tga is tried as _Med/walls/brick, _Med/levels/common/brick and
// _Med/models/brick, and last in the current level's folder without _Med.
bool MaterialSystem::TextureOnDisk(String const& name, String& path, int qualityGroup)
{
    const String stripped = String::StripExtension(name.Size() ? name : String(""));
    bool found = false;
    if (qualityGroup <= 0 || qualityGroup > 3)
        found = TextureOnDiskExt(stripped, path, qualityGroup);
    else
    {
        RenderDevice* device = Device();
        const int quality = device ? device->TextureQuality[qualityGroup] : 0;
        const String folder(quality <= 0 ? "" : quality == 1 ? "_Med/" : "_Low/");
        found = TextureOnDiskExt(folder + stripped, path, qualityGroup);
        if (!found)
        {
            const String base = String::BaseName(stripped);
            found = TextureOnDiskExt(folder + "levels/common/" + base, path, qualityGroup) ||
                    TextureOnDiskExt(folder + "models/" + base, path, qualityGroup);
            World* world = GEngine ? GEngine->world : nullptr;
            // The level name is part of the pathCache key, so a miss in one level does not hide
            // the texture in another.
            if (!found && world && world->LevelName.Len() > 0)
                found = TextureOnDiskExt(String("levels/") + world->LevelName + "/" + base, path, qualityGroup);
        }
    }
    // Replaces whatever the failed tries left in path, so a miss gives one fixed text.
    if (!found)
        path = kNotFound;
    return found;
}

// The search fills pathCache, so resolving the same name afterwards does not search the disk
// again.
bool MaterialSystem::IsTextureOnDisk(String const& name, int qualityGroup)
{
    String scratch;
    return TextureOnDisk(name, scratch, qualityGroup);
}
