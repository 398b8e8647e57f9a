// The main frame's level, object, script, data and walk-map commands. The
// level work is the scripts' (Game, GObjects); names go to them as values,
// and every result that can fail is reported.

#include "Editor/LevelCommands.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

#include <wx/filedlg.h>
#include <wx/menu.h>

#include "Audio/MilesEngine.h"
#include "Core/Files/GPack.h"
#include "Editor/Dialogs.h"
#include "Editor/Editor.h"
#include "Editor/EditorLua.h"
#include "Editor/LoadLevelDlg.h"
#include "Editor/MainFrame.h"
#include "Editor/ObjectFile.h"
#include "Editor/ObjectFiles.h"
#include "Editor/ObjectTrees.h"
#include "Editor/WalkMapCommands.h"
#include "Editor/WalkMapDialogs.h"
#include "Menu/KilnMenu.h"
#include "Navigation/Pathfinder.h"
#include "Navigation/Pathfinder2.h"
#include "Physics/PhysicsEngine.h"
#include "Platform/Files/PlatformFiles.h"
#include "Platform/Window/MessageBox.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
using namespace EditorLua;

// RunLevelCommand turns a command number into calls to the scripts, the trees and the dialogs, and
// gives numbers it has no case for to WalkMapCommand, where false means that neither knows the
// number. Loads and reloads share a pattern: previews go first, the scripts load the level, the
// trees are refreshed, and levelPaused and levelFresh are set, which later decide whether
// launching starts the level and whether 32929 saves. Walk-map commands work on the world's two
// pathfinders, and newWalkMap picks between them where both can do the job. AddLevelCommandMenus
// puts the command numbers into the menu bar.
World* TheWorld() { return GEngine ? GEngine->world : nullptr; }
// Called after dialogs and loads, which hold up the main loop for a while; does nothing without an
// engine.
void ResetTimer()
{
    if (GEngine)
        GEngine->ResetTimer();
}
void Output(std::string const& text) { RouteLogText((text + "\n").c_str()); }

PreviewDeleter gPreviewDeleter = nullptr;
// When SetLevelChooser sets this to null, command 133 asks for the level name in a plain value
// prompt instead.
LevelChooser gLevelChooser = RunLoadLevelDialog;

void DeletePreviews()
{
    if (gPreviewDeleter)
        gPreviewDeleter();
}

// This call is the one difference between reloading the scripts with the map (32963) and without
// it (32966), as the menu names them: the stored map name is emptied before the level loads.
void EmptyLoadedMapName()
{
    if (World* w = TheWorld())
        w->MapFileName = String("");
}

void RefreshAfterLoad()
{
    // The game-object tree too, so that it shows the loaded level's objects.
    if (CGameObjectsBar* g = GetGameObjectsBar())
        g->Refresh("", false);
    if (CTemplatesBar* t = GetTemplatesBar())
        t->AddCurrentLevelTemplates();
    if (CEntitiesBar* e = GetEntitiesBar())
        e->Refresh("", false);
    if (CGroupsBar* g = GetGroupsBar())
        g->Refresh("", false);
}

// The previews go and the stored map name is emptied before the scripts load the level; the trees
// are refreshed after it, when the new objects exist. The name is not tested here, as command 133
// does that before it calls.
void LoadLevelNamed(CMainFrame& frame, std::string const& name)
{
    DeletePreviews();
    if (GEngine)
        GEngine->SwitchToState(2);
    EmptyLoadedMapName();
    CallMethod("Game", "LoadLevel", {Arg::Str(name)});
    // A loaded level waits: command 32927 starts it if levelPaused holds, and 32929 saves only
    // while levelFresh holds.
    frame.levelPaused = frame.levelFresh = true;
    RefreshAfterLoad();
}

void ActivateLoadingScreen()
{
    if (GEngine && GEngine->graphics && GEngine->graphics->menu)
        GEngine->graphics->menu->loadingScreen.Activate(true, 0, String(""), false);
}

// Command 32964: the level's objects loaded again.
void ReloadLevelObjects(CMainFrame& frame)
{
    DeletePreviews();
    // Loads the same level again, so its name is taken first. The stored map name is left alone
    // here; StartLevelFromScripts empties it before it calls this.
    const std::string name = LevelName();
    ActivateLoadingScreen();
    CallMethod("Game", "LoadLevel", {Arg::Str(name)});
    if (CTemplatesBar* t = GetTemplatesBar())
        t->AddCurrentLevelTemplates();
    if (CEntitiesBar* e = GetEntitiesBar())
        e->Refresh("", false);
    if (CGroupsBar* g = GetGroupsBar())
        g->Refresh("", false);
    frame.levelPaused = frame.levelFresh = true;
    ResetTimer();
}

