/*
 * Shows script values as trees of name and value rows on four notebook sheets.
 * WatchText::ChildrenOf reads one table level from the script state and AddRows copies it into the
 * tree, so the sheets hold a snapshot and not live values. ExpandItem drops an item's children and
 * reads them again at each expansion. The first sheet starts from a fixed set of names, the second
 * is refilled whenever its tab is chosen, and the other two are created empty.
 */
#include "Editor/WatchBar.h"

#include <algorithm>
#include <cstdio>

#include "Editor/EditorLua.h"

extern "C" {
#include <lua.h>
}

// ---------------------------------------------------------------- the pane

CWatchBar::CWatchBar(wxWindow* parent) : wxNotebook(parent, 252)
{
    static char const* const kTabs[] = {"Main", "Globals", "Locals", "Watch"};
    for (int i = 0; i < 4; ++i)
    {
        sheets[i] = new wxTreeListCtrl(this, 1211 + i, wxDefaultPosition, wxDefaultSize, wxTL_SINGLE);
        sheets[i]->SetName(wxString::Format("Sheet %d", 1211 + i));
        sheets[i]->AppendColumn("Name", 150);
        sheets[i]->AppendColumn("Value", 300);
        sheets[i]->Bind(wxEVT_TREELIST_ITEM_EXPANDING, [this, i](wxTreeListEvent& e) {
            ExpandItem(sheets[i], e.GetItem());
            e.Skip();
        });
        AddPage(sheets[i], kTabs[i]);
    }
    static const struct
    {
        char const* caption;
        char const* value;
    } kRoots[] = {{"EntityToObject", "{...}"},
                  {"Game", "{...}"},
                  {"GObjects", "{Collection}"},
                  {"Lev", "{CLevel}"},
                  {"Player", "{CActor}"}};
    wxTreeListCtrl* main = sheets[0];
    for (auto const& r : kRoots)
    {
        wxTreeListItem item = main->AppendItem(main->GetRootItem(), r.caption);
        main->SetItemText(item, 1, r.value);
        // The empty child gives the row its expand button; ExpandItem puts the real rows in its
        // place.
        main->AppendItem(item, "");
    }
    SetSelection(0);
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
        if (e.GetSelection() == 1)
            ShowGlobals();
        e.Skip();
    });
}

void CWatchBar::AddRows(wxTreeListCtrl* sheet, wxTreeListItem parent, std::vector<WatchText::Row> const& rows)
{
    for (WatchText::Row const& r : rows)
    {
        wxTreeListItem item = sheet->AppendItem(parent, wxString::FromUTF8(r.caption));
        sheet->SetItemText(item, 1, wxString::FromUTF8(r.value));
        AddRows(sheet, item, r.children);
    }
}

void CWatchBar::ExpandItem(wxTreeListCtrl* sheet, wxTreeListItem item)
{
    // "Functions" is a grouping row and no key of a script table, so there is no path to read it
    // by; its rows came with it.
    if (!item.IsOk() || sheet->GetItemText(item, 0) == "Functions")
        return;
    while (wxTreeListItem child = sheet->GetFirstChild(item))
        sheet->DeleteItem(child);
    std::vector<std::string> path;
    // The captions double as lookup keys: expanding Pos under Player builds the path {"Player",
    // "Pos"}. The root item carries no name and ends the walk.
    for (wxTreeListItem at = item; at.IsOk() && at != sheet->GetRootItem(); at = sheet->GetItemParent(at))
        path.insert(path.begin(), sheet->GetItemText(at, 0).ToStdString());
    lua_State* L = EditorLua::State();
    if (!L)
        return;
    EditorLua::PushPath(L, path, true);
    AddRows(sheet, item, WatchText::ChildrenOf(L, -1));
    lua_pop(L, 1);
}

void CWatchBar::ShowGlobals()
{
    wxTreeListCtrl* sheet = sheets[1];
    sheet->DeleteAllItems();
    if (lua_State* L = EditorLua::State())
        AddRows(sheet, sheet->GetRootItem(), WatchText::ChildrenOf(L, LUA_GLOBALSINDEX));
    sheet->Refresh();
}
