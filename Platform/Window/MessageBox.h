#pragma once

// Message boxes. Every box is reported on stderr as "caption: text". With a
// display (X11 or Wayland, not the offscreen or dummy video driver) it is
// shown as a window whose buttons give the answer; a process with no
// display, or one that declared itself a server, never blocks on a box:
// the caller gets the box's default answer at once. A program with boxes of
// its own (a console, a tool kit's dialogs) installs them as the handler.

// Button sets (low four bits of the flags).
enum : unsigned
{
    MessageBoxOk = 0x0,
    MessageBoxOkCancel = 0x1,
    MessageBoxAbortRetryIgnore = 0x2,
    MessageBoxYesNoCancel = 0x3,
    MessageBoxYesNo = 0x4,
    MessageBoxRetryCancel = 0x5,
    MessageBoxButtonMask = 0xF,

    // Icons.
    MessageBoxIconError = 0x10,
    MessageBoxIconQuestion = 0x20,
    MessageBoxIconWarning = 0x30,
    MessageBoxIconInformation = 0x40,
    MessageBoxIconMask = 0xF0,

    // Which button is the default (first when none is given).
    MessageBoxDefaultButton2 = 0x100,
    MessageBoxDefaultButton3 = 0x200,
    MessageBoxDefaultMask = 0xF00,

    // Window placement hints; they do not change the answer.
    MessageBoxTopmost = 0x40000,
    MessageBoxForeground = 0x10000,
};

// Answer ids.
enum : int
{
    MessageBoxAnswerOk = 1,
    MessageBoxAnswerCancel = 2,
    MessageBoxAnswerAbort = 3,
    MessageBoxAnswerRetry = 4,
    MessageBoxAnswerIgnore = 5,
    MessageBoxAnswerYes = 6,
    MessageBoxAnswerNo = 7,
};

// Shows the box and returns the answer id. Null text or caption count as "".
int ShowMessageBox(char const* text, char const* caption, unsigned flags);

// A handler that shows the boxes in place of the window layer's own (text
// and caption never null); null puts the window layer's back. The handler
// of a server must not block either.
using MessageBoxHandler = int (*)(char const* text, char const* caption, unsigned flags);
void SetMessageBoxHandler(MessageBoxHandler handler);

// Whether boxes are shown on a display (false: stderr and the default).
bool MessageBoxHasDisplay();

// The buttons of a box, left to right: their answer ids and labels, and
// the index of the default one.
struct MessageBoxButtons
{
    int count = 0;
    int answers[3] = {};
    char const* labels[3] = {};
    int defaultIndex = 0;
};
MessageBoxButtons MessageBoxButtonsOf(unsigned flags);

// The answer a box with these flags gives when nobody can click it.
int MessageBoxDefaultAnswer(unsigned flags);

// A server (or any process that must never wait on a user) calls this once;
// afterwards every box goes to stderr.
void SetMessageBoxServerProcess(bool server);
bool IsMessageBoxServerProcess();
