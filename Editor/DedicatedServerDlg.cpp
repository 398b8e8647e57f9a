/*
 * Shows the settings of a dedicated server on notebook pages and runs the engine with them.
 * Settings travel in a loop: LoadPages copies the script table Cfg into the controls, TakeValues
 * checks the typed fields into the member values, and SavePages writes controls and checked values
 * back to Cfg. StartStop saves that table, builds a command line, restarts the script host and
 * then the engine; a second press tears the engine down. Closing the window saves too, if no field
 * is refused. The global engine pointer and the script state are shared with the rest of the
 * editor, so their order of release and creation matters.
 */
#include "Editor/DedicatedServerDlg.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstring>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>

#include "Core/Containers/DynamicArray.h"
#include "Core/Files/GFileManager.h"
#include "Core/Text/String.h"
#include "Editor/Dialogs.h"
#include "Editor/Editor.h"
#include "Editor/EditorText.h"
#include "Editor/ServerFields.h"
#include "Platform/Window/MessageBox.h"
#include "Script/DataPresence.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
// The position in this list is the mode's number throughout: it is the index in the mode choice
// and in kModeKeys, so both arrays must keep the same order and length. FillMaps also relies on
// index 3 being Capture The Artifact.
constexpr char const* kModes[] = {"Free For All", "Team Deathmatch", "Last Man Standing", "Capture The Artifact",
                                  "Gas Attack",   "Duelist"};
// The Cfg key holding each mode's own map list, so every mode remembers its maps separately.
constexpr char const* kModeKeys[] = {"ServerMapsFFA", "ServerMapsTDM", "ServerMapsLMS",
                                     "ServerMapsCTA", "ServerMapsGAT", "ServerMapsDuelist"};

// Asks the host on each use instead of keeping the pointer, because StartStop releases the script
// host and initialises it again.
lua_State* L() { return GScript.GetState(); }

// Cfg.<key> as a number, text or bool (the script host's defaults when
// missing).
double CfgNumber(char const* key)
{
    const ScriptObject v = GScript.Globals()["Cfg"][key];
    return v.IsNumber() ? v.GetFloat() : 0.0;
}
std::string CfgText(char const* key)
{
    const ScriptObject v = GScript.Globals()["Cfg"][key];
    return v.IsString() ? v.GetString() : "";
}
// A missing key or a value of another type reads as false, as CfgNumber then gives 0 and CfgText
// an empty text.
bool CfgBool(char const* key)
{
    const ScriptObject v = GScript.Globals()["Cfg"][key];
    return v.IsBool() ? v.GetBool() : false;
}

// Cfg.<key> = value, set through the script host's interface.
void SetCfg(char const* key, auto push)
{
    lua_getglobal(L(), "Cfg");
    if (!lua_istable(L(), -1))
    {
        lua_pop(L(), 1);
        return;
    }
    push();
    lua_setfield(L(), -2, key);
    lua_pop(L(), 1);
}
void SetCfgNumber(char const* key, double v) { SetCfg(key, [v] { lua_pushnumber(L(), v); }); }
void SetCfgText(char const* key, std::string const& v) { SetCfg(key, [&v] { lua_pushstring(L(), v.c_str()); }); }
void SetCfgBool(char const* key, bool v) { SetCfg(key, [v] { lua_pushboolean(L(), v); }); }
// Replaces the whole list under the key, so an empty names leaves an empty table rather than the
// former entries. Lua lists count from 1: names[0] goes to slot 1. lua_rawseti pops each string,
// which leaves the new table on top for SetCfg to store.
void SetCfgList(char const* key, std::vector<std::string> const& names)
{
    SetCfg(key, [&names] {
        lua_newtable(L());
        for (std::size_t i = 0; i < names.size(); ++i)
        {
            lua_pushstring(L(), names[i].c_str());
            lua_rawseti(L(), -2, int(i + 1));
        }
    });
}

// Keeps the list's order, which matters for the maps on the server: the first one is the map the
// server starts with.
std::vector<std::string> Items(wxListBox* list)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < list->GetCount(); ++i)
        out.push_back(list->GetString(i).utf8_string());
    return out;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes of non-ASCII UTF-8 text can have where char is signed.
