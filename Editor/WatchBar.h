#pragma once

// The script watch sheet: the game scripts' values as name/value trees,
// read when an item is expanded or a sheet is chosen; nothing is written.

#include <string>
#include <vector>

#include <wx/notebook.h>
#include <wx/treelist.h>

struct lua_State;

namespace WatchText
{
// One row of a sheet: a table gets one empty child so that it shows as
// expandable; functions are gathered under one "Functions" row.
struct Row
{
    std::string caption, value;
    bool expandable = false;
    std::vector<Row> children;
};
// The value text of the value at the stack index; false for a type that
// makes no row.
bool ValueText(lua_State* L, int index, std::string& text, bool& table);
// The rows of the table at the stack index (none for a value that is no
// table), sorted by caption, each row's children too.
std::vector<Row> ChildrenOf(lua_State* L, int index);
} // namespace WatchText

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
