#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::sim {

using Bytes = std::vector<std::uint8_t>;

// Noise on the way back from the radio, in the reply to one frame or text-mode line. The
// radio hears the request and answers it as ever; only the bytes on the line change.
struct LineNoise {
    enum class Place { BeforeEcho, InEcho, AfterEcho, InToken, AfterToken };
    enum class Kind { Add, Lose, Change };

    // Frames and text-mode lines counted from 1, retries included (frame 1 of a program job
    // is the erase).
    int frame = 1;
    Place place = Place::AfterEcho;
    Kind kind = Kind::Add;
    // Bytes added in one burst, lost or changed from the place on.
    std::size_t count = 1;

    bool onEcho() const { return place == Place::BeforeEcho || place == Place::InEcho; }
};

// Reads "N:PLACE:KIND[:K]"; nothing when the text does not read so.
std::optional<LineNoise> ParseLineNoise(std::string_view text);
// "PLACE:KIND:K", for the log.
std::string Describe(const LineNoise& noise);

// Bytes that noise brings or changes a byte into: 0x7F and 0x00, never a letter, CR or LF, so
// that noise never reads as a token.
Bytes NoiseBurst(std::size_t count);

// Puts one echo byte of a request on the line: byte `index` of frame or line number `frame`
// (0 for a command-mode request), of `unitSize` bytes, with the noise meant for it.
void EchoWithNoise(const std::vector<LineNoise>& noise, int frame, std::size_t index,
                   std::size_t unitSize, std::uint8_t byte, Bytes& echo);

// Applies noise to an answer at byte `at` (the end at most).
void ApplyNoise(const LineNoise& noise, std::size_t at, Bytes& answer);

}  // namespace vq::sim
