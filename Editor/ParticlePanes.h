#pragma once

// The two particle editors' pages in the left pane group: the ParticleFX
// pane (250) and the Emitter pane (249), each in a scrollable pane host.

#include <string>

class wxItemContainer;
class wxWindow;

// The host page for pane 250 or 249 (null for any other number). The two
// panes know each other once both are made.
wxWindow* MakeParticlePane(wxWindow* book, int number);
// Space in the engine view: restarts each particle preview that is shown.
void RestartParticlePreviews();
// Takes both previews out of the world (the level commands run it before
// every level load or reload).
void DeleteParticlePreviews();
// The editor's idle step with the Space key's state: a press (Space down
// after it was seen up) restarts the shown previews once; holding it does
// nothing more.
void RestartPreviewsOnSpace(bool spaceDown);

// Empties a list or combo box and fills it with the names of the files the
// mask finds (files only), without their extension, sorted.
void FillWithFileNames(wxItemContainer* list, char const* mask);
// A number as the panes' fields show it ("%.6g").
std::string FieldText(double value);
