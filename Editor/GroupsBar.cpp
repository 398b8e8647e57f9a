// Layers: the scripts' Editor.Groups, each layer's objects by class. Layer
// and object commands call the Editor and GObjects methods through the API.

#include <map>
#include <set>

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include "Editor/ArtImages.h"
#include "Editor/Editor.h"
#include "Editor/EditorLua.h"
#include "Editor/MainFrame.h"
#include "Editor/ObjectCommands.h"
#include "Editor/ObjectTreeData.h"
#include "Editor/ObjectTrees.h"
#include "System/VyxSystem.h"

// Shows a tree of layers, with classes below each layer and objects below each class, and runs the
// commands on them. A tool or menu choice ends in OnCommand, which acts on the tree's selected
// item, asks the scripts to make the change and then has Refresh rebuild the tree from
// TreeData::Layers. The scripts hold the real state and the tree is a picture of it. A rebuild
// deletes the items, so texts are read before it and items are looked up by name after it. An
// item's depth decides what it is.
CGroupsBar::CGroupsBar(wxWindow* parent) : wxPanel(parent, MenuId(33021))
{
    tools = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_TEXT | wxTB_NOICONS);
    tools->AddTool(MenuId(33023), "New Layer", wxNullBitmap, "New Layer");
    tools->AddSeparator();
    tools->AddTool(MenuId(33024), "Refresh", wxNullBitmap, "Refresh");
    tools->AddSeparator();
    tools->AddTool(MenuId(33025), "Add Selected", wxNullBitmap, "Add the selected object");
    tools->Realize();
    tree = new CObjectTree(this, MenuId(33022), wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_EDIT_LABELS | wxTR_SINGLE);
    tree->SetBackgroundColour(wxColour(240, 250, 255));
    tree->AssignImageList(NewTreeImageList(TreeImages::Layers));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(tools, 0, wxEXPAND);
    sizer->Add(tree, 1, wxEXPAND);
    SetSizer(sizer);
    tree->Bind(wxEVT_TREE_SEL_CHANGED, &CGroupsBar::OnSelectionChanged, this);
    tree->Bind(wxEVT_TREE_ITEM_ACTIVATED, &CGroupsBar::OnActivated, this);
    tree->Bind(wxEVT_TREE_ITEM_MENU, &CGroupsBar::OnMenu, this);
    tree->Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, &CGroupsBar::OnBeginEdit, this);
    tree->Bind(wxEVT_TREE_END_LABEL_EDIT, &CGroupsBar::OnEndEdit, this);
    // Tool clicks are menu events too: one handler for the tool bar and the
    // tree's menu.
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        switch (CommandOf(e.GetId()))
        {
        case 33023:
            EditorLua::CallMethod("Editor", "NewLayer", {});
            Refresh("", true);
            break;
        case 33024: OnCommand(17); break;
        case 33025: OnCommand(19); break;
        // The popup's numbers, 19 to 30 and the object commands, arrive here and go on as they
        // are; two of the tool bar's are translated to the same set above, such as 33025 to 19.
        default: OnCommand(e.GetId()); break;
        }
    });
}

// Climbs from an object or class to the layer over it; a layer is its own answer. An invalid item,
// or one with no layer above it, gives an invalid id.
wxTreeItemId CGroupsBar::LayerOf(wxTreeItemId item) const
{
    while (item.IsOk() && !tree->IsTop(item))
        item = tree->GetItemParent(item);
    return item;
}

wxTreeItemId CGroupsBar::SelectByName(std::string const& name)
{
    wxTreeItemId item = FindInTree(tree, {}, name);
    while (item.IsOk())
    {
        if (tree->Text(item) == name)
        {
            tree->SelectItem(item);
            return item;
        }
        item = FindInTree(tree, [&] {
            // Onwards from the item after this one.
            wxTreeItemId next = tree->GetNextSibling(item);
            if (next.IsOk())
                return next;
            wxTreeItemId up = tree->GetItemParent(item);
            while (up.IsOk() && up != tree->GetRootItem())
            {
                next = tree->GetNextSibling(up);
                if (next.IsOk())
                    return next;
                up = tree->GetItemParent(up);
            }
            return wxTreeItemId();
        }(), name);
    }
    return {};
}

