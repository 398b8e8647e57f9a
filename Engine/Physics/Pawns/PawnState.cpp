/*
 * Reports a landing one call late: a fall from -12 to 0 stores -12, and the next call without
 * upward change returns 12.
 */
#include "Physics/Pawns/PawnState.h"

float pawnHeightScale = 0.2f;

float PawnState::TakeImpactSpeed(float vy)
{
    if (vy > lastVelocity.y)
    {
        if (impactVelocity == 0.0f)
            impactVelocity = lastVelocity.y;
        return 0.0f;
    }
    if (impactVelocity != 0.0f)
    {
        const float s = impactVelocity < 0.0f ? -impactVelocity : 0.0f;
        impactVelocity = 0.0f;
        return s;
    }
    return 0.0f;
}
