/*
 * Holds the planes of a depth-of-field entry on a model and optionally moves the camera after it.
 * Start stores the settings, works out the viewing distance and adds the entry; each Tick then
 * finds the target point, turns it into planes, writes them into the entry and steps the camera.
 * The attached flag switches the camera between being carried along with the target and flying to
 * a goal in front of it. Without an active view or a model, Tick does nothing.
 */
#include "Render/Scene/FocusTracker.h"

#include <cmath>

#include "Core/Math/Matrix.h"
#include "Entities/Models/Model.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

namespace
{
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

View* ActiveView()
{
    GraphicsDevice* g = Graphics();
    return g ? g->GetActiveView() : nullptr;
}

Vector Normalised(Vector v)
{
    const float l = v.Length();
    return l > 1e-12f ? v * (1.0f / l) : Vector(0, 0, 0);
}
} // namespace

// For each axis on which the origin lies outside the box, t is the ray distance to the nearer
// face; the largest t is where the ray enters the last slab. Origin (-5, 0, 0), direction (1, 0,
// 0) and a box from -1 to 1 give t = 4 on x and the hit (-1, 0, 0).
bool RayBoxIntersect(Vector const& origin, Vector const& direction, BoundingBox const& box, Vector& out)
{
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    bool inside = true;
    float candidate[3] = {0, 0, 0};
    float t[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i)
    {
        if (o[i] < lo[i])
            candidate[i] = lo[i], inside = false;
        else if (o[i] > hi[i])
            candidate[i] = hi[i], inside = false;
        else
            continue;
        // A ray parallel to the slab keeps t = -1. If another axis is picked, the range check on
        // the hit rejects the ray, since this coordinate never changes along it.
        if (d[i] != 0.0f)
            t[i] = (candidate[i] - o[i]) / d[i];
    }
    if (inside)
    {
        out = origin;
        return true;
    }
    int plane = 0;
    for (int i = 1; i < 3; ++i)
        if (t[i] > t[plane])
            plane = i;
    if (t[plane] < 0.0f)
        return false;
    float hit[3];
    for (int i = 0; i < 3; ++i)
    {
        if (i == plane)
            hit[i] = candidate[i];
        else
        {
            hit[i] = o[i] + t[plane] * d[i];
            if (hit[i] < lo[i] || hit[i] > hi[i])
                return false;
        }
    }
    out = Vector(hit[0], hit[1], hit[2]);
    return true;
}

FocusTracker::FocusTracker() { Init(); }

void FocusTracker::Init()
{
    if (View* v = Graphics() ? ActiveView() : nullptr)
        v->effects.dof.Remove(StackIndex);
    model = nullptr;
    joint = -1;
    attached = 1;
    pathStart = pathDirection = goal = lastTarget = Vector(0, 0, 0);
    speed = 0.0f;
    pathHalf = 0.0f;
}

int FocusTracker::Start(Model* m, int j, float k, float b, float c, bool fromSize, bool follow, bool track,
                        float fadeIn, float hold, float fadeOut)
{
    if (!m)
    {
        Stop();
        return 0;
    }
    model = m;
    joint = j;
    scale = k;
    blurFromSize = fromSize;
    followCamera = follow;
    trackFocus = track;
    attached = 1;
    View* view = ActiveView();
    const float r = (m->WorldBox.max - m->WorldBox.min).Length() * 0.5f;
    const float fov = (view ? view->camera.GetFOV() : 90.0f) * 3.14159265f / 180.0f;
    // At this distance half the box diagonal, enlarged by k, fills half the field of view. A 2 by
    // 2 by 2 box has r = 1.73; with k = 1 and 90 degrees the tangent is 1 and the distance 3.46.
    focusDistance = std::fabs(r * (k + 1.0f) / std::tan(fov * 0.5f));
    lastTarget = m->GetPosition();
    // The first four parameters start at 0 and are filled by the next Tick; b goes to p6 and c to
    // p5, and Tick leaves those two as they are.
    if (track && view)
        view->effects.dof.Add(StackIndex, 0, 0, 0, 0, b, c, fadeIn, hold, fadeOut);
    return 1;
}

void FocusTracker::Stop()
{
    if (!Graphics())
        return;
    if (View* v = ActiveView())
        v->effects.dof.Remove(StackIndex);
    model = nullptr;
}

void FocusTracker::SetModel(Model* m)
{
    model = m;
    if (!m)
        if (View* v = ActiveView())
            v->effects.dof.Remove(StackIndex);
}

Vector FocusTracker::TargetPoint(Model* m, int j) const
{
    if (j == -1)
        return (m->WorldBox.min + m->WorldBox.max) * 0.5f;
    return m->GetJointTransform(j).GetRow(3);
}

