#pragma once

#include <cctype>
#include <string>

namespace stelmar::test {

// A GoogleTest parameter name from a case's readable name: every character
// that is not a letter or digit becomes "_".
inline std::string testNameOf(const std::string& readable)
{
    std::string name;
    for (const char c : readable) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

} // namespace stelmar::test
