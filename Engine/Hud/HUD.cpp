/*
 * Draws the flat elements of the screen (quads, outlines, tiles, rotated and shaded pictures) and
 * passes text and font calls on to a printer and a font manager chosen once by language. Most
 * draws take the same path: reserve and lock vertices in one ring-shaped stream, write clip-space
 * positions, unlock, bind the ring, set constants and material, then draw. Init must have made the
 * ring first; without one the lock yields null and the draw is skipped. The draws share the
 * device's shader registers, so each sets the transform it needs instead of relying on what the
 * last one left.
 */
#include "Hud/HUD.h"

#include <cmath>
#include <cstring>

#include "Core/Math/Matrix.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/SystemDriver.h"
#include "Hud/Fonts/FontManager.h"
#include "Hud/Fonts/ScalableFont.h"
#include "Hud/Text/TextPrinter.h"
#include "Menu/MenuItemBorder.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

// Answers false until the script system is initialised, so the configuration must be loaded before
// the HUD is constructed for the Chinese printer to be chosen.
bool LanguageIsChinese()
{
    if (!GScript.Initialized())
        return false;
    ScriptObject cfg = GScript.Globals()["Cfg"];
    ScriptObject language = cfg["Language"];
    return language.IsString() && std::strcmp(language.GetString(), "chinese") == 0;
}

// The transposed identity for vertex registers 0 to 3.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void WriteTransposed(RenderDevice* device, Matrix const& m)
{
    // Matrices here multiply row vectors, with the translation in the last row. Transposing puts
    // one column of the original into each of the four registers.
    const Matrix t = m.Transpose();
    device->SetVertexShaderConstantF(0, &t.m[0][0], 4);
}
} // namespace

HUD::HUD()
{
    // The demo recorder writes and reads this HUD's scoreboard in its steps.
    MPStats::ConnectDemo(&mpStats);
    // The Chinese configuration reads UTF-8 over glyph pages per pixel
    // size; every other language one byte a character over glyph atlases.
    if (LanguageIsChinese())
    {
        // The font manager is made first because the printer is handed the pointer.
        fonts = new ScalableFont;
        printer = new TextPrinter(fonts, this);
    }
    else
    {
        fonts = new FontManager;
        printer = new BitmapTextPrinter(fonts, this);
    }
}

HUD::~HUD()
{
    MPStats::DisconnectDemo(&mpStats);
    // Destroy already releases the ring, so the RenderCleanup after it finds the stream at -1 and
    // has nothing to release.
    Destroy();
    RenderCleanup();
}

MaterialSystem* HUD::Materials() const
{
    GraphicsDevice* g = Graphics();
    return g ? g->materials : nullptr;
}

void HUD::ViewSize(float& width, float& height)
{
    GraphicsDevice* g = Graphics();
    View* view = g ? g->GetActiveView() : nullptr;
    // A view without an area is passed over. The stored screen size comes next and 1024 x 768
    // last, so callers that divide by the result do not meet a zero.
    if (view && view->MainViewport.Width > 0 && view->MainViewport.Height > 0)
    {
        width = float(view->MainViewport.Width);
        height = float(view->MainViewport.Height);
        return;
    }
    if (ScreenVertex::FX > 0 && ScreenVertex::FY > 0)
    {
        width = ScreenVertex::FX;
        height = ScreenVertex::FY;
        return;
    }
    width = 1024.0f;
    height = 768.0f;
}

