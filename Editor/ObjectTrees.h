#pragma once

// The editor's trees of the level: the game objects by class, the layers,
// the templates by derivation and the engine's entities. Each is a pane of
// the main frame's right group (the layers a pane of their own); their
// commands call the scripts' editor layer through the API.

#include <map>
#include <string>
#include <vector>

#include <wx/panel.h>
#include <wx/treectrl.h>

class wxMenu;

class wxToolBar;

// The trees' search: from an item downwards in display order, the first
// whose text holds the name as a whole word, letters in any case (an empty
// name finds nothing).
wxTreeItemId FindInTree(wxTreeCtrl* tree, wxTreeItemId from, std::string const& name);
bool HoldsWholeWord(std::string const& text, std::string const& word);

// A tree control whose items compare by text, byte by byte.
class CObjectTree : public wxTreeCtrl
{
public:
    CObjectTree(wxWindow* parent, int id, long style);
    std::string Text(wxTreeItemId item) const;
    // The item's parent's text ("" for a root item).
    std::string ParentText(wxTreeItemId item) const;
    bool IsTop(wxTreeItemId item) const; // a child of the hidden root, or the root
    wxTreeItemId AddItemUnder(wxTreeItemId parent, std::string const& text, int image);
    // The child of parent whose text is exactly text.
    wxTreeItemId Child(wxTreeItemId parent, std::string const& text) const;
    // Sorts the children of an item by text (and theirs when deep).
    void SortBelow(wxTreeItemId item, bool deep);
    // The previous sibling's text, or the next one's when there is none.
    std::string NeighbourText(wxTreeItemId item) const;

protected:
    int OnCompareItems(wxTreeItemId const& a, wxTreeItemId const& b) override;
};

// The panes' Refresh(name, force) hides the toolkit's Refresh(bool, rect) on
// purpose: a text argument must never reach the toolkit's through its
// pointer-to-bool conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"

// Game Objects: GObjects.Elements by class, the level under "_CLevel".
class CGameObjectsBar : public wxPanel
{
public:
    explicit CGameObjectsBar(wxWindow* parent);
    ~CGameObjectsBar() override;
    void Refresh(std::string const& name, bool force);
    wxTreeItemId SelectByName(std::string const& name);
    // The object commands (numbers of the tree's menu, 1 to 17); the other
    // panes send 8 and 10 here.
    void OnCommand(int command);
    CObjectTree* Tree() const { return tree; }

private:
    void OnSelectionChanged(wxTreeEvent& e);
    void OnActivated(wxTreeEvent& e);
    void OnMenu(wxTreeEvent& e);
    void OnBeginEdit(wxTreeEvent& e);
    void OnEndEdit(wxTreeEvent& e);
    void Delete(wxTreeItemId item);

    CObjectTree* tree;
    wxToolBar* tools;
    std::string copied;
    bool refreshing = false;
};

// Layers: Editor.Groups, each layer's objects by class.
class CGroupsBar : public wxPanel
{
public:
    explicit CGroupsBar(wxWindow* parent);
    ~CGroupsBar() override;
    void Refresh(std::string const& name, bool force);
    wxTreeItemId SelectByName(std::string const& name);
    wxTreeItemId FindLayer(std::string const& layer) const;
    void OnCommand(int command);
    CObjectTree* Tree() const { return tree; }

private:
    wxTreeItemId LayerOf(wxTreeItemId item) const;
    void OnSelectionChanged(wxTreeEvent& e);
    void OnActivated(wxTreeEvent& e);
    void OnMenu(wxTreeEvent& e);
    void OnBeginEdit(wxTreeEvent& e);
    void OnEndEdit(wxTreeEvent& e);

    CObjectTree* tree;
    wxToolBar* tools;
    std::string copied;
};

// Templates: the template files by folder, each under its base template,
// and the current level's under "#CurrentLevel#".
class CTemplatesBar : public CObjectTree
{
public:
    explicit CTemplatesBar(wxWindow* parent);
    ~CTemplatesBar() override;
    void Refresh(std::string const& rootFolder);
    void AddCurrentLevelTemplates();
    void OnCommand(int command);

private:
    void LoadFolder(std::string const& folder, wxTreeItemId parent, int depth);
    void NestByBaseObject();
    wxTreeItemId CopySubtree(wxTreeItemId item, wxTreeItemId under);
    void OnExpanded(wxTreeEvent& e);
    void OnActivated(wxTreeEvent& e);
    void OnMenu(wxTreeEvent& e);
};

// Entities: the world's entities by kind, death zones, portals,
// anti-portals and textures. Entries keep entity ids (or list positions),
// looked up again when used, so an entity deleted since the last refresh
// is never touched.
class CEntitiesBar : public CObjectTree
{
public:
    explicit CEntitiesBar(wxWindow* parent);
    ~CEntitiesBar() override;
    void Refresh(std::string const& name, bool force);
    void OnCommand(int command);
    // Refreshes done since the start (a refresh that only selects counts
    // none).
    int Rebuilds() const { return rebuilds; }
    // The kind label of an entity: its kind name, "EMeshFixed" for a map
    // mesh, "EMeshPhysical" for a mesh with a body, or its kind number.
    static std::string KindLabel(int kind, bool mapMesh, bool hasBody);

private:
    void Edit(wxTreeItemId item);
    void OnSelectionChanged(wxTreeEvent& e);
    void OnActivated(wxTreeEvent& e);
    void OnMenu(wxTreeEvent& e);
    int rebuilds = 0;
};

// The object commands the two object trees share (1 to 13, 15, 16) on the
// object t of class k; copied is the pane's copied object name.
void RunObjectCommand(wxWindow* owner, int command, std::string const& t, std::string const& k, std::string& copied);
// Those commands' entries on an object's popup menu, as its class k allows
// ("Look At & Select" only where the tree asks for it).
void AppendObjectCommands(wxMenu& menu, std::string const& k, bool lookAtAndSelect);
void SaveObjectAsTemplate(wxWindow* owner, std::string const& object, std::string const& cls, bool global);

#pragma GCC diagnostic pop

CGameObjectsBar* GetGameObjectsBar();
CGroupsBar* GetGroupsBar();
CTemplatesBar* GetTemplatesBar();
CEntitiesBar* GetEntitiesBar();

// The page for a pane number of the main frame (247, 245, 246, 33021), made
// on first call; null for other numbers.
wxWindow* CreateTreePane(int number, wxWindow* parent);

// Every tree read again (after the engine has started).
void RefreshObjectTrees();

// The property inspector: the trees ask it to show an object by name (the
// Properties pane unless another handler is set).
using ShowObjectHandler = void (*)(std::string const& name);
void SetShowObjectHandler(ShowObjectHandler handler);
void ShowObjectInProperties(std::string const& name);
// The object the inspector shows (the last name given to it).
std::string ShownObject();
void SetShownObjectQuery(std::string (*query)());
