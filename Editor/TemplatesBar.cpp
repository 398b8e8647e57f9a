// Templates: the template files of "../Data/LScripts/Templates" by folder
// and the current level's under "#CurrentLevel#", each template moved under
// the template its BaseObj names.

#include <map>
#include <vector>

#include <wx/menu.h>

#include "Core/Files/GFileManager.h"
#include "Core/Text/String.h"
#include "Editor/ArtImages.h"
#include "Editor/Editor.h"
#include "Editor/EditorLua.h"
#include "Editor/MainFrame.h"
#include "Editor/ObjectFile.h"
#include "Editor/ObjectTreeData.h"
#include "Editor/ObjectTrees.h"
#include "Script/Script.h"

namespace
{
// The values do two jobs: they are the kind stored in an item's data and the picture number given
// to SetItemImage. A new kind therefore needs a picture at the same place in the image list.
enum Kind
{
    FolderClosed = 1,
    FolderOpen = 2,
    ScriptItem = 4,
    Template = 6,
};
constexpr char const* kCurrentLevel = "#CurrentLevel#";
constexpr char const* kRootFolder = "../Data/LScripts/Templates";

// Gives 0, which is no Kind, for an invalid item or one without data, so callers can compare the
// result without checking first. The cast relies on all data in this tree being CTreeItemData.
int KindOf(wxTreeCtrl* tree, wxTreeItemId item)
{
    auto* data = item.IsOk() ? static_cast<CTreeItemData*>(tree->GetItemData(item)) : nullptr;
    return data ? data->kind : 0;
}

// Templates[file].BaseObj, "" when there is none.
std::string BaseOf(std::string const& file)
{
    lua_State* L = GScript.GetState();
    if (!L)
        return {};
    std::string base;
    lua_getglobal(L, "Templates");
    if (lua_istable(L, -1))
    {
        // The key goes on top of Templates, hence -2 for the table; lua_rawget replaces the key
        // with the value and runs no metamethod. Each lua_pop below undoes one push, so the stack
        // leaves as it came.
        lua_pushlstring(L, file.data(), file.size());
        lua_rawget(L, -2);
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, "BaseObj");
            // The type is compared exactly because lua_isstring would also accept a number. The
            // text is copied into base before the pop, as Lua may free the string once it is off
            // the stack.
            if (lua_type(L, -1) == LUA_TSTRING)
                base = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return base;
}
} // namespace

CTemplatesBar::CTemplatesBar(wxWindow* parent)
    : CObjectTree(parent, 255, wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE)
{
    SetName("245");
    SetBackgroundColour(wxColour(255, 255, 240));
    AssignImageList(NewTreeImageList(TreeImages::Templates));
    // Both events share one handler, which asks the tree for the item's state instead of relying
    // on the event type.
    Bind(wxEVT_TREE_ITEM_EXPANDED, &CTemplatesBar::OnExpanded, this);
    Bind(wxEVT_TREE_ITEM_COLLAPSED, &CTemplatesBar::OnExpanded, this);
    Bind(wxEVT_TREE_ITEM_ACTIVATED, &CTemplatesBar::OnActivated, this);
    Bind(wxEVT_TREE_ITEM_MENU, &CTemplatesBar::OnMenu, this);
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OnCommand(e.GetId()); });
}

