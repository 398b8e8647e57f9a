// Game Objects: the level's script objects by class. Every command calls
// the scripts' editor layer with the object's name looked up as a global.

#include <map>
#include <set>

#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include "Editor/ArtImages.h"
#include "Editor/Editor.h"
#include "Editor/EditorLua.h"
#include "Editor/MainFrame.h"
#include "Editor/ObjectCommands.h"
#include "Editor/ObjectFile.h"
#include "Editor/ObjectTreeData.h"
#include "Editor/ObjectTrees.h"
#include "Platform/Files/PlatformFiles.h"
#include "System/VyxSystem.h"

namespace
{
// Lists the script objects under one node per class and turns selections, label edits, tool clicks
// and menu picks into script calls. The items carry no data: an item's text is the object's name
// and its parent's text the class. OnCommand handles refreshing, deleting and saving a whole class
// itself and passes the other object commands to RunObjectCommand, which needs only the name, the
// class and the copied name. Selecting an item, by the user or by Refresh, leads to
// OnSelectionChanged, which informs the scripts and the properties.
bool EngineReady() { return GEngine && GEngine->game; }

// Does nothing while the editor has no frame.
void RunFrameCommand(int command)
{
    if (Editor().frame)
        Editor().frame->RunCommand(command);
}

wxToolBar* MakeObjectTools(wxWindow* parent)
{
    // The text-only style is what allows the null bitmaps below.
    auto* tools = new wxToolBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_TEXT | wxTB_NOICONS);
    tools->AddTool(MenuId(32837), "New", wxNullBitmap, "New Object");
    tools->AddSeparator();
    tools->AddTool(MenuId(32836), "Refresh", wxNullBitmap, "Refresh");
    tools->AddSeparator();
    tools->AddTool(MenuId(32835), "Reset", wxNullBitmap, "Reset Object");
    tools->AddTool(MenuId(32833), "Save", wxNullBitmap, "Save Selected Object");
    // wxWidgets lays out the added tools only on Realize, so it has to follow the last AddTool.
    tools->Realize();
    return tools;
}

// The folder of a file path for a file dialog (made absolute).
wxString DialogFolder(std::string const& folder)
{
    // realpath fails on a folder that doesn't exist, so it is created first. If resolving still
    // fails, the path is returned as it came.
    PlatformCreateDirectories(folder.c_str());
    char where[4096];
    if (realpath(folder.c_str(), where))
        return wxString::FromUTF8(where);
    return wxString::FromUTF8(folder.c_str());
}
} // namespace

CGameObjectsBar::CGameObjectsBar(wxWindow* parent) : wxPanel(parent, MenuId(247))
{
    tools = MakeObjectTools(this);
    tree = new CObjectTree(this, MenuId(32995),
                           wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_EDIT_LABELS | wxTR_SINGLE);
    tree->SetBackgroundColour(wxColour(247, 251, 248));
    tree->AssignImageList(NewTreeImageList(TreeImages::GameObjects));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(tools, 0, wxEXPAND);
    sizer->Add(tree, 1, wxEXPAND);
    SetSizer(sizer);
    tree->Bind(wxEVT_TREE_SEL_CHANGED, &CGameObjectsBar::OnSelectionChanged, this);
    tree->Bind(wxEVT_TREE_ITEM_ACTIVATED, &CGameObjectsBar::OnActivated, this);
    tree->Bind(wxEVT_TREE_ITEM_MENU, &CGameObjectsBar::OnMenu, this);
    tree->Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, &CGameObjectsBar::OnBeginEdit, this);
    tree->Bind(wxEVT_TREE_END_LABEL_EDIT, &CGameObjectsBar::OnEndEdit, this);
    // Tool clicks are menu events too: one handler for the pane's tool bar,
    // the tree's menu and the inspector's Save and Reset buttons.
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        // Tool ids are translated to the numbers of the tree's menu, so tool 32835 and menu entry
        // 8 both end in OnCommand(8). "New" goes to the frame instead, as command 206.
        switch (const int command = CommandOf(e.GetId()))
        {
        case 32833: OnCommand(10); break;
        case 32835: OnCommand(8); break;
        case 32836: OnCommand(17); break;
        case 32837: RunFrameCommand(206); break;
        default: OnCommand(command); break;
        }
    });
}