std::string LowerText(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// config.ini may hold the server password: only its owner reads it.
void ProtectConfigFile()
{
    // The stat skips a file that does not exist. Mode 0600 leaves reading and writing to the
    // owner; it is set again after each Cfg:Save() in this dialog.
    struct stat st;
    if (stat(Editor().configFile.c_str(), &st) == 0)
        chmod(Editor().configFile.c_str(), 0600);
}
} // namespace

// A whole-number field with its spinner: the arrows step the number by one
// within the spinner's range; typed text stays as typed until the page's
// values are taken, when it is checked against the field's limits.
class CNumberField : public wxPanel
{
public:
    // There are two ranges: spinLo to spinHi bounds the arrows, checkLo to checkHi bounds what
    // Take accepts, so a field can allow typed values its arrows do not reach. The id goes to the
    // inner text control, not to the panel.
    CNumberField(wxWindow* parent, int id, long spinLo, long spinHi, long checkLo, long checkHi)
        : wxPanel(parent), lo(spinLo), hi(spinHi), checkLo(checkLo), checkHi(checkHi)
    {
        text = new wxTextCtrl(this, id, "0", wxDefaultPosition, wxSize(80, -1));
        auto* spin = new wxSpinButton(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
        // The spin button holds no number of its own. It rests at 0 between -1 and 1 and is put
        // back there after each step, so both arrows always have room to move; the real number
        // lives in the text alone.
        spin->SetRange(-1, 1);
        spin->SetValue(0);
        auto step = [this, spin](int by) {
            SetValue(ServerFields::Step(text->GetValue().utf8_string(), by, lo, hi));
            spin->SetValue(0);
        };
        spin->Bind(wxEVT_SPIN_UP, [step](wxSpinEvent&) { step(1); });
        spin->Bind(wxEVT_SPIN_DOWN, [step](wxSpinEvent&) { step(-1); });
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(text, 1, wxEXPAND);
        row->Add(spin, 0, wxEXPAND);
        SetSizer(row);
    }
    // Shows the number without checking it against either range; limits apply only to arrow steps
    // and in Take.
    void SetValue(long v) { text->SetValue(wxString::Format("%ld", v)); }
    // The panel is switched along with the text because TakeValues and SavePages ask the field
    // itself, through IsEnabled, whether its value counts.
    bool Enable(bool enable = true) override
    {
        text->Enable(enable);
        return wxPanel::Enable(enable);
    }
    // The field's value; "" or the refusal.
    std::string Take(long& value) const { return ServerFields::CheckInteger(text->GetValue().utf8_string(), checkLo, checkHi, value); }
    // Lets TakeValues put the focus into the text itself when it refuses the field.
    wxTextCtrl* Text() const { return text; }

private:
    wxTextCtrl* text;
    long lo, hi, checkLo, checkHi;
};

namespace
{
// The largest 32-bit signed integer, used with its negative as the limits of a rule that has no
// maximum of its own.
constexpr long kAnyInt = 2147483647L;
// A field whose arrows and typed text share the same limits, as on the Server page.
CNumberField* Spin(wxWindow* parent, int id, long lo, long hi)
{
    return new CNumberField(parent, id, lo, hi, lo, hi);
}
} // namespace

// The list is gathered once and kept for the life of the program, so addresses that change later
// are not noticed. While it is still empty, after a failure for example, the next call tries
// again.
std::vector<std::string> const& CDedicatedServerDlg::Addresses()
{
    static std::vector<std::string> list;
    if (!list.empty())
        return list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return list;
    for (ifaddrs* a = all; a; a = a->ifa_next)
    {
        // An interface may come without an address, so the pointer is tested before the family is
        // read. The family test is also what makes the cast to sockaddr_in below valid.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        bool seen = false;
        for (auto const& s : list)
            seen = seen || s == text;
        if (!seen)
            list.emplace_back(text);
    }
    // Frees the whole chain that getifaddrs allocated; list holds its own copies of the texts.
    freeifaddrs(all);
    return list;
}

// Builds the pages in the order Server, Mode && Maps, Rules, Voting, Console. TakeValues names
// pages by these positions, 0 for Server and 2 for Rules, so inserting or moving a page means
// changing the numbers there. The controls belong to their parent windows, and the members only
// point to them.
CDedicatedServerDlg::CDedicatedServerDlg()
    : wxFrame(nullptr, 235, "Grimhold - Dedicated Server v.1.00 20.04.2004", wxDefaultPosition, wxSize(520, 460))
{
    const ScriptObject version = GScript.Globals()["IW_VERSION"];
    SetTitle(wxString("Grimhold Dedicated Server ver. ") +
             wxString::FromUTF8(version.IsString() ? version.GetString() : ""));
    auto* root = new wxPanel(this);
    tabs = new wxNotebook(root, 1189);

    // Server.
    auto* server = new wxPanel(tabs, 236);
    auto* grid = new wxFlexGridSizer(2, 4, 8);
    // Adds one label and one control, which fills exactly one line of the two-column grid. An
    // empty label keeps the columns aligned for a control that continues the line above.
    auto row = [&](char const* label, wxWindow* control) {
        grid->Add(new wxStaticText(server, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 1, wxEXPAND);
    };
    // The texts are not cut to their length while shown: a longer one from
    // the configuration is refused when the values are taken, not saved
    // back shortened.
    name = new wxTextCtrl(server, 1192);
    password = new wxTextCtrl(server, 1060, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    maxPlayers = Spin(server, 1193, 1, 16);
    maxSpectators = Spin(server, 1194, 0, 8);
    port = Spin(server, 1048, 1, 65535);
    defaultPort = new wxCheckBox(server, 1203, "Default");
    // wxRB_GROUP starts a new group and the radio buttons created after it join until the next
    // such flag. The creation order therefore makes two independent pairs: public or local, and
    // default or limited rate.
    publicMode = new wxRadioButton(server, 1199, "Public (GameSpy)", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    localMode = new wxRadioButton(server, 1200, "Local");
    defaultRate = new wxRadioButton(server, 1050, "Default", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    limitRate = new wxRadioButton(server, 1051, "Limit");
    frameRate = Spin(server, 1195, 30, 120);
    interfaces = new wxChoice(server, 1210);
    row("Server name:", name);
    row("Password:", password);
    row("Max players:", maxPlayers);
    row("Max spectators:", maxSpectators);
    row("Port:", port);
    row("", defaultPort);
    row("Mode:", publicMode);
    row("", localMode);
    row("Frame rate:", defaultRate);
    row("", limitRate);
    row("Server frame rate:", frameRate);
    row("Network interface:", interfaces);
    server->SetSizer(grid);
    // Ticking the box puts 3455 into the port field and locks it; unticking unlocks it and leaves
    // the number there to edit. Setting the box from code sends no such event, so LoadPages sets
    // the field's state itself.
    defaultPort->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        if (defaultPort->GetValue())
            port->SetValue(3455);
        port->Enable(!defaultPort->GetValue());
    });
    limitRate->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { frameRate->Enable(true); });
    defaultRate->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { frameRate->Enable(false); });
    tabs->AddPage(server, "Server");

    // Mode && Maps.
    auto* maps = new wxPanel(tabs, 237);
    mode = new wxChoice(maps, 1202);
    for (char const* m : kModes)
        mode->Append(m);
    available = new wxListBox(maps, 1001);
    onServer = new wxListBox(maps, 1196);
    auto* add = new wxButton(maps, 1120, ">>");
    auto* remove = new wxButton(maps, 1197, "<<");
    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    lists->Add(available, 1, wxEXPAND);
    auto* moves = new wxBoxSizer(wxVERTICAL);
    moves->Add(add);
    moves->Add(remove);
    lists->Add(moves, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    lists->Add(onServer, 1, wxEXPAND);
    auto* mapsSizer = new wxBoxSizer(wxVERTICAL);
    mapsSizer->Add(mode, 0, wxEXPAND | wxALL, 4);
    mapsSizer->Add(lists, 1, wxEXPAND | wxALL, 4);
    maps->SetSizer(mapsSizer);
    // Another mode reloads both lists from Cfg for that mode, so moves between the lists that were
    // not yet saved are not carried over.
    mode->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { FillMaps(false); });
    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveMap(true); });
    remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveMap(false); });
    available->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { MoveMap(true); });
    onServer->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { MoveMap(false); });
    tabs->AddPage(maps, "Mode && Maps");

    // Rules and Voting: one control per Cfg key.
    auto page = [&](int id, char const* title, std::vector<Value>& values) {
        auto* p = new wxPanel(tabs, id);
        auto* g = new wxFlexGridSizer(2, 2, 8);
        for (Value& v : values)
        {
            // A check box carries its own label, so a spacer fills the second column. For numbers,
            // max 600 gives 0 to 600 for both arrows and typed text, while max -1 lets the arrows
            // run from 0 up to kAnyInt and typed text also go below 0, down to -kAnyInt.
            if (v.isBool)
            {
                v.control = new wxCheckBox(p, wxID_ANY, v.key);
                g->Add(v.control);
                g->AddSpacer(0);
            }
            else
            {
                // Rule spinners never go below 0; the respawn times have
                // their limits.
                v.control = new CNumberField(p, wxID_ANY, 0, v.max >= 0 ? v.max : kAnyInt,
                                             v.max >= 0 ? 0 : -kAnyInt, v.max >= 0 ? v.max : kAnyInt);
                g->Add(new wxStaticText(p, wxID_ANY, v.key));
                g->Add(v.control);
            }
        }
        p->SetSizer(g);
        tabs->AddPage(p, title);
    };
    // Each entry is the Cfg key, whether it is a check box, the highest number (-1 for none, and
    // not used by check boxes) and the control, which page fills in. The key is also the label the
    // user sees.
    rules = {{"FragLimit", false, -1, nullptr},        {"TimeLimit", false, -1, nullptr},
             {"CaptureLimit", false, -1, nullptr},     {"LMSLives", false, -1, nullptr},
             {"WeaponsStay", true, -1, nullptr},       {"WeaponRespawnTime", false, 600, nullptr},
             {"PlayerRespawnTime", false, 30, nullptr}, {"AllowBunnyhopping", true, -1, nullptr},
             {"AllowForwardRJ", true, -1, nullptr},    {"AllowBrightskins", true, -1, nullptr},
             {"PowerupDrop", true, -1, nullptr},       {"Powerups", true, -1, nullptr},
             {"TeamDamage", true, -1, nullptr},        {"ClientConsoleLockdown", true, -1, nullptr},
             {"RealisticGamePlay", true, -1, nullptr}, {"Medikits", true, -1, nullptr}};
    page(238, "Rules", rules);
    static char const* const kVoting[] = {
        "UserMapChange",     "UserReloadMap",         "UserGameMode",          "UserKick",
        "UserBankick",       "UserMaxPlayers",        "UserMaxSpectators",     "UserTimeLimit",
        "UserFragLimit",     "UserCaptureLimit",      "UserLMSLives",          "UserPowerups",
        "UserPowerupDrop",   "UserWeaponsStay",       "UserWeaponRespawnTime", "UserTeamDamage",
        "UserAllowBunnyhopping", "UserAllowBrightskins", "UserAllowForwardRJ", "UserStartupWeapon"};
    // The entries must be in place before page runs, since it creates controls only for what the
    // vector already holds.
    for (char const* key : kVoting)
        voting.push_back({key, true, -1, nullptr});
    page(243, "Voting", voting);

    // Console.
    auto* console = new wxPanel(tabs, 257);
    auto* consoleOutput = new wxStyledTextCtrl(console, 1198);
    consoleOutput->SetMarginWidth(1, 0);
    // Without wxTE_PROCESS_ENTER the text control would not send the wxEVT_TEXT_ENTER event that
    // OnConsoleEnter is bound to.
    consoleInput = new wxTextCtrl(console, 1215, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    auto* consoleSizer = new wxBoxSizer(wxVERTICAL);
    consoleSizer->Add(consoleOutput, 1, wxEXPAND);
    consoleSizer->Add(consoleInput, 0, wxEXPAND | wxTOP, 4);
    console->SetSizer(consoleSizer);
    consoleLog.Attach(consoleOutput);
    consoleInput->Bind(wxEVT_TEXT_ENTER, &CDedicatedServerDlg::OnConsoleEnter, this);
    tabs->AddPage(console, "Console");

    startButton = new wxButton(root, 1191, "Start");
    auto* exit = new wxButton(root, wxID_CANCEL, "Exit");
    // The script-command prompt, hidden as the dialog's template has it.
    auto* lua = new wxButton(root, 1192, "LUA");
    lua->Hide();
    lua->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RunScriptPrompt(); });
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(lua);
    buttons->Add(startButton);
    buttons->Add(exit, 0, wxLEFT, 8);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(tabs, 1, wxEXPAND | wxALL, 6);
    all->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 6);
    root->SetSizer(all);
    startButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StartStop(); });
    exit->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    Bind(wxEVT_CLOSE_WINDOW, &CDedicatedServerDlg::OnExit, this);

    profiler = new CProfilerDlg(this);
    profiler->Show();
    output = new COutputDlg(this);
    output->Show();
    Editor().serverOutput = output;
    // Keeps the two helper windows attached to this one: the output window just below its left
    // edge, the profiler to its left by the profiler's own width. With this window at x 600 and a
    // profiler 200 wide, the profiler goes to x 400. Skip lets the normal move handling go on.
    Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
        const wxRect r = GetRect();
        output->Move(r.GetLeft(), r.GetBottom());
        profiler->Move(r.GetLeft() - profiler->GetSize().x, r.GetTop());
        e.Skip();
    });

    // Comes after all pages are built, because it writes to controls on each of them except the
    // console.
    LoadPages();
    tabs->SetSelection(0);
    running = false;
}

