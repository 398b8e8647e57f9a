#pragma once

#include "Menu/MenuItem.h"

// A button drawn as a picture with three states (normal, highlighted,
// pressed) that cross-fades between normal and highlighted as the mouse
// enters and leaves, and can pulse its highlight ("glow"). Clicks are the
// base's.
class MenuItemImageButton : public MenuItem
{
public:
    MenuItemImageButton() { type = MenuItemTypeImageButton; }
    ~MenuItemImageButton() override;
    MenuItemImageButton(MenuItemImageButton const&) = delete;
    MenuItemImageButton& operator=(MenuItemImageButton const&) = delete;

    void Render() override;
    bool CheckIfUnderMouse() override;
    void CalcSize() override;

    void SetTextures(String const& normal, String const& highlighted, String const& pressed);
    // Null releases the glow picture (no pulse).
    void SetGlowTexture(char const* name);
    Texture* GetGlowTexture() const { return glow; }
    int GlowAlpha() const { return glowAlpha; }

private:
    void Keep(Texture*& slot, String const& name);
    void Draw(Texture* t, uint32_t alpha);

    Texture* normal = nullptr;
    Texture* highlighted = nullptr;
    Texture* pressedTex = nullptr;
    Texture* glow = nullptr;
    bool hover = false;
    float fadeStart = 0.0f, lastTime = 0.0f;
    float fadeDuration = 1.0f;
    float glowUpdate = 0.0f;
    int glowDirection = 0;
    int glowAlpha = 0;
    float glowFull = 0.0f;
};

// A place where the scripts draw a preview of the player's model: its
// drawing and its release are the script-side KilnMenu's, by the item's
// name.
class MenuItemPlayerModel : public MenuItem
{
public:
    MenuItemPlayerModel() { type = MenuItemTypePlayerModel; }
    ~MenuItemPlayerModel() override;
    void Render() override;
};
