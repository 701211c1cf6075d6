// The log of a run: plain text lines on a stream, with the three levels of detail.
#include "cdiLog.h"

namespace {
thread_local cdiLog* current = nullptr;
} // namespace

void cdiLog::SetLevel(char level)
{
    detail = level == 'a';
    progress = level == 'a' || level == 'm';
}

void cdiLog::Error(const std::string& text)
{
    // One whole line under one lock: error lines of several threads never mix.
    std::lock_guard<std::mutex> hold(lock);
    if (lineOpen)
        *out << std::endl;
    *out << "ERROR: " << text << std::endl;
    lineOpen = false;
}

void cdiLog::Warning(const std::string& text)
{
    std::lock_guard<std::mutex> hold(lock);
    if (lineOpen)
        *out << std::endl;
    *out << "WARNING: " << text << std::endl;
    lineOpen = false;
}

void cdiLog::Write(const std::string& text)
{
    if (text.empty())
        return;
    std::lock_guard<std::mutex> hold(lock);
    *out << text;
    lineOpen = true;
}

void cdiLog::End()
{
    std::lock_guard<std::mutex> hold(lock);
    *out << std::endl;
    lineOpen = false;
}

void cdiLog::WriteLine(const std::string& text)
{
    std::lock_guard<std::mutex> hold(lock);
    *out << text << std::endl;
    lineOpen = false;
}

cdiLog& cdiLog::Current()
{
    if (current)
        return *current;
    static cdiLog standardOutput(std::cout);
    return standardOutput;
}

cdiLogScope::cdiLogScope(cdiLog& log) : previous(current)
{
    current = &log;
}

cdiLogScope::~cdiLogScope()
{
    current = previous;
}
