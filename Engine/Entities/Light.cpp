// Lights: attenuation, shader values, influence tests, blinking, the spot
// projector and the light's records.
#include "Entities/Light.h"
#include "Render/Scene/OcclusionSystem.h"

#include <cmath>
#include <numbers>

#include "Core/Math/Random.h"
#include "Entities/RecordIO.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Material.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Null while the engine, its graphics device or its material system is missing, so each caller
// tests the result before using it.
MaterialSystem* Materials() { return GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr; }

// Reads the upper three rows of one column. With row vectors, columns 0 and 1 of a view matrix are
// the camera's right and up axes in world space, which is how Draw uses it.
Vector Column(const Matrix& m, int c) { return Vector(m.m[0][c], m.m[1][c], m.m[2][c]); }

// Outward planes (inside: n·p - d <= 0) of a row-vector view-projection with
// depth from 0 to 1, each normalised.
void ClipPlanes(const Matrix& m, ConvexVolume& volume)
{
    // A row vector times the matrix gives clip x, y, z and w as dot products with columns 0 to 3,
    // so each column can be read as a plane equation.
    auto column = [&](int c) { return Plane(m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]); };
    // A point is inside when -w <= x <= w, -w <= y <= w and 0 <= z <= w. Each bound becomes a sum
    // or difference of columns; the near bound z >= 0 is column 2 alone.
    const Plane x = column(0), y = column(1), z = column(2), w = column(3);
    // Each inside condition reads A·p + B >= 0.
    const Plane inside[6] = {
        Plane(w.a + x.a, w.b + x.b, w.c + x.c, w.d + x.d), Plane(w.a - x.a, w.b - x.b, w.c - x.c, w.d - x.d),
        Plane(w.a + y.a, w.b + y.b, w.c + y.c, w.d + y.d), Plane(w.a - y.a, w.b - y.b, w.c - y.c, w.d - y.d),
        z,                                                  Plane(w.a - z.a, w.b - z.b, w.c - z.c, w.d - z.d),
    };
    volume.count = 6;
    for (int i = 0; i < 6; ++i)
    {
        const Plane& p = inside[i];
        float len = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
        // A plane with no normal is left unscaled instead of being divided by zero.
        if (len <= 0.0f)
            len = 1.0f;
        // Turning A·p + B >= 0 into n·p - d <= 0 negates the normal but keeps the sign of B. For x
        // >= -5, A is (1, 0, 0) and B is 5, giving n = (-1, 0, 0) and d = 5; the point x = -6 then
        // yields 6 - 5 = 1, which is outside.
        volume.planes[i] = Plane(-p.a / len, -p.b / len, -p.c / len, p.d / len);
    }
}

// 0 outside, 1 intersecting, 2 inside, for a box against outward planes.
int ClassifyBox(const ConvexVolume& volume, const BoundingBox& box)
{
    // The box is handled as a centre and half sizes, so one distance and one projected extent per
    // plane replace a test of eight corners.
    const Vector c = (box.min + box.max) * 0.5f;
    const Vector h = (box.max - box.min) * 0.5f;
    int result = 2;
    for (int i = 0; i < volume.UsedPlanes(); ++i)
    {
        const Plane& p = volume.planes[i];
        const float dist = p.Distance(c);
        // The furthest the box extends from its centre along the plane's normal. For the plane x
        // <= 10 and a box from 8 to 14 in x, dist is 1 and reach is 3: the near side is at -2 and
        // the far side at 4, so the box straddles the plane.
        const float reach = std::fabs(p.a) * h.x + std::fabs(p.b) * h.y + std::fabs(p.c) * h.z;
        // Being wholly beyond one plane is enough to reject the box. A box outside the volume near
        // an edge or corner may be beyond no single plane and still count as intersecting, so 1
        // means "possibly touching".
        if (dist - reach > 0.0f)
            return 0;
        if (dist + reach > 0.0f)
            result = 1;
    }
    return result;
}
} // namespace

