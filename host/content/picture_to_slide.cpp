#include "host/content/picture_to_slide.h"

#include <Magick++.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace sndshow {
namespace {

// Raster formats only. The picture is handed to the decoder as bytes whose format is told
// explicitly, never by file name: ImageMagick reads meaning into names ("msl:", "@list",
// "x.png[0]"), and its script and vector formats can read or write other files.
constexpr std::array raster_formats{"JPEG", "PNG",  "GIF", "BMP", "BMP2", "BMP3", "TIFF", "WEBP", "PNM",
                                    "PPM",  "PGM",  "PBM", "PAM", "TGA",  "ICO",  "CUR",  "PCX",  "PSD",
                                    "XCF",  "JP2",  "J2K", "HEIC", "AVIF", "SGI", "SUN",  "DDS",  "JNG",
                                    "MNG",  "QOI",  "FARBFELD", "HDR", "EXR", "JPE", "JPG", "APNG", "PSB"};

// Formats without a recognizable signature, known by their file name's extension instead.
constexpr std::array<std::pair<const char*, const char*>, 6> unsigned_formats{
    {{"tga", "TGA"}, {"icb", "TGA"}, {"vda", "TGA"}, {"vst", "TGA"}, {"ico", "ICO"}, {"cur", "CUR"}}};

bool is_raster_format(const std::string& name)
{
    return std::find(raster_formats.begin(), raster_formats.end(), name) != raster_formats.end();
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string format_of(const std::filesystem::path& picture, const std::vector<char>& bytes)
{
    // The signature table names formats best; the coders' own tests (which answer with the
    // first coder that takes the bytes, an alias at times) cover the rest.
    auto* magic = reinterpret_cast<const unsigned char*>(bytes.data());
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    const MagickCore::MagicInfo* signature = MagickCore::GetMagicInfo(magic, bytes.size(), exception);
    MagickCore::DestroyExceptionInfo(exception);
    if (signature && is_raster_format(MagickCore::GetMagicName(signature)))
        return MagickCore::GetMagicName(signature);
    char detected[MagickPathExtent] = "";
    if (MagickCore::GetImageMagick(magic, bytes.size(), detected) && is_raster_format(detected))
        return detected;
    std::string extension = picture.extension().string();
    if (!extension.empty())
        extension = lower(extension.substr(1));
    for (auto [suffix, format] : unsigned_formats)
        if (extension == suffix)
            return format;
    return {};
}

std::string size_text(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// A rounded size that is never 0.
std::size_t at_least_one(double size)
{
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(size)));
}

// The largest 4:3 part of a picture (the screen shows 320 x 200 pixels as 4:3).
std::pair<std::size_t, std::size_t> four_by_three(std::size_t width, std::size_t height)
{
    if (static_cast<double>(width) * 3 > static_cast<double>(height) * 4)
        return {std::min(width, at_least_one(static_cast<double>(height) * 4 / 3)), height};
    return {width, std::min(height, at_least_one(static_cast<double>(width) * 3 / 4))};
}

// Refused before a pixel is decoded, with what was found and the limit.
void check_size(const std::filesystem::path& picture, std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        throw PictureError("cannot decode '" + picture.string() + "': it has no pixels");
    if (width > largest_picture_side || height > largest_picture_side || width * height > largest_picture_area) {
        char megapixels[32];
        std::snprintf(megapixels, sizeof megapixels, "%.1f", static_cast<double>(width) * static_cast<double>(height) / 1e6);
        throw PictureError("'" + picture.string() + "' is too large: " + size_text(width, height) + " (" + megapixels +
                           " megapixels); sndshow-slides takes at most " + std::to_string(largest_picture_side) +
                           " pixels a side and " + std::to_string(largest_picture_area / 1'000'000) + " megapixels");
    }
}

std::string damaged(const std::filesystem::path& picture, const std::string& format, const std::string& reason)
{
    return "'" + picture.string() + "' is damaged: the " + format + " decoder says \"" + reason +
           "\"; nothing written (--accept-damaged makes a slide of what can be read)";
}

// Before it is fitted to the screen, a picture is shrunk by the largest power of two that
// leaves four times the screen's size each way, as ImageMagick's JPEG reader does: enough for a
// sharp final scaling and little memory for any picture, and a shrink that JPEG decodes
// straight to and any other format shrinks to by averaging whole blocks.
int oversampled_shrink(double width, double height, Fit fit)
{
    double screen = fit == Fit::crop ? std::max(320.0 / width, 240.0 / height) : std::min(320.0 / width, 240.0 / height);
    int shrink = 1;
    while (shrink < (1 << 20) && 4 * screen * shrink * 2 <= 1.0)
        shrink *= 2;
    return shrink;
}

// A file must be a regular one: a FIFO or a device would block or never end.
void check_readable(const std::filesystem::path& picture)
{
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(picture, error);
    if (error)
        throw PictureError("cannot read '" + picture.string() + "': " + error.message());
    if (!std::filesystem::is_regular_file(status))
        throw PictureError("cannot read '" + picture.string() + "': " +
                           (std::filesystem::is_directory(status) ? "it is a folder" : "not a regular file"));
}

std::vector<char> read_bytes(const std::filesystem::path& picture, std::size_t most)
{
    std::ifstream file(picture, std::ios::binary);
    if (!file)
        throw PictureError("cannot read '" + picture.string() + "': " + std::strerror(errno));
    std::vector<char> bytes(most);
    file.read(bytes.data(), static_cast<std::streamsize>(most));
    if (file.bad())
        throw PictureError("cannot read '" + picture.string() + "': " + std::strerror(errno));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

struct Decoded {
    Magick::Image image;  // upright, sRGB, no transparency
    std::optional<std::string> damage;
};

// ---- Decoding through libvips: JPEG, PNG, GIF, TIFF, WebP and HEIF, in streaming and shrunk
// on load where the format allows it (JPEG, WebP, HEIF). A panorama or a scan of hundreds of
// megapixels then takes seconds and little memory, where ImageMagick holds every pixel.

constexpr std::array<std::pair<const char*, const char*>, 10> vips_loaders{{{"JPEG", "VipsForeignLoadJpegSource"},
                                                                           {"JPG", "VipsForeignLoadJpegSource"},
                                                                           {"JPE", "VipsForeignLoadJpegSource"},
                                                                           {"PNG", "VipsForeignLoadPngSource"},
                                                                           {"APNG", "VipsForeignLoadPngSource"},
                                                                           {"GIF", "VipsForeignLoadNsgifSource"},
                                                                           {"TIFF", "VipsForeignLoadTiffSource"},
                                                                           {"WEBP", "VipsForeignLoadWebpSource"},
                                                                           {"HEIC", "VipsForeignLoadHeifSource"},
                                                                           {"AVIF", "VipsForeignLoadHeifSource"}}};

const char* vips_loader_for(const std::string& format)
{
    for (auto [name, loader] : vips_loaders)
        if (format == name)
            return loader;
    return nullptr;
}

struct Unref {
    void operator()(void* object) const { g_object_unref(object); }
};
using VipsImagePointer = std::unique_ptr<VipsImage, Unref>;
using VipsSourcePointer = std::unique_ptr<VipsSource, Unref>;

// libvips's warnings (the decoders' complaints) are kept rather than printed: the tool says in
// its own words what they mean.
std::mutex vips_warning_lock;
std::string first_vips_warning;

void keep_vips_warning(const char*, GLogLevelFlags, const char* message, void*)
{
    std::lock_guard lock(vips_warning_lock);
    // libvips's own note of where it stopped ("error in tile 0 x 592") tells the user nothing.
    if (first_vips_warning.empty() && message && !std::string_view(message).starts_with("error in tile"))
        first_vips_warning = message;
}

std::string take_vips_warning()
{
    std::lock_guard lock(vips_warning_lock);
    return std::exchange(first_vips_warning, {});
}

// Without the name of the part of libvips that said it ("VipsJpeg: ...").
std::string without_speaker(std::string text)
{
    text = text.substr(0, text.find('\n'));
    if (std::size_t colon = text.find(": "); colon != std::string::npos && text.find(' ') > colon)
        text = text.substr(colon + 2);
    return text;
}

std::string take_vips_error()
{
    std::string text = without_speaker(vips_error_buffer());
    vips_error_clear();
    return text.empty() ? "unknown error" : text;
}

// Each step of the pipeline: the image it makes replaces the one before.
template <typename Step>
bool apply(VipsImagePointer& image, Step step)
{
    VipsImage* out = nullptr;
    if (step(image.get(), &out) != 0)
        return false;
    image.reset(out);
    return true;
}

// Decodes shrunk by `shrink` (a power of two), as 8-bit sRGB with transparency made black;
// nothing when the decoder stops, then `reason` says why. JPEG (up to an eighth) and WebP decode
// straight to the smaller size; the rest of the shrink averages whole blocks of pixels as they
// stream past.
struct VipsDecoding {
    const char* loader;
    int shrink;
    bool has_profile;
    int orientation;  // EXIF's, 1 to 8
    Fit fit;
};

std::vector<std::uint8_t> vips_pixels(const std::filesystem::path& picture, const VipsDecoding& how, VipsFailOn fail_on,
                                      int& width, int& height, std::string& reason)
{
    const char* loader = how.loader;
    const int shrink = how.shrink;
    VipsSourcePointer source(vips_source_new_from_file(picture.c_str()));
    bool jpeg = std::strcmp(loader, "VipsForeignLoadJpegSource") == 0, webp = std::strcmp(loader, "VipsForeignLoadWebpSource") == 0;
    int decoder_shrink = jpeg ? std::min(shrink, 8) : webp ? shrink : 1;
    VipsImage* loaded = nullptr;
    if (source && jpeg)
        loaded = vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", fail_on, "shrink",
                                            decoder_shrink, nullptr);
    else if (source && webp)
        loaded = vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", fail_on, "scale",
                                            1.0 / shrink, nullptr);
    else if (source)
        loaded = vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", fail_on, nullptr);
    if (!loaded) {
        reason = take_vips_error();
        return {};
    }
    VipsImagePointer image(loaded);
    bool made = true;
    if (int rest = shrink / decoder_shrink; rest > 1)
        made = apply(image, [rest](VipsImage* in, VipsImage** out) { return vips_shrink(in, out, rest, rest, nullptr); });
    // A picture with a colour profile is turned into sRGB through it; one without is taken as
    // sRGB already (a transform through libvips's own sRGB profile would shift its colours).
    if (made && how.has_profile)
        made = apply(image, [](VipsImage* in, VipsImage** out) { return vips_icc_transform(in, out, "srgb", "embedded", TRUE, nullptr); });
    if (made)
        made = apply(image, [](VipsImage* in, VipsImage** out) { return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr); });
    if (made && vips_image_hasalpha(image.get()))  // on black
        made = apply(image, [](VipsImage* in, VipsImage** out) { return vips_flatten(in, out, nullptr); });
    if (made && image->Bands > 3)
        made = apply(image, [](VipsImage* in, VipsImage** out) { return vips_extract_band(in, out, 0, "n", 3, nullptr); });
    if (made)
        made = apply(image, [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); });
    // The file is decoded here, and damage found.
    std::size_t size = 0;
    std::unique_ptr<void, decltype(&g_free)> decoded(made ? vips_image_write_to_memory(image.get(), &size) : nullptr, g_free);
    if (!decoded) {
        reason = take_vips_error();
        return {};
    }
    // Then turned upright (photographs taken on their side) and, to be cropped, cut to its middle
    // 4:3: a panorama's whole width could pass what ImageMagick takes.
    image.reset(vips_image_new_from_memory(decoded.get(), size, vips_image_get_width(image.get()),
                                           vips_image_get_height(image.get()), 3, VIPS_FORMAT_UCHAR));
    vips_image_set_int(image.get(), VIPS_META_ORIENTATION, how.orientation);
    made = apply(image, [](VipsImage* in, VipsImage** out) { return vips_autorot(in, out, nullptr); });
    if (made && how.fit == Fit::crop) {
        auto [crop_width, crop_height] = four_by_three(static_cast<std::size_t>(image->Xsize), static_cast<std::size_t>(image->Ysize));
        int width_kept = static_cast<int>(crop_width), height_kept = static_cast<int>(crop_height);
        int left = (image->Xsize - width_kept) / 2, top = (image->Ysize - height_kept) / 2;
        made = apply(image, [=](VipsImage* in, VipsImage** out) {
            return vips_extract_area(in, out, left, top, width_kept, height_kept, nullptr);
        });
    }
    std::unique_ptr<void, decltype(&g_free)> memory(made ? vips_image_write_to_memory(image.get(), &size) : nullptr, g_free);
    if (!memory) {
        reason = take_vips_error();
        return {};
    }
    width = vips_image_get_width(image.get());
    height = vips_image_get_height(image.get());
    image.reset();  // before the decoded pixels it was made from
    const auto* bytes = static_cast<const std::uint8_t*>(memory.get());
    return {bytes, bytes + size};
}

