#pragma once

// The screen the front-end menu draws on.
class MenuScreen
{
public:
    virtual ~MenuScreen() = default;
    // Moves a movie playing on the screen on by one frame.
    virtual void UpdateMovie();
};
