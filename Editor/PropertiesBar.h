#pragma once

// The "Properties" pane: one script object of the level (a global Lua
// table named by the object's name) in a property grid, four categories
// "Main", "Properties", "Temporaries", "Functions". A changed value is
// written back into the live object (WriteBack.h) and the affected rows are
// read again from the live tables.

#include <string>

#include <wx/panel.h>

#include "Editor/PropertyItems.h"

class wxPropertyGrid;
class wxPropertyGridEvent;
class wxPGProperty;
class wxToolBar;

class CPropertiesBar : public wxPanel
{
public:
    explicit CPropertiesBar(wxWindow* parent);
    ~CPropertiesBar() override;

    // Clears the grid and shows the global table of that name (nothing at
    // all while the engine has no game object).
    void ShowObject(std::string const& name);
    std::string const& ObjectName() const { return objectName; }

    // The one pane of the main frame (null before it is made).
    static CPropertiesBar* Instance();

private:
    void Clear();
    wxPGProperty* AddRow(wxPGProperty* parent, PropertyItems::Row const& row, int index = -1);
    void OnChanged(wxPropertyGridEvent& event);
    void WriteBackItem(wxPGProperty* item);
    void OnTool(wxCommandEvent& event);

    std::string objectName;
    wxToolBar* tools = nullptr;
    wxPropertyGrid* grid = nullptr;
    wxPGProperty* categories[4] = {};
    int nextName = 0;
};

// Makes the pane as a page of the right-hand notebook and registers it for
// the editor's object notices.
wxWindow* CreatePropertiesPage(wxWindow* parent);
