// Demo recording and playback in an engine with a world, a bare graphics
// device and a view whose scene the tests mark as drawn; the clock is a
// counter the tests move, and the console's messages are collected by the
// scripts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Audio/MilesEngine.h"
#include "Core/Files/GFile.h"
#include "Entities/Light.h"
#include "Entities/Models/Model.h"
#include "Menu/KilnMenu.h"
#include "Net/DemoRecording2.h"
#include "Platform/Clock/PlatformClock.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "Support/NullRenderDevice.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// Returns a reference to one function-local counter in milliseconds, so the clock callbacks and
// Frame move the same value. Nothing sets it back between tests: time runs on from test to test in
// one process, and a test may rely only on differences.
uint32_t& Now()
{
    static uint32_t now = 500000;
    return now;
}

ClockSource const& TestClock()
{
    // The first two callbacks must agree: the counter times 1000000 against a rate of 1000000000
    // gives 500000 ms as 500 s. The cast to int64_t comes before the multiplication because that
    // product does not fit 32 bits. The last callback moves the counter instead of waiting, so a
    // sleep ends at once and still takes its time on the clock. Static storage keeps the pointer
    // given to SetClockSource valid until TearDown replaces it.
    static ClockSource const source = {
        [](int64_t* v) {
            *v = int64_t(Now()) * 1000000;
            return true;
        },
        [] { return int64_t(1000000000); },
        [] { return Now(); },
        [](uint32_t ms) { Now() += ms; },
    };
    return source;
}

// Appends the value lowest byte first, whatever the byte order of the host: 1400, which is 0x578,
// becomes 78 05 00 00.
void U32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
// Writes the float's bit pattern, not its rounded value: 1.0f has the bits 0x3F800000 and becomes
// 00 00 80 3F. The memcpy reads those bits without breaking the aliasing rules.
void F32(Bytes& b, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(b, v);
}

// The scripts a demo calls, as small stand-ins of a game's.
constexpr char kScripts[] = R"(
IW_VERSION = "1.0.7"
IW_NETVERSION = "net-3"
messages = {}
CONSOLE.AddMessage = function(t) table.insert(messages, t) end
level = "DM_Test"
loads = {}
function Game_DemoGetMapName() return level end
function Game_DemoLoadLevel(name) table.insert(loads, name) end
Game = { }
views = 0
function Game:RecordPlayers() views = views + 1 CONSOLE.DemoRecordPlayer(0, 0, 0) end
function Game:NewLevel() menuScene = (menuScene or 0) + 1 end
KMENU = { Activate = function(on) menuOn = on end }
WORLD.Release = function() end
function GlobalAIDisable() aiOff = true end
Hud = { }
Player = { }
Cfg = { AmbientVolume = 40, MusicVolume = 50 }
function Game:OnSwitchToState() end
)";

