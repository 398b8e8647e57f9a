#pragma once

// A script host of its own for the editor's script-side tests, in a
// temporary tree whose Bin/ is the working folder (so "../Data/..." means
// the tree's data), with _ALERT collecting the script errors.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Files/PlatformFiles.h"
#include "Script/Script.h"

extern "C" {
#include <lua.h>
}

class EditorScriptTest : public ::testing::Test
{
protected:
    static std::vector<std::string>& Errors()
    {
        static std::vector<std::string> errors;
        return errors;
    }
    static int Alert(lua_State* L)
    {
        char const* m = lua_tostring(L, 1);
        Errors().push_back(m ? m : "");
        return 0;
    }

    void SetUp() override
    {
        namespace fs = std::filesystem;
        root = fs::temp_directory_path() /
               ("editor-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "Bin");
        fs::create_directories(root / "Data");
        before = fs::current_path();
        fs::current_path(root / "Bin");
        PlatformFlushListingCache();
        ASSERT_TRUE(GScript.Init());
        GScript.RegisterFunction("_ALERT", Alert);
        Errors().clear();
    }

    void TearDown() override
    {
        GScript.Release();
        std::filesystem::current_path(before);
        std::filesystem::remove_all(root);
        EXPECT_TRUE(Errors().empty()) << Errors().front();
    }

    // Writes a file of the tree (a path below the root), making its folders.
    void Write(std::string const& path, std::string const& text = "x")
    {
        const std::filesystem::path p = root / path;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    bool Exists(std::string const& path) const { return std::filesystem::exists(root / path); }
    std::string Read(std::string const& path) const
    {
        std::ifstream in(root / path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void Run(std::string const& text) { GScript.DoBuffer(text.c_str(), "test"); }
    std::string Eval(std::string const& expression)
    {
        Run("__result = tostring(" + expression + ")");
        ScriptObject r = GScript.Globals()["__result"];
        return r.IsString() ? r.GetString() : "";
    }

    std::filesystem::path root, before;
};