// Accepts an exact text only. A hit with another text is passed over and the search goes on behind
// it; an invalid item is returned when no match is reached.
wxTreeItemId CGameObjectsBar::SelectByName(std::string const& name)
{
    wxTreeItemId item = FindInTree(tree, {}, name);
    while (item.IsOk())
    {
        if (tree->Text(item) == name)
        {
            tree->SelectItem(item);
            return item;
        }
        // Going on from the sibling keeps the search from returning the rejected item again and
        // looping forever.
        const wxTreeItemId next = tree->GetNextSibling(item);
        if (!next.IsOk())
            return {};
        item = FindInTree(tree, next, name);
    }
    return {};
}

void CGameObjectsBar::Refresh(std::string const& name, bool force)
{
    if (!EngineReady() || refreshing)
        return;
    // Selecting an item raises an event whose handler calls into the scripts and the properties; a
    // Refresh reached from there returns at once. Each exit below must clear the flag, or the tree
    // would never refresh again.
    refreshing = true;
    tree->SetBackgroundColour(wxColour(247, 251, 248));
    const wxTreeItemId found = name.empty() ? wxTreeItemId() : SelectByName(name);
    // "EdEntity" is the name under which the Entities pane shows its entity in the properties. It
    // never rebuilds this tree, not even with force.
    if ((found.IsOk() && !force) || name == "EdEntity")
    {
        refreshing = false;
        return;
    }
    tree->Freeze();
    tree->DeleteChildren(tree->GetRootItem());
    const wxTreeItemId level = tree->AddItemUnder({}, "_CLevel", 3);
    tree->AddItemUnder(level, EditorLua::LevelName(), 4);
    tree->Expand(level);
    // Classes in text order after "_CLevel", their objects in text order.
    std::map<std::string, std::multiset<std::string>> classes;
    // The inner multiset keeps a name that a class lists twice as two entries.
    for (TreeData::Object const& o : TreeData::GameObjects())
        classes[o.cls].insert(o.name);
    for (auto const& [cls, names] : classes)
    {
        const wxTreeItemId node = tree->AddItemUnder({}, cls, 3);
        for (std::string const& n : names)
            tree->AddItemUnder(node, n, 4);
    }
    tree->Thaw();
    // Items found before the rebuild are gone, so the name is looked up afresh.
    SelectByName(name);
    refreshing = false;
}

void CGameObjectsBar::OnSelectionChanged(wxTreeEvent& e)
{
    const wxTreeItemId item = e.GetItem();
    if (!item.IsOk() || tree->IsTop(item))
        return;
    const std::string name = tree->Text(item);
    // Group nodes have returned above, since their text is a class and not the name of an object
    // to select.
    EditorLua::CallMethod("Editor", "SelectObject", {EditorLua::Arg::Glob(name), EditorLua::Arg::Bool(true)});
    ShowObjectInProperties(name);
}

void CGameObjectsBar::OnActivated(wxTreeEvent& e)
{
    const wxTreeItemId item = e.GetItem();
    if (!item.IsOk() || tree->IsTop(item))
        return;
    // Shows the object first and runs 244 second, the same two steps as the "Properties" command.
    ShowObjectInProperties(tree->Text(item));
    RunFrameCommand(244);
}

void CGameObjectsBar::OnMenu(wxTreeEvent& e)
{
    const wxTreeItemId item = e.GetItem();
    // OnCommand reads the selection, so it has to follow the click. A click on empty space clears
    // it, and no command can then hit an object selected earlier.
    if (item.IsOk())
        tree->SelectItem(item);
    else
        tree->UnselectAll();
    wxMenu menu;
    menu.Append(17, "Refresh Tree");
    if (item.IsOk() && !tree->IsTop(item))
    {
        const std::string k = tree->ParentText(item);
        menu.AppendSeparator();
        AppendObjectCommands(menu, k, true);
    }
    else if (item.IsOk())
    {
        const std::string cls = tree->Text(item);
        // A class node offers only the save of its whole class: "CActor" gives "Save All CActors".
        // OnCommand takes the class name from the selected node.
        if (cls != "_CLevel" && cls != "CPlayer")
            menu.Append(13, wxString::FromUTF8(("Save All " + cls + "s").c_str()));
    }
    PopupMenu(&menu);
}

