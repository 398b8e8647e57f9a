// The physics tests run in a folder of their own, so that the collision
// caches they write ("../Data/Maps/MOPPCode") stay out of the staged data.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
class TemporaryTree : public ::testing::Environment
{
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/ghphysics.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        root = pattern;
        char here[4096];
        ASSERT_NE(nullptr, getcwd(here, sizeof here));
        previous = here;
        ASSERT_EQ(0, std::system(("mkdir -p '" + root + "/Tests' '" + root + "/Data/Maps'").c_str()));
        ASSERT_EQ(0, chdir((root + "/Tests").c_str()));
    }
    void TearDown() override
    {
        if (chdir(previous.c_str()) != 0)
            return;
        std::system(("rm -rf '" + root + "'").c_str());
    }
    std::string root, previous;
};

const auto* const kTree = ::testing::AddGlobalTestEnvironment(new TemporaryTree);
} // namespace
