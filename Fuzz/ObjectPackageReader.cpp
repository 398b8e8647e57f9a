// Opens the input as an object package, loads every object (as its stored
// class and as the fuzz class), saves the package again and reopens the
// result, so that the table checks, the object loads and the writer all meet
// damaged input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Object/AbstractFactory.h"
#include "Core/Object/Object.h"
#include "Core/Object/ObjectPackage.h"

namespace {

// An object whose data after the base name is a 32-bit count and that many
// bytes; the seeds use it as their class.
class FuzzObject : public Object
{
public:
    char const* GetClassNameA() const override { return "FuzzObject"; }
    bool Load(GFile* f) override
    {
        if (!Object::Load(f))
            return false;
        std::uint32_t n = 0;
        if (f->Read(&n, 4) != 4 || n > 4096)
            return false;
        payload.resize(n);
        return n == 0 || f->Read(payload.data(), static_cast<int>(n)) == static_cast<int>(n);
    }
    bool Save(GFile* f) override
    {
        std::uint32_t const n = static_cast<std::uint32_t>(payload.size());
        return Object::Save(f) && f->Write(&n, 4) > 0 && (n == 0 || f->Write(payload.data(), static_cast<int>(n)) > 0);
    }
    std::string payload;
};

FactoryRegistration gFuzzObject("FuzzObject", [] { return static_cast<Object*>(new FuzzObject); });

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string const input = fuzz::WriteInput("input.pkg", data, size);
    if (input.empty())
        return 0;
    std::string const output = fuzz::WorkFolder() + "/output.pkg";

    {
        ObjectPackage pkg(input.c_str());
        pkg.SetOwnsObjects(true);
        int const n = pkg.GetInstanceNum();
        for (int i = 0; i < n; ++i) {
            // Only the fuzz class: the engine's own classes have loaders of
            // their own subsystems.
            if (pkg.GetClassName(i) == String("FuzzObject"))
                pkg.GetInstance(i);
            else
                pkg.GetInstance(i, "FuzzObject");
        }
        if (n > 0)
            pkg.GetInstance(pkg.GetClassName(0).AsChar(), pkg.GetObjectName(0).AsChar(), "FuzzObject");
        // A change makes the save write everything, loaded or not.
        pkg.CreateObject("FuzzObject", nullptr);
        if (pkg.Save(output.c_str())) {
            ObjectPackage back(output.c_str());
            back.SetOwnsObjects(true);
            if (back.GetInstanceNum() != pkg.GetInstanceNum())
                std::abort();
            for (int i = 0; i < back.GetInstanceNum(); ++i)
                if (back.GetEntry(i).InThisPackage() && back.GetClassName(i) == String("FuzzObject") &&
                    !back.GetInstance(i))
                    std::abort(); // the writer produced an object its reader refuses
        }
    }
    std::remove(output.c_str());
    return 0;
}
