// Writes the seed corpora of the multiplayer fuzz targets with the
// engine's own writers: MultiplayerFuzzSeeds <Fuzz/corpus folder>.
// PawnCommands: operation bytes and inputs written by the upstream input
// coder; MissileState: states read back from real missile flights;
// UpstreamFrames: frames built by the client's frame writer.

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Entities/Entity.h"
#include "Net/Message/UdpMessage.h"
#include "Net/Protocol/EntityFrames.h"
#include "Net/Protocol/PlayerActions.h"
#include "Net/Transport/NetworkPeer2.h"
#include "Physics/Multiplayer/MPMissileController.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"

namespace
{
// Corpus folder taken from the command line. Save builds its paths from it, so main sets it before
// it calls the seed functions.
std::string gRoot;

// Replaces an older seed of the same name. mkdir adds a single level, so the corpus folder itself
// must already exist; when the target folder is there from an earlier run the call fails without
// effect.
void Save(const char* target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string folder = gRoot + "/" + target;
    mkdir(folder.c_str(), 0755);
    if (FILE* f = std::fopen((folder + "/" + name).c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

std::vector<uint8_t> Bytes(const UdpMessage& m)
{
    return std::vector<uint8_t>(m.GetBuffer(), m.GetBuffer() + m.GetPos());
}

PlayerInput Input(uint8_t ms, uint32_t buttons, int16_t yaw, int16_t pitch)
{
    PlayerInput in;
    in.msec = ms;
    in.buttons = buttons;
    in.yaw = yaw;
    in.pitch = pitch;
    in.cameraForward[2] = 1.0f;
    return in;
}

void PawnCommandSeeds()
{
    struct Walk
    {
        const char* name;
        // Inputs in the order they are written. The first two of "walk" are equal, so a delta with
        // no change gets coded, and "strafe" jumps from yaw -20000 to 32767, a step of 52767 that
        // does not fit in int16_t.
        std::vector<PlayerInput> inputs;
    } walks[] = {
        {"walk", {Input(20, 0x02, 0, 0), Input(20, 0x02, 0, 0), Input(20, 0x02, 300, 0), Input(25, 0x0A, 300, 0)}},
        {"jump", {Input(25, 0x00, 0, 0), Input(25, 0x20, 0, 0), Input(25, 0x22, 0, 0), Input(255, 0x02, 0, 0)}},
        {"strafe", {Input(60, 0x10, -20000, 500), Input(50, 0x08, -20000, 500), Input(26, 0x04, 32767, -32768)}},
        {"ladder", {Input(25, 0x02, -16384, 16000), Input(25, 0x02, -16384, 16000), Input(25, 0x00, -16384, 0)}},
    };
    for (const Walk& w : walks)
    {
        UdpMessage m(4096);
        PlayerInput previous;
        bool first = true;
        for (const PlayerInput& in : w.inputs)
        {
            // The low two bits pick the operation: 0 a full input, 1 a delta, and further down 3
            // for the push and 2 for the put-back. With 20 in the upper six bits the byte is 80
            // for the first input and 81 for the later ones.
            m.WriteByte(uint8_t((20 << 2) | (first ? 0 : 1)));
            if (first)
                WriteFullInput(m, in);
            else
                WriteDeltaInput(m, previous, in);
            // A delta is coded against the input just before it, so this must move on after each
            // write; the first input has no predecessor and goes out in full.
            previous = in;
            first = false;
        }
        // A push and a put-back.
        m.WriteByte(3);
        m.WriteFloat(3.0f);
        m.WriteFloat(5.0f);
        m.WriteFloat(0.0f);
        m.WriteByte(2);
        m.WriteFloat(-9.0f);
        m.WriteFloat(0.5f);
        m.WriteFloat(0.0f);
        Save("PawnCommands", w.name, Bytes(m));
    }
}

void MissileSeeds()
{
    PhysicsEngine engine;
    engine.stateWithoutEngine = 4;
    PhysicsWorld* world = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    world->Start(true);
    for (int type = 0; type < 7; ++type)
    {
        Entity e;
        e.Position = Vector(0, 2, 0);
        PhysicsObject* po = world->CreateBoxPhysicsObject(&e, Vector(0.2f, 0.2f, 0.2f), 10);
        po->SetCollisionGroup(10);
        po->size = 0.1f;
        po->SetVel(Vector(3, 8, 12));
        po->SetMPMissileController(type);
        MPMissileController* c = po->GetMPMissileController();
        c->ApplyState(100);
        // A reference into the controller, not a copy, so the message is filled before
        // RemovePhysicsObject below.
        const MissileState& s = c->state;
        UdpMessage m(256);
        m.WriteByte(uint8_t(type));
        m.WriteFloat(s.position.x);
        m.WriteFloat(s.position.y);
        m.WriteFloat(s.position.z);
        for (int16_t v : s.packedVelocity)
            m.WriteShort(v);
        m.WriteByte(s.flags);
        m.WriteUShort(s.flightMs);
        for (int i = 0; i < 6; ++i)
        {
            m.WriteByte(uint8_t(15 + 20 * i));
            m.WriteByte(uint8_t(i & 1));
        }
        Save("MissileState", "type" + std::to_string(type), Bytes(m));
        // The entity lives for one pass of the loop while the world serves all seven types, so its
        // body is taken away before the entity is destroyed.
        e.RemovePhysicsObject();
    }
}

void UpstreamSeeds()
{
    struct Setting
    {
        const char* name;
        int passed, minimum, frames;
    } settings[] = {{"single", 1, 0, 4}, {"history", 5, 0, 9}, {"filler", 3, 200, 5}, {"many", 50, 0, 60}};
    for (const Setting& s : settings)
    {
        // A new peer for each setting, so no frame history carries over from one seed to the next.
        NetworkPeer2 client(nullptr, IpAddress(), SessionKey{});
        client.maxPlayerActionsPassed = s.passed;
        client.minUpstreamFrameSize = s.minimum;
        client.lastPing = 80;
        // The seed opens with the pass count less one, so 1 is stored as 0 and 50 as 49; the
        // frames follow, with a two-byte length before each.
        std::vector<uint8_t> out = {uint8_t(s.passed - 1)};
        uint32_t now = 1000;
        for (int i = 0; i < s.frames; ++i)
        {
            UdpMessage m(MAX_UDP_PACKET_SIZE);
            const PlayerInput in = Input(uint8_t(16 + i % 3), i % 4 == 3 ? 0x22 : 0x02, int16_t(i * 150), int16_t(-i));
            // The clock moves before its value is passed, so the first frame is built at 1016 and
            // the next at 1032.
            BuildPlayerActionFrame(&client, &in, now += 16, uint32_t(i), m);
            const int n = m.GetSize();
            out.push_back(uint8_t(n));
            out.push_back(uint8_t(n >> 8));
            out.insert(out.end(), m.GetBuffer(), m.GetBuffer() + n);
        }
        Save("UpstreamFrames", s.name, out);
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: MultiplayerFuzzSeeds <corpus folder>\n");
        return 2;
    }
    gRoot = argv[1];
    PawnCommandSeeds();
    MissileSeeds();
    UpstreamSeeds();
    return 0;
}
