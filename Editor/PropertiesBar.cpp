/*
 * Shows one script object as a tree of editable rows and carries edits back into the running
 * script. ShowObject reads the whole object into Row lists and AddRow turns each Row into a grid
 * property that carries a copy of its Row. When a cell changes, OnChanged queues WriteBackItem,
 * which converts the cell's value to text, lets WriteBack store it, and then reads again from the
 * live tables whatever the edit touched. The grid therefore displays what the script holds and not
 * what was typed. Reading and writing need a running game and a script state, which HaveGame
 * checks first.
 */
#include "Editor/PropertiesBar.h"

#include <cstdio>

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include "Editor/Editor.h"
#include "Editor/MainFrame.h"
#include "Editor/WriteBack.h"
#include "Platform/Window/MessageBox.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

using namespace PropertyItems;

namespace
{
// Set by the constructor and cleared by the destructor, so OnNotice and Instance see null once the
// pane is gone.
CPropertiesBar* gPane = nullptr;

// What a grid property stands for: its row without the children.
struct RowData : wxClientData
{
    // The children are dropped because AddRow gives each child its own property with its own
    // RowData; keeping them would store every subtree again at each level above it.
    explicit RowData(Row const& r) : row(r) { row.children.clear(); }
    Row row;
};

// Gives null for a null property and for one without RowData, such as the four categories, so
// callers use it to tell rows from headings. The pointer leads into the property's client data and
// dies with the property.
Row const* RowOf(wxPGProperty* p)
{
    auto* data = p ? dynamic_cast<RowData*>(p->GetClientObject()) : nullptr;
    return data ? &data->row : nullptr;
}

void ReportScriptError(lua_State* L, char const* message)
{
    lua_pushstring(L, message);
    lua_reporterror(L);
}

void Output(std::string const& text)
{
    RouteLogText((text + "\n").c_str());
}

// The browse item: a text with a "..." button that picks a file inside
// the description's folder of the data tree.
class CBrowseEditItem : public wxLongStringProperty
{
public:
    CBrowseEditItem(wxString const& label, wxString const& name, wxString const& value, BrowseParams params)
        : wxLongStringProperty(label, name, value), params(std::move(params))
    {
    }

protected:
    // Returning false leaves the property's value as it was; only a picked file that BrowseResult
    // accepts is stored in value and reported with true.
    bool DisplayEditorDialog(wxPropertyGrid* pg, wxVariant& value) override
    {
        // The program runs in its own folder: the data tree's parent is "..".
        const wxString root = wxFileName::DirName("..").GetAbsolutePath();
        wxString folder = wxString::FromUTF8(params.folder.c_str());
        // Descriptions may spell the folder with backslashes, while it is joined to the root with
        // forward slashes below.
        folder.Replace("\\", "/");
        // The dialog wants pairs of description and pattern, so the pattern serves as both:
        // "*.wav" becomes "*.wav|*.wav".
        wxFileDialog dialog(pg, wxFileSelectorPromptStr, root + "/" + folder, "",
                            wxString::FromUTF8((params.pattern + "|" + params.pattern).c_str()),
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        const int answer = dialog.ShowModal();
        // The modal dialog can stay open for any length of time, so the engine's timer is reset
        // after a cancel too, which is why this comes before the answer is tested.
        if (GEngine)
            GEngine->ResetTimer();
        if (answer != wxID_OK)
            return false;
        std::string result, why;
        // The dialog lets the user walk to any folder, so the choice is checked afterwards; on
        // refusal the reason is shown and the old value stays.
        if (!BrowseResult(dialog.GetPath().utf8_string(), root.utf8_string(), params, result, why))
        {
            EditorMessageBox(why.c_str(), "KilnEditor", MessageBoxOk);
            return false;
        }
        value = wxString::FromUTF8(result.c_str());
        return true;
    }

private:
    BrowseParams params;
};

// A number without description: its value in "%g" form.
class CNumberItem : public wxFloatProperty
{
public:
    CNumberItem(wxString const& label, wxString const& name, double value) : wxFloatProperty(label, name, value) {}
    wxString ValueToString(wxVariant& value, int) const override
    {
        // Only the display is rounded to six significant digits: 1234567 shows as 1.23457e+06,
        // while WriteBackItem takes the stored double.
        return wxString::Format("%g", value.GetDouble());
    }
};

// A "SpinEdit" number: spin buttons with the description's step, limits
// and digits.
class CSpinEditItem : public wxFloatProperty
{
public:
    // The digit count is worked out once from the description's format: "%0.2f" gives 2, so 1.5 is
    // shown as "1.50".
    CSpinEditItem(wxString const& label, wxString const& name, double value, SpinParams const& spin)
        : wxFloatProperty(label, name, value), digits(SpinPrecision(spin))
    {
    }
    wxString ValueToString(wxVariant& value, int) const override
    {
        return wxString::Format("%.*f", digits, value.GetDouble());
    }

private:
    int digits;
};

bool HaveGame()
{
    return GEngine && GEngine->game && GScript.GetState();
}

void OnNotice(EditorNotice notice, std::string const& name)
{
    // The handler is a free function, so it reaches the pane through gPane and must cope with null
    // when the pane has been destroyed.
    if (notice == EditorNotice::SelectObject && gPane)
        gPane->ShowObject(name);
}

// MenuId maps these command numbers to toolkit ids when the buttons are made, and CommandOf maps
// an event's id back in OnTool.
constexpr int kSaveObject = 32833, kResetObject = 32835, kRefresh = 32836, kNewObject = 32837;
} // namespace

CPropertiesBar* CPropertiesBar::Instance()
{
    return gPane;
}

CPropertiesBar::CPropertiesBar(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    gPane = this;
    // AddRow picks wxPGEditor_SpinCtrl for spin rows, and that editor exists only after this
    // registration.
    wxPropertyGrid::RegisterAdditionalEditors();
    tools = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_TEXT | wxTB_NOICONS);
    tools->AddTool(MenuId(kNewObject), "New", wxNullBitmap, "New Object");
    tools->AddSeparator();
    tools->AddTool(MenuId(kRefresh), "Refresh", wxNullBitmap, "Refresh");
    tools->AddSeparator();
    tools->AddTool(MenuId(kResetObject), "Reset", wxNullBitmap, "Reset Object");
    tools->AddTool(MenuId(kSaveObject), "Save", wxNullBitmap, "Save Selected Object");
    tools->Realize();
    // Control number 32995 lies above the toolkit's id range: the grid goes by its name.
    grid = new wxPropertyGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxPG_DEFAULT_STYLE);
    grid->SetName("32995");
    // A text the grid's own float reading refuses is marked and explained
    // in the status bar, never in a box that stops the frame.
    grid->SetValidationFailureBehavior(wxPG_VFB_MARK_CELL | wxPG_VFB_SHOW_MESSAGE);
    grid->SetMarginColour(wxColour(200, 200, 200));
    grid->SetLineColour(wxColour(182, 190, 189));
    grid->SetCellBackgroundColour(wxColour(247, 243, 233));
    grid->SetEmptySpaceColour(wxColour(247, 243, 233));
    grid->SetCellTextColour(*wxBLACK);
    grid->SetCaptionTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(tools, 0, wxEXPAND);
    sizer->Add(grid, 1, wxEXPAND);
    SetSizer(sizer);
    // Creates the four categories, so that the categories array holds valid parents before the
    // first object is shown.
    Clear();
    grid->Bind(wxEVT_PG_CHANGED, &CPropertiesBar::OnChanged, this);
    Bind(wxEVT_TOOL, &CPropertiesBar::OnTool, this);
}

