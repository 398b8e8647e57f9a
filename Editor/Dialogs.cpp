/*
 * Builds the editor's modal prompts, information windows and the scrolling hosts for its tall
 * panes. Most dialogs lay out their controls in the constructor, pass the body through
 * WithButtons, and refill their fields in an overridden ShowModal, so one instance can be shown
 * again. Names typed by the user are trimmed and checked first; a refusal leaves the dialog open,
 * and an accepted name goes to Lua as a stack value instead of script text. Code that has held the
 * user in a modal dialog resets the engine timer afterwards. The splash window keeps a static
 * pointer to itself so that a second one is not opened.
 */
#include "Editor/Dialogs.h"

#include <sys/stat.h>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include "Core/Containers/DynamicArray.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Core/System/LogBuffer.h"
#include "Core/Text/String.h"
#include "Editor/Editor.h"
#include "Editor/EditorText.h"
#include "Editor/ArtImages.h"
#include "Net/NetworkDevice2.h"
#include "Platform/Window/MessageBox.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
// Wraps the body and a standard OK/Cancel row in one sizer, with the body taking the spare height.
// Call it last in a constructor: SetSizerAndFit sizes the dialog from what the body holds at that
// moment and replaces an earlier size. The dialog owns the sizer from then on.
wxSizer* WithButtons(wxDialog* d, wxSizer* body)
{
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(body, 1, wxEXPAND | wxALL, 8);
    all->Add(d->CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    d->SetSizerAndFit(all);
    return all;
}

// Does nothing while there is no engine, so dialogs may call it before StartEngine and after
// StopEngine.
void ResetTimer()
{
    if (GEngine)
        GEngine->ResetTimer();
}
} // namespace

// ---------------------------------------------------------------- prompts

CSetValueDlg::CSetValueDlg(wxWindow* parent, wxString const& title) : wxDialog(parent, 170, "Set Value")
{
    if (!title.empty())
        SetTitle(title);
    edit = new wxTextCtrl(this, 1014, "", wxDefaultPosition, wxSize(360, -1));
    auto* body = new wxBoxSizer(wxVERTICAL);
    body->Add(edit, 0, wxEXPAND);
    WithButtons(this, body);
}

// The member value is both input and output: it fills the field on entry and takes the typed text
// on OK. After Cancel it keeps its former text, which is what the field shows next time.
int CSetValueDlg::ShowModal()
{
    edit->SetValue(wxString::FromUTF8(value.c_str()));
    const int r = wxDialog::ShowModal();
    if (r == wxID_OK)
        value = edit->GetValue().utf8_string();
    return r;
}

void RunScriptCommandDialog(wxWindow* parent)
{
    // The prompt is made once and kept, so the last command is offered again. The parent and
    // caption of the first call stay in force for later calls.
    static CSetValueDlg* prompt = nullptr;
    if (!prompt)
        prompt = new CSetValueDlg(parent, "LUA Script Command:");
    // The prompt is a console by design: what is typed runs as script.
    if (prompt->ShowModal() == wxID_OK && GEngine)
    {
        ResetTimer();
        // The typed text goes in as an argument of "%s", because DoString formats its first
        // parameter and a % in the command would otherwise be read as a conversion.
        GScript.DoString("%s", prompt->value.c_str());
        ResetTimer();
    }
}

// ---------------------------------------------------------------- level naming

CSaveLevelDlg::CSaveLevelDlg(wxWindow* parent, wxString const& title)
    : wxDialog(parent, 169, "Create Level from Current State:")
{
    if (!title.empty())
        SetTitle(title);
    edit = new wxTextCtrl(this, 1014, "", wxDefaultPosition, wxSize(300, -1));
    auto* body = new wxBoxSizer(wxVERTICAL);
    body->Add(edit, 0, wxEXPAND);
    WithButtons(this, body);
    // This handler takes the place of the default OK handling, since it does not call Skip. The
    // dialog therefore closes on OK only when OnOK reaches EndModal.
    Bind(wxEVT_BUTTON, &CSaveLevelDlg::OnOK, this, wxID_OK);
}

// Offers the current level's name, read from Lev._Name on every showing; a value that is not a
// string gives an empty field.
int CSaveLevelDlg::ShowModal()
{
    const ScriptObject name = GScript.Globals()["Lev"]["_Name"];
    edit->SetValue(name.IsString() ? wxString::FromUTF8(name.GetString()) : wxString());
    return wxDialog::ShowModal();
}