// Command 32966: the script host started again, then the level.
void ReloadLevelAndScripts(CMainFrame& frame)
{
    DeletePreviews();
    // Taken before the script host is closed, as both the choice of Game:Init and the load further
    // down need it.
    const std::string name = LevelName();
    ActivateLoadingScreen();
    // The steps from here on depend on their order. Game:Close must run while the old scripts are
    // alive; Release ends them and Init starts a new host.
    GScript.DoString("Game:Close()");
    GScript.Release();
    GScript.Init();
    // The new host knows none of the editor's functions, so they are registered before Loader.lua
    // runs.
    RegisterEditorScriptFunctions();
    GScript.DoFile("../Data/LScripts/Loader.lua", true);
    GScript.SetGlobalString("CfgFile", Editor().configFile.c_str());
    CallMethod("Editor", "OnMsg", {Arg::Str("OnEnableGroups"), Arg::Bool(frame.groupsEnabled)});
    // NoName is the name of a level without a project, and Game:Init is given true only for a
    // named level.
    if (name != "NoName")
        CallMethod("Game", "Init", {Arg::Bool(true)});
    else
        CallMethod("Game", "Init", {});
    GScript.DoString("PrecacheDisabled = %s", frame.dataCacheDisabled ? "true" : "false");
    if (GEngine && GEngine->sound)
        GEngine->sound->SetMasterVolumeLevel(frame.audioDisabled ? 0.0f : 1.0f);
    GScript.DoString("Editor.Enabled = true");
    CallMethod("Game", "LoadLevel", {Arg::Str(name)});
    GScript.DoString("Game.Active = false");
    // The switches again, with their current values.
    frame.waypointsShown = !frame.waypointsShown;
    // Command 131 flips waypointsShown, so the flag is turned round first: true becomes false
    // above and true again here, and the command does its other work with the right value.
    frame.RunCommand(131);
    // The frame's switches outlive the scripts, but the new scripts start without them. They are
    // therefore sent again after the load; groupsEnabled went out earlier, before Game:Init.
    CallMethod("Editor", "OnMsg", {Arg::Str("OnEnableAreas"), Arg::Bool(frame.editAreas)});
    CallMethod("Editor", "OnMsg", {Arg::Str("OnEnableAcousticEnvs"), Arg::Bool(frame.editAcoustics)});
    CallMethod("Editor", "OnMsg", {Arg::Str("OnEnableLights"), Arg::Bool(frame.editLights)});
    CallMethod("Editor", "OnMsg", {Arg::Str("OnEnableSounds"), Arg::Bool(frame.editSounds)});
    GScript.DoString("Editor.EditBillboardsAndDecals=%s", frame.editBillboards ? "true" : "false");
    CallMethod("Editor", "OnMsg", {Arg::Str("OnEnableBarriers"), Arg::Bool(frame.barriers)});
    if (CGameObjectsBar* g = GetGameObjectsBar())
        g->Refresh("", true);
    if (CTemplatesBar* t = GetTemplatesBar())
        t->AddCurrentLevelTemplates();
    if (CEntitiesBar* e = GetEntitiesBar())
        e->Refresh("", false);
    frame.levelPaused = frame.levelFresh = true;
    ResetTimer();
}

void SaveAllAs(CMainFrame& frame)
{
    RunSaveLevelDialog(&frame);
    ShowObjectInProperties("");
    if (CGameObjectsBar* g = GetGameObjectsBar())
        g->Refresh("", false);
}

// Each command's number prompt keeps its last value for the next use.
bool AskNumber(CMainFrame& frame, int command, char const* title, char const* label, double start, float& out)
{
    // The command number goes along so that each prompt can have its own kept value. Callers use
    // out only when the answer is true, so a cancelled prompt changes nothing.
    return AskCommandNumber(&frame, command, title, label, float(start), out);
}

