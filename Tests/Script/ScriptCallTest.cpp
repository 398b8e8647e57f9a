/*
 * Exercises the calls from native code into Lua: a format string turns C varargs into Lua
 * arguments, and the tests check what the Lua side received, which results stay on the stack and
 * where errors end up. The format cases call a Lua function that writes its arguments into a
 * global, which the test then reads back. An error with a script around the call travels to that
 * script; one with no script around it ends the process, so those cases run as death tests in a
 * child process. The tests share the global GScript, which the fixture opens and closes around
 * each of them.
 */
#include "ScriptFixture.h"

#include "Entities/Entity.h"
#include "Platform/Window/MessageBox.h"

#include <functional>

namespace
{
// select('#', ...) also counts nils at the end, so a null text still shows up as "nil:nil".
// Userdata is recorded by type alone, because its tostring holds an address that differs between
// runs. Without arguments the result is an empty string, not nil.
char const* const kCapture = R"(
function Capture(...)
  local parts = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    if type(v) == 'userdata' then parts[i] = 'userdata' else parts[i] = type(v) .. ':' .. tostring(v) end
  end
  Captured = table.concat(parts, ',')
end
)";
} // namespace

class ScriptCall : public ScriptTest
{
protected:
    // The base has to go first: it creates the state that Run loads the function into.
    void SetUp() override
    {
        ScriptTest::SetUp();
        Run(kCapture);
    }
};

TEST_F(ScriptCall, FormatCodes)
{
    int pointee = 0;
    Entity entity;
    // "%e" hands a script the entity's Id, not its address, so 42 is what must arrive; a null
    // entity arrives as 0.
    entity.Id = 42;
    // Tokens are split at commas and the code is the second character of a token. "xd" therefore
    // reads as "d", while a lone "d" has no code and consumes no argument, which leaves 5 for the
    // "%d" behind it. For "%b" only the low byte counts: 256 is 0x100, whose low byte is 0, hence
    // false. For "%c" 255 becomes -1 as a signed byte.
    struct Case
    {
        char const* name;
        // A closure holds the whole call, since varargs of differing types could not be kept as
        // plain table data.
        std::function<void()> call;
        char const* expected;
    } const cases[] = {
        {"empty format", [] { GScript.Call("Capture", 0, ""); }, ""},
        {"null format", [] { GScript.Call("Capture", 0, nullptr); }, ""},
        {"empty token skipped", [] { GScript.Call("Capture", 0, "%d,,%s", 7, "x"); }, "number:7,string:x"},
        {"unknown code takes nothing", [] { GScript.Call("Capture", 0, "%d,%x,%s", 7, "x"); }, "number:7,string:x"},
        {"one-character token takes nothing", [] { GScript.Call("Capture", 0, "d,%d", 5); }, "number:5"},
        {"first character not looked at", [] { GScript.Call("Capture", 0, "xd", 9); }, "number:9"},
        {"bool reads the low byte", [] { GScript.Call("Capture", 0, "%b,%b,%b", 256, 1, 0); },
         "boolean:false,boolean:true,boolean:false"},
        {"char is signed", [] { GScript.Call("Capture", 0, "%c,%c", 255, 65); }, "number:-1,number:65"},
        {"int range", [] { GScript.Call("Capture", 0, "%d,%d", INT32_MIN, INT32_MAX); },
         "number:-2147483648,number:2147483647"},
        {"double takes eight bytes", [] { GScript.Call("Capture", 0, "%f,%d", 1.5, 7); }, "number:1.5,number:7"},
        {"float is promoted", [] { GScript.Call("Capture", 0, "%f", 0.25f); }, "number:0.25"},
        {"null text pushes nil", [] { GScript.Call("Capture", 0, "%s,%d", static_cast<char const*>(nullptr), 1); },
         "nil:nil,number:1"},
        {"text with quotes and brackets", [] { GScript.Call("Capture", 0, "%s", "]] ' \" [["); },
         "string:]] ' \" [["},
        {"pointer", [&] { GScript.Call("Capture", 0, "%p", &pointee); }, "userdata"},
        {"null entity", [] { GScript.Call("Capture", 0, "%e", static_cast<Entity*>(nullptr)); }, "number:0"},
        {"entity handle", [&] { GScript.Call("Capture", 0, "%e,%e", &entity, static_cast<Entity*>(nullptr)); },
         "number:42,number:0"},
    };
    for (auto const& c : cases)
    {
        // Wipes what the previous case left. If Capture is not reached, GlobalString gives
        // "<nil>", so even the cases that expect an empty text fail.
        Run("Captured = nil");
        c.call();
        EXPECT_EQ(GlobalString("Captured"), c.expected) << c.name;
        EXPECT_EQ(lua_gettop(L), 0) << c.name;
    }
}

