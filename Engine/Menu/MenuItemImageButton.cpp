/*
 * Draws the picture button from time stamps instead of events: each Render compares the mouse
 * state with the remembered hover flag, starts a fade when they differ and works out the
 * highlight's opacity from the time passed. The glow pulse runs on its own clock and is laid over
 * that. Each texture slot holds one reference, which the destructor gives back. The player model
 * item only passes its name on to the scripts.
 */
#include "Menu/MenuItemImageButton.h"

#include <algorithm>

#include "Hud/HUD.h"
#include "Menu/MenuScreen.h"
#include "Menu/MenuServices.h"

using namespace menu;

MenuItemImageButton::~MenuItemImageButton()
{
    Release(normal);
    Release(highlighted);
    Release(pressedTex);
    Release(glow);
}

// Loads before it releases, so setting the same picture again never gives up the slot's own
// reference in between.
void MenuItemImageButton::Keep(Texture*& slot, String const& n)
{
    Texture* t = LoadTexture(Text(n));
    if (t == slot)
    {
        Release(t); // the extra reference
        return;
    }
    Release(slot);
    slot = t;
}

void MenuItemImageButton::SetTextures(String const& n, String const& h, String const& p)
{
    Keep(normal, n);
    Keep(highlighted, h);
    Keep(pressedTex, p);
}

void MenuItemImageButton::SetGlowTexture(char const* n)
{
    Release(glow);
    if (n)
        glow = LoadTexture(n);
}

void MenuItemImageButton::CalcSize()
{
    // The normal picture sets the size for all states; the others are stretched to it.
    width = normal ? int(float(TextureWidth(normal)) * scaleX) : 0;
    height = normal ? int(float(TextureHeight(normal)) * scaleY) : 0;
}

bool MenuItemImageButton::CheckIfUnderMouse()
{
    if (!visible || disabled)
        return false;
    return MenuItem::CheckIfUnderMouse();
}

void MenuItemImageButton::Draw(Texture* t, uint32_t alpha)
{
    // The opacity goes into the top byte over white: 128 becomes 0x80FFFFFF.
    if (HUD* hud = Hud())
        if (t)
            hud->DrawQuad(t, float(screenX), float(screenY), float(width), float(height), (alpha << 24) | 0xFFFFFFu,
                          0, 0, 1, 1);
}

void MenuItemImageButton::Render()
{
    if (!visible)
        return;
    UpdateScale();
    CalcPosition();
    const float now = float(Now());
    if (normal && highlighted && pressedTex)
    {
        if (!underMouse || disabled)
        {
            if (hover && !disabled)
            {
                // The fade-out lasts as long as the fade-in had run, up to 0.2 s, so it starts
                // from the opacity reached. 1275 is 255 / 0.2: after 0.1 s of hovering the
                // highlight starts at 127 and is gone 0.1 s later.
                fadeDuration = std::min(lastTime - fadeStart, 0.2f);
                fadeStart = now;
                hover = false;
            }
            lastTime = now;
            const float t = std::max(now - fadeStart, 0.0f);
            Draw(normal, 255);
            if (!(t > fadeDuration || disabled))
            {
                const int a = int(fadeDuration * 1275.0f - float(int(t * 1275.0f) % 256));
                Draw(highlighted, uint32_t(std::clamp(a, 0, 255)));
            }
        }
        else if (pressed)
        {
            Draw(pressedTex, 255);
            // Keeps a release over the button from starting a new fade-in.
            hover = true;
        }
        else
        {
            if (!hover)
            {
                fadeStart = now;
                fadeDuration = 0.2f;
                hover = true;
            }
            lastTime = now;
            const float t = std::max(now - fadeStart, 0.0f);
            if (t > fadeDuration)
                Draw(highlighted, 255);
            else
            {
                Draw(normal, 255);
                Draw(highlighted, uint32_t(std::clamp(int(t / fadeDuration * 255.0f), 0, 255)));
            }
        }
    }
    if (glow)
    {
        // The pulse climbs and falls by 300 a second, stepping at most once every 0.02 s, and
        // turns upward again only when more than 0.5 s have passed since it was last full. The
        // mouse holds it at 255.
        if (glowAlpha <= 0 && now - glowFull > 0.5f)
        {
            glowDirection = 1;
            glowAlpha = 0;
        }
        if (glowAlpha >= 255 || underMouse)
        {
            glowDirection = -1;
            glowAlpha = 255;
            glowFull = now;
        }
        if (now - glowUpdate > 0.02f)
        {
            glowAlpha = std::clamp(int(float(glowDirection) * 300.0f * (now - glowUpdate) + float(glowAlpha)), 0, 255);
            glowUpdate = now;
        }
        Draw(highlighted, uint32_t(glowAlpha));
    }
    MenuItem::Render();
}

// The name can still be used here, since base members outlive this destructor's body.
MenuItemPlayerModel::~MenuItemPlayerModel() { MenuScreen::CallFrontEnd("ReleasePlayerModel", name); }

// The scripts draw the preview; they run after the page's pass.
void MenuItemPlayerModel::Render()
{
    if (MenuScreen* screen = Screen())
        screen->DeferMethod("RenderPlayerModel", name);
}
