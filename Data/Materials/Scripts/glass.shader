// Glass. "ntu_trans_warp" marks a mesh as refracting glass: while the
// warp effects are on the mesh draws with "mesh_warp" (the frame behind it
// through its normal map); while they are off, as plain translucent glass.

shader ntu_trans_warp
{
    setflag warp
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        map [0] = $colormap
        texenv [0] = wrap
        fx = wm_forward_ntu def ntu
    }
}

shader mesh_warp
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend none
        map [0] = $scenemap
        texenv [0] = clamp
        map [1] = $normalmap
        texenv [1] = wrap
        fx = mesh_warp def ntut
    }
}