wxTreeItemId CGroupsBar::FindLayer(std::string const& layer) const { return tree->Child(tree->GetRootItem(), layer); }

void CGroupsBar::Refresh(std::string const& name, bool force)
{
    if (!GEngine || !GEngine->game)
        return;
    tree->SetBackgroundColour(wxColour(240, 250, 255));
    const wxTreeItemId selected = tree->GetSelection();
    // The search starts at the selected item's layer, so that a name found in several layers stays
    // with the layer in use. The next search, over the whole tree, is needed only when there was a
    // selection, as without one this search already began at the top.
    wxTreeItemId found = FindInTree(tree, selected.IsOk() ? LayerOf(selected) : wxTreeItemId(), name);
    if (!found.IsOk() && selected.IsOk())
        found = FindInTree(tree, {}, name);
    // Unforced, a name already in the tree is only selected, which keeps the open branches as the
    // user left them.
    if (found.IsOk() && !force)
    {
        tree->SelectItem(found);
        return;
    }
    // An unforced call with a name that the tree lacks changes nothing. Only a forced call or one
    // with an empty name can get past here to the rebuild.
    if (!found.IsOk() && !force && !name.empty())
        return;
    if (!force && SelectByName(name).IsOk())
        return;
    // No return may come between Freeze and Thaw, or the tree would stop repainting.
    tree->Freeze();
    tree->DeleteChildren(tree->GetRootItem());
    // The map sorts the layers by name and keeps one of each; of two with the same name the later
    // one wins.
    std::map<std::string, TreeData::Layer> layers;
    for (TreeData::Layer& l : TreeData::Layers())
        layers[l.name] = l;
    for (auto const& [layerName, layer] : layers)
    {
        const wxTreeItemId node = tree->AddItemUnder({}, layerName, 1);
        // The order matters: a layer both hidden and working gets grey first and then red, so the
        // working colour is the one seen.
        if (layer.hidden)
            tree->SetItemTextColour(node, wxColour(160, 160, 160));
        if (layer.working)
            tree->SetItemTextColour(node, wxColour(240, 0, 0));
        tree->SetItemBold(node, layer.working);
        // The map sorts the classes. The multiset sorts the names and keeps equal ones, so two
        // objects of one name give two items.
        std::map<std::string, std::multiset<std::string>> classes;
        for (TreeData::Object const& o : layer.objects)
            classes[o.cls].insert(o.name);
        for (auto const& [cls, names] : classes)
        {
            const wxTreeItemId c = tree->AddItemUnder(node, cls, 3);
            for (std::string const& n : names)
                tree->AddItemUnder(c, n, 4);
        }
    }
    tree->Thaw();
    SelectByName(name);
}

// Makes the scripts select the object too. SelectItem raises this event just as a click does, so
// selections made by Refresh and OnCommand also reach the scripts. Layers and classes are left
// out.
void CGroupsBar::OnSelectionChanged(wxTreeEvent& e)
{
    const wxTreeItemId item = e.GetItem();
    // An object item has a class above it and a layer above that.
    if (!item.IsOk() || tree->IsTop(item) || tree->IsTop(tree->GetItemParent(item)))
        return;
    EditorLua::CallMethod("Editor", "SelectObject", {EditorLua::Arg::Glob(tree->Text(item)), EditorLua::Arg::Bool(true)});
}

void CGroupsBar::OnActivated(wxTreeEvent& e)
{
    const wxTreeItemId item = e.GetItem();
    if (item.IsOk() && !tree->IsTop(item) && !tree->IsTop(tree->GetItemParent(item)))
    {
        ShowObjectInProperties(tree->Text(item));
        if (Editor().frame)
            Editor().frame->RunCommand(244);
    }
    else
        tree->UnselectAll();
}