// The editor's pointers are cleared only if they still refer to this dialog and its output window,
// so those of another dialog set meanwhile are left alone.
CDedicatedServerDlg::~CDedicatedServerDlg()
{
    if (Editor().serverOutput == output)
        Editor().serverOutput = nullptr;
    if (Editor().server == this)
        Editor().server = nullptr;
}

// Copies Cfg into the controls without checking limits: a number outside its range is shown as it
// is and refused only by TakeValues.
void CDedicatedServerDlg::LoadPages()
{
    name->SetValue(wxString::FromUTF8(CfgText("ServerName").c_str()));
    password->SetValue(wxString::FromUTF8(CfgText("ServerPassword").c_str()));
    maxPlayers->SetValue(long(CfgNumber("MaxPlayers")));
    maxSpectators->SetValue(long(CfgNumber("MaxSpectators")));
    // A missing, zero or negative port is shown as 3455. The Default box is ticked, and the field
    // locked, only if Cfg itself holds 3455.
    const int p = int(CfgNumber("ServerPort"));
    port->SetValue(p > 0 ? p : 3455);
    defaultPort->SetValue(p == 3455);
    port->Enable(p != 3455);
    (CfgBool("PublicServer") ? publicMode : localMode)->SetValue(true);
    if (!IsIWInstalled())
        publicMode->Enable(false);
    frameRate->SetValue(long(CfgNumber("ServerFPS")));
    (CfgBool("LimitServerFPS") ? limitRate : defaultRate)->SetValue(true);
    // Setting a radio button from code does not run the handlers bound in the constructor, so the
    // frame rate field is matched to the choice here.
    frameRate->Enable(limitRate->GetValue());
    interfaces->Clear();
    for (std::string const& a : Addresses())
        interfaces->Append(a);
    if (interfaces->GetCount())
        interfaces->SetSelection(0);
    for (Value& v : rules)
        v.isBool ? static_cast<wxCheckBox*>(v.control)->SetValue(CfgBool(v.key))
                 : static_cast<CNumberField*>(v.control)->SetValue(long(CfgNumber(v.key)));
    FillMaps(true);
    for (Value& v : voting)
        static_cast<wxCheckBox*>(v.control)->SetValue(CfgBool(v.key));
}