Light::Light() : Entity(EntityKindLight)
{
    RenderGroup = 4;
    frustum.count = 6;
    // A starting box that holds until UpdateTransform derives one from the light's type and
    // radius.
    LocalBox = BoundingBox(Vector(-8, -8, -8), Vector(8, 8, 8));
    WorldBox = LocalBox;
}

Light::~Light()
{
    // The slot is emptied, not removed, because the other dynamic lights remember their own
    // indices into this list. The identity test keeps the light from clearing a slot that holds
    // another light.
    if (dynamicIndex >= 0 && world && dynamicIndex < world->dynamicLights.count &&
        world->dynamicLights.data[dynamicIndex] == this)
        world->dynamicLights.data[dynamicIndex] = nullptr;
    if (projectorTexture)
        if (MaterialSystem* m = Materials())
            m->ReleaseTexture(projectorTexture, false);
    if (query)
        if (OcclusionSystem* o = OcclusionSystem::GetInstance())
            o->ReleaseQuery(query);
}

void Light::CopySettings(const Light& o)
{
    // The dynamic flag stands for a slot in the world's list, and copying settings does not take
    // one, so the flag is not carried over. Neither the position nor the local box is copied.
    Flags = o.Flags & ~FlagDynamic;
    importantDynamic = o.importantDynamic;
    color = o.color;
    intensity = o.intensity;
    innerConeCos = o.innerConeCos;
    frustum = o.frustum;
    projMatrix = o.projMatrix;
    projectorTextureName = o.projectorTextureName;
    direction = o.direction;
    coneAngleCos = o.coneAngleCos;
    weights[0] = o.weights[0];
    weights[1] = o.weights[1];
    priority = o.priority;
    type = o.type;
    radius = o.radius;
    startFalloff = o.startFalloff;
    sphereCenter = o.sphereCenter;
    radiusSq = o.radiusSq;
    lightCastShadow = o.lightCastShadow;
    blinkMin = o.blinkMin;
    blinkMax = o.blinkMax;
    blinkSpeed = o.blinkSpeed;
    blinkBaseIntensity = o.blinkBaseIntensity;
    blinkPhase = o.blinkPhase;
    blinkSine = o.blinkSine;
    blinkEnabled = o.blinkEnabled;
    blinkAmplitude = o.blinkAmplitude;
    blinkOffset = o.blinkOffset;
}

void Light::SetType(int t)
{
    // UpdateTransform chooses between the spot frustum and the cube by type, so the bounds follow
    // a new type at the next call of it.
    type = t;
    Flags &= ~static_cast<uint32_t>(EntityFlagNoDraw);
}

void Light::SetRadius(float r)
{
    radius = r;
    // Intersect compares squared distances, so the square has to change together with the radius.
    // UpdateTransform then rebuilds the box, or the projection of a spot light, from the new
    // value.
    radiusSq = r * r;
    UpdateTransform(true);
}

void Light::EnableFakeSpecular(bool on)
{
    if (on)
        Flags |= FlagFakeSpecular;
    else
        Flags &= ~FlagFakeSpecular;
}

// Keeps the flag, the world's dynamicLights list and dynamicIndex in step. Asking for the state
// the flag already shows does nothing, which JoinWorld has to work around.
void Light::EnableDynamic(bool on)
{
    if (on == ((Flags & FlagDynamic) != 0))
        return;
    if (on)
    {
        Flags |= FlagDynamic;
        if (!world)
            return; // registered when it joins a world through its record
        // The first empty slot is reused before the list grows, so code that walks the list must
        // expect nulls. With slots A, null, B the light takes slot 1 and the count stays 3.
        DynamicArray<Light*>& list = world->dynamicLights;
        int slot = -1;
        for (int i = 0; i < list.count && slot < 0; ++i)
            if (!list.data[i])
                slot = i;
        if (slot < 0)
            slot = list.Add(nullptr);
        list.data[slot] = this;
        dynamicIndex = slot;
        return;
    }
    Flags &= ~FlagDynamic;
    // Leaves a null behind so that the indices held by the other lights stay valid.
    if (world && dynamicIndex >= 0 && dynamicIndex < world->dynamicLights.count &&
        world->dynamicLights.data[dynamicIndex] == this)
        world->dynamicLights.data[dynamicIndex] = nullptr;
    dynamicIndex = -1;
}

