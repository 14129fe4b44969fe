#pragma once

// The few process calls the tests need, on POSIX systems and on Windows.

#include <juce_core/juce_core.h>

#include <cstdlib>

#if JUCE_WINDOWS
 #include <process.h>
#else
 #include <unistd.h>
#endif

namespace testing_support
{
inline void setEnvironment (const char* name, const juce::String& value)
{
#if JUCE_WINDOWS
    ::_putenv_s (name, value.toRawUTF8());
#else
    ::setenv (name, value.toRawUTF8(), 1);
#endif
}

inline int processId()
{
#if JUCE_WINDOWS
    return (int) ::_getpid();
#else
    return (int) ::getpid();
#endif
}
} // namespace testing_support