void CGroupsBar::OnMenu(wxTreeEvent& e)
{
    const wxTreeItemId item = e.GetItem();
    if (!item.IsOk())
        return;
    // OnCommand works on the selection, so the item under the pointer must be selected before the
    // menu opens.
    tree->SelectItem(item);
    wxMenu menu;
    const std::string t = tree->Text(item);
    if (tree->IsTop(item))
    {
        std::string working, selected = TreeData::SelectedObject();
        bool hidden = false;
        for (TreeData::Layer const& l : TreeData::Layers())
            if (l.name == t)
            {
                hidden = l.hidden;
                working = l.working ? t : "";
            }
        menu.Append(28, "Expand");
        menu.AppendSeparator();
        if (!working.empty())
            menu.Append(27, "Reset Working Layer");
        else
            menu.Append(26, "Set As Working Layer");
        if (hidden)
            menu.Append(22, "Show Layer");
        else
            menu.Append(23, "Hide Layer");
        menu.Append(24, "Hide Other Layers");
        menu.Append(25, "Show All Layers");
        menu.AppendSeparator();
        menu.Append(30, "Save All Objects In Layer");
        menu.AppendSeparator();
        menu.Append(21, "Delete layer");
        if (!selected.empty())
        {
            menu.AppendSeparator();
            menu.Append(19, wxString::FromUTF8(("Add " + selected).c_str()));
        }
    }
    else if (tree->IsTop(tree->GetItemParent(item)))
    {
        // For these two classes nothing is appended, the menu stays empty and the count test below
        // keeps it from opening. Another class, such as CItem, gets "Save All CItems In Layer".
        if (t != "_CLevel" && t != "CPlayer")
            menu.Append(29, wxString::FromUTF8(("Save All " + t + "s In Layer").c_str()));
    }
    else
    {
        const std::string k = tree->ParentText(item);
        menu.Append(20, "Remove from Layer");
        menu.AppendSeparator();
        AppendObjectCommands(menu, k, false);
    }
    if (menu.GetMenuItemCount())
        PopupMenu(&menu);
}

// Layers may be renamed and classes may not. Objects may, except those of _CLevel and CPlayer.
void CGroupsBar::OnBeginEdit(wxTreeEvent& e)
{
    const wxTreeItemId item = e.GetItem();
    if (!item.IsOk())
        return e.Veto();
    if (tree->IsTop(item))
        return;
    const std::string k = tree->ParentText(item);
    if (tree->IsTop(tree->GetItemParent(item)) || k == "_CLevel" || k == "CPlayer")
        e.Veto();
}

void CGroupsBar::OnEndEdit(wxTreeEvent& e)
{
    // The control's own change is refused at once. An object's text is set below only after the
    // rename has worked, so a refused name does not stay in the tree.
    e.Veto();
    const wxTreeItemId item = e.GetItem();
    if (e.IsEditCancelled() || !item.IsOk())
        return;
    const std::string newText = e.GetLabel().utf8_string();
    if (tree->IsTop(item))
    {
        if (newText.empty())
            return;
        // The old name is read before Refresh, which deletes the item. The rebuilt tree shows
        // whatever name the scripts now hold, changed or not.
        EditorLua::CallMethod("Editor", "ChangeGroupName", {EditorLua::Arg::Str(tree->Text(item)), EditorLua::Arg::Str(newText)});
        Refresh("", true);
        tree->SortChildren(tree->GetRootItem());
        return;
    }
    if (tree->IsTop(tree->GetItemParent(item)))
        return;
    const std::string oldName = tree->Text(item), cls = tree->ParentText(item);
    if (ObjectCommands::Rename(oldName, cls, newText) == ObjectCommands::RenameResult::Renamed)
    {
        tree->SetItemText(item, wxString::FromUTF8(newText.c_str()));
        ShowObjectInProperties(newText);
    }
    tree->SortChildren(tree->GetItemParent(item));
}