int HUD::Init()
{
    GraphicsDevice* g = Graphics();
    RenderDevice* rd = g ? g->device : nullptr;
    if (!rd)
        return 0;
    // The first device's Direct3D rules put pixel centres on whole
    // coordinates and want quads moved half a pixel up and left; both of
    // our devices rasterise by GL's rules, where pixel centres already lie
    // on the halves, so no offset is applied on either.
    offset = 0.0f;
    device = rd;
    // The steps after this one are skipped when the fonts fail, so a HUD whose Init returned 0 may
    // have no ring, and its draws then do nothing.
    if (!fonts || !fonts->Init())
        return 0;
    ringDevice = rd;
    // Both cursors start over with the new stream, which holds no vertices yet.
    nextFree = 0;
    batchStart = 0;
    stream = rd->CreateStream(nullptr, RingFormat, RingVertices, RingStride);
    if (stream == -1)
    {
        GLog.Print("ERROR: HUD: the vertex ring cannot be made\n");
        return 0;
    }
    CreateMaterials();
    console.Init(this);
    if (MaterialSystem* ms = Materials())
    {
        bossHealth = ms->CreateTexture("HUD/boss_health", 10, 0, false);
        comboTimer = ms->CreateTexture("HUD/combo_timer_clock", 10, 0, false);
    }
    return 1;
}

void HUD::CreateMaterials()
{
    MaterialSystem* ms = Materials();
    if (!ms)
        return;
    // Materials from an earlier Init are given back first, so running Init again does not hold
    // them twice.
    for (Material** m : {&material, &materialNoTex, &materialAlpha})
        if (*m)
        {
            ms->ReleaseMaterial(*m, false);
            *m = nullptr;
        }
    material = ms->CreateMaterial("def_emufvf_hud");
    materialNoTex = ms->CreateMaterial("def_emufvf_hud_notex");
    materialAlpha = ms->CreateMaterial("def_emufvf_hud_alphatest");
}

void HUD::RenderCleanup()
{
    // A device that was closed or swapped since took its streams with it.
    GraphicsDevice* g = Graphics();
    // The handle means something only to the device that made it, so it is released only while
    // that device is still the active one. It is forgotten in either case.
    if (stream != -1 && ringDevice && g && g->device == ringDevice)
        ringDevice->ReleaseResources(RenderResourceStreams, &stream, 1);
    stream = -1;
    ringDevice = nullptr;
}

bool HUD::EnsureRing()
{
    GraphicsDevice* g = Graphics();
    RenderDevice* current = g ? g->device : nullptr;
    // The usual case: the ring belongs to the active device and nothing has to be done.
    if (current && current == ringDevice && stream != -1)
        return true;
    if (!current || !ringDevice)
        return false; // never initialised, or cleaned up
    // The device was swapped: the ring moves to the new one.
    device = current;
    // The new owner is recorded before the stream is made. If that fails the stream stays -1, the
    // test at the top fails on the next call, and creation is tried again.
    ringDevice = current;
    nextFree = batchStart = 0;
    stream = current->CreateStream(nullptr, RingFormat, RingVertices, RingStride);
    return stream != -1;
}

void HUD::Destroy()
{
    RenderCleanup();
    MaterialSystem* ms = Materials();
    if (ms)
    {
        if (bossHealth)
            ms->ReleaseTexture(bossHealth, false);
        if (comboTimer)
            ms->ReleaseTexture(comboTimer, false);
    }
    // Cleared even when the material system is already gone, so a second Destroy finds nothing to
    // release.
    bossHealth = comboTimer = nullptr;
    delete frame;
    frame = nullptr;
    delete fonts;
    fonts = nullptr;
    delete printer;
    printer = nullptr;
    // The materials belong to the material system, which releases them
    // with itself.
    material = materialNoTex = materialAlpha = nullptr;
}

// ---------------------------------------------------------------- the ring

int HUD::Reserve(int n)
{
    // A batch is never split across the end of the ring. If the ring were 100 vertices long with
    // 97 taken, a request for 6 would reach 103, so it starts at 0 and leaves 6 as the next free
    // place; the last 3 stay unused.
    batchStart = nextFree;
    nextFree += n;
    if (nextFree > RingVertices)
    {
        batchStart = 0;
        nextFree = n;
    }
    return batchStart;
}

ScreenVertex* HUD::LockVertices(int n, int* first)
{
    // A batch larger than the whole ring could not fit even after wrapping. EnsureRing has to come
    // before Reserve, because a device swap sets the cursors back to 0. The pointer covers only
    // the n reserved vertices, and a caller that gets one must unlock before it draws.
    if (n <= 0 || n > RingVertices || !EnsureRing())
        return nullptr;
    const int start = Reserve(n);
    if (first)
        *first = start;
    return static_cast<ScreenVertex*>(ringDevice->LockStream(stream, start, n));
}