std::optional<Decoded> decode_with_vips(const std::filesystem::path& picture, const std::string& format,
                                        const SlideOptions& options)
{
    const char* loader = vips_loader_for(format);
    if (!loader)
        return std::nullopt;
    VipsSourcePointer source(vips_source_new_from_file(picture.c_str()));
    if (!source)
        throw PictureError("cannot read '" + picture.string() + "': " + take_vips_error());
    // Only when libvips takes the bytes for the same format; any other file goes to ImageMagick.
    const char* found = vips_foreign_find_load_source(source.get());
    vips_error_clear();
    if (!found || std::strcmp(found, loader) != 0)
        return std::nullopt;
    VipsImagePointer header(vips_image_new_from_source(source.get(), "", nullptr));
    if (!header)
        throw PictureError("cannot decode '" + picture.string() + "' as " + format + ": " + take_vips_error());
    auto width = static_cast<std::uint64_t>(vips_image_get_width(header.get()));
    auto height = static_cast<std::uint64_t>(vips_image_get_height(header.get()));
    check_size(picture, width, height);
    bool has_profile = vips_image_get_typeof(header.get(), VIPS_META_ICC_NAME) != 0;
    // CMYK without a profile is left to ImageMagick, whose plain conversion gives back the
    // colours that such files (most made by simple tools) were made from.
    if (vips_image_get_interpretation(header.get()) == VIPS_INTERPRETATION_CMYK && !has_profile)
        return std::nullopt;
    int orientation = vips_image_get_orientation(header.get());
    if (vips_image_get_orientation_swap(header.get()))
        std::swap(width, height);
    header.reset();
    source.reset();

    int shrink = oversampled_shrink(static_cast<double>(width), static_cast<double>(height), options.fit);
    int decoded_width = 0, decoded_height = 0;
    std::string reason;
    take_vips_warning();
    const VipsDecoding how{loader, shrink, has_profile, orientation, options.fit};
    std::vector<std::uint8_t> rgb = vips_pixels(picture, how, VIPS_FAIL_ON_WARNING, decoded_width, decoded_height, reason);
    std::optional<std::string> damage;
    if (rgb.empty()) {
        // The decoder's own words, where it gave any, beside libvips's summary.
        if (std::string warning = without_speaker(take_vips_warning()); !warning.empty() && warning != reason)
            reason += " (" + warning + ")";
        if (!options.accept_damaged)
            throw PictureError(damaged(picture, format, reason));
        damage = reason;
        rgb = vips_pixels(picture, how, VIPS_FAIL_ON_NONE, decoded_width, decoded_height, reason);
        if (rgb.empty())
            throw PictureError("cannot decode '" + picture.string() + "' as " + format + ": " + reason);
    }
    take_vips_warning();
    Magick::Image image;
    image.read(static_cast<std::size_t>(decoded_width), static_cast<std::size_t>(decoded_height), "RGB",
               Magick::CharPixel, rgb.data());
    return Decoded{image, damage};
}

