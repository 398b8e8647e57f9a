/*
 * Edits the materials of the selected scene object through one working material, a script global
 * that the pane loads, shows, changes, applies and saves. Notice feeds in selections:
 * OnObjectSelected refills the choices and lists the submeshes, and picking a submesh loads its
 * material and applies it. Edits in the material grid are written to the working material and then
 * applied to the object. The members for category, template, type, submesh and object name carry
 * the selection between handlers, so they must be set before the load or redraw that reads them.
 * Loading comes first, then SelectTypeOf, then ShowMaterial, because the grid's rows depend on the
 * material type.
 */
#include "Editor/SurfaceEditor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/editors.h>
#include <wx/propgrid/propgrid.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "Editor/EditorLua.h"
#include "Platform/Files/PlatformFiles.h"
#include "Script/LuaCompat.h"

extern "C" {
#include <lua.h>
}

using EditorLua::Arg;

// ---------------------------------------------------------------- grid items

namespace
{
// A number with a trackbar at the right of its value while selected.
class CSliderEditItem : public wxFloatProperty
{
public:
    // The label doubles as the property's name, which WriteBackMaterialItem later uses as the
    // material field's key. The format passes through NumberFormat first, since the slider's
    // handler hands it to snprintf as the format string for one double.
    CSliderEditItem(wxString const& label, double value, std::string format, float minimum, float maximum, float step)
        : wxFloatProperty(label, label, value), format(SurfaceRules::NumberFormat(format)), minimum(minimum),
          maximum(maximum), step(step)
    {
    }
    // Shows two decimals whatever the item's own format says. The stored double keeps its
    // precision, so 1.256 reads as 1.26 but is still written back as 1.256.
    wxString ValueToString(wxVariant& value, int) const override
    {
        return wxString::Format("%0.2f", value.GetDouble());
    }
    std::string format;
    float minimum, maximum, step;
};

// Puts a trackbar beside the usual text field. Positions on the trackbar are whole numbers of
// steps, so a value is divided by the step on the way in and multiplied by it on the way out: with
// limits 0 to 2 and step 0.25 the trackbar runs from 0 to 8, 1.5 sits at 6, and position 7 gives
// 1.75.
class CSliderEditor : public wxPGTextCtrlEditor
{
public:
    wxString GetName() const override { return "SurfaceSliderEdit"; }
    wxPGWindowList CreateControls(wxPropertyGrid* grid, wxPGProperty* property, wxPoint const& pos,
                                  wxSize const& size) const override
    {
        auto* item = dynamic_cast<CSliderEditItem*>(property);
        // A step of 0 or less makes no trackbar: the value is typed.
        if (!item || !(item->step > 0) || !std::isfinite(item->minimum / item->step) ||
            !std::isfinite(item->maximum / item->step) || property->HasFlag(wxPG_PROP_READONLY))
            return wxPGTextCtrlEditor::CreateControls(grid, property, pos, size);
        // The text field gives up 107 pixels: 105 for the trackbar and a gap of 2. It keeps at
        // least 10 in a narrow column.
        wxPGWindowList list =
            wxPGTextCtrlEditor::CreateControls(grid, property, pos, wxSize(std::max(10, size.x - 107), size.y));
        // Bounded to a billion either way so that the casts to int below stay in range even with a
        // tiny step.
        const double lo = std::clamp<double>(item->minimum / item->step, -1e9, 1e9);
        const double hi = std::clamp<double>(item->maximum / item->step, -1e9, 1e9);
        const int position = static_cast<int>(std::clamp(property->GetValue().GetDouble() / item->step, lo, hi));
        auto* slider = new wxSlider(grid->GetPanel(), wxID_ANY, position, static_cast<int>(lo),
                                    std::max(static_cast<int>(lo), static_cast<int>(hi)),
                                    wxPoint(pos.x + size.x - 105, pos.y), wxSize(105, size.y));
        slider->SetLineSize(10);
        slider->SetTickFreq(1);
        // Only the user's scroll writes the value.
        slider->Bind(wxEVT_SLIDER, [grid, property, item, slider](wxCommandEvent&) {
            // Printing the value and parsing it again rounds it to the precision of the item's
            // format: with "%.1f", a position worth 1.26 is stored as 1.3.
            char text[64];
            std::snprintf(text, sizeof text, item->format.c_str(), slider->GetValue() * item->step);
            double v = 0;
            // ChangePropertyValue acts as a user's edit and raises wxEVT_PG_CHANGED, so a trackbar
            // move reaches WriteBackMaterialItem the same way as typed text.
            if (wxString(text).ToCDouble(&v))
                grid->ChangePropertyValue(property, v);
        });
        // As the secondary control the trackbar is managed by the grid along with the text field,
        // so it goes away when the row loses its selection. The handler's pointers to the property
        // rely on that.
        list.SetSecondary(slider);
        return list;
    }
};

wxPGEditor* SliderEditor()
{
    // The static makes the registration happen once, on the first call; the grid library takes
    // ownership of the new editor.
    static wxPGEditor* editor = wxPropertyGrid::RegisterEditorClass(new CSliderEditor, true);
    return editor;
}

// The pane that Notice forwards to, or null while there is none. The constructor sets it and the
// destructor clears it.
CSurfaceEditorDlg* gPane = nullptr;

enum
{
    kAnimations = 1294,
    kTotal = 1217,
    kPlay = 1272,
    kTrackbar = 1295,
    kTime = 1216,
    kCategory = 1254,
    kTemplate = 1253,
    kType = 1271,
    kSave = 1258,
    kSaveModel = 1261,
    kSaveAs = 1260,
    kApplyAll = 1262,
    // The template menu's commands: 1001 numbers kept below the toolkit's
    // largest menu id (32767), which refuses the numbers 63000 to 64000.
    kFirstTemplateCommand = 23000,
    kLastTemplateCommand = 24000,
};

// The global that holds the working material. Loads assign to it, the grid is filled from it, and
// the save functions receive it as an argument.
constexpr char const* kMaterial = "SE_CurrentMaterial";

// Text of a string or a number at a stack index; other types, nil and booleans among them, give
// "". The type test also keeps a null pointer from lua_tolstring out of the std::string
// constructor.
std::string StringAt(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER)
        return {};
    size_t n = 0;
    char const* s = lua_tolstring(L, index, &n);
    return std::string(s, n);
}

