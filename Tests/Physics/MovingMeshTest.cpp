// Moving triangle meshes (kinds 5 and 8): a concave body collides by its
// triangles, where its hull would fill the hollow.
#include "PhysicsFixture.h"

#include "Physics/Objects/HavokObject.h"

#include <cmath>

namespace
{
// A closed box, faces outward.
void AddBox(FixtureMesh& m, Vector lo, Vector hi)
{
    // A vertex takes eight floats, so this is the index of the box's first corner: 8 for the
    // second box added to a mesh.
    const uint16_t base = uint16_t(m.vertices.size() / 8);
    // Bits 0, 1 and 2 of c choose hi or lo for x, y and z; corner 5 is (hi.x, lo.y, hi.z).
    for (int c = 0; c < 8; ++c)
        m.Vertex((c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z);
    // Corners run round each face so that the normal points out: 0, 4, 6 goes along z, then y,
    // which gives -x on the low x side.
    const uint16_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    // Splits each quad into two triangles from its first corner: 0, 4, 6, 2 becomes 0, 4, 6 and 0,
    // 6, 2.
    for (const auto& q : quads)
        for (uint16_t t : {uint16_t(1), uint16_t(2)})
            m.indices.insert(m.indices.end(), {uint16_t(base + q[0]), uint16_t(base + q[t]), uint16_t(base + q[t + 1])});
}

// A U-shaped trough 2 wide and 1 high: a floor slab and two walls.
FixtureMesh* Trough()
{
    auto* m = new FixtureMesh;
    // The walls start at the slab's top, y = 0.2, so the boxes touch without overlapping and their
    // volumes simply add up.
    AddBox(*m, Vector(-1, 0, -1), Vector(1, 0.2f, 1));
    AddBox(*m, Vector(-1, 0.2f, -1), Vector(-0.8f, 1, 1));
    AddBox(*m, Vector(0.8f, 0.2f, -1), Vector(1, 1, 1));
    return m;
}

class MovingMeshes : public PhysicsTest
{
};

TEST_F(MovingMeshes, ABallDroppedIntoATroughRestsInsideItWhereAHullHoldsItOnTop)
{
    struct Case
    {
        unsigned long kind;
        bool inside;
    } cases[] = {{8, true}, {5, true}, {7, false}};
    FixtureMesh* floor = Keep(FixtureMesh::Floor(50, 0));
    world->ReloadWorld({floor->Level("floor")});
    world->Start(true);
    float x = -20;
    for (const Case& c : cases)
    {
        FixtureMesh* trough = Keep(Trough());
        // The offset goes into the vertices, as the body itself is created at x = 0. The troughs
        // stand at -20, 0 and 20.
        for (size_t i = 0; i < trough->vertices.size(); i += 8)
            trough->vertices[i] += x; // side by side
        PhysicsObject* body = world->CreatePhysicsObjectFromMesh(Vector(0, 0.01f, 0), Quaternion(1, 0, 0, 0), c.kind,
                                                                 trough->Level("trough_phys_concave"), -1, false);
        ASSERT_NE(nullptr, body) << c.kind;
        if (c.kind != 7)
        {
            // Slab 0.8 plus two walls of 0.32 makes 1.44, so a mass of 144. Kind 7 is left out
            // because its hull fills the hollow.
            const float volume = 2 * 0.2f * 2 + 2 * (0.2f * 0.8f * 2);
            EXPECT_NEAR(100 * volume, body->GetMass(), 1e-2f) << c.kind;
            EXPECT_NEAR(100 * volume, body->GetVolumeMass(), 1e-2f) << c.kind;
        }
        Entity* holder = NewEntity(Vector(x, 2.5f, 0));
        PhysicsObject* ball = holder->PO[0] =
            world->CreatePhysicsObject(Vector(x, 2.5f, 0), Quaternion(1, 0, 0, 0), 1, holder, 0.25f, -1, false);
        ASSERT_NE(nullptr, ball);
        // 135 steps of 1/45 make three seconds for the ball to fall and settle.
        for (int i = 0; i < 3 * 45; ++i)
            world->Tick(1.0f / 45.0f);
        const kit::Vec3 at = kit::GetCentreOfMassWorld(ball->havokObject->body);
        if (c.inside)
        {
            EXPECT_LT(at.y, 1.0f) << "kind " << c.kind << ": below the top of its hull";
            EXPECT_GT(at.y, 0.2f) << "kind " << c.kind << ": on the trough's floor, not through it";
        }
        else
            EXPECT_GT(at.y, 1.0f) << "kind " << c.kind << ": a hull holds it on top";
        EXPECT_NEAR(x, at.x, 0.8f) << c.kind;
        x += 20;
    }
}

TEST_F(MovingMeshes, AnOpenSheetWeighsAsItsHull)
{
    // One side of a box, and a tetrahedron's three open faces.
    FixtureMesh* sheet = Keep(new FixtureMesh);
    sheet->Vertex(0, 0, 0);
    sheet->Vertex(1, 0, 0);
    sheet->Vertex(0, 1, 0);
    sheet->Vertex(0, 0, 1);
    // The face opposite the origin is missing, so the sheet encloses nothing.
    sheet->indices = {0, 2, 1, 0, 1, 3, 0, 3, 2};
    world->ReloadWorld({});
    world->Start(true);
    PhysicsObject* po =
        world->CreatePhysicsObjectFromMesh(Vector(0, 5, 0), Quaternion(1, 0, 0, 0), 8, sheet->Level("sheet"), -1, false);
    ASSERT_NE(nullptr, po);
    // The hull is a tetrahedron of volume 1/6, about 16.7 at 100 per unit, so the minimum of 30
    // applies.
    EXPECT_NEAR(30.0f, po->GetMass(), 1e-4f) << "max(100 x the hull's volume, 30)";
    EXPECT_EQ(0.0f, po->GetVolumeMass()) << "100 x the mesh's own volume";
}
} // namespace
