// The content panes as a user drives them, on real windows (needs a display:
// run under xvfb-run): the Emitter pane's number fields, colour pickers,
// texture browse buttons and Preview box; the ParticleFX pane's Preview
// box, scale trackbar and nudge buttons; Space's restart of the shown
// previews; the surface editor's template menu and "Save material as...";
// the watch sheet's Globals tab. Modal file dialogs and popup menus are
// answered while they are open, the way a user answers them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/combobox.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/propgrid/propgrid.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "Core/Files/GFileManager.h"
#include "Editor/Editor.h"
#include "Editor/EmitterEditorDlg.h"
#include "Editor/ParticleFXEditorDlg.h"
#include "Editor/ParticlePanes.h"
#include "Editor/RangeSlider.h"
#include "Editor/SurfaceEditor.h"
#include "Editor/WatchBar.h"
#include "Entities/ParticleEffect.h"
#include "Platform/Files/PlatformFiles.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/World.h"

#include "EditorPaneSupport.h"

// What the panes send to the application: recorded here.
namespace
{
std::vector<std::string> gOutput, gBoxes;
EditorState gEditor;
} // namespace
void RouteLogText(char const* text) { gOutput.push_back(text ? text : ""); }
int EditorMessageBox(char const* text, char const* caption, unsigned)
{
    gBoxes.push_back(std::string(caption) + ": " + text);
    return 1; // OK
}
EditorState& Editor() { return gEditor; }

namespace
{
// Notes the file dialogs and popup menus that open, so that a test can
// answer them while their modal loop runs.
struct ModalWatch : wxEventFilter
{
    int FilterEvent(wxEvent& e) override
    {
        // A dialog starting up is whole: its type can be asked for.
        if (e.GetEventType() == wxEVT_INIT_DIALOG)
            if (auto* d = dynamic_cast<wxFileDialog*>(e.GetEventObject()))
                fileDialog = d;
        if (e.GetEventType() == wxEVT_MENU_OPEN)
            ++menusOpened;
        return Event_Skip;
    }
    wxFileDialog* fileDialog = nullptr;
    int menusOpened = 0;
};

// Runs `answer` once `ready` holds, polling from the modal loop that the
// caller's action starts; gives up (and says so) after a generous bound.
class Answerer
{
public:
    Answerer(std::function<bool()> ready, std::function<void()> answer)
        : m_ready(std::move(ready)), m_answer(std::move(answer)),
          m_until(std::chrono::steady_clock::now() + std::chrono::seconds(30))
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (m_done)
                return;
            if (m_ready())
            {
                m_done = true;
                m_timer.Stop();
                m_answer();
            }
            else if (std::chrono::steady_clock::now() > m_until)
            {
                m_timer.Stop();
                m_timedOut = true;
            }
        });
        m_timer.Start(20);
    }
    bool Answered() const { return m_done; }
    bool TimedOut() const { return m_timedOut; }

private:
    std::function<bool()> m_ready;
    std::function<void()> m_answer;
    std::chrono::steady_clock::time_point m_until;
    wxTimer m_timer;
    bool m_done = false, m_timedOut = false;
};

// The toolkit, started once for the whole run and shut down at its end.
class ToolkitEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;
};

class ContentPanesTest : public PaneFixture
{
protected:
    friend class ToolkitEnvironment;
    void SetUp() override
    {
        if (!started)
            GTEST_SKIP() << "no display";
        EnterScratch("editor-content-panes");
        GFileManager::SetQuiet(true);
        ASSERT_TRUE(GScript.Init());
        gOutput.clear();
        gBoxes.clear();
        watch.fileDialog = nullptr;
        watch.menusOpened = 0;
        OpenFrame(320);
    }

    void TearDown() override
    {
        if (!started)
            return;
        CloseFrame();
        if (GEngine)
        {
            delete GEngine->world;
            GEngine->world = nullptr;
            delete GEngine->graphics;
            GEngine->graphics = nullptr;
            delete GEngine;
            GEngine = nullptr;
        }
        gPreviewPosition = Vector(-99999, 0, 0);
        GScript.Release();
        GFileManager::SetQuiet(false);
        LeaveScratch();
    }

