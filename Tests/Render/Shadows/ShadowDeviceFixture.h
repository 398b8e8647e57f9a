// A whole graphics device on a real render device (HudDevice) brought up
// with Cfg.Shadows at the level given, with an active view, for the shadow
// pixel tests.
#pragma once

#include <string>

#include "../../Hud/HudDeviceFixture.h"
#include "Core/Math/Matrix.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"

template <int Level>
class ShadowDevice : public HudDevice
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GScript.Init());
        GScript.DoString("Cfg = { Shadows = %d }", Level);
        HudDevice::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        view = graphics->CreateView();
        view->Flags = View::InitFlags;
        graphics->SetViewAsActive(view);
    }
    void TearDown() override
    {
        HudDevice::TearDown();
        GScript.Release();
    }

    // The frame pixel that shows the floor point (x, 0, z).
    uint32_t FloorAt(Frame const& f, Viewport const& vp, float x, float z) const
    {
        const Vector s = TransformCoord(Vector(x, 0, z), vp.WorldToScreen);
        return f.At(int((s.x + 1.0f) * 0.5f * float(W)), int((1.0f - s.y) * 0.5f * float(H)));
    }

    View* view = nullptr;
};
