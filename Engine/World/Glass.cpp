/*
 * Cuts a pane's mesh into pieces by a list of planes, swaps the pane for those pieces when it
 * breaks, and stores the result in a save. BuildPieces makes the pieces while the pane still
 * stands, and they stay out of the world until Break removes the pane and ScatterPieces gives them
 * bodies and a push. The broken and released flags decide in ClearPieces whether a piece in the
 * world is left there or deleted. Save writes the cut list before the pieces, since Load rebuilds
 * the pieces first and then fills them by index.
 */
#include "World/Glass.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "Core/Math/Random.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/RecordIO.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/EnvironmentBlender.h"
#include "World/Meshes/PolygonalMesh.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

// Shared by every pane. The constructor overwrites those that the script's Tweak.Glass table gives
// as numbers; the rest keep their present value.
float Glass::ActivationDelay = 1.0f;
float Glass::ActivationSpeed = 1.0f;
float Glass::NonColliderPerc = 3.0f;
float Glass::TimeToDelete = 30.0f;
float Glass::TimeToDeleteRnd = 10.0f;
float Glass::ExplosionRangeModifier = 0.6f;

namespace
{
void ReadTweak(const ScriptObject& table, char const* key, float& value)
{
    ScriptObject v = table[key];
    if (v.IsNumber())
        value = v.GetFloat();
}

bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The random planes of a cut come from a generator of their own, seeded by
// the cut's number, so that a save's cut list rebuilds the pieces it was
// made with. Numbers as rand() gives them, 0 .. 32767.
class CutRandom
{
public:
    // The cast comes before the product so that it wraps as unsigned instead of overflowing a
    // signed int. Each cut has its own seed, so the retries of one cut do not shift the numbers of
    // the next.
    explicit CutRandom(int32_t cut) : state(0x2545F491u ^ (uint32_t(cut) * 2654435761u)) {}
    int Next()
    {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) & 0x7FFF);
    }
    // A unit vector: a point of the cube, drawn once more when it is not
    // strictly inside the unit sphere.
    Vector Unit()
    {
        auto draw = [this] {
            // Drawn in separate statements, because x, y and z must take their numbers in the same
            // order in each run for a save to rebuild the same pieces.
            const float x = float(Next()) * 2.0f / 32767.0f - 1.0f;
            const float y = float(Next()) * 2.0f / 32767.0f - 1.0f;
            const float z = float(Next()) * 2.0f / 32767.0f - 1.0f;
            return Vector(x, y, z);
        };
        Vector v = draw();
        if (!(v.Length() < 1.0f))
            v = draw();
        if (v.Length() > 1e-7f)
            v.Normalize();
        return v;
    }

private:
    uint32_t state;
};

Vector Centre(const BoundingBox& box) { return (box.min + box.max) * 0.5f; }


bool Fail(char const* what)
{
    ReportRefusal("ERROR: Save game: a glass pane record %s\n", what);
    return false;
}
} // namespace

Glass::Glass(WorldMesh* p) : pane(p), world(p ? p->world : nullptr)
{
    if (pane)
        pane->paneOf = this;
    if (!GScript.Initialized())
        return;
    ScriptObject t = GScript.Globals()["Tweak"]["Glass"];
    ReadTweak(t, "ActivationDelay", ActivationDelay);
    ReadTweak(t, "ActivationSpeed", ActivationSpeed);
    // The script's number is ten times the stored one: 50 there becomes 5 here. Starting from ten
    // times the present value leaves it at 3 when the key is absent.
    float perc = NonColliderPerc * 10.0f;
    ReadTweak(t, "NonColliderPerc", perc);
    NonColliderPerc = perc * 0.1f;
    ReadTweak(t, "TimeToDelete", TimeToDelete);
    ReadTweak(t, "TimeToDeleteRnd", TimeToDeleteRnd);
    ReadTweak(t, "ExplosionRangeModifier", ExplosionRangeModifier);
}

Glass::~Glass()
{
    ClearPieces();
    // The pane may have been given another Glass since, whose link must stay.
    if (pane && pane->paneOf == this)
        pane->paneOf = nullptr;
}

void Glass::SetHit(const Vector& point, float v, const Vector& direction)
{
    hit = true;
    hitPoint = point;
    hitValue = v;
    hitDirection = direction;
}

void Glass::OnHit(PhysicsObject*, const Vector&, const Vector&) {}

