/*
 * Runs a full-screen picker whose entries are placed by a layout in 1024 x 768 virtual units,
 * scaled to the view and picked with the mouse. Render arranges, highlights and draws in a fixed
 * order, and the highlight flags it leaves behind are what SendEvent reads to choose the selected
 * id. Activate switches the picker on and off together with its cursor texture and the saved mouse
 * state; the two Show methods call it and then put in a fresh layout.
 */
#include "Hud/Overlays/ClassSelector.h"

#include "Hud/HUD.h"
#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
HUD* Hud() { return GEngine && GEngine->graphics ? GEngine->graphics->hud : nullptr; }
MaterialSystem* Materials() { return GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr; }
InputSystem* Input() { return GEngine ? GEngine->input : nullptr; }
char const* C(String const& s) { return s.AsChar() ? s.AsChar() : ""; }
} // namespace

// ---------------------------------------------------------------- shared overlay helpers

Texture* LoadOverlayTexture(char const* name, unsigned flags)
{
    MaterialSystem* m = Materials();
    if (!m || !name || !*name)
        return nullptr;
    Texture* t = m->CreateTexture(name, flags | 10, 0, false);
    // The default texture is given back and reported as null, so callers need only test the
    // pointer to fall back to a label or to no cursor.
    if (t && t == m->GetBuiltinTexture(MaterialSystem::BuiltinNoTex))
    {
        m->ReleaseTexture(t, false);
        return nullptr;
    }
    return t;
}

void UnloadOverlayTexture(Texture*& t)
{
    if (t)
        if (MaterialSystem* m = Materials())
            m->ReleaseTexture(t, false);
    // Cleared even when the material system is gone, so a second unload does nothing.
    t = nullptr;
}

void OverlayScales(float& sx, float& sy)
{
    float w, h;
    HUD::ViewSize(w, h);
    sx = w / 1024.0f;
    sy = h / 768.0f;
}

bool OverlayMenuOpen() { return GEngine && GEngine->graphics && GEngine->graphics->menu && GEngine->graphics->menu->Active; }

void OverlayMouse::Show()
{
    InputSystem* in = Input();
    if (!in)
        return;
    // Must not run twice in a row: the second call would save the state the first one had already
    // changed. Activate ensures this by returning when the state asked for is already set.
    locked = in->IsMouseLocked();
    if (locked)
        in->LockMouse(false);
    visible = in->IsMouseVisible();
    if (visible)
        in->ShowMouse(false);
    saved = true;
}

void OverlayMouse::Hide()
{
    InputSystem* in = Input();
    // Without an earlier Show there is no state to give back.
    if (!in || !saved)
        return;
    if (locked)
        in->CenterMouse();
    if (in->IsMouseLocked() != locked)
    {
        in->LockMouse(locked);
        // Reads back what the input system really did, which may differ from what was asked.
        locked = in->IsMouseLocked();
    }
    if (in->IsMouseVisible() != visible)
    {
        in->ShowMouse(visible);
        visible = in->IsMouseVisible();
    }
}

// ---------------------------------------------------------------- entries

SelectorEntry::SelectorEntry(int entryId, String const& text, String const& pictureName)
    : id(entryId), label(text), picture(LoadOverlayTexture(C(pictureName), 0))
{
}

SelectorEntry::~SelectorEntry() { UnloadOverlayTexture(picture); }

bool SelectorEntry::IsUnderMouse(int mx, int my) const
{
    float sx, sy;
    OverlayScales(sx, sy);
    // With a view 1920 wide, sx is 1.875, so a cell at x 90 and 274 wide takes mouse positions
    // from 168.75 to 682.5.
    return float(mx) >= float(x) * sx && float(mx) <= float(x + width) * sx && float(my) >= float(y) * sy &&
           float(my) <= float(y + height) * sy;
}

void SelectorEntry::DrawLabel()
{
    HUD* hud = Hud();
    if (!hud || label.Len() == 0)
        return;
    float sx, sy;
    OverlayScales(sx, sy);
    hud->SetFont("timesbd", 22);
    const int w = hud->GetTextWidth(C(label));
    // The centre is in virtual units and gets scaled, while the text width is already in pixels
    // and is only halved.
    hud->Print(int(float(width / 2 + x) * sx - float(w / 2)), int(float(y + 25) * sy), C(label), 0xFFFFBA7A, false,
               1.0f, 800, 600);
}

