// The HUD's materials: screen-space quads and text, drawn over the frame
// without depth, blended by their alpha.

shader def_emufvf_hud
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = clamp
        vshader = hud def 3c2
        fshader = hud_tex
    }
}

shader def_emufvf_hud_notex
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend translucent
        vshader = hud def 3c2
        fshader = hud_notex
    }
}

shader def_emufvf_hud_alphatest
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        vshader = hud def 3c2
        fshader = hud_alphatest
    }
}

shader def_hud_progresswires
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        map [1] = $alphamap
        vshader = hud def 3c2
        fshader = hud_progresswires
    }
}

shader def_emufvf_movie
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = clamp
        vshader = hud def 3c2
        fshader = hud_tex
    }
}