// Prefers the pane's present world, then the one it was in at construction, which still serves
// once the pane has been taken out, and last the engine's.
World* Glass::Owner() const
{
    if (pane && pane->world)
        return pane->world;
    if (world)
        return world;
    return GEngine ? GEngine->world : nullptr;
}

void Glass::Break(const Vector& point, float, const Vector& direction)
{
    // A pane breaks once; a second hit would otherwise remove the pane and queue the event again.
    if (broken)
        return;
    World* w = Owner();
    // The pane's collision must be gone before the pieces get their bodies, or they would start
    // inside it.
    if (w && w->physicsWorld && staticMesh)
        w->physicsWorld->RemoveStaticMesh(staticMesh);
    if (pane)
    {
        pane->KillAllChildren(-1);
        if (pane->world)
            pane->world->RemoveEntity(pane);
    }
    broken = true;
    PhysicsEvents::Queue("BROKEN_GLASS", "%f,%f,%f,%d", double(point.x), double(point.y), double(point.z),
                         w ? w->FrameCounter : 0);
    ScatterPieces(point, direction);
}

void Glass::ScatterPieces(const Vector& point, const Vector& direction)
{
    World* w = Owner();
    if (!w)
        return;
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    // The pieces fit together face to face and stand on what the pane stood
    // on; bodies that start in contact are pushed through each other and
    // through the floor. Spread apart a little from the foot of the pane
    // (4 percent), they start apart and clear of the floor.
    BoundingBox all;
    all.Reset();
    for (int i = 0; i < pieces.count; ++i)
        if (WorldMesh* piece = pieces.data[i]; piece && !piece->world)
        {
            all += piece->GetPosition() + piece->LocalBox.min;
            all += piece->GetPosition() + piece->LocalBox.max;
        }
    // The middle of the base, so that the spread goes sideways and up: a piece 2 above the foot
    // moves to 2.08, and one at the foot's height keeps its height.
    const Vector foot((all.min.x + all.max.x) * 0.5f, all.min.y, (all.min.z + all.max.z) * 0.5f);
    for (int i = 0; i < pieces.count; ++i)
    {
        WorldMesh* piece = pieces.data[i];
        if (!piece || piece->world)
            continue;
        piece->SetPosition(foot + (piece->GetPosition() - foot) * 1.04f);
        if (g)
            piece->RenderInitialize(g->device, g->materials, nullptr);
        w->AddEntity(piece);
        w->MeshesTableToSlotAdd(piece);
        PhysicsObject* po = nullptr;
        if (w->physicsWorld)
        {
            // A hull; a piece too flat for one falls as a flat triangle.
            PhysicsWorld* pw = w->physicsWorld;
            po = pw->CreatePhysicsObject(piece->Position, piece->Rotation, 4, piece, 0.0f, -1, false);
            if (!po)
                po = pw->CreatePhysicsObject(piece->Position, piece->Rotation, 6, piece, 0.0f, -1, false);
        }
        if (!po)
        {
            piece->timeToDie = 0.0f;
            continue;
        }
        po->SetAsGlass(this);
        // Away from the point, and along the hit.
        Vector away = piece->GetPosition() - point;
        if (away.Length() > 1e-6f)
            away.Normalize();
        // The direction is reduced to length 1, so its size does not matter: (0, 0, 5) adds (0, 0,
        // 1). A zero or non-finite one adds nothing.
        Vector push = away + (Finite(direction) && direction.Length() > 1e-6f ? direction * (1.0f / direction.Length())
                                                                               : Vector(0, 0, 0));
        po->Impulse(piece->GetPosition(), push * ActivationSpeed);
        // With the defaults this is 30 to 40, so the pieces do not all end together.
        const float life = TimeToDelete + TimeToDeleteRnd * float(GRand()) / float(GRAND_MAX);
        piece->timeToDie = life;
        timedPieces.Add(new TimedPiece{piece, life});
    }
}

// Drops the links between this pane and the piece. The slot is set to null rather than removed,
// because Save and Load match pieces to cuts by index. Returns that index, or pieces.count when
// the pane does not hold the piece.
int Glass::ForgetPiece(WorldMesh* piece)
{
    // The records that name it forget it too: a later piece may be made at
    // the same address.
    for (int i = 0; i < timedPieces.count; ++i)
        if (timedPieces.data[i] && timedPieces.data[i]->piece == piece)
            timedPieces.data[i]->piece = nullptr;
    for (int i = 0; i < waitingPieces.count; ++i)
        if (waitingPieces.data[i] && waitingPieces.data[i]->piece == piece)
            waitingPieces.data[i]->piece = nullptr;
    if (piece && piece->glassPane == this)
        piece->glassPane = nullptr;
    for (int i = 0; i < pieces.count; ++i)
        if (pieces.data[i] == piece)
        {
            pieces.data[i] = nullptr;
            return i;
        }
    return pieces.count;
}

