#pragma once
// Replacing a sysop's file whole, for the dropfile tool and the bridge.
#include <filesystem>
#include <string>
#include <string_view>

// Written beside the file and moved over it, so a failure leaves the old one
// and a reader never sees half a file. A symbolic link stays a link: the
// file it leads to is the one replaced, and the replacement keeps that
// file's permissions. A read-only file (no write bit set) is left alone, as
// the door itself would refuse to write it. On a fault returns false with
// *error naming the file and the reason (a missing directory by its name).
bool ReplaceFile(const std::filesystem::path& file, std::string_view bytes, std::string* error);
