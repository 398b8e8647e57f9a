// The bloom chain: quarter-size copies Q0..Q3 are "fbtex".."fbtex3".

shader down_x4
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
        fx = down_x4 def 3c2
    }
}

shader bright_pass
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        map [0] = $fbtex
        texenv [0] = clamp
        fx = bright_pass def 3c2
    }
}

shader bright_pass_hdr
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
        map [1] = $lightmap
        texenv [1] = clamp
        fx = bright_pass_hdr def 3c2
    }
}

shader gauss_fb1
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        map [0] = $fbtex1
        texenv [0] = clamp
        fx = gauss_fb1 def 3c2
    }
}

shader gauss_fb2
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend none
        alphawrite true
        map [0] = $fbtex2
        texenv [0] = clamp
        fx = gauss_fb2 def 3c2
    }
}

shader gauss_na1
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
        fx = gauss_na1 def 3c2
    }
}

shader gauss_na2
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
        fx = gauss_na2 def 3c2
    }
}

shader down_lum_x4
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
        map [1] = $lightmap
        texenv [1] = clamp
        fx = down_lum_x4 def 3c2
    }
}

shader avg_lum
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
        fx = avg_lum def 3c2
    }
}

shader adaptation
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
        map [1] = $lightmap
        texenv [1] = clamp
        fx = adaptation def 3c2
    }
}

shader tone_map_frame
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
        map [1] = $lightmap
        texenv [1] = clamp
        map [2] = $normalmap
        texenv [2] = clamp
        fx = tone_map_frame def 3c2
    }
}

