// What the editor's trees share: the search, the tree control, the panes'
// creation, the inspector hook and the notices of EDITOR.OnMsg.

#include "Editor/ObjectTrees.h"

#include <cctype>
#include <cstring>

#include "Editor/Editor.h"
#include "Editor/ObjectCommands.h"
#include "Editor/ObjectTreeData.h"
#include "Editor/PropertiesBar.h"
#include "Platform/Window/MessageBox.h"
#include "Script/Script.h"

// Tries each position bytewise, ignoring case, and accepts a match only when it does not cut
// through a run of letters, digits and underscores. "barrel1" is found in "Barrel1.CItem", but
// "Barrel" is not, because the "1" continues the word.
bool HoldsWholeWord(std::string const& text, std::string const& word)
{
    if (word.empty() || word.size() > text.size())
        return false;
    auto lower = [](unsigned char c) { return char(std::tolower(c)); };
    auto isWord = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at)
    {
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i)
            same = lower(static_cast<unsigned char>(text[at + i])) == lower(static_cast<unsigned char>(word[i]));
        if (!same)
            continue;
        // An edge of the word that is itself no word character needs no boundary: ".CItem" matches
        // in "Barrel1.CItem" although a "1" stands before the dot.
        const bool startOk = at == 0 || !isWord(static_cast<unsigned char>(text[at - 1])) ||
                             !isWord(static_cast<unsigned char>(word[0]));
        const std::size_t end = at + word.size();
        const bool endOk = end == text.size() || !isWord(static_cast<unsigned char>(text[end])) ||
                           !isWord(static_cast<unsigned char>(word.back()));
        if (startOk && endOk)
            return true;
    }
    return false;
}

namespace
{
// The next item in display order (children first), without recursion.
wxTreeItemId NextInOrder(wxTreeCtrl* tree, wxTreeItemId item)
{
    wxTreeItemIdValue cookie;
    wxTreeItemId child = tree->GetFirstChild(item, cookie);
    if (child.IsOk())
        return child;
    // With no child to enter, climb until an ancestor has a next sibling. Reaching the root means
    // the last item was passed, so the search ends there and does not wrap.
    while (item.IsOk())
    {
        wxTreeItemId next = tree->GetNextSibling(item);
        if (next.IsOk())
            return next;
        item = tree->GetItemParent(item);
        if (item == tree->GetRootItem())
            return {};
    }
    return {};
}
} // namespace

// A valid start item is tested too, so passing the last hit returns that hit again. An invalid one
// starts at the first item below the hidden root.
wxTreeItemId FindInTree(wxTreeCtrl* tree, wxTreeItemId from, std::string const& name)
{
    if (name.empty() || !tree->GetRootItem().IsOk())
        return {};
    wxTreeItemId item = from.IsOk() ? from : NextInOrder(tree, tree->GetRootItem());
    for (; item.IsOk(); item = NextInOrder(tree, item))
        if (item != tree->GetRootItem() && HoldsWholeWord(tree->GetItemText(item).utf8_string(), name))
            return item;
    return {};
}

// ---------------------------------------------------------------- the tree control

CObjectTree::CObjectTree(wxWindow* parent, int id, long style)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize, style | wxTR_HIDE_ROOT)
{
    // The root is never shown, but the other methods rely on it: top items hang from it, and IsTop
    // and ParentText compare against it.
    AddRoot("root");
}

std::string CObjectTree::Text(wxTreeItemId item) const
{
    return item.IsOk() ? std::string(GetItemText(item).utf8_string()) : std::string();
}

// Gives "" for a top item as well, so the text of the hidden root never reaches a caller.
std::string CObjectTree::ParentText(wxTreeItemId item) const
{
    if (!item.IsOk())
        return {};
    const wxTreeItemId parent = GetItemParent(item);
    return parent.IsOk() && parent != GetRootItem() ? Text(parent) : std::string();
}

