/*
 * Asks for the numbers of the walk-map commands in modal dialogs and hands them to the WalkMap
 * functions. Each dialog is made on first use and kept, its members holding the last accepted
 * values: ShowModal writes them into the fields, and OnOK reads the fields back once they all
 * parse. RunWalkMapPromptCommand maps a command number to its dialog and action, taking the
 * switches from the frame. The engine's timer is reset after each of these dialogs closes, by OK
 * or Cancel.
 */
#include "Editor/WalkMapDialogs.h"

#include <map>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "Editor/Editor.h"
#include "Editor/MainFrame.h"
#include "Editor/WalkMapCommands.h"
#include "Platform/Window/MessageBox.h"
#include "System/VyxSystem.h"

namespace
{
// "%g" shows up to six significant digits without trailing zeros: 5.0 reads "5", and 0.3f reads
// "0.3" although its exact value is slightly larger.
wxString FloatText(float v) { return wxString::Format("%g", double(v)); }

// The platform's float exchange: a field that holds no number keeps the
// dialog open with its prompt and gets the focus.
bool TakeFloat(wxTextCtrl* field, float& value)
{
    float v = 0.0f;
    if (!WalkMap::ReadFloatField(field->GetValue().utf8_string(), v))
    {
        EditorMessageBox("Please enter a number.", "KilnEditor", MessageBoxOk | MessageBoxIconWarning);
        field->SetFocus();
        return false;
    }
    // Reached only with a good number, so a refused field leaves the caller's value untouched.
    value = v;
    return true;
}

// Call it last in a constructor: it fits the dialog to the controls already in body. It also makes
// the OK button whose wxID_OK the dialogs bind.
void Finish(wxDialog* d, wxSizer* body)
{
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(body, 1, wxEXPAND | wxALL, 8);
    all->Add(d->CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    d->SetSizerAndFit(all);
}

void ResetTimer()
{
    if (GEngine)
        GEngine->ResetTimer();
}
} // namespace

// ---------------------------------------------------------------- connect / disconnect

CConnectWayPointsDlg::CConnectWayPointsDlg(float min, float max, int con, int dis, wxWindow* parent)
    : wxDialog(parent, 143, "Connect / Disconnect Way Points"), minimum(min), maximum(max), connect(con),
      disconnect(dis)
{
    minimumField = new wxTextCtrl(this, 1003);
    maximumField = new wxTextCtrl(this, 1004);
    connectBox = new wxCheckBox(this, 1005, "Connect");
    disconnectBox = new wxCheckBox(this, 1006, "Disconnect");
    auto* body = new wxFlexGridSizer(2, 4, 8);
    body->Add(new wxStaticText(this, wxID_ANY, "Min. Distance:"), 0, wxALIGN_CENTER_VERTICAL);
    body->Add(minimumField, 1, wxEXPAND);
    body->Add(new wxStaticText(this, wxID_ANY, "Max. Distance:"), 0, wxALIGN_CENTER_VERTICAL);
    body->Add(maximumField, 1, wxEXPAND);
    body->Add(connectBox);
    body->Add(disconnectBox);
    Finish(this, body);
    // This handler takes the place of the dialog's own OK handling, which is why returning from
    // OnOK without EndModal keeps the dialog open.
    Bind(wxEVT_BUTTON, &CConnectWayPointsDlg::OnOK, this, wxID_OK);
}

int CConnectWayPointsDlg::ShowModal()
{
    // Filled at each showing, because the dialog is reused: text typed before a Cancel is gone,
    // and the last accepted values are back.
    minimumField->SetValue(FloatText(minimum));
    maximumField->SetValue(FloatText(maximum));
    connectBox->SetValue(connect != 0);
    disconnectBox->SetValue(disconnect != 0);
    return wxDialog::ShowModal();
}

void CConnectWayPointsDlg::OnOK(wxCommandEvent&)
{
    float min = minimum, max = maximum;
    // Both fields are read into locals first, so a bad maximum does not leave a new minimum
    // behind. The test stops at the first bad field, which gives one message at a time.
    if (!TakeFloat(minimumField, min) || !TakeFloat(maximumField, max))
        return;
    minimum = min;
    maximum = max;
    connect = connectBox->GetValue() ? 1 : 0;
    disconnect = disconnectBox->GetValue() ? 1 : 0;
    EndModal(wxID_OK);
}

// ---------------------------------------------------------------- one number

CGenerateWaypointsDlg::CGenerateWaypointsDlg(wxString const& caption, wxString const& text, float v,
                                             wxWindow* parent)
    : wxDialog(parent, 144, caption), value(v)
{
    label = new wxStaticText(this, 106, "Step:");
    field = new wxTextCtrl(this, 1007);
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    body->Add(field, 1, wxEXPAND);
    // The caption and the label are the command's own.
    SetTitle(caption);
    // Set before Finish, so that the dialog is fitted to the real label and not to "Step:".
    label->SetLabel(text);
    Finish(this, body);
    Bind(wxEVT_BUTTON, &CGenerateWaypointsDlg::OnOK, this, wxID_OK);
}

int CGenerateWaypointsDlg::ShowModal()
{
    field->SetValue(FloatText(value));
    return wxDialog::ShowModal();
}

void CGenerateWaypointsDlg::OnOK(wxCommandEvent&)
{
    float v = value;
    if (!TakeFloat(field, v))
        return;
    value = v;
    EndModal(wxID_OK);
}

// ---------------------------------------------------------------- floors by area

CSelectFloorsDlg::CSelectFloorsDlg(int sel, int low, float a, wxWindow* parent)
    : wxDialog(parent, 145, "Select Floors"), area(a), select(sel), lower(low)
{
    areaField = new wxTextCtrl(this, 1011);
    selectBox = new wxCheckBox(this, 1012, "Select");
    lowerBox = new wxCheckBox(this, 1010, "Lower");
    auto* body = new wxFlexGridSizer(2, 4, 8);
    body->Add(new wxStaticText(this, wxID_ANY, "Area:"), 0, wxALIGN_CENTER_VERTICAL);
    body->Add(areaField, 1, wxEXPAND);
    body->Add(selectBox);
    body->Add(lowerBox);
    Finish(this, body);
    Bind(wxEVT_BUTTON, &CSelectFloorsDlg::OnOK, this, wxID_OK);
}

int CSelectFloorsDlg::ShowModal()
{
    areaField->SetValue(FloatText(area));
    // select and lower are kept as 0 or 1; any nonzero start value ticks the box.
    selectBox->SetValue(select != 0);
    lowerBox->SetValue(lower != 0);
    return wxDialog::ShowModal();
}

void CSelectFloorsDlg::OnOK(wxCommandEvent&)
{
    float a = area;
    // Returning here leaves area and both choices as they were, since nothing is stored before the
    // number is accepted.
    if (!TakeFloat(areaField, a))
        return;
    area = a;
    select = selectBox->GetValue() ? 1 : 0;
    lower = lowerBox->GetValue() ? 1 : 0;
    EndModal(wxID_OK);
}

bool AskCommandNumber(wxWindow* parent, int command, wxString const& caption, wxString const& label, float start,
                      float& value)
{
    // The frame owns the prompts as its child windows and destroys them
    // with itself.
    static std::map<int, CGenerateWaypointsDlg*> prompts;
    // A reference to the map's slot, null for a new command, so the assignment below stores the
    // dialog for later calls. Caption, label and start count only the first time: if a prompt
    // starting at 0.3 is accepted with 0.5, it opens with 0.5 next time.
    CGenerateWaypointsDlg*& prompt = prompts[command];
    if (!prompt)
        prompt = new CGenerateWaypointsDlg(caption, label, start, parent);
    const bool ok = prompt->ShowModal() == wxID_OK;
    ResetTimer();
    // On Cancel value keeps what the caller put there.
    if (ok)
        value = prompt->value;
    return ok;
}

// ---------------------------------------------------------------- the commands

bool RunWalkMapPromptCommand(CMainFrame* frame, int command)
{
    // The result says whether the command is one of those handled here, not whether it did
    // anything: a cancelled prompt, a missing world or hidden waypoints still give true.
    World* world = GEngine ? GEngine->world : nullptr;
    const WalkMapSwitches s{frame->waypointsShown, frame->floorsShown, frame->newWalkMap};
    switch (command)
    {
    case 142:
        if (world)
            WalkMap::DeleteSelected(*world, s);
        return true;
    case 157:
    {
        // Tested before the dialog, so the user is not asked for values that would go unused.
        if (!WalkMap::ConnectDisconnectApplies(s))
            return true;
        static CConnectWayPointsDlg* dialog = nullptr;
        // Made once, as a child of the frame, with distances 1 to 10 and both boxes ticked; later
        // showings start from the last accepted values.
        if (!dialog)
            dialog = new CConnectWayPointsDlg(1.0f, 10.0f, 1, 1, frame);
        const bool ok = dialog->ShowModal() == wxID_OK;
        ResetTimer();
        // Without a world the dialog still opens and remembers its values, but nothing is edited.
        if (ok && world)
            WalkMap::ConnectDisconnect(*world, s, dialog->minimum, dialog->maximum, dialog->connect,
                                       dialog->disconnect);
        return true;
    }
    case 32817:
    {
        if (!WalkMap::SelectFloorsApplies(s))
            return true;
        static CSelectFloorsDlg* dialog = nullptr;
        if (!dialog)
            dialog = new CSelectFloorsDlg(1, 1, 1.0f, frame);
        const bool ok = dialog->ShowModal() == wxID_OK;
        ResetTimer();
        if (ok && world)
            WalkMap::SelectFloorsByArea(*world, s, dialog->select != 0, dialog->lower != 0, dialog->area);
        return true;
    }
    case 32818:
    {
        if (!WalkMap::RemoveCollidingApplies(s))
            return true;
        float threshold = 0.0f;
        // For the first generation the left side is false, so no prompt appears and threshold
        // stays 0. For the second, Cancel ends the command before anything is removed.
        if (WalkMap::RemoveCollidingAsks(s) &&
            !AskCommandNumber(frame, command, "Enter Displacement Threshold", "Threshold", 0.3f, threshold))
            return true;
        if (world)
            WalkMap::RemoveColliding(*world, s, threshold);
        return true;
    }
    case 32819:
    {
        float step = 0.0f;
        // The prompt comes first in the test, so it opens even without a world, and whatever is
        // shown.
        if (AskCommandNumber(frame, command, "Generate Waypoints from Floors", "Step", 5.0f, step) && world)
        {
            // A non-empty text is the pathfinder's reason for adding no grid, and it is shown to
            // the user as it stands.
            const std::string refused = WalkMap::GenerateFromFloors(*world, s, step);
            if (!refused.empty())
                EditorMessageBox(refused.c_str(), "KilnEditor", MessageBoxOk | MessageBoxIconWarning);
        }
        return true;
    }
    default: return false;
    }
}