bool Glass::HoldsPiece(const WorldMesh* mesh) const
{
    for (int i = 0; i < pieces.count; ++i)
        if (pieces.data[i] == mesh)
            return true;
    return false;
}

// Drops the records, the cut list and the pieces. The flags tell who owns a piece, so broken is
// cleared only at the end, and a caller that wants the pieces in the world deleted too must clear
// both flags first, as MakeWhole does.
void Glass::ClearPieces()
{
    for (int i = 0; i < waitingPieces.count; ++i)
        delete waitingPieces.data[i];
    waitingPieces.Resize(0);
    for (int i = 0; i < timedPieces.count; ++i)
        delete timedPieces.data[i];
    timedPieces.Resize(0);
    cutNormals.Resize(0);
    cutPieces.Resize(0);
    World* w = Owner();
    for (int i = 0; i < pieces.count; ++i)
    {
        WorldMesh* piece = pieces.data[i];
        if (!piece)
            continue;
        // The link goes in either case: a piece that lives on must not point to a pane that has
        // dropped it.
        piece->glassPane = nullptr;
        if ((broken || released) && piece->world)
        {
            // The world's now: it no longer reports to this pane.
            if (PhysicsObject* po = piece->GetPO(); po && po->GetGlass() == this)
                po->SetAsGlass(nullptr);
            continue;
        }
        // Nobody else holds it (a broken pane's piece that is not in the
        // world has no other owner).
        pieces.data[i] = nullptr;
        if (w)
            w->DeleteEntity(piece);
        else
            delete piece;
    }
    pieces.Resize(0);
    broken = false;
}

// ---------------------------------------------------------------- pieces

bool Glass::BuildPieces(GFile* file)
{
    ClearPieces();
    if (!pane)
        return false;
    World* w = Owner();
    pane->RecomputeBox();
    if (w && w->physicsWorld)
        if (void* body = w->physicsWorld->GetStaticMesh(pane))
            staticMesh = body;

    std::vector<PolygonalMesh> work;
    work.emplace_back(*pane);
    // The axis across the glass, which the retries below need: a pane 2 by 1.5 by 0.1 gives (0, 0,
    // 1).
    const Vector thin = MinorAxis((work[0].box.max - work[0].box.min) * 0.5f);

    int32_t count = 0;
    if (!Record::Read(file, count))
        return Fail("is cut short");
    // A cut takes 16 bytes, three floats and an index, so a count that the rest of the file cannot
    // hold is refused before any cutting. The 64-bit product cannot overflow.
    if (count < 0 || count > MaxCuts || int64_t(count) * 16 > Record::Remaining(file))
        return Fail("lists more cuts than it holds or a pane can take");
    for (int32_t c = 0; c < count; ++c)
    {
        Vector normal;
        int32_t k = 0;
        if (!Record::Read(file, normal) || !Record::Read(file, k))
            return Fail("is cut short");
        // After c cuts there are c + 1 pieces, and k must name one of them: the first cut can only
        // name piece 0.
        if (!Finite(normal) || k < 0 || k >= int32_t(work.size()))
        {
            cutNormals.Resize(0);
            cutPieces.Resize(0);
            return Fail("holds a cut that names no piece or is not a number");
        }
        // The cut is kept as read, not as a retry may change it. A reload then fails on the same
        // plane and draws the same replacements from the cut's own generator.
        cutNormals.Add(normal);
        cutPieces.Add(k);
        const Vector centre = Centre(work[size_t(k)].box);
        PolygonalMesh back, front;
        int r = work[size_t(k)].Split(Plane(normal, Dot(normal, centre)), back, front);
        CutRandom random(c);
        // A result other than 0 calls for another plane. The tries are bounded so that a piece no
        // plane divides ends in a failure instead of an endless loop.
        for (int tries = 0; r != 0; ++tries)
        {
            if (tries == MaxCutRetries)
            {
                cutNormals.Resize(0);
                cutPieces.Resize(0);
                return Fail("cuts a piece that no plane across the pane cuts");
            }
            // The product with thin is at right angles to it, so the plane runs straight through
            // the glass: with thin (0, 0, 1) the normal's z is 0.
            Vector n = Cross(random.Unit(), thin);
            if (n.Length() > 1e-7f)
                n.Normalize();
            r = work[size_t(k)].Split(Plane(n, Dot(n, centre)), back, front);
        }
        // The back half keeps index k and the front half goes to the end, so later cuts can name
        // both, and n cuts make n + 1 pieces. Another order would make saved cut lists cut the
        // wrong pieces.
        work[size_t(k)] = back;
        work.push_back(front);
    }

    // The broken look, when the level or the data holds one.
    String broken;
    if (pane->submeshes.count > 0)
    {
        String t = w && w->MapName.Len() ? String("Levels/") + w->MapName + "/" : String("");
        t += pane->submeshes.data[0].textureName;
        t += "_broken";
        MaterialSystem* ms = GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr;
        if (ms && ms->IsTextureOnDisk(t, 1))
            broken = t;
    }

    for (size_t i = 0; i < work.size(); ++i)
    {
        WorldMesh* piece = new WorldMesh();
        piece->CopyFrom(*pane);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "phys%.2d", int(i));
        piece->SetName(pane->GetName() + suffix);
        pieces.Add(piece);
        piece->glassPane = this;
        work[i].CreateMesh(*piece);
        if (broken.Len() && piece->submeshes.count > 0)
            piece->submeshes.data[0].textureName = broken;
        piece->RecomputeBox();
        // The centre must be read before CenterGeometry and is then added to the position, which
        // gives each piece a position of its own; ScatterPieces spreads and pushes by it.
        const Vector c = Centre(piece->WorldBox);
        piece->CenterGeometry();
        piece->SetPosition(piece->GetPosition() + c);
        piece->Flags &= ~uint32_t(EntityFlagKeepOnDeath);
    }
    return true;
}

