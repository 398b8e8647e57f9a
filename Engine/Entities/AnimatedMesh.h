#pragma once

#include "Core/Object/Object.h"

// A skinned mesh with its skeleton and animations; made by class name when
// a model package is read.
class AnimatedMesh : public Object
{
public:
    AnimatedMesh() = default;
    char const* GetClassNameA() const override { return "AnimatedMesh"; }
};

// The animated mesh skinned through a matrix palette.
class AnimatedMeshMatPal : public AnimatedMesh
{
public:
    AnimatedMeshMatPal() = default;
    char const* GetClassNameA() const override { return "AnimatedMeshMatPal"; }
};
