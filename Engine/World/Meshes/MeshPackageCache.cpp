/*
 * Looks a package up by file name and makes one only on a miss, so repeated requests share one
 * object; a null name gives null.
 */
#include "World/Meshes/MeshPackageCache.h"

#include "Core/Object/ObjectPackage.h"

MeshPackageCache::MeshPackageCache(int buckets) : Buckets(buckets) {}

MeshPackageCache::~MeshPackageCache() = default;

ObjectPackage* MeshPackageCache::Get(char const* fileName)
{
    if (!fileName)
        return nullptr;
    const String key(fileName);
    if (ObjectPackage** found = m_packages.Find(key))
        return *found;
    ObjectPackage* package = new ObjectPackage(fileName);
    *m_packages.Insert(key) = package;
    return package;
}
