// The line renderer's materials. Its drawing sets its own render state, so
// def_emufvf_pos gives shaders only; the floor batcher takes the state of
// def_emufvf_poscol (depth tested and written, nothing culled, opaque).

shader def_emufvf_pos
{
    pass
    {
        fx = def_emufvf_pos def 3
    }
}

shader def_emufvf_poscol
{
    pass
    {
        depthtest true
        depthwrite true
        cull none
        blend none
        fx = def_emufvf_poscol def 3c
    }
}

shader def_wireframe
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend none
        map [0] = $colormap
        map [1] = $lightmap
        map [2] = $normalmap
        fx = def_wireframe def 3
    }
}
