// The MDL functions about how a model looks and its ragdoll joint table
// (registered with the rest of MDL).
#pragma once

struct lua_State;

namespace mdl
{
int SetMaterial(lua_State* L);
int GetMaterials(lua_State* L);
int SetMaterialSpecular(lua_State* L);
int ResetMaterialSpecular(lua_State* L);
int SetMaterialSurface(lua_State* L);
int SetMaterialRefractFresnel(lua_State* L);
int SetTexture(lua_State* L);
int SetCubeMap(lua_State* L);
int SetTexturesPriority(lua_State* L);
int EnableNormalMaps(lua_State* L);
int SetBlendAlpha(lua_State* L);
int GetSubmeshIDByName(lua_State* L);
int GetSubmeshNameByID(lua_State* L);
int GetMeshesNames(lua_State* L);
int SetMeshLighting(lua_State* L);
int SetWaterImpact(lua_State* L);
int UpdateWaterImpact(lua_State* L);
int CreateShadowMap(lua_State* L);
int CreateDecalMap(lua_State* L);
int SpawnDecal(lua_State* L);
int SpawnBoneDecal(lua_State* L);
int MakeGib(lua_State* L);
int GetClosestJoint(lua_State* L);
int CopyMatrixFromJointToJoint(lua_State* L);
int DrawJointNames(lua_State* L);
} // namespace mdl