// Builds the engine anew for each test. A test either records through Frame and plays the result
// back, or lays out a file byte by byte with Head, Level and QuietStep, stores it with WriteFile
// and plays that. Engine, scripts, clock and recorder are globals, so SetUp and TearDown must
// leave nothing behind for the next test.
class DemoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine reads the staged sample model and writes recordings
        // relative to the working folder: the tests run in the build's
        // Tests folder wherever the program was started.
        std::error_code ec;
        // Kept before the folder changes, so that TearDown can go back to it.
        savedDir = std::filesystem::current_path(ec);
        std::filesystem::current_path(GH_TEST_BINARY_DIR "/Tests", ec);
        EXPECT_FALSE(ec) << "cannot enter " << GH_TEST_BINARY_DIR "/Tests: " << ec.message();
        SetClockSource(&TestClock());
        // Comes before the scripts because kScripts assigns into CONSOLE and WORLD without
        // creating them. ASSERT leaves SetUp when the script engine fails, before anything is
        // built on it.
        ASSERT_TRUE(GScript.Init());
        GScript.DoBuffer(kScripts, "demo test scripts");
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        GEngine->world = new World;
        view = new View;
        view->scene = new SceneRender(&view->MainViewport);
        // Frame counts on from this stamp. An entity is marked as drawn when its visibleFrame
        // equals the scene's current stamp.
        view->scene->frameStamp = 10;
        GEngine->graphics->activeView = view;
        // The process id keeps test programs that run at the same time from writing each other's
        // file. A name such as t4321 also satisfies the letters and digits that the recorder asks
        // of a name.
        name = "t" + std::to_string(getpid());
        demo = new DemoRecording2;
        // Both pointers name one object. Tests use demo, the console functions work on gDemoRec,
        // and TearDown deletes through gDemoRec only.
        gDemoRec = demo;
    }

    void TearDown() override
    {
        // Deleted through the global because a test may have dropped the fixture's recorder and
        // let the scripts make another. It goes first, while the world and the view still exist.
        delete gDemoRec;
        gDemoRec = nullptr;
        delete GEngine->world;
        GEngine->world = nullptr;
        // Cleared before the view is deleted, so the graphics device does not hold a dangling
        // pointer while it is torn down itself.
        GEngine->graphics->activeView = nullptr;
        delete view;
        delete GEngine->graphics;
        GEngine->graphics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        GScript.Release();
        SetClockSource(nullptr);
        std::error_code ec;
        // Path is relative to the Tests folder, so the file must go before the working folder is
        // restored. A test that wrote no file is fine: removing a missing path is no error here.
        std::filesystem::remove(Path(), ec);
        if (!savedDir.empty())
            std::filesystem::current_path(savedDir, ec);
    }

    // Has to name the same place the recorder uses for this name, seen from the Tests folder.
    std::string Path() const { return "../Recordings/" + name + ".iwd"; }
    // Looks the world up at each call because the playback tests delete GEngine->world and put a
    // new one there. A stored reference would dangle after that.
    World& W() { return *GEngine->world; }

    // One engine frame later by ms.
    void Frame(uint32_t ms)
    {
        // Time and stamp move before Update, so the recorder sees the new time and the entities of
        // this frame. With ms at 0 it is still a frame of its own, which is enough to play a
        // record that has no delay.
        Now() += ms;
        ++view->scene->frameStamp;
        // Entities missing from this list keep an older stamp and so count as out of view. The
        // pointers are written through, so the list must be cleared after its world is deleted and
        // before the next frame.
        for (Entity* e : seen)
            e->visibleFrame = view->scene->frameStamp;
        demo->Update();
    }

    std::vector<std::string> Messages()
    {
        std::vector<std::string> out;
        // Read from the globals at each call, since tests replace the table to start a fresh list.
        // Script tables count from 1, hence the loop up to and including GetCount. The order is
        // oldest first, so back() is the latest message.
        ScriptObject m = GScript.Globals()["messages"];
        for (int i = 1; i <= m.GetCount(); ++i)
            out.push_back(m[i].GetString());
        return out;
    }

    Bytes FileBytes()
    {
        // A file that cannot be opened yields no bytes, so callers check the size before they
        // index into the result.
        std::ifstream in(Path(), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void WriteFile(Bytes const& b)
    {
        std::filesystem::create_directories("../Recordings");
        // Truncation matters where one test writes several files under the same name: a shorter
        // file must not keep the tail of a longer one.
        std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(b.data()), std::streamsize(b.size()));
    }

    // Header and the audio block of a silent engine.
    static Bytes Head(char const* version = "1.0.7", char const* net = "net-3")
    {
        // Two texts, each with its length in front and no terminator, then a zero word. With the
        // default arguments that is 4 + 5 + 4 + 5 + 4 = 22 bytes before the audio block.
        Bytes b;
        U32(b, uint32_t(std::strlen(version)));
        b.insert(b.end(), version, version + std::strlen(version));
        U32(b, uint32_t(std::strlen(net)));
        b.insert(b.end(), net, net + std::strlen(net));
        U32(b, 0);
        // The audio block is written by a real engine object rather than spelled out here, so
        // these files follow the engine's own format.
        MilesEngine silent(false);
        GMemFile f;
        // 64 bytes are only a start: the block outgrows them, so pointer and size are asked for
        // after SaveAudio and not before.
        f.OpenBlock(std::malloc(64), 0, 64, true);
        EXPECT_TRUE(silent.SaveAudio(&f));
        auto const* p = static_cast<uint8_t const*>(f.GetPtr());
        b.insert(b.end(), p, p + f.GetSize());
        return b;
    }
    static void Level(Bytes& b, char const* level)
    {
        // A level record is the kind byte 1, a length that counts the terminator, and the text
        // with it. DM_Test gives the length 8 and a record of 1 + 4 + 8 = 13 bytes.
        b.push_back(1);
        U32(b, uint32_t(std::strlen(level) + 1));
        b.insert(b.end(), level, level + std::strlen(level) + 1);
    }
    // A step without entities, the scoreboard hidden and no sound.
    static void QuietStep(Bytes& b, uint32_t delay)
    {
        // Offsets within the step that tests rely on: 0 the kind, 1 the delay, 5 the scoreboard, 6
        // the zoom, 7 the view record, 46 the entity count, 50 the deletion count, 54 the sound
        // block. Tests patch single bytes by these offsets, or cut 11 bytes to write their own
        // entities and 3 bytes to write their own sound.
        b.push_back(0);
        U32(b, delay);
        b.push_back(0);
        b.push_back(0);
        U32(b, 0xFFFFFFFFu);
        // The values 0 to 6 only fill the camera's place. The recording test compares the bytes
        // before and after them and leaves these out.
        for (int i = 0; i < 7; ++i)
            F32(b, float(i));
        b.push_back(0), b.push_back(0), b.push_back(0);
        F32(b, 0);
        U32(b, 0);
        U32(b, 0);
        // The sound block is a 1 followed by a 16-bit length, low byte first, here 0.
        b.push_back(1), b.push_back(0), b.push_back(0);
    }

    // Plays until the recorder is idle, a frame of `ms` at a time (bounded).
    int PlayOut(uint32_t ms)
    {
        int frames = 0;
        // The limit turns a playback that does not end into a failed check instead of a hang. With
        // ms at 0 the clock stands still, so only a time demo or steps of delay 0 get through to
        // the end.
        while (demo->IsPlaying() && frames < 100000)
        {
            Frame(ms);
            ++frames;
        }
        return frames;
    }

    View* view = nullptr;
    // The same object as gDemoRec and not a second owner: TearDown does not delete it through this
    // pointer.
    DemoRecording2* demo = nullptr;
    std::string name;
    std::filesystem::path savedDir;
    // Entities that Frame marks as drawn. They belong to the world, not to this list.
    std::vector<Entity*> seen;
};

// Checks both the pace of recording and the bytes written. A step is due once 40 ms have passed
// since the previous one, and its delay is the time that really passed: the frames of 20 and 30 ms
// make one step of delay 50.
TEST_F(DemoTest, AQuietRecordingIsTheHeaderTheAudioBlockALevelAndStepsOf57Bytes)
{
    demo->StartRecording(name.c_str());
    ASSERT_TRUE(demo->IsRecording());
    Frame(0);  // the step clock starts
    Frame(39); // below 40 ms: nothing
    Frame(1);  // the first step: after its level change, delay 0
    Frame(45);
    Frame(20);
    Frame(30); // 50 ms since the previous step
    demo->Stop();
    EXPECT_EQ(3, GScript.Globals()["views"].GetInt());

    const Bytes head = Head();
    Bytes expected = head;
    Level(expected, "DM_Test");
    const size_t stepAt = expected.size();
    QuietStep(expected, 0);
    EXPECT_EQ(57u, expected.size() - stepAt) << "the layout a quiet step has";
    QuietStep(expected, 45);
    QuietStep(expected, 50);
    const Bytes file = FileBytes();
    // Must stop the test on a mismatch, because the comparisons below index into the file by the
    // expected offsets.
    ASSERT_EQ(expected.size(), file.size()) << "three steps after the level";
    // The header (the versions and 0) and the level change as laid out; the
    // audio block is the engine's (130 bytes when empty).
    EXPECT_EQ(Bytes(head.begin(), head.begin() + 22), Bytes(file.begin(), file.begin() + 22));
    EXPECT_EQ(Bytes(expected.begin() + std::ptrdiff_t(head.size()), expected.begin() + std::ptrdiff_t(stepAt)),
              Bytes(file.begin() + std::ptrdiff_t(head.size()), file.begin() + std::ptrdiff_t(stepAt)));
    const uint32_t delays[] = {0, 45, 50};
    for (int k = 0; k < 3; ++k)
    {
        // Step k starts 57 bytes after the one before it, so the third begins at stepAt + 114. The
        // delay is copied out with memcpy because this offset need not be aligned.
        const size_t at = stepAt + size_t(k) * 57;
        EXPECT_EQ(0, file[at]) << k;
        uint32_t delay = 0;
        std::memcpy(&delay, &file[at + 1], 4);
        EXPECT_EQ(delays[k], delay) << k;
        EXPECT_EQ((Bytes{0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), Bytes(file.begin() + std::ptrdiff_t(at + 5),
                                                             file.begin() + std::ptrdiff_t(at + 11)))
            << "no scoreboard, no zoom, then the camera's view record";
        EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}),
                  Bytes(file.begin() + std::ptrdiff_t(at + 46), file.begin() + std::ptrdiff_t(at + 57)))
            << "no entities, none left, an empty sound block";
    }
}

