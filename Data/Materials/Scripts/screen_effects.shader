// The screen effects. Input slot 0 is the image; the depth target is
// "mrt3", the blurred quarter-size frame "fbtex2"; a second texture
// (hit, colour, sepia tone) comes in slot 3.

shader box_x4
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
        fx = box_x4 def 3c2
    }
}

shader gauss_ss1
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
        fx = gauss_ss1 def 3c2
    }
}

shader gauss_ss2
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
        fx = gauss_ss2 def 3c2
    }
}

shader coc_fx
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
        map [1] = $mrt3
        texenv [1] = clamp
        fx = coc_fx def 332
    }
}

shader coc_ws_fx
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
        map [1] = $mrt3
        texenv [1] = clamp
        map [2] = $normalmap
        texenv [2] = clamp
        fx = coc_ws_fx def 332
    }
}

shader dof_fx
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
        map [1] = $fbtex2
        texenv [1] = clamp
        fx = dof_fx def 3c2
    }
}

shader dof_fx_nopoisson_coc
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
        map [1] = $fbtex2
        texenv [1] = clamp
        map [2] = $mrt3
        texenv [2] = clamp
        fx = dof_fx_nopoisson_coc def 3c2
    }
}

shader bright_pass_glow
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
        fx = bright_pass_glow def 3c2
    }
}

shader compose_pass_glow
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
        map [1] = $fbtex2
        texenv [1] = clamp
        fx = compose_pass_glow def 3c2
    }
}

shader gauss_fx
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
        fx = gauss_fx def 3c2
    }
}

shader hit_fx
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
        map [3] = $detailmap
        texenv [3] = clamp
        fx = hit_fx def 3c2
    }
}

shader radial_blur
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
        fx = radial_blur def 3c2
    }
}

shader mblur7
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
        map [1] = $mrt3
        texenv [1] = clamp
        fx = mblur7 def 332
    }
}

shader colorize_fx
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
        map [3] = $detailmap
        texenv [3] = clamp
        fx = colorize_fx def 3c2
    }
}

shader chsat_fx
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
        fx = chsat_fx def 3c2
    }
}

shader sepia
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
        map [3] = $detailmap
        texenv [3] = clamp
        fx = sepia def 3c2
    }
}

shader vignette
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
        fx = vignette def 3c2
    }
}

shader filmgrain_fx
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
        fx = filmgrain_fx def 3c2
    }
}
