/*
 * Caches the animated meshes built from model packages. A request first walks the cached entries;
 * on a miss the package is opened, its first object is detached and prepared, and the result goes
 * to the front of the list, so later requests meet it before older meshes of the same key. The
 * entries own their meshes until release or destruction.
 */
#include "Entities/Models/AnimatedMeshManager.h"

#include "Core/Files/GFileManager.h"
#include "Core/Object/ObjectPackage.h"
#include "Entities/Models/AnimatedMesh.h"

AnimatedMeshManager::~AnimatedMeshManager() { Release(); }

String AnimatedMeshManager::Key(char const* name, float scale)
{
    // Scales that print alike share an entry: 1.001 and 1.004 both end in "1.00".
    return String::Sprintf("%s%.2f", name ? name : "", double(scale));
}

AnimatedMesh* AnimatedMeshManager::Get(char const* name, float scale, int meshClass)
{
    if (!name)
        return nullptr;
    const String key = Key(name, scale);
    for (int i = 0; i < entries.count; ++i)
        if (entries[i].key == key)
        {
            if (meshClass <= 0 || entries[i].mesh->meshClass == meshClass)
                return entries[i].mesh;
            break; // the newest mesh of the key has another class: load anew
        }
    const String path = String("../Data/Models/") + name + ".iwmdl";
    if (!GFileMan.FileExist(path.AsChar()))
        return nullptr;
    ++loads;
    ObjectPackage* package = new ObjectPackage(path.AsChar());
    AnimatedMesh* mesh = nullptr;
    if (package->GetInstanceNum() > 0)
        mesh = static_cast<AnimatedMesh*>(package->GetInstance(0, "AnimatedMeshMatPal"));
    // The mesh outlives the package deleted below, so the two are unlinked first.
    if (mesh)
    {
        package->RemoveInstance(mesh);
        mesh->SetPackage(nullptr);
    }
    delete package;
    if (!mesh)
        return nullptr;
    if (meshClass > 0)
        mesh->meshClass = meshClass;
    mesh->LoadPreprocess(scale, name);
    mesh->CreateBoneBuffers();
    entries.Insert(Entry{key, mesh}, 0);
    return mesh;
}

void AnimatedMeshManager::Release()
{
    for (int i = 0; i < entries.count; ++i)
        delete entries[i].mesh;
    entries.Clear();
}
