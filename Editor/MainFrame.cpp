/*
 * Builds the editor's main window and connects its menus, docked panes and engine views with the
 * engine and the scripts. Each view is a GL canvas that the engine draws into as a foreign window,
 * and its input events are translated into the engine's window messages. Menu and key events end
 * in RunCommand, which changes a switch in the frame, the view or the engine or runs a script
 * line, and OnUpdateUI reads the same state back for the check marks. The constructor makes the
 * panes before it loads the stored layout, and OnClose saves the layout and stops the engine
 * before the view goes. Log text and posted messages may come from other threads and are queued
 * for the window's own.
 */
#include "Editor/MainFrame.h"


#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include <wx/aui/aui.h>
#include <wx/aui/auibook.h>
#include <wx/choice.h>
#include <wx/config.h>
#include <wx/dcclient.h>
#include <wx/glcanvas.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/stc/stc.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "Audio/MilesEngine.h"
#include "Editor/AutoHidePane.h"
#include "Editor/Dialogs.h"
#include "Editor/Editor.h"
#include "Editor/EditorText.h"
#include "Editor/EngineViewHost.h"
#include "Editor/LevelCommands.h"
#include "Editor/ObjectTrees.h"
#include "Editor/ParticlePanes.h"
#include "Editor/PropertiesBar.h"
#include "Editor/SurfaceEditor.h"
#include "Editor/ToolBars.h"
#include "Editor/WalkMapCommands.h"
#include "Editor/WalkMapDialogs.h"
#include "Editor/WatchBar.h"
#include "Editor/WeaponsEditor.h"
#include "Input/InputSystem.h"
#include "Physics/PhysicsEngine.h"
#include "Platform/Input/PlatformInput.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "System/EngineGame.h"
#include "System/VyxSystem.h"

// GLX's entry-point lookup, declared here: its header's X11 names clash
// with the engine's own.
extern "C" void (*glXGetProcAddressARB(unsigned char const* name))();

wxDEFINE_EVENT(EVT_EDITOR_MESSAGE, wxThreadEvent);

namespace
{
// Set during static initialisation, so it names the thread that loads the program. RouteLogText
// compares against it before it touches a window.
std::thread::id gUiThread = std::this_thread::get_id();

// Null as long as the engine or its device does not exist, so callers test the result each time.
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

// wx key codes as the Windows virtual-key numbers the engine speaks.
int VirtualKeyOf(int wx)
{
    // Letters and digits have the same numbers in both systems; the next test folds lower case
    // onto upper case, so 'a' also gives 65.
    if ((wx >= 'A' && wx <= 'Z') || (wx >= '0' && wx <= '9'))
        return wx;
    if (wx >= 'a' && wx <= 'z')
        return wx - 'a' + 'A';
    // The function keys are consecutive in both systems: F1 gives 112 and F12 gives 123.
    if (wx >= WXK_F1 && wx <= WXK_F12)
        return 112 + (wx - WXK_F1);
    switch (wx)
    {
    case WXK_BACK: return 8;
    case WXK_TAB: return 9;
    case WXK_RETURN: return 13;
    case WXK_ESCAPE: return 27;
    case WXK_SPACE: return 32;
    case WXK_LEFT: return 37;
    case WXK_UP: return 38;
    case WXK_RIGHT: return 39;
    case WXK_DOWN: return 40;
    case WXK_SHIFT: return 16;
    case WXK_CONTROL: return 17;
    case WXK_ALT: return 18;
    case WXK_NUMPAD_ADD: return 107;
    case WXK_NUMPAD_SUBTRACT: return 109;
    case '`': return 223;
    // Zero stands for a key without a translation; Key then sends nothing to the engine.
    default: return 0;
    }
}
} // namespace

// ---------------------------------------------------------------- engine view

// A child view: its canvas is the surface of the engine's render window
// (a foreign window of Platform/Window), and its key, mouse and focus
// events become the engine's window messages.
class CChildFrame : public wxGLCanvas, public ForeignWindowHost
{
public:
    // wxWANTS_CHARS makes Tab, Enter and the arrow keys arrive here as key events instead of
    // moving the focus between windows. The handlers hold this, which is fine because they are
    // bound to the object itself and go with it.
    explicit CChildFrame(wxWindow* parent)
        : wxGLCanvas(parent, Attributes(), wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS)
    {
        Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) { Key(e, WindowMessageKeyDown); });
        Bind(wxEVT_KEY_UP, [this](wxKeyEvent& e) { Key(e, WindowMessageKeyUp); });
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { Button(e, WindowMessageLeftButtonDown, true); });
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { Button(e, WindowMessageLeftButtonUp, false); });
        Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) { Button(e, WindowMessageRightButtonDown, true); });
        Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) { Button(e, WindowMessageRightButtonUp, false); });
        Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) {
            const int delta = e.GetWheelRotation();
            // The rotation goes into the upper 16 bits. The cast through 16 bits keeps its sign
            // pattern: -120 becomes 0xFF88, so the parameter is 0xFF880000.
            Send(WindowMessageMouseWheel, std::uintptr_t(std::uint32_t(std::uint16_t(std::int16_t(delta))) << 16), 0);
        });
        Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
            // The engine's window is made the foreground window before the focus message is sent,
            // so code handling the message already sees it there.
            if (WindowHandle w = Handle())
                SetForegroundPlatformWindow(w);
            Send(WindowMessageSetFocus, 0, 0);
            e.Skip();
        });
        Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
            // Cleared only while it is still the engine's window; if another window has become the
            // foreground window meanwhile, that one stays.
            if (Handle() && GetForegroundPlatformWindow() == Handle())
                SetForegroundPlatformWindow(nullptr);
            Send(WindowMessageKillFocus, 0, 0);
            e.Skip();
        });
        // The engine does the drawing, but a paint handler must create a wxPaintDC, or the area
        // stays invalid and paint events may keep coming. The empty erase handler keeps the
        // toolkit from painting a background over the picture.
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) { wxPaintDC dc(this); });
        Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    }

    // The shared host may still hold this view as its active one, so it has to drop the pointer
    // before the object goes.
    ~CChildFrame() override { EngineViewHost().Forget(this); }

    static wxGLAttributes Attributes()
    {
        wxGLAttributes a;
        a.PlatformDefaults().RGBA().DoubleBuffer().MinRGBA(8, 8, 8, 0).Depth(24).EndList();
        return a;
    }

    // ForeignWindowHost
    void GetHostClientSize(int& width, int& height) override
    {
        const wxSize s = wxWindow::GetClientSize();
        // The toolkit counts in logical units and the engine in pixels: a width of 800 at scale 2
        // is reported as 1600.
        const double scale = GetContentScaleFactor();
        width = int(s.x * scale);
        height = int(s.y * scale);
    }
    bool IsHostShown() override { return IsShownOnScreen(); }
    bool IsHostMinimized() override
    {
        // A canvas cannot be minimised itself, so the window that holds it is asked.
        wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
        return top && top->IsIconized();
    }
    void FocusHost() override { SetFocus(); }
    void* CreateGLContext(bool core) override
    {
        wxGLContextAttrs attrs;
        if (core)
            attrs.PlatformDefaults().CoreProfile().OGLVersion(4, 5).EndList();
        else
            attrs.PlatformDefaults().CompatibilityProfile().OGLVersion(4, 5).EndList();
        auto* context = new wxGLContext(this, nullptr, &attrs);
        // A context that was made but cannot be made current is of no use to the engine, so both
        // cases end alike: one line on stderr, the context deleted and null returned. On success
        // the context is already current, and the caller owns it until DestroyGLContext.
        if (!context->IsOK() || !context->SetCurrent(*this))
        {
            std::fprintf(stderr, "ERROR: the engine view gives no OpenGL 4.5 %s context (%s)\n",
                         core ? "core" : "compatibility", context->IsOK() ? "not current" : "not made");
            delete context;
            return nullptr;
        }
        return context;
    }
    bool MakeGLContextCurrent(void* context) override
    {
        // The pointer must come from CreateGLContext, since the cast back from void is unchecked.
        // Null is allowed and gives false.
        return context && static_cast<wxGLContext*>(context)->SetCurrent(*this);
    }
    void DestroyGLContext(void* context) override { delete static_cast<wxGLContext*>(context); }
    void SwapGL() override { SwapBuffers(); }
    void* GetGLProcAddress(char const* name) override
    {
        return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<GLubyte const*>(name)));
    }