    // The engine parts the particle panes use: a world, the particle system
    // and an active view whose camera stands at (1, 2, 3) looking along +z.
    void StartEngine()
    {
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        GEngine->world = new World;
        View* view = GEngine->graphics->CreateView();
        GEngine->graphics->SetViewAsActive(view);
        view->camera.SetPosition(Vector(1, 2, 3));
        view->camera.ViewMatrix.SetLookAt(Vector(1, 2, 3), Vector(1, 2, 10), Vector(0, 1, 0));
    }

    // Events as the controls send them when the user works them.
    // The notice a control sends once the user has set it to the value.
    static void Notify(wxWindow* control, wxEventType type, int value)
    {
        wxCommandEvent e(type, control->GetId());
        e.SetEventObject(control);
        e.SetInt(value);
        control->GetEventHandler()->ProcessEvent(e);
    }
    static void Click(wxWindow* pane, int id) { Notify(pane->FindWindow(id), wxEVT_BUTTON, 0); }
    static void Tick(wxCheckBox* box, bool on)
    {
        box->SetValue(on);
        Notify(box, wxEVT_CHECKBOX, on ? 1 : 0);
    }
    static void Choose(wxComboBox* combo, int index)
    {
        combo->SetSelection(index);
        Notify(combo, wxEVT_COMBOBOX, index);
    }
    static void Choose(wxListBox* list, int index)
    {
        list->SetSelection(index);
        Notify(list, wxEVT_LISTBOX, index);
    }
    static void Choose(wxChoice* choice, std::string const& text)
    {
        choice->SetStringSelection(text);
        Notify(choice, wxEVT_CHOICE, choice->GetSelection());
    }
    static void Scroll(wxSlider* slider, int position)
    {
        slider->SetValue(position);
        Notify(slider, wxEVT_SLIDER, position);
    }
    template <class T> static T* Find(wxWindow* pane, int id)
    {
        T* t = dynamic_cast<T*>(pane->FindWindow(id));
        EXPECT_NE(t, nullptr) << "control " << id;
        return t;
    }

    // Runs the action (which opens a file dialog) and answers the dialog
    // with the file, or cancels it when the file is empty.
    void AnswerFileDialog(std::function<void()> const& action, std::filesystem::path const& file)
    {
        watch.fileDialog = nullptr;
        // The dialog takes a path the way a user's choice reaches it: it
        // holds it once its folder has been read.
        bool pathSet = false;
        Answerer answer(
            [&] {
                if (!watch.fileDialog || !watch.fileDialog->IsShown())
                    return false;
                if (file.empty())
                    return true;
                if (!pathSet)
                {
                    watch.fileDialog->SetPath(file.string());
                    pathSet = true;
                }
                return watch.fileDialog->GetPath() == wxString(file.string());
            },
            [&] { watch.fileDialog->EndModal(file.empty() ? wxID_CANCEL : wxID_OK); });
        action();
        EXPECT_TRUE(answer.Answered()) << "no file dialog was shown, or it did not take " << file;
    }

    // The emitter definition the particle tests edit.
    void WriteEmitter(std::string const& name)
    {
        Write("Data/Scripts/Emitters/" + name + ".ini",
              "[General]\nTexture = glow\nType = 1\nBlendMode = 2\nMaxParticles = "
              "8\nSpawnRate = 10\n"
              "[Color]\nMin.X = 1\nMin.Y = 1\nMin.Z = 1\nMax.X = 0\nMax.Y = "
              "0\nMax.Z = 0\n"
              "[SizeLife]\nLifeTimeMin = 1\nLifeTimeMax = 2\n");
        PlatformFlushListingCache();
    }

    static inline bool started = false;
    static inline ModalWatch watch;
};

void ToolkitEnvironment::SetUp()
{
    ContentPanesTest::started = ContentPanesTest::StartToolkit("EditorContentPanesTests");
    if (!ContentPanesTest::started)
        return;
    wxEvtHandler::AddFilter(&ContentPanesTest::watch);
    // A failed toolkit check fails the test instead of opening its box.
    wxSetAssertHandler([](wxString const& file, int line, wxString const&, wxString const& cond, wxString const& msg) {
        ADD_FAILURE() << "toolkit check failed at " << file << ":" << line << ": " << cond << " " << msg;
    });
}

void ToolkitEnvironment::TearDown()
{
    if (!ContentPanesTest::started)
        return;
    wxEvtHandler::RemoveFilter(&ContentPanesTest::watch);
    wxTheApp->OnExit();
    wxEntryCleanup();
    ContentPanesTest::started = false;
}

