/*
 * Runs an edit line with history, a scroll-back and a short list of timed messages, and draws them
 * through the HUD. SendEvent sends each key to an editing method and then fits the shown part of
 * the line; Submit echoes the line and leaves it in pending, and ExecuteLine passes it to the
 * scripts later. The whole line is in text, visible is the part drawn, hidden is the index where
 * that part starts, and cursor is an index into text, so an edit has to keep all four in step.
 * Widths are measured in the HUD's current font, so ApplyFont must run before any measuring.
 */
#include "Hud/Overlays/Console.h"

#include <cstring>
#include <string>

#include "Core/System/SystemDriver.h"
#include "Hud/HUD.h"
#include "Input/InputSystem.h"
#include "Menu/MenuItemBorder.h"
#include "Platform/Window/Clipboard.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
double SystemClock()
{
    static SystemDriver clock;
    return clock.GetTickCount();
}

String SystemClipboard() { return String(ReadClipboardText().c_str()); }

InputSystem* Input() { return GEngine ? GEngine->input : nullptr; }

// Status 1 and 2 both count as held. Without an input system the status is taken as 0, so the key
// reads as up.
bool KeyDown(int key)
{
    InputSystem* in = Input();
    const int s = in ? in->GetKeyStatus(key) : 0;
    return s == 1 || s == 2;
}

// The character a key types, as the input system reports it (its layout
// and shift state); none without an input system.
char InputCharacter(int key)
{
    InputSystem* in = Input();
    // The range is tested before the cast, since a larger code would fold into a byte: 256 would
    // be looked up as key 0.
    if (!in || key < 0 || key > 255 || !in->IsKeyPrintable(static_cast<unsigned char>(key)))
        return 0;
    return static_cast<char>(in->KeyToPrintable(static_cast<unsigned char>(key)));
}

// Building a std::string from a null pointer is undefined, so a String without characters becomes
// an empty one here.
std::string Std(String const& s) { return s.AsChar() ? std::string(s.AsChar()) : std::string(); }

void SetFrom(String& target, std::string const& s) { target = String(s.c_str()); }

// Factors from the 1024 x 768 virtual screen to view pixels: a 1280 x 960 view gives 1.25 for
// both.
void ViewScale(float& sx, float& sy)
{
    float w, h;
    HUD::ViewSize(w, h);
    sx = w / 1024.0f;
    sy = h / 768.0f;
}
} // namespace

// The code here tests these three pointers before calling them, so null is allowed: the time is
// then 0, the clipboard is empty and no key types a character.
double (*Console::Clock)() = SystemClock;
String (*Console::ClipboardText)() = SystemClipboard;
char (*Console::KeyCharacter)(int) = InputCharacter;

Console::Console() = default;

Console::~Console()
{
    // The list holds plain pointers owned by the console, so each message is deleted before the
    // array is cleared.
    for (int i = 0; i < messages.Size(); ++i)
        delete messages[i];
    messages.Clear();
    delete frame;
    frame = nullptr;
}

void Console::Init(HUD* owner)
{
    hud = owner;
    ApplyFont();
    frameX = frameY = 30;
    frameW = 964;
    frameH = 360;
    prompt = ">";
}

// The font is a setting of the shared HUD, not of this object, so other drawing may have changed
// it since the last call.
void Console::ApplyFont()
{
    if (hud)
        hud->SetFont(font.AsChar() ? font.AsChar() : "", fontSize);
}

// Without a HUD every text measures 0, so the line always counts as fitting.
int Console::Width(std::string const& s) { return hud ? hud->GetTextWidth(s.c_str()) : 0; }

int Console::UsableWidth() const
{
    float w, h;
    HUD::ViewSize(w, h);
    // The frame's width is scaled to the view but the 20-pixel margin is not: 964 units give 944
    // pixels in a 1024-wide view and 1908 in a 2048-wide one.
    return int(w * float(frameW) / 1024.0f - 20.0f);
}

void Console::ExecuteLine()
{
    if (!pending.Len())
        return;
    const String line = pending;
    // Cleared before the script runs, so a hook that leads back here finds nothing to run twice,
    // and a line submitted during the call is not wiped afterwards.
    pending = "";
    if (mode == 1)
        GScript.Call("Hud_OnSayToAll", 0, "%s", line.AsChar());
    else if (mode == 2)
        GScript.Call("Hud_OnSayToTeam", 0, "%s,%d", line.AsChar(), int(0xFF00FF00u));
    else
        GScript.Call("Hud_OnConsoleCommand", 0, "%s", line.AsChar());
}

