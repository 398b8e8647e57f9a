/*
 * Runs a numbered menu with two levels, where groups lead to messages and a chosen message is sent
 * to the scripts. The menu and its groups share one list interface, so drawing walks whichever
 * list is current without knowing the level. Key events move that pointer from the menu to a
 * group, and closing or clearing moves it back. The menu owns its groups and each group owns its
 * messages.
 */
#include "Hud/Overlays/VoiceMessageMenu.h"

#include <algorithm>

#include "Core/Math/Random.h"
#include "Hud/HUD.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "Render/Device/GraphicsDevice.h"

namespace
{
HUD* Hud() { return GEngine && GEngine->graphics ? GEngine->graphics->hud : nullptr; }
} // namespace

int (*VoiceMessageMenu::Random)() = GRand;

// ---------------------------------------------------------------- groups

VoiceMessageGroup::~VoiceMessageGroup()
{
    for (int i = 0; i < messages.Size(); ++i)
        delete messages[i];
    messages.Clear();
}

// Stepping from the last entry onto the end still returns true: with 3 messages, the move from 2
// to 3 succeeds and the next call fails. Loops therefore test HasMore rather than this result.
bool VoiceMessageGroup::Next()
{
    if (cursor >= messages.Size())
        return false;
    ++cursor;
    return true;
}

void VoiceMessageGroup::GetCurrentText(String* out)
{
    *out = "";
    if (cursor >= messages.Size() || !GScript.Initialized())
        return;
    // The label uses the first text number only, whichever variant is sent later. An entry that is
    // not a string leaves the result empty.
    ScriptObject texts = GScript.Globals()["Languages"]["Texts"];
    ScriptObject entry = texts[messages[cursor]->n[0]];
    if (entry.IsString())
        *out = entry.GetString();
}

void VoiceMessageGroup::AddMessage(String const& s1, String const& s2, String const& s3, String const& s4, int n1,
                                   int n2, int n3, int n4)
{
    VoiceMessage* m = new VoiceMessage;
    m->s[0] = s1;
    m->s[1] = s2;
    m->s[2] = s3;
    m->s[3] = s4;
    m->n[0] = n1;
    m->n[1] = n2;
    m->n[2] = n3;
    m->n[3] = n4;
    m->variants = 1;
    // Sending picks among the first variants slots, so a name after a gap is never used: "a", "b",
    // "", "d" gives 2.
    for (int i = 1; i < 4 && m->s[i].Len() > 0; ++i)
        ++m->variants;
    messages.Add(m);
}

// ---------------------------------------------------------------- the menu

VoiceMessageMenu::~VoiceMessageMenu() { ClearGroups(); }

bool VoiceMessageMenu::Next()
{
    if (cursor >= groups.Size())
        return false;
    ++cursor;
    return true;
}

void VoiceMessageMenu::GetCurrentText(String* out)
{
    *out = cursor < groups.Size() ? groups[cursor]->name : String("");
}

void VoiceMessageMenu::Activate(bool shown)
{
    // Without this check, showing a menu that is already open would throw the player back from a
    // group's messages to the group list.
    if (shown == Shown)
        return;
    Shown = shown;
    current = this;
    selected = nullptr;
}

void VoiceMessageMenu::SetColors(uint32_t titleText, uint32_t frame, uint32_t background, uint32_t titleBar,
                                 uint32_t entries)
{
    colTitle = titleText;
    colFrame = frame;
    colBackground = background;
    colTitleBar = titleBar;
    colEntries = entries;
}

int VoiceMessageMenu::AddGroup(String const& name, bool flag)
{
    return groups.Add(new VoiceMessageGroup(name, flag ? 1 : 0));
}

void VoiceMessageMenu::ClearGroups()
{
    for (int i = 0; i < groups.Size(); ++i)
        delete groups[i];
    groups.Clear();
    // The current list may have been one of the groups just deleted, so both pointers must leave
    // it before the next draw or key event.
    current = this;
    selected = nullptr;
}

