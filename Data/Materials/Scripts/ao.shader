// Ambient occlusion: the main pass reads the depth target, the blurs their input.

shader def_hb_ssao_pp_lo
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        map [1] = $mrt3
        texenv [1] = clamp
        fx = def_hb_ssao_pp_lo def 332
    }
}

shader def_hb_ssao_pp_hi
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        map [1] = $mrt3
        texenv [1] = clamp
        fx = def_hb_ssao_pp_hi def 332
    }
}

shader def_ssao_pp_blurx_lo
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
        fx = def_ssao_pp_blurx_lo def 3c2
    }
}

shader def_ssao_pp_blury_lo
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
        fx = def_ssao_pp_blury_lo def 3c2
    }
}

shader def_ssao_pp_blurx_hi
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
        fx = def_ssao_pp_blurx_hi def 3c2
    }
}

shader def_ssao_pp_blury_hi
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
        fx = def_ssao_pp_blury_hi def 3c2
    }
}

shader def_ssao_pp_lo
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        map [1] = $mrt3
        texenv [1] = clamp
        fx = def_ssao_pp_lo def 332
    }
}

shader def_ssao_pp_hi
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        map [1] = $mrt3
        texenv [1] = clamp
        fx = def_ssao_pp_hi def 332
    }
}

