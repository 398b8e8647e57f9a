/*
 * Draws a camera-facing sprite and its line of text, and stores both sprite and fade state in
 * records. Tick just notes the time step; Draw consumes it for the visibility timer and the fade,
 * then works out size, colour, position and axes. DrawScreenText reuses the position, axes and
 * distance left by Draw, so it has to run after it. Saving and demo recording share one field
 * writer and one field reader, whose orders must stay identical.
 */
#include "Entities/Billboard.h"

#include <utility>
#include <cmath>
#include <cstring>
#include <string>

#include "Core/Files/GFile.h"
#include "Core/Geometry/Vertex.h"
#include "Core/System/Refusals.h"
#include "Entities/RecordIO.h"
#include "Hud/HUD.h"
#include "Physics/PhysicsWorld.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/Zones/Zone.h"

namespace
{
// Null until the engine and its graphics exist; callers have to test the result.
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }
MaterialSystem* Materials() { return Graphics() ? Graphics()->materials : nullptr; }

// With row vectors, columns 0 and 1 of a view matrix are the camera's right and up directions in
// world space, which is what Draw takes from here.
Vector Column(const Matrix& m, int c) { return Vector(m.m[0][c], m.m[1][c], m.m[2][c]); }

int32_t Byte(float v)
{
    // Written as a negation so that NaN also gives 0; converting NaN to an integer is undefined.
    // Fractions are cut off: 127.5 becomes 127.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : int32_t(v);
}

// Accepts relative names only: no leading slash, no colon anywhere, no null. The search for ".."
// is a plain substring test, so "a..b" is refused too.
bool SafeName(const String& name)
{
    const char* s = name.AsChar();
    if (!s || s[0] == '/' || s[0] == '\\' || std::strchr(s, ':'))
        return false;
    return std::strstr(s, "..") == nullptr;
}
} // namespace

Billboard::Billboard() : Entity(EntityKindBillboard)
{
    size = 0.0f;
    size = 4.0f;
    LocalBox.Reset();
    LocalBox += Vector(0, 0, 0);
    WorldBox = LocalBox;
    RenderGroup = 4;
}

Billboard::~Billboard()
{
    // The material system may be absent when the billboard dies, so it is looked up afresh here.
    if (texture)
        if (MaterialSystem* m = Materials())
            m->ReleaseTexture(texture, false);
}

// The render group has to follow the corona flag: 6 with it, 4 without. ReadFields restores the
// same pairing after setting the flags directly.
void Billboard::SetCorona(bool on)
{
    if (on)
    {
        billboardFlags |= FlagCorona;
        RenderGroup = 6;
    }
    else
    {
        billboardFlags &= ~FlagCorona;
        RenderGroup = 4;
    }
}

// A null name drops the texture but keeps textureName, so a later RenderInitialize loads it again.
// Without a material system the name is still stored and RenderInitialize does the loading.
void Billboard::SetTexture(char const* name, int textureFlags)
{
    MaterialSystem* m = Materials();
    if (!name)
    {
        if (texture && m)
            m->ReleaseTexture(texture, false);
        texture = nullptr;
        return;
    }
    // The name may be this billboard's own (a loaded record sets it again):
    // copy it before the old text goes.
    String copy(name);
    textureName = std::move(copy);
    if (m)
        texture = m->CreateTexture(textureName.AsChar(), unsigned(textureFlags), 0, false);
}

void Billboard::SetScreenText(const String& text, int colour)
{
    textColor = uint32_t(colour);
    // The earlier text goes: each call sets the line anew.
    std::string kept;
    const char* s = text.AsChar();
    const size_t n = s ? std::strlen(s) : 0;
    for (size_t i = 0; i < n; ++i)
    {
        // "#1Hi #x" becomes "Hi #x", and "##1a" becomes "#a" because the first "#" is not followed
        // by a digit. A "#" at the very end is kept.
        if (s[i] == '#' && i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '9')
        {
            ++i;
            continue;
        }
        kept += s[i];
    }
    screenText = String(kept.c_str());
}

