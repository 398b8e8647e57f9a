#pragma once

#include <cstdint>
#include <string>

#include "Core/Containers/DynamicArray.h"
#include "Core/Text/String.h"

class HUD;
class MenuItemBorder;

// The in-game console and chat line, and the short message list of
// multiplayer games. In console mode (0) it shows a framed panel with the
// scroll-back lines and an edit line whose submitted text goes to the
// scripts as a command; in the say modes (1 all, 2 team) a one-line box for
// chat. Closed, it draws the latest messages in a corner. Positions are in
// the 1024 x 768 virtual screen.
//
// Key codes are the engine's (Windows virtual-key numbering): 8 Backspace,
// 9 Tab, 13 or 252 Enter, 33/34 Page Up/Down, 37-40 the arrows, 46 Delete,
// 223 closes, Control+V pastes.
class Console
{
public:
    static constexpr uint32_t TextColor = 0xFFFFBA7A;
    static constexpr int HistoryLimit = 200;
    static constexpr int LineLimit = 100;
    static constexpr int MessageLimit = 4;
    static constexpr float MessageSeconds = 15.0f;
    // Typed and pasted text alike: the edit line holds at most this many
    // characters.
    static constexpr int MaxEditChars = 255;

    struct Message
    {
        String text;
        double time = 0;     // seconds of the engine clock when added
        int64_t colour = -1; // ARGB, or -1 for the default message colour
    };

    Console();
    virtual ~Console();
    Console(Console const&) = delete;
    Console& operator=(Console const&) = delete;

    // Applies the console font, puts the frame at (30, 30), 964 x 360, and
    // the prompt ">". The HUD calls it from its own Init.
    void Init(HUD* owner);
    // Hands the submitted line, if any, to the scripts; the engine's tick
    // calls it, so script hooks never run inside input handling.
    virtual void ExecuteLine();
    virtual void Activate(bool active, int mode);
    virtual void Render();
    // Codes 1 press, 2 repeat, 3 release. False when closed or for a
    // release; otherwise the key is handled and true returned.
    bool SendEvent(int code, int key, void* data);

    void AddLine(String const& text, uint32_t colour);
    void AddMessage(String const& text, int64_t colour);
    void SetText(String const& text);

    // Script-set looks.
    void SetMessageColor(uint32_t c) { messageColor = c; }
    void SetMessagePosition(int x, int y)
    {
        messageX = x;
        messageY = y;
    }
    void SetMessageFont(String const& name, String const& fill, int size)
    {
        messageFont = name;
        messageFill = fill;
        messageSize = size;
    }
    void SetConsoleFont(String const& name, int size)
    {
        font = name;
        fontSize = size;
    }

    // State, for the scripts and tests.
    int Mode() const { return mode; }
    String const& Text() const { return text; }
    String const& Visible() const { return visible; }
    int Cursor() const { return cursor; }
    int Hidden() const { return hidden; }
    int HistoryPosition() const { return historyPos; }
    int Scroll() const { return scroll; }
    String const& Pending() const { return pending; }
    DynamicArray<String> const& History() const { return history; }
    DynamicArray<String> const& Lines() const { return lines; }
    DynamicArray<uint32_t> const& LineColors() const { return lineColors; }
    int MessageCount() const { return messages.Size(); }
    Message const& MessageAt(int i) const { return *messages[i]; }
    int FrameX() const { return frameX; }
    int FrameY() const { return frameY; }
    int FrameWidth() const { return frameW; }
    int FrameHeight() const { return frameH; }
    String const& Prompt() const { return prompt; }
    MenuItemBorder* Frame() const { return frame; }
    // The usable width of the frame in pixels.
    int UsableWidth() const;

    // The clock messages are timed by; tests may replace it.
    static double (*Clock)();
    // The clipboard's text; tests may replace it.
    static String (*ClipboardText)();
    // The character a key types (the input system's printable test and
    // character), 0 for none; tests may replace it.
    static char (*KeyCharacter)(int key);

    bool Active = false; // the console is open

private:
    void ApplyFont();
    int Width(std::string const& s);
    void Open();
    void Submit();
    void Insert(char c);
    void Backspace();
    void Delete();
    void Left();
    void Right();
    void Paste();
    void HistoryUp();
    void HistoryDown();
    void Recall(String const& entry);
    void AddHistory(String const& entry);
    void WindowAtEnd();
    void AfterDeleting();
    void FitVisible();
    void PageUp();
    void PageDown();
    void RemoveExpiredMessage();
    // The pieces a text is added as: split at a newline and where wider
    // than the usable width.
    void Pieces(std::string const& s, DynamicArray<String>& out);
    // One line of the scroll-back with its colour; the oldest goes past the
    // line limit.
    void AppendLine(String const& line, uint32_t colour);

    HUD* hud = nullptr;
    int mode = 0;
    String font = "courbd";
    int fontSize = 20;
    String text = "";
    String visible = "";
    int hidden = 0;
    String prompt = ">";
    int messageX = 0, messageY = 0;
    uint32_t messageColor = 0xFFFFFFFF;
    String messageFont = "courbd";
    String messageFill = "";
    int messageSize = 20;
    int frameX = 30, frameY = 30, frameW = 964, frameH = 360;
    int cursor = 0;
    int historyPos = -1;
    int scroll = 1;
    DynamicArray<Message*> messages;
    DynamicArray<String> history;
    DynamicArray<String> lines;
    DynamicArray<uint32_t> lineColors;
    String pending = "";
    MenuItemBorder* frame = nullptr;
};