void HUD::UnlockVertices()
{
    if (stream != -1 && ringDevice)
        ringDevice->UnlockStream(stream);
}

void HUD::BindRing()
{
    // Once EnsureRing succeeds, the device used here and the ring's owner are the same.
    if (EnsureRing())
        device->SetStreams(&stream, 1, -1, 0);
}

void HUD::WriteQuad(ScreenVertex* v, float x, float y, float w, float h, uint32_t colour, float u0, float v0,
                    float u1, float v1) const
{
    float l, t, r, b;
    // Two opposite corners are converted and the other two are put together from them, so the
    // sides stay parallel to the screen.
    ToClip(x, y, l, t);
    ToClip(x + w, y + h, r, b);
    auto put = [&](ScreenVertex& s, float px, float py, float u, float vv) {
        s.pos = Vector(px, py, 0.0f);
        s.color = colour;
        s.uv = TexCoord(u, vv);
    };
    // Two triangles share the diagonal from top left to bottom right. Both run clockwise on the
    // screen for a positive width and height, so face culling treats them alike.
    put(v[0], l, b, u0, v1);
    put(v[1], l, t, u0, v0);
    put(v[2], r, b, u1, v1);
    put(v[3], r, t, u1, v0);
    put(v[4], r, b, u1, v1);
    put(v[5], l, t, u0, v0);
}

void HUD::SetIdentityConstants()
{
    // The vertices are already in clip space. This has to be repeated for each draw, because
    // DrawQuadRotated leaves its own transform in the same registers.
    if (device)
        device->SetVertexShaderConstantF(0, kIdentity, 4);
}

void HUD::DrawTriangles(int first, int count)
{
    // The count is in triangles, not vertices: the 6 vertices of a quad are 2.
    device->Draw(PrimitiveTriangleList, first, count, -1, -1, 0);
}

// ---------------------------------------------------------------- quads

void HUD::DrawQuad(Texture* tex, float x, float y, float w, float h, uint32_t colour, float u0, float v0, float u1,
                   float v1)
{
    int first = 0;
    ScreenVertex* v = LockVertices(6, &first);
    if (!v)
        return;
    WriteQuad(v, x, y, w, h, colour, u0, v0, u1, v1);
    UnlockVertices();
    BindRing();
    SetIdentityConstants();
    // Without a texture the quad is still drawn, as plain colour through the other material.
    Material* m = tex ? material : materialNoTex;
    if (m)
    {
        MaterialInput input;
        input.Textures[0] = tex;
        m->SetTextures(&input);
        m->SetRenderState();
    }
    DrawTriangles(first, 2);
}

void HUD::DrawQuadOverlay(Texture* tex, float x, float y, float w, float h, uint32_t colour, float u0, float v0,
                          float u1, float v1)
{
    DrawQuad(tex, x, y, w, h, colour, u0, v0, u1, v1);
}

