#pragma once

// The ParticleFX pane: composes a particle effect of emitter definitions,
// each with its own offset, rotation, scale and delayed start, shows it as
// the test entity "Effect_TEST" in front of the camera, and writes the
// effect file (".pfx") under "../Data/Scripts/Effects/".

#include <string>

#include "Editor/Dialogs.h"

class wxCheckBox;
class wxComboBox;
class wxListBox;
class wxSlider;
class wxTextCtrl;
class CEmitterEditorDlg;
class ParticleEffect;

class CParticleFXEditorDlg : public CScrolledInnerDlg
{
public:
    explicit CParticleFXEditorDlg(wxWindow* clip);
    ~CParticleFXEditorDlg() override;

    void FillEffectList();
    void FillAvailableEmitters();
    // Selects a name in the list of available emitters.
    void SelectAvailable(std::string const& name);
    void SelectEffect();
    void ShowSlot();
    void Restart();
    void FrontToCam();
    void Add();
    void Del();
    void Save();
    void SaveAll();
    ParticleEffect* TestEffect() { return Effect(); }
    // Before a level is loaded: the test effect leaves the world and the
    // pane forgets it.
    void DeletePreview();
    bool PreviewOn() const { return m_previewOn != 0; }

    CEmitterEditorDlg* emitters = nullptr; // the emitter pane, for "Edit"
    // Shows the emitter pane's page (set by the main frame).
    void (*showEmitterPane)() = nullptr;

private:
    // The test effect, forgotten once the world no longer holds it.
    ParticleEffect* Effect();
    void Build();
    void NewTestEffect(char const* resource);
    void Place();
    void OnSlotEdit(int id);
    void OnNudge(int id);
    void OnScaleTrack();
    void OnEdit();
    int SelectedSlot() const;

    ParticleEffect* m_effect = nullptr;
    int m_effectId = 0;
    std::string m_effectResource;
    int m_previewOn = 0;
    bool m_refreshing = false;
    wxComboBox* m_names = nullptr;
    wxListBox* m_available = nullptr;
    wxListBox* m_slots = nullptr;
    wxCheckBox* m_fixed = nullptr;
    wxCheckBox* m_preview = nullptr;
    wxSlider* m_scale = nullptr;
};
