/*
 * Makes an object through ObjectFactory for each of six class names and checks that it reports the
 * same name back, then that a name in the wrong case and "Entity" give null.
 */
#include "Core/Object/AbstractFactory.h"
#include "Core/Object/Object.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
TEST(LoadTimeGlobals, FactoryKnowsTheSixClassesAtLoad)
{
    for (char const* name : {"AnimatedMesh", "AnimatedMeshMatPal", "Zone", "Portal", "AntiPortal", "WorldMesh"})
    {
        std::unique_ptr<Object> object(ObjectFactory::GetInstance().Create(String(name)));
        ASSERT_NE(nullptr, object) << name;
        EXPECT_STREQ(name, object->GetClassNameA());
    }
    EXPECT_EQ(nullptr, ObjectFactory::GetInstance().Create(String("portal"))) << "names are case-sensitive";
    EXPECT_EQ(nullptr, ObjectFactory::GetInstance().Create(String("Entity")));
}
} // namespace
