#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Text/String.h"

class ObjectPackage;

// The object packages that entities are made from, opened once by file
// name (the name exactly as the caller passed it) and kept until the engine
// closes; the destructor deletes every cached package.
class MeshPackageCache
{
public:
    explicit MeshPackageCache(int buckets = 64);
    virtual ~MeshPackageCache();

    MeshPackageCache(const MeshPackageCache&) = delete;
    MeshPackageCache& operator=(const MeshPackageCache&) = delete;

    // The cached package of that name, opened and cached on first request
    // (a package that loaded nothing is cached too).
    ObjectPackage* Get(char const* fileName);

    int Buckets;

private:
    HashMapPtr<String, ObjectPackage*, 64, true> m_packages;
};