bool CObjectTree::IsTop(wxTreeItemId item) const
{
    // The hidden root counts as a top item: it is never an entry.
    return item.IsOk() && (item == GetRootItem() || GetItemParent(item) == GetRootItem());
}

wxTreeItemId CObjectTree::AddItemUnder(wxTreeItemId parent, std::string const& text, int image)
{
    return AppendItem(parent.IsOk() ? parent : GetRootItem(), wxString::FromUTF8(text.c_str()), image);
}

// Looks at direct children only and compares the exact text, case included; the first of several
// equal ones wins.
wxTreeItemId CObjectTree::Child(wxTreeItemId parent, std::string const& text) const
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = GetFirstChild(parent, cookie); c.IsOk(); c = GetNextChild(parent, cookie))
        if (Text(c) == text)
            return c;
    return {};
}

void CObjectTree::SortBelow(wxTreeItemId item, bool deep)
{
    if (!item.IsOk())
        return;
    SortChildren(item);
    if (!deep)
        return;
    // Breadth by breadth with a list, not by recursion.
    std::vector<wxTreeItemId> pending{item};
    // An item enters the list only after its own children are sorted, so the order of taking items
    // out does not matter. Sorting below c leaves the children of "at" in place, which keeps the
    // cookie usable.
    while (!pending.empty())
    {
        const wxTreeItemId at = pending.back();
        pending.pop_back();
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = GetFirstChild(at, cookie); c.IsOk(); c = GetNextChild(at, cookie))
            if (ItemHasChildren(c))
            {
                SortChildren(c);
                pending.push_back(c);
            }
    }
}

// Prefers the sibling before, then the one after; an only child gives "". The item must still be
// in the tree when this is called.
std::string CObjectTree::NeighbourText(wxTreeItemId item) const
{
    wxTreeItemId n = GetPrevSibling(item);
    if (!n.IsOk())
        n = GetNextSibling(item);
    return Text(n);
}

