// The editor's content panes on real windows (needs a display: run under
// xvfb-run): the surface editor fills its submesh grid from the selected
// object, tells its two grids' notices apart, writes typed material values
// back and moves the trackbars only for the user; the watch sheet's roots
// and expansion; the level chooser's list and package message; the weapons
// editor's Update before and after a weapon is chosen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include "Editor/ArtImages.h"
#include "Editor/Dialogs.h"
#include "Editor/Editor.h"
#include "Editor/EditorArt.h"
#include "Editor/LoadLevelDlg.h"
#include "Editor/SurfaceEditor.h"
#include "Editor/ToolBars.h"
#include "Editor/WindowReport.h"
#include "Editor/WatchBar.h"
#include "Editor/WeaponsEditor.h"
#include "Platform/Files/PlatformFiles.h"
#include "Script/Script.h"

#include "EditorPaneSupport.h"

extern "C" {
#include <lua.h>
}

// What the panes send to the application: recorded here.
namespace
{
// RouteLogText and EditorMessageBox below append here. SetUp empties both lists after its scripts
// have run, so a test sees only what its own actions sent.
std::vector<std::string> gOutput, gBoxes;
}
// A null text is kept as "", because building a std::string from a null pointer is undefined.
void RouteLogText(char const* text) { gOutput.push_back(text ? text : ""); }
int EditorMessageBox(char const* text, char const* caption, unsigned)
{
    // Caption and text are joined into one string a test can compare whole: caption "Create IWM"
    // with text "Successful!" is kept as "Create IWM: Successful!".
    gBoxes.push_back(std::string(caption) + ": " + text);
    return 6; // yes
}

namespace
{
// Adds to the scratch folder and frame of PaneFixture a script state holding the real surface
// scripts and a small made-up world: the mesh Main, the actor Hero and two material files.
class PanesTest : public PaneFixture
{
protected:
    static void SetUpTestSuite()
    {
        // gtest calls this once before the suite's first test. The toolkit has to outlive the
        // single tests, so only the frame is made and destroyed around each of them.
        started = StartToolkit("EditorPanesTests");
    }

    void SetUp() override
    {
        // The skip ends SetUp here, but gtest still calls TearDown afterwards, which is why
        // TearDown asks the same question before touching the frame.
        if (!started)
            GTEST_SKIP() << "no display";
        EnterScratch("editor-panes");
        // The two materials differ in Shininess, 12 against 32, so a test can tell from that one
        // value which file was loaded.
        Write("Data/Scripts/Materials/Default/Wall.mat", "_Class = NormalMap\nShininess = 12\nTexture = w.tga\n");
        Write("Data/Scripts/Materials/Metal/Steel.mat", "_Class = NormalMap\nShininess = 32\nDoubleSided = true\n");
        // Files have just been written, so listings remembered from before must go. Tests that
        // write further files for a pane to list flush again before they create it.
        PlatformFlushListingCache();
        ASSERT_TRUE(GScript.Init());
        // The script comes from the source tree by its full path, since the current folder is by
        // now the scratch Bin folder.
        GScript.DoFile(GH_SOURCE_DIR "/Data/LScripts/Editor/Surface.lua", true);
        // record looks up the global Calls at the time it runs, so it goes on working after the
        // fixture's Calls() has put a new empty table there. The _Entity numbers 7 and 9 are the
        // ones Queries() answers for. Main itself names a material for submesh 2 only; the one for
        // submesh 0 stands in EdEntity alone.
        Lua(R"(
Calls = {}
local function record(what) table.insert(Calls, what) end
Editor = {SelObj = {SetAnimTime = function(self, a, t) record(string.format('SetAnimTime %s %g', a, t)) end}}
Main = {_Class = 'EMesh', _Entity = 7, Materials = {['2'] = 'Metal/Steel.mat'},
        LitSubMesh = function(self, i) record('Lit ' .. tostring(i)) end}
EdEntity = {Materials = {['0'] = 'Default/Wall.mat', ['2'] = 'Metal/Steel.mat'}}
Hero = {_Class = 'CActor', _Entity = 9, Skin = 'hero', s_SubClass = {Animations = {run = {}}},
        LitSubMesh = function(self, s) record('Lit ' .. s) end}
Templates = {['hero.CSkin'] = {Materials = {body = 'Default/Wall.mat'}}}
)");
        gOutput.clear();
        gBoxes.clear();
        OpenFrame(300);
    }

