/*
 * Answers device calls from memory, so that the material system can run without a GPU and a test
 * can look at what it asked for. MaterialDevice numbers textures and shaders in order of creation
 * and keeps the requests in plain lists; its CreateEffect parses the text into an EffectSource,
 * which a RecordingEffect then owns and answers technique queries from. MaterialFixture ties
 * engine, graphics device and recorder together. Files that Init should read must be put in place
 * before Initialised is called, and DropMaterials followed by Initialised gives a new system over
 * the same recorder.
 */
#pragma once

// Shared by the texture, material and shader-script tests: a render device
// that records what the material system asks of it, and a fixture with a
// fresh data tree (the test runs in <root>/Bin so that "../Data/..." and
// "../data/textures/..." point into <root>) and an engine object whose
// graphics device holds that device and a new material system.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/GFileTestSupport.h"
#include "System/VyxSystem.h"
#include "Render/Materials/EffectSource.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Materials/TextureAtlasCache.h"
#include "Script/Script.h"
#include "Support/NullRenderDevice.h"

// An effect made from our effect text; technique handles are index + 1.
class RecordingEffect : public RenderEffect
{
public:
    explicit RecordingEffect(EffectSource s) : source(std::move(s)) {}

    bool EnumerateTechniques(DynamicArray<EffectTechnique>* list) override
    {
        for (size_t i = 0; i < source.Techniques.size(); ++i)
        {
            EffectSourceTechnique const& t = source.Techniques[i];
            EffectTechnique* r = list->Create();
            r->Name = t.Name.c_str();
            r->PassCount = static_cast<int32_t>(t.Passes.size());
            // Counting from 1 leaves 0 free for "not found", which FindParameter returns. The
            // first technique has handle 1 and GetAnnotationString reads it back as
            // Techniques[handle - 1].
            r->Handle = i + 1;
            // At most four passes are filled in, while PassCount holds the number found in the
            // text.
            for (size_t p = 0; p < t.Passes.size() && p < 4; ++p)
            {
                r->Passes[p].Name = t.Passes[p].Name.c_str();
                // A stage the text does not have is given as null, which tells it apart from an
                // empty program. The pointers lead into source and last as long as this effect.
                r->Passes[p].VertexCode = t.Passes[p].HasVertex ? t.Passes[p].VertexCode.c_str() : nullptr;
                r->Passes[p].PixelCode = t.Passes[p].HasPixel ? t.Passes[p].PixelCode.c_str() : nullptr;
            }
        }
        return true;
    }
    EffectHandle FindParameter(char const*) override { return 0; }
    int ReservedA() override { return 0; }
    bool GetAnnotationString(EffectHandle handle, char const* name, String* out) override
    {
        // Valid handles run from 1 to the number of techniques. Outside that range, out is left as
        // it was.
        if (handle < 1 || handle > source.Techniques.size())
            return false;
        EffectSourceAnnotation const* a = source.Techniques[handle - 1].FindAnnotation(name);
        // An annotation that is not a string counts as missing.
        if (!a || !a->IsString)
            return false;
        *out = a->Value.c_str();
        return true;
    }
    bool SetValue(EffectHandle, void const*, int) override { return true; }
    int ReservedB() override { return 0; }
    int ReservedC() override { return 0; }
    int ReservedD() override { return 0; }
    bool SetTechnique(EffectHandle) override { return true; }
    int Begin() override { return 1; }
    bool BeginPass(int) override { return true; }
    bool EndPass() override { return true; }
    bool End() override { return true; }

    // Owns the strings whose characters EnumerateTechniques hands out, so it must not change while
    // a technique list is in use.
    EffectSource source;
};

struct MaterialDevice : NullRenderDevice
{
    struct Created
    {
        Texture* texture;
        uint8_t kind;
        uint32_t flags;
        std::string name;
        std::string bytes;
    };
    struct Shader
    {
        int kind;
        std::string code;
        std::vector<int> formats;
        std::string name;
    };
    struct Constant
    {
        int reg;
        float v[4];
    };