// Saves the objects of the given classes, with one GObjects:Save call for each class in the order
// of the array. A level still named NoName has no project to save to, so a message is shown and no
// class is saved.
void NeedLevel(char const* classes[], int count)
{
    if (LevelName() == "NoName")
    {
        EditorMessageBox("You must first create project.", "", MessageBoxOk);
        return;
    }
    for (int i = 0; i < count; ++i)
        CallMethod("GObjects", "Save", {Arg::Str(classes[i])});
}

// Extract Game Data: every pack below the data folder, each result told.
void ExtractGameData()
{
    if (EditorMessageBox("Press 'OK' to start extract data (a few minutes)!", "Extract Game Data", MessageBoxOkCancel) !=
        MessageBoxAnswerOk)
        return;
    // Collects one line for each problem and is also the success flag: still empty at the end
    // means that all went well. A folder that cannot be made is noted, but the packs are still
    // tried.
    std::string failed;
    for (char const* folder : {"../Data/Textures", "../Data/Levels", "../Data/Maps"})
        if (!PlatformCreateDirectories(folder))
            failed += std::string("the folder ") + folder + " cannot be made\n";
    // Pairs of pack and target folder; the Maps and Textures packs come in threes that share a
    // folder. The closing message has the total of 7 written out, so it must change with this
    // table.
    static const char* const kPacks[][2] = {
        {"../Data/Levels.pak", "../Data/Levels"},     {"../Data/Maps.pak", "../Data/Maps"},
        {"../Data/Maps1.pak", "../Data/Maps"},        {"../Data/Maps2.pak", "../Data/Maps"},
        {"../Data/Textures.pak", "../Data/Textures"}, {"../Data/Textures1.pak", "../Data/Textures"},
        {"../Data/Textures2.pak", "../Data/Textures"},
    };
    int extracted = 0;
    for (auto const& pack : kPacks)
    {
        GPack::ExtractResult result;
        GPack::Extract(pack[0], pack[1], &result);
        // A pack that cannot be opened is noted and the loop goes on, so one absent pack does not
        // stop the rest.
        if (!result.opened)
        {
            Output(std::string("Extract Game Data: ") + pack[0] + " is not there or cannot be read");
            failed += std::string(pack[0]) + ": not read\n";
            continue;
        }
        ++extracted;
        Output(std::string("Extract Game Data: ") + pack[0] + ": " + std::to_string(result.written) + " written, " +
               std::to_string(result.failed) + " failed, " + std::to_string(result.refused) + " refused");
        // Failed and refused entries are added up: 2 failed and 1 refused give "3 entries not
        // written".
        if (result.failed || result.refused)
            failed += std::string(pack[0]) + ": " + std::to_string(result.failed + result.refused) + " entries not written\n";
    }
    if (failed.empty())
        EditorMessageBox("Successful", "Extract Game Data", MessageBoxOk);
    else
        EditorMessageBox(("Extracted " + std::to_string(extracted) + " of 7 packs; not everything was written:\n" + failed)
                             .c_str(),
                         "Extract Game Data", MessageBoxOk | MessageBoxIconWarning);
}

// ---------------------------------------------------------------- walk maps

wxString MapsFolder()
{
    char where[4096];
    // realpath needs an existing folder; without one the relative path is handed to the dialog.
    // The buffer has the 4096 bytes of PATH_MAX on Linux, the size realpath expects.
    if (realpath("../Data/Maps", where))
        return wxString::FromUTF8(where);
    return "../Data/Maps";
}

void WalkMapResult(char const* what, std::string const& path, bool ok)
{
    Output(std::string(what) + " " + path + (ok ? ": done" : ": FAILED"));
    if (!ok)
        EditorMessageBox((std::string(what) + " failed: " + path).c_str(), "Walk Map", MessageBoxOk | MessageBoxIconError);
}

