#pragma once
// What the PC's screen should look like on a terminal, checked against a
// model of the terminal (VtScreen) for the renderer's tests. The expected
// look comes from the attribute bytes alone (ANSI colour order; light grey
// on black for the terminal's default colours; bold for bright where eight
// colours are all there is; reverse video for a background where there
// are none); a blank is compared by the colour it shows only.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/console/Screen.h"
#include "platform/host/RendererModel.h"
#include "tests/platform/host/VtScreen.h"

namespace testsupport {

VtPen ExpectedPen(uint8_t attr, pc::ColourDepth depth);

// The first cell of page (1-based rows and columns, skip aside) that the
// terminal does not show as it should, described, or "". A cell that marks
// underline shows underlined, a blank too; on a terminal without underline
// (hostUnderline false) it shows in the colours of pc::UnderlinedAttr, or
// plain where there are no colours.
std::string Mismatch(const VtScreen& vt, const pc::ScreenPage& page, pc::ColourDepth depth,
                     bool utf8, const std::function<bool(int y, int x)>& skip = nullptr,
                     const pc::CellMarks* marks = nullptr, bool hostUnderline = true);

}  // namespace testsupport
