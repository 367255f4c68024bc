#include "host/program/show_failure.h"
#include "host/content/slide_bmp.h"
#include "host/program/shell_quote.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "pc/pc.h"

namespace sndshow {
namespace {

std::string hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// The address the show sought its card at, as the machine saw it: the show resets a card before
// anything else it writes, at base + 6 (the offset added within the port's page of 256, as the
// show adds it); the card's own address when the show wrote to no port that nothing decodes.
unsigned sought_card_base(const Options& options, const Machine& machine)
{
    std::optional<std::uint16_t> reset_port = machine.bus.first_open_write();
    if (!reset_port)
        return options.card_base;
    return (*reset_port & 0xFF00u) | ((*reset_port - SoundCard::reset_offset) & 0xFFu);
}

std::string folder_name(const std::filesystem::path& folder)
{
    if (folder != ".")
        return shell_quoted(folder.string());
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    return "the current folder" + (error ? std::string() : " (" + here.string() + ")");
}

std::string base_argument_advice(const std::string& argument)
{
    std::error_code error;
    if (std::filesystem::exists(argument, error))
        return "the show takes its argument for the sound card's base address, three characters such as 220, and " +
               shell_quoted(argument) + " is a file: did you mean sndshow -i " + shell_quoted(argument) + "?";
    return "the show's argument is the sound card's base address, three characters such as 220; " + shell_quoted(argument) +
           " is not one";
}

std::string picture_advice(const std::string& name, const std::filesystem::path& folder)
{
    int present = 0;
    for (int n = 0; n < 10; ++n)
        present += folder_holds_file(folder, slide_file_name(n));
    if (present == 0)
        return "no pictures in " + folder_name(folder) +
               ": put your pictures there (JPEG, PNG, ...: the first ten by name become its slides), point at a "
               "folder of them with --slides DIR, or show the demo's own pictures with --slides demo";
    return "the show could not open " + name + " in " + folder_name(folder) +
           ": it needs all of 0.BMP to 9.BMP there; sndshow-slides --check DIR says which are missing or wrong";
}

std::string card_advice(const Options& options, const Machine& machine)
{
    if (!machine.card)
        return "the show found no sound card, since the machine has no input for one; the demo beat (--demo) or a "
               "file (-i FILE) gives it one";
    unsigned sought = sought_card_base(options, machine);
    return "the show sought its sound card at " + hex(sought) + ", but the card is jumpered at " +
           hex(options.card_base) + ": give the show the card's address as its argument (sndshow --card-base " +
           hex(options.card_base) + " " + hex(options.card_base) + "), or leave out both";
}

}  // namespace

std::string explain_show_failure(int status, const Options& options, const Machine& machine)
{
    if (status != show_failure_status)
        return {};
    // The show's three failures, told apart by what the machine saw: a picture that could not
    // be opened; a card sought where none answers (its reset written to a port that nothing
    // decodes); or, before the show wrote to any port, its argument refused.
    std::string advice;
    const auto& arguments = options.show_arguments;
    if (const auto& name = machine.disk.last_failed_open())
        advice = picture_advice(*name, machine.disk.folder());
    else if (!machine.bus.first_open_write() && arguments.size() == 1)
        advice = base_argument_advice(arguments[0]);
    else
        advice = card_advice(options, machine);
    return (machine.console.line_open() ? "\n" : "") + ("sndshow: " + advice + "\n");
}

}  // namespace sndshow