private:
    // Static because the handle belongs to the engine's device and not to one view; all views send
    // their input to the same window.
    static WindowHandle Handle() { return Graphics() ? Graphics()->FullScreenHWND() : nullptr; }

    // Input that arrives before the engine, its device and its input system exist is dropped
    // without notice.
    void Send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    {
        WindowHandle w = Handle();
        if (w && GEngine && GEngine->input)
            GEngine->input->HandleMessages(w, message, wParam, lParam);
    }
    void Key(wxKeyEvent& e, std::uint32_t message)
    {
        const int vk = VirtualKeyOf(e.GetKeyCode());
        if (vk)
        {
            const int scan = ScanCodeOfKeyCode(vk);
            // The first parameter carries the scan code, not the virtual key. Its low byte is
            // repeated in bits 16 to 23 of the second, so scan code 30 gives 0x1E0000 there.
            Send(message, std::uintptr_t(scan), std::intptr_t(std::uint32_t(scan & 0xFF) << 16));
        }
        e.Skip();
    }
    void Button(wxMouseEvent& e, std::uint32_t message, bool down)
    {
        // The view takes the focus on a press, so the keys that follow reach it and not the pane
        // used before.
        if (down)
            SetFocus();
        const wxPoint p = e.GetPosition();
        // x fills the lower and y the upper 16 bits: the point (10, 20) becomes 0x0014000A.
        // Cutting both to 16 bits first keeps a negative x from spilling into y.
        Send(message, 0, std::intptr_t(std::uint32_t(std::uint16_t(p.x)) | (std::uint32_t(std::uint16_t(p.y)) << 16)));
        e.Skip();
    }
};

// ---------------------------------------------------------------- pane table

namespace
{
// The number serves three purposes: it is the View menu command, the page's window name, and the
// entry in the stored page order. Changing one makes stored page orders miss that pane.
struct PaneInfo
{
    int number;
    char const* title;
    int group; // 0 right, 1 left, 2 bottom, 3 right alone
};
// The order here is the order of the View menu and, within a group, of the tabs before a stored
// order is applied.
constexpr PaneInfo kPanes[] = {
    {247, "Game Objects", 0},   {244, "Properties", 0},    {245, "Templates", 0},
    {246, "Entities", 0},       {250, "ParticleFX", 1},    {249, "Emitter", 1},
    {33005, "Weapons Editor", 1}, {33061, "Surface Editor", 1}, {248, "Output", 2},
    {252, "WatchBar", 2},       {33021, "Layers", 3},
};
constexpr char const* kResolutions[] = {"640x480",   "800x600",   "1024x768",  "1280x720",
                                        "1280x768",  "1280x1024", "1600x1200", "2048x1536"};
// Gives 2926, which stays below the limit of 32767 for window numbers.
constexpr int kResolutionList = 32926 - 30000;
constexpr int kShowPathfindingBar = 33101;
} // namespace

CMainFrame::CMainFrame()
    : wxFrame(nullptr, wxID_ANY, "KilnEditor", wxDefaultPosition, wxSize(1024, 768)), aui(new wxAuiManager(this))
{
    EnableSplashScreen(true);
    ShowSplashScreen(-1, this);
    SetIcon(ProgramIcon());
    // The message area and the caps-lock, num-lock and scroll-lock
    // indicators. The bar is child 59393 as its command is, in the form the
    // toolkit takes for a window (which refuses numbers from 32767 on).
    CreateStatusBar(4, wxSTB_DEFAULT_STYLE, MenuId(59393));
    const int statusWidths[] = {-1, 48, 48, 48};
    GetStatusBar()->SetStatusWidths(4, statusWidths);
    BuildMenus();
    BuildPanes();
    // The panes have to exist by now, because a stored layout only arranges panes the manager
    // already knows. The command bars come afterwards, as LoadLayout leaves them where they stand,
    // and the single Update then shows the result of both.
    if (!LoadLayout())
        BuildDefaultLayout();
    LoadCommandBars();
    aui->Update();
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        UpdateLockIndicators();
        e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_MENU, &CMainFrame::OnMenu, this);
    Bind(wxEVT_TOOL, &CMainFrame::OnMenu, this);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateUI, this);
    Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnCharHook, this);
    Bind(EVT_EDITOR_MESSAGE, &CMainFrame::OnEditorMessage, this);
    // Runs when the frame gains the focus and also when it loses it. Skip passes the event on to
    // the toolkit's own handling.
    Bind(wxEVT_ACTIVATE, [](wxActivateEvent& e) {
        if (GEngine && GEngine->game && GEngine->input)
            GEngine->input->Reset();
        e.Skip();
    });
    // Until the first start levelFresh makes StartLevel call the scripts with true.
    levelPaused = levelFresh = true;
}

CMainFrame::~CMainFrame()
{
    // The manager has hooked itself into this frame and must be detached before the frame is
    // destroyed. The global pointer is cleared only if it still names this frame.
    aui->UnInit();
    if (Editor().frame == this)
        Editor().frame = nullptr;
}

