#pragma once

// The in-game console.
class Console
{
public:
    virtual ~Console() = default;

    // Sends the typed line, if any, to the scripts.
    virtual void ExecuteLine();
    virtual void Activate(bool active, int mode);
    // A key event: code 1 pressed, 2 repeated, 3 released. The open console
    // takes presses and repeats (they are typing) and closes on the console
    // key 223; it never takes releases, and takes nothing while closed.
    virtual bool SendEvent(int code, int key, void* data);
    // Draws the console.
    virtual void Render();

    bool Active = false; // the console is open
};
