/*
 * Builds the emitter pane and ties its controls to one master emitter owned by the particle
 * system. Choosing a name runs SelectEmitter, which puts a preview effect into the world, takes
 * the master emitter and has ShowEmitter copy its values into the controls. Edits travel the other
 * way: a handler writes the master's field, mirrors the value into the partner control (slider or
 * text box) and calls Propagate to bring the other emitters in line. While code moves controls
 * itself, m_refreshing is set so that the resulting events are not taken for the user's edits. The
 * world may drop the preview entity at any time, so it is looked up again through Preview() before
 * use.
 */
#include "Editor/EmitterEditorDlg.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "Editor/EffectFile.h"
#include "Editor/Editor.h"
#include "Editor/EditorText.h"
#include "Editor/MainFrame.h"
#include "Editor/ParticleFXEditorDlg.h"
#include "Editor/ParticlePanes.h"
#include "Editor/RangeSlider.h"
#include "Entities/Entity.h"
#include "Entities/ParticleEffect.h"
#include "Platform/Window/MessageBox.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

// Where the preview effect stands. An x of -99999 marks that no place has been picked yet;
// SelectEmitter then puts in the point in front of the camera, and OnPreview picks a new one.
Vector gPreviewPosition(-99999, 0, 0);

namespace
{
// These four give null when the engine or the part asked for is not there, so callers test one
// result instead of the whole chain.
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }
World* TheWorld() { return GEngine ? GEngine->world : nullptr; }
ParticleSystem* Particles() { return Graphics() ? Graphics()->particles : nullptr; }
MaterialSystem* Materials() { return Graphics() ? Graphics()->materials : nullptr; }

// The control numbers.
enum
{
    // Window numbers, used both to tell events apart and to find controls with FindWindow. A new
    // one must differ from these and from the numbers in kRanges, or a lookup may return the wrong
    // control.
    IdNames = 1068, IdSave = 1069, IdPreview = 1078, IdRestart = 1117, IdReload = 1118,
    IdEvolve = 1098, IdWarp = 1110, IdMaxEdit = 1102, IdMaxTrack = 1073, IdRateEdit = 1060, IdRateTrack = 1076,
    IdImmortal = 1100, IdSoft = 1240, IdRframe = 1241, IdType = 1058, IdBlend = 1103, IdDepth = 1096,
    IdRandomNormal = 1097, IdColorRange = 1115, IdStart = 1113, IdEnd = 1111, IdAlphaInTrack = 1080,
    IdAlphaMidTrack = 1083, IdAlphaOutTrack = 1081, IdAlphaInEdit = 1067, IdAlphaMidEdit = 1071,
    IdAlphaOutEdit = 1066, IdTexture = 1079, IdBrowseTexture = 1092, IdFpsEdit = 1094, IdFpsTrack = 1077,
    IdWarpTex = 1084, IdBrowseWarp = 1093, IdMaterial = 1114, IdTileWidth = 1236, IdTileHeight = 1237,
    IdAtlas = 1238,
};

// Each accessor returns a reference to the low or the high field of a pair, so one function
// pointer in a kRanges row serves for reading, storing and swapping.
float& PosX(ParticleEmitter& e, bool max) { return max ? e.PosMax.x : e.PosMin.x; }
float& PosY(ParticleEmitter& e, bool max) { return max ? e.PosMax.y : e.PosMin.y; }
float& PosZ(ParticleEmitter& e, bool max) { return max ? e.PosMax.z : e.PosMin.z; }
float& VelX(ParticleEmitter& e, bool max) { return max ? e.VelMax.x : e.VelMin.x; }
float& VelY(ParticleEmitter& e, bool max) { return max ? e.VelMax.y : e.VelMin.y; }
float& VelZ(ParticleEmitter& e, bool max) { return max ? e.VelMax.z : e.VelMin.z; }
float& EndX(ParticleEmitter& e, bool max) { return max ? e.VelEndMax.x : e.VelEndMin.x; }
float& EndY(ParticleEmitter& e, bool max) { return max ? e.VelEndMax.y : e.VelEndMin.y; }
float& EndZ(ParticleEmitter& e, bool max) { return max ? e.VelEndMax.z : e.VelEndMin.z; }
float& AccX(ParticleEmitter& e, bool max) { return max ? e.AccelMax.x : e.AccelMin.x; }
float& AccY(ParticleEmitter& e, bool max) { return max ? e.AccelMax.y : e.AccelMin.y; }
float& AccZ(ParticleEmitter& e, bool max) { return max ? e.AccelMax.z : e.AccelMin.z; }
float& Life(ParticleEmitter& e, bool max) { return max ? e.LifeMax : e.LifeMin; }
// Here the pair is not a random range: the low end is where the fade in stops and the high end
// where the fade out starts. Blend below likewise pairs a start with an end.
float& Fade(ParticleEmitter& e, bool max) { return max ? e.FadeOutStart : e.FadeInEnd; }
float& Rot(ParticleEmitter& e, bool max) { return max ? e.RotationMax : e.RotationMin; }
float& Sprite(ParticleEmitter& e, bool max) { return max ? e.SpriteAngleMax : e.SpriteAngleMin; }
float& Blend(ParticleEmitter& e, bool max) { return max ? e.VelBlendEnd : e.VelBlendStart; }
float& Start(ParticleEmitter& e, bool max) { return max ? e.StartSizeMax : e.StartSizeMin; }
float& End(ParticleEmitter& e, bool max) { return max ? e.EndSizeMax : e.EndSizeMin; }
float& Length(ParticleEmitter& e, bool max) { return max ? e.LengthMax : e.LengthMin; }
float& Thick(ParticleEmitter& e, bool max) { return max ? e.ThicknessMax : e.ThicknessMin; }

