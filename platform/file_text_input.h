#pragma once

#include <istream>
#include <memory>

#include "text_file.h"

namespace vq {

// Text files from the file system, read in binary so that CR LF, a lone CR and a lone LF all
// end a line the same way on every platform.
class FileTextInput : public TextFileInput {
  public:
    std::unique_ptr<TextFile> open(const std::filesystem::path& name) override;
};

// Lines of an open binary stream, split as files are; a read error anywhere, also while
// looking for the end of the file, is a FileFailure.
std::unique_ptr<TextFile> StreamTextFile(std::unique_ptr<std::istream> stream);

}  // namespace vq
