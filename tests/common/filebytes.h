// The whole of a file's bytes, for the tests that check what was written.
// The file is opened sharing only reading, as a reader of its own would open
// it, so a file that a writer still holds open is not read.
#pragma once

#include <optional>
#include <string>

// None when the file cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::wstring& path);