// Moves alpha along a linear ramp. fadeTime is the position on the ramp in seconds: it climbs to
// fadeInTime while visible and falls to 0 otherwise, and alpha is recomputed from it on each call.
void Billboard::FadeTick(int visible, float step)
{
    // The two times and the maximum alpha are divisors below, so zero or negative values are
    // raised to a tiny positive one, and the fields keep it.
    if (fadeOutTime <= 0.0f)
        fadeOutTime = 1e-4f;
    if (fadeInTime <= 0.0f)
        fadeInTime = 1e-4f;
    if (maxAlpha <= 0.0f)
        maxAlpha = 1e-4f;
    // On a change of direction the current alpha is converted into a position on the other ramp,
    // which avoids a jump. With alpha 0.2, maxAlpha 0.4 and fadeOutTime 1.0, the fade out starts
    // with 0.5 s left.
    if (visible != lastVisible)
        fadeTime = alpha / maxAlpha * (visible ? fadeInTime : fadeOutTime);
    lastVisible = visible;
    if (visible)
    {
        fadeTime += step;
        alpha = fadeTime / fadeInTime * maxAlpha;
        // Both values are clamped together, so long steps do not pile up time that a later fade
        // would have to work off.
        if (fadeInTime <= fadeTime)
        {
            alpha = maxAlpha;
            fadeTime = fadeInTime;
        }
    }
    else
    {
        fadeTime -= step;
        alpha = fadeTime / fadeOutTime * maxAlpha;
        if (fadeTime <= 0.0f)
        {
            alpha = 0.0f;
            fadeTime = 0.0f;
        }
    }
}

void Billboard::UpdateBBox()
{
    float h = size * 0.5f;
    // Keeps the box from collapsing for tiny sprites; the negated test also turns a NaN size into
    // 0.2. A size of 4 gives a half edge of 2.
    if (!(h >= 0.2f))
        h = 0.2f;
    LocalBox = BoundingBox(Vector(-h, -h, -h), Vector(h, h, h));
    WorldBox = TransformBox(LocalBox, WorldMatrix);
}

// Alpha comes from the fade state; the top byte of color is not used. Bloom scales red, green and
// blue but leaves alpha alone.
void Billboard::CalculateSpriteColor()
{
    spriteColor[0] = float((color >> 16) & 0xFF) / 255.0f;
    spriteColor[1] = float((color >> 8) & 0xFF) / 255.0f;
    spriteColor[2] = float(color & 0xFF) / 255.0f;
    spriteColor[3] = alpha;
    GraphicsDevice* g = Graphics();
    World* w = GEngine ? GEngine->world : nullptr;
    if (g && w && (g->RenderSwitches & GraphicsDevice::SwitchBloom) && w->settings.bloom[1] > 0.0f)
        for (int i = 0; i < 3; ++i)
            spriteColor[i] *= w->settings.bloomLast;
    // Byte limits each channel to 255, so a bloom factor above 1 cannot spill into the
    // neighbouring channel: 1.5 * 255 = 382.5 is stored as 255.
    packedColor = uint32_t(Byte(spriteColor[3] * 255.0f)) << 24 | uint32_t(Byte(spriteColor[0] * 255.0f)) << 16 |
                  uint32_t(Byte(spriteColor[1] * 255.0f)) << 8 | uint32_t(Byte(spriteColor[2] * 255.0f));
}

float Billboard::SizeAt(float d) const
{
    // Testing the far end first means equal near and far distances never reach the division. With
    // the default values, d = 5.5 gives 0.5 + 3.5 * 4.5 / 9 = 2.25.
    if (d >= farDistance)
        return farSize;
    if (d <= nearDistance)
        return nearSize;
    return nearSize + (farSize - nearSize) * (d - nearDistance) / (farDistance - nearDistance);
}

int Billboard::TextAlpha(float distance)
{
    // At distance 30 this is 255 * 0.368 = 93.8, so 93 is returned.
    const float a = 255.0f * std::exp(-distance / 30.0f);
    return a > 0.0f ? (a < 255.0f ? int(a) : 255) : 0;
}

void Billboard::RenderInitialize(RenderDevice*, MaterialSystem* materials, char const*)
{
    if (materials && textureName.Len() > 0)
        texture = materials->CreateTexture(textureName.AsChar(), 0, 0, false);
}

