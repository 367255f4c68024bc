// A folder as the show finds it: slides, or ordinary pictures that become slides.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sndshow {

// For a folder that holds none of 0.BMP to 9.BMP but ordinary pictures (JPEG, PNG, ...): the
// folder of slides made from the first ten by name, in turn (again from the first when fewer),
// as sndshow-slides makes them. They are made once and kept in the user's cache folder under
// the pictures' contents, and one line on standard error says so. None for a folder with
// slides or without pictures. Throws std::runtime_error when none of the pictures can be read
// or the slides cannot be written.
std::optional<std::filesystem::path> slides_made_from_pictures(const std::filesystem::path& folder);

// For a folder that holds slides: one warning on standard error, naming sndshow-slides --check,
// when any the show would show wrongly (another depth of colour, another size).
void warn_of_slides_shown_wrong(const std::filesystem::path& folder);

// Both, as a platform's slot (ShowPlatform::prepare_slides).
std::optional<std::filesystem::path> prepare_slides(const std::filesystem::path& folder);

}  // namespace sndshow
