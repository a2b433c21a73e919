/*
 * Forwards debug text to one process-wide listener and its context, both set and called under a
 * single mutex so a listener is never swapped in mid-call; debugOutputF formats into a string
 * first and then goes through debugOutput.
 */
#include "platform/DebugOutput.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace kvplat {
namespace {

std::mutex gMutex;
DebugListener gListener = nullptr;
void* gContext = nullptr;

}  // namespace

void debugOutput(const char* text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> lock(gMutex);
    if (gListener)
        gListener(text, gContext);
}

void debugOutputF(const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // vsnprintf consumes its va_list, so this length-only pass uses a copy and leaves args for the
    // real write; a failed or empty format hands "" on.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    va_end(args);
    debugOutput(text.c_str());
}

void setDebugListener(DebugListener listener, void* context)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gListener = listener;
    gContext = context;
}

}  // namespace kvplat