// Completes a registration that EnableDynamic could only note in the flag because the light had no
// world yet. A negative dynamicIndex marks that state, so calling this for a registered light
// changes nothing.
void Light::JoinWorld()
{
    if ((Flags & FlagDynamic) && dynamicIndex < 0 && world)
    {
        // EnableDynamic returns at once when the flag is already set, so it is cleared first to
        // make the call take a slot.
        Flags &= ~FlagDynamic;
        EnableDynamic(true);
    }
}

void Light::SetBlinkParams(float min, float max, float speed, bool sine, bool enabled, float amplitude, float offset)
{
    blinkMin = min;
    blinkMax = max;
    // Scaled for the random mode, where Tick compares it with a draw from 0 to 99: a speed of 0.5
    // becomes 50 and passes for the draws 0 to 49, about half the ticks. In the sine mode the same
    // 50 is radians per unit of dt.
    blinkSpeed = speed * 100.0f;
    // Tick computes the blinking intensity from this base, not from the last result, so set the
    // steady intensity before calling this. A call in mid-blink takes the momentary value as the
    // new base.
    blinkBaseIntensity = intensity;
    blinkAmplitude = amplitude;
    blinkSine = sine;
    blinkEnabled = enabled;
    blinkOffset = offset;
}

// The same name returns early and so costs no release or reload. An empty name just drops the
// current texture, after which Draw falls back to the built-in white one.
void Light::SetProjectorTexture(const String& name)
{
    if (name == projectorTextureName)
        return;
    projectorTextureName = name;
    MaterialSystem* m = Materials();
    if (projectorTexture && m)
        m->ReleaseTexture(projectorTexture, false);
    projectorTexture = nullptr;
    if (m && name.Len() > 0)
        projectorTexture = m->CreateTexture(name.AsChar(), 0, 0, false);
}

// Rebuilds what a spot light derives from its position, direction, cone and radius: the frustum
// planes for Intersect, the local box, and the matrix Draw uses to project the texture.
// UpdateTransform calls it for spot lights.
void Light::UpdateProj()
{
    // The projector looks along +z of its view space, as the left-handed
    // perspective expects: Matrix::LookAt's z axis is eye - target, so the
    // target is put behind the eye.
    Matrix view;
    view.LookAt(Position, Position - direction, Vector(0, 1, 0));
    Matrix projection;
    float c = coneAngleCos;
    // acos is defined only from -1 to 1; a cosine slightly past either end through rounding would
    // give NaN and spoil the whole matrix.
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    projection.SetPerspective(std::acos(c), 1.0f, 1.0f, 0.1f, radius);
    projMatrix = view * projection;
    // The planes and corners must come from the matrix before the texture bias below is applied,
    // since both rely on clip x and y running from -w to w.
    ClipPlanes(projMatrix, frustum);
    // The corners of the frustum: the clip-space cube carried back.
    const Matrix back = projMatrix.Inverse();
    BoundingBox box;
    box.Reset();
    for (int i = 0; i < 8; ++i)
    {
        // The three low bits of i pick the corner: i = 5 gives x = 1, y = -1, z = 1. Depth starts
        // at 0 here, not at -1.
        const float cx = (i & 1) ? 1.0f : -1.0f, cy = (i & 2) ? 1.0f : -1.0f, cz = (i & 4) ? 1.0f : 0.0f;
        const float x = cx * back.m[0][0] + cy * back.m[1][0] + cz * back.m[2][0] + back.m[3][0];
        const float y = cx * back.m[0][1] + cy * back.m[1][1] + cz * back.m[2][1] + back.m[3][1];
        const float z = cx * back.m[0][2] + cy * back.m[1][2] + cz * back.m[2][2] + back.m[3][2];
        const float w = cx * back.m[0][3] + cy * back.m[1][3] + cz * back.m[2][3] + back.m[3][3];
        // Dividing by w undoes the perspective. Subtracting Position makes the box relative to the
        // light, as LocalBox is.
        if (w != 0.0f)
            box += Vector(x / w, y / w, z / w) - Position;
    }
    LocalBox = box;
    // Maps clip space to texture coordinates: x from -1..1 to 0..1, and y the same but flipped, so
    // y = 1 at the top lands on 0.
    Matrix bias = GIdentityMatrix;
    bias.m[0][0] = 0.5f;
    bias.m[1][1] = -0.5f;
    bias.m[3][0] = 0.5f;
    bias.m[3][1] = 0.5f;
    projMatrix = projMatrix * bias;
}

