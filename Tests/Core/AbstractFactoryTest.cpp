/*
 * Asks the process-wide factory for objects by name and checks which create function answered. One
 * name is registered by a global object before the tests run, another twice inside a test, and
 * GetClassNameA of the created object tells the two functions apart.
 */
#include <gtest/gtest.h>

#include "Core/Object/AbstractFactory.h"
#include "Core/Object/Object.h"

#include <memory>

namespace {

class FactoryFirst : public Object
{
public:
    char const* GetClassNameA() const override { return "FactoryFirst"; }
};

class FactorySecond : public Object
{
public:
    char const* GetClassNameA() const override { return "FactorySecond"; }
};

Object* MakeFirst() { return new FactoryFirst; }
Object* MakeSecond() { return new FactorySecond; }

// The registered name differs from what FactoryFirst returns, so a match proves the factory goes
// by the string given here.
FactoryRegistration gFirst("FactoryTwice", MakeFirst);

TEST(AbstractFactory, OneInstanceForTheWholeProcess)
{
    EXPECT_EQ(&ObjectFactory::GetInstance(), &ObjectFactory::GetInstance());
}

TEST(AbstractFactory, CreatesRegisteredClassesOnlyByExactName)
{
    ObjectFactory& f = ObjectFactory::GetInstance();
    // Create hands over a new object, so the caller must delete it.
    std::unique_ptr<Object> a(f.Create(String("FactoryTwice")));
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetClassNameA(), "FactoryFirst");
    EXPECT_EQ(a->GetPackage(), nullptr);
    EXPECT_EQ(f.Create(String("factorytwice")), nullptr);
    EXPECT_EQ(f.Create(String("NoSuchClass")), nullptr);
    EXPECT_EQ(f.Create(String()), nullptr);
}

TEST(AbstractFactory, LatestRegistrationOfANameWins)
{
    ObjectFactory& f = ObjectFactory::GetInstance();
    f.RegisterCreateFn(String("FactoryLatest"), MakeFirst);
    f.RegisterCreateFn(String("FactoryLatest"), MakeSecond);
    std::unique_ptr<Object> o(f.Create(String("FactoryLatest")));
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->GetClassNameA(), "FactorySecond");
}

} // namespace
