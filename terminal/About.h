#pragma once
// The information panel of the Information topic: drawn out of sight, slid
// in from the right, shown until ESC, and the screen beneath rises back.

void ShowAbout();