void CTemplatesBar::LoadFolder(std::string const& folder, wxTreeItemId parent, int depth)
{
    SetBackgroundColour(wxColour(255, 255, 240));
    // Folders nest as deep as the disk does, up to a bound.
    if (depth > 16)
        return;
    DynamicArray<String> found;
    GFileMan.FindFiles((folder + "/*.*").c_str(), found, 4);
    // The names are copied out before found is cleared, because the same array takes the file
    // search further down.
    std::vector<std::string> folders;
    for (int i = 0; i < found.Size(); ++i)
        if (char const* n = found[i].AsChar())
            folders.push_back(n);
    GFileManager::ClearFiles(found);
    for (std::string const& name : folders)
    {
        if (!ObjectFile::IsSafeName(name))
            continue;
        const wxTreeItemId item = AddItemUnder(parent, name, FolderClosed);
        SetItemData(item, new CTreeItemData(FolderClosed, 0));
        // The first call has depth 0, so folders are read down to depth 16; a folder one level
        // deeper still gets its item but stays empty.
        LoadFolder(folder + "/" + name, item, depth + 1);
    }
    GFileMan.FindFiles((folder + "/*.C*").c_str(), found, 2);
    std::vector<std::string> files;
    for (int i = 0; i < found.Size(); ++i)
        if (char const* n = found[i].AsChar())
            files.push_back(n);
    GFileManager::ClearFiles(found);
    for (std::string const& name : files)
    {
        // A template's extension is its class name, which begins with "C".
        const std::size_t dot = name.find_last_of('.');
        // "Barrel.CItem" passes, since the letter after the last dot is 'C'. "Barrel.cfg" fails
        // because the test is case-sensitive, and "Barrel." fails because nothing follows the dot.
        if (dot == std::string::npos || dot + 1 >= name.size() || name[dot + 1] != 'C')
            continue;
        const wxTreeItemId item = AddItemUnder(parent, name, Template);
        SetItemData(item, new CTreeItemData(Template, 0));
        // For "Barrel.CItem" this looks for "Barrel.lua" in the same folder and, if it exists,
        // hangs it below the template.
        const std::string script = name.substr(0, dot) + ".lua";
        if (GFileMan.FileExist((folder + "/" + script).c_str()))
        {
            const wxTreeItemId s = AddItemUnder(item, script, ScriptItem);
            SetItemData(s, new CTreeItemData(ScriptItem, 0));
        }
    }
    SortChildren(parent);
}

void CTemplatesBar::AddCurrentLevelTemplates()
{
    // The earlier branch goes first, so that a repeated call does not leave two of them.
    if (wxTreeItemId old = FindInTree(this, {}, kCurrentLevel); old.IsOk())
        Delete(old);
    const wxTreeItemId level = AddItemUnder({}, kCurrentLevel, FolderClosed);
    SetItemData(level, new CTreeItemData(FolderClosed, 0));
    const std::string name = EditorLua::LevelName();
    // With a level name that is refused, the branch stays in the tree without children.
    if (ObjectFile::IsSafeName(name))
        LoadFolder("../Data/Levels/" + name + "/Templates", level, 0);
    SortChildren(GetRootItem());
}

// The tree control cannot move an item to another parent, so a move is this copy followed by
// deleting the source, which is left to the caller. Returns the copy of the item itself.
wxTreeItemId CTemplatesBar::CopySubtree(wxTreeItemId item, wxTreeItemId under)
{
    // Item by item with a list of (source, target parent) pairs.
    wxTreeItemId top;
    std::vector<std::pair<wxTreeItemId, wxTreeItemId>> pending{{item, under}};
    while (!pending.empty())
    {
        auto [from, to] = pending.back();
        pending.pop_back();
        const int kind = KindOf(this, from);
        const wxTreeItemId copy = AppendItem(to, GetItemText(from), GetItemImage(from));
        // Each copy needs its own data object: the tree owns an item's data and deletes it
        // together with the item.
        SetItemData(copy, new CTreeItemData(kind, 0));
        // The first pair taken is the item itself, so the first copy made is the top of the new
        // subtree.
        if (!top.IsOk())
            top = copy;
        std::vector<wxTreeItemId> children;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = GetFirstChild(from, cookie); c.IsOk(); c = GetNextChild(from, cookie))
            children.push_back(c);
        // Pushed in reverse because the list is taken from its end: the first child is copied
        // first, and AppendItem keeps the siblings in their old order.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back({*it, copy});
    }
    return top;
}