// The frame is made on the first call, whether it opens or closes. Opening a console that is
// already open empties its edit line again.
void Console::Activate(bool active, int newMode)
{
    if (!frame)
        frame = new MenuItemBorder;
    // Must be set before Open, which picks the frame height by it: 360 for the console, 42 for a
    // chat box.
    mode = newMode;
    if (active)
        Open();
    Active = active;
}

// Resets the edit line and the frame. The scroll-back, the history, the scroll position and a
// pending line are kept.
void Console::Open()
{
    text = "";
    visible = "";
    ApplyFont();
    cursor = 0;
    hidden = 0;
    frameX = frameY = 30;
    frameW = 964;
    frameH = mode == 0 ? 360 : 42;
    if (frame)
    {
        frame->SetSize(frameW, frameH);
        frame->SetPosition(frameX, frameY);
    }
    prompt = ">";
    // Nothing held keeps acting while the player types.
    if (InputSystem* in = Input())
    {
        in->SetActionStatus(0);
        in->UIActionStatus = 0;
    }
}

// Replaces the whole line, cut to MaxEditChars, and puts the cursor at its end. A line too wide
// for the frame shows its tail.
void Console::SetText(String const& t)
{
    std::string s = Std(t);
    if (s.size() > size_t(MaxEditChars))
        s.resize(size_t(MaxEditChars));
    SetFrom(text, s);
    cursor = int(s.size());
    ApplyFont();
    if (Width(s) > UsableWidth())
        WindowAtEnd();
    else
    {
        hidden = 0;
        visible = text;
    }
}

// ---------------------------------------------------------------- keys

bool Console::SendEvent(int code, int key, void*)
{
    if (!Active || (code != 1 && code != 2))
        return false;
    // The editing methods below measure text without setting the font themselves.
    ApplyFont();
    switch (key)
    {
    case 8: Backspace(); break;
    case 9: GScript.Call("Hud_OnConsoleTab", 0, "%s", text.AsChar() ? text.AsChar() : ""); break;
    case 13:
    // Returns at once because Submit has emptied both text and visible, which leaves nothing to
    // fit.
    case 252: Submit(); return true;
    case 33: PageUp(); break;
    case 34: PageDown(); break;
    case 37: Left(); break;
    case 39: Right(); break;
    case 38: HistoryUp(); break;
    case 40: HistoryDown(); break;
    case 46: Delete(); break;
    case 223: Activate(false, 0); return true;
    default:
        // 162 and 163 are the left and right Control keys. V without either of them falls through
        // and is typed like any other character.
        if (key == 86 && (KeyDown(162) || KeyDown(163)))
            Paste();
        else if (char c = KeyCharacter ? KeyCharacter(key) : 0)
            Insert(c);
        break;
    }
    FitVisible();
    return true;
}

// Runs after each key that does not return early. The editing methods may set visible to the whole
// rest of the line from hidden on; this cuts its right end. With hidden at 5, 100 characters in
// the line and room for 60, characters 5 to 64 stay.
void Console::FitVisible()
{
    const std::string t = Std(text);
    const int u = UsableWidth();
    // substr throws when its start is past the end, so hidden is brought into the range 0 to the
    // length first.
    if (hidden > int(t.size()))
        hidden = int(t.size());
    if (hidden < 0)
        hidden = 0;
    if (Width(t) <= u)
    {
        SetFrom(visible, t.substr(size_t(hidden)));
        return;
    }
    std::string v = Std(visible);
    while (!v.empty() && Width(v) > u)
        v.pop_back();
    SetFrom(visible, v);
}

void Console::Insert(char c)
{
    std::string t = Std(text);
    const int u = UsableWidth();
    if (mode != 0 && u < Width(t) + 10)
        return; // the chat line does not scroll
    // The cast keeps bytes from 128 up from reading as negative numbers, which would drop them as
    // control characters.
    if (c == '#' || static_cast<unsigned char>(c) < 32 || int(t.size()) >= MaxEditChars)
        return; // typed text cannot contain colour codes
    t.insert(size_t(cursor), 1, c);
    ++cursor;
    SetFrom(text, t);
    if (Width(t) > u)
    {
        // visible is still the part shown before this character, so end is the index just past it.
        // The window moves on by one when the cursor reaches that edge and stands still for typing
        // further left.
        const int end = hidden + visible.Len();
        if (cursor >= end)
            ++hidden;
        SetFrom(visible, t.substr(size_t(hidden)));
    }
}

