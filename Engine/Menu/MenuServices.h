#pragma once

// What the menu items reach of the engine: the HUD, the material system,
// the menu manager and its screen, the mouse, the engine clock and the
// script host. Private to the menus.

#include "Core/Text/String.h"

class HUD;
class MaterialSystem;
class KilnMenu;
class MenuScreen;
class Texture;

namespace menu
{
HUD* Hud();
MaterialSystem* Materials();
KilnMenu* Manager();
// The manager's screen, or null without a graphics device.
MenuScreen* Screen();
// The mouse in pixels; (0, 0) without an input system.
void Mouse(int& x, int& y);
// Engine-clock seconds (MenuScreen::Clock, replaceable by tests).
double Now();
// The frame's time step in seconds.
float FrameTime();
// The view's size in pixels.
void ViewSize(float& w, float& h);
// A texture with the flags the menus use (10); null without a material
// system.
Texture* LoadTexture(char const* name, unsigned long flags = 10);
void Release(Texture*& t);
int TextureWidth(Texture const* t);
int TextureHeight(Texture const* t);
// A picture is drawn while bit 0 of its flags is clear.
bool Drawable(Texture const* t);
// Never null.
inline char const* Text(String const& s) { return s.AsChar() ? s.AsChar() : ""; }
// Plays a menu sound through the manager.
void PlaySound(char const* name, bool loop);
void StopSound();
} // namespace menu
