// Keeps depth of field focused on one model (or one of its joints) while
// it moves, and can drive the active view's camera to a point in front of
// it while looking at it. It writes entry 11 of the active view's
// depth-of-field stack: p1 focus, p3 near, p4 far, p2 the blur width.
#pragma once

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Vector.h"

class Model;
class View;

// The slab test of a ray against a box: an origin inside is its own hit;
// otherwise the entry point ahead of the origin. False (and out untouched)
// on a miss.
bool RayBoxIntersect(Vector const& origin, Vector const& direction, BoundingBox const& box, Vector& out);

class FocusTracker
{
public:
    static constexpr int StackIndex = 11;

    FocusTracker();
    void Init();
    // A null model stops the tracker and gives 0.
    int Start(Model* model, int joint, float k, float b, float c, bool blurFromSize, bool followCamera,
              bool trackFocus, float fadeIn, float hold, float fadeOut);
    void Stop();
    void Clear() { Stop(); }
    void SetModel(Model* m);
    bool CalculatePlanes(Model* model, int joint, float k, bool blurFromSize, float& focus, float& nearPlane,
                         float& farPlane, float& blur);
    void Tick(float dt);
    void StoreCameraPosition();

    Model* model = nullptr;
    int joint = -1;
    float scale = 1.0f;
    bool followCamera = true;
    float focusDistance = 2.0f;
    bool trackFocus = true;
    bool blurFromSize = true;
    int attached = 1;
    Vector pathStart{0, 0, 0};
    Vector pathDirection{0, 0, 0};
    float speed = 0.0f;
    Vector goal{0, 0, 0};
    float pathHalf = 0.0f;
    Vector lastTarget{0, 0, 0};
    Vector cameraCopy{0, 0, 0};
    // The last focus planes the tick wrote (also kept when the ray misses
    // the model's box).
    float lastPlanes[4] = {1000.0f, 999.0f, 1001.0f, 0.0f};

private:
    Vector TargetPoint(Model* m, int j) const;
    // Focus, near, far and blur for the model seen from the camera.
    void Planes(View* view, Model* m, int j, float k, bool fromSize, float out[4]);
};