    void TearDown() override
    {
        if (!started)
            return;
        // The order matters: the frame goes first with the panes it owns, while the script state
        // they use still stands. The scratch folder goes last, once the script state has been
        // released.
        CloseFrame();
        GScript.Release();
        LeaveScratch();
    }

    // Made-up answers in place of the engine's. The return value says whether the entity is of the
    // kind asked about: 7 (Main) is a mesh with three submeshes, 9 (Hero) a model with two. The
    // names are filled in either way, so a caller has to heed the result.
    static SurfaceQueries Queries()
    {
        SurfaceQueries q;
        q.meshSubmeshes = [](int entity, std::vector<std::string>& names) {
            names = {"stone", "wood", "glass"};
            return entity == 7;
        };
        q.modelSubmeshes = [](int entity, std::vector<std::string>& names) {
            names = {"head", "body"};
            return entity == 9;
        };
        q.animationTime = [](int, std::string const&, double& total) {
            total = 2;
            return true;
        };
        return q;
    }
    // The grid's items below its one category: caption=value.
    static std::vector<std::string> Items(wxPropertyGrid* grid)
    {
        // The iteration flag leaves the category row out, and the items come in the grid's order,
        // so the expected lists check the order too.
        std::vector<std::string> items;
        for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_PROPERTIES); !it.AtEnd(); ++it)
            items.push_back((*it)->GetLabel().ToStdString() + "=" + (*it)->GetValueAsString().ToStdString());
        return items;
    }
    // Hands the pane a grid notice at once, without the event loop and without changing the grid's
    // own selection. The event carries the grid's id and the grid itself, so a handler can tell
    // which of the pane's two grids it came from.
    static void Send(wxPropertyGrid* grid, wxEventType type, wxPGProperty* item)
    {
        wxPropertyGridEvent e(type, grid->GetId());
        e.SetEventObject(grid);
        e.SetProperty(item);
        grid->GetEventHandler()->ProcessEvent(e);
    }

    // Static because the static SetUpTestSuite sets it and each test's own fixture object reads
    // it.
    static inline bool started = false;
};

TEST_F(PanesTest, SelectingAWorldMeshFillsTheSubmeshGridToItsLastSubmesh)
{
    // The frame is the pane's parent and deletes it when CloseFrame destroys the frame, so the
    // test must not delete it. The same holds for the other panes made with new on the frame.
    auto* pane = new CSurfaceEditorDlg(frame, Queries());
    frame->Show();
    CSurfaceEditorDlg::Notice(EditorNotice::SelectObject, "Main");
    // Three submeshes give the rows 0 to 2. Row 1 has no material in either table, yet it must be
    // there with an empty value, or the numbers after it would shift.
    EXPECT_EQ(Items(pane->SubmeshGrid()),
              (std::vector<std::string>{"0=Default/Wall.mat", "1=", "2=Metal/Steel.mat"}));
    EXPECT_EQ((*pane->SubmeshGrid()->GetIterator(wxPG_ITERATE_CATEGORIES))->GetLabel(), "Main");

    // Choosing the last submesh lights it by number and loads its material.
    Calls();
    Send(pane->SubmeshGrid(), wxEVT_PG_SELECTED, pane->SubmeshGrid()->GetProperty("2"));
    // Calls() was emptied just before the selection, so both entries come from this one notice:
    // the submesh is lit twice with the same number.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Lit 2", "Lit 2"}));
    EXPECT_EQ(Eval("SE_CurrentMaterial.Shininess"), "32");
    EXPECT_EQ(Eval("Main._SEApplied.submesh"), "2");
    ASSERT_NE(pane->MaterialGrid()->GetProperty("Shininess"), nullptr);

    // A change notice of the submesh grid (the object is named like the
    // material grid's category) writes nothing into the material.
    Send(pane->SubmeshGrid(), wxEVT_PG_CHANGED, pane->SubmeshGrid()->GetProperty("2"));
    EXPECT_EQ(Eval("SE_CurrentMaterial.Shininess"), "32");
    // Reading Calls() above also emptied it, so anything found here would come from the change
    // notice.
    EXPECT_TRUE(Calls().empty());

    // A value typed into the material grid reaches the material and the mesh.
    pane->MaterialGrid()->ChangePropertyValue("Shininess", 40.0);
    // ChangePropertyValue acts like a user's edit and sends the change event. SetPropertyValue
    // would alter the grid without telling the pane.
    EXPECT_EQ(Eval("SE_CurrentMaterial.Shininess"), "40");
    // Lua compares tables by identity, so this demands the very same table and not an equal copy.
    // The key is the number 2, while Main.Materials uses the string '2'; to Lua those are two
    // different keys.
    EXPECT_EQ(Eval("Main._SEMaterials[2] == SE_CurrentMaterial"), "true");

    // Saving says what the scripts said: saved, or why not.
    wxCommandEvent save(wxEVT_BUTTON, 1258);
    gOutput.clear();
    pane->GetEventHandler()->ProcessEvent(save);
    EXPECT_EQ(gOutput, (std::vector<std::string>{"Surface Editor: File saved: Metal/Steel.mat\n"}));
    // Read from the disk, this shows the edit from 32 to 40 reached the file and not just the
    // table in memory.
    EXPECT_NE(Read("Data/Scripts/Materials/Metal/Steel.mat").find("Shininess = 40"), std::string::npos);
    // Replaces the global for the rest of this test; TearDown releases the script state, so the
    // next test loads the real function again. The nil and the reason are what the pane has to
    // turn into its message.
    Lua("SE_SaveMaterial = function() return nil, 'read-only' end");
    gOutput.clear();
    pane->GetEventHandler()->ProcessEvent(save);
    EXPECT_EQ(gOutput, (std::vector<std::string>{"Surface Editor: Cannot save Metal/Steel.mat: read-only\n"}));

    CSurfaceEditorDlg::Notice(EditorNotice::DeselectObject, "Main");
    EXPECT_TRUE(Items(pane->SubmeshGrid()).empty());
    EXPECT_TRUE(Items(pane->MaterialGrid()).empty());
    // next gives nil for an empty table, which Eval returns as the text "nil".
    EXPECT_EQ(Eval("next(SE_SubmeshMaterials)"), "nil");
}

