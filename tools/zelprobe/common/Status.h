// The library's status codes as the command line reports them: one rule for
// which readings are usable, one way to describe a status.
#pragma once
#include <string>

// Reading conditions that still come with a reading worth showing: 0, 10,
// 26 over range, 27 under range, 30 battery warning.
bool Usable(int status);
// The library's own description of a status, as it gives it.
std::string Describe(int status);
// The same without the blanks the library pads its end with.
std::string StatusText(int status);
// Prints the description to stderr with what was being done, and under it
// the library's detail of the failure with a hint where one helps; returns
// the exit code for a library status.
int ReportStatus(const char *what, int status, const std::string &detail = std::string());
// The calling thread's last failure as the library tells it
// (ZELX_LastErrorDetail): read it before any other call.
std::string LastErrorDetail();