void Billboard::RenderCleanup(RenderDevice*, MaterialSystem* materials)
{
    if (texture && materials)
        materials->ReleaseTexture(texture, false);
    // Cleared so that the destructor does not release the same texture a second time.
    texture = nullptr;
}

void Billboard::Draw(RenderDevice* device, int flags)
{
    GraphicsDevice* g = Graphics();
    View* view = g ? g->GetActiveView() : nullptr;
    if (!device || !view || !(uint32_t(flags) & DrawFlag))
        return;
    const Vector c = view->camera.GetPosition();
    const Vector p(WorldMatrix.m[3][0], WorldMatrix.m[3][1], WorldMatrix.m[3][2]);
    Vector d = p - c;
    // Kept in the field because DrawScreenText derives the text's alpha from it.
    cameraDistance = d.Length();
    if (cameraDistance > 1e-7f)
        d.Normalize();
    if (IsCorona())
    {
        // Switching coronas off puts the distance at the limit, which fails the strict comparison
        // below. The corona therefore fades out instead of vanishing at once.
        if (!g->Coronas)
            cameraDistance = maxDistance;
        int visible = 0;
        if (maxDistance > cameraDistance)
        {
            // Between traces the last occluded value stays in force. It starts as 1, so a new
            // corona remains dark until its first trace finds a free path.
            traceTimer -= lastStep;
            if (traceTimer <= 0.0f)
            {
                Vector dir = p - c;
                if (dir.Length() > 0.0f)
                    dir.Normalize();
                // The ray starts 0.3 in front of the camera and stops traceEndOffset short of the
                // sprite, so geometry close around either end does not block it.
                const Vector start = c + dir * 0.3f, end = p - dir * traceEndOffset;
                World* w = world ? world : (GEngine ? GEngine->world : nullptr);
                // An end point outside the view counts as occluded without a trace. Without a
                // physics world nothing can block, so the corona counts as visible.
                if (!view->MainViewport.ViewFrustum.IsPointInside(end, 0.0f))
                    occluded = 1;
                else
                    occluded = w && w->physicsWorld ? w->physicsWorld->LineTraceFirstHit(start, end) : 0;
                traceTimer = 0.1f;
                ++raysCast;
            }
            visible = occluded == 0 ? 1 : 0;
        }
        FadeTick(visible, lastStep);
        if (alpha > 0.0f)
        {
            // The size follows the distance for coronas only; a plain billboard keeps the size it
            // has.
            size = SizeAt(cameraDistance);
            UpdateBBox();
        }
    }
    else
        alpha = maxAlpha;
    if (!(alpha > 0.0f))
        return;
    // d points from the camera to the sprite, so this pulls the quad cameraOffset towards the
    // viewer.
    drawnPosition = p - d * cameraOffset;
    CalculateSpriteColor();
    drawnTextureId = texture ? texture->DeviceId : -1;
    const Matrix& vm = view->camera.ViewMatrix;
    rightAxis = Column(vm, 0) * size;
    upAxis = Column(vm, 1) * size;
    device->SetPixelShaderConstantF(0, spriteColor, 1);

    // The quad in the sprite ring, in the billboard material.
    ParticleSystem* particles = g->particles;
    MaterialSystem* materials = g->materials;
    Material* material = materials ? materials->FindMaterial("billboard_base") : nullptr;
    if (!particles || !material)
        return;
    ParticleRing& ring = particles->GetVBuf();
    auto* v = static_cast<SimpleVertex*>(ring.Lock(4));
    if (!v)
        return;
    const Vector a = rightAxis * 0.5f, u = upAxis * 0.5f;
    // Strip order is top left, top right, bottom left, bottom right; the two triangles share the
    // edge between vertices 1 and 2.
    v[0] = SimpleVertex(drawnPosition - a + u, packedColor, TexCoord(0, 0));
    v[1] = SimpleVertex(drawnPosition + a + u, packedColor, TexCoord(1, 0));
    v[2] = SimpleVertex(drawnPosition - a - u, packedColor, TexCoord(0, 1));
    v[3] = SimpleVertex(drawnPosition + a - u, packedColor, TexCoord(1, 1));
    ring.Unlock();
    ring.AlignNext(4);
    // The engine multiplies row vectors, so transposing puts the four factors of each output
    // component into one shader register.
    const Matrix vc = view->MainViewport.WorldToScreen.Transpose();
    device->SetVertexShaderConstantF(0, &vc.m[0][0], 4);
    Texture* drawn = drawnTextureId >= 0 ? device->GetTexture(drawnTextureId) : nullptr;
    if (!drawn && materials)
        drawn = materials->GetBuiltinTexture(MaterialSystem::BuiltinWhite);
    MaterialInput input;
    input.Textures[0] = drawn;
    material->SetRenderState();
    material->SetTextures(&input);
    device->SetStreams(&ring.stream, 1, -1, 0);
    // Two triangles on the first device are two vertex pairs on the second:
    // 4 vertices either way.
    device->Draw(PrimitiveTriangleStrip, ring.Start, 2, -1, -1, 0);
}