// How a row's pair is shown: put in order first, or as it stands.
enum Order
{
    // ShowRanges swaps a pair whose min is above its max, and the swap lands in the emitter
    // itself.
    Ordered,
    // A pair such as 5 and -5 is kept and shown in that order.
    AsStored,
};
} // namespace

// One slider with its two text boxes and the emitter fields behind them. The handlers work from
// these rows alone, so a new range needs a row and an accessor but no new handler.
struct CEmitterEditorDlg::RangeRow
{
    char const* label;
    int slider, minEdit, maxEdit;
    float& (*value)(ParticleEmitter&, bool max);
    // The span of the slider only. The text boxes have no bound, so a typed value may lie outside
    // it.
    double lo, hi;
    Order order;
    int group; // 0 Life, 1 Appearance, 2 Transformation, 3 Sparks
};

namespace
{
// The row index is shared with m_sliders, m_minEdits and m_maxEdits. Within a group the rows
// appear in the pane in this order. The three numbers are slider, min box, max box, in that order.
const CEmitterEditorDlg::RangeRow kRanges[] = {
    {"Life Time:", 1082, 1065, 1063, Life, 0, 10, Ordered, 0},
    {"Fade LifeTime %:", 1131, 1072, 1064, Fade, 0, 100, AsStored, 1},
    {"Position X:", 1120, 1122, 1121, PosX, -100, 100, Ordered, 2},
    {"Position Y:", 1123, 1125, 1124, PosY, -100, 100, Ordered, 2},
    {"Position Z:", 1126, 1128, 1127, PosZ, -100, 100, Ordered, 2},
    {"Rotation:", 1148, 1150, 1149, Rot, -100, 100, Ordered, 2},
    {"Sprite Rotation:", 1154, 1156, 1155, Sprite, 0, 360, Ordered, 2},
    {"Velocity Blender:", 1132, 1075, 1074, Blend, 0, 100, AsStored, 2},
    {"Velocity Start X:", 1157, 1159, 1158, VelX, -500, 500, Ordered, 2},
    {"Velocity Start Y:", 1160, 1162, 1161, VelY, -500, 500, Ordered, 2},
    {"Velocity Start Z:", 1163, 1165, 1164, VelZ, -500, 500, Ordered, 2},
    {"Velocity End X: ", 1193, 1195, 1194, EndX, -500, 500, Ordered, 2},
    {"Velocity End Y:", 1196, 1198, 1197, EndY, -500, 500, Ordered, 2},
    {"Velocity End Z:", 1199, 1201, 1200, EndZ, -500, 500, Ordered, 2},
    {"Acceleration X:", 1166, 1168, 1167, AccX, -500, 500, AsStored, 2},
    {"Acceleration Y:", 1169, 1171, 1170, AccY, -500, 500, AsStored, 2},
    {"Acceleration Z:", 1172, 1174, 1173, AccZ, -500, 500, AsStored, 2},
    {"Size Start:", 1101, 1130, 1129, Start, 0, 15, Ordered, 2},
    {"Size End:", 1104, 1106, 1105, End, 0, 15, Ordered, 2},
    {"Length:", 1095, 1099, 1070, Length, 0, 200, Ordered, 3},
    {"Thickness:", 1107, 1109, 1108, Thick, 0, 500, Ordered, 3},
};
constexpr int kRangeCount = int(sizeof kRanges / sizeof kRanges[0]);

// The flag check boxes that map to bits of the flag word.
struct FlagBox
{
    int id;
    char const* label;
    uint32_t bit;
};
// ShowEmitter reads the flag word through this table and OnCheck writes it. Immortal, Soft and
// Rframe are missing because they are fields of their own, not bits.
const FlagBox kFlagBoxes[] = {
    {IdEvolve, "Evolve", EmitterFlagEvolve},
    {IdWarp, "Warp", EmitterFlagWrap},
    {IdDepth, "Depth Test", EmitterFlagDepthTest},
    {IdRandomNormal, "Use Random Normal", EmitterFlagRandomNormal},
    {IdColorRange, "Color Interpolation", EmitterFlagColorRange},
};

// Turns a blend mode into its place in the blend list. The order must match both kBlendModes and
// the texts Build gives the list; -1 for another mode lets ShowEmitter leave the list as it was.
int BlendIndex(int mode)
{
    switch (mode)
    {
    case EmitterBlendFilter: return 0;
    case EmitterBlendAdd: return 1;
    case EmitterBlendTranslucent: return 2;
    case EmitterBlendAlpha: return 3;
    default: return -1;
    }
}
// The way back from list place to mode, used by OnBlend: place 2 gives EmitterBlendTranslucent,
// for which BlendIndex returns 2.
constexpr int kBlendModes[] = {EmitterBlendFilter, EmitterBlendAdd, EmitterBlendTranslucent, EmitterBlendAlpha};

// The prompt for a number field's text that its kind does not take (not a
// whole number, or out of its range), or none: the counts take no negative
// value, the byte fields 0 to 255, the tile fields any whole number.
char const* NumberPrompt(int id, bool read, long v)
{
    // Fields not named here get no prompt even when their text was not read as a number, so the
    // texture names pass through.
    switch (id)
    {
    case IdMaxEdit:
    case IdRateEdit: return read && v >= 0 ? nullptr : "Please enter a positive integer.";
    case IdAlphaInEdit:
    case IdAlphaMidEdit:
    case IdAlphaOutEdit:
    case IdFpsEdit: return read && v >= 0 && v <= 255 ? nullptr : "Please enter an integer between 0 and 255.";
    case IdTileWidth:
    case IdTileHeight:
    case IdAtlas: return read ? nullptr : "Please enter an integer.";
    default: return nullptr;
    }
}

// The range text of every range end: no bound. A number field's text that
// is no number stores 0; non-finite text is refused with a prompt.
constexpr char const* kRangeLabel = "(-inf,inf)";
} // namespace