void HUD::DrawQuadAlphaTest(Texture* tex, float x, float y, float w, float h, uint8_t alpha, float u0, float v0,
                            float u1, float v1)
{
    // Unlike DrawQuad, nothing is drawn without a texture.
    if (!tex)
        return;
    int first = 0;
    ScreenVertex* v = LockVertices(6, &first);
    if (!v)
        return;
    WriteQuad(v, x, y, w, h, 0xFFFFFFFF, u0, v0, u1, v1);
    UnlockVertices();
    BindRing();
    SetIdentityConstants();
    // The vertices stay white and the opacity goes to the pixel shader instead, scaled from 0..255
    // to 0..1: 128 becomes about 0.502.
    const float params[4] = {6.0f, float(alpha) / 255.0f, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(2, params, 1);
    if (materialAlpha)
    {
        MaterialInput input;
        input.Textures[0] = tex;
        materialAlpha->SetTextures(&input);
        materialAlpha->SetRenderState();
    }
    DrawTriangles(first, 2);
}

void HUD::DrawProgressWires(Texture* const pair[2], float x, float y, float w, float h, uint8_t alpha, float u0,
                            float v0, float u1, float v1, float level, float)
{
    if (!pair)
        return;
    int first = 0;
    ScreenVertex* v = LockVertices(6, &first);
    if (!v)
        return;
    WriteQuad(v, x, y, w, h, 0xFFFFFFFF, u0, v0, u1, v1);
    UnlockVertices();
    BindRing();
    SetIdentityConstants();
    // Uses the same register as DrawQuadAlphaTest, with the level in the third component, so each
    // of the two must write it before its own draw.
    const float params[4] = {6.0f, float(alpha) / 255.0f, level, 0.8f};
    device->SetPixelShaderConstantF(2, params, 1);
    MaterialSystem* ms = Materials();
    Material* m = ms ? ms->LookupMaterial("def_hud_progresswires") : nullptr;
    if (m)
    {
        Texture* textures[2] = {pair[0], pair[1]};
        MaterialInput input;
        input.SetTextures(0x41, textures);
        m->SetTextures(&input);
        m->SetRenderState();
        // Released in the call that looked it up, so nothing is kept from one draw to the next.
        ms->ReleaseMaterial(m, false);
    }
    DrawTriangles(first, 2);
}

void HUD::DrawQuadShader(Material* m, float x, float y, float w, float h, MaterialInput* input, uint32_t colour,
                         float u0, float v0, float u1, float v1)
{
    int first = 0;
    ScreenVertex* v = LockVertices(6, &first);
    if (!v)
        return;
    WriteQuad(v, x, y, w, h, colour, u0, v0, u1, v1);
    UnlockVertices();
    // Binds the ring as well and puts the plain material's state on the device, so the passes
    // below start from the same state each time.
    SetRenderState();
    SetIdentityConstants();
    // Without a material no quad appears, but the plain state has been set by then.
    if (!m)
        return;
    // When the caller gives no input, the first three slots get the built-in placeholder texture
    // instead of staying unset.
    MaterialInput defaults;
    if (!input)
    {
        MaterialSystem* ms = Materials();
        Texture* notex = ms ? ms->GetBuiltinTexture(MaterialSystem::BuiltinNoTex) : nullptr;
        for (int i = 0; i < 3; ++i)
            defaults.Textures[i] = notex;
    }
    // Each pass draws the same six vertices again over the last. The second limit keeps the index
    // inside the pass table even if the count is larger.
    for (int p = 0; p < m->PassCount && p < Material::PassMax; ++p)
    {
        m->SetRenderState(m->Passes[p]);
        m->SetTextures(m->Passes[p], input ? input : &defaults);
        DrawTriangles(first, 2);
    }
}

void HUD::DrawQuad(QuadDef const& q)
{
    int first = 0;
    ScreenVertex* v = LockVertices(6, &first);
    if (!v)
        return;
    WriteQuad(v, float(q.x), float(q.y), float(q.width), float(q.height), q.color, q.u0, q.v0, q.u1, q.v1);
    UnlockVertices();
    BindRing();
    // This variant sets identity through the device's three matrices and does not write the vertex
    // registers itself.
    device->SetWorldMatrix(&GIdentityMatrix);
    device->SetViewMatrix(&GIdentityMatrix);
    device->SetProjectionMatrix(&GIdentityMatrix);
    // A definition without a material falls back to the textured HUD material; its texture is
    // passed on as it is, null included.
    Material* m = q.material ? q.material : material;
    if (!m)
        return;
    MaterialInput input;
    input.Textures[0] = q.texture;
    for (int p = 0; p < m->PassCount && p < Material::PassMax; ++p)
    {
        m->SetRenderState(m->Passes[p]);
        m->SetTextures(m->Passes[p], &input);
        DrawTriangles(first, 2);
    }
}

void HUD::DrawRect(float x0, float y0, float x1, float y1, uint32_t colour)
{
    int first = 0;
    ScreenVertex* v = LockVertices(5, &first);
    if (!v)
        return;
    float w = ScreenVertex::FX, h = ScreenVertex::FY;
    if (w <= 0 || h <= 0)
        ViewSize(w, h);
    // The fifth point repeats the first, so the strip's four lines close the outline.
    const float xs[5] = {x0, x1, x1, x0, x0};
    const float ys[5] = {y0, y0, y1, y1, y0};
    for (int i = 0; i < 5; ++i)
    {
        // Pixels become clip coordinates with y turned upwards: at 1024 x 768 the point (256, 192)
        // lands at (-0.5, 0.5).
        v[i].pos = Vector(xs[i] * 2.0f / w - 1.0f, -(ys[i] * 2.0f / h - 1.0f), 0.0f);
        v[i].color = colour;
        v[i].uv = TexCoord(0, 0);
    }
    UnlockVertices();
    BindRing();
    SetIdentityConstants();
    if (materialNoTex)
    {
        MaterialInput input;
        materialNoTex->SetTextures(&input);
        materialNoTex->SetRenderState();
    }
    device->Draw(PrimitiveLineStrip, first, 4, -1, -1, 0);
}

void HUD::DrawTiles(Texture* tex, float x, float y, float w, float h, bool scaled)
{
    if (!tex)
        return;
    // The size of the picture file is preferred to the texture's own, which serves when the file
    // size is 0.
    float tw = float(tex->FileWidth ? tex->FileWidth : tex->Width);
    float th = float(tex->FileHeight ? tex->FileHeight : tex->Height);
    if (scaled)
    {
        float vw, vh;
        ViewSize(vw, vh);
        tw *= vw / 1024.0f;
        th *= vh / 768.0f;
    }
    // Whole-pixel tiles keep neighbours from meeting inside a pixel. The test after it also keeps
    // the divisions below away from zero.
    tw = std::ceil(tw);
    th = std::ceil(th);
    if (tw <= 0 || th <= 0)
        return;
    // A width or height of 0 or less means one full tile that way, with no remainder. Otherwise a
    // 64 x 64 tile over 150 x 100 gives 2 across and 1 down, leaving strips of 22 and 36 pixels.
    const int nx = w > 0 ? int(std::floor(w / tw)) : 1;
    const int ny = h > 0 ? int(std::floor(h / th)) : 1;
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j)
            DrawQuad(tex, x + j * tw, y + i * th, tw, th, 0xFFFFFFFF, 0, 0, 1, 1);
    const float rh = h - ny * th;
    // The bottom row is cut, not squeezed: 36 of 64 pixels shows v up to 0.5625.
    if (rh > 0)
        for (int j = 0; j < nx; ++j)
            DrawQuad(tex, x + j * tw, y + ny * th, tw, rh, 0xFFFFFFFF, 0, 0, 1, rh / th);
    const float rw = w - nx * tw;
    if (rw > 0)
    {
        for (int i = 0; i < ny; ++i)
            DrawQuad(tex, x + nx * tw, y + i * th, rw, th, 0xFFFFFFFF, 0, 0, rw / tw, 1);
        // The corner where both strips meet is cut both ways, and is needed only when both
        // remainders exist.
        if (rh > 0)
            DrawQuad(tex, x + nx * tw, y + ny * th, rw, rh, 0xFFFFFFFF, 0, 0, rw / tw, rh / th);
    }
}