CPropertiesBar::~CPropertiesBar()
{
    // If a later pane has taken over gPane, destroying this one must not clear it.
    if (gPane == this)
        gPane = nullptr;
}

void CPropertiesBar::Clear()
{
    // This deletes the categories along with the rows, so the pointers in categories are stale
    // until the loop below has replaced them.
    grid->Clear();
    char const* names[4] = {"Main", "Properties", "Temporaries", "Functions"};
    for (int i = 0; i < 4; ++i)
        categories[i] = grid->Append(new wxPropertyCategory(names[i], wxString::Format("c%d", i)));
}

// Adds the row and, by recursion, its children below parent. An index of 0 or more inserts at that
// position, which keeps a row that is read again in its old place; the default of -1 appends.
wxPGProperty* CPropertiesBar::AddRow(wxPGProperty* parent, Row const& row, int index)
{
    const wxString label = wxString::FromUTF8(row.caption.c_str());
    // Names come from a counter that Clear does not reset. A queued write-back for a property of
    // an earlier display thus finds no property of that name instead of hitting an unrelated new
    // row.
    const wxString name = wxString::Format("p%d", nextName++);
    const wxString value = wxString::FromUTF8(row.value.c_str());
    wxPGProperty* p = nullptr;
    switch (row.kind)
    {
    case RowKind::Bool: p = new wxBoolProperty(label, name, row.boolean); break;
    case RowKind::Colour: p = new wxColourProperty(label, name, wxColour(row.red, row.green, row.blue)); break;
    case RowKind::Number: p = new CNumberItem(label, name, row.number); break;
    case RowKind::SpinEdit: p = new CSpinEditItem(label, name, row.number, row.spin); break;
    case RowKind::BrowseEdit: p = new CBrowseEditItem(label, name, value, row.browse); break;
    case RowKind::ComboBox:
    {
        wxPGChoices choices;
        int current = -1;
        for (std::size_t i = 0; i < row.options.size(); ++i)
        {
            // The choice's value is its position in the options, so current can be used directly
            // as the initial selection.
            choices.Add(wxString::FromUTF8(row.options[i].c_str()), int(i));
            if (row.options[i] == row.value)
                current = int(i);
        }
        auto* e = new wxEnumProperty(label, name, choices, current < 0 ? 0 : current);
        // The live value matches no option. The property was built with choice 0, and without this
        // the cell would claim the first option as the value.
        if (current < 0)
            e->SetValueToUnspecified();
        p = e;
        break;
    }
    case RowKind::Plain: p = new wxStringProperty(label, name, value); break;
    }
    // The property owns the client object and deletes it with itself.
    p->SetClientObject(new RowData(row));
    if (index >= 0)
        grid->Insert(parent, index, p);
    else
        grid->AppendIn(parent, p);
    if (row.kind == RowKind::SpinEdit)
    {
        p->SetEditor(wxPGEditor_SpinCtrl);
        p->SetAttribute(wxPG_ATTR_MIN, double(row.spin.minimum));
        p->SetAttribute(wxPG_ATTR_MAX, double(row.spin.maximum));
        p->SetAttribute(wxPG_ATTR_SPINCTRL_STEP, double(row.spin.step));
    }
    if (row.readOnly)
        grid->SetPropertyReadOnly(p, true);
    for (Row const& child : row.children)
        AddRow(p, child);
    // Tables start closed; WriteBackItem opens a container again after rebuilding it.
    if (!row.children.empty())
        grid->Collapse(p);
    return p;
}

