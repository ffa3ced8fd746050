/*
 * Splits the command line into words and known options, and converts option texts into numbers,
 * bytes and axis masks. ParseArgs only sorts and stores texts; commands later fetch them with Has,
 * Get or GetAll and pass them to the strict parsers. The parsers answer false on a bad text,
 * leaving the wording of most messages to the caller.
 */
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

std::string ParsedArgs::Get(const std::string &name, const std::string &fallback) const {
    auto it = Values.find(name);
    return it == Values.end() ? fallback : it->second;
}

std::vector<std::string> ParsedArgs::GetAll(const std::string &name) const {
    auto it = Repeated.find(name);
    return it == Repeated.end() ? std::vector<std::string>() : it->second;
}

bool ParseArgs(int argc, char **argv, const std::vector<OptionInfo> &options, ParsedArgs &out, std::string &error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Anything not starting with two dashes and a name is a word, including a single dash or
        // -5; the bare -- also lands here and is picked out first.
        if (optionsEnded || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            if (arg == "--") {
                optionsEnded = true;
                continue;
            }
            out.Words.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2), value;
        bool inlineValue = false;
        // Cut at the first equals sign, so a value may contain more of them: --a=b=c gives name a
        // and value b=c.
        std::string::size_type eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        const OptionInfo *known = nullptr;
        for (const OptionInfo &o : options)
            if (name == o.Name) known = &o;
        if (!known) {
            error = "unknown option --" + name;
            return false;
        }
        if (known->Value && !inlineValue) {
            if (i + 1 >= argc) {
                error = "--" + name + " needs a value (" + known->Value + ")";
                return false;
            }
            // The next argument is the value whatever it looks like, so a negative number such as
            // --units -1 works.
            value = argv[++i];
        } else if (!known->Value && inlineValue) {
            error = "--" + name + " takes no value";
            return false;
        }
        // Values is overwritten by a repeated option, while Repeated gathers each one; a switch is
        // stored with an empty value, so Has finds it.
        out.Values[name] = value;
        out.Repeated[name].push_back(value);
    }
    return true;
}

bool ParseInt(const std::string &text, int &value) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // The explicit bounds matter where long is 64 bits wide; where it is 32, errno reports the
    // overflow. value is written only on success.
    if (errno != 0 || *end != '\0' || v < -2147483647L - 1 || v > 2147483647L) return false;
    value = static_cast<int>(v);
    return true;
}

bool ParseDouble(const std::string &text, double &value) {
    // Plain decimal numbers only: strtod would also take "nan", "inf", hex
    // and leading blanks, and a NaN passes every range check after it.
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // The allowed characters can still form nonsense: for 1e strtod stops before the e, and *end
    // shows it. 1e999 overflows and is caught by errno.
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    value = v;
    return true;
}

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// out is filled as the text is read, so after false it holds only the part before the fault.
bool Unescape(const std::string &text, std::string &out, std::string &error) {
    out.clear();
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            error = "a lone \\ at the end of the text";
            return false;
        }
        switch (text[i]) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x': {
                // The length is tested before each digit is read, so a text ending in \x or \x4 is
                // refused without reading beyond it.
                int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
                int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    error = "\\x needs two hexadecimal digits";
                    return false;
                }
                if (hi == 0 && lo == 0) {
                    // The library takes zero-terminated texts; "Null" sends 00 0D.
                    error = "\\x00 cannot be sent inside a text (send the text Null for 00 0D)";
                    return false;
                }
                // \x41 gives 4 * 16 + 1 = 65, the letter A. The two digits are skipped next; the
                // loop's ++i passes the x.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                error = std::string("unknown escape \\") + text[i];
                return false;
        }
    }
    return true;
}

std::string Escape(const std::string &text) {
    std::string out;
    // Taken as unsigned char so that bytes from 0x80 up reach the hex branch as two digits: 0xB0
    // prints as \xB0, without sign extension. The backslash is doubled to keep the result
    // unambiguous for Unescape.
    for (unsigned char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

bool ParseAxes(const std::string &text, int &mask) {
    // A number is the mask itself: 5 is X and Z. mask is overwritten even when out of range, so it
    // may be used only after true.
    if (ParseInt(text, mask)) return mask >= 0 && mask <= 7;
    if (text.empty()) return false;
    mask = 0;
    for (char c : text) {
        int bit = (c == 'x' || c == 'X') ? 4 : (c == 'y' || c == 'Y') ? 2 : (c == 'z' || c == 'Z') ? 1 : 0;
        // Refuses an unknown letter and a repeated one. Order and case do not matter: zX gives 1 |
        // 4 = 5, while xx fails.
        if (bit == 0 || (mask & bit)) return false;
        mask |= bit;
    }
    return true;
}