void CGameObjectsBar::OnBeginEdit(wxTreeEvent& e)
{
    const wxTreeItemId item = e.GetItem();
    const std::string k = tree->ParentText(item);
    // Refuses the edit before it opens for class nodes, the level and the player; what remains are
    // objects of the other classes.
    if (!item.IsOk() || tree->IsTop(item) || k == "_CLevel" || k == "CPlayer")
        e.Veto();
}

void CGameObjectsBar::OnEndEdit(wxTreeEvent& e)
{
    // The tree's own label change is always refused: the text is set here
    // when the rename took place.
    e.Veto();
    const wxTreeItemId item = e.GetItem();
    if (e.IsEditCancelled() || !item.IsOk() || tree->IsTop(item))
        return;
    // Both texts are read while the item still shows the old name, which the rename needs to find
    // the object.
    const std::string oldName = tree->Text(item), cls = tree->ParentText(item);
    const std::string newName = e.GetLabel().utf8_string();
    // With any other result the item keeps its old text, as the tree's own change was vetoed.
    if (ObjectCommands::Rename(oldName, cls, newName) == ObjectCommands::RenameResult::Renamed)
    {
        tree->SetItemText(item, wxString::FromUTF8(newName.c_str()));
        ShowObjectInProperties(newName);
    }
    // The siblings are in text order, so a renamed item has to move to its new place.
    tree->SortChildren(tree->GetItemParent(item));
}

void SaveObjectAsTemplate(wxWindow* owner, std::string const& object, std::string const& cls, bool global)
{
    const std::string level = EditorLua::LevelName();
    std::string folder = "../Data/LScripts/Templates";
    if (!global)
    {
        // The level's name becomes part of a path, so a name that fails the check ends the command
        // before a folder is created.
        if (!ObjectFile::IsSafeName(level))
            return;
        folder = "../Data/Levels/" + level + "/Templates";
    }
    wxFileDialog dialog(owner, "Save As Template", DialogFolder(folder), wxString::FromUTF8(("*." + cls).c_str()),
                        wxString::FromUTF8(("Object File (*." + cls + ")|*." + cls).c_str()),
                        wxFD_SAVE);
    if (dialog.ShowModal() != wxID_OK)
        return;
    std::string path = dialog.GetPath().utf8_string();
    // Only a dot after the last slash counts as an extension: "/a.b/lamp" becomes
    // "/a.b/lamp.CActor" for class CActor. Without a slash, npos + 1 wraps to 0 and the whole text
    // is searched.
    if (path.find('.', path.find_last_of('/') + 1) == std::string::npos)
        path += "." + cls;
    if (ObjectCommands::SaveAsTemplate(object, path))
        if (CTemplatesBar* t = GetTemplatesBar())
            t->Refresh("../Data/LScripts/Templates");
    if (GEngine)
        GEngine->ResetTimer();
}

void CGameObjectsBar::Delete(wxTreeItemId item)
{
    // The texts are copied now because Refresh deletes every item, after which the item passed in
    // must not be used.
    const std::string t = tree->Text(item), k = tree->ParentText(item);
    const std::string neighbour = tree->NeighbourText(item);
    ObjectCommands::DeleteObject(t, k);
    Refresh("", true);
    // The selection moves to the former neighbour. Without one the class node is opened instead,
    // if the class still has a node after the rebuild.
    wxTreeItemId again = neighbour.empty() ? wxTreeItemId() : FindInTree(tree, {}, neighbour);
    if (again.IsOk())
        tree->SelectItem(again);
    else if (wxTreeItemId cls = FindInTree(tree, {}, k); cls.IsOk())
        tree->Expand(cls);
    if (CGroupsBar* groups = GetGroupsBar())
        groups->Refresh("", true);
}

