// Optional log of every line sent and received on probe lines, for hosts that
// need to see what a misbehaving probe said. Off unless a host turns it on;
// it only observes, it never changes what goes over the line.
#pragma once
#include <string>

#include "ZELTypes.h"

class TTrace {
public:
    // Starts tracing to a new file (null or empty stops). False when the file
    // cannot be created.
    static bool Start(const char *path);
    static void Stop();
    static bool Active();

    static void Sent(const char *port, const std::string &text);
    static void Received(const char *port, const std::string &text);
    static void Failure(const char *port, StatusCode code);
    static void Note(const char *port, const std::string &text);

    // Printable form: control bytes and bytes above 0x7E as \xNN, CR \r, LF \n.
    static std::string Escape(const std::string &text);
};