// Rebuilds the window after Backspace or Delete. While the line is still too wide, deleting at its
// end brings back one hidden character on the left; elsewhere the start of the window stays. Once
// the line fits, it is shown whole.
void Console::AfterDeleting()
{
    const std::string t = Std(text);
    if (Width(t) > UsableWidth())
    {
        if (cursor == int(t.size()) && hidden > 0)
            --hidden;
        SetFrom(visible, t.substr(size_t(hidden)));
    }
    else
    {
        hidden = 0;
        visible = text;
    }
}

void Console::Backspace()
{
    if (cursor <= 0)
        return;
    std::string t = Std(text);
    t.erase(size_t(cursor - 1), 1);
    --cursor;
    SetFrom(text, t);
    AfterDeleting();
}

// The cursor keeps its index, as the next character moves into the gap.
void Console::Delete()
{
    std::string t = Std(text);
    if (cursor >= int(t.size()))
        return;
    t.erase(size_t(cursor), 1);
    SetFrom(text, t);
    AfterDeleting();
}

void Console::Left()
{
    if (cursor <= 0)
        return;
    --cursor;
    // The cursor moves one place at a time, so moving the window by one is enough to keep it in
    // view.
    if (cursor < hidden)
    {
        --hidden;
        SetFrom(visible, Std(text).substr(size_t(hidden)));
    }
}

void Console::Right()
{
    const std::string t = Std(text);
    if (cursor >= int(t.size()))
        return;
    ++cursor;
    // Past the last shown character the window follows by one; a line that fits needs no
    // scrolling.
    if (cursor > hidden + visible.Len() && Width(t) > UsableWidth())
    {
        ++hidden;
        SetFrom(visible, t.substr(size_t(hidden)));
    }
}

void Console::Paste()
{
    std::string clip = ClipboardText ? Std(ClipboardText()) : std::string();
    // Only the first line of the clipboard is taken: "ab", a line break and "cd" paste as "ab".
    const size_t stop = clip.find_first_of("\r\n");
    if (stop != std::string::npos)
        clip.resize(stop);
    // Pasted text goes in as it is, colour codes and all, up to the edit
    // line's length; only typing is held to printable characters and the
    // chat box's width.
    std::string t = Std(text);
    const int u = UsableWidth();
    // Tested before subtracting because size_t cannot go below zero. A line of 200 characters
    // leaves room for 55.
    const size_t room = t.size() < size_t(MaxEditChars) ? size_t(MaxEditChars) - t.size() : 0;
    // The text goes on the end of the line wherever the cursor stood, and the cursor moves there
    // too.
    t += clip.substr(0, room);
    SetFrom(text, t);
    cursor = int(t.size());
    // A line that fits is not copied to visible here; FitVisible does that when SendEvent reaches
    // it.
    if (Width(t) > u)
        WindowAtEnd();
}

void Console::WindowAtEnd()
{
    const std::string t = Std(text);
    const int limit = UsableWidth() - 12;
    int g = 0;
    // Stops at the first tail wider than the limit, so the tail kept is one character longer than
    // what fits in it. With 944 usable pixels the limit is 932: at 10 pixels a character, 93 take
    // 930 and the loop stops at 94, which take 940.
    while (g < int(t.size()) && Width(t.substr(t.size() - size_t(g))) <= limit)
        ++g;
    hidden = int(t.size()) - g;
    if (hidden < 0)
        hidden = 0;
    SetFrom(visible, t.substr(size_t(hidden)));
}

void Console::Submit()
{
    // The line is echoed; an empty one too, as an empty line of the
    // scroll-back (AddLine itself adds nothing for an empty text).
    if (text.Len())
        AddLine(text, TextColor);
    else
        AppendLine(String(""), TextColor);
    // An empty line goes neither to the history nor to the scripts, and it leaves the history
    // position alone.
    if (text.Len())
    {
        AddHistory(text);
        historyPos = -1;
        pending = text;
    }
    text = "";
    visible = "";
    cursor = 0;
    hidden = 0;
    // Back to the bottom, so the echoed line is in view.
    scroll = 1;
}

// ---------------------------------------------------------------- history

void Console::AddHistory(String const& entry)
{
    const std::string s = Std(entry);
    const size_t nl = s.find('\n');
    if (nl != std::string::npos)
    {
        AddHistory(String(s.substr(0, nl).c_str()));
        AddHistory(String(s.substr(nl + 1).c_str()));
        return;
    }
    if (history.Size() > 0 && history[history.Size() - 1].Len() == 0)
        history[history.Size() - 1] = entry;
    else
        history.Add(entry);
    while (history.Size() > HistoryLimit)
        history.Remove(0);
}

