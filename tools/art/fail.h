#pragma once
#include <string>

// Ends the generator with a clear message on stderr and exit code 1.
[[noreturn]] void fail(const std::string& message);
