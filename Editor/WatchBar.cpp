#include "Editor/WatchBar.h"

#include <algorithm>
#include <cstdio>

#include "Editor/EditorLua.h"

extern "C" {
#include <lua.h>
}

namespace WatchText
{
namespace
{
std::string RawText(lua_State* L, int table, char const* key)
{
    lua_pushstring(L, key);
    lua_rawget(L, table);
    std::string text = "...";
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
        text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
}

void SortRows(std::vector<Row>& rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](Row const& a, Row const& b) { return a.caption < b.caption; });
    for (Row& r : rows)
        SortRows(r.children);
}
} // namespace

bool ValueText(lua_State* L, int index, std::string& text, bool& table)
{
    table = false;
    char buffer[64];
    switch (lua_type(L, index))
    {
    case LUA_TNUMBER:
        std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(static_cast<float>(lua_tonumber(L, index))));
        text = buffer;
        return true;
    case LUA_TBOOLEAN: text = lua_toboolean(L, index) ? "true" : "false"; return true;
    case LUA_TSTRING:
    {
        size_t n = 0;
        char const* s = lua_tolstring(L, index, &n);
        text = "\"" + std::string(s, n) + "\"";
        return true;
    }
    case LUA_TLIGHTUSERDATA: text = "???"; return true;
    case LUA_TTABLE:
    {
        const int t = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
        text = "{" + RawText(L, t, "_Class") + "-" + RawText(L, t, "_Name") + "}";
        table = true;
        return true;
    }
    case LUA_TFUNCTION: text = "function"; return true;
    default: return false;
    }
}

std::vector<Row> ChildrenOf(lua_State* L, int index)
{
    std::vector<Row> rows;
    if (!lua_istable(L, index))
        return rows;
    const int t = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    int functions = -1;
    lua_pushnil(L);
    while (lua_next(L, t))
    {
        Row row;
        bool known = true;
        switch (lua_type(L, -2))
        {
        case LUA_TNUMBER:
            row.caption = std::to_string(static_cast<long long>(lua_tonumber(L, -2)));
            break;
        case LUA_TSTRING:
        {
            size_t n = 0;
            char const* s = lua_tolstring(L, -2, &n); // a string key: no conversion
            row.caption.assign(s, n);
            break;
        }
        case LUA_TLIGHTUSERDATA:
            row.caption = "ptr";
            row.value = "???";
            rows.push_back(row);
            known = false;
            break;
        default: known = false; break;
        }
        bool table = false;
        if (known && ValueText(L, -1, row.value, table))
        {
            row.expandable = table;
            if (table)
                row.children.push_back(Row{});
            if (lua_type(L, -1) == LUA_TFUNCTION)
            {
                if (functions < 0)
                {
                    functions = static_cast<int>(rows.size());
                    rows.push_back(Row{"Functions", "{...}", false, {}});
                }
                rows[functions].children.push_back(row);
            }
            else
                rows.push_back(row);
        }
        lua_pop(L, 1);
    }
    SortRows(rows);
    return rows;
}
} // namespace WatchText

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
    if (!item.IsOk() || sheet->GetItemText(item, 0) == "Functions")
        return;
    while (wxTreeListItem child = sheet->GetFirstChild(item))
        sheet->DeleteItem(child);
    std::vector<std::string> path;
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