[[maybe_unused]] ::testing::Environment* const kToolkit = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

// ---------------------------------------------------------------- Emitter pane

class EmitterPaneTest : public ContentPanesTest
{
protected:
    void SetUp() override
    {
        ContentPanesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        StartEngine();
        WriteEmitter("puff");
        auto* host = new CScrolledDialogBar(frame, "Emitter");
        pane = new CEmitterEditorDlg(host->Clip());
        host->SetInnerDialog(pane);
        frame->Show();
        names = Find<wxComboBox>(pane, 1068);
        ASSERT_EQ(names->GetCount(), 1u);
        Choose(names, 0);
        master = GEngine->graphics->particles->GetMasterEmitter("puff.ini");
        ASSERT_NE(master, nullptr);
        // A copy already in the level, made from the same file.
        live = GEngine->graphics->particles->CreateEmitter("puff.ini", false);
        ASSERT_NE(live, nullptr);
        ASSERT_NE(live, master);
    }

    CEmitterEditorDlg* pane = nullptr;
    wxComboBox* names = nullptr;
    ParticleEmitter* master = nullptr;
    ParticleEmitter* live = nullptr;
};

TEST_F(EmitterPaneTest, TextTypedIntoARangeFieldReachesTheDefinitionTheLiveEmitterAndTheSlider)
{
    // "Life Time:": minimum field 1065, slider 1082, over 0..10.
    auto* field = Find<wxTextCtrl>(pane, 1065);
    auto* slider = Find<CRangeSlider>(pane, 1082);
    ASSERT_EQ(master->LifeMin, 1.0f);
    struct Case
    {
        char const* text;
        float stored;    // the life time minimum afterwards
        char const* box; // the prompt shown, or none
    };
    const Case cases[] = {
        {"0.5", 0.5f, nullptr},
        {" \t1.25", 1.25f, nullptr},                           // leading blanks are skipped
        {"abc", 0.0f, nullptr},                                // no number: 0, without a word
        {"1e999", 0.0f, "KilnEditor: Please enter a number."}, // refused, the last value stays
        {"0.75xyz", 0.75f, nullptr},                           // the number that leads counts
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.text);
        gBoxes.clear();
        field->SetValue(c.text);
        EXPECT_FLOAT_EQ(master->LifeMin, c.stored);
        EXPECT_FLOAT_EQ(live->LifeMin, c.stored);
        EXPECT_FLOAT_EQ(float(slider->GetLeft()), c.stored);
        EXPECT_FLOAT_EQ(master->LifeMax, 2.0f);
        EXPECT_EQ(gBoxes, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    }
}

TEST_F(EmitterPaneTest, AWholeNumberFieldRefusesTextItsKindDoesNotTakeWithThePrompt)
{
    struct Case
    {
        int field;
        char const* text;
        char const* box; // the prompt shown, or none (the value is taken)
    };
    const Case cases[] = {
        {1102, "120", nullptr},
        {1102, "abc", "KilnEditor: Please enter a positive integer."},
        {1102, "-3", "KilnEditor: Please enter a positive integer."},
        {1067, "51", nullptr},
        {1067, "300", "KilnEditor: Please enter an integer between 0 and 255."},
        {1094, "-1", "KilnEditor: Please enter an integer between 0 and 255."},
        {1237, "-5", nullptr}, // a tile size of 0 or less becomes 1
        {1237, "5x", "KilnEditor: Please enter an integer."},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.field << " " << c.text);
        const int32_t particles = master->MaxParticles, height = master->TileHeight;
        const float alpha = master->AlphaBirth, fps = master->TexAnimFPS;
        gBoxes.clear();
        Find<wxTextCtrl>(pane, c.field)->SetValue(c.text);
        EXPECT_EQ(gBoxes, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
        if (c.box)
        {
            EXPECT_EQ(master->MaxParticles, particles);
            EXPECT_EQ(master->AlphaBirth, alpha);
            EXPECT_EQ(master->TexAnimFPS, fps);
            EXPECT_EQ(master->TileHeight, height);
        }
    }
    // What was taken reached the live emitter too.
    EXPECT_EQ(live->MaxParticles, 120);
    EXPECT_EQ(Find<wxSlider>(pane, 1073)->GetValue(), 120);
    EXPECT_FLOAT_EQ(live->AlphaBirth, 51 / 255.0f);
    EXPECT_EQ(live->TileHeight, 1);
}