// Fills the right list with the maps Cfg names for the mode and the left one with the remaining
// maps found on disk. With readMode the mode is first selected from Cfg; without it the user's
// current selection stands.
void CDedicatedServerDlg::FillMaps(bool readMode)
{
    available->Clear();
    onServer->Clear();
    if (readMode)
    {
        // The stored text only has to be the beginning of a mode's name, in any letter case:
        // "team" selects Team Deathmatch. An empty text would match the first mode, so it is
        // excluded and the selection stays as it was.
        const std::string want = LowerText(CfgText("GameMode"));
        for (unsigned i = 0; i < mode->GetCount(); ++i)
            if (!want.empty() && LowerText(mode->GetString(i).utf8_string()).compare(0, want.size(), want) == 0)
            {
                mode->SetSelection(int(i));
                break;
            }
    }
    const int m = mode->GetSelection() == wxNOT_FOUND ? 0 : mode->GetSelection();
    DynamicArray<String> found;
    GFileMan.FindFiles("../Data/Levels/DMVyx_*.*", found, 4);
    // Mode 3, Capture The Artifact, offers the CTA_ maps and the other modes the DM_ ones; the
    // DMVyx_ maps are looked up for every mode.
    GFileMan.FindFiles(m == 3 ? "../Data/Levels/CTA_*.*" : "../Data/Levels/DM_*.*", found, 4);
    const bool installed = IsIWInstalled();
    // Names that begin with an underscore are left out, and so are the optional map pack's folders
    // unless IsIWInstalled says they can be used.
    for (int i = 0; i < found.Size(); ++i)
        if (found[i].AsChar()[0] != '_' && (installed || !IsOptionalMapPackFolder(found[i].AsChar())))
            available->Append(wxString::FromUTF8(found[i].AsChar()));
    GFileManager::ClearFiles(found);
    const ScriptObject list = GScript.Globals()["Cfg"][kModeKeys[m]];
    if (!list.IsTable())
        return;
    // Script lists count from 1, so the loop runs up to and including the count. Entries that are
    // not text are passed over.
    for (int i = 1; i <= list.GetCount(); ++i)
    {
        const ScriptObject entry = list[i];
        if (!entry.IsString())
            continue;
        // An entry matches the first map whose name begins with it, whatever the letter case. The
        // map is moved, not copied, so it stands in one list only; the loop must stop after Delete
        // because the later indexes have shifted. An entry with no match on disk is dropped from
        // view.
        const std::string want = LowerText(entry.GetString());
        for (unsigned j = 0; j < available->GetCount(); ++j)
            if (LowerText(available->GetString(j).utf8_string()).compare(0, want.size(), want) == 0)
            {
                onServer->Append(available->GetString(j));
                available->Delete(j);
                break;
            }
    }
}

