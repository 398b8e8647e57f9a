/*
 * Runs the pane that builds a particle effect live in the world and saves it. Choosing a file name
 * creates a fresh test entity, has the scripts' loader fill its emitter slots and lists them; the
 * fields, nudge buttons and slider then write straight into the chosen slot, and Save turns the
 * slots into file text. The entity belongs to the world, which may drop it at any time, so
 * handlers call Effect() to renew m_effect before they use it. The preview position is shared with
 * the emitter pane, so both previews can move together.
 */
#include "Editor/ParticleFXEditorDlg.h"

#include <cstdio>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "Editor/Dialogs.h"
#include "Editor/EditorText.h"
#include "Editor/EffectFile.h"
#include "Editor/Editor.h"
#include "Editor/EmitterEditorDlg.h"
#include "Editor/MainFrame.h"
#include "Editor/ParticlePanes.h"
#include "Entities/ParticleEffect.h"
#include "Platform/Window/MessageBox.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Particles/ParticleSystem.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// These three helpers give null while there is no engine, and Particles() also when there is no
// graphics device, so callers test the result instead of GEngine.
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }
World* TheWorld() { return GEngine ? GEngine->world : nullptr; }
ParticleSystem* Particles() { return Graphics() ? Graphics()->particles : nullptr; }

constexpr char const* kEffectFolder = "../Data/Scripts/Effects/";

// Build binds one handler per event type on the whole pane and tells the controls apart by these
// numbers. A new control therefore needs a number used neither here nor in kNudges.
enum
{
    IdNames = 1126, IdSave = 1069, IdPreview = 1078, IdFrontToCam = 1177, IdRestart = 1117, IdEdit = 1070,
    IdAvailable = 1118, IdAdd = 1120, IdDel = 1064, IdSaveAll = 1178, IdSlots = 1119, IdFixed = 1096,
    IdScale = 1122, IdScaleTrack = 1083, IdPosX = 1121, IdPosY = 1060, IdPosZ = 1061, IdRotX = 1062,
    IdRotY = 1081, IdRotZ = 1082, IdStartTime = 1216,
};

// The nudge buttons: which value of the slot, which way.
struct Nudge
{
    int minus, plus;
    bool rotation;
    int axis;
};
// Ordered as Build reads it: position X, Y, Z, then rotation X, Y, Z. Entry group * 3 + axis must
// describe the same value as that entry of kSlotFields, or a button would stand beside the wrong
// field.
const Nudge kNudges[] = {
    {1123, 1124, false, 0}, {1071, 1072, false, 1}, {1073, 1125, false, 2},
    {1074, 1076, true, 0},  {1077, 1079, true, 1},  {1080, 1075, true, 2},
};

// The slot values an edit holds.
struct SlotField
{
    int id;
    bool rotation;
    int axis;
};
// Scale and start time are left out because they are single numbers, not an axis of a vector;
// ShowSlot and OnSlotEdit handle them separately.
const SlotField kSlotFields[] = {
    {IdPosX, false, 0}, {IdPosY, false, 1}, {IdPosZ, false, 2},
    {IdRotX, true, 0},  {IdRotY, true, 1},  {IdRotZ, true, 2},
};

void Box(char const* text) { EditorMessageBox(text, "KilnEditor", MessageBoxOk); }
} // namespace

CParticleFXEditorDlg::CParticleFXEditorDlg(wxWindow* clip) : CScrolledInnerDlg(clip, wxSize(210, 600))
{
    Build();
    FillEffectList();
    FillAvailableEmitters();
}

ParticleEffect* CParticleFXEditorDlg::Effect()
{
    // The entity is looked for by its id, name and resource as well as by pointer, which is why
    // NewTestEffect records all of them. The result replaces m_effect, so after this call the
    // member is either usable or null.
    m_effect = StillInWorld(m_effect, m_effectId, "Effect_TEST", m_effectResource.c_str());
    return m_effect;
}

CParticleFXEditorDlg::~CParticleFXEditorDlg()
{
    // The test entity is owned by the world, so it is removed through the world, and only if
    // Effect() still finds it there.
    if (Effect())
        TheWorld()->DeleteEntity(m_effect);
    m_effect = nullptr;
}