// Four steps show the doll at x 4, then 5, then gone, then at 6. Playback in a new world has to
// follow the same course, which covers a full entry, a change entry, a deletion and a second full
// entry for one slot.
TEST_F(DemoTest, EntitiesRoundTripWithTheirChangesAndLeavingTheViewListsThemForDeletion)
{
    Light* lamp = static_cast<Light*>(W().CreateEntity(EntityKindLight, "", "lamp", 1, false, -1));
    ASSERT_NE(nullptr, lamp);
    W().AddEntity(lamp);
    lamp->SetPosition(Vector(1, 2, 3));
    Model* doll = static_cast<Model*>(W().CreateEntity(EntityKindModel, "sample_chain", "doll", 1, false, -1));
    ASSERT_NE(nullptr, doll);
    W().AddEntity(doll);
    doll->SetPosition(Vector(4, 0, 4));
    Model* box = static_cast<Model*>(W().CreateEntity(EntityKindModel, "sample_chain", "pawn", 1, false, -1));
    ASSERT_NE(nullptr, box);
    // The entity is made from the sample model and renamed afterwards, so the recorder meets a
    // drawn model that differs from the doll in this name.
    box->ResourceName = String("player_box");
    W().AddEntity(box);
    // The lamp is left out on purpose: it has to reach the file without being marked as drawn.
    seen = {doll, box};
    // The ids are copied because the entities die with this world, while playback is expected to
    // fill the same slots in the next one.
    const int lampId = lamp->Id, dollId = doll->Id;

    demo->StartRecording(name.c_str());
    Frame(0);
    Frame(40);                          // both new, in full
    doll->SetPosition(Vector(5, 0, 4)); // changed
    Frame(40);
    seen.clear(); // the doll leaves the view
    Frame(40);
    seen = {doll}; // and comes back: written in full again
    doll->SetPosition(Vector(6, 1, 4));
    Frame(40);
    demo->Stop();

    // Playback into an empty world: the recorded slots are filled again.
    delete GEngine->world;
    GEngine->world = new World;
    seen.clear();
    // As the other tests show, the second argument receives the error text or is null, the third
    // asks for a time demo and the fourth for screenshots.
    ASSERT_TRUE(demo->StartPlaying(name.c_str(), nullptr, false, false));
    std::vector<Vector> dollAt;
    std::vector<bool> dollThere;
    for (int i = 0; i < 200 && demo->IsPlaying(); ++i)
    {
        const uint32_t before = demo->PlayedSteps();
        Frame(10);
        // Frames of 10 ms against delays of 40 ms leave several frames without a step, so the
        // world is sampled only when the step count has moved. The frame that ends playback is
        // left out.
        if (demo->IsPlaying() && demo->PlayedSteps() != before)
        {
            Entity* e = W().GetEntityByIndex(dollId);
            dollThere.push_back(e != nullptr);
            // A missing doll still adds a placeholder, so index 3 means the fourth step in both
            // lists.
            dollAt.push_back(e ? e->GetPosition() : Vector(0, 0, 0));
            Entity* l = W().GetEntityByIndex(lampId);
            ASSERT_NE(nullptr, l) << "lights are always recorded";
            EXPECT_EQ(EntityKindLight, l->Kind);
            EXPECT_FLOAT_EQ(1.0f, l->GetPosition().x);
        }
    }
    EXPECT_FALSE(demo->IsPlaying()) << "the end of the file ends playback";
    // Also guards the lines below: the two lists grow together, so four entries here mean that
    // dollAt[3] exists.
    ASSERT_EQ((std::vector<bool>{true, true, false, true}), dollThere);
    EXPECT_FLOAT_EQ(4.0f, dollAt[0].x);
    EXPECT_FLOAT_EQ(5.0f, dollAt[1].x);
    EXPECT_FLOAT_EQ(6.0f, dollAt[3].x);
    EXPECT_FLOAT_EQ(1.0f, dollAt[3].y);
    EXPECT_EQ((std::vector<std::string>{"DM_Test"}),
              (std::vector<std::string>{GScript.Globals()["loads"][1].GetString()}));
    // Slots can be null where an entity was deleted or its index was not filled, so each is tested
    // before use.
    for (int i = 1; i < W().entities.count; ++i)
        if (Entity* e = W().entities.data[i])
        {
            EXPECT_NE(String("player_box"), e->ResourceName) << "player boxes never enter a recording";
        }
}

// Both decals are marked as drawn, so only the resource name separates the one that is recorded
// from the one that is not.
TEST_F(DemoTest, DecalsEnterOnlyInTheirFirstStepAndShadowsNever)
{
    Entity* hole = W().CreateEntity(EntityKindDecal, "hole", "mark", 1, false, -1);
    Entity* shadow = W().CreateEntity(EntityKindDecal, "shadow", "blob", 1, false, -1);
    ASSERT_NE(nullptr, hole);
    ASSERT_NE(nullptr, shadow);
    W().AddEntity(hole);
    W().AddEntity(shadow);
    hole->SetPosition(Vector(1, 0, 0));
    seen = {hole, shadow};
    const int holeId = hole->Id, shadowId = shadow->Id;
    demo->StartRecording(name.c_str());
    Frame(0);
    Frame(40);
    hole->SetPosition(Vector(2, 0, 0)); // not written again
    Frame(40);
    demo->Stop();

    delete GEngine->world;
    GEngine->world = new World;
    seen.clear();
    // A time demo plays a record in each frame whatever its delay, so PlayOut(0) reaches the end
    // without moving the clock.
    ASSERT_TRUE(demo->StartPlaying(name.c_str(), nullptr, true, false));
    PlayOut(0);
    Entity* back = W().GetEntityByIndex(holeId);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(EntityKindDecal, back->Kind);
    // The decal was moved to x 2 before the second step. Still finding 1 proves that only its
    // first step wrote it.
    EXPECT_FLOAT_EQ(1.0f, back->GetPosition().x);
    EXPECT_EQ(nullptr, W().GetEntityByIndex(shadowId));
}