void CMainFrame::BuildMenus()
{
    // Command numbers too large for the toolkit go through MenuId. OnMenu and OnUpdateUI undo this
    // with CommandOf, so the switches there use the plain numbers; a new large number added
    // without MenuId would not fit the toolkit's range.
    auto* bar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(MenuId(32928), "Save All &As...");
    file->Append(MenuId(32822), "&Save Level Properties");
    file->Append(MenuId(32929), "Save Level and Objects");
    file->AppendSeparator();
    file->Append(wxID_EXIT, "E&xit");
    bar->Append(file, "&File");

    auto* level = new wxMenu;
    level->Append(MenuId(32823), "Start Level (F5)");
    level->Append(MenuId(32824), "Pause Level (F6)");
    level->Append(185, "Script C&ommand (Ctrl+L)");
    level->Append(MenuId(32826), "&New View");
    // The script debugger's entries: no command behind them, shown
    // disabled. Their keys are hints only (F10 is the engine's full-screen
    // key).
    level->AppendSeparator();
    level->Append(219, "Toggle Breakpoint (F9)");
    level->Append(223, "Step Over (F10)");
    level->Append(222, "Step Into (F11)");
    level->Append(221, "Clear All Breakpoints");
    for (int id : {219, 223, 222, 221})
        level->Enable(id, false);
    bar->Append(level, "&Level");

    auto* walk = new wxMenu;
    walk->Append(142, "&Delete Selected (Ctrl+X)");
    walk->Append(157, "Connect/Disconnect Selected Waypoints in Distance ...");
    walk->Append(MenuId(32817), "Select/Unselect Floors Higher or Lower then ...");
    walk->Append(MenuId(32819), "Generate Way Points from Floors");
    walk->Append(MenuId(32818), "Remove Connections Coliding with Geometry in Selected Waypoints");
    walk->AppendCheckItem(131, "Show or hide way points");
    walk->AppendCheckItem(MenuId(32798), "Show or hide floors");
    walk->AppendCheckItem(135, "If selected, new waypoints are shown");
    // No command behind it: shown disabled.
    walk->Append(145, "&Find Path (Ctrl+F)");
    walk->Enable(145, false);
    bar->Append(walk, "&Walk Map");

    auto* view = new wxMenu;
    for (PaneInfo const& p : kPanes)
        view->Append(MenuId(p.number), p.title);
    view->Append(251, "S&cript Explorer");
    view->AppendSeparator();
    view->AppendSubMenu(NewViewModesMenu(), "View Modes");
    view->AppendCheckItem(MenuId(32925), "Disable Scr&ipts");
    view->AppendCheckItem(MenuId(33002), "Disable &Audio");
    view->AppendCheckItem(MenuId(33001), "Disable Data Cache");
    view->Append(MenuId(33015), "Turn on/off portals");
    view->Append(MenuId(32771), "Switch to Fullscreen");
    view->Append(MenuId(32962), "Reload Textures");
    view->Append(MenuId(32968), "File System Monitor");
    view->AppendCheckItem(MenuId(kShowPathfindingBar), "Pathfinding Bar");
    view->AppendCheckItem(MenuId(59392), "S&tandard Bar");
    view->AppendCheckItem(MenuId(59393), "&Status Bar");
    bar->Append(view, "&View");

    auto* edit = new wxMenu;
    edit->AppendCheckItem(MenuId(32827), "Edit Areas");
    edit->AppendCheckItem(MenuId(32829), "Edit Lights");
    edit->AppendCheckItem(MenuId(32830), "Edit Sounds");
    edit->AppendCheckItem(MenuId(32931), "Edit Billboards and Decals");
    edit->AppendCheckItem(MenuId(32967), "Edit Acoustic Environments");
    edit->AppendCheckItem(107, "Enable Groups");
    edit->AppendCheckItem(MenuId(33029), "Barriers");
    bar->Append(edit, "&Edit");

    auto* help = new wxMenu;
    help->Append(wxID_ABOUT, "&About KilnEditor...");
    bar->Append(help, "&Help");
    // Called once the menus above are in the bar, so the level commands can be added to them, and
    // before the bar is given to the frame.
    AddLevelCommandMenus(bar);
    SetMenuBar(bar);

    // The standard tool bar with its resolution list.
    resolutions = AddStandardBar(this, *aui, kResolutionList, kResolutions, int(std::size(kResolutions)));
    resolutions->Bind(wxEVT_CHOICE, &CMainFrame::OnResolution, this);
}