TEST_F(EmitterPaneTest, PickedColoursBecomeTheStartAndEndColourOfEveryEmitterOfTheFile)
{
    struct Case
    {
        int picker;
        wxColour colour;
        bool end;
    };
    const Case cases[] = {{1113, wxColour(255, 0, 51), false}, {1111, wxColour(0, 102, 255), true}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.picker);
        auto* picker = Find<wxColourPickerCtrl>(pane, c.picker);
        picker->SetColour(c.colour);
        wxColourPickerEvent e(picker, c.picker, c.colour);
        picker->GetEventHandler()->ProcessEvent(e);
        for (ParticleEmitter* em : {master, live})
        {
            Vector const& v = c.end ? em->ColorMax : em->ColorMin;
            EXPECT_NEAR(v.x, c.colour.Red() / 255.0f, 1e-6);
            EXPECT_NEAR(v.y, c.colour.Green() / 255.0f, 1e-6);
            EXPECT_NEAR(v.z, c.colour.Blue() / 255.0f, 1e-6);
        }
    }
    // The other end kept its colour from the file until it was picked.
    EXPECT_EQ(master->ColorMin, Vector(1, 0, 0.2f));
}

TEST_F(EmitterPaneTest, TheBrowseButtonsTakeTheChosenFilesNameAndACancelChangesNothing)
{
    Write("Data/Textures/Particles/spark.tga", "t");
    Write("Data/Textures/Particles/ripple.dds", "t");
    struct Case
    {
        int button, field;
        std::string file;
        String ParticleEmitter::*name;
    };
    const Case cases[] = {{1092, 1079, "spark.tga", &ParticleEmitter::TextureName},
                          {1093, 1084, "ripple.dds", &ParticleEmitter::WarpTextureName}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string before = (master->*c.name).AsChar();
        AnswerFileDialog([&] { Click(pane, c.button); }, {});
        EXPECT_EQ(std::string((master->*c.name).AsChar()), before);
        EXPECT_EQ(Find<wxTextCtrl>(pane, c.field)->GetValue(), wxString(before));

        AnswerFileDialog([&] { Click(pane, c.button); }, root / "Data/Textures/Particles" / c.file);
        // The name alone: the texture is looked up under Particles/.
        EXPECT_EQ(std::string((master->*c.name).AsChar()), c.file);
        EXPECT_EQ(std::string((live->*c.name).AsChar()), c.file);
        EXPECT_EQ(Find<wxTextCtrl>(pane, c.field)->GetValue(), wxString(c.file));
    }
}

TEST_F(EmitterPaneTest, ThePreviewBoxShowsThePreviewInFrontOfTheCameraAndRestartsIt)
{
    ParticleEffect* preview = pane->PreviewEffect();
    ASSERT_NE(preview, nullptr);
    // Chosen with the box off: the preview waits, not drawn.
    EXPECT_TRUE(preview->Flags & EntityFlagNoDraw);
    preview->SetPosition(Vector(50, 50, 50));
    preview->alive = 0;
    Tick(Find<wxCheckBox>(pane, 1078), true);
    EXPECT_FALSE(preview->Flags & EntityFlagNoDraw);
    // Seven units along the camera's forward vector.
    const Vector expected = PositionInFrontOfCamera();
    EXPECT_EQ(gPreviewPosition, expected);
    EXPECT_EQ(preview->Position, expected);
    EXPECT_EQ(preview->alive, 1);
    EXPECT_TRUE(pane->PreviewOn());
    Tick(Find<wxCheckBox>(pane, 1078), false);
    EXPECT_TRUE(preview->Flags & EntityFlagNoDraw);
    EXPECT_FALSE(pane->PreviewOn());
}

// ------------------------------------------------------------ ParticleFX pane