TEST_F(DemoTest, ARecreatedEntityReplacesTheOccupantOfItsSlot)
{
    Model* doll = static_cast<Model*>(W().CreateEntity(EntityKindModel, "sample_chain", "doll", 1, false, -1));
    W().AddEntity(doll);
    seen = {doll};
    const int id = doll->Id;
    demo->StartRecording(name.c_str());
    Frame(0);
    Frame(40);
    demo->Stop();

    // Another entity holds the slot at playback.
    delete GEngine->world;
    GEngine->world = new World;
    seen.clear();
    // A new entity is appended at the end of the list, so padding with null slots up to the
    // recorded id makes the next AddEntity land exactly there. The ASSERT on the squatter's id
    // confirms it before playback starts.
    while (W().entities.count < id)
        W().entities.Add(nullptr);
    Entity* squatter = W().CreateEntity(EntityKindModel, "sample_chain", "other", 1, false, -1);
    W().AddEntity(squatter);
    ASSERT_EQ(id, squatter->Id);
    ASSERT_TRUE(demo->StartPlaying(name.c_str(), nullptr, false, false));
    PlayOut(10);
    Entity* e = W().GetEntityByIndex(id);
    ASSERT_NE(nullptr, e);
    // Both models use the same resource, so the name is what tells the recorded doll from the
    // occupant.
    EXPECT_STREQ("doll", e->GetName().AsChar());
    int holders = 0;
    for (int i = 1; i < W().entities.count; ++i)
        holders += W().entities.data[i] != nullptr;
    EXPECT_EQ(1, holders) << "the occupant was deleted, not left behind";
}

// What a played step shows of a model: its transform and bounds as the
// world has them, the submeshes drawn and the ambient blend.
struct ModelState
{
    Matrix world;
    BoundingBox box;
    std::vector<uint8_t> shown;
    float ambientBlend = 0;
};

// Copies by value, since the model changes with the next step and is deleted with its world before
// playback begins.
ModelState StateOf(Model const& m)
{
    ModelState s{m.WorldMatrix, m.WorldBox, {}, m.ambientBlend};
    for (int i = 0; i < m.submeshStates.count; ++i)
        s.shown.push_back(m.submeshStates[i].visible);
    return s;
}

// Compares floats exactly and not within a tolerance: a format or a recalculation that rounds a
// value would fail here. Comparing the visibility lists as a whole also catches a different number
// of submeshes.
void ExpectSame(ModelState const& recorded, ModelState const& played)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(recorded.world.m[r][c], played.world.m[r][c]) << "matrix " << r << "," << c;
    EXPECT_EQ(recorded.box.min.x, played.box.min.x);
    EXPECT_EQ(recorded.box.min.y, played.box.min.y);
    EXPECT_EQ(recorded.box.min.z, played.box.min.z);
    EXPECT_EQ(recorded.box.max.x, played.box.max.x);
    EXPECT_EQ(recorded.box.max.y, played.box.max.y);
    EXPECT_EQ(recorded.box.max.z, played.box.max.z);
    EXPECT_EQ(recorded.shown, played.shown);
    EXPECT_EQ(recorded.ambientBlend, played.ambientBlend);
}

// The walker covers each kind of change by itself or combined, while the other model stays put
// after the first step and must keep its state through steps that have nothing new to say about
// it.
TEST_F(DemoTest, EachPlayedStepShowsTheModelsAsTheRecordedStepHadThem)
{
    Model* walker = static_cast<Model*>(W().CreateEntity(EntityKindModel, "sample_chain", "walker", 1, false, -1));
    Model* still = static_cast<Model*>(W().CreateEntity(EntityKindModel, "sample_chain", "still", 1, false, -1));
    ASSERT_NE(nullptr, walker);
    ASSERT_NE(nullptr, still);
    W().AddEntity(walker);
    W().AddEntity(still);
    still->SetPosition(Vector(-3, 0, 2));
    seen = {walker, still};
    const int walkerId = walker->Id, stillId = still->Id;

    // Each step the walker moves and turns; on some it only turns, only
    // moves, grows, hides a submesh or changes its ambient blend.
    std::vector<std::pair<ModelState, ModelState>> recorded;
    demo->StartRecording(name.c_str());
    Frame(0);
    for (int step = 0; step < 8; ++step)
    {
        const float a = 0.3f * float(step + 1);
        // Cosine and sine of one angle keep the quaternion at unit length, so the turn adds no
        // scale of its own.
        const Quaternion turn(std::cos(a), 0.0f, std::sin(a), 0.0f);
        const Vector at(float(step), 0.5f * float(step % 3), 1.0f);
        // Step 3 leaves the position of step 2 in place and step 4 the rotation of step 3. A
        // playback that reset the part which did not change would show it here.
        if (step == 3)
            walker->SetRotation(turn);
        else if (step == 4)
            walker->SetPosition(at);
        else
            walker->SetPositionAndRotation(at, turn);
        if (step == 5)
            walker->SetScale(1.5f);
        if (step == 6 && walker->submeshStates.count > 0)
            walker->submeshStates[0].visible = 0;
        if (step == 7)
            walker->ambientBlend = 0.25f;
        Frame(40);
        // Taken after the frame that wrote the step and before the next change, so entry n holds
        // the model as step n recorded it.
        recorded.push_back({StateOf(*walker), StateOf(*still)});
    }
    demo->Stop();

    delete GEngine->world;
    GEngine->world = new World;
    seen.clear();
    ASSERT_TRUE(demo->StartPlaying(name.c_str(), nullptr, false, false));
    size_t played = 0;
    for (int i = 0; i < 400 && demo->IsPlaying(); ++i)
    {
        const uint32_t before = demo->PlayedSteps();
        Frame(10);
        if (!demo->IsPlaying() || demo->PlayedSteps() == before)
            continue;
        SCOPED_TRACE("step " + std::to_string(played));
        // Stops the test if playback makes more steps than were recorded, before the list is read
        // past its end.
        ASSERT_LT(played, recorded.size());
        Model* w = static_cast<Model*>(W().GetEntityByIndex(walkerId));
        Model* s = static_cast<Model*>(W().GetEntityByIndex(stillId));
        ASSERT_NE(nullptr, w);
        ASSERT_NE(nullptr, s);
        ExpectSame(recorded[played].first, StateOf(*w));
        ExpectSame(recorded[played].second, StateOf(*s));
        ++played;
    }
    // Catches the opposite case, a playback that ends early and so compares fewer than the eight
    // steps.
    EXPECT_EQ(recorded.size(), played);
}

