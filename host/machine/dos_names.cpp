/*
 * Finds a file by trying the exact path first, then scanning the folder for a name that differs
 * only in case.
 */
#include "host/machine/dos_names.h"

#include <system_error>

namespace sndshow {
namespace {

bool regular_file_at(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::optional<std::filesystem::path> find_dos_file(const std::filesystem::path& folder, const std::string& name)
{
    if (regular_file_at(folder / name))
        return folder / name;
    std::error_code error;
    // A folder that cannot be opened gives an end iterator, so the loop is skipped and the result
    // is empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (same_name_ignoring_case(entry.path().filename().string(), name) && regular_file_at(entry.path()))
            return entry.path();
    return std::nullopt;
}

}  // namespace sndshow