class EffectPaneTest : public ContentPanesTest
{
protected:
    void SetUp() override
    {
        ContentPanesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        StartEngine();
        WriteEmitter("puff");
        WriteEmitter("smoke");
        auto* book = new wxAuiNotebook(frame, wxID_ANY);
        effectHost = MakeParticlePane(book, 250);
        emitterHost = MakeParticlePane(book, 249);
        book->AddPage(effectHost, "ParticleFX");
        book->AddPage(emitterHost, "Emitter");
        frame->Show();
        effects = dynamic_cast<CParticleFXEditorDlg*>(effectHost->FindWindow(1119)->GetParent());
        emitters = dynamic_cast<CEmitterEditorDlg*>(emitterHost->FindWindow(1068)->GetParent());
        ASSERT_NE(effects, nullptr);
        ASSERT_NE(emitters, nullptr);
        // Two slots: puff, then smoke (selected).
        auto* available = Find<wxListBox>(effects, 1118);
        ASSERT_EQ(available->GetCount(), 2u);
        for (int i : {0, 1})
        {
            Choose(available, i);
            Click(effects, 1120);
        }
        effect = effects->TestEffect();
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(effect->emitterCount, 2);
        slots = Find<wxListBox>(effects, 1119);
        ASSERT_EQ(slots->GetSelection(), 1);
    }

    wxWindow* effectHost = nullptr;
    wxWindow* emitterHost = nullptr;
    CParticleFXEditorDlg* effects = nullptr;
    CEmitterEditorDlg* emitters = nullptr;
    ParticleEffect* effect = nullptr;
    wxListBox* slots = nullptr;
};

TEST_F(EffectPaneTest, TheNudgeButtonsStepTheSelectedSlotsPositionAndRotationByATenth)
{
    struct Case
    {
        int button, field;
        bool rotation;
        int axis;
        float step;
    };
    const Case cases[] = {
        {1123, 1121, false, 0, -0.1f}, {1124, 1121, false, 0, 0.1f},  {1071, 1060, false, 1, -0.1f},
        {1072, 1060, false, 1, 0.1f},  {1073, 1061, false, 2, -0.1f}, {1125, 1061, false, 2, 0.1f},
        {1074, 1062, true, 0, -0.1f},  {1076, 1062, true, 0, 0.1f},   {1077, 1081, true, 1, -0.1f},
        {1079, 1081, true, 1, 0.1f},   {1080, 1082, true, 2, -0.1f},  {1075, 1082, true, 2, 0.1f},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.button);
        ParticleEffect::EmitterDef& d = effect->emitters[1];
        const float before = (c.rotation ? d.angles : d.offset)[c.axis];
        const Vector otherSlot = effect->emitters[0].offset, otherAngles = effect->emitters[0].angles;
        Click(effects, c.button);
        const float after = (c.rotation ? d.angles : d.offset)[c.axis];
        EXPECT_NEAR(after, before + c.step, 1e-5);
        EXPECT_EQ(Find<wxTextCtrl>(effects, c.field)->GetValue(), wxString(FieldText(after)));
        EXPECT_EQ(effect->emitters[0].offset, otherSlot);
        EXPECT_EQ(effect->emitters[0].angles, otherAngles);
    }
    // The nudged offset places the slot's live emitter.
    ParticleEffect::EmitterDef& d = effect->emitters[1];
    d.offset = Vector(0, 0, 0);
    Click(effects, 1124);
    ASSERT_NE(d.emitter, nullptr);
    EXPECT_NEAR(d.emitter->Origin.x, effect->Position.x + 0.1f, 1e-5);
    EXPECT_NEAR(d.emitter->Origin.y, effect->Position.y, 1e-5);
}

TEST_F(EffectPaneTest, TheScaleTrackbarSetsTheSlotsScaleInTenthsAndTheScaleFieldMovesIt)
{
    auto* track = Find<wxSlider>(effects, 1083);
    auto* field = Find<wxTextCtrl>(effects, 1122);
    Scroll(track, 23);
    EXPECT_NEAR(effect->emitters[1].emitterScale, 2.3f, 1e-5);
    EXPECT_FLOAT_EQ(effect->emitters[0].emitterScale, 1.0f);
    EXPECT_EQ(field->GetValue(), wxString(FieldText(effect->emitters[1].emitterScale)));
    // A typed scale moves the trackbar; beyond its range the trackbar stops
    // at its end and the slot keeps the typed value.
    field->SetValue("1.5");
    EXPECT_EQ(track->GetValue(), 15);
    field->SetValue("7");
    EXPECT_EQ(track->GetValue(), 50);
    EXPECT_FLOAT_EQ(effect->emitters[1].emitterScale, 7.0f);
    // Choosing the other slot shows its scale.
    Choose(slots, 0);
    EXPECT_EQ(track->GetValue(), 10);
    EXPECT_EQ(field->GetValue(), "1");
}