TEST_F(DemoTest, PlaybackKeepsTheRecordedPaceScaledByTheSpeed)
{
    Bytes b = Head();
    Level(b, "DM_Test");
    QuietStep(b, 0);
    QuietStep(b, 100);
    QuietStep(b, 100);
    WriteFile(b);
    ASSERT_TRUE(demo->StartPlaying(name.c_str(), nullptr, false, false));
    Frame(0); // the level
    Frame(0); // the first step, delay 0
    EXPECT_EQ(1u, demo->PlayedSteps());
    Frame(99);
    EXPECT_EQ(1u, demo->PlayedSteps()) << "99 ms of a 100 ms delay";
    Frame(1);
    EXPECT_EQ(2u, demo->PlayedSteps());

    // Speeds outside 0.5 to 4 are refused rather than clamped: after 0.4 and 4.5 the speed is
    // still 1. The two limits themselves are accepted below.
    for (float s : {0.4f, 4.5f})
    {
        demo->SetSpeed(s);
        EXPECT_FLOAT_EQ(1.0f, demo->GetSpeed()) << s;
    }
    demo->SetSpeed(4);
    EXPECT_FLOAT_EQ(4.0f, demo->GetSpeed());
    demo->SetSpeed(0.5f);
    EXPECT_FLOAT_EQ(0.5f, demo->GetSpeed());
    demo->SetSpeed(2);
    // Time is scaled before it is held against the delay: 49 ms at speed 2 count as 98 and fall
    // short of 100, one more millisecond makes 100 and the step plays.
    Frame(49);
    EXPECT_EQ(2u, demo->PlayedSteps()) << "at speed 2, 49 ms is 98";
    Frame(1);
    EXPECT_EQ(3u, demo->PlayedSteps()) << "at speed 2 a delay of 100 plays after 50 ms";
}

TEST_F(DemoTest, ATimeDemoPlaysAStepAFrameAndReportsItsRateFromThePlaybacksStart)
{
    Bytes b = Head();
    Level(b, "DM_Test");
    for (int i = 0; i < 500; ++i)
    {
        if (i == 250)
            Level(b, "DM_Test"); // a level change does not restart the count
        // The condition groups as (i == 0 or i == 250), so the first step after each level record
        // has delay 0 and the others 1000. Playing them at their delays would take hundreds of
        // seconds on the test clock.
        QuietStep(b, i == 0 || i == 250 ? 0 : 1000);
    }
    WriteFile(b);
    // The expected rate comes from the frames below: the first one starts the count, the next 250
    // take 4 ms each, the second half none and the last frame 1000 ms. That is 2000 ms for 500
    // steps, or 250 a second.
    ASSERT_TRUE(demo->StartPlaying(name.c_str(), nullptr, true, false));
    // A record a frame whatever the delays: two level changes and 500
    // steps in 502 frames, then the end of the file 1000 ms later stops it.
    // The clock counts from the playback's first frame, not from the last
    // level change or step of delay 0.
    // The first half takes 1000 ms, the second none.
    for (int i = 0; i < 251; ++i)
        Frame(4);
    for (int i = 0; i < 251; ++i)
        Frame(0);
    // The last step has been played, but the end of the file is only met when the next frame tries
    // to read a record.
    EXPECT_TRUE(demo->IsPlaying());
    EXPECT_EQ(500u, demo->PlayedSteps());
    Frame(1000);
    EXPECT_FALSE(demo->IsPlaying());
    EXPECT_FLOAT_EQ(250.0f, demo->GetFPS());
    const auto m = Messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ("TimeDemo FPS: 250.00", m.back());
    EXPECT_EQ(1, GScript.Globals()["menuScene"].GetInt()) << "the menu scene comes back";
}

TEST_F(DemoTest, ATimeDemoOfNoTimeReportsZero)
{
    Bytes b = Head();
    Level(b, "DM_Test");
    QuietStep(b, 0);
    WriteFile(b);
    ASSERT_TRUE(demo->StartPlaying(name.c_str(), nullptr, true, false));
    PlayOut(0);
    // With no time elapsed the rate is reported as 0, not as the infinity that a plain division of
    // steps by seconds would give.
    EXPECT_EQ(0.0f, demo->GetFPS());
    EXPECT_EQ("TimeDemo FPS: 0.00", Messages().back());
}