// ---- Decoding through ImageMagick: every other raster format.

// Larger files are not pictures anyone means for a 320 x 200 screen, and would only exhaust memory.
constexpr std::uintmax_t largest_picture_bytes = 1ull << 30;

std::vector<char> read_whole_file(const std::filesystem::path& picture)
{
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(picture, error);
    if (error)
        throw PictureError("cannot read '" + picture.string() + "': " + error.message());
    if (size > largest_picture_bytes)
        throw PictureError("cannot read '" + picture.string() + "': larger than 1 GiB");
    return read_bytes(picture, static_cast<std::size_t>(size));
}

// ImageMagick reports damage (a file cut short, bad data) as a "corrupt image" warning or error.
bool is_damage(MagickCore::ExceptionType severity)
{
    return severity == MagickCore::CorruptImageWarning || severity == MagickCore::CorruptImageError;
}

// Without ImageMagick's note of its own source line ("`x.bmp' @ error/bmp.c/ReadBMPImage/637").
std::string without_source_line(std::string text)
{
    if (std::size_t at = text.find(" @ "); at != std::string::npos)
        text.erase(at);
    if (std::size_t quote = text.rfind(" `"); quote != std::string::npos && text.ends_with("'"))
        text.erase(quote);
    return text;
}

std::string magick_reason(const MagickCore::ExceptionInfo* exception)
{
    std::string reason = exception->reason ? without_source_line(exception->reason) : "unknown error";
    if (exception->description && *exception->description)
        if (std::string description = without_source_line(exception->description); !description.empty())
            reason += " (" + description + ")";
    return reason;
}