void CParticleFXEditorDlg::DeletePreview()
{
    if (Effect())
        TheWorld()->DeleteEntity(m_effect);
    m_effect = nullptr;
    // The id is cleared with the pointer, so nothing of the old entity is left to look up in the
    // next level.
    m_effectId = 0;
}

// Creates the controls from top to bottom and then binds the handlers. The small lambdas add to
// whichever row sizer they are given; row() also hangs the new row on the main column.
void CParticleFXEditorDlg::Build()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto row = [&]() {
        auto* s = new wxBoxSizer(wxHORIZONTAL);
        top->Add(s, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2);
        return s;
    };
    auto button = [&](wxSizer* s, int id, char const* text) {
        s->Add(new wxButton(this, id, text, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT), 0,
               wxALIGN_CENTER_VERTICAL | wxLEFT, 2);
    };
    auto edit = [&](wxSizer* s, int id) {
        s->Add(new wxTextCtrl(this, id, "0", wxDefaultPosition, wxSize(44, -1)), 0, wxALIGN_CENTER_VERTICAL);
    };
    auto text = [&](wxSizer* s, char const* t) {
        s->Add(new wxStaticText(this, wxID_ANY, t), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
    };

    wxSizer* s = row();
    m_names = new wxComboBox(this, IdNames, "", wxDefaultPosition, wxSize(100, -1), 0, nullptr, wxCB_DROPDOWN);
    s->Add(m_names, 1);
    button(s, IdSave, "Save");
    s = row();
    m_preview = new wxCheckBox(this, IdPreview, "Preview FX");
    s->Add(m_preview, 0, wxALIGN_CENTER_VERTICAL);
    s = row();
    button(s, IdFrontToCam, "Front To Cam");
    button(s, IdRestart, "Restart");
    button(s, IdEdit, "Edit");
    top->Add(new wxStaticText(this, wxID_ANY, "Available Emitters:"), 0, wxLEFT | wxTOP, 2);
    m_available = new wxListBox(this, IdAvailable, wxDefaultPosition, wxSize(-1, 110), 0, nullptr, wxLB_SINGLE);
    top->Add(m_available, 0, wxEXPAND | wxLEFT | wxRIGHT, 2);
    s = row();
    button(s, IdAdd, "Add");
    button(s, IdDel, "Del");
    button(s, IdSaveAll, "Save All");
    top->Add(new wxStaticText(this, wxID_ANY, "Emitters:"), 0, wxLEFT | wxTOP, 2);
    m_slots = new wxListBox(this, IdSlots, wxDefaultPosition, wxSize(-1, 110), 0, nullptr, wxLB_SINGLE);
    top->Add(m_slots, 0, wxEXPAND | wxLEFT | wxRIGHT, 2);
    s = row();
    m_fixed = new wxCheckBox(this, IdFixed, "Fixed transform");
    s->Add(m_fixed, 0);
    top->Add(new wxStaticText(this, wxID_ANY, "Emitter Properties:"), 0, wxLEFT | wxTOP, 4);
    s = row();
    text(s, "Scale:");
    edit(s, IdScale);
    m_scale = new wxSlider(this, IdScaleTrack, 10, 0, 50, wxDefaultPosition, wxSize(90, -1));
    s->Add(m_scale, 1);
    for (int group = 0; group < 2; ++group)
    {
        top->Add(new wxStaticText(this, wxID_ANY, group ? "Rotation:" : "Position:"), 0, wxLEFT | wxTOP, 2);
        for (int axis = 0; axis < 3; ++axis)
        {
            // Group 0 is position and group 1 rotation, so for example group 1, axis 2 picks entry
            // 5 of both tables: rotation Z with its two buttons.
            const Nudge& n = kNudges[group * 3 + axis];
            const SlotField& f = kSlotFields[group * 3 + axis];
            char const* name = axis == 0 ? "X" : axis == 1 ? "Y" : "Z";
            s = row();
            button(s, n.minus, name);
            edit(s, f.id);
            button(s, n.plus, name);
        }
    }
    s = row();
    text(s, "delayed start time:");
    edit(s, IdStartTime);

    SetSizer(top);
    // The height comes from the finished sizer, so this must follow the last row added.
    SetSize(wxSize(210, top->GetMinSize().y + 10));
    Layout();

    Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == IdNames)
            SelectEffect();
    });
    // Only a click by the user sends this event. Code that calls SetSelection on the slot list, as
    // Add and Del do, has to call ShowSlot itself.
    Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == IdSlots)
            ShowSlot();
    });
    Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent& e) {
        if (e.GetId() == IdAvailable)
            Add();
        else if (e.GetId() == IdSlots)
            OnEdit();
    });
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == IdFixed && Effect())
        {
            m_effect->fixedTransform = m_fixed->GetValue() ? 1 : 0;
            m_effect->Restart();
        }
        else if (e.GetId() == IdPreview)
        {
            // The state is kept even when there is no effect, since PreviewOn() reports it to the
            // code that restarts previews; Restart then returns early if there is nothing to show.
            m_previewOn = m_preview->GetValue() ? 1 : 0;
            if (Effect())
            {
                m_effect->EnableDraw(m_previewOn != 0);
                Restart();
            }
        }
    });
    Bind(wxEVT_SLIDER, [this](wxCommandEvent& e) {
        if (e.GetId() == IdScaleTrack)
            OnScaleTrack();
    });
    Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        // The name box is excluded because its text is a file name, not a slot value. The
        // m_refreshing test keeps a field being filled by ShowSlot from being written back into
        // the slot.
        if (!m_refreshing && e.GetId() != IdNames)
            OnSlotEdit(e.GetId());
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        switch (e.GetId())
        {
        case IdSave: Save(); return;
        case IdFrontToCam: FrontToCam(); return;
        case IdRestart: Restart(); return;
        case IdEdit:
            // The button shows the emitter editor's pane group even with no
            // emitter chosen.
            if (showEmitterPane)
                showEmitterPane();
            OnEdit();
            return;
        case IdAdd: Add(); return;
        case IdDel: Del(); return;
        case IdSaveAll: SaveAll(); return;
        // Every other button ends up here; OnNudge does nothing for a number missing from kNudges.
        default: OnNudge(e.GetId());
        }
    });
}