// Loads a map and its floors into the pathfinder of the mode, or merges a map into the second
// pathfinder, the only one with a merge here. ignoreStored is the one difference between commands
// 149 and 228, the second of which the menu calls loading without portals.
void LoadMap(CMainFrame& frame, bool ignoreStored, bool merge)
{
    World* w = TheWorld();
    if (!w || (merge && !frame.newWalkMap))
        return;
    const bool second = frame.newWalkMap;
    wxFileDialog dialog(&frame, "Load Map", MapsFolder(), "",
                        second ? "New WalkMap Files (*.wps)|*.wps" : "WalkMap Files (*.wpm)|*.wpm",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK)
        return ResetTimer();
    const std::string path = dialog.GetPath().utf8_string();
    // The floors have a file of their own, with a name derived from the map's. They are loaded and
    // reported apart from the map, so a failed map does not keep the floors from being tried; a
    // merge leaves them out.
    const std::string floors = ObjectFiles::FloorsFileOf(path);
    if (merge)
        WalkMapResult("Merge map", path, w->pathfinder2.MergeContents(path.c_str(), 1.0f));
    else if (second)
    {
        WalkMapResult("Load map", path, w->pathfinder2.LoadContents(path.c_str(), 1.0f, ignoreStored));
        WalkMapResult("Load floors", floors, w->pathfinder2.LoadFloors(floors.c_str(), 1.0f));
    }
    else
    {
        WalkMapResult("Load map", path, w->pathfinder.LoadContents(path.c_str(), 1.0f, ignoreStored) != 0);
        WalkMapResult("Load floors", floors, w->pathfinder.LoadFloors(floors.c_str(), 1.0f) != 0);
    }
    ResetTimer();
}

void SaveMap(CMainFrame& frame)
{
    World* w = TheWorld();
    if (!w)
        return;
    const bool second = frame.newWalkMap;
    bool final = false;
    if (second)
        final = EditorMessageBox("Save as Final Build (generate set/portal structures)?", "Walk Map", MessageBoxYesNo) ==
                MessageBoxAnswerYes;
    wxFileDialog dialog(&frame, "Save Map", MapsFolder(), "",
                        second ? "New WalkMap Files (*.wps)|*.wps" : "WalkMap Files (*.wpm)|*.wpm",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return ResetTimer();
    std::string path = dialog.GetPath().utf8_string();
    const char* ext = second ? ".wps" : ".wpm";
    // Adds the extension when the path lacks it: level1 becomes level1.wpm. The length test comes
    // first because size() - 4 would wrap round for a shorter path. The comparison minds the case,
    // so a.WPM becomes a.WPM.wpm.
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ext) != 0)
        path += ext;
    // Made from the finished path, so that the floors file matches the map file actually written.
    const std::string floors = ObjectFiles::FloorsFileOf(path);
    if (second)
    {
        WalkMapResult("Save map", path, w->pathfinder2.SaveContents(path.c_str(), 1.0f, final));
        WalkMapResult("Save floors", floors, w->pathfinder2.SaveFloors(floors.c_str(), 1.0f));
    }
    else
    {
        WalkMapResult("Save map", path, w->pathfinder.SaveContents(path.c_str(), 1.0f) != 0);
        WalkMapResult("Save floors", floors, w->pathfinder.SaveFloors(floors.c_str(), 1.0f) != 0);
    }
    ResetTimer();
}