// Runs one table of broken files through a single recorder, so each failure must also leave it
// able to start the next file.
TEST_F(DemoTest, DamagedFilesStopPlaybackWithAMessage)
{
    const Bytes head = Head();
    // Each body works on its own copy of a good header, so a case is wrong only where its body
    // makes it so.
    auto with = [&](std::function<void(Bytes&)> body) {
        Bytes b = head;
        body(b);
        return b;
    };
    struct Case
    {
        char const* what;
        Bytes file;
        // Faults in the header make StartPlaying return false. Faults in the records after it
        // appear while frames play, so the start succeeds and playback stops later.
        bool starts;
        char const* message; // a part of the last console message; null: none
    };
    Bytes longVersion;
    U32(longVersion, 1400);
    // All 1400 announced bytes are present, so the file is not short and only the limit on the
    // length can refuse it.
    longVersion.resize(4 + 1400, 'v');
    Bytes cutStep = with([](Bytes& b) {
        Level(b, "DM_Test");
        QuietStep(b, 0);
        // Leaves 37 of the step's 57 bytes, which ends the file among the seven floats of the view
        // record that occupy offsets 11 to 38.
        b.resize(b.size() - 20);
    });
    // The 20-byte header ends inside its closing zero word. A file that ends right after the audio
    // block is the one case with no message: the end of the file between two records is a normal
    // end.
    const std::vector<Case> cases = {
        {"an empty file", {}, false, "damaged"},
        {"a version text above 1399 bytes", longVersion, false, "damaged"},
        {"the header alone", Bytes(head.begin(), head.begin() + 20), false, "damaged"},
        {"another engine version", Head("0.9"), false, "This Ironwake version differs"},
        {"the end after the audio block", head, true, nullptr},
        {"a step cut short", cutStep, true, "view record is cut short"},
        {"a record of kind 7", with([](Bytes& b) { b.push_back(7); }), true, "unknown kind"},
        {"a level name longer than the file", with([](Bytes& b) { b.push_back(1), U32(b, 1000000); }), true,
         "level name"},
        {"a level outside the data tree", with([](Bytes& b) { Level(b, "../../etc"); }), true, "level name"},
        {"a level name that is script text", with([](Bytes& b) { Level(b, "x'); os.exit(3) --"); }), true,
         "level name"},
        {"an entity count beyond the file", with([](Bytes& b) {
             QuietStep(b, 0);
             // Removes the entity count, the deletion count and the sound block, 4 + 4 + 3 bytes,
             // so the lines that follow write a tail of their own. The cases below use the same
             // cut.
             b.resize(b.size() - 11);
             U32(b, 0x7FFFFFFF);
         }),
         true, "entity count"},
        {"an entity index above 65534", with([](Bytes& b) {
             QuietStep(b, 0);
             b.resize(b.size() - 11);
             U32(b, 1);
             // 65535 is the first index past the limit. The rest of the entry and the step's tail
             // are complete, so the index is the only thing to object to.
             U32(b, 65535), b.push_back(4), b.push_back(0), b.push_back(1);
             U32(b, 0), U32(b, 0), b.push_back(1), b.push_back(0), b.push_back(0);
         }),
         true, "index"},
        {"a kind the world cannot make", with([](Bytes& b) {
             QuietStep(b, 0);
             b.resize(b.size() - 11);
             U32(b, 1);
             U32(b, 5), b.push_back(7), b.push_back(1), b.push_back(1);
             b.push_back(2), b.push_back('f'), b.push_back('x'), b.push_back(0);
             F32(b, 1), U32(b, 0), F32(b, 0), F32(b, 0), U32(b, 1);
             U32(b, 0), U32(b, 0), b.push_back(1), b.push_back(0), b.push_back(0);
         }),
         true, "volume"},
        {"a resource outside the data tree", with([](Bytes& b) {
             QuietStep(b, 0);
             b.resize(b.size() - 11);
             U32(b, 1);
             U32(b, 5), b.push_back(4), b.push_back(1), b.push_back(1);
             // This length leaves out the terminator, unlike that of a level name: 6 for the text,
             // and the zero byte follows separately.
             b.push_back(6);
             for (char c : std::string("/a/b/c"))
                 b.push_back(uint8_t(c));
             b.push_back(0);
             F32(b, 1), U32(b, 0), F32(b, 0), F32(b, 0), U32(b, 1);
             U32(b, 0), U32(b, 0), b.push_back(1), b.push_back(0), b.push_back(0);
         }),
         true, "outside the data tree"},
        {"a change record longer than the file", with([](Bytes& b) {
             QuietStep(b, 0);
             b.resize(b.size() - 11);
             U32(b, 1);
             U32(b, 5), b.push_back(4), b.push_back(0), b.push_back(1);
             // Announces 100000 bytes and then ends the file, so the length has to be checked
             // against what is left before any of it is read.
             U32(b, 100000);
         }),
         true, "change record"},
        {"a scoreboard this game cannot show", with([&head](Bytes& b) {
             QuietStep(b, 0);
             // This file has no level record, so the step starts right after the header and offset
             // 5 is its scoreboard byte.
             b[head.size() + 5] = 1;
         }),
         true, "scoreboard"},
        {"a sound message above 1300 bytes", with([](Bytes& b) {
             QuietStep(b, 0);
             b.resize(b.size() - 3);
             // The length bytes 15 05 mean 0x0515, which is 1301, one above the limit. As many
             // bytes follow, so the block is complete and only the limit can refuse it.
             b.push_back(1), b.push_back(0x15), b.push_back(0x05);
             b.resize(b.size() + 1301, 0);
         }),
         true, "sound block"},
    };
    for (Case const& c : cases)
    {
        // Empties the messages and the menu count, so the checks below see this case alone.
        GScript.DoString("messages = {} menuScene = 0");
        WriteFile(c.file);
        String error;
        const bool started = demo->StartPlaying(name.c_str(), &error, false, false);
        EXPECT_EQ(c.starts, started) << c.what;
        // Does nothing for a file that was refused, since the recorder is not playing then.
        PlayOut(100);
        EXPECT_FALSE(demo->IsPlaying()) << c.what;
        const auto m = Messages();
        if (c.message)
        {
            ASSERT_FALSE(m.empty()) << c.what;
            EXPECT_NE(std::string::npos, m.back().find(c.message)) << c.what << ": " << m.back();
        }
        else
        {
            EXPECT_TRUE(m.empty()) << c.what;
        }
        // A playback that did start has to bring the menu scene back exactly once, whether it
        // ended on damage or at the end of the file.
        if (started)
        {
            EXPECT_EQ(1, GScript.Globals()["menuScene"].GetInt()) << c.what << ": the menu scene is back";
        }
    }
}

TEST_F(DemoTest, StartFailuresAndNames)
{
    // A missing file.
    EXPECT_FALSE(demo->StartPlaying(name.c_str(), nullptr, false, false));
    EXPECT_EQ("Couldn't open a recording file! Not playing.", Messages().back());
    // Another engine version: the text and false; another net version plays.
    WriteFile(Head("2.0"));
    String error;
    EXPECT_FALSE(demo->StartPlaying(name.c_str(), &error, false, false));
    // The caller's text ends in a line break, while the console gets the same words without it.
    EXPECT_STREQ("Ironwake can't play this recording. This Ironwake version differs from the one that it was "
                 "recorded in.\n",
                 error.AsChar());
    EXPECT_EQ("Ironwake can't play this recording. This Ironwake version differs from the one that it was recorded "
              "in.",
              Messages().back());
    WriteFile(Head("1.0.7", "net-9"));
    EXPECT_TRUE(demo->StartPlaying(name.c_str(), nullptr, false, false));
    // Returns the recorder to idle, which the checks on refused names below depend on.
    demo->Stop();

    // Names never leave the recordings folder.
    for (char const* bad : {"", "../x", "a/b", "a\\b", "/tmp/x", "..", "a.b", "with space",
                            "abcdefghijklmnopqrstuvwxyz0123456"})
    {
        GScript.DoString("messages = {}");
        demo->StartRecording(bad);
        EXPECT_TRUE(demo->IsIdle()) << bad;
        EXPECT_FALSE(demo->StartPlaying(bad, nullptr, false, false)) << bad;
        const auto m = Messages();
        // One message comes from the refused recording and one from the refused playback. The
        // exact count also makes reading m[0] valid.
        ASSERT_EQ(2u, m.size()) << bad;
        EXPECT_NE(std::string::npos, m[0].find("letters, digits")) << bad;
    }
    // This is the path an empty name would give if it were not refused.
    EXPECT_FALSE(std::filesystem::exists("../Recordings/.iwd"));
    // The last name has 32 characters and is accepted. The one with 33 in the list above is
    // refused.
    for (char const* good : {"a", "Demo_1-b", "abcdefghijklmnopqrstuvwxyz012345"})
        EXPECT_TRUE(DemoRecording2::IsValidName(good)) << good;
}

TEST_F(DemoTest, AFailedWriteStopsTheRecordingNamingTheFile)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    std::filesystem::create_directories("../Recordings");
    std::error_code ec;
    std::filesystem::remove(Path(), ec);
    // Writes to /dev/full fail for lack of space although opening it works, so the error comes up
    // during the recording. An old file has to go first, as a link cannot be made over an existing
    // path. TearDown's remove takes away the link and not the device.
    std::filesystem::create_symlink("/dev/full", Path(), ec);
    ASSERT_FALSE(ec) << ec.message();
    demo->StartRecording(name.c_str());
    // Buffered output can hide the failure for a while. Up to 400 frames give some 22 KB of quiet
    // steps to bring it out, and the limit ends the loop if no error ever shows.
    for (int i = 0; i < 400 && demo->IsRecording(); ++i)
        Frame(40);
    EXPECT_TRUE(demo->IsIdle());
    const auto m = Messages();
    ASSERT_FALSE(m.empty());
    EXPECT_NE(std::string::npos, m.back().find("../Recordings/" + name + ".iwd")) << m.back();
}