TEST_F(PanesTest, AnActorsSubmeshesAreNamedAndTheTrackbarsWriteOnlyOnTheUsersScroll)
{
    auto* pane = new CSurfaceEditorDlg(frame, Queries());
    frame->Show();
    CSurfaceEditorDlg::Notice(EditorNotice::SelectObject, "Hero");
    // The rows go by the model's submesh names here. The material of body is found under
    // Templates['hero.CSkin'], which matches Hero's Skin 'hero'; head has none there, so its value
    // is empty.
    EXPECT_EQ(Items(pane->SubmeshGrid()), (std::vector<std::string>{"head=", "body=Default/Wall.mat"}));
    Send(pane->SubmeshGrid(), wxEVT_PG_SELECTED, pane->SubmeshGrid()->GetProperty("body"));
    EXPECT_EQ(Eval("SE_CurrentMaterial.Shininess"), "12");

    // The slider row: selecting it shows a trackbar that writes nothing
    // until the user moves it.
    wxPropertyGrid* grid = pane->MaterialGrid();
    wxPGProperty* shininess = grid->GetProperty("Shininess");
    ASSERT_NE(shininess, nullptr);
    grid->SelectProperty(shininess);
    wxTheApp->ProcessPendingEvents();
    // Waits at most 50 ms for events, so the grid can finish making the row's editor controls
    // before the trackbar is asked for.
    loop->DispatchTimeout(50);
    auto* slider = dynamic_cast<wxSlider*>(grid->GetEditorControlSecondary());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetMin(), 0);
    EXPECT_EQ(slider->GetMax(), 128); // 64 / 0.5
    // wxSlider::SetValue sends no event. Even with the repaint that follows, the material must
    // keep its 12 from Wall.mat.
    slider->SetValue(60);
    frame->Refresh();
    frame->Update();
    EXPECT_EQ(Eval("SE_CurrentMaterial.Shininess"), "12");
    wxCommandEvent scroll(wxEVT_SLIDER, slider->GetId());
    scroll.SetEventObject(slider);
    // One position of the trackbar is worth 0.5, so 60 becomes a Shininess of 60 * 0.5 = 30.
    scroll.SetInt(60);
    slider->GetEventHandler()->ProcessEvent(scroll);
    EXPECT_EQ(Eval("SE_CurrentMaterial.Shininess"), "30");

    // The animation trackbar: set by the pane, nothing; scrolled, the time.
    Calls();
    auto* track = dynamic_cast<wxSlider*>(pane->FindWindow(1295));
    ASSERT_NE(track, nullptr);
    track->SetValue(25);
    EXPECT_TRUE(Calls().empty());
    wxCommandEvent drag(wxEVT_SLIDER, 1295);
    drag.SetEventObject(track);
    track->GetEventHandler()->ProcessEvent(drag);
    // Position 25 gives the time 0.25. The two spaces surround an empty animation name, as the
    // test has chosen no animation.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetAnimTime  0.25"}));
}