// Lists the templates in display order, then moves each under the item named by its BaseObj. Items
// are looked up by text at every step, because a move replaces the whole subtree with copies and
// makes the old ids invalid.
void CTemplatesBar::NestByBaseObject()
{
    // The items in display order, and the first template item of each text.
    std::vector<wxTreeItemId> order, stack;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = GetLastChild(GetRootItem()); c.IsOk(); c = GetPrevSibling(c))
        stack.push_back(c);
    std::map<std::string, wxTreeItemId> byText;
    // Empties pending depth first. Siblings are pushed last to first, so they are taken in display
    // order. It adds each item to into, when given, and enters templates in byText; replace
    // decides whether an existing entry is overwritten.
    auto collect = [&](std::vector<wxTreeItemId>& pending, std::vector<wxTreeItemId>* into, bool replace) {
        while (!pending.empty())
        {
            const wxTreeItemId at = pending.back();
            pending.pop_back();
            if (into)
                into->push_back(at);
            if (KindOf(this, at) == Template)
            {
                auto [where, made] = byText.emplace(Text(at), at);
                if (!made && replace)
                    where->second = at;
            }
            for (wxTreeItemId c = GetLastChild(at); c.IsOk(); c = GetPrevSibling(c))
                pending.push_back(c);
        }
    };
    (void)cookie;
    collect(stack, &order, false);
    // Texts are kept here, not ids, since ids collected now can be dead by the time their turn
    // comes.
    std::vector<std::string> names;
    for (wxTreeItemId const& at : order)
        if (KindOf(this, at) == Template)
            names.push_back(Text(at));
    for (std::string const& name : names)
    {
        auto found = byText.find(name);
        if (found == byText.end())
            continue;
        const wxTreeItemId item = found->second;
        const wxTreeItemId parent = GetItemParent(item);
        // A template directly under the root or directly in the current level's folder stays where
        // it is; only those in a deeper folder or below another template can move.
        if (!parent.IsOk() || parent == GetRootItem() || Text(parent) == kCurrentLevel)
            continue;
        const std::string base = BaseOf(name);
        // No BaseObj, one that names the template itself and one without an item in the tree all
        // end as "no target", and the template stays put.
        auto target = base.empty() || base == name ? byText.end() : byText.find(base);
        if (target == byText.end())
            continue;
        // Never under itself (a loop of bases).
        bool inside = false;
        // Climbs from the target to the root looking for the item. If A and B name each other, A
        // moves under B first; then B's target A lies below B, so B stays. Without this the copy
        // would land inside the subtree that is deleted next.
        for (wxTreeItemId up = target->second; up.IsOk() && up != GetRootItem(); up = GetItemParent(up))
            inside = inside || up == item;
        if (inside)
            continue;
        const wxTreeItemId copy = CopySubtree(item, target->second);
        Delete(item);
        std::vector<wxTreeItemId> moved{copy};
        // byText still holds the deleted ids of the whole subtree. Walking the copy with replace
        // set points those entries at the new items before the next lookup.
        collect(moved, nullptr, true);
    }
}

void CTemplatesBar::Refresh(std::string const& rootFolder)
{
    const wxTreeItemId selected = GetSelection();
    // The text is saved because DeleteChildren invalidates the id; the selection is found again by
    // text after the rebuild.
    const std::string remembered = selected.IsOk() ? Text(selected) : std::string();
    Freeze();
    DeleteChildren(GetRootItem());
    LoadFolder(rootFolder, GetRootItem(), 0);
    AddCurrentLevelTemplates();
    // Nesting comes after both loads so that a base can be found in either branch. It needs the
    // script state, where BaseObj is read; without it the plain folder layout remains.
    if (GScript.Initialized())
        NestByBaseObject();
    if (wxTreeItemId again = FindInTree(this, {}, remembered); again.IsOk())
        SelectItem(again);
    Thaw();
}

void CTemplatesBar::OnExpanded(wxTreeEvent& e)
{
    const wxTreeItemId item = e.GetItem();
    auto* data = item.IsOk() ? static_cast<CTreeItemData*>(GetItemData(item)) : nullptr;
    if (!data)
        return;
    // Only folders change kind. A template or script keeps its own, so the SetItemImage below just
    // sets the same picture again.
    if (data->kind == FolderClosed && IsExpanded(item))
        data->kind = FolderOpen;
    else if (data->kind == FolderOpen && !IsExpanded(item))
        data->kind = FolderClosed;
    SetItemImage(item, data->kind);
}