TEST_F(EffectPaneTest, TheSlotFieldsRefuseNonFiniteTextWithThePromptAndKeepTheValue)
{
    struct Case
    {
        int field;
        char const* text;
        bool refused;
    };
    const Case cases[] = {
        {1121, "2.5", false}, {1121, "inf", true},  {1060, "nan", true},  {1061, "-1e60", true},
        {1062, "45", false},  {1081, "-inf", true}, {1082, "1e39", true}, {1122, "infinity", true},
        {1216, "3", false},   {1216, "NAN", true},  {1122, "x", false}, // no number: 0, as the other fields
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.field << " " << c.text);
        const ParticleEffect::EmitterDef before = effect->emitters[1];
        gBoxes.clear();
        Find<wxTextCtrl>(effects, c.field)->SetValue(c.text);
        const ParticleEffect::EmitterDef& d = effect->emitters[1];
        EXPECT_EQ(gBoxes, c.refused ? std::vector<std::string>{"KilnEditor: Please enter a number."}
                                    : std::vector<std::string>{});
        if (c.refused)
        {
            EXPECT_EQ(d.offset, before.offset);
            EXPECT_EQ(d.angles, before.angles);
            EXPECT_EQ(d.emitterScale, before.emitterScale);
            EXPECT_EQ(d.startTime, before.startTime);
        }
        EXPECT_TRUE(std::isfinite(d.offset.x) && std::isfinite(d.offset.y) && std::isfinite(d.offset.z) &&
                    std::isfinite(d.angles.x) && std::isfinite(d.angles.y) && std::isfinite(d.angles.z) &&
                    std::isfinite(d.emitterScale) && std::isfinite(d.startTime));
    }
    EXPECT_FLOAT_EQ(effect->emitters[1].offset.x, 2.5f);
    EXPECT_FLOAT_EQ(effect->emitters[1].angles.x, 45.0f);
    EXPECT_FLOAT_EQ(effect->emitters[1].startTime, 3.0f);
    EXPECT_FLOAT_EQ(effect->emitters[1].emitterScale, 0.0f);
}

TEST_F(EffectPaneTest, ThePreviewBoxShowsOrHidesTheTestEffectAndRestartsIt)
{
    auto* box = Find<wxCheckBox>(effects, 1078);
    EXPECT_TRUE(box->GetValue()); // the first Add turned it on
    effect->alive = 0;
    Tick(box, false);
    EXPECT_TRUE(effect->Flags & EntityFlagNoDraw);
    EXPECT_EQ(effect->alive, 1);
    EXPECT_FALSE(effects->PreviewOn());
    effect->alive = 0;
    Tick(box, true);
    EXPECT_FALSE(effect->Flags & EntityFlagNoDraw);
    EXPECT_EQ(effect->alive, 1);
    EXPECT_TRUE(effects->PreviewOn());
}

TEST_F(EffectPaneTest, SpaceRestartsEachPreviewWhoseBoxIsOnOncePerPress)
{
    // The emitter pane previews puff; its box is off at first.
    Choose(Find<wxComboBox>(emitters, 1068), 0);
    ParticleEffect* preview = emitters->PreviewEffect();
    ASSERT_NE(preview, nullptr);
    // The key goes to a field where Space changes nothing.
    Find<wxTextCtrl>(emitters, 1079)->SetFocus();
    wxUIActionSimulator user;
    // Space pressed or let go, then the editor's idle step with what the
    // keyboard says.
    auto key = [&](bool down) {
        down ? user.KeyDown(WXK_SPACE) : user.KeyUp(WXK_SPACE);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (wxGetKeyState(WXK_SPACE) != down && std::chrono::steady_clock::now() < until)
            loop->DispatchTimeout(10);
        ASSERT_EQ(wxGetKeyState(WXK_SPACE), down) << "the key did not arrive";
        RestartPreviewsOnSpace(wxGetKeyState(WXK_SPACE));
    };
    auto finish = [&] {
        for (ParticleEffect* e : {preview, effect})
            e->alive = 0, e->updateTimer = 0;
    };
    struct Case
    {
        bool emitterBox, effectBox;
    };
    const Case cases[] = {{false, true}, {true, false}, {true, true}, {false, false}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "emitter " << c.emitterBox << " effect " << c.effectBox);
        Tick(Find<wxCheckBox>(emitters, 1078), c.emitterBox);
        Tick(Find<wxCheckBox>(effects, 1078), c.effectBox);
        finish();
        key(true);
        EXPECT_EQ(preview->alive, c.emitterBox ? 1 : 0);
        EXPECT_EQ(preview->updateTimer, c.emitterBox ? 5.0f : 0.0f);
        EXPECT_EQ(effect->alive, c.effectBox ? 1 : 0);
        EXPECT_EQ(effect->updateTimer, c.effectBox ? 5.0f : 0.0f);
        // Held, then let go: no second restart.
        finish();
        key(true);
        key(false);
        EXPECT_EQ(preview->alive, 0);
        EXPECT_EQ(effect->alive, 0);
        // The boxes kept their state: the key reached no control.
        EXPECT_EQ(emitters->PreviewOn(), c.emitterBox);
        EXPECT_EQ(effects->PreviewOn(), c.effectBox);
    }
}

