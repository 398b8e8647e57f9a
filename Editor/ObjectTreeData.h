#pragma once

// What the trees read of the scripts and keep with their items.

#include <string>
#include <vector>

#include <wx/treectrl.h>

// An item's kind and, for the entity tree, the id or list position of what
// it stands for.
struct CTreeItemData : wxTreeItemData
{
    CTreeItemData(int kind, long id) : kind(kind), id(id) {}
    int kind;
    long id;
};

namespace TreeData
{
struct Object
{
    std::string name, cls;
};
// The values of GObjects.Elements that are tables with a text "_Name" and
// "_Class", in table order.
std::vector<Object> GameObjects();

struct Layer
{
    std::string name;
    bool hidden = false, working = false;
    std::vector<Object> objects; // names whose global exists
};
// Editor.Groups, with Editor.GroupsHidden and Editor.GroupWorking.
std::vector<Layer> Layers();
// Editor.SelObj._Name ("" when nothing is selected).
std::string SelectedObject();
} // namespace TreeData

// Forgets a pane that goes (the trees' accessors then give null).
void ForgetTreePane(wxWindow* pane);