// ---------------------------------------------------------------- projector volume

void Light::Draw(RenderDevice* device, int flags)
{
    if (!(uint32_t(flags) & DrawVolumeFlag) || type != 3 || !device || !GRenderPrimitives)
        return;
    RenderPrimitives::Mesh const& box = GRenderPrimitives->BoxMesh();
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    MaterialSystem* m = Materials();
    View* view = g ? g->GetActiveView() : nullptr;
    if (box.vertices < 0 || box.indices < 0 || !m || !view)
        return;
    // The material is looked up first, so it is created only when the lookup does not find it.
    Material* material = m->LookupMaterial("particle_vol_proj");
    if (!material)
        material = m->CreateMaterial("particle_vol_proj");
    if (!material || material->PassCount == 0)
        return;
    // A minimum above the maximum marks an empty box, which has no size to scale the mesh to.
    if (WorldBox.min.x > WorldBox.max.x)
        return;
    // B places the shared box (a unit cube about the origin) on the world
    // box; the shader reads everything in that unit space.
    Matrix scale, move;
    // With row vectors the scale acts first, then the move. For a world box from 2 to 6 in x, the
    // scale is 4 and the centre 4, so the mesh corner at -0.5 goes to -2 + 4 = 2.
    scale.SetScale(WorldBox.max - WorldBox.min);
    move.SetTranslation((WorldBox.min + WorldBox.max) * 0.5f);
    const Matrix B = scale * move;
    // Transposing puts one matrix column in each of four registers, so the shader gets each output
    // component with a single dot product.
    auto setMatrix = [device](int reg, Matrix const& x) {
        const Matrix t = x.Transpose();
        device->SetVertexShaderConstantF(reg, &t.m[0][0], 4);
    };
    Viewport const& vp = view->MainViewport;
    setMatrix(0, B * vp.WorldToScreen);
    // Takes a point of the unit box to world space and on to the projector's texture coordinates,
    // since projMatrix already includes the bias from UpdateProj.
    setMatrix(4, B * projMatrix);
    const float t = m->Clock();
    // Offsets that grow with the material clock, each axis at its own rate.
    const float c8[4] = {t * 0.02f, t * 0.012f, t * 0.004f, 0.0f};
    device->SetVertexShaderConstantF(8, c8, 1);
    const float c10[4] = {color.R() / 255.0f, color.G() / 255.0f, color.B() / 255.0f, color.A() / 255.0f};
    device->SetVertexShaderConstantF(10, c10, 1);
    const float c16[8] = {0, 0, 1, 1, 0, 1, 0, 1};
    device->SetVertexShaderConstantF(16, c16, 2);
    // Four corners of a small square spanned by the camera's right and up axes, so it faces the
    // viewer whichever way the camera turns.
    const Vector r = Column(vp.ViewMatrix, 0) * 0.1f, u = Column(vp.ViewMatrix, 1) * 0.1f;
    const Vector corners[4] = {-r - u, -r + u, r - u, r + u};
    float c18[16];
    for (int i = 0; i < 4; ++i)
    {
        c18[i * 4 + 0] = corners[i].x;
        c18[i * 4 + 1] = corners[i].y;
        c18[i * 4 + 2] = corners[i].z;
        c18[i * 4 + 3] = 1.0f;
    }
    device->SetVertexShaderConstantF(18, c18, 4);
    // The plane through the light across its direction, in the box's unit
    // space, scaled so that it reads 1 at the light's radius.
    Vector n = direction;
    // A zero direction is left alone, as it cannot be normalised.
    if (n.Length() > 0.0f)
        n.Normalize();
    const float reach = radius > 0.0f ? radius : 1.0f;
    float c14[4];
    // Each term is a row of B dotted with the normal, which carries the world-space plane into the
    // box's space. With a radius of 20, a point 10 units along the direction reads 0.5.
    for (int i = 0; i < 3; ++i)
        c14[i] = (B.m[i][0] * n.x + B.m[i][1] * n.y + B.m[i][2] * n.z) / reach;
    c14[3] = (B.m[3][0] * n.x + B.m[3][1] * n.y + B.m[3][2] * n.z - Dot(n, Position)) / reach;
    device->SetVertexShaderConstantF(14, c14, 1);
    // The eye in the box's unit space, and the box's size: the effect walks
    // the ray through the box in that space.
    const Vector eye = TransformCoord(vp.EyePosition, B.Inverse());
    const Vector size = WorldBox.max - WorldBox.min;
    const float c24[8] = {eye.x, eye.y, eye.z, 1.0f, size.x, size.y, size.z, 0.0f};
    device->SetVertexShaderConstantF(24, c24, 2);

    Texture* fallback = m->GetBuiltinTexture(MaterialSystem::BuiltinWhite);
    MaterialInput input;
    input.Textures[0] = projectorTexture ? projectorTexture : fallback;
    device->SetStreams(&box.vertices, 1, box.indices, 0);
    for (int p = 0; p < material->PassCount; ++p)
    {
        material->SetRenderState(material->Passes[p]);
        material->SetTextures(material->Passes[p], &input);
        device->Draw(PrimitiveTriangleList, 0, box.Triangles(), -1, 0, 0);
    }
}