void CMainFrame::BuildPanes()
{
    views = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxAUI_NB_TOP | wxAUI_NB_TAB_MOVE | wxAUI_NB_SCROLL_BUTTONS);
    firstChild = new CChildFrame(views);
    views->AddPage(firstChild, "View 1", true);
    // Choosing a tab moves the engine's picture to that view. A negative selection means no page
    // and must not be converted to an index.
    views->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [this](wxAuiNotebookEvent& e) {
        if (e.GetSelection() >= 0)
            if (auto* view = dynamic_cast<CChildFrame*>(views->GetPage(size_t(e.GetSelection()))))
                EngineViewHost().SetActive(view);
        e.Skip();
    });
    aui->AddPane(views, wxAuiPaneInfo().Name("views").CenterPane());

    const long bookStyle = wxAUI_NB_TOP | wxAUI_NB_TAB_MOVE | wxAUI_NB_SCROLL_BUTTONS;
    rightGroup = new wxAuiNotebook(this, 247, wxDefaultPosition, wxSize(210, 140), bookStyle);
    leftGroup = new wxAuiNotebook(this, 250, wxDefaultPosition, wxSize(210, 140), bookStyle);
    bottomGroup = new wxAuiNotebook(this, 248, wxDefaultPosition, wxSize(210, 120), bookStyle);
    for (PaneInfo const& p : kPanes)
    {
        wxWindow* page = nullptr;
        // Group 3 would also get the bottom book here, but its branch below docks the pane
        // directly and continues, so the value is not used for it.
        wxAuiNotebook* book = p.group == 0 ? rightGroup : p.group == 1 ? leftGroup : bottomGroup;
        if (p.number == 248)
        {
            output = new wxStyledTextCtrl(book, 248);
            output->SetMarginWidth(1, 0);
            output->SetMarginLeft(10);
            output->SetMarginRight(5);
            output->SetWrapMode(wxSTC_WRAP_NONE);
            // From here on the control is read-only and text gets in through outputLog.
            outputLog.Attach(output);
            page = output;
        }
        else if (p.group == 3)
        {
            wxWindow* layers = CreateTreePane(p.number, this);
            // A pane that cannot be made is replaced by an empty panel, so its number still has a
            // window to show.
            if (!layers)
                layers = new wxPanel(this, MenuId(p.number));
            aui->AddPane(layers, wxAuiPaneInfo().Name("33021").Caption(p.title).Right().BestSize(210, 140).Hide());
            continue;
        }
        else if (wxWindow* particles = MakeParticlePane(book, p.number))
        {
            page = particles;
            SetPreviewDeleter(DeleteParticlePreviews);
        }
        else if (p.group == 1)
        {
            // The editors of the left group are taller than their pane:
            // each lives in a pane host and scrolls by dragging.
            auto* host = new CScrolledDialogBar(book, p.title);
            // The inner dialog is made as a child of the host's clip window, not of the host, so
            // that it can be moved within the clipped area.
            if (p.number == 33061)
                host->SetInnerDialog(new CSurfaceEditorDlg(host->Clip(), EngineSurfaceQueries()));
            else if (p.number == 33005)
                host->SetInnerDialog(new CWeaponsEditorDlg(host->Clip()));
            else
                host->SetInnerDialog(new CScrolledInnerDlg(host->Clip(), wxSize(210, 600)));
            page = host;
        }
        else if (p.number == 244)
            page = CreatePropertiesPage(book);
        else if (p.number == 252)
            page = new CWatchBar(book);
        else if (!(page = CreateTreePane(p.number, book)))
            page = new wxPanel(book, MenuId(p.number));
        // PageOrder, ApplyPageOrder and RunCommand find a page by this name. A page without it
        // could be neither reordered nor brought to the front by its menu command.
        page->SetName(wxString::Format("%d", p.number));
        book->AddPage(page, p.title);
    }
    AddEditorNoticeHandler(30, &CSurfaceEditorDlg::Notice);
    AddPathfindingBar(this, *aui);
    // The names "247", "250" and "248" are written into the stored layout and used for lookup in
    // RunCommand and BuildDefaultLayout, so they have to stay the same in all these places.
    aui->AddPane(rightGroup, wxAuiPaneInfo().Name("247").Caption("Game Objects").Right().BestSize(210, 140).Icon(PaneIcon(247)));
    aui->AddPane(leftGroup, wxAuiPaneInfo().Name("250").Caption("ParticleFX").Left().BestSize(210, 140).Icon(PaneIcon(250)));
    particleTab = new CAutoHideTab(this, *aui, "250", "ParticleFX");
    particleTab->Install();
    aui->AddPane(bottomGroup, wxAuiPaneInfo().Name("248").Caption("Output").Bottom().BestSize(210, 120));
}

void CMainFrame::BuildDefaultLayout()
{
    // Only changes the manager's records; the constructor's Update call makes them visible.
    aui->GetPane("247").Right().BestSize(210, 140).Show();
    aui->GetPane("248").Bottom().BestSize(210, 120).Show();
    // The ParticleFX group is collapsed to its tab at the left edge.
    aui->GetPane("250").Left().BestSize(210, 140);
    particleTab->Install();
    rightGroup->SetSelection(0);
    bottomGroup->SetSelection(0);
}

namespace
{
// Each notebook's page order as the pane numbers, "247,244,245,246".
wxString PageOrder(wxAuiNotebook* book)
{
    wxString order;
    for (size_t i = 0; i < book->GetPageCount(); ++i)
    {
        if (i)
            order += ",";
        order += book->GetPage(i)->GetName();
    }
    return order;
}

// Moves each named page to its place in the list, from left to right. With pages 247, 244, 245 and
// the order "245,247", page 245 is moved to the front, giving 245, 247, 244; page 247 then already
// stands at index 1 and stays. Names that match no page are passed over.
void ApplyPageOrder(wxAuiNotebook* book, wxString const& order)
{
    wxArrayString names = wxSplit(order, ',');
    for (size_t want = 0; want < names.size(); ++want)
        for (size_t i = 0; i < book->GetPageCount(); ++i)
            if (book->GetPage(i)->GetName() == names[want] && i != want && want < book->GetPageCount())
            {
                wxWindow* page = book->GetPage(i);
                const wxString title = book->GetPageText(i);
                // RemovePage takes the page out without destroying its window, so the same window
                // can be inserted again. The break is needed because the indices have shifted.
                book->RemovePage(i);
                book->InsertPage(want, page, title);
                break;
            }
}
} // namespace

// False means that the caller has to build the default layout: either nothing is stored or the
// stored layout was refused. In both cases the stored page orders are not applied.
bool CMainFrame::LoadLayout()
{
    wxConfigBase* config = wxConfigBase::Get();
    wxString perspective;
    if (!config || !config->Read("NormalLayout4/Perspective", &perspective) || perspective.empty())
        return false;
    // A layout that is damaged, or that would leave the frame without the
    // engine's view (the view needs its window shown for its GL context),
    // is not used: the panes start in their default layout, with one
    // warning, and the profile is left as it is (closing the editor saves
    // the layout as always).
    std::string why = EditorText::CheckLayout(perspective.ToStdString(), "views");
    // The panes as they stand, for a layout the manager refuses after all.
    const wxString before = aui->SavePerspective();
    // The command bars keep their places under "CommandBars", not here: a
    // layout saved with them leaves them as they stand.
    const wxAuiPaneInfo standard = aui->GetPane("Standard Bar"), pathfinding = aui->GetPane("Pathfinding Bar");
    if (why.empty())
    {
        // The second argument puts off the redraw, so a layout that is refused below never appears
        // on screen.
        if (!aui->LoadPerspective(perspective, false))
            why = "the docking manager does not read it";
        else
        {
            wxAuiPaneInfo const& view = aui->GetPane("views");
            if (!view.IsOk() || !view.IsShown() || view.IsFloating() || view.dock_direction != wxAUI_DOCK_CENTER)
                why = "it would hide the engine's view";
        }
        // The refused layout may already have changed the pane records, so the earlier state is
        // loaded back before the default layout is built on it.
        if (!why.empty())
            aui->LoadPerspective(before, false);
    }
    // SafeSet takes over the placement but keeps the window pointer the manager holds. It runs on
    // both paths, since loading a layout resets these bars too.
    aui->GetPane("Standard Bar").SafeSet(standard);
    aui->GetPane("Pathfinding Bar").SafeSet(pathfinding);
    // The ParticleFX group is always collapsed to its tab at the start.
    particleTab->Install();
    if (!why.empty())
    {
        std::fprintf(stderr,
                     "WARNING: the editor profile's \"NormalLayout4\" section is not used (%s): the panes start in "
                     "their default layout\n",
                     why.c_str());
        return false;
    }
    // The docking layout records the groups but not the tabs inside them, so each book's page
    // order is stored separately. A missing entry leaves that book as it was built.
    wxString order;
    if (config->Read("NormalLayout4/Right", &order))
        ApplyPageOrder(rightGroup, order);
    if (config->Read("NormalLayout4/Left", &order))
        ApplyPageOrder(leftGroup, order);
    if (config->Read("NormalLayout4/Bottom", &order))
        ApplyPageOrder(bottomGroup, order);
    return true;
}