void CTemplatesBar::OnActivated(wxTreeEvent& e)
{
    const wxTreeItemId item = e.GetItem();
    const int kind = KindOf(this, item);
    if (kind == Template)
    {
        // Command 4 works on the selection, so the activated item has to be selected first.
        SelectItem(item);
        OnCommand(4);
        return; // not skipped: the tree does not toggle the item
    }
    if (kind == ScriptItem)
        return;
    // Skipping passes the event on to the tree, which then opens or closes a folder as usual.
    // Activating a script item ends above and does nothing.
    e.Skip();
}

void CTemplatesBar::OnMenu(wxTreeEvent& e)
{
    const wxTreeItemId item = e.GetItem();
    // The menu's commands read the selection, not the clicked item, so the two are made the same
    // before the menu opens.
    if (item.IsOk())
        SelectItem(item);
    const int kind = KindOf(this, item);
    wxMenu menu;
    menu.Append(17, "Refresh Tree");
    if (kind == Template || kind == ScriptItem)
    {
        menu.AppendSeparator();
        if (kind == Template)
        {
            menu.Append(4, "Create Object");
            menu.AppendSeparator();
        }
        menu.Append(15, "Edit");
    }
    // Returns after the menu has closed, so a local menu is enough. The chosen id arrives at the
    // wxEVT_MENU handler bound in the constructor.
    PopupMenu(&menu);
}

void CTemplatesBar::OnCommand(int command)
{
    const wxTreeItemId item = GetSelection();
    if (!item.IsOk())
        return;
    switch (command)
    {
    case 4:
    {
        // Editor:AddObject(CloneTemplate(name)), the name as a value.
        lua_State* L = GScript.GetState();
        if (!L || KindOf(this, item) != Template)
            return;
        const std::string name = Text(item);
        const int top = lua_gettop(L);
        lua_getglobal(L, "Editor");
        if (lua_istable(L, -1))
        {
            // The stack becomes Editor, AddObject, Editor as self, CloneTemplate, name. The first
            // lua_pcall turns the last two into the clone, and the second calls AddObject with
            // self and the clone. If the first fails the second is not run, and the error text is
            // on top either way.
            lua_getfield(L, -1, "AddObject");
            lua_pushvalue(L, -2);
            lua_getglobal(L, "CloneTemplate");
            lua_pushlstring(L, name.data(), name.size());
            if (lua_pcall(L, 1, 1, 0) != 0 || lua_pcall(L, 2, 0, 0) != 0)
            {
                RouteLogText(lua_tostring(L, -1) ? lua_tostring(L, -1) : "Create Object failed");
                RouteLogText("\n");
            }
        }
        // Drops whatever the calls left, on success, on error and when Editor is no table.
        lua_settop(L, top);
        return;
    }
    case 15:
    {
        // The folders above the item (templates skipped), from the top.
        std::vector<std::string> folders;
        bool level = false;
        for (wxTreeItemId up = GetItemParent(item); up.IsOk() && up != GetRootItem(); up = GetItemParent(up))
        {
            // For "Barrel.lua" below "Barrel.CItem" in folder "Props" the template is passed over,
            // which gives "../Data/LScripts/Templates/Props/Barrel.lua".
            if (KindOf(this, up) == Template)
                continue;
            if (Text(up) == kCurrentLevel)
                level = true;
            else
                folders.insert(folders.begin(), Text(up));
        }
        std::string path = level ? "../Data/Levels/" + EditorLua::LevelName() + "/Templates/" : "../Data/LScripts/Templates/";
        for (std::string const& f : folders)
        {
            // The names come from item texts, so each part is checked before it joins the path;
            // one refusal cancels the launch.
            if (!ObjectFile::IsSafeName(f))
                return;
            path += f + "/";
        }
        if (!ObjectFile::IsSafeName(Text(item)))
            return;
        LaunchProcess({"scite", path + Text(item)}, nullptr);
        return;
    }
    case 17: Refresh(kRootFolder); return;
    default: return;
    }
}