// A device whose screenshots are files of a fixed size, or fail from one
// picture on.
struct ShotDevice : NullRenderDevice
{
    int32_t SaveScreenshot(char const* path) override
    {
        // Only written pictures are counted. With failFrom at 2 the first two succeed, and since a
        // failure adds no path, each later call fails too.
        if (int(paths.size()) >= failFrom)
            return -1;
        paths.emplace_back(path);
        // The temporary stream is closed at the end of this statement, so the file has its full
        // size on disk before the call returns.
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return 0;
    }
    std::vector<std::string> paths;
    size_t bytes = 100;
    // Out of reach for these tests, so by default no picture fails.
    int failFrom = 1 << 30;
};

TEST_F(DemoTest, ScreenshotModeStopsAtItsBoundsAndThePlaybackGoesOn)
{
    struct Case
    {
        const char* what;
        uint32_t limit;
        uint64_t byteLimit;
        int failFrom;
        size_t shots;
        const char* message;
    };
    // Pictures are 100 bytes each. Under the limit of 250 two of them make 200 and a third is
    // still taken, which brings 300 and the stop, hence 3 pictures and 0 MB. With no bound reached
    // there is one picture for each of the 8 steps and none for the level record.
    const Case cases[] = {
        {"the picture count", 3, uint64_t(1) << 30, 1 << 30, 3, "Demo screenshots stopped after 3 pictures"},
        {"the bytes written", 10000, 250, 1 << 30, 3, "Demo screenshots stopped after 3 pictures (0 MB)"},
        {"a failed picture", 10000, uint64_t(1) << 30, 2, 2, "Couldn't write the demo screenshot"},
        {"no bound reached", 10000, uint64_t(1) << 30, 1 << 30, 8, nullptr},
    };
    Bytes b = Head();
    Level(b, "DM_Test");
    for (int i = 0; i < 8; ++i)
        QuietStep(b, 40);
    WriteFile(b);
    for (const Case& c : cases)
    {
        ShotDevice device;
        device.failFrom = c.failFrom;
        GEngine->graphics->device = &device;
        GScript.DoString("messages = {}");
        // Both limits are set for every case, because the recorder is shared and would otherwise
        // keep those of the case before.
        demo->screenshotLimit = c.limit;
        demo->screenshotByteLimit = c.byteLimit;
        ASSERT_TRUE(demo->StartPlaying(name.c_str(), nullptr, false, true)) << c.what;
        bool sawEight = false;
        while (demo->IsPlaying())
        {
            Frame(40);
            // Remembered while playback runs, so the check does not depend on what the step count
            // reads once it has stopped.
            sawEight = sawEight || demo->PlayedSteps() == 8;
        }
        // The device lives on this loop's stack, so the engine must let go of it before the
        // iteration ends.
        GEngine->graphics->device = nullptr;
        EXPECT_TRUE(sawEight) << c.what << ": every step is played";
        EXPECT_EQ(c.shots, device.paths.size()) << c.what;
        // Keeps the last message about screenshots and passes over others, so it stays empty when
        // no bound was reached.
        std::string said;
        for (const std::string& m : Messages())
            if (m.find("screenshot") != std::string::npos)
                said = m;
        if (c.message)
            EXPECT_NE(std::string::npos, said.find(c.message)) << c.what << ": " << said;
        else
            EXPECT_EQ("", said) << c.what;
        // TearDown removes the recording only, so the pictures are deleted here.
        for (const std::string& p : device.paths)
            std::filesystem::remove(p);
    }
}

// Frames with the menu active write no step and add nothing to the next delay, so a pause does not
// turn into a long wait at playback.
TEST_F(DemoTest, TheMenuTimeIsNotPartOfTheRecording)
{
    KilnMenu* menu = GEngine->graphics->menu;
    ASSERT_NE(nullptr, menu);
    demo->StartRecording(name.c_str());
    Frame(0);
    Frame(40);
    menu->Active = true;
    Frame(40);
    Frame(5000);
    menu->Active = false;
    // The first frame after the menu closes only starts the step clock again, so its 10 ms are not
    // counted. The following 40 ms make the second step, with a delay of 40 rather than 5090.
    Frame(10);
    Frame(40);
    demo->Stop();
    const Bytes file = FileBytes();
    // The second step's delay: 40 ms after the menu closed, not 5 s.
    const size_t first = Head().size() + 1 + 4 + 8;
    ASSERT_GE(file.size(), first + 2 * 57);
    uint32_t delay = 0;
    // Skips the level record, the whole first step and the kind byte of the second.
    std::memcpy(&delay, &file[first + 57 + 1], 4);
    EXPECT_EQ(40u, delay);
}

TEST_F(DemoTest, PlayerViewsTurnThePitchAndKeepTheHeadingForYaw1000)
{
    // Lays out a step with a player's view in place of the camera's: the number 2, a 16-bit pitch,
    // the yaw, the position, health and armor, then the usual empty tail.
    auto playerStep = [](Bytes& b, uint16_t pitch, float yaw) {
        b.push_back(0);
        U32(b, 0);
        b.push_back(0), b.push_back(0);
        U32(b, 2);
        b.push_back(uint8_t(pitch)), b.push_back(uint8_t(pitch >> 8));
        F32(b, yaw);
        F32(b, 1), F32(b, 2), F32(b, 3);
        U32(b, 77), U32(b, 5);
        U32(b, 0), U32(b, 0), b.push_back(1), b.push_back(0), b.push_back(0);
    };
    Bytes b = Head();
    playerStep(b, 65535, 0.5f);
    playerStep(b, 32767 + 300, 1000.0f);
    WriteFile(b);
    ASSERT_TRUE(demo->StartPlaying(name.c_str(), nullptr, false, false));
    // No level record comes first in this file, so the first frame already plays a step.
    Frame(0);
    Camera& cam = view->camera;
    // The pitch is stored around 32767 in steps of 90/32768 degrees. 65535 gives 32768 * 90 /
    // 32768 = 90 degrees, which is limited to 80.
    EXPECT_FLOAT_EQ(80.0f, cam.Rotation.y) << "clamped";
    // The yaw is in radians and runs against the heading: 0.5 is about 28.65 degrees, and 180
    // minus that is about 151.35.
    const float heading = float(180.0 - 0.5 * 57.29577791868204);
    EXPECT_FLOAT_EQ(heading, cam.Rotation.x);
    EXPECT_FLOAT_EQ(3.0f, cam.Position.z);
    EXPECT_EQ(77, GScript.Globals()["Player"]["Health"].GetInt());
    EXPECT_EQ(5, GScript.Globals()["Player"]["Armor"].GetInt());
    Frame(0);
    EXPECT_FLOAT_EQ(heading, cam.Rotation.x) << "yaw 1000 keeps the heading";
    // 300 above the middle gives 300 * 90 / 32768, about 0.824 degrees. The small factor in the
    // expression is 1/32768.
    EXPECT_NEAR(300 * 90 * 3.0517578125e-05, cam.Rotation.y, 1e-5);
}