// ---------------------------------------------------------------- lighting

float Light::ConeFactor(float c) const
{
    if (c < coneAngleCos)
        return 0.0f;
    if (c > innerConeCos)
        return 1.0f;
    return (coneAngleCos - c) / (coneAngleCos - innerConeCos);
}

// Full strength up to startFalloff, then linear down to 0 at the radius. With a radius of 100 and
// a falloff start of 60, a distance of 80 gives -20 / -40 = 0.5. The division is reached only when
// startFalloff < d <= radius, so the divisor cannot be zero.
float Light::DistanceFactor(float d) const
{
    if (d > radius)
        return 0.0f;
    if (d > startFalloff)
        return (d - radius) / (startFalloff - radius);
    return 1.0f;
}

// Strength of the light at the entity's centre, one value for the whole entity however large it
// is. Directional lights ignore distance, and an unknown type gives 0. The entity must not be
// null.
float Light::GetAttIntensity(const Entity* entity) const
{
    const Vector L = GetWorldPosition();
    const Vector toLight = L - entity->GetCenter();
    const float d = toLight.Length();
    switch (type)
    {
    case TypeDirectional:
        return intensity;
    case TypePoint:
        return intensity * DistanceFactor(d);
    case TypeSpot:
    {
        // An entity centred exactly on the light has no direction to it; the zero vector stands in
        // and avoids a division by zero.
        const Vector u = d > 0.0f ? toLight * (1.0f / d) : Vector(0, 0, 0);
        // The direction points away from the light and u points towards it, so the dot product is
        // negated to give 1 on the axis.
        const float k = ConeFactor(-Dot(direction, u));
        return k * DistanceFactor(d) * intensity;
    }
    default:
        return 0.0f;
    }
}