// Seven units along the camera's forward vector: from (0,0,2) looking along (1,0,0) the result is
// (7,0,2). Without an active view it is the origin.
Vector PositionInFrontOfCamera()
{
    View* view = Graphics() ? Graphics()->GetActiveView() : nullptr;
    if (!view)
        return Vector(0, 0, 0);
    return view->camera.GetPosition() + view->camera.GetForwardVector() * 7.0f;
}

// Tells whether a remembered effect still exists, returning it or null. The world is asked for the
// entity with the remembered id, and the old pointer is only compared with the answer; the
// questions go to the entity the world returned. Name and resource are compared too, because a
// later entity could have been given the same id and address.
ParticleEffect* StillInWorld(ParticleEffect* effect, int id, char const* name, char const* resource)
{
    World* world = TheWorld();
    Entity* held = effect && world && id > 0 ? world->GetEntityByIndex(id) : nullptr;
    if (!held || held != static_cast<Entity*>(effect) || !held->AsParticleFx())
        return nullptr;
    if (held->GetName() != String(name) || held->ResourceName != String(resource))
        return nullptr;
    return effect;
}

// Forgets the preview once the world no longer has it. After a non-null result callers may use
// m_preview directly, and TheWorld() is not null either, since StillInWorld needs it to succeed.
ParticleEffect* CEmitterEditorDlg::Preview()
{
    m_preview = StillInWorld(m_preview, m_previewId, "", "editor");
    return m_preview;
}

// Build must come first: it makes the name list that FillEmitterList fills.
CEmitterEditorDlg::CEmitterEditorDlg(wxWindow* clip) : CScrolledInnerDlg(clip, wxSize(210, 600))
{
    Build();
    FillEmitterList();
}

CEmitterEditorDlg::~CEmitterEditorDlg()
{
    if (Preview())
        TheWorld()->DeleteEntity(m_preview);
    m_preview = nullptr;
}

// Only the preview goes; m_emitter stays, so the controls go on editing the master. With the id at
// 0, Preview() gives null until SelectEmitter makes a new effect.
void CEmitterEditorDlg::DeletePreview()
{
    if (Preview())
        TheWorld()->DeleteEntity(m_preview);
    m_preview = nullptr;
    m_previewId = 0;
}