struct MagickCoreState {
    MagickCore::ImageInfo* info = MagickCore::CloneImageInfo(nullptr);
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    ~MagickCoreState()
    {
        MagickCore::DestroyExceptionInfo(exception);
        MagickCore::DestroyImageInfo(info);
    }
};

struct DestroyImageList {
    void operator()(MagickCore::Image* image) const { MagickCore::DestroyImageList(image); }
};

Decoded decode_with_magick(const std::filesystem::path& picture, const std::string& format,
                           const std::vector<char>& bytes, const SlideOptions& options)
{
    // Decoded through the core library, whose blob reader takes the format from a "FORMAT:"
    // prefix for formats without a signature too.
    MagickCoreState state;
    std::snprintf(state.info->filename, sizeof state.info->filename, "%s:", format.c_str());
    state.info->scene = 0;  // the first frame of an animation only
    state.info->number_scenes = 1;
    // A JPEG that comes here (CMYK without a profile) decodes straight to a half, quarter or
    // eighth of its size when that still leaves four times the screen's pixels each way.
    MagickCore::SetImageOption(state.info, "jpeg:size", "1280x960");
    // The size is known from the header before any pixel is decoded.
    std::unique_ptr<MagickCore::Image, DestroyImageList> pinged{
        MagickCore::PingBlob(state.info, bytes.data(), bytes.size(), state.exception)};
    if (!pinged)
        throw PictureError("cannot decode '" + picture.string() + "' as " + format + ": " + magick_reason(state.exception));
    const std::uint64_t width = pinged->columns, height = pinged->rows;
    check_size(picture, width, height);
    pinged.reset();
    MagickCore::ClearMagickException(state.exception);

    std::unique_ptr<MagickCore::Image, DestroyImageList> decoded{
        MagickCore::BlobToImage(state.info, bytes.data(), bytes.size(), state.exception)};
    std::optional<std::string> damage;
    if (decoded && is_damage(state.exception->severity)) {
        if (!options.accept_damaged)
            throw PictureError(damaged(picture, format, magick_reason(state.exception)));
        damage = magick_reason(state.exception);
    } else if (!decoded || state.exception->severity >= MagickCore::ErrorException) {
        std::string reason = magick_reason(state.exception);
        // The distribution's policy for ImageMagick caps the size of the pictures it decodes.
        if (state.exception->severity == MagickCore::ResourceLimitError || reason.find("exceeds limit") != std::string::npos)
            reason += " (" + size_text(width, height) + "; ImageMagick, which reads " + format +
                      " here, is limited by its policy to " +
                      std::to_string(MagickCore::GetMagickResourceLimit(MagickCore::WidthResource)) +
                      " pixels a side: a PNG, JPEG or TIFF of the picture converts)";
        throw PictureError("cannot decode '" + picture.string() + "' as " + format + ": " + reason);
    }
    if (decoded->next)
        MagickCore::DestroyImageList(MagickCore::SplitImageList(decoded.get()));
    Magick::Image image(decoded.release());
    image.quiet(true);  // warnings such as unknown metadata do not spoil a picture
    if (image.columns() == 0 || image.rows() == 0)
        throw PictureError("cannot decode '" + picture.string() + "': it has no pixels");
    try {
        if (image.magick() != "TGA")  // its reader already puts the rows the right way up
            image.autoOrient();       // photographs taken on their side
        image.page(Magick::Geometry(0, 0, 0, 0));
        if (image.colorSpace() != Magick::sRGBColorspace)
            image.colorSpace(Magick::sRGBColorspace);
        if (image.matte()) {
            image.backgroundColor(Magick::Color("black"));
            image.alphaChannel(Magick::RemoveAlphaChannel);  // transparency shows as black
        }
    } catch (const Magick::Exception& error) {
        throw PictureError("cannot convert '" + picture.string() + "': " + error.what());
    }
    return Decoded{image, damage};
}