// The walk-map commands on the pathfinder of the mode; false for a number
// that is not one of them.
bool WalkMapCommand(CMainFrame& frame, int id)
{
    World* w = TheWorld();
    // Several commands below test W and do nothing while the waypoints are hidden, yet still
    // return true.
    const bool second = frame.newWalkMap, W = frame.waypointsShown, F = frame.floorsShown;
    View* view = CurrentView();
    Viewport* viewport = view ? &view->MainViewport : nullptr;
    const Vector eye = view ? view->camera.GetPosition() : Vector(0, 0, 0);
    float value = 0;
    switch (id)
    {
    case 149: LoadMap(frame, false, false); return true;
    case 228: LoadMap(frame, true, false); return true;
    case 32994: LoadMap(frame, false, true); return true;
    case 150: SaveMap(frame); return true;
    default: break;
    }
    // With no world nothing can be done, but the function must still say whether the number is one
    // of its own: 141 gives true and an unknown 5 gives false. A new command in the switch below
    // needs its number here as well.
    if (!w)
        return id == 32939 || id == 141 || id == 138 || id == 160 || id == 158 || id == 159 || id == 32807 ||
               id == 32808 || id == 139 || id == 32815 || id == 32814 || id == 32936 || id == 161 ||
               id == 162 || id == 140 || id == 144 || id == 164 || id == 166 || id == 163 || (id >= 32942 && id <= 32960);
    Pathfinder& p1 = w->pathfinder;
    Pathfinder2& p2 = w->pathfinder2;
    switch (id)
    {
    case 32939: p2.ImportFromOldPathfinder(); return true;
    case 141:
    case 138: WalkMap::SelectAll(*w, {W, F, second}, viewport, eye, id == 141); return true;
    case 160: second ? p2.Select_Invert() : p1.InvertSelection(); return true;
    case 158: second ? p2.Select_NotConnectedToAnything() : p1.SelectWaypointsNotConnectedToAnythingInCurrentRoom(); return true;
    case 159:
        if (AskNumber(frame, id, "Select Waypoints Outside of Current Zone", "P.Thickness", 10.0, value) && !second)
            p1.SelectWaypointsOutsideOfCurrentZone(value);
        return true;
    case 32807:
    case 32808:
        if (W)
            second ? p2.Select_OnSelectedFloors(id == 32807) : p1.SelectUnselectWaypointsOnSelectedFloors(id == 32807 ? 1 : 0);
        return true;
    case 139:
        if (W)
            second ? p2.Selected_ConnectDisconnect(-0.1f, FLT_MAX, 1, 0) : p1.ConnectSelected();
        return true;
    case 32815:
        if (W)
            second ? p2.Selected_ConnectDisconnect(1.0f, 0.0f, 0, 1) : p1.DisconnectSelected();
        return true;
    case 32814:
        if (W)
            second ? p2.Selected_Copy(Vector(0.5f, 0, 0)) : p1.CopySelected();
        return true;
    // 32818 is the walk-map prompts' (WalkMapDialogs.cpp).
    case 32936:
        // Done by the first pathfinder only. In the other mode nothing happens, and true still
        // tells the caller that the number was handled; 161 and 162 work alike.
        if (W && !second)
            p1.MoveSelectedToZoneTheyreIn();
        return true;
    case 161:
        if (!second)
            p1.SetSelectedAsForAllMonsters();
        return true;
    case 162:
        if (!second)
            p1.SetSelectedAsForSmallMonstersOnly();
        return true;
    case 140: second ? p2.PrepareFloors() : p1.PrepareFloors(); return true;
    // Two different jobs under one number: the second pathfinder builds its structures without a
    // question, while the first asks for a parameter and does nothing if the prompt is cancelled.
    case 144:
        if (second)
            p2.GenerateAutomaticStructures();
        else if (AskNumber(frame, id, "Prepare Portal Nodes:", "Param", 10.0, value))
            p1.PreparePortalNodes(value);
        return true;
    case 164:
        if (AskNumber(frame, id, "Scale Contents", "Scale", 1.0, value))
            second ? p2.ScaleContents(value) : p1.ScaleContents(value);
        return true;
    case 166:
        if (AskNumber(frame, id, "Level Waypoints with Floors", "Up Displ.", 0.1, value))
            p1.LevelWaypointsWithFloors(value);
        return true;
    case 163: p1.CleanStructures(); return true;
    default: break;
    }
    // What is left are the set commands, 32942 to 32960 without 32952. That one and the numbers
    // outside the range are not handled here, and false says so.
    if (id < 32942 || id > 32960 || id == 32952)
        return false;
    // The set commands work on the second pathfinder; in the other mode the number is accepted and
    // nothing is done.
    if (!second)
        return true;
    switch (id)
    {
    case 32942: p2.GetCurrentSetFromSelected(); break;
    case 32943: p2.MakeNewSetFromSelected(); break;
    case 32944: p2.ExpandCurrentSet(); break;
    case 32950: p2.ContractCurrentSet(); break;
    case 32945: p2.ValidateSets(); break;
    case 32946: p2.MergeSetsFromSelected(); break;
    case 32947: p2.Selected_MoveToCurrentSet(); break;
    case 32948: p2.Select_AllInSet(true, p2.currentSet); break;
    case 32949: p2.Select_AllInSet(false, p2.currentSet); break;
    case 32951: p2.ChangeViewLimits(true); break;
    case 32953: p2.ChangeViewLimits(false); break;
    case 32954: p2.ApplyUndo(); break;
    case 32956: p2.showDisabledSets = !p2.showDisabledSets; break;
    case 32957: p2.EnableSets(true); break;
    case 32958: p2.EnableSets(false); break;
    case 32955:
        Output("Recalculating automatic structures...");
        // Clearing comes first, so that the old structures are gone before the new ones are
        // generated.
        p2.ClearAutomaticStructures();
        p2.GenerateAutomaticStructures();
        Output("done.");
        break;
    case 32959:
        if (AskNumber(frame, id, "Merge Close Waypoints", "Below:", 0.01, value))
            p2.MergeWaypointsBelowDistance(value);
        break;
    case 32960: p2.RandomizeSets(); break;
    default: break;
    }
    return true;
}
} // namespace

