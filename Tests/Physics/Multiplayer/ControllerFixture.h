#pragma once

#include <cstdint>
#include <vector>

#include "Physics/Multiplayer/PawnController.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Pawns/PawnState.h"
#include "Physics/PhysicsFixture.h"

// A network-state world (pawns get controllers) with fixed kit boxes in
// the level's group, pawns of size 1 (box 0.8 x 2.2 x 0.8) and a clock the
// test sets.
class ControllerTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        world->Start(true);
        PawnController::clock = [this] { return now; };
        PawnController::ladderQuery = [this](const Vector& p) {
            for (const auto& l : ladders)
                if (p.x >= l.first.x && p.y >= l.first.y && p.z >= l.first.z && p.x <= l.second.x &&
                    p.y <= l.second.y && p.z <= l.second.z)
                    return true;
            return false;
        };
    }
    void TearDown() override
    {
        PawnController::clock = nullptr;
        PawnController::ladderQuery = nullptr;
        for (Entity* e : entities)
        {
            delete e->PO[0];
            e->PO[0] = nullptr;
        }
        for (kit::Body* b : fixed)
            kit::DestroyBody(b);
        PhysicsTest::TearDown();
    }
    kit::Body* FixedBox(Vector centre, Vector half, int group = 1, kit::Motion motion = kit::Motion::Fixed)
    {
        kit::BodyDesc d;
        d.shape = kit::CreateBox(kit::Vec3{half.x, half.y, half.z});
        d.motion = motion;
        d.mass = 0.0f;
        d.filter = uint32_t(group);
        kit::Body* b = kit::CreateBody(d);
        kit::Release(d.shape);
        kit::SetPosition(b, kit::Vec3{centre.x, centre.y, centre.z});
        kit::AddBody(Havok().kitWorld, b);
        fixed.push_back(b);
        return b;
    }
    // A floor whose top is at y = 0.
    void Floor() { FixedBox(Vector(0, -1, 0), Vector(100, 1, 100)); }
    PhysicsObject* Pawn(Vector feet)
    {
        Entity* e = NewEntity(feet);
        e->PO[0] = world->CreatePhysicsObject(feet, Quaternion(1, 0, 0, 0), 100, e, 1.0f, -1, false);
        return e->PO[0];
    }
    static PawnController* C(PhysicsObject* po) { return po->GetPawnController(); }
    // One received command of ms milliseconds: buttons, the encoded yaw.
    void Command(PhysicsObject* po, uint8_t ms, uint32_t buttons, int16_t yaw = 0)
    {
        PlayerInput in;
        in.msec = ms;
        in.buttons = buttons;
        in.yaw = yaw;
        po->MultiPlayerActionNonPhysic(&in, true, false);
    }
    // The feet of a pawn of size 1 are 1.1 below the box centre.
    static float FeetY(PhysicsObject* po) { return C(po)->move.position.y - 1.1f; }

    uint32_t now = 1000;
    std::vector<std::pair<Vector, Vector>> ladders;
    std::vector<kit::Body*> fixed;
};