// ---------------------------------------------------------------- save record

bool Glass::Save(GFile* file)
{
    // Load reads the fields in this same order, so a change here needs the same change there. The
    // cut count and list are read back by BuildPieces.
    if (!Record::Write(file, RecordMagic))
        return false;
    Record::WriteString(file, pane ? pane->GetName() : String(""));
    Record::Write(file, uint8_t(broken ? 1 : 0));
    Record::Write(file, uint8_t(released ? 1 : 0));
    Record::Write(file, value);
    Record::Write(file, uint8_t(hit ? 1 : 0));
    Record::Write(file, hitPoint);
    Record::Write(file, hitValue);
    Record::Write(file, hitDirection);
    Record::Write(file, int32_t(cutNormals.count));
    for (int i = 0; i < cutNormals.count; ++i)
    {
        Record::Write(file, cutNormals.data[i]);
        Record::Write(file, cutPieces.data[i]);
    }
    // One entry per piece the cut list makes; a pane whose pieces were never
    // made lists them as gone.
    for (int i = 0; i <= cutNormals.count; ++i)
    {
        WorldMesh* piece = i < pieces.count ? pieces.data[i] : nullptr;
        Record::Write(file, uint8_t(piece ? 1 : 0));
        if (!piece)
            continue;
        if (!piece->SaveEntity(file))
            return false;
        Record::Write(file, uint8_t(piece->world ? 1 : 0));
        // The places in the two lists are saved, -1 for none, so that Load can put the records
        // back in the same slots. A time follows only when the piece has a timed record.
        int32_t waiting = -1, timed = -1;
        for (int k = 0; k < waitingPieces.count && waiting < 0; ++k)
            if (waitingPieces.data[k] && waitingPieces.data[k]->piece == piece)
                waiting = k;
        for (int k = 0; k < timedPieces.count && timed < 0; ++k)
            if (timedPieces.data[k] && timedPieces.data[k]->piece == piece)
                timed = k;
        Record::Write(file, waiting);
        Record::Write(file, timed);
        if (timed >= 0)
            Record::Write(file, timedPieces.data[timed]->time);
    }
    return true;
}

void Glass::MakeWhole()
{
    // Whole, the pane holds its pieces alone: they all go (with their ids,
    // slots and places in the world).
    broken = released = false;
    ClearPieces();
    hit = false;
    value = 0.0f;
    World* w = Owner();
    if (pane && w && !pane->world)
        w->AddEntity(pane);
}

