#pragma once
// Wrapping of a chat line into the rows of the chat log. The line is broken only at spaces, and
// never inside a tag ("<" to the next ">", such as the "<name>" in front of a player's line, even
// when the name holds a space) nor between a colour code's "#" and its letter; a word or tag wider
// than a whole row is cut between characters, and never inside a character. Widths are those of
// the text grid (a cell of TextRenderer::ADVANCE units a character below 0x80, two cells any other,
// nothing for a colour code).
#include <cstdint>
#include <string>

// The line with a line feed at each break (the space a break falls on becomes the line feed), for
// rows of widthUnits layout units; line feeds already in the line stay breaks. A width below one
// cell leaves the line as it is.
std::string WrapChatLine(const std::string& line, int32_t widthUnits);
