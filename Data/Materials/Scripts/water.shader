// Water: the four materials of the wave simulation and the water draw
// (one look for every fog mode; the frame's fog pass has run already).

shader water_physics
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
        fx = water_physics def 3
    }
}

shader vertex_tangent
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
        fx = vertex_tangent def 3
    }
}

shader copy_data_to_32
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
        fx = copy_data_to_32 def 3
    }
}

shader water_disturb
{
    pass
    {
        depthtest false
        depthwrite false
        cull none
        blend add
        alphawrite true
        fx = water_disturb def 3
    }
}

shader water_exp_fog_ntu
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        alphawrite true
        map [2] = $normalmap
        texenv [2] = wrap
        map [3] = $detailmap
        texenv [3] = clamp
        map [4] = $envcubemap
        texenv [4] = clamp
        fx = water_ntu def ntu
    }
}

shader water_linear_fog_ntu
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        alphawrite true
        map [2] = $normalmap
        texenv [2] = wrap
        map [3] = $detailmap
        texenv [3] = clamp
        map [4] = $envcubemap
        texenv [4] = clamp
        fx = water_ntu def ntu
    }
}

shader water_no_fog_ntu
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        alphawrite true
        map [2] = $normalmap
        texenv [2] = wrap
        map [3] = $detailmap
        texenv [3] = clamp
        map [4] = $envcubemap
        texenv [4] = clamp
        fx = water_ntu def ntu
    }
}

// The displaced water: the surface's heights lift the mesh in the vertex
// shader (a vertex-texture stage), or, without vertex textures, only shade
// it.
shader gpu_water_rendering
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        alphawrite true
        map [0] = $colormap
        texenv [0] = clamp
        map [257] = $colormap
        texenv [257] = clamp
        fx = gpu_water_rendering def ntu
    }
}

shader gpu_water_rendering_no_height_map
{
    pass
    {
        depthtest true
        depthwrite false
        cull none
        blend translucent
        alphawrite true
        map [0] = $colormap
        texenv [0] = clamp
        fx = gpu_water_rendering_no_height_map def ntu
    }
}