// The rules for a name live in EditorText::CheckNewLevelName; this method supplies the test for an
// existing level, which looks for the name under ../Data/Levels/. The global GFileMan is not used,
// since its mounted packs would take part in the search.
std::string CSaveLevelDlg::Check(std::string const& name)
{
    // Only folders on disk count: a fresh file manager with no packs.
    return EditorText::CheckNewLevelName(name, [](std::string const& n) {
        GFileManager disk;
        DynamicArray<String> found;
        disk.FindFiles(("../Data/Levels/" + n).c_str(), found, 4);
        const bool exists = found.Size() > 0;
        // The list is released through ClearFiles after the result has been taken from it.
        GFileManager::ClearFiles(found);
        return exists;
    });
}

void CSaveLevelDlg::OnOK(wxCommandEvent&)
{
    const std::string name = EditorText::Trim(edit->GetValue().utf8_string());
    const std::string refusal = Check(name);
    if (!refusal.empty())
    {
        EditorMessageBox(refusal.c_str(), "", MessageBoxOk);
        // Returning without EndModal keeps the dialog open with the typed text in place, so the
        // user can correct it.
        return;
    }
    // Calls Game:SaveLevel(name) through the Lua stack. The table is pushed a second time as self,
    // so the stack holds Game, SaveLevel, Game, name; the call consumes the upper three, and a
    // failure leaves one message in their place.
    lua_State* L = GScript.GetState();
    lua_getglobal(L, "Game");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "SaveLevel");
        lua_pushvalue(L, -2);
        lua_pushstring(L, name.c_str());
        if (lua_pcall(L, 2, 0, 0) != 0)
        {
            RouteLogText(lua_tostring(L, -1));
            RouteLogText("\n");
            lua_pop(L, 1);
        }
    }
    // Removes the global fetched first, whether or not it was a table, so the stack ends at the
    // height it had on entry.
    lua_pop(L, 1);
    EndModal(wxID_OK);
}

void RunSaveLevelDialog(wxWindow* parent)
{
    static CSaveLevelDlg* dialog = nullptr;
    if (!dialog)
        dialog = new CSaveLevelDlg(parent, "");
    dialog->ShowModal();
    ResetTimer();
}

// ---------------------------------------------------------------- profiler

