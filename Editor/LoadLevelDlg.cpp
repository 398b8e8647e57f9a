/*
 * Shows the level folders in a modal dialog and hands the chosen name back to the caller. Load and
 * activating a row both store the selection in level and end the dialog, while Delete and Create
 * IWM act on the selected folder through LevelPackage and leave it open. The list is read from
 * disk when the dialog is made and again after a deletion. With no row selected SelectedLevel
 * gives an empty string, and the handlers treat that as nothing to do.
 */
#include "Editor/LoadLevelDlg.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

#include "Editor/Editor.h"
#include "Editor/LevelPackage.h"
#include "Platform/Window/MessageBox.h"

namespace
{
enum
{
    kList = 1001,
    kDelete = 1179,
    kCreateIwm = 1180,
};
} // namespace

CLoadLevelDlg::CLoadLevelDlg(wxWindow* parent)
    : wxDialog(parent, 132, "Choose a Level:", wxDefaultPosition, wxSize(378, 372))
{
    list = new wxListCtrl(this, kList, wxDefaultPosition, wxSize(360, 280),
                          wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
    list->InsertColumn(0, "Name", wxLIST_FORMAT_LEFT, 150);
    list->InsertColumn(1, "Description", wxLIST_FORMAT_LEFT, 200);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* load = new wxButton(this, wxID_OK, "Load");
    load->SetDefault();
    buttons->Add(load, 0, wxALL, 3);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL, 3);
    buttons->Add(new wxButton(this, kDelete, "Delete"), 0, wxALL, 3);
    buttons->Add(new wxButton(this, kCreateIwm, "Create IWM"), 0, wxALL, 3);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(list, 1, wxEXPAND | wxALL, 4);
    column->Add(buttons, 0, wxALIGN_CENTER);
    SetSizer(column);
    Bind(wxEVT_BUTTON, &CLoadLevelDlg::OnLoad, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CLoadLevelDlg::OnDelete, this, kDelete);
    Bind(wxEVT_BUTTON, &CLoadLevelDlg::OnCreateIwm, this, kCreateIwm);
    // Activating a row is no button press, so no default OK handling follows and the dialog has to
    // be ended here.
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) {
        level = SelectedLevel();
        if (!level.empty())
            EndModal(wxID_OK);
    });
    FillLevelList();
}

void CLoadLevelDlg::FillLevelList()
{
    list->DeleteAllItems();
    long row = 0;
    for (std::string const& name : LevelPackage::ListLevels())
        list->InsertItem(row++, wxString::FromUTF8(name));
    // Row 0 gets the focus but not the selection, so SelectedLevel stays empty until the user
    // picks a row.
    if (row > 0)
        list->SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    list->Refresh();
}

std::string CLoadLevelDlg::SelectedLevel() const
{
    const long item = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (item < 0)
        return {};
    std::string text = list->GetItemText(item).ToStdString();
    if (text.size() > 254)
        text.resize(254);
    return text;
}

void CLoadLevelDlg::OnLoad(wxCommandEvent& event)
{
    level = SelectedLevel();
    // Without a selection the event stops here and the dialog stays open.
    if (!level.empty())
        event.Skip(); // the dialog's own OK ends it
}

void CLoadLevelDlg::OnDelete(wxCommandEvent&)
{
    const std::string name = SelectedLevel();
    if (name.empty())
        return;
    if (EditorMessageBox("Are you sure?", "Delete Level", MessageBoxYesNo) != MessageBoxAnswerYes)
        return;
    LevelPackage::DeleteTree("../Data/Levels/" + name);
    // Refilled from disk, so a folder that could not be removed completely appears again.
    FillLevelList();
}

void CLoadLevelDlg::OnCreateIwm(wxCommandEvent&)
{
    const std::string name = SelectedLevel();
    // Called even without a selection: Build then empties ../Data/_Tmp and returns false, and the
    // handler ends without a message.
    const bool written = LevelPackage::Build(name);
    if (name.empty())
        return;
    if (written)
        EditorMessageBox("Successful!", "Create IWM", MessageBoxOk);
    else
        EditorMessageBox(("The package ../Data/" + name + ".iwm was not written").c_str(), "Create IWM",
                         MessageBoxOk | MessageBoxIconError);
}

std::string RunLoadLevelDialog(wxWindow* parent)
{
    CLoadLevelDlg dialog(parent);
    // The name counts only after OK; a cancelled dialog gives an empty string.
    if (dialog.ShowModal() != wxID_OK)
        return {};
    return dialog.level;
}