void Console::Recall(String const& entry)
{
    text = entry;
    cursor = entry.Len();
    if (Width(Std(text)) > UsableWidth() - 12)
        WindowAtEnd();
    else
    {
        hidden = 0;
        visible = text;
    }
}

// historyPos is -1 when no entry is being recalled, -2 when the unfinished line is back on screen,
// and otherwise an index into history. The first step saves the unfinished line as the last entry:
// with three entries it becomes the fourth, and index 2, the latest submitted line, is recalled.
void Console::HistoryUp()
{
    if (history.Size() == 0)
        return;
    if (historyPos == -1)
    {
        AddHistory(text);
        historyPos = history.Size() - 2;
    }
    else if (historyPos == -2)
    {
        // The unfinished line may have been edited since it was stored, so its old copy is swapped
        // for the present text.
        history.RemoveLast();
        AddHistory(text);
        historyPos = history.Size() - 2;
    }
    else if (historyPos > 0)
        --historyPos;
    if (historyPos >= 0 && historyPos < history.Size())
        Recall(history[historyPos]);
}

// Walks towards the newest entry. With four entries, going from index 2 to 3 brings back the
// unfinished line and sets the position to -2, after which further steps do nothing. At -1 the
// edit line is emptied.
void Console::HistoryDown()
{
    if (historyPos >= 0 && historyPos <= history.Size() - 2)
        ++historyPos;
    if (historyPos >= 0 && historyPos < history.Size())
        Recall(history[historyPos]);
    else if (historyPos == -1)
        Recall(String(""));
    if (historyPos >= 0 && historyPos == history.Size() - 1)
        historyPos = -2;
}

// ---------------------------------------------------------------- lines and messages

void Console::Pieces(std::string const& s, DynamicArray<String>& out)
{
    ApplyFont();
    const int u = UsableWidth();
    std::string rest = s;
    while (!rest.empty())
    {
        if (Width(rest) > u)
        {
            // The longest beginning narrower than the usable width, at least
            // one character; the widths add up glyph by glyph (a colour code
            // adds nothing).
            size_t n = 0;
            int w = 0;
            while (n < rest.size())
            {
                // A colour code is taken as a pair, so a cut cannot fall between '#' and the
                // character after it.
                size_t step = rest[n] == '#' && n + 1 < rest.size() ? 2 : 1;
                const int cw = step == 2 ? 0 : Width(rest.substr(n, 1));
                if (n > 0 && w + cw >= u)
                    break;
                w += cw;
                n += step;
            }
            if (n == 0)
                n = 1;
            std::string head = rest.substr(0, n);
            rest = rest.substr(n);
            // A newline inside the head still splits it.
            for (size_t nl; (nl = head.find('\n')) != std::string::npos;)
            {
                if (nl > 0)
                    out.Add(String(head.substr(0, nl).c_str()));
                head = head.substr(nl + 1);
            }
            if (!head.empty())
                out.Add(String(head.c_str()));
            continue;
        }
        const size_t nl = rest.find('\n');
        if (nl != std::string::npos)
        {
            // Empty stretches are dropped: "a", two newlines and "b" give the two pieces "a" and
            // "b".
            if (nl > 0)
                out.Add(String(rest.substr(0, nl).c_str()));
            rest = rest.substr(nl + 1);
            continue;
        }
        out.Add(String(rest.c_str()));
        break;
    }
}

void Console::AddLine(String const& t, uint32_t colour)
{
    if (!t.Len())
        return;
    DynamicArray<String> parts;
    Pieces(Std(t), parts);
    for (int i = 0; i < parts.Size(); ++i)
        AppendLine(parts[i], colour);
}

void Console::AppendLine(String const& line, uint32_t colour)
{
    // Render reads both arrays with one index, so they must grow and shrink together.
    lines.Add(line);
    lineColors.Add(colour);
    if (lines.Size() > LineLimit)
    {
        lines.Remove(0);
        lineColors.Remove(0);
    }
}

// Removes at most one message a call, searching from the newest. Render calls it each time, so
// several expired messages go one by one.
void Console::RemoveExpiredMessage()
{
    const double now = Clock ? Clock() : 0.0;
    for (int i = messages.Size() - 1; i >= 0; --i)
        if (now - messages[i]->time >= MessageSeconds)
        {
            delete messages[i];
            messages.Remove(i);
            return;
        }
}

void Console::AddMessage(String const& t, int64_t colour)
{
    RemoveExpiredMessage();
    if (!t.Len())
        return;
    DynamicArray<String> parts;
    Pieces(Std(t), parts);
    for (int i = 0; i < parts.Size(); ++i)
    {
        // A text of six pieces leaves its last four in the list, as each new piece pushes out the
        // oldest message.
        if (messages.Size() >= MessageLimit)
        {
            delete messages[0];
            messages.Remove(0);
        }
        Message* m = new Message;
        m->text = parts[i];
        m->time = Clock ? Clock() : 0.0;
        m->colour = colour;
        messages.Add(m);
    }
}

