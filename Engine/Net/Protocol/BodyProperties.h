#pragma once

// The numbered part of a physics body's description in entity records:
// one dictionary per peer, entries in order of first use, an entry's index
// its position. Record on the wire (31 bytes): u16 body flags, f32 mass,
// friction, restitution, linear damping, creation mass, byte shape type,
// byte freedom of rotation, byte group (bits 0-5) | pinned 0x40 | gravity
// 0x80.

#include <cstdint>

struct BodyProperties
{
    uint16_t bodyFlags = 0;
    uint8_t shapeType = 0;
    float creationMass = 0.0f;
    int8_t freedomOfRotation = 0;
    float mass = 0.0f, friction = 0.0f, restitution = 0.0f, linearDamping = 0.0f;
    uint8_t collisionGroup = 0;
    uint8_t gravity = 0;
    uint8_t pinned = 0;

    bool operator==(const BodyProperties& o) const
    {
        return bodyFlags == o.bodyFlags && shapeType == o.shapeType && creationMass == o.creationMass &&
               freedomOfRotation == o.freedomOfRotation && mass == o.mass && friction == o.friction &&
               restitution == o.restitution && linearDamping == o.linearDamping &&
               collisionGroup == o.collisionGroup && gravity == o.gravity && pinned == o.pinned;
    }
};

struct BodyPropertyEntry
{
    BodyProperties properties;
    uint32_t useCount = 0;
};