// SortChildren calls this for each pair. The order is by bytes: "Z" comes before "a", and "Item10"
// before "Item2".
int CObjectTree::OnCompareItems(wxTreeItemId const& a, wxTreeItemId const& b)
{
    const std::string x = Text(a), y = Text(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// ---------------------------------------------------------------- panes

namespace
{
// Plain pointers that do not own the panes. CreateTreePane sets them and each pane's destructor
// clears its own through ForgetTreePane, so null means there is no such pane now.
CGameObjectsBar* gGameObjects = nullptr;
CGroupsBar* gGroups = nullptr;
CTemplatesBar* gTemplates = nullptr;
CEntitiesBar* gEntities = nullptr;

// Optional replacements for the properties bar; while they are null, the bar itself is used.
ShowObjectHandler gShowObject = nullptr;
std::string (*gShownQuery)() = nullptr;
// The last name given to ShowObjectInProperties, the answer of ShownObject when there is neither a
// query nor a properties bar.
std::string gShown;

int TreeBox(char const* text, char const* caption, unsigned flags)
{
    return EditorMessageBox(text, caption && *caption ? caption : "KilnEditor", flags);
}

// EDITOR.OnMsg reaches the trees: the game objects first, the layers after
// the inspector.
void OnGameObjectsNotice(EditorNotice notice, std::string const& name)
{
    if (!gGameObjects)
        return;
    if (notice == EditorNotice::SelectObject || notice == EditorNotice::AddedObject)
        gGameObjects->Refresh(name, false);
}

void OnGroupsNotice(EditorNotice notice, std::string const& name)
{
    if (!gGroups)
        return;
    if (notice == EditorNotice::SelectObject)
        gGroups->Refresh(name, false);
    else if (notice == EditorNotice::AddedObject)
        gGroups->Refresh(name, true);
}
} // namespace

CGameObjectsBar* GetGameObjectsBar() { return gGameObjects; }
CGroupsBar* GetGroupsBar() { return gGroups; }
CTemplatesBar* GetTemplatesBar() { return gTemplates; }
CEntitiesBar* GetEntitiesBar() { return gEntities; }

// Returns the pane that already exists, in which case parent is not used, or builds it; an unknown
// number gives null. After a pane is destroyed its pointer is null again, so the next call makes a
// new one.
wxWindow* CreateTreePane(int number, wxWindow* parent)
{
    // The handlers are added once for the whole run, not once for each pane. They look up the pane
    // pointer at every notice, so they keep working when a pane goes and is made again.
    static bool registered = false;
    if (!registered)
    {
        registered = true;
        ObjectCommands::SetBox(TreeBox);
        AddEditorNoticeHandler(10, OnGameObjectsNotice);
        AddEditorNoticeHandler(40, OnGroupsNotice);
    }
    switch (number)
    {
    case 247:
        if (!gGameObjects)
            gGameObjects = new CGameObjectsBar(parent);
        return gGameObjects;
    case 33021:
        if (!gGroups)
            gGroups = new CGroupsBar(parent);
        return gGroups;
    case 245:
        if (!gTemplates)
            gTemplates = new CTemplatesBar(parent);
        return gTemplates;
    case 246:
        if (!gEntities)
            gEntities = new CEntitiesBar(parent);
        return gEntities;
    default: return nullptr;
    }
}

void SetShowObjectHandler(ShowObjectHandler handler) { gShowObject = handler; }

void ShowObjectInProperties(std::string const& name)
{
    // Recorded whichever way the name is shown, so that ShownObject has a last resort.
    gShown = name;
    if (gShowObject)
        gShowObject(name);
    else if (CPropertiesBar* properties = CPropertiesBar::Instance())
        properties->ShowObject(name);
}

// Asks the query first, then the properties bar, then the recorded name. A handler set without a
// query does not change this order: an existing bar still answers with its own object.
std::string ShownObject()
{
    if (gShownQuery)
        return gShownQuery();
    if (CPropertiesBar* properties = CPropertiesBar::Instance())
        return properties->ObjectName();
    return gShown;
}

void SetShownObjectQuery(std::string (*query)()) { gShownQuery = query; }

// Only compares addresses, so it may be called from a destructor, and a window that is none of the
// four changes nothing.
void ForgetTreePane(wxWindow* pane)
{
    if (pane == gGameObjects)
        gGameObjects = nullptr;
    if (pane == gGroups)
        gGroups = nullptr;
    if (pane == gTemplates)
        gTemplates = nullptr;
    if (pane == gEntities)
        gEntities = nullptr;
}

// ---------------------------------------------------------------- script data

namespace TreeData
{
namespace
{
// Testing the type keeps numbers out, which lua_tostring would otherwise convert. The text is
// copied before the pop, since Lua may free the string afterwards. lua_getfield follows __index,
// so an inherited field counts as well.
std::string FieldText(lua_State* L, int table, char const* field)
{
    lua_getfield(L, table, field);
    std::string out = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return out;
}

// The table at the path of global and field (pushed; nil when missing).
void PushGlobalField(lua_State* L, char const* global, char const* field)
{
    lua_getglobal(L, global);
    if (lua_istable(L, -1))
        lua_getfield(L, -1, field);
    else
        lua_pushnil(L);
    // Drops the global from under the result, so the stack grows by exactly one value in either
    // case.
    lua_remove(L, -2);
}
} // namespace

std::vector<Object> GameObjects()
{
    std::vector<Object> out;
    lua_State* L = GScript.GetState();
    if (!L)
        return out;
    PushGlobalField(L, "GObjects", "Elements");
    if (lua_istable(L, -1))
    {
        // An absolute index, because lua_next pushes a key and a value and a relative one would
        // then point elsewhere.
        const int t = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, t))
        {
            if (lua_istable(L, -1))
            {
                Object o{FieldText(L, lua_gettop(L), "_Name"), FieldText(L, lua_gettop(L), "_Class")};
                if (!o.name.empty() && !o.cls.empty())
                    out.push_back(o);
            }
            // Pops the value and leaves the key, which the next lua_next needs.
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return out;
}

std::vector<Layer> Layers()
{
    std::vector<Layer> out;
    lua_State* L = GScript.GetState();
    if (!L)
        return out;
    PushGlobalField(L, "Editor", "Groups");
    PushGlobalField(L, "Editor", "GroupsHidden");
    PushGlobalField(L, "Editor", "GroupWorking");
    // The three values stay on the stack during the walk. From an empty stack they are 1, 2 and 3,
    // the layer's key and table 4 and 5, a member's key and name 6 and 7, and its global 8.
    const int groups = lua_gettop(L) - 2, hidden = groups + 1, working = groups + 2;
    const std::string workingName = lua_type(L, working) == LUA_TSTRING ? lua_tostring(L, working) : "";
    if (lua_istable(L, groups))
    {
        lua_pushnil(L);
        while (lua_next(L, groups))
        {
            // The key must be a string before lua_tostring touches it: converting a number key in
            // place would confuse lua_next.
            if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1))
            {
                Layer layer;
                layer.name = lua_tostring(L, -2);
                layer.working = layer.name == workingName;
                if (lua_istable(L, hidden))
                {
                    lua_getfield(L, hidden, layer.name.c_str());
                    // Anything but nil and false counts as hidden, even the number 0.
                    layer.hidden = lua_toboolean(L, -1) != 0;
                    lua_pop(L, 1);
                }
                const int members = lua_gettop(L);
                lua_pushnil(L);
                while (lua_next(L, members))
                {
                    if (lua_type(L, -1) == LUA_TSTRING)
                    {
                        // lua_rawget replaces the key on top with the value, so it gets a copy and
                        // the member's name stays below for the pop at the end of the loop. The
                        // raw read runs no metamethod of the globals table when the name is
                        // missing.
                        lua_pushvalue(L, -1);
                        lua_rawget(L, LUA_GLOBALSINDEX);
                        if (lua_istable(L, -1))
                        {
                            Object o{FieldText(L, lua_gettop(L), "_Name"), FieldText(L, lua_gettop(L), "_Class")};
                            if (!o.name.empty() && !o.cls.empty())
                                layer.objects.push_back(o);
                        }
                        lua_pop(L, 1);
                    }
                    lua_pop(L, 1);
                }
                // A layer is kept even when none of its members exists, with an empty object list.
                out.push_back(layer);
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 3);
    return out;
}

std::string SelectedObject()
{
    lua_State* L = GScript.GetState();
    if (!L)
        return {};
    PushGlobalField(L, "Editor", "SelObj");
    std::string name = lua_istable(L, -1) ? FieldText(L, lua_gettop(L), "_Name") : "";
    lua_pop(L, 1);
    return name;
}
} // namespace TreeData

// Refreshes just the panes that exist now and creates none.
void RefreshObjectTrees()
{
    if (CGameObjectsBar* g = GetGameObjectsBar())
        g->Refresh("", true);
    if (CGroupsBar* g = GetGroupsBar())
        g->Refresh("", true);
    if (CTemplatesBar* t = GetTemplatesBar())
        t->Refresh("../Data/LScripts/Templates");
    if (CEntitiesBar* e = GetEntitiesBar())
        e->Refresh("", true);
}

// The destructor body runs before the base window is torn down, so the accessors give null from
// then on instead of a half-destroyed pane.
CGameObjectsBar::~CGameObjectsBar() { ForgetTreePane(this); }
CGroupsBar::~CGroupsBar() { ForgetTreePane(this); }
CTemplatesBar::~CTemplatesBar() { ForgetTreePane(this); }
CEntitiesBar::~CEntitiesBar() { ForgetTreePane(this); }
