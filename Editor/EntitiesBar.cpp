// Entities: the world's entities by kind, its death zones, portals and
// anti-portals, and the textures of the material system. An entry keeps
// the entity's id (and name) or the list position of what it stands for;
// using it looks the object up again, so nothing deleted since the last
// refresh is ever reached.

#include <cstdio>
#include <map>
#include <set>

#include <wx/menu.h>

#include "Core/Files/GFileManager.h"
#include "Editor/ArtImages.h"
#include "Editor/Editor.h"
#include "Editor/MainFrame.h"
#include "Editor/ObjectCommands.h"
#include "Editor/ObjectTreeData.h"
#include "Editor/ObjectTrees.h"
#include "Entities/Entity.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
// Refresh builds the whole tree from the world and the material system and tags each leaf with one
// of these kinds plus a number. The number is an entity id for EntityEntry, a list position for
// death zones, portals and anti-portals, and 0 for textures. Selecting, activating and Look At
// start from the tree item and resolve its tag through EntityOf or ListEntry before an engine
// object is touched. KindNode is no tag: it goes to AddItemUnder for the group nodes, where leaves
// pass 4.
enum Kind
{
    KindNode = 3,
    EntityEntry = 20,
    DeathZoneEntry,
    PortalEntry,
    AntiPortalEntry,
    TextureEntry,
};

World* TheWorld() { return GEngine ? GEngine->world : nullptr; }

// What an entry names, found again now; null when it is gone.
Entity* EntityOf(CTreeItemData const* data, std::string const& name)
{
    World* w = TheWorld();
    // The kind is tested before the id is used, because in a portal entry an id of 2 means the
    // third list slot, not an entity.
    if (!w || !data || data->kind != EntityEntry)
        return nullptr;
    Entity* e = w->GetEntityByIndex(int(data->id));
    if (!e)
        return nullptr;
    // A level loaded since gives ids again from 1: the name must match too.
    const char* n = e->GetName().AsChar();
    // A null name counts as empty, just as in Name() when the entry was written, so an unnamed
    // entity still matches its entry.
    return name == (n ? n : "") ? e : nullptr;
}

// The index dates from the last Refresh and the list may have shrunk since: with 3 items left, 0
// to 2 are looked up and 3 gives null.
template <class T>
T* ListEntry(DynamicArray<T*> const& list, long index)
{
    return index >= 0 && index < list.Size() ? list[int(index)] : nullptr;
}

std::string Name(Object const* o)
{
    char const* n = o ? o->GetName().AsChar() : nullptr;
    return n ? n : "";
}
} // namespace

// The label becomes the group node's text, and Edit hands that text on to Editor_EditEntity, so a
// changed label also changes what the script receives.
std::string CEntitiesBar::KindLabel(int kind, bool mapMesh, bool hasBody)
{
    return ObjectCommands::EntityKindLabel(kind, mapMesh, hasBody);
}

CEntitiesBar::CEntitiesBar(wxWindow* parent)
    : CObjectTree(parent, 255, wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_EDIT_LABELS | wxTR_SINGLE)
{
    SetName("246");
    SetBackgroundColour(wxColour(247, 251, 248));
    // The tree owns the image list from here on and deletes it with itself.
    AssignImageList(NewTreeImageList(TreeImages::Entities));
    Bind(wxEVT_TREE_SEL_CHANGED, &CEntitiesBar::OnSelectionChanged, this);
    Bind(wxEVT_TREE_ITEM_ACTIVATED, &CEntitiesBar::OnActivated, this);
    Bind(wxEVT_TREE_ITEM_MENU, &CEntitiesBar::OnMenu, this);
    // The style includes wxTR_EDIT_LABELS, so this veto is what keeps the texts fixed; Edit and
    // Look At read the entity's name out of them.
    Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, [](wxTreeEvent& e) { e.Veto(); });
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OnCommand(e.GetId()); });
}