CProfilerDlg::CProfilerDlg(wxWindow* owner)
    : wxDialog(owner, 255, "Profiler", wxDefaultPosition, wxSize(260, 300), wxCAPTION | wxRESIZE_BORDER),
      timer(this, 1)
{
    text = new wxStaticText(this, 1181, "");
    text->SetFont(wxFont(7, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    // The id 1 ties this handler to the timer member constructed with the same id. At 250 ms the
    // text is rebuilt four times a second.
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { text->SetLabel(wxString::FromUTF8(Text().c_str())); }, 1);
    timer.Start(250);
}

// Joins the profiler's text with two traffic lines, which are added only when the engine has a
// network device.
std::string CProfilerDlg::Text()
{
    std::string t = GProfiler.GetTextInfo().AsChar();
    if (GEngine && GEngine->network)
    {
        std::uint32_t sent = 0, received = 0;
        GEngine->network->GetLastUpdateStats(&sent, &received);
        t += EditorText::ByteCounterLine("Bytes sent", sent);
        t += EditorText::ByteCounterLine("Bytes received", received);
    }
    return t;
}

// ---------------------------------------------------------------- new game object

CNewGameObjectDlg::CNewGameObjectDlg(wxWindow* parent) : wxDialog(parent, 165, "New Game Object:")
{
    classes = new wxChoice(this, 1013);
    name = new wxTextCtrl(this, 1014, "", wxDefaultPosition, wxSize(240, -1));
    auto* body = new wxFlexGridSizer(2, 4, 8);
    body->Add(new wxStaticText(this, wxID_ANY, "Class:"));
    body->Add(classes, 1, wxEXPAND);
    body->Add(new wxStaticText(this, wxID_ANY, "Name:"));
    body->Add(name, 1, wxEXPAND);
    WithButtons(this, body);
    Bind(wxEVT_BUTTON, &CNewGameObjectDlg::OnOK, this, wxID_OK);
}

// The class list is rebuilt on every showing, so a class script added since the last time appears
// without a restart.
int CNewGameObjectDlg::ShowModal()
{
    classes->Clear();
    DynamicArray<String> found;
    GFileMan.FindFiles("../Data/LScripts/Classes/*.lua", found, 2);
    wxArrayString names;
    for (int i = 0; i < found.Size(); ++i)
    {
        std::string n = found[i].AsChar();
        // Cuts the four characters of ".lua", so "CDoor.lua" becomes "CDoor". The length test
        // keeps the subtraction from going below zero.
        if (n.size() > 4)
            n.resize(n.size() - 4);
        // These three classes are left out of the choice.
        if (n != "CObject" && n != "CLevel" && n != "CWeapon")
            names.Add(wxString::FromUTF8(n.c_str()));
    }
    GFileManager::ClearFiles(found);
    names.Sort();
    classes->Append(names);
    // Selects the class used last time, comparing case. On the first showing, or when that class
    // has gone, the first entry is taken.
    const int at = classes->FindString(wxString::FromUTF8(lastClass.c_str()), true);
    classes->SetSelection(at == wxNOT_FOUND ? 0 : at);
    return wxDialog::ShowModal();
}

// A name counts as taken when a Lua global of that name is not nil. Initialized is tested first so
// that the globals are not read without a running script host.
std::string CNewGameObjectDlg::Check(std::string const& n)
{
    return EditorText::CheckNewObjectName(
        n, [](std::string const& name) { return GScript.Initialized() && !GScript.Globals()[name.c_str()].IsNil(); });
}

void CNewGameObjectDlg::OnOK(wxCommandEvent&)
{
    const std::string n = EditorText::Trim(name->GetValue().utf8_string());
    const std::string refusal = Check(n);
    if (!refusal.empty())
    {
        EditorMessageBox(refusal.c_str(), "KilnEditor", MessageBoxOk);
        return;
    }
    const std::string cls = classes->GetStringSelection().utf8_string();
    // The class name is checked as well before it reaches Lua; a failure here leaves the dialog
    // open without a message.
    if (!EditorText::IsValidScriptName(cls))
        return;
    // Editor:AddObject(CloneTemplate(class), name), the names as values.
    lua_State* L = GScript.GetState();
    lua_getglobal(L, "Editor");
    if (lua_istable(L, -1))
    {
        // Editor.AddObject and its self argument are pushed before CloneTemplate is called, so the
        // clone lands directly in the next argument position. After the name is pushed, the second
        // call takes three arguments: Editor, the clone and the name.
        lua_getfield(L, -1, "AddObject");
        lua_pushvalue(L, -2);
        lua_getglobal(L, "CloneTemplate");
        lua_pushstring(L, cls.c_str());
        if (lua_pcall(L, 1, 1, 0) == 0)
        {
            lua_pushstring(L, n.c_str());
            if (lua_pcall(L, 3, 0, 0) != 0)
                lua_pop(L, 1);
        }
        else
            lua_pop(L, 3);
    }
    lua_pop(L, 1);
    // Remembered even when a Lua call failed, so the next showing starts from the same class.
    lastClass = cls;
    EndModal(wxID_OK);
    ResetTimer();
}

// ---------------------------------------------------------------- splash, About, file system monitor

namespace
{
// The start-up picture, drawn here: the editor's name on a dark plate.
wxBitmap SplashPicture()
{
    wxBitmap picture(400, 200, 24);
    wxMemoryDC dc(picture);
    dc.SetBackground(wxBrush(wxColour(32, 30, 28)));
    dc.Clear();
    dc.SetPen(wxPen(wxColour(200, 120, 40), 3));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // An even margin of 8 pixels: 8 + 384 = 392 of 400 across and 8 + 184 = 192 of 200 down.
    dc.DrawRectangle(8, 8, 384, 184);
    dc.SetTextForeground(wxColour(230, 220, 200));
    dc.SetFont(wxFont(28, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    dc.DrawLabel("KilnEditor", wxRect(0, 50, 400, 60), wxALIGN_CENTER);
    dc.SetFont(wxFont(11, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    dc.DrawLabel("The level editor of Grimhold", wxRect(0, 115, 400, 30), wxALIGN_CENTER);
    // The bitmap must be deselected from the memory DC before it is handed out, because a bitmap
    // still selected there cannot be used freely elsewhere.
    dc.SelectObject(wxNullBitmap);
    return picture;
}

// The splash window; its timer goes with it.
class CSplashWnd : public wxFrame
{
public:
    CSplashWnd(wxWindow* owner, wxBitmap const& bitmap, int timeoutMs)
        : wxFrame(owner, 259, "", wxDefaultPosition, bitmap.GetSize(),
                  wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | wxBORDER_NONE | wxFRAME_FLOAT_ON_PARENT),
          picture(bitmap), timer(this, 1)
    {
        SetClientSize(picture.GetSize());
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            dc.DrawBitmap(picture, 0, 0);
        });
        // The first tick (after start-up, when the message loop runs)
        // closes it and asks the owner to show itself.
        Bind(wxEVT_TIMER, [this, owner](wxTimerEvent&) {
            timer.Stop();
            // Cleared here and not just in the destructor, because Destroy on a frame defers the
            // deletion; until then ShowSplashScreen would still find a splash.
            if (current == this)
                current = nullptr;
            Destroy();
            // Showing the owner is queued, so it happens after this timer handler has returned.
            if (owner)
                owner->CallAfter([owner] { owner->Show(); });
        }, 1);
        timer.Start(timeoutMs == -1 ? 100 : timeoutMs, wxTIMER_ONE_SHOT);
    }
    ~CSplashWnd() override
    {
        // Covers a splash that is destroyed before its timer fires. The comparison keeps an old
        // window from clearing the pointer of a newer one.
        if (current == this)
            current = nullptr;
    }
    static inline CSplashWnd* current = nullptr;

private:
    wxBitmap picture;
    wxTimer timer;
};

bool gSplashEnabled = false;
} // namespace

void EnableSplashScreen(bool enable) { gSplashEnabled = enable; }

bool ShowSplashScreen(int timeoutMs, wxWindow* parent)
{
    if (!gSplashEnabled || CSplashWnd::current)
        return false;
    const wxBitmap picture = SplashPicture();
    if (!picture.IsOk())
        return false;
    CSplashWnd::current = new CSplashWnd(parent, picture, timeoutMs);
    CSplashWnd::current->CentreOnScreen();
    CSplashWnd::current->Show();
    // Update paints at once; otherwise the picture would wait for the message loop, which is not
    // yet running during start-up.
    CSplashWnd::current->Update();
    return true;
}

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, 120, "About KilnEditor")
{
    wxIcon icon = ProgramIcon();
    wxBitmap picture;
    picture.CopyFromIcon(icon);
    auto* lines = new wxBoxSizer(wxVERTICAL);
    lines->Add(new wxStaticText(this, wxID_ANY, "KilnEditor 1.4"), 0, wxBOTTOM, 4);
    lines->Add(new wxStaticText(this, wxID_ANY, "The level editor of Grimhold"));
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticBitmap(this, 128, picture), 0, wxALL, 10);
    top->Add(lines, 1, wxTOP | wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    auto* body = new wxBoxSizer(wxVERTICAL);
    body->Add(top, 1, wxEXPAND);
    body->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(body);
    CentreOnParent();
}

void ShowAboutBox(wxWindow* parent)
{
    CAboutDlg about(parent);
    about.ShowModal();
}

void ShowFileSystemMonitor(wxWindow* parent)
{
    wxDialog dialog(parent, 242, "File System Monitor", wxDefaultPosition, wxSize(814, 578),
                    wxCAPTION | wxRESIZE_BORDER | wxCLOSE_BOX);
    auto* list = new wxListCtrl(&dialog, 1208, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
    list->AppendColumn("Nr", wxLIST_FORMAT_LEFT, 40);
    list->AppendColumn("File", wxLIST_FORMAT_LEFT, 400);
    list->AppendColumn("Pack", wxLIST_FORMAT_LEFT, 120);
    DynamicArray<FIdx*> entries;
    GFileMan.ListEntries(entries);
    for (int i = 0; i < entries.Size(); ++i)
    {
        FIdx* e = entries[i];
        const long row = list->InsertItem(i, wxString::Format("%d", i));
        // An entry without a pack is a file on disk: it is marked "[d] " and its Pack column stays
        // blank.
        list->SetItem(row, 1, e->pack ? wxString::FromUTF8(e->name) : "[d] " + wxString::FromUTF8(e->name));
        if (e->pack)
            list->SetItem(row, 2, wxString::FromUTF8(e->pack->GetPath()));
    }
    auto* count = new wxStaticText(&dialog, 1209, wxString::Format("Files: %d", entries.Size()));
    // The directory index: a root item a folder, its entries under it.
    auto* tree = new wxTreeCtrl(&dialog, 1217, wxDefaultPosition, wxDefaultSize,
                                wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT);
    const wxTreeItemId root = tree->AddRoot("");
    for (FolderChain const& folder : FolderChains(GFileMan))
    {
        const wxTreeItemId item = tree->AppendItem(root, wxString::FromUTF8(folder.name));
        for (FIdx const* e : folder.entries)
            tree->AppendItem(item, wxString::FromUTF8(e->name));
    }
    auto* views = new wxBoxSizer(wxHORIZONTAL);
    views->Add(list, 3, wxEXPAND);
    views->Add(tree, 2, wxEXPAND | wxLEFT, 4);
    auto* body = new wxBoxSizer(wxVERTICAL);
    body->Add(views, 1, wxEXPAND);
    body->Add(count, 0, wxTOP, 4);
    WithButtons(&dialog, body);
    // Set again because WithButtons has just fitted the dialog to its contents, which discards the
    // size given to the constructor.
    dialog.SetSize(814, 578);
    dialog.ShowModal();
}

// ---------------------------------------------------------------- number fields

bool FloatInRange(wxTextCtrl* field, float& value, std::string const& label)
{
    const std::string text = field->GetValue().utf8_string();
    // Hidden or disabled fields never raise a box or block the caller, as the user could not
    // correct them.
    const bool checked = field->IsShown() && field->IsEnabled();
    if (EditorText::ReadNumberField(text, value) == EditorText::NumberRead::NotFinite)
    {
        if (!checked)
            return true;
        EditorMessageBox("Please enter a number.", "KilnEditor", MessageBoxOk | MessageBoxIconWarning);
        field->SetFocus();
        return false;
    }
    std::string message;
    // An empty label means there is no range to test. The range check comes after the number check
    // because it works on the value just read.
    if (!label.empty() && !EditorText::CheckRangeLabel(value, label, message) && checked)
    {
        EditorMessageBox(message.c_str(), "KilnEditor", MessageBoxOk | MessageBoxIconWarning);
        field->SetFocus();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- pane hosts

CScrolledInnerDlg::CScrolledInnerDlg(wxWindow* clip, wxSize size) : wxPanel(clip, wxID_ANY, wxPoint(0, -1), size)
{
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        CaptureMouse();
        dragging = true;
        // Screen coordinates are kept because the panel itself moves during the drag; client
        // coordinates would shift along with it and make it jitter.
        start = ClientToScreen(e.GetPosition());
        SetCursor(DragCursor());
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        if (!dragging || !e.LeftIsDown())
            return;
        const wxPoint now = ClientToScreen(e.GetPosition());
        // Adds the movement since the last event and lets ClampInnerOffset limit it by the host's
        // and the pane's heights. From offset -1, a pointer going from y 500 to y 480 asks for
        // -21, which moves the pane up by 20 pixels.
        offset = EditorText::ClampInnerOffset(offset + (now.y - start.y), GetParent()->GetClientSize().y,
                                              GetSize().y);
        start = now;
        Move(0, offset);
        Show();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
        // wxWidgets asserts when the mouse is released without being captured, and the capture may
        // already have been lost by now.
        if (HasCapture())
            ReleaseMouse();
        dragging = false;
        SetCursor(wxNullCursor);
    });
    // wxWidgets requires a window that captures the mouse to handle this event. The capture is
    // already gone, so only the drag state is cleared.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging = false; });
}

CScrolledDialogBar::CScrolledDialogBar(wxWindow* parent, wxString const& title)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(200, 200))
{
    SetLabel(title);
    clip = new wxWindow(this, wxID_ANY, wxPoint(0, 1), wxSize(200, 199));
    // Bound after clip has been made, since PlaceInner uses it without a test. Skip lets the
    // default size handling run too.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        PlaceInner();
        e.Skip();
    });
}

void CScrolledDialogBar::SetInnerDialog(wxWindow* dialog)
{
    inner = dialog;
    PlaceInner();
    if (inner)
        inner->Show();
}

void CScrolledDialogBar::PlaceInner()
{
    const wxSize size = GetClientSize();
    // The clip window starts one pixel down and gives up that pixel of height, so a client area of
    // 200 by 200 gets a clip of 200 by 199. The height never falls below 1.
    clip->SetSize(0, 1, size.x, size.y > 1 ? size.y - 1 : 1);
    // Only the width follows the host; the pane's own height is kept, and dragging reaches
    // whatever the clip window cuts off.
    if (inner)
        inner->SetSize(size.x, inner->GetSize().y);
}
