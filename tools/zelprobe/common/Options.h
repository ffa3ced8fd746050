// Command-line parsing for zelprobe: words and --options in any order.
#pragma once
#include <map>
#include <string>
#include <vector>

struct OptionInfo {
    const char *Name;   // without the leading "--"
    const char *Value;  // placeholder of the value ("N", "FILE"), null for a switch
    std::string Help;
};

class ParsedArgs {
public:
    std::vector<std::string> Words;  // the command and its arguments
    std::map<std::string, std::string> Values;
    // Every value of each option, in the order given (Values keeps the last).
    std::map<std::string, std::vector<std::string>> Repeated;

    bool Has(const std::string &name) const { return Values.count(name) != 0; }
    std::string Get(const std::string &name, const std::string &fallback) const;
    std::vector<std::string> GetAll(const std::string &name) const;
};

// Parses argv against the given options ("--name VALUE", "--name=VALUE",
// "--switch"; "--" ends the options). On a fault fills error and returns
// false.
bool ParseArgs(int argc, char **argv, const std::vector<OptionInfo> &options, ParsedArgs &out, std::string &error);

// Strict number parsing, for every number of every command's options: the
// whole text must be the number, a finite decimal one ("nan", "inf", hex and
// blanks are refused), so a range check after it always means something.
bool ParseInt(const std::string &text, int &value);
bool ParseDouble(const std::string &text, double &value);

// "\r", "\n", "\t", "\\" and "\xHH" (not 00) in a text typed by the user.
bool Unescape(const std::string &text, std::string &out, std::string &error);
// The reverse, for showing a reply: printable ASCII as is, the rest escaped.
std::string Escape(const std::string &text);

// An axis mask from "xyz" letters (X 4, Y 2, Z 1) or a number 0..7.
bool ParseAxes(const std::string &text, int &mask);
