// What went wrong in the calling thread's last failed call, beyond its
// status code: the port tried, what it stands for on this machine, and the
// system's reason. Kept per thread, so that hosts calling from several
// threads each read their own.
#pragma once
#include <string>

class TErrorDetail {
public:
    // An export begins: nothing is noted for it yet.
    static void Begin();
    // Adds a cause to the call in progress; several are joined by "; ".
    static void Note(const std::string &cause);
    // The export ends with status. A failure makes "name: causes" (or what
    // the status says alone) the thread's last detail and writes it to the
    // trace; a success leaves the last detail as it was. Returns status.
    static int End(const char *exportName, int status, const std::string &context = std::string());
    // The thread's last detail, "" before any failure.
    static std::string Last();

private:
    static void Keep(const char *exportName, int status, const std::string &context);
};
