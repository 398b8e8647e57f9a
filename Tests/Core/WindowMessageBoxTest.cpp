#include "Platform/Window/MessageBox.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct DefaultCase
{
    unsigned flags;
    int answer;
};

TEST(WindowMessageBox, DefaultAnswerFollowsButtonSetAndDefaultButton)
{
    DefaultCase const cases[] = {
        {MessageBoxOk, MessageBoxAnswerOk},
        {MessageBoxOk | MessageBoxDefaultButton2, MessageBoxAnswerOk},
        {MessageBoxOkCancel, MessageBoxAnswerOk},
        {MessageBoxOkCancel | MessageBoxDefaultButton2, MessageBoxAnswerCancel},
        {MessageBoxAbortRetryIgnore, MessageBoxAnswerAbort},
        {MessageBoxAbortRetryIgnore | MessageBoxDefaultButton2, MessageBoxAnswerRetry},
        {MessageBoxAbortRetryIgnore | MessageBoxDefaultButton3, MessageBoxAnswerIgnore},
        {MessageBoxYesNoCancel | MessageBoxDefaultButton3, MessageBoxAnswerCancel},
        {MessageBoxYesNo, MessageBoxAnswerYes},
        {MessageBoxYesNo | MessageBoxDefaultButton2 | MessageBoxTopmost, MessageBoxAnswerNo},
        {MessageBoxRetryCancel | MessageBoxIconError, MessageBoxAnswerRetry},
        {0xE, MessageBoxAnswerOk}, // unknown button set behaves as OK
    };
    for (auto const& c : cases)
        EXPECT_EQ(MessageBoxDefaultAnswer(c.flags), c.answer) << std::hex << c.flags;
}

TEST(WindowMessageBox, ServerProcessPrintsCaptionAndTextAndNeverBlocks)
{
    SetMessageBoxServerProcess(true);
    testing::internal::CaptureStderr();
    int answer = ShowMessageBox("Tried something", "ERROR", MessageBoxYesNo | MessageBoxDefaultButton2);
    int nullAnswer = ShowMessageBox(nullptr, nullptr, MessageBoxOk);
    std::string err = testing::internal::GetCapturedStderr();
    SetMessageBoxServerProcess(false);
    EXPECT_EQ(answer, MessageBoxAnswerNo);
    EXPECT_EQ(nullAnswer, MessageBoxAnswerOk);
    EXPECT_EQ(err, "ERROR: Tried something\n: \n");
}
} // namespace