void CMainFrame::SaveLayout()
{
    wxConfigBase* config = wxConfigBase::Get();
    if (!config)
        return;
    // Collapsed first, so that a group that happens to be slid out is not recorded that way.
    particleTab->Collapse();
    config->Write("NormalLayout4/Perspective", aui->SavePerspective());
    config->Write("NormalLayout4/Right", PageOrder(rightGroup));
    config->Write("NormalLayout4/Left", PageOrder(leftGroup));
    config->Write("NormalLayout4/Bottom", PageOrder(bottomGroup));
}

// The command bars' layout and state, apart from the docking layout: where
// the Standard Bar and the Pathfinding Bar dock or float and whether they
// are shown (each the docking manager's record of its bar), and whether
// the status bar is shown.
void CMainFrame::SaveCommandBars()
{
    wxConfigBase* config = wxConfigBase::Get();
    if (!config)
        return;
    // The record is a text of name=value fields. LoadCommandBars relies on the '=' to tell it from
    // the older record, which is only a shown or hidden digit.
    config->Write("CommandBars/Standard Bar", aui->SavePaneInfo(aui->GetPane("Standard Bar")));
    config->Write("CommandBars/Pathfinding Bar", aui->SavePaneInfo(aui->GetPane("Pathfinding Bar")));
    config->Write("CommandBars/Status Bar", GetStatusBar() && GetStatusBar()->IsShown() ? 1 : 0);
}

void CMainFrame::DefaultCommandBars()
{
    // The high layer puts both bars outside the docked panes, one in row 0 and one in row 1.
    // Nothing is redrawn until the manager's next Update.
    aui->GetPane("Standard Bar").Dock().Top().Layer(10).Row(0).Position(0).Show();
    aui->GetPane("Pathfinding Bar").Dock().Top().Layer(10).Row(1).Position(0).Show();
    if (GetStatusBar())
        GetStatusBar()->Show();
}

// The section is taken whole or not at all: one that is damaged or names
// bars that do not exist leaves every bar in its default place, with one
// warning. The profile itself is left as it is.
void CMainFrame::LoadCommandBars()
{
    // The defaults are set first, so every early return below leaves the bars in a valid place.
    DefaultCommandBars();
    wxConfigBase* config = wxConfigBase::Get();
    if (!config || !config->HasGroup("CommandBars"))
        return;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string why;
    {
        // The config object is shared by the whole program, so its current path is put back after
        // the entries are read; otherwise later relative reads would look in this group.
        const wxString before = config->GetPath();
        config->SetPath("/CommandBars");
        wxString name;
        long cookie = 0;
        for (bool more = config->GetFirstEntry(name, cookie); more; more = config->GetNextEntry(name, cookie))
        {
            wxString value;
            config->Read(name, &value);
            entries.emplace_back(name.ToStdString(), value.ToStdString());
        }
        // The bars are stored as plain entries, so a group inside the section already shows that
        // it is damaged.
        if (config->GetNumberOfGroups(false) > 0)
        {
            wxString group;
            config->GetFirstGroup(group, cookie);
            why = "names a bar that does not exist: \"" + group.ToStdString() + "\"";
        }
        config->SetPath(before);
    }
    if (why.empty())
        why = EditorText::CheckCommandBars(entries);
    // Each docking record read into a copy of its bar's own: only where the
    // bar stands, its sizes and whether it is shown or floats are taken
    // from it, never the other flags of its state.
    std::vector<std::pair<wxString, wxAuiPaneInfo>> places;
    long statusShown = 1;
    for (auto const& [name, text] : entries)
    {
        if (!why.empty())
            break;
        if (name == "Status Bar")
            statusShown = text == "1";
        else if (name == "Standard Bar" && text.find('=') == std::string::npos)
        {
            // The older record: shown or hidden in the default place.
            wxAuiPaneInfo place = aui->GetPane("Standard Bar");
            place.Show(text == "1");
            places.emplace_back(name, place);
        }
        else
        {
            // Two copies of the bar's pane are used: record receives the stored text, and place
            // takes only chosen fields from it. Neither changes the live pane yet.
            wxAuiPaneInfo record = aui->GetPane(name);
            aui->LoadPaneInfo(wxString::FromUTF8(text), record);
            // A record that lacks the tool bar flag describes an ordinary pane. It makes the whole
            // section unused.
            if (!record.IsToolbar())
            {
                why = "the record of the " + name + " is not a tool bar's";
                break;
            }
            wxAuiPaneInfo place = aui->GetPane(name);
            place.dock_direction = record.dock_direction;
            place.dock_layer = record.dock_layer;
            place.dock_row = record.dock_row;
            place.dock_pos = record.dock_pos;
            place.dock_proportion = record.dock_proportion;
            place.floating_pos = record.floating_pos;
            place.floating_size = record.floating_size;
            // The sizes keep a floating bar laid out as it was (a bar that
            // floated off a side edge stands upright).
            place.best_size = record.best_size;
            place.min_size = record.min_size;
            place.max_size = record.max_size;
            place.Show(record.IsShown());
            if (record.IsFloating())
                place.Float();
            else
                place.Dock();
            places.emplace_back(name, place);
        }
    }
    if (!why.empty())
    {
        std::fprintf(stderr,
                     "WARNING: the editor profile's \"CommandBars\" section is not used (%s): the command bars "
                     "start in their default places\n",
                     why.c_str());
        return;
    }
    for (auto& [name, place] : places)
    {
        // Has to be a reference: a copy would be changed without any effect on the manager.
        wxAuiPaneInfo& pane = aui->GetPane(name);
        pane.SafeSet(place);
        // A bar floating as it was left: upright when it was taller than
        // wide (a tool bar keeps the orientation it was made with until it
        // docks on a side).
        if (auto* bar = dynamic_cast<CCommandBar*>(pane.window); bar && pane.IsFloating())
        {
            // A best size of 30 by 400 makes the bar upright, 400 by 30 makes it level. Realize
            // must follow, because it lays the tools out for the new orientation.
            bar->SetOrientation(pane.best_size.y > pane.best_size.x ? wxVERTICAL : wxHORIZONTAL);
            bar->Realize();
        }
    }
    if (GetStatusBar())
        GetStatusBar()->Show(statusShown != 0);
}

