#pragma once

// The surface (material) editor: the selected object's submeshes and the
// materials they use, the current material's fields in a property grid
// (each change written back into the material at once), saving materials
// and model parameters, and scrubbing the object's animations.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Editor/Dialogs.h"
#include "Editor/Editor.h"
#include "Editor/SurfaceRules.h"

struct lua_State;
class wxChoice;
class wxComboBox;
class wxMenu;
class wxPropertyGrid;
class wxPGProperty;
class wxSlider;
class wxTextCtrl;

// What the pane asks of the world: the submesh names of an entity's model
// (kind 4) or world mesh (kind 1), and an animation's total time. False
// when the entity is missing or of another kind.
struct SurfaceQueries
{
    std::function<bool(int entity, std::vector<std::string>& names)> modelSubmeshes;
    std::function<bool(int entity, std::vector<std::string>& names)> meshSubmeshes;
    std::function<bool(int entity, std::string const& animation, double& total)> animationTime;
};
// The queries over the running engine's world.
SurfaceQueries EngineSurfaceQueries();


class CSurfaceEditorDlg : public CScrolledInnerDlg
{
public:
    CSurfaceEditorDlg(wxWindow* clip, SurfaceQueries queries);
    ~CSurfaceEditorDlg() override;

    // What EDITOR.OnMsg's "SelectObject" and "DeselectObject" reach (the
    // pane last made).
    static void Notice(EditorNotice notice, std::string const& name);

    void OnObjectSelected(std::string const& name);
    void ResetPane();
    void OnSubMeshSelect();

    wxPropertyGrid* MaterialGrid() const { return materialGrid; }
    wxPropertyGrid* SubmeshGrid() const { return submeshGrid; }
    std::string const& CurrentSubmesh() const { return currentSubmesh; }
    // What the template menu's entry does.
    void ApplyTemplate(std::string const& path);

    std::string materialType = "NormalMap", category = "Default", templateName;

private:
    bool IsObjectSelected();
    bool FillCategories();
    bool FillMaterialTypes();
    bool FillTemplates();
    void SelectTemplate(std::string const& name);
    void SelectCategory(std::string const& name);
    void SelectTypeOf();
    void ShowMaterial();
    void AddMaterialItem(lua_State* L, std::string const& key);
    void ShowSubmeshes(bool fromScratch);
    void AddSubmeshItem(std::string const& caption);
    std::string SubmeshMaterial(std::string const& submesh);
    std::string ObjectClass();
    int ObjectEntity();
    void HighlightSubmesh(wxPGProperty* item);
    void WriteBackMaterialItem(wxPGProperty* item);
    void ShowTemplateMenu();
    void Report(std::string const& text);
    void SaveMaterial();
    void SaveMaterialAs();
    void SaveModelParameters();
    void ApplyToAll();
    void OnAnimation();
    void OnTrackbar();

    SurfaceQueries queries;
    std::string objectName, currentSubmesh;
    std::vector<std::pair<std::string, int>> meshSubmeshes;
    struct MenuEntry
    {
        std::string category, templateName, path;
        int command;
    };
    std::vector<MenuEntry> menuEntries;
    double currentTime = 0, totalTime = 0;

    wxComboBox* animations;
    wxTextCtrl* totalEdit;
    wxTextCtrl* timeEdit;
    wxSlider* trackbar;
    wxChoice* categories;
    wxChoice* templates;
    wxChoice* types;
    wxPropertyGrid* materialGrid;
    wxPropertyGrid* submeshGrid;
};