// False in the first pathfinder's mode and without a world, whatever the flag holds. Command 32956
// flips the flag.
bool DisabledSetsShown(CMainFrame const& frame)
{
    World* w = TheWorld();
    return frame.newWalkMap && w && w->pathfinder2.showDisabledSets;
}

void SetPreviewDeleter(PreviewDeleter deleter) { gPreviewDeleter = deleter; }
void SetLevelChooser(LevelChooser chooser) { gLevelChooser = chooser; }

void StartLevelFromScripts(CMainFrame& frame)
{
    // Bit 24 of the word the render switches toggle: the view shows a
    // clear-only frame (the world hidden) until the menus show it again.
    if (View* v = CurrentView())
        v->Flags |= View::FlagSceneHidden;
    if (GEngine)
        GEngine->SwitchToState(2);
    // ReloadLevelObjects leaves the stored map name alone, so it is emptied here first. The reload
    // also marks the level paused, which is why StartLevel has to follow it.
    EmptyLoadedMapName();
    ReloadLevelObjects(frame);
    frame.StartLevel();
    CallMethod("Game", "SwitchPlayerToPhysics", {Arg::Bool(true)});
    ResetTimer();
}

// True means that the number was known, not that the work succeeded: a cancelled dialog, a refused
// name and a failed save return true too. WalkMapCommand is the only source of false.
bool RunLevelCommand(CMainFrame& frame, int id)
{
    switch (id)
    {
    case 57600:
        EmptyLoadedMapName();
        CallMethod("Game", "NewLevel", {Arg::Str("NoName")});
        {
            CSaveLevelDlg dialog(&frame, "Create New Project");
            dialog.ShowModal();
        }
        ResetTimer();
        ShowObjectInProperties("");
        if (CGameObjectsBar* g = GetGameObjectsBar())
            g->Refresh("", false);
        if (CGroupsBar* g = GetGroupsBar())
            g->Refresh("", false);
        return true;
    case 133:
    {
        std::string name;
        if (gLevelChooser)
            name = gLevelChooser(&frame);
        else
        {
            static CSetValueDlg* prompt = nullptr;
            if (!prompt)
                prompt = new CSetValueDlg(&frame, "Load Level");
            if (prompt->ShowModal() == wxID_OK)
                name = prompt->value;
            ResetTimer();
        }
        if (name.empty())
            return true;
        // The name is tested before the load begins, so a refused one leaves the present level
        // alone, as an empty one does.
        if (!ObjectFile::IsSafeName(name))
        {
            EditorMessageBox(("Not a level name: " + name).c_str(), "Load Level", MessageBoxOk);
            return true;
        }
        // Repaints the frame at once, because the load that follows blocks the event loop and the
        // area under the closed dialog would stay unpainted until it ends.
        frame.Update();
        LoadLevelNamed(frame, name);
        return true;
    }
    case 32964: ReloadLevelObjects(frame); return true;
    case 32963: EmptyLoadedMapName(); [[fallthrough]];
    case 32966: ReloadLevelAndScripts(frame); return true;
    case 32822:
        if (LevelName() != "NoName")
        {
            // Lev goes over as the scripts' global of that name, not as text. If the call did not
            // run, its error is shown. A level named NoName gets the save dialog instead.
            const Result r = CallMethod("GObjects", "SaveToCurrentLevel", {Arg::Glob("Lev")});
            if (!r.ran)
                EditorMessageBox(("The level was not saved: " + r.error).c_str(), "", MessageBoxOk | MessageBoxIconError);
        }
        else
            SaveAllAs(frame);
        return true;
    case 32929:
        // levelFresh is set by the load functions above; without it the command does nothing and
        // shows no message.
        if (!frame.levelFresh)
            return true;
        if (LevelName() != "NoName")
        {
            const Result r = CallMethod("Game", "SaveLevel", {Arg::Str(LevelName()), Arg::Bool(true)});
            if (!r.ran)
                EditorMessageBox(("The level was not saved: " + r.error).c_str(), "", MessageBoxOk | MessageBoxIconError);
        }
        else
            SaveAllAs(frame);
        return true;
    case 32928: SaveAllAs(frame); return true;
    case 57602:
        if (EditorMessageBox("Are you sure?", "Close Project", MessageBoxYesNo) != MessageBoxAnswerYes)
            return true;
        // Closing means putting a new NoName level in place of the old one, so a level is still
        // there afterwards. The panes are then told to select it, and both trees are refreshed by
        // force to drop the old objects.
        CallMethod("Game", "NewLevel", {Arg::Str("NoName"), Arg::Str(""), Arg::Str(""), Arg::Num(0.3)});
        CallMethod("Lev", "Apply", {});
        NotifyEditorPanes(EditorNotice::SelectObject, LevelName());
        if (CGameObjectsBar* g = GetGameObjectsBar())
            g->Refresh("", true);
        if (CGroupsBar* g = GetGroupsBar())
            g->Refresh("", true);
        return true;
    case 32927:
        // A level that is not paused is not started again, but the player is switched to physics
        // either way.
        if (frame.levelPaused)
            frame.StartLevel();
        CallMethod("Game", "SwitchPlayerToPhysics", {Arg::Bool(true)});
        return true;
    // Objects.
    case 206:
    {
        static CNewGameObjectDlg* dialog = nullptr;
        if (!dialog)
            dialog = new CNewGameObjectDlg(&frame);
        dialog->ShowModal();
        return true;
    }
    case 32988:
        if (CGameObjectsBar* g = GetGameObjectsBar())
            g->OnCommand(10);
        return true;
    case 32987:
        if (CGameObjectsBar* g = GetGameObjectsBar())
            g->OnCommand(8);
        return true;
    case 33020:
    case 33018: CallMethod("Editor", "MoveHere", {}); return true;
    case 191:
    {
        float factor = 1;
        // One factor is asked for and used for both classes, so lights and environments are scaled
        // alike. A cancel scales neither.
        if (AskNumber(frame, id, "Scale Lights", "Factor", 1.0, factor))
        {
            CallMethod("GObjects", "Rescale", {Arg::Num(factor), Arg::Str("CLight")});
            CallMethod("GObjects", "Rescale", {Arg::Num(factor), Arg::Str("CEnvironment")});
        }
        return true;
    }
    case 32937:
    {
        float factor = 1;
        if (AskNumber(frame, id, "Scale Items", "Factor", 1.0, factor))
            CallMethod("GObjects", "Rescale", {Arg::Num(factor), Arg::Str("CItem")});
        return true;
    }
    case 192:
    {
        char const* classes[] = {"CLight", "CEnvironment"};
        NeedLevel(classes, 2);
        return true;
    }
    case 194:
    case 196:
    case 212:
    {
        char const* classes[] = {id == 194 ? "CArea" : id == 196 ? "CItem" : "CSound"};
        NeedLevel(classes, 1);
        return true;
    }
    // Scripts and data.
    case 214: LaunchProcess({"scite", "tweak.ini"}, nullptr); return true;
    case 215: CallMethod("Tweak", "Load", {}); return true;
    case 32840:
        CallMethod("Game", "ReloadTemplates", {});
        if (CTemplatesBar* t = GetTemplatesBar())
            t->Refresh("../Data/LScripts/Templates");
        return true;
    case 32993: ExtractGameData(); return true;
    default: return WalkMapCommand(frame, id);
    }
}

