/*
 * Starts a viewport with identity matrices, which leave points unchanged.
 */
#include "Render/Viewport.h"

Viewport::Viewport()
{
    ViewMatrix.SetIdentity();
    ProjectionMatrix.SetIdentity();
    WorldToScreen.SetIdentity();
}