// Lays the pane out from top to bottom in the order of the calls, then fits its height, sets the
// tile defaults and binds the events. The small helpers create a control and add it to the given
// row, so the order of statements is the order on screen.
void CEmitterEditorDlg::Build()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto row = [&]() {
        auto* s = new wxBoxSizer(wxHORIZONTAL);
        top->Add(s, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2);
        return s;
    };
    auto label = [&](wxSizer* s, char const* text) {
        s->Add(new wxStaticText(this, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
    };
    // A negative width makes the box take the free space of its row, as the two texture names do.
    auto edit = [&](wxSizer* s, int id, int width, long style = 0) {
        auto* t = new wxTextCtrl(this, id, "", wxDefaultPosition, wxSize(width, -1), style);
        s->Add(t, width < 0 ? 1 : 0, wxALIGN_CENTER_VERTICAL);
        return t;
    };
    auto button = [&](wxSizer* s, int id, char const* text) {
        auto* b = new wxButton(this, id, text, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        s->Add(b, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 2);
        return b;
    };
    auto check = [&](wxSizer* s, int id, char const* text) {
        auto* c = new wxCheckBox(this, id, text);
        s->Add(c, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        return c;
    };
    auto track = [&](wxSizer* s, int id, int max) {
        auto* t = new wxSlider(this, id, 0, 0, max, wxDefaultPosition, wxSize(100, -1));
        s->Add(t, 1, wxALIGN_CENTER_VERTICAL);
        return t;
    };
    auto heading = [&](char const* text) {
        top->Add(new wxStaticLine(this), 0, wxEXPAND | wxTOP, 4);
        top->Add(new wxStaticText(this, wxID_ANY, text), 0, wxLEFT | wxTOP, 2);
    };
    // Adds the rows of one group and stores their controls at the row's own index in kRanges, not
    // at a running count, since groups are built at different points.
    auto ranges = [&](int group) {
        for (int i = 0; i < kRangeCount; ++i)
        {
            if (kRanges[i].group != group)
                continue;
            top->Add(new wxStaticText(this, wxID_ANY, kRanges[i].label), 0, wxLEFT | wxTOP, 2);
            wxSizer* s = row();
            m_minEdits[i] = edit(s, kRanges[i].minEdit, 44);
            m_sliders[i] = new CRangeSlider(this, kRanges[i].slider, wxDefaultPosition, wxSize(100, 16));
            s->Add(m_sliders[i], 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 2);
            m_maxEdits[i] = edit(s, kRanges[i].maxEdit, 44);
        }
    };
    // The vectors must have their full size before the first ranges() call writes into them. Each
    // group used in kRanges must also be passed to ranges() below, or its entries stay null and
    // ShowRanges would use them.
    m_sliders.assign(kRangeCount, nullptr);
    m_minEdits.assign(kRangeCount, nullptr);
    m_maxEdits.assign(kRangeCount, nullptr);

    wxSizer* s = row();
    // This box can be typed in, unlike the other lists, because OnSave takes the new file's name
    // from its text. Typing loads nothing; only picking an entry does.
    m_names = new wxComboBox(this, IdNames, "", wxDefaultPosition, wxSize(100, -1), 0, nullptr, wxCB_DROPDOWN);
    s->Add(m_names, 1, wxALIGN_CENTER_VERTICAL);
    button(s, IdSave, "Save");
    s = row();
    m_previewBox = check(s, IdPreview, "Preview Emitter");
    button(s, IdRestart, "Restart");
    button(s, IdReload, "Reload");

    heading("Life");
    s = row();
    check(s, IdEvolve, "Evolve");
    check(s, IdWarp, "Warp");
    s = row();
    label(s, "Max Particles:");
    edit(s, IdMaxEdit, 40);
    track(s, IdMaxTrack, 200);
    s = row();
    label(s, "Spawn rate (per sec):");
    edit(s, IdRateEdit, 40);
    s = row();
    track(s, IdRateTrack, 400);
    ranges(0);
    s = row();
    check(s, IdImmortal, "Immortal");
    // Hidden and disabled, yet it has to exist: ShowEmitter looks it up by number and uses it
    // without a test.
    wxCheckBox* soft = check(s, IdSoft, "Soft");
    soft->Hide();
    soft->Disable();
    check(s, IdRframe, "Rframe");

    heading("Appearance");
    s = row();
    label(s, "Type:");
    // The place in this list plus one is the emitter's Type, so Spark at place 1 is stored as 2.
    // ShowEmitter and OnType both count on this order.
    const wxString types[] = {"Sprite", "Spark", "Beam"};
    m_type = new wxComboBox(this, IdType, "", wxDefaultPosition, wxDefaultSize, 3, types, wxCB_READONLY);
    s->Add(m_type, 1);
    s = row();
    label(s, "Blend Mode:");
    const wxString blends[] = {"Filter", "Add", "Translucent", "Alpha"};
    m_blend = new wxComboBox(this, IdBlend, "", wxDefaultPosition, wxDefaultSize, 4, blends, wxCB_READONLY);
    s->Add(m_blend, 1);
    s = row();
    check(s, IdDepth, "Depth Test");
    check(s, IdRandomNormal, "Use Random Normal");
    s = row();
    check(s, IdColorRange, "Color Interpolation");
    s = row();
    label(s, "Start:");
    m_start = new wxColourPickerCtrl(this, IdStart);
    s->Add(m_start, 0);
    label(s, " End:");
    m_end = new wxColourPickerCtrl(this, IdEnd);
    s->Add(m_end, 0);
    ranges(1);
    top->Add(new wxStaticText(this, wxID_ANY, "Alpha Fade (In/Mid/Out)"), 0, wxLEFT | wxTOP, 2);
    // The two arrays run in step: each slider shares its row with the text box at the same index.
    const int alphaTracks[3] = {IdAlphaInTrack, IdAlphaMidTrack, IdAlphaOutTrack};
    const int alphaEdits[3] = {IdAlphaInEdit, IdAlphaMidEdit, IdAlphaOutEdit};
    for (int i = 0; i < 3; ++i)
    {
        s = row();
        track(s, alphaTracks[i], 255);
        edit(s, alphaEdits[i], 40);
    }
    s = row();
    label(s, "Texture:");
    edit(s, IdTexture, -1, wxTE_READONLY);
    button(s, IdBrowseTexture, "...");
    s = row();
    label(s, "Tex FPS:");
    edit(s, IdFpsEdit, 40);
    track(s, IdFpsTrack, 99);
    s = row();
    label(s, "WarpTx:");
    edit(s, IdWarpTex, -1, wxTE_READONLY);
    button(s, IdBrowseWarp, "...");
    s = row();
    label(s, "Material:");
    const wxString materials[] = {"particle_hard", "particle_soft", "particle_warp"};
    m_material = new wxComboBox(this, IdMaterial, "", wxDefaultPosition, wxDefaultSize, 3, materials, wxCB_READONLY);
    s->Add(m_material, 1);

    heading("Transformation");
    ranges(2);
    heading("Sparks");
    ranges(3);
    heading("Tile");
    s = row();
    label(s, "Width:");
    edit(s, IdTileWidth, 50);
    s = row();
    label(s, "Height:");
    edit(s, IdTileHeight, 50);
    s = row();
    label(s, "AtlasFrames:");
    edit(s, IdAtlas, 50);

    SetSizer(top);
    // The width is fixed at 210 and the height follows the content, so added rows lengthen the
    // pane without a change here.
    const wxSize best = top->GetMinSize();
    SetSize(wxSize(210, best.y + 10));
    Layout();

    SetIntField(IdTileWidth, 1024);
    SetIntField(IdTileHeight, 1024);
    SetIntField(IdAtlas, -1);

    Bind(EVT_RANGE_CHANGED, &CEmitterEditorDlg::OnRangeChanged, this);
    // Command events rise from the child controls to this window, so one binding per kind of event
    // serves the whole pane and the number tells the controls apart. Range boxes go to OnRangeEdit
    // with their row; the name box is left out because its text is no emitter value.
    Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        if (m_refreshing)
            return;
        for (int i = 0; i < kRangeCount; ++i)
            if (e.GetId() == kRanges[i].minEdit || e.GetId() == kRanges[i].maxEdit)
                return OnRangeEdit(i);
        if (e.GetId() != IdNames)
            OnEdit(e.GetId());
    });
    Bind(wxEVT_SLIDER, [this](wxCommandEvent& e) { OnTrackbar(e.GetId()); });
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        // The preview box belongs to the pane, not to the emitter, so it must not reach OnCheck,
        // which writes emitter fields.
        if (e.GetId() == IdPreview)
            OnPreview();
        else
            OnCheck(e.GetId());
    });
    Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
        switch (e.GetId())
        {
        case IdNames:
            SelectEmitter(m_previewOn != 0, false);
            if (Editor().frame)
                Editor().frame->SetFocus();
            break;
        case IdType: OnType(); break;
        case IdBlend: OnBlend(); break;
        case IdMaterial: OnMaterial(); break;
        }
    });
    Bind(wxEVT_COLOURPICKER_CHANGED, [this](wxColourPickerEvent& e) { OnColour(e.GetId() == IdEnd); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        switch (e.GetId())
        {
        case IdSave: OnSave(); break;
        case IdRestart: Restart(); break;
        case IdReload: OnReload(); break;
        case IdBrowseTexture: OnBrowse(false); break;
        case IdBrowseWarp: OnBrowse(true); break;
        }
    });
}