// Fills the shader's light values: dir points from the entity towards the light, and attCol holds
// the attenuated colour with the bare strength in its fourth component. The attenuation matches
// GetAttIntensity.
void Light::GetDirAndAttCol(const Entity* entity, Plane& dir, Plane& attCol) const
{
    const Vector L = GetWorldPosition();
    const Vector toLight = L - entity->GetCenter();
    const float d = toLight.Length();
    const Vector u = d > 0.0f ? toLight * (1.0f / d) : Vector(0, 0, 0);
    float b = 1.0f;
    switch (type)
    {
    case TypeDirectional:
        dir = Plane(-direction.x, -direction.y, -direction.z, 1.0f);
        break;
    // Only the three direction components are written; dir.d keeps what the caller passed in.
    case TypePoint:
        dir.a = u.x;
        dir.b = u.y;
        dir.c = u.z;
        b = DistanceFactor(d);
        break;
    case TypeSpot:
        dir = Plane(u.x, u.y, u.z, 1.0f);
        b = ConeFactor(-Dot(direction, u)) * DistanceFactor(d);
        break;
    default:
        // For an unknown type neither output is given a value, so the caller should set both
        // beforehand.
        return;
    }
    // Brings colour bytes to the range 0 to 1 and applies the strength in one factor. With b = 0.5
    // and intensity 2, a red of 255 comes out as 1.0.
    const float s = b * intensity / 255.0f;
    attCol = Plane(color.R() * s, color.G() * s, color.B() * s, b * intensity);
}

// 0 means the box is out of reach; other results mean it may be lit. Only a spot light can return
// 2, for a box wholly inside its frustum. The sphere centre and frustum are those of the last
// UpdateTransform.
int Light::Intersect(const BoundingBox& box) const
{
    if (type == TypeDirectional)
        return 1;
    float sq = 0.0f;
    const float c[3] = {sphereCenter.x, sphereCenter.y, sphereCenter.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int i = 0; i < 3; ++i)
    {
        // Distance on this axis from the centre to the nearest point of the box, 0 when the centre
        // lies between its sides. Gaps of 3 and 4 on two axes sum to 25, so a radius of 5 just
        // touches.
        const float e = c[i] < lo[i] ? lo[i] - c[i] : (c[i] > hi[i] ? c[i] - hi[i] : 0.0f);
        sq += e * e;
    }
    if (sq > radiusSq)
        return 0;
    return type == TypeSpot ? ClassifyBox(frustum, box) : 1;
}

// ---------------------------------------------------------------- behaviour

void Light::Tick(float dt)
{
    // The fade rate is fixed, as timeToDie is not counted down: an intensity of 1 is gone after
    // timeToDie, an intensity of 3 takes three times as long. The last step may end slightly below
    // 0.
    if (timeToDie > 0.0f && intensity > 0.0f)
        intensity -= dt / timeToDie;
    if (!blinkEnabled)
        return;
    Entity::Tick(dt);
    if (blinkSine)
    {
        blinkPhase += blinkSpeed * dt;
        float f = std::sin(blinkPhase) * blinkAmplitude + blinkOffset;
        if (f > blinkMax)
            f = blinkMax;
        if (f < blinkMin)
            f = blinkMin;
        // Built from the base value, so a blinking light overwrites the fade step above.
        intensity = blinkBaseIntensity * f;
        // The phase is an angle in radians.
        constexpr float turn = 2.0f * std::numbers::pi_v<float>;
        // Wrapping keeps the angle small, so sin stays precise and small steps are not lost to
        // rounding over a long run.
        if (blinkPhase > turn)
            blinkPhase = std::fmod(blinkPhase, turn);
    }
    else if (blinkSpeed > 0.0f)
    {
        // The chance is taken once per tick and is not scaled by dt, so a higher tick rate
        // flickers more often. A stored speed of 100 or more changes the intensity every tick.
        if (blinkSpeed > static_cast<float>(GRand() % 100))
        {
            const float r = static_cast<float>(GRand()) / static_cast<float>(GRAND_MAX);
            // The draw picks a value from blinkMax (r = 0) to blinkMin (r = 1), and its sine
            // scales the base. With limits 0 and 1 and r = 0.5, the factor is sin(0.5), about
            // 0.48.
            intensity = std::sin(blinkMax + r * (blinkMin - blinkMax)) * blinkBaseIntensity;
        }
    }
}

