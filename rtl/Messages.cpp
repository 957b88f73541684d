/*
 * Keeps one handler in a function-local static; LetMessagesThrough runs it only when one is set.
 */
#include "rtl/Messages.h"

#include <utility>

namespace {
std::function<void()>& Hook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

void SetMessagesHook(std::function<void()> hook) { Hook() = std::move(hook); }

void LetMessagesThrough() {
  if (Hook()) Hook()();
}
