#pragma once
// The introduction's own line-breaking rule, as a plain function over UTF-8 text.
//
// A character is one UTF-8 sequence; blanks (space, tab, LF, VT, FF, CR) and break characters
// (a blank or one of ! ) , - . / ; ? \ ] }) are ASCII. Lines are cut where the growing line
// first measures W or more: after the last break character, unless that leaves the line
// narrower than 3/5 of W, in which case the word itself is cut. Line ends in the text are kept;
// the result separates lines by CR LF and has no trailing blank.

#include <functional>
#include <string>
#include <string_view>

bool IsWrapBlank(char c);
bool IsWrapBreak(char c);

// measure gives the width of a text drawn on one line. lines, when given, receives the number of
// lines of the result (1 plus its carriage returns).
std::string WrapText(
    const std::string& text, int width, const std::function<int(std::string_view)>& measure, int* lines = nullptr);