TEST_F(PanesTest, WatchRootsAndATableWithoutClassOrName)
{
    auto* watch = new CWatchBar(frame);
    frame->Show();
    wxTreeListCtrl* main = watch->Sheet(0);
    std::vector<std::string> roots;
    for (wxTreeListItem i = main->GetFirstChild(main->GetRootItem()); i.IsOk(); i = main->GetNextSibling(i))
        roots.push_back(main->GetItemText(i, 0).ToStdString() + " " + main->GetItemText(i, 1).ToStdString());
    // The Lua that SetUp runs sets none of these five names; the roots are listed before this test
    // gives Lev a value.
    EXPECT_EQ(roots, (std::vector<std::string>{"EntityToObject {...}", "Game {...}", "GObjects {Collection}",
                                               "Lev {CLevel}", "Player {CActor}"}));
    Lua("Lev = {_Class = 'CLevel', _Name = 'Yard', Parts = {{}, {_Name = 'b'}}}");
    wxTreeListItem lev = main->GetFirstChild(main->GetRootItem());
    while (main->GetItemText(lev, 0) != "Lev")
        lev = main->GetNextSibling(lev);
    watch->ExpandItem(main, lev);
    std::vector<std::string> children;
    for (wxTreeListItem i = main->GetFirstChild(lev); i.IsOk(); i = main->GetNextSibling(i))
        children.push_back(main->GetItemText(i, 0).ToStdString() + " " + main->GetItemText(i, 1).ToStdString());
    // Strings are shown in quotes. A table is shown as {class-name}, with "..." for a part it
    // lacks, so Parts, which has neither, reads {...-...}.
    EXPECT_EQ(children,
              (std::vector<std::string>{"Parts {...-...}", "_Class \"CLevel\"", "_Name \"Yard\""}));
    // Expanding the numbered children reads them by number.
    watch->ExpandItem(main, main->GetFirstChild(lev));
    // The first child of Lev is Parts, whose entries are {} and {_Name = 'b'}. The second one has
    // a name but no class, hence {...-b}.
    wxTreeListItem second = main->GetNextSibling(main->GetFirstChild(main->GetFirstChild(lev)));
    ASSERT_TRUE(second.IsOk());
    EXPECT_EQ(main->GetItemText(second, 1), "{...-b}");
    // No player: the item keeps no children.
    wxTreeListItem player = lev;
    // The search goes forward from Lev, which works because Player comes after Lev among the
    // roots.
    while (main->GetItemText(player, 0) != "Player")
        player = main->GetNextSibling(player);
    watch->ExpandItem(main, player);
    EXPECT_FALSE(main->GetFirstChild(player).IsOk());
}

