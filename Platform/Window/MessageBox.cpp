#include "Platform/Window/MessageBox.h"

#include <atomic>
#include <cstdio>

namespace
{
std::atomic<bool> g_serverProcess{false};

} // namespace

void SetMessageBoxServerProcess(bool server) { g_serverProcess = server; }
bool IsMessageBoxServerProcess() { return g_serverProcess; }

int MessageBoxDefaultAnswer(unsigned flags)
{
    static int const answers[][3] = {
        {MessageBoxAnswerOk, MessageBoxAnswerOk, MessageBoxAnswerOk},
        {MessageBoxAnswerOk, MessageBoxAnswerCancel, MessageBoxAnswerCancel},
        {MessageBoxAnswerAbort, MessageBoxAnswerRetry, MessageBoxAnswerIgnore},
        {MessageBoxAnswerYes, MessageBoxAnswerNo, MessageBoxAnswerCancel},
        {MessageBoxAnswerYes, MessageBoxAnswerNo, MessageBoxAnswerNo},
        {MessageBoxAnswerRetry, MessageBoxAnswerCancel, MessageBoxAnswerCancel},
    };
    unsigned set = flags & MessageBoxButtonMask;
    if (set >= sizeof(answers) / sizeof(answers[0]))
        set = 0;
    unsigned index = 0;
    switch (flags & MessageBoxDefaultMask)
    {
    case MessageBoxDefaultButton2: index = 1; break;
    case MessageBoxDefaultButton3: index = 2; break;
    default: break;
    }
    return answers[set][index];
}

int ShowMessageBox(char const* text, char const* caption, unsigned flags)
{
    if (!text)
        text = "";
    if (!caption)
        caption = "";
    // Every box is reported on stderr and answered with its default, which
    // never blocks.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    return MessageBoxDefaultAnswer(flags);
}