Decoded decode(const std::filesystem::path& picture, const SlideOptions& options)
{
    check_readable(picture);
    // The leading bytes name the format.
    std::vector<char> leading = read_bytes(picture, 1 << 16);
    if (leading.empty())
        throw PictureError("'" + picture.string() + "' is empty");
    std::string format = format_of(picture, leading);
    if (format.empty())
        throw PictureError("'" + picture.string() +
                           "' is not a picture in a format sndshow-slides reads (JPEG, PNG, GIF, BMP, TIFF, WebP, ...)");
    if (std::optional<Decoded> decoded = decode_with_vips(picture, format, options))
        return std::move(*decoded);
    return decode_with_magick(picture, format, read_whole_file(picture), options);
}

void fit_to_screen(Magick::Image& image, Fit fit)
{
    const double width = static_cast<double>(image.columns()), height = static_cast<double>(image.rows());
    // The screen shows 320 x 200 pixels as a 4:3 picture, 320 x 240 in square units.
    if (fit == Fit::crop) {
        auto [crop_width, crop_height] = four_by_three(image.columns(), image.rows());
        image.crop(Magick::Geometry(crop_width, crop_height, static_cast<ssize_t>((image.columns() - crop_width) / 2),
                                    static_cast<ssize_t>((image.rows() - crop_height) / 2)));
        image.page(Magick::Geometry(0, 0, 0, 0));
        Magick::Geometry screen(slide_width, slide_height);
        screen.aspect(true);
        image.resize(screen);
    } else {
        double scale = std::min(320.0 / width, 240.0 / height);
        Magick::Geometry inner(std::min<std::size_t>(slide_width, at_least_one(width * scale)),
                               std::min<std::size_t>(slide_height, at_least_one(height * scale * 200 / 240)));
        inner.aspect(true);
        image.resize(inner);
        image.extent(Magick::Geometry(slide_width, slide_height), Magick::Color("black"), Magick::CenterGravity);
    }
}

