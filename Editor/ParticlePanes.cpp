/*
 * Creates the two particle panes, keeps one global pointer to each and links them so that they can
 * call each other. The main frame and level commands reach the panes through the free functions
 * here, which test the pointers first because either pane may not exist. Destroy handlers reset
 * the pointers when a pane goes. Two small helpers for file lists and number text serve the panes'
 * controls.
 */
#include "Editor/ParticlePanes.h"

#include <cstdio>

#include <wx/aui/aui.h>
#include <wx/aui/auibook.h>
#include <wx/ctrlsub.h>

#include "Core/Containers/DynamicArray.h"
#include "Core/Files/GFileManager.h"
#include "Core/Text/String.h"

#include "Editor/Dialogs.h"
#include "Editor/EmitterEditorDlg.h"
#include "Editor/ParticleFXEditorDlg.h"

namespace
{
CEmitterEditorDlg* gEmitterPane = nullptr;
CParticleFXEditorDlg* gEffectPane = nullptr;
CScrolledDialogBar* gEmitterHost = nullptr;

// Brings the Emitter page to the front of its notebook and shows the pane
// group that holds it.
void ShowEmitterPage()
{
    if (!gEmitterHost)
        return;
    // The host is a direct child of its notebook. If the parent is some other window, nothing is
    // brought forward.
    if (auto* book = dynamic_cast<wxAuiNotebook*>(gEmitterHost->GetParent()))
    {
        const int page = book->GetPageIndex(gEmitterHost);
        if (page != wxNOT_FOUND)
            book->SetSelection(size_t(page));
        if (wxAuiManager* aui = wxAuiManager::GetManager(book))
        {
            wxAuiPaneInfo& pane = aui->GetPane(book);
            // The layout is updated only if the group was hidden, which spares a needless
            // rearrangement.
            if (pane.IsOk() && !pane.IsShown())
            {
                pane.Show();
                aui->Update();
            }
        }
    }
}

// Before every level load or reload: both previews leave the world.
void DeletePreviews()
{
    if (gEffectPane)
        gEffectPane->DeletePreview();
    if (gEmitterPane)
        gEmitterPane->DeletePreview();
}

// Called after each pane is made and does nothing until both exist, so they may be created in
// either order.
void Link()
{
    if (gEmitterPane && gEffectPane)
    {
        gEmitterPane->effects = gEffectPane;
        gEffectPane->emitters = gEmitterPane;
        gEffectPane->showEmitterPane = ShowEmitterPage;
    }
}
} // namespace

void DeleteParticlePreviews() { DeletePreviews(); }

wxWindow* MakeParticlePane(wxWindow* book, int number)
{
    if (number != 250 && number != 249)
        return nullptr;
    auto* host = new CScrolledDialogBar(book, number == 250 ? "ParticleFX" : "Emitter");
    if (number == 250)
    {
        gEffectPane = new CParticleFXEditorDlg(host->Clip());
        host->SetInnerDialog(gEffectPane);
        gEffectPane->Bind(wxEVT_DESTROY, [](wxWindowDestroyEvent& e) {
            // Destroy events of child windows travel up to the pane too. Without this test, the
            // loss of a single button would clear the pointer while the pane still lives.
            if (e.GetEventObject() == gEffectPane)
                gEffectPane = nullptr;
            e.Skip();
        });
    }
    else
    {
        gEmitterPane = new CEmitterEditorDlg(host->Clip());
        gEmitterHost = host;
        host->SetInnerDialog(gEmitterPane);
        gEmitterPane->Bind(wxEVT_DESTROY, [](wxWindowDestroyEvent& e) {
            if (e.GetEventObject() == gEmitterPane)
            {
                gEmitterPane = nullptr;
                gEmitterHost = nullptr;
                // The effect pane tests this pointer before it uses the emitter pane, so clearing
                // it keeps FrontToCam and OnEdit away from a destroyed window.
                if (gEffectPane)
                    gEffectPane->emitters = nullptr;
            }
            e.Skip();
        });
    }
    Link();
    return host;
}

void RestartParticlePreviews()
{
    if (gEmitterPane && gEmitterPane->PreviewOn())
        gEmitterPane->Restart();
    if (gEffectPane && gEffectPane->PreviewOn())
        gEffectPane->Restart();
}

void RestartPreviewsOnSpace(bool spaceDown)
{
    static bool wasDown = false;
    if (spaceDown && !wasDown)
        RestartParticlePreviews();
    // Remembered on every call, so the states up, down, down, up, down restart the previews twice.
    wasDown = spaceDown;
}

void FillWithFileNames(wxItemContainer* list, char const* mask)
{
    list->Clear();
    DynamicArray<String> files;
    GFileMan.FindFiles(mask, files, 2);
    wxArrayString names;
    for (int i = 0; i < files.Size(); ++i)
        names.Add(wxString(String::StripExtension(files[i]).AsChar()));
    GFileManager::ClearFiles(files);
    names.Sort();
    list->Append(names);
}

std::string FieldText(double value)
{
    char b[64];
    // Six significant digits hide float noise: 0.3f shows as 0.3, and 1234567 as 1.23457e+06.
    std::snprintf(b, sizeof b, "%.6g", value);
    return b;
}