void CMainFrame::ShowFrameBar(wxWindow* bar, bool show)
{
    if (!bar)
        return;
    bar->Show(show);
    // The status bar is not one of the manager's panes, so the frame has to compute its client
    // area again before the manager arranges the panes within it.
    SendSizeEvent();
    aui->Update();
}

// Runs on each idle event. Field 0 is the message area, so lock i is shown in field i + 1: caps
// lock in 1, num lock in 2, scroll lock in 3.
void CMainFrame::UpdateLockIndicators()
{
    wxStatusBar* status = GetStatusBar();
    if (!status)
        return;
    static const struct
    {
        wxKeyCode key;
        char const* text;
    } kLocks[] = {{WXK_CAPITAL, "CAP"}, {WXK_NUMLOCK, "NUM"}, {WXK_SCROLL, "SCRL"}};
    for (int i = 0; i < 3; ++i)
    {
        const wxString text = wxGetKeyState(kLocks[i].key) ? kLocks[i].text : "";
        // Writes only on a change, which spares a redraw on each idle event.
        if (status->GetStatusText(i + 1) != text)
            status->SetStatusText(text, i + 1);
    }
}

// Reads the five numbers OnClose writes, such as "10 20 1024 768 0" for x, y, width, height and
// maximised. Fewer than five numbers, or a side outside 100 to 16384, leaves the frame as it is.
void CMainFrame::RestorePlacement()
{
    wxConfigBase* config = wxConfigBase::Get();
    wxString placement;
    if (!config || !config->Read("Settings/Window Position", &placement))
        return;
    long x = 0, y = 0, w = 0, h = 0, maximised = 0;
    if (std::sscanf(placement.utf8_str(), "%ld %ld %ld %ld %ld", &x, &y, &w, &h, &maximised) != 5 || w < 100 ||
        h < 100 || w > 16384 || h > 16384)
        return;
    // The size is set before maximising, so leaving the maximised state returns to it.
    SetSize(int(x), int(y), int(w), int(h));
    if (maximised)
        Maximize();
}

void CMainFrame::OnClose(wxCloseEvent& event)
{
    // Both saves read the live panes and the status bar, so they come before anything is shut
    // down. Skip at the end lets the toolkit's own handler destroy the frame.
    SaveCommandBars();
    SaveLayout();
    if (wxConfigBase* config = wxConfigBase::Get())
    {
        const wxRect r = GetRect();
        config->Write("Settings/Window Position",
                      wxString::Format("%d %d %d %d %d", r.x, r.y, r.width, r.height, IsMaximized() ? 1 : 0));
        config->Write("Settings/DisabledAudio", audioDisabled ? 1 : 0);
        config->Write("Settings/DisabledDataCache", dataCacheDisabled ? 1 : 0);
        config->Flush();
    }
    // The engine draws into this frame's view: it stops before the view
    // goes.
    StopEngine();
    // The engine's window name must no longer lead to the host once the views are being destroyed.
    SetForeignWindowHost("GHRender3D", nullptr);
    event.Skip();
}

// Reads back what OnClose stored and applies it. Without a profile or an entry both switches are
// off. The sound volume is set only if the engine's sound exists by then; the member keeps the
// value for the menu check either way.
void CMainFrame::LoadStoredSwitches()
{
    wxConfigBase* config = wxConfigBase::Get();
    long audio = 0, cache = 0;
    if (config)
    {
        config->Read("Settings/DisabledAudio", &audio, 0);
        config->Read("Settings/DisabledDataCache", &cache, 0);
    }
    audioDisabled = audio != 0;
    dataCacheDisabled = cache != 0;
    if (GEngine && GEngine->sound)
        GEngine->sound->SetMasterVolumeLevel(audioDisabled ? 0.0f : 1.0f);
    // PrecacheDisabled is a script global, so the script state must exist before this is called.
    GScript.DoString("PrecacheDisabled = %s", dataCacheDisabled ? "true" : "false");
}

bool CMainFrame::HasActiveChild() const { return views && views->GetPageCount() > 0; }

void CMainFrame::PrepareEngineView()
{
    // The host is given its view before it is registered under the engine's window name, so
    // whoever asks it for a surface finds one. OnClose takes the registration back.
    EngineViewHost().SetActive(firstChild);
    SetForeignWindowHost("GHRender3D", &EngineViewHost());
}

// Another engine view: the engine draws into the view whose tab is chosen.
void CMainFrame::NewView()
{
    auto* view = new CChildFrame(views);
    // The page count is read before the page is added: with one view open the new one becomes
    // "View 2".
    views->AddPage(view, wxString::Format("View %d", int(views->GetPageCount()) + 1), true);
    EngineViewHost().SetActive(view);
}

// Shows the scripts' setting in the list. A value that is no string, or that matches no entry,
// leaves the selection alone.
void CMainFrame::SelectResolutionFromCfg()
{
    const ScriptObject r = GScript.Globals()["Cfg"]["Resolution"];
    if (!r.IsString())
        return;
    std::vector<std::string> entries(std::begin(kResolutions), std::end(kResolutions));
    const int at = EditorText::FindResolutionEntry(entries, r.GetString());
    // Setting the selection from code sends no choice event, so OnResolution does not write the
    // setting back.
    if (at >= 0)
        resolutions->SetSelection(at);
}

// Only stores the choice in the script setting; command 32771 is the one that applies the video
// settings. Without a running game the choice is ignored.
void CMainFrame::OnResolution(wxCommandEvent&)
{
    const int at = resolutions->GetSelection();
    if (at == wxNOT_FOUND || !GEngine || !GEngine->game)
        return;
    const std::string setting = EditorText::ResolutionSetting(resolutions->GetString(at).ToStdString());
    // The entry is one of the list's own texts; it goes in as a value.
    GScript.SetGlobalString("Cfg.Resolution", setting.c_str());
    // Takes the focus off the list, so the next keys do not change the resolution.
    SetFocus();
}

void CMainFrame::AppendToOutputPane(char const* text)
{
    // Lines that begin with '^' or '*' are kept out of the pane; RouteLogText repeats this test
    // for other threads.
    if (!output || !text || text[0] == '^' || text[0] == '*')
        return;
    AppendToLogControl(outputLog, text);
}

// Sends one log text to the server's window in dedicated mode and to the frame's output pane
// otherwise. Without a window for the mode the text is dropped.
void RouteLogText(char const* text)
{
    if (!text)
        return;
    EditorState& state = Editor();
    if (std::this_thread::get_id() != gUiThread)
    {
        // Off the window's thread only the lock-guarded append is safe.
        if (state.dedicated && state.serverOutput)
            state.serverOutput->Log().Append(EditorText::WithCarriageReturns(text), false);
        else if (!state.dedicated && state.frame && text[0] != '^' && text[0] != '*')
            state.frame->OutputLog().Append(EditorText::WithCarriageReturns(text), false);
        return;
    }
    if (state.dedicated)
    {
        if (state.serverOutput)
            state.serverOutput->AddText(text);
    }
    else if (state.frame)
        state.frame->AppendToOutputPane(text);
}