void ClassEntry::Render()
{
    HUD* hud = Hud();
    if (!hud)
        return;
    float sx, sy;
    OverlayScales(sx, sy);
    // Being under the mouse wins over being selected. With a picture the background is drawn only
    // for the highlight, so the selected colour shows only on entries without one.
    const uint32_t bg = highlighted ? 0x99201000u : selected ? 0x99373737u : 0x993C1E00u;
    const float px = float(x) * sx, py = float(y) * sy, pw = float(width) * sx, ph = float(height) * sy;
    if (picture)
    {
        if (highlighted)
            hud->DrawQuad(nullptr, px, py, pw, ph, bg);
        hud->DrawQuad(picture, px, py, pw, ph, 0xFFFFFFFF);
    }
    else
    {
        hud->DrawQuad(nullptr, px, py, pw, ph, bg);
        DrawLabel();
    }
}

void TeamEntry::Render()
{
    HUD* hud = Hud();
    if (!hud)
        return;
    float sx, sy;
    OverlayScales(sx, sy);
    const float px = float(x) * sx, py = float(y) * sy, pw = float(width) * sx, ph = float(height) * sy;
    if (picture)
    {
        if (highlighted)
        {
            hud->DrawQuad(nullptr, px, py, pw, ph, 0x64201000);
            // DrawRect takes two corners, unlike DrawQuad, which takes a corner and a size.
            hud->DrawRect(px, py, px + pw, py + ph, 0x99C3C3C3);
        }
        hud->DrawQuad(picture, px, py, pw, ph, 0xFFFFFFFF);
    }
    else
        DrawLabel();
}

// ---------------------------------------------------------------- layouts

void ClassGridLayout::Arrange(std::vector<std::unique_ptr<SelectorEntry>>& entries)
{
    const int n = int(entries.size());
    // In the 864 x 608 area of ShowClassSelector, six entries get 3 columns of (864 - 40) / 3 =
    // 274 units, and ten get 4 columns of 203. The height is 192 in both cases because it is
    // shared out over three rows, so twelve entries fill the grid.
    const int c = n < 10 ? 3 : 4;
    const int cw = (width - 10 * c - 10) / c;
    const int ch = (height - 30) / 3;
    for (int k = 0; k < n; ++k)
    {
        entries[size_t(k)]->SetPosition(x + 10 + (k % c) * (cw + 10), y + 10 + (k / c) * (ch + 10));
        entries[size_t(k)]->SetSize(cw, ch);
    }
}

void TeamVersusLayout::Arrange(std::vector<std::unique_ptr<SelectorEntry>>& entries)
{
    const int n = int(entries.size());
    // Also keeps r from being zero in the division below.
    if (n == 0)
        return;
    // The left column takes the odd entry: three teams give r = 2, so entries 0 and 1 go left and
    // entry 2 goes to the top right. In an area of 864 x 408 each panel is then 372 wide and (408
    // - 120) / 2 = 144 high.
    const int r = (n + 1) / 2;
    const int eh = (height - 40 * r - 40) / r;
    const int ew = (width - 120) / 2;
    for (int k = 0; k < n; ++k)
    {
        const bool left = k < r;
        const int row = left ? k : k - r;
        entries[size_t(k)]->SetPosition(left ? x + 40 : x + ew + 80, y + 40 + row * (eh + 40));
        entries[size_t(k)]->SetSize(ew, eh);
    }
}

void TeamVersusLayout::Draw(float sx, float sy)
{
    HUD* hud = Hud();
    if (!hud)
        return;
    hud->SetFont("timesbd", 28);
    const int w = hud->GetTextWidth("vs");
    hud->Print(int(float(width / 2 + x) * sx - float(w / 2)), int(float(height / 2 + y) * sy), "vs", 0xFFFFBA7A,
               false, 1.0f, 800, 600);
}