void CEntitiesBar::Refresh(std::string const& name, bool force)
{
    SetBackgroundColour(wxColour(247, 251, 248));
    if (!GEngine || !GEngine->game)
        return;
    // Without force, a name that is already listed is only selected; a name that isn't found leads
    // to a rebuild even then.
    const wxTreeItemId found = FindInTree(this, {}, name);
    if (found.IsOk() && !force)
    {
        SelectItem(found);
        return;
    }
    ++rebuilds;
    Freeze();
    DeleteChildren(GetRootItem());
    // Group label, then entry text, then id. The inner multimap keeps two entities with equal name
    // and resource as two entries, each with its own id.
    std::map<std::string, std::multimap<std::string, long>> kinds;
    if (World* w = TheWorld())
    {
        for (Entity* e = w->firstEntity; e; e = e->Next)
        {
            WorldMesh* mesh = e->Kind == EntityKindWorldMesh ? e->AsMesh() : nullptr;
            const std::string label = KindLabel(e->Kind, mesh && mesh->meshNumber != 0xFFFF, e->GetPO() != nullptr);
            char const* resource = e->ResourceName.AsChar();
            // Edit and Look At cut the text at the first " : ", so "lamp : lamp.dat" gives back
            // "lamp". The separator has to be the same in all three places.
            kinds[label].emplace(Name(e) + " : " + (resource ? resource : ""), long(e->Id));
        }
        for (auto const& [label, entries] : kinds)
        {
            const wxTreeItemId node = AddItemUnder({}, label, KindNode);
            for (auto const& [text, id] : entries)
                SetItemData(AddItemUnder(node, text, 4), new CTreeItemData(EntityEntry, id));
        }
        auto list = [this](char const* title, int kind, auto const& items, auto enabled) {
            if (!items.Size())
                return;
            const wxTreeItemId node = AddItemUnder({}, title, KindNode);
            // Null slots are skipped but still counted: with slot 1 empty the entries carry 0 and
            // 2. Sorting afterwards moves the items, while their tags keep the list positions.
            for (int i = 0; i < items.Size(); ++i)
                if (items[i])
                    SetItemData(AddItemUnder(node, Name(items[i]) + (enabled(items[i]) ? " (Enabled)" : " (Disabled)"), 4),
                                new CTreeItemData(kind, i));
            SortChildren(node);
        };
        // The sense of the test differs by list: a set bit enables a zone, a set bit disables a
        // portal, and an anti-portal has a flag of its own.
        list("DeathZone", DeathZoneEntry, w->deathZones, [](Zone const* z) { return (z->Flags & 0x08) != 0; });
        list("Portals", PortalEntry, w->portals, [](Portal const* p) { return (p->Flags & 0x01) == 0; });
        list("AntiPortals", AntiPortalEntry, w->antiPortals, [](AntiPortal const* a) { return !a->Disabled; });
    }
    GraphicsDevice* g = GEngine->graphics;
    if (g && g->materials)
    {
        DynamicArray<String> textures;
        g->materials->EnumerateTextures(textures);
        const wxTreeItemId node = AddItemUnder({}, "Textures", KindNode);
        for (int i = 0; i < textures.Size(); ++i)
            if (char const* t = textures[i].AsChar())
                SetItemData(AddItemUnder(node, t, 4), new CTreeItemData(TextureEntry, 0));
        SortChildren(node);
        // Has to stay behind the loop, whose t pointers come from the strings of this array.
        GFileManager::ClearFiles(textures);
    }
    SortChildren(GetRootItem());
    Thaw();
    // The rebuild deleted the item found at the start, so the name is searched for again.
    if (wxTreeItemId again = FindInTree(this, {}, name); again.IsOk())
        SelectItem(again);
}