// The moved map goes to the end of the other list, so the order in which maps are added decides
// the server's order. With nothing selected nothing happens.
void CDedicatedServerDlg::MoveMap(bool toServer)
{
    wxListBox* from = toServer ? available : onServer;
    wxListBox* to = toServer ? onServer : available;
    const int at = from->GetSelection();
    if (at == wxNOT_FOUND)
        return;
    to->Append(from->GetString(at));
    from->Delete(at);
}

// Works on the member values alone and leaves Cfg untouched; SavePages writes to Cfg only after
// this has returned true.
bool CDedicatedServerDlg::TakeValues()
{
    // The platform's data validation: the first refused field gets the
    // message and the focus, on its page; nothing is taken.
    auto refuse = [this](int pageIndex, wxWindow* field, std::string const& message) {
        // The page has to be brought forward first, as a field on a hidden page could not take the
        // focus.
        tabs->SetSelection(size_t(pageIndex));
        EditorMessageBox(message.c_str(), "KilnEditor", MessageBoxOk | MessageBoxIconWarning);
        field->SetFocus();
        return false;
    };
    std::string why;
    if (!(why = ServerFields::CheckLength(name->GetValue().utf8_string(), 15)).empty())
        return refuse(0, name, why);
    if (!(why = ServerFields::CheckLength(password->GetValue().utf8_string(), 15)).empty())
        return refuse(0, password, why);
    struct Number
    {
        int page;
        CNumberField* field;
        long* into;
    };
    std::vector<Number> numbers = {{0, maxPlayers, &values.maxPlayers},
                                   {0, maxSpectators, &values.maxSpectators},
                                   {0, port, &values.port}};
    // A field the user cannot change is not checked.
    if (frameRate->IsEnabled())
        numbers.push_back({0, frameRate, &values.frameRate});
    else
        values.frameRate = 0;
    // The vector gets its full size before the loop stores pointers to its elements; growing it
    // afterwards could move them and leave those pointers dangling. The slots of check box rules
    // stay 0 and are not read.
    values.rules.assign(rules.size(), 0);
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (!rules[i].isBool)
            numbers.push_back({2, static_cast<CNumberField*>(rules[i].control), &values.rules[i]});
    for (Number const& n : numbers)
        if (!(why = n.field->Take(*n.into)).empty())
            return refuse(n.page, n.field->Text(), why);
    return true;
}