// The entries are used without ".ini": SelectEmitter and OnSave add it themselves. The path is
// relative to the working directory.
void CEmitterEditorDlg::FillEmitterList() { FillWithFileNames(m_names, "../Data/Scripts/Emitters/*.ini"); }

// Picks the entry if the list has it, otherwise just shows the text. SelectEmitter goes by the
// selected entry, so a new file's name must be in the list before this call for it to load.
void CEmitterEditorDlg::SelectName(std::string const& name)
{
    const int at = m_names->FindString(name);
    if (at != wxNOT_FOUND)
        m_names->SetSelection(at);
    else
        m_names->SetValue(name);
}

// Hands the edited master to the particle system so that the emitters made from it follow. Call it
// after the fields are stored; it does nothing while no emitter is chosen.
void CEmitterEditorDlg::Propagate()
{
    if (m_emitter && Particles())
        Particles()->UpdateAllEmittersWithMaster(m_emitter);
}

// Replaces the preview and the master by those of the selected name. The old ones are dropped
// first, so with nothing selected both stay null, and ShowEmitter then leaves the controls as they
// were. The master is fetched even if no preview entity could be made, so editing works without
// one.
void CEmitterEditorDlg::SelectEmitter(bool preview, bool reload)
{
    World* world = TheWorld();
    ParticleSystem* particles = Particles();
    if (Preview())
        world->DeleteEntity(m_preview);
    m_preview = nullptr;
    m_emitter = nullptr;
    const int selected = m_names->GetSelection();
    if (selected != wxNOT_FOUND && world && particles)
    {
        const std::string name = m_names->GetString(selected).ToStdString() + ".ini";
        Entity* entity = world->CreateEntity(EntityKindParticleEffect, "editor", "", 1.0f, false, -1);
        m_preview = entity ? entity->AsParticleFx() : nullptr;
        // Kept beside the pointer because StillInWorld finds the entity by this id.
        m_previewId = m_preview ? m_preview->Id : 0;
        if (m_preview)
        {
            m_preview->AddEmitter(particles->CreateEmitter(name.c_str(), reload));
            m_preview->immortal = 1;
            m_preview->Flags &= ~EntityFlagRunTime;
            // The exact comparison works because -99999 has an exact float value. A place already
            // picked is used again, so changing emitters does not move the preview.
            if (gPreviewPosition.x == -99999.0f)
                gPreviewPosition = PositionInFrontOfCamera();
            m_preview->SetPosition(gPreviewPosition);
            world->AddEntity(m_preview);
            if (preview)
            {
                m_preview->Restart();
                m_preview->EnableDraw(true);
            }
            else
                m_preview->EnableDraw(false);
        }
        // Fetched after CreateEmitter has dealt with the name and the reload, so that the pane
        // edits the master as it stands after them.
        m_emitter = particles->GetMasterEmitter(name.c_str());
    }
    ShowEmitter();
}

void CEmitterEditorDlg::SetTrack(int id, int max, int tick, int pos)
{
    if (auto* t = dynamic_cast<wxSlider*>(FindWindow(id)))
    {
        // The range is set before the position, since a slider holds its position within the range
        // it has at that moment.
        t->SetRange(0, max);
        t->SetTickFreq(tick);
        t->SetValue(pos);
    }
}

void CEmitterEditorDlg::SetIntField(int id, long value)
{
    if (auto* t = dynamic_cast<wxTextCtrl*>(FindWindow(id)))
        t->ChangeValue(wxString::Format("%ld", value));
}

// Reads a whole decimal number and leaves value untouched on failure. Blanks around the number are
// allowed: " 12 " gives 12, while "12x", "1.5" and an empty field are refused.
bool CEmitterEditorDlg::IntField(int id, long& value) const
{
    auto* t = dynamic_cast<wxTextCtrl*>(FindWindow(id));
    if (!t)
        return false;
    const std::string text = t->GetValue().ToStdString();
    char* end = nullptr;
    // strtol sets errno only on overflow and does not clear it, so an old ERANGE would otherwise
    // refuse a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Text that is no whole number (or too large) is not taken.
    if (end == text.c_str() || errno == ERANGE)
        return false;
    for (; *end; ++end)
        if (*end != ' ' && *end != '\t')
            return false;
    value = v;
    return true;
}

// Needs a chosen emitter. With reorder set, a Life Time pair of 5 and 2 becomes 2 and 5, while an
// acceleration pair of 5 and 2 stays.
void CEmitterEditorDlg::ShowRanges(bool reorder)
{
    for (int i = 0; i < kRangeCount; ++i)
    {
        // References into the emitter, not copies: the swap below changes the stored values.
        float& lo = kRanges[i].value(*m_emitter, false);
        float& hi = kRanges[i].value(*m_emitter, true);
        if (reorder && kRanges[i].order == Ordered && lo > hi)
            std::swap(lo, hi);
        m_sliders[i]->SetMinMax(kRanges[i].lo, kRanges[i].hi);
        m_sliders[i]->SetRange(lo, hi);
        m_minEdits[i]->ChangeValue(FieldText(lo));
        m_maxEdits[i]->ChangeValue(FieldText(hi));
    }
}

