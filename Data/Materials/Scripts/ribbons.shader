// The ribbon materials of trails (def_emufvf_trails), of the script's
// ribbons (def_emufvf_wire) and of its scrolling wires
// (def_emufvf_wire_anim): the texture times the vertex colour, in the plain
// form (no blending) and the "_alpha", "_add" and "_trans" forms. Depth is
// tested, not written; both faces are drawn.

shader def_emufvf_trails
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        fx = ribbon def 3c2
    }
}

shader def_emufvf_trails_alpha
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend alpha
        map [0] = $colormap
        texenv [0] = wrap
        fx = ribbon def 3c2
    }
}

shader def_emufvf_trails_add
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend add
        map [0] = $colormap
        texenv [0] = wrap
        fx = ribbon def 3c2
    }
}

shader def_emufvf_trails_trans
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = ribbon def 3c2
    }
}

shader def_emufvf_wire
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        fx = ribbon def 3c2
    }
}

shader def_emufvf_wire_alpha
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend alpha
        map [0] = $colormap
        texenv [0] = wrap
        fx = ribbon def 3c2
    }
}

shader def_emufvf_wire_add
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend add
        map [0] = $colormap
        texenv [0] = wrap
        fx = ribbon def 3c2
    }
}

shader def_emufvf_wire_trans
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = ribbon def 3c2
    }
}

shader def_emufvf_wire_anim
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend none
        map [0] = $colormap
        texenv [0] = wrap
        fx = ribbon def 3c2
    }
}

shader def_emufvf_wire_anim_alpha
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend alpha
        map [0] = $colormap
        texenv [0] = wrap
        fx = ribbon def 3c2
    }
}

shader def_emufvf_wire_anim_add
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend add
        map [0] = $colormap
        texenv [0] = wrap
        fx = ribbon def 3c2
    }
}

shader def_emufvf_wire_anim_trans
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = ribbon def 3c2
    }
}