// Refilling empties the box, so the typed name is set aside and put back. ChangeValue is used
// because it sends no text event.
void CParticleFXEditorDlg::FillEffectList()
{
    const wxString typed = m_names->GetValue();
    FillWithFileNames(m_names, "../Data/Scripts/Effects/*.pfx");
    m_names->ChangeValue(typed);
}

void CParticleFXEditorDlg::FillAvailableEmitters() { FillWithFileNames(m_available, "../Data/Scripts/Emitters/*.ini"); }

void CParticleFXEditorDlg::SelectAvailable(std::string const& name)
{
    const int at = m_available->FindString(name);
    if (at != wxNOT_FOUND)
        m_available->SetSelection(at);
}

// Gives the chosen row as a slot index, or -1 if there is no effect, no selection, or the row lies
// beyond emitterCount. It reads m_effect as it stands, so callers run Effect() first.
int CParticleFXEditorDlg::SelectedSlot() const
{
    const int at = m_slots->GetSelection();
    return m_effect && at != wxNOT_FOUND && at < m_effect->emitterCount ? at : -1;
}

// Creates the test entity but does not add it to the world; Place does that once a position is
// set. On failure m_effect is null and the id 0, which callers must check. An earlier effect has
// to be deleted beforehand, because its pointer is overwritten here.
void CParticleFXEditorDlg::NewTestEffect(char const* resource)
{
    World* world = TheWorld();
    Entity* entity = world ? world->CreateEntity(EntityKindParticleEffect, resource, "Effect_TEST", 1.0f, false, -1)
                           : nullptr;
    m_effect = entity ? entity->AsParticleFx() : nullptr;
    m_effectId = m_effect ? m_effect->Id : 0;
    m_effectResource = resource;
    if (!m_effect)
        return;
    m_effect->immortal = 1;
    // Only the run-time bit is cleared; the entity's other flags stay as CreateEntity set them.
    m_effect->Flags &= ~EntityFlagRunTime;
}

void CParticleFXEditorDlg::Place()
{
    if (!m_effect)
        return;
    // An x of -99999 marks a position not chosen yet. It is worked out from the camera once and
    // then kept, so later effects appear in the same place until FrontToCam moves it.
    if (gPreviewPosition.x == -99999.0f)
        gPreviewPosition = PositionInFrontOfCamera();
    m_effect->SetPosition(gPreviewPosition);
    if (TheWorld())
        TheWorld()->AddEntity(m_effect);
}

