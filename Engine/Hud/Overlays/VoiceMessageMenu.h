#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Text/String.h"

// A list of entries a numbered menu shows: the menu's groups, or a group's
// messages.
class VoiceEntryList
{
public:
    virtual ~VoiceEntryList() = default;
    // Cursor to the first entry.
    virtual void Reset() = 0;
    // Advances when the cursor is before the end.
    virtual bool Next() = 0;
    // The entry at the cursor, "" past the end.
    virtual void GetCurrentText(String* out) = 0;
    virtual bool HasMore() = 0;
};

// One message of a group: up to four variants (a sound name and a text
// number each, as the game scripts read them).
class VoiceMessage
{
public:
    virtual ~VoiceMessage() = default;
    String s[4];
    int32_t n[4] = {};
    // 1, plus one for each of s2, s3, s4 that is non-empty, counted from s2
    // and stopping at the first empty one.
    int32_t variants = 1;
};

class VoiceMessageGroup : public VoiceEntryList
{
public:
    VoiceMessageGroup(String const& name, int flag) : name(name), flag(flag) {}
    ~VoiceMessageGroup() override;

    void Reset() override { cursor = 0; }
    bool Next() override;
    // The localised text Languages.Texts[n1] of the message.
    void GetCurrentText(String* out) override;
    bool HasMore() override { return cursor < messages.Size(); }

    void AddMessage(String const& s1, String const& s2, String const& s3, String const& s4, int n1, int n2, int n3,
                    int n4);
    int Count() const { return messages.Size(); }
    VoiceMessage* Message(int i) const { return i >= 0 && i < messages.Size() ? messages[i] : nullptr; }

    String name;
    DynamicArray<VoiceMessage*> messages;
    int32_t cursor = 0;
    int32_t flag = 0;
};

// The numbered two-level menu of voice messages: groups first, then the
// messages of the chosen group, picked with the number keys 1 to 9 and 0 on
// release; the chosen message goes to the scripts' "Hud_OnSayVoiceChat".
// Positions are in the 1024 x 768 virtual screen.
class VoiceMessageMenu : public VoiceEntryList
{
public:
    VoiceMessageMenu() = default;
    ~VoiceMessageMenu() override;
    VoiceMessageMenu(VoiceMessageMenu const&) = delete;
    VoiceMessageMenu& operator=(VoiceMessageMenu const&) = delete;

    void Reset() override { cursor = 0; }
    bool Next() override;
    void GetCurrentText(String* out) override;
    bool HasMore() override { return cursor < groups.Size(); }

    // Shows or hides; either way back to the first level (nothing when
    // unchanged).
    virtual void Activate(bool shown);
    void SetTitle(String const& t) { title = t; }
    void SetPosition(int px, int py)
    {
        x = px;
        y = py;
    }
    void SetColors(uint32_t titleText, uint32_t frame, uint32_t background, uint32_t titleBar, uint32_t entries);
    int AddGroup(String const& name, bool flag);
    VoiceMessageGroup* GetGroup(int index) const
    {
        return index >= 0 && index < groups.Size() ? groups[index] : nullptr;
    }
    void ClearGroups();
    // Events 1 press, 2 release, 5 repeat with a virtual-key code.
    bool SendEvent(int event, int key, void* data);
    virtual void Render();
    void Render(float) { Render(); }

    int GroupCount() const { return groups.Size(); }
    VoiceMessageGroup* Selected() const { return selected; }
    VoiceEntryList* CurrentList() const { return current; }
    int Width() const { return width; }
    int Height() const { return height; }

    // The generator variants are picked with; tests may replace it.
    static int (*Random)();

    bool Shown = false;

private:
    void Send(VoiceMessageGroup* group, VoiceMessage* message);

    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t titleLine = 0, entryLine = 0;
    uint32_t colTitle = 0, colFrame = 0, colBackground = 0, colTitleBar = 0, colEntries = 0;
    String title;
    DynamicArray<VoiceMessageGroup*> groups;
    int32_t cursor = 0;
    VoiceEntryList* current = this;
    VoiceMessageGroup* selected = nullptr;
};