void CGroupsBar::OnCommand(int command)
{
    using namespace EditorLua;
    const wxTreeItemId item = tree->GetSelection();
    // With nothing selected, 17 and 10 still work; the other numbers need an item.
    if (!item.IsOk())
    {
        if (command == 17)
            Refresh("", true);
        else if (command == 10)
            ObjectCommands::SaveEngineEntity();
        return;
    }
    // These strings must be taken now: a forced Refresh deletes the items, and after it item and
    // layerItem no longer refer to anything.
    const std::string t = tree->Text(item), k = tree->ParentText(item);
    const wxTreeItemId layerItem = LayerOf(item);
    const std::string layer = tree->Text(layerItem);
    const bool objectItem = !tree->IsTop(item) && !tree->IsTop(tree->GetItemParent(item));
    switch (command)
    {
    case 17: Refresh(t, true); return;
    case 19:
    {
        const std::string selected = TreeData::SelectedObject();
        if (selected.empty())
            return;
        CallMethod("Editor", "AddToGroup", {Arg::Str(layer), Arg::Str(selected)});
        Refresh("", true);
        const wxTreeItemId l = FindLayer(layer);
        if (wxTreeItemId o = l.IsOk() ? FindInTree(tree, l, selected) : wxTreeItemId(); o.IsOk())
            tree->SelectItem(o);
        return;
    }
    case 20:
    {
        if (!objectItem)
            return;
        // The neighbour's name is taken while the object still has its place, so that the
        // selection can move there after the rebuild. If no neighbour is found again, the class is
        // opened instead, provided it still exists.
        const std::string neighbour = tree->NeighbourText(item);
        CallMethod("Editor", "RemoveFromGroup", {Arg::Str(layer), Arg::Str(t)});
        Refresh(layer, true);
        wxTreeItemId again = neighbour.empty() ? wxTreeItemId() : FindInTree(tree, {}, neighbour);
        if (again.IsOk())
            tree->SelectItem(again);
        else if (wxTreeItemId c = FindInTree(tree, {}, k); c.IsOk())
            tree->Expand(c);
        return;
    }
    case 21: CallMethod("Editor", "RemoveLayer", {Arg::Str(t)}); Refresh(t, true); return;
    case 22: CallMethod("Editor", "ShowLayer", {Arg::Str(t)}); Refresh(t, true); return;
    case 23: CallMethod("Editor", "HideLayer", {Arg::Str(t)}); Refresh(t, true); return;
    case 24: CallMethod("Editor", "HideAllLayerExcept", {Arg::Str(t)}); Refresh(t, true); return;
    case 25: CallMethod("Editor", "ShowAllLayers", {}); Refresh(t, true); return;
    case 26:
    case 27:
        if (command == 26)
            CallMethod("Editor", "SetAsWorkingGroup", {Arg::Str(t)});
        else
            CallMethod("Editor", "ResetWorkingGroup", {});
        Refresh(t, true);
        // A rebuilt tree comes up closed, so the layer is found again and opened.
        if (wxTreeItemId l = FindLayer(t); l.IsOk())
            tree->Expand(l);
        return;
    case 28:
        if (layerItem.IsOk())
        {
            tree->Expand(layerItem);
            wxTreeItemIdValue cookie;
            for (wxTreeItemId c = tree->GetFirstChild(layerItem, cookie); c.IsOk(); c = tree->GetNextChild(layerItem, cookie))
                tree->Expand(c);
        }
        return;
    case 29: CallMethod("GObjects", "SaveObjectsOnLayer", {Arg::Str(layer), Arg::Str(t)}); return;
    case 30: CallMethod("GObjects", "SaveObjectsOnLayer", {Arg::Str(t)}); return;
    case 14:
        if (objectItem)
        {
            const std::string neighbour = tree->NeighbourText(item);
            ObjectCommands::DeleteObject(t, k);
            Refresh("", true);
            if (wxTreeItemId again = neighbour.empty() ? wxTreeItemId() : FindInTree(tree, {}, neighbour); again.IsOk())
                tree->SelectItem(again);
            else if (wxTreeItemId c = FindInTree(tree, {}, k); c.IsOk())
                tree->Expand(c);
            if (CGameObjectsBar* g = GetGameObjectsBar())
                g->Refresh("", true);
        }
        return;
    default:
        // Numbers 2 and 13 are ignored, as is anything outside 1 to 16; 14 has its own case above.
        // Command 10 comes here when an object is selected, while without a selection it saves the
        // engine entity.
        if (objectItem && command >= 1 && command <= 16 && command != 2 && command != 13)
            RunObjectCommand(this, command, t, k, copied);
        return;
    }
}
