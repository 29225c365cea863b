#pragma once
// A short message for the user, framed in the middle of the screen, until a
// key is pressed; the screen beneath comes back.
#include <string>

void ShowMessage(const std::string& text);
