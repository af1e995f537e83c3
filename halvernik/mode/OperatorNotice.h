// What a shared step tells the operator on its way (a refusal he can mend, a file that could not be opened).
// The steps never show anything themselves: the window hands them a notice that shows a message box, the command
// line one that prints a line.
#pragma once

#include <functional>
#include <string>

using OperatorNotice = std::function<void(const std::string& text)>;