// Copies the master into the controls with m_refreshing set throughout, so that nothing shown
// comes back as an edit. Apart from the pairs that ShowRanges puts in order, the emitter is not
// changed.
void CEmitterEditorDlg::ShowEmitter()
{
    if (!m_emitter)
        return;
    m_refreshing = true;
    ParticleEmitter& e = *m_emitter;
    for (FlagBox const& f : kFlagBoxes)
        if (auto* c = dynamic_cast<wxCheckBox*>(FindWindow(f.id)))
            c->SetValue((e.Flags & f.bit) != 0);
    dynamic_cast<wxCheckBox*>(FindWindow(IdImmortal))->SetValue(e.Immortal != 0);
    dynamic_cast<wxCheckBox*>(FindWindow(IdRframe))->SetValue(e.RandomFrame != 0);
    dynamic_cast<wxCheckBox*>(FindWindow(IdSoft))->SetValue(e.Soft != 0);
    SetTrack(IdMaxTrack, 200, 10, e.MaxParticles);
    SetIntField(IdMaxEdit, e.MaxParticles);
    // An interval of 0.25 shows as 4 a second, an infinite one as 0. The slider stops at 400 while
    // the text box shows the full rate.
    const unsigned rate = EffectFile::SpawnRate(e.SpawnInterval);
    SetTrack(IdRateTrack, 400, 10, int(std::min(rate, 400u)));
    SetIntField(IdRateEdit, long(rate));
    // A type outside 1 to 3 has no entry, so the list keeps what it showed before.
    if (e.Type >= 1 && e.Type <= 3)
        m_type->SetSelection(e.Type - 1);
    if (BlendIndex(e.BlendMode) >= 0)
        m_blend->SetSelection(BlendIndex(e.BlendMode));
    // Without a material name the first entry is shown; a name that is not in the list clears the
    // selection.
    if (e.MaterialName.Len() > 0)
        m_material->SetSelection(m_material->FindString(e.MaterialName.AsChar()));
    else
        m_material->SetSelection(0);
    auto colour = [](Vector const& c) {
        // Limits a colour part to 0..1 before scaling, so that the conversion cannot leave the
        // byte's range: 0.5 gives 127, 1.7 gives 255, and a negative or NaN value gives 0.
        auto byte = [](float v) { return (unsigned char)(v > 0 ? (v >= 1 ? 255 : int(v * 255)) : 0); };
        return wxColour(byte(c.x), byte(c.y), byte(c.z));
    };
    m_start->SetColour(colour(e.ColorMin));
    m_end->SetColour(colour(e.ColorMax));
    const unsigned in = EffectFile::AlphaByte(e.AlphaBirth), out = EffectFile::AlphaByte(e.AlphaDeath),
                   mid = EffectFile::AlphaByte(e.AlphaMid);
    SetTrack(IdAlphaInTrack, 255, 10, int(in));
    SetTrack(IdAlphaOutTrack, 255, 10, int(out));
    SetTrack(IdAlphaMidTrack, 255, 10, int(mid));
    SetIntField(IdAlphaInEdit, in);
    SetIntField(IdAlphaOutEdit, out);
    SetIntField(IdAlphaMidEdit, mid);
    dynamic_cast<wxTextCtrl*>(FindWindow(IdTexture))->ChangeValue(e.TextureName.AsChar());
    dynamic_cast<wxTextCtrl*>(FindWindow(IdWarpTex))->ChangeValue(e.WarpTextureName.AsChar());
    const int fps = std::isfinite(e.TexAnimFPS) ? int((unsigned char)(long long)e.TexAnimFPS) : 0;
    SetTrack(IdFpsTrack, 99, 5, fps);
    SetIntField(IdFpsEdit, fps);
    SetIntField(IdAtlas, e.AtlasFrames);
    SetIntField(IdTileWidth, e.TileWidth);
    SetIntField(IdTileHeight, e.TileHeight);
    ShowRanges(true);
    m_refreshing = false;
}

// Starts the preview afresh and then propagates. Without a preview it returns before Propagate, so
// callers that have changed a field still call Propagate themselves.
void CEmitterEditorDlg::Restart()
{
    if (!Preview())
        return;
    if (TheWorld())
        TheWorld()->AddEntity(m_preview);
    m_preview->Restart();
    Propagate();
}

// Stores a moved slider's pair and shows it in the two boxes. The row is found by the control that
// sent the event, and SliderPair turns the two handles into (min, max), also when the slider is
// inverted.
void CEmitterEditorDlg::OnRangeChanged(wxCommandEvent& event)
{
    if (!m_emitter || m_refreshing)
        return;
    for (int i = 0; i < kRangeCount; ++i)
    {
        if (event.GetEventObject() != m_sliders[i])
            continue;
        CRangeSlider* s = m_sliders[i];
        float lo = 0, hi = 0;
        EffectFile::SliderPair(s->IsInverted(), s->GetLeft(), s->GetRight(), lo, hi);
        kRanges[i].value(*m_emitter, false) = lo;
        kRanges[i].value(*m_emitter, true) = hi;
        m_refreshing = true;
        m_minEdits[i]->ChangeValue(FieldText(lo));
        m_maxEdits[i]->ChangeValue(FieldText(hi));
        m_refreshing = false;
        Propagate();
        return;
    }
}

// Both boxes are read before anything is stored, so a refusal of either leaves the old pair whole.
// The pair is stored as typed: 5 and 2 stay so until ShowEmitter next puts the ordered rows right.
void CEmitterEditorDlg::OnRangeEdit(int i)
{
    if (!m_emitter)
        return;
    float lo = 0, hi = 0;
    if (!FloatInRange(m_minEdits[i], lo, kRangeLabel) || !FloatInRange(m_maxEdits[i], hi, kRangeLabel))
        return;
    // Keeps OnRangeChanged from answering the slider's move and storing the pair a second time.
    m_refreshing = true;
    m_sliders[i]->SetRange(lo, hi);
    m_refreshing = false;
    kRanges[i].value(*m_emitter, false) = lo;
    kRanges[i].value(*m_emitter, true) = hi;
    Propagate();
}