// Writes to the script table in memory only; callers run Cfg:Save() to put it on disk. It checks
// the fields itself, so a false result means Cfg was not changed.
bool CDedicatedServerDlg::SavePages()
{
    if (!GScript.Initialized() || !TakeValues())
        return false;
    SetCfgText("ServerName", name->GetValue().utf8_string());
    SetCfgText("ServerPassword", password->GetValue().utf8_string());
    SetCfgNumber("MaxPlayers", double(values.maxPlayers));
    SetCfgNumber("MaxSpectators", double(values.maxSpectators));
    SetCfgNumber("ServerPort", double(values.port));
    SetCfgBool("PublicServer", !localMode->GetValue());
    if (frameRate->IsEnabled())
        SetCfgNumber("ServerFPS", double(values.frameRate));
    // The default rate is stored as 45 with the limit off, whatever number the locked field shows.
    // With the limit on, the typed rate was stored just above.
    if (defaultRate->GetValue())
    {
        SetCfgBool("LimitServerFPS", false);
        SetCfgNumber("ServerFPS", 45);
    }
    else
        SetCfgBool("LimitServerFPS", true);
    for (std::size_t i = 0; i < rules.size(); ++i)
        rules[i].isBool ? SetCfgBool(rules[i].key, static_cast<wxCheckBox*>(rules[i].control)->GetValue())
                        : SetCfgNumber(rules[i].key, double(values.rules[i]));
    const int m = mode->GetSelection() == wxNOT_FOUND ? 0 : mode->GetSelection();
    const std::vector<std::string> names = Items(onServer);
    // The same list goes under the mode's own key, from which FillMaps restores it, and under
    // ServerMaps. GameMode is written only if a mode is really selected, although the map list
    // falls back to mode 0.
    SetCfgList(kModeKeys[m], names);
    SetCfgList("ServerMaps", names);
    if (mode->GetSelection() != wxNOT_FOUND)
        SetCfgText("GameMode", kModes[m]);
    for (Value& v : voting)
        SetCfgBool(v.key, static_cast<wxCheckBox*>(v.control)->GetValue());
    return true;
}

