#pragma once

// The script watch sheet: the game scripts' values as name/value trees,
// read when an item is expanded or a sheet is chosen; nothing is written.

#include <string>
#include <vector>

#include "Editor/WatchText.h"

#include <wx/notebook.h>
#include <wx/treelist.h>

struct lua_State;


class CWatchBar : public wxNotebook
{
public:
    explicit CWatchBar(wxWindow* parent);
    wxTreeListCtrl* Sheet(int tab) const { return sheets[tab]; }
    // Re-reads the children of an item (what its expand button does).
    void ExpandItem(wxTreeListCtrl* sheet, wxTreeListItem item);
    void ShowGlobals();

private:
    void AddRows(wxTreeListCtrl* sheet, wxTreeListItem parent, std::vector<WatchText::Row> const& rows);
    wxTreeListCtrl* sheets[4];
};