// Replaces the test effect with the one chosen in the name box. The old entity goes first; with no
// selection the pane ends up empty and the preview off. The new entity starts with an empty
// resource, since the loader fills its slots.
void CParticleFXEditorDlg::SelectEffect()
{
    m_slots->Clear();
    if (Effect())
        TheWorld()->DeleteEntity(m_effect);
    m_effect = nullptr;
    const int selected = m_names->GetSelection();
    if (selected != wxNOT_FOUND)
    {
        const std::string name = m_names->GetString(selected).ToStdString();
        NewTestEffect("");
        if (m_effect && GScript.Initialized())
        {
            // Drops the scripts' cached copy, then lets the loader fill the
            // slots; the name goes as a value, never into script text.
            lua_State* L = GScript.GetState();
            // The stack must end as it began: the global is pushed, the key and nil go on top, so
            // the table sits at -3, and lua_settable takes both off again. Assigning nil removes
            // the entry. The final pop drops the global whether or not it was a table.
            lua_getglobal(L, "ParticleFXArray");
            if (lua_istable(L, -1))
            {
                lua_pushstring(L, name.c_str());
                lua_pushnil(L);
                lua_settable(L, -3);
            }
            lua_pop(L, 1);
            GScript.Call("LoadParticleFX", 0, "%e,%s", static_cast<Entity*>(m_effect), name.c_str());
        }
        Place();
        if (m_effect && Graphics())
        {
            // Render data is dropped and built again after the loader has run, so that it covers
            // the emitters now in the slots.
            m_effect->RenderCleanup(Graphics()->device, Graphics()->materials);
            m_effect->RenderInitialize(Graphics()->device, Graphics()->materials, nullptr);
        }
        if (m_effect)
        {
            // Names are listed without their extension, the same form Add appends and OnEdit
            // passes to the emitter pane.
            for (int i = 0; i < m_effect->emitterCount; ++i)
                if (ParticleEmitter* e = m_effect->emitters[i].emitter)
                    m_slots->Append(wxString(String::StripExtension(e->Name).AsChar()));
            m_fixed->SetValue(m_effect->fixedTransform != 0);
        }
    }
    if (m_effect)
    {
        // A newly selected effect is shown at once, so the flag, the check box and the entity's
        // drawing are switched on together to stay in step.
        m_previewOn = 1;
        m_preview->SetValue(true);
        m_effect->EnableDraw(true);
        if (TheWorld())
            TheWorld()->AddEntity(m_effect);
        m_effect->Restart();
    }
    else
    {
        m_previewOn = 0;
        m_preview->SetValue(false);
    }
    FrontToCam();
    if (Editor().frame)
        Editor().frame->SetFocus();
}

// Copies the chosen slot into the fields and the slider, and leaves them as they are when no slot
// is chosen. Every action that changes the slot or the selection ends here, except typing, which
// would otherwise have its text reformatted under the cursor.
void CParticleFXEditorDlg::ShowSlot()
{
    Effect();
    const int slot = SelectedSlot();
    if (slot < 0)
        return;
    const ParticleEffect::EmitterDef& d = m_effect->emitters[slot];
    m_refreshing = true;
    for (SlotField const& f : kSlotFields)
        if (auto* t = dynamic_cast<wxTextCtrl*>(FindWindow(f.id)))
            t->ChangeValue(FieldText(f.rotation ? d.angles[f.axis] : d.offset[f.axis]));
    dynamic_cast<wxTextCtrl*>(FindWindow(IdScale))->ChangeValue(FieldText(d.emitterScale));
    dynamic_cast<wxTextCtrl*>(FindWindow(IdStartTime))->ChangeValue(FieldText(d.startTime));
    m_scale->SetRange(0, 50);
    m_scale->SetTickFreq(2);
    // The slider counts tenths from 0 to 50, so it covers scales 0 to 5. A scale of 1.25 gives
    // 12.5 and shows as 12; 7 gives 70 and shows as 50. Only the slider is limited: the slot and
    // the text field keep the exact scale.
    const float tenth = d.emitterScale * 10.0f;
    m_scale->SetValue(tenth > 0 ? (tenth < 50 ? int(tenth) : 50) : 0);
    m_refreshing = false;
}