TEST_F(PanesTest, TheLevelChooserListsLevelsAndSaysSuccessOnlyForAWrittenPackage)
{
    // The level names its map file in o.Map. The _Trash_ folder is there to be left out, so the
    // list must hold one entry.
    Write("Data/Levels/Yard/Yard.CLevel", "o.Map = 'yard.mpk'\n");
    Write("Data/Levels/_Trash_/x", "");
    Write("Data/Maps/yard.mpk", "m");
    // loadfile gives nil for a file it cannot load, so this DoFile passes over such a file without
    // an error.
    Lua("CLevel = {} EMesh = {} function DoFile(f) local c = loadfile(f) if c then c() end end");
    PlatformFlushListingCache();
    CLoadLevelDlg dialog(frame);
    auto* list = dynamic_cast<wxListCtrl*>(dialog.FindWindow(1001));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0), "Yard");
    list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    wxCommandEvent create(wxEVT_BUTTON, 1180);
    // The dialog is not shown modally; its handler is called directly, so the test does not wait
    // for a user.
    dialog.GetEventHandler()->ProcessEvent(create);
    EXPECT_EQ(gBoxes, (std::vector<std::string>{"Create IWM: Successful!"}));
    EXPECT_TRUE(std::filesystem::exists(root / "Data/Yard.iwm"));
    // Written again with the pack writer gone: no package, no success.
    Lua("FS.CreatePack = function() end");
    dialog.GetEventHandler()->ProcessEvent(create);
    // gBoxes still holds the message of the first run, so the second run's is at index 1. The test
    // has left the first Yard.iwm in place, and a leftover package must not count as success.
    ASSERT_EQ(gBoxes.size(), 2u);
    EXPECT_NE(gBoxes[1], "Create IWM: Successful!");
}
TEST_F(PanesTest, TheWeaponsEditorSendsNothingBeforeAChoiceAndOnlyPositionAngleAndZoomOffAfter)
{
    Write("Data/LScripts/Templates/Weapons/Gun.CWeapon", "{}");
    PlatformFlushListingCache();
    // Lua calls __newindex only for keys the table itself lacks. Zoom is kept in the __index
    // table, so an assignment to it is recorded and not stored, and later ones are recorded as
    // well. The weapon sits at Weapons[2][3] to match the template's SlotIndex 2 and PosInSlot 3.
    Lua(R"(
local function Vec(name) return {X = 0, Y = 0, Z = 0, Set = function(self, x, y, z)
    table.insert(Calls, string.format('%s %g %g %g', name, x, y, z)) end} end
Player = {Weapons = {[2] = {[3] = setmetatable({Pos = Vec('Pos'), Ang = Vec('Ang'), OrgPos = Vec('OrgPos'),
                                              OrgAng = Vec('OrgAng')},
    {__index = {Zoom = false}, __newindex = function(t, k, v) table.insert(Calls, k .. ' = ' .. tostring(v)) end})}},
          EnabledWeapons = {[2] = {}}, GetCurWeapon = function() end}
Templates = {['Gun.CWeapon'] = {SlotIndex = 2, PosInSlot = 3}}
Game = {}
)");
    auto* pane = new CWeaponsEditorDlg(frame);
    frame->Show();
    auto* weapons = dynamic_cast<wxComboBox*>(pane->FindWindow(1218));
    ASSERT_NE(weapons, nullptr);
    ASSERT_EQ(weapons->GetCount(), 1u);
    EXPECT_EQ(weapons->GetString(0), "Gun");
    EXPECT_FALSE(pane->FindWindow(1224)->IsEnabled()); // zoom off: the zoom fields wait
    wxCommandEvent update(wxEVT_BUTTON, 1231);
    Calls();
    pane->GetEventHandler()->ProcessEvent(update);
    EXPECT_TRUE(Calls().empty());

    // wxComboBox::SetSelection sends no event, so the choice is announced by hand below.
    weapons->SetSelection(0);
    wxCommandEvent chosen(wxEVT_COMBOBOX, 1218);
    chosen.SetEventObject(weapons);
    weapons->GetEventHandler()->ProcessEvent(chosen);
    EXPECT_EQ(Eval("Game.WeaponsEditor"), "true");
    EXPECT_EQ(pane->params.slot, 2);
    Calls();
    // A typed position waits for Update.
    dynamic_cast<wxTextCtrl*>(pane->FindWindow(1121))->SetValue("0.5");
    EXPECT_TRUE(Calls().empty());
    pane->GetEventHandler()->ProcessEvent(update);
    // The 0.5 typed into control 1121 is the X value. Update writes the original position and
    // angle first, then the live ones, and with zoom off it writes just Zoom = false.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"OrgPos 0.5 0 0", "OrgAng 0 0 0", "Pos 0.5 0 0", "Ang 0 0 0",
                                                 "Zoom = false"}));
}
} // namespace

