#pragma once
// Byte-wide I/O port access, the IN and OUT instructions. Both are platform
// boundaries. A port that no emulated device decodes reads 0xFF and ignores
// writes.
#include <cstdint>

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);