bool Glass::Load(GFile* file)
{
    if (!file->TestToken(RecordMagic))
        return false;
    ClearPieces();
    String name;
    uint8_t b = 0, r = 0, h = 0;
    float v = 0, hv = 0;
    Vector hp, hd;
    if (!(Record::ReadString(file, name) && Record::Read(file, b) && Record::Read(file, r) && Record::Read(file, v) &&
          Record::Read(file, h) && Record::Read(file, hp) && Record::Read(file, hv) && Record::Read(file, hd)))
        return Fail("is cut short");
    if (!std::isfinite(v) || !std::isfinite(hv) || !Finite(hp) || !Finite(hd))
        return Fail("holds a value that is not a number");
    if (!BuildPieces(file))
    {
        MakeWhole();
        return false;
    }
    // Set only now, because BuildPieces runs ClearPieces, which clears broken and treats the old
    // pieces by these flags.
    broken = b != 0;
    released = r != 0;
    value = v;
    hit = h != 0;
    hitPoint = hp;
    hitValue = hv;
    hitDirection = hd;

    World* w = Owner();
    const char* folder = nullptr;
    String texFolder;
    if (w && w->MapName.Len())
    {
        texFolder = String("Levels/") + w->MapName + "/";
        folder = texFolder.AsChar();
    }
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    bool ok = true;
    for (int i = 0; i < pieces.count && ok; ++i)
    {
        WorldMesh* piece = pieces.data[i];
        uint8_t exists = 0;
        if (!Record::Read(file, exists))
        {
            ok = Fail("is cut short");
            break;
        }
        if (!exists)
        {
            // The slot stays as null so that later records still meet their own index. The piece
            // is in no world yet, so it is deleted directly.
            pieces.data[i] = nullptr;
            piece->glassPane = nullptr;
            delete piece;
            continue;
        }
        piece->Init();
        if (g)
            piece->RenderInitialize(g->device, g->materials, folder);
        piece->RecomputeBox();
        piece->UpdateTransform(true);
        // SaveEntity wrote the header and the body together; the header is read first so that a
        // record of another kind is refused before LoadEntity.
        EntityCreationHeader header;
        if (!header.Read(file) || header.kind != EntityKindWorldMesh)
        {
            ok = Fail("holds a piece that is no world mesh");
            break;
        }
        if (!piece->LoadEntity(file))
        {
            ok = Fail("holds a piece record that cannot be read");
            break;
        }
        piece->lightCount = 0; // a piece has no parent
        uint8_t inWorld = 0;
        int32_t waiting = -1, timed = -1;
        if (!Record::Read(file, inWorld) || !Record::Read(file, waiting) || !Record::Read(file, timed))
        {
            ok = Fail("is cut short");
            break;
        }
        // A piece is in each list at most once, so the lists never hold
        // more records than the pane has pieces.
        if (waiting < -1 || waiting >= pieces.count || timed < -1 || timed >= pieces.count ||
            (waiting >= 0 && waiting < waitingPieces.count && waitingPieces.data[waiting]) ||
            (timed >= 0 && timed < timedPieces.count && timedPieces.data[timed]))
        {
            ok = Fail("holds a piece list index that does not fit the pane");
            break;
        }
        float time = 0;
        if (timed >= 0 && (!Record::Read(file, time) || !std::isfinite(time)))
        {
            ok = Fail("is cut short or holds a time that is not a number");
            break;
        }
        if (w)
        {
            if (inWorld)
                w->AddEntity(piece);
            w->MeshesTableToSlotAdd(piece);
        }
        if (PhysicsObject* po = piece->GetPO())
            po->SetAsGlass(this);
        else
            piece->timeToDie = 0.0f;
        if (waiting >= 0)
        {
            // Slots can arrive in any order: when the first is 2, slots 0 and 1 are filled with
            // null until their records come, and those not claimed stay null.
            while (waitingPieces.count <= waiting)
                waitingPieces.Add(nullptr);
            // The save holds no value for a waiting piece, so it starts from 0.
            waitingPieces.data[waiting] = new WaitingPiece{piece, 0};
        }
        if (timed >= 0)
        {
            while (timedPieces.count <= timed)
                timedPieces.Add(nullptr);
            timedPieces.data[timed] = new TimedPiece{piece, time};
        }
    }
    if (!ok)
    {
        // Pieces loaded so far may be in the world already; MakeWhole deletes them and puts the
        // pane back, so a failed load ends with a whole pane.
        MakeWhole();
        return false;
    }
    // The pane leaves only once its pieces have loaded.
    if (broken || released)
    {
        if (pane)
        {
            if (PhysicsObject* po = pane->GetPO())
                po->Enable(false);
            pane->KillAllChildren(-1);
            if (w)
                w->RemoveEntity(pane);
        }
    }
    return true;
}