// Each tree's image list holds a picture at every image number the tree
// gives its items, the one its item kind calls for.
TEST_F(PanesTest, EachTreesImageNumbersIndexItsOwnPictures)
{
    struct Case
    {
        TreeImages tree;
        int image;
        ArtTreeIcon picture;
    };
    // The same number stands for different pictures in different trees: 4 is an object, a script
    // or an entity. A list built for the wrong tree would therefore fail here.
    const Case cases[] = {
        {TreeImages::GameObjects, 3, ArtTreeFolder}, {TreeImages::GameObjects, 4, ArtTreeObject},
        {TreeImages::Layers, 1, ArtTreeLayer},       {TreeImages::Layers, 3, ArtTreeFolder},
        {TreeImages::Layers, 4, ArtTreeObject},      {TreeImages::Templates, 1, ArtTreeFolder},
        {TreeImages::Templates, 2, ArtTreeOpenFolder}, {TreeImages::Templates, 4, ArtTreeScript},
        {TreeImages::Templates, 6, ArtTreeTemplate}, {TreeImages::Entities, 3, ArtTreeFolder},
        {TreeImages::Entities, 4, ArtTreeEntity},
    };
    // Returns the red, green and blue bytes, three to a pixel, as a string that can be compared.
    // The length is passed because the data may hold zero bytes; transparency takes no part.
    auto pixels = [](wxBitmap const& b) {
        wxImage i = b.ConvertToImage();
        return std::string(reinterpret_cast<char const*>(i.GetData()), std::size_t(i.GetWidth() * i.GetHeight() * 3));
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "tree " << int(c.tree) << " image " << c.image);
        std::unique_ptr<wxImageList> list(NewTreeImageList(c.tree));
        // Image numbers start at 0, so the count must be greater than the number before that
        // picture is fetched.
        ASSERT_GT(list->GetImageCount(), c.image);
        EXPECT_EQ(pixels(list->GetBitmap(c.image)), pixels(ArtTile(gArtTreeIcons, c.picture)));
    }
    // Every picture of the strip is its own: an open folder is not the
    // closed one, a script is not an object.
    for (int a = 0; a < ArtTreeIconCount; ++a)
        for (int b = a + 1; b < ArtTreeIconCount; ++b)
            EXPECT_NE(pixels(ArtTile(gArtTreeIcons, a)), pixels(ArtTile(gArtTreeIcons, b))) << a << " and " << b;
    // The template tree's four item kinds look different.
    std::unique_ptr<wxImageList> templates(NewTreeImageList(TreeImages::Templates));
    const int kinds[] = {1, 2, 4, 6};
    for (int a : kinds)
        for (int b : kinds)
            if (a < b)
            {
                // With a < b every pair is compared once and no picture with itself: six
                // comparisons for the four kinds.
                EXPECT_NE(pixels(templates->GetBitmap(a)), pixels(templates->GetBitmap(b))) << a << " and " << b;
            }
}

// The About box shows the program's icon as control 128 beside its two
// lines, with OK.
TEST_F(PanesTest, TheAboutBoxShowsTheProgramIcon)
{
    CAboutDlg about(frame);
    EXPECT_EQ(about.GetId(), 120);
    auto* icon = dynamic_cast<wxStaticBitmap*>(about.FindWindow(128));
    ASSERT_NE(icon, nullptr);
    wxImage shown = icon->GetBitmap().ConvertToImage();
    wxImage program = ArtPicture(gArtProgramIcon, 0, gArtProgramIcon.width);
    // The loops below use the same x and y in both images, so unequal sizes have to end the test
    // here.
    ASSERT_EQ(shown.GetSize(), program.GetSize());
    // The same pixels where the icon is opaque, none of the mask colour.
    int opaque = 0;
    for (int y = 0; y < program.GetHeight(); ++y)
        for (int x = 0; x < program.GetWidth(); ++x)
            if (!(program.GetRed(x, y) == gArtProgramIcon.maskRed && program.GetGreen(x, y) == gArtProgramIcon.maskGreen &&
                  program.GetBlue(x, y) == gArtProgramIcon.maskBlue))
            {
                ++opaque;
                EXPECT_EQ(shown.GetRed(x, y), program.GetRed(x, y)) << x << "," << y;
                EXPECT_EQ(shown.GetGreen(x, y), program.GetGreen(x, y)) << x << "," << y;
                EXPECT_EQ(shown.GetBlue(x, y), program.GetBlue(x, y)) << x << "," << y;
            }
    // Without this count a picture made up of mask colour alone would pass, since the loop would
    // have compared nothing.
    EXPECT_GT(opaque, 100);
    std::vector<std::string> lines;
    for (wxWindow* child : about.GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child))
            lines.push_back(text->GetLabel().ToStdString());
    EXPECT_EQ(lines, (std::vector<std::string>{"KilnEditor 1.4", "The level editor of Grimhold"}));
    EXPECT_NE(dynamic_cast<wxButton*>(about.FindWindow(wxID_OK)), nullptr);
}