void AddLevelCommandMenus(wxMenuBar* bar)
{
    auto menu = [bar](char const* title) {
        // A menu is found by its title; a title that the bar lacks gives null, and its whole block
        // is skipped.
        const int at = bar->FindMenu(title);
        return at == wxNOT_FOUND ? nullptr : bar->GetMenu(size_t(at));
    };
    if (wxMenu* file = menu("File"))
    {
        size_t at = 0;
        file->Insert(at++, MenuId(57600), "&Create New Project\tCtrl+N");
        file->Insert(at++, MenuId(133), "&Load Level");
        file->Insert(at++, MenuId(57602), "&Close Level");
        file->InsertSeparator(at++);
        // Goes in front of the last two entries. With 3 entries at first there are 7 now, so it is
        // put at 5 and two stay behind it. The four just inserted keep the subtraction from going
        // below zero.
        file->Insert(file->GetMenuItemCount() - 2, MenuId(32993), "Extract Game Data");
    }
    if (wxMenu* level = menu("Level"))
    {
        level->AppendSeparator();
        level->Append(MenuId(32927), "Launch GameMode");
        level->Append(MenuId(32964), "Reload Level Objects");
        level->Append(MenuId(32966), "Reload Level Objects and All Scripts");
        level->Append(MenuId(32963), "Reload Level Objects, All Scripts and Map");
        level->Append(MenuId(32840), "Reload Templates");
        level->AppendSeparator();
        level->Append(MenuId(206), "New Object\tCtrl+O");
        level->Append(MenuId(32988), "Save Selected Object");
        level->Append(MenuId(32987), "Reset Selected Object");
        level->Append(MenuId(33020), "Move Here\tCtrl+M");
        auto* groups = new wxMenu;
        groups->Append(MenuId(191), "Scale Lights and Environments");
        groups->Append(MenuId(192), "Save All Lights and Environments");
        groups->Append(MenuId(194), "Save All Areas");
        groups->Append(MenuId(32937), "Scale Items");
        groups->Append(MenuId(196), "Save All Items");
        groups->Append(MenuId(212), "Save All Sounds");
        // The submenu belongs to level from here on and is deleted with it.
        level->AppendSubMenu(groups, "Object Groups");
    }
    if (wxMenu* walk = menu("Walk Map"))
    {
        walk->AppendSeparator();
        walk->Append(MenuId(149), "&Load Map");
        walk->Append(MenuId(228), "Load Map Without Portals");
        walk->Append(MenuId(32994), "&Merge Map");
        walk->Append(MenuId(150), "&Save Map");
        walk->Append(MenuId(32939), "&Import Old Waypoints");
        auto* points = new wxMenu;
        points->Append(MenuId(141), "Select All");
        points->Append(MenuId(159), "Select Outside of Current Zone");
        points->Append(MenuId(158), "Select Not Connected to Anything in Current Room");
        points->Append(MenuId(160), "Invert Selection");
        points->Append(MenuId(138), "&Unselect All");
        points->Append(MenuId(139), "&Connect/Disconnect Selected\tCtrl+D");
        points->Append(MenuId(32936), "Move Selected To The Zone They're In");
        points->Append(MenuId(161), "Set Selected as for All Monsters");
        points->Append(MenuId(162), "Set Selected as for Small Monsters Only");
        points->Append(MenuId(32807), "Select Waypoints on Selected Floors");
        points->Append(MenuId(32808), "Unselect Waypoints on Selected Floors");
        points->Append(MenuId(32815), "Disconnect Selected Waypoints");
        points->Append(MenuId(32814), "Copy Selected Waypoints");
        points->Append(MenuId(32818), "Remove Connections Coliding with Geometry in Selected Waypoints");
        walk->AppendSubMenu(points, "&Way Points");
        walk->Append(MenuId(140), "&Prepare Floors");
        walk->Append(MenuId(144), "Prepare Portal &Nodes");
        walk->Append(MenuId(166), "Level Waypoints with Floors");
        walk->Append(MenuId(164), "Scale Contents");
        walk->Append(MenuId(163), "Clean Structures");
        auto* sets = new wxMenu;
        // Listed in menu order, not by number. A number must lie in the range that WalkMapCommand
        // takes for the set commands and have a case there, or choosing the entry has no effect on
        // the sets.
        static const struct
        {
            int id;
            char const* text;
        } kSets[] = {{32942, "Set current set from selected waypoints"},
                     {32943, "Make new set from selected waypoints"},
                     {32944, "Expand current set"},
                     {32950, "Contract current set"},
                     {32945, "Validate sets consistency and divide if needed"},
                     {32946, "Merge sets with selected waypoints"},
                     {32947, "Move selected waypoints to current set"},
                     {32948, "Select all in current set"},
                     {32949, "Unselect all in current set"},
                     {32951, "View more waypoints/floors"},
                     {32953, "View less waypoints/floors"},
                     {32954, "Undo Last Displacement"},
                     {32957, "Enable All Sets"},
                     {32958, "Disable All Sets"},
                     {32955, "Generate Automatic Structures"},
                     {32959, "Merge Close Waypoints"},
                     {32960, "Randomize Sets"}};
        for (auto const& s : kSets)
            sets->Append(MenuId(s.id), s.text);
        // Kept out of the table because it is a check item; the state behind it is the flag that
        // DisabledSetsShown reads.
        sets->AppendCheckItem(MenuId(32956), "Draw Disabled Waypoint Sets");
        walk->AppendSubMenu(sets, "Waypoint Sets");
    }
}
