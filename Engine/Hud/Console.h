#pragma once

// The in-game console.
class Console
{
public:
    virtual ~Console() = default;

    // Sends the typed line, if any, to the scripts.
    virtual void ExecuteLine();
    virtual void Activate(bool active, int mode);
    // Draws the console.
    virtual void Render();

    bool Active = false; // the console is open
};