void Console::PageUp()
{
    float sx, sy;
    ViewScale(sx, sy);
    const int th = hud ? hud->GetTextHeight() : 0;
    if (th <= 0)
        return;
    // Half the rows that fit in the frame: 360 pixels and a text height of 20 give a step of 9.
    const int hp = int(float(frameH) * sy / float(th) * 0.5f);
    // With 30 lines and a step of 9 the scroll stops at 21. When a step covers all the lines, it
    // does not move.
    if (hp < lines.Size())
        scroll = std::min(scroll + hp, lines.Size() - hp);
}

void Console::PageDown()
{
    float sx, sy;
    ViewScale(sx, sy);
    const int th = hud ? hud->GetTextHeight() : 0;
    if (th <= 0)
        return;
    const int hp = int(float(frameH) * sy / float(th) * 0.5f);
    // Never below 1, which is the bottom: with a step of 9, a scroll of 15 goes to 6 and one of 10
    // goes to 1.
    scroll = scroll > hp + 1 ? scroll - hp : 1;
}

// ---------------------------------------------------------------- drawing

void Console::Render()
{
    RemoveExpiredMessage();
    if (!hud)
        return;
    float sx, sy;
    ViewScale(sx, sy);
    if (!Active && messages.Size() > 0)
    {
        hud->SetFont(messageFont.AsChar() ? messageFont.AsChar() : "",
                     messageFill.Len() ? messageFill.AsChar() : nullptr, messageSize);
        const int x = int(float(int(float(messageX) * sx)) + 10 * sx);
        const float y = float(messageY) * sy + 10 * sy;
        const int th = hud->GetTextHeight();
        for (int i = 0; i < messages.Size(); ++i)
        {
            Message const& m = *messages[i];
            char const* s = m.text.AsChar() ? m.text.AsChar() : "";
            const int my = int(y + float(i * th));
            // A black copy one pixel down and right is printed first, as a shadow under the text.
            hud->Print(x + 1, my + 1, s, 0xFF000000, false, 1.0f, 800, 600);
            // The colour is 64 bits wide so that -1 differs from opaque white, 0xFFFFFFFF.
            hud->Print(x, my, s, m.colour == -1 ? messageColor : uint32_t(m.colour), false, 1.0f, 800, 600);
        }
    }
    if (!Active)
        return;
    ApplyFont();
    const int th = hud->GetTextHeight();
    const int top = int(float(frameY) * sy);
    const int b = int(float(frameH) * sy) - (mode == 0 ? 20 : 12);
    const int x = int(10 * sx) + int(float(frameX) * sx);
    if (frame)
    {
        frame->SetSize(frameW, frameH);
        frame->SetPosition(frameX, frameY);
        frame->Render();
        // The rest is measured and printed in the console font, so it is set again once the frame
        // has been drawn.
        ApplyFont();
    }
    if (mode == 0 && th > 0)
    {
        // Rows are counted up from the bottom. Row 1 is the edit line, so the scroll-back starts
        // at 2, with its newest line there when scroll is 1.
        int k = 2;
        for (int i = lines.Size() - scroll; i >= 0; --i, ++k)
        {
            if (i >= lines.Size())
                continue;
            const int y = top + b - k * th + 10;
            if (y < top)
                break;
            hud->Print(x, y, lines[i].AsChar() ? lines[i].AsChar() : "", lineColors[i], false, 1.0f, 800, 600);
        }
    }
    const int y = top + b - th + 10;
    char const* p = prompt.AsChar() ? prompt.AsChar() : "";
    const int pw = hud->GetTextWidth(p);
    hud->Print(x, y, p, TextColor, false, 1.0f, 800, 600);
    hud->Print(x + pw, y, visible.AsChar() ? visible.AsChar() : "", TextColor, false, 1.0f, 800, 600);
    const std::string t = Std(text);
    // Both ends are held inside the text, with to not before from, so substr gets a valid start
    // and length. The cursor mark stands after the prompt and the text between hidden and cursor.
    const int from = std::min(hidden, int(t.size()));
    const int to = std::max(from, std::min(cursor, int(t.size())));
    const int cx = x + pw + Width(t.substr(size_t(from), size_t(to - from)));
    hud->Print(cx, y, "_", TextColor, false, 1.0f, 800, 600);
}
