#pragma once

// The main frame's level, object, script, data and walk-map commands.

#include <string>

class CMainFrame;
class wxWindow;

// Runs the command when it is one of these; false otherwise.
bool RunLevelCommand(CMainFrame& frame, int id);
// Whether the new walk map draws its disabled waypoint sets (never in the
// old walk map's mode, nor without a world).
bool DisabledSetsShown(CMainFrame const& frame);
// Window message 35323 with first parameter 1: the level is loaded again
// and played.
void StartLevelFromScripts(CMainFrame& frame);
// Adds the commands' entries to the frame's menus.
class wxMenuBar;
void AddLevelCommandMenus(wxMenuBar* bar);

// The emitter and particle-effect editors' preview entities go before a
// level is loaded; their editors set this.
using PreviewDeleter = void (*)();
void SetPreviewDeleter(PreviewDeleter deleter);
// The level chooser of "Load Level" (the level list dialog unless set):
// the chosen name, "" when cancelled. Set to null, the level's name is
// asked for in a prompt.
using LevelChooser = std::string (*)(wxWindow* parent);
void SetLevelChooser(LevelChooser chooser);