// Returns at once; the message is handled later, when the window's thread gets to its queue. The
// queue takes ownership of the event, so it must not be deleted here. Without a top window the
// message is lost.
void PostEditorMessage(long first, long second)
{
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!top)
        return;
    auto* e = new wxThreadEvent(EVT_EDITOR_MESSAGE, 35323);
    e->SetInt(int(first));
    e->SetExtraLong(second);
    wxQueueEvent(top, e);
}

void CMainFrame::OnEditorMessage(wxThreadEvent& event)
{
    // First parameter 1 asks to restart the level and play it; the level
    // commands that do it come with the level editing. Others: nothing.
    if (event.GetInt() == 1)
        StartLevelFromScripts(*this);
}

// ---------------------------------------------------------------- commands

void CMainFrame::StartLevel()
{
    // Called for the first start and for resuming: the scripts get OnPlay(true) while the level is
    // fresh and OnPlay() after a pause. The physics is ticked once with a very short step before
    // either call.
    if (GEngine && GEngine->game)
    {
        if (GEngine->physics)
            GEngine->physics->Tick(0.001f, false);
        GScript.DoString(levelFresh ? "Game:OnPlay(true)" : "Game:OnPlay()");
    }
    // Both flags are cleared even when no game is loaded, so the menu then offers Pause.
    levelPaused = levelFresh = false;
}

void CMainFrame::PauseLevel()
{
    // levelFresh is left alone, so a later StartLevel counts as resuming.
    levelPaused = true;
    if (GEngine && GEngine->game)
        GScript.DoString("Game.Active = false");
}

void CMainFrame::ToggleViewFlag(int bit)
{
    // Flips one bit of the current view: bit 3 is the mask 8. Without a view nothing happens, and
    // OnUpdateUI shows the entry unchecked.
    if (View* view = CurrentView())
        view->Flags ^= 1u << bit;
}

// Flips the switch first and tells the scripts the new state. The format has to fit asNumber, with
// %d for true and %s for false; a mismatch would be undefined behaviour in a printf-style call.
// With "Editor.EditBillboardsAndDecals=%s" a switch that was off sends
// "Editor.EditBillboardsAndDecals=true".
void CMainFrame::EditMode(bool& flag, char const* format, bool asNumber)
{
    flag = !flag;
    if (asNumber)
        GScript.DoString(format, flag ? 1 : 0);
    else
        GScript.DoString(format, flag ? "true" : "false");
}

void CMainFrame::RunCommand(int id)
{
    // The level commands are asked first, so a number they handle never reaches the switch. What
    // the switch does not know either is looked up among the panes at the end.
    if (RunLevelCommand(*this, id))
        return;
    switch (id)
    {
    case wxID_EXIT: Close(); return;
    case wxID_ABOUT: ShowAboutBox(this); return;
    case 32823:
        // Start and pause are ignored when the level is already in that state, so a repeated
        // command does not call the scripts again.
        if (levelPaused)
            StartLevel();
        return;
    case 32824:
        if (!levelPaused)
            PauseLevel();
        return;
    case 32928:
    case 32822:
    case 32929: RunSaveLevelDialog(this); return;
    case 185: RunScriptCommandDialog(this); return;
    case 32826: NewView(); return;
    // Walk maps and floors.
    case 142:
    case 157:
    case 32817:
    case 32818:
    case 32819: RunWalkMapPromptCommand(this, id); return;
    case 131:
        EditMode(waypointsShown, "Editor:OnMsg('OnEnableWPEdit',%d)", true);
        // The bit is set from the switch and not flipped, so it agrees with the menu's check mark
        // even when the current view had a different value.
        if (View* v = CurrentView())
            v->Flags = waypointsShown ? v->Flags | (1u << 10) : v->Flags & ~(1u << 10);
        return;
    case 32798:
        EditMode(floorsShown, "Editor:OnMsg('OnEnableFloorsEdit',%d)", true);
        if (View* v = CurrentView())
            v->Flags = floorsShown ? v->Flags | (1u << 11) : v->Flags & ~(1u << 11);
        return;
    case 135:
        newWalkMap = !newWalkMap;
        // World and view may both be missing, and null is then passed for either.
        WalkMap::ShowGeneration(newWalkMap, GEngine ? GEngine->world : nullptr,
                                CurrentView() ? &CurrentView()->Flags : nullptr);
        return;
    // Render switches.
    case 178: ToggleViewFlag(0); return;
    case 179: ToggleViewFlag(1); return;
    case 180: ToggleViewFlag(3); return;
    case 181: ToggleViewFlag(4); return;
    case 182: ToggleViewFlag(5); return;
    case 183: ToggleViewFlag(6); return;
    case 33007: ToggleViewFlag(8); return;
    case 32779: ToggleViewFlag(9); return;
    case 184: ToggleViewFlag(12); return;
    case 33013: ToggleViewFlag(13); return;
    case 33014: ToggleViewFlag(14); return;
    case 33012: ToggleViewFlag(16); return;
    case 224: ToggleViewFlag(17); return;
    case 33004:
        if (View* v = CurrentView())
            v->NormalMaps = !v->NormalMaps;
        return;
    case 187:
    case 188:
    case 189: return;
    // Edit modes.
    case 32827: EditMode(editAreas, "Editor:OnMsg('OnEnableAreas',%s)", false); return;
    case 32829: EditMode(editLights, "Editor:OnMsg('OnEnableLights',%s)", false); return;
    case 32830: EditMode(editSounds, "Editor:OnMsg('OnEnableSounds',%s)", false); return;
    case 32931: EditMode(editBillboards, "Editor.EditBillboardsAndDecals=%s", false); return;
    case 32967: EditMode(editAcoustics, "Editor:OnMsg('OnEnableAcousticEnvs',%s)", false); return;
    case 107: EditMode(groupsEnabled, "Editor:OnMsg('OnEnableGroups',%s)", false); return;
    case 33029: EditMode(barriers, "Editor:OnMsg('OnEnableBarriers',%s)", false); return;
    // Other switches.
    case 32925:
        // The menu entry disables scripts, so its check mark in OnUpdateUI is the inverse of this
        // member.
        if (GEngine && GEngine->game)
            GEngine->game->scriptHooks = !GEngine->game->scriptHooks;
        return;
    case 33002:
        audioDisabled = !audioDisabled;
        if (GEngine && GEngine->sound)
            GEngine->sound->SetMasterVolumeLevel(audioDisabled ? 0.0f : 1.0f);
        return;
    case 33001:
        dataCacheDisabled = !dataCacheDisabled;
        // The scripts need the literal words true and false; LoadStoredSwitches sends the same
        // line at the start.
        GScript.DoString("PrecacheDisabled = %s", dataCacheDisabled ? "true" : "false");
        return;
    case 33015: GScript.DoString("APOff()"); return;
    case 32962:
        if (Graphics() && Graphics()->materials)
            Graphics()->materials->ReloadTextures();
        return;
    case 33009:
        if (Graphics())
            Graphics()->GlossMasks = Graphics()->GlossMasks ? 0 : 1;
        return;
    case 32771: ApplyVideoSettingsFromCfg(true); return;
    case 32968: ShowFileSystemMonitor(this); return;
    case 59392:
    {
        // A reference to the manager's own record, so Show takes effect with the Update below. The
        // Pathfinding Bar is handled the same way.
        wxAuiPaneInfo& pane = aui->GetPane("Standard Bar");
        pane.Show(!pane.IsShown());
        aui->Update();
        return;
    }
    case 59393: ShowFrameBar(GetStatusBar(), !(GetStatusBar() && GetStatusBar()->IsShown())); return;
    case kShowPathfindingBar:
    {
        wxAuiPaneInfo& pane = aui->GetPane("Pathfinding Bar");
        pane.Show(!pane.IsShown());
        aui->Update();
        return;
    }
    default: break;
    }
    // The View menu shows the pane of the command's number.
    for (PaneInfo const& p : kPanes)
        if (p.number == id)
        {
            // A tab is reached in two steps, first its group and then its page: command 245 shows
            // pane "247" and selects the page named "245" in the right book. Layers, in group 3,
            // is a pane of its own without a book.
            wxAuiNotebook* book = p.group == 0 ? rightGroup : p.group == 1 ? leftGroup : p.group == 2 ? bottomGroup : nullptr;
            const char* paneName = p.group == 0 ? "247" : p.group == 1 ? "250" : p.group == 2 ? "248" : "33021";
            // The ParticleFX group slides out from its tab.
            if (p.group == 1)
                particleTab->SlideOut(false);
            else
                aui->GetPane(paneName).Show();
            if (book)
                for (size_t i = 0; i < book->GetPageCount(); ++i)
                    if (book->GetPage(i)->GetName() == wxString::Format("%d", id))
                        book->SetSelection(i);
            aui->Update();
            return;
        }
}