bool VoiceMessageMenu::SendEvent(int event, int key, void*)
{
    if (!Shown)
        return false;
    if (key == 27 && event == 2)
    {
        Shown = false;
        current = this;
        selected = nullptr;
        return true;
    }
    // Digits are consumed on press and repeat too, and also when no entry has that number, so they
    // don't reach other handlers while the menu is shown. Only the release acts.
    if (key < '0' || key > '9')
        return false;
    if (event != 1 && event != 2 && event != 5)
        return false;
    if (event == 2)
    {
        const int d = key - '0';
        // Keys follow the printed numbers: 1 gives index 0, 9 gives index 8, and 0 gives index 9,
        // the tenth entry.
        const int index = d == 0 ? 9 : d - 1;
        if (!selected)
        {
            if (index < groups.Size())
            {
                selected = groups[index];
                current = selected;
            }
        }
        else if (index < selected->Count())
        {
            VoiceMessageGroup* group = selected;
            Send(group, group->Message(index));
            Shown = false;
            current = this;
            selected = nullptr;
        }
    }
    return true;
}

void VoiceMessageMenu::Send(VoiceMessageGroup* group, VoiceMessage* m)
{
    if (!m)
        return;
    // A random value of 7 with 3 variants picks slot 1. The sound name and the text number come
    // from the same slot, so they must be kept paired.
    const int k = m->variants <= 1 ? 0 : (Random ? Random() : 0) % m->variants;
    const String text =
        String::Sprintf("audiomsg:%s|%d", m->s[k].AsChar() ? m->s[k].AsChar() : "", int(m->n[k]));
    GScript.Call("Hud_OnSayVoiceChat", 0, "%s,%d", text.AsChar(), int(group->flag));
}

void VoiceMessageMenu::Render()
{
    HUD* hud = Hud();
    if (!Shown || !hud)
        return;
    float vw, vh;
    HUD::ViewSize(vw, vh);
    const float sx = vw / 1024.0f, sy = vh / 768.0f;

    // The box is sized for the longest list at either level, so it keeps its height when a group
    // is opened. With 3 groups, the largest holding 7 messages, there are 7 rows.
    int rows = groups.Size();
    for (int i = 0; i < groups.Size(); ++i)
        rows = std::max(rows, groups[i]->Count());
    hud->SetFont("timesbd", 26);
    // Fonts measure in real pixels while the layout is in virtual units, hence the division. A
    // text height of 52 on a screen 1536 high (sy = 2) gives 52 / 2 + 10 = 36.
    titleLine = int(float(hud->GetTextHeight()) / sy + 10);
    hud->SetFont("timesbd", 22);
    entryLine = int(float(hud->GetTextHeight()) / sy + 7);
    float widest = 0;
    String label;
    for (int i = 0; i < groups.Size(); ++i)
    {
        widest = std::max(widest, float(hud->GetTextWidth(groups[i]->name.AsChar() ? groups[i]->name.AsChar() : "") + 15));
        VoiceMessageGroup* g = groups[i];
        // Measuring walks the group's own cursor, so its position is saved here and put back
        // afterwards.
        const int saved = g->cursor;
        for (g->Reset(); g->HasMore(); g->Next())
        {
            g->GetCurrentText(&label);
            widest = std::max(widest, float(hud->GetTextWidth(label.AsChar() ? label.AsChar() : "") + 15));
        }
        g->cursor = saved;
    }
    width = int(widest / sx);
    height = rows * entryLine + titleLine;

    hud->SetFont("timesbd", 26);
    hud->DrawQuad(nullptr, float(x) * sx, float(y) * sy, float(width) * sx, float(height) * sy, colBackground);
    hud->DrawQuad(nullptr, float(x + 2) * sx, float(y + 2) * sy, float(width - 4) * sx, float(titleLine - 4) * sy,
                  colTitleBar);
    hud->DrawRect(float(x) * sx, float(y) * sy, float(x + width) * sx, float(y + height) * sy, colFrame);
    const int th = hud->GetTextHeight();
    hud->Print(int(float(x + 5) * sx), int(float(titleLine / 2 + y) * sy - float(th / 2) * sy),
               title.AsChar() ? title.AsChar() : "", colTitle, false, 1.0f, 800, 600);

    hud->SetFont("timesbd", 22);
    VoiceEntryList* list = current ? current : this;
    int k = 1;
    // At most ten entries are drawn because only ten digit keys exist. The tenth is printed as 0,
    // matching the key that selects it.
    for (list->Reset(); list->HasMore() && k <= 10; list->Next(), ++k)
    {
        list->GetCurrentText(&label);
        const String line = String::Sprintf("%d.%s", k % 10, label.AsChar() ? label.AsChar() : "");
        hud->Print(int(float(x + 5) * sx), int(float(y + titleLine + (k - 1) * entryLine) * sy), line.AsChar(),
                   colEntries, false, 1.0f, 800, 600);
    }
}
