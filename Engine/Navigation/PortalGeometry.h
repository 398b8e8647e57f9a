#pragma once

#include "Core/Math/Vector.h"

class Portal;
class World;

// The centre of the portal's polygon (of its box when it has none).
Vector PolygonCentre(const Portal& portal);
// The normal of the portal's plane, or of its polygon.
Vector PortalNormal(const World& world, const Portal& portal);
