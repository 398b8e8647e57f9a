// The world's render-target passes: the weighted sum of up to three
// targets (sources in slots 0, detail and blend), and the full-screen
// copies of the ghost, demon and render-to-texture passes.

shader compose
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        map [0] = $colormap
        texenv [0] = clamp
        map [1] = $detailmap
        texenv [1] = clamp
        map [2] = $blendmap
        texenv [2] = clamp
        fx = compose def 3c2
    }
}

shader hud
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = clamp
        fx = hud_copy def 3c2
    }
}

shader hud_add
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend add
        map [0] = $colormap
        texenv [0] = clamp
        fx = hud_copy def 3c2
    }
}

shader hud_trans
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = clamp
        fx = hud_copy def 3c2
    }
}

shader hud_grayscaleinv
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = clamp
        fx = hud_grayscaleinv def 3c2
    }
}

shader hud_embm
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = clamp
        map [1] = $detailmap
        texenv [1] = wrap
        fx = hud_embm def 3c2
    }
}