// ---------------------------------------------------------------- the selector

ClassSelector::ClassSelector() : layout(std::make_unique<ClassGridLayout>()) {}

ClassSelector::~ClassSelector() { Release(); }

void ClassSelector::Activate(bool show)
{
    if (show == Shown)
        return;
    Shown = show;
    if (show)
    {
        // A cursor set before showing is kept. Closing releases it, so it has to be set again
        // before the next showing or this default is loaded.
        if (!cursor)
            SetCursorTexture(0, 0, "HUD/kursor", 0);
        cursorVisible = true;
        mouse.Show();
    }
    else
    {
        ReleaseCursor();
        cursorVisible = false;
        mouse.Hide();
    }
    // Cleared on opening and on closing, so the picked id must be read before the selector is
    // closed.
    selected = -1;
}

void ClassSelector::ShowClassSelector(bool high)
{
    Activate(true);
    // Entries stay when the layout is replaced; ClearEntries has to be called to change from
    // classes to teams.
    layout = std::make_unique<ClassGridLayout>();
    layout->SetSize(864, 608);
    layout->SetPosition(80, high ? 40 : 80);
}

void ClassSelector::ShowTeamSelector()
{
    Activate(true);
    layout = std::make_unique<TeamVersusLayout>();
    layout->SetSize(864, 408);
    layout->SetPosition(80, 80);
}

void ClassSelector::AddClass(int id, String const& label, String const& picture)
{
    // The id should not be -1, which stands for no selection.
    entries.push_back(std::make_unique<ClassEntry>(id, label, picture));
}

void ClassSelector::AddTeam(int id, String const& label, String const& picture)
{
    entries.push_back(std::make_unique<TeamEntry>(id, label, picture));
}

void ClassSelector::ClearEntries()
{
    entries.clear();
    selected = -1;
}

void ClassSelector::SetCursorTexture(int x, int y, String const& name, unsigned flags)
{
    ReleaseCursor();
    cursor = LoadOverlayTexture(C(name), flags);
    // The hot spot is in pixels: Render subtracts it unscaled from the mouse position.
    hotX = x;
    hotY = y;
}

void ClassSelector::ReleaseCursor() { UnloadOverlayTexture(cursor); }

void ClassSelector::Release()
{
    ReleaseCursor();
    ClearEntries();
    // Render puts in a new grid layout if it runs after this while the selector is still shown.
    layout.reset();
}

bool ClassSelector::SendEvent(int event, int key, void*)
{
    if (!Shown)
        return false;
    if (event == 2 && key == 1)
    {
        // The highlights date from the last Render, so the click picks what was drawn under the
        // mouse then. A click beside the entries clears the selection.
        selected = -1;
        for (auto const& e : entries)
            if (e->highlighted)
            {
                selected = e->id;
                break;
            }
    }
    // These events are consumed even when they hit no entry, so they do not reach what lies behind
    // the selector.
    return event == 1 || event == 2 || event == 5;
}

void ClassSelector::Render()
{
    if (!Shown)
        return;
    if (!layout)
        layout = std::make_unique<ClassGridLayout>();
    // Has to come before the mouse test, which uses the positions and sizes written here.
    layout->Arrange(entries);
    int mx = 0, my = 0;
    if (InputSystem* in = Input())
        in->GetMousePosition(mx, my);
    for (auto const& e : entries)
    {
        e->SetHighlighted(e->IsUnderMouse(mx, my));
        e->SetSelected(e->id == selected);
    }
    float sx, sy;
    OverlayScales(sx, sy);
    layout->Draw(sx, sy);
    for (auto const& e : entries)
        e->Render();
    HUD* hud = Hud();
    // Drawn after the entries so that it lies on top of them, at the texture's own size in pixels
    // whatever the view size.
    if (hud && cursor && !(cursor->Flags & 1) && cursorVisible)
        hud->DrawQuad(cursor, float(mx - hotX), float(my - hotY), float(cursor->Width), float(cursor->Height),
                      0xFFFFFFFF);
    if (GScript.Initialized())
        GScript.DoString("KilnMenu:DrawPlayerClass()");
}
