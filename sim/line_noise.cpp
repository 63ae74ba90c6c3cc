#include "line_noise.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vq::sim {
namespace {

constexpr std::array<std::pair<std::string_view, LineNoise::Place>, 5> kPlaces{{
    {"before-echo", LineNoise::Place::BeforeEcho},
    {"in-echo", LineNoise::Place::InEcho},
    {"after-echo", LineNoise::Place::AfterEcho},
    {"in-token", LineNoise::Place::InToken},
    {"after-token", LineNoise::Place::AfterToken},
}};
constexpr std::array<std::pair<std::string_view, LineNoise::Kind>, 3> kKinds{{
    {"add", LineNoise::Kind::Add},
    {"lose", LineNoise::Kind::Lose},
    {"change", LineNoise::Kind::Change},
}};

constexpr std::uint8_t kNoiseA = 0x7F;
constexpr std::uint8_t kNoiseB = 0x00;

std::optional<int> Number(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

template <class Table>
auto Lookup(const Table& table, std::string_view name)
    -> std::optional<typename Table::value_type::second_type> {
    for (const auto& [text, value] : table) {
        if (text == name) return value;
    }
    return std::nullopt;
}

template <class Table, class Value>
std::string_view NameOf(const Table& table, Value value) {
    for (const auto& [text, v] : table) {
        if (v == value) return text;
    }
    return "?";
}

std::uint8_t Changed(std::uint8_t b) {
    return b == kNoiseA ? kNoiseB : kNoiseA;
}

}  // namespace

std::optional<LineNoise> ParseLineNoise(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(':', start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    const auto frame = Number(parts[0]);
    const auto place = Lookup(kPlaces, parts[1]);
    const auto kind = Lookup(kKinds, parts[2]);
    const auto count = parts.size() == 4 ? Number(parts[3]) : 1;
    if (!frame || *frame < 1 || !place || !kind || !count || *count < 1) return std::nullopt;
    // Nothing follows the answer that could be lost or changed.
    if (*place == LineNoise::Place::AfterToken && *kind != LineNoise::Kind::Add) {
        return std::nullopt;
    }
    return LineNoise{*frame, *place, *kind, static_cast<std::size_t>(*count)};
}

std::string Describe(const LineNoise& noise) {
    return std::string(NameOf(kPlaces, noise.place)) + ":" +
           std::string(NameOf(kKinds, noise.kind)) + ":" + std::to_string(noise.count);
}

Bytes NoiseBurst(std::size_t count) {
    Bytes burst(count);
    for (std::size_t i = 0; i < count; ++i) burst[i] = i % 2 == 0 ? kNoiseA : kNoiseB;
    return burst;
}

void EchoWithNoise(const std::vector<LineNoise>& noise, int frame, std::size_t index,
                   std::size_t unitSize, std::uint8_t byte, Bytes& echo) {
    for (const LineNoise& n : noise) {
        if (frame == 0 || n.frame != frame || !n.onEcho()) continue;
        const std::size_t at = n.place == LineNoise::Place::BeforeEcho ? 0 : unitSize / 2;
        if (index < at || index >= at + n.count) continue;
        switch (n.kind) {
            case LineNoise::Kind::Add:
                if (index == at) {
                    const Bytes burst = NoiseBurst(n.count);
                    echo.insert(echo.end(), burst.begin(), burst.end());
                }
                break;
            case LineNoise::Kind::Lose:
                return;
            case LineNoise::Kind::Change:
                byte = Changed(byte);
                break;
        }
    }
    echo.push_back(byte);
}

void ApplyNoise(const LineNoise& noise, std::size_t at, Bytes& answer) {
    at = std::min(at, answer.size());
    const auto from = answer.begin() + static_cast<std::ptrdiff_t>(at);
    const auto to =
        answer.begin() + static_cast<std::ptrdiff_t>(std::min(at + noise.count, answer.size()));
    switch (noise.kind) {
        case LineNoise::Kind::Add: {
            const Bytes burst = NoiseBurst(noise.count);
            answer.insert(from, burst.begin(), burst.end());
            break;
        }
        case LineNoise::Kind::Lose:
            answer.erase(from, to);
            break;
        case LineNoise::Kind::Change:
            std::transform(from, to, from, Changed);
            break;
    }
}

}  // namespace vq::sim
