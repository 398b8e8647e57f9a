// What the editor pane tests share: a scratch folder each test runs in, a
// frame with an active event loop to put the panes on, and small helpers
// for the scratch folder's files and the script state.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "Script/Script.h"

class PaneFixture : public ::testing::Test
{
protected:
    // Starts the toolkit under the program name given when there is a
    // display (once for the run); whether it runs.
    static bool StartToolkit(char const* program)
    {
        char const* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return false;
        static int argc = 1;
        static std::string name = program;
        static char* argv[] = {name.data(), nullptr};
        wxApp::SetInstance(new wxApp);
        return wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }

    // Makes <temp>/<name>-<pid> afresh and runs the test in its Bin folder.
    void EnterScratch(std::string const& name)
    {
        namespace fs = std::filesystem;
        root = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "Bin");
        before = fs::current_path();
        fs::current_path(root / "Bin");
    }
    void LeaveScratch()
    {
        std::filesystem::current_path(before);
        std::filesystem::remove_all(root);
    }

    // A frame of the given width for the panes, with its event loop active.
    void OpenFrame(int width)
    {
        frame = new wxFrame(nullptr, wxID_ANY, "panes", wxDefaultPosition, wxSize(width, 900));
        loop = new wxGUIEventLoop;
        activator = new wxEventLoopActivator(loop);
    }
    void CloseFrame()
    {
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        delete activator;
        delete loop;
    }

    // Files below the scratch folder.
    void Write(std::string const& path, std::string const& text)
    {
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    }
    std::string Read(std::string const& path)
    {
        std::ifstream in(root / path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void Lua(char const* text) { GScript.DoBuffer(text, "test"); }
    // The expression's value as text ("" when it is not one).
    std::string Eval(std::string const& e)
    {
        Lua(("__r = tostring(" + e + ")").c_str());
        ScriptObject r = GScript.Globals()["__r"];
        return r.IsString() ? r.GetString() : "";
    }
    // The strings the test's Lua has put in its table Calls, which is
    // emptied for the next ones.
    std::vector<std::string> Calls()
    {
        std::vector<std::string> calls;
        for (int i = 1; GScript.Globals()["Calls"][i].IsString(); ++i)
            calls.emplace_back(GScript.Globals()["Calls"][i].GetString());
        Lua("Calls = {}");
        return calls;
    }

    std::filesystem::path root, before;
    wxFrame* frame = nullptr;
    wxGUIEventLoop* loop = nullptr;
    wxEventLoopActivator* activator = nullptr;
};
