#include "help_to_roff.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace vq::packaging {
namespace {

struct Item {
    std::string term;
    std::string description;
};

struct Section {
    std::string heading;
    std::string text;  // after "Heading:" on its line, and the lines that continue it
    std::vector<Item> items;
};

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::size_t Indent(std::string_view line) {
    const auto first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? line.size() : first;
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

bool Blank(std::string_view line) {
    return Trim(line).empty();
}

void Append(std::string& text, std::string_view more) {
    if (more.empty()) return;
    if (!text.empty()) text += ' ';
    text += more;
}

// "Heading:" or "Heading: text", with a heading of words only, so that prose with a colon in
// it is not taken for one.
std::optional<std::pair<std::string_view, std::string_view>> Heading(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    for (const char c : name) {
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != ' ') return std::nullopt;
    }
    const std::string_view rest = line.substr(colon + 1);
    if (!rest.empty() && rest.front() != ' ') return std::nullopt;
    return std::pair{name, Trim(rest)};
}

std::vector<Section> Parse(std::string_view help) {
    std::vector<Section> sections;
    const auto lines = Lines(help);
    std::size_t i = 0;
    // The usage line and the description paragraph that follows it.
    if (i < lines.size() && Trim(lines[i]).starts_with("Usage:")) ++i;
    if (i < lines.size() && Trim(lines[i]).starts_with("usage:")) ++i;
    while (i < lines.size() && !Blank(lines[i]) && Indent(lines[i]) == 0 && !Heading(lines[i])) {
        ++i;
    }

    // Items before any heading are options.
    const auto current = [&]() -> Section& {
        if (sections.empty()) sections.push_back({"Options", {}, {}});
        return sections.back();
    };
    bool textOpen = false;  // the heading's own text goes on over unindented lines
    for (; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (Blank(line)) {
            textOpen = false;
            continue;
        }
        const std::size_t indent = Indent(line);
        if (indent == 0) {
            if (const auto heading = Heading(line)) {
                sections.push_back({std::string(heading->first), std::string(heading->second), {}});
                textOpen = !heading->second.empty();
            } else if (textOpen || current().items.empty()) {
                Append(current().text, Trim(line));
                textOpen = true;
            } else {
                Append(current().items.back().description, Trim(line));
            }
            continue;
        }
        textOpen = false;
        std::vector<Item>& items = current().items;
        if (indent > 2 && !items.empty()) {
            Append(items.back().description, Trim(line));
            continue;
        }
        const std::string_view body = line.substr(indent);
        const auto gap = body.find("  ");
        Item item;
        item.term = std::string(Trim(body.substr(0, gap)));
        if (gap != std::string_view::npos) item.description = std::string(Trim(body.substr(gap)));
        items.push_back(std::move(item));
    }
    return sections;
}

std::string Upper(std::string_view text) {
    std::string upper;
    for (const char c : text) {
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

bool IsPlaceholder(std::string_view word) {
    bool letter = false;
    for (const char c : word) {
        if (std::islower(static_cast<unsigned char>(c))) return false;
        letter = letter || std::isupper(static_cast<unsigned char>(c));
    }
    return letter;
}

// Option names and commands in bold, the values they take in italics, punctuation plain.
std::string Term(std::string_view term) {
    std::string roff;
    std::size_t i = 0;
    while (i < term.size()) {
        const char c = term[i];
        if (c == ' ' || c == ',' || c == '[' || c == ']' || c == '|' || c == '=') {
            roff += c;
            ++i;
            continue;
        }
        std::size_t end = term.find_first_of(" ,[]|=", i);
        if (end == std::string_view::npos) end = term.size();
        std::string_view word = term.substr(i, end - i);
        if (word.size() > 2 && word.front() == '<' && word.back() == '>') {
            roff += "\\fI" + RoffText(word.substr(1, word.size() - 2)) + "\\fR";
        } else if (IsPlaceholder(word) || word == "...") {
            roff += "\\fI" + RoffText(word) + "\\fR";
        } else {
            roff += "\\fB" + RoffText(word) + "\\fR";
        }
        i = end;
    }
    return roff;
}

// "0 success, 1 other failure, ..., 9 disconnect failed." as its entries, or nothing when the
// text is not such a list.
std::optional<std::vector<Item>> NumberedList(std::string_view text) {
    if (text.ends_with('.')) text.remove_suffix(1);
    std::vector<Item> entries;
    while (!text.empty()) {
        // An entry ends where ", " comes before the next number, so it may hold commas itself.
        auto comma = text.find(", ");
        while (comma != std::string_view::npos &&
               (comma + 2 >= text.size() ||
                !std::isdigit(static_cast<unsigned char>(text[comma + 2])))) {
            comma = text.find(", ", comma + 2);
        }
        std::string_view entry = Trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 2);
        const auto space = entry.find(' ');
        if (space == std::string_view::npos || space == 0) return std::nullopt;
        for (const char c : entry.substr(0, space)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        }
        entries.push_back(
            {std::string(entry.substr(0, space)), std::string(entry.substr(space + 1))});
    }
    if (entries.size() < 2) return std::nullopt;
    return entries;
}

}  // namespace

std::string RoffText(std::string_view text) {
    std::string roff;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            roff += "\\e";
        } else if (c == '-') {
            // What help text shows is mostly typed (options, commands, values such as
            // low-out): a plain minus, which copies as one, not the typographic hyphen.
            roff += "\\-";
        } else {
            roff += c;
        }
    }
    if (!roff.empty() && (roff.front() == '.' || roff.front() == '\'')) roff.insert(0, "\\&");
    return roff;
}

std::string HelpToRoff(std::string_view help) {
    // Manual pages list commands and options before the rest, such as the exit statuses.
    std::vector<Section> sections = Parse(help);
    const auto rank = [](const Section& s) {
        return s.heading == "Commands" ? 0 : s.heading == "Options" ? 1 : 2;
    };
    std::stable_sort(sections.begin(), sections.end(),
                     [&](const Section& a, const Section& b) { return rank(a) < rank(b); });
    std::string roff;
    for (const Section& section : sections) {
        if (section.heading == "Arguments") continue;
        roff += ".SH " + Upper(section.heading) + "\n";
        std::vector<Item> items = section.items;
        if (!section.text.empty()) {
            if (auto list = NumberedList(section.text)) {
                items.insert(items.begin(), list->begin(), list->end());
            } else {
                roff += RoffText(section.text) + "\n";
            }
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Items without a description share the one of the item above them.
            const Item& first = items[i];
            roff += ".TP\n" + Term(first.term) + "\n";
            while (i + 1 < items.size() && items[i + 1].description.empty()) {
                roff += ".TQ\n" + Term(items[++i].term) + "\n";
            }
            if (!first.description.empty()) roff += RoffText(first.description) + "\n";
        }
    }
    return roff;
}

}  // namespace vq::packaging
