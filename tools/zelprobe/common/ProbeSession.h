// One probe for the life of a command that talks to a single probe; removing
// it closes its line.
#pragma once
#include <string>

#include "Context.h"

class ProbeSession {
public:
    ~ProbeSession() { Close(); }

    // Creates the probe named by the common options; reports failures.
    bool Open(const Context &c, int &exitCode);
    void Close();

    ProbeHandle Handle = nullptr;

private:
    bool Tracing = false;
};

using TextExport = int(ZEL_CALL *)(ProbeHandle, char *, int);
// One of the library's identity texts, empty when it answers a status.
std::string ProbeText(TextExport get, ProbeHandle h);

// Starts the trace of --trace when given; false after reporting a refusal.
bool StartTrace(const Context &c, int &exitCode);