TEST_F(ScriptCall, ResultsStayForTheCaller)
{
    Run("function Two(a) return a * 2, 'second' end");
    int top = GScript.GetTop();
    // Both results stay on the stack in order, the last one on top: "second" at -1 and 21 * 2 = 42
    // at -2.
    GScript.Call("Two", 2, "%d", 21);
    ASSERT_EQ(GScript.GetTop(), top + 2);
    EXPECT_STREQ(GScript.GetString(-1, nullptr), "second");
    EXPECT_EQ(GScript.GetInt(-2, 0), 42);
    // Removing the results is the caller's job; TearDown fails a test that leaves any behind.
    GScript.SetTop(top);

    // Asking for no results drops both values the function returns.
    GScript.Call("Two", 0, "%d", 1);
    EXPECT_EQ(GScript.GetTop(), top);

    // The plain overload calls what the caller pushed.
    lua_getglobal(L, "Two");
    // Lua's calling order: the function is pushed first, its arguments after it. The call consumes
    // both and leaves the one result asked for, 4 * 2 = 8.
    GScript.PushInt(4);
    GScript.Call(1, 1);
    EXPECT_EQ(GScript.GetTop(), top + 1) << "two results were truncated to one";
    EXPECT_EQ(GScript.GetInt(-1, 0), 8);
    GScript.SetTop(top);
}

TEST_F(ScriptCall, GlobalsMetamethodCanSupplyTheFunction)
{
    // Dynamic exists only through __index, so a raw lookup in the globals would find nil and take
    // the path for a missing function.
    Run("setmetatable(_G, { __index = function(t, k) if k == 'Dynamic' then return function() Hit = true end end end })");
    GScript.Call("Dynamic", 0, "");
    EXPECT_TRUE(GlobalBool("Hit"));
}

TEST_F(ScriptCall, QueueMessageDeliversInOrder)
{
    Run("Events = {} function Game_GetMsg(name, ...) table.insert(Events, name .. ':' .. select('#', ...)) end");
    // The event name arrives as the first argument and the formatted values follow. A null entity
    // still counts as one, as it is pushed as 0, which makes two here. Nothing has to pump a queue
    // before the events are read.
    GScript.QueueMessage("PLAYER_HIT_GROUND", "%e,%f", static_cast<Entity*>(nullptr), 2.5);
    GScript.QueueMessage("BROKEN_GLASS", "%f,%f,%f,%d", 1.0, 2.0, 3.0, 4);
    GScript.QueueMessage("EMPTY", "");
    Run("Joined = table.concat(Events, ' ')");
    EXPECT_EQ(GlobalString("Joined"), "PLAYER_HIT_GROUND:2 BROKEN_GLASS:4 EMPTY:0");
}

namespace
{
// When the hook fails, the error passes straight through this function and the return is not
// reached.
int NativeCallsHook(lua_State*)
{
    GScript.Call("FailingHook", 0, "%d", 1);
    return 0;
}
} // namespace