// The string at a path from the globals, or "".
std::string PathText(std::vector<std::string> const& path)
{
    lua_State* L = EditorLua::State();
    if (!L)
        return {};
    EditorLua::PushPath(L, path, false);
    // Only a real string counts: a number at the path gives "", unlike with StringAt alone.
    std::string text = lua_type(L, -1) == LUA_TSTRING ? StringAt(L, -1) : std::string();
    lua_pop(L, 1);
    return text;
}

// Having no script state counts as nil, so callers that stop on nil stop in that case too.
bool PathIsNil(std::vector<std::string> const& path)
{
    lua_State* L = EditorLua::State();
    if (!L)
        return true;
    EditorLua::PushPath(L, path, false);
    const bool nil = lua_isnil(L, -1);
    lua_pop(L, 1);
    return nil;
}

// The value whose key, as text, equals the name, in the table at the path.
std::string ValueNamed(std::vector<std::string> const& path, std::string const& name)
{
    lua_State* L = EditorLua::State();
    if (!L)
        return {};
    EditorLua::PushPath(L, path, false);
    std::string found;
    if (lua_istable(L, -1))
    {
        lua_pushnil(L);
        while (lua_next(L, -2))
        {
            if (found.empty() && StringAt(L, -2) == name && !name.empty())
                found = StringAt(L, -1);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return found;
}

// Names matching the mask, either only the directories or only the rest, as folders asks. The
// search handle is closed once the loop ends; a null handle means there was nothing to walk and
// gives an empty list.
std::vector<std::string> Find(std::string const& mask, bool folders)
{
    std::vector<std::string> names;
    PlatformFindData data;
    PlatformFind* find = PlatformFindFirst(mask.c_str(), data);
    if (!find)
        return names;
    do
        if (data.isDirectory == folders)
            names.emplace_back(data.name);
    while (PlatformFindNext(find, data));
    PlatformFindClose(find);
    return names;
}

std::vector<std::string> Templates(std::string const& category)
{
    std::vector<std::string> names = Find("../Data/Scripts/Materials/" + category + "/*.mat", false);
    // Cuts at the last dot only, so "Old.Rusty.mat" becomes "Old.Rusty". The bare name is what the
    // choice shows and what is later joined to the category with a slash.
    for (std::string& n : names)
        n = n.substr(0, n.rfind('.'));
    return names;
}

// Selects the entry with exactly this text, case included, and leaves the selection alone when
// there is none. SetSelection raises no event, so the choice handlers don't run and callers must
// update the matching member themselves.
void SelectText(wxChoice* choice, std::string const& text)
{
    const int at = choice->FindString(wxString::FromUTF8(text), true);
    if (at != wxNOT_FOUND)
        choice->SetSelection(at);
}
} // namespace

// ---------------------------------------------------------------- the pane

CSurfaceEditorDlg::CSurfaceEditorDlg(wxWindow* clip, SurfaceQueries q)
    : CScrolledInnerDlg(clip, wxSize(210, 900)), queries(std::move(q))
{
    // The controls are created as children of the static boxes that frame them. Their command
    // events still travel up the parent chain to the pane, which is why the buttons can be bound
    // on the pane by id further down.
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* anim = new wxStaticBoxSizer(wxVERTICAL, this, "Animations Editor");
    wxWindow* animBox = anim->GetStaticBox();
    animations = new wxComboBox(animBox, kAnimations, "", wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                wxCB_DROPDOWN | wxCB_SORT);
    totalEdit = new wxTextCtrl(animBox, kTotal, "0", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    auto* play = new wxButton(animBox, kPlay, "Play");
    trackbar = new wxSlider(animBox, kTrackbar, 0, 0, 100);
    timeEdit = new wxTextCtrl(animBox, kTime, "0", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    for (wxWindow* w : std::initializer_list<wxWindow*>{animations, totalEdit, play, trackbar, timeEdit})
        anim->Add(w, 0, wxEXPAND | wxALL, 2);
    column->Add(anim, 0, wxEXPAND | wxALL, 2);

    auto* props = new wxStaticBoxSizer(wxVERTICAL, this, "Material properties");
    wxWindow* propBox = props->GetStaticBox();
    props->Add(new wxStaticText(propBox, wxID_ANY, "Material category:"), 0, wxLEFT, 2);
    categories = new wxChoice(propBox, kCategory);
    props->Add(categories, 0, wxEXPAND | wxALL, 2);
    props->Add(new wxStaticText(propBox, wxID_ANY, "Material template:"), 0, wxLEFT, 2);
    templates = new wxChoice(propBox, kTemplate);
    props->Add(templates, 0, wxEXPAND | wxALL, 2);
    props->Add(new wxStaticText(propBox, wxID_ANY, "Material type:"), 0, wxLEFT, 2);
    types = new wxChoice(propBox, kType);
    props->Add(types, 0, wxEXPAND | wxALL, 2);
    static const struct
    {
        int id;
        char const* text;
    } kButtons[] = {{kSave, "Save material"},
                    {kSaveModel, "Save model parameters"},
                    {kSaveAs, "Save material as..."},
                    {kApplyAll, "Apply to all submeshes"}};
    for (auto const& b : kButtons)
        props->Add(new wxButton(propBox, b.id, b.text), 0, wxEXPAND | wxALL, 1);
    column->Add(props, 0, wxEXPAND | wxALL, 2);

    materialGrid = new wxPropertyGrid(this, 1290, wxDefaultPosition, wxSize(200, 300), wxPG_DEFAULT_STYLE | wxTAB_TRAVERSAL);
    submeshGrid = new wxPropertyGrid(this, 1291, wxDefaultPosition, wxSize(200, 220), wxPG_DEFAULT_STYLE | wxTAB_TRAVERSAL);
    column->Add(materialGrid, 0, wxEXPAND | wxALL, 2);
    column->Add(submeshGrid, 0, wxEXPAND | wxALL, 2);
    SetSizer(column);

    // Each grid's notices are told apart by the grid that sends them, so
    // an object named like the material category is never mistaken.
    materialGrid->Bind(wxEVT_PG_CHANGED, [this](wxPropertyGridEvent& e) {
        // Editable rows sit under the "Main" category. A property directly below the root is thus
        // not a material field and isn't written back.
        if (IsObjectSelected() && e.GetProperty() && e.GetProperty()->GetParent() &&
            !e.GetProperty()->GetParent()->IsRoot())
            WriteBackMaterialItem(e.GetProperty());
    });
    submeshGrid->Bind(wxEVT_PG_SELECTED, [this](wxPropertyGridEvent& e) {
        if (e.GetProperty() && !e.GetProperty()->IsCategory() && IsObjectSelected())
            HighlightSubmesh(e.GetProperty());
    });
    submeshGrid->Bind(wxEVT_PG_RIGHT_CLICK, [this](wxPropertyGridEvent& e) {
        if (!e.GetProperty() || e.GetProperty()->IsCategory() || !IsObjectSelected())
            return;
        // Selecting a row from code raises no wxEVT_PG_SELECTED, so HighlightSubmesh doesn't run.
        // currentSubmesh is therefore set by hand, before the menu opens, because ApplyTemplate
        // reads it.
        submeshGrid->SelectProperty(e.GetProperty());
        currentSubmesh = e.GetProperty()->GetLabel().ToStdString();
        ShowTemplateMenu();
        submeshGrid->Refresh();
    });
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        for (MenuEntry const& m : menuEntries)
            if (m.command == e.GetId() && m.command <= kLastTemplateCommand)
            {
                // The order matters. SelectCategory refills the templates and loads the first of
                // them, so the chosen template has to be selected after it, and ApplyTemplate
                // comes last to replace that first material with the chosen one.
                SelectCategory(m.category);
                SelectTemplate(m.templateName);
                ApplyTemplate(m.path);
                return;
            }
    });
    types->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        if (!IsObjectSelected() || types->GetSelection() == wxNOT_FOUND)
            return;
        // materialType is set before the redraw, since AddMaterialItem looks up the field
        // descriptions under that type. Arg::Glob passes the class itself rather than its name as
        // text.
        materialType = types->GetStringSelection().ToStdString();
        EditorLua::AssignCall(kMaterial, "Clone", {Arg::Glob(materialType)});
        ShowMaterial();
    });
    templates->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        if (!IsObjectSelected() || templates->GetSelection() == wxNOT_FOUND)
            return;
        SelectTemplate(templates->GetStringSelection().ToStdString());
        EditorLua::AssignCall(kMaterial, "SE_Load", {Arg::Str(category + "/" + templateName + ".mat")});
        // When the load leaves no material, the type and the grid stay as they were.
        if (!PathIsNil({kMaterial}))
        {
            SelectTypeOf();
            ShowMaterial();
        }
    });
    categories->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        if (!IsObjectSelected() || categories->GetSelection() == wxNOT_FOUND)
            return;
        // The member goes first: FillTemplates builds its search mask and the load path from it.
        category = categories->GetStringSelection().ToStdString();
        FillTemplates();
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SaveMaterial(); }, kSave);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SaveMaterialAs(); }, kSaveAs);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SaveModelParameters(); }, kSaveModel);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ApplyToAll(); }, kApplyAll);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (objectName.empty() || PathIsNil({objectName}))
            return;
        EditorLua::CallMethodAt({"Editor", "SelObj"}, "SetAnim",
                                {Arg::Str(animations->GetValue().ToStdString()), Arg::Bool(false)});
        if (lua_State* L = EditorLua::State())
        {
            EditorLua::PushPath(L, {"Editor", "SelObj"}, false);
            if (lua_istable(L, -1))
            {
                // lua_setfield pops the value it stores, so only the table is left for the lua_pop
                // below.
                lua_pushboolean(L, 1);
                lua_setfield(L, -2, "_editorAnimStarted");
            }
            lua_pop(L, 1);
        }
    }, kPlay);
    animations->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnAnimation(); });
    // The user's scroll only: a trackbar moved by the pane writes nothing.
    trackbar->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnTrackbar(); });
    // Set only after the controls exist, because a notice goes straight to methods that use them.
    // FillCategories has to wait for the same reason: it ends by redrawing the material grid.
    gPane = this;
    FillCategories();
}

