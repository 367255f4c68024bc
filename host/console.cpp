/*
 * Sends bytes to one of two C streams, turning Shift-JIS text into a target encoding on the way.
 * The encoding is settled once at construction, and an empty one turns conversion off. Each write
 * is converted by itself with a fresh converter, and bytes that cannot be converted go out
 * unchanged.
 */
#include "host/console.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

namespace sndshow {
namespace {

std::string upper(std::string text)
{
    // The lambda takes unsigned char because toupper is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The encoding to convert to, or empty where the original bytes are right or nothing better
// can be done.
std::string encoding_for(std::string codeset)
{
    codeset = upper(std::move(codeset));
    static constexpr std::array<std::string_view, 9> keep_bytes = {
        "SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI", "ANSI_X3.4-1968", "ASCII", "US-ASCII"};
    if (codeset.empty() || std::find(keep_bytes.begin(), keep_bytes.end(), codeset) != keep_bytes.end())
        return {};
    return codeset;
}

}  // namespace

std::string convert_from_shift_jis(std::string_view bytes, const std::string& target_encoding)
{
    iconv_t converter = iconv_open(target_encoding.c_str(), "CP932");
    // Some C libraries (musl, in the browser build) know only plain Shift-JIS, which holds
    // every character the show writes.
    if (converter == reinterpret_cast<iconv_t>(-1))
        converter = iconv_open(target_encoding.c_str(), "SHIFT_JIS");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return {};
    // Half-width katakana grow from one byte to three in UTF-8, so this leaves room to spare: 10
    // bytes get 56.
    std::string result(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* out = result.data();
    std::size_t out_left = result.size();
    std::size_t done = iconv(converter, &in, &in_left, &out, &out_left);
    iconv_close(converter);
    // All or nothing: a character cut off at the end of the bytes also fails here, and the part
    // already converted is dropped.
    if (done == static_cast<std::size_t>(-1) || in_left != 0)
        return {};
    result.resize(result.size() - out_left);
    return result;
}

Console::Console(std::FILE* out, std::FILE* err) : Console(out, err, encoding_for(nl_langinfo(CODESET))) {}

// A name that already went through encoding_for comes out the same, so the delegating constructor
// may pass its result here.
Console::Console(std::FILE* out, std::FILE* err, std::string target_encoding)
    : out_(out), err_(err), target_encoding_(encoding_for(std::move(target_encoding)))
{
}

void Console::write(int stream, std::string_view bytes)
{
    std::FILE* file = stream == 2 ? err_ : out_;
    // An empty write keeps the earlier state, and back() needs at least one byte.
    if (!bytes.empty())
        line_open_ = bytes.back() != '\n';
    bool plain_ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!plain_ascii && !target_encoding_.empty()) {
        std::string converted = convert_from_shift_jis(bytes, target_encoding_);
        if (!converted.empty()) {
            std::fwrite(converted.data(), 1, converted.size(), file);
            return;
        }
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
}

void Console::flush()
{
    std::fflush(out_);
    std::fflush(err_);
}

}  // namespace sndshow