void HUD::DrawBorder(int x, int y, int w, int h)
{
    // Made on the first border, then reused with a new size and place until Destroy deletes it.
    if (!frame)
        frame = new MenuItemBorder;
    frame->SetSize(w, h);
    frame->SetPosition(x, y);
    frame->CalcPosition();
    frame->Render();
}

namespace
{
// The transform of the rotated quads: row vectors, applied in order.
Matrix RotatedTransform(float y, float angle, HudPoint const& pivot, float W, float H, float k)
{
    // The quad is moved pivot.y - y above the origin, turned there, stretched sideways by k,
    // carried to the pivot measured from the screen's centre and scaled to clip space. So y is the
    // height of the unrotated quad's centre: with the pivot at 384 and y 284, the centre sits 100
    // pixels above the pivot.
    Matrix t1, r, s1, t2, s2;
    t1.SetTranslation(Vector(0, float(pivot.y) - y, 0));
    r.SetRotationZ(angle);
    s1.SetScale(Vector(k, 1, 1));
    t2.SetTranslation(Vector(float(pivot.x) - W / 2, H / 2 - float(pivot.y), 0));
    s2.SetScale(Vector(2 / W, 2 / H, 1));
    return t1 * r * s1 * t2 * s2;
}

void Transform(Matrix const& m, float x, float y, float& ox, float& oy)
{
    // The points have z 0, so the matrix's third row adds nothing and is left out.
    const float tx = x * m.m[0][0] + y * m.m[1][0] + m.m[3][0];
    const float ty = x * m.m[0][1] + y * m.m[1][1] + m.m[3][1];
    const float tw = x * m.m[0][3] + y * m.m[1][3] + m.m[3][3];
    ox = tw != 0 ? tx / tw : tx;
    oy = tw != 0 ? ty / tw : ty;
}
} // namespace