void CPropertiesBar::ShowObject(std::string const& name)
{
    if (!HaveGame())
        return;
    // Without a game the old name and rows stay. The refresh paths pass objectName itself, and
    // assigning a string to itself leaves it intact.
    objectName = name;
    lua_State* L = GScript.GetState();
    // The rows are copied out of Lua before the grid is cleared, so nothing shown depends on the
    // script stack. A name without a table gives four empty categories.
    const ObjectView view = ReadObject(L, name, ReportScriptError);
    grid->Freeze();
    Clear();
    std::vector<Row> const* lists[4] = {&view.main, &view.properties, &view.temporaries, &view.functions};
    for (int i = 0; i < 4; ++i)
        for (Row const& r : *lists[i])
            AddRow(categories[i], r);
    grid->Expand(categories[0]);
    grid->Expand(categories[1]);
    grid->Collapse(categories[2]);
    grid->Collapse(categories[3]);
    grid->SetSplitterLeft();
    grid->Thaw();
    grid->Refresh();
}

void CPropertiesBar::OnChanged(wxPropertyGridEvent& event)
{
    wxPGProperty* p = event.GetProperty();
    if (!p || !RowOf(p))
        return;
    // The rows are rebuilt after the grid has finished with the event.
    wxString name = p->GetName();
    // The name is captured and not the pointer, because the grid may be rebuilt and the property
    // deleted before this runs; the lookup then gives null and the edit is dropped.
    CallAfter([this, name] {
        if (wxPGProperty* item = grid->GetPropertyByName(name))
            WriteBackItem(item);
    });
}

