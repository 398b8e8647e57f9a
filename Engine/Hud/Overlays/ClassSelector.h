#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Text/String.h"

class Texture;

// The system-mouse state a full-screen overlay keeps while it is shown:
// Show saves the lock state and visibility and unlocks and hides the mouse
// where they were on; Hide centres the mouse when it was locked and puts
// both back to the saved values.
struct OverlayMouse
{
    bool locked = false, visible = false, saved = false;
    void Show();
    void Hide();
};

// One pickable entry of the selector: a class cell or a team panel. The
// layout writes its place (1024 x 768 virtual units) every frame.
class SelectorEntry
{
public:
    SelectorEntry(int id, String const& label, String const& picture);
    virtual ~SelectorEntry();
    SelectorEntry(SelectorEntry const&) = delete;
    SelectorEntry& operator=(SelectorEntry const&) = delete;
    virtual void Render() = 0;

    void SetPosition(int px, int py)
    {
        x = px;
        y = py;
    }
    void SetSize(int w, int h)
    {
        width = w;
        height = h;
    }
    void SetHighlighted(bool on) { highlighted = on; }
    void SetSelected(bool on) { selected = on; }
    int GetId() const { return id; }
    // The point (pixels) inside the cell scaled to the screen, bounds
    // included.
    bool IsUnderMouse(int mx, int my) const;

    int x = 0, y = 0, width = 0, height = 0;
    bool highlighted = false, selected = false;
    int id = 0;
    String label;
    Texture* picture = nullptr; // null when it could not be loaded

protected:
    void DrawLabel();
};

class ClassEntry : public SelectorEntry
{
public:
    using SelectorEntry::SelectorEntry;
    void Render() override;
};

class TeamEntry : public SelectorEntry
{
public:
    using SelectorEntry::SelectorEntry;
    void Render() override;
};

class SelectorLayout
{
public:
    virtual ~SelectorLayout() = default;
    virtual void Arrange(std::vector<std::unique_ptr<SelectorEntry>>& entries) = 0;
    virtual void Draw(float, float) {}
    void SetPosition(int px, int py)
    {
        x = px;
        y = py;
    }
    void SetSize(int w, int h)
    {
        width = w;
        height = h;
    }
    int x = 0, y = 0, width = 0, height = 0;
};

// Three columns of cells (four from the tenth entry on), three rows high.
class ClassGridLayout : public SelectorLayout
{
public:
    void Arrange(std::vector<std::unique_ptr<SelectorEntry>>& entries) override;
};

// Two columns of team panels with "vs" between them.
class TeamVersusLayout : public SelectorLayout
{
public:
    void Arrange(std::vector<std::unique_ptr<SelectorEntry>>& entries) override;
    void Draw(float sx, float sy) override;
};

// The full-screen class or team picker of multiplayer games. The scripts add
// entries (id, label, picture) and read back the id the player clicked.
// While shown it draws its own cursor; the system mouse is unlocked and
// hidden, and given back as it was when the selector closes.
class ClassSelector
{
public:
    ClassSelector();
    virtual ~ClassSelector();
    ClassSelector(ClassSelector const&) = delete;
    ClassSelector& operator=(ClassSelector const&) = delete;

    virtual void Activate(bool show);
    void ShowClassSelector(bool high);
    void ShowTeamSelector();
    void AddClass(int id, String const& label, String const& picture);
    void AddTeam(int id, String const& label, String const& picture);
    void ClearEntries();
    void SetCursorTexture(int hotX, int hotY, String const& name, unsigned flags);
    void ReleaseCursor();
    void Release();
    // A key event (MenuEvent); true when consumed, and only while shown.
    virtual bool SendEvent(int event, int key, void* data);
    virtual void Render();

    int GetSelected() const { return selected; }
    void SetSelected(int id) { selected = id; }
    int EntryCount() const { return int(entries.size()); }
    SelectorEntry* Entry(int i) const { return entries[size_t(i)].get(); }
    SelectorLayout* Layout() const { return layout.get(); }
    Texture* Cursor() const { return cursor; }

    bool Shown = false;
    bool cursorVisible = false;

private:
    int hotX = 0, hotY = 0;
    int selected = -1;
    Texture* cursor = nullptr;
    std::vector<std::unique_ptr<SelectorEntry>> entries;
    std::unique_ptr<SelectorLayout> layout;
    OverlayMouse mouse;
};


// A texture loaded for an overlay (flags | 10): null when the material
// system gives its default texture; released with Unload.
Texture* LoadOverlayTexture(char const* name, unsigned flags);
void UnloadOverlayTexture(Texture*& t);
// The screen's scales: width / 1024 and height / 768 (HUD::ViewSize).
void OverlayScales(float& sx, float& sy);
// The front-end menu manager is open.
bool OverlayMenuOpen();
