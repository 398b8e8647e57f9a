/*
 * Checks how window messages travel along the static handler list. Recorders join the list through
 * the base constructor, GWindowProc offers a message to the listed handlers of the addressed
 * window in slot order, and a recorder logs the call in g_seen before it returns its fixed answer.
 * List and log are shared by the whole process, so the fixture clears the log and insists on an
 * empty list before a test starts.
 */
#include "Core/System/MessageHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Fake window handles: the chain only compares them.
WindowHandle const kWindowA = reinterpret_cast<WindowHandle>(0x1000);
WindowHandle const kWindowB = reinterpret_cast<WindowHandle>(0x2000);

// Entries read name:message in call order, so comparing the vector checks both who was called and
// in which sequence.
std::vector<std::string> g_seen;

// Records what it sees and answers with a fixed result.
class Recorder : public MessageHandler
{
public:
    Recorder(char const* name, WindowHandle w, std::int32_t answer) : MessageHandler(w), m_name(name), m_answer(answer)
    {
    }
    std::int32_t HandleMessages(WindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t) override
    {
        g_seen.push_back(m_name + ":" + std::to_string(message));
        return m_answer;
    }
    std::string m_name;
    std::int32_t m_answer;
};

class MessageHandlerChain : public testing::Test
{
protected:
    void SetUp() override
    {
        g_seen.clear();
        // A slot left filled would shift the positions that the tests below rely on, and could
        // point to a recorder whose scope has ended.
        for (auto*& slot : MessageHandler::GHandlerList)
            ASSERT_EQ(slot, nullptr) << "a handler leaked from another test";
    }
};

TEST_F(MessageHandlerChain, LowerSlotFirstAndFirstNonzeroResultWins)
{
    struct Case
    {
        std::int32_t firstAnswer;
        std::int32_t secondAnswer;
        std::int32_t result;
        std::vector<std::string> seen;
    };
    // Zero means not handled and lets the message go on. An answer of 7 ends the walk, so second
    // never logs. When both answer 0, the result is that of the default procedure.
    Case const cases[] = {
        {7, 9, 7, {"first:16"}},
        {0, 9, 9, {"first:16", "second:16"}},
        {0, 0, 0, {"first:16", "second:16"}},
    };
    for (auto const& c : cases)
    {
        g_seen.clear();
        // Declaration order decides the slots: first takes the lower one. Both leave at the end of
        // the round, so the next case starts with free slots again.
        Recorder first("first", kWindowA, c.firstAnswer);
        Recorder second("second", kWindowA, c.secondAnswer);
        EXPECT_EQ(MessageHandler::GWindowProc(kWindowA, WindowMessageClose, 0, 0), c.result);
        EXPECT_EQ(g_seen, c.seen);
    }
}

TEST_F(MessageHandlerChain, HandlersOfOtherWindowsAreSkipped)
{
    // This one has the lower slot, so it would answer 1 if the window were not compared.
    Recorder a("a", kWindowA, 1);
    Recorder b("b", kWindowB, 2);
    EXPECT_EQ(MessageHandler::GWindowProc(kWindowB, 5, 0, 0), 2);
    EXPECT_EQ(g_seen, std::vector<std::string>{"b:5"});
    g_seen.clear();
    // Nobody listens to this window: the default procedure answers 0.
    WindowHandle const other = reinterpret_cast<WindowHandle>(0x3000);
    EXPECT_EQ(MessageHandler::GWindowProc(other, 5, 0, 0), 0);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(MessageHandlerChain, FifthHandlerIsNotListedAndFreedSlotsAreReused)
{
    // These four fill the list. They all answer 0, so a message passes through every slot and the
    // log shows who is listed.
    Recorder h1("1", kWindowA, 0), h2("2", kWindowA, 0), h3("3", kWindowA, 0), h4("4", kWindowA, 0);
    {
        Recorder fifth("5", kWindowA, 0);
        MessageHandler::GWindowProc(kWindowA, 1, 0, 0);
        EXPECT_EQ(g_seen, (std::vector<std::string>{"1:1", "2:1", "3:1", "4:1"}));
        for (auto* slot : MessageHandler::GHandlerList)
            EXPECT_NE(slot, &fifth);
    }
    // The unlisted fifth leaving changes nothing.
    EXPECT_EQ(MessageHandler::GHandlerList[3], &h4);

    // Removal leaves a hole instead of moving the later handlers up, and the next handler to be
    // constructed fills that hole.
    MessageHandler::RemoveHandler(&h2);
    EXPECT_EQ(MessageHandler::GHandlerList[1], nullptr);
    {
        Recorder late("late", kWindowA, 0);
        EXPECT_EQ(MessageHandler::GHandlerList[1], &late);
    }
    EXPECT_EQ(MessageHandler::GHandlerList[1], nullptr);
    MessageHandler::InsertHandler(&h2);
}

TEST_F(MessageHandlerChain, RemovingAnUnlistedHandlerChangesNothing)
{
    Recorder a("a", kWindowA, 0);
    MessageHandler* before[MessageHandler::MaxHandlers];
    std::copy(std::begin(MessageHandler::GHandlerList), std::end(MessageHandler::GHandlerList), before);
    // The copy takes over the window handle but has its own address, and removal goes by address,
    // so the entry of the original must survive.
    Recorder copy = a; // a copy does not join the list
    MessageHandler::RemoveHandler(&copy);
    MessageHandler::RemoveHandler(nullptr);
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(MessageHandler::GHandlerList)));
    EXPECT_EQ(copy.GetHandle(), kWindowA);
}
} // namespace
