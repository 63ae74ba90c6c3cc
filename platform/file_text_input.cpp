#include "file_text_input.h"

#include <filesystem>
#include <fstream>

namespace vq {
namespace {

// No line of either image format comes near this length; keeping more of a longer line would
// only let a garbage file fill memory. The rest of such a line is still consumed.
constexpr std::size_t kMaxKeptLineLength = 64 * 1024;

// For messages: path::string() would throw on Windows for a name outside the ANSI code page.
std::string Utf8(const std::filesystem::path& name) {
    const std::u8string text = name.u8string();
    return {text.begin(), text.end()};
}

class StreamLines : public TextFile {
  public:
    explicit StreamLines(std::unique_ptr<std::istream> stream) : m_stream(std::move(stream)) {}

    // A failed read also reads as the end; taken for it, the lines read so far would load
    // as if they were the whole file.
    bool atEnd() override {
        const bool end = m_stream->peek() == std::istream::traits_type::eof();
        if (m_stream->bad()) throw FileFailure("read error");
        return end;
    }

    std::string lineInput() override {
        std::string line;
        for (;;) {
            const int c = m_stream->get();
            if (c == std::istream::traits_type::eof()) break;
            if (c == '\n') break;
            if (c == '\r') {
                if (m_stream->peek() == '\n') m_stream->get();
                break;
            }
            if (line.size() < kMaxKeptLineLength) line.push_back(static_cast<char>(c));
        }
        if (m_stream->bad()) throw FileFailure("read error");
        return line;
    }

  private:
    std::unique_ptr<std::istream> m_stream;
};

}  // namespace

std::unique_ptr<TextFile> StreamTextFile(std::unique_ptr<std::istream> stream) {
    return std::make_unique<StreamLines>(std::move(stream));
}

std::unique_ptr<TextFile> FileTextInput::open(const std::filesystem::path& name) {
    std::error_code error;
    if (std::filesystem::is_directory(name, error)) {
        throw FileFailure(Utf8(name) + " is a directory");
    }
    // A pipe would block the opening until a writer comes, and a device such as /dev/zero
    // would never end; an image is a plain file.
    const auto status = std::filesystem::status(name, error);
    if (!error && !std::filesystem::is_regular_file(status)) {
        throw FileFailure(Utf8(name) + " is not a regular file");
    }
    auto stream = std::make_unique<std::ifstream>(name, std::ios::binary);
    if (!*stream) throw FileFailure("cannot open " + Utf8(name));
    return StreamTextFile(std::move(stream));
}

}  // namespace vq