// Turns the toolkit's number back into the command's own before the switch sees it.
void CMainFrame::OnMenu(wxCommandEvent& event) { RunCommand(CommandOf(event.GetId())); }

void CMainFrame::SaveSelectedObject()
{
    if (CGameObjectsBar* objects = GetGameObjectsBar())
        objects->OnCommand(10);
}

// Called by the toolkit for each entry whenever it refreshes its menus and bars, so it only reads
// state. A new switch in RunCommand needs a case here for its check mark to follow.
void CMainFrame::OnUpdateUI(wxUpdateUIEvent& event)
{
    View* v = CurrentView();
    // False without a view, so the render switches appear unchecked and no null pointer is read.
    auto bit = [v](int b) { return v && (v->Flags & (1u << b)); };
    switch (CommandOf(event.GetId()))
    {
    case 178: event.Check(bit(0)); break;
    case 179: event.Check(bit(1)); break;
    case 180: event.Check(bit(3)); break;
    case 181: event.Check(bit(4)); break;
    case 182: event.Check(bit(5)); break;
    case 183: event.Check(bit(6)); break;
    case 33007: event.Check(bit(8)); break;
    case 184: event.Check(bit(12)); break;
    case 33013: event.Check(bit(13)); break;
    case 33014: event.Check(bit(14)); break;
    case 33012: event.Check(bit(16)); break;
    case 224: event.Check(bit(17)); break;
    case 33004: event.Check(v && v->NormalMaps); break;
    case 33009: event.Check(Graphics() && Graphics()->GlossMasks); break;
    case 187:
    case 188: event.Check(false); break;
    case 32823: event.Enable(levelPaused); break;
    case 32824: event.Enable(!levelPaused); break;
    // Available only until the level is first started, since StartLevel clears the flag.
    case 32929: event.Enable(levelFresh); break;
    case 32925:
        // Checked while the hooks are off.
        event.Enable(GEngine && GEngine->game);
        event.Check(GEngine && GEngine->game && !GEngine->game->scriptHooks);
        break;
    case 33002: event.Check(audioDisabled); break;
    case 33001: event.Check(dataCacheDisabled); break;
    case 131: event.Check(waypointsShown); break;
    case 32798: event.Check(floorsShown); break;
    case 135: event.Check(newWalkMap); break;
    case 32956: event.Check(DisabledSetsShown(*this)); break;
    case 32827: event.Check(editAreas); break;
    case 32829: event.Check(editLights); break;
    case 32830: event.Check(editSounds); break;
    case 32931: event.Check(editBillboards); break;
    case 32967: event.Check(editAcoustics); break;
    case 107: event.Check(groupsEnabled); break;
    case 33029: event.Check(barriers); break;
    case kShowPathfindingBar: event.Check(aui->GetPane("Pathfinding Bar").IsShown()); break;
    case 59392: event.Check(aui->GetPane("Standard Bar").IsShown()); break;
    case 59393: event.Check(GetStatusBar() && GetStatusBar()->IsShown()); break;
    // Other numbers are passed on, so entries handled elsewhere keep their state.
    default: event.Skip(); break;
    }
}

// The frame's key commands. While a text field has the focus every key but
// Tab, Enter and Escape belongs to the field.
void CMainFrame::OnCharHook(wxKeyEvent& event)
{
    wxWindow* focus = wxWindow::FindFocus();
    const int key = event.GetKeyCode();
    // A read-only styled text, such as the output pane, does not count as a field, so the frame's
    // keys still work while it has the focus.
    const bool field = focus && focus != firstChild &&
                       (dynamic_cast<wxTextEntry*>(focus) || (dynamic_cast<wxStyledTextCtrl*>(focus) &&
                                                              !static_cast<wxStyledTextCtrl*>(focus)->GetReadOnly()));
    if (field && key != WXK_TAB && key != WXK_RETURN && key != WXK_ESCAPE)
    {
        event.Skip();
        return;
    }
    // Compares all modifiers at once, so Ctrl+Shift+X does not match. In a text field Ctrl+X never
    // gets this far and remains the field's own cut command.
    if (event.GetModifiers() == wxMOD_CONTROL)
    {
        if (key == 'X')
            return RunCommand(142);
        if (key == 'L')
            return RunCommand(185);
    }
    event.Skip();
}