// Starts or stops the server depending on running, which turns true only at the very end of a
// successful start. Each early return on the way there leaves it false and the button on Start.
void CDedicatedServerDlg::StartStop()
{
    if (!TakeValues())
        return;
    if (running)
    {
        // The script closes the game while the engine and its world still exist; only then is the
        // engine deleted. The pointer is cleared because other code, such as RunScriptPrompt,
        // tests it to see whether an engine is there.
        if (GEngine && GScript.Initialized() && GEngine->world)
            GScript.DoString("Game:Close()");
        delete GEngine;
        GEngine = nullptr;
        running = false;
        startButton->SetLabel("Start");
        return;
    }
    if (onServer->GetCount() == 0)
    {
        EditorMessageBox("Please select a map!", "", MessageBoxOk);
        return;
    }
    if (!SavePages())
        return;
    // Must come before the script host is released further down: the settings just stored in Cfg
    // live in that state and go with it.
    GScript.DoString("Cfg:Save()");
    ProtectConfigFile();

    std::vector<std::string> levels;
    DynamicArray<String> found;
    GFileMan.FindFiles("../Data/Levels/*.*", found, 4);
    for (int i = 0; i < found.Size(); ++i)
        levels.emplace_back(found[i].AsChar());
    GFileManager::ClearFiles(found);
    EditorText::ServerStart start;
    // The list was found not empty above, so item 0 exists; the top map on the right is the one
    // the server starts with.
    start.firstMap = onServer->GetString(0).utf8_string();
    start.port = int(values.port);
    start.local = localMode->GetValue();
    start.networkInterface = interfaces->GetStringSelection().utf8_string();
    std::string commandLine, why;
    if (!EditorText::BuildServerCommandLine(start, levels, Addresses(), commandLine, why))
    {
        EditorMessageBox(("The server is not started: " + why).c_str(), "ERROR", MessageBoxOk);
        return;
    }
    const std::vector<std::string> maps = Items(onServer);

    // The engine gets a fresh script state, with nothing left from the previous run. The editor's
    // functions are registered before any script runs, so the configuration scripts can already
    // call them.
    GScript.Release();
    GScript.Init();
    RegisterEditorScriptFunctions();
    // The new script state has no configuration yet: the configuration
    // scripts run again before the engine's own (it reads Cfg).
    RunConfigurationScripts();
    if (!StartEngine(Editor().instance, commandLine.c_str()))
    {
        // A server that did not start is reported and left stopped.
        if (GEngine)
        {
            delete GEngine;
            GEngine = nullptr;
        }
        AddConsoleMessage("ERROR: the server did not start (" + commandLine + ")");
        std::fprintf(stderr, "ERROR: the server did not start (%s)\n", commandLine.c_str());
        return;
    }
    startButton->SetLabel("Stop");
    GScript.DoString("Game_BackupServerSettings()");
    // KilnMenu.mapsOnServer = {names}, built through the script host.
    lua_getglobal(L(), "KilnMenu");
    if (lua_istable(L(), -1))
    {
        lua_newtable(L());
        for (std::size_t i = 0; i < maps.size(); ++i)
        {
            lua_pushstring(L(), maps[i].c_str());
            lua_rawseti(L(), -2, int(i + 1));
        }
        lua_setfield(L(), -2, "mapsOnServer");
    }
    // Takes off whatever lua_getglobal pushed, table or not, so the stack is level on both paths.
    lua_pop(L(), 1);
    running = true;
    std::printf("Serving %s (%s)\n", maps[0].c_str(), commandLine.c_str());
    std::fflush(stdout);
}

