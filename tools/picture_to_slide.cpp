#include "tools/picture_to_slide.h"

#include <Magick++.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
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

// Larger files are not pictures anyone means for a 320 x 200 screen, and would only exhaust memory.
constexpr std::uintmax_t largest_picture_bytes = 1ull << 30;

std::vector<char> read_whole_file(const std::filesystem::path& picture)
{
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(picture, error);
    if (error)
        throw PictureError("cannot read '" + picture.string() + "': " + error.message());
    // A FIFO or a device would block or never end.
    if (!std::filesystem::is_regular_file(status))
        throw PictureError("cannot read '" + picture.string() + "': " +
                           (std::filesystem::is_directory(status) ? "it is a folder" : "not a regular file"));
    if (std::filesystem::file_size(picture, error) > largest_picture_bytes)
        throw PictureError("cannot read '" + picture.string() + "': larger than 1 GiB");
    std::ifstream file(picture, std::ios::binary);
    if (!file)
        throw PictureError("cannot read '" + picture.string() + "': " + std::strerror(errno));
    std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad())
        throw PictureError("cannot read '" + picture.string() + "': " + std::strerror(errno));
    return bytes;
}

Magick::Image decode(const std::filesystem::path& picture)
{
    std::vector<char> bytes = read_whole_file(picture);
    if (bytes.empty())
        throw PictureError("'" + picture.string() + "' is empty");
    std::string format = format_of(picture, bytes);
    if (format.empty())
        throw PictureError("'" + picture.string() +
                           "' is not a picture in a format sndshow-slides reads (JPEG, PNG, GIF, BMP, TIFF, WebP, ...)");

    // Decoded through the core library, whose blob reader takes the format from a "FORMAT:"
    // prefix for formats without a signature too.
    MagickCore::ImageInfo* info = MagickCore::CloneImageInfo(nullptr);
    std::snprintf(info->filename, sizeof info->filename, "%s:", format.c_str());
    info->scene = 0;  // the first frame of an animation only
    info->number_scenes = 1;
    // JPEG decodes straight to a half, quarter or eighth of its size when that still leaves
    // four times the screen's pixels each way: a photograph then takes a fraction of the time.
    MagickCore::SetImageOption(info, "jpeg:size", "1280x960");
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    MagickCore::Image* decoded = MagickCore::BlobToImage(info, bytes.data(), bytes.size(), exception);
    std::string reason;
    if (exception->severity >= MagickCore::ErrorException || !decoded) {
        reason = exception->reason ? exception->reason : "unknown error";
        if (exception->description)
            reason += std::string(" (") + exception->description + ")";
    }
    MagickCore::DestroyExceptionInfo(exception);
    MagickCore::DestroyImageInfo(info);
    if (!reason.empty()) {
        if (decoded)
            MagickCore::DestroyImageList(decoded);
        throw PictureError("cannot decode '" + picture.string() + "' as " + format + ": " + reason);
    }
    if (decoded->next)
        MagickCore::DestroyImageList(MagickCore::SplitImageList(decoded));
    Magick::Image image(decoded);
    image.quiet(true);  // warnings such as unknown metadata do not spoil a picture
    if (image.columns() == 0 || image.rows() == 0)
        throw PictureError("cannot decode '" + picture.string() + "': it has no pixels");
    return image;
}

// A rounded size that is never 0.
std::size_t at_least_one(double size)
{
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(size)));
}

void fit_to_screen(Magick::Image& image, Fit fit)
{
    const double width = static_cast<double>(image.columns()), height = static_cast<double>(image.rows());
    // The screen shows 320 x 200 pixels as a 4:3 picture, 320 x 240 in square units.
    if (fit == Fit::crop) {
        std::size_t crop_width = image.columns(), crop_height = image.rows();
        if (width * 3 > height * 4)
            crop_width = std::min(image.columns(), at_least_one(height * 4 / 3));
        else
            crop_height = std::min(image.rows(), at_least_one(width * 3 / 4));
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
}

Slide picture_to_slide(const std::filesystem::path& picture, Fit fit)
{
    Magick::Image image = decode(picture);
    try {
        if (image.magick() != "TGA")  // its reader already puts the rows the right way up
            image.autoOrient();  // photographs taken on their side
        image.page(Magick::Geometry(0, 0, 0, 0));
        if (image.colorSpace() != Magick::sRGBColorspace)
            image.colorSpace(Magick::sRGBColorspace);
        if (image.matte()) {
            image.backgroundColor(Magick::Color("black"));
            image.alphaChannel(Magick::RemoveAlphaChannel);  // transparency shows as black
        }
        image.type(Magick::TrueColorType);
        image.filterType(Magick::LanczosFilter);
        fit_to_screen(image, fit);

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
        return slide;
    } catch (const Magick::Exception& error) {
        throw PictureError("cannot convert '" + picture.string() + "': " + error.what());
    }
}

}  // namespace sndshow