// Rebuilds the bounds after any change of position, direction, type, cone or radius. The order
// matters: the local box is set before the base class updates, and the sphere centre is read after
// it.
void Light::UpdateTransform(bool notifyWorld)
{
    if (type == TypeSpot)
        UpdateProj();
    else
    {
        float r = radius;
        // Divides out the scale of a followed parent so that the light's reach stays in world
        // units: a radius of 100 under a parent of scale 2 gives a local half size of 50. A zero
        // scale is skipped.
        if (parent && followParent && parent->Scale != 0.0f)
            r /= parent->Scale;
        LocalBox = BoundingBox(Vector(-r, -r, -r), Vector(r, r, r));
    }
    Entity::UpdateTransform(notifyWorld);
    sphereCenter = GetWorldPosition();
}

// ---------------------------------------------------------------- records

bool Light::SaveEntity(GFile* file)
{
    WriteCreationHeader(file, *this, Scale, 0);
    if (!Record::Write(file, EntityMagic))
        return false;
    Entity::SaveEntity(file);
    const uint32_t argb = color.argb;
    bool ok = Record::Write(file, Flags) && Record::Write(file, Position) && Record::Write(file, type) &&
              Record::Write(file, argb) && Record::Write(file, intensity) && Record::Write(file, priority) &&
              Record::Write(file, direction) && Record::Write(file, coneAngleCos) &&
              Record::Write(file, innerConeCos) && Record::Write(file, radius) && Record::Write(file, startFalloff) &&
              Record::Write(file, weights[0]) && Record::Write(file, weights[1]) &&
              Record::WriteString(file, projectorTextureName);
    // The two switches are stored as one byte each, so the record does not depend on the size of
    // bool.
    const uint8_t sine = blinkSine, enabled = blinkEnabled;
    ok = ok && Record::Write(file, blinkMin) && Record::Write(file, blinkMax) && Record::Write(file, blinkSpeed) &&
         Record::Write(file, blinkBaseIntensity) && Record::Write(file, blinkPhase) && Record::Write(file, sine) &&
         Record::Write(file, enabled) && Record::Write(file, blinkAmplitude) && Record::Write(file, blinkOffset);
    return ok;
}

