/*
 * Loads the program's optional parts as shared libraries, each at the first call of its accessor,
 * so that a run needs only the ones it uses. An accessor names a file and the symbol to find in
 * it, load() returns that symbol's address, and a static keeps it for later calls. Failures throw
 * std::runtime_error.
 */
#include "host/program/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace sndshow {
namespace {

// Loaded for good: a module stays until the program ends, as its code may run until then.
const void* load(const char* file, const char* what, const char* symbol)
{
    std::string path = module_folder() + "/" + file;
    // RTLD_NOW makes an unresolved symbol fail here, with a message, rather than in the middle of
    // a show.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        throw std::runtime_error(std::string("cannot load the ") + what + ": " + dlerror());
    void* entry = dlsym(module, symbol);
    if (!entry)
        throw std::runtime_error(std::string("cannot load the ") + what + ": " + path + " lacks " + symbol);
    return entry;
}

}  // namespace

std::string module_folder()
{
    std::error_code error;
    // The link leads to the program's real file, so starting it through a symlink elsewhere still
    // finds the modules.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw std::runtime_error("cannot find the program's own file to load its modules: " + error.message());
    return (program.parent_path() / SNDSHOW_MODULE_FOLDER).lexically_normal().string();
}

const AudioModule& audio_module()
{
    // A load that throws leaves the static unset, and the next call tries again.
    static const AudioModule* module =
        static_cast<const AudioModule*>(load("sndshow-audio.so", "audio file decoders", "sndshow_audio_module"));
    return *module;
}

const LiveModule& live_module()
{
    static const LiveModule* module =
        static_cast<const LiveModule*>(load("sndshow-live.so", "window and live sound", "sndshow_live_module"));
    return *module;
}

const PicturesModule& pictures_module()
{
    static const PicturesModule* module =
        static_cast<const PicturesModule*>(load("sndshow-pictures.so", "picture decoders", "sndshow_pictures_module"));
    return *module;
}

const VideoModule& video_module()
{
    static const VideoModule* module =
        static_cast<const VideoModule*>(load("sndshow-video.so", "video writer", "sndshow_video_module"));
    return *module;
}

}  // namespace sndshow