void FocusTracker::Planes(View* view, Model* m, int j, float k, bool fromSize, float out[4])
{
    if (!view->scene || !view->scene->IsVisible(m))
    {
        out[0] = 1000.0f, out[1] = 999.0f, out[2] = 1001.0f, out[3] = 0.0f;
        return;
    }
    const Vector p = TargetPoint(m, j);
    const Vector c = view->camera.GetPosition();
    const Vector d = Normalised(p - c);
    Vector h;
    // The ray starts 100 units behind the camera. A camera standing inside the box thus still gets
    // the surface point behind it, as long as the box reaches back less than that, instead of
    // being its own hit.
    if (!RayBoxIntersect(c - d * 100.0f, d, m->WorldBox, h))
    {
        // A joint outside the box: no surface point along the ray; the
        // previous planes stay.
        for (int i = 0; i < 4; ++i)
            out[i] = lastPlanes[i];
        return;
    }
    const Vector v = TransformCoord(p, view->MainViewport.ViewMatrix);
    const float focus = v.Length();
    // Twice the way from target to surface stands for the model's depth along the ray. With focus
    // 10, the surface 1 unit before the target and k = 0, b is 2 and the planes lie at 8.98 and
    // 11.02, just outside the surface.
    const float b = 2.0f * (p - h).Length();
    out[0] = focus;
    out[1] = focus - (k + 0.51f) * b;
    out[2] = focus + (k + 0.51f) * b;
    out[3] = fromSize ? b : 0.0f;
}

bool FocusTracker::CalculatePlanes(Model* m, int j, float k, bool fromSize, float& focus, float& nearPlane,
                                   float& farPlane, float& blur)
{
    View* view = ActiveView();
    if (!view || !m)
        return false;
    float out[4];
    Planes(view, m, j, k, fromSize, out);
    focus = out[0], nearPlane = out[1], farPlane = out[2], blur = out[3];
    return true;
}

void FocusTracker::Tick(float dt)
{
    View* view = ActiveView();
    if (!view || !model)
        return;
    const Vector p = TargetPoint(model, joint);
    Camera& cam = view->camera;
    const Vector c = cam.GetPosition();
    if (trackFocus)
    {
        float out[4];
        Planes(view, model, joint, scale, blurFromSize, out);
        // Looked up anew each tick, because the stack deletes an entry when its envelope ends and
        // a kept pointer would dangle.
        PostProcessEntry* e = view->effects.dof.Find(StackIndex);
        if (!e)
        {
            // The entry was taken away: the tracker stops, and with no model
            // the camera step does not run.
            Stop();
            return;
        }
        for (int i = 0; i < 4; ++i)
            lastPlanes[i] = out[i];
        e->p[0] = out[0];
        e->p[2] = out[1];
        e->p[3] = out[2];
        e->p[1] = out[3];
    }
    if (followCamera)
    {
        if (attached == 1)
        {
            // Moves the camera by the target's own movement since the last tick, so the offset
            // between the two stays the same.
            const Vector base = c + (p - lastTarget);
            cam.SetPosition(base);
            cam.LookAt(p, Vector(0, 1, 0));
            speed = 0.0f;
            if ((base - p).Length() > focusDistance + 0.2f)
            {
                pathStart = base;
                attached = 0;
            }
        }
        else
        {
            goal = p + model->GetForwardVector() * focusDistance;
            pathDirection = Normalised(goal - c);
            pathHalf = (goal - pathStart).Length() * 0.5f;
            // Speeds up over the first half of the path and keeps the speed reached for the rest.
            // With dt = 0.02 each such tick adds 0.7.
            if (pathHalf > (c - pathStart).Length())
                speed += 35.0f * dt;
            if (speed < 0.0f)
                speed = 0.0f;
            const Vector n = c + pathDirection * (speed * dt);
            // Measured from the start of the path: a step that would end farther away than the
            // goal lands on the goal, and the camera is attached again.
            if ((pathStart - n).Length() > (pathStart - goal).Length())
            {
                cam.SetPosition(goal);
                pathStart = c;
                attached = 1;
            }
            else
                cam.SetPosition(n);
            cam.LookAt(p, Vector(0, 1, 0));
        }
    }
    // Stored last, since the attached step above needs the value of the previous tick.
    lastTarget = p;
    // What CAM.GetTracingCamPos reports.
    if (followCamera)
        StoreCameraPosition();
}

void FocusTracker::StoreCameraPosition()
{
    if (View* v = ActiveView())
        cameraCopy = v->camera.GetPosition();
}
