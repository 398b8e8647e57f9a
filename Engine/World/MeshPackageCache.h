#pragma once

// The cache of map mesh packages by file name, owned by the engine object;
// the destructor deletes every cached package.
class MeshPackageCache
{
public:
    explicit MeshPackageCache(int buckets) : Buckets(buckets) {}
    virtual ~MeshPackageCache() = default;

    MeshPackageCache(const MeshPackageCache&) = delete;
    MeshPackageCache& operator=(const MeshPackageCache&) = delete;

    int Buckets;
};