// Runs on each change of a field's text and writes the number into the chosen slot at once,
// without restarting the effect.
void CParticleFXEditorDlg::OnSlotEdit(int id)
{
    Effect();
    const int slot = SelectedSlot();
    auto* field = dynamic_cast<wxTextCtrl*>(FindWindow(id));
    if (slot < 0 || !field)
        return;
    // Non-finite text is refused with the prompt, as the emitter editor's
    // number fields refuse it, and the slot keeps its value.
    float v = 0;
    if (!FloatInRange(field, v, ""))
        return;
    ParticleEffect::EmitterDef& d = m_effect->emitters[slot];
    // The start time is no part of the slot's transform, so it returns before SetupTransform;
    // offset, angles and scale each need that call to be applied.
    if (id == IdStartTime)
    {
        d.startTime = v;
        return;
    }
    if (id == IdScale)
    {
        d.emitterScale = v;
        d.SetupTransform(m_effect);
        const float tenth = v * 10.0f;
        m_scale->SetValue(tenth > 0 ? (tenth < 50 ? int(tenth) : 50) : 0);
        return;
    }
    for (SlotField const& f : kSlotFields)
        if (f.id == id)
        {
            (f.rotation ? d.angles : d.offset)[f.axis] = v;
            d.SetupTransform(m_effect);
        }
}

// Moves one value by a tenth: button 1071 lowers the Y offset by 0.1 and 1125 raises the Z offset
// by 0.1. The slot is changed directly and ShowSlot then updates the field, so rounding in the
// displayed text never feeds back into the value.
void CParticleFXEditorDlg::OnNudge(int id)
{
    Effect();
    const int slot = SelectedSlot();
    if (slot < 0)
        return;
    for (Nudge const& n : kNudges)
        if (n.minus == id || n.plus == id)
        {
            ParticleEffect::EmitterDef& d = m_effect->emitters[slot];
            (n.rotation ? d.angles : d.offset)[n.axis] += n.plus == id ? 0.1f : -0.1f;
            d.SetupTransform(m_effect);
            ShowSlot();
        }
}

void CParticleFXEditorDlg::OnScaleTrack()
{
    Effect();
    const int slot = SelectedSlot();
    if (slot < 0)
        return;
    ParticleEffect::EmitterDef& d = m_effect->emitters[slot];
    // Inverse of the conversion in ShowSlot: position 25 gives scale 2.5. Dragging therefore
    // replaces a typed scale above 5 with one within the slider's range.
    d.emitterScale = m_scale->GetValue() * 0.1f;
    d.SetupTransform(m_effect);
    ShowSlot();
}

// Hands the entity to the world before restarting it, and does nothing when there is no test
// effect.
void CParticleFXEditorDlg::Restart()
{
    if (!Effect())
        return;
    if (TheWorld())
        TheWorld()->AddEntity(m_effect);
    m_effect->Restart();
}

void CParticleFXEditorDlg::FrontToCam()
{
    if (!Effect())
        return;
    // The new position is stored as well as applied, so effects placed later use it too. The
    // emitter pane's preview is moved along if it has one.
    gPreviewPosition = PositionInFrontOfCamera();
    m_effect->SetPosition(gPreviewPosition);
    if (emitters && emitters->PreviewEffect())
        emitters->PreviewEffect()->SetPosition(gPreviewPosition);
    Restart();
}

// Appends the chosen available emitter to the effect. If there is no effect yet, one is created
// with the emitter's name as its resource and the preview turned on, so an effect can be started
// from nothing.
void CParticleFXEditorDlg::Add()
{
    const int selected = m_available->GetSelection();
    ParticleSystem* particles = Particles();
    if (selected == wxNOT_FOUND || !particles)
        return;
    const std::string name = m_available->GetString(selected).ToStdString();
    if (!Effect())
    {
        NewTestEffect(name.c_str());
        if (!m_effect)
            return;
        m_previewOn = 1;
        m_preview->SetValue(true);
    }
    ParticleEmitter* emitter = particles->CreateEmitter((name + ".ini").c_str(), false);
    const int index = m_effect->AddEmitter(emitter);
    // An emitter made but not taken goes back to the system's free ones.
    if (index < 0 && emitter && !emitter->Owner)
        emitter->Flags &= ~EmitterFlagActive;
    Place();
    // A negative index means the effect did not take the emitter. Whether an emitter was created
    // at all then decides the message: the effect is full, or the file could not be loaded.
    if (index >= 0)
    {
        m_slots->Append(name);
        m_slots->SetSelection(int(m_slots->GetCount()) - 1);
        ShowSlot();
    }
    else if (emitter)
        Box("Max. 16 emitters in Effect");
    else
        Box(("Cannot load emitter " + name).c_str());
}

