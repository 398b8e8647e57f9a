#pragma once

// The Emitter pane: picks an emitter definition by file name, shows a live
// preview of it in front of the camera and edits every value of its master
// definition; each change reaches every live emitter made from that file
// at once. "Save" writes the definition back through the engine's writer.

#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "Editor/Dialogs.h"

class wxButton;
class wxCheckBox;
class wxColourPickerCtrl;
class wxComboBox;
class wxSlider;
class wxTextCtrl;
class CRangeSlider;
class CParticleFXEditorDlg;
class ParticleEffect;
class ParticleEmitter;

// The preview position the particle editors share; an x of -99999 means
// that no preview has been placed yet.
extern Vector gPreviewPosition;
// The active camera's position plus 7 times its forward vector.
Vector PositionInFrontOfCamera();
// The effect when the world still holds it under its id with the name and
// resource it was made with, else null: a level load deletes every entity,
// and a new one may take the same slot and even the same memory.
ParticleEffect* StillInWorld(ParticleEffect* effect, int id, char const* name, char const* resource);

class CEmitterEditorDlg : public CScrolledInnerDlg
{
public:
    explicit CEmitterEditorDlg(wxWindow* clip);
    ~CEmitterEditorDlg() override;

    void FillEmitterList();
    void SelectEmitter(bool preview, bool reload);
    void ShowEmitter();
    // Puts the preview back into the world and restarts it.
    void Restart();
    // Selects a name in the emitter combo (the effect pane's "Edit").
    void SelectName(std::string const& name);
    ParticleEffect* PreviewEffect() { return Preview(); }
    // Before a level is loaded: the preview leaves the world and the pane
    // forgets it (the Preview check box stays as the user set it).
    void DeletePreview();
    bool PreviewOn() const { return m_previewOn != 0; }

    CParticleFXEditorDlg* effects = nullptr; // the effect pane, told after a save

    struct RangeRow;
    struct Ctl;

private:
    // The preview effect, forgotten once the world no longer holds it.
    ParticleEffect* Preview();
    void Build();
    void Propagate();
    void OnRangeChanged(wxCommandEvent& event);
    void OnRangeEdit(int row);
    void OnTrackbar(int id);
    void OnEdit(int id);
    void OnCheck(int id);
    void OnType();
    void OnBlend();
    void OnMaterial();
    void OnColour(bool end);
    void OnBrowse(bool warp);
    void OnPreview();
    void OnReload();
    void OnSave();
    void SetTrack(int id, int max, int tick, int pos);
    void SetIntField(int id, long value);
    bool IntField(int id, long& value) const;
    void ShowRanges(bool reorder);

    ParticleEffect* m_preview = nullptr;
    int m_previewId = 0;
    ParticleEmitter* m_emitter = nullptr;
    int m_previewOn = 0;
    bool m_refreshing = false;
    wxComboBox* m_names = nullptr;
    wxComboBox* m_type = nullptr;
    wxComboBox* m_blend = nullptr;
    wxComboBox* m_material = nullptr;
    wxColourPickerCtrl* m_start = nullptr;
    wxColourPickerCtrl* m_end = nullptr;
    wxCheckBox* m_previewBox = nullptr;
    std::vector<CRangeSlider*> m_sliders;   // one a range row
    std::vector<wxTextCtrl*> m_minEdits, m_maxEdits;
};
