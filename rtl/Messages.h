// "Let waiting window messages through": the shared library calls LetMessagesThrough()
// at the points where the window must stay alive (a command's output, a folder copy).
// The visual classes install the real handler (QCoreApplication::processEvents);
// without one the call does nothing.
#pragma once

#include <functional>

void SetMessagesHook(std::function<void()> hook);
void LetMessagesThrough();