// "View Modes" on the standard bar is a split button: its drop-down holds
// the render switches under their command numbers, as the View menu does.
TEST_F(PanesTest, TheViewModesButtonDropsDownTheRenderSwitches)
{
    auto* bar = new CStandardBar(frame);
    FillStandardBar(bar, nullptr);
    bar->Realize();
    EXPECT_EQ(bar->GetId(), 128);
    // MenuId turns a command number into the toolkit's id, and CommandOf below turns an item's id
    // back into its command number.
    wxAuiToolBarItem* tool = bar->FindTool(MenuId(127));
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->HasDropDown());
    EXPECT_EQ(tool->GetShortHelp(), "View Modes");
    wxMenu* menu = bar->ViewModes();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> entries;
    for (wxMenuItem* item : menu->GetMenuItems())
    {
        // A separator is not checkable, so this also requires that the menu holds none.
        EXPECT_TRUE(item->IsCheckable()) << item->GetItemLabelText();
        // GetItemLabelText drops the mnemonic marks and the accelerator but keeps other
        // characters, such as the space at the end of "Render LUA ".
        entries.push_back(std::to_string(CommandOf(item->GetId())) + " " + item->GetItemLabelText().ToStdString());
    }
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "178 Visibility", "179 Zones", "180 Boxes", "181 Textures", "182 Lightmaps",
                           "183 Wireframe", "33007 BatchSize", "184 Models", "33013 Shadows", "33014 Point Lights",
                           "33012 Render LUA ", "224 Particles", "33004 NormalMaps", "33009 GlossMasks",
                           "187 Monster Sight", "188 Physical Model", "189 Havok Primitives"}));
}

// The window report lists each shown window by number and name with its
// rectangle on the screen, and each notebook tab by its page's name;
// hidden windows are left out.
TEST_F(PanesTest, TheWindowReportPlacesShownWindowsAndTabs)
{
    auto* shown = new wxButton(frame, 1014, "shown", wxPoint(10, 20), wxSize(80, 30));
    // The report separates its fields by spaces, so a space within a name has to come out as an
    // underscore: "name_field".
    shown->SetName("name field");
    auto* hidden = new wxButton(frame, 1015, "hidden", wxPoint(10, 60), wxSize(80, 30));
    hidden->Hide();
    auto* book = new wxAuiNotebook(frame, 247, wxPoint(0, 100), wxSize(300, 200));
    for (char const* name : {"247", "244"})
    {
        auto* page = new wxPanel(book, wxID_ANY);
        page->SetName(name);
        book->AddPage(page, name);
    }
    frame->Show();
    // The toolkit lays the tabs out once the frame is on the screen.
    std::string text;
    // Waits for the tab added last. If it has not appeared after 30 seconds the loop ends, and the
    // checks below fail and print the report.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((text = WindowReportText()).find("tab 244 ") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        loop->DispatchTimeout(20);
    // Gives the text from start up to the end of that line, or "" when it does not occur. If no
    // newline follows, the length is larger than what remains and substr stops at the end of the
    // text.
    auto lineOf = [&text](std::string const& start) {
        const std::size_t at = text.find(start);
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    const wxRect r = shown->GetScreenRect();
    EXPECT_EQ(lineOf("1014 "), wxString::Format("1014 name_field %d %d 80 30", r.x, r.y).ToStdString());
    EXPECT_EQ(lineOf("1015 "), "");
    const wxRect b = book->GetScreenRect();
    EXPECT_EQ(lineOf("247 "), wxString::Format("247 %s %d %d 300 200", book->GetName(), b.x, b.y).ToStdString());
    // Two tabs side by side along the notebook's top edge.
    int x0 = 0, y0 = 0, w0 = 0, h0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(lineOf("tab 247 ").c_str(), "tab 247 %d %d %d %d", &x0, &y0, &w0, &h0), 4) << text;
    // %*d reads a number without storing or counting it, so two conversions are expected here
    // against four above.
    ASSERT_EQ(std::sscanf(lineOf("tab 244 ").c_str(), "tab 244 %d %d %*d %*d", &x1, &y1), 2) << text;
    EXPECT_GE(x0, b.x);
    EXPECT_GE(y0, b.y);
    EXPECT_LT(y0, b.y + 40);
    EXPECT_GT(w0, 0);
    EXPECT_GT(h0, 0);
    EXPECT_EQ(y1, y0);
    // Lets neighbouring tabs share one pixel column: with x0 = 5 and w0 = 50 the second tab may
    // start at 54 or further right.
    EXPECT_GE(x1, x0 + w0 - 1);
}