// Stores the slider's position in its field and shows it in the matching text box. Spawn rate and
// alpha are converted on the way: a rate of 4 is stored as an interval of 0.25, an alpha of 51 as
// 0.2.
void CEmitterEditorDlg::OnTrackbar(int id)
{
    if (!m_emitter)
        return;
    ParticleEmitter& e = *m_emitter;
    const int pos = dynamic_cast<wxSlider*>(FindWindow(id))->GetValue();
    m_refreshing = true;
    switch (id)
    {
    case IdMaxTrack:
        e.MaxParticles = pos;
        SetIntField(IdMaxEdit, pos);
        break;
    case IdRateTrack:
        e.SpawnInterval = EffectFile::SpawnInterval(unsigned(pos));
        SetIntField(IdRateEdit, pos);
        break;
    case IdAlphaInTrack:
        e.AlphaBirth = pos / 255.0f;
        SetIntField(IdAlphaInEdit, pos);
        break;
    case IdAlphaOutTrack:
        e.AlphaDeath = pos / 255.0f;
        SetIntField(IdAlphaOutEdit, pos);
        break;
    case IdAlphaMidTrack:
        e.AlphaMid = pos / 255.0f;
        SetIntField(IdAlphaMidEdit, pos);
        break;
    case IdFpsTrack:
        e.TexAnimFPS = float(pos);
        SetIntField(IdFpsEdit, pos);
        break;
    }
    m_refreshing = false;
    Propagate();
}

// Takes a typed number into the emitter and moves the matching slider. Refused text returns before
// the switch, so neither the emitter nor the slider changes.
void CEmitterEditorDlg::OnEdit(int id)
{
    if (!m_emitter)
        return;
    ParticleEmitter& e = *m_emitter;
    long v = 0;
    const bool read = IntField(id, v);
    // Text the field's kind does not take is refused with the prompt, and
    // the value stays.
    if (char const* prompt = NumberPrompt(id, read, v))
    {
        wxWindow* field = FindWindow(id);
        if (field && field->IsShown() && field->IsEnabled())
        {
            EditorMessageBox(prompt, "KilnEditor", MessageBoxOk | MessageBoxIconWarning);
            // Back to the field; one that has the keys keeps its text
            // unselected, so that typing goes on ("-" before "-5").
            if (FindFocus() != field)
                field->SetFocus();
        }
        return;
    }
    switch (id)
    {
    case IdMaxEdit:
        // Limited to what 32 bits hold, as a long may be wider. The slider ends at 200, so a typed
        // 500 is stored as 500 with the slider at its end.
        e.MaxParticles = int32_t(std::min(v, 0x7fffffffL));
        SetTrack(IdMaxTrack, 200, 10, int(std::min(v, 200L)));
        break;
    case IdRateEdit:
        // A rate of 0 is accepted and becomes an infinite interval. Rates above 400 are stored in
        // full although the slider stops there.
        e.SpawnInterval = EffectFile::SpawnInterval(unsigned(std::min(v, 0x7fffffffL)));
        SetTrack(IdRateTrack, 400, 10, int(std::min(v, 400L)));
        break;
    case IdAlphaInEdit:
    case IdAlphaMidEdit:
    case IdAlphaOutEdit:
        (id == IdAlphaInEdit ? e.AlphaBirth : id == IdAlphaMidEdit ? e.AlphaMid : e.AlphaDeath) = v / 255.0f;
        SetTrack(id == IdAlphaInEdit ? IdAlphaInTrack : id == IdAlphaMidEdit ? IdAlphaMidTrack : IdAlphaOutTrack, 255,
                 10, int(v));
        break;
    case IdFpsEdit:
        e.TexAnimFPS = float(v);
        SetTrack(IdFpsTrack, 99, 5, int(v));
        break;
    case IdTileWidth:
        // The limit only keeps the conversion to int in range. Raising -5 to -1 loses nothing, as
        // TileSize turns both into 1.
        e.TileWidth = EffectFile::TileSize(int(std::clamp(v, -1L, 0x7fffffffL)));
        break;
    case IdTileHeight:
        e.TileHeight = EffectFile::TileSize(int(std::clamp(v, -1L, 0x7fffffffL)));
        break;
    case IdAtlas:
        // Negative values are kept here, unlike the tile sizes: -1 is what Build puts into this
        // field at first.
        e.AtlasFrames = int32_t(std::clamp(v, -0x7fffffffL, 0x7fffffffL));
        break;
    case IdTexture:
    case IdWarpTex:
        Restart();
        break;
    default:
        return;
    }
    Propagate();
}

// Sets or clears the box's bit if it is in kFlagBoxes, otherwise writes the field that belongs to
// the box.
void CEmitterEditorDlg::OnCheck(int id)
{
    if (!m_emitter)
        return;
    ParticleEmitter& e = *m_emitter;
    const bool on = dynamic_cast<wxCheckBox*>(FindWindow(id))->GetValue();
    for (FlagBox const& f : kFlagBoxes)
        if (f.id == id)
        {
            e.Flags = on ? (e.Flags | f.bit) : (e.Flags & ~f.bit);
            // These two restart the running preview at once; the other flag boxes only reach it
            // through Propagate.
            if ((id == IdEvolve || id == IdWarp) && Preview())
                m_preview->Restart();
        }
    if (id == IdImmortal)
    {
        e.Immortal = on ? 1 : 0;
        Restart();
    }
    else if (id == IdSoft)
    {
        e.Soft = on ? 1 : 0;
        // The shaders are rebuilt after the new value is stored, as OnBlend and OnMaterial also
        // do, so that the rebuild sees it.
        e.RebuildShaders();
    }
    else if (id == IdRframe)
        e.RandomFrame = on ? 1 : 0;
    Propagate();
}

void CEmitterEditorDlg::OnType()
{
    if (!m_emitter || m_type->GetSelection() == wxNOT_FOUND)
        return;
    m_emitter->Type = m_type->GetSelection() + 1;
    Propagate();
}