void HUD::DrawQuadRotated(Texture* tex, float, float y, float w, float h, float angle, HudPoint const& pivot,
                          uint32_t colour)
{
    float W, H;
    ViewSize(W, H);
    // k is 1 on a 4:3 view and 4/3 at 1920 x 1080. The half width is divided by it below and the
    // transform multiplies by it after turning, so an unturned quad keeps its width w.
    const float k = 0.75f * W / H;
    BindRing();
    int first = 0;
    ScreenVertex* v = LockVertices(4, &first);
    if (!v)
        return;
    const float hx = w / (2 * k), hy = h / 2;
    // Strip order: bottom left, top left, bottom right, top right. y grows upwards here, so the
    // negative half height goes with v 1.
    const float cx[4] = {-hx, -hx, hx, hx}, cy[4] = {-hy, hy, -hy, hy};
    const float cu[4] = {0, 0, 1, 1}, cv[4] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i)
    {
        v[i].pos = Vector(cx[i], cy[i], 0);
        v[i].color = colour;
        v[i].uv = TexCoord(cu[i], cv[i]);
    }
    Material* m = tex ? material : materialNoTex;
    if (m)
    {
        MaterialInput input;
        input.Textures[0] = tex;
        m->SetTextures(&input);
    }
    // The shader's registers do the turning in this variant, and the transform stays in them after
    // the draw.
    WriteTransposed(device, RotatedTransform(y, angle, pivot, W, H, k));
    if (m)
        m->SetRenderState();
    UnlockVertices();
    device->Draw(PrimitiveTriangleStrip, first, 2, -1, -1, 0);
}

// Turns the corners on the processor and writes finished clip positions, so the material's passes
// run with identity constants as in DrawQuadShader. The horizontal position comes from the pivot
// alone; the second parameter is unused.
void HUD::DrawQuadRotatedShader(Material* m, float, float y, float w, float h, float angle, HudPoint const& pivot,
                                MaterialInput* input, uint32_t colour, float u0, float v0, float u1, float v1)
{
    float W, H;
    ViewSize(W, H);
    const float k = 0.75f * W / H;
    const Matrix t = RotatedTransform(y, angle, pivot, W, H, k);
    const float hx = w / (2 * k), hy = h / 2;
    // Screen corners: top-left, top-right, bottom-right, bottom-left (y of
    // the unrotated quad grows upwards in this space).
    float px[4], py[4];
    Transform(t, -hx, hy, px[0], py[0]);
    Transform(t, hx, hy, px[1], py[1]);
    Transform(t, hx, -hy, px[2], py[2]);
    Transform(t, -hx, -hy, px[3], py[3]);
    int first = 0;
    ScreenVertex* v = LockVertices(6, &first);
    if (!v)
        return;
    // Two triangles over the four corners, sharing the diagonal from top left to bottom right.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 6; ++i)
    {
        const int c = order[i];
        v[i].pos = Vector(px[c], py[c], 0);
        v[i].color = colour;
        v[i].uv = TexCoord(us[c], vs[c]);
    }
    UnlockVertices();
    SetRenderState();
    SetIdentityConstants();
    if (!m)
        return;
    MaterialInput defaults;
    if (!input)
    {
        MaterialSystem* ms = Materials();
        Texture* notex = ms ? ms->GetBuiltinTexture(MaterialSystem::BuiltinNoTex) : nullptr;
        for (int i = 0; i < 3; ++i)
            defaults.Textures[i] = notex;
    }
    for (int p = 0; p < m->PassCount && p < Material::PassMax; ++p)
    {
        m->SetRenderState(m->Passes[p]);
        m->SetTextures(m->Passes[p], input ? input : &defaults);
        DrawTriangles(first, 2);
    }
}