TEST_F(ScriptCall, ErrorsUnwindToTheScriptThatCausedTheCall)
{
    GScript.RegisterFunction("NativeCallsHook", NativeCallsHook);
    Run("function FailingHook() error('hook failed') end");

    // Through a chunk run by DoString: reported through _ALERT, host goes on.
    GScript.DoString("NativeCallsHook(); NotReached = true");
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_NE(Alerts()[0].find("hook failed"), std::string::npos) << Alerts()[0];
    EXPECT_FALSE(GlobalBool("NotReached"));

    // A script's own pcall catches it like any error.
    Run("Ok, Message = pcall(NativeCallsHook)");
    // pcall gives false and the message. The text is searched for rather than compared, because
    // error() puts the position in front of it.
    EXPECT_FALSE(GlobalBool("Ok"));
    EXPECT_NE(GlobalString("Message").find("hook failed"), std::string::npos);

    // A missing hook is an error as well, and its message names the hook.
    Run("FailingHook = nil; Ok2, Message2 = pcall(NativeCallsHook)");
    EXPECT_FALSE(GlobalBool("Ok2"));
    EXPECT_EQ("the scripts do not define the function \"FailingHook\"", GlobalString("Message2"));
}

namespace
{
// Prints instead of recording: a death test matches the child's standard error, and the child's
// list of alerts is out of the parent's reach. The brackets mark both ends, so the patterns also
// pin where the message starts and stops.
int PrintAlert(lua_State* L)
{
    std::fprintf(stderr, "ALERT<%s>\n", lua_tostring(L, 1));
    return 0;
}
} // namespace

using ScriptCallDeathTest = ScriptCall;

TEST_F(ScriptCallDeathTest, ErrorOutsideEveryScriptReportsTheStackAndEnds)
{
    // In this style the child starts the test program again and runs this test from its beginning,
    // so the setup before EXPECT_EXIT takes place there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GScript.DoBuffer("function A() local x = nil; return x + 1 end\n"
                     "function B() A() end\n"
                     "function C() B() end\n",
                     "@deep.lua");
    GScript.RegisterFunction("_ALERT", PrintAlert);
    EXPECT_EXIT(GScript.Call("C", 0, ""), testing::ExitedWithCode(1),
                "ALERT<deep.lua:1:A\ndeep.lua:2:B\ndeep.lua:3:\\?\n>");
}

// Native code calls a hook no script defines: the error path, with the
// hook's name, ends the process, in every host alike.
TEST_F(ScriptCallDeathTest, MissingHookIsReportedByNameAndEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GScript.RegisterFunction("_ALERT", PrintAlert);
    EXPECT_EXIT(GScript.Call("Hud_OnConsoleTab", 0, "%s", "sta"), testing::ExitedWithCode(1),
                "ALERT<the scripts do not define the function \"Hud_OnConsoleTab\">");
    // The message names the handler, Game_GetMsg, and not the event that was sent.
    EXPECT_EXIT(GScript.QueueMessage("NO_HANDLER", ""), testing::ExitedWithCode(1),
                "ALERT<the scripts do not define the function \"Game_GetMsg\">");
}

// An error with no call stack to show and no name to give: the panic box,
// written to standard error like every box of a process without a display.
TEST_F(ScriptCallDeathTest, ErrorWithoutAStackShowsTheCriticalErrorBox)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SetMessageBoxServerProcess(true);
    GScript.RegisterFunction("_ALERT", PrintAlert);
    // The global exists, so this is not the missing function case; calling a number fails before
    // any Lua function is on the call stack.
    Run("NotAFunction = 5");
    EXPECT_EXIT(GScript.Call("NotAFunction", 0, ""), testing::ExitedWithCode(1),
                "LUA CRITICAL ERROR: Unknown error");
    // Raised outside every protected call: Lua's panic handler.
    EXPECT_EXIT(
        {
            lua_pushliteral(L, "raised from native code");
            lua_error(L);
        },
        testing::ExitedWithCode(1), "LUA CRITICAL ERROR: Unknown error");
    // Undone so that later tests in this process don't inherit the setting.
    SetMessageBoxServerProcess(false);
}