void CEntitiesBar::Edit(wxTreeItemId item)
{
    if (!item.IsOk() || IsTop(item))
        return;
    auto* data = static_cast<CTreeItemData*>(GetItemData(item));
    // The entity's name is the entry's text before " : ".
    std::string text = Text(item);
    const std::size_t colon = text.find(" : ");
    Entity* e = EntityOf(data, colon == std::string::npos ? text : text.substr(0, colon));
    // Stops for a vanished entity only. Zones, portals and textures go on with a null entity, and
    // the script tells them by the group text, such as "Portals".
    if (data && data->kind == EntityEntry && !e)
    {
        RouteLogText("The entity is no longer in the world: refresh the tree\n");
        std::fprintf(stderr, "WARNING: the entity %ld of the Entities tree is no longer in the world\n", data->id);
        return;
    }
    GScript.Call("Editor_EditEntity", 0, "%e,%s", e, ParentText(item).c_str());
    ShowObjectInProperties("EdEntity");
}

void CEntitiesBar::OnSelectionChanged(wxTreeEvent& e) { Edit(e.GetItem()); }

// A group node skips the event, which leaves the tree's own reaction to it in place.
void CEntitiesBar::OnActivated(wxTreeEvent& e)
{
    const wxTreeItemId item = e.GetItem();
    if (item.IsOk() && !IsTop(item))
    {
        Edit(item);
        if (Editor().frame)
            Editor().frame->RunCommand(244);
    }
    else
        e.Skip();
}

void CEntitiesBar::OnMenu(wxTreeEvent& e)
{
    const wxTreeItemId item = e.GetItem();
    wxMenu menu;
    menu.Append(17, "Refresh Tree");
    if (item.IsOk() && !IsTop(item))
    {
        // OnCommand works on the selection, so the clicked entry must be selected before the menu
        // opens.
        SelectItem(item);
        menu.AppendSeparator();
        menu.Append(1, "Look At");
        menu.AppendSeparator();
        menu.Append(8, "Reset");
        menu.AppendSeparator();
        menu.Append(10, "Save");
        menu.Append(16, "Properties");
    }
    PopupMenu(&menu);
}

void CEntitiesBar::OnCommand(int command)
{
    const wxTreeItemId item = GetSelection();
    switch (command)
    {
    case 17: Refresh("", true); return;
    case 1:
    {
        if (!item.IsOk() || IsTop(item))
            return;
        auto* data = static_cast<CTreeItemData*>(GetItemData(item));
        World* w = TheWorld();
        const std::string group = ParentText(item);
        BoundingBox const* box = nullptr;
        if (w && data && data->kind == DeathZoneEntry)
            if (Zone* z = ListEntry(w->deathZones, data->id))
                box = &z->Box;
        if (w && data && data->kind == PortalEntry)
            if (Portal* p = ListEntry(w->portals, data->id))
                box = &p->Box;
        if (w && data && data->kind == AntiPortalEntry)
            if (AntiPortal* a = ListEntry(w->antiPortals, data->id))
                box = &a->Box;
        // A box was found only for a zone or portal that still resolves; the view goes to its
        // centre, so a side from 2 to 6 gives 4.
        if (box)
        {
            GScript.Call("LookAt", 0, "%f,%f,%f", double((box->min.x + box->max.x) * 0.5f),
                         double((box->min.y + box->max.y) * 0.5f), double((box->min.z + box->max.z) * 0.5f));
            return;
        }
        std::string text = Text(item);
        const std::size_t colon = text.find(" : ");
        // A zone or portal entry that no longer resolves also gets here, and EntityOf turns it
        // down by its kind, so nothing happens.
        if (Entity* e = EntityOf(data, colon == std::string::npos ? text : text.substr(0, colon)))
            GScript.Call("LookAtEntity", 0, "%e", e);
        return;
    }
    case 8: return; // nothing to reset here
    case 10:
        // This runs on the other pane's selection: with no object selected there it ends in
        // SaveEngineEntity.
        if (CGameObjectsBar* g = GetGameObjectsBar())
            g->OnCommand(10);
        return;
    case 16:
        ShowObjectInProperties("EdEntity");
        if (Editor().frame)
            Editor().frame->RunCommand(244);
        return;
    default: return;
    }
}