void HUD::SetRenderState()
{
    // Also moves the ring to a new device after a swap, so the calls below reach the active one.
    if (!EnsureRing())
        return;
    BindRing();
    device->SetWorldMatrix(&GIdentityMatrix);
    if (materialNoTex)
    {
        MaterialInput input;
        materialNoTex->SetTextures(&input);
        materialNoTex->SetRenderState();
    }
}

void HUD::DrawImageAndWait(char const* file, long ms)
{
    GraphicsDevice* g = Graphics();
    MaterialSystem* materials = Materials();
    if (!g || !materials || !file || !EnsureRing())
        return;
    Texture* tex = materials->CreateTexture(file, 10, 0, false);
    if (!tex || tex == materials->GetBuiltinTexture(MaterialSystem::BuiltinNoTex))
        return;
    SystemDriver clock;
    // The clock counts seconds and the parameter milliseconds: 2500 waits 2.5 seconds. With 0 or
    // less the loop does not run and the picture is not shown.
    const double start = clock.GetTickCount();
    bool quit = false;
    while (!quit && clock.GetTickCount() - start < double(ms) / 1000.0)
    {
        // The window keeps answering (moves, repaints, focus) while the
        // picture is shown; a quit ends the wait and is passed on.
        while (PumpWindowMessage(&quit))
        {
        }
        // Fetched anew on each turn, because the messages just handled may have changed the view.
        View* view = g->GetActiveView();
        if (!view)
            break;
        // When the device cannot be locked this turn shows nothing, and the loop tries again until
        // the time is up.
        if (device->Lock(&view->MainViewport))
        {
            DrawQuad(tex, 0, 0, float(view->MainViewport.Width), float(view->MainViewport.Height), 0xFFFFFFFF, 0,
                     0, 1, 1);
            device->Unlock();
            device->Present(view->GetActiveWindow());
        }
    }
    if (quit)
        PostQuitMessage();
    materials->ReleaseTexture(tex, false);
}

// ---------------------------------------------------------------- fonts

int HUD::LoadFont(char const* name, int size) { return fonts ? fonts->LoadFont(name, size) : -1; }
// Without a font manager, as after Destroy, the answer is -1, the same value a failed load gives.
int HUD::LoadFont(char const* name, int size, char const* fill) { return fonts ? fonts->LoadFont(name, size, fill) : -1; }
void HUD::SetFont(int index)
{
    if (fonts)
        fonts->SetFont(index);
}
void HUD::SetFont(char const* name)
{
    if (fonts)
        fonts->SetFont(name);
}
void HUD::SetFont(char const* name, int size)
{
    if (fonts)
        fonts->SetFont(name, size);
}
void HUD::SetFont(char const* name, char const* fill, int size)
{
    if (fonts)
        fonts->SetFont(name, fill, size);
}
// Text measures 0 when there is no printer, so layout code can still call these after Destroy.
int HUD::GetTextWidth(char const* text) { return printer ? printer->GetTextWidth(text) : 0; }
int HUD::GetTextHeight() { return printer ? printer->GetTextHeight() : 0; }
int HUD::GetTextHeight(char const* text) { return printer ? printer->GetTextHeight(text) : 0; }
void HUD::Print(int x, int y, char const* text, unsigned long colour, bool sized, float scale, int refWidth,
                int refHeight)
{
    if (printer)
        printer->Print(x, y, text, colour, sized, scale, refWidth, refHeight);
}
