#include "TSerialProbesSCommand.h"

#include <atomic>

#include "platform/Prompt.h"

namespace {
std::atomic<ZELX_PromptHandler> Prompt{nullptr};
}

void TSerialProbesSCommand::SetPrompt(ZELX_PromptHandler handler) { Prompt.store(handler); }

bool TSerialProbesSCommand::Confirm(const char *caption, const char *text) {
    const ZELX_PromptHandler handler = Prompt.load();
    if (handler) return handler(caption, text) != 0;
    return Platform::DefaultConfirm(caption, text);
}