    // Records the request before filling in the results. The file bytes are copied, so the record
    // does not depend on the texture's own buffer later.
    void CreateTexture(Texture* t) override
    {
        created.push_back({t, t->Kind, t->Flags, t->Name.Len() ? t->Name.AsChar() : "",
                           t->FileData ? std::string(reinterpret_cast<char*>(t->FileData), size_t(t->FileDataSize))
                                       : std::string()});
        // A failed creation gives -1 and uses up no id, so the next success continues the
        // numbering.
        t->DeviceId = failTextures ? -1 : nextTexture++;
        // A texture that comes without a size gets 4 by 4; a size already set is kept.
        t->Width = t->Width ? t->Width : 4;
        t->Height = t->Height ? t->Height : 4;
    }
    void ReleaseResources(int kind, int const* ids, int count) override
    {
        // The kind is tested in the loop condition, so ids of other resource kinds are passed
        // over.
        for (int i = 0; i < count && kind == RenderResourceTextures; ++i)
            releasedTextures.push_back(ids[i]);
    }
    // Returns an index into shaders. A second request with the same kind and code gets the earlier
    // index and records nothing, so the formats and name of the first request stay. A test that
    // wants to see new formats therefore needs different code.
    ShaderId CreateShader(int kind, char const* code, int const* formats, int count, char const* name) override
    {
        if (!code)
            return -1;
        for (size_t i = 0; i < shaders.size(); ++i)
            if (shaders[i].kind == kind && shaders[i].code == code)
                return ShaderId(i);
        // Without a format pointer the recorded list is empty, whatever count says.
        shaders.push_back({kind, code, std::vector<int>(formats, formats + (formats ? count : 0)), name ? name : ""});
        return ShaderId(shaders.size() - 1);
    }
    int32_t SetShader(ShaderId id, int kind) override
    {
        calls.push_back("SetShader " + std::to_string(id) + " " + std::to_string(kind));
        return 0;
    }
    void SetRenderState(RenderStateBlock const* block) override
    {
        calls.push_back("SetRenderState");
        lastState = *block;
    }
    void SetTextures(TextureStage const* stages, int count) override
    {
        calls.push_back("SetTextures " + std::to_string(count));
        lastStages.assign(stages, stages + count);
    }
    int32_t SetVertexShaderConstantF(int first, float const* data, int count) override
    {
        for (int i = 0; i < count; ++i)
        {
            // One entry is kept for each register of four floats: first = 10 with count = 2 gives
            // registers 10 and 11, the second from data[4] to data[7].
            Constant c{first + i, {data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]}};
            constants.push_back(c);
        }
        return 0;
    }
    RenderEffect* CreateEffect(int, void const* text, int size) override
    {
        EffectSource source;
        if (!source.Parse(text, size))
            return nullptr;
        return new RecordingEffect(std::move(source));
    }
    bool SupportsVertexTextures() override { return vertexTextures; }
    void RebuildStateObjects(int) override { ++rebuilds; }
    void ResetStateCache() override { ++stateResets; }
    unsigned UpdateStats() override { return ++statsUpdates; }

    // The recorded creation of a device texture made under that name.
    Created const* Find(std::string const& name) const
    {
        // The search runs from the newest record back, so a texture created again under its name
        // gives its latest creation. The pointer holds until created grows or is cleared.
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }

    int nextTexture = 1;
    bool failTextures = false;
    bool vertexTextures = true;
    int rebuilds = 0;
    int stateResets = 0;
    unsigned statsUpdates = 0;
    std::vector<Created> created;
    std::vector<int> releasedTextures;
    std::vector<Shader> shaders;
    std::vector<std::string> calls;
    std::vector<Constant> constants;
    std::vector<TextureStage> lastStages;
    RenderStateBlock lastState;
};

class MaterialFixture : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        std::filesystem::create_directories(m_root / "Bin");
        std::filesystem::current_path(m_root / "Bin");
        // The relative paths are the same in each test while the root is new, so listings cached
        // for an earlier tree would hide this test's files.
        PlatformFlushListingCache();
        device.HWClass = HWClassNV40;
        GEngine = &engine;
        engine.graphics = &graphics;
        graphics.device = &device;
        graphics.DeviceType = 1;
        // The tests choose when the material system is made, since its Init depends on the files
        // and the hardware class they set.
        delete graphics.materials;
        graphics.materials = nullptr;
    }
    void TearDown() override
    {
        // The materials go while the device is still attached, because giving back textures calls
        // ReleaseResources on it.
        DropMaterials();
        graphics.device = nullptr;
        engine.graphics = nullptr;
        engine.world = nullptr;
        GEngine = nullptr;
        if (GScript.Initialized())
            GScript.Release();
        TempFolderTest::TearDown();
    }

    // A new material system in the graphics device (not initialised).
    MaterialSystem& Materials()
    {
        if (!graphics.materials)
            graphics.materials = new MaterialSystem;
        return *graphics.materials;
    }
    // A new material system after Init.
    MaterialSystem& Initialised()
    {
        MaterialSystem& ms = Materials();
        // ASSERT_EQ can't be used here, as it returns without a value and this function returns a
        // reference.
        EXPECT_EQ(ms.Init(), 1);
        return ms;
    }
    void DropMaterials()
    {
        delete graphics.materials;
        graphics.materials = nullptr;
    }

    // A file under the root (the folder above Bin).
    void Put(std::string const& path, std::string const& bytes) { WriteBytes((m_root / path).string(), bytes); }
    // A texture file of the data tree with its path as its content.
    void PutTexture(std::string const& relative) { Put("Data/Textures/" + relative, "img:" + relative); }

    // Runs Lua on a fresh script host (for the Cfg table).
    void Lua(char const* text)
    {
        // The host is started once and later calls run on the same state, so assigning Cfg again
        // replaces the earlier table.
        if (!GScript.Initialized())
        {
            ASSERT_TRUE(GScript.Init());
        }
        GScript.DoBuffer(text, "test");
    }

    MaterialDevice device;
    VyxSystem engine;
    GraphicsDevice graphics;
};