// Exit button and window frame both end here, since the button only calls Close. Skip passes the
// event on to the default handler, which destroys the window; without it the window would stay
// open.
void CDedicatedServerDlg::OnExit(wxCloseEvent& event)
{
    // A refused field keeps the configuration as it was; the window still
    // closes.
    if (GScript.Initialized() && SavePages())
    {
        GScript.DoString("Cfg:Save()");
        ProtectConfigFile();
    }
    event.Skip();
}

// The presence of the script global Console decides whether a command can be delivered. The line
// is handed over as an argument to the script function, not pasted into script text, so quotes in
// it need no escaping.
void CDedicatedServerDlg::OnConsoleEnter(wxCommandEvent&)
{
    const std::string line = consoleInput->GetValue().utf8_string();
    if (GScript.Initialized() && !GScript.Globals()["Console"].IsNil())
        GScript.Call("Hud_OnConsoleCommand", 0, "%s", line.c_str());
    else
        EditorMessageBox("Server is not started!", "", MessageBoxOk);
}

// Adds the line end itself, so callers pass the text without one.
void CDedicatedServerDlg::AddConsoleMessage(std::string const& text)
{
    AppendToLogControl(consoleLog, text + "\n");
}

// Replaces the input line and puts the cursor at its end, scrolled into view, so that the user can
// go on typing there.
void CDedicatedServerDlg::SetConsoleInput(std::string const& text)
{
    consoleInput->SetValue(wxString::FromUTF8(text.c_str()));
    consoleInput->SetInsertionPointEnd();
    consoleInput->ShowPosition(consoleInput->GetLastPosition());
}

// The prompt window is created on first use and kept for later calls. What was typed is run only
// if the user confirmed and an engine exists.
void CDedicatedServerDlg::RunScriptPrompt()
{
    // A console by design: what is typed runs as script.
    static CSetValueDlg* prompt = nullptr;
    if (!prompt)
        prompt = new CSetValueDlg(this, "LUA Script Command:");
    if (prompt->ShowModal() == wxID_OK && GEngine)
    {
        GEngine->ResetTimer();
        // The typed text is passed as an argument to "%s" because DoString takes a format: a
        // percent sign in the script would otherwise be read as a conversion.
        GScript.DoString("%s", prompt->value.c_str());
        GEngine->ResetTimer();
    }
}
