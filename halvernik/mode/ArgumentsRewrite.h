// Rewrite of the task definition's Arguments lines (portable: no windows.h).
#pragma once

#include <string>
#include <vector>

// XML character escapes for the three characters that would break element text: & < >.
std::string fnXmlEscapeText(const std::string& text);

// The element text the launcher receives: ` /file:"<folder>Halvernik.exe"`, folder escaped for XML.
std::string fnArgumentsText(const std::string& folder);

// Rewrites one line (without its line end) when it holds "<Arguments>" (exact case): the text up to and
// including the first start tag is kept, the new element text and "</Arguments>" follow, the rest is dropped.
// Returns true when the line was rewritten.
bool fnRewriteArgumentsLine(std::string& line, const std::string& folder);

// Rewrites a whole definition. Lines end at LF; a CR right before the LF belongs to the line end; a last line
// without a line end still counts, an empty text has no lines. Every line is written back with CRLF.
// The rewritten lines are appended to *rewrittenLines when it is given.
std::string fnRewriteDefinition(const std::string& text, const std::string& folder,
                                std::vector<std::string>* rewrittenLines = nullptr);
