#pragma once

#include <string>
#include <string_view>

namespace vq::packaging {

// Turns a program's --help text into manual page sections, so that the pages list exactly the
// commands, options and exit statuses the program itself answers with.
//
// The usage line and the description under it are left out: the page says those in its own
// words. "Heading:" at the start of a line opens a section; "Heading: text" opens one holding
// that text, shown as a list when it reads "N what, N what, ...". An item is a line indented by
// two spaces, its term separated from its description by two or more spaces; deeper lines
// continue the description, and items without one share the description of the item above
// them. Items before any
// heading are options. An "Arguments" section is left out: it only names the placeholders.
// Commands and options come first, the other sections after them in their order.
std::string HelpToRoff(std::string_view help);

// Text as roff shows it literally: backslashes, line-leading controls and dashes escaped.
std::string RoffText(std::string_view text);

}  // namespace vq::packaging