void CParticleFXEditorDlg::Del()
{
    Effect();
    const int slot = SelectedSlot();
    if (slot < 0)
        return;
    m_effect->RemoveEmitter(slot);
    m_slots->Delete(unsigned(slot));
    const int count = int(m_slots->GetCount());
    if (count > 0)
    {
        // The selection stays on the same row, which now holds the next emitter, or moves to the
        // last row. Removing row 2 of three leaves two rows, so row 1 is selected; removing row 0
        // keeps row 0.
        m_slots->SetSelection(slot < count ? slot : count - 1);
        ShowSlot();
    }
}

// Opens the chosen slot's emitter in the emitter pane. The pointer to that pane is null until both
// panes exist and after it is destroyed.
void CParticleFXEditorDlg::OnEdit()
{
    const int selected = m_slots->GetSelection();
    if (selected == wxNOT_FOUND || !emitters)
        return;
    // The emitter editor's page comes to the front first, for the button
    // and for a double click in the list alike.
    if (showEmitterPane)
        showEmitterPane();
    emitters->SelectName(m_slots->GetString(selected).ToStdString());
    emitters->SelectEmitter(false, false);
}

// Works in stages, each stopping at its own message: check the name, gather the slots, build the
// whole text, then write it. Since the text is complete before the file is touched, a value that
// is not finite leaves an existing file unchanged.
void CParticleFXEditorDlg::Save()
{
    if (!Effect())
        return;
    const std::string name = EffectFile::CheckSaveName(m_names->GetValue().ToStdString());
    if (name.empty())
    {
        Box("Invalid file name!!!");
        return;
    }
    std::vector<EffectFile::Slot> slots;
    for (int i = 0; i < m_effect->emitterCount; ++i)
    {
        const ParticleEffect::EmitterDef& d = m_effect->emitters[i];
        EffectFile::Slot s;
        s.file = d.emitter ? d.emitter->Name.AsChar() : "";
        s.scale = d.emitterScale;
        for (int a = 0; a < 3; ++a)
        {
            s.position[a] = d.offset[a];
            s.rotation[a] = d.angles[a];
        }
        s.startTime = d.startTime;
        slots.push_back(s);
    }
    std::string text;
    if (!EffectFile::Write(slots, m_effect->fixedTransform != 0, text))
    {
        Box("Cannot save effect: a value is not a finite number");
        return;
    }
    const std::string path = kEffectFolder + name + ".pfx";
    if (!EffectFile::WriteReplacing(path, text))
    {
        Box("Cannot save emitter!!! ReadOnly?");
        return;
    }
    RouteLogText(("INFO: effect saved to " + path + "\n").c_str());
    FillEffectList();
    // Shows the name as CheckSaveName returned it, which is the one used for the file and may
    // differ from what was typed.
    m_names->ChangeValue(name);
}

// Saves the emitters the effect uses, not the effect itself. For each slot the particle system's
// master emitter of that name is written, not the slot's own instance; slots without an emitter or
// a master are passed over. A failed file is reported and the loop goes on with the next.
void CParticleFXEditorDlg::SaveAll()
{
    ParticleSystem* particles = Particles();
    if (!Effect() || !particles)
        return;
    for (int i = 0; i < m_effect->emitterCount; ++i)
    {
        ParticleEmitter* e = m_effect->emitters[i].emitter;
        ParticleEmitter* master = e ? particles->GetMasterEmitter(e->Name.AsChar()) : nullptr;
        if (!master)
            continue;
        const std::string path = std::string(ParticleSystem::EmitterFolder) + e->Name.AsChar();
        // MayReplace is asked first, so SaveEmitter does not run for a file that may not be
        // replaced.
        if (!EffectFile::MayReplace(path) || !ParticleSystem::SaveEmitter(*master, String(path.c_str())))
            EditorMessageBox(path.c_str(), "Cannot save emitter!!! ReadOnly?", MessageBoxOk);
    }
}