void Billboard::DrawScreenText(RenderDevice* device)
{
    GraphicsDevice* g = Graphics();
    View* view = g ? g->GetActiveView() : nullptr;
    if (screenText.Len() == 0 || !device || !g || !g->hud || !view)
        return;
    TextureStage stages[2];
    device->SetTextures(stages, 2);
    HUD* hud = g->hud;
    hud->SetRenderState();
    hud->SetFont("arial", 14);
    // The axes carry the full size while the quad reaches only half of it. At size 4 the anchor is
    // 4 above the centre and the sprite's top edge is at 2.
    const Vector q = drawnPosition + upAxis;
    const Matrix& m = view->MainViewport.WorldToScreen;
    const float width = float(view->MainViewport.Width), height = float(view->MainViewport.Height);
    // Maps -1..1 to pixels, with y flipped because screen rows count downwards. The return value
    // tells whether w is positive; otherwise x and y are meaningless and the caller discards them.
    auto project = [&](const Vector& v, float& x, float& y) {
        const float w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3];
        const Vector r = v * m;
        x = (r.x / w + 1.0f) * width * 0.5f;
        y = (1.0f - r.y / w) * height * 0.5f;
        return w > 0.0f;
    };
    float xa = 0, ya = 0, xb = 0, yb = 0;
    // A text whose anchor lies behind the camera is not drawn.
    if (!project(q - rightAxis, xa, ya) || !project(q + rightAxis, xb, yb))
        return;
    const float tx = (xa + xb) / 2.0f - float(hud->GetTextWidth(screenText.AsChar())) / 2.0f;
    const float ty = ya - 10.0f;
    // A w close to zero can yield huge or infinite coordinates, and converting those to int below
    // would be undefined.
    if (!std::isfinite(tx) || !std::isfinite(ty) || std::fabs(tx) > 1e6f || std::fabs(ty) > 1e6f)
        return;
    // The alpha byte of textColor is masked out and replaced by the distance fade.
    const uint32_t colour = uint32_t(TextAlpha(cameraDistance)) << 24 | (textColor & 0xFFFFFFu);
    const bool previous = hud->UseMultiColor(false);
    hud->Print(int(tx), int(ty), screenText.AsChar(), colour, false, 1.0f, 800, 600);
    hud->UseMultiColor(previous);
}

// ---------------------------------------------------------------- records

bool Billboard::WriteFields(GFile* file)
{
    // Stops at the first failed write. ReadFields depends on this order, and its v array on the
    // order of the twelve floats.
    bool ok = Record::Write(file, billboardFlags) && Record::Write(file, mode) &&
              Record::WriteString(file, textureName) && Record::Write(file, color);
    for (float v : {fadeTime, fadeInTime, fadeOutTime, alpha, maxAlpha, cameraDistance, farDistance, nearDistance,
                    farSize, nearSize, maxDistance, traceEndOffset})
        ok = ok && Record::Write(file, v);
    return ok && Record::Write(file, lastVisible) && Record::Write(file, occluded) && Record::Write(file, lastStep) &&
           Record::Write(file, traceTimer);
}

