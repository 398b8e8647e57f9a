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
class CNumberField;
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
    // The Server and Rules pages' values, checked; false after the
    // refusal of the first bad field.
    bool TakeValues();
    bool SavePages();
    void RunScriptPrompt();
    void FillMaps(bool readMode);
    void MoveMap(bool toServer);
    void OnExit(wxCloseEvent& event);
    void OnConsoleEnter(wxCommandEvent& event);

    bool running = false;
    struct Taken
    {
        long maxPlayers = 1, maxSpectators = 0, port = 0, frameRate = 0;
        std::vector<long> rules;
    } values;
    wxNotebook* tabs = nullptr;
    wxButton* startButton = nullptr;
    // Server page.
    wxTextCtrl* name = nullptr;
    wxTextCtrl* password = nullptr;
    CNumberField* maxPlayers = nullptr;
    CNumberField* maxSpectators = nullptr;
    CNumberField* port = nullptr;
    wxCheckBox* defaultPort = nullptr;
    CNumberField* frameRate = nullptr;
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
