// The engine a demo plays in for the demo fuzz targets and their seed
// writer: a world with a bare graphics device and a view whose scene draws
// what the writer marks, the sample model in ../Data/Models, the scripts a
// demo calls as small stand-ins, and "../Recordings/" beside the working
// folder (a private folder of the process).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Fuzz/FuzzSupport.h"
#include "Fuzz/FuzzWorld.h"
#include "Net/DemoRecording2.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "Tools/ModelBuilder/SampleModel.h"

namespace demofuzz
{
constexpr char kScripts[] = R"(
IW_VERSION = "1.0"
IW_NETVERSION = "1"
CONSOLE.AddMessage = function(t) end
function Game_DemoGetMapName() return "DM_Sacred" end
function Game_DemoLoadLevel(name) end
Game = { }
function Game:RecordPlayers() CONSOLE.DemoRecordPlayer(0, 0, 0) end
function Game:NewLevel() end
function Game:OnSwitchToState() end
KMENU = { Activate = function() end }
WORLD.Release = function() end
function GlobalAIDisable() end
Hud = { }
Player = { }
Cfg = { AmbientVolume = 50, MusicVolume = 50 }
TextureFlags = { NoLOD = 1, NoMipMaps = 2 }
MATERIAL = { Create = function() return 1 end, Release = function() end }
)";

inline View*& TheView()
{
    static View* view = nullptr;
    return view;
}

// Made once a process; the working folder becomes <work>/Bin.
inline void Setup()
{
    static bool done = [] {
        const std::string bin = fuzz::WorkFolder() + "/Bin";
        std::filesystem::create_directories(bin);
        if (chdir(bin.c_str()) != 0)
            std::abort();
        std::filesystem::create_directories("../Recordings");
        std::filesystem::create_directories("../Data/Models");
        if (!SampleModel::Write("../Data/Models"))
            std::abort();
        if (!GScript.Init())
            std::abort();
        GScript.DoBuffer(kScripts, "demo fuzz scripts");
        fuzzworld::MakeEngineWorld();
        View* view = new View;
        view->scene = new SceneRender(&view->MainViewport);
        view->scene->frameStamp = 1;
        GEngine->graphics->activeView = view;
        TheView() = view;
        gDemoRec = new DemoRecording2;
        return true;
    }();
    (void)done;
}

// Every entity goes, so that each input starts from the same world.
inline void ClearWorld()
{
    World* w = GEngine->world;
    w->DeleteDelayedEntities();
    for (int i = 1; i < w->entities.count; ++i)
        if (Entity* e = w->entities.data[i])
        {
            e->UnregisterAllChildren(-1);
            if (e->parent)
                e->parent->UnregisterChild(e);
            w->DeleteEntity(e);
        }
    w->DeleteDelayedEntities();
    w->entities.count = w->entities.count > 1 ? 1 : w->entities.count;
}
} // namespace demofuzz