// Reads everything into locals and checks it before the first field is assigned, so a refusal
// leaves the billboard's own fields untouched.
bool Billboard::ReadFields(GFile* file)
{
    uint32_t flags = 0, argb = 0;
    int32_t m = 0, visible = 0, occ = 0;
    String name = textureName;
    float v[12] = {};
    float step = 0, timer = 0;
    if (!(Record::Read(file, flags) && Record::Read(file, m) && Record::ReadString(file, name) &&
          Record::Read(file, argb)))
        return false;
    for (float& f : v)
        if (!Record::Read(file, f))
            return false;
    if (!(Record::Read(file, visible) && Record::Read(file, occ) && Record::Read(file, step) &&
          Record::Read(file, timer)))
        return false;
    for (float f : v)
        if (!std::isfinite(f))
        {
            ReportRefusal("ERROR: Billboard record: a number is not finite\n");
            return false;
        }
    if (!std::isfinite(step) || !std::isfinite(timer))
    {
        ReportRefusal("ERROR: Billboard record: a number is not finite\n");
        return false;
    }
    if (name.Len() > 0 && !SafeName(name))
    {
        ReportRefusal("ERROR: Billboard record: texture name refused\n");
        return false;
    }
    billboardFlags = flags;
    mode = m;
    textureName = name;
    color = argb;
    fadeTime = v[0], fadeInTime = v[1], fadeOutTime = v[2], alpha = v[3], maxAlpha = v[4], cameraDistance = v[5];
    farDistance = v[6], nearDistance = v[7], farSize = v[8], nearSize = v[9], maxDistance = v[10];
    traceEndOffset = v[11];
    lastVisible = visible;
    occluded = occ;
    lastStep = step;
    traceTimer = timer;
    RenderGroup = IsCorona() ? 6 : 4;
    // The drawn size is not in the record. A corona replaces this value in Draw once its alpha is
    // above zero.
    size = farSize;
    // LoadEntity has already set position and rotation; the world matrix must catch up before
    // UpdateBBox transforms the box with it.
    UpdateTransform(true);
    if (textureName.Len() > 0)
        SetTexture(textureName.AsChar(), 0);
    UpdateBBox();
    return true;
}

bool Billboard::SaveEntity(GFile* file)
{
    // LoadEntity begins at the magic number, so whoever loads the record has to consume this
    // header first.
    WriteCreationHeader(file, *this, Scale, 0);
    if (!Record::Write(file, EntityMagic))
        return false;
    Entity::SaveEntity(file);
    Record::Write(file, Position);
    Record::Write(file, Rotation.x);
    Record::Write(file, Rotation.y);
    Record::Write(file, Rotation.z);
    Record::Write(file, Rotation.w);
    WriteFields(file);
    return true;
}

bool Billboard::LoadEntity(GFile* file)
{
    if (!file->TestToken(EntityMagic))
        return false;
    if (!Entity::LoadEntity(file))
        return false;
    Vector p;
    Quaternion q;
    if (!(Record::Read(file, p) && Record::Read(file, q.x) && Record::Read(file, q.y) && Record::Read(file, q.z) &&
          Record::Read(file, q.w)))
        return false;
    if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(q.x) &&
          std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w)))
    {
        ReportRefusal("ERROR: Billboard record: a number is not finite\n");
        return false;
    }
    // The new placement must be in place before ReadFields, which updates the transform. The old
    // one is put back when the fields are refused.
    const Vector oldP = Position;
    const Quaternion oldQ = Rotation;
    Position = p;
    Rotation = q;
    if (!ReadFields(file))
    {
        Position = oldP;
        Rotation = oldQ;
        return false;
    }
    return true;
}

bool Billboard::DemoWriteFull(GFile* file)
{
    Entity::DemoWriteFull(file);
    return DemoWriteFields(file);
}

bool Billboard::DemoWriteFields(GFile* file)
{
    WriteFields(file);
    return true;
}

// Reads the billboard's own fields only; the entity part that DemoWriteFull puts before them has
// to be consumed already.
bool Billboard::DemoReadFull(GFile* file) { return ReadFields(file); }