// -------------------------------------------------------------- surface editor

class SurfacePaneTest : public ContentPanesTest
{
protected:
    void SetUp() override
    {
        ContentPanesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Write("Data/Scripts/Materials/Default/Wall.mat", "_Class = NormalMap\nShininess = 12\nTexture = w.tga\n");
        Write("Data/Scripts/Materials/Metal/Steel.mat", "_Class = NormalMap\nShininess = 32\nDoubleSided = true\n");
        Write("Data/Scripts/Materials/Metal/Tin.mat", "_Class = NormalMap\nShininess = 5\n");
        PlatformFlushListingCache();
        GScript.DoFile(GH_SOURCE_DIR "/Data/LScripts/Editor/Surface.lua", true);
        Lua(R"(
Calls = {}
Editor = {SelObj = {}}
Main = {_Class = 'EMesh', _Entity = 7, LitSubMesh = function() end}
EdEntity = {Materials = {['0'] = 'Default/Wall.mat'}}
local apply = CMaterial.ApplyToMesh
function CMaterial:ApplyToMesh(obj, chosen, submesh)
    table.insert(Calls, 'ApplyToMesh ' .. tostring(chosen) .. ' ' .. tostring(submesh))
    if apply then return apply(self, obj, chosen, submesh) end
end
)");
        SurfaceQueries q;
        q.meshSubmeshes = [](int entity, std::vector<std::string>& names) {
            names = {"stone", "wood"};
            return entity == 7;
        };
        pane = new CSurfaceEditorDlg(frame, q);
        frame->Show();
        CSurfaceEditorDlg::Notice(EditorNotice::SelectObject, "Main");
    }
    std::vector<std::string> Entries(int id)
    {
        std::vector<std::string> entries;
        if (auto* c = Find<wxChoice>(pane, id))
            for (unsigned i = 0; i < c->GetCount(); ++i)
                entries.push_back(c->GetString(i).ToStdString());
        return entries;
    }

    CSurfaceEditorDlg* pane = nullptr;
};

TEST_F(SurfacePaneTest, TheTemplateMenuOfASubmeshAppliesTheChosenTemplateToIt)
{
    wxPGProperty* wood = pane->SubmeshGrid()->GetProperty("1");
    ASSERT_NE(wood, nullptr);
    Calls();
    // A right click on the submesh opens the menu of categories; the user
    // goes down to "Metal", into it, down to its second template and takes it.
    Answerer keys([] { return watch.menusOpened > 0; },
                  [] {
                      wxUIActionSimulator user;
                      for (int key : {WXK_DOWN, WXK_DOWN, WXK_RIGHT, WXK_DOWN, WXK_RETURN})
                          user.Char(key);
                  });
    wxPropertyGridEvent click(wxEVT_PG_RIGHT_CLICK, pane->SubmeshGrid()->GetId());
    click.SetEventObject(pane->SubmeshGrid());
    click.SetProperty(wood);
    pane->SubmeshGrid()->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(keys.Answered()) << "the template menu did not open";
    // The chosen template: the material, the combos and the submesh's entry.
    EXPECT_EQ(Eval("SE_CurrentMaterial.Shininess"), "5");
    EXPECT_EQ(Find<wxChoice>(pane, 1254)->GetStringSelection(), "Metal");
    EXPECT_EQ(Find<wxChoice>(pane, 1253)->GetStringSelection(), "Tin");
    EXPECT_EQ(Eval("SE_SubmeshMaterials['1']"), "Metal/Tin.mat");
    const std::vector<std::string> calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ApplyToMesh Metal/Tin 1"), calls.end());
    EXPECT_EQ(pane->SubmeshGrid()->GetProperty("1")->GetValueAsString(), "Metal/Tin.mat");
    EXPECT_EQ(pane->SubmeshGrid()->GetProperty("0")->GetValueAsString(), "Default/Wall.mat");
}