TEST_F(DemoTest, TheConsoleFunctionsDriveTheRecorderThroughTheScripts)
{
    delete gDemoRec;
    gDemoRec = nullptr;
    // Cleared with the global, since it named the object just deleted.
    demo = nullptr;
    GScript.DoString("fps = CONSOLE.DemoGetLastFPS() playing = CONSOLE.DemoIsPlaying()");
    EXPECT_TRUE(GScript.Globals()["fps"].IsNil()) << "nil without a recorder";
    EXPECT_FALSE(GScript.Globals()["playing"].GetBool());
    EXPECT_EQ(nullptr, gDemoRec) << "asking makes no recorder";

    // Passed as a script global, so the script texts below need not be put together from the name.
    GScript.SetGlobalString("demoName", name.c_str());
    GScript.DoString("CONSOLE.DemoRecord(demoName)");
    ASSERT_NE(nullptr, gDemoRec);
    // Takes over the recorder the script call made, so Frame and PlayOut drive that one. TearDown
    // deletes it through the global.
    demo = gDemoRec;
    EXPECT_TRUE(demo->IsRecording());
    Frame(0);
    for (int i = 0; i < 500; ++i)
        Frame(40);
    GScript.DoString("CONSOLE.DemoStop()");
    EXPECT_TRUE(demo->IsIdle());
    // RecordPlayer outside a step writes nothing.
    GScript.DoString("CONSOLE.DemoRecordPlayer(0, 0, 0)");

    GScript.DoString("CONSOLE.DemoPlay(demoName, true) playing = CONSOLE.DemoIsPlaying()");
    EXPECT_TRUE(GScript.Globals()["playing"].GetBool());
    // 501 frames of 4 ms for 500 steps and the level, one more for the end.
    PlayOut(4);
    GScript.DoString("fps = CONSOLE.DemoGetLastFPS() playing = CONSOLE.DemoIsPlaying()");
    EXPECT_FALSE(GScript.Globals()["playing"].GetBool());
    // The count starts at the first playback frame, so of 502 frames 501 are timed: 501 * 4 = 2004
    // ms for 500 steps, about 249.5 a second.
    EXPECT_NEAR(500.0 * 1000.0 / 2004.0, GScript.Globals()["fps"].GetFloat(), 1e-2);
}

// The texts run at every step (the recorder's player views, the player's
// zoom) are compiled once: each step still runs them as the scripts stand
// then, and a step whose script fails reports it again.
TEST_F(DemoTest, TheStepScriptsRunAsTheScriptsStandAtEachStep)
{
    // Collects script errors. The table is a global of its own that kScripts does not touch, so
    // its count carries through to the end of the test.
    GScript.DoBuffer("alerts = {} _ALERT = function(m) table.insert(alerts, m) end", "alerts");
    auto alerts = [] { return GScript.Globals()["alerts"].GetCount(); };
    auto views = [] { return GScript.Globals()["views"].GetInt(); };
    demo->StartRecording(name.c_str());
    ASSERT_TRUE(demo->IsRecording());
    Frame(0);
    Frame(40);
    EXPECT_EQ(1, views());
    GScript.DoBuffer("function Game:RecordPlayers() views = views + 10 CONSOLE.DemoRecordPlayer(0, 0, 0) end",
                     "the views counted by tens");
    Frame(40);
    // One call of the old function and one of the new make 1 + 10. A step that held on to the
    // function it first found would give 2.
    EXPECT_EQ(11, views()) << "the function the step calls is looked up at each step";
    GScript.DoBuffer("function Game:RecordPlayers() error('no players here') end", "a failing view");
    Frame(40);
    Frame(40);
    ASSERT_EQ(2, alerts()) << "each failing step is reported";
    for (int i = 1; i <= 2; ++i)
        EXPECT_NE(std::string::npos, std::string(GScript.Globals()["alerts"][i].GetString()).find("no players here"));
    GScript.DoBuffer("Game = nil", "no game");
    Frame(40);
    EXPECT_EQ(3, alerts()) << "a missing table is reported as the chunk's own error";
    // Script errors in a step are reported but do not stop the recording.
    EXPECT_TRUE(demo->IsRecording());
    demo->Stop();
    GScript.DoBuffer(kScripts, "demo test scripts"); // the game's table again

    // Playback: the zoom byte of each step sets the HUD's zoom, and makes or
    // releases its material as the scripts' functions stand.
    GScript.DoBuffer("made, released = 0, 0 TextureFlags = { NoLOD = 1, NoMipMaps = 2 } "
                     "MATERIAL = { Create = function() made = made + 1 return made end, "
                     "Release = function() released = released + 1 end }",
                     "materials");
    Bytes b = Head();
    Level(b, "DM_Test");
    const bool zooms[] = {true, true, false, true};
    for (bool z : zooms)
    {
        const size_t at = b.size();
        QuietStep(b, 0);
        // Offset 6 of a step is its zoom byte, patched in the quiet step just appended.
        b[at + 6] = z ? 1 : 0;
    }
    WriteFile(b);
    ASSERT_TRUE(demo->StartPlaying(name.c_str(), nullptr, true, false));
    Frame(0); // the level
    for (size_t i = 0; i < std::size(zooms); ++i)
    {
        // Swapped just before the last step, which zooms in again after the release and so has to
        // make a new material. It then adds 100 where the first function would add 1.
        if (i == 3)
            GScript.DoBuffer("MATERIAL.Create = function() made = made + 100 return made end", "costly materials");
        Frame(0);
        EXPECT_EQ(zooms[i], GScript.Globals()["Hud"]["_zoom"].GetBool()) << i;
    }
    // 1 from the first step and 100 from the last. The second step is zoomed already and makes
    // nothing, and the third is the only one that releases.
    EXPECT_EQ(101, GScript.Globals()["made"].GetInt()) << "made on the first zoom, again after its release";
    EXPECT_EQ(1, GScript.Globals()["released"].GetInt());
    // The three errors from the recording half are still in the table, so an unchanged count means
    // that playback added none.
    EXPECT_EQ(3, alerts()) << "no error in playback";
}
} // namespace
