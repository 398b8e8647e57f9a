#pragma once

// The dedicated-server front end: five pages of server settings kept in the
// script table Cfg, a Start/Stop button that runs the engine as a dedicated
// server, and a console page.

#include <string>
#include <vector>

#include <wx/frame.h>

#include "Editor/LogView.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxListBox;
class wxNotebook;
class wxRadioButton;
class wxSpinCtrl;
class wxTextCtrl;
class CProfilerDlg;

class CDedicatedServerDlg : public wxFrame
{
public:
    CDedicatedServerDlg();
    ~CDedicatedServerDlg() override;

    void StartStop();
    bool Running() const { return running; }
    void AddConsoleMessage(std::string const& text);
    void SetConsoleInput(std::string const& text);

    // The machine's IPv4 addresses, without repeats.
    static std::vector<std::string> const& Addresses();

private:
    void LoadPages();
    bool SavePages();
    void FillMaps(bool readMode);
    void MoveMap(bool toServer);
    void OnExit(wxCloseEvent& event);
    void OnConsoleEnter(wxCommandEvent& event);

    bool running = false;
    wxNotebook* tabs = nullptr;
    wxButton* startButton = nullptr;
    // Server page.
    wxTextCtrl* name = nullptr;
    wxTextCtrl* password = nullptr;
    wxSpinCtrl* maxPlayers = nullptr;
    wxSpinCtrl* maxSpectators = nullptr;
    wxSpinCtrl* port = nullptr;
    wxCheckBox* defaultPort = nullptr;
    wxSpinCtrl* frameRate = nullptr;
    wxRadioButton* publicMode = nullptr;
    wxRadioButton* localMode = nullptr;
    wxRadioButton* defaultRate = nullptr;
    wxRadioButton* limitRate = nullptr;
    wxChoice* interfaces = nullptr;
    // Mode && Maps page.
    wxChoice* mode = nullptr;
    wxListBox* available = nullptr;
    wxListBox* onServer = nullptr;
    // Rules and Voting pages: one control per key.
    struct Value
    {
        char const* key;
        bool isBool;
        int max; // spinners: the highest value (-1 none)
        wxWindow* control;
    };
    std::vector<Value> rules, voting;
    // Console page.
    wxTextCtrl* consoleInput = nullptr;
    CLogView consoleLog;
    CProfilerDlg* profiler = nullptr;
    COutputDlg* output = nullptr;
};