// Works in three stages: describe the edit in an EditTarget, let WriteBack apply it, then refresh
// the grid. The refresh handles a dependent sibling first, then either rebuilds the container for
// a structural change or updates the edited cell in place.
void CPropertiesBar::WriteBackItem(wxPGProperty* item)
{
    if (!RowOf(item) || !HaveGame())
        return;
    // A copy: the rebuild below may free the item and its row.
    const Row edited = *RowOf(item);
    Row const* row = &edited;
    lua_State* L = GScript.GetState();
    std::string text;
    const wxVariant v = item->GetValue();
    switch (row->kind)
    {
    case RowKind::Bool: text = item->GetValue().GetBool() ? "true" : "false"; break;
    case RowKind::Number:
    case RowKind::SpinEdit:
    {
        char buffer[64];
        // Seventeen significant digits bring any double through text and back unchanged; the "%g"
        // text on display would lose digits.
        std::snprintf(buffer, sizeof buffer, "%.17g", v.GetDouble());
        text = buffer;
        break;
    }
    case RowKind::ComboBox: text = item->GetValueAsString().utf8_string(); break;
    default: text = item->GetValueAsString().utf8_string(); break;
    }
    EditTarget target;
    target.objectName = objectName;
    target.keys = row->keys;
    target.newRow = row->isNewRow;
    target.kind = row->kind;
    // Points into the local copy edited, which outlives the WriteBack call.
    target.labels = &row->labels;
    if (row->kind == RowKind::Colour)
    {
        // The cast holds because AddRow makes each Colour row as a wxColourProperty, which derives
        // from this class.
        const wxColour c = static_cast<wxSystemColourProperty*>(item)->GetVal().m_colour;
        target.red = c.Red(), target.green = c.Green(), target.blue = c.Blue();
    }
    wxPGProperty* parent = item->GetParent();
    // Compares captions among all children of the parent, the edited item included. It keeps a raw
    // pointer to the parent, so it may be called only before the refresh below deletes anything.
    target.hasSibling = [parent](std::string const& caption) {
        for (unsigned i = 0; parent && i < parent->GetChildCount(); ++i)
            if (parent->Item(i)->GetLabel().utf8_string() == caption)
                return true;
        return false;
    };
    const WriteBackResult r = WriteBack(L, target, text);
    if (GEngine)
        GEngine->ResetTimer();
    // NotFound and Ignored leave the grid alone, and a script error reloads the whole object.
    // Refused goes on like Written, because the refused text must be replaced by the live value.
    switch (r.outcome)
    {
    case WriteOutcome::NotFound: EditorMessageBox(r.message.c_str(), "KilnEditor", MessageBoxOk); return;
    case WriteOutcome::Ignored: return;
    case WriteOutcome::ScriptError:
        ReportScriptError(L, r.message.c_str());
        ShowObject(objectName);
        return;
    case WriteOutcome::Refused: Output("Properties: " + r.message); break;
    case WriteOutcome::Written: break;
    }

    grid->Freeze();
    if (r.dependent)
    {
        // Finds the sibling by caption, deletes it and inserts a fresh row at the same index. If
        // the entry can no longer be read the row stays away. The loop must end here because the
        // child list has changed.
        for (unsigned i = 0; parent && i < parent->GetChildCount(); ++i)
            if (parent->Item(i)->GetLabel().utf8_string() == r.dependentCaption)
            {
                // The property is about to be deleted; null keeps the in-place update further down
                // from using it.
                if (parent->Item(i) == item)
                    item = nullptr; // the edited row itself is read again
                grid->DeleteProperty(parent->Item(i));
                if (std::optional<Row> fresh =
                        ReadRow(L, objectName, r.dependentKeys, r.dependentPath, false, ReportScriptError))
                    AddRow(parent, *fresh, int(i));
                break;
            }
    }
    if (r.structural)
    {
        if (r.container.empty() || !parent || parent->IsCategory())
        {
            // A top-level property: the whole object again.
            grid->Thaw();
            // ShowObject freezes and thaws the grid itself, so this function's own Freeze has to
            // be balanced before the call and the early return.
            ShowObject(objectName);
            return;
        }
        // Path, grandparent and position are taken now because deleting the parent destroys them
        // along with the edited item.
        Row const* holder = RowOf(parent);
        wxPGProperty* above = parent->GetParent();
        const std::string path = holder ? holder->path : std::string();
        const int index = int(parent->GetIndexInParent());
        grid->DeleteProperty(parent);
        if (std::optional<Row> fresh = ReadRow(L, objectName, r.container, path, false, ReportScriptError))
        {
            wxPGProperty* made = AddRow(above, *fresh, index);
            grid->Expand(made);
        }
        grid->SetSplitterPosition(grid->GetClientSize().x / 4);
    }
    else if (item)
    {
        // Uses the keys and path of the copy. If the kind has changed, the entry has gone or it
        // now has children, the cell is not updated in place.
        std::optional<Row> fresh = ReadRow(L, objectName, row->keys, row->path, row->isNewRow, ReportScriptError);
        // The row shows the live value again (a refused text disappears).
        if (fresh && fresh->kind == row->kind && fresh->children.empty())
        {
            switch (fresh->kind)
            {
            case RowKind::Bool: item->SetValue(fresh->boolean); break;
            case RowKind::Number:
            case RowKind::SpinEdit: item->SetValue(fresh->number); break;
            case RowKind::Colour:
            {
                wxVariant c;
                c << wxColour(fresh->red, fresh->green, fresh->blue);
                item->SetValue(c);
                break;
            }
            case RowKind::ComboBox:
            {
                // Index gives a negative number for a label that is not among the choices, and the
                // selection then stays as it is.
                const int i = item->GetChoices().Index(wxString::FromUTF8(fresh->value.c_str()));
                if (i >= 0)
                    item->SetChoiceSelection(i);
                break;
            }
            default: item->SetValueFromString(wxString::FromUTF8(fresh->value.c_str())); break;
            }
        }
    }
    grid->Thaw();
    grid->Refresh();
}

void CPropertiesBar::OnTool(wxCommandEvent& event)
{
    switch (CommandOf(event.GetId()))
    {
    case kRefresh: ShowObject(objectName); break;
    case kSaveObject:
    case kResetObject:
        // The game-object tree's commands (its page is named by its pane number).
        if (wxWindow* tree = wxWindow::FindWindowByName("247"))
        {
            // The toolbar's event is sent on as a menu event with the same id, straight to the
            // tree's handler; with no such window the command does nothing.
            wxCommandEvent command(wxEVT_MENU, MenuId(CommandOf(event.GetId())));
            tree->GetEventHandler()->ProcessEvent(command);
        }
        break;
    default: break;
    }
}

// The parent window owns the returned pane, as with any child window.
wxWindow* CreatePropertiesPage(wxWindow* parent)
{
    auto* pane = new CPropertiesBar(parent);
    AddEditorNoticeHandler(20, OnNotice);
    return pane;
}
