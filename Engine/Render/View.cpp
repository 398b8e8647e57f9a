#include "Render/View.h"

// The scene renderer fills these in; a bare view has nothing to draw.
void View::Init() {}

void View::RenderReflectionMap() {}

void View::Render(float) { ++FrameCounter; }

WindowHandle View::GetActiveWindow() { return nullptr; }
