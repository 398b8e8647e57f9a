/*
 * Gives script tests an initialised GScript and takes it down again afterwards. Errors go into a
 * static list, because the recorder is a plain Lua C function with no fixture to refer to. Run
 * fails a test when its chunk adds an alert, and the Global readers push a value, copy it out and
 * pop it, which keeps the stack empty as TearDown demands.
 */
#pragma once

#include "Script/Script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A fresh GScript for each test, with "_ALERT" replaced by a recorder so the
// tests can see what reached the error reporter.
class ScriptTest : public ::testing::Test
{
protected:
    static std::vector<std::string>& Alerts()
    {
        static std::vector<std::string> alerts;
        return alerts;
    }

    static int RecordAlert(lua_State* L)
    {
        char const* s = lua_tostring(L, 1);
        Alerts().push_back(s ? s : "<non-string>");
        return 0;
    }

    void SetUp() override
    {
        // The list is static and outlives each test, so old alerts have to go first.
        Alerts().clear();
        ASSERT_TRUE(GScript.Init());
        GScript.RegisterFunction("_ALERT", RecordAlert);
        L = GScript.GetState();
    }

    void TearDown() override
    {
        EXPECT_EQ(lua_gettop(L), 0) << "a test left values on the Lua stack";
        GScript.Release();
    }

    // Runs a chunk that must not fail.
    void Run(char const* text)
    {
        // Comparing counts lets a test call Run after alerts it expected.
        size_t before = Alerts().size();
        GScript.DoBuffer(text, "test");
        ASSERT_EQ(Alerts().size(), before) << "script failed: " << Alerts().back();
    }

    double GlobalNumber(char const* name)
    {
        lua_getglobal(L, name);
        double n = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return n;
    }

    std::string GlobalString(char const* name)
    {
        lua_getglobal(L, name);
        size_t length = 0;
        char const* s = lua_tolstring(L, -1, &length);
        // The copy is made before the pop, after which Lua may free the text.
        std::string r = s ? std::string(s, length) : std::string("<nil>");
        lua_pop(L, 1);
        return r;
    }

    bool GlobalBool(char const* name)
    {
        lua_getglobal(L, name);
        bool b = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return b;
    }

    lua_State* L = nullptr;
};