// The show gives the DAC the top 6 bits of each table byte. A table byte of what the DAC will
// show, (c << 2) | (c >> 4) for the nearest 6-bit c, is the truest colour both on the screen
// and in other viewers; cutting off the low bits would darken the picture by 1.5/255 on average.
std::uint8_t shown_level(double component)
{
    long level = std::lround(std::clamp(component, 0.0, 1.0) * 63);
    return static_cast<std::uint8_t>(level << 2 | level >> 4);
}

}  // namespace

void start_picture_decoding(const char* program_path)
{
    Magick::InitializeMagick(program_path);
    if (VIPS_INIT(program_path) != 0)
        throw PictureError("cannot start libvips: " + take_vips_error());
    std::atexit(vips_shutdown);  // its worker threads end before the program does
    // Loaders that run outside code on any bytes (ImageMagick through libvips, PDF, SVG and
    // the like) stay shut; each picture is decoded once, so nothing is cached.
    vips_block_untrusted_set(TRUE);
    vips_cache_set_max(0);
    g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING,
                      keep_vips_warning, nullptr);
}

ConvertedPicture picture_to_slide(const std::filesystem::path& picture, const SlideOptions& options)
{
    auto [image, damage] = decode(picture, options);
    try {
        image.type(Magick::TrueColorType);
        image.filterType(Magick::LanczosFilter);
        fit_to_screen(image, options.fit);

        image.quantizeColors(256);
        image.quantizeDither(true);
        image.quantizeDitherMethod(Magick::FloydSteinbergDitherMethod);
        image.quantize();
        if (image.classType() != Magick::PseudoClass || image.colorMapSize() > 256)
            throw PictureError("cannot convert '" + picture.string() + "': no colour table after reducing colours");

        Slide slide;
        for (std::size_t n = 0; n < image.colorMapSize(); ++n) {
            Magick::ColorRGB colour = image.colorMap(n);
            slide.colours[n] = {shown_level(colour.red()), shown_level(colour.green()), shown_level(colour.blue())};
        }
        image.getConstPixels(0, 0, slide_width, slide_height);
        const Magick::IndexPacket* indexes = image.getConstIndexes();
        for (std::size_t i = 0; i < slide.pixels.size(); ++i)
            slide.pixels[i] = static_cast<std::uint8_t>(indexes[i]);
        return ConvertedPicture{slide, damage};
    } catch (const Magick::Exception& error) {
        throw PictureError("cannot convert '" + picture.string() + "': " + error.what());
    }
}

}  // namespace sndshow