void CEmitterEditorDlg::OnBlend()
{
    if (!m_emitter || m_blend->GetSelection() == wxNOT_FOUND)
        return;
    m_emitter->BlendMode = kBlendModes[m_blend->GetSelection()];
    m_emitter->RebuildShaders();
    Propagate();
}

// Stores the name and the material found for it, then rebuilds the shaders. Without a material
// system only the names are stored and the old material pointer stays.
void CEmitterEditorDlg::OnMaterial()
{
    if (!m_emitter || m_material->GetSelection() == wxNOT_FOUND)
        return;
    ParticleEmitter& e = *m_emitter;
    const std::string text = m_material->GetStringSelection().ToStdString();
    MaterialSystem* materials = Materials();
    if (text.empty() || text == "none")
    {
        e.MaterialName = "";
        e.Mat = nullptr;
    }
    else
    {
        // The warp material needs a warp texture, so an emitter without one is given "warp"; one
        // already chosen is kept.
        if (text == "particle_warp" && e.WarpTextureName.Len() == 0)
        {
            e.WarpTextureName = "warp";
            if (materials)
                e.WarpTex = materials->CreateTexture("warp", 0, 0, false);
            dynamic_cast<wxTextCtrl*>(FindWindow(IdWarpTex))->ChangeValue("warp");
        }
        e.MaterialName = text.c_str();
        if (materials)
            e.Mat = materials->FindMaterial(e.MaterialName.AsChar());
        e.RebuildShaders();
    }
    Propagate();
}

// Each colour byte is divided by 255 into 0..1, the reverse of what ShowEmitter does: a red of 51
// is stored as 0.2.
void CEmitterEditorDlg::OnColour(bool end)
{
    if (!m_emitter)
        return;
    const wxColour c = (end ? m_end : m_start)->GetColour();
    (end ? m_emitter->ColorMax : m_emitter->ColorMin) = Vector(c.Red() / 255.0f, c.Green() / 255.0f, c.Blue() / 255.0f);
    Propagate();
}

void CEmitterEditorDlg::OnBrowse(bool warp)
{
    if (!m_emitter)
        return;
    wxFileDialog dialog(this, "Open", "../Data/Textures/Particles", "*.*", "Textures (*.*)|*.*",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    const int answer = dialog.ShowModal();
    // Done for either answer, since the modal dialog has held up this handler for as long as it
    // was open.
    if (GEngine)
        GEngine->ResetTimer();
    if (answer == wxID_OK)
    {
        // Only the name and extension are kept: the texture is looked up
        // under Particles/.
        const std::string file = wxFileName(dialog.GetPath()).GetFullName().ToStdString();
        dynamic_cast<wxTextCtrl*>(FindWindow(warp ? IdWarpTex : IdTexture))->ChangeValue(file);
        Texture* texture =
            Materials() ? Materials()->CreateTexture(("Particles//" + file).c_str(), 0, 0, false) : nullptr;
        if (warp)
        {
            m_emitter->WarpTextureName = file.c_str();
            m_emitter->WarpTex = texture;
        }
        else
        {
            m_emitter->TextureName = file.c_str();
            m_emitter->Tex = texture;
        }
        // The master is restarted first, then the preview. On a cancelled dialog neither happens
        // and the Propagate below passes on unchanged values.
        m_emitter->Restart();
        Restart();
    }
    Propagate();
}

void CEmitterEditorDlg::OnPreview()
{
    // Stored before the preview is looked for, so a box ticked with no emitter chosen still counts
    // when SelectEmitter next runs.
    m_previewOn = m_previewBox->GetValue() ? 1 : 0;
    if (!Preview())
        return;
    m_preview->EnableDraw(m_previewOn != 0);
    // Either change of the box brings the preview to where the camera looks now, and later
    // previews start from there too.
    gPreviewPosition = PositionInFrontOfCamera();
    m_preview->SetPosition(gPreviewPosition);
    Restart();
}

// SelectEmitter makes a new preview entity here, so Preview() is asked afterwards and no earlier
// pointer is used.
void CEmitterEditorDlg::OnReload()
{
    SelectEmitter(m_previewOn != 0, true);
    Propagate();
    if (Preview())
        m_preview->Restart();
}

// Writes the master under the typed name, then loads it back from there. A refused name or a
// failed write ends with a message before the lists or the selection are touched.
void CEmitterEditorDlg::OnSave()
{
    if (!m_emitter)
        return;
    const std::string name = EffectFile::CheckSaveName(m_names->GetValue().ToStdString());
    if (name.empty())
    {
        EditorMessageBox("Invalid file name!!!", "KilnEditor", MessageBoxOk);
        return;
    }
    const std::string path = std::string(ParticleSystem::EmitterFolder) + name + ".ini";
    // MayReplace is asked first, and on false SaveEmitter is not called at all.
    if (!EffectFile::MayReplace(path) || !ParticleSystem::SaveEmitter(*m_emitter, String(path.c_str())))
    {
        EditorMessageBox("Cannot save emitter!!! ReadOnly?", "KilnEditor", MessageBoxOk);
        return;
    }
    RouteLogText(("INFO: emitter saved to " + path + "\n").c_str());
    // The order matters: the refilled list holds the new name, SelectName can then select it, and
    // SelectEmitter loads the selected entry.
    FillEmitterList();
    SelectName(name);
    SelectEmitter(m_previewOn != 0, true);
    // The effect editor may not be there; if it is, its own list of emitters takes in the new name
    // as well.
    if (effects)
    {
        effects->FillAvailableEmitters();
        effects->SelectAvailable(name);
    }
    // Tested again because SelectEmitter has replaced m_emitter since the check at the top, and
    // may have left it null.
    if (m_emitter)
        m_emitter->RebuildShaders();
}