TEST_F(SurfacePaneTest, SaveMaterialAsWritesTheChosenFileAndListsIt)
{
    // The current material is the first template of the first category.
    ASSERT_EQ(Eval("SE_CurrentMaterial.Shininess"), "12");
    Lua("SE_CurrentMaterial.Shininess = 44");
    const std::filesystem::path copper = root / "Data/Scripts/Materials/Metal/Copper.mat";
    AnswerFileDialog([&] { Click(pane, 1260); }, copper);
    EXPECT_EQ(gOutput, (std::vector<std::string>{"Surface Editor: File saved: " + copper.string() + "\n"}));
    EXPECT_NE(Read("Data/Scripts/Materials/Metal/Copper.mat").find("Shininess = 44"), std::string::npos);
    // The combos are read again; the category and template stay.
    EXPECT_EQ(Find<wxChoice>(pane, 1254)->GetStringSelection(), "Default");
    EXPECT_EQ(Find<wxChoice>(pane, 1253)->GetStringSelection(), "Wall");
    Choose(Find<wxChoice>(pane, 1254), "Metal");
    EXPECT_EQ(Entries(1253), (std::vector<std::string>{"Copper", "Steel", "Tin"}));

    // Outside the materials folder: said so, nothing written. Cancelled:
    // nothing said.
    gOutput.clear();
    const std::filesystem::path outside = root / "Data/Elsewhere.mat";
    AnswerFileDialog([&] { Click(pane, 1260); }, outside);
    ASSERT_EQ(gOutput.size(), 1u);
    EXPECT_EQ(gOutput[0].rfind("Surface Editor: Cannot save " + outside.string(), 0), 0u) << gOutput[0];
    EXPECT_FALSE(std::filesystem::exists(outside));
    gOutput.clear();
    AnswerFileDialog([&] { Click(pane, 1260); }, {});
    EXPECT_TRUE(gOutput.empty());
}

// ---------------------------------------------------------------- watch sheet

TEST_F(ContentPanesTest, ChoosingTheGlobalsTabListsTheGlobalsSortedAndReadsThemAgainEachTime)
{
    auto* watchBar = new CWatchBar(frame);
    frame->Show();
    Lua("Zed = 3 Alpha = 'a' Mid = {_Class = 'CThing', _Name = 'Box'} Plain = "
        "{}");
    wxTreeListCtrl* globals = watchBar->Sheet(1);
    auto rows = [&] {
        std::vector<std::string> r;
        for (wxTreeListItem i = globals->GetFirstChild(globals->GetRootItem()); i.IsOk();
             i = globals->GetNextSibling(i))
            r.push_back(globals->GetItemText(i, 0).ToStdString() + " " + globals->GetItemText(i, 1).ToStdString());
        return r;
    };
    EXPECT_TRUE(rows().empty()); // not read before the tab is chosen
    watchBar->SetSelection(1);
    std::vector<std::string> shown = rows();
    const std::vector<std::string> expected = {"Alpha \"a\"", "Mid {CThing-Box}", "Plain {...-...}", "Zed 3.000000"};
    for (std::string const& e : expected)
        EXPECT_NE(std::find(shown.begin(), shown.end(), e), shown.end()) << e;
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << testing::PrintToString(shown);
    // A table's row expands to its fields.
    wxTreeListItem mid = globals->GetFirstChild(globals->GetRootItem());
    while (mid.IsOk() && globals->GetItemText(mid, 0) != "Mid")
        mid = globals->GetNextSibling(mid);
    ASSERT_TRUE(mid.IsOk());
    watchBar->ExpandItem(globals, mid);
    EXPECT_EQ(globals->GetItemText(globals->GetFirstChild(mid), 0), "_Class");

    // Another tab, a change, the Globals tab again: the new values.
    watchBar->SetSelection(0);
    Lua("Zed = 4 Beta = true");
    watchBar->SetSelection(1);
    shown = rows();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Zed 4.000000"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Beta true"), shown.end());
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](std::string const& s) { return s.rfind("Zed ", 0) == 0; }),
              1);
}
} // namespace