void CGameObjectsBar::OnCommand(int command)
{
    const wxTreeItemId item = tree->GetSelection();
    const bool object = item.IsOk() && !tree->IsTop(item);
    // Has to come before the test for an object, which turns class nodes away.
    if (command == 13 && item.IsOk() && tree->IsTop(item))
    {
        EditorLua::CallMethod("GObjects", "Save", {EditorLua::Arg::Str(tree->Text(item))});
        return;
    }
    // With no object selected, only a refresh and the save of the engine entity have a meaning.
    if (!object)
    {
        if (command == 17)
            Refresh("", true);
        else if (command == 10)
            ObjectCommands::SaveEngineEntity();
        return;
    }
    const std::string t = tree->Text(item), k = tree->ParentText(item);
    // Deleting stays here because it needs the tree item to find the neighbour; RunObjectCommand
    // knows only texts.
    if (command == 14)
        Delete(item);
    else if (command == 17)
        Refresh(t, true);
    else
        RunObjectCommand(this, command, t, k, copied);
}

// The ids must match the cases of RunObjectCommand. It has none for 14, so whoever shows this menu
// must handle "Delete" itself. The player gets just "Properties"; the level gets that plus
// "Reset", "Save" and "Edit Script".
void AppendObjectCommands(wxMenu& menu, std::string const& k, bool lookAtAndSelect)
{
    const bool plain = k != "_CLevel" && k != "CPlayer";
    if (plain)
    {
        menu.Append(1, "Look At");
        if (lookAtAndSelect)
            menu.Append(2, "Look At & Select");
        menu.Append(3, "Distance From Camera");
        menu.Append(4, "Clone");
        menu.Append(5, "Clone In The Same Place");
        menu.Append(6, "Copy");
        menu.Append(7, "Paste");
        menu.AppendSeparator();
    }
    if (k != "CPlayer")
    {
        menu.Append(8, "Reset");
        menu.AppendSeparator();
        menu.Append(10, "Save");
    }
    if (plain)
    {
        menu.Append(11, "Save As Global Template");
        menu.Append(12, "Save As Level Template");
        menu.Append(14, "Delete");
    }
    if (k != "CPlayer")
    {
        menu.AppendSeparator();
        menu.Append(15, "Edit Script");
    }
    menu.Append(16, "Properties");
}

// Here t is the object's name and k its class. The caller owns the copied name, so it outlasts the
// single command and a change of selection.
void RunObjectCommand(wxWindow* owner, int command, std::string const& t, std::string const& k, std::string& copied)
{
    using namespace EditorLua;
    switch (command)
    {
    case 1: CallMethod("Lev", "LookAt", {Arg::Glob(t)}); break;
    case 2:
        CallMethod("Lev", "LookAt", {Arg::Glob(t)});
        CallMethod("Editor", "SelectObject", {Arg::Glob(t)});
        break;
    case 3: CallMethod("Editor", "DistanceFromCamera", {Arg::Glob(t)}); break;
    case 4: CallMethod("Editor", "CloneObject", {Arg::Glob(t)}); break;
    case 5: CallMethod("Editor", "CloneObject", {Arg::Glob(t), Arg::Bool(true)}); break;
    case 6: copied = t; break;
    case 7:
        // Copy stored a name only, so the clone is made from whatever that global is at the time
        // of pasting.
        if (!copied.empty())
            CallMethod("Editor", "CloneObject", {Arg::Glob(copied)});
        break;
    case 8:
        // The properties are filled again only when the reset reports success.
        if (ObjectCommands::ResetObject(t, k))
            ShowObjectInProperties(t);
        break;
    case 10:
        // The class decides whether saving is allowed; what gets saved is the object shown in the
        // properties.
        if (!k.empty() && k != "CPlayer")
            ObjectCommands::SaveObject(ShownObject());
        break;
    case 11:
    case 12:
        if (!k.empty() && k != "CPlayer")
            SaveObjectAsTemplate(owner, t, k, command == 11);
        break;
    // Reached with an object selected, so the class comes from its parent node; a selected class
    // node is dealt with in OnCommand.
    case 13: CallMethod("GObjects", "Save", {Arg::Str(k)}); break;
    case 15:
    {
        const std::string file = ObjectFile::ObjectPath(LevelName(), k, t);
        // Swaps the class extension for "lua": "lamp.CActor" has 11 characters, less the 6 of the
        // class leaves "lamp.", which gives "lamp.lua". An empty path starts no editor.
        if (!file.empty())
            LaunchProcess({"scite", file.substr(0, file.size() - k.size()) + "lua"}, nullptr);
        break;
    }
    case 16:
        ShowObjectInProperties(t);
        RunFrameCommand(244);
        break;
    default: break;
    }
}
