// Light and fog volumes (the world pass's fog-volume step) and the pass of
// the entities inside them. The back faces leave the depth through the
// volume in the frame's alpha; the front faces take their own depth off it
// and then mix in (fog) or add (light) the volume's colour by it, three
// times (see the effect).

shader volback
{
    pass
    {
        depthtest false
        depthwrite false
        cull cw
        blend none
        colorwrite false
        alphawrite true
        map [0] = $mrt3
        texenv [0] = clamp point
        fx = vol_back def tu2
    }
}

shader volfogfront
{
    pass
    {
        depthtest true
        depthwrite false
        cull ccw
        blend revsubtract
        colorwrite false
        alphawrite true
        fx = vol_front_depth def tu2
    }
    pass
    {
        depthtest true
        depthwrite false
        cull ccw
        blend desttranslucent
        colorwrite true
        alphawrite false
        fx = vol_front_color def tu2
    }
    pass
    {
        depthtest true
        depthwrite false
        cull ccw
        blend desttranslucent
        colorwrite true
        alphawrite false
        fx = vol_front_color def tu2
    }
    pass
    {
        depthtest true
        depthwrite false
        cull ccw
        blend desttranslucent
        colorwrite true
        alphawrite false
        fx = vol_front_color def tu2
    }
}

shader vollightfront
{
    pass
    {
        depthtest true
        depthwrite false
        cull ccw
        blend revsubtract
        colorwrite false
        alphawrite true
        fx = vol_front_depth def tu2
    }
    pass
    {
        depthtest true
        depthwrite false
        cull ccw
        blend destalpha
        colorwrite true
        alphawrite false
        fx = vol_front_color def tu2
    }
    pass
    {
        depthtest true
        depthwrite false
        cull ccw
        blend destalpha
        colorwrite true
        alphawrite false
        fx = vol_front_color def tu2
    }
    pass
    {
        depthtest true
        depthwrite false
        cull ccw
        blend destalpha
        colorwrite true
        alphawrite false
        fx = vol_front_color def tu2
    }
}

shader volobj
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend none
        colorwrite false
        alphawrite false
        fx = vol_object def ntu
    }
}

// A spot light's projector volume (Light::Draw): the world box of its
// frustum, where the projected texture shines through the air, fading along
// the light's reach. Each pixel is drawn once, from the box's far side, and
// the effect walks its ray back to the eye (or the box's near side) short of
// the scene's depth; the light is added over the lit frame.
shader particle_vol_proj
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend add
        alphawrite false
        map [0] = $colormap
        texenv [0] = clamp
        map [1] = $mrt3
        texenv [1] = clamp point
        fx = vol_proj def 332
    }
}