CSurfaceEditorDlg::~CSurfaceEditorDlg()
{
    // A newer pane may have taken over the pointer; destroying an older one must not cut it off.
    if (gPane == this)
        gPane = nullptr;
}

// Notices are dropped while no pane exists, and kinds other than select and deselect are ignored.
void CSurfaceEditorDlg::Notice(EditorNotice notice, std::string const& name)
{
    if (!gPane)
        return;
    if (notice == EditorNotice::SelectObject)
        gPane->OnObjectSelected(name);
    else if (notice == EditorNotice::DeselectObject)
        gPane->ResetPane();
}

void CSurfaceEditorDlg::Report(std::string const& text) { RouteLogText(text.c_str()); }

// Used as the guard of most handlers, and it has a side effect: when the Editor table exists but
// its SelObj is nil, it logs a line. Without a script state or an Editor table it returns false
// silently.
bool CSurfaceEditorDlg::IsObjectSelected()
{
    lua_State* L = EditorLua::State();
    if (!L)
        return false;
    lua_getglobal(L, "Editor");
    const bool haveEditor = lua_istable(L, -1);
    bool selected = false;
    if (haveEditor)
    {
        lua_getfield(L, -1, "SelObj");
        selected = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (haveEditor && !selected)
        Report("Surface Editor: No object is selected\n");
    return selected;
}

// Refills the category choice and makes the first one current, whatever was current before. It
// redraws the material grid but loads no template; that is left to FillTemplates. When no folder
// is found it returns false, with the choice empty and the category member unchanged.
bool CSurfaceEditorDlg::FillCategories()
{
    categories->Clear();
    const std::string mask = "../Data/Scripts/Materials//*";
    const std::vector<std::string> found = Find(mask, true);
    if (found.empty())
    {
        Report("Surface Editor: Couldn't find any categories in \"" + mask + "\".\n");
        return false;
    }
    for (std::string const& c : found)
        categories->Append(wxString::FromUTF8(c));
    categories->SetSelection(0);
    category = found[0];
    ShowMaterial();
    return true;
}

// The type names are the values of the script table, not its keys. They are collected and sorted
// because lua_next visits a table in no fixed order. Returns false without a script state or
// table, and OnObjectSelected then skips the templates.
bool CSurfaceEditorDlg::FillMaterialTypes()
{
    types->Clear();
    lua_State* L = EditorLua::State();
    if (!L)
        return false;
    lua_getglobal(L, "SE_ToLoadMaterialType");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    std::vector<std::string> names;
    lua_pushnil(L);
    while (lua_next(L, -2))
    {
        const std::string n = StringAt(L, -1);
        if (!n.empty())
            names.push_back(n);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    std::sort(names.begin(), names.end());
    for (std::string const& n : names)
        types->Append(wxString::FromUTF8(n));
    return true;
}

// Does more than fill the choice: it selects the first template of the current category and loads
// it as the working material. A caller that wants another template must select and load it
// afterwards. Returns false when the category has no templates or the load leaves no material.
bool CSurfaceEditorDlg::FillTemplates()
{
    templates->Clear();
    const std::vector<std::string> found = Templates(category);
    if (found.empty())
    {
        Report("Surface Editor: Couldn't find any templates in ../Data/Scripts/Materials/" + category + "/*.mat.\n");
        return false;
    }
    for (std::string const& t : found)
        templates->Append(wxString::FromUTF8(t));
    SelectTemplate(found[0]);
    EditorLua::AssignCall(kMaterial, "SE_LoadMaterial", {Arg::Str(category + "/" + templateName)});
    if (PathIsNil({kMaterial}))
        return false;
    SelectTypeOf();
    ShowMaterial();
    return true;
}

// The member takes the name even when the choice has no such entry, so the two can differ until
// the choice is refilled.
void CSurfaceEditorDlg::SelectTemplate(std::string const& name)
{
    templateName = name;
    SelectText(templates, name);
}

// Ends in FillTemplates, so it replaces templateName and the working material as well as the
// category.
void CSurfaceEditorDlg::SelectCategory(std::string const& name)
{
    category = name;
    SelectText(categories, name);
    FillTemplates();
}

// Takes the type from the working material's _Class. With no class name there, the previous type
// stays. Call it after FillMaterialTypes, which clears the choice, and before ShowMaterial, which
// needs the type.
void CSurfaceEditorDlg::SelectTypeOf()
{
    const std::string type = PathText({kMaterial, "_Class"});
    if (type.empty())
        return;
    materialType = type;
    SelectText(types, type);
}

// Rebuilds the grid from the fields of the working material. With no material only the empty
// category remains. Rows follow the order of lua_next, which isn't fixed.
void CSurfaceEditorDlg::ShowMaterial()
{
    materialGrid->Clear();
    wxPGProperty* main = materialGrid->Append(new wxPropertyCategory("Main", "Main"));
    lua_State* L = EditorLua::State();
    if (L)
    {
        lua_getglobal(L, kMaterial);
        if (lua_istable(L, -1))
        {
            lua_pushnil(L);
            while (lua_next(L, -2))
            {
                // Only text keys are read as text: lua_tolstring turns a number into a string in
                // place, and a key changed that way would break the next lua_next.
                if (lua_type(L, -2) == LUA_TSTRING)
                    AddMaterialItem(L, StringAt(L, -2));
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    materialGrid->Expand(main);
    materialGrid->Show();
    materialGrid->Enable();
    materialGrid->Refresh();
}

// The value is on the top of the stack.
void CSurfaceEditorDlg::AddMaterialItem(lua_State* L, std::string const& key)
{
    const wxString label = wxString::FromUTF8(key);
    // The value's stack index is kept so that each path below can return to it with lua_settop.
    // The loop in ShowMaterial needs the key and the value exactly where it left them.
    const int value = lua_gettop(L);
    // Tested before anything else, so a key containing "Color" becomes a colour row without
    // needing a description. A value that isn't a table shows as black.
    if (key.find("Color") != std::string::npos)
    {
        int rgb[3] = {0, 0, 0};
        if (lua_istable(L, value))
        {
            static char const* const kParts[] = {"R", "G", "B"};
            for (int i = 0; i < 3; ++i)
            {
                lua_getfield(L, value, kParts[i]);
                // A missing channel reads as 0, and the clamp brings others into the 0 to 255 that
                // wxColour takes, so 300 becomes 255.
                rgb[i] = std::clamp(static_cast<int>(lua_tonumber(L, -1)), 0, 255);
                lua_pop(L, 1);
            }
        }
        wxPGProperty* item = materialGrid->Append(new wxColourProperty(label, label, wxColour(rgb[0], rgb[1], rgb[2])));
        item->SetHelpString("Nice description about COLOR parameter");
        return;
    }
    if (key == "_Class" || key == "n_name" || key == "BaseObj" || key == "_Name")
        return;
    const int type = lua_type(L, value);
    if (type != LUA_TSTRING && type != LUA_TNUMBER && type != LUA_TBOOLEAN)
        return;
    // Each editable field is described by a table at CMaterial.s_Editor, then the material type,
    // then the key. Entry 1 names the kind of editor, entry 2 holds its settings, and entry 3 the
    // help text. A field without such a table gets no row.
    EditorLua::PushPath(L, {"CMaterial", "s_Editor", materialType, key}, false);
    const int desc = lua_gettop(L);
    if (!lua_istable(L, desc))
    {
        lua_settop(L, value);
        return;
    }
    lua_rawgeti(L, desc, 1);
    const std::string kind = StringAt(L, -1);
    lua_rawgeti(L, desc, 2);
    const int info = lua_gettop(L);
    wxPGProperty* item = nullptr;
    std::string help;
    // The kind must agree with the value's type; a mismatch falls through all branches and adds no
    // row. The settings here are the file pattern and the starting folder.
    if (kind == "BrowseEdit" && type == LUA_TSTRING)
    {
        lua_rawgeti(L, info, 1);
        const std::string pattern = StringAt(L, -1);
        lua_rawgeti(L, info, 2);
        const std::string folder = StringAt(L, -1);
        auto* file = new wxFileProperty(label, label, wxString::FromUTF8(StringAt(L, value)));
        file->SetAttribute(wxPG_FILE_WILDCARD, wxString::FromUTF8(pattern));
        file->SetAttribute(wxPG_FILE_INITIAL_PATH, wxString::FromUTF8(folder));
        file->SetAttribute(wxPG_FILE_SHOW_FULL_PATH, true);
        item = file;
        lua_rawgeti(L, desc, 3);
        help = StringAt(L, -1);
    }
    else if (kind == "SliderEdit" && type == LUA_TNUMBER)
    {
        // The settings are the format, then minimum, maximum and step, so entries 2, 3 and 4 land
        // in v[0], v[1] and v[2].
        float v[3] = {0, 0, 0};
        lua_rawgeti(L, info, 1);
        const std::string format = StringAt(L, -1);
        for (int i = 0; i < 3; ++i)
        {
            lua_rawgeti(L, info, 2 + i);
            v[i] = static_cast<float>(lua_tonumber(L, -1));
        }
        item = new CSliderEditItem(label, lua_tonumber(L, value), format, v[0], v[1], v[2]);
        item->SetEditor(SliderEditor());
        lua_rawgeti(L, desc, 3);
        help = StringAt(L, -1);
    }
    else if (kind == "ComboBox" && type == LUA_TBOOLEAN)
    {
        wxPGChoices choices;
        choices.Add("true", 1);
        choices.Add("false", 0);
        item = new wxEnumProperty(label, label, choices, lua_toboolean(L, value) ? 1 : 0);
        // This kind has no settings, so its help text is already in entry 2.
        lua_rawgeti(L, desc, 2);
        help = StringAt(L, -1);
    }
    // Drops everything pushed since the value in one go, whichever branch ran.
    lua_settop(L, value);
    if (!item)
        return;
    if (!help.empty())
        item->SetHelpString(wxString::FromUTF8(help));
    materialGrid->Append(item);
}

// Read from the script on each call. It gives "" when the object or its class is missing, which
// matches none of the class branches.
std::string CSurfaceEditorDlg::ObjectClass() { return PathText({objectName, "_Class"}); }

// 0 stands for no entity: it is returned without a script state, without an object name and when
// _Entity isn't a number. Callers test for it before they query submeshes or apply a material.
int CSurfaceEditorDlg::ObjectEntity()
{
    lua_State* L = EditorLua::State();
    if (!L || objectName.empty())
        return 0;
    EditorLua::PushPath(L, {objectName, "_Entity"}, false);
    const int entity = lua_isnumber(L, -1) ? static_cast<int>(lua_tonumber(L, -1)) : 0;
    lua_pop(L, 1);
    return entity;
}

// Also empties the categories and forgets the current submesh, so OnObjectSelected can start from
// a blank pane and refill it.
void CSurfaceEditorDlg::ResetPane()
{
    types->Clear();
    templates->Clear();
    categories->Clear();
    materialGrid->Clear();
    submeshGrid->Clear();
    currentSubmesh.clear();
    EditorLua::CallFunction("SE_ClearSubmeshMaterialTable", {});
}

// Clears the pane, refills the choices and then lists the submeshes in a way that depends on the
// class. Actors and objects with a Model go through ShowSubmeshes. An EMesh without a Model is
// listed here by index, and a CItem without one gets only its heading.
void CSurfaceEditorDlg::OnObjectSelected(std::string const& name)
{
    ResetPane();
    if (!IsObjectSelected())
        return;
    // The templates come last because loading one selects its type, and the type choice must
    // already be filled for that.
    if (FillCategories() && FillMaterialTypes())
        FillTemplates();
    objectName = name;
    if (name.empty() || PathIsNil({name}) || ObjectEntity() == 0)
        return;
    const int entity = ObjectEntity();
    const std::string cls = ObjectClass();
    animations->Clear();
    if (cls == "CActor")
        if (lua_State* L = EditorLua::State())
        {
            EditorLua::PushPath(L, {name, "s_SubClass", "Animations"}, false);
            if (lua_istable(L, -1))
            {
                lua_pushnil(L);
                while (lua_next(L, -2))
                {
                    // The animation names are the table's keys. Popping the value first leaves the
                    // key on top, where it must stay for the next lua_next; reading it is harmless
                    // because it is already a string.
                    lua_pop(L, 1);
                    if (lua_type(L, -1) == LUA_TSTRING)
                        animations->Append(wxString::FromUTF8(StringAt(L, -1)));
                }
            }
            lua_pop(L, 1);
        }
    const bool hasModel = !PathIsNil({name, "Model"});
    if (cls != "CActor" && !hasModel)
    {
        if (cls == "EMesh")
        {
            std::vector<std::string> names;
            if (!queries.meshSubmeshes || !queries.meshSubmeshes(entity, names))
                return;
            submeshGrid->Append(new wxPropertyCategory(wxString::FromUTF8(name), wxString::FromUTF8(name)));
            meshSubmeshes.clear();
            for (size_t i = 0; i < names.size(); ++i)
            {
                // Mesh rows are captioned with their index, "0", "1" and so on, instead of the
                // name. Other methods turn the caption back into a number with atoi. The pairs are
                // kept so that ShowSubmeshes can rebuild the rows later.
                meshSubmeshes.emplace_back(names[i], static_cast<int>(i));
                AddSubmeshItem(std::to_string(i));
            }
        }
        else if (cls == "CItem")
        {
            submeshGrid->Append(new wxPropertyCategory(wxString::FromUTF8(name), wxString::FromUTF8(name)));
            std::vector<std::string> names;
            if (!queries.meshSubmeshes || !queries.meshSubmeshes(entity, names))
                Report("Bad CItem " + name + " (mesh == NULL)\n");
        }
        return;
    }
    ShowSubmeshes(true);
}

// Rebuilds the submesh rows so that they show the current material names. With fromScratch the
// model query is tried for any class; without it, as after a template is applied, only for actors.
// An EMesh that doesn't take that branch is rebuilt from the list stored by OnObjectSelected.
void CSurfaceEditorDlg::ShowSubmeshes(bool fromScratch)
{
    submeshGrid->Clear();
    const int entity = ObjectEntity();
    if (objectName.empty() || entity == 0)
        return;
    const std::string cls = ObjectClass();
    std::vector<std::string> names;
    if ((cls == "CActor" || fromScratch) && queries.modelSubmeshes && queries.modelSubmeshes(entity, names))
    {
        submeshGrid->Append(new wxPropertyCategory(wxString::FromUTF8(objectName), wxString::FromUTF8(objectName)));
        for (std::string const& n : names)
            AddSubmeshItem(n);
    }
    else if (cls == "EMesh" && queries.meshSubmeshes && queries.meshSubmeshes(entity, names))
    {
        submeshGrid->Append(new wxPropertyCategory(wxString::FromUTF8(objectName), wxString::FromUTF8(objectName)));
        for (auto const& s : meshSubmeshes)
            AddSubmeshItem(std::to_string(s.second));
    }
}

void CSurfaceEditorDlg::AddSubmeshItem(std::string const& caption)
{
    const wxString label = wxString::FromUTF8(caption);
    wxPGProperty* item = submeshGrid->Append(new wxStringProperty(label, label, wxString::FromUTF8(SubmeshMaterial(caption))));
    // Read-only, because a submesh's material is changed through the template menu and not by
    // typing.
    item->ChangeFlag(wxPG_PROP_READONLY, true);
    submeshGrid->ExpandAll();
    submeshGrid->Show();
    submeshGrid->Refresh();
}

std::string CSurfaceEditorDlg::SubmeshMaterial(std::string const& submesh)
{
    const std::string cls = ObjectClass();
    if (cls == "CActor")
    {
        const std::string skin = PathText({objectName, "Skin"});
        if (skin.empty())
            return {};
        // An actor's materials belong to its skin, not to the object: for a skin named "guard"
        // they are read from Templates["guard.CSkin"].Materials, keyed by submesh name.
        return ValueNamed({"Templates", skin + ".CSkin", "Materials"}, submesh);
    }
    if (cls == "EMesh")
        return ValueNamed({"EdEntity", "Materials"}, submesh);
    return {};
}

// The caption is an index for an EMesh and a name otherwise, so it is sent to the script as a
// number or as text to match. currentSubmesh is set before OnSubMeshSelect, which reads it.
void CSurfaceEditorDlg::HighlightSubmesh(wxPGProperty* item)
{
    const std::string caption = item->GetLabel().ToStdString();
    currentSubmesh = caption;
    if (ObjectClass() == "EMesh")
        EditorLua::CallMethod(objectName, "LitSubMesh", {Arg::Num(std::atoi(caption.c_str()))});
    else
        EditorLua::CallMethod(objectName, "LitSubMesh", {Arg::Str(caption)});
    OnSubMeshSelect();
}

// Finds the material assigned to the current submesh, makes it the working material, shows it and
// applies it to that submesh. The checks for actors walk the chain from object to skin to template
// to materials, and report the first link that is missing. With no material found, the choices and
// the working material stay untouched.
void CSurfaceEditorDlg::OnSubMeshSelect()
{
    if (objectName.empty() || PathIsNil({objectName}))
        return;
    const std::string cls = ObjectClass();
    if (cls.empty())
        return;
    const std::string submesh = currentSubmesh;
    std::string material;
    if (cls == "CActor")
    {
        if (PathIsNil({objectName, "Skin"}))
        {
            Report("Surface Editor: Selected CActor " + objectName + " has no skin.\n");
            return;
        }
        const std::string skin = PathText({objectName, "Skin"});
        if (skin.empty())
        {
            Report("Surface Editor: Selected CActor's (" + objectName + ") skin has no name.\n");
            return;
        }
        if (PathIsNil({"Templates", skin + ".CSkin"}))
        {
            Report("Surface Editor: missing skin in Templates: " + skin + ".CSkin\n");
            return;
        }
        EditorLua::CallMethod(objectName, "LitSubMesh", {Arg::Str(submesh)});
        if (PathIsNil({"Templates", skin + ".CSkin", "Materials"}))
        {
            Report("Surface Editor: missing \"Materials\" in " + skin + ".CSkin\n");
            return;
        }
        material = ValueNamed({"Templates", skin + ".CSkin", "Materials"}, submesh);
    }
    else if (cls == "EMesh")
    {
        EditorLua::CallMethod(objectName, "LitSubMesh", {Arg::Num(std::atoi(submesh.c_str()))});
        if (PathIsNil({objectName, "Materials"}))
            return;
        material = ValueNamed({objectName, "Materials"}, submesh);
    }
    if (material.empty())
        return;
    // Splits the stored name at the last slash and drops the extension: "Metal/Rusty.mat" gives
    // category "Metal" and template "Rusty". Without a slash the category is empty and the whole
    // name is the template.
    const size_t slash = material.rfind('/');
    const std::string cat = slash == std::string::npos ? std::string() : material.substr(0, slash);
    std::string tmpl = slash == std::string::npos ? material : material.substr(slash + 1);
    tmpl = tmpl.substr(0, tmpl.rfind('.'));
    SelectCategory(cat);
    FillTemplates();
    // Filling the templates has just selected and loaded the first one, so the wanted template is
    // selected and loaded only now.
    SelectTemplate(tmpl);
    EditorLua::AssignCall(kMaterial, "SE_LoadMaterial", {Arg::Str(cat + "/" + tmpl), Arg::Str(submesh)});
    SelectTemplate(tmpl);
    // Refilling clears the type choice, so it has to come before SelectTypeOf picks the entry.
    FillMaterialTypes();
    SelectTypeOf();
    ShowMaterial();
    const int entity = ObjectEntity();
    if (entity == 0)
        return;
    std::vector<std::string> names;
    if (cls == "CActor")
    {
        // A query that is absent or fails gives -1 just like an unknown name, and all three end in
        // the same report.
        const int index = queries.modelSubmeshes && queries.modelSubmeshes(entity, names)
                              ? SurfaceRules::FindSubmesh(names, submesh)
                              : -1;
        if (index < 0)
        {
            Report(">>SE<< CSurfaceEditorDlg::OnSubMeshSelect() >> Couldn't find subMeshID assigned to entity: " +
                   std::to_string(entity) + "\n");
            return;
        }
        // ChangeMaterial is given the submesh by index, while Apply for an actor is given its
        // name.
        EditorLua::CallMethod(kMaterial, "ChangeMaterial", {Arg::Glob(objectName), Arg::Num(index)});
        EditorLua::CallMethod(kMaterial, "Apply", {Arg::Glob(objectName), Arg::Str(submesh)});
    }
    else if (cls == "CItem")
    {
        const int index = queries.meshSubmeshes && queries.meshSubmeshes(entity, names)
                              ? SurfaceRules::FindSubmesh(names, submesh)
                              : -1;
        if (index == -1)
        {
            EditorLua::CallMethod(kMaterial, "ChangeMaterial", {Arg::Glob(objectName)});
            EditorLua::CallMethod(kMaterial, "Apply", {Arg::Glob(objectName)});
        }
        else
        {
            EditorLua::CallMethod(kMaterial, "ChangeMaterial", {Arg::Glob(objectName), Arg::Num(index)});
            EditorLua::CallMethod(kMaterial, "Apply", {Arg::Glob(objectName), Arg::Num(index)});
            EditorLua::CallMethod(objectName, "ApplySurface", {});
        }
    }
    else if (cls == "EMesh")
    {
        // For a mesh the caption is itself the index, so no lookup by name is needed.
        const int index = std::atoi(submesh.c_str());
        EditorLua::CallMethod(kMaterial, "ChangeMaterial", {Arg::Glob(objectName), Arg::Num(index)});
        EditorLua::CallMethod(kMaterial, "Apply", {Arg::Glob(objectName), Arg::Num(index)});
    }
}

void CSurfaceEditorDlg::ShowTemplateMenu()
{
    // Builds one submenu per category, reading the template files anew each time. Command numbers
    // run on across the submenus, and menuEntries maps each one back to its category and template.
    // The list is a member because the wxEVT_MENU handler searches it; it stays valid until the
    // next menu is built.
    menuEntries.clear();
    wxMenu menu;
    int command = kFirstTemplateCommand;
    for (unsigned c = 0; c < categories->GetCount(); ++c)
    {
        const std::string cat = categories->GetString(c).ToStdString();
        auto* sub = new wxMenu;
        for (std::string const& t : Templates(cat))
        {
            // A number past the last would do nothing when chosen.
            if (command > kLastTemplateCommand)
                break;
            sub->Append(command, wxString::FromUTF8(t));
            menuEntries.push_back({cat, t, cat + "/" + t, command});
            ++command;
        }
        menu.AppendSubMenu(sub, wxString::FromUTF8(cat));
    }
    // PopupMenu returns only after the menu has closed, so the menu can live on the stack. It owns
    // its submenus.
    PopupMenu(&menu);
}

// Loads a template for the current submesh, applies it to the object's entity and then passes its
// name on to the skin or the mesh. The category and templateName members must already name the
// same template as path, because the name passed on is built from them.
void CSurfaceEditorDlg::ApplyTemplate(std::string const& path)
{
    EditorLua::AssignCall(kMaterial, "SE_LoadMaterial", {Arg::Str(path), Arg::Str(currentSubmesh)});
    if (PathIsNil({kMaterial}))
        return;
    SelectTypeOf();
    ShowMaterial();
    const int entity = ObjectEntity();
    if (entity != 0)
    {
        const std::string cls = ObjectClass();
        const std::string chosen = category + "/" + templateName;
        std::vector<std::string> names;
        // "_Whole_mesh" stands for the entire actor. It has no index to look up, so the branch
        // below leaves the submesh out of the calls.
        if (cls == "CActor" && currentSubmesh != "_Whole_mesh")
        {
            const int index = queries.modelSubmeshes && queries.modelSubmeshes(entity, names)
                                  ? SurfaceRules::FindSubmesh(names, currentSubmesh)
                                  : -1;
            // An unknown submesh leaves the actor as it is; the rows are still refreshed at the
            // end.
            if (index >= 0)
            {
                EditorLua::CallMethod(kMaterial, "ChangeMaterial", {Arg::Glob(objectName), Arg::Num(index)});
                EditorLua::CallMethod(kMaterial, "Apply", {Arg::Glob(objectName), Arg::Str(currentSubmesh)});
                EditorLua::CallMethod(kMaterial, "ApplyToSkin",
                                      {Arg::Glob(objectName), Arg::Str(chosen), Arg::Str(currentSubmesh)});
            }
        }
        else if (cls == "CActor")
        {
            EditorLua::CallMethod(kMaterial, "ChangeMaterial", {Arg::Glob(objectName)});
            EditorLua::CallMethod(kMaterial, "Apply", {Arg::Glob(objectName)});
            EditorLua::CallMethod(objectName, "ApplySubMesh", {});
            EditorLua::CallMethod(kMaterial, "ApplyToSkin", {Arg::Glob(objectName), Arg::Str(chosen)});
        }
        else if (cls == "EMesh")
        {
            const int index = std::atoi(currentSubmesh.c_str());
            EditorLua::CallMethod(kMaterial, "ChangeMaterial", {Arg::Glob(objectName), Arg::Num(index)});
            EditorLua::CallMethod(kMaterial, "Apply", {Arg::Glob(objectName), Arg::Num(index)});
            EditorLua::CallMethod(kMaterial, "ApplyToMesh",
                                  {Arg::Glob(objectName), Arg::Str(chosen), Arg::Str(currentSubmesh)});
        }
    }
    // The rows show material names, which the calls above may have changed.
    ShowSubmeshes(false);
}

void CSurfaceEditorDlg::WriteBackMaterialItem(wxPGProperty* item)
{
    if (PathIsNil({kMaterial}))
    {
        Report(std::string("Object '") + kMaterial + "' not found! (Not exist or not selected?)\n");
        return;
    }
    // The displayed text serves for rows such as the true/false choice. Files and numbers replace
    // it below: a file path goes through BrowsedTexture, and a number is taken from the stored
    // double, because the displayed one is rounded. FromCDouble writes a decimal point in any
    // locale.
    std::string text = item->GetValueAsString().ToStdString();
    unsigned rgb = 0;
    if (auto* colour = dynamic_cast<wxColourProperty*>(item))
    {
        wxColour c;
        c << colour->GetValue();
        // Packs red into the lowest byte, then green, then blue: (255, 128, 0) gives 255 + 128 *
        // 256 = 33023.
        rgb = static_cast<unsigned>(c.Red()) | (static_cast<unsigned>(c.Green()) << 8) |
              (static_cast<unsigned>(c.Blue()) << 16);
    }
    else if (dynamic_cast<wxFileProperty*>(item))
        text = SurfaceRules::BrowsedTexture(text);
    else if (auto* number = dynamic_cast<wxFloatProperty*>(item))
        text = wxString::FromCDouble(number->GetValue().GetDouble()).ToStdString();
    // The property's name is the field's key. When the value is refused, it is reported and
    // nothing is applied to the object.
    if (!SurfaceRules::WriteField(EditorLua::State(), kMaterial, item->GetName().ToStdString(), text, rgb))
    {
        Report("Surface Editor: the value of " + item->GetName().ToStdString() + " was not taken\n");
        return;
    }
    // So far only the working material has changed; these calls pass it on to the object's current
    // submesh.
    const std::string cls = ObjectClass();
    if (cls == "CActor")
        EditorLua::CallMethod(kMaterial, "Apply", {Arg::Glob(objectName), Arg::Str(currentSubmesh)});
    else if (cls == "EMesh")
    {
        const int index = std::atoi(currentSubmesh.c_str());
        EditorLua::CallMethod(kMaterial, "ChangeMaterial", {Arg::Glob(objectName), Arg::Num(index)});
        EditorLua::CallMethod(kMaterial, "Apply", {Arg::Glob(objectName), Arg::Num(index)});
    }
}

void CSurfaceEditorDlg::SaveMaterial()
{
    if (!IsObjectSelected())
        return;
    // Saving overwrites the template shown in the choices, so both need a selection. The path is
    // built from what they show, not from the category and templateName members.
    if (categories->GetSelection() == wxNOT_FOUND || templates->GetSelection() == wxNOT_FOUND)
    {
        Report("Surface Editor: Use \"Save Template As\"\n");
        return;
    }
    const std::string t = templates->GetStringSelection().ToStdString();
    if (t.empty())
        return;
    const std::string path = categories->GetStringSelection().ToStdString() + "/" + t + ".mat";
    const EditorLua::Result r = EditorLua::CallFunction("SE_SaveMaterial", {Arg::Glob(kMaterial), Arg::Str(path)});
    // Success takes both: the function ran and it returned a true value. Its second result, when
    // there is one, is added to the message as the reason.
    if (r.ran && r.truthy)
        Report("Surface Editor: File saved: " + path + "\n");
    else
        Report("Surface Editor: Cannot save " + path + (r.second.empty() ? "" : ": " + r.second) + "\n");
}

void CSurfaceEditorDlg::SaveMaterialAs()
{
    if (!IsObjectSelected())
        return;
    wxFileDialog dialog(this, "Save material as", "../Data/Scripts/Materials", ".mat", "mat files (*.mat)|*.mat",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_OK)
    {
        std::string path = dialog.GetPath().ToStdString();
        // Windows dialogs return backslashes; the script gets the path with forward slashes.
        std::replace(path.begin(), path.end(), '\\', '/');
        const EditorLua::Result r = EditorLua::CallFunction("SE_SaveMaterialAs", {Arg::Glob(kMaterial), Arg::Str(path)});
        if (r.ran && r.truthy)
            Report("Surface Editor: File saved: " + path + "\n");
        else
            Report("Surface Editor: Cannot save " + path + (r.second.empty() ? "" : ": " + r.second) + "\n");
    }
    // Kept aside because SelectCategory ends in FillTemplates, which sets templateName to the
    // first template. The refresh below also runs when the dialog was cancelled.
    const std::string keepTemplate = templateName;
    FillCategories();
    SelectCategory(category);
    SelectTemplate(keepTemplate);
    FillMaterialTypes();
    SelectTypeOf();
}

void CSurfaceEditorDlg::SaveModelParameters()
{
    if (!IsObjectSelected())
        return;
    // An actor is saved by the name of its skin, while the mesh function takes no argument. Other
    // classes have nothing to save here and return without a message.
    const std::string cls = ObjectClass();
    EditorLua::Result r;
    if (cls == "CActor")
    {
        const std::string skin = PathText({objectName, "Skin"});
        if (skin.empty())
        {
            Report("Surface Editor: Selected object has no skin.\n");
            return;
        }
        r = EditorLua::CallFunction("SE_SaveSkin", {Arg::Str(skin)});
    }
    else if (cls == "EMesh")
        r = EditorLua::CallFunction("SE_SaveMesh", {});
    else
        return;
    // Only a failure is logged. The result's second value gives the reason when it isn't empty.
    if (!r.ran || !r.truthy)
        Report("Surface Editor: model parameters not saved" + (r.second.empty() ? "" : ": " + r.second) + "\n");
}

void CSurfaceEditorDlg::ApplyToAll()
{
    std::string name = templateName;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    // Reduces the template to its bare name before the category is put in front: "Metal/Rusty.mat"
    // becomes "Rusty". A name without a slash or a dot passes unchanged.
    name = name.substr(0, name.rfind('.'));
    EditorLua::AssignCall(kMaterial, "SE_LoadMaterial", {Arg::Str(category + "/" + name), Arg::Str("")});
    ShowSubmeshes(false);
}

void CSurfaceEditorDlg::OnAnimation()
{
    if (objectName.empty() || PathIsNil({objectName}) || ObjectEntity() == 0)
        return;
    const std::string name = animations->GetValue().ToStdString();
    EditorLua::CallMethodAt({"Editor", "SelObj"}, "SetAnimTime", {Arg::Str(name), Arg::Num(-1)});
    double total = 0;
    if (queries.animationTime && queries.animationTime(ObjectEntity(), name, total))
    {
        totalTime = total;
        // The trackbar counts hundredths of the animation, whatever its length. These calls raise
        // no scroll event, so OnTrackbar doesn't run. If the length query fails, the previous
        // total and position stay.
        trackbar->SetRange(0, 100);
        trackbar->SetValue(0);
        currentTime = 0;
        totalEdit->ChangeValue(wxString::Format("%g", totalTime));
        timeEdit->ChangeValue(wxString::Format("%g", currentTime));
    }
}

void CSurfaceEditorDlg::OnTrackbar()
{
    if (!IsObjectSelected())
        return;
    // The script gets the fraction, while the text field shows the time: with a total of 4,
    // position 25 sends 0.25 and shows 1.
    const double fraction = trackbar->GetValue() * 0.01;
    currentTime = fraction * totalTime;
    EditorLua::CallMethodAt({"Editor", "SelObj"}, "SetAnimTime",
                            {Arg::Str(animations->GetValue().ToStdString()), Arg::Num(fraction)});
    timeEdit->ChangeValue(wxString::Format("%g", currentTime));
}
