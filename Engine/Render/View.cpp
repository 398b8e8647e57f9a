#include "Render/View.h"

// The scene renderer fills these in; a bare view has nothing to draw.
void View::Init() {}

void View::RenderReflectionMap() {}

void View::Render(float) { ++FrameCounter; }

void* View::GetActiveWindow() { return nullptr; }