bool Light::LoadEntity(GFile* file)
{
    if (!file->TestToken(EntityMagic))
        return false;
    if (!Entity::LoadEntity(file))
        return false;
    // Everything is read into locals first, so a record that ends early leaves the light's own
    // fields as they were, though the base class has already loaded its part.
    uint32_t flags = 0, argb = 0;
    Vector p;
    int32_t t = 0;
    float in = 0, pri = 0, cone = 0, inner = 0, r = 0, fall = 0, w0 = 0, w1 = 0;
    Vector dir;
    String texture;
    float bMin = 0, bMax = 0, bSpeed = 0, bBase = 0, bPhase = 0, bAmp = 0, bOff = 0;
    uint8_t sine = 0, enabled = 0;
    if (!(Record::Read(file, flags) && Record::Read(file, p) && Record::Read(file, t) && Record::Read(file, argb) &&
          Record::Read(file, in) && Record::Read(file, pri) && Record::Read(file, dir) && Record::Read(file, cone) &&
          Record::Read(file, inner) && Record::Read(file, r) && Record::Read(file, fall) && Record::Read(file, w0) &&
          Record::Read(file, w1) && Record::ReadString(file, texture) && Record::Read(file, bMin) &&
          Record::Read(file, bMax) && Record::Read(file, bSpeed) && Record::Read(file, bBase) &&
          Record::Read(file, bPhase) && Record::Read(file, sine) && Record::Read(file, enabled) &&
          Record::Read(file, bAmp) && Record::Read(file, bOff)))
        return false;
    // The dynamic flag is re-applied below, through the world's list.
    Flags = flags & ~FlagDynamic;
    type = t;
    color = Color(argb);
    intensity = in;
    priority = pri;
    direction = dir;
    coneAngleCos = cone;
    innerConeCos = inner;
    radius = r;
    startFalloff = fall;
    weights[0] = w0;
    weights[1] = w1;
    projectorTextureName = texture;
    blinkMin = bMin;
    blinkMax = bMax;
    blinkSpeed = bSpeed;
    blinkBaseIntensity = bBase;
    blinkPhase = bPhase;
    blinkSine = sine != 0;
    blinkEnabled = enabled != 0;
    blinkAmplitude = bAmp;
    blinkOffset = bOff;
    Position = p;
    // Without a world this only sets the flag, and JoinWorld takes the slot later.
    if (flags & FlagDynamic)
        EnableDynamic(true);
    // The square is derived and not stored in the record. UpdateTransform comes last because it
    // needs the position, type, direction, cone and radius just loaded.
    radiusSq = radius * radius;
    UpdateTransform(true);
    return true;
}

// The shorter form used by full demo records: it leaves out flags, position, priority, weights and
// blinking. ReadLightPart must read the same fields in the same order.
bool Light::WriteLightPart(GFile* file) const
{
    const uint32_t argb = color.argb;
    return Record::Write(file, type) && Record::Write(file, argb) && Record::Write(file, intensity) &&
           Record::Write(file, direction) && Record::Write(file, coneAngleCos) && Record::Write(file, innerConeCos) &&
           Record::Write(file, radius) && Record::Write(file, startFalloff) &&
           Record::WriteString(file, projectorTextureName);
}

bool Light::ReadLightPart(GFile* file)
{
    int32_t t = 0;
    uint32_t argb = 0;
    float in = 0, cone = 0, inner = 0, r = 0, fall = 0;
    Vector dir;
    String texture;
    // As in LoadEntity, a failed read returns before any member is changed.
    if (!(Record::Read(file, t) && Record::Read(file, argb) && Record::Read(file, in) && Record::Read(file, dir) &&
          Record::Read(file, cone) && Record::Read(file, inner) && Record::Read(file, r) && Record::Read(file, fall) &&
          Record::ReadString(file, texture)))
        return false;
    type = t;
    color = Color(argb);
    intensity = in;
    direction = dir;
    coneAngleCos = cone;
    innerConeCos = inner;
    radius = r;
    startFalloff = fall;
    if (Flags & FlagDynamic)
    {
        Flags &= ~FlagDynamic;
        EnableDynamic(true);
    }
    // An empty name leaves the current projector texture in place.
    if (texture.Len() > 0)
        SetProjectorTexture(texture);
    radiusSq = radius * radius;
    UpdateTransform(true);
    return true;
}

// The ordinary demo records carry nothing of the light's own; its settings travel only in the full
// records below.
bool Light::DemoWriteEntity(GFile* file) { return Entity::DemoWriteEntity(file); }
bool Light::DemoReadEntity(GFile* file) { return Entity::DemoReadEntity(file); }
bool Light::DemoWriteFull(GFile* file) { return Entity::DemoWriteFull(file) && WriteLightPart(file); }
bool Light::DemoReadFull(GFile* file) { return ReadLightPart(file); }
